// Whole steps over time: pause, cues, spawning, the end of the game, and the
// removal pass never leaving a freed object for later stages to read.
#include "StepScene.h"

#include "platform/VirtualKeys.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr Vec3 North{0, -1, 0};

class StepFlow : public StepScene
{
protected:
    void PressPause()
    {
        game->keyboard->SetKey(VirtualKey::Pause, true);
        Step();
        game->keyboard->SetKey(VirtualKey::Pause, false);
    }

    EnemyRecord Enemy(int team, char look, double timing = 0) const
    {
        EnemyRecord record;
        record.homes[0] = 0;
        record.home_count = 1;
        record.tank = {look, look, 0, 0, 0};
        record.direction[0] = 'S';
        record.timing = timing;
        record.health = 50;
        record.speed = 1;
        record.accel = 0.25f;
        record.reload = 1000;
        record.shot_speed = 4;
        record.damage = 50;
        record.points = '2';
        record.team = team;
        return record;
    }
};
} // namespace

TEST_F(StepFlow, StartCueInTheFirstThreeSecondsRunningCueEveryStep)
{
    Load({});
    PlayerTank(0, 6, 6, North);
    for (int step = 1; step <= 181; ++step)
    {
        Step();
        EXPECT_EQ(Queued("start"), step <= 180) << step;
        ASSERT_FALSE(game->sound_cues.empty());
        EXPECT_EQ(game->sound_cues.back().sound, game->FindSound("running"));
        EXPECT_FALSE(game->sound_cues.back().on); // nothing moves
    }
    Hold(0, false, true, false, false);
    Step();
    EXPECT_TRUE(Queued("running"));
}

TEST_F(StepFlow, CuesAreSortedWithOnePerSoundAndTheFirstWins)
{
    Load({});
    Game::Object* tank = PlayerTank(0, 6, 6, North);
    game->Fire(tank);
    game->Fire(tank);
    Hold(0, false, true, false, false);
    Step(1, true);
    Release(0);
    Step(1, true); // a second step in the same frame: "running" off comes later
    std::vector<std::uint64_t> sounds;
    for (const SoundCue& cue : game->sound_cues)
        sounds.push_back(cue.sound);
    EXPECT_TRUE(std::is_sorted(sounds.begin(), sounds.end()));
    EXPECT_EQ(std::adjacent_find(sounds.begin(), sounds.end()), sounds.end());
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), game->FindSound("shot")), 1);
    EXPECT_TRUE(Queued("running")); // on, from the first step
}

TEST_F(StepFlow, PauseTogglesOnceAndShiftsEveryTimeOnResume)
{
    Load({});
    PlayerTank(0, 6, 6, North);
    Step(20);
    Game::Object* bonus = game->AddObject("PGUN", 7);
    bonus->box = game->CellBox(2, 2);
    bonus->expiry = game->StepTime() + 1.0;
    game->next_enemy_time = game->StepTime() + 4.0;
    Step();
    const std::vector<SpriteCommand> upper = game->upper_sprites;

    // Held for many steps: one toggle.
    game->keyboard->SetKey(VirtualKey::Pause, true);
    Step(30);
    EXPECT_TRUE(game->paused);
    const double paused_at = game->pause_started;
    ASSERT_EQ(game->upper_sprites.size(), upper.size() + 1);
    EXPECT_EQ(game->upper_sprites.back().layer, 11u);
    game->keyboard->SetKey(VirtualKey::Pause, false);
    Step(200);
    EXPECT_TRUE(game->paused);
    EXPECT_EQ(game->upper_sprites.size(), upper.size() + 1);

    PressPause();
    EXPECT_FALSE(game->paused);
    const double shift = game->StepTime() - paused_at;
    EXPECT_NEAR(bonus->expiry - game->StepTime(), 1.0 - (paused_at - (21 * 166'666e-7)) - 1 / 60.0, 1e-6);
    EXPECT_NEAR(game->next_enemy_time, 20 * 166'666e-7 + 4.0 + shift, 1e-9);
    EXPECT_EQ(game->upper_sprites.size(), upper.size()); // the banner is gone
    EXPECT_EQ(OfKind('P').size(), 1u);
    Step(45);
    EXPECT_EQ(OfKind('P').size(), 1u); // still a little time left
    Step(20);
    EXPECT_TRUE(OfKind('P').empty());
}

TEST_F(StepFlow, PauseAfterTheEndAddsABannerOverTheFinalLists)
{
    Load({"", "", "", "", "", "", "", "", "", "", "", "", "", "............."}); // no headquarters
    game->headquarters = nullptr;
    Step();
    ASSERT_TRUE(game->game_over);
    const std::size_t final_size = game->upper_sprites.size();
    for (int press = 0; press < 3; ++press)
    {
        PressPause();
        Step(); // the key seen up again
    }
    EXPECT_EQ(game->upper_sprites.size(), final_size + 2); // two pauses began
}

TEST_F(StepFlow, AMapWithoutHeadquartersEndsAtTheFirstStep)
{
    Load({"", "", "", "", "", "", "", "", "", "", "", "", "", "............."});
    // The scene always puts one in: take it away as a map without "Z" would.
    game->headquarters = nullptr;
    Step();
    EXPECT_TRUE(game->game_over);
    EXPECT_TRUE(Queued("gameover"));
    EXPECT_FALSE(Queued("running"));
    const std::vector<SpriteCommand> lower = game->lower_sprites;
    Step(10);
    EXPECT_EQ(game->lower_sprites, lower); // nothing changes any more
}

TEST_F(StepFlow, DestroyedHeadquartersEndsTheGameInTheSameStep)
{
    Load({});
    PlayerTank(0, 0, 5, North);
    ASSERT_NE(game->headquarters, nullptr);
    Game::Object* base = game->headquarters;
    Shot({6 * Cell + 16, 12 * Cell + 8, 0}, {0, 1, 0}, 8, 1, 10);
    int steps = 0;
    while (!game->game_over && steps < 10)
    {
        Step();
        ++steps;
    }
    EXPECT_TRUE(game->game_over);
    EXPECT_EQ(NameOf(base), "Z1");
    EXPECT_EQ(game->headquarters, nullptr);
    EXPECT_TRUE(Queued("gameover"));
    // The shot that brings it down blasts: a big explosion on the shot, no small one.
    EXPECT_TRUE(Queued("blast"));
    EXPECT_FALSE(Queued("boom"));
    const std::vector<Game::Object*> explosions = OfKind('N');
    ASSERT_EQ(explosions.size(), 1u);
    EXPECT_EQ(NameOf(explosions[0]).substr(0, 2), "NB");
    EXPECT_EQ(explosions[0]->box.extents, (Vec3{Cell, Cell, 0}));
}

TEST_F(StepFlow, TheLastEnemyDyingEndsTheGameOneStepLater)
{
    Load({}, 1, "!L\n0\n");
    game->enemy_queue.clear();
    PlayerTank(0, 0, 5, North, 0);
    Game::Object* enemy = Tank(6, 6, North, 1);
    enemy->health = 10;
    game->enemies_alive = 1;
    Step();
    EXPECT_FALSE(game->game_over);
    Shot({enemy->box.center.x, enemy->box.center.y, 0}, North, 0, 0, 10);
    Step();
    EXPECT_TRUE(OfKind('A').size() == 1u); // the enemy is gone
    EXPECT_EQ(game->enemies_alive, 0);
    EXPECT_FALSE(game->game_over); // it still counted in its own step
    Step();
    EXPECT_TRUE(game->game_over);
}

TEST_F(StepFlow, LosingTheLastLifeEndsTheGame)
{
    Load({}, 1);
    game->players[0].player.lives = 1;
    Game::Object* tank = PlayerTank(0, 6, 6, North, 1);
    tank->health = 10;
    Shot(tank->box.center, North, 0, 0, 10);
    Step();
    EXPECT_EQ(game->players[0].player.lives, 0);
    EXPECT_TRUE(game->game_over);
}

TEST_F(StepFlow, WithoutActivePlayersTheLivesRuleNeverEnds)
{
    Load({}, 0);
    game->enemy_queue.push_back(Enemy(2, '1'));
    Step(100);
    EXPECT_FALSE(game->game_over);
}

TEST_F(StepFlow, FirstSpawnAtStepFifteenTankWhenTheStarExpires)
{
    Load({"9............"}, 1);
    for (int step = 1; step <= 14; ++step)
        Step();
    EXPECT_TRUE(OfKind('R').empty());
    Step();
    EXPECT_EQ(game->players[0].tank, PendingTank);
    ASSERT_EQ(OfKind('R').size(), 1u);
    const double expiry = OfKind('R')[0]->expiry;
    EXPECT_NEAR(expiry, 15 * 166'666e-7 + 1.0, 1e-9);
    int steps = 15;
    while (game->players[0].tank == PendingTank && steps < 200)
    {
        Step();
        ++steps;
    }
    EXPECT_EQ(steps, 76); // the first step whose time reaches the star's expiry
    ASSERT_TRUE(IsObject(game->players[0].tank));
    EXPECT_EQ(game->players[0].tank->box, game->CellBox(0, 0));
    EXPECT_EQ(OfKind('H').size(), 1u);
}

TEST_F(StepFlow, TwoStarsOfOneCellExpiringTogetherBothBuildTheirTanks)
{
    // Tanks built in this step's removal pass are not in its grid yet.
    Load({"9............"}, 2);
    Step(76);
    ASSERT_TRUE(IsObject(game->players[0].tank));
    ASSERT_TRUE(IsObject(game->players[1].tank));
    EXPECT_NE(game->players[0].tank, game->players[1].tank);
    EXPECT_EQ(game->players[0].tank->box, game->players[1].tank->box);
    EXPECT_TRUE(OfKind('R').empty());
}

TEST_F(StepFlow, AStarWaitsWhileATankStandsNextToItsCell)
{
    Load({"9............"}, 2);
    Game::Object* blocker = PlayerTank(1, 1, 1, North);
    Step(15 + 120);
    EXPECT_EQ(game->players[0].tank, PendingTank);
    EXPECT_EQ(OfKind('R').size(), 1u);
    blocker->box = game->CellBox(5, 5); // moves away
    Step(61);
    EXPECT_TRUE(IsObject(game->players[0].tank));
}

TEST_F(StepFlow, EnemiesComeInQueueOrderUpToTheLimit)
{
    Load({"0............"}, 1, "!L\n2\n");
    PlayerTank(0, 6, 10, North);
    game->enemy_queue = {Enemy(1, '3'), Enemy(1, '2'), Enemy(1, '1')}; // '1' comes first
    std::string looks;
    for (int step = 0; step < 15 * 40; ++step)
    {
        Step();
        for (const Game::Object* tank : OfKind('A'))
            if (tank->owner == 0 && looks.find(tank->name[1]) == std::string::npos)
                looks += tank->name[1];
        EXPECT_LE(game->enemies_alive, 2);
    }
    EXPECT_EQ(looks, "12"); // the third waits: two alive is the limit
    EXPECT_EQ(game->enemy_queue.size(), 1u);
    EXPECT_EQ(game->enemies_alive, 2);
}

TEST_F(StepFlow, ExplosionsPlayTheirThreeFramesOnTheThirtyStepClock)
{
    Load({});
    PlayerTank(0, 6, 10, North);
    Step(29);
    Game::Object* blast = game->AddObject("NB0", 7);
    blast->box = game->CellBox(3, 3);
    Step(); // step 30
    EXPECT_EQ(NameOf(blast), "NB1");
    Step(29); // step 59
    EXPECT_EQ(NameOf(blast), "NB1");
    Step(); // step 60
    EXPECT_EQ(NameOf(blast), "NB2");
    Step(); // step 61
    EXPECT_TRUE(OfKind('N').empty());
}

// The grid is built before the removal pass frees objects; the spawn star's
// occupancy test (in the same pass) and a planning enemy's blocked-cell test
// (after it) read the grid. Under AddressSanitizer a read of a freed tank or
// brick quarter fails this test.
TEST_F(StepFlow, NothingReadsAnObjectTheRemovalPassFreed)
{
    Load({"", "", "", "", "", "......B......"}, 1, "!L\n0\n!R\n10 -1\n");
    std::srand(7);
    // A doomed enemy tank, then the star beside it, in list order.
    Game::Object* doomed = Tank(5, 6, North, 1);
    doomed->health = 10;
    game->enemies_alive = 2;
    Game::Player& player = game->players[0].player;
    player.column = 5;
    player.row = 7;
    game->RespawnPlayer(&game->players[0].tank, &player, 1);
    ASSERT_EQ(game->players[0].tank, PendingTank);
    Game::Object* star = OfKind('R').back();
    star->expiry = 0; // it expires in this very step
    // A half brick quarter that the next hit destroys.
    Game::Object* quarter = Quarters(6, 5)[2];
    quarter->name[1] = 'u';
    quarter->health = 10;
    // Shots that stand on their targets.
    Shot(doomed->box.center, North, 0, 0, 10);
    Shot(quarter->box.center, North, 0, 0, 10);
    // A planning enemy whose collision mark is set (its box pokes out of the
    // field), so tanks count as obstacles in its search over the whole grid.
    Game::Object* planner = Tank(0, 6, North, 1);
    planner->box.center.x -= 1;

    Step();

    EXPECT_EQ(OfKind('A').size(), 2u);            // the planner and the player's new tank
    EXPECT_TRUE(IsObject(game->players[0].tank)); // the freed tank did not keep the star waiting
    EXPECT_EQ(Quarters(6, 5).size(), 3u);
    EXPECT_FALSE(planner->path.empty());
    for (const auto& cell : game->grid)
        for (const Game::Object* listed : cell)
            EXPECT_TRUE(std::any_of(game->objects.begin(), game->objects.end(),
                                    [listed](const auto& owned) { return owned.get() == listed; }));
}

TEST_F(StepFlow, TeamsAndOwnersBeyondTheLimitsIndexNothing)
{
    Load({}, 1);
    PlayerTank(0, 0, 10, North, 0);
    Game::Object* stranger = Tank(6, 6, North, 42);
    stranger->owner = 11;
    stranger->health = 10;
    Game::Object* negative = Tank(8, 6, North, -3);
    negative->health = 10;
    game->enemies_alive = 1;
    Shot(stranger->box.center, North, 0, 0, 10);
    Shot(negative->box.center, North, 0, 0, 10);
    Step(2);
    EXPECT_EQ(OfKind('A').size(), 1u);
    EXPECT_EQ(game->players[0].player.lives, 3);
    EXPECT_EQ(game->enemies_alive, 0); // the owner-0 tank counted down; owner 11 touched no slot
    EXPECT_FALSE(game->game_over);
}

TEST(HostStep, EachSlotTakesTheKeysOfItsRosterEntryWhenTheyAre32Bytes)
{
    MapFolder folder;
    folder.Write("host.map", "!W\n13 14\n!M\n.\n.\n.\n.\n.\n.\n.\n.\n.\n.\n.\n.\n.\n......Z......\n"
                             "!L\n0\n!C\n0;20;S;KILL;3;100;1;0.25;1;6;50;2;1\n!P\n"
                             "9;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n9;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n"
                             "9;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n");
    HeadlessGame h(3, "host.map");
    h.server = std::make_unique<multiplayer_server>("http://127.0.0.1:9/");
    Game& game = h.game;
    game.LoadMap();
    game.timer.fixed_mode = true;
    Game::Object* tanks[3];
    for (int i = 0; i < 3; ++i)
    {
        tanks[i] = game.AddObject("A00N0", 2);
        tanks[i]->box = game.CellBox(2 + 3 * i, 6);
        tanks[i]->direction = {0, -1, 0};
        tanks[i]->owner = static_cast<std::uint32_t>(i + 1);
        game.players[static_cast<std::size_t>(i)].tank = tanks[i];
    }
    game.roster = {{"a", 1, "key-a"}, {"b", 2, "key-b"}, {"c", 3, "key-c"}};
    std::vector<std::uint8_t> up(32, 0);
    up[4] = 0x40;
    game.inputs["key-a"] = up;
    std::vector<std::uint8_t> short_input(up.begin(), up.end() - 1);
    game.inputs["key-b"] = short_input;
    std::vector<std::uint8_t> long_input = up;
    long_input.push_back(0);
    game.inputs["key-c"] = long_input;
    // The host's own keyboard steers nobody.
    game.keyboard = std::make_unique<DirectX::Keyboard>();
    game.keyboard->SetKey(VirtualKey::Up, true);
    h.RunOneStep();
    EXPECT_GT(tanks[0]->speed, 0);
    EXPECT_EQ(tanks[1]->speed, 0);
    EXPECT_EQ(tanks[2]->speed, 0);
}

// Each object is listed in every cell of its box widened by half a pixel, and
// one more cell on every side, cut to the field.
TEST_F(StepFlow, GridListsAnObjectInTheCellsAroundItsBox)
{
    struct Case
    {
        Vec3 centre;
        float extent;
        int first_column, end_column, first_row, end_row;
    };
    const Case cases[] = {
        {{176, 176, 0}, 15.5f, 4, 7, 4, 7},     // a cell box: the 3 x 3 cells around it
        {{176, 176, 0}, 16.0f, 3, 7, 3, 7},     // edges on the cell borders: one more on the left and top
        {{16, 16, 0}, 15.5f, 0, 2, 0, 2},       // the top-left corner of the field
        {{400, 432, 0}, 15.5f, 11, 13, 12, 14}, // the bottom-right corner
        {{168, 184, 0}, 7.5f, 4, 6, 4, 7},      // a quarter tile: its half-cell margin
        {{-1000, 176, 0}, 15.5f, 0, 0, 0, 0},   // far outside: in no cell
    };
    Load({});
    std::vector<Game::Object*> objects;
    for (const Case& c : cases)
    {
        Game::Object* object = game->AddObject("x", 1);
        object->box = {c.centre, {c.extent, c.extent, 0}};
        objects.push_back(object);
    }
    Step();
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const Case& c = cases[i];
        for (int row = 0; row < 14; ++row)
            for (int column = 0; column < 13; ++column)
            {
                const std::vector<Game::Object*>& cell = game->grid[static_cast<std::size_t>(row * 13 + column)];
                const bool listed = std::find(cell.begin(), cell.end(), objects[i]) != cell.end();
                const bool expected =
                    column >= c.first_column && column < c.end_column && row >= c.first_row && row < c.end_row;
                EXPECT_EQ(listed, expected) << "case " << i << " cell " << column << "," << row;
            }
    }
    EXPECT_TRUE(game->grid.back().empty()); // the extra last list
}
