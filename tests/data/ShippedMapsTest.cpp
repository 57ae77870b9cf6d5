#include "ShippedData.h"
#include "tests/fixtures/RuntimeErrorOf.h"
#include "tests/game/HeadlessGame.h"

#include "game/StateBudget.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>

namespace
{
// The game reads "maps/NAME" relative to the working directory: the run folder.
class ShippedMaps : public ::testing::Test
{
protected:
    void SetUp() override { std::filesystem::current_path(ShippedData::RunDir()); }
    void TearDown() override { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_ = std::filesystem::current_path();
};
} // namespace

// Every shipped map loads as the game loads it and builds a level that can be
// played: a headquarters, players on their home digits, enemies on spawn cells.
TEST_F(ShippedMaps, EveryMapLoadsAndBuildsAPlayableLevel)
{
    const auto maps = ShippedData::Maps();
    ASSERT_GE(maps.size(), 1u);
    for (const auto& path : maps)
    {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const ShippedData::MapText text = ShippedData::ReadMapText(path);
        HeadlessGame h(10, name);
        ASSERT_NO_THROW(h.game.LoadMap());
        Game& game = h.game;

        EXPECT_NE(game.headquarters, nullptr) << "a map without a headquarters ends at its first step";
        EXPECT_EQ(text.cells.size(), game.world_width * game.world_height) << "rows fill the field exactly";
        EXPECT_GE(game.objects.size(), game.world_width * game.world_height);
        EXPECT_EQ(game.start_lines.size() >= 2, true) << "a title and a description for the start screen";
        EXPECT_GE(game.player_records, 1);
        EXPECT_LE(game.player_records, 10);
        EXPECT_GE(game.viewport_width, 480);
        EXPECT_LE(game.viewport_height, 448);

        for (int i = 0; i < game.active_players; ++i)
        {
            const Game::Player& player = game.players[i].player;
            const std::size_t cell = static_cast<std::size_t>(player.row) * game.world_width + player.column;
            EXPECT_EQ(text.cells.at(cell), '0' + player.home) << "player " << i + 1 << " starts on its home digit";
            EXPECT_GE(player.lives, 1);
            EXPECT_GE(player.team, 0);
            EXPECT_LE(player.team, 9);
        }
        for (const EnemyRecord& record : game.enemy_queue)
        {
            for (int i = 0; i < record.home_count; ++i)
                EXPECT_NE(text.cells.find(static_cast<char>('0' + record.homes[i])), std::string::npos)
                    << "enemy home " << record.homes[i] << " is on the map";
            EXPECT_GE(record.team, 0);
            EXPECT_LE(record.team, 9);
            EXPECT_GT(record.health, 0);
        }
        for (const std::string& message : text.messages)
            EXPECT_LE(message.size(), 63u) << "a message longer than 63 bytes is cut: " << message;
    }
}

// A lone player on any map has someone to fight: the game does not end at once
// because only one team is left.
TEST_F(ShippedMaps, ALonePlayerFacesAnotherTeam)
{
    for (const auto& path : ShippedData::Maps())
    {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        HeadlessGame h(1, name);
        h.game.LoadMap();
        std::set<int> teams;
        for (int i = 0; i < h.game.active_players; ++i)
            teams.insert(h.game.players[i].player.team);
        for (const EnemyRecord& record : h.game.enemy_queue)
            teams.insert(record.team);
        EXPECT_GE(teams.size(), 2u);
    }
}

// Every shipped map can be hosted: whatever its play brings, a state holds it.
TEST_F(ShippedMaps, EveryMapCanBeHosted)
{
    for (const auto& path : ShippedData::Maps())
    {
        const std::string name = path.filename().string();
        HeadlessGame h(10, name);
        h.server = std::make_unique<multiplayer_server>("http://127.0.0.1:9/mp/");
        EXPECT_EQ(RuntimeErrorOf([&] { h.game.LoadMap(); }), "") << name;
        std::cout << name << ": worst state " << WorstState(h.game).Bytes() << " bytes\n";
    }
}
