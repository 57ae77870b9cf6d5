#pragma once

namespace DirectX
{
// Placeholders for a loaded wave and a held playing instance of it; the
// platform layer fills them in.
class SoundEffect
{
};
class SoundEffectInstance
{
};
} // namespace DirectX
