#pragma once
#include "game/FieldLimits.h"
#include "game/SpriteCommand.h"

#include <cstdint>
#include <optional>
#include <span>

// The size of a host's field as its picture shows it, for a guest that has no
// map of its own. Every cell of a field has a ground tile (layer 0) whose
// right and bottom edges are those of its cell, and a map sizes the viewport to
// the field and two panel columns of one cell on its right: the ground gives
// both the viewport and the cell. The picture comes from outside, so the
// result is held within the sizes a map can make.

/// A viewport and the size of its square cells, in viewport pixels.
struct FieldSize
{
    std::int32_t viewport_width = 0;
    std::int32_t viewport_height = 0;
    std::int32_t cell = 0;

    friend bool operator==(const FieldSize&, const FieldSize&) = default;
};

/// The field whose ground the lower sprite list draws: the cell from the
/// tiles of the first column (the nearest right edge), the field's right and
/// bottom edges from the farthest tiles. Empty when the list draws no ground.
std::optional<FieldSize> FieldFromPicture(std::span<const SpriteCommand> lower);
