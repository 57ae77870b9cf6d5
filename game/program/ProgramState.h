#pragma once
#include "platform/SdlHandles.h"

#include <memory>

class Game;

// Process-wide state of the game program's shell.

/// The one game of the process; emptied by the normal exit.
extern std::unique_ptr<Game> GameInstance;
/// Set by the first key press (or at once for a pure guest) and never cleared;
/// until then no step runs and only the start screen shows.
extern bool GameStarted;
/// The closing of the window was asked for; the event loop ends.
extern bool QuitPosted;

/// The start-screen picture; empty when "startup.bmp" could not be read.
extern SdlSurface StartupBitmap;

/// The prompt under the map's start lines on a host or a single player.
inline constexpr const wchar_t* StartPrompt = L"Для начала игры нажмите любую клавишу...";
/// The window's title.
inline constexpr const char* WindowTitle = "Торнеги :: Еще один клон Brenvast";
