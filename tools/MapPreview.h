#pragma once
#include "game/Game.h"
#include "tools/Image.h"

/// The picture of a loaded game's field as built, through the game's own
/// display-list stages (objects and side panel), with what the first seconds
/// add: the players' tanks with their spawn shields and team labels on their
/// start cells, and a star on every cell the enemy queue spawns from. Leaves
/// those lists in the game. The viewport is scaled by `scale` as the renderer
/// letterboxes it.
Image DrawMapPreview(Game& game, const Image& texture, float scale);

/// The picture of the game's current display lists (the lower list, then the
/// upper one), as a frame of the game draws them.
Image DrawDisplayLists(const Game& game, const Image& texture, float scale);
