// One whole step of a running game, on the default 13 x 14 field with 2
// players and 5 enemies, and on a large field (100 x 100) with 10 players
// and 30 enemies. The players hold no keys and have lives to spare, the
// headquarters sits behind concrete and the enemy queue never runs dry, so the
// game stays in full swing while it is measured.
#include "game/sheet/SpriteSheet.h"
#include "tests/game/HeadlessGame.h"
#include "tests/game/MapFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
std::string FieldMap(int width, int height, int players, int enemies)
{
    std::string text = "!W\n" + std::to_string(width) + " " + std::to_string(height) + "\n!R\n50 -1\n!L\n" +
                       std::to_string(enemies) + "\n!B\n5 3\n!P\n";
    for (int i = 0; i < players; ++i)
        text += std::to_string(i) + ";00;N;100000;100;1.5;0.25;0.4;6;50;1;0\n";
    text += "!C\n";
    const char* models[] = {"KILL", "FLAG", "RAND"};
    for (int i = 0; i < 400; ++i)
        text += "0,1,2,3,4,5,6,7,8,9;12;S;" + std::string(models[i % 3]) + ";0.1;100000;1;0.25;1;4;50;1;1\n";

    // Brick walls with gaps, ponds and woods; spawn digits along the top and
    // the bottom; the headquarters in the bottom row behind concrete.
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = 2; y + 2 < height; y += 3)
        for (int x = 1; x + 1 < width; ++x)
            if ((x + y) % 5 != 0)
                rows[y][x] = (x / 7 + y / 3) % 4 == 0 ? 'Q' : (x / 5 + y) % 3 == 0 ? 'F' : 'B';
    for (int d = 0; d < 10; ++d)
        rows[d % 2 == 0 ? 0 : height - 1][(d / 2 * 2 + 1) * (width - 1) / 10] = static_cast<char>('0' + d);
    const int hq = width / 2;
    rows[height - 1][hq] = 'Z';
    rows[height - 2][hq - 1] = rows[height - 2][hq] = rows[height - 2][hq + 1] = 'C';
    rows[height - 1][hq - 1] = rows[height - 1][hq + 1] = 'C';
    text += "!M\n";
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

struct RunningGame
{
    RunningGame(int width, int height, int players, int enemies) : h(static_cast<std::uint64_t>(players), "bench.map")
    {
        {
            const MapFolder folder;
            folder.Write("bench.map", FieldMap(width, height, players, enemies));
            h.game.LoadMap();
        }

        const auto sheet = std::filesystem::path(ORVANDEL_RUN_DIR) / "assets" / "template" / "texture.txt";
        if (std::filesystem::exists(sheet))
        {
            h.game.sprite_sheet = std::make_unique<SpriteSheet>();
            h.game.sprite_sheet->Load(sheet.wstring().c_str());
        }
        h.game.timer.fixed_mode = true;
        h.game.keyboard = std::make_unique<DirectX::Keyboard>();
        std::srand(1);
        Step(60 * 30); // everyone on the field
    }

    void Step(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            h.game.sound_cues.clear();
            h.RunOneStep();
        }
    }

    HeadlessGame h;
};

void Measure(benchmark::State& state, int width, int height, int players, int enemies)
{
    RunningGame running(width, height, players, enemies);
    for (auto _ : state)
        running.Step();
    const Game& game = running.h.game;
    state.counters["enemies"] = game.enemies_alive;
    state.counters["objects"] = static_cast<double>(game.objects.size());
    state.counters["over"] = game.game_over;
}

void StepDefaultField(benchmark::State& state)
{
    Measure(state, 13, 14, 2, 5);
}
BENCHMARK(StepDefaultField)->Unit(benchmark::kMicrosecond);

void StepLargestField(benchmark::State& state)
{
    Measure(state, 100, 100, 10, 30);
}
BENCHMARK(StepLargestField)->Unit(benchmark::kMicrosecond);
} // namespace
