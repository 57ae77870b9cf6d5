#pragma once

namespace DirectX
{
// Placeholder for the sprite font; the platform layer fills it in.
class SpriteFont
{
};
} // namespace DirectX
