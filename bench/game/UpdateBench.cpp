#include "game/sheet/SpriteSheet.h"
#include "tests/game/HeadlessGame.h"
#include "tests/game/MapFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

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
        text += "0,3,6,9;12;S;" +
                std::string(i % 3 == 0   ? "KILL"
                            : i % 3 == 1 ? "FLAG"
                                         : "RAND") +
                ";0;1000000000;1;0.25;1;4;0;1;1\n";
    return text;
}

std::string ShippedMap(const std::string& name)
{
    std::ifstream file(std::filesystem::path(ORVANDEL_RUN_DIR) / "maps" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Scene
{
    /// A generated field, run until every enemy stands on it.
    Scene(int width, int height, int players, int enemies)
        : Scene(Field(width, height, players, enemies), static_cast<std::uint64_t>(players), enemies * 15 + 200)
    {
    }

    /// Loads the map and runs `warm_up` steps, until its enemies stand on the field.
    Scene(const std::string& map, std::uint64_t players, int warm_up) : h(players, "field.map"), game(&h.game)
    {
        {
            const MapFolder folder;
            folder.Write("field.map", map);
            game->LoadMap();
        }
        // The shipped sheet, so that the display lists look up every object's frame as in the game.
        game->sprite_sheet = std::make_unique<SpriteSheet>();
        game->sprite_sheet->Load(
            (std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt").wstring().c_str());
        std::srand(1);
        game->timer.fixed_mode = true;
        for (int i = 0; i < warm_up; ++i)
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

// Each step timed on its own: a step that plans many paths at once shows in
// the tail, not in the mean. Run with a fixed number of iterations, which are
// consecutive steps of one game.
void TimeEachStep(benchmark::State& state, Scene& scene)
{
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        scene.Step();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](double fraction) {
        return micros[std::min(micros.size() - 1,
                               static_cast<std::size_t>(fraction * static_cast<double>(micros.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["objects"] = static_cast<double>(scene.game->objects.size());
    state.counters["enemies"] = scene.game->enemies_alive;
    state.counters["over"] = scene.game->game_over ? 1 : 0;
}

void StepTimesOnField(benchmark::State& state, int width, int height, int players, int enemies)
{
    Scene scene(width, height, players, enemies);
    TimeEachStep(state, scene);
}

// The largest shipped map as it comes, with ten players who have lives and
// health to spare and a queue of its raiders that never runs dry. Its first
// raider is due after 20 s, the second 10 s later.
void StepTimesOnBattle10(benchmark::State& state)
{
    std::string map = ShippedMap("battle10.txt");
    for (std::size_t at; (at = map.find(";3;100;1.5;")) != std::string::npos;)
        map.replace(at, 11, ";1000000;1000000000;1.5;");
    map += "!C\n";
    for (int i = 0; i < 100; ++i)
        map += "4,9;32;S;" +
               std::string(i % 3 == 0   ? "KILL"
                           : i % 3 == 1 ? "RAND"
                                        : "FLAG") +
               ";10;100;1.2;0.25;1.4;7;50;3;2\n";
    Scene scene(map, 10, 60 * 35);
    TimeEachStep(state, scene);
}

void DefaultFieldTwoPlayersFiveEnemies(benchmark::State& state)
{
    RunSteps(state, 13, 14, 2, 5);
}
void LargestFieldTenPlayersThirtyEnemies(benchmark::State& state)
{
    RunSteps(state, 100, 100, 10, 30);
}
BENCHMARK(DefaultFieldTwoPlayersFiveEnemies)->Unit(benchmark::kMicrosecond);
BENCHMARK(LargestFieldTenPlayersThirtyEnemies)->Unit(benchmark::kMicrosecond);
BENCHMARK(StepTimesOnBattle10)->Iterations(3600)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StepTimesOnField, 100x100, 100, 100, 10, 30)->Iterations(3600)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(StepTimesOnField, 60x448, 60, 448, 10, 30)->Iterations(3600)->Unit(benchmark::kMicrosecond);
} // namespace
