#include "game/SpriteSheet.h"
#include "tests/game/HeadlessGame.h"
#include "tests/game/MapFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
// A field of width x height cells with walls, water and forest, `players`
// players and `enemies` enemies alive at once. Everybody is made too tough to
// die, so the field keeps its crowd for as long as the benchmark runs.
std::string Field(int width, int height, int players, int enemies)
{
    std::string text = "!W\n" + std::to_string(width) + " " + std::to_string(height) + "\n!R\n50 -1\n!B\n2 5\n!L\n" +
                       std::to_string(enemies) + "\n!M\n";
    const char tiles[] = "....B...C..Q..F.b....";
    for (int row = 0; row < height; ++row)
    {
        std::string line;
        for (int column = 0; column < width; ++column)
            line += row % 2 == 0 || row == height - 1 ? '.' : tiles[(row * 7 + column * 3) % 21];
        if (row == 0)
            for (int digit = 0; digit < 10; ++digit)
                line[static_cast<std::size_t>(digit * (width - 1) / 9)] = static_cast<char>('0' + digit);
        // The headquarters behind concrete, so that it stands for good.
        const auto middle = static_cast<std::size_t>(width / 2);
        if (row == height - 2)
            line.replace(middle - 1, 3, "CCC");
        if (row == height - 1)
            line.replace(middle - 1, 3, "CZC");
        text += line + "\n";
    }
    text += "!P\n";
    for (int i = 0; i < players; ++i)
        text += std::to_string(i % 10) + ";00;N;3;1000000000;1.5;0.25;0.4;6;50;5;0\n";
    text += "!C\n";
    for (int i = 0; i < enemies * 4; ++i)
        text += "0,3,6,9;12;S;" + std::string(i % 3 == 0 ? "KILL" : i % 3 == 1 ? "FLAG" : "RAND") +
                ";0;1000000000;1;0.25;1;4;0;1;1\n";
    return text;
}

struct Scene
{
    Scene(int width, int height, int players, int enemies)
        : h(static_cast<std::uint64_t>(players), "field.map"), game(&h.game)
    {
        {
            const MapFolder folder;
            folder.Write("field.map", Field(width, height, players, enemies));
            game->LoadMap();
        }
        // The shipped sheet, so that the display lists look up every object's frame as in the game.
        game->sprite_sheet = std::make_unique<SpriteSheet>();
        game->sprite_sheet->Load((std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt").wstring().c_str());
        std::srand(1);
        game->timer.fixed_mode = true;
        // Until every enemy stands on the field.
        for (int i = 0; i < enemies * 15 + 200; ++i)
            Step();
    }

    void Step()
    {
        game->sound_cues.clear();
        h.RunOneStep();
    }

    HeadlessGame h;
    Game* game;
};

void RunSteps(benchmark::State& state, int width, int height, int players, int enemies)
{
    Scene scene(width, height, players, enemies);
    for (auto _ : state)
        scene.Step();
    state.counters["objects"] = static_cast<double>(scene.game->objects.size());
    state.counters["enemies"] = scene.game->enemies_alive;
    state.counters["over"] = scene.game->game_over ? 1 : 0;
}

void DefaultFieldTwoPlayersFiveEnemies(benchmark::State& state) { RunSteps(state, 13, 14, 2, 5); }
void LargestFieldTenPlayersThirtyEnemies(benchmark::State& state) { RunSteps(state, 100, 100, 10, 30); }
BENCHMARK(DefaultFieldTwoPlayersFiveEnemies)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargestFieldTenPlayersThirtyEnemies)->Unit(benchmark::kMicrosecond);
} // namespace
