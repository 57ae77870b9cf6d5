/*
 * Holds the shell's shared state; destroying GameInstance needs Game's complete type.
 */
#include "game/program/ProgramState.h"

#include "game/Game.h"

#include <SDL.h>

std::unique_ptr<Game> GameInstance;
bool GameStarted = false;
bool QuitPosted = false;
SdlSurface StartupBitmap;
