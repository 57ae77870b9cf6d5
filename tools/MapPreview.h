#pragma once
#include "game/Game.h"
#include "tools/Image.h"

/// The picture of a loaded game's field as built: every object of the level,
/// the players' tanks with their spawn shields on their start cells, a star on
/// every cell the enemy queue spawns from, and the side panel. Drawn from the
/// sprite texture with the game's sprite sheet, the viewport scaled by `scale`
/// as the renderer letterboxes it.
Image DrawMapPreview(const Game& game, const Image& texture, float scale);

/// The picture of the game's current display lists (the lower list, then the
/// upper one), as a frame of the game draws them.
Image DrawDisplayLists(const Game& game, const Image& texture, float scale);
