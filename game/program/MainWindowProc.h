#pragma once
union SDL_Event;
struct SDL_Window;

/// Handles one event of the game window: keys to the keyboard, Alt+Enter
/// between the window and borderless full screen, size changes to the
/// output, minimise and restore to audio and clock, focus, the start screen,
/// renderer loss, and the end of the program. The window's "Game" data
/// names the game; without it the game's parts are skipped.
void MainWindowProc(SDL_Window* window, const SDL_Event& event);

/// Whether a retrieved event starts the game: a key press without Alt (a
/// press with Alt, or of F10, is a system key).
bool StartsGame(const SDL_Event& event);

/// Name of the window data that holds the Game.
inline constexpr const char* WindowGameData = "Game";
