#include "tools/MapPreview.h"

#include "game/SpriteCommand.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
struct PlayerLine
{
    int home = 0;
    std::string tank = "00";
    char direction = 'N';
    int lives = 0;
};

// Only what the picture needs of the map: size, rows, players and the queue length.
struct MapLines
{
    std::size_t width = 13, height = 14;
    std::string cells;
    std::vector<PlayerLine> players;
    std::size_t enemies = 0;
};

std::vector<std::string> Tokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while ((at = line.find_first_not_of("; \t\n\r", at)) != std::string::npos)
    {
        const std::size_t end = line.find_first_of("; \t\n\r", at);
        tokens.push_back(line.substr(at, end - at));
        at = end == std::string::npos ? line.size() : end;
    }
    return tokens;
}

MapLines ReadMap(const std::filesystem::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    MapLines map;
    map.cells.assign(map.width * map.height + 1, '.');
    std::size_t row_position = 0;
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
            section = line.size() > 1 ? line[1] : 0;
            continue;
        }
        const std::vector<std::string> tokens = Tokens(line);
        if (tokens.empty())
            continue;
        if (section == 'W' && tokens.size() >= 2)
        {
            map.width = std::stoul(tokens[0]);
            map.height = std::stoul(tokens[1]);
            map.cells.resize(map.width * map.height + 1, '.');
        }
        else if (section == 'M')
        {
            for (std::size_t i = 0; i < tokens[0].size() && row_position + i < map.cells.size(); ++i)
                map.cells[row_position + i] = tokens[0][i];
            row_position += map.width;
        }
        else if (section == 'P' && tokens.size() >= 4)
            map.players.push_back({std::atoi(tokens[0].c_str()), tokens[1], tokens[2][0], std::atoi(tokens[3].c_str())});
        else if (section == 'C')
            ++map.enemies;
    }
    return map;
}

struct Command
{
    SpriteCommand bits;
};
} // namespace

Image DrawMapPreview(const std::filesystem::path& path, const SpriteSheet& sheet, const Image& texture, float scale)
{
    const MapLines map = ReadMap(path);
    const int cell = static_cast<int>(448.0f / static_cast<float>(map.height));
    const float cw = static_cast<float>(cell);
    const int viewport_width = static_cast<int>(map.width + 2) * cell;
    const int viewport_height = static_cast<int>(map.height) * cell;

    std::vector<SpriteCommand> commands;
    auto add_box = [&](unsigned layer, const std::string& name, float cx, float cy, float ex, float ey) {
        const auto sprite = static_cast<unsigned>(sheet.Find(name.c_str()));
        if (sprite != 0)
            commands.push_back(MakeSpriteCommand(layer, sprite, cx - ex - 1, cy - ey - 1, cx + ex + 1, cy + ey + 1));
    };
    auto add_edges = [&](unsigned layer, const std::string& name, float left, float top, float right, float bottom) {
        commands.push_back(
            MakeSpriteCommand(layer, static_cast<unsigned>(sheet.Find(name.c_str())), left, top, right, bottom));
    };

    std::array<std::pair<std::size_t, std::size_t>, 10> spawn{};
    for (std::size_t r = 0; r < map.height; ++r)
        for (std::size_t c = 0; c < map.width; ++c)
        {
            const char x = map.cells[r * map.width + c];
            const float cx = c * cw + cw / 2, cy = r * cw + cw / 2;
            add_box(0, ".", cx, cy, cw / 2 - 0.5f, cw / 2 - 0.5f);
            if (x == '.')
                continue;
            if (x >= '0' && x <= '9')
            {
                spawn[x - '0'] = {r, c};
                const bool home = std::any_of(map.players.begin(), map.players.end(),
                                              [&](const PlayerLine& p) { return p.home == x - '0'; });
                if (!home)
                    add_box(3, "R2", cx, cy, cw / 2 - 0.5f, cw / 2 - 0.5f);
                continue;
            }
            if (x == 'Z')
            {
                add_box(1, "Z", cx, cy, cw / 2 - 0.5f, cw / 2 - 0.5f);
                continue;
            }
            const std::string kind(1, static_cast<char>(std::tolower(static_cast<unsigned char>(x))));
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    add_box(x == 'F' ? 6 : 1, kind == "q" ? "q0" : kind, c * cw + cw / 4 + i * cw / 2,
                            r * cw + cw / 4 + j * cw / 2, cw / 4 - 0.5f, cw / 4 - 0.5f);
        }

    for (const PlayerLine& player : map.players)
    {
        if (player.home < 0 || player.home > 9)
            continue;
        const auto [r, c] = spawn[player.home];
        const float cx = c * cw + cw / 2, cy = r * cw + cw / 2;
        add_box(2, "A" + player.tank + player.direction + "0", cx, cy, cw / 2 - 0.5f, cw / 2 - 0.5f);
        add_box(3, "H0", cx, cy, cw / 2 - 0.5f, cw / 2 - 0.5f);
    }

    // The side panel, laid out as the game lays it out.
    const float x0 = static_cast<float>(map.width) * cw;
    const int c2 = cell / 2, h2 = cell / 2, h8 = cell / 8;
    const float c8 = c2 * 0.25f;
    for (int k = 0; k < 10; ++k)
    {
        const float top = h2 + k * h2, bottom = h2 + (k + 1) * h2;
        add_edges(10, 2 * k < static_cast<int>(map.enemies) ? "ENEMY" : "EMPTY", x0 + 2 * c2, top, x0 + 3 * c2, bottom);
        add_edges(10, 2 * k + 1 < static_cast<int>(map.enemies) ? "ENEMY" : "EMPTY", x0 + c2, top, x0 + 2 * c2, bottom);
    }
    float y = 12.0f * h2;
    for (std::size_t i = 0; i < map.players.size(); ++i)
    {
        add_edges(10, std::to_string(i + 1), x0 + c2, y, x0 + 2 * c2, y + h2);
        const float plr_left = static_cast<float>(static_cast<int>(x0 + 2 * c2 + c8));
        const float plr_right = static_cast<float>(static_cast<int>(x0 + 3 * c2 + c8));
        add_edges(10, "PLR", plr_left, y, plr_right, y + h2);
        y += h2 + h8;
        add_edges(10, "TICON", x0 + c2, y, x0 + 2 * c2, y + h2);
        add_edges(10, std::to_string(std::clamp(map.players[i].lives, 0, 9)), plr_left, y, plr_right, y + h2);
        y += h2 + h8;
    }
    y += h2;
    add_edges(10, "FLAG", x0 + c2, y, x0 + 3 * c2, y + 2 * h2);
    y += 2 * h2 + h8;
    add_edges(10, "0", x0 + c2, y, x0 + 2 * c2, y + h2);
    add_edges(10, "1", x0 + 2 * c2, y, x0 + 3 * c2, y + h2);

    // The lower list (layers 0, 1, 10) is drawn before the upper one, each by layer.
    auto lower = [](const SpriteCommand& c) { return c.layer == 0 || c.layer == 1 || c.layer == 10; };
    std::stable_partition(commands.begin(), commands.end(), lower);
    const auto split = std::find_if_not(commands.begin(), commands.end(), lower);
    auto by_layer = [](const SpriteCommand& a, const SpriteCommand& b) { return a.layer < b.layer; };
    std::stable_sort(commands.begin(), split, by_layer);
    std::stable_sort(split, commands.end(), by_layer);

    const int out_width = static_cast<int>(viewport_width * scale), out_height = static_cast<int>(viewport_height * scale);
    Image out(out_width, out_height, {0, 0, 0, 255});
    auto draw = [&](const SpriteFrame& f, int left, int top, int right, int bottom) {
        out.Blit(texture, f.left, f.top, f.right - f.left, f.bottom - f.top, left, top, right - left, bottom - top);
    };
    if (const std::uint64_t empty = sheet.Find("EMPTY"))
        draw(sheet.frames[empty - 1], 0, 0, out_width, out_height);
    for (const SpriteCommand& c : commands)
    {
        if (c.sprite == 0 || c.sprite > sheet.frames.size())
            continue;
        auto map_x = [&](std::int64_t x) { return static_cast<int>(static_cast<float>(x) * scale); };
        draw(sheet.frames[c.sprite - 1], map_x(c.left), map_x(c.top), map_x(c.right), map_x(c.bottom));
    }
    return out;
}
