#include "platform/AudioEngine.h"

#include "platform/AlsaQuiet.h"
#include "platform/MixFormat.h"
#include "platform/MixLimiter.h"
#include "platform/MixerPause.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <optional>
#include <stdexcept>

namespace DirectX
{
namespace
{
constexpr int Channels = 32; // eight sounds that never overlap themselves, and room to spare

// SDL_mixer has one output per process, which every engine that is open shares
// (a device restoration opens the next engine before the last one closes): so
// is the limiter on it.
int open_engines = 0;
std::optional<MixLimiter> output_limiter;

void LimitMix(void* limiter, Uint8* stream, int bytes)
{
    static_cast<MixLimiter*>(limiter)->Process(reinterpret_cast<float*>(stream),
                                               static_cast<std::size_t>(bytes) / sizeof(float));
}

/// Puts a limiter made for the output as it opened on the mix: at the rate and
/// channels that the device took, in the float that the mixer was asked for
/// (SDL converts to the device's own format after the mix).
void LimitOutput()
{
    int rate = 0;
    Uint16 format = 0;
    int channels = 0;
    // Taken off first: until this returns the mixer may still be running the old one.
    Mix_SetPostMix(nullptr, nullptr);
    if (Mix_QuerySpec(&rate, &format, &channels) == 0 || format != MixSampleFormat)
        return; // the limiter reads floats
    output_limiter.emplace(rate, channels);
    Mix_SetPostMix(LimitMix, &*output_limiter);
}

/// Opens the mixer on the driver that SDL picks; SDL's reason when it cannot.
std::string OpenMixer()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        return SDL_GetError();
    if (Mix_OpenAudio(MixRate, MixSampleFormat, MixChannels, MixChunkFrames) == 0)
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
    ++open_engines;
    LimitOutput();
    if (const char* name = SDL_GetCurrentAudioDriver())
        driver = name;
}

AudioEngine::~AudioEngine()
{
    if (--open_engines == 0)
        Mix_SetPostMix(nullptr, nullptr);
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
