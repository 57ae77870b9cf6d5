#include "platform/SoundEffect.h"

#include "platform/AudioEngine.h"
#include "platform/MixerPause.h"

#include <SDL_mixer.h>

#include <algorithm>
#include <stdexcept>

namespace DirectX
{
namespace
{
// Opened apart from the decoding, so that a missing file is reported as such
// and not as the decoder's complaint about a null stream.
MixChunk LoadWave(const std::filesystem::path& wav)
{
    SDL_RWops* file = SDL_RWFromFile(wav.c_str(), "rb");
    if (!file)
        throw std::runtime_error("SoundEffect failed to load " + wav.string() + ": " + SDL_GetError());
    // Closed here on every road: asked to close it itself, SDL_mixer 2.6 leaks
    // the stream when the decoding fails.
    MixChunk chunk(Mix_LoadWAV_RW(file, 0));
    SDL_RWclose(file);
    if (!chunk)
        throw std::runtime_error("SoundEffect failed to load " + wav.string() + ": " + Mix_GetError());
    return chunk;
}
} // namespace

SoundEffect::SoundEffect(AudioEngine* engine, const std::filesystem::path& wav) : engine(engine), chunk(LoadWave(wav))
{
    // A sound step allocates nothing: room for the plays a sound can have at once.
    channels.reserve(4);
}

SoundEffect::~SoundEffect()
{
    for (const int channel : channels)
        if (Plays(channel))
            Mix_HaltChannel(channel);
}

bool SoundEffect::Plays(int channel) const
{
    return channel >= 0 && Mix_Playing(channel) != 0 && Mix_GetChunk(channel) == chunk.get();
}

int SoundEffect::Start(int loops)
{
    const int channel = Mix_PlayChannel(-1, chunk.get(), loops);
    if (channel >= 0)
    {
        Mix_Volume(channel, MIX_MAX_VOLUME);
        if (engine && engine->IsSuspended())
            PauseMixerChannels(channel);
    }
    return channel;
}

void SoundEffect::Play()
{
    std::erase_if(channels, [this](int channel) { return !Plays(channel); });
    const int channel = Start(0);
    if (channel >= 0)
        channels.push_back(channel);
}

bool SoundEffect::IsInUse() const
{
    return std::any_of(channels.begin(), channels.end(), [this](int channel) { return Plays(channel); });
}

std::unique_ptr<SoundEffectInstance> SoundEffect::CreateInstance()
{
    return std::make_unique<SoundEffectInstance>(this);
}

SoundEffectInstance::~SoundEffectInstance()
{
    Stop();
}

void SoundEffectInstance::Play(bool loop)
{
    if (effect->Plays(channel))
        return;
    channel = effect->Start(loop ? -1 : 0);
}

void SoundEffectInstance::Stop(bool)
{
    if (effect->Plays(channel))
        Mix_HaltChannel(channel);
    channel = -1;
}

SoundState SoundEffectInstance::GetState() const
{
    return effect->Plays(channel) ? SoundState::PLAYING : SoundState::STOPPED;
}
} // namespace DirectX
