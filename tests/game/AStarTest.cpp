#include "game/AStar.h"
#include "tests/game/AStarReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>

namespace AStar
{
void PrintTo(Vec2i cell, std::ostream* out)
{
    *out << '(' << cell.x << ',' << cell.y << ')';
}
} // namespace AStar

namespace
{
using AStar::Vec2i;
using Path = std::vector<Vec2i>;

// A grid drawn as text: '#' is blocked, every cell outside the rows too.
struct TextGrid
{
    std::vector<std::string> rows;

    bool Blocked(Vec2i cell) const
    {
        if (cell.y < 0 || cell.y >= static_cast<int>(rows.size()) || cell.x < 0 ||
            cell.x >= static_cast<int>(rows[cell.y].size()))
            return true;
        return rows[cell.y][cell.x] == '#';
    }

    AStar::Map2D Map(AStar::Map2D::Heuristic heuristic = AStar::ManhattanCost) const
    {
        int width = 0;
        for (const std::string& row : rows)
            width = std::max(width, static_cast<int>(row.size()));
        return AStar::Map2D(std::move(heuristic), [this](Vec2i cell) { return Blocked(cell); },
                            {width, static_cast<int>(rows.size())});
    }
};

struct SearchCase
{
    const char* name;
    std::vector<std::string> rows;
    Vec2i start, goal;
    Path expected;
};

class SmallGrids : public testing::TestWithParam<SearchCase>
{};

TEST_P(SmallGrids, FindTheChainFromTheLastNodeBackToTheStart)
{
    const SearchCase& c = GetParam();
    const TextGrid grid{c.rows};
    const AStar::Map2D map = grid.Map();
    EXPECT_EQ(map.SearchPath(c.start, c.goal), c.expected);
    EXPECT_EQ(AStarReference::SearchPath(map, c.start, c.goal), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AStar, SmallGrids,
    testing::Values(
        SearchCase{"StartIsGoal", {"...", "...", "..."}, {1, 1}, {1, 1}, {{1, 1}}},
        // Both neighbours of the start tie; the one tried later (right) was opened last and wins.
        SearchCase{"TieGoesToTheLaterDirection", {"..", ".."}, {0, 0}, {1, 1}, {{1, 1}, {1, 0}, {0, 0}}},
        SearchCase{"StraightLine", {"....."}, {0, 0}, {4, 0}, {{4, 0}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
        // Outside the grid: everything is expanded and the chain leads to the cell expanded
        // last, (0,1), although (1,1) is nearer the goal.
        SearchCase{"UnreachableGoalEndsAtLastExpanded", {"..", ".."}, {0, 0}, {3, 3}, {{0, 1}, {0, 0}}},
        SearchCase{"BlockedGoalIsNeverReached", {".#"}, {0, 0}, {1, 0}, {{0, 0}}},
        SearchCase{"WalledInStartHasOnlyItself", {".#.", "##."}, {0, 0}, {2, 1}, {{0, 0}}},
        // The start itself is not tested for being blocked.
        SearchCase{"BlockedStartStillLeaves", {"#.."}, {0, 0}, {2, 0}, {{2, 0}, {1, 0}, {0, 0}}},
        // A start just outside the grid (a tank on its far edge) is left for the grid.
        SearchCase{"StartOutsideTheGrid", {"...", "..."}, {3, 1}, {0, 0}, {{0, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        // Right and left of the start tie; left is tried last, so the way round goes left.
        SearchCase{"AroundAWall", {"...", ".#.", "..."}, {1, 0}, {1, 2}, {{1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}}}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// The game's search must reproduce the plain linear-list search exactly, on
// mazes with reachable and unreachable goals, and with estimates that are not
// consistent, so that nodes do get cheaper parents while they are open.
TEST(AStar, GivesTheSamePathsAsTheLinearListSearch)
{
    std::mt19937 random(12345);
    const std::vector<std::pair<const char*, AStar::Map2D::Heuristic>> heuristics{
        {"manhattan", AStar::ManhattanCost},
        {"none", [](Vec2i, Vec2i) { return 0u; }},
        {"erratic", [](Vec2i a, Vec2i b) { return AStar::ManhattanCost(a, b) * 3 + (a.x * 7 + a.y * 13) % 29; }},
    };
    for (int round = 0; round < 300; ++round)
    {
        const int width = 1 + static_cast<int>(random() % 30), height = 1 + static_cast<int>(random() % 30);
        const unsigned wallPercent = random() % 45;
        TextGrid grid;
        for (int y = 0; y < height; ++y)
        {
            std::string row;
            for (int x = 0; x < width; ++x)
                row += random() % 100 < wallPercent ? '#' : '.';
            grid.rows.push_back(row);
        }
        // Goals a little outside the grid are unreachable.
        const Vec2i start{static_cast<int>(random() % width), static_cast<int>(random() % height)};
        const Vec2i goal{static_cast<int>(random() % (width + 2)) - 1, static_cast<int>(random() % (height + 2)) - 1};
        for (const auto& [name, heuristic] : heuristics)
        {
            const AStar::Map2D map = grid.Map(heuristic);
            ASSERT_EQ(map.SearchPath(start, goal), AStarReference::SearchPath(map, start, goal))
                << "round " << round << ", heuristic " << name;
        }
    }
}

TEST(AStar, LargeOpenGridCornerToCornerAndFullyExpanded)
{
    const TextGrid grid{std::vector<std::string>(120, std::string(120, '.'))};
    const AStar::Map2D map = grid.Map();
    const Path path = map.SearchPath({0, 0}, {119, 119});
    ASSERT_EQ(path.size(), 239u);
    EXPECT_EQ(path.front(), (Vec2i{119, 119}));
    EXPECT_EQ(path, AStarReference::SearchPath(map, {0, 0}, {119, 119}));
    // Every cell expanded: the table of known cells has to grow well past its first size.
    EXPECT_EQ(map.SearchPath({5, 5}, {-1, -1}), AStarReference::SearchPath(map, {5, 5}, {-1, -1}));
}

TEST(AStar, WritesIntoTheGivenPathReplacingItsContents)
{
    const TextGrid grid{{"...."}};
    Path path{{9, 9}, {8, 8}, {7, 7}, {6, 6}, {5, 5}};
    grid.Map().SearchPath({0, 0}, {2, 0}, path);
    EXPECT_EQ(path, (Path{{2, 0}, {1, 0}, {0, 0}}));
}

TEST(AStar, ManhattanCostIsTenPerStep)
{
    EXPECT_EQ(AStar::ManhattanCost({0, 0}, {0, 0}), 0u);
    EXPECT_EQ(AStar::ManhattanCost({3, -2}, {-1, 4}), 100u);
}
} // namespace
