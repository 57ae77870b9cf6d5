#pragma once

namespace DirectX
{
// Placeholder for the sprite batch; the platform layer fills it in.
class SpriteBatch
{
};
} // namespace DirectX
