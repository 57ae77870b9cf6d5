/*
 * Sets up a whole game for tests without a display, then captures what it draws. SetUp creates the
 * game, its hidden window and its device in turn, and installs an observer that copies each
 * presented frame into memory. Tests move the clock or set keys, call the game, and examine pixels
 * through At. TearDown takes everything apart in an order the members' own destruction would not
 * give.
 */
#pragma once
#include "TestRunFolder.h"

#include "game/Game.h"
#include "game/SoundEntry.h"
#include "game/sheet/SpriteSheet.h"
#include "game/program/WindowState.h"
#include "game/program/GameWindow.h"
#include "game/program/MainWindowProc.h"
#include "game/program/ProgramState.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "platform/DeviceResources.h"
#include "platform/Keyboard.h"
#include "platform/SdlHandles.h"
#include "tests/fixtures/ColourNear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// A game whose window, device and assets are open as the program opens them,
// on the offscreen video driver and a hand-driven clock. Every frame that is
// presented is read back into `frame`.
class GameWindowFixture : public ::testing::Test
{
protected:
    explicit GameWindowFixture(int width = 480, int height = 448) : width(width), height(height) {}

    void SetUp() override
    {
        // A failed ASSERT leaves SetUp early and skips the test body, but TearDown still runs, so
        // it has to cope with members that are still null.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The clock callback reads now through this fixture, so time stands still until a test
        // changes it.
        game = std::make_unique<Game>(server, client, 1, std::string(),
                                      DX::PerformanceCounter{[this] { return now; }, 10'000'000});
        game->LoadMap();
        window_owner.reset(SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
        window = window_owner.get();
        ASSERT_NE(window, nullptr) << SDL_GetError();
        // The window holds a plain pointer to the game, which does not keep it alive.
        SDL_SetWindowData(window, WindowGameData, game.get());
        game->timer.fixed_mode = true;
        OpenGameDevice(*game, window, width, height);
        game->device_resources->SetFramePacing(false);
        game->keyboard = std::make_unique<DirectX::Keyboard>();
        game->device_resources->SetFrameObserver([this](SDL_Renderer* renderer) { Capture(renderer); });
    }

    void TearDown() override
    {
        // The game owns the device opened on the window, so it goes first, then the window, then
        // SDL. Left to the destructor, window_owner would go before the game because it is
        // declared last.
        game.reset();
        window_owner.reset();
        window = nullptr;
        SDL_Quit();
    }

    /// Pretends one step has run, so that Render draws.
    void AfterFirstStep() { game->timer.steps_run = 1; }

    // Throws std::out_of_range if no frame has been captured yet. An x beyond the row is not
    // caught unless it passes the end; it lands in a later row.
    std::uint32_t At(int x, int y) const { return frame.at(static_cast<std::size_t>(y) * frame_width + x); }

    static SpriteCommand Command(unsigned sprite, int left, int top, int right, int bottom)
    {
        return MakeSpriteCommand(1, sprite, static_cast<float>(left), static_cast<float>(top),
                                 static_cast<float>(right), static_cast<float>(bottom));
    }

    TestRunFolder folder;
    int width;
    int height;
    std::int64_t now = 0;
    // Both stay null here. They are declared before the game, which receives these very pointers
    // by reference.
    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;
    std::unique_ptr<Game> game;
    SDL_Window* window = nullptr; // a link to window_owner
    std::vector<std::uint32_t> frame;
    // Row length of the captured frame, taken from the renderer's output rather than from the
    // requested width.
    int frame_width = 0;
    int frames_presented = 0;

private:
    SdlWindow window_owner;

    void Capture(SDL_Renderer* renderer)
    {
        int h = 0;
        SDL_GetRendererOutputSize(renderer, &frame_width, &h);
        frame.assign(static_cast<std::size_t>(frame_width) * h, 0);
        // With a null rectangle SDL reads the current viewport, so one left over from drawing
        // would give only part of the output.
        SDL_RenderSetViewport(renderer, nullptr);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, frame.data(), frame_width * 4);
        // Lets a test tell a newly presented frame from an old one still in the buffer.
        ++frames_presented;
    }
};
