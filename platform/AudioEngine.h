#pragma once
#include <string>

namespace DirectX
{
// The game's audio output over SDL_mixer. When the output that the system or
// SDL_AUDIODRIVER names cannot be opened (no sound card, no sound server, a
// driver that is not there), the engine plays into SDL's "dummy" driver, in
// real time and unheard, so the game behaves the same with or without sound.
// The sounds are mixed in float and limited on the output (MixLimiter), so
// that sounds which overlap stay below full scale.
class AudioEngine
{
public:
    /// Opens the default output, or else the dummy driver. Throws
    /// std::runtime_error when not even the dummy driver can be opened.
    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    /// Per-frame upkeep; false once the output device is gone.
    bool Update();
    /// Stops all output; sounds keep their place and count as playing.
    void Suspend();
    /// Continues what Suspend stopped.
    void Resume();
    bool IsSuspended() const { return suspended; }
    /// The SDL audio driver in use ("pulseaudio", "alsa", "dummy", ...).
    const std::string& GetDriverName() const { return driver; }
    /// Why the default output could not be opened; empty when it was.
    const std::string& GetOutputError() const { return output_error; }

private:
    std::string driver;
    std::string output_error;
    bool suspended = false;
};
} // namespace DirectX
