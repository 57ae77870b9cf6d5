#pragma once
#include "game/MessageText.h"
#include "platform/DrawingTypes.h"

#include <vector>

namespace DirectX
{
class SpriteBatch;
class SpriteFont;
} // namespace DirectX

/// Draws the texts of `messages` one line each, every line centred on
/// `position.x` and the block as a whole centred on `position.y`, at `scale`.
/// Empty texts take no line. Nothing is drawn without a font or a batch.
void DrawTextBlock(const DirectX::SpriteFont* font, DirectX::SpriteBatch* batch,
                   const std::vector<TimedMessage>& messages, DirectX::XMFLOAT2 position, float scale,
                   const DirectX::Color& color);
