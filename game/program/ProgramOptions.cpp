#include "game/program/ProgramOptions.h"

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace
{
// The option values are read into areas of 256 UTF-16 units, the last one the
// terminator, so a value keeps at most this many units.
constexpr std::size_t MaxValueUnits = 255;

// Cuts a UTF-8 value to its first 255 UTF-16 code units. A surrogate pair that
// would straddle the cut is dropped whole rather than split into a lone half.
// A value that is not valid UTF-8 cannot be converted and reads as empty, as
// every converted text of the game does: dropping the bad bytes instead could
// name another map file that happens to exist.
std::string CutValue(std::string_view value)
{
    std::u16string wide;
    try
    {
        wide = boost::locale::conv::utf_to_utf<char16_t>(value.data(), value.data() + value.size(),
                                                         boost::locale::conv::stop);
    }
    catch (const boost::locale::conv::conversion_error&)
    {
        return {};
    }
    if (wide.size() > MaxValueUnits)
    {
        std::size_t keep = MaxValueUnits;
        if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF)
            --keep;
        wide.resize(keep);
    }
    return boost::locale::conv::utf_to_utf<char>(wide);
}

// "%256[^\n]": the rest must be empty or not begin with a line feed; the value
// runs up to the first line feed.
bool ReadText(std::string_view argument, std::string_view prefix, std::string& value)
{
    if (!argument.starts_with(prefix))
        return false;
    std::string_view rest = argument.substr(prefix.size());
    if (!rest.empty() && rest.front() == '\n')
        return false;
    rest = rest.substr(0, rest.find('\n'));
    value = CutValue(rest);
    return true;
}

// "%lu" where long has 32 bits: white space skipped, an optional sign, then
// digits; a value past the range saturates and a minus sign negates modulo 2^32,
// as the C library's conversion does. No digits: no conversion.
bool ReadCount(std::string_view argument, std::string_view prefix, std::uint64_t& count)
{
    if (!argument.starts_with(prefix))
        return false;
    std::string_view rest = argument.substr(prefix.size());
    std::size_t i = 0;
    while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i])))
        ++i;
    bool negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-'))
        negative = rest[i++] == '-';
    if (i >= rest.size() || !std::isdigit(static_cast<unsigned char>(rest[i])))
        return true;
    std::uint64_t value = 0;
    for (; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i)
        value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(rest[i] - '0'), 0x1'0000'0000ull);
    std::uint32_t number = value > 0xFFFF'FFFFull ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(value);
    if (negative && value <= 0xFFFF'FFFFull)
        number = static_cast<std::uint32_t>(0u - number);
    count = number;
    return true;
}
} // namespace

ProgramOptions ReadProgramOptions(const std::vector<std::string>& arguments)
{
    ProgramOptions options;
    for (const std::string& argument : arguments)
    {
        // Tried in this order; the first pattern that matches takes the argument.
        ReadText(argument, "--serverUrl=", options.server_url) ||
            ReadText(argument, "--serverId=", options.server_id) ||
            ReadText(argument, "--serverAuth=", options.server_auth) ||
            ReadText(argument, "--inviteUrl=", options.invite_url) ||
            ReadText(argument, "--memberId=", options.member_id) ||
            ReadCount(argument, "--members=", options.members) || ReadText(argument, "--map=", options.map);
    }
    return options;
}
