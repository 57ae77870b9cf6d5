// One fixed step of the world: Game::Update and the rules of its stages.
//
// Index
//   [SECTION] Helpers        cell spans, kinds, explosions
//   [SECTION] Update         the stages of a step, in order
//   [SECTION] Pause          toggling and the time shift on resume
//   [SECTION] Input          player keys to tanks
//   [SECTION] Movement       per-kind motion, expiry and attachment
//   [SECTION] Grid           objects listed in the cells around their boxes
//   [SECTION] Collision      who ran into what, damage, bonuses
//   [SECTION] Resolution     explosions, undone moves, removal callbacks
//   [SECTION] Census         the end of the game
//   [SECTION] Sound cues     sort by index, one cue per index
//
// The display-list stages (BuildObjectCommands, BuildSidePanel,
// SortSpriteLists) are in GameDisplayLists.cpp, spawning (SpawnCheck) in
// GameSpawning.cpp, the computer tanks (EnemyPass) in GameEnemies.cpp.

#include "game/Game.h"
#include "game/ParticipantInput.h"
#include "game/PlayFigures.h"
#include "platform/VirtualKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>

//-----------------------------------------------------------------------------
// [SECTION] Helpers
//-----------------------------------------------------------------------------

namespace
{
constexpr float TurnSpeed = 0.05f;
constexpr double RespawnDelay = 2.0;
constexpr std::size_t TeamCount = 10;

/// The grid cells an object is listed in: a half-pixel margin and one more
/// cell on every side, cut to the grid.
struct CellSpan
{
    std::uint64_t first_column = 0, end_column = 0, first_row = 0, end_row = 0;
};

/// The cell spans of one grid. Its sizes are converted to float once: a 64-bit
/// count to float takes a long instruction sequence, and every listed object
/// needed four of them.
class CellSpans
{
public:
    CellSpans(float cell_width, float cell_height, std::uint64_t columns, std::uint64_t rows)
        : cell_width_(cell_width), cell_height_(cell_height), columns_(columns), rows_(rows),
          column_cap_(static_cast<float>(columns) + 1.0f), row_cap_(static_cast<float>(rows) + 1.0f)
    {
    }

    CellSpan Of(const Box& box) const
    {
        const auto first = [](std::int64_t index) {
            return static_cast<std::uint64_t>(std::max<std::int64_t>(0, index - 1));
        };
        const auto end = [](std::int64_t index, std::uint64_t limit) {
            return static_cast<std::uint64_t>(std::clamp<std::int64_t>(index + 1, 0, static_cast<std::int64_t>(limit)));
        };
        CellSpan span;
        span.first_column = first(Index((box.Left() - 0.5f) / cell_width_, column_cap_, columns_));
        span.end_column = end(Index((box.Right() + 0.5f) / cell_width_, column_cap_, columns_), columns_);
        span.first_row = first(Index((box.Top() - 0.5f) / cell_height_, row_cap_, rows_));
        span.end_row = end(Index((box.Bottom() + 0.5f) / cell_height_, row_cap_, rows_), rows_);
        return span;
    }

private:
    /// trunc(value) for a cell index, kept within [-1, limit + 1] so that boxes far
    /// outside the field (or not numbers at all) give an empty or cut span.
    static std::int64_t Index(float value, float cap, std::uint64_t limit)
    {
        if (!(value > -1.0f))
            return -1;
        if (value > cap)
            return static_cast<std::int64_t>(limit) + 1;
        return static_cast<std::int64_t>(value);
    }

    float cell_width_, cell_height_;
    std::uint64_t columns_, rows_;
    float column_cap_, row_cap_; ///< limit + 1 as float
};

/// A box's edges worked out once, for testing many boxes against it: the
/// collision pass asks of every object whether it is inside the world, and
/// recomputing the world's edges each time was a fifth of the pass.
/// Holds() answers exactly as Box::Inside.
struct Edges
{
    explicit Edges(const Box& outer)
        : left(outer.center.x - outer.extents.x), right(outer.center.x + outer.extents.x),
          top(outer.center.y - outer.extents.y), bottom(outer.center.y + outer.extents.y),
          near(outer.center.z - outer.extents.z), far(outer.center.z + outer.extents.z)
    {
    }

    bool Holds(const Box& box) const
    {
        return box.center.x - box.extents.x >= left && box.center.x + box.extents.x <= right &&
               box.center.y - box.extents.y >= top && box.center.y + box.extents.y <= bottom &&
               box.center.z - box.extents.z >= near && box.center.z + box.extents.z <= far;
    }

    float left, right, top, bottom, near, far;
};

/// The letter of the half a brick keeps after a shot moving this way.
char HalfLetter(const Vec3& direction)
{
    if (std::fabs(direction.x) > std::fabs(direction.y))
        return direction.x < 0 ? 'l' : 'r';
    return direction.y > 0 ? 'd' : 'u';
}

void MarkIfEmpty(Game::Object* object, Game::Object* mark)
{
    if (object->collided_with == nullptr)
        object->collided_with = mark;
}

bool IsLabel(char kind)
{
    return kind >= '0' && kind <= '9';
}

/// One more for a team in the census; teams outside 0 to 9 are not counted.
void CountTeam(std::array<std::int32_t, TeamCount>& census, std::int32_t team)
{
    if (team >= 0 && team < static_cast<std::int32_t>(census.size()))
        ++census[static_cast<std::size_t>(team)];
}

/// health - damage, held within 32 bits whatever numbers a map gave.
void TakeDamage(std::int32_t& health, std::int32_t damage)
{
    const std::int64_t left = std::int64_t{health} - damage;
    health = static_cast<std::int32_t>(std::clamp<std::int64_t>(left, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}
} // namespace

void Game::AddExplosion(const char* name, const Object* cause, float extent_x, float extent_y)
{
    const Vec3 center = cause->box.center;
    const Vec3 direction = cause->direction;
    Object* explosion = AddObject(name, 7);
    explosion->box.center = center;
    explosion->box.extents = {extent_x, extent_y, 0};
    explosion->direction = direction;
    explosion->speed = 0;
}

//-----------------------------------------------------------------------------
// [SECTION] Update
//-----------------------------------------------------------------------------

void Game::Update(const DX::StepTimer& step_timer)
{
    const double now = step_timer.Seconds();
    const std::uint32_t step = step_timer.steps_run;

    if (now < StartCueSeconds)
        QueueSound("start");

    const DirectX::Keyboard::State keys = keyboard ? keyboard->GetState() : DirectX::Keyboard::State{};
    const bool pause_down = keys.IsKeyDown(VirtualKey::Pause);
    if (pause_down && !pause_key_was_down)
        TogglePause(now);
    pause_key_was_down = pause_down;
    if (game_over || paused)
        return;

    std::array<std::int32_t, TeamCount> census{};
    float speed_sum = 0;
    InputStage(keys);
    MovementPass(now, census, speed_sum);
    RebuildGrid();
    CollisionPass(now);
    ResolutionPass(now);
    BuildObjectCommands();
    const std::size_t placed_from = objects.size();
    if (step % SpawnCheckInterval == 0)
        SpawnCheck();
    // A star placed just now came after the movement pass's count, and its
    // record has left the queue: it counts for its tank's team all the same.
    for (std::size_t i = placed_from; i < objects.size(); ++i)
        if (objects[i]->Kind() == 'R')
            CountTeam(census, objects[i]->team);
    EnemyPass();
    const std::int32_t lives_sum = BuildSidePanel();
    CensusAndGameOver(census, lives_sum);
    QueueSound("running", !game_over && speed_sum > 0);
    SortSoundCues();
    SortSpriteLists();
}

//-----------------------------------------------------------------------------
// [SECTION] Pause
//-----------------------------------------------------------------------------

void Game::TogglePause(double now)
{
    paused = !paused;
    if (paused)
    {
        pause_started = now;
        AppendBanner("PAUSE");
        return;
    }
    ShiftTimes(now - pause_started);
}

void Game::ShiftTimes(double shift)
{
    // The step clock ran on during the pause; every absolute time moves with it.
    for (const auto& object : objects)
    {
        object->expiry += shift;
        object->next_shot += shift;
    }
    next_bonus_time += shift;
    next_enemy_time += shift;
    const std::size_t active = ActiveSlots();
    for (std::size_t i = 0; i < active; ++i)
        players[i].player.respawn_time += shift;
    for (TimedMessage& message : timed_messages)
        message.expiry += shift;
}

//-----------------------------------------------------------------------------
// [SECTION] Input
//-----------------------------------------------------------------------------

void Game::InputStage(const DirectX::Keyboard::State& local_keys)
{
    const bool single_player = !server && !client;
    const std::size_t active = ActiveSlots();
    for (std::size_t i = 0; i < active; ++i)
    {
        const DirectX::Keyboard::State keys = single_player ? local_keys : ParticipantKeys(roster, inputs, i);
        ApplyPlayerInput(players[i].tank, &players[i].player, &keys);
    }
}

void Game::ApplyPlayerInput(Object* tank, Player* player, const DirectX::Keyboard::State* keys)
{
    if (!IsObject(tank))
        return;

    // The first held arrow in the order left, up, right, down sets the facing.
    const std::pair<const KeyPredicate*, Vec3> arrows[] = {{&player->left, {-1, 0, 0}},
                                                           {&player->up, {0, -1, 0}},
                                                           {&player->right, {1, 0, 0}},
                                                           {&player->down, {0, 1, 0}}};
    const Vec3* facing = nullptr;
    for (const auto& [predicate, direction] : arrows)
        if (*predicate && (*predicate)(keys))
        {
            facing = &direction;
            break;
        }

    if (facing == nullptr)
        tank->speed = 0;
    else if (*facing == tank->direction)
        tank->speed = std::min(tank->speed + tank->accel, tank->max_speed);
    else
    {
        // Every change of facing, a reversal included, starts again slowly.
        tank->direction = *facing;
        tank->speed = TurnSpeed;
    }

    const double now = StepTime();
    if (player->fire && player->fire(keys) && tank->next_shot <= now)
    {
        Fire(tank);
        tank->next_shot = now + tank->reload;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Movement
//-----------------------------------------------------------------------------

void Game::MovementPass(double now, std::array<std::int32_t, 10>& census, float& speed_sum)
{
    const auto move = [](Object* object) {
        object->box.center.x += object->direction.x * object->speed;
        object->box.center.y += object->direction.y * object->speed;
        object->box.center.z += object->direction.z * object->speed;
    };
    for (const auto& owned : objects)
    {
        Object* object = owned.get();
        object->previous_box = object->box;
        const char kind = object->Kind();
        switch (kind)
        {
        case 'A':
            CountTeam(census, object->team);
            if (!object->path.empty())
                FollowPath(object);
            speed_sum += object->speed;
            move(object);
            break;
        case 'S': move(object); break;
        case 'K':
            object->dead = now >= object->expiry;
            move(object);
            break;
        case 'R':
            // A star stands for the tank it is about to become, also in the
            // step in which that tank is built (after this count).
            CountTeam(census, object->team);
            object->dead = now >= object->expiry;
            break;
        case 'P': object->dead = now >= object->expiry; break;
        case 'N': object->dead = object->anim_counter >= 2; break;
        case 'H':
            if (object->parent == nullptr)
            {
                object->dead = true;
                break;
            }
            object->dead = now >= object->expiry;
            PlaceOnParent(object);
            break;
        default:
            if (!IsLabel(kind))
                break;
            if (object->parent == nullptr)
            {
                object->dead = true;
                break;
            }
            PlaceOnParent(object);
            break;
        }
    }
}

void Game::PlaceOnParent(Object* attached) const
{
    const Object* tank = attached->parent;
    attached->box = tank->box;
    attached->direction = tank->direction;
    attached->speed = tank->speed;
    if (!IsLabel(attached->Kind()))
        return;
    // A small tag on the tank's top-left corner.
    attached->box.center = {tank->box.Left(), tank->box.Top(), tank->box.center.z};
    attached->box.extents = {static_cast<float>(cell_width) * 0.125f, static_cast<float>(cell_height) * 0.125f, 0};
}

//-----------------------------------------------------------------------------
// [SECTION] Grid
//-----------------------------------------------------------------------------

void Game::RebuildGrid()
{
    // Clear rather than drop the lists: their storage stays for the next step.
    grid.resize(grid_cells + 1);
    for (auto& cell : grid)
        cell.clear();
    const CellSpans spans(static_cast<float>(cell_width), static_cast<float>(cell_height), grid_width, grid_height);
    for (const auto& owned : objects)
    {
        // Ground is never a collision candidate, never blocks a path and never
        // holds a star back; leaving it out keeps every reader's answer and
        // most of the grid's work.
        if (owned->Kind() == '.')
            continue;
        const CellSpan span = spans.Of(owned->box);
        Object* const object = owned.get();
        for (std::uint64_t row = span.first_row; row < span.end_row; ++row)
        {
            std::vector<Object*>* const cells = grid.data() + row * grid_width;
            for (std::uint64_t column = span.first_column; column < span.end_column; ++column)
                cells[column].push_back(object);
        }
    }
}

void Game::ForgetInGrid(const Object* removed, const Box& listed_box)
{
    if (grid.size() != grid_cells + 1)
        return;
    const CellSpan span =
        CellSpans(static_cast<float>(cell_width), static_cast<float>(cell_height), grid_width, grid_height)
            .Of(listed_box);
    for (std::uint64_t row = span.first_row; row < span.end_row; ++row)
        for (std::uint64_t column = span.first_column; column < span.end_column; ++column)
            std::erase(grid[row * grid_width + column], removed);
}

//-----------------------------------------------------------------------------
// [SECTION] Collision
//-----------------------------------------------------------------------------

void Game::CollisionPass(double now)
{
    const float cw = static_cast<float>(cell_width);
    const float ch = static_cast<float>(cell_height);
    const Edges world(world_box);
    // By position: a bonus shield appended here is visited as well.
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        Object* object = objects[i].get();
        if (object->dead || object->layer == 4 || object->collided_with != nullptr)
            continue;
        if (!world.Holds(object->box))
            object->collided_with = object->layer == 3 ? nullptr : CollisionOutside;
        const char kind = object->Kind();
        if (object->collided_with != nullptr || (kind != 'A' && kind != 'S') || grid_cells == 0)
            continue;

        // Wholly inside the world, so the centre's cell is a real one.
        const auto column =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(object->box.center.x / cw), grid_width - 1);
        const auto row =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(object->box.center.y / ch), grid_height - 1);
        const std::vector<Object*>& candidates = grid[row * grid_width + column];
        for (Object* candidate : candidates)
        {
            if (candidate == object)
                continue;
            const char other = candidate->Kind();
            const bool solid = other == 'A' || other == 'Z' || other == 'b' || other == 'c';
            const bool admitted = kind == 'A' ? solid || other == 'P' || other == 'q' : solid;
            if (!admitted || !object->box.Intersects(candidate->box))
                continue;
            if (kind == 'S')
                HitByShot(object, candidate);
            else
                HitByTank(object, candidate, now);
        }
    }
}

void Game::HitByShot(Object* shot, Object* target)
{
    switch (target->Kind())
    {
    case 'A':
        // Shields and the shot's own team leave the tank unharmed; the shot stops all the same.
        if (target->shield == nullptr && target->team != shot->team)
        {
            TakeDamage(target->health, shot->damage);
            target->dead = target->health <= 0;
        }
        break;
    case 'Z':
        TakeDamage(target->health, shot->damage);
        if (target->health > 0)
            break;
        target->anim_counter = 1;
        target->name[1] = '1';
        headquarters = nullptr;
        break;
    case 'b':
        TakeDamage(target->health, shot->damage);
        target->dead = target->health <= 0;
        if (target->dead && target->name[1] == 0)
        {
            // A whole quarter breaks to the half on the far side of the shot.
            target->dead = false;
            target->name[1] = HalfLetter(shot->direction);
            target->health = BrickStrength;
        }
        break;
    case 'c':
        if (target->health >= 0)
        {
            TakeDamage(target->health, shot->damage);
            target->dead = target->health <= 0;
        }
        break;
    default: break;
    }
    MarkIfEmpty(shot, target);
}

void Game::HitByTank(Object* tank, Object* target, double now)
{
    switch (target->Kind())
    {
    case 'A':
    {
        const float d = Dot(tank->direction, target->direction);
        if (d <= -1 || d > 1)
        {
            // Head-on: both stop.
            target->collided_with = tank;
            MarkIfEmpty(tank, target);
        }
        else if (tank->previous_box.Intersects(target->box))
        {
            // Already overlapping: this tank drives on, the other is stopped.
            target->collided_with = tank;
            MarkIfEmpty(tank, CollisionBlocked);
        }
        else
            MarkIfEmpty(tank, target);
        break;
    }
    case 'P':
        target->dead = true;
        if (target->name[1] == 'S')
        {
            Object* shield = AddObject("H0", 3);
            shield->parent = tank;
            shield->expiry = now + BonusShieldSeconds;
            // Placed on the tank at once, so its first picture is not drawn in the corner.
            PlaceOnParent(shield);
            tank->shield = shield;
        }
        QueueSound("bonus");
        MarkIfEmpty(tank, target);
        break;
    case 'Z':
    case 'b':
    case 'c':
    case 'q': MarkIfEmpty(tank, target); break;
    default: break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Resolution
//-----------------------------------------------------------------------------

void Game::ResolutionPass(double now)
{
    // Walk by position and compact in place: removed objects leave the list in
    // order, objects that callbacks append behind the walk are visited too.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        Object* object = objects[i].get();
        if (object->dead || object->collided_with != nullptr)
        {
            const Box listed_box = object->box; // as the grid rebuild saw it
            ResolveKind(object, now);
            Object* const mark = object->collided_with;
            if (mark != nullptr && mark != CollisionBlocked)
            {
                object->box = object->previous_box;
                object->speed = 0;
                object->path.clear();
            }
            // A callback may append to the list; `object` itself stays put.
            if (object->dead && (!object->on_remove || object->on_remove(object)))
            {
                ForgetInGrid(object, listed_box);
                objects[i].reset();
                continue;
            }
        }
        if (kept != i)
            objects[kept] = std::move(objects[i]);
        ++kept;
    }
    objects.resize(kept);
}

void Game::ResolveKind(Object* object, double now)
{
    const float cw = static_cast<float>(cell_width);
    const float ch = static_cast<float>(cell_height);
    switch (object->Kind())
    {
    case 'S':
    {
        // A hit on the headquarters blasts, also the hit that brings it down.
        // The collider came from the list of the shot's centre cell, which
        // names no object freed by this pass, so its kind is read only there.
        Object* const mark = object->collided_with;
        bool on_headquarters = false;
        if (IsObject(mark) && grid.size() == grid_cells + 1 && grid_cells != 0)
        {
            const Vec3& centre = object->box.center;
            const auto column =
                std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0.0f, centre.x / cw)), grid_width - 1);
            const auto row =
                std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(0.0f, centre.y / ch)), grid_height - 1);
            const std::vector<Object*>& listed = grid[row * grid_width + column];
            on_headquarters = std::find(listed.begin(), listed.end(), mark) != listed.end() && mark->Kind() == 'Z';
        }
        if (on_headquarters)
        {
            AddExplosion("NB0", object, cw, ch);
            QueueSound("blast");
        }
        else
        {
            AddExplosion("NS0", object, cw / 2, ch / 2);
            QueueSound("boom");
        }
        object->dead = true;
        break;
    }
    case 'H':
        // Only the shield the tank wears now is unlinked: a newer one keeps protecting it.
        if (object->dead && object->parent != nullptr && object->parent->shield == object)
            object->parent->shield = nullptr;
        break;
    case 'A':
        if (!object->dead)
            break;
        if (object->owner != 0)
        {
            if (object->owner <= players.size())
            {
                PlayerSlot& slot = players[object->owner - 1];
                if (slot.tank == object)
                    slot.tank = nullptr;
                slot.player.respawn_time = now + RespawnDelay;
                slot.player.lives -= 1;
            }
        }
        else
            enemies_alive -= 1;
        DetachFromTank(object);
        AddExplosion("NB0", object, cw, ch);
        QueueSound("blast");
        break;
    default: break;
    }
}

void Game::DetachFromTank(Object* tank)
{
    // The shield and label go with the tank; so does an older shield that a
    // second "PSHLD" left attached only by its parent link.
    for (const auto& owned : objects)
        if (owned && owned->parent == tank)
        {
            owned->dead = true;
            owned->parent = nullptr;
        }
    tank->shield = nullptr;
    tank->label = nullptr;
}

//-----------------------------------------------------------------------------
// [SECTION] Census
//-----------------------------------------------------------------------------

void Game::CensusAndGameOver(std::array<std::int32_t, 10>& census, std::int32_t lives_sum)
{
    for (const EnemyRecord& record : enemy_queue)
        CountTeam(census, record.team);
    const std::size_t active = ActiveSlots();
    for (std::size_t i = 0; i < active; ++i)
        if (players[i].player.lives > 0)
            CountTeam(census, players[i].player.team);

    std::sort(census.begin(), census.end(), std::greater<>());
    const bool one_team_left = census[0] != 0 && census[1] == 0;
    const bool no_lives_left = active_players > 0 && lives_sum == 0;
    game_over = one_team_left || no_lives_left || headquarters == nullptr;
    if (game_over)
    {
        AppendBanner("GOVER");
        QueueSound("gameover");
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Sound cues
//-----------------------------------------------------------------------------

void Game::SortSoundCues()
{
    // Cues of earlier steps of this frame take part: of each sound the first
    // queued cue stays. An insertion sort: the list is short, the sort must be
    // stable, and a steady step allocates nothing.
    for (std::size_t i = 1; i < sound_cues.size(); ++i)
    {
        const SoundCue cue = sound_cues[i];
        std::size_t j = i;
        for (; j > 0 && sound_cues[j - 1].sound > cue.sound; --j)
            sound_cues[j] = sound_cues[j - 1];
        sound_cues[j] = cue;
    }
    const auto last = std::unique(sound_cues.begin(), sound_cues.end(),
                                  [](const SoundCue& a, const SoundCue& b) { return a.sound == b.sound; });
    sound_cues.erase(last, sound_cues.end());
}
