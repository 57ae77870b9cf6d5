#include "HeadlessGame.h"

#include "game/FieldFromPicture.h"
#include "game/sheet/SpriteSheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Inside the run folder for one test, where the shipped maps and the sheet are.
struct InRunFolder
{
    std::filesystem::path previous = std::filesystem::current_path();
    InRunFolder() { std::filesystem::current_path(ORVANDEL_RUN_DIR); }
    ~InRunFolder() { std::filesystem::current_path(previous); }
};

SpriteCommand Ground(int left, int top, int right, int bottom)
{
    return MakeSpriteCommand(0, 1, float(left), float(top), float(right), float(bottom));
}
} // namespace

// A guest without the map must see the host's whole field: the viewport and
// the cell it takes from the host's first picture are the host's own.
TEST(FieldFromPicture, EveryShippedMapGivesTheHostsViewportAndCell)
{
    const InRunFolder inside;
    for (const char* map : {"level1.txt", "level2.txt", "level3.txt", "level4.txt", "level5.txt", "coop2.txt",
                            "coop4.txt", "battle6.txt", "battle10.txt"})
    {
        HeadlessGame host(10, map);
        Game& game = host.game;
        game.LoadMap();
        game.sprite_sheet = std::make_unique<SpriteSheet>();
        game.sprite_sheet->Load(L"assets/template/texture.txt");
        game.timer.fixed_mode = true;
        host.RunOneStep();

        const std::optional<FieldSize> field = FieldFromPicture(game.lower_sprites);
        ASSERT_TRUE(field.has_value()) << map;
        EXPECT_EQ(*field, (FieldSize{game.viewport_width, game.viewport_height, std::int32_t(game.cell_width)}))
            << map << ": " << field->viewport_width << " x " << field->viewport_height << ", cell " << field->cell;
    }
}

// The picture is outside input: whatever its ground says, the viewport stays
// one a map can make, and a picture without ground changes nothing.
TEST(FieldFromPicture, HostilePicturesGiveNoFieldOrOneWithinTheMapLimits)
{
    struct Case
    {
        const char* name;
        std::vector<SpriteCommand> lower;
        std::optional<FieldSize> field;
    };
    std::vector<SpriteCommand> no_ground = {MakeSpriteCommand(1, 5, 0, 0, 34, 34),
                                            MakeSpriteCommand(10, 7, 416, 16, 432, 32)};
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt},
        {"tiles and panel, no ground", no_ground, std::nullopt},
        {"one ground cell of 32", {Ground(0, 0, 32, 32)}, FieldSize{96, 32, 32}},
        {"ground out to the last coordinate",
         {Ground(0, 0, 22, 22), Ground(2000, 2000, 2047, 2047)},
         FieldSize{WidestViewport, HighestViewport, 22}},
        {"one tile as far as the coordinates reach",
         {Ground(-2048, -2048, 2047, 2047)},
         FieldSize{WidestViewport, HighestViewport, HighestViewport}},
        {"all edges negative", {Ground(-30, -30, -10, -10)}, FieldSize{1, 1, 1}},
        {"a tile ending at the origin", {Ground(0, 0, 0, 0), Ground(0, 0, 100, 100)}, FieldSize{102, 100, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FieldFromPicture(c.lower), c.field) << c.name;
}
