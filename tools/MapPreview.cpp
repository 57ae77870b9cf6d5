#include "tools/MapPreview.h"

#include "game/SpriteCommand.h"
#include "game/SpriteSheet.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
// Collects commands as the display lists hold them: one pixel larger than the
// object's box, an object without a frame left out.
class Commands
{
public:
    explicit Commands(const SpriteSheet& sheet) : sheet_(sheet) {}

    void Box(unsigned layer, const std::string& name, const ::Box& box)
    {
        const auto sprite = static_cast<unsigned>(sheet_.Find(name.c_str()));
        if (sprite != 0)
            list_.push_back(MakeSpriteCommand(layer, sprite, box.Left() - 1, box.Top() - 1, box.Right() + 1,
                                              box.Bottom() + 1));
    }

    void Edges(unsigned layer, const std::string& name, float left, float top, float right, float bottom)
    {
        list_.push_back(MakeSpriteCommand(layer, static_cast<unsigned>(sheet_.Find(name.c_str())), left, top, right,
                                          bottom));
    }

    /// The lower list (layers 0, 1, 10) first, then the upper one, each by layer.
    std::vector<SpriteCommand> InDrawingOrder()
    {
        auto lower = [](const SpriteCommand& c) { return c.layer == 0 || c.layer == 1 || c.layer == 10; };
        const auto split = std::stable_partition(list_.begin(), list_.end(), lower);
        auto by_layer = [](const SpriteCommand& a, const SpriteCommand& b) { return a.layer < b.layer; };
        std::stable_sort(list_.begin(), split, by_layer);
        std::stable_sort(split, list_.end(), by_layer);
        return list_;
    }

private:
    const SpriteSheet& sheet_;
    std::vector<SpriteCommand> list_;
};

Image DrawCommands(const Game& game, const Image& texture, float scale, const std::vector<SpriteCommand>& commands);

void AddSidePanel(const Game& game, Commands& commands)
{
    const auto cell = static_cast<std::int64_t>(game.cell_width);
    const float x0 = static_cast<float>(game.world_width * game.cell_width);
    const auto c2 = static_cast<float>(cell / 2), h2 = static_cast<float>(game.cell_height / 2),
               h8 = static_cast<float>(game.cell_height / 8);
    const float c8 = c2 * 0.25f;
    const auto queued = game.enemy_queue.size();
    for (std::size_t k = 0; k < 10; ++k)
    {
        const float top = h2 + k * h2, bottom = h2 + (k + 1) * h2;
        commands.Edges(10, 2 * k < queued ? "ENEMY" : "EMPTY", x0 + 2 * c2, top, x0 + 3 * c2, bottom);
        commands.Edges(10, 2 * k + 1 < queued ? "ENEMY" : "EMPTY", x0 + c2, top, x0 + 2 * c2, bottom);
    }
    float y = 12 * h2;
    const float plr_left = static_cast<float>(static_cast<int>(x0 + 2 * c2 + c8));
    const float plr_right = static_cast<float>(static_cast<int>(x0 + 3 * c2 + c8));
    for (int i = 0; i < game.active_players; ++i)
    {
        commands.Edges(10, std::to_string(i + 1), x0 + c2, y, x0 + 2 * c2, y + h2);
        commands.Edges(10, "PLR", plr_left, y, plr_right, y + h2);
        y += h2 + h8;
        commands.Edges(10, "TICON", x0 + c2, y, x0 + 2 * c2, y + h2);
        const int lives = std::clamp(game.players[i].player.lives, 0, 9);
        commands.Edges(10, std::to_string(lives), plr_left, y, plr_right, y + h2);
        y += h2 + h8;
    }
    y += h2;
    commands.Edges(10, "FLAG", x0 + c2, y, x0 + 3 * c2, y + 2 * h2);
    y += 2 * h2 + h8;
    commands.Edges(10, "0", x0 + c2, y, x0 + 2 * c2, y + h2);
    commands.Edges(10, "1", x0 + 2 * c2, y, x0 + 3 * c2, y + h2);
}
} // namespace

Image DrawMapPreview(const Game& game, const Image& texture, float scale)
{
    const SpriteSheet& sheet = *game.sprite_sheet;
    Commands commands(sheet);
    for (const auto& object : game.objects)
    {
        std::string name(object->name.data());
        if (object->Kind() == 'q')
            name = "q0";
        commands.Box(static_cast<unsigned>(object->layer), name, object->box);
    }

    std::set<int> enemy_homes;
    for (const EnemyRecord& record : game.enemy_queue)
        for (int i = 0; i < record.home_count && i < 10; ++i)
            enemy_homes.insert(record.homes[i]);
    for (const int home : enemy_homes)
        if (home >= 0 && home < static_cast<int>(game.spawn_cells.size()))
        {
            const auto [row, column] = game.spawn_cells[home];
            commands.Box(3, "R2", game.CellBox(static_cast<std::int64_t>(column), static_cast<std::int64_t>(row)));
        }
    for (int i = 0; i < game.active_players; ++i)
    {
        const Game::Player& player = game.players[i].player;
        const ::Box box = game.CellBox(player.column, player.row);
        char facing = player.direction[0];
        if (facing != 'E' && facing != 'S' && facing != 'W')
            facing = 'N';
        commands.Box(2, std::string("A") + player.tank[0] + player.tank[1] + facing + "0", box);
        commands.Box(3, "H0", box);
        ::Box label = box;
        label.center = {box.Left(), box.Top(), 0};
        label.extents = {game.cell_width * 0.125f, game.cell_height * 0.125f, 0};
        commands.Box(4, std::to_string(player.team), label);
    }
    AddSidePanel(game, commands);
    return DrawCommands(game, texture, scale, commands.InDrawingOrder());
}

Image DrawDisplayLists(const Game& game, const Image& texture, float scale)
{
    std::vector<SpriteCommand> commands = game.lower_sprites;
    commands.insert(commands.end(), game.upper_sprites.begin(), game.upper_sprites.end());
    return DrawCommands(game, texture, scale, commands);
}

namespace
{
Image DrawCommands(const Game& game, const Image& texture, float scale, const std::vector<SpriteCommand>& commands)
{
    const SpriteSheet& sheet = *game.sprite_sheet;
    const int out_width = static_cast<int>(game.viewport_width * scale);
    const int out_height = static_cast<int>(game.viewport_height * scale);
    Image out(out_width, out_height, {0, 0, 0, 255});
    auto draw = [&](const SpriteFrame& f, int left, int top, int right, int bottom) {
        out.Blit(texture, f.left, f.top, f.right - f.left, f.bottom - f.top, left, top, right - left, bottom - top);
    };
    if (const std::uint64_t empty = sheet.Find("EMPTY"))
        draw(sheet.frames[empty - 1], 0, 0, out_width, out_height);
    auto map = [&](std::int64_t v) { return static_cast<int>(static_cast<float>(v) * scale); };
    for (const SpriteCommand& c : commands)
        if (c.sprite != 0 && c.sprite <= sheet.frames.size())
            draw(sheet.frames[c.sprite - 1], map(c.left), map(c.top), map(c.right), map(c.bottom));
    return out;
}
} // namespace
