#pragma once
#include "platform/DeviceNotify.h"
#include "platform/DrawingTypes.h"
#include "platform/SdlHandles.h"

#include <chrono>
#include <functional>
#include <string>

namespace DX
{
/// The screen viewport: top-left corner, size, depth range.
struct Viewport
{
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float min_depth = 0;
    float max_depth = 1;
};

// The game's device layer: one renderer for the game window, kept valid for
// the window's life. It sizes the output with the window, presents each frame
// paced to the display, and rebuilds the renderer when the platform reports
// it lost, telling the game through IDeviceNotify.
class DeviceResources
{
public:
    DeviceResources();
    ~DeviceResources();
    DeviceResources(const DeviceResources&) = delete;
    DeviceResources& operator=(const DeviceResources&) = delete;

    /// Who hears of losing and rebuilding the renderer.
    void RegisterNotify(IDeviceNotify* target) { notify = target; }
    /// The window to draw into and its client size; nothing is opened yet.
    void SetWindow(SDL_Window* target, int width, int height);

    /// Creates the renderer: accelerated where the machine has it, software
    /// otherwise. Throws com_exception when neither can be made.
    void OpenDevice();
    /// Sets the viewport and scissor from the output size (a zero side counts
    /// as 1). Throws std::logic_error before SetWindow.
    void BuildSwapChain();
    /// Applies a new client size; false (and nothing rebuilt) when it is the current one.
    bool ResizeOutput(int width, int height);

    /// Clears the output to opaque black and sets the viewport; the start of a frame.
    void Clear();
    /// Presents the frame drawn since Clear, waiting for the display's next
    /// refresh; recovers the renderer first when it was reported lost.
    void SubmitFrame();
    /// Waits until the renderer has carried out every queued command; never throws.
    void SyncGpu() noexcept;
    /// The platform reported the renderer lost (SDL_RENDER_DEVICE_RESET);
    /// the next SubmitFrame or BuildSwapChain rebuilds it.
    void NoteDeviceLost() { device_lost = true; }
    /// Drops the renderer and everything made from it and builds it again,
    /// between ReleaseDeviceObjects and RebuildDeviceObjects.
    void RecoverDevice();

    /// Off: SubmitFrame presents at once even where the display does not pace
    /// it (benchmarks measure drawing, not the display).
    void SetFramePacing(bool on) { frame_pacing = on; }
    /// Called with the renderer right before each present, while the frame
    /// can still be read back (screenshots, tests); empty for none.
    void SetFrameObserver(std::function<void(SDL_Renderer*)> observer) { frame_observer = std::move(observer); }

    SDL_Renderer* GetRenderer() const { return renderer.get(); }
    SDL_Window* GetWindow() const { return window; }
    const Viewport& GetScreenViewport() const { return viewport; }
    const DirectX::Rect& GetScissorRect() const { return scissor; }
    const DirectX::Rect& GetOutputSize() const { return output_rect; }
    /// The renderer's name ("opengl", "software", ...); empty before OpenDevice.
    const std::string& GetRendererName() const { return renderer_name; }

private:
    void DestroyRenderer() noexcept;
    void PaceFrame();

    SdlRenderer renderer;
    SDL_Window* window = nullptr; // the program's, outlives the renderer
    Viewport viewport;
    DirectX::Rect scissor;
    DirectX::Rect output_rect{0, 0, 1, 1};
    IDeviceNotify* notify = nullptr;
    std::string renderer_name;
    bool device_lost = false;
    bool frame_pacing = true;
    std::chrono::steady_clock::duration refresh_period{};
    std::chrono::steady_clock::time_point next_present{};
    std::function<void(SDL_Renderer*)> frame_observer;
};
} // namespace DX
