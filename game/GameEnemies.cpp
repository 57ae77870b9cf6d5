// Computer tanks: firing without aiming, planning paths over the grid of cells
// towards a goal their behaviour model picks, and following those paths.
#include "game/Game.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr std::int32_t ModelKill = 1;
constexpr std::int32_t ModelFlag = 2;

/// The next value of the process-wide generator modulo `n` (n > 0).
std::int32_t RandomBelow(std::uint64_t n)
{
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(std::rand()) % n);
}

/// The grid index of a cell, -1 outside the grid.
std::int64_t CellIndex(const Game& game, AStar::Vec2i cell)
{
    if (cell.x < 0 || cell.y < 0 || static_cast<std::uint64_t>(cell.x) >= game.grid_width ||
        static_cast<std::uint64_t>(cell.y) >= game.grid_height)
        return -1;
    const std::uint64_t index =
        static_cast<std::uint64_t>(cell.y) * game.grid_width + static_cast<std::uint64_t>(cell.x);
    return static_cast<std::int64_t>(index);
}

/// The grid's columns and rows as the path search counts them; the map
/// reader keeps both far below 2^31.
AStar::Vec2i GridSize(const Game& game)
{
    return {static_cast<std::int32_t>(game.grid_width), static_cast<std::int32_t>(game.grid_height)};
}

/// Whether a grid object counts as a wall for the path search.
bool IsWall(char kind)
{
    return kind == 'b' || kind == 'c' || kind == 'q';
}

/// What reaches into the cell box. The grid lists no removed object, so every
/// one named is alive.
Game::CellObstacles LookAtCell(const Game& game, AStar::Vec2i cell, std::size_t index)
{
    Game::CellObstacles seen;
    seen.known = true;
    if (index >= game.grid.size())
        return seen;
    const Box cell_box = game.CellBox(cell.x, cell.y);
    for (const Game::Object* object : game.grid[index])
    {
        const char kind = object->Kind();
        if ((IsWall(kind) || (kind == 'A' && seen.tanks < 2)) && object->box.Intersects(cell_box))
        {
            if (kind != 'A')
            {
                seen.walls = true; // blocked for every planner: nothing more to learn
                break;
            }
            if (seen.tanks++ == 0)
                seen.tank = object;
        }
    }
    return seen;
}

/// Other tanks are obstacles only for a tank that ran into something in this step.
bool Blocks(const Game::CellObstacles& seen, const Game::Object* planner)
{
    return seen.walls ||
           (planner->collided_with != nullptr && (seen.tanks > 1 || (seen.tanks == 1 && seen.tank != planner)));
}

AStar::Vec2i CellOf(const Game& game, const Game::Object* object)
{
    const auto width = static_cast<float>(game.cell_width);
    return {static_cast<std::int32_t>(object->box.center.x / width),
            static_cast<std::int32_t>(object->box.center.y / width)};
}

bool IsEnemy(const Game& game, const Game::Object* object)
{
    if (object->Kind() != 'A')
        return false;
    const auto active = static_cast<std::ptrdiff_t>(game.ActiveSlots());
    return std::none_of(game.players.begin(), game.players.begin() + active,
                        [object](const PlayerSlot& slot) { return slot.tank == object; });
}

/// The goal of the next plan, drawing goal column, goal row, then for a
/// "KILL" tank the player slot (with active players) and the even/odd choice.
AStar::Vec2i PickGoal(const Game& game, const Game::Object* tank)
{
    AStar::Vec2i goal;
    goal.x = RandomBelow(game.grid_width);
    goal.y = RandomBelow(game.grid_height);

    if (tank->model == ModelKill)
    {
        const Game::Object* target = nullptr;
        const auto active = static_cast<std::int32_t>(game.ActiveSlots());
        if (active > 0)
        {
            // A slot whose star still stands passes to the next one, without wrapping.
            std::int32_t slot = RandomBelow(static_cast<std::uint64_t>(active));
            target = game.players[slot].tank;
            while (target == PendingTank && slot + 1 < active)
                target = game.players[++slot].tank;
        }
        if (std::rand() % 2 == 0 && target != nullptr && target != PendingTank)
            goal = CellOf(game, target);
    }
    else if (tank->model == ModelFlag && game.headquarters != nullptr)
        goal = CellOf(game, game.headquarters);
    return goal;
}
} // namespace

void Game::EnemyPass()
{
    const double now = StepTime();
    // However many searches ask about a cell, it is looked at once.
    cell_obstacles.assign(grid_cells, CellObstacles{});
    // Shots fired here are appended behind the walk and need no visit: their
    // collision marks are empty already.
    const std::size_t count = objects.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        Object* object = objects[i].get();
        if (IsEnemy(*this, object))
        {
            if (now >= object->next_shot)
            {
                Fire(object);
                object->next_shot = now + object->reload;
            }
            if (object->path.empty() && grid_width > 0 && grid_height > 0)
            {
                const AStar::Vec2i start = CellOf(*this, object);
                const AStar::Vec2i goal = PickGoal(*this, object);
                object->model = -object->model;
                const AStar::Map2D map(
                    AStar::ManhattanCost,
                    [this, object](AStar::Vec2i cell) {
                        const std::int64_t index = CellIndex(*this, cell);
                        if (index < 0)
                            return true;
                        CellObstacles& seen = cell_obstacles[static_cast<std::size_t>(index)];
                        if (!seen.known)
                            seen = LookAtCell(*this, cell, static_cast<std::size_t>(index));
                        return Blocks(seen, object);
                    },
                    GridSize(*this));
                map.SearchPath(start, goal, object->path);
            }
        }
        object->collided_with = nullptr;
    }
}

bool Game::IsCellBlocked(const Object* tank, AStar::Vec2i cell) const
{
    const std::int64_t index = CellIndex(*this, cell);
    return index < 0 || Blocks(LookAtCell(*this, cell, static_cast<std::size_t>(index)), tank);
}

void Game::FollowPath(Object* tank)
{
    if (tank->path.empty())
        return; // nothing planned: the tank keeps its direction and speed
    const float width = static_cast<float>(cell_width);
    const Box& box = tank->box;
    const auto left = static_cast<std::int32_t>(box.Left() / width);
    const auto right = static_cast<std::int32_t>(box.Right() / width);
    const auto top = static_cast<std::int32_t>(box.Top() / width);
    const auto bottom = static_cast<std::int32_t>(box.Bottom() / width);

    // One reached cell per step: the tank lies wholly inside it.
    const AStar::Vec2i next = tank->path.back();
    if (left == right && left == next.x && top == bottom && top == next.y)
        tank->path.pop_back();
    if (tank->path.empty())
    {
        tank->speed = 0;
        return;
    }

    const AStar::Vec2i cell = tank->path.back();
    const float height = static_cast<float>(cell_height);
    const Vec3 target{static_cast<float>(cell.x) * width + width / 2, static_cast<float>(cell.y) * height + height / 2,
                      0};
    Vec3 way{target.x - box.center.x, target.y - box.center.y, target.z - box.center.z};
    const float distance = std::sqrt(Dot(way, way));
    if (distance > 0)
        way = {way.x / distance, way.y / distance, way.z / distance};

    // The axis closest to the way; a later one wins a tie, so a diagonal goes vertically.
    constexpr Vec3 axes[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const Vec3* best = &axes[0];
    for (const Vec3& axis : axes)
        if (Dot(axis, way) >= Dot(*best, way))
            best = &axis;
    tank->direction = *best;

    // Never past the cell centre: arrive on it exactly, then turn.
    tank->speed = std::min({distance, tank->max_speed, tank->speed + tank->accel});
}
