#include "game/AStar.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace AStar
{
namespace
{
constexpr std::uint32_t StepCost = 10;

// Cell -> node index, one entry per grid cell. A search starts by bumping the
// generation instead of wiping the entries, so clearing is free; an entry of
// an older generation is a cell this search has not met.
class CellTable
{
public:
    /// Readies the table for a search over a grid of `columns` x `rows` cells.
    void Reset(std::int32_t columns, std::int32_t rows)
    {
        const std::size_t cells =
            static_cast<std::size_t>(std::max(columns, 0)) * static_cast<std::size_t>(std::max(rows, 0));
        columns_ = columns;
        rows_ = rows;
        if (entries_.size() != cells)
        {
            entries_.assign(cells, Entry{});
            generation_ = 0;
        }
        if (++generation_ == 0) // wrapped: old stamps could look current
        {
            std::fill(entries_.begin(), entries_.end(), Entry{});
            generation_ = 1;
        }
    }

    /// The entry index of a cell inside the grid, -1 for one outside.
    std::int64_t IndexOf(Vec2i cell) const
    {
        if (cell.x < 0 || cell.y < 0 || cell.x >= columns_ || cell.y >= rows_)
            return -1;
        return static_cast<std::int64_t>(cell.y) * columns_ + cell.x;
    }

    /// The node stored at an entry index, or -1.
    std::int32_t Find(std::int64_t index) const
    {
        const Entry& entry = entries_[static_cast<std::size_t>(index)];
        return entry.generation == generation_ ? entry.node : -1;
    }

    void Insert(std::int64_t index, std::int32_t node)
    {
        entries_[static_cast<std::size_t>(index)] = {node, generation_};
    }

private:
    struct Entry
    {
        std::int32_t node = -1;
        std::uint32_t generation = 0;
    };

    std::vector<Entry> entries_;
    std::int32_t columns_ = 0;
    std::int32_t rows_ = 0;
    std::uint32_t generation_ = 0;
};

// An open node as the heap sees it, packed into one integer whose order is the
// order of expansion: the sum in the high half, so the smallest sum comes
// first, and the node's index turned over in the low half, so that among equal
// sums the node opened last comes first (node indices grow in opening order).
// One integer comparison per heap step, and no branch on the tie. A node whose
// cost improved is pushed again; its older entry is recognised as stale by its sum.
using OpenEntry = std::uint64_t;

OpenEntry OpenEntryOf(std::uint32_t sum, std::int32_t node)
{
    return (OpenEntry{sum} << 32) | (0xFFFFFFFFu - static_cast<std::uint32_t>(node));
}
std::uint32_t SumOf(OpenEntry entry)
{
    return static_cast<std::uint32_t>(entry >> 32);
}
std::int32_t NodeOf(OpenEntry entry)
{
    return static_cast<std::int32_t>(0xFFFFFFFFu - static_cast<std::uint32_t>(entry));
}

// The heap keeps its smallest entry on top.
using ExpandsLater = std::greater<OpenEntry>;

struct Workspace
{
    std::vector<Map2D::Node> nodes;
    std::vector<OpenEntry> open;
    CellTable cells;
};

Workspace& ThreadWorkspace()
{
    thread_local Workspace workspace;
    return workspace;
}

std::uint32_t Sum(const Map2D::Node& node)
{
    return node.cost + node.estimate;
}
} // namespace

std::uint32_t ManhattanCost(Vec2i a, Vec2i b)
{
    const auto dx = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(a.x) - b.x));
    const auto dy = static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(a.y) - b.y));
    return StepCost * (dx + dy);
}

Map2D::Map2D(Heuristic heuristic_, BlockedTest is_blocked_, Vec2i size_)
    : heuristic(std::move(heuristic_)), is_blocked(std::move(is_blocked_)), size(size_)
{
}

std::vector<Vec2i> Map2D::SearchPath(Vec2i start, Vec2i goal) const
{
    std::vector<Vec2i> path;
    SearchPath(start, goal, path);
    return path;
}

void Map2D::SearchPath(Vec2i start, Vec2i goal, std::vector<Vec2i>& path) const
{
    Workspace& w = ThreadWorkspace();
    std::vector<Node>& nodes = w.nodes;
    std::vector<OpenEntry>& open = w.open;
    nodes.clear();
    open.clear();
    w.cells.Reset(size.x, size.y);

    // A start outside the grid has no entry: no neighbour can lead back to it.
    nodes.push_back(Node{0, 0, start, -1, false});
    if (const std::int64_t index = w.cells.IndexOf(start); index >= 0)
        w.cells.Insert(index, 0);
    open.push_back(OpenEntryOf(0, 0));

    std::int32_t current = 0;
    while (!open.empty())
    {
        std::pop_heap(open.begin(), open.end(), ExpandsLater{});
        const OpenEntry entry = open.back();
        open.pop_back();
        if (nodes[NodeOf(entry)].closed || Sum(nodes[NodeOf(entry)]) != SumOf(entry))
            continue; // superseded by a cheaper way to the same node

        current = NodeOf(entry);
        const Vec2i cell = nodes[current].cell;
        if (cell == goal)
            break;
        nodes[current].closed = true;

        const std::uint32_t cost = nodes[current].cost + StepCost;
        for (const Vec2i direction : directions)
        {
            const Vec2i next{cell.x + direction.x, cell.y + direction.y};
            const std::int64_t index = w.cells.IndexOf(next);
            if (index < 0)
                continue; // outside the grid: blocked
            const std::int32_t known = w.cells.Find(index);
            if (known >= 0 && nodes[known].closed)
                continue;
            // A known open cell passed the test when it was opened.
            if (known < 0 && is_blocked(next))
                continue;
            if (known >= 0)
            {
                Node& node = nodes[known];
                if (cost < node.cost)
                {
                    node.cost = cost;
                    node.parent = current;
                    open.push_back(OpenEntryOf(Sum(node), known));
                    std::push_heap(open.begin(), open.end(), ExpandsLater{});
                }
                continue;
            }
            const auto node = static_cast<std::int32_t>(nodes.size());
            nodes.push_back(Node{cost, heuristic(next, goal), next, current, false});
            w.cells.Insert(index, node);
            open.push_back(OpenEntryOf(Sum(nodes.back()), node));
            std::push_heap(open.begin(), open.end(), ExpandsLater{});
        }
    }

    path.clear();
    for (std::int32_t n = current; n >= 0; n = nodes[n].parent)
        path.push_back(nodes[n].cell);
}
} // namespace AStar
