// The statistics overlay: a step of Game::Render, drawn into the frame's
// sprite batch after the messages, unscaled in the output's top-left corner.
#include "game/Game.h"
#include "game/device/StatisticsOverlay.h"
#include "platform/AdapterName.h"
#include "platform/DeviceResources.h"
#include "platform/GraphicsMemory.h"
#include "platform/SpriteBatch.h"
#include "platform/SpriteFont.h"
#include "platform/SystemMemory.h"

namespace
{
std::wstring Widen(const std::string& ascii)
{
    // Adapter names are ASCII; anything else shows as the font's default glyph.
    return {ascii.begin(), ascii.end()};
}
} // namespace

void Game::DrawStatisticsOverlay()
{
    if (!keyboard || !font || !sprite_batch)
        return;
    ToggleOverlay(keyboard->GetState(), overlay_shown);
    if (!overlay_shown)
        return;

    OverlayFigures figures;
    figures.cpu = GetCpuBrand();
    if (device_resources)
        figures.gpu = Widen(AdapterName(device_resources->GetRenderer()));
    const SystemMemory memory = SystemMemory::Read();
    figures.ram = memory.resident;
    figures.ram_peak = memory.peak_resident;
    figures.ram_total = memory.total_physical;
    const DirectX::GraphicsMemory::Statistics graphics = DirectX::GraphicsMemory::GetStatistics();
    figures.vram = graphics.committedMemory;
    figures.vram_peak = graphics.peakCommitedMemory;
    figures.vram_total = 0; // the renderer does not say how much video memory the machine has
    figures.fps = timer.frame_rate;
    figures.tps = 2 * (static_cast<std::uint64_t>(lower_sprites.size()) + upper_sprites.size());

    const std::wstring text = client ? FormatOverlayText(figures, SampleOverlayCounters(*client, timer.Seconds()))
                                     : FormatOverlayText(figures);
    // Position and origin are the same point, so the text's top-left corner
    // sits on the output's top-left corner whatever its size.
    const DirectX::XMFLOAT2 size = font->MeasureString(text);
    font->DrawString(*sprite_batch, text, size, DirectX::Colors::White, 0.0f, size, 1.0f);
}
