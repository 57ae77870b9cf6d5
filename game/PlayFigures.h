#pragma once
#include <cstddef>
#include <cstdint>

// How long the things play makes last and how many sprites the side panel
// draws. The rules use these, and so does the bound on what a hosted game's
// state can hold (StateBudget.h): a change here changes both.

/// A spawn star turns into its tank after this long (or waits on).
inline constexpr double StarLifetime = 1.0;
/// The shield a new tank wears.
inline constexpr double SpawnShieldLifetime = 3.0;
/// The shield a "PSHLD" bonus gives.
inline constexpr double BonusShieldSeconds = 30.0;
/// The rising score pop-up of a removed tile or tank.
inline constexpr double ScorePopupSeconds = 3.0;
/// A computer tank's message on the screen.
inline constexpr double EnemyMessageLifetime = 5.0;
/// The "start" cue is queued in every step before this step time.
inline constexpr double StartCueSeconds = 3.0;
/// States keep going out this long after the last step that was not over, so
/// guests see the end of the game before the session stops.
inline constexpr double StopDelaySeconds = 5.0;

/// An explosion's frame moves on every ExplosionPeriod steps; it is gone once
/// it has reached its last of ExplosionFrames.
inline constexpr std::uint32_t ExplosionPeriod = 30;
inline constexpr std::uint32_t ExplosionFrames = 3;

/// The side panel: one reserve icon per queued enemy up to PanelIcons, four
/// sprites per active player (number, "PLR", tank icon, lives), then the flag
/// and the two digits below it.
inline constexpr std::size_t PanelIcons = 20;
inline constexpr std::size_t PanelSpritesPerPlayer = 4;
inline constexpr std::size_t PanelClosingSprites = 3;

inline constexpr std::size_t PanelSprites(std::size_t players)
{
    return PanelIcons + PanelSpritesPerPlayer * players + PanelClosingSprites;
}

/// Layers 0, 1 and 10 (ground, tiles, panel) go to the lower list, the rest to the upper.
inline constexpr bool InLowerList(std::uint64_t layer)
{
    return layer == 0 || layer == 1 || layer == 10;
}
