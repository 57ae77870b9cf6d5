#pragma once
#include <cstdint>

class Game;

// The most that one state of a hosted game can hold in play: the level's own
// sprites as built, the side panel, and the most that play can add at once
// (tanks with their labels and shields, spawn stars, shots, explosions,
// pop-ups, bonuses, banners, sound cues and messages), each worked out from
// the map's figures and the rules' own constants. A state holds 65,535 bytes;
// a host whose lists outgrew that would have to send its guests a cut picture.
struct StateBudget
{
    std::uint64_t lower = 0; ///< lower sprites: ground, tiles, headquarters, panel
    std::uint64_t upper = 0; ///< upper sprites: forest and what play adds
    std::uint64_t cues = 0;
    std::uint64_t texts = 0;

    /// The StateBuffer of these lists: four lengths, four header slots and the elements.
    std::uint64_t Bytes() const;
};

/// Counts beyond any state: what a map leaves unbounded (shots that never
/// fly, bonuses that never expire) counts as this many.
inline constexpr std::uint64_t UnboundedCount = 1'000'000'000'000'000;

/// The worst case of a game whose level is built and whose map is read.
StateBudget WorstState(const Game& game);
