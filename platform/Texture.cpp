/*
 * Creates SDL textures, keeps their memory accounted for and chooses how each copy is drawn. A
 * texture loaded from a file gets a second, unblended version and a table counting its non-opaque
 * pixels, so that opaque rectangles can skip blending; one made from raw pixels has only the
 * blended version. The tint must be set before a handle is requested, because its alpha takes part
 * in that choice.
 */
#include "platform/Texture.h"

#include "platform/ComException.h"
#include "platform/GraphicsMemory.h"

#include <SDL.h>
#include <SDL_image.h>

namespace DirectX
{
namespace
{
std::int64_t PixelBytes(int width, int height)
{
    // Widened before multiplying so that large sizes do not overflow int; the signed result lets
    // the destructor subtract by adding a negative.
    return static_cast<std::int64_t>(width) * height * 4;
}

std::uint8_t Channel(float value)
{
    // NaN fails this comparison and becomes 0. In between, values round to nearest: 0.5 gives
    // 127.5 + 0.5 = 128.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// Point sampling and straight-alpha blending for every texture we make.
std::unique_ptr<Texture> Adopt(SdlTexture texture, const char* call)
{
    if (!texture)
        throw DX::com_exception(call);
    int width = 0;
    int height = 0;
    // The exception takes SDL's error text before the texture is destroyed.
    if (SDL_QueryTexture(texture.get(), nullptr, nullptr, &width, &height) < 0 ||
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND) < 0 ||
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeNearest) < 0)
        throw DX::com_exception(call);
    return std::make_unique<Texture>(std::move(texture), width, height);
}
} // namespace

Texture::Texture(SdlTexture texture, int width, int height) : texture(std::move(texture)), width(width), height(height)
{
    GraphicsMemory::Add(PixelBytes(width, height));
}

Texture::~Texture()
{
    // The second copy was counted separately, so it is taken off separately, and only if it
    // exists.
    if (opaque_copy)
    {
        opaque_copy.reset();
        GraphicsMemory::Add(-PixelBytes(width, height));
    }
    texture.reset();
    GraphicsMemory::Add(-PixelBytes(width, height));
}

// Call this at most once, since every call adds bytes but the destructor takes off one copy's
// worth. Call it before any tint is set as well: the current tint is not passed on to the new
// copy.
void Texture::SetOpaqueCopy(SdlTexture copy, std::vector<std::uint32_t> transparent_counts)
{
    opaque_copy = std::move(copy);
    transparent = std::move(transparent_counts);
    GraphicsMemory::Add(PixelBytes(width, height));
}

SDL_Texture* Texture::HandleFor(const Rect& source) const
{
    // Below full alpha even opaque pixels must be blended, which the second copy cannot do.
    if (!opaque_copy || (tint & 0xFF) != 0xFF)
        return texture.get();
    const auto at = [this](int x, int y) { return transparent[static_cast<std::size_t>(y) * (width + 1) + x]; };
    // Four corner sums give the count inside the rectangle. If only pixel (1, 1) of a 2 by 2
    // texture is non-opaque, the rectangle from 0,0 to 1,1 counts 0 and uses the opaque copy,
    // while the full one counts 1 and is blended.
    const std::uint32_t count = at(source.right, source.bottom) - at(source.left, source.bottom) -
                                at(source.right, source.top) + at(source.left, source.top);
    return count == 0 ? opaque_copy.get() : texture.get();
}

void Texture::SetTint(const Color& color)
{
    const std::uint8_t r = Channel(color.r), g = Channel(color.g), b = Channel(color.b), a = Channel(color.a);
    const std::uint32_t packed = static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
                                 static_cast<std::uint32_t>(b) << 8 | a;
    // Compared after rounding to bytes, so colours that differ by less than a step also skip the
    // SDL calls.
    if (packed == tint)
        return;
    tint = packed;
    SDL_SetTextureColorMod(texture.get(), r, g, b);
    SDL_SetTextureAlphaMod(texture.get(), a);
    // The opaque copy needs no alpha modulation, because HandleFor returns it only at alpha 255.
    if (opaque_copy)
        SDL_SetTextureColorMod(opaque_copy.get(), r, g, b);
}

std::unique_ptr<Texture> CreateTextureFromFile(SDL_Renderer* renderer, const std::filesystem::path& file)
{
    const SdlSurface loaded(IMG_Load(file.c_str()));
    if (!loaded)
        throw DX::com_exception("Loading the texture " + file.string());
    // RGBA32 fixes the byte order in memory, so the count below finds alpha at byte 3 of every
    // pixel.
    const SdlSurface surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!surface)
        throw DX::com_exception("SDL_ConvertSurfaceFormat");
    auto texture =
        Adopt(SdlTexture(SDL_CreateTextureFromSurface(renderer, surface.get())), "SDL_CreateTextureFromSurface");

    // Non-opaque pixels counted over every rectangle from the top-left corner.
    const int width = surface->w;
    const int height = surface->h;
    // The extra row and column of zeros let rectangles touching the top or left edge be looked up
    // without a special case.
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(width + 1) * (height + 1), 0);
    for (int y = 0; y < height; ++y)
    {
        const auto* row =
            static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        std::uint32_t in_row = 0;
        for (int x = 0; x < width; ++x)
        {
            // Each entry is the one above plus this row's count so far: alphas FF, 80, FF in the
            // first row give 0, 0, 1, 1.
            in_row += row[x * 4 + 3] != 0xFF;
            counts[static_cast<std::size_t>(y + 1) * (width + 1) + x + 1] =
                counts[static_cast<std::size_t>(y) * (width + 1) + x + 1] + in_row;
        }
    }
    SdlTexture copy(SDL_CreateTextureFromSurface(renderer, surface.get()));
    if (!copy)
        throw DX::com_exception("SDL_CreateTextureFromSurface");
    SDL_SetTextureBlendMode(copy.get(), SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(copy.get(), SDL_ScaleModeNearest);
    texture->SetOpaqueCopy(std::move(copy), std::move(counts));
    return texture;
}

std::unique_ptr<Texture> CreateTextureFromPixels(SDL_Renderer* renderer, const void* pixels, int width, int height,
                                                 int stride, bool rgba)
{
    auto texture = Adopt(SdlTexture(SDL_CreateTexture(renderer, rgba ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGRA32,
                                                      SDL_TEXTUREACCESS_STATIC, width, height)),
                         "SDL_CreateTexture");
    // The pixels are copied during this call, so the caller may free its buffer afterwards, as the
    // SpriteFont constructor does.
    DX::ThrowIfFailed(SDL_UpdateTexture(texture->Handle(), nullptr, pixels, stride), "SDL_UpdateTexture");
    return texture;
}
} // namespace DirectX
