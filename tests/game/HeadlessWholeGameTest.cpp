// A whole single-player game without a window: a map file, a stream of key
// states, and every step checked for what must always hold.
#include "HeadlessGame.h"
#include "MapFolder.h"

#include "game/sheet/SpriteSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

namespace
{
// Windows virtual-key codes, used both for the scripted state and for the game's own keyboard.
constexpr unsigned Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28, Space = 0x20;

/// The keys held in step n: a fixed round of driving and firing.
DirectX::Keyboard::State ScriptedKeys(int n)
{
    // Each entry lasts 45 steps, so the round repeats after 8 x 45 = 360 steps.
    static constexpr unsigned route[] = {Up, Up, Left, Up, Right, Right, Down, Left};
    DirectX::Keyboard::State keys;
    // The 90-step cycle spans two entries: the first is held for all 45 steps, the second for 25
    // and then released for 20. In steps 45 to 69 Up is down, in 70 to 89 no direction is, so the
    // tank is also tested at rest.
    keys.Set(route[(n / 45) % std::size(route)], n % 90 < 70);
    // Fire is down for two steps in twenty (20 and 21, 40 and 41), which gives fresh presses
    // instead of one long hold.
    keys.Set(Space, n % 20 < 2);
    return keys;
}

struct Outcome
{
    // The start value only has to be the same in each run, since hashes are compared with each
    // other and never with a stored number.
    std::uint64_t picture_hash = 1469598103934665603ull;
    int steps = 0;
    bool over = false;
    // The most of each kind on the field at once.
    int enemy_tanks_seen = 0;
    int shots_seen = 0;
    int explosions_seen = 0;
    int bonuses_seen = 0;
};

// Folds one value into the running hash. The multiplication makes the order count, so the same
// sprites drawn in another order give another hash; unsigned overflow just wraps.
void Hash(std::uint64_t& hash, std::uint64_t value)
{
    hash = (hash ^ value) * 1099511628211ull;
}

Outcome Play(unsigned seed, int max_steps)
{
    MapFolder folder;
    folder.CopyFixture("skirmish.map");
    HeadlessGame h(1, "skirmish.map");
    Game& game = h.game;
    game.LoadMap();
    // Seeded after loading, so that the steps start from the same random sequence whatever loading
    // may have drawn.
    std::srand(seed);
    game.timer.fixed_mode = true;
    game.keyboard = std::make_unique<DirectX::Keyboard>();
    const auto sheet = std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt";
    // The sheet is optional: without it the same rules run and the same checks apply.
    if (std::filesystem::exists(sheet))
    {
        game.sprite_sheet = std::make_unique<SpriteSheet>();
        game.sprite_sheet->Load(sheet.wstring().c_str());
    }

    Outcome outcome;
    for (int n = 1; n <= max_steps && !game.game_over; ++n)
    {
        const DirectX::Keyboard::State keys = ScriptedKeys(n);
        // Writes released keys as well as held ones; otherwise a direction from an earlier leg
        // would stay down.
        for (unsigned vk = 0; vk < 256; ++vk)
            game.keyboard->SetKey(vk, keys.IsKeyDown(vk));
        // RunOneStep leaves old cues queued, so without this the order check and the hash would
        // mix the cues of several steps.
        game.sound_cues.clear();
        h.RunOneStep();
        outcome.steps = n;

        const auto by_layer = [](const SpriteCommand& a, const SpriteCommand& b) { return a.layer < b.layer; };
        EXPECT_TRUE(std::is_sorted(game.lower_sprites.begin(), game.lower_sprites.end(), by_layer)) << n;
        EXPECT_TRUE(std::is_sorted(game.upper_sprites.begin(), game.upper_sprites.end(), by_layer)) << n;
        // Strictly rising, so a sound may be queued at most once in a step.
        for (std::size_t i = 1; i < game.sound_cues.size(); ++i)
            EXPECT_LT(game.sound_cues[i - 1].sound, game.sound_cues[i].sound) << n;
        for (const SpriteCommand& command : game.lower_sprites)
            Hash(outcome.picture_hash, command.Bits());
        for (const SpriteCommand& command : game.upper_sprites)
            Hash(outcome.picture_hash, command.Bits());
        for (const SoundCue& cue : game.sound_cues)
            Hash(outcome.picture_hash, cue.Bits());

        const PlayerSlot& slot = game.players[0];
        if (IsObject(slot.tank))
        {
            // Looks the pointer up in the owning list by address, without reading through it.
            const bool listed = std::any_of(game.objects.begin(), game.objects.end(),
                                            [&](const auto& owned) { return owned.get() == slot.tank; });
            EXPECT_TRUE(listed) << "the slot names a freed tank in step " << n;
            EXPECT_EQ(slot.tank->owner, 1u);
        }
        EXPECT_LE(game.enemies_alive, game.enemy_limit);
        EXPECT_GE(game.enemies_alive, 0);

        // Collected in full before the checks, because a parent may stand later in the list than
        // its child.
        std::unordered_set<const Game::Object*> live;
        for (const auto& object : game.objects)
            live.insert(object.get());
        int enemy_tanks = 0, shots = 0, explosions = 0, bonuses = 0;
        for (const auto& object : game.objects)
        {
            // Owner 0 marks an enemy tank, while the tank of slot 0 has owner 1. Each comparison
            // adds 0 or 1.
            enemy_tanks += object->Kind() == 'A' && object->owner == 0;
            shots += object->Kind() == 'S';
            explosions += object->Kind() == 'N';
            bonuses += object->Kind() == 'P';
            if (object->parent != nullptr)
            {
                EXPECT_TRUE(live.count(object->parent)) << "a dangling parent in step " << n;
            }
        }
        outcome.enemy_tanks_seen = std::max(outcome.enemy_tanks_seen, enemy_tanks);
        outcome.shots_seen = std::max(outcome.shots_seen, shots);
        outcome.explosions_seen = std::max(outcome.explosions_seen, explosions);
        outcome.bonuses_seen = std::max(outcome.bonuses_seen, bonuses);
        // Walking the whole grid is the widest check, so it runs in every thirtieth step only.
        if (n % 30 == 0)
        {
            for (const auto& cell : game.grid)
                for (const Game::Object* listed : cell)
                {
                    EXPECT_TRUE(live.count(listed)) << "the grid names a freed object in step " << n;
                }
        }
    }
    outcome.over = game.game_over;
    return outcome;
}
} // namespace

TEST(HeadlessWholeGame, PlaysFromAMapFileAndAStreamOfKeyStates)
{
    // At most 10,800 steps; the game may end sooner, but not within the first 600.
    const Outcome outcome = Play(2024, 60 * 180);
    EXPECT_GT(outcome.steps, 600) << "ended early";
    EXPECT_GT(outcome.enemy_tanks_seen, 0);
    EXPECT_GT(outcome.shots_seen, 1);
    EXPECT_GT(outcome.explosions_seen, 0);
    EXPECT_GT(outcome.bonuses_seen, 0);
    EXPECT_TRUE(outcome.over || outcome.steps == 60 * 180);
}

TEST(HeadlessWholeGame, TheSameSeedAndKeysGiveTheSameGame)
{
    // Each call has its own folder and game and seeds again, so equal hashes mean equal sprites
    // and cues, in equal order, over the whole run.
    const Outcome first = Play(99, 60 * 40);
    const Outcome second = Play(99, 60 * 40);
    EXPECT_EQ(first.steps, second.steps);
    EXPECT_EQ(first.picture_hash, second.picture_hash);
}
