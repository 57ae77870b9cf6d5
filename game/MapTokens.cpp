/*
 * Walks a line of map data token by token and turns tokens into numbers. Next moves position over
 * separators and then over the token, leaving it on the separator that ended it, where Rest picks
 * up. The returned views point into the caller's characters, which must outlive them. A line that
 * runs out throws through ThrowInvalid, whereas ReadInt and ReadReal ignore whatever follows the
 * number and give 0 without one.
 */
#include "game/MapTokens.h"

#include <charconv>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
bool IsSeparator(wchar_t c)
{
    return c == L';' || c == L' ' || c == L'\t' || c == L'\n';
}
bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}
} // namespace

void ThrowInvalid(const char* field)
{
    throw std::runtime_error(std::string(field) + " encountered invalid data");
}

std::wstring_view MapTokens::Next(const char* field)
{
    // Runs of separators collapse, so "5;;7" gives 5 and then 7 with no empty token between.
    while (position < line.size() && IsSeparator(line[position]))
        ++position;
    if (position == line.size())
        ThrowInvalid(field);
    const std::size_t start = position;
    while (position < line.size() && !IsSeparator(line[position]))
        ++position;
    return line.substr(start, position - start);
}

std::wstring_view MapTokens::Rest() const
{
    // Skips just the one separator: once Next has read 1 from "1;;a", this gives ";a".
    return position < line.size() ? line.substr(position + 1) : std::wstring_view{};
}

std::int32_t ReadInt(std::wstring_view token)
{
    std::size_t i = 0;
    while (i < token.size() && (token[i] == L' ' || token[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == L'+' || token[i] == L'-'))
        negative = token[i++] == L'-';
    std::int64_t value = 0;
    for (; i < token.size() && IsDigit(token[i]); ++i)
    {
        value = value * 10 + (token[i] - L'0');
        // Clamping after each digit keeps the next multiplication well inside 64 bits, however
        // long the token. The bound is one above the int32 maximum so that -2147483648 stays
        // exact; a positive value is lowered to 2147483647 further down.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            value = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

float ReadReal(std::wstring_view token)
{
    // Copy the longest prefix that has the form of a decimal number.
    std::string number;
    std::size_t i = 0;
    if (i < token.size() && (token[i] == L'+' || token[i] == L'-'))
        number += static_cast<char>(token[i++]);
    bool digits = false;
    for (; i < token.size() && IsDigit(token[i]); ++i, digits = true)
        number += static_cast<char>(token[i]);
    if (i < token.size() && token[i] == L'.')
    {
        number += '.';
        for (++i; i < token.size() && IsDigit(token[i]); ++i, digits = true)
            number += static_cast<char>(token[i]);
    }
    if (!digits)
        return 0;
    if (i < token.size() && (token[i] == L'e' || token[i] == L'E'))
    {
        std::string exponent = "e";
        std::size_t j = i + 1;
        if (j < token.size() && (token[j] == L'+' || token[j] == L'-'))
            exponent += static_cast<char>(token[j++]);
        bool exponent_digits = false;
        for (; j < token.size() && IsDigit(token[j]); ++j, exponent_digits = true)
            exponent += static_cast<char>(token[j]);
        // An exponent without digits is left out, so "2e+" reads as 2.
        if (exponent_digits)
            number += exponent;
    }
    const char* first = number.data();
    if (*first == '+')
        ++first; // from_chars takes no plus sign
    double value = 0;
    const auto [end, error] = std::from_chars(first, number.data() + number.size(), value);
    // from_chars leaves value at 0 on a range error, so it is replaced: "-1e999" becomes negative
    // infinity.
    if (error == std::errc::result_out_of_range)
    {
        // Too large or too small for a double: keep its sign and magnitude class.
        const bool tiny = number.find("e-") != std::string::npos;
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (number[0] == '-')
            value = -value;
    }
    (void)end;
    return static_cast<float>(value);
}
