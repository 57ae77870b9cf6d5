/*
 * Derives the size of the playing field from the ground sprites of a drawn picture; other layers
 * are ignored, and without ground there is no result.
 */
#include "game/FieldFromPicture.h"

#include <algorithm>
#include <limits>

namespace
{
/// The layer of the ground tiles.
constexpr unsigned GroundLayer = 0;
} // namespace

std::optional<FieldSize> FieldFromPicture(std::span<const SpriteCommand> lower)
{
    bool ground = false;
    std::int32_t nearest = std::numeric_limits<std::int32_t>::max();
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    for (const SpriteCommand& command : lower)
    {
        if (command.layer != GroundLayer)
            continue;
        ground = true;
        nearest = std::min(nearest, static_cast<std::int32_t>(command.right));
        right = std::max(right, static_cast<std::int32_t>(command.right));
        bottom = std::max(bottom, static_cast<std::int32_t>(command.bottom));
    }
    if (!ground)
        return std::nullopt;
    FieldSize field;
    // The smallest right edge is one cell's width when the first column starts at 0: edges 20, 40
    // ... 640 give a cell of 20 and a width of 640 plus PanelColumns times 20, before clamping.
    field.cell = std::clamp(nearest, 1, HighestViewport);
    field.viewport_width = std::clamp(right + PanelColumns * field.cell, 1, WidestViewport);
    field.viewport_height = std::clamp(bottom, 1, HighestViewport);
    return field;
}
