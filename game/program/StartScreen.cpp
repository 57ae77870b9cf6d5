/*
 * Lays out the game's start lines and paints them over the start picture until play begins.
 * PaintStartScreen clears the output, stretches the picture over it, gets the wrapped lines from
 * StartScreenLines, draws them outlined at the bottom and submits the frame. Each call builds the
 * whole screen again from the game's current state, so it can be repeated after any resize or
 * exposure.
 */
#include "game/program/StartScreen.h"

#include "game/Game.h"
#include "game/TextConversion.h"
#include "platform/DeviceResources.h"
#include "platform/SdlHandles.h"
#include "platform/SpriteBatch.h"
#include "platform/SpriteFont.h"

#include <SDL.h>

#include <cmath>
#include <memory>

namespace
{
/// Pixels between the text block and the bottom edge.
constexpr int BottomMargin = 20;

// Fills lines greedily: a word joins the current line while the measured result fits in `width`,
// otherwise it starts the next one. An empty paragraph still adds one empty line, which keeps
// blank lines in the text. Without a font nothing can be measured, so the paragraph stays whole.
void AppendWrapped(const DirectX::SpriteFont* font, float width, const std::string& paragraph,
                   std::vector<std::string>& lines)
{
    if (!font)
    {
        lines.push_back(paragraph);
        return;
    }
    std::string line;
    std::size_t start = 0;
    while (start <= paragraph.size())
    {
        const std::size_t end = std::min(paragraph.find(' ', start), paragraph.size());
        const std::string word = paragraph.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + ' ' + word;
        // A first word wider than the limit is kept on a line of its own rather than split, so no
        // empty line is put before it.
        if (!line.empty() && font->MeasureString(longer).x > width)
        {
            lines.push_back(line);
            line = word;
        }
        else
        {
            line = longer;
        }
        start = end + 1;
    }
    // The loop stores a line only when the next word overflows it, so the last one is still
    // waiting here.
    lines.push_back(line);
}
} // namespace

std::vector<std::string> StartScreenLines(const Game& game, float width)
{
    std::vector<std::string> lines;
    for (const std::wstring& entry : game.start_lines)
    {
        const std::string text = to_utf8(entry.c_str());
        std::size_t start = 0;
        // The comparison includes the size so that text after the final line feed counts even when
        // empty: "a\n\nb" gives "a", an empty line and "b".
        while (start <= text.size())
        {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            AppendWrapped(game.font.get(), width, text.substr(start, end - start), lines);
            start = end + 1;
        }
    }
    return lines;
}

void PaintStartScreen(Game& game, SDL_Surface* picture)
{
    DX::DeviceResources* device = game.device_resources.get();
    // Without a renderer there is nothing to paint on, and the call does nothing.
    if (!device || !device->GetRenderer())
        return;
    SDL_Renderer* renderer = device->GetRenderer();
    device->Clear();

    if (picture)
    {
        // Made anew for each paint: paints are rare, and a texture kept
        // between them would not survive a lost renderer.
        const SdlTexture texture(SDL_CreateTextureFromSurface(renderer, picture));
        if (texture)
            SDL_RenderCopy(renderer, texture.get(), nullptr, nullptr);
    }

    const DirectX::SpriteFont* font = game.font.get();
    DirectX::SpriteBatch* batch = game.sprite_batch.get();
    const DX::Viewport& viewport = device->GetScreenViewport();
    if (font && batch)
    {
        const std::vector<std::string> lines = StartScreenLines(game, viewport.width);
        const float spacing = font->GetLineSpacing();
        // Three lines spaced 20 apart in a viewport 600 high start at 600 - 60 - 20 = 520, so the
        // block grows upwards as lines are added.
        const float top = viewport.height - spacing * static_cast<float>(lines.size()) - BottomMargin;
        auto draw = [&](float dx, float dy, const DirectX::Color& color) {
            for (std::size_t i = 0; i < lines.size(); ++i)
            {
                const float width = font->MeasureString(lines[i]).x;
                // Each line is centred by itself: text 301 wide in a viewport of 800 gives 249.5,
                // floored to 249 so that it starts on a whole pixel.
                const DirectX::XMFLOAT2 position{std::floor((viewport.width - width) * 0.5f) + dx,
                                                 top + spacing * static_cast<float>(i) + dy};
                font->DrawString(*batch, lines[i], position, color, 0, {}, 1);
            }
        };
        batch->Begin();
        // The text is drawn in black at the eight neighbouring offsets, which leaves a one-pixel
        // outline. The white copy has to come last to lie on top and stay readable over the
        // picture.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (dx != 0 || dy != 0)
                    draw(static_cast<float>(dx), static_cast<float>(dy), DirectX::Colors::Black);
        draw(0, 0, DirectX::Colors::White);
        batch->End();
    }
    device->SubmitFrame();
}
