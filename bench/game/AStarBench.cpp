/*
 * Times path searches on an open 100 x 100 grid, from one corner to the opposite one and to a goal
 * just outside the grid, through Map2D::SearchPath and through AStarReference::SearchPath on an
 * equal map. The Map2D runs search once before timing and reuse one path vector, so their allocs
 * counter shows what a repeated search still allocates. The reference runs report time alone.
 */
#include "game/AStar.h"
#include "tests/fixtures/CountedAllocations.h"
#include "tests/game/AStarReference.h"

#include <benchmark/benchmark.h>

namespace
{
using AStar::Vec2i;

/// Allocations per iteration of the timed loop.
struct AllocationCounter
{
    // The count starts here, so construct this after the warm-up search and right before the loop,
    // or setup allocations are counted too.
    explicit AllocationCounter(benchmark::State& state_) : state(state_), before(Allocations) {}
    ~AllocationCounter()
    {
        // kAvgIterations divides by the iteration count: 500 allocations over 1000 iterations read
        // 0.5.
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(Allocations - before), benchmark::Counter::kAvgIterations);
    }
    benchmark::State& state;
    std::uint64_t before;
};

constexpr int Side = 100;

AStar::Map2D OpenGrid()
{
    // The predicate is true for blocked cells: 99 is the last free index, so a goal of {100, 100}
    // is blocked.
    return AStar::Map2D(AStar::ManhattanCost,
                        [](Vec2i cell) { return cell.x < 0 || cell.y < 0 || cell.x >= Side || cell.y >= Side; },
                        {Side, Side});
}

void SearchCornerToCorner(benchmark::State& state)
{
    const AStar::Map2D map = OpenGrid();
    std::vector<Vec2i> path;
    map.SearchPath({0, 0}, {Side - 1, Side - 1}, path); // warm the search's storage
    AllocationCounter counter(state);
    for (auto _ : state)
    {
        map.SearchPath({0, 0}, {Side - 1, Side - 1}, path);
        benchmark::DoNotOptimize(path.data());
    }
}
BENCHMARK(SearchCornerToCorner);

// An unreachable goal expands every cell of the grid: the worst case.
void SearchUnreachable(benchmark::State& state)
{
    const AStar::Map2D map = OpenGrid();
    std::vector<Vec2i> path;
    map.SearchPath({0, 0}, {Side, Side}, path);
    AllocationCounter counter(state);
    for (auto _ : state)
    {
        map.SearchPath({0, 0}, {Side, Side}, path);
        benchmark::DoNotOptimize(path.data());
    }
}
BENCHMARK(SearchUnreachable)->Unit(benchmark::kMicrosecond);

void LinearListsCornerToCorner(benchmark::State& state)
{
    const AStar::Map2D map = OpenGrid();
    for (auto _ : state)
        benchmark::DoNotOptimize(AStarReference::SearchPath(map, {0, 0}, {Side - 1, Side - 1}));
}
BENCHMARK(LinearListsCornerToCorner);

void LinearListsUnreachable(benchmark::State& state)
{
    const AStar::Map2D map = OpenGrid();
    for (auto _ : state)
        benchmark::DoNotOptimize(AStarReference::SearchPath(map, {0, 0}, {Side, Side}));
}
BENCHMARK(LinearListsUnreachable)->Unit(benchmark::kMillisecond);
} // namespace
