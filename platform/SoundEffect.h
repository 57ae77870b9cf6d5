#pragma once
#include "platform/SdlHandles.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace DirectX
{
class AudioEngine;
class SoundEffectInstance;

// One wave loaded into memory, played through the engine's channels.
class SoundEffect
{
public:
    /// Loads `wav`. Throws std::runtime_error beginning "SoundEffect" when it cannot be read.
    SoundEffect(AudioEngine* engine, const std::filesystem::path& wav);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    /// Starts one play at full volume, centred; dropped when every channel is busy.
    void Play();
    /// True while a play started by Play is still going (a suspended one included).
    bool IsInUse() const;
    /// A voice of its own for this wave, started and stopped at will.
    std::unique_ptr<SoundEffectInstance> CreateInstance();

private:
    friend class SoundEffectInstance;
    /// Starts the wave on a free channel, paused when the engine is suspended; -1 when none is free.
    int Start(int loops);
    bool Plays(int channel) const;

    AudioEngine* engine;
    MixChunk chunk;
    std::vector<int> channels; // channels that Play started
};

enum class SoundState
{
    STOPPED,
    PLAYING,
    PAUSED,
};

// A voice of one SoundEffect that is either playing or stopped.
class SoundEffectInstance
{
public:
    explicit SoundEffectInstance(SoundEffect* effect) : effect(effect) {}
    ~SoundEffectInstance();
    SoundEffectInstance(const SoundEffectInstance&) = delete;
    SoundEffectInstance& operator=(const SoundEffectInstance&) = delete;

    /// Starts the wave from its beginning unless it plays; with `loop` it repeats until stopped.
    void Play(bool loop = false);
    /// Ends the play at once.
    void Stop(bool immediate = true);
    SoundState GetState() const;

private:
    SoundEffect* effect;
    int channel = -1;
};
} // namespace DirectX
