// The most one state of a hosted game can hold, and the host's refusal of maps
// whose play could outgrow one state: at the edge, for the fields a map maker
// would try, and in a game played at the edge with every slot driving and
// firing.
#include "HeadlessGame.h"
#include "MapFolder.h"
#include "tests/fixtures/RuntimeErrorOf.h"

#include "game/PlayFigures.h"
#include "game/StateBudget.h"
#include "game/StateEncoder.h"
#include "game/StateRecord.h"
#include "game/sheet/SpriteSheet.h"
#include "multiplayer/multiplayer_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace
{
/// A map's parts: its field and the figures of its tanks and bonuses.
struct MapSpec
{
    int width = 60, height = 60;
    int bricks = 0;   ///< brick cells, row by row from the second row
    int players = 10; ///< P lines, homes 0 to 9 in the first row
    std::string player_figures = "3;100;1.5;0.25;0.4;6;50;1;";
    int enemies = 6; ///< C lines, each with a message
    int enemy_limit = 5;
    std::string enemy_figures = "KILL;2;100;1.2;0.25;1.4;7;50;3;1";
    std::string other_enemy_figures; ///< every second C line's, when given
    std::string bonus = "10;8";
};

std::string MapText(const MapSpec& spec)
{
    std::string text = "!W\n" + std::to_string(spec.width) + ";" + std::to_string(spec.height) + "\n";
    text += "!R\n50;-1\n!L\n" + std::to_string(spec.enemy_limit) + "\n!B\n" + spec.bonus + "\n!P\n";
    for (int i = 0; i < spec.players; ++i)
        text += std::to_string(i) + ";00;N;" + spec.player_figures + std::to_string(i % 2) + "\n";
    text += "!C\n";
    for (int i = 0; i < spec.enemies; ++i)
        text += "0,9;20;S;" +
                (i % 2 == 1 && !spec.other_enemy_figures.empty() ? spec.other_enemy_figures : spec.enemy_figures) +
                "; Enemy " + std::to_string(i) + "\n";
    text += "!M\n";
    int bricks = spec.bricks;
    for (int r = 0; r < spec.height; ++r)
    {
        std::string row(static_cast<std::size_t>(spec.width), '.');
        if (r == 0)
            for (int d = 0; d < 10 && 4 * d < spec.width; ++d)
                row[static_cast<std::size_t>(4 * d)] = static_cast<char>('0' + d);
        else if (r == spec.height / 2)
            row[static_cast<std::size_t>(spec.width / 2)] = 'Z';
        else
            for (int c = 0; c < spec.width && bricks > 0; ++c, --bricks)
                row[static_cast<std::size_t>(c)] = 'B';
        text += row + "\n";
    }
    return text;
}

class StateBudgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BrickStrength = 0;
        ConcreteStrength = -1;
    }

    /// A game of the map loaded alone, or as a host (whose relay nobody runs).
    std::unique_ptr<HeadlessGame> Load(const MapSpec& spec, bool host, std::uint64_t members = 10)
    {
        folder.Write("edge.map", MapText(spec));
        auto h = std::make_unique<HeadlessGame>(members, "edge.map");
        if (host)
            h->server = std::make_unique<multiplayer_server>("http://127.0.0.1:9/mp/");
        h->game.LoadMap();
        return h;
    }

    /// The worst state of the map played alone (where nothing is refused).
    std::uint64_t WorstBytes(const MapSpec& spec) { return WorstState(Load(spec, false)->game).Bytes(); }

    std::string HostError(const MapSpec& spec)
    {
        return RuntimeErrorOf([&] { Load(spec, true); });
    }

    /// The spec with as many brick cells as still fit one state.
    MapSpec JustInside(MapSpec spec)
    {
        const std::uint64_t open = WorstBytes(spec);
        spec.bricks = 1;
        const std::uint64_t per_cell = WorstBytes(spec) - open;
        // A brick cell is its ground and four quarters.
        EXPECT_EQ(per_cell, 4 * sizeof(SpriteCommand));
        spec.bricks = static_cast<int>((StateBufferCapacity - open) / per_cell);
        return spec;
    }

    MapFolder folder;
};
} // namespace

TEST_F(StateBudgetTest, HostLoadsAMapJustInsideOneStateAndRefusesOneJustOutside)
{
    MapSpec spec;
    spec.width = 70;
    spec.height = 70;
    const MapSpec inside = JustInside(spec);
    ASSERT_GT(inside.bricks, 0);
    MapSpec outside = inside;
    outside.bricks += 1;
    EXPECT_LE(WorstBytes(inside), StateBufferCapacity);
    EXPECT_GT(WorstBytes(outside), StateBufferCapacity);

    const StateBudget parts = WorstState(Load(inside, false)->game);
    std::cout << "70 x 70 with ten players and five enemies: " << inside.bricks << " brick cells fit, "
              << 70 * 70 + 4 * inside.bricks + 1 << " sprites of level; worst case lower " << parts.lower << ", upper "
              << parts.upper << ", cues " << parts.cues << ", texts " << parts.texts << "\n";
    EXPECT_EQ(HostError(inside), "");
    const std::string error = HostError(outside);
    EXPECT_EQ(error, "Map edge.map encountered invalid data: in hosted play its state can reach " +
                         std::to_string(WorstBytes(outside)) + " bytes, but one state carries at most 65535 bytes");

    // Alone, the same map plays: nothing goes out.
    auto alone = Load(outside, false);
    EXPECT_EQ(alone->game.objects.size(), 70u * 70u + 4u * static_cast<std::size_t>(outside.bricks) + 1u);
}

TEST_F(StateBudgetTest, HostRefusesOnlyMapsWhosePlayCanOutgrowAState)
{
    struct Case
    {
        const char* name;
        MapSpec spec;
        const char* refusal; ///< what the message says the state does; null: loads
    };
    MapSpec open60;
    MapSpec open85x86;
    open85x86.width = 85;
    open85x86.height = 86;
    MapSpec open86x86 = open85x86;
    open86x86.width = 86;
    MapSpec ground100;
    ground100.width = ground100.height = 100;
    MapSpec brick45;
    brick45.width = brick45.height = 45;
    brick45.bricks = 45 * 42;
    MapSpec standing_shots = open60;
    standing_shots.player_figures = "3;100;1.5;0.25;0.4;0;50;1;";
    MapSpec lasting_bonuses = open60;
    lasting_bonuses.bonus = "1;1e30";
    MapSpec rapid_fire = open60;
    rapid_fire.enemy_limit = 200;
    rapid_fire.enemies = 200;
    rapid_fire.enemy_figures = "KILL;2;100;1.2;0.25;0;0.5;50;3;1";
    MapSpec no_enemies_allowed = rapid_fire;
    no_enemies_allowed.enemy_limit = 0;
    // Tanks that fire every step with quick shots, and tanks that fire
    // slowly with slow shots: one place can hold both, one after the other.
    MapSpec quick_fire = open60;
    quick_fire.enemy_limit = 20;
    quick_fire.enemies = 40;
    quick_fire.enemy_figures = "KILL;2;100;1.2;0.25;0;100;50;3;1";
    MapSpec slow_shots = quick_fire;
    slow_shots.enemy_figures = "KILL;2;100;1.2;0.25;10;0.5;50;3;1";
    MapSpec both = quick_fire;
    both.other_enemy_figures = slow_shots.enemy_figures;
    const Case cases[] = {
        {"60 x 60 open ground, ten players, five enemies", open60, nullptr},
        {"85 x 86 open ground", open85x86, nullptr},
        {"86 x 86 open ground", open86x86, "can reach"},
        {"100 x 100 open ground", ground100, "can reach"},
        {"45 x 45 of brick", brick45, "can reach"},
        {"shots that never fly", standing_shots, "can grow without bound"},
        {"bonuses that never expire", lasting_bonuses, "can grow without bound"},
        {"200 enemies firing every step", rapid_fire, "can reach"},
        {"the same queue held back by a limit of 0", no_enemies_allowed, nullptr},
        {"twenty enemies firing every step, quick shots", quick_fire, nullptr},
        {"twenty enemies firing every 10 s, slow shots", slow_shots, nullptr},
        {"the two kinds in one queue", both, "can reach"},
    };
    for (const Case& c : cases)
    {
        const std::string error = HostError(c.spec);
        if (c.refusal == nullptr)
            EXPECT_EQ(error, "") << c.name;
        else
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
        EXPECT_NO_THROW(Load(c.spec, false)) << c.name << " plays alone";
    }
}

TEST_F(StateBudgetTest, ThePanelDrawsWhatTheBudgetCountsForIt)
{
    for (int players : {0, 1, 4, 10})
    {
        MapSpec spec;
        spec.width = spec.height = 13;
        spec.players = players;
        auto h = Load(spec, false, 10);
        Game& game = h->game;
        game.lower_sprites.clear();
        game.BuildSidePanel();
        EXPECT_EQ(game.lower_sprites.size(), PanelSprites(static_cast<std::size_t>(players))) << players;
        EXPECT_EQ(WorstState(game).lower, 13u * 13u + 1u + PanelSprites(static_cast<std::size_t>(players))) << players;
    }
}

TEST_F(StateBudgetTest, PlayAtTheEdgeWithEverySlotDrivingAndFiringNeverCutsAState)
{
    const auto sheet = std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt";
    ASSERT_TRUE(std::filesystem::exists(sheet)) << "the data pack is built with the tests";

    // Quick tanks that fire as fast as they may, bonuses every second, and
    // enemies enough to keep the limit's places full.
    MapSpec spec;
    spec.width = 64;
    spec.height = 64;
    spec.player_figures = "9;100;2;0.5;0.1;4;50;1;";
    spec.enemies = 40;
    spec.enemy_limit = 5;
    spec.enemy_figures = "KILL;0.5;50;2;0.5;0.1;4;50;3;2";
    spec.bonus = "1;5";
    const MapSpec inside = JustInside(spec);
    ASSERT_GT(inside.bricks, 0);

    auto h = Load(inside, true);
    std::srand(19); // one round of random choices, the same in every run
    Game& game = h->game;
    const std::uint64_t bound = WorstState(game).Bytes();
    ASSERT_LE(bound, StateBufferCapacity);
    game.timer.fixed_mode = true;
    game.sprite_sheet = std::make_unique<SpriteSheet>();
    game.sprite_sheet->Load(sheet.wstring().c_str());

    // Every slot's member drives a round of the four ways and holds fire.
    constexpr unsigned Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Space = 0x20;
    constexpr unsigned route[] = {Up, Left, Down, Right, Up, Right, Down, Left};
    std::uint64_t largest = 0;
    std::size_t most_upper = 0;
    int steps = 0;
    for (int n = 1; n <= 1800 && !game.game_over; ++n)
    {
        steps = n;
        {
            std::lock_guard lock(h->server->members_lock);
            h->server->members.clear();
            for (std::uint64_t i = 0; i < 10; ++i)
                h->server->members.push_back({"player", i, "member-" + std::to_string(i)});
        }
        {
            std::lock_guard lock(h->server->inputs_lock);
            for (std::size_t i = 0; i < 10; ++i)
            {
                DirectX::Keyboard::State keys;
                keys.Set(route[(static_cast<std::size_t>(n) / 40 + i) % std::size(route)], true);
                keys.Set(Space, true);
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(&keys);
                h->server->inputs["member-" + std::to_string(i)].assign(bytes, bytes + sizeof keys);
            }
        }
        *h->counter.now += DX::FixedStepTicks;
        game.timer.Advance([&] { game.RunStep(); });
        game.sound_cues.clear(); // as a drawn frame plays them

        ASSERT_NE(game.state_sender, nullptr);
        std::uint64_t length = 2 * StateRecordCount;
        for (const byte_view& view : game.state_sender->StepRecordViews)
            length += static_cast<std::uint64_t>(view.size);
        largest = std::max(largest, length);
        most_upper = std::max(most_upper, game.upper_sprites.size());
        ASSERT_EQ(game.state_sender->capped_steps, 0u) << "a cut state in step " << n;
        ASSERT_LE(length, bound) << "step " << n << " outgrew the worst case";
    }
    // The round must have filled the field: tanks of every slot, their shots
    // and what those shots broke.
    EXPECT_GT(most_upper, 100u);
    std::cout << "steps " << steps << ", most upper sprites " << most_upper << ", largest state " << largest
              << " bytes, worst case " << bound << "\n";
    RecordProperty("largest_state_bytes", std::to_string(largest));
    RecordProperty("worst_state_bytes", std::to_string(bound));
}
