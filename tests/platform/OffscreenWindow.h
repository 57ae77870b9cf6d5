/*
 * Gives a test a real SDL renderer without showing anything on screen. The constructor starts SDL
 * video, creates a hidden window and opens the device on it; the destructor undoes this in
 * reverse. Tests draw through the renderer, copy the output with ReadPixels and look up single
 * pixels with At.
 */
#pragma once
#include "platform/DeviceResources.h"
#include "platform/SdlHandles.h"
#include "tests/fixtures/ColourNear.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

// A hidden window with an open device layer, for drawing tests.
class OffscreenWindow
{
public:
    OffscreenWindow(int width, int height)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0)
            throw std::runtime_error(SDL_GetError());
        window.reset(SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_HIDDEN));
        if (!window)
            throw std::runtime_error(SDL_GetError());
        device = std::make_unique<DX::DeviceResources>();
        // The window has to be set first: OpenDevice and BuildSwapChain throw std::logic_error
        // without one.
        device->SetWindow(window.get(), width, height);
        device->SetFramePacing(false);
        device->OpenDevice();
        device->BuildSwapChain();
    }
    ~OffscreenWindow()
    {
        // Reset by hand because members are destroyed only after this body, which would be after
        // SDL video has shut down.
        device.reset();
        window.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    OffscreenWindow(const OffscreenWindow&) = delete;
    OffscreenWindow& operator=(const OffscreenWindow&) = delete;

    SDL_Renderer* Renderer() const { return device->GetRenderer(); }

    /// The whole output as 0xAARRGGBB; read before presenting.
    std::vector<std::uint32_t> ReadPixels()
    {
        int height = 0;
        // Fills the member width, which At uses as its row length, so ReadPixels must run before
        // At.
        SDL_GetRendererOutputSize(Renderer(), &width, &height);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
        if (SDL_RenderReadPixels(Renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) < 0)
            throw std::runtime_error(SDL_GetError());
        return pixels;
    }
    std::uint32_t At(const std::vector<std::uint32_t>& pixels, int x, int y) const
    {
        // Rows are stored top down without padding: in a 64-pixel-wide output, (5, 2) is element 2
        // * 64 + 5 = 133.
        return pixels[static_cast<std::size_t>(y) * width + x];
    }

    SdlWindow window;
    std::unique_ptr<DX::DeviceResources> device;

private:
    int width = 0;
};
