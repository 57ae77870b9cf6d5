/*
 * Runs single spawn stages without the step loop. A test fills player slots or the enemy queue,
 * sets the clock with AtStep and calls SpawnCheck, which puts a star on the field; the test then
 * ends the star by hand through Expire and on_remove, which either builds the tank with its shield
 * and label or refuses and keeps the star. The clock has to be set before each of these calls,
 * because expiries and next times are counted from it. Objects are picked by their position in
 * game.objects, so these tests also depend on the order in which a stage adds them.
 */
#include "SmallField.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
// A step is 166,666 ticks of 100 ns, so this is 0.249999 s and not a round quarter second.
// Expected times are built from it because 0.25 would not match.
constexpr double Step15 = 15 * 166'666 * 1e-7;

// Fills a slot with values that differ from each other, so a field copied to the wrong place on
// the tank shows up. It leaves the slot's tank pointer and respawn time alone, and returns the
// player so that a test can change one more field.
Game::Player& SetUpPlayer(Game& game, int slot, int lives, int column, int row)
{
    Game::Player& player = game.players[slot].player;
    player.lives = lives;
    player.column = column;
    player.row = row;
    // These two characters and the facing letter go into the tank's name: "A", "12", "E" and "0"
    // make "A12E0".
    player.tank = {'1', '2'};
    player.direction = {'E', 0};
    player.health = 150;
    player.speed = 2.5f;
    player.accel = 0.5f;
    player.reload = 0.75;
    player.shot_speed = 6;
    player.damage = 40;
    player.points = '3';
    player.team = 7;
    return player;
}

// An enemy whose values differ from those of SetUpPlayer, with one or two homes in the calls
// below. The homes are indices into game.spawn_cells, not cells.
EnemyRecord Record(std::initializer_list<int> homes, const char* message = "")
{
    EnemyRecord record;
    for (int home : homes)
        record.homes[record.home_count++] = home;
    // Copies four characters without the terminating zero. The tank's name takes the first two, as
    // in "A45W0"; an x in it would mean that too many were used.
    std::memcpy(record.tank.data(), "45xx", 4);
    record.direction[0] = 'W';
    record.model = 2;
    record.timing = 4.0;
    record.health = 80;
    record.speed = 1.5f;
    record.accel = 0.125f;
    record.reload = 1.25;
    record.shot_speed = 5;
    record.damage = 30;
    record.points = '2';
    record.team = 4;
    // A text longer than the field is cut to one byte less than its size.
    std::strncpy(record.message.data(), message, record.message.size() - 1);
    return record;
}

// Sets the flag before on_remove runs, so a test can see that a refusing callback clears it again.
// Returning the star lets both happen in one call.
Game::Object* Expire(Game::Object* star)
{
    star->dead = true;
    return star;
}
} // namespace

TEST(Spawning, StarsForEveryActiveSlotWithLivesWhoseRespawnTimeHasCome)
{
    // Three members make slots 0 to 2 active. Slot 0 meets every condition and each other slot
    // misses exactly one, so a single star proves all the conditions.
    SmallField f(5, 5, 3);
    Game& game = f.game;
    SetUpPlayer(game, 0, 2, 1, 3);
    SetUpPlayer(game, 1, 0, 2, 2);                    // no lives left
    SetUpPlayer(game, 2, 1, 3, 3).respawn_time = 9.0; // not yet
    SetUpPlayer(game, 3, 1, 4, 4);                    // not an active slot
    f.AtStep(15);
    game.SpawnCheck();

    ASSERT_EQ(game.objects.size(), 1u);
    const Game::Object* star = game.objects[0].get();
    EXPECT_EQ(NameOf(star), "R0");
    EXPECT_EQ(star->layer, 3);
    EXPECT_EQ(star->box, game.CellBox(1, 3));
    EXPECT_EQ(star->speed, 0);
    EXPECT_DOUBLE_EQ(star->expiry, Step15 + 1.0);
    EXPECT_TRUE(star->on_remove);
    EXPECT_EQ(star->team, 7); // its tank's, for the census
    // The marker holds the slot between star and tank; without it the check at step 30 would see
    // an empty slot and add another star.
    EXPECT_EQ(game.players[0].tank, PendingTank);
    EXPECT_EQ(game.players[1].tank, nullptr);
    EXPECT_EQ(game.players[2].tank, nullptr);
    EXPECT_EQ(game.players[3].tank, nullptr);
    EXPECT_EQ(game.players[0].player.lives, 2); // lives go only with a lost tank

    f.AtStep(30);
    game.SpawnCheck(); // the pending slot gets no second star
    EXPECT_EQ(game.objects.size(), 1u);
}

TEST(Spawning, PlayerStarWaitsWhileATankStandsInOrNextToItsCell)
{
    SmallField f(5, 5);
    Game& game = f.game;
    SetUpPlayer(game, 0, 1, 2, 2);
    f.AtStep(15);
    game.SpawnCheck();
    Game::Object* star = game.objects[0].get();

    f.Place("A00S0", 3, 3, 2); // diagonal neighbour: listed in the star's cell too
    f.AtStep(75);
    // A refusal returns false, takes back the dead flag and gives the star one more second from
    // now: step 75 is 1.249995 s, so it runs to 2.249995 s. The slot stays pending throughout.
    EXPECT_FALSE(star->on_remove(Expire(star)));
    EXPECT_FALSE(star->dead);
    EXPECT_DOUBLE_EQ(star->expiry, 75 * 166'666 * 1e-7 + 1.0);
    EXPECT_EQ(game.players[0].tank, PendingTank);
    EXPECT_EQ(game.objects.size(), 2u);

    // Only the grid lists are emptied. The other tank keeps its box and its place in game.objects,
    // so the success below shows that the callback looks for tanks through the grid.
    f.ClearGrid(); // the tank has moved away
    f.AtStep(135);
    ASSERT_TRUE(star->on_remove(Expire(star)));
    // In order: the star, the tank that stood in the way, then the new tank, its shield and its
    // label. The callback does not take the star out of the list itself.
    ASSERT_EQ(game.objects.size(), 5u);
    Game::Object* tank = game.objects[2].get();
    Game::Object* shield = game.objects[3].get();
    Game::Object* label = game.objects[4].get();
    const double now = 135 * 166'666 * 1e-7;

    EXPECT_EQ(NameOf(tank), "A12E0");
    EXPECT_EQ(tank->layer, 2);
    EXPECT_EQ(game.players[0].tank, tank);
    // Slot 0 gives owner 1, because 0 marks a computer tank.
    EXPECT_EQ(tank->owner, 1u);
    EXPECT_EQ(tank->box, star->box);
    EXPECT_EQ(tank->direction, (Vec3{1, 0, 0}));
    EXPECT_EQ(tank->speed, 0);
    EXPECT_EQ(tank->max_speed, 2.5f);
    EXPECT_EQ(tank->accel, 0.5f);
    EXPECT_EQ(tank->reload, 0.75);
    EXPECT_EQ(tank->health, 150);
    EXPECT_EQ(tank->shot_speed, 6);
    EXPECT_EQ(tank->damage, 40);
    EXPECT_EQ(tank->points, '3');
    EXPECT_EQ(tank->team, 7);
    EXPECT_EQ(tank->next_shot, 0);

    EXPECT_EQ(NameOf(shield), "H0");
    EXPECT_EQ(shield->layer, 3);
    EXPECT_EQ(shield->parent, tank);
    EXPECT_EQ(tank->shield, shield);
    EXPECT_DOUBLE_EQ(shield->expiry, now + 3.0);
    EXPECT_EQ(NameOf(label), "7");
    EXPECT_EQ(label->layer, 4);
    EXPECT_EQ(label->parent, tank);
    EXPECT_EQ(tank->label, label);
    // On the tank from the start: a shield over its box, a label on its top-left corner.
    EXPECT_EQ(shield->box, tank->box);
    EXPECT_EQ(label->box.center, (Vec3{tank->box.Left(), tank->box.Top(), 0}));
    EXPECT_EQ(label->box.extents, (Vec3{4, 4, 0}));

    // The new tank's removal leaves its score pop-up.
    ASSERT_TRUE(tank->on_remove);
    // The pop-up is named after the points digit: "K", then '3', then "00".
    EXPECT_TRUE(tank->on_remove(tank));
    EXPECT_EQ(NameOf(game.objects.back().get()), "K300");
}

TEST(Spawning, FacingLettersPlayersUpAndComputersDownByDefault)
{
    struct Case
    {
        char letter;
        Vec3 player, enemy;
    };
    // y grows downwards, so north is -1. The last row has a letter that is no direction and shows
    // the two defaults.
    const Case cases[] = {
        {'E', {1, 0, 0}, {1, 0, 0}},   {'N', {0, -1, 0}, {0, -1, 0}}, {'S', {0, 1, 0}, {0, 1, 0}},
        {'W', {-1, 0, 0}, {-1, 0, 0}}, {'x', {0, -1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        SmallField f(3, 3);
        Game& game = f.game;
        SetUpPlayer(game, 0, 1, 0, 0).direction[0] = c.letter;
        // One star serves both tanks: building the first neither removes the star nor blocks the
        // second.
        Game::Object* star = f.game.AddObject("R0", 3);
        ASSERT_TRUE(game.CreatePlayerTank(star, &game.players[0].tank, &game.players[0].player, 1));
        EXPECT_EQ(game.players[0].tank->direction, c.player) << c.letter;

        EnemyRecord record = Record({0});
        record.direction[0] = c.letter;
        ASSERT_TRUE(game.CreateEnemyTank(star, record));
        // Tank, shield and label are added in this order, so the new tank is third from the end.
        EXPECT_EQ(game.objects[game.objects.size() - 3]->direction, c.enemy) << c.letter;
    }
}

TEST(Spawning, LabelShowsTheTeamNumberInAtMostFiveCharacters)
{
    // The sign counts as a character, and a number that is too long loses its last digits: 123456
    // becomes "12345".
    const std::pair<int, const char*> cases[] = {{0, "0"}, {9, "9"}, {-3, "-3"}, {123456, "12345"}};
    for (const auto& [team, text] : cases)
    {
        SmallField f(3, 3);
        EnemyRecord record = Record({0});
        record.team = team;
        ASSERT_TRUE(f.game.CreateEnemyTank(f.game.AddObject("R0", 3), record));
        EXPECT_EQ(NameOf(f.game.objects.back().get()), text);
    }
}

TEST(Spawning, EnemyStarOnlyWhenLimitTimeCellsAndQueueAllAllow)
{
    struct Case
    {
        const char* name;
        int alive, limit;
        double next_time;
        bool cells, queue;
        bool spawns;
    };
    // Each row after the first breaks one condition and leaves the others met. The first row's
    // next time equals the clock exactly, so a time that has just been reached is enough; 0.01 s
    // later is not.
    const Case cases[] = {
        {"all allow", 1, 2, Step15, true, true, true},   {"limit reached", 2, 2, 0, true, true, false},
        {"limit zero", 0, 0, 0, true, true, false},      {"not yet", 0, 5, Step15 + 0.01, true, true, false},
        {"no spawn cells", 0, 5, 0, false, true, false}, {"empty queue", 0, 5, 0, true, false, false},
    };
    for (const Case& c : cases)
    {
        // Without members there are no player stars, so any object counted below is the enemy's.
        SmallField f(5, 5, 0);
        Game& game = f.game;
        game.enemies_alive = c.alive;
        game.enemy_limit = c.limit;
        game.next_enemy_time = c.next_time;
        if (!c.cells)
            game.spawn_cells.clear();
        if (c.queue)
            game.enemy_queue = {Record({1}, "second"), Record({2}, "first")};
        f.AtStep(15);
        game.SpawnCheck();
        EXPECT_EQ(game.objects.size(), c.spawns ? 1u : 0u) << c.name;
        EXPECT_EQ(game.enemies_alive, c.alive + (c.spawns ? 1 : 0)) << c.name;
        EXPECT_EQ(game.enemy_queue.size(), c.queue ? (c.spawns ? 1u : 2u) : 0u) << c.name;
    }
}

TEST(Spawning, EnemyComesFromTheBackOfTheQueueAtARandomHomeWithItsMessage)
{
    SmallField f(6, 6, 0);
    Game& game = f.game;
    game.spawn_cells[3] = {4, 1}; // (row, column)
    game.spawn_cells[5] = {2, 5};
    const std::string long_message(70, 'm');
    game.enemy_queue = {Record({0}), Record({3, 5}, long_message.c_str())};

    // Replays the game's draw: the first number modulo the two homes picks index 0 or 1, here home
    // 3 or 5. Seeding again gives the game that same number, provided it draws nothing before the
    // home.
    std::srand(11);
    const int home = std::rand() % 2 == 0 ? 3 : 5;
    std::srand(11);
    f.AtStep(15);
    game.SpawnCheck();

    ASSERT_EQ(game.objects.size(), 1u);
    Game::Object* star = game.objects[0].get();
    // Spawn cells hold the row first while CellBox takes the column first. Both homes lie off the
    // diagonal, so a mix-up would give another box.
    const auto [row, column] = game.spawn_cells[home];
    EXPECT_EQ(star->box, game.CellBox(column, row));
    EXPECT_EQ(game.enemies_alive, 1); // the star counts at once
    EXPECT_DOUBLE_EQ(game.next_enemy_time, Step15 + 4.0);
    ASSERT_EQ(game.enemy_queue.size(), 1u);

    // Step 75 is 1.249995 s, just short of the star's expiry at 1.249999 s. The callback does not
    // look at the expiry, so calling it by hand still builds the tank.
    f.AtStep(75);
    ASSERT_TRUE(star->on_remove(Expire(star)));
    ASSERT_EQ(game.objects.size(), 4u);
    const Game::Object* tank = game.objects[1].get();
    EXPECT_EQ(NameOf(tank), "A45W0");
    EXPECT_EQ(tank->owner, 0u);
    EXPECT_EQ(tank->box, star->box);
    EXPECT_EQ(tank->direction, (Vec3{-1, 0, 0}));
    EXPECT_EQ(tank->max_speed, 1.5f);
    EXPECT_EQ(tank->accel, 0.125f);
    EXPECT_EQ(tank->reload, 1.25);
    EXPECT_EQ(tank->health, 80);
    EXPECT_EQ(tank->shot_speed, 5);
    EXPECT_EQ(tank->damage, 30);
    EXPECT_EQ(tank->model, 2);
    EXPECT_EQ(tank->points, '2');
    EXPECT_EQ(tank->team, 4);
    EXPECT_EQ(tank->next_shot, 0);
    EXPECT_TRUE(tank->path.empty());
    EXPECT_EQ(NameOf(game.objects[2].get()), "H0");
    EXPECT_EQ(NameOf(game.objects[3].get()), "4");

    ASSERT_EQ(game.timed_messages.size(), 1u);
    // The five seconds start when the tank is built, not when its star appears.
    EXPECT_DOUBLE_EQ(game.timed_messages[0].expiry, 75 * 166'666 * 1e-7 + 5.0);
    EXPECT_EQ(std::string(game.timed_messages[0].text.data()), std::string(63, 'm'));

    // The next record has no message and posts none.
    f.AtStep(300);
    // Step 300 is 4.99998 s, past the 4.249999 s that the first record's timing set, so the
    // remaining record gets its star.
    game.SpawnCheck();
    Game::Object* second = game.objects.back().get();
    ASSERT_TRUE(second->on_remove(Expire(second)));
    EXPECT_EQ(game.timed_messages.size(), 1u);
    EXPECT_EQ(game.enemies_alive, 2);
}

TEST(Spawning, EnemyStarWaitsForATankNextToItsCell)
{
    SmallField f(5, 5, 0);
    Game& game = f.game;
    game.spawn_cells[0] = {0, 0};
    game.enemy_queue = {Record({0})};
    f.AtStep(15);
    game.SpawnCheck();
    Game::Object* star = game.objects[0].get();
    f.Place("A00N0", 1, 0, 2);
    EXPECT_FALSE(star->on_remove(Expire(star)));
    // The star was counted when it appeared; a refusal neither gives that back nor counts it
    // again.
    EXPECT_EQ(game.enemies_alive, 1);
    EXPECT_EQ(game.objects.size(), 2u);
}

// A home digit outside 0 to 9 has no spawn cell: the record is dropped and
// never counts, instead of reading past the table of spawn cells.
TEST(Spawning, EnemyRecordWithAHomeOutsideTheDigitsIsDropped)
{
    SmallField f(5, 5, 0);
    Game& game = f.game;
    // Home 12 is at the back, so it is taken first. No other record is tried in the same check,
    // which leaves home 2 in the queue.
    game.enemy_queue = {Record({2}), Record({12})};
    f.AtStep(15);
    game.SpawnCheck();
    EXPECT_TRUE(game.objects.empty());
    EXPECT_EQ(game.enemies_alive, 0);
    EXPECT_EQ(game.enemy_queue.size(), 1u);
    // The dropped record's timing of 4 s is not applied either: the next star comes at 0.499998 s.
    f.AtStep(30);
    game.SpawnCheck();
    EXPECT_EQ(game.objects.size(), 1u);
}

TEST(Spawning, BonusAtRandomKindAndPlaceAfterTheEnemysHome)
{
    // 13 by 14 cells are 416 by 448 pixels, the two ranges drawn below. They differ, so swapped
    // axes would show.
    SmallField f(13, 14, 0);
    Game& game = f.game;
    game.enemy_queue = {Record({0, 1})};
    game.bonus_interval = 0.1; // shorter than a spawn check: one at every check
    game.bonus_lifetime = 2.0;

    std::srand(5);
    std::rand(); // the enemy's home comes first
    const char* kinds[] = {"PSHLD", "PFREZ", "PLPTA", "PRND", "PBOMB", "PTANK", "PGUN"};
    // The draws must follow the game's order of kind, x, y; separate statements keep it fixed.
    const std::string kind = kinds[std::rand() % 7];
    const float x = static_cast<float>(std::rand() % 416);
    const float y = static_cast<float>(std::rand() % 448);
    std::srand(5);
    f.AtStep(15);
    game.SpawnCheck();

    ASSERT_EQ(game.objects.size(), 2u);
    const Game::Object* bonus = game.objects[1].get();
    EXPECT_EQ(NameOf(bonus), kind);
    EXPECT_EQ(bonus->layer, 7);
    EXPECT_EQ(bonus->box.center, (Vec3{x, y, 0}));
    EXPECT_EQ(bonus->box.extents, (Vec3{15.5f, 15.5f, 0}));
    EXPECT_DOUBLE_EQ(bonus->expiry, Step15 + 2.0);
    EXPECT_DOUBLE_EQ(game.next_bonus_time, Step15 + 0.1);

    f.AtStep(30);
    game.SpawnCheck();
    // The star and two bonuses. Since 0.349999 s the interval has passed more than once, but a
    // check adds one bonus and does not catch up.
    EXPECT_EQ(game.objects.size(), 3u);
}

TEST(Spawning, NoBonusesWithoutAPositiveInterval)
{
    for (const double interval : {-1.0, 0.0})
    {
        SmallField f(5, 5, 0);
        f.game.bonus_interval = interval;
        // Forty checks over about ten seconds, with no players and no queue, so any object would
        // be a bonus.
        for (std::uint32_t n = 15; n <= 600; n += 15)
        {
            f.AtStep(n);
            f.game.SpawnCheck();
        }
        EXPECT_TRUE(f.game.objects.empty()) << interval;
    }
}
