/*
 * Keeps the overlay's state between drawn frames: the key's last position, for switching it once
 * per press, and the last network sample, which stays in force until a second of step time has
 * passed.
 */
#include "game/device/StatisticsOverlay.h"

#include "multiplayer/multiplayer_client.h"

bool OverlayKeyWasDown = false;

void ToggleOverlay(const DirectX::Keyboard::State& keys, bool& shown)
{
    const bool down = keys.IsKeyDown(OverlayKey);
    if (down && !OverlayKeyWasDown)
        shown = !shown;
    // Stored on every call, pressed or not; without it a held key would switch the overlay on each
    // frame.
    OverlayKeyWasDown = down;
}

const OverlayNetwork& SampleOverlayCounters(multiplayer_client& client, double now)
{
    if (now - OverlaySample::time >= 1.0)
    {
        // Each counter is swapped with 0 in one step so that nothing counted
        // between the read and the reset is lost.
        OverlayNetwork& sample = OverlaySample::values;
        sample.frames = client.frames.exchange(0);
        sample.frames_with_state = client.frames_with_state.exchange(0);
        client.frames_without_state.exchange(0);
        sample.bytes_sent = client.bytes_sent.exchange(0);
        sample.bytes_received = client.bytes_received.exchange(0);
        sample.packets = client.packets.exchange(0);
        sample.overflow = client.overflow.exchange(0);
        // The ping is a current reading, not a sum, so it is copied and not reset.
        sample.ping_ms = client.ping_ms.load();
        OverlaySample::time = now;
    }
    return OverlaySample::values;
}
