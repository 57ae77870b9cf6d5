#include "platform/AudioEngine.h"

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

bool OpenMixer()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0)
        return false;
    if (Mix_OpenAudio(SampleRate, MIX_DEFAULT_FORMAT, 2, ChunkBytes) == 0)
        return true;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
}
} // namespace

AudioEngine::AudioEngine()
{
    // SDL_Init succeeds on a machine without a sound device, and only opening
    // the mixer fails; then the dummy driver takes the output.
    if (!OpenMixer()) {
        SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
        if (!OpenMixer())
            throw std::runtime_error(std::string("AudioEngine failed to open the audio output: ") + Mix_GetError());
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
    Mix_Pause(-1);
}

void AudioEngine::Resume()
{
    if (!suspended)
        return;
    suspended = false;
    Mix_Resume(-1);
}
} // namespace DirectX
