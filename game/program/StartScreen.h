#pragma once
#include <string>
#include <vector>

class Game;
struct SDL_Surface;

/// Draws the start screen and presents it: `picture` stretched over the whole
/// output (black without one), and the start lines centred near the bottom
/// edge, white with a one-pixel black outline, in the game's sprite font.
/// Lines wider than the output wrap at word breaks.
void PaintStartScreen(Game& game, SDL_Surface* picture);

/// The start lines joined by line feeds and wrapped to `width` pixels of the
/// font: the lines as drawn. Without a font the lines are not wrapped.
std::vector<std::string> StartScreenLines(const Game& game, float width);
