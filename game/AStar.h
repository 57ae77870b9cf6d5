#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace AStar
{
/// A grid cell: x the column, y the row (row 0 at the top).
struct Vec2i
{
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const Vec2i&, const Vec2i&) = default;
};

/// 10 per step along the axes: the estimate that matches a step cost of 10.
std::uint32_t ManhattanCost(Vec2i a, Vec2i b);

/// One A* search over a grid of unit steps (cost 10 each) in four directions.
///
/// The result is fixed by the rules of the search, not by its data structures:
/// the open node with the smallest cost + estimate is expanded next, among equal
/// sums the one opened last; a node whose cost improves keeps its place in the
/// opening order; neighbours are tried down, right, up, left. The lists behind
/// it are a heap and a table with one entry per grid cell, kept per thread and
/// reused, so a search in steady use allocates nothing beyond its result, and
/// its work grows with the cells it expands, not with a hash's probing.
class Map2D
{
public:
    using Heuristic = std::function<std::uint32_t(Vec2i, Vec2i)>;
    using BlockedTest = std::function<bool(Vec2i)>;

    /// A search node; `parent` indexes the node it was reached from (-1 for the start).
    struct Node
    {
        std::uint32_t cost = 0;     ///< from the start, 10 per step
        std::uint32_t estimate = 0; ///< heuristic to the goal; 0 for the start
        Vec2i cell;
        std::int32_t parent = -1;
        bool closed = false;
    };

    /// Step directions in trial order: down, right, up, left.
    static constexpr std::array<Vec2i, 4> directions{{{0, 1}, {1, 0}, {0, -1}, {-1, 0}}};

    /// Searches the grid of `size.x` columns and `size.y` rows: every cell
    /// outside it is blocked, and `is_blocked` is asked only about cells inside.
    /// `is_blocked` must give one answer per cell for the length of a search.
    Map2D(Heuristic heuristic, BlockedTest is_blocked, Vec2i size);

    /// The chain from the goal (or, when it cannot be reached, the last cell
    /// expanded) back to the start: that cell first, the start last, never empty.
    /// The start cell itself is never tested for being blocked, and may lie
    /// outside the grid.
    std::vector<Vec2i> SearchPath(Vec2i start, Vec2i goal) const;

    /// The same, written into `path` so that its storage is reused.
    void SearchPath(Vec2i start, Vec2i goal, std::vector<Vec2i>& path) const;

    Heuristic heuristic;
    BlockedTest is_blocked;
    Vec2i size; ///< columns and rows of the grid searched
};
} // namespace AStar
