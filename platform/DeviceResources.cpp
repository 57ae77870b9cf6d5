#include "platform/DeviceResources.h"

#include "platform/ComException.h"

#include <SDL.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace DX
{
// Out of line like the destructor: a constructor may destroy its members,
// and destroying the renderer takes SDL's header, which the game's rules never see.
DeviceResources::DeviceResources() = default;

DeviceResources::~DeviceResources()
{
    SyncGpu();
    DestroyRenderer();
}

void DeviceResources::SetWindow(SDL_Window* target, int width, int height)
{
    window = target;
    output_rect = {0, 0, width, height};
}

void DeviceResources::OpenDevice()
{
    if (!window)
        throw std::logic_error("Call SetWindow with a valid window");
    DestroyRenderer();
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!renderer)
        renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    if (!renderer)
        throw com_exception("SDL_CreateRenderer");

    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer.get(), &info) == 0 && info.name)
        renderer_name = info.name;
    const bool renderer_paces = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(window);
    const int hertz = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0
                          ? mode.refresh_rate
                          : 60;
    refresh_period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) / hertz;
    // A renderer that waits for the display sets the pace itself; ours only
    // has to catch one that claims to and does not (virtual displays), so it
    // stays a tenth below the refresh rather than ever delaying a real one.
    if (renderer_paces)
        refresh_period = refresh_period * 9 / 10;
    next_present = {};
    device_lost = false;
}

void DeviceResources::BuildSwapChain()
{
    if (!window)
        throw std::logic_error("Call SetWindow with a valid window");
    if (device_lost)
    {
        RecoverDevice();
        return;
    }
    SyncGpu();
    const int width = std::max(1, output_rect.right - output_rect.left);
    const int height = std::max(1, output_rect.bottom - output_rect.top);
    viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    scissor = {0, 0, width, height};
}

bool DeviceResources::ResizeOutput(int width, int height)
{
    const DirectX::Rect wanted{0, 0, width, height};
    if (wanted == output_rect)
        return false;
    output_rect = wanted;
    BuildSwapChain();
    return true;
}

void DeviceResources::Clear()
{
    ThrowIfFailed(SDL_SetRenderDrawColor(renderer.get(), 0, 0, 0, 255), "SDL_SetRenderDrawColor");
    ThrowIfFailed(SDL_RenderClear(renderer.get()), "SDL_RenderClear");
    const SDL_Rect area{static_cast<int>(viewport.x), static_cast<int>(viewport.y), static_cast<int>(viewport.width),
                        static_cast<int>(viewport.height)};
    ThrowIfFailed(SDL_RenderSetViewport(renderer.get(), &area), "SDL_RenderSetViewport");
}

void DeviceResources::SubmitFrame()
{
    if (frame_observer)
        frame_observer(renderer.get());
    SDL_RenderPresent(renderer.get());
    if (device_lost)
    {
        RecoverDevice();
        return;
    }
    PaceFrame();
}

// A present waits for the display's next refresh. Where the renderer does
// not (software rendering, an offscreen or virtual display) we wait ourselves,
// so the frame loop never runs much faster than the display and never spins.
void DeviceResources::PaceFrame()
{
    if (!frame_pacing)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_present)
        std::this_thread::sleep_until(next_present);
    // Behind by more than a refresh (a stall, a slow frame): start afresh
    // instead of presenting a burst of frames to catch up.
    next_present = now > next_present + refresh_period ? now + refresh_period : next_present + refresh_period;
}

void DeviceResources::SyncGpu() noexcept
{
    if (renderer)
        SDL_RenderFlush(renderer.get());
}

void DeviceResources::RecoverDevice()
{
    if (notify)
        notify->ReleaseDeviceObjects();
    DestroyRenderer();
    OpenDevice();
    BuildSwapChain();
    if (notify)
        notify->RebuildDeviceObjects();
}

void DeviceResources::DestroyRenderer() noexcept
{
    renderer.reset();
    renderer_name.clear();
}
} // namespace DX
