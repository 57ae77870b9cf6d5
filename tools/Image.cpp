/*
 * Keeps a picture as an array of RGBA pixels, draws into it and moves it to and from files through
 * SDL surfaces. Fill and Blit clip to the picture, so callers may pass rectangles that hang over
 * its edges. Loading and saving convert between the pixel array and the surface's layout, and
 * report failure as std::runtime_error with SDL's message.
 */
#include "tools/Image.h"

#include "platform/SdlHandles.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace
{
// Adding 127 before the division rounds to the nearest value: 200 over 100 at alpha 129 is 38400 /
// 255 = 150.6 and gives 151. Alpha 0 returns under and 255 returns over exactly.
std::uint8_t Mix(std::uint8_t under, std::uint8_t over, unsigned alpha)
{
    return static_cast<std::uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}
} // namespace

Image::Image(int width, int height, Pixel fill)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, fill)
{
}

void Image::Fill(int left, int top, int width, int height, Pixel colour)
{
    // Only the part inside the picture is visited: left -2 with width 5 fills columns 0 to 2. A
    // zero or negative size fills nothing.
    for (int y = std::max(top, 0); y < std::min(top + height, height_); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, width_); ++x)
            At(x, y) = colour;
}

void Image::Blit(const Image& source, int src_left, int src_top, int src_width, int src_height, int dst_left,
                 int dst_top, int dst_width, int dst_height)
{
    // The destination sizes are divisors below, so zero must not get past here.
    if (src_width <= 0 || src_height <= 0 || dst_width <= 0 || dst_height <= 0)
        return;
    for (int y = std::max(dst_top, 0); y < std::min(dst_top + dst_height, height_); ++y)
    {
        // Nearest-neighbour scaling, rounded down: 3 source rows over 6 destination rows give 0,
        // 0, 1, 1, 2, 2. The offset counts from dst_top even when the top is clipped, so the
        // visible part keeps its place. long long keeps the product from overflowing.
        const int sy = src_top + static_cast<int>(static_cast<long long>(y - dst_top) * src_height / dst_height);
        if (sy < 0 || sy >= source.height_)
            continue;
        for (int x = std::max(dst_left, 0); x < std::min(dst_left + dst_width, width_); ++x)
        {
            const int sx = src_left + static_cast<int>(static_cast<long long>(x - dst_left) * src_width / dst_width);
            if (sx < 0 || sx >= source.width_)
                continue;
            const Pixel over = source.At(sx, sy);
            Pixel& under = At(x, y);
            // A clear pixel underneath has no colour worth mixing in, so the source pixel replaces
            // it whole, alpha included. A fully clear source pixel changes nothing.
            if (over.a == 255 || under.a == 0)
            {
                if (over.a != 0)
                    under = over;
                continue;
            }
            // The larger alpha is kept, so drawing something half clear on an opaque pixel leaves
            // it opaque.
            under = {Mix(under.r, over.r, over.a), Mix(under.g, over.g, over.a), Mix(under.b, over.b, over.a),
                     static_cast<std::uint8_t>(std::max(under.a, over.a))};
        }
    }
}

Image Image::LoadPng(const std::filesystem::path& path)
{
    const SdlSurface loaded(IMG_Load(path.c_str()));
    if (!loaded)
        throw std::runtime_error("cannot read " + path.string() + ": " + IMG_GetError());
    // Brings palette, grey and 24-bit files alike to four bytes per pixel in the order R, G, B, A,
    // which the loop below relies on.
    const SdlSurface rgba(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGBA32, 0));
    if (!rgba)
        throw std::runtime_error("cannot convert " + path.string() + ": " + SDL_GetError());
    Image image(rgba->w, rgba->h);
    for (int y = 0; y < rgba->h; ++y)
    {
        // Rows are found by pitch, since a surface may pad them beyond 4 * w bytes.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + static_cast<std::size_t>(y) * rgba->pitch;
        for (int x = 0; x < rgba->w; ++x)
            image.At(x, y) = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    }
    return image;
}

// The row length of width_ * 4 requires Pixel to be exactly four bytes, r, g, b, a, with rows
// stored back to back.
void Image::SavePng(const std::filesystem::path& path) const
{
    // The surface only borrows our pixels: RGBA32 is byte order R, G, B, A.
    const SdlSurface surface(SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Pixel*>(pixels_.data()), width_, height_, 32,
                                                                width_ * 4, SDL_PIXELFORMAT_RGBA32));
    if (!surface || IMG_SavePNG(surface.get(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + IMG_GetError());
}

// Alpha is dropped, not blended: a clear pixel is written with whatever colour it holds.
void Image::SaveBmp(const std::filesystem::path& path) const
{
    const SdlSurface surface(SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 24, SDL_PIXELFORMAT_BGR24));
    if (!surface)
        throw std::runtime_error("cannot make a picture: " + std::string(SDL_GetError()));
    for (int y = 0; y < height_; ++y)
    {
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
        for (int x = 0; x < width_; ++x)
        {
            const Pixel& p = At(x, y);
            // BGR24 stores blue first in memory.
            row[3 * x] = p.b;
            row[3 * x + 1] = p.g;
            row[3 * x + 2] = p.r;
        }
    }
    if (SDL_SaveBMP(surface.get(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + SDL_GetError());
}
