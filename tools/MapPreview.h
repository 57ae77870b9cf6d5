#pragma once
#include "game/SpriteSheet.h"
#include "tools/Image.h"

#include <filesystem>

/// The picture of a map's level as built, with the players' tanks on their
/// start cells, the computer's spawn cells marked by stars and the side panel,
/// drawn from the sprite texture the way the game letterboxes its viewport at
/// the given scale. Throws std::runtime_error when the map does not open.
Image DrawMapPreview(const std::filesystem::path& map, const SpriteSheet& sheet, const Image& texture, float scale);
