/*
 * Finds data files under a run folder fixed at build time and reads them as map contents, raw
 * bytes or code points. ReadMapText goes line by line, with the letter of the last '!' line
 * deciding how the following lines are read. A file that cannot be opened throws, so it is never
 * mistaken for an empty one.
 */
#include "ShippedData.h"

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ShippedData
{
std::filesystem::path RunDir()
{
    return ORVANDEL_RUN_DIR;
}
std::filesystem::path PackDir()
{
    return RunDir() / "assets" / "template";
}

std::vector<std::filesystem::path> Maps()
{
    std::vector<std::filesystem::path> maps;
    for (const auto& entry : std::filesystem::directory_iterator(RunDir() / "maps"))
        if (entry.is_regular_file())
            maps.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes it repeatable.
    std::sort(maps.begin(), maps.end());
    return maps;
}

namespace
{
// A run of separators counts as one, so empty fields vanish. With after_token and a count,
// splitting stops at that many tokens and reports where the last one ended; a shorter line leaves
// after_token unchanged.
std::vector<std::string> Tokens(const std::string& line, std::size_t* after_token = nullptr, std::size_t count = 0)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while ((at = line.find_first_not_of("; \t", at)) != std::string::npos)
    {
        const std::size_t end = std::min(line.find_first_of("; \t", at), line.size());
        tokens.push_back(line.substr(at, end - at));
        at = end;
        if (tokens.size() == count && after_token)
        {
            *after_token = end;
            break;
        }
    }
    return tokens;
}
} // namespace

MapText ReadMapText(const std::filesystem::path& map)
{
    std::ifstream in(map);
    if (!in)
        throw std::runtime_error("cannot read " + map.string());
    MapText text;
    char section = 0;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '#')
            continue;
        if (!line.empty() && line[0] == '!')
        {
            // A bare '!' sets section 0, so the lines after it are skipped until the next '!'
            // line.
            section = line.size() > 1 ? line[1] : 0;
            continue;
        }
        if (section == 'H' || section == 'N')
        {
            text.texts.push_back(line);
            continue;
        }
        if (section == 'M')
        {
            const auto tokens = Tokens(line);
            if (!tokens.empty())
                text.cells += tokens[0];
            continue;
        }
        if (section != 'P' && section != 'C')
            continue;
        std::size_t after_team = std::string::npos;
        const auto tokens = Tokens(line, &after_team, section == 'C' ? 13 : 12);
        // The points token is followed by the team token, the last one requested: indexes 11 and
        // 12 of 13 in a C line, 10 and 11 of 12 in a P line. A line with fewer tokens throws
        // before any is used.
        const std::size_t points = section == 'C' ? 11 : 10;
        if (tokens.size() < points + 2)
            throw std::runtime_error(map.string() + ": short " + section + " line: " + line);
        text.tanks.push_back(tokens[1]);
        text.points.push_back(tokens[points][0]);
        text.teams.push_back(std::stoi(tokens[points + 1]));
        if (section == 'P')
            ++text.players;
        else
        {
            ++text.enemies;
            // after_team is the position just past the team number. One separator is skipped and
            // the rest is kept whole, including its own spaces and semicolons; nothing is added
            // when the line ends there.
            if (after_team + 1 < line.size())
            {
                text.texts.push_back(line.substr(after_team + 1));
                text.messages.push_back(text.texts.back());
            }
        }
    }
    return text;
}

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<char32_t> CodePoints(const std::string& utf8)
{
    // With stop, invalid UTF-8 throws instead of being silently dropped.
    const std::u32string wide = boost::locale::conv::utf_to_utf<char32_t>(utf8, boost::locale::conv::stop);
    return {wide.begin(), wide.end()};
}
} // namespace ShippedData
