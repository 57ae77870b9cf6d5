#pragma once
#include <memory>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
struct Mix_Chunk;

// Sole owners of SDL's handles, each destroying its handle with SDL's own call.
//
// The deleters are templates so that the destroy call is looked up where a
// handle is destroyed, not here: this header includes no SDL header, so the
// platform headers that the game's rules see can hold handles, and the tools
// use it without SDL_mixer. A file that destroys a handle includes <SDL.h>
// (or <SDL_mixer.h> for a chunk); one that forgets fails to compile.

struct SdlWindowDeleter
{
    template <class Handle> void operator()(Handle* handle) const noexcept { SDL_DestroyWindow(handle); }
};
struct SdlRendererDeleter
{
    template <class Handle> void operator()(Handle* handle) const noexcept { SDL_DestroyRenderer(handle); }
};
struct SdlTextureDeleter
{
    template <class Handle> void operator()(Handle* handle) const noexcept { SDL_DestroyTexture(handle); }
};
struct SdlSurfaceDeleter
{
    template <class Handle> void operator()(Handle* handle) const noexcept { SDL_FreeSurface(handle); }
};
struct MixChunkDeleter
{
    template <class Handle> void operator()(Handle* handle) const noexcept { Mix_FreeChunk(handle); }
};

using SdlWindow = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRenderer = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTexture = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;
using SdlSurface = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;
using MixChunk = std::unique_ptr<Mix_Chunk, MixChunkDeleter>;
