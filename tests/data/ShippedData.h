#pragma once
#include <filesystem>
#include <string>
#include <vector>

// What the data tests read of the run folder's shipped files.
namespace ShippedData
{
std::filesystem::path RunDir();
std::filesystem::path PackDir(); ///< assets/template

/// Every map file in the run folder's maps/, sorted by name.
std::vector<std::filesystem::path> Maps();

/// The parts of a map that name sprites or carry text, read the way the game
/// splits its lines (sections after "!", tokens on "; \t").
struct MapText
{
    std::vector<std::string> tanks;       ///< Tank token of every P and C line
    std::vector<char> points;             ///< Points character of every P and C line
    std::vector<int> teams;               ///< Team of every P and C line
    std::vector<std::string> texts;       ///< H and N lines and C-line messages, UTF-8
    std::vector<std::string> messages;    ///< the C-line messages alone
    std::size_t players = 0, enemies = 0; ///< P and C lines
    std::string cells;                    ///< the M rows, concatenated
};
MapText ReadMapText(const std::filesystem::path& map);

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);

/// The code points of a UTF-8 text; throws std::runtime_error on a malformed one.
std::vector<char32_t> CodePoints(const std::string& utf8);
} // namespace ShippedData
