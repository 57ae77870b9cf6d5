#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

// A plain RGBA picture (straight alpha, row-major, 4 bytes a pixel) for the
// build-time tools. Files go through SDL2_image, which writes no time stamps,
// so the same pixels always give the same bytes.
struct ImagePixel
{
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const ImagePixel&, const ImagePixel&) = default;
};

class Image
{
public:
    using Pixel = ImagePixel;

    Image() = default;
    Image(int width, int height, Pixel fill = {});

    int Width() const { return width_; }
    int Height() const { return height_; }
    Pixel& At(int x, int y) { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    const Pixel& At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }

    /// Fills a rectangle, clipped to the picture.
    void Fill(int left, int top, int width, int height, Pixel colour);

    /// Draws the source rectangle scaled (nearest texel) into the destination
    /// rectangle, blending by straight alpha; both are clipped, so no pixel
    /// outside either picture is touched.
    void Blit(const Image& source, int src_left, int src_top, int src_width, int src_height, int dst_left, int dst_top,
              int dst_width, int dst_height);

    /// Throws std::runtime_error naming the file when it cannot be read or written.
    static Image LoadPng(const std::filesystem::path& path);
    void SavePng(const std::filesystem::path& path) const;
    void SaveBmp(const std::filesystem::path& path) const; ///< 24-bit, alpha dropped

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<Pixel> pixels_;
};
