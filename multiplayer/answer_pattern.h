#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The relay's answers are read the way the other programs of the session read
// them: with scanf-style patterns over the header text. This is a bounded,
// faithful reader of the few directives those patterns use:
//   - white space in the pattern matches any run of white space, also none;
//   - other literal text must match exactly;
//   - "%lu" skips white space and reads a decimal number, kept as the unsigned
//     32-bit value a 32-bit unsigned long would hold;
//   - "%[^\r]" reads one or more characters up to a CR;
//   - "%Ns" (N 1..99) skips white space and reads up to N non-space characters.
// Reading stops at the first mismatch, at the end of the text or at a zero byte
// (the text is a C string to the original reader). A field is written only
// when its directive matched, and a text field never beyond its area: a longer
// "%[^\r]" run is consumed but kept only as far as its area allows.

/// Where one directive stores what it read. Text areas receive a terminating
/// zero; an area of capacity c holds at most c - 1 characters.
struct answer_field
{
    std::uint32_t* number = nullptr;
    char* text = nullptr;
    std::size_t capacity = 0;

    static answer_field of(std::uint32_t& value) { return {&value, nullptr, 0}; }
    template <std::size_t N> static answer_field of(char (&area)[N]) { return {nullptr, area, N}; }
};

/// Reads text with pattern into fields in order; returns how many fields were
/// assigned, or -1 when the text ended before the first directive (scanf's EOF).
int read_answer(std::string_view text, std::string_view pattern, std::span<const answer_field> fields);

/// The patterns the relay link reads its answers with.
namespace answer_patterns
{
inline constexpr std::string_view guest = "HTTP/1.1 %lu%[^\r]\r\nMP-CONTENT: %16s\r\n";
inline constexpr std::string_view chunk = "HTTP/1.1 %lu%[^\r]\r\nMP-CONTENT: %16s\r\nMP-UDPID: %lu\r\nMP-SIZE: "
                                          "%lu\r\nMP-POS: %lu\r\nMP-CHUNK: %lu\r\n";
inline constexpr std::string_view ping =
    "HTTP/1.1 %lu%[^\r]\r\nMP-CONTENT: %16s\r\nContent-Type: application/json\r\nContent-Length: %lu";
inline constexpr std::string_view start = "HTTP/1.1 %lu%[^\r]\r\nKVX-HANDLE: %16s\r\nMP-CONTENT: "
                                          "%16s\r\nContent-Type: application/json\r\nContent-Length: %lu";
} // namespace answer_patterns

/// Offset of the first CR LF CR LF in message, or npos when it has none.
std::size_t answer_header_end(std::string_view message);
