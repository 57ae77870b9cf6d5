/*
 * Makes the game window, opens drawing on it and keeps its size in step with the viewport. The
 * window starts hidden, so the caller decides when it appears.
 */
#include "game/program/GameWindow.h"

#include "game/Game.h"
#include "game/program/WindowState.h"
#include "game/program/ProgramState.h"
#include "platform/DeviceResources.h"

#include <SDL.h>

namespace
{
/// Smallest client area the window can be dragged to.
constexpr int MinimumWidth = 320;
constexpr int MinimumHeight = 200;
} // namespace

SdlWindow CreateGameWindow(const Game& game)
{
    SdlWindow window(SDL_CreateWindow(WindowTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      game.viewport_width, game.viewport_height,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN));
    if (window)
        SDL_SetWindowMinimumSize(window.get(), MinimumWidth, MinimumHeight);
    return window;
}

void OpenGameDevice(Game& game, SDL_Window* window, int width, int height)
{
    // The order matters: device_resources is used right after the device layer is made, and the
    // assets need the opened device. The output size is applied last, once the swap chain exists.
    game.MakeDeviceLayer();
    game.device_resources->SetWindow(window, width, height);
    game.device_resources->OpenDevice();
    game.LoadDeviceAssets();
    game.device_resources->BuildSwapChain();
    game.ApplyOutputSize();
}

WindowFit::WindowFit(const Game& game) : width(game.viewport_width), height(game.viewport_height) {}

void WindowFit::Follow(SDL_Window* window, const Game& game)
{
    if (game.viewport_width == width && game.viewport_height == height)
        return;
    // Stored even in full screen, so the same change is not handled again; ToggleFullscreen reads
    // the viewport itself when it returns to a window.
    width = game.viewport_width;
    height = game.viewport_height;
    // The size change comes back as a window event and resizes the output.
    if (!FullscreenActive)
        SDL_SetWindowSize(window, width, height);
}
