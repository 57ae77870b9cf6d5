// One frame: the background over the whole window, the two sprite lists
// letterboxed into it, the on-screen messages and the overlay, then the
// present and the frame's sounds.
#include "game/device/DrawTextBlock.h"
#include "game/Game.h"
#include "game/sheet/SpriteSheet.h"
#include "platform/AudioEngine.h"
#include "platform/DeviceResources.h"
#include "platform/SpriteBatch.h"
#include "platform/SpriteFont.h"
#include "platform/Texture.h"

#include <cstring>

namespace
{
constexpr float QuarterTurnBack = -1.5707964f;

// The viewport scaled uniformly to the largest size that fits the output and
// centred in it; computed once per frame.
struct Letterbox
{
    float viewport_center_x = 0;
    float viewport_center_y = 0;
    float scale = 0;
    float output_center_x = 0;
    float output_center_y = 0;

    // Maps a viewport coordinate to an output pixel, dropping the fraction. Sprites are mapped
    // edge by edge, not by position and size, so two that share an edge in the viewport share it
    // on screen too, without a gap or overlap from rounding.
    std::int32_t X(float x) const
    {
        return static_cast<std::int32_t>((x - viewport_center_x) * scale + output_center_x);
    }
    std::int32_t Y(float y) const
    {
        return static_cast<std::int32_t>((y - viewport_center_y) * scale + output_center_y);
    }
};

// Set by Render before it draws any sprite and read by DrawSpriteCommand. Until then its scale is
// 0, which would collapse every sprite to a single point.
Letterbox FrameLetterbox;

Letterbox MakeLetterbox(const Game& game)
{
    const float width = static_cast<float>(game.viewport_width);
    const float height = static_cast<float>(game.viewport_height);
    Letterbox box;
    box.viewport_center_x = width * 0.5f;
    box.viewport_center_y = height * 0.5f;
    // The smaller ratio wins, so the picture fits both ways. A 400x300 viewport in a 1000x600
    // output gives 2 by height and 2.5 by width; scale 2 makes the picture 800 wide, and X(0) = (0
    // - 200) * 2 + 500 = 100 leaves a bar of 100 pixels on each side.
    const float by_height = game.output_height / height;
    const float by_width = game.output_width / width;
    box.scale = by_height < by_width ? by_height : by_width;
    box.output_center_x = game.output_center_x;
    box.output_center_y = game.output_center_y;
    return box;
}

void DrawFrame(DirectX::SpriteBatch& batch, DirectX::Texture& texture, const SpriteFrame& frame,
               const DirectX::Rect& destination)
{
    const DirectX::Rect source{frame.left, frame.top, frame.right, frame.bottom};
    batch.Draw(texture, destination, &source, DirectX::Colors::White, frame.rotated ? QuarterTurnBack : 0.0f,
               {frame.origin_x, frame.origin_y});
}

std::string_view MessageView(const TimedMessage& message)
{
    // The text ends at its first zero byte, or at the end of the buffer when it fills it
    // completely; the bounded search never reads past the buffer.
    const void* end = std::memchr(message.text.data(), 0, message.text.size());
    const std::size_t length =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - message.text.data()) : message.text.size();
    return {message.text.data(), length};
}
} // namespace

void DrawTextBlock(const DirectX::SpriteFont* font, DirectX::SpriteBatch* batch,
                   const std::vector<TimedMessage>& messages, DirectX::XMFLOAT2 position, float scale,
                   const DirectX::Color& color)
{
    if (!font || !batch || messages.empty())
        return;
    float block_height = 0;
    for (const TimedMessage& message : messages)
        block_height += font->MeasureString(MessageView(message)).y;
    float y = position.y - block_height * scale * 0.5f;
    for (const TimedMessage& message : messages)
    {
        const std::string_view text = MessageView(message);
        if (text.empty())
            continue;
        const DirectX::XMFLOAT2 size = font->MeasureString(text);
        // Measured sizes are unscaled. The origin, half the width at the top edge, is given in
        // those units, while the step to the next line has to be multiplied by the scale.
        font->DrawString(*batch, text, {position.x, y}, color, 0, {size.x * 0.5f, 0}, scale);
        y += size.y * scale;
    }
}

// Uses the sheet, texture and batch without checking them; Render calls it only after it has found
// all three.
void Game::DrawSpriteCommand(const SpriteCommand& command)
{
    // Index 0 names no frame (a panel sprite missing from the sheet), and a
    // guest may get indices beyond its own sheet: neither has anything to draw.
    const std::size_t index = command.sprite;
    if (index == 0 || index > sprite_sheet->frames.size())
        return;
    const Letterbox& box = FrameLetterbox;
    const DirectX::Rect destination{box.X(static_cast<float>(command.left)), box.Y(static_cast<float>(command.top)),
                                    box.X(static_cast<float>(command.right)),
                                    box.Y(static_cast<float>(command.bottom))};
    // Sprite numbers start at 1: number 1 is frames[0], and a sheet of 10 frames accepts 1 to 10.
    DrawFrame(*sprite_batch, *texture, sprite_sheet->frames[index - 1], destination);
}

void Game::Render()
{
    // Nothing is drawn, presented or played before the first step.
    if (timer.steps_run == 0)
        return;
    if (!device_resources || !device_resources->GetRenderer() || !sprite_batch)
    {
        // PlaySoundCues also empties the cue list, so even without a picture the cues are handled
        // now and do not wait for a later frame.
        PlaySoundCues();
        return;
    }

    device_resources->Clear();
    sprite_batch->Begin();

    FrameLetterbox = MakeLetterbox(*this);
    if (texture && sprite_sheet)
    {
        // The background fills the whole window, bars included.
        if (const std::uint64_t empty = sprite_sheet->Find("EMPTY"); empty != 0 && empty <= sprite_sheet->frames.size())
            DrawFrame(*sprite_batch, *texture, sprite_sheet->frames[empty - 1],
                      {0, 0, static_cast<std::int32_t>(output_width), static_cast<std::int32_t>(output_height)});
        // The lower list goes first so that the upper sprites are drawn over it.
        for (const SpriteCommand& command : lower_sprites)
            DrawSpriteCommand(command);
        for (const SpriteCommand& command : upper_sprites)
            DrawSpriteCommand(command);
    }

    const float scale = FrameLetterbox.scale;
    // The block is centred one cell to the left of the output's middle. The cell width is in
    // viewport units and so needs the scale: a cell of 40 at scale 2 moves it 80 pixels.
    DrawTextBlock(font.get(), sprite_batch.get(), timed_messages,
                  {output_center_x - static_cast<float>(cell_width) * scale, output_center_y}, scale,
                  DirectX::Colors::White);

    if (audio_engine)
    {
        // Repeated on each drawn frame, so the engine follows the pause flag without anyone having
        // to report a change.
        if (paused)
            audio_engine->Suspend();
        else
            audio_engine->Resume();
    }
    // Has to come before End, because the overlay draws into the same open batch.
    DrawStatisticsOverlay();
    sprite_batch->End();

    device_resources->SubmitFrame();
    PlaySoundCues();
}
