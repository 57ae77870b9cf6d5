#include "platform/AudioEngine.h"

#include "platform/AlsaQuiet.h"
#include "platform/MixerPause.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <stdexcept>

namespace DirectX
{
namespace
{
constexpr int SampleRate = 44100;
constexpr int ChunkBytes = 1024;
constexpr int Channels = 32; // eight sounds that never overlap themselves, and room to spare

/// Opens the mixer on the driver that SDL picks; SDL's reason when it cannot.
std::string OpenMixer()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        return SDL_GetError();
    if (Mix_OpenAudio(SampleRate, MIX_DEFAULT_FORMAT, 2, ChunkBytes) == 0)
        return {};
    std::string error = Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return error;
}
} // namespace

AudioEngine::AudioEngine()
{
    const AlsaQuiet quiet;
    output_error = OpenMixer();
    if (!output_error.empty())
    {
        // Only the forced hint beats an SDL_AUDIODRIVER that names the driver
        // which just failed; it holds for this opening only.
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
        const std::string dummy_error = OpenMixer();
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (!dummy_error.empty())
            throw std::runtime_error("AudioEngine failed to open the audio output: " + dummy_error);
    }
    Mix_AllocateChannels(Channels);
    if (const char* name = SDL_GetCurrentAudioDriver())
        driver = name;
}

AudioEngine::~AudioEngine()
{
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioEngine::Update()
{
    return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
}

void AudioEngine::Suspend()
{
    if (suspended)
        return;
    suspended = true;
    PauseMixerChannels(-1);
}

void AudioEngine::Resume()
{
    if (!suspended)
        return;
    suspended = false;
    Mix_Resume(-1);
}
} // namespace DirectX
