#pragma once
#include <cstdint>
#include <string_view>

// The tokens of one data line of a map file: runs of characters between any
// run of ";", blank, tab or line feed.
class MapTokens
{
public:
    explicit MapTokens(std::wstring_view line) : line(line) {}

    /// The next token; throws std::runtime_error "<field> encountered invalid
    /// data" when the line ends before it.
    std::wstring_view Next(const char* field);

    /// The rest of the line after the one separator that ended the last token,
    /// unchanged; empty when the line ended with that token.
    std::wstring_view Rest() const;

private:
    std::wstring_view line;
    std::size_t position = 0;
};

/// Throws std::runtime_error "<field> encountered invalid data".
[[noreturn]] void ThrowInvalid(const char* field);

/// A 32-bit integer from the digits that begin the token (optional sign); 0
/// without digits. Values beyond 32 bits saturate.
std::int32_t ReadInt(std::wstring_view token);

/// The longest decimal number (sign, digits, point, exponent) that begins the
/// token, 0 without one, rounded to single precision. Never depends on the locale.
float ReadReal(std::wstring_view token);
