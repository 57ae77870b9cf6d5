/*
 * Repeatedly expands the open node with the lowest cost plus estimate until the goal is picked or
 * no node is left, then follows parent links back to the start. Shared ownership keeps each parent
 * alive for as long as a child points to it.
 */
#pragma once
// The path search in its plainest form: linear open and closed lists of
// reference-counted nodes. The game's search must give exactly its results;
// tests and the benchmark compare the two.
#include "game/AStar.h"

#include <memory>

namespace AStarReference
{
struct Node
{
    Node(AStar::Vec2i cell_, std::shared_ptr<Node> parent_) : cell(cell_), parent(std::move(parent_)) {}
    std::uint32_t cost = 0;
    std::uint32_t estimate = 0;
    AStar::Vec2i cell;
    std::shared_ptr<Node> parent;
};

inline std::vector<AStar::Vec2i> SearchPath(const AStar::Map2D& map, AStar::Vec2i start, AStar::Vec2i goal)
{
    using NodePtr = std::shared_ptr<Node>;
    std::vector<NodePtr> open, closed;
    open.reserve(128);
    closed.reserve(128);
    open.push_back(std::make_shared<Node>(start, nullptr));
    auto find = [](const std::vector<NodePtr>& list, AStar::Vec2i cell) -> NodePtr {
        for (const NodePtr& node : list)
            if (node->cell == cell)
                return node;
        return nullptr;
    };

    NodePtr current;
    while (!open.empty())
    {
        auto best = open.begin();
        // With `<=` the last of several equal totals wins; `<` would pick the first and could
        // return a different path of equal cost.
        for (auto it = open.begin(); it != open.end(); ++it)
            if ((*it)->cost + (*it)->estimate <= (*best)->cost + (*best)->estimate)
                best = it;
        current = *best;
        if (current->cell == goal)
            break;
        closed.push_back(current);
        // Erasing keeps the rest in opening order, which the tie rule relies on.
        open.erase(best);
        for (const AStar::Vec2i direction : AStar::Map2D::directions)
        {
            const AStar::Vec2i next{current->cell.x + direction.x, current->cell.y + direction.y};
            // A closed cell is never reopened, even if a cheaper way to it turns up.
            if (map.is_blocked(next) || find(closed, next))
                continue;
            const std::uint32_t cost = current->cost + 10;
            if (NodePtr known = find(open, next))
            {
                // The node keeps its place in the list and its estimate, so only its total
                // changes.
                if (cost < known->cost)
                {
                    known->parent = current;
                    known->cost = cost;
                }
                continue;
            }
            auto node = std::make_shared<Node>(next, current);
            node->cost = cost;
            node->estimate = map.heuristic(next, goal);
            open.push_back(std::move(node));
        }
    }

    std::vector<AStar::Vec2i> path;
    // The path runs from goal to start. If the open list ran out, it begins at the last expanded
    // cell instead, so it is never empty.
    for (Node* node = current.get(); node; node = node->parent.get())
        path.push_back(node->cell);
    return path;
}
} // namespace AStarReference
