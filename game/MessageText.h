#pragma once
#include <array>
#include <cstddef>
#include <string_view>

// A 64-byte on-screen text on the wire: at most 63 characters, zero-terminated,
// every byte after the terminator zero.
struct MessageText
{
    std::array<char, 64> text{};

    /// Copies at most 63 bytes of `value` and zero-fills the rest.
    static MessageText From(std::string_view value)
    {
        MessageText message;
        const std::size_t length = value.size() < 63 ? value.size() : 63;
        for (std::size_t i = 0; i < length; ++i)
            message.text[i] = value[i];
        return message;
    }

    /// The text up to its terminator (never past the 64 bytes).
    std::string_view View() const
    {
        std::size_t length = 0;
        while (length < text.size() && text[length] != 0)
            ++length;
        return {text.data(), length};
    }

    friend bool operator==(const MessageText&, const MessageText&) = default;
};

static_assert(sizeof(MessageText) == 64, "MessageText is a 64-byte wire record");

// A message with the step time after which it is taken off the screen.
struct TimedMessage
{
    double expiry = 0;
    std::array<char, 64> text{};
};
