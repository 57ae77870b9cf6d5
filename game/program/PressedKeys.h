#pragma once

/// For end-to-end tests, which drive separate game processes without a
/// display: ORVANDEL_PRESS_KEYS names keys (SDL key names such as "Space",
/// "Left", separated by commas) that are pressed once the window is up and
/// then held. The press goes through the event loop like a real one, so it
/// also leaves the start screen. Without the variable nothing happens.
void PressKeysFromEnvironment();
