/*
 * Reads a relay answer by walking a scanf-style pattern and the text side by side. The input class
 * holds the read position, read_number parses numbers, and store and terminate keep text within
 * its area. read_answer moves to the next field at each conversion and stops at the first
 * mismatch, so its count tells the caller how many leading fields are valid.
 */
#include "multiplayer/answer_pattern.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace
{
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The input as the original reader saw it: a C string, so a zero byte ends it.
class input
{
public:
    // Without a zero byte, find returns npos and substr keeps the whole text.
    explicit input(std::string_view text) : text(text.substr(0, text.find('\0'))) {}

    bool at_end() const { return pos >= text.size(); }
    // Needs a prior at_end() check, since the index is not tested here.
    char peek() const { return text[pos]; }
    void advance() { ++pos; }
    void skip_space()
    {
        while (!at_end() && is_space(peek()))
            advance();
    }

private:
    std::string_view text;
    std::size_t pos = 0;
};

// A 32-bit unsigned long, as the answers' numbers are read on the platform
// the relay protocol comes from: a sign is accepted (a negative value wraps),
// and a number too wide keeps its low 32 bits.
bool read_number(input& in, std::uint32_t& out)
{
    // "-1" becomes 4294967295 and "4294967297" becomes 1. A sign with no digit after it fails,
    // though the sign has been consumed.
    bool negative = false;
    if (!in.at_end() && (in.peek() == '+' || in.peek() == '-'))
    {
        negative = in.peek() == '-';
        in.advance();
    }
    std::uint64_t value = 0;
    bool any = false;
    while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9')
    {
        const auto digit = static_cast<std::uint64_t>(in.peek() - '0');
        // Saturates instead of wrapping at 64 bits, and further digits leave it at the maximum, so
        // such a number ends as 4294967295, or as 1 after a minus sign.
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        any = true;
        in.advance();
    }
    if (!any)
        return false;
    out = static_cast<std::uint32_t>(negative ? 0 - value : value);
    return true;
}

// Drops characters that would take the last place, which is kept for the zero; the caller goes on
// counting and consuming.
void store(const answer_field& field, std::size_t index, char c)
{
    if (field.text != nullptr && index + 1 < field.capacity)
        field.text[index] = c;
}

void terminate(const answer_field& field, std::size_t length)
{
    // A run of 20 characters in an area of 17 gets its zero at index 16.
    if (field.text != nullptr && field.capacity > 0)
        field.text[std::min(length, field.capacity - 1)] = '\0';
}
} // namespace

// With the guest pattern, "HTTP/1.1 200 OK", CR LF, "MP-CONTENT: abc" gives 200, " OK" and "abc"
// and returns 3; a different second header name would return 2, with the first two fields already
// written.
int read_answer(std::string_view text, std::string_view pattern, std::span<const answer_field> fields)
{
    input in(text);
    int assigned = 0;
    std::size_t next_field = 0;
    // scanf's EOF: the input ran out before anything was converted.
    const auto ran_out = [&] { return assigned == 0 ? -1 : assigned; };

    for (std::size_t p = 0; p < pattern.size();)
    {
        const char c = pattern[p];
        if (is_space(c))
        {
            while (p < pattern.size() && is_space(pattern[p]))
                ++p;
            // Running out of input here is no failure, so a pattern's trailing line break may be
            // absent from the text.
            in.skip_space();
            continue;
        }
        // "%%" stands for one literal percent sign and takes two pattern characters.
        if (c != '%' || (p + 1 < pattern.size() && pattern[p + 1] == '%'))
        {
            if (in.at_end())
                return ran_out();
            if (in.peek() != c)
                return assigned;
            in.advance();
            p += c == '%' ? 2 : 1;
            continue;
        }

        // A conversion: %[width][l](u|s|[set]).
        ++p;
        // Zero means no width was given, hence no limit.
        std::size_t width = 0;
        while (p < pattern.size() && pattern[p] >= '0' && pattern[p] <= '9')
            width = width * 10 + static_cast<std::size_t>(pattern[p++] - '0');
        // The l is accepted but changes nothing; numbers are 32 bits wide with or without it.
        if (p < pattern.size() && pattern[p] == 'l')
            ++p;
        assert(p < pattern.size() && "a pattern ends in the middle of a conversion");
        assert(next_field < fields.size() && "a pattern has more conversions than fields");
        // Repeats the two assertions for builds that compile them out, ending the read with the
        // count so far.
        if (p >= pattern.size() || next_field >= fields.size())
            return assigned;
        const answer_field& field = fields[next_field++];
        const char conversion = pattern[p++];

        if (conversion == 'u')
        {
            assert(field.number != nullptr);
            in.skip_space();
            if (in.at_end())
                return ran_out();
            std::uint32_t value = 0;
            if (!read_number(in, value))
                return assigned;
            if (field.number != nullptr)
                *field.number = value;
        }
        else if (conversion == 's')
        {
            assert(field.text != nullptr && (width == 0 || width < field.capacity));
            in.skip_space();
            if (in.at_end())
                return ran_out();
            // At least one character follows, as spaces are skipped and the end is ruled out, so
            // no empty result needs handling, unlike in the set conversion below.
            std::size_t length = 0;
            while (!in.at_end() && !is_space(in.peek()) && (width == 0 || length < width))
            {
                store(field, length++, in.peek());
                in.advance();
            }
            terminate(field, length);
        }
        else if (conversion == '[')
        {
            assert(field.text != nullptr);
            const bool negated = p < pattern.size() && pattern[p] == '^';
            if (negated)
                ++p;
            const std::size_t set_begin = p;
            // A ']' directly after the opening or the '^' belongs to the set instead of closing
            // it.
            if (p < pattern.size() && pattern[p] == ']')
                ++p;
            while (p < pattern.size() && pattern[p] != ']')
                ++p;
            const std::string_view set = pattern.substr(set_begin, p - set_begin);
            if (p < pattern.size())
                ++p;
            if (in.at_end())
                return ran_out();
            std::size_t length = 0;
            // Membership must differ from negated: for [^\r] an 'O' is not in the set and is
            // taken, while a CR is and stops the run. White space is not skipped first, so the
            // reason text keeps its leading blank.
            while (!in.at_end() && (set.find(in.peek()) != std::string_view::npos) != negated &&
                   (width == 0 || length < width))
            {
                store(field, length++, in.peek());
                in.advance();
            }
            // An empty run is a mismatch and leaves the field untouched.
            if (length == 0)
                return assigned;
            terminate(field, length);
        }
        else
        {
            assert(false && "a pattern uses a conversion this reader does not know");
            return assigned;
        }
        ++assigned;
    }
    return assigned;
}

std::size_t answer_header_end(std::string_view message)
{
    // The offset is that of the first CR, so a body starts four characters later.
    return message.find("\r\n\r\n");
}
