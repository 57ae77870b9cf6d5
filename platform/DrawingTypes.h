#pragma once
#include <cstdint>

// The small value types of the drawing kit: points, rectangles and colours,
// named after the ones the game's drawing code was written against.
namespace DirectX
{
/// A point or size in pixels.
struct XMFLOAT2
{
    float x = 0;
    float y = 0;
};

/// A rectangle in whole pixels; right and bottom are one past the last pixel.
struct Rect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// A colour with straight alpha, each channel 0 to 1.
struct Color
{
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
};

namespace Colors
{
inline constexpr Color White{1, 1, 1, 1};
inline constexpr Color Black{0, 0, 0, 1};
} // namespace Colors
} // namespace DirectX
