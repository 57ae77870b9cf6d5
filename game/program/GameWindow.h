#pragma once
class Game;
struct SDL_Window;

/// Creates the game window, hidden: the title, a client area of the game's
/// viewport size, resizable down to 320 by 200. Null when it cannot be made.
SDL_Window* CreateGameWindow(const Game& game);
