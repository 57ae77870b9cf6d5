#pragma once
// A loaded 13 x 14 field of 32-pixel cells for whole-step tests: the rows given,
// the headquarters at the bottom unless the rows place one, no enemies coming
// (limit 0) but one queued on team 1 so the census never sees a single team.
// Tanks are placed by hand; each player slot's keys are set per test.
#include "HeadlessGame.h"
#include "MapFolder.h"

#include "game/sheet/SpriteSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class StepScene : public ::testing::Test
{
protected:
    static constexpr float Cell = 32;

    /// Loads the field. `rows` are the top rows of the map; `players` P lines.
    void Load(std::vector<std::string> rows = {}, int players = 1, const std::string& extra = "!L\n0\n")
    {
        BrickStrength = 0;
        ConcreteStrength = -1;
        rows.resize(14, ".............");
        for (std::string& row : rows)
            if (row.empty())
                row = "."; // a short row leaves ground in the rest of it
        if (std::none_of(rows.begin(), rows.end(),
                         [](const std::string& row) { return row.find('Z') != std::string::npos; }))
            rows[13] = "......Z......";
        std::string text = "!W\n13 14\n!M\n";
        for (const std::string& row : rows)
            text += row + "\n";
        text += "!C\n0;20;S;KILL;3;100;1;0.25;1;6;50;2;1\n!P\n";
        for (int i = 0; i < players; ++i)
            text += "9;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n";
        text += extra;
        folder.Write("scene.map", text);
        h = std::make_unique<HeadlessGame>(players, "scene.map");
        game = &h->game;
        game->LoadMap();
        std::srand(12345); // repeatable enemy plans and bonuses
        game->timer.fixed_mode = true;
        game->keyboard = std::make_unique<DirectX::Keyboard>();
        for (int i = 0; i < players; ++i)
            Release(i);
    }

    /// Runs n whole steps, each as its own frame (the cues are played and cleared
    /// before each step unless `keep_cues`).
    void Step(int n = 1, bool keep_cues = false)
    {
        for (int i = 0; i < n; ++i)
        {
            if (!keep_cues)
                game->sound_cues.clear();
            h->RunOneStep();
        }
    }

    /// The player of `slot` holds exactly the named arrows (and fire).
    void Hold(int slot, bool left, bool up, bool right, bool down, bool fire = false)
    {
        Game::Player& player = game->players[static_cast<std::size_t>(slot)].player;
        const auto constant = [](bool value) { return [value](const DirectX::Keyboard::State*) { return value; }; };
        player.left = constant(left);
        player.up = constant(up);
        player.right = constant(right);
        player.down = constant(down);
        player.fire = constant(fire);
    }
    void Release(int slot) { Hold(slot, false, false, false, false); }

    /// A player's tank on a cell, in the slot, as a star would build it.
    Game::Object* PlayerTank(int slot, int column, int row, Vec3 direction, int team = 0)
    {
        Game::Object* tank = Tank(column, row, direction, team);
        tank->owner = static_cast<std::uint32_t>(slot + 1);
        game->players[static_cast<std::size_t>(slot)].tank = tank;
        return tank;
    }

    /// A computer tank at rest on a cell.
    Game::Object* Tank(int column, int row, Vec3 direction, int team = 1)
    {
        Game::Object* tank = game->AddObject("A00N0", 2);
        tank->box = game->CellBox(column, row);
        tank->direction = direction;
        tank->team = team;
        tank->max_speed = 1.5f;
        tank->reload = 1000; // fires only when a test says so
        tank->next_shot = 1000;
        tank->points = '5';
        tank->on_remove = [this](Game::Object* removed) { return game->SpawnScorePopup(removed); };
        return tank;
    }

    /// A shot of `team` at a point, flying along `direction`.
    Game::Object* Shot(Vec3 center, Vec3 direction, float speed, int team = 0, int damage = 50)
    {
        const char name[] = {'S', direction.y < 0 ? 'N' : direction.y > 0 ? 'S' : direction.x > 0 ? 'E' : 'W', 0};
        Game::Object* shot = game->AddObject(name, 5);
        shot->box.center = center;
        shot->box.extents = {3.5f, 3.5f, 0};
        shot->direction = direction;
        shot->speed = speed;
        shot->team = team;
        shot->damage = damage;
        return shot;
    }

    std::vector<Game::Object*> OfKind(char kind) const
    {
        std::vector<Game::Object*> found;
        for (const auto& object : game->objects)
            if (object->Kind() == kind)
                found.push_back(object.get());
        return found;
    }

    /// The quarters of one map cell, top-left, top-right, bottom-left, bottom-right.
    std::vector<Game::Object*> Quarters(int column, int row) const
    {
        std::vector<Game::Object*> found;
        for (const auto& object : game->objects)
            if (object->Kind() != '.' && object->box.extents.x < Cell / 4 &&
                static_cast<int>(object->box.center.x / Cell) == column &&
                static_cast<int>(object->box.center.y / Cell) == row)
                found.push_back(object.get());
        return found;
    }

    /// Whether the list holds this object. Only for objects that are still
    /// expected to be there: a freed object's address may be reused.
    bool Exists(const Game::Object* object) const
    {
        return std::any_of(game->objects.begin(), game->objects.end(),
                           [object](const auto& owned) { return owned.get() == object; });
    }

    bool Queued(const char* sound) const
    {
        const std::uint64_t index = game->FindSound(sound);
        return std::any_of(game->sound_cues.begin(), game->sound_cues.end(),
                           [index](const SoundCue& cue) { return cue.sound == index && cue.on; });
    }

    static std::string NameOf(const Game::Object* object) { return object->name.data(); }

    MapFolder folder;
    std::unique_ptr<HeadlessGame> h;
    Game* game = nullptr;
};
