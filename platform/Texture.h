#pragma once
#include "platform/DrawingTypes.h"
#include "platform/SdlHandles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

struct SDL_Renderer;
struct SDL_Texture;

namespace DirectX
{
// One texture of the renderer, sampled without filtering and blended by
// straight alpha. Its pixel memory is counted in GraphicsMemory's figures for
// as long as it lives.
//
// A texture loaded from a file also knows which of its rectangles are wholly
// opaque, and keeps a second copy that is drawn without blending: the same
// picture, but a software renderer copies it several times faster.
class Texture
{
public:
    /// `width` and `height` are the size of `texture` in pixels.
    Texture(SdlTexture texture, int width, int height);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    SDL_Texture* Handle() const { return texture.get(); }
    int Width() const { return width; }
    int Height() const { return height; }

    /// Sets the colour and alpha modulation used by the next copies; repeats cost nothing.
    void SetTint(const Color& color);

    /// The copy to draw `source` (inside the texture) with at full alpha:
    /// the unblended one when every pixel there is opaque.
    SDL_Texture* HandleFor(const Rect& source) const;
    /// Takes the unblended copy and the counts of non-opaque pixels as a
    /// summed-area table of (width + 1) by (height + 1) entries.
    void SetOpaqueCopy(SdlTexture copy, std::vector<std::uint32_t> transparent_counts);

private:
    SdlTexture texture;
    SdlTexture opaque_copy;
    std::vector<std::uint32_t> transparent; // summed-area table, empty without a copy
    int width;
    int height;
    std::uint32_t tint = 0xFFFFFFFF; // RGBA, as last given to the renderer
};

/// Loads a PNG (or any format SDL_image reads) into a texture of `renderer`.
/// Throws DX::com_exception naming the file when it cannot be read.
std::unique_ptr<Texture> CreateTextureFromFile(SDL_Renderer* renderer, const std::filesystem::path& file);

/// A texture from 32-bit pixels in memory, rows `stride` bytes apart.
/// `rgba` tells the byte order: R, G, B, A when true, else B, G, R, A.
/// Throws DX::com_exception when the renderer refuses it.
std::unique_ptr<Texture> CreateTextureFromPixels(SDL_Renderer* renderer, const void* pixels, int width, int height,
                                                 int stride, bool rgba);
} // namespace DirectX
