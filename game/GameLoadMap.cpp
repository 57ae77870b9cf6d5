// Reading a map file and building the level it describes.
//
// A map is sectioned UTF-8 text: "!X" switches to section X, "#" lines are
// comments, every other line is a data line of the current section. Values
// beyond what the world model can hold (an eleventh player, spawn digits
// outside 0 to 9, rows past the end of the field, sizes the 12-bit sprite
// coordinates cannot reach) are refused with the same kind of message as a
// missing value, so nothing later reads or writes outside a buffer.

#include "game/Game.h"
#include "game/FieldLimits.h"
#include "game/MapTokens.h"
#include "game/StandardSounds.h"
#include "game/StateBudget.h"
#include "game/StateRecord.h"
#include "game/TextConversion.h"

#include <boost/locale/encoding_utf.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
/// Longest line in UTF-16 code units; a longer one ends the reading.
constexpr std::size_t MaxLineUnits = 1023;
/// Bytes a line of MaxLineUnits can take in UTF-8 (three per unit at most).
constexpr std::size_t MaxLineBytes = 3 * MaxLineUnits;

std::size_t Utf16Units(const std::wstring& line)
{
    std::size_t units = 0;
    for (wchar_t c : line)
        units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

/// Copies the bytes of a token into a fixed character field, at most `limit`
/// of them (the field keeps room for its terminator where it has one).
template <std::size_t N> void CopyToken(std::array<char, N>& field, std::wstring_view token, std::size_t limit)
{
    const std::vector<char> bytes = to_multibyte(std::wstring(token).c_str());
    for (std::size_t i = 0; i < limit && i < N && bytes[i] != 0; ++i)
        field[i] = bytes[i];
}

char FirstByte(std::wstring_view token)
{
    return to_multibyte(std::wstring(token).c_str())[0];
}

/// A C line's Home list "d,d,...": split at each comma, a trailing empty piece
/// dropped; at most ten pieces, each a digit 0 to 9.
void ReadHomes(EnemyRecord& record, std::wstring_view token)
{
    std::vector<std::wstring_view> pieces;
    std::size_t start = 0;
    for (std::size_t comma; (comma = token.find(L',', start)) != std::wstring_view::npos; start = comma + 1)
        pieces.push_back(token.substr(start, comma - start));
    if (start < token.size())
        pieces.push_back(token.substr(start));
    if (pieces.empty())
        pieces.push_back({}); // a lone comma: one empty piece
    if (pieces.size() > record.homes.size())
        ThrowInvalid("Home");
    for (std::size_t i = 0; i < pieces.size(); ++i)
    {
        const std::int32_t home = ReadInt(pieces[i]);
        if (home < 0 || home > 9)
            ThrowInvalid("Home");
        record.homes[i] = home;
    }
    record.home_count = static_cast<std::int32_t>(pieces.size());
}

/// The columns an enemy's and a player's line share, Health to Team.
template <class Record> void ReadTankFigures(Record& record, MapTokens& tokens)
{
    record.health = ReadInt(tokens.Next("Health"));
    record.speed = ReadReal(tokens.Next("Speed"));
    record.accel = ReadReal(tokens.Next("Accel"));
    record.reload = ReadReal(tokens.Next("Reload"));
    record.shot_speed = ReadReal(tokens.Next("Shot"));
    record.damage = ReadInt(tokens.Next("Damage"));
    record.points = FirstByte(tokens.Next("Points"));
    record.team = ReadInt(tokens.Next("Team"));
}

EnemyRecord ReadEnemy(std::wstring_view line)
{
    MapTokens tokens(line);
    EnemyRecord record;
    ReadHomes(record, tokens.Next("Home"));
    CopyToken(record.tank, tokens.Next("Tank"), record.tank.size() - 1);
    CopyToken(record.direction, tokens.Next("Direction"), record.direction.size() - 1);
    const std::wstring_view model = tokens.Next("Model");
    record.model = model == L"KILL" ? 1 : model == L"FLAG" ? 2 : 0;
    record.timing = ReadReal(tokens.Next("Timing"));
    ReadTankFigures(record, tokens);
    const std::string message = to_utf8(std::wstring(tokens.Rest()).c_str());
    std::copy_n(message.begin(), std::min(message.size(), record.message.size() - 1), record.message.begin());
    return record;
}

void ReadPlayer(Game::Player& player, std::wstring_view line)
{
    MapTokens tokens(line);
    player.home = ReadInt(tokens.Next("Home"));
    CopyToken(player.tank, tokens.Next("Tank"), 2);
    CopyToken(player.direction, tokens.Next("Direction"), 1);
    player.lives = ReadInt(tokens.Next("Lives"));
    ReadTankFigures(player, tokens);
}

/// The cell size for a field of `height` cells.
std::int64_t CellSize(std::int64_t height)
{
    return static_cast<std::int64_t>(static_cast<float>(HighestViewport) / static_cast<float>(height));
}

/// "maps/" followed by the name as written: an absolute name does not leave
/// "maps", and a folder is no map file.
std::ifstream OpenMapFile(const std::string& map_name)
{
    const std::filesystem::path path("maps/" + map_name);
    std::error_code ignored;
    std::ifstream file;
    if (!std::filesystem::is_directory(path, ignored))
        file.open(path, std::ios::binary);
    if (!file.is_open())
        throw std::runtime_error("Failed to load map data");
    return file;
}

/// The next line of the file, decoded; false at the end of the file and for a
/// line too long for the buffer (or for 1023 UTF-16 units), which ends the
/// reading with what came before kept.
bool NextLine(std::istream& file, std::vector<char>& buffer, std::wstring& line)
{
    if (!file.getline(buffer.data(), static_cast<std::streamsize>(buffer.size())))
        return false;
    const bool ended_by_feed = !file.eof();
    std::size_t length = static_cast<std::size_t>(file.gcount()) - (ended_by_feed ? 1 : 0);
    // The file is text: a CR LF line end is one line feed.
    if (ended_by_feed && length > 0 && buffer[length - 1] == '\r')
        --length;
    line = boost::locale::conv::utf_to_utf<wchar_t>(buffer.data(), buffer.data() + length, boost::locale::conv::skip);
    return Utf16Units(line) <= MaxLineUnits;
}
} // namespace

// Reads the lines of one map file into the Game and the load's character map,
// one reader per section. A reader throws at the first missing token; what the
// lines before set stays set.
class Game::MapReader
{
public:
    MapReader(Game& game, std::vector<char>& cells) : game(game), cells(cells), now(game.timer.Seconds()) {}

    void Read(std::istream& file)
    {
        wchar_t section = 0;
        std::vector<char> buffer(MaxLineBytes + 2);
        std::wstring line;
        while (NextLine(file, buffer, line))
        {
            if (!line.empty() && line[0] == L'#')
                continue;
            if (!line.empty() && line[0] == L'!')
                section = line.size() > 1 ? line[1] : 0;
            else
                ReadDataLine(section, line);
        }
    }

private:
    void ReadDataLine(wchar_t section, const std::wstring& line)
    {
        MapTokens tokens(line);
        switch (section)
        {
        case L'A': ReadAudio(tokens); break;
        case L'B': ReadBonus(tokens); break;
        case L'C': game.enemy_queue.insert(game.enemy_queue.begin(), ReadEnemy(line)); break;
        case L'D': game.data_pack = tokens.Next("Data Pack"); break;
        case L'H':
        case L'N': game.start_lines.push_back(line); break;
        case L'L': game.enemy_limit = ReadInt(tokens.Next("Limit")); break;
        case L'M': ReadRow(tokens); break;
        case L'P': ReadPlayerSlot(line); break;
        case L'R': ReadStrengths(tokens); break;
        case L'S': game.next_enemy_time = now + ReadReal(tokens.Next("Bonus")); break;
        case L'T': ReadTextures(tokens); break;
        case L'W': ReadWorldSize(tokens); break;
        default: break;
        }
    }

    void ReadAudio(MapTokens& tokens)
    {
        decltype(game.audio_files) names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = tokens.Next(StandardSounds[i].map_field);
        game.audio_files = std::move(names);
    }

    void ReadBonus(MapTokens& tokens)
    {
        game.bonus_interval = ReadReal(tokens.Next("Bonus timing"));
        game.bonus_lifetime = ReadReal(tokens.Next("Bonus timelife"));
        game.next_bonus_time = now + game.bonus_interval;
    }

    /// One row of map characters at the current row position; a longer row
    /// runs on into the next rows, and the position advances by one row.
    void ReadRow(MapTokens& tokens)
    {
        const std::vector<char> row = to_multibyte(std::wstring(tokens.Next("Map")).c_str());
        const std::size_t length = std::find(row.begin(), row.end(), 0) - row.begin();
        // One byte a cell: only ASCII rows, and only inside the field.
        if (std::any_of(row.begin(), row.begin() + length, [](char c) { return (c & 0x80) != 0; }) ||
            row_position + length > game.world_width * game.world_height)
            ThrowInvalid("Map");
        std::copy_n(row.begin(), length, cells.begin() + static_cast<std::ptrdiff_t>(row_position));
        row_position += game.world_width;
    }

    /// The next player slot; the slot is counted before its tokens are read.
    void ReadPlayerSlot(const std::wstring& line)
    {
        if (game.player_records >= static_cast<std::int32_t>(game.players.size()))
            ThrowInvalid("Home");
        const std::int32_t slot = game.player_records++;
        ReadPlayer(game.players[static_cast<std::size_t>(slot)].player, line);
    }

    void ReadStrengths(MapTokens& tokens)
    {
        BrickStrength = ReadInt(tokens.Next("Blocks"));
        ConcreteStrength = ReadInt(tokens.Next("Concrete"));
    }

    void ReadTextures(MapTokens& tokens)
    {
        std::wstring png(tokens.Next("Texture"));
        std::wstring txt(tokens.Next("Texture"));
        game.texture_png = std::move(png);
        game.texture_txt = std::move(txt);
    }

    /// The field's size; the character map keeps what it holds at its
    /// positions and the row position stays where it is.
    void ReadWorldSize(MapTokens& tokens)
    {
        const std::int64_t width = ReadInt(tokens.Next("WorldWidth"));
        const std::int64_t height = ReadInt(tokens.Next("WorldHeight"));
        if (width < 1)
            ThrowInvalid("WorldWidth");
        if (height < 1 || height > HighestViewport)
            ThrowInvalid("WorldHeight");
        // The panel's right edge must stay a 12-bit sprite coordinate; that
        // alone bounds the field, and what is reserved for it grows with its
        // cells.
        if ((width + PanelColumns) * CellSize(height) > WidestViewport)
            ThrowInvalid("WorldWidth");
        game.world_width = static_cast<std::uint64_t>(width);
        game.world_height = static_cast<std::uint64_t>(height);
        cells.resize(game.world_width * game.world_height + 1, '.');
    }

    Game& game;
    std::vector<char>& cells;
    std::uint64_t row_position = 0;
    const double now;
};

void Game::LoadMap()
{
    // Preparation: ten spawn cells, an all-ground character map, default files.
    spawn_cells.resize(10);
    std::vector<char> cells(world_width * world_height + 1, '.');
    data_pack = L"template";
    texture_png = L"texture.png";
    texture_txt = L"texture.txt";
    static_assert(std::tuple_size_v<decltype(audio_files)> == StandardSounds.size());
    for (std::size_t i = 0; i < audio_files.size(); ++i)
        audio_files[i] = StandardSounds[i].default_file;

    if (!map_name.empty())
    {
        std::ifstream file = OpenMapFile(map_name);
        MapReader(*this, cells).Read(file);
    }

    SizeCellsAndViewport();
    // A pure guest only draws what its host sends.
    if (client && !server)
        return;
    BuildLevel(cells);
    if (server)
        RefuseStatesBeyondCapacity();
}

void Game::RefuseStatesBeyondCapacity() const
{
    // Every state a host sends must fit the one area that the wire and every
    // guest give it; a map whose play can outgrow that is refused before any
    // state goes out, rather than shown cut. Played alone it needs no state.
    const std::uint64_t bytes = WorstState(*this).Bytes();
    if (bytes <= StateBufferCapacity)
        return;
    const std::string reach =
        bytes >= UnboundedCount ? std::string("can grow without bound") : fmt::format("can reach {} bytes", bytes);
    throw std::runtime_error(fmt::format("Map {} encountered invalid data: in hosted play its state {}, but one "
                                         "state carries at most {} bytes",
                                         map_name, reach, StateBufferCapacity));
}

void Game::SizeCellsAndViewport()
{
    // Square cells that fill the viewport height; the panel columns.
    const std::int64_t cell = CellSize(static_cast<std::int64_t>(world_height));
    cell_width = cell_height = static_cast<std::uint64_t>(cell);
    viewport_width = static_cast<std::int32_t>((world_width + PanelColumns) * cell_width);
    viewport_height = static_cast<std::int32_t>(world_height * cell_height);
    grid_width = world_width;
    grid_height = world_height;
    grid_cells = grid_width * grid_height;
    // Room for the largest lists of a running game, so steps do not grow them.
    grid.reserve(grid_cells + 1);
    lower_sprites.reserve(grid_cells * 64);
    upper_sprites.reserve(grid_cells * 64);
    objects.reserve(grid_cells * 64);
    sound_cues.reserve(64);
    active_players = std::min(active_players, player_records);
}

void Game::BuildLevel(const std::vector<char>& cells)
{
    const float cw = static_cast<float>(cell_width);
    const float ch = static_cast<float>(cell_height);
    const float half_width = static_cast<float>(world_width) * cw / 2;
    const float half_height = static_cast<float>(world_height) * ch / 2;
    world_box.center = {half_width, half_height, 0};
    world_box.extents = {half_width, half_height, 0};

    const auto remove_with_points = [this](Object* removed) { return SpawnScorePopup(removed); };
    for (std::uint64_t r = 0; r < world_height; ++r)
        for (std::uint64_t c = 0; c < world_width; ++c)
        {
            const char x = cells[r * world_width + c];
            Object* ground = AddObject(".", 0);
            ground->box = CellBox(static_cast<std::int64_t>(c), static_cast<std::int64_t>(r));
            if (x == '.')
                continue;
            if (x >= '0' && x <= '9')
            {
                const int digit = x - '0';
                spawn_cells[static_cast<std::size_t>(digit)] = {r, c};
                for (std::int32_t i = 0; i < active_players; ++i)
                {
                    Player& player = players[static_cast<std::size_t>(i)].player;
                    if (player.home == digit)
                    {
                        player.column = static_cast<std::int32_t>(c);
                        player.row = static_cast<std::int32_t>(r);
                    }
                }
                continue;
            }
            if (x == 'Z')
            {
                const Box box = ground->box;
                Object* base = AddObject("Z", 1);
                base->box = box;
                base->health = 0;
                headquarters = base;
                continue;
            }
            const char kind = (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    Object* quarter = AddObject(std::string_view(&kind, 1), x == 'F' ? 6 : 1);
                    quarter->box.center = {static_cast<float>(c) * cw + cw / 4 + static_cast<float>(i) * cw / 2,
                                           static_cast<float>(r) * ch + ch / 4 + static_cast<float>(j) * ch / 2, 0};
                    quarter->box.extents = {cw / 4 - 0.5f, ch / 4 - 0.5f, 0};
                    quarter->points = '1';
                    quarter->on_remove = remove_with_points;
                    if (kind == 'b')
                        quarter->health = BrickStrength;
                    else if (kind == 'c')
                        quarter->health = ConcreteStrength;
                }
        }
}
