// What the window's events do to the game: suspend and resume, activation,
// and a new client size.
#include "game/Game.h"
#include "game/program/WindowState.h"
#include "platform/AudioEngine.h"
#include "platform/DeviceResources.h"

bool FullscreenActive = false;
bool AudioSuspended = false;
bool WindowMinimized = false;

void Game::HandleSuspend()
{
    if (!AudioSuspended && audio_engine)
        audio_engine->Suspend();
    AudioSuspended = true;
}

void Game::HandleResume()
{
    // The audio comes back with the next drawn frame; the clock must not
    // count the time away as time to catch up.
    if (AudioSuspended)
        timer.ResetDelta();
    AudioSuspended = false;
}

void Game::HandleActivate()
{
    if (!paused && audio_engine)
        audio_engine->Resume();
}

void Game::HandleResize(int width, int height)
{
    if (device_resources && device_resources->GetRenderer() && device_resources->ResizeOutput(width, height))
        ApplyOutputSize();
}
