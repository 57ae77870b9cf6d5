#pragma once
#include <cmath>

// Three floats: a position, an extent or a direction (z is always 0 in play).
struct Vec3
{
    float x = 0;
    float y = 0;
    float z = 0;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// The facing letter of a direction, as tank and shot pictures are named: the
/// vertical part decides, then the horizontal; no direction at all faces 'N'.
inline char FacingLetter(const Vec3& direction)
{
    if (direction.y < 0)
        return 'N';
    if (direction.y > 0)
        return 'S';
    if (direction.x > 0)
        return 'E';
    if (direction.x < 0)
        return 'W';
    return 'N';
}

// An axis-aligned box: its centre and its half-extents, in viewport pixels.
struct Box
{
    Vec3 center{0, 0, 0};
    Vec3 extents{1, 1, 1};

    float Left() const { return center.x - extents.x; }
    float Right() const { return center.x + extents.x; }
    float Top() const { return center.y - extents.y; }
    float Bottom() const { return center.y + extents.y; }

    /// True when the boxes overlap or only touch.
    bool Intersects(const Box& other) const
    {
        return std::fabs(center.x - other.center.x) <= extents.x + other.extents.x &&
               std::fabs(center.y - other.center.y) <= extents.y + other.extents.y &&
               std::fabs(center.z - other.center.z) <= extents.z + other.extents.z;
    }

    /// True when this box lies wholly inside `outer`; edges may coincide.
    bool Inside(const Box& outer) const
    {
        return center.x - extents.x >= outer.center.x - outer.extents.x &&
               center.x + extents.x <= outer.center.x + outer.extents.x &&
               center.y - extents.y >= outer.center.y - outer.extents.y &&
               center.y + extents.y <= outer.center.y + outer.extents.y &&
               center.z - extents.z >= outer.center.z - outer.extents.z &&
               center.z + extents.z <= outer.center.z + outer.extents.z;
    }

    friend bool operator==(const Box&, const Box&) = default;
};
