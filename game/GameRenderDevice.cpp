#include "game/Game.h"

// Device loss and restoration. Nothing is made on a device yet, so there is
// nothing to drop or rebuild.
void Game::ReleaseDeviceObjects() {}

void Game::RebuildDeviceObjects() {}
