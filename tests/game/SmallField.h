#pragma once
// A bare field for rule tests that call single stages: grid and world box sized
// for W x H cells of 32 pixels, objects placed on cells and listed in the grid
// as the step's grid rebuild lists them (the cells around the box as well).
#include "HeadlessGame.h"

#include <algorithm>
#include <cmath>
#include <string>

struct SmallField : HeadlessGame
{
    SmallField(std::uint64_t width, std::uint64_t height, std::uint64_t members = 1) : HeadlessGame(members)
    {
        game.world_width = game.grid_width = width;
        game.world_height = game.grid_height = height;
        game.grid_cells = width * height;
        game.grid.assign(game.grid_cells + 1, {});
        game.world_box.center = {width * 16.0f, height * 16.0f, 0};
        game.world_box.extents = game.world_box.center;
        game.spawn_cells.assign(10, {0, 0});
    }

    /// Puts the clock at step n, as the timer has it while step n runs.
    void AtStep(std::uint32_t n)
    {
        game.timer.steps_run = n;
        game.timer.run_ticks = std::uint64_t{n} * DX::FixedStepTicks;
    }

    /// An object with the cell box of (column, row), listed in the grid.
    Game::Object* Place(const std::string& name, std::int64_t column, std::int64_t row, std::int32_t layer = 1)
    {
        Game::Object* object = game.AddObject(name, layer);
        object->box = game.CellBox(column, row);
        List(object);
        return object;
    }

    void List(Game::Object* object)
    {
        const Box& b = object->box;
        const float cell = static_cast<float>(game.cell_width);
        const auto first = [](float edge, float size) {
            return std::max<std::int64_t>(0, static_cast<std::int64_t>(edge / size) - 1);
        };
        const auto last = [](float edge, float size, std::uint64_t count) {
            return std::min<std::int64_t>(static_cast<std::int64_t>(count), static_cast<std::int64_t>(edge / size) + 1);
        };
        for (auto row = first(b.Top() - 0.5f, cell); row < last(b.Bottom() + 0.5f, cell, game.grid_height); ++row)
            for (auto column = first(b.Left() - 0.5f, cell); column < last(b.Right() + 0.5f, cell, game.grid_width);
                 ++column)
                game.grid[static_cast<std::size_t>(row) * game.grid_width + static_cast<std::size_t>(column)].push_back(
                    object);
    }

    void ClearGrid() { game.grid.assign(game.grid_cells + 1, {}); }
};

inline std::string NameOf(const Game::Object* object)
{
    return object->name.data();
}
