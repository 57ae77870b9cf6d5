// One frame of the loop: every whole step that has elapsed, then one picture.
#include "game/Game.h"

void Game::RunFrame()
{
    timer.Advance([this] { RunStep(); });
    Render();
}
