/*
 * Drives the window procedure with hand-made SDL events and checks what they do to the game, its
 * audio, clock and keyboard, and to the window itself. Most events go straight to MainWindowProc,
 * past the SDL queue; the test of the game's start pushes a real one and runs passes of the loop
 * instead. Flags such as QuitPosted, GameStarted and FullscreenActive live outside the game
 * object, so a test that sets one puts it back for the next. The start screen and the size of a
 * new window are checked here too.
 */
#include "GameWindowFixture.h"

#include "game/program/GameWindow.h"
#include "game/program/Program.h"
#include "game/program/StartScreen.h"
#include "platform/AudioEngine.h"
#include "platform/SpriteFont.h"
#include "platform/VirtualKeys.h"

#include <fstream>

namespace
{
// The two data fields carry the new width and height in a size change and stay 0 for the other
// kinds.
SDL_Event WindowEvent(SDL_Window* window, Uint8 kind, int data1 = 0, int data2 = 0)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

// Only the scancode names the key; the key symbol stays 0, so code that went by the symbol would
// not react to these events.
SDL_Event Key(Uint32 type, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, Uint8 repeat = 0)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat;
    return event;
}

class WindowProcTest : public GameWindowFixture
{
protected:
    void Send(const SDL_Event& event) { MainWindowProc(window, event); }
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the bit of SDL_WINDOW_FULLSCREEN, so this is true for
    // either kind of full screen.
    bool Fullscreen() const { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }
};
} // namespace

TEST_F(WindowProcTest, MinimiseSuspendsAudioAndRestoreRestartsTheClock)
{
    // Values other than 0, so that the reset at the restore can be told from a clock that was
    // never touched.
    game->timer.carry_ticks = 1234;
    game->timer.frame_rate = 60;
    Send(WindowEvent(window, SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_TRUE(WindowMinimized);
    EXPECT_TRUE(AudioSuspended);
    EXPECT_TRUE(game->audio_engine->IsSuspended());
    EXPECT_EQ(game->timer.carry_ticks, 1234u) << "minimising leaves the clock alone";

    // The size that comes with the restore is not applied.
    Send(WindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, 100, 100));
    EXPECT_FALSE(WindowMinimized);
    EXPECT_FALSE(AudioSuspended);
    EXPECT_EQ(game->timer.carry_ticks, 0u);
    EXPECT_EQ(game->timer.frame_rate, 0u);
    EXPECT_EQ(game->output_width, 480);
    // The audio comes back with the next drawn frame.
    EXPECT_TRUE(game->audio_engine->IsSuspended());
    AfterFirstStep();
    game->Render();
    EXPECT_FALSE(game->audio_engine->IsSuspended());
}

TEST_F(WindowProcTest, SystemSuspendAndResumeFollowTheMinimise)
{
    SDL_Event background{}, foreground{};
    background.type = SDL_APP_WILLENTERBACKGROUND;
    foreground.type = SDL_APP_DIDENTERFOREGROUND;

    game->timer.carry_ticks = 1234;
    Send(background);
    EXPECT_TRUE(AudioSuspended);
    EXPECT_TRUE(game->audio_engine->IsSuspended());
    Send(foreground);
    EXPECT_FALSE(AudioSuspended);
    EXPECT_EQ(game->timer.carry_ticks, 0u) << "the time away is not caught up";

    // While minimised, the resume waits for the restore.
    Send(WindowEvent(window, SDL_WINDOWEVENT_MINIMIZED));
    Send(background);
    // Set again because the first foreground event cleared it; the value must now survive until
    // the window is restored.
    game->timer.carry_ticks = 1234;
    Send(foreground);
    EXPECT_TRUE(AudioSuspended);
    EXPECT_EQ(game->timer.carry_ticks, 1234u);
    Send(WindowEvent(window, SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(AudioSuspended);
    EXPECT_EQ(game->timer.carry_ticks, 0u);
}

TEST_F(WindowProcTest, SizeChangeResizesTheOutput)
{
    Send(WindowEvent(window, SDL_WINDOWEVENT_SIZE_CHANGED, 800, 600));
    EXPECT_EQ(game->output_width, 800);
    EXPECT_EQ(game->output_height, 600);
    EXPECT_EQ(game->device_resources->GetScreenViewport().width, 800);
}

TEST_F(WindowProcTest, ActivationResumesAudioUnlessPaused)
{
    // The engine is suspended directly, not by a minimise, so only the focus event can wake it.
    game->audio_engine->Suspend();
    game->paused = true;
    Send(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(game->audio_engine->IsSuspended());
    game->paused = false;
    Send(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_FALSE(game->audio_engine->IsSuspended());
}

TEST_F(WindowProcTest, KeysReachTheKeyboardAndFocusLossLetsGo)
{
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT));
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
    EXPECT_TRUE(game->keyboard->GetState().IsKeyDown(VirtualKey::Left));
    Send(Key(SDL_KEYUP, SDL_SCANCODE_SPACE));
    EXPECT_FALSE(game->keyboard->GetState().IsKeyDown(VirtualKey::Space));
    // Left is still down here, as only Space had its key-up. Without the release at focus loss it
    // would stay pressed, since its key-up would go to another window.
    Send(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_EQ(game->keyboard->GetState(), DirectX::Keyboard::State{});
}

TEST_F(WindowProcTest, AltEnterSwitchesFullScreenOnlyWithAltAndWithoutRepeat)
{
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN));
    EXPECT_FALSE(FullscreenActive);
    // A held key sends repeats; acting on them would switch back and forth for as long as
    // Alt+Enter is down.
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT, 1));
    EXPECT_FALSE(FullscreenActive);
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_TRUE(FullscreenActive);
    EXPECT_TRUE(Fullscreen());
    // The return to a window must compute the size anew from the viewport; a kept 900 by 700 would
    // fail the sums below.
    SDL_SetWindowSize(window, 900, 700); // as a window manager might have made it
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_RALT));
    EXPECT_FALSE(FullscreenActive);
    EXPECT_FALSE(Fullscreen());
    // Back in a window, the outer size is the viewport (here without a frame).
    int top = 0, left = 0, bottom = 0, right = 0, client_width = 0, client_height = 0;
    SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
    SDL_GetWindowSize(window, &client_width, &client_height);
    EXPECT_EQ(client_width + left + right, 480);
    EXPECT_EQ(client_height + top + bottom, 448);
}

TEST_F(WindowProcTest, CloseAndQuitEndTheLoop)
{
    Send(WindowEvent(window, SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(QuitPosted);
    // Cleared between the two events, so that the second check cannot pass on the first one's
    // result.
    QuitPosted = false;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    Send(quit);
    EXPECT_TRUE(QuitPosted);
    QuitPosted = false;
}

TEST_F(WindowProcTest, RendererResetIsRecoveredAtTheNextPresent)
{
    SDL_Event reset{};
    reset.type = SDL_RENDER_DEVICE_RESET;
    Send(reset);
    SDL_Renderer* before = game->device_resources->GetRenderer();
    AfterFirstStep();
    game->Render();
    EXPECT_NE(game->texture, nullptr);
    (void)before;
    // The frame that recovers from the reset is presented as well, so two renders make two frames.
    game->Render();
    EXPECT_EQ(frames_presented, 2);
}

TEST_F(WindowProcTest, EventsWithoutAGameAreHarmless)
{
    // The window procedure finds its game through this window data; with null there, each event
    // below must pass without touching a game.
    SDL_SetWindowData(window, WindowGameData, nullptr);
    Send(WindowEvent(window, SDL_WINDOWEVENT_MINIMIZED));
    Send(WindowEvent(window, SDL_WINDOWEVENT_RESTORED));
    Send(WindowEvent(window, SDL_WINDOWEVENT_EXPOSED));
    Send(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT));
    EXPECT_FALSE(FullscreenActive);
    EXPECT_FALSE(WindowMinimized);
}

TEST(StartsGame, OnlyAKeyPressWithoutAltStartsTheGame)
{
    EXPECT_TRUE(StartsGame(Key(SDL_KEYDOWN, SDL_SCANCODE_A)));
    EXPECT_TRUE(StartsGame(Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, KMOD_LSHIFT)));
    EXPECT_FALSE(StartsGame(Key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_LALT)));
    // The modifier field is empty in this event, so the Alt key has to be recognised by its own
    // scancode.
    EXPECT_FALSE(StartsGame(Key(SDL_KEYDOWN, SDL_SCANCODE_LALT)));
    EXPECT_FALSE(StartsGame(Key(SDL_KEYDOWN, SDL_SCANCODE_F10)));
    EXPECT_FALSE(StartsGame(Key(SDL_KEYUP, SDL_SCANCODE_A)));
}

TEST_F(WindowProcTest, GameStartsInThePassAfterTheFirstKeyPress)
{
    game->start_lines.emplace_back(StartPrompt);
    // Events left from creating the window would be handled ahead of the key press and take up the
    // first pass. They are pumped into the queue first, because a flush removes only what is
    // already there.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event press = Key(SDL_KEYDOWN, SDL_SCANCODE_UP);
    SDL_PushEvent(&press);
    RunLoopPass(window, 0);
    EXPECT_FALSE(GameStarted) << "the press is handled first";
    EXPECT_TRUE(game->keyboard->GetState().IsKeyDown(VirtualKey::Up));
    RunLoopPass(window, 0);
    EXPECT_TRUE(GameStarted);
    // From now on a pass without a pending event runs a frame of the game.
    GameInstance.swap(game);
    // One sixtieth of a second in ticks of 100 ns: 10,000,000 / 60 gives 166,666, and the 1 makes
    // up for the fraction cut off.
    now += 10'000'000 / 60 + 1;
    // A pass may go to a pending event instead of a frame, so several are allowed; the limit of 50
    // ends the test if no frame comes. The clock stands still meanwhile, which is why exactly one
    // step is expected.
    for (int pass = 0; pass < 50 && frames_presented == 0; ++pass)
        RunLoopPass(window, 0);
    // The loop works on GameInstance, so the fixture's game was lent to it; it must be back before
    // `game` is read again.
    GameInstance.swap(game);
    EXPECT_EQ(game->timer.steps_run, 1u);
    EXPECT_EQ(frames_presented, 1);
    GameStarted = false;
}

TEST_F(WindowProcTest, StartScreenStretchesThePictureAndOutlinesTheText)
{
    StartupBitmap.reset(SDL_LoadBMP(game->DataPackFile(L"startup.bmp").c_str()));
    ASSERT_NE(StartupBitmap, nullptr);
    game->start_lines = {L"AAA"};
    Send(WindowEvent(window, SDL_WINDOWEVENT_EXPOSED));
    ASSERT_EQ(frames_presented, 1);
    // Near two opposite corners of the 480 by 448 window: the 2 by 2 picture has to cover all of
    // it.
    EXPECT_TRUE(ColourNear(At(2, 2), 0xFF0000));
    EXPECT_TRUE(ColourNear(At(477, 445), 0xFF0000));
    // One line, 8 high, ending 20 above the bottom: y 420; glyphs from y 421.
    // "AAA" is 14 wide, centred: x 233 to 247.
    EXPECT_TRUE(ColourNear(At(234, 423), 0xFFFFFF));
    EXPECT_TRUE(ColourNear(At(246, 426), 0xFFFFFF));
    EXPECT_TRUE(ColourNear(At(232, 423), 0x000000)); // the outline
    EXPECT_TRUE(ColourNear(At(234, 420), 0x000000));
    EXPECT_TRUE(ColourNear(At(230, 423), 0xFF0000));
    EXPECT_TRUE(ColourNear(At(234, 418), 0xFF0000));
    // The picture is shared state as well and would otherwise show up in later tests.
    StartupBitmap.reset();
}

TEST_F(WindowProcTest, LongStartLinesWrapAtWordBreaksAboveTheMargin)
{
    std::wstring line;
    for (int i = 0; i < 40; ++i)
        line += L"AAAA ";
    // The 200 characters of the first entry need two drawn lines; the second entry keeps a line of
    // its own, which makes three.
    game->start_lines = {line, L"A"};
    const auto lines = StartScreenLines(*game, 480);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& drawn : lines)
        EXPECT_LE(game->font->MeasureString(drawn).x, 480);
    EXPECT_EQ(lines.back(), "A");
}

TEST_F(WindowProcTest, WindowClientAreaIsTheViewportOfTheMap)
{
    // 20 by 13 cells: cells of 448 / 13 = 34 pixels, two panel columns beside the field.
    std::ofstream(folder.root / "maps/wide.txt") << "!W\n20 13\n!P\n1;00;N;3;100;1.5;0.25;0.1;8;50;5;0\n";
    Game wide(server, client, 1, "wide.txt");
    // Comes before the window is created, because the expected size follows from the map's cells.
    wide.LoadMap();
    const SdlWindow created = CreateGameWindow(wide);
    ASSERT_NE(created, nullptr);
    int client_width = 0, client_height = 0;
    SDL_GetWindowSize(created.get(), &client_width, &client_height);
    // 20 + 2 columns of 34 pixels make 748, and 13 rows make 442. Here the client area has this
    // size, while after leaving full screen it is the outer size that matches the viewport.
    EXPECT_EQ(client_width, 748);
    EXPECT_EQ(client_height, 442);
    EXPECT_STREQ(SDL_GetWindowTitle(created.get()), "Торнеги :: Еще один клон Brenvast");
}
