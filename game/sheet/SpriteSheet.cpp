#include "game/sheet/SpriteSheet.h"

#include <boost/locale/encoding_utf.hpp>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace
{
constexpr std::size_t MaxLineLength = 1023;
constexpr std::string_view SpriteSheetDelimiters = "; \t\n";

enum class LineRead
{
    Line,
    End,     ///< end of file before any character
    TooLong, ///< 1,024 or more characters: the reading stops here
};

// One line without its line end. A carriage return counts as part of the line
// end only right before a line feed. Never holds more than the limit in memory.
LineRead ReadLine(std::streambuf& in, std::string& line)
{
    line.clear();
    using Traits = std::streambuf::traits_type;
    Traits::int_type c = in.sbumpc();
    if (c == Traits::eof())
        return LineRead::End;
    for (; c != Traits::eof() && c != '\n'; c = in.sbumpc())
    {
        if (c == '\r' && in.sgetc() == '\n')
            continue;
        if (line.size() == MaxLineLength)
            return LineRead::TooLong;
        line.push_back(Traits::to_char_type(c));
    }
    return LineRead::Line;
}

// Splits a line into fields on runs of the delimiters, like successive strtok calls.
class Fields
{
public:
    explicit Fields(std::string_view line) : rest_(line) {}

    /// The next field, or false when the line has none left.
    bool Next(std::string_view& field)
    {
        const std::size_t begin = rest_.find_first_not_of(SpriteSheetDelimiters);
        if (begin == std::string_view::npos)
            return false;
        rest_.remove_prefix(begin);
        const std::size_t end = std::min(rest_.find_first_of(SpriteSheetDelimiters), rest_.size());
        field = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return true;
    }

private:
    std::string_view rest_;
};

// The number readers skip white space first, as the C library's do; a field can
// start with a carriage return or form feed, which are no separators.
std::string_view SkipBlanks(std::string_view field)
{
    const std::size_t begin = field.find_first_not_of(" \t\n\v\f\r");
    return begin == std::string_view::npos ? std::string_view{} : field.substr(begin);
}

// The leading integer of a field: optional sign, then digits; 0 without digits.
// Saturates at the 32-bit range as the C library's strtol does for a 32-bit long.
std::int32_t LeadingInt(std::string_view field)
{
    field = SkipBlanks(field);
    bool negative = false;
    if (!field.empty() && (field.front() == '+' || field.front() == '-'))
    {
        negative = field.front() == '-';
        field.remove_prefix(1);
    }
    std::int64_t value = 0;
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (const char c : field)
    {
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + (c - '0'), limit);
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min(value, limit - 1));
}

// The leading decimal number of a field, 0 when there is none; independent of
// the process locale, so "0.5" reads the same whatever setlocale chose.
double LeadingReal(std::string_view field)
{
    field = SkipBlanks(field);
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '+')
    {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-')
            return 0;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::strtod(std::string(field).c_str(), nullptr); // HUGE_VAL or 0 with its sign
    if (error != std::errc{})
        return 0;
    return value;
}

// Adds without signed overflow: a frame of absurd size wraps as it would on the
// original's 32-bit arithmetic instead of being undefined.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
} // namespace

void SpriteSheet::Load(const wchar_t* path)
{
    frames.clear();
    names.clear();
    if (path == nullptr)
        return;

    std::ifstream file(boost::locale::conv::utf_to_utf<char>(path), std::ios::in | std::ios::binary);
    if (!file)
        throw std::runtime_error("SpriteSheet failed to load .txt data");

    std::string line;
    line.reserve(MaxLineLength + 1);
    while (ReadLine(*file.rdbuf(), line) == LineRead::Line)
    {
        if (!line.empty() && line.front() == '#')
            continue;

        Fields fields(line);
        std::string_view name;
        if (!fields.Next(name))
            throw std::runtime_error("SpriteSheet encountered invalid .txt data");
        if (names.find(name) != names.end())
            throw std::runtime_error("SpriteSheet encountered duplicate in .txt data");

        std::string_view values[7];
        for (std::string_view& value : values)
            if (!fields.Next(value))
                throw std::runtime_error("SpriteSheet encountered invalid .txt data");

        const bool rotated = LeadingInt(values[0]) == 1;
        const std::int32_t left = LeadingInt(values[1]);
        const std::int32_t top = LeadingInt(values[2]);
        const std::int32_t width = LeadingInt(values[3]);
        const std::int32_t height = LeadingInt(values[4]);
        const float pivot_x = static_cast<float>(LeadingReal(values[5]));
        const float pivot_y = static_cast<float>(LeadingReal(values[6]));

        SpriteFrame frame;
        frame.left = left;
        frame.top = top;
        frame.right = WrappingAdd(left, width);
        frame.bottom = WrappingAdd(top, height);
        frame.rotated = rotated;
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        if (rotated)
        {
            frame.origin_x = (1.0f - pivot_y) * w;
            frame.origin_y = pivot_x * h;
        }
        else
        {
            frame.origin_x = pivot_x * w;
            frame.origin_y = pivot_y * h;
        }
        frames.push_back(frame);
        names.emplace(std::string(name), frames.size());
    }
}

std::uint64_t SpriteSheet::Find(const char* name) const
{
    return names.Lookup(name);
}
