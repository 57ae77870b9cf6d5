#pragma once
#include <cstdint>

namespace AStar
{
/// A grid cell: x the column, y the row (row 0 at the top).
struct Vec2i
{
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Vec2i&, const Vec2i&) = default;
};
} // namespace AStar
