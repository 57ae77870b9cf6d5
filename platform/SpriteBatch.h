#pragma once
#include "platform/DrawingTypes.h"

#include <cstdint>

struct SDL_Renderer;

namespace DX
{
struct Viewport;
}

namespace DirectX
{
class Texture;

// Draws textured rectangles in the order they are given (the kit's deferred
// mode with the identity transform): point sampling, straight alpha, and a
// rotation in radians, clockwise on screen, about the origin.
class SpriteBatch
{
public:
    explicit SpriteBatch(SDL_Renderer* renderer) : renderer(renderer) {}

    /// The output area that sprites are drawn into.
    void SetViewport(const DX::Viewport& viewport);

    void Begin();
    void End();

    /// Draws `source` (the whole texture when null) scaled onto `destination`.
    /// `origin`, in source pixels, is the point placed on the destination's
    /// top-left corner and the centre of the rotation.
    void Draw(Texture& texture, const Rect& destination, const Rect* source, const Color& color = Colors::White,
              float rotation = 0, XMFLOAT2 origin = {});
    /// Draws `source` at `position`, scaled by `scale` about `origin`.
    void Draw(Texture& texture, XMFLOAT2 position, const Rect* source, const Color& color, float rotation,
              XMFLOAT2 origin, float scale);

    /// Sprites drawn since the last Begin.
    std::uint64_t SpritesDrawn() const { return sprites_drawn; }

private:
    // The quad: `x`, `y` top-left before rotation, `width` by `height`,
    // turned by `rotation` about (`pivot_x`, `pivot_y`) relative to that corner.
    void Copy(Texture& texture, const Rect& source, const Color& color, float x, float y, float width, float height,
              float rotation, float pivot_x, float pivot_y);

    SDL_Renderer* renderer;
    std::uint64_t sprites_drawn = 0;
};
} // namespace DirectX
