#pragma once
#include <string>

/// Whether SDL's video driver `driver` shows windows to someone. Without a
/// reachable display SDL falls back by itself to drivers that show nothing
/// (offscreen, dummy, evdev); those count only when `requested` (the
/// SDL_VIDEODRIVER setting, a comma-separated list of names, null when
/// unset) asks for them.
bool ShowsWindows(const char* driver, const char* requested);

/// The line that says why the game window cannot be shown, naming the
/// display settings that were tried.
std::string NoDisplayMessage();
