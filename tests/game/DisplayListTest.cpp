// The picture a step leaves: object commands, the side panel, the banners and
// the order of the lists.
#include "StepScene.h"

#include "platform/VirtualKeys.h"

#include <map>

namespace
{
constexpr Vec3 North{0, -1, 0};
constexpr Vec3 East{1, 0, 0};

class DisplayLists : public StepScene
{
protected:
    /// A sheet that knows every name the game draws, each under its own index.
    void GiveSheet()
    {
        auto sheet = std::make_unique<SpriteSheet>();
        const char* names[] = {".",     "b",     "bu",    "c",     "q0",    "q1",    "q2",    "Z",   "Z1",
                               "A00N0", "A00N1", "A00E0", "A00E1", "A00S0", "A00W0", "SN",    "R0",  "R1",
                               "H0",    "H1",    "NB0",   "NB1",   "NB2",   "EMPTY", "ENEMY", "PLR", "TICON",
                               "FLAG",  "PAUSE", "GOVER", "0",     "1",     "2",     "3",     "4",   "5",
                               "6",     "7",     "8",     "9",     "10",    "K500",  "SE",    "SW",  "SS"};
        for (const char* name : names)
            sheet->names.emplace(name, sheet->names.size() + 1);
        game->sprite_sheet = std::move(sheet);
    }

    std::uint64_t Index(const char* name) const { return game->sprite_sheet->Find(name); }

    /// The commands of one sprite in a list, in list order.
    std::vector<SpriteCommand> Commands(const std::vector<SpriteCommand>& list, const char* name) const
    {
        std::vector<SpriteCommand> found;
        for (const SpriteCommand& command : list)
            if (command.sprite == Index(name))
                found.push_back(command);
        return found;
    }

    static void ExpectEdges(const SpriteCommand& command, int left, int top, int right, int bottom)
    {
        EXPECT_EQ(command.left, left);
        EXPECT_EQ(command.top, top);
        EXPECT_EQ(command.right, right);
        EXPECT_EQ(command.bottom, bottom);
    }
};
} // namespace

TEST_F(DisplayLists, ObjectsAreDrawnOnePixelLargerThanTheirBoxes)
{
    Load({"b"}, 1);
    GiveSheet();
    Game::Object* tank = PlayerTank(0, 6, 6, North);
    Step();
    const std::vector<SpriteCommand> ground = Commands(game->lower_sprites, ".");
    ASSERT_EQ(ground.size(), 13u * 14u);
    ExpectEdges(ground[0], 0, 0, 32, 32); // (16 - 15.5 - 1) truncates to 0
    EXPECT_EQ(ground[0].layer, 0u);
    const std::vector<SpriteCommand> bricks = Commands(game->lower_sprites, "b");
    ASSERT_EQ(bricks.size(), 4u);
    ExpectEdges(bricks[1], 15, 0, 32, 16); // top-right quarter: 24 -+ (7.5 + 1), then 8 -+ 8.5
    EXPECT_EQ(bricks[1].layer, 1u);
    const std::vector<SpriteCommand> tanks = Commands(game->upper_sprites, "A00N0");
    ASSERT_EQ(tanks.size(), 1u);
    ExpectEdges(tanks[0], 191, 191, 224, 224); // 208 -+ 16.5
    EXPECT_EQ(tanks[0].layer, 2u);
    EXPECT_EQ(tank->box, game->CellBox(6, 6));
}

// A tank that turns and fires in one step sends its shot off with the picture
// of the way it flies, and the shot keeps it for its whole flight.
TEST_F(DisplayLists, AShotFiredInTheStepOfATurnShowsItsWayOfFlight)
{
    struct Case
    {
        Vec3 facing;
        bool left, up, right, down;
        const char* shot;
    };
    const Case cases[] = {
        {North, false, false, true, false, "SE"},
        {North, true, false, false, false, "SW"},
        {East, false, true, false, false, "SN"},
        {East, false, false, false, true, "SS"},
    };
    for (const Case& c : cases)
    {
        Load({}, 1);
        GiveSheet();
        Game::Object* tank = PlayerTank(0, 6, 6, c.facing);
        tank->next_shot = 0;
        Hold(0, c.left, c.up, c.right, c.down, true);
        Step();
        Release(0);
        for (int step = 0; step < 3; ++step)
        {
            const std::vector<Game::Object*> shots = OfKind('S');
            ASSERT_EQ(shots.size(), 1u) << c.shot;
            EXPECT_EQ(NameOf(shots[0]), c.shot) << step;
            EXPECT_EQ(Commands(game->upper_sprites, c.shot).size(), 1u) << c.shot << " in step " << step;
            Step();
        }
    }
}

// The step that builds a tank draws its shield and label on it, not at the
// field's top-left corner.
TEST_F(DisplayLists, ANewTanksShieldAndLabelAreDrawnOnItFromItsFirstStep)
{
    Load({"", "", "", "", "", "", "......9"}, 1); // the player's home in cell (6, 6)
    GiveSheet();
    while (!IsObject(game->players[0].tank) && game->timer.steps_run < 200)
        Step();
    ASSERT_TRUE(IsObject(game->players[0].tank));
    const std::vector<SpriteCommand> tanks = Commands(game->upper_sprites, "A00N0");
    ASSERT_EQ(tanks.size(), 1u);
    ExpectEdges(tanks[0], 191, 191, 224, 224);
    std::vector<SpriteCommand> shields = Commands(game->upper_sprites, "H0");
    for (const SpriteCommand& command : Commands(game->upper_sprites, "H1"))
        shields.push_back(command);
    ASSERT_EQ(shields.size(), 1u);
    ExpectEdges(shields[0], 191, 191, 224, 224);
    // Team 0's label: a tag of an eighth of a cell each way on the tank's top-left corner (192.5, 192.5).
    const std::vector<SpriteCommand> labels = Commands(game->upper_sprites, "0");
    ASSERT_EQ(labels.size(), 1u);
    ExpectEdges(labels[0], 187, 187, 197, 197);
}

TEST_F(DisplayLists, ListsAreSortedByLayerLowerHoldingGroundTilesAndPanel)
{
    Load({"bQcF"}, 1);
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    Step(2);
    for (const SpriteCommand& command : game->lower_sprites)
        EXPECT_TRUE(command.layer == 0 || command.layer == 1 || command.layer == 10);
    for (const SpriteCommand& command : game->upper_sprites)
        EXPECT_FALSE(command.layer == 0 || command.layer == 1 || command.layer == 10);
    const auto by_layer = [](const SpriteCommand& a, const SpriteCommand& b) { return a.layer < b.layer; };
    EXPECT_TRUE(std::is_sorted(game->lower_sprites.begin(), game->lower_sprites.end(), by_layer));
    EXPECT_TRUE(std::is_sorted(game->upper_sprites.begin(), game->upper_sprites.end(), by_layer));
    EXPECT_EQ(game->lower_sprites.back().layer, 10u);
}

TEST_F(DisplayLists, SidePanelPositionsForThirteenByFourteenCells)
{
    Load({}, 2);
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    PlayerTank(1, 8, 6, North);
    game->players[1].player.lives = 12;
    game->enemy_queue.resize(3, game->enemy_queue.front());
    Step();
    std::vector<SpriteCommand> panel;
    for (const SpriteCommand& command : game->lower_sprites)
        if (command.layer == 10)
            panel.push_back(command);
    // 20 reserve icons, two rows per player, the flag and the level digits.
    ASSERT_EQ(panel.size(), 20u + 2 * 4 + 1 + 2);
    // X0 = 416, half a cell 16, an eighth 4.
    EXPECT_EQ(panel[0].sprite, Index("ENEMY"));
    ExpectEdges(panel[0], 448, 16, 464, 32);
    ExpectEdges(panel[1], 432, 16, 448, 32);
    EXPECT_EQ(panel[2].sprite, Index("ENEMY"));
    EXPECT_EQ(panel[3].sprite, Index("EMPTY"));
    ExpectEdges(panel[19], 432, 16 * 10, 448, 16 * 11);
    EXPECT_EQ(panel[20].sprite, Index("1"));
    ExpectEdges(panel[20], 432, 192, 448, 208);
    EXPECT_EQ(panel[21].sprite, Index("PLR"));
    ExpectEdges(panel[21], 452, 192, 468, 208);
    EXPECT_EQ(panel[22].sprite, Index("TICON"));
    ExpectEdges(panel[22], 432, 212, 448, 228);
    EXPECT_EQ(panel[23].sprite, Index("3")); // three lives
    ExpectEdges(panel[23], 452, 212, 468, 228);
    EXPECT_EQ(panel[24].sprite, Index("2"));
    ExpectEdges(panel[24], 432, 232, 448, 248);
    EXPECT_EQ(panel[27].sprite, Index("9")); // twelve lives show nine
    EXPECT_EQ(panel[28].sprite, Index("FLAG"));
    ExpectEdges(panel[28], 432, 288, 464, 320);
    EXPECT_EQ(panel[29].sprite, Index("0"));
    ExpectEdges(panel[29], 432, 324, 448, 340);
    EXPECT_EQ(panel[30].sprite, Index("1"));
    ExpectEdges(panel[30], 448, 324, 464, 340);
}

TEST_F(DisplayLists, PanelSpritesMissingFromTheSheetStillGiveCommands)
{
    Load({}, 10);
    PlayerTank(0, 6, 6, North);
    Step();
    // No sheet: objects draw nothing, the panel draws frame 0.
    ASSERT_EQ(game->lower_sprites.size(), 20u + 10 * 4 + 3);
    for (const SpriteCommand& command : game->lower_sprites)
        EXPECT_EQ(command.sprite, 0u);
    EXPECT_TRUE(game->upper_sprites.empty());
}

TEST_F(DisplayLists, PlayerTenIsNamedTen)
{
    Load({}, 10);
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    Step();
    EXPECT_EQ(Commands(game->lower_sprites, "10").size(), 1u);
}

TEST_F(DisplayLists, BannersAreTwoCellsWideCentredOnTheField)
{
    Load({});
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    Step();
    game->keyboard->SetKey(VirtualKey::Pause, true);
    Step();
    ASSERT_FALSE(game->upper_sprites.empty());
    const SpriteCommand pause = game->upper_sprites.back();
    EXPECT_EQ(pause.sprite, Index("PAUSE"));
    EXPECT_EQ(pause.layer, 11u);
    ExpectEdges(pause, 176, 208, 240, 240); // centre (208, 224)
}

TEST_F(DisplayLists, TracksTurnOnlyWhileMovingAndTheLetterFollowsTheDirection)
{
    Load({});
    GiveSheet();
    Game::Object* tank = PlayerTank(0, 6, 6, {0, 0, 0});
    Step(4);
    EXPECT_EQ(NameOf(tank), "A00N0"); // no direction shows N
    Step();                           // step 5, standing: the frame stays
    EXPECT_EQ(NameOf(tank), "A00N0");
    Hold(0, false, false, true, false);
    Step(5); // steps 6 to 10, moving east
    EXPECT_EQ(NameOf(tank), "A00E1");
    Step(5);
    EXPECT_EQ(NameOf(tank), "A00E0");
}

TEST_F(DisplayLists, WaterChangesFrameEverySixtySteps)
{
    Load({"QQ"});
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    Step(59);
    for (const Game::Object* water : OfKind('q'))
        EXPECT_EQ(NameOf(water), "q0");
    Step();
    for (const Game::Object* water : OfKind('q'))
        EXPECT_EQ(NameOf(water), "q1");
    Step(120);
    for (const Game::Object* water : OfKind('q'))
        EXPECT_EQ(NameOf(water), "q0");
}

TEST_F(DisplayLists, EdgesPastTheViewportWrapInto12Bits)
{
    Load({});
    GiveSheet();
    PlayerTank(0, 6, 6, North);
    Game::Object* star = game->AddObject("R0", 3); // not moved, not tested against the field
    star->box.center = {-10, 5000, 0};
    star->box.extents = {15.5f, 15.5f, 0};
    star->expiry = 100;
    Step();
    const std::vector<SpriteCommand> stars = Commands(game->upper_sprites, "R0");
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_EQ(stars[0].left, -26);
    EXPECT_EQ(stars[0].Bits() >> 16 & 0xFFF, 4096u - 26);
    EXPECT_EQ(stars[0].top, static_cast<std::int64_t>((4983 + 2048) % 4096) - 2048);
}

TEST_F(DisplayLists, TheReserveShowsAtMostTwentyIcons)
{
    for (const std::size_t queued : {std::size_t{0}, std::size_t{20}, std::size_t{25}})
    {
        Load({}, 1);
        GiveSheet();
        PlayerTank(0, 6, 6, North);
        game->enemy_queue.resize(queued, game->enemy_queue.front());
        if (queued == 0)
        {
            game->enemy_queue.clear();
            game->players[0].player.team = 3; // another team keeps the game going
            Tank(10, 10, North, 4);
        }
        Step();
        EXPECT_EQ(Commands(game->lower_sprites, "ENEMY").size(), std::min<std::size_t>(queued, 20)) << queued;
        EXPECT_EQ(Commands(game->lower_sprites, "EMPTY").size(), 20 - std::min<std::size_t>(queued, 20)) << queued;
    }
}

// An object's frame is kept from step to step; a change of the sheet's names,
// or a new sheet, must show in the very next step.
TEST_F(DisplayLists, FramesFollowChangesOfTheSheetBetweenSteps)
{
    Load({"b"}, 1);
    GiveSheet();
    Step();
    ASSERT_EQ(Commands(game->lower_sprites, "b").size(), 4u);

    game->sprite_sheet->names.erase("b");
    Step();
    EXPECT_TRUE(Commands(game->lower_sprites, "b").empty()); // no frame, no command

    game->sprite_sheet->names.emplace("b", 77);
    Step();
    const std::size_t bricks = std::count_if(game->lower_sprites.begin(), game->lower_sprites.end(),
                                             [](const SpriteCommand& command) { return command.sprite == 77; });
    EXPECT_EQ(bricks, 4u);

    // A fresh sheet, perhaps where the old one lay, with other indices.
    game->sprite_sheet.reset();
    auto sheet = std::make_unique<SpriteSheet>();
    sheet->names.emplace("b", 5);
    game->sprite_sheet = std::move(sheet);
    Step();
    // The old sheet's ground frame (index 1) is gone with it.
    EXPECT_TRUE(std::none_of(game->lower_sprites.begin(), game->lower_sprites.end(),
                             [](const SpriteCommand& command) { return command.sprite == 1; }));
    const std::size_t renamed = std::count_if(game->lower_sprites.begin(), game->lower_sprites.end(),
                                              [](const SpriteCommand& command) { return command.sprite == 5; });
    EXPECT_EQ(renamed, 4u);
}
