#pragma once
#include "game/device/StatisticsText.h"
#include "platform/Keyboard.h"
#include "platform/VirtualKeys.h"

#include <cstdint>

class multiplayer_client;

/// The ~ key switches the overlay.
inline constexpr unsigned OverlayKey = VirtualKey::Oem3;

/// Whether the overlay key was down in the previous drawn frame.
extern bool OverlayKeyWasDown;

/// The guest link's counters as last sampled, and the step time of that sample.
struct OverlaySample
{
    static inline double time = 0.0;
    static inline OverlayNetwork values{};
};

/// Inverts `shown` on the frame the overlay key goes down; holding it does nothing more.
void ToggleOverlay(const DirectX::Keyboard::State& keys, bool& shown);

/// Once a second of step time (`now`, seconds), moves the client's counters
/// into OverlaySample, leaving 0 behind, and returns the sample in force.
const OverlayNetwork& SampleOverlayCounters(multiplayer_client& client, double now);
