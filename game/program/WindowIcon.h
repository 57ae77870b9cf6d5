#pragma once
class Game;
struct SDL_Window;

/// Gives the window the player's tank as its icon: the sprite "A00N0" of the
/// data pack's texture, 16 by 16. Without that frame or texture the window
/// keeps the system's icon.
void SetWindowIcon(SDL_Window* window, const Game& game);
