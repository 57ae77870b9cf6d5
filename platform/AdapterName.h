#pragma once
#include <string>

struct SDL_Renderer;

/// What draws for us: the OpenGL renderer string where the renderer runs on
/// OpenGL ("llvmpipe (LLVM 15.0.6, 256 bits)"), otherwise the renderer's own
/// name ("software"); empty without a renderer.
std::string AdapterName(SDL_Renderer* renderer);
