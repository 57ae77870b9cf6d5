#pragma once

// Process-wide state of the game window, kept by its event handler.
extern bool FullscreenActive; ///< the window is a borderless full-screen window
extern bool AudioSuspended;   ///< audio was suspended on minimise or a suspend notice
extern bool WindowMinimized;  ///< the window is minimised
