#pragma once

namespace DirectX
{
// Placeholder for the audio engine; the platform layer fills it in.
class AudioEngine
{
};
} // namespace DirectX
