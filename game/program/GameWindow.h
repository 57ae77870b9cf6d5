#pragma once
class Game;
struct SDL_Window;

/// Creates the game window, hidden: the title, a client area of the game's
/// viewport size, resizable down to 320 by 200. Null when it cannot be made.
SDL_Window* CreateGameWindow(const Game& game);

/// Opens the game's drawing on window as the program does at start-up: the
/// device, the assets that live on it, the swap chain and the output size.
void OpenGameDevice(Game& game, SDL_Window* window, int width, int height);
