// Spawning and computer tanks over whole steps.
#include "StepScene.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr Vec3 North{0, -1, 0};

class SpawnFlow : public StepScene
{
protected:
    EnemyRecord Enemy(double timing, double reload = 1000, std::int32_t model = 0) const
    {
        EnemyRecord record;
        record.homes[0] = 0;
        record.home_count = 1;
        record.tank = {'1', '1', 0, 0, 0};
        record.direction[0] = 'S';
        record.model = model;
        record.timing = timing;
        record.health = 50;
        record.speed = 1;
        record.accel = 0.25f;
        record.reload = reload;
        record.shot_speed = 4;
        record.damage = 50;
        record.points = '2';
        record.team = 1;
        return record;
    }

    std::vector<Game::Object*> ComputerTanks() const
    {
        std::vector<Game::Object*> found = OfKind('A');
        std::erase_if(found, [](const Game::Object* tank) { return tank->owner != 0; });
        return found;
    }
};
} // namespace

TEST_F(SpawnFlow, APlayerWithThreeLivesGetsThreeTanks)
{
    Load({"9............"}, 1);
    int tanks = 0;
    const Game::Object* before = nullptr;
    for (int step = 0; step < 60 * 20 && !game->game_over; ++step)
    {
        Step();
        Game::Object* tank = game->players[0].tank;
        if (before == PendingTank && IsObject(tank))
        {
            ++tanks;
            tank->dead = true; // lost in the next step
        }
        before = tank;
    }
    EXPECT_EQ(tanks, 3);
    EXPECT_EQ(game->players[0].player.lives, 0);
    EXPECT_TRUE(game->game_over);
}

// A map's one enemy arrives while its side has nothing else on the field: its
// star stands for it until the tank is built, and the game ends only one step
// after that tank is destroyed.
TEST_F(SpawnFlow, TheLastEnemysStarKeepsTheGameGoingUntilItsTankComes)
{
    Load({"0...........9"}, 1, "!L\n1\n"); // the scene's one queued enemy, team 1, home 0
    while (ComputerTanks().empty() && game->timer.steps_run < 200)
    {
        Step();
        ASSERT_FALSE(game->game_over) << "over in step " << game->timer.steps_run;
    }
    ASSERT_EQ(ComputerTanks().size(), 1u);
    EXPECT_EQ(game->timer.steps_run, 76u); // its star of step 15 had its second
    EXPECT_TRUE(game->enemy_queue.empty());
    Step();
    EXPECT_FALSE(game->game_over);

    ComputerTanks()[0]->dead = true;
    Step(); // removed; it still counted in its own step
    EXPECT_FALSE(game->game_over);
    Step();
    EXPECT_TRUE(game->game_over);
}

TEST_F(SpawnFlow, TwoStarsInOneCellBothBuildTheirTanks)
{
    Load({"9............"}, 2); // both players share home 9
    Step(76);
    ASSERT_TRUE(IsObject(game->players[0].tank));
    ASSERT_TRUE(IsObject(game->players[1].tank));
    EXPECT_EQ(game->players[0].tank->box, game->players[1].tank->box);
}

// With a limit of one, the next star waits for the spawn check after the
// previous enemy's death, and for its record's timing.
TEST_F(SpawnFlow, NextEnemyAfterTheLastIsDestroyedAndItsTimingHasPassed)
{
    Load({"0............"}, 1, "!L\n1\n");
    PlayerTank(0, 6, 10, North);
    game->enemy_queue = {Enemy(0), Enemy(0), Enemy(5.0)}; // the back one comes first
    Step(90);
    ASSERT_EQ(ComputerTanks().size(), 1u);
    EXPECT_EQ(game->enemies_alive, 1);
    ComputerTanks()[0]->dead = true;
    Step(); // step 91: removed
    EXPECT_EQ(game->enemies_alive, 0);
    // Its timing runs out 5 s after its star of step 15, a little after step
    // 315 begins (a step is 166,666 ticks): the spawn check of step 330.
    while (OfKind('R').empty() && game->timer.steps_run < 400)
        Step();
    EXPECT_EQ(game->timer.steps_run, 330u);
    EXPECT_EQ(game->enemies_alive, 1);
    EXPECT_EQ(game->enemy_queue.size(), 1u);
}

TEST_F(SpawnFlow, ANewEnemyFiresInTheStepItIsBuiltThenEveryReload)
{
    Load({"0............"}, 1, "!L\n1\n");
    PlayerTank(0, 12, 12, North);
    game->enemy_queue = {Enemy(0), Enemy(0, 0.5)}; // the first one waits behind the limit
    Step(75);
    EXPECT_TRUE(ComputerTanks().empty());
    Step(); // step 76: the star of step 15 has had its second
    ASSERT_EQ(ComputerTanks().size(), 1u);
    Game::Object* tank = ComputerTanks()[0];
    const auto time = [](std::uint32_t step) { return step * 166'666e-7; };
    std::vector<std::uint32_t> fired{76};
    EXPECT_DOUBLE_EQ(tank->next_shot, time(76) + 0.5);
    EXPECT_TRUE(tank->shield != nullptr); // also while the spawn shield lasts
    for (double next = tank->next_shot; fired.size() < 3;)
    {
        Step();
        if (tank->next_shot != next)
        {
            fired.push_back(game->timer.steps_run);
            next = tank->next_shot;
        }
    }
    for (std::size_t i = 1; i < fired.size(); ++i)
    {
        EXPECT_GE(time(fired[i]), time(fired[i - 1]) + 0.5);
        EXPECT_LT(time(fired[i] - 1), time(fired[i - 1]) + 0.5);
    }
}

// A "FLAG" tank plans to the headquarters' cell, is stopped when it runs into
// the headquarters, loses its path and plans again in that step, at random.
TEST_F(SpawnFlow, FlagEnemyDrivesToTheHeadquartersThenTurnsToARandomCell)
{
    Load({"......0......"}, 1, "!L\n1\n");
    PlayerTank(0, 0, 10, North);
    EnemyRecord flag = Enemy(0, 1000, 2);
    flag.direction[0] = 'E'; // its first shot goes sideways, not into the headquarters
    game->enemy_queue = {Enemy(0), flag};
    std::srand(3);
    Step(76);
    const auto tanks = ComputerTanks();
    ASSERT_EQ(tanks.size(), 1u);
    Game::Object* tank = tanks[0];
    ASSERT_FALSE(tank->path.empty());
    EXPECT_EQ(tank->path.front(), (AStar::Vec2i{6, 13}));
    EXPECT_EQ(tank->model, -2);
    while (tank->model == -2 && game->timer.steps_run < 2000)
        Step();
    ASSERT_EQ(tank->model, 2); // planned again, now as -2 for a random cell
    ASSERT_NE(game->headquarters, nullptr);
    EXPECT_LT(tank->box.Bottom(), game->headquarters->box.Top());
    EXPECT_GT(tank->box.Bottom(), game->headquarters->box.Top() - 2);
    EXPECT_EQ(tank->box.center.x, game->headquarters->box.center.x);
}
