/*
 * Exercises the device layer through a hidden window: the sizes it reports after opening and
 * resizing, its recovery from a lost renderer, and the errors it raises. The tests that need an
 * open device each build their own OffscreenWindow, so they share no device state. The loss test
 * registers a listener and runs two frames to see when the callbacks come. A last test checks the
 * exception text taken from SDL.
 */
#include "OffscreenWindow.h"

#include "platform/ComException.h"

#include <string>

namespace
{
// Asks the device for its renderer at the moment of each callback, so the string keeps both the
// order of the calls and whether a renderer existed then.
struct Recorder : DX::IDeviceNotify
{
    explicit Recorder(DX::DeviceResources& device) : device(device) {}
    void ReleaseDeviceObjects() override { calls += device.GetRenderer() ? "release(renderer) " : "release(none) "; }
    void RebuildDeviceObjects() override { calls += device.GetRenderer() ? "rebuild(renderer) " : "rebuild(none) "; }
    DX::DeviceResources& device;
    std::string calls;
};
} // namespace

TEST(DeviceResources, OpensARendererOnTheOffscreenDriver)
{
    OffscreenWindow screen{48, 32};
    ASSERT_NE(screen.Renderer(), nullptr);
    EXPECT_FALSE(screen.device->GetRendererName().empty());
    const auto& viewport = screen.device->GetScreenViewport();
    EXPECT_EQ(viewport.width, 48);
    EXPECT_EQ(viewport.height, 32);
    EXPECT_EQ(screen.device->GetScissorRect(), (DirectX::Rect{0, 0, 48, 32}));
}

TEST(DeviceResources, ZeroSidesBuildOnePixel)
{
    OffscreenWindow screen{48, 32};
    // Only the zero side is raised: 0 by 20 becomes 1 by 20.
    EXPECT_TRUE(screen.device->ResizeOutput(0, 20));
    EXPECT_EQ(screen.device->GetScreenViewport().width, 1);
    EXPECT_EQ(screen.device->GetScreenViewport().height, 20);
}

TEST(DeviceResources, ResizeToTheSameSizeRebuildsNothing)
{
    OffscreenWindow screen{48, 32};
    EXPECT_FALSE(screen.device->ResizeOutput(48, 32));
    EXPECT_TRUE(screen.device->ResizeOutput(100, 60));
    EXPECT_EQ(screen.device->GetScreenViewport().width, 100);
    EXPECT_EQ(screen.device->GetOutputSize(), (DirectX::Rect{0, 0, 100, 60}));
    EXPECT_FALSE(screen.device->ResizeOutput(100, 60));
}

TEST(DeviceResources, LostRendererIsRebuiltBetweenReleaseAndRebuild)
{
    OffscreenWindow screen{48, 32};
    Recorder recorder(*screen.device);
    screen.device->RegisterNotify(&recorder);
    screen.device->NoteDeviceLost();
    screen.device->Clear();
    screen.device->SubmitFrame();
    // Release sees the old renderer still there; Rebuild sees the new one.
    EXPECT_EQ(recorder.calls, "release(renderer) rebuild(renderer) ");
    ASSERT_NE(screen.Renderer(), nullptr);
    // A second frame must add nothing to the string: one loss gives one release and one rebuild.
    screen.device->Clear();
    screen.device->SubmitFrame();
    EXPECT_EQ(recorder.calls, "release(renderer) rebuild(renderer) ");
}

TEST(DeviceResources, BuildingBeforeSetWindowIsAProgrammingError)
{
    DX::DeviceResources device;
    EXPECT_THROW(device.BuildSwapChain(), std::logic_error);
    EXPECT_THROW(device.OpenDevice(), std::logic_error);
}

TEST(ComException, CarriesTheCallAndThePlatformError)
{
    // Set before the exception is built, because its message has to include SDL's current error
    // text.
    SDL_SetError("the renderer is gone");
    const DX::com_exception error("SDL_RenderCopy");
    const DX::com_exception copy = error;
    EXPECT_STREQ(copy.what(), "SDL_RenderCopy failed: the renderer is gone");
}
