// Game::Render on a busy frame of a ten-player battle, drawn by SDL's software
// renderer (and, for comparison, the accelerated one: OpenGL, on Mesa's
// llvmpipe where there is no GPU) into an offscreen window at the default
// viewport size and at full HD. Run it from anywhere; it works in the run folder. Present pacing is off,
// so the time is the frame's own cost: 1 / time is the frame rate the game
// could hold on this machine, where 60 is what it needs.
#include "game/Game.h"
#include "game/program/GameWindow.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "platform/DeviceResources.h"
#include "platform/SdlHandles.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace
{
struct BusyGame
{
    BusyGame(int width, int height, bool software)
    {
        std::filesystem::current_path(ORVANDEL_RUN_DIR);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, software ? "software" : "");
        SDL_Init(SDL_INIT_VIDEO);
        game = std::make_unique<Game>(server, client, 10, "battle10.txt",
                                      DX::PerformanceCounter{[this] { return now; }, 10'000'000});
        game->LoadMap();
        window.reset(SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_HIDDEN));
        game->timer.fixed_mode = true;
        OpenGameDevice(*game, window.get(), width, height);
        game->device_resources->SetFramePacing(false);
        // Twenty seconds of play: every tank on the field, shots and explosions.
        for (int frame = 0; frame < 1200; ++frame)
        {
            now += 166'666;
            game->timer.Advance([this] { game->RunStep(); });
        }
        game->sound_cues.clear();
    }
    ~BusyGame()
    {
        game.reset();
        window.reset();
        SDL_Quit();
    }

    std::int64_t now = 0;
    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;
    std::unique_ptr<Game> game;
    SdlWindow window;
};

void RenderBusyFrame(benchmark::State& state)
{
    BusyGame busy(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    const std::size_t commands = busy.game->lower_sprites.size() + busy.game->upper_sprites.size();
    for (auto _ : state)
    {
        busy.game->Render();
        busy.game->sound_cues.clear();
    }
    state.counters["commands"] = static_cast<double>(commands);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(busy.game->device_resources->GetRendererName());
}
} // namespace

// Width, height, software (1) or the accelerated renderer the machine offers (0).
BENCHMARK(RenderBusyFrame)
    ->Args({480, 448, 1})
    ->Args({1920, 1080, 1})
    ->Args({480, 448, 0})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
