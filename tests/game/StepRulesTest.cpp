// Whole steps on small fields: movement, collisions, damage and removal.
#include "StepScene.h"

namespace
{
// y grows downward in these vectors and boxes, so North is the negative y direction and South the
// positive one.
constexpr Vec3 East{1, 0, 0};
constexpr Vec3 West{-1, 0, 0};
constexpr Vec3 North{0, -1, 0};
constexpr Vec3 South{0, 1, 0};

class StepRules : public StepScene
{};
} // namespace

// The loop steps one frame at a time because the rule must hold after each step: the tank's box
// may not even touch a brick quarter, since Intersects also counts boxes that share an edge.
TEST_F(StepRules, ATankDrivingAtAWallIsPutBackAndNeverTouchesIt)
{
    // Strings map to cells by index: the sixth string is row 5, and its sixth character puts the
    // brick in column 5. The tank in column 3 has one cell of ground to cross before it meets the
    // brick.
    Load({"", "", "", "", "", ".....B......."});
    Game::Object* tank = PlayerTank(0, 3, 5, East);
    Hold(0, false, false, true, false);
    const std::vector<Game::Object*> wall = Quarters(5, 5);
    ASSERT_EQ(wall.size(), 4u);
    bool stopped = false;
    for (int i = 0; i < 120; ++i)
    {
        const Box before = tank->box;
        Step();
        for (const Game::Object* quarter : wall)
            ASSERT_FALSE(tank->box.Intersects(quarter->box)) << "step " << i;
        // With the arrow held, a free tank ends a step with some speed, so zero here means the
        // move was refused. The same arrow speeds it up again in the next step, so this branch can
        // run more than once.
        if (tank->speed == 0)
        {
            stopped = true;
            EXPECT_EQ(tank->box, before); // the whole move undone
        }
    }
    EXPECT_TRUE(stopped);
    // The tank's top speed is 1.5 pixels a step, so a refused move can leave at most about that
    // much of a gap. A larger gap would mean that it was stopped too early.
    EXPECT_GT(tank->box.Right(), wall[0]->box.Left() - 1.5f); // it got as close as its speed allows
}

TEST_F(StepRules, WaterStopsTanksForestDoesNot)
{
    Load({"", "", "", "", "", "....Q.F......"});
    Game::Object* swimmer = PlayerTank(0, 3, 5, East);
    Hold(0, false, false, true, false);
    Step(90);
    // The swimmer's right edge starts at 3 * 32 + 16 + 15.5 = 127.5 and the water begins at 128.
    // The limit of 128.5 therefore allows it less than one pixel of travel in 90 steps.
    EXPECT_LT(swimmer->box.Right(), 4 * Cell + 0.5f);

    // Loading again destroys the previous game and its objects, so swimmer must not be used after
    // this line.
    Load({"", "", "", "", "", "....F........"});
    Game::Object* walker = PlayerTank(0, 3, 5, East);
    Hold(0, false, false, true, false);
    Step(90);
    // The forest cell spans x from 128 to 160. A centre beyond 160, from a start at 112, shows
    // that the tank drove right through it.
    EXPECT_GT(walker->box.center.x, 5 * Cell);
}

TEST_F(StepRules, HeadOnTanksBothStop)
{
    Load({}, 2);
    Game::Object* a = PlayerTank(0, 2, 5, East);
    Game::Object* b = PlayerTank(1, 4, 5, West);
    Hold(0, false, false, true, false);
    Hold(1, true, false, false, false);
    // The facing edges start 33 pixels apart, at 95.5 and 128.5. After a stop the held arrow tries
    // again at a low speed, so two zero speeds at the end mean that even this small move is
    // refused.
    Step(80);
    EXPECT_FALSE(a->box.Intersects(b->box));
    EXPECT_EQ(a->speed, 0);
    EXPECT_EQ(b->speed, 0);
    // They met in the middle.
    EXPECT_NEAR(a->box.center.x + b->box.center.x, 2 * 3.5f * Cell, 1.0f);
}

TEST_F(StepRules, ATankHittingAnotherSideStopsWhileTheOtherDrivesOn)
{
    Load({}, 2);
    Game::Object* rammer = PlayerTank(0, 2, 5, East);
    Game::Object* crosser = PlayerTank(1, 3, 4, South);
    crosser->box.center.x += 4; // not aligned, so its side is in the rammer's way
    Hold(0, false, false, true, false);
    Hold(1, false, false, false, true);
    float rammer_stop = 0;
    for (int i = 0; i < 40; ++i)
    {
        Step();
        // Keeps the first stop, because the rammer may drive on once the crosser has left its row.
        // Zero can stand for "not stopped yet", as the centre of a tank inside the field is well
        // above it.
        if (rammer->speed == 0 && rammer_stop == 0)
            rammer_stop = rammer->box.center.x;
    }
    EXPECT_NE(rammer_stop, 0.0f);
    EXPECT_GT(crosser->box.center.y, 5 * Cell + Cell / 2); // drove past the rammer's row
}

TEST_F(StepRules, OneShotThroughTwoBrickQuartersBreaksBothAndExplodesOnce)
{
    // The !R line gives the strength of brick and then of concrete. Brick is 50 here, equal to the
    // default damage of Shot, so one hit uses up a whole quarter.
    Load({"", "", "", "", "", "......B......"}, 1, "!L\n0\n!R\n50 -1\n");
    PlayerTank(0, 0, 10, North);
    // The centre x of 208 is the seam between the left and right quarters, so the 7-pixel-wide
    // shot overlaps both. Its top edge goes from 204.5 to 196.5 and then 188.5, which is inside
    // the bottom row (176 to 192) on the second step.
    Shot({6 * Cell + 16, 6 * Cell + 16, 0}, North, 8);
    const std::vector<Game::Object*> quarters = Quarters(6, 5);
    ASSERT_EQ(quarters.size(), 4u);
    Step(3);
    EXPECT_TRUE(OfKind('S').empty());
    EXPECT_EQ(OfKind('N').size(), 1u);
    EXPECT_EQ(NameOf(quarters[2]), "bu");
    EXPECT_EQ(NameOf(quarters[3]), "bu");
    // The half starts again with the full strength of 50, although the hit used up all of the
    // whole quarter's.
    EXPECT_EQ(quarters[2]->health, 50);
    EXPECT_EQ(NameOf(quarters[0]), "b"); // the top row was not reached
}

TEST_F(StepRules, AWholeBrickKeepsTheHalfFacingAwayFromTheShot)
{
    struct Case
    {
        Vec3 from;
        Vec3 direction;
        std::size_t quarter;
        // The name expected after the first hit: its second letter tells which half is left (up,
        // down, left or right). It also labels the failure messages of the loop.
        const char* half;
    };
    // Shots at the brick cell (6, 5) from below, above, the right and the left.
    const Case cases[] = {
        {{6 * Cell + 8, 7 * Cell, 0}, North, 2, "bu"},
        {{6 * Cell + 8, 4 * Cell, 0}, South, 0, "bd"},
        {{8 * Cell, 5 * Cell + 8, 0}, West, 1, "bl"},
        {{5 * Cell - 8, 5 * Cell + 8, 0}, East, 0, "br"},
    };
    for (const Case& c : cases)
    {
        Load({"", "", "", "", "", "......B......"}, 1, "!L\n0\n!R\n40 -1\n");
        PlayerTank(0, 0, 10, North);
        const std::vector<Game::Object*> quarters = Quarters(6, 5);
        // A copy, to compare with later: the half that remains keeps the box of the whole quarter,
        // and its name changes instead.
        const Box box = quarters[c.quarter]->box;
        Shot(c.from, c.direction, 4, 0, 40);
        // 20 steps at speed 4 cover 80 pixels, while the brick is at most 40 pixels from any of
        // the start points.
        Step(20);
        EXPECT_EQ(NameOf(quarters[c.quarter]), c.half) << c.half;
        EXPECT_EQ(quarters[c.quarter]->box, box);
        EXPECT_EQ(quarters[c.quarter]->health, 40);

        // The next destroying hit removes the half and shows its points.
        Game::Object* half = quarters[c.quarter];
        // Copied before the second shot, since that shot removes the half and leaves the pointer
        // dangling.
        const Vec3 centre = half->box.center;
        Shot(c.from, c.direction, 4, 0, 40);
        Step(20);
        EXPECT_EQ(Quarters(6, 5).size(), 3u) << c.half;
        const std::vector<Game::Object*> popups = OfKind('K');
        // A popup lasts 3 seconds, far longer than these 20 steps, so one made by the first hit
        // would still be here. Exactly one shows that turning a whole quarter into a half gives no
        // points.
        ASSERT_EQ(popups.size(), 1u) << c.half;
        EXPECT_EQ(NameOf(popups[0]), "K100");
        // Compares x alone, because the popup has been rising since it appeared.
        EXPECT_NEAR(popups[0]->box.center.x, centre.x, 0.01f);
    }
}

TEST_F(StepRules, ConcreteOfNegativeStrengthIsIndestructible)
{
    Load({"", "", "", "", "", "......C......"}, 1, "!L\n0\n!R\n0 -1\n");
    PlayerTank(0, 0, 10, North);
    const std::vector<Game::Object*> quarters = Quarters(6, 5);
    for (int i = 0; i < 5; ++i)
    {
        // Damage of 1000 would finish any positive strength used here. A health of -1 must be left
        // as it is, not lowered with each hit.
        Shot({6 * Cell + 8, 7 * Cell, 0}, North, 8, 0, 1000);
        Step(10);
    }
    for (const Game::Object* quarter : quarters)
    {
        EXPECT_TRUE(Exists(quarter));
        EXPECT_EQ(quarter->health, -1);
    }
    EXPECT_TRUE(OfKind('S').empty()); // every shot stopped at it

    Load({"", "", "", "", "", "......C......"}, 1, "!L\n0\n!R\n0 60\n");
    PlayerTank(0, 0, 10, North);
    Game::Object* bottom_left = Quarters(6, 5)[2];
    Shot({6 * Cell + 8, 7 * Cell, 0}, North, 8, 0, 50);
    Step(10);
    // 60 - 50 = 10. The next hit takes it to -40, which must count as destroyed and not as the
    // indestructible negative strength. Concrete goes at once, without leaving a half as brick
    // does.
    EXPECT_EQ(bottom_left->health, 10);
    Shot({6 * Cell + 8, 7 * Cell, 0}, North, 8, 0, 50);
    Step(10);
    EXPECT_EQ(Quarters(6, 5).size(), 3u);
}

TEST_F(StepRules, ShotsFlyOverWaterAndBonuses)
{
    Load({"", "", "", "", "", "......Q......"});
    PlayerTank(0, 0, 10, North);
    Game::Object* bonus = game->AddObject("PGUN", 7);
    bonus->box = game->CellBox(6, 4);
    bonus->expiry = 100;
    // The shot starts at y = 224 and covers 30 * 4 = 120 pixels, to y = 104. On the way it crosses
    // the water in row 5 and the bonus in row 4.
    Game::Object* shot = Shot({6 * Cell + 16, 7 * Cell, 0}, North, 4);
    Step(30);
    EXPECT_TRUE(Exists(shot));
    EXPECT_LT(shot->box.center.y, 4 * Cell);
    EXPECT_TRUE(Exists(bonus));
}

TEST_F(StepRules, OwnTeamAndShieldedTanksAreUnharmedButStopTheShot)
{
    Load({}, 3);
    Game::Object* friendly = PlayerTank(0, 3, 5, North, 0);
    Game::Object* shielded = PlayerTank(1, 6, 5, North, 1);
    Game::Object* enemy = PlayerTank(2, 9, 5, North, 1);
    Game::Object* shield = game->AddObject("H0", 3);
    // A shield is linked both ways: its parent makes it follow the tank, and the tank's shield
    // pointer is what protects the tank.
    shield->parent = shielded;
    shield->expiry = 100;
    shielded->shield = shield;
    for (const Game::Object* target : {friendly, shielded, enemy})
        Shot({target->box.center.x, 7 * Cell, 0}, North, 8, 0, 30);
    Step(10);
    EXPECT_EQ(friendly->health, 100);
    EXPECT_EQ(shielded->health, 100);
    EXPECT_EQ(enemy->health, 70);
    EXPECT_TRUE(OfKind('S').empty());
    // One blast for each shot, including the two that did no damage.
    EXPECT_EQ(OfKind('N').size(), 3u);
}

TEST_F(StepRules, TwoShotsAtOneTankBothDamageIt)
{
    Load({}, 1);
    Game::Object* target = PlayerTank(0, 6, 5, North, 1);
    // Both shots start at the same height and speed, so they reach the tank in the same step, and
    // x = 200 and x = 216 keep them clear of each other. Both hits must count: 100 - 30 - 30 = 40.
    Shot({6 * Cell + 8, 7 * Cell, 0}, North, 8, 0, 30);
    Shot({6 * Cell + 24, 7 * Cell, 0}, North, 8, 0, 30);
    Step(10);
    EXPECT_EQ(target->health, 40);
}

TEST_F(StepRules, ADestroyedPlayerTankLosesALifeAndLeavesABlastAndItsPoints)
{
    Load({}, 1);
    Game::Object* tank = PlayerTank(0, 6, 5, North, 1);
    Game::Object* label = game->AddObject("1", 4);
    label->parent = tank;
    tank->label = label;
    Shot({6 * Cell + 16, 7 * Cell, 0}, North, 8, 0, 100);
    int steps = 0;
    // Single steps, so that the loop ends right after the step that destroyed the tank. Step
    // clears the cues before each step, and the respawn time is measured from that very step, so
    // running on would spoil both checks below. The limit of 20 ends the loop if the tank
    // survives.
    while (game->players[0].tank != nullptr && steps < 20)
    {
        Step();
        ++steps;
    }
    ASSERT_TRUE(OfKind('A').empty());
    EXPECT_EQ(game->players[0].tank, nullptr);
    EXPECT_EQ(game->players[0].player.lives, 2);
    EXPECT_DOUBLE_EQ(game->players[0].player.respawn_time, game->StepTime() + 2.0);
    EXPECT_TRUE(Queued("blast"));
    EXPECT_EQ(OfKind('K').size(), 1u);
    EXPECT_EQ(NameOf(OfKind('K')[0]), "K500");
    Step();
    EXPECT_TRUE(OfKind('1').empty()); // the label went with its tank
}

TEST_F(StepRules, BonusShieldProtectsAndTheTakerStops)
{
    Load({}, 2);
    Game::Object* taker = PlayerTank(0, 5, 5, East, 0);
    Game::Object* bonus = game->AddObject("PSHLD", 7);
    bonus->box = game->CellBox(6, 5);
    bonus->box.center.x -= 17; // touched by the taker's first move
    bonus->expiry = 100;
    Hold(0, false, false, true, false);
    Step();
    EXPECT_TRUE(OfKind('P').empty());
    EXPECT_EQ(taker->speed, 0);
    // Taking a bonus undoes the move just as a wall does, so the taker stands exactly where it
    // began.
    EXPECT_EQ(taker->box, game->CellBox(5, 5));
    ASSERT_NE(taker->shield, nullptr);
    EXPECT_EQ(NameOf(taker->shield), "H0");
    EXPECT_EQ(taker->shield->parent, taker);
    EXPECT_DOUBLE_EQ(taker->shield->expiry, game->StepTime() + 30.0);
    EXPECT_TRUE(Queued("bonus"));
}

TEST_F(StepRules, ANewerShieldKeepsProtectingWhenTheOlderExpires)
{
    Load({}, 1);
    Game::Object* tank = PlayerTank(0, 6, 5, North, 1);
    Game::Object* older = game->AddObject("H0", 3);
    older->parent = tank;
    older->expiry = 0.5;
    Game::Object* newer = game->AddObject("H0", 3);
    newer->parent = tank;
    newer->expiry = 100;
    tank->shield = newer;
    // 40 steps are about 0.67 seconds, past the older shield's expiry at 0.5.
    Step(40); // the older one expires
    EXPECT_EQ(OfKind('H').size(), 1u);
    // Removing a shield may clear the tank's pointer only if it points to that shield. Clearing it
    // for the older one would leave the tank open to the shot below.
    EXPECT_EQ(tank->shield, newer);
    Shot({6 * Cell + 16, 7 * Cell, 0}, North, 8, 0, 30);
    Step(10);
    EXPECT_EQ(tank->health, 100);
}

// Each shield points to its tank through parent, so one left behind would point to a freed object.
// Both must go, even though the tank's own pointer names neither.
TEST_F(StepRules, BothShieldsGoWithTheirTank)
{
    Load({}, 1);
    Game::Object* tank = PlayerTank(0, 6, 5, North, 1);
    Game::Object* older = game->AddObject("H0", 3);
    older->parent = tank;
    older->expiry = 100;
    Game::Object* newer = game->AddObject("H0", 3);
    newer->parent = tank;
    newer->expiry = 100;
    tank->shield = nullptr; // unprotected, but both pictures still follow it
    Shot({6 * Cell + 16, 7 * Cell, 0}, North, 8, 0, 100);
    Step(10);
    EXPECT_TRUE(OfKind('A').empty());
    Step();
    EXPECT_TRUE(OfKind('H').empty());
}

TEST_F(StepRules, TwoTanksTouchingOneBonusBothTakeIt)
{
    Load({}, 2);
    Game::Object* a = PlayerTank(0, 5, 5, East);
    Game::Object* b = PlayerTank(1, 7, 5, West);
    // The bonus spans x from 192.5 to 223.5. One pixel brings a's right edge from 191.5 to 192.5
    // and b's left edge from 224.5 to 223.5, so the two tanks meet it in the same step.
    a->box.center.x += 1; // both touch the bonus with their first move
    b->box.center.x -= 1;
    Game::Object* bonus = game->AddObject("PSHLD", 7);
    bonus->box = game->CellBox(6, 5);
    bonus->expiry = 100;
    Hold(0, false, false, true, false);
    Hold(1, true, false, false, false);
    Step();
    EXPECT_TRUE(OfKind('P').empty());
    EXPECT_NE(a->shield, nullptr);
    EXPECT_NE(b->shield, nullptr);
    // Each taker gets a shield object of its own, as a shield has a single parent to follow.
    EXPECT_NE(a->shield, b->shield);
}

TEST_F(StepRules, AnEnemyTakingABonusLosesItsPath)
{
    Load({});
    PlayerTank(0, 0, 10, North);
    Game::Object* enemy = Tank(5, 5, East);
    // The cell next to the enemy, (6, 5), stands last and the farther one first.
    enemy->path = {{7, 5}, {6, 5}};
    enemy->speed = 1;
    Game::Object* bonus = game->AddObject("PGUN", 7);
    bonus->box = game->CellBox(6, 5);
    bonus->box.center.x -= 17;
    bonus->expiry = 100;
    Step();
    EXPECT_TRUE(OfKind('P').empty());
    EXPECT_EQ(enemy->box, game->CellBox(5, 5));
    // Planned again in the same step, now with other tanks counted.
    EXPECT_FALSE(enemy->path.empty());
}

TEST_F(StepRules, ObjectsLeavingTheFieldAreStoppedAtItsEdge)
{
    Load({});
    Game::Object* tank = PlayerTank(0, 0, 5, West);
    Hold(0, true, false, false, false);
    Step(20);
    EXPECT_GE(tank->box.Left(), 0.0f);
    EXPECT_EQ(tank->speed, 0);
    // The left edge starts at 1.5, so the first move of 8 pixels takes the shot over the border.
    // It ends in a blast, as a hit would.
    Shot({5, 100, 0}, West, 8);
    Step();
    EXPECT_TRUE(OfKind('S').empty());
    EXPECT_EQ(OfKind('N').size(), 1u);
}

TEST_F(StepRules, TheFirstHeldArrowInTheOrderLeftUpRightDownSteers)
{
    struct Case
    {
        bool left, up, right, down;
        Vec3 direction;
    };
    // The first three cases each hold two neighbours in the order, left over up, up over right and
    // right over down, which together fix the whole order.
    const Case cases[] = {
        {true, true, false, false, West},   {false, true, true, false, North}, {false, false, true, true, East},
        {false, false, false, true, South}, {true, true, true, true, West},
    };
    for (const Case& c : cases)
    {
        Load({});
        // A zero direction matches none of the four facings, so whichever arrow wins counts as a
        // change of facing.
        Game::Object* tank = PlayerTank(0, 6, 6, Vec3{0, 0, 0});
        Hold(0, c.left, c.up, c.right, c.down);
        Step();
        EXPECT_EQ(tank->direction, c.direction);
        EXPECT_FLOAT_EQ(tank->speed, 0.05f); // a new facing starts slowly
    }
}

TEST_F(StepRules, KeepingTheFacingAcceleratesAndLettingGoStops)
{
    Load({});
    Game::Object* tank = PlayerTank(0, 6, 6, North);
    Hold(0, false, true, false, false);
    Step();
    EXPECT_FLOAT_EQ(tank->speed, 0.25f);
    Step(10);
    // Six steps of 0.25 reach the top speed of 1.5. The eleven run so far would give 2.75 without
    // the limit.
    EXPECT_FLOAT_EQ(tank->speed, 1.5f);
    Hold(0, false, false, false, true); // a reversal is a change of facing too
    Step();
    EXPECT_FLOAT_EQ(tank->speed, 0.05f);
    Release(0);
    Step();
    EXPECT_EQ(tank->speed, 0);
    // Letting go takes away the speed at once but keeps the last facing.
    EXPECT_EQ(tank->direction, South);
}

TEST_F(StepRules, FireRespectsTheReload)
{
    Load({});
    Game::Object* tank = PlayerTank(0, 6, 6, North);
    tank->reload = 0.5;
    tank->next_shot = 0;
    Hold(0, false, false, false, false, true);
    int shots = 0;
    for (int i = 0; i < 60; ++i)
    {
        Step();
        // The cues are cleared before each step, so this counts the steps in which a shot was
        // fired. A third shot would fall due just after the 60 steps.
        shots += Queued("shot") ? 1 : 0;
    }
    EXPECT_EQ(shots, 2); // at 1/60 s and again 0.5 s later
}

TEST_F(StepRules, ShieldAndLabelRideOnTheirTankAndGoWithoutIt)
{
    Load({}, 1);
    Game::Object* tank = PlayerTank(0, 6, 5, East, 3);
    Game::Object* shield = game->AddObject("H0", 3);
    shield->parent = tank;
    shield->expiry = 100;
    tank->shield = shield;
    Game::Object* label = game->AddObject("3", 4);
    label->parent = tank;
    tank->label = label;
    Game::Object* stray_shield = game->AddObject("H0", 3); // no tank: gone in the next step
    stray_shield->expiry = 100;
    game->AddObject("7", 4);
    Hold(0, false, false, true, false);

    Step(3);
    EXPECT_EQ(OfKind('H').size(), 1u);
    EXPECT_EQ(OfKind('7').size(), 0u);
    EXPECT_GT(tank->box.center.x, 6 * Cell + 16);
    // Equal boxes after a move mean that the shield takes the tank's new place in the same step
    // and does not trail one move behind.
    EXPECT_EQ(shield->box, tank->box);
    EXPECT_EQ(shield->direction, tank->direction);
    EXPECT_EQ(shield->speed, tank->speed);
    // The label sits on the tank's top-left corner, an eighth of a cell each way.
    EXPECT_EQ(label->box.center, (Vec3{tank->box.Left(), tank->box.Top(), 0}));
    EXPECT_EQ(label->box.extents, (Vec3{4, 4, 0}));
}

TEST_F(StepRules, ScorePopupRisesAPixelEachStepUntilItsExpiry)
{
    Load({}, 1);
    Game::Object* tank = Tank(6, 6, North, 1);
    tank->health = 10;
    // The tank was placed by hand, so the count of living enemies is set by hand to match.
    game->enemies_alive = 1;
    // A shot without speed that starts inside the tank hits in the first step, which fixes the
    // popup's starting time and place.
    Shot(tank->box.center, North, 0, 0, 10);
    Step();
    ASSERT_EQ(OfKind('K').size(), 1u);
    Game::Object* popup = OfKind('K')[0];
    EXPECT_EQ(NameOf(popup), "K500");
    EXPECT_EQ(popup->box.center, game->CellBox(6, 6).center);
    EXPECT_EQ(popup->box.extents, (Vec3{8, 4, 0}));
    const double expiry = popup->expiry;
    EXPECT_DOUBLE_EQ(expiry, game->StepTime() + 3.0);
    Step(10);
    EXPECT_FLOAT_EQ(popup->box.center.y, 6 * Cell + 16 - 10);
    // Ticks are 100 ns, hence the factor 1e-7. The loop runs while one more step would still end
    // before the expiry, so it stops on the last step in which the popup must exist.
    while (game->StepTime() + DX::FixedStepTicks * 1e-7 < expiry)
        Step();
    EXPECT_EQ(OfKind('K').size(), 1u); // the last step before its expiry
    Step();
    EXPECT_TRUE(OfKind('K').empty());
}
