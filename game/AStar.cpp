#include "game/AStar.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace AStar
{
namespace
{
constexpr std::uint32_t StepCost = 10;

// Cell -> node index, open addressing with linear probing. A search starts by
// bumping the generation instead of wiping the slots, so clearing is free.
class CellTable
{
public:
    void Reset()
    {
        count_ = 0;
        if (++generation_ == 0) // wrapped: old stamps could look current
        {
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
        if (slots_.empty())
            slots_.resize(1024);
    }

    /// The node index stored for `cell`, or -1.
    std::int32_t Find(Vec2i cell) const
    {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = Hash(cell) & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_)
                return -1;
            if (slot.cell == cell)
                return slot.node;
        }
    }

    /// Stores a cell that is not in the table yet.
    void Insert(Vec2i cell, std::int32_t node, const std::vector<Map2D::Node>& nodes)
    {
        if (2 * (count_ + 1) > slots_.size())
            Grow(nodes);
        Place(cell, node);
        ++count_;
    }

private:
    struct Slot
    {
        Vec2i cell;
        std::int32_t node = -1;
        std::uint32_t generation = 0;
    };

    static std::size_t Hash(Vec2i cell)
    {
        std::uint32_t h = static_cast<std::uint32_t>(cell.x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(cell.y) * 0x85EBCA77u;
        h ^= h >> 15;
        return h;
    }

    void Place(Vec2i cell, std::int32_t node)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = Hash(cell) & mask;
        while (slots_[i].generation == generation_)
            i = (i + 1) & mask;
        slots_[i] = {cell, node, generation_};
    }

    // Every node of the running search is in the table, so they are its contents.
    void Grow(const std::vector<Map2D::Node>& nodes)
    {
        slots_.assign(slots_.size() * 2, Slot{});
        generation_ = 1;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            Place(nodes[n].cell, static_cast<std::int32_t>(n));
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::uint32_t generation_ = 0;
};

// An open node as the heap sees it: a node whose cost improved is pushed again
// and its older entry is recognised as stale by its sum.
struct OpenEntry
{
    std::uint32_t sum;
    std::int32_t node; // node indices grow in opening order
};

// Heap order: the smallest sum on top, among equal sums the node opened last.
// A function object rather than a function: the heap algorithms inline it,
// where through a function pointer they called it for every comparison.
struct ExpandsLater
{
    bool operator()(const OpenEntry& a, const OpenEntry& b) const
    {
        return a.sum != b.sum ? a.sum > b.sum : a.node < b.node;
    }
};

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

Map2D::Map2D(Heuristic heuristic_, BlockedTest is_blocked_)
    : heuristic(std::move(heuristic_)), is_blocked(std::move(is_blocked_))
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
    w.cells.Reset();

    nodes.push_back(Node{0, 0, start, -1, false});
    w.cells.Insert(start, 0, nodes);
    open.push_back({0, 0});

    std::int32_t current = 0;
    while (!open.empty())
    {
        std::pop_heap(open.begin(), open.end(), ExpandsLater{});
        const OpenEntry entry = open.back();
        open.pop_back();
        if (nodes[entry.node].closed || Sum(nodes[entry.node]) != entry.sum)
            continue; // superseded by a cheaper way to the same node

        current = entry.node;
        const Vec2i cell = nodes[current].cell;
        if (cell == goal)
            break;
        nodes[current].closed = true;

        const std::uint32_t cost = nodes[current].cost + StepCost;
        for (const Vec2i direction : directions)
        {
            const Vec2i next{cell.x + direction.x, cell.y + direction.y};
            const std::int32_t known = w.cells.Find(next);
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
                    open.push_back({Sum(node), known});
                    std::push_heap(open.begin(), open.end(), ExpandsLater{});
                }
                continue;
            }
            const auto index = static_cast<std::int32_t>(nodes.size());
            nodes.push_back(Node{cost, heuristic(next, goal), next, current, false});
            w.cells.Insert(next, index, nodes);
            open.push_back({Sum(nodes.back()), index});
            std::push_heap(open.begin(), open.end(), ExpandsLater{});
        }
    }

    path.clear();
    for (std::int32_t n = current; n >= 0; n = nodes[n].parent)
        path.push_back(nodes[n].cell);
}
} // namespace AStar
