#include "platform/AdapterName.h"

#include <SDL.h>

#include <cstring>

std::string AdapterName(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name)
        return {};
    if (std::strncmp(info.name, "opengl", 6) == 0 && SDL_GL_GetCurrentContext())
    {
        // The renderer's context is current on the window thread; GL_RENDERER
        // names the device (or Mesa's software rasteriser) behind it.
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned GlRenderer = 0x1F01;
        if (auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
            if (const unsigned char* text = get_string(GlRenderer))
                return reinterpret_cast<const char*>(text);
    }
    return info.name;
}
