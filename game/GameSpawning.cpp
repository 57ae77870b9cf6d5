// Spawning: players' tanks through spawn stars, computer tanks from the map's
// queue, bonuses at random places, and the messages computer tanks bring.
#include "game/Game.h"
#include "game/PlayFigures.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace
{
constexpr double OccupiedDelay = 1.0;

constexpr const char* BonusKinds[] = {"PSHLD", "PFREZ", "PLPTA", "PRND", "PBOMB", "PTANK", "PGUN"};

/// The next value of the process-wide generator modulo `n` (n > 0).
std::uint64_t RandomBelow(std::uint64_t n)
{
    return static_cast<std::uint64_t>(std::rand()) % n;
}

Vec3 PlayerFacing(char letter)
{
    switch (letter)
    {
    case 'E': return {1, 0, 0};
    case 'S': return {0, 1, 0};
    case 'W': return {-1, 0, 0};
    default: return {0, -1, 0}; // 'N' and anything unknown face up
    }
}

Vec3 EnemyFacing(char letter)
{
    switch (letter)
    {
    case 'E': return {1, 0, 0};
    case 'N': return {0, -1, 0};
    case 'W': return {-1, 0, 0};
    default: return {0, 1, 0}; // 'S' and anything unknown face down
    }
}

/// Whether a tank stands in the star's cell or next to it: the grid lists an
/// object in the cells around its box too. Removed objects are no longer listed.
bool SpawnCellOccupied(const Game& game, const Game::Object* star)
{
    const auto width = static_cast<float>(game.cell_width);
    const auto column = static_cast<std::int64_t>(star->box.center.x / width);
    const auto row = static_cast<std::int64_t>(star->box.center.y / width);
    if (column < 0 || row < 0 || static_cast<std::uint64_t>(column) >= game.grid_width ||
        static_cast<std::uint64_t>(row) >= game.grid_height)
        return false;
    const std::uint64_t index = static_cast<std::uint64_t>(row) * game.grid_width + static_cast<std::uint64_t>(column);
    if (index >= game.grid.size())
        return false;
    const auto& list = game.grid[index];
    return std::any_of(list.begin(), list.end(), [](const Game::Object* object) { return object->Kind() == 'A'; });
}

/// Gives the star another second while a tank is in the way; true when it may go.
bool WaitWhileOccupied(const Game& game, Game::Object* star)
{
    if (!SpawnCellOccupied(game, star))
        return true;
    star->expiry = game.StepTime() + OccupiedDelay;
    star->dead = false;
    return false;
}

/// A star carries the team of the tank it brings, so that the census counts
/// that tank from the star on.
Game::Object* AddStar(Game& game, std::int64_t column, std::int64_t row, std::int32_t team)
{
    Game::Object* star = game.AddObject("R0", 3);
    star->team = team;
    star->box = game.CellBox(column, row);
    star->speed = 0;
    star->expiry = game.StepTime() + StarLifetime;
    return star;
}

/// The spawn shield and the team label of a new tank, appended after it and
/// placed on it at once: the step that builds them draws them too.
void AddShieldAndLabel(Game& game, Game::Object* tank)
{
    Game::Object* shield = game.AddObject("H0", 3);
    shield->parent = tank;
    shield->expiry = game.StepTime() + SpawnShieldLifetime;
    tank->shield = shield;
    game.PlaceOnParent(shield);

    // A name holds five characters: longer team numbers show their first five.
    char text[16];
    const auto written = fmt::format_to_n(text, sizeof text, "{}", tank->team);
    Game::Object* label = game.AddObject(std::string_view(text, std::min<std::size_t>(written.size, 5)), 4);
    label->parent = tank;
    tank->label = label;
    game.PlaceOnParent(label);
}

Game::Object* AddTank(Game& game, const Game::Object* star, char look0, char look1, char facing)
{
    const char name[] = {'A', look0, look1, facing, '0'};
    const Box box = star->box; // read before the list grows
    Game::Object* tank = game.AddObject(std::string_view(name, sizeof name), 2);
    tank->box = box;
    tank->speed = 0;
    tank->next_shot = 0;
    tank->on_remove = [&game](Game::Object* removed) { return game.SpawnScorePopup(removed); };
    return tank;
}
} // namespace

void Game::SpawnCheck()
{
    const double now = StepTime();

    for (std::size_t i = 0; i < ActiveSlots(); ++i)
        RespawnPlayer(&players[i].tank, &players[i].player, static_cast<int>(i) + 1);

    if (enemies_alive < enemy_limit && now >= next_enemy_time && !spawn_cells.empty() && !enemy_queue.empty())
    {
        const EnemyRecord record = enemy_queue.back();
        enemy_queue.pop_back();
        const auto homes = static_cast<std::uint64_t>(std::clamp<std::int32_t>(record.home_count, 1, 10));
        const std::int32_t home = record.homes[RandomBelow(homes)];
        // A home outside the map's digits has no spawn cell: that record is dropped.
        if (home >= 0 && static_cast<std::size_t>(home) < spawn_cells.size())
        {
            ++enemies_alive; // the star counts as a live enemy from now on
            const auto [row, column] = spawn_cells[static_cast<std::size_t>(home)];
            Object* star =
                AddStar(*this, static_cast<std::int64_t>(column), static_cast<std::int64_t>(row), record.team);
            star->on_remove = [this, record](Object* expired) { return CreateEnemyTank(expired, record); };
            next_enemy_time = now + record.timing;
        }
    }

    if (bonus_interval > 0 && now >= next_bonus_time)
    {
        Object* bonus = AddObject(BonusKinds[RandomBelow(std::size(BonusKinds))], 7);
        // Anywhere on the field, aligned to nothing and tested against nothing.
        const auto right = std::max<std::int64_t>(1, static_cast<std::int64_t>(world_box.Right()));
        const auto bottom = std::max<std::int64_t>(1, static_cast<std::int64_t>(world_box.Bottom()));
        const auto x = RandomBelow(static_cast<std::uint64_t>(right));
        const auto y = RandomBelow(static_cast<std::uint64_t>(bottom));
        bonus->box.center = {static_cast<float>(x), static_cast<float>(y), 0};
        bonus->box.extents = CellBox(0, 0).extents;
        bonus->speed = 0;
        bonus->expiry = now + bonus_lifetime;
        next_bonus_time = now + bonus_interval;
    }
}

void Game::RespawnPlayer(Object** slot_tank, Player* player, int number)
{
    if (*slot_tank != nullptr || player->lives < 1 || player->respawn_time > StepTime())
        return;
    *slot_tank = PendingTank;
    Object* star = AddStar(*this, player->column, player->row, player->team);
    star->on_remove = [this, slot_tank, player, number](Object* expired) {
        return CreatePlayerTank(expired, slot_tank, player, number);
    };
}

bool Game::CreatePlayerTank(Object* star, Object** slot_tank, Player* player, int number)
{
    if (!WaitWhileOccupied(*this, star))
        return false;

    Object* tank = AddTank(*this, star, player->tank[0], player->tank[1], player->direction[0]);
    *slot_tank = tank;
    tank->owner = static_cast<std::uint32_t>(number);
    tank->direction = PlayerFacing(player->direction[0]);
    tank->max_speed = player->speed;
    tank->accel = player->accel;
    tank->reload = player->reload;
    tank->health = player->health;
    tank->shot_speed = player->shot_speed;
    tank->damage = player->damage;
    tank->points = player->points;
    tank->team = player->team;
    AddShieldAndLabel(*this, tank);
    return true;
}

bool Game::CreateEnemyTank(Object* star, const EnemyRecord& record)
{
    if (!WaitWhileOccupied(*this, star))
        return false;

    Object* tank = AddTank(*this, star, record.tank[0], record.tank[1], record.direction[0]);
    tank->owner = 0;
    tank->direction = EnemyFacing(record.direction[0]);
    tank->max_speed = record.speed;
    tank->accel = record.accel;
    tank->reload = record.reload;
    tank->health = record.health;
    tank->shot_speed = record.shot_speed;
    tank->damage = record.damage;
    tank->model = record.model;
    tank->points = record.points;
    tank->team = record.team;

    if (record.message[0] != 0)
    {
        TimedMessage message;
        message.expiry = StepTime() + EnemyMessageLifetime;
        const auto first = record.message.begin();
        std::copy(first, std::find(first, first + 63, '\0'), message.text.begin()); // 63 characters at most
        timed_messages.push_back(message);
    }

    AddShieldAndLabel(*this, tank);
    return true;
}
