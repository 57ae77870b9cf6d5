/*
 * Cuts one frame out of the sprite texture, scales it to a small square surface and hands that to
 * SDL as the window's icon. Each step that fails returns early and leaves the icon as it was.
 */
#include "game/program/WindowIcon.h"

#include "game/Game.h"
#include "game/sheet/SpriteSheet.h"
#include "platform/SdlHandles.h"

#include <SDL.h>
#include <SDL_image.h>

#include <memory>

namespace
{
constexpr const char* IconSprite = "A00N0";
constexpr int IconSize = 16;
} // namespace

void SetWindowIcon(SDL_Window* window, const Game& game)
{
    if (!game.sprite_sheet)
        return;
    const std::uint64_t index = game.sprite_sheet->Find(IconSprite);
    // Indices are 1-based: 1 means frames[0], and 0 means the name was not found.
    if (index == 0 || index > game.sprite_sheet->frames.size())
        return;
    const SpriteFrame& frame = game.sprite_sheet->frames[index - 1];
    const SdlSurface texture(IMG_Load(game.DataPackFile(game.texture_png).c_str()));
    const SdlSurface icon(SDL_CreateRGBSurfaceWithFormat(0, IconSize, IconSize, 32, SDL_PIXELFORMAT_RGBA32));
    if (!texture || !icon)
        return;
    // With blending on, half-transparent pixels would mix with the empty icon; NONE copies colour
    // and alpha as they are.
    SDL_SetSurfaceBlendMode(texture.get(), SDL_BLENDMODE_NONE);
    SDL_Rect source{frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    SDL_Rect whole{0, 0, IconSize, IconSize};
    if (SDL_BlitScaled(texture.get(), &source, icon.get(), &whole) == 0)
        SDL_SetWindowIcon(window, icon.get());
}
