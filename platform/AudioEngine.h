#pragma once
#include <string>

namespace DirectX
{
// The game's audio output over SDL_mixer. A machine without a sound device
// still gets an engine: it then plays into SDL's "dummy" driver, in real time
// and unheard, so the game behaves the same with or without speakers.
class AudioEngine
{
public:
    /// Opens the default output. Throws std::runtime_error when not even the
    /// dummy driver can be opened.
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

private:
    std::string driver;
    bool suspended = false;
};
} // namespace DirectX
