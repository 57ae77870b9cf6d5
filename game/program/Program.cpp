#include "game/program/Program.h"

#include "game/Game.h"
#include "game/program/ProgramOptions.h"
#include "game/program/RelayLinks.h"
#include "game/program/DisplayCheck.h"
#include "game/program/GameWindow.h"
#include "game/program/MainWindowProc.h"
#include "game/program/PressedKeys.h"
#include "game/program/ProgramState.h"
#include "game/program/StartScreen.h"
#include "game/program/WindowIcon.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "platform/AudioEngine.h"
#include "platform/DeviceResources.h"
#include "platform/Keyboard.h"

#include <SDL.h>
#include <cpuid.h>

#include <cstdio>

namespace
{
/// Whether the last retrieved event was a key press that starts the game;
/// the start takes effect in the pass after it was handled.
bool LastEventStartsGame = false;

// What start-up opens, closed in the exit order whatever way the program
// leaves: the Game first, then the window and SDL, then the relay links
// (client, then server).
struct Shell
{
    explicit Shell(const ProgramOptions& options) : links(options) {}
    ~Shell()
    {
        GameInstance.reset();
        window.reset();
        StartupBitmap.reset();
        if (video)
            SDL_Quit();
    }
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    RelayLinks links;
    bool video = false;
    SdlWindow window;
};
} // namespace

bool ProcessorCheck()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0 || eax < 1)
        return false;
    __cpuid(1, eax, ebx, ecx, edx);
    return (edx & bit_SSE) != 0 && (edx & bit_SSE2) != 0;
}

void RunLoopPass(SDL_Window* window, int idle_wait_ms)
{
    if (LastEventStartsGame)
        GameStarted = true;
    SDL_Event event{};
    const bool pending = GameStarted ? SDL_PollEvent(&event) != 0 : SDL_WaitEventTimeout(&event, idle_wait_ms) != 0;
    if (pending)
    {
        LastEventStartsGame = StartsGame(event);
        MainWindowProc(window, event);
    }
    else if (GameStarted && GameInstance)
    {
        GameInstance->RunFrame();
    }
}

int RunProgram(const std::vector<std::string>& arguments)
{
    if (!ProcessorCheck())
        return 1;
    const ProgramOptions options = ReadProgramOptions(arguments);
    if (options.map.empty() && options.invite_url.empty())
        return 0;

    Shell shell(options);
    GameInstance =
        std::make_unique<Game>(shell.links.server, shell.links.client, shell.links.Participants(options), options.map);
    Game& game = *GameInstance;
    game.LoadMap();
    if (shell.links.PureGuest())
        GameStarted = true;
    else
        game.start_lines.emplace_back(StartPrompt);
    StartupBitmap.reset(SDL_LoadBMP(game.DataPackFile(L"startup.bmp").c_str()));

    // Without a display the program ends with code 1; the reason goes to
    // standard error, where a player starting it by hand looks.
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
    {
        std::fprintf(stderr, "orvandel: %s\n", SDL_GetError());
        return 1;
    }
    shell.video = true;
    // Reaching no display, SDL opens a driver that shows nothing rather than
    // fail: a game nobody can see would run until it is killed.
    if (!ShowsWindows(SDL_GetCurrentVideoDriver(), SDL_GetHint(SDL_HINT_VIDEODRIVER)))
    {
        std::fprintf(stderr, "orvandel: %s\n", NoDisplayMessage().c_str());
        return 1;
    }
    shell.window = CreateGameWindow(game);
    if (!shell.window)
    {
        std::fprintf(stderr, "orvandel: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = shell.window.get();
    SDL_StopTextInput();
    SDL_ShowWindow(window);
    SDL_SetWindowData(window, WindowGameData, &game);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);

    game.timer.fixed_mode = true;
    game.timer.fixed_step_ticks = DX::FixedStepTicks;

    OpenGameDevice(game, window, width, height);
    if (const std::string& error = game.audio_engine->GetOutputError(); !error.empty())
        std::fprintf(stderr, "orvandel: no audio output (%s): playing without sound\n", error.c_str());
    SetWindowIcon(window, game);

    game.keyboard = std::make_unique<DirectX::Keyboard>();
    PressKeysFromEnvironment();
    if (!GameStarted)
        PaintStartScreen(game, StartupBitmap.get());

    WindowFit fit(game);
    while (!QuitPosted)
    {
        RunLoopPass(window);
        fit.Follow(window, game);
        shell.links.ReportUnknownSession();
    }
    return 0;
}
