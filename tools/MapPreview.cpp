/*
 * Paints a loaded game's sprite lists into an Image on the CPU. DrawMapPreview has the game fill
 * its lists, appends markers for spawn cells and players through AddBox, sorts, and passes on to
 * DrawDisplayLists, which reads the lists and blits each frame out of the texture. Both need
 * game.sprite_sheet to be loaded already.
 */
#include "tools/MapPreview.h"

#include "game/SpriteCommand.h"
#include "game/sheet/SpriteSheet.h"

#include <set>
#include <string>

namespace
{
// Appends a command one pixel larger than the box, as the object pass packs one.
void AddBox(Game& game, unsigned layer, const std::string& name, const Box& box)
{
    // Sheet numbers start at 1, so 0 means the name is unknown and the box is left out.
    const auto sprite = static_cast<unsigned>(game.sprite_sheet->Find(name.c_str()));
    if (sprite != 0)
        game.upper_sprites.push_back(
            MakeSpriteCommand(layer, sprite, box.Left() - 1, box.Top() - 1, box.Right() + 1, box.Bottom() + 1));
}
} // namespace

Image DrawMapPreview(Game& game, const Image& texture, float scale)
{
    game.BuildObjectCommands();
    game.BuildSidePanel();

    // A set, so a cell that several records share gets one star.
    std::set<int> enemy_homes;
    for (const EnemyRecord& record : game.enemy_queue)
        for (int i = 0; i < record.home_count && i < 10; ++i)
            enemy_homes.insert(record.homes[i]);
    for (const int home : enemy_homes)
        if (home >= 0 && home < static_cast<int>(game.spawn_cells.size()))
        {
            const auto [row, column] = game.spawn_cells[home];
            AddBox(game, 3, "R2", game.CellBox(static_cast<std::int64_t>(column), static_cast<std::int64_t>(row)));
        }
    for (int i = 0; i < game.active_players; ++i)
    {
        const Game::Player& player = game.players[i].player;
        const Box box = game.CellBox(player.column, player.row);
        char facing = player.direction[0];
        if (facing != 'E' && facing != 'S' && facing != 'W')
            facing = 'N';
        // With tank characters x and y, facing east, the name is AxyE0.
        AddBox(game, 2, std::string("A") + player.tank[0] + player.tank[1] + facing + "0", box);
        AddBox(game, 3, "H0", box);
        Box label;
        label.center = {box.Left(), box.Top(), 0};
        label.extents = {game.cell_width * 0.125f, game.cell_height * 0.125f, 0};
        AddBox(game, 4, std::to_string(player.team), label);
    }
    // The markers sit at the end of the upper list and drawing follows list order, so the sort
    // must come after the last AddBox.
    game.SortSpriteLists();
    return DrawDisplayLists(game, texture, scale);
}

Image DrawDisplayLists(const Game& game, const Image& texture, float scale)
{
    const SpriteSheet& sheet = *game.sprite_sheet;
    const int out_width = static_cast<int>(game.viewport_width * scale);
    const int out_height = static_cast<int>(game.viewport_height * scale);
    Image out(out_width, out_height, {0, 0, 0, 255});
    auto draw = [&](const SpriteFrame& f, int left, int top, int right, int bottom) {
        out.Blit(texture, f.left, f.top, f.right - f.left, f.bottom - f.top, left, top, right - left, bottom - top);
    };
    // The background frame under everything, as the renderer stretches it.
    if (const std::uint64_t empty = sheet.Find("EMPTY"))
        draw(sheet.frames[empty - 1], 0, 0, out_width, out_height);
    // Edges are scaled, not sizes, so neighbours stay joined after truncation: at scale 0.5 a
    // shared edge at 25 becomes 12 for both.
    auto map = [&](std::int64_t v) { return static_cast<int>(static_cast<float>(v) * scale); };
    for (const auto* list : {&game.lower_sprites, &game.upper_sprites})
        for (const SpriteCommand& c : *list)
            if (c.sprite != 0 && c.sprite <= sheet.frames.size())
                draw(sheet.frames[c.sprite - 1], map(c.left), map(c.top), map(c.right), map(c.bottom));
    return out;
}
