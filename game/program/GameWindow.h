#pragma once
#include "platform/SdlHandles.h"

class Game;

/// Creates the game window, hidden: the title, a client area of the game's
/// viewport size, resizable down to 320 by 200. Empty when it cannot be made.
SdlWindow CreateGameWindow(const Game& game);

/// Opens the game's drawing on window as the program does at start-up: the
/// device layer and its device, the assets that live on it, the swap chain and
/// the output size.
void OpenGameDevice(Game& game, SDL_Window* window, int width, int height);

/// Keeps the window's client area at the game's viewport size when the
/// viewport changes after the window was made (a pure guest takes its host's
/// field from the first picture): each change sizes the window as it was made,
/// unless it fills the screen, where the picture letterboxes anyway.
class WindowFit
{
public:
    /// Starts from the viewport the window was made for.
    explicit WindowFit(const Game& game);
    /// Sizes window to the viewport if the viewport changed since the last call.
    void Follow(SDL_Window* window, const Game& game);

private:
    int width;
    int height;
};
