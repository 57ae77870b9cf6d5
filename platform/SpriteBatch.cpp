/*
 * Turns sprite requests into immediate SDL render copies. Both Draw overloads reduce their
 * arguments to one form, a screen quad with a pivot measured from its top-left corner, and pass it
 * to a shared routine that clips, tints and submits it. Nothing is queued, so sprites reach the
 * renderer in call order and End has nothing to flush.
 */
#include "platform/SpriteBatch.h"

#include "platform/ComException.h"
#include "platform/DeviceResources.h"
#include "platform/Texture.h"

#include <SDL.h>

#include <algorithm>
#include <numbers>

namespace DirectX
{
namespace
{
// The part of `source` that lies inside the texture: a frame that reaches
// past the texture's edge is cut there, never read beyond it.
Rect ClipToTexture(const Rect& source, const Texture& texture)
{
    // A frame wholly outside the texture gives a zero or negative size, which the caller must test
    // for.
    return {std::max(source.left, 0), std::max(source.top, 0), std::min(source.right, texture.Width()),
            std::min(source.bottom, texture.Height())};
}
} // namespace

void SpriteBatch::SetViewport(const DX::Viewport& viewport)
{
    const SDL_Rect area{static_cast<int>(viewport.x), static_cast<int>(viewport.y), static_cast<int>(viewport.width),
                        static_cast<int>(viewport.height)};
    DX::ThrowIfFailed(SDL_RenderSetViewport(renderer, &area), "SDL_RenderSetViewport");
}

void SpriteBatch::Begin()
{
    sprites_drawn = 0;
}

void SpriteBatch::End() {}

void SpriteBatch::Draw(Texture& texture, const Rect& destination, const Rect* source, const Color& color,
                       float rotation, XMFLOAT2 origin)
{
    const Rect whole{0, 0, texture.Width(), texture.Height()};
    const Rect& from = source ? *source : whole;
    // An empty frame must stop here, because its size is the divisor in the pivot calculation
    // below.
    if (from.Width() <= 0 || from.Height() <= 0)
        return;
    const float width = static_cast<float>(destination.Width());
    const float height = static_cast<float>(destination.Height());
    // The origin is given in source pixels; on screen it is scaled with the sprite.
    const float pivot_x = origin.x * width / static_cast<float>(from.Width());
    const float pivot_y = origin.y * height / static_cast<float>(from.Height());
    Copy(texture, from, color, static_cast<float>(destination.left) - pivot_x,
         static_cast<float>(destination.top) - pivot_y, width, height, rotation, pivot_x, pivot_y);
}

void SpriteBatch::Draw(Texture& texture, XMFLOAT2 position, const Rect* source, const Color& color, float rotation,
                       XMFLOAT2 origin, float scale)
{
    const Rect whole{0, 0, texture.Width(), texture.Height()};
    const Rect& from = source ? *source : whole;
    // One scale serves both axes, so nothing is divided here and an empty frame can be left for
    // Copy to reject.
    const float pivot_x = origin.x * scale;
    const float pivot_y = origin.y * scale;
    Copy(texture, from, color, position.x - pivot_x, position.y - pivot_y, static_cast<float>(from.Width()) * scale,
         static_cast<float>(from.Height()) * scale, rotation, pivot_x, pivot_y);
}

void SpriteBatch::Copy(Texture& texture, const Rect& source, const Color& color, float x, float y, float width,
                       float height, float rotation, float pivot_x, float pivot_y)
{
    // The negated comparisons reject a NaN size as well as zero and negative ones.
    if (!(width > 0.0f) || !(height > 0.0f) || source.Width() <= 0 || source.Height() <= 0)
        return;
    const Rect clipped = ClipToTexture(source, texture);
    if (clipped.Width() <= 0 || clipped.Height() <= 0)
        return;
    // Keep the screen scale of the whole frame for the part that is left.
    const float scale_x = width / static_cast<float>(source.Width());
    const float scale_y = height / static_cast<float>(source.Height());
    // A frame from -4 to 12 drawn 32 wide at x 100 has scale 2; four columns are cut, so the rest
    // starts at 108 and is 24 wide.
    const float left = x + static_cast<float>(clipped.left - source.left) * scale_x;
    const float top = y + static_cast<float>(clipped.top - source.top) * scale_y;
    const SDL_Rect from{clipped.left, clipped.top, clipped.Width(), clipped.Height()};
    const SDL_FRect to{left, top, static_cast<float>(clipped.Width()) * scale_x,
                       static_cast<float>(clipped.Height()) * scale_y};

    // The tint comes first because HandleFor reads its alpha to choose between the blended and the
    // unblended texture.
    texture.SetTint(color);
    SDL_Texture* handle = texture.HandleFor(clipped);
    if (rotation == 0.0f)
    {
        DX::ThrowIfFailed(SDL_RenderCopyF(renderer, handle, &from, &to), "SDL_RenderCopyF");
    }
    else
    {
        // SDL takes the centre relative to the clipped rectangle, so the cut margin comes off the
        // pivot; otherwise a clipped sprite would turn about the wrong point.
        const SDL_FPoint centre{pivot_x - (left - x), pivot_y - (top - y)};
        const double degrees = static_cast<double>(rotation) * 180.0 / std::numbers::pi;
        DX::ThrowIfFailed(SDL_RenderCopyExF(renderer, handle, &from, &to, degrees, &centre, SDL_FLIP_NONE),
                          "SDL_RenderCopyExF");
    }
    // Empty and fully clipped sprites return earlier and are not counted.
    ++sprites_drawn;
}
} // namespace DirectX
