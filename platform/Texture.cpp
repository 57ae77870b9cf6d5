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
    return static_cast<std::int64_t>(width) * height * 4;
}

std::uint8_t Channel(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

// Point sampling and straight-alpha blending for every texture we make.
std::unique_ptr<Texture> Adopt(SDL_Texture* texture, const char* call)
{
    if (!texture)
        throw DX::com_exception(call);
    int width = 0;
    int height = 0;
    if (SDL_QueryTexture(texture, nullptr, nullptr, &width, &height) < 0 ||
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) < 0 ||
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest) < 0) {
        DX::com_exception failure(call);
        SDL_DestroyTexture(texture);
        throw failure;
    }
    return std::make_unique<Texture>(texture, width, height);
}
} // namespace

Texture::Texture(SDL_Texture* texture, int width, int height) : texture(texture), width(width), height(height)
{
    GraphicsMemory::Add(PixelBytes(width, height));
}

Texture::~Texture()
{
    if (opaque_copy) {
        SDL_DestroyTexture(opaque_copy);
        GraphicsMemory::Add(-PixelBytes(width, height));
    }
    SDL_DestroyTexture(texture);
    GraphicsMemory::Add(-PixelBytes(width, height));
}

void Texture::SetOpaqueCopy(SDL_Texture* copy, std::vector<std::uint32_t> transparent_counts)
{
    opaque_copy = copy;
    transparent = std::move(transparent_counts);
    GraphicsMemory::Add(PixelBytes(width, height));
}

SDL_Texture* Texture::HandleFor(const Rect& source) const
{
    if (!opaque_copy || (tint & 0xFF) != 0xFF)
        return texture;
    const auto at = [this](int x, int y) { return transparent[static_cast<std::size_t>(y) * (width + 1) + x]; };
    const std::uint32_t count =
        at(source.right, source.bottom) - at(source.left, source.bottom) - at(source.right, source.top) +
        at(source.left, source.top);
    return count == 0 ? opaque_copy : texture;
}

void Texture::SetTint(const Color& color)
{
    const std::uint8_t r = Channel(color.r), g = Channel(color.g), b = Channel(color.b), a = Channel(color.a);
    const std::uint32_t packed = static_cast<std::uint32_t>(r) << 24 | static_cast<std::uint32_t>(g) << 16 |
                                 static_cast<std::uint32_t>(b) << 8 | a;
    if (packed == tint)
        return;
    tint = packed;
    SDL_SetTextureColorMod(texture, r, g, b);
    SDL_SetTextureAlphaMod(texture, a);
    if (opaque_copy)
        SDL_SetTextureColorMod(opaque_copy, r, g, b);
}

std::unique_ptr<Texture> CreateTextureFromFile(SDL_Renderer* renderer, const std::filesystem::path& file)
{
    using Surface = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;
    Surface loaded(IMG_Load(file.c_str()), &SDL_FreeSurface);
    if (!loaded)
        throw DX::com_exception("Loading the texture " + file.string());
    Surface surface(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0), &SDL_FreeSurface);
    if (!surface)
        throw DX::com_exception("SDL_ConvertSurfaceFormat");
    auto texture = Adopt(SDL_CreateTextureFromSurface(renderer, surface.get()), "SDL_CreateTextureFromSurface");

    // Non-opaque pixels counted over every rectangle from the top-left corner.
    const int width = surface->w;
    const int height = surface->h;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(width + 1) * (height + 1), 0);
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + static_cast<std::ptrdiff_t>(y) * surface->pitch;
        std::uint32_t in_row = 0;
        for (int x = 0; x < width; ++x) {
            in_row += row[x * 4 + 3] != 0xFF;
            counts[static_cast<std::size_t>(y + 1) * (width + 1) + x + 1] =
                counts[static_cast<std::size_t>(y) * (width + 1) + x + 1] + in_row;
        }
    }
    SDL_Texture* copy = SDL_CreateTextureFromSurface(renderer, surface.get());
    if (!copy)
        throw DX::com_exception("SDL_CreateTextureFromSurface");
    SDL_SetTextureBlendMode(copy, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(copy, SDL_ScaleModeNearest);
    texture->SetOpaqueCopy(copy, std::move(counts));
    return texture;
}

std::unique_ptr<Texture> CreateTextureFromPixels(SDL_Renderer* renderer, const void* pixels, int width, int height,
                                                 int stride, bool rgba)
{
    auto texture = Adopt(SDL_CreateTexture(renderer, rgba ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_BGRA32,
                                           SDL_TEXTUREACCESS_STATIC, width, height),
                         "SDL_CreateTexture");
    DX::ThrowIfFailed(SDL_UpdateTexture(texture->Handle(), nullptr, pixels, stride), "SDL_UpdateTexture");
    return texture;
}
} // namespace DirectX
