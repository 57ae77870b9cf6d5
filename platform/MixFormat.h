#pragma once
#include <SDL_audio.h>

namespace DirectX
{
// How the engine asks SDL_mixer to mix. Float, so that the sum of sounds that
// overlap is carried past full scale to the limiter on the output instead of
// being clipped sample by sample as it is added up.
inline constexpr int MixRate = 44100;
inline constexpr SDL_AudioFormat MixSampleFormat = AUDIO_F32SYS;
inline constexpr int MixChannels = 2;
/// Frames the mixer fills, and the limiter sees, at a time.
inline constexpr int MixChunkFrames = 1024;
} // namespace DirectX
