/*
 * Times building a Game and loading a generated 100 x 100 map into it. The map text is built and
 * written to the folder once, before the loop; each iteration then constructs, loads and destroys
 * a fresh Game, so all three are in the measured time. The object count of the last load is
 * reported.
 */
#include "game/Game.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "tests/game/MapFolder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// A large field, 100 x 100 cells, a third of them walls,
// water and forest, ten players and thirty queued enemies.
std::string LargestMap()
{
    std::string text = "!W\n100 100\n!R\n50 -1\n!M\n";
    const char tiles[] = "..B.C..Q.F.b.f..";
    for (int row = 0; row < 100; ++row)
    {
        std::string line;
        // Row 1, column 2 gives (7 + 6) % 16 = 13, an 'f'. The modulus is the number of tiles
        // without the terminating zero.
        for (int column = 0; column < 100; ++column)
            line += tiles[(row * 7 + column * 3) % 16];
        // Ten characters replace ten, so the row stays 100 cells wide.
        if (row == 0)
            line.replace(0, 10, "0123456789");
        if (row == 99)
            line[50] = 'Z';
        text += line + "\n";
    }
    text += "!P\n";
    for (int i = 0; i < 10; ++i)
        text += std::to_string(i) + ";00;N;3;100;1.5;0.25;0.1;8;50;5;" + std::to_string(i) + "\n";
    text += "!C\n";
    for (int i = 0; i < 30; ++i)
        text += "0,5,9;20;S;KILL;3;100;1;0.25;1;6;50;2;9; Enemy " + std::to_string(i) + "\n";
    return text;
}

void LoadMapAndBuildLevel(benchmark::State& state)
{
    const MapFolder folder;
    folder.Write("largest.map", LargestMap());

    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;
    std::size_t objects = 0;
    for (auto _ : state)
    {
        Game game(server, client, 10, "largest.map");
        game.LoadMap();
        objects = game.objects.size();
        benchmark::DoNotOptimize(objects);
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(LoadMapAndBuildLevel)->Unit(benchmark::kMillisecond);
} // namespace
