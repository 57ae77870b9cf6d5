#include "game/program/ProgramState.h"

#include "game/Game.h"

#include <SDL.h>

std::unique_ptr<Game> GameInstance;
bool GameStarted = false;
bool QuitPosted = false;
std::unique_ptr<SDL_Surface, SurfaceDeleter> StartupBitmap;

void SurfaceDeleter::operator()(SDL_Surface* surface) const
{
    SDL_FreeSurface(surface);
}
