#pragma once

namespace DirectX
{
// Placeholder for a texture on the drawing device; the platform layer fills it in.
class Texture
{
};
} // namespace DirectX
