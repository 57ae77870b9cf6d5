#include "game/StateBudget.h"

#include "game/Game.h"
#include "game/MessageText.h"
#include "game/PlayFigures.h"
#include "game/SoundCue.h"
#include "game/SpriteCommand.h"
#include "game/StandardSounds.h"
#include "game/StateRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
// Counts in steps are worked out in double precision, so that map figures of
// any size (or none that is a number) give a count and never overflow.
constexpr double Unbounded = static_cast<double>(UnboundedCount);
constexpr double StepSeconds = static_cast<double>(DX::FixedStepTicks) / static_cast<double>(DX::TicksPerSecond);

/// The most steps in which something that lasts `seconds` is there.
double StepsLasting(double seconds)
{
    if (!(seconds < Unbounded * StepSeconds))
        return Unbounded; // also a lifetime that is not a number: it never ends
    return std::ceil(std::max(seconds, 0.0) / StepSeconds) + 1;
}

/// The fewest steps between two events at least `seconds` apart; at least one,
/// since each happens once per step at most.
double StepsApart(double seconds)
{
    if (!(seconds >= StepSeconds))
        return 1;
    return std::floor(seconds / StepSeconds);
}

/// The most events at least `period` steps apart within `window` steps.
double Occurrences(double window, double period)
{
    if (window >= Unbounded)
        return Unbounded; // what never ends keeps coming
    return std::min(Unbounded, std::ceil(window / period) + 1);
}

/// Steps an explosion is drawn at most: until its counter reaches the last frame.
constexpr double ExplosionSteps = static_cast<double>(ExplosionPeriod) * (ExplosionFrames - 1);

/// How often a tank may fire and how long its shots may fly, in steps.
struct Fire
{
    double period = Unbounded; ///< steps between two shots at least
    double flight = 0;         ///< steps a shot is on the field at most

    /// The worse of both figures: a place whose tanks come from several records.
    void Take(const Fire& other)
    {
        period = std::min(period, other.period);
        flight = std::max(flight, other.flight);
    }
};

/// A tank's fire: once a step at most, and its shots fly straight along an
/// axis until they hit or leave the field.
Fire FireOf(double reload, float shot_speed, double field_pixels)
{
    Fire fire;
    fire.period = StepsApart(reload);
    fire.flight =
        shot_speed > 0 ? std::min(Unbounded, std::ceil(field_pixels / static_cast<double>(shot_speed)) + 1) : Unbounded;
    return fire;
}

/// The upper sprites of one place for a tank at a time (a player's slot, or
/// one of the enemies the limit lets onto the field) at their worst: the tank
/// with its label and spawn shield (its star stands in for them while it
/// waits), its shots in flight, the explosions of the shots that ended within
/// an explosion's life, and the explosions and pop-ups of earlier tanks of the
/// place. A place's next tank comes from a star, so the shots of two of its
/// tanks are at least a star's life apart, and so are their deaths.
double PlaceSprites(const Fire& fire)
{
    const double star = StepsApart(StarLifetime);
    const double period = std::min(fire.period, star);
    const double shots = Occurrences(fire.flight, period);
    const double shot_explosions = Occurrences(fire.flight + ExplosionSteps, period);
    const double deaths = Occurrences(ExplosionSteps, star) + Occurrences(StepsLasting(ScorePopupSeconds), star);
    return 3 + shots + shot_explosions + deaths;
}

std::uint64_t Count(double value)
{
    return static_cast<std::uint64_t>(std::min(value, Unbounded));
}
} // namespace

std::uint64_t StateBudget::Bytes() const
{
    return 2 * StateRecordCount + sizeof(SpriteCommand) * (2 + lower + upper) + sizeof(SoundCue) * (1 + cues) +
           sizeof(MessageText) * (1 + texts);
}

StateBudget WorstState(const Game& game)
{
    StateBudget budget;
    // The level as built. A tile that breaks leaves at most one pop-up in its
    // place, so broken tiles never add to the count.
    for (const auto& object : game.objects)
        ++(InLowerList(static_cast<std::uint64_t>(object->layer) & 0xF) ? budget.lower : budget.upper);

    const auto players = static_cast<std::size_t>(
        std::clamp<std::int32_t>(game.player_records, 0, static_cast<std::int32_t>(game.players.size())));
    budget.lower += PanelSprites(players);

    const double field_pixels =
        static_cast<double>(std::max(game.world_width * game.cell_width, game.world_height * game.cell_height) +
                            std::max(game.cell_width, game.cell_height));
    double upper = 0;
    for (std::size_t i = 0; i < players; ++i)
    {
        const Game::Player& player = game.players[i].player;
        upper += PlaceSprites(FireOf(player.reload, player.shot_speed, field_pixels));
    }
    // The enemies on the field at once are the limit's worth of the queue.
    // Each place sees tanks of any of its records one after the other, so
    // every place is counted with the quickest fire and the longest flight.
    const std::size_t enemies =
        std::min(static_cast<std::size_t>(std::max(game.enemy_limit, 0)), game.enemy_queue.size());
    Fire enemy_fire;
    std::size_t messages = 0;
    for (const EnemyRecord& record : game.enemy_queue)
    {
        enemy_fire.Take(FireOf(record.reload, record.shot_speed, field_pixels));
        messages += record.message[0] != 0 ? 1 : 0;
    }
    if (enemies > 0)
        upper += PlaceSprites(enemy_fire) * static_cast<double>(enemies);

    // Bonuses come at spawn checks, and every tank touching one takes a shield from it.
    if (game.bonus_interval > 0)
    {
        const double period = std::max<double>(SpawnCheckInterval, StepsApart(game.bonus_interval));
        upper += Occurrences(StepsLasting(game.bonus_lifetime), period);
        upper += Occurrences(StepsLasting(BonusShieldSeconds), period) * static_cast<double>(players + enemies);
    }
    // "GOVER", and a "PAUSE" for every pause begun while the ended game still
    // sends (every second step at most: a pause also has to end).
    upper += 1 + Occurrences(StepsLasting(StopDelaySeconds), 2);
    budget.upper += Count(upper);

    // One cue per sound after a step's sort; before that, steps that end early
    // (paused, over) in the first seconds queue "start" again each.
    budget.cues = StandardSounds.size() + Count(StepsLasting(StartCueSeconds));
    // A message comes with a tank from a star: those made within a message's
    // life, and those that were still waiting when it began.
    if (enemies > 0)
        budget.texts = std::min<std::uint64_t>(
            messages, Count(Occurrences(StepsLasting(EnemyMessageLifetime), SpawnCheckInterval)) + enemies);
    return budget;
}
