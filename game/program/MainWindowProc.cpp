/*
 * Turns SDL events into calls on the game and changes to the shell's shared flags. The event loop
 * asks StartsGame about an event first and then passes it to MainWindowProc, which finds the game
 * through the window's data and hands window events to HandleWindowEvent. WindowMinimized and
 * AudioSuspended carry state from one event to the next, so that a suspend is matched by one
 * resume. Until GameStarted is set, no frames run, and exposure or size events repaint the start
 * screen instead.
 */
#include "game/program/MainWindowProc.h"

#include "game/Game.h"
#include "game/program/WindowState.h"
#include "game/program/ProgramState.h"
#include "game/program/StartScreen.h"
#include "platform/DeviceResources.h"

#include <SDL.h>

#include <algorithm>

namespace
{
bool IsAltEnter(const SDL_KeyboardEvent& key)
{
    const bool enter = key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER;
    // Repeats are refused, since holding the keys would otherwise flip the mode again and again.
    return enter && (key.keysym.mod & KMOD_ALT) != 0 && key.repeat == 0;
}

// Between the window and a borderless window over the whole screen. The size
// changes come back as window events and resize the output.
void ToggleFullscreen(SDL_Window* window, const Game& game)
{
    if (FullscreenActive)
    {
        SDL_SetWindowFullscreen(window, 0);
        // The outer size, frame included, becomes the viewport size; the
        // picture letterboxes into the smaller client area.
        int top = 0, left = 0, bottom = 0, right = 0;
        SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
        // With a viewport 800 wide and borders of 4 on each side, the client area becomes 792
        // wide. The lower bound of 1 is there because SDL rejects sizes of zero or less.
        SDL_SetWindowSize(window, std::max(1, game.viewport_width - left - right),
                          std::max(1, game.viewport_height - top - bottom));
    }
    else
    {
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    FullscreenActive = !FullscreenActive;
}

void HandleWindowEvent(Game* game, const SDL_WindowEvent& event)
{
    switch (event.event)
    {
    case SDL_WINDOWEVENT_CLOSE: QuitPosted = true; break;
    case SDL_WINDOWEVENT_MINIMIZED:
        // A second minimise event in a row must not suspend again.
        if (!WindowMinimized)
        {
            WindowMinimized = true;
            if (game)
                game->HandleSuspend();
        }
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Several of these events can follow one restore; the first clears the flag and resumes,
        // and later ones find it cleared.
        if (WindowMinimized)
        {
            // Back from minimised: the size of this event is not applied.
            WindowMinimized = false;
            if (game)
                game->HandleResume();
        }
        else if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED && game)
        {
            // data1 and data2 are the new width and height. The output is resized before the
            // repaint so that the start screen is laid out for the new size.
            game->HandleResize(event.data1, event.data2);
            if (!GameStarted)
                PaintStartScreen(*game, StartupBitmap.get());
        }
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // Once started, every loop pass draws a frame anyway.
        if (game && !GameStarted)
            PaintStartScreen(*game, StartupBitmap.get());
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (game && game->keyboard)
        {
            // The keyboard takes a whole SDL_Event, so the window part is wrapped again; its
            // leading type field comes along with the copy.
            SDL_Event forwarded{};
            forwarded.window = event;
            game->keyboard->ProcessMessage(forwarded);
        }
        if (event.event == SDL_WINDOWEVENT_FOCUS_GAINED && game)
            game->HandleActivate();
        break;
    default: break;
    }
}
} // namespace

bool StartsGame(const SDL_Event& event)
{
    if (event.type != SDL_KEYDOWN)
        return false;
    const SDL_Scancode key = event.key.keysym.scancode;
    // The Alt keys are tested by scancode as well as by modifier, because a press pushed by
    // PressKeysFromEnvironment carries no modifier bits.
    return (event.key.keysym.mod & KMOD_ALT) == 0 && key != SDL_SCANCODE_LALT && key != SDL_SCANCODE_RALT &&
           key != SDL_SCANCODE_F10;
}

void MainWindowProc(SDL_Window* window, const SDL_Event& event)
{
    // Null until the program has attached the game to the window.
    Game* game = static_cast<Game*>(SDL_GetWindowData(window, WindowGameData));
    switch (event.type)
    {
    case SDL_QUIT: QuitPosted = true; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (game && game->keyboard)
            game->keyboard->ProcessMessage(event);
        if (event.type == SDL_KEYDOWN && game && IsAltEnter(event.key))
            ToggleFullscreen(window, *game);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID == SDL_GetWindowID(window))
            HandleWindowEvent(game, event.window);
        break;
    case SDL_RENDER_DEVICE_RESET:
        if (game && game->device_resources)
            game->device_resources->NoteDeviceLost();
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        // The system is about to suspend us.
        if (game)
            game->HandleSuspend();
        // Set after HandleSuspend, which suspends the audio only while this flag is still false;
        // it also covers the case without a game.
        AudioSuspended = true;
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        // A window that is still minimised stays suspended here; its restore event does the
        // resuming.
        if (!WindowMinimized)
        {
            if (game)
                game->HandleResume();
            // Cleared only after HandleResume, which needs the flag still set to reset the clock.
            AudioSuspended = false;
        }
        break;
    default: break;
    }
}
