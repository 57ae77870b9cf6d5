/*
 * Checks the parts of the game that work without running a step: the defaults after construction,
 * key predicates, sound lookup, object names, popups, shots, marker pointers and box geometry.
 * Each test builds its own headless game or bare object, calls one operation and compares the
 * resulting fields with numbers worked out by hand. Tests that need a tank place one through a
 * shared helper and then set the fields that the operation reads. Objects belong to the game's
 * list, so the raw pointers used here last no longer than that game.
 */
#include "HeadlessGame.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Name(const Game::Object& object)
{
    return object.name.data();
}

// The facing letter is passed apart from the direction, because a tank with a zero direction still
// has a facing in its name, and a shot takes its own letter from there.
Game::Object* AddTank(Game& game, Vec3 center, Vec3 direction, char facing)
{
    Game::Object* tank = game.AddObject(std::string("A00") + facing + "0", 2);
    tank->box.center = center;
    tank->box.extents = {15.5f, 15.5f, 0};
    tank->direction = direction;
    return tank;
}
} // namespace

TEST(WorldModel, ConstructorGivesTheDefaultsAGuestKeeps)
{
    HeadlessGame h(3);
    const Game& game = h.game;
    // There are ten slots whatever the number of participants; three of them are active here.
    EXPECT_EQ(game.players.size(), 10u);
    EXPECT_EQ(game.active_players, 3);
    EXPECT_EQ(game.cell_width, 32u);
    EXPECT_EQ(game.cell_height, 32u);
    EXPECT_EQ(game.world_width, 13u);
    EXPECT_EQ(game.world_height, 14u);
    EXPECT_EQ(game.viewport_width, 480);
    EXPECT_EQ(game.viewport_height, 448);
    EXPECT_EQ(game.enemy_limit, 5);
    EXPECT_EQ(game.bonus_interval, -1.0);
    EXPECT_EQ(game.bonus_lifetime, 3.0);
    EXPECT_TRUE(game.objects.empty());
    for (const PlayerSlot& slot : game.players)
    {
        EXPECT_EQ(slot.tank, nullptr);
        EXPECT_EQ(slot.player.lives, 0);
        EXPECT_EQ(slot.player.tank[0], 0);
    }
}

TEST(WorldModel, ParticipantCountKeepsItsLow32Bits)
{
    // 2^32 + 2 has the low 32 bits 2, so the high bit is dropped without an error.
    HeadlessGame h((std::uint64_t{1} << 32) + 2);
    EXPECT_EQ(h.game.active_players, 2);
}

TEST(WorldModel, KeyPredicatesReadOneBitEach)
{
    HeadlessGame h;
    struct Case
    {
        int byte;
        std::uint8_t value;
        bool up, down, left, right, fire;
    };
    const Case cases[] = {
        {4, 0x00, false, false, false, false, false}, {4, 0x40, true, false, false, false, false},
        {5, 0x01, false, true, false, false, false},  {4, 0x20, false, false, true, false, false},
        {4, 0x80, false, false, false, true, false},  {4, 0x01, false, false, false, false, true},
        {4, 0xFF, true, false, true, true, true},
    };
    for (const PlayerSlot& slot : h.game.players)
        for (const Case& c : cases)
        {
            DirectX::Keyboard::State keys;
            keys.bytes[c.byte] = c.value;
            EXPECT_EQ(slot.player.up(&keys), c.up);
            EXPECT_EQ(slot.player.down(&keys), c.down);
            EXPECT_EQ(slot.player.left(&keys), c.left);
            EXPECT_EQ(slot.player.right(&keys), c.right);
            EXPECT_EQ(slot.player.fire(&keys), c.fire);
        }
}

TEST(WorldModel, FindSoundUsesTheLoadOrderAndFallsBackToStart)
{
    HeadlessGame h;
    EXPECT_EQ(h.game.FindSound("start"), 0u);
    EXPECT_EQ(h.game.FindSound("running"), 1u);
    EXPECT_EQ(h.game.FindSound("shot"), 2u);
    EXPECT_EQ(h.game.FindSound("success"), 7u);
    // An unknown name gives index 0, the same as "start", so a caller cannot tell the two apart.
    EXPECT_EQ(h.game.FindSound("no such sound"), 0u);
}

TEST(WorldModel, ObjectNamesKeepAtMostFiveCharacters)
{
    Game::Object object;
    object.SetName("PSHLDX");
    EXPECT_EQ(Name(object), "PSHLD");
    EXPECT_EQ(object.name[5], 0);
    // A shorter name after a longer one must end right after its last character, or the rest of
    // "PSHLD" would show through.
    object.SetName("q");
    EXPECT_EQ(Name(object), "q");
    EXPECT_EQ(object.name[1], 0);
}

TEST(WorldModel, ScorePopupOnlyForObjectsWithPoints)
{
    HeadlessGame h;
    Game::Object* tank = AddTank(h.game, {100, 200, 0}, {1, 0, 0}, 'E');
    // The result is true even when no popup is made, so it does not tell whether one was. The
    // object count does.
    EXPECT_TRUE(h.game.SpawnScorePopup(tank));
    EXPECT_EQ(h.game.objects.size(), 1u);

    tank->points = '2';
    EXPECT_TRUE(h.game.SpawnScorePopup(tank));
    ASSERT_EQ(h.game.objects.size(), 2u);
    const Game::Object& popup = *h.game.objects.back();
    // The points character becomes the first digit: '2' gives K200.
    EXPECT_EQ(Name(popup), "K200");
    EXPECT_EQ(popup.layer, 7);
    EXPECT_EQ(popup.box.center, (Vec3{100, 200, 0}));
    EXPECT_EQ(popup.box.extents, (Vec3{8, 4, 0}));
    EXPECT_EQ(popup.direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(popup.speed, 1.0f);
    EXPECT_DOUBLE_EQ(popup.expiry, h.game.StepTime() + 3.0);
}

TEST(WorldModel, ShotStartsHalfAPixelBeyondTheTankEdge)
{
    struct Case
    {
        Vec3 direction;
        char facing;
        Vec3 center;
        const char* name;
    };
    const Case cases[] = {
        {{1, 0, 0}, 'E', {116, 200, 0}, "SE"}, {{0, -1, 0}, 'N', {100, 184, 0}, "SN"},
        {{-1, 0, 0}, 'W', {84, 200, 0}, "SW"}, {{0, 1, 0}, 'S', {100, 216, 0}, "SS"},
        {{0, 0, 0}, 'N', {100, 200, 0}, "SN"}, // no direction: stays at the tank's centre
    };
    for (const Case& c : cases)
    {
        HeadlessGame h;
        Game::Object* tank = AddTank(h.game, {100, 200, 0}, c.direction, c.facing);
        tank->owner = 3;
        tank->team = 4;
        tank->shot_speed = 6;
        tank->damage = 70;
        h.game.Fire(tank);
        ASSERT_EQ(h.game.objects.size(), 2u);
        const Game::Object& shot = *h.game.objects.back();
        EXPECT_EQ(Name(shot), c.name);
        EXPECT_EQ(shot.layer, 5);
        EXPECT_EQ(shot.box.center, c.center) << c.name;
        EXPECT_EQ(shot.box.extents, (Vec3{3.5f, 3.5f, 0}));
        EXPECT_EQ(shot.direction, c.direction);
        EXPECT_EQ(shot.owner, 3u);
        EXPECT_EQ(shot.team, 4);
        EXPECT_EQ(shot.speed, 6.0f);
        EXPECT_EQ(shot.damage, 70);
        // The shot knows its shooter by owner and team, not by a pointer, so it does not depend on
        // the tank staying alive.
        EXPECT_EQ(shot.parent, nullptr);
        ASSERT_EQ(h.game.sound_cues.size(), 1u);
        EXPECT_EQ(h.game.sound_cues[0], MakeSoundCue(2, true));
    }
}

// The markers are special pointer values with no object behind them, such as 1 or all bits set.
// IsObject must be asked before such a pointer is followed.
TEST(WorldModel, MarkersAreNeverObjects)
{
    EXPECT_FALSE(IsObject(nullptr));
    EXPECT_FALSE(IsObject(PendingTank));
    EXPECT_FALSE(IsObject(CollisionOutside));
    EXPECT_FALSE(IsObject(CollisionBlocked));
    Game::Object object;
    EXPECT_TRUE(IsObject(&object));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(CollisionBlocked), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(PendingTank), ~std::uintptr_t{0});
}

TEST(WorldModel, CellBoxIsHalfAPixelInsideTheCell)
{
    HeadlessGame h;
    // The centre is (2 * 32 + 16, 3 * 32 + 16). Since touching counts as intersecting, the half
    // pixel left free on each side keeps boxes in neighbouring cells apart.
    const Box box = h.game.CellBox(2, 3);
    EXPECT_EQ(box.center, (Vec3{80, 112, 0}));
    EXPECT_EQ(box.extents, (Vec3{15.5f, 15.5f, 0}));
}

TEST(Box, TouchingBoxesIntersect)
{
    const Box a{{0, 0, 0}, {1, 1, 0}};
    // The edges meet at x = 1, which counts as a hit; a gap of 0.01 does not.
    EXPECT_TRUE(a.Intersects(Box{{2, 0, 0}, {1, 1, 0}}));
    EXPECT_FALSE(a.Intersects(Box{{2.01f, 0, 0}, {1, 1, 0}}));
    // Sharing the outer edge still counts as inside. Widening the box to 1.5 puts its left edge at
    // -0.5, which is outside.
    EXPECT_TRUE((Box{{1, 1, 0}, {1, 1, 0}}).Inside(Box{{2, 2, 0}, {2, 2, 0}}));
    EXPECT_FALSE((Box{{1, 1, 0}, {1.5f, 1, 0}}).Inside(Box{{2, 2, 0}, {2, 2, 0}}));
}
