#include "SmallField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using AStar::Vec2i;
using Path = std::vector<Vec2i>;

Game::Object* Enemy(SmallField& f, std::int64_t column, std::int64_t row, std::int32_t model = 0)
{
    Game::Object* tank = f.Place("A00S0", column, row, 2);
    tank->direction = {0, 1, 0}; // facing south, as its name says
    tank->model = model;
    tank->reload = 1.0;
    return tank;
}
} // namespace

TEST(EnemyAi, CellsBlockedByWallsWaterAndTanksOnlyAfterACollision)
{
    SmallField f(6, 3);
    Game& game = f.game;
    f.Place(".", 0, 0, 0);
    f.Place("b", 1, 0);
    f.Place("c", 2, 0);
    f.Place("q0", 3, 0);
    f.Place("f", 4, 0, 6);
    f.Place("Z", 5, 0);
    f.Place("PSHLD", 0, 1, 7);
    Game::Object* other = Enemy(f, 1, 2);
    Game::Object* planner = Enemy(f, 3, 2);
    // A quarter tile a quarter cell big still blocks its whole cell.
    Game::Object* quarter = game.AddObject("b", 1);
    quarter->box.center = {5 * 32 + 8, 2 * 32 + 8, 0};
    quarter->box.extents = {8, 8, 0};
    f.List(quarter);

    struct Case
    {
        Vec2i cell;
        bool blocked, blocked_after_collision;
    };
    const Case cases[] = {
        {{-1, 0}, true, true},
        {{0, -1}, true, true},
        {{6, 0}, true, true},
        {{0, 3}, true, true},
        {{0, 0}, false, false},
        {{1, 0}, true, true},
        {{2, 0}, true, true},
        {{3, 0}, true, true},
        {{4, 0}, false, false},
        {{5, 0}, false, false},
        {{0, 1}, false, false},
        {{5, 2}, true, true},
        // Tanks count only once the planner has run into something; never the planner itself.
        {{1, 2}, false, true},
        {{3, 2}, false, false},
        // Cells whose lists name a neighbour's tank: its box does not reach into them.
        {{2, 1}, false, false},
        {{4, 2}, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(game.IsCellBlocked(planner, c.cell), c.blocked) << c.cell.x << ',' << c.cell.y;
    for (Game::Object* mark : {other, CollisionOutside, CollisionBlocked})
    {
        planner->collided_with = mark;
        for (const Case& c : cases)
            EXPECT_EQ(game.IsCellBlocked(planner, c.cell), c.blocked_after_collision) << c.cell.x << ',' << c.cell.y;
    }
}

TEST(EnemyAi, EnemiesFireWhenReloadedAndPlanOnlyWithoutAPath)
{
    SmallField f(5, 5, 1);
    Game& game = f.game;
    Game::Object* planner = Enemy(f, 0, 0, 1);
    Game::Object* walker = Enemy(f, 4, 4);
    walker->path = {{4, 3}, {4, 4}};
    walker->next_shot = 1.0;
    Game::Object* player = f.Place("A00N0", 2, 2, 2);
    game.players[0].tank = player;
    Game::Object* wall = f.Place("b", 3, 3);
    wall->collided_with = CollisionOutside;
    planner->collided_with = CollisionBlocked;

    f.AtStep(30);
    const double now = 30 * 166'666 * 1e-7;
    game.EnemyPass();

    // The planner fires and plans; the walker keeps its path and reload; the player's tank does neither.
    ASSERT_EQ(game.objects.size(), 5u);
    EXPECT_EQ(NameOf(game.objects[4].get()), "SS");
    EXPECT_EQ(game.objects[4]->box.center.x, planner->box.center.x);
    EXPECT_DOUBLE_EQ(planner->next_shot, now + 1.0);
    EXPECT_FALSE(planner->path.empty());
    EXPECT_EQ(planner->path.back(), (Vec2i{0, 0}));
    EXPECT_EQ(planner->model, -1);
    EXPECT_EQ(walker->path, (Path{{4, 3}, {4, 4}}));
    EXPECT_EQ(walker->model, 0);
    EXPECT_DOUBLE_EQ(walker->next_shot, 1.0);
    EXPECT_TRUE(player->path.empty());
    for (const auto& object : game.objects)
        EXPECT_EQ(object->collided_with, nullptr) << NameOf(object.get());

    // Once reloaded it fires again, also while it has a path.
    f.AtStep(100);
    game.EnemyPass();
    EXPECT_EQ(game.objects.size(), 7u);
}

TEST(EnemyAi, FlagTankHeadsForTheHeadquartersThenForARandomCell)
{
    SmallField f(7, 7, 0);
    Game& game = f.game;
    game.headquarters = f.Place("Z", 5, 6);
    Game::Object* tank = Enemy(f, 1, 0, 2);
    f.AtStep(1);
    game.EnemyPass();
    ASSERT_FALSE(tank->path.empty());
    EXPECT_EQ(tank->path.front(), (Vec2i{5, 6}));
    EXPECT_EQ(tank->path.back(), (Vec2i{1, 0}));
    EXPECT_EQ(tank->path.size(), 11u);
    EXPECT_EQ(tank->model, -2);

    std::srand(21);
    const Vec2i random{std::rand() % 7, std::rand() % 7};
    std::srand(21);
    tank->path.clear();
    game.EnemyPass();
    EXPECT_EQ(tank->path.front(), random);
    EXPECT_EQ(tank->model, 2);

    // Without a headquarters a flag tank goes anywhere.
    game.headquarters = nullptr;
    std::srand(22);
    const Vec2i anywhere{std::rand() % 7, std::rand() % 7};
    std::srand(22);
    tank->path.clear();
    game.EnemyPass();
    EXPECT_EQ(tank->path.front(), anywhere);
}

// Draws: goal column, goal row, slot, even/odd. A pending slot passes to the
// next one, never wrapping to slot 0; an odd draw or no tank keeps the random cell.
TEST(EnemyAi, KillTankHuntsARandomPlayersTankHalfTheTime)
{
    struct Case
    {
        const char* name;
        std::vector<int> slots; // 0 empty, 1 pending, 2 tank
        int drawn_slot;
        bool even;
        int target; // slot whose tank is the goal, -1 for the random cell
    };
    const Case cases[] = {
        {"tank, even", {2, 2}, 1, true, 1},        {"tank, odd", {2, 2}, 0, false, -1},
        {"pending passes on", {1, 2}, 0, true, 1}, {"pending at the end", {2, 1}, 1, true, -1},
        {"no tank", {0, 2}, 0, true, -1},          {"pending then empty", {1, 0, 2}, 0, true, -1},
    };
    for (const Case& c : cases)
    {
        SmallField f(8, 8, c.slots.size());
        Game& game = f.game;
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            game.players[i].tank = c.slots[i] == 0   ? nullptr
                                   : c.slots[i] == 1 ? PendingTank
                                                     : f.Place("A00N0", 2 * i + 1, 7, 2);
        Game::Object* tank = Enemy(f, 0, 0, 1);

        // A seed whose draws fall as the case needs.
        unsigned seed = 1;
        Vec2i random;
        for (;; ++seed)
        {
            std::srand(seed);
            random = {std::rand() % 8, std::rand() % 8};
            const int slot = std::rand() % static_cast<int>(c.slots.size());
            if (slot == c.drawn_slot && (std::rand() % 2 == 0) == c.even)
                break;
        }
        std::srand(seed);
        game.EnemyPass();
        const Vec2i goal = c.target < 0 ? random : Vec2i{2 * c.target + 1, 7};
        ASSERT_FALSE(tank->path.empty()) << c.name;
        EXPECT_EQ(tank->path.front(), goal) << c.name;
        EXPECT_EQ(tank->model, -1) << c.name;
    }
}

TEST(EnemyAi, KillTankWithoutPlayersStillDrawsTheEvenOddNumber)
{
    SmallField f(4, 4, 0);
    Game::Object* tank = Enemy(f, 0, 0, 1);
    std::srand(3);
    std::rand();
    std::rand();
    std::rand();
    const int next = std::rand();
    std::srand(3);
    f.game.EnemyPass();
    EXPECT_EQ(std::rand(), next);
    EXPECT_EQ(tank->model, -1);
}

TEST(EnemyAi, PathFollowingCentresTurnsAndNeverOvershoots)
{
    struct Case
    {
        const char* name;
        Vec3 center;
        float speed;
        Path path;
        Path path_after;
        Vec3 direction;
        float speed_after;
    };
    // Cell centres are at 16 + 32 k; tanks are 31 pixels wide.
    const Case cases[] = {
        {"inside the start cell: drop it, head right", {16, 16, 0}, 0, {{1, 0}, {0, 0}}, {{1, 0}}, {1, 0, 0}, 0.25f},
        {"accelerates up to top speed", {20, 16, 0}, 1.9f, {{1, 0}}, {{1, 0}}, {1, 0, 0}, 2.0f},
        {"speed capped by the distance", {16.3f, 47, 0}, 2, {{0, 1}}, {{0, 1}}, {0, 1, 0}, std::sqrt(0.3f * 0.3f + 1)},
        {"last cell reached stops", {48, 16, 0}, 2, {{1, 0}}, {}, {0, 0, 0}, 0},
        {"not wholly inside: centre first", {17, 20, 0}, 0, {{1, 1}, {0, 0}}, {{1, 1}, {0, 0}}, {0, -1, 0}, 0.25f},
        {"exact diagonal goes vertically", {24, 24, 0}, 0, {{1, 1}}, {{1, 1}}, {0, 1, 0}, 0.25f},
        {"up and left", {48, 48, 0}, 0.5f, {{1, 0}, {1, 1}}, {{1, 0}}, {0, -1, 0}, 0.75f},
    };
    for (const Case& c : cases)
    {
        SmallField f(4, 4);
        Game::Object* tank = f.game.AddObject("A00S0", 2);
        tank->box.center = c.center;
        tank->box.extents = {15.5f, 15.5f, 0};
        tank->speed = c.speed;
        tank->max_speed = 2;
        tank->accel = 0.25f;
        tank->path = c.path;
        f.game.FollowPath(tank);
        EXPECT_EQ(tank->path, c.path_after) << c.name;
        EXPECT_EQ(tank->direction, c.direction) << c.name;
        EXPECT_FLOAT_EQ(tank->speed, c.speed_after) << c.name;
    }
}

// The pass looks at each cell once for all its planners; their paths must be
// those of a search that asks IsCellBlocked every time.
TEST(EnemyAi, PlansEqualSearchesThatAskIsCellBlocked)
{
    SmallField f(9, 9, 0);
    Game& game = f.game;
    game.headquarters = f.Place("Z", 4, 8);
    for (int x = 0; x < 8; ++x)
        f.Place(x % 3 == 0 ? "q0" : "b", x, 4);
    f.Place("c", 5, 6);
    std::vector<Game::Object*> planners;
    for (int x = 0; x < 9; x += 2)
    {
        Game::Object* tank = Enemy(f, x, 1, 2);
        tank->collided_with = x % 4 == 0 ? CollisionBlocked : nullptr; // some count tanks
        planners.push_back(tank);
    }
    Enemy(f, 8, 6); // in the way of those who count tanks
    planners.back()->path = {{8, 2}};

    std::vector<Path> expected;
    for (Game::Object* tank : planners)
        expected.push_back(
            AStar::Map2D(AStar::ManhattanCost, [&](Vec2i cell) { return game.IsCellBlocked(tank, cell); }, {9, 9})
                .SearchPath({static_cast<int>(tank->box.center.x / 32), 1}, {4, 8}));
    expected.back() = planners.back()->path; // has a path: no plan

    game.EnemyPass();
    for (std::size_t i = 0; i < planners.size(); ++i)
        EXPECT_EQ(planners[i]->path, expected[i]) << i;
}
