/*
 * Checks the path from an SDL key event to the bit array that holds the keyboard state. Scancodes
 * are first mapped to Windows virtual key codes, and each code then picks one bit of the state.
 * The tests feed hand-made events to a fresh keyboard and read the bytes back, so no window or
 * real input is needed.
 */
#include "platform/Keyboard.h"
#include "platform/VirtualKeys.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace
{
// The rest of the event stays zero, the layout-dependent key symbol included, so the tests pass
// only if the keyboard goes by the scancode.
SDL_Event Key(Uint32 type, SDL_Scancode scancode)
{
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    return event;
}
} // namespace

TEST(Keyboard, ScancodesMapToWindowsVirtualKeys)
{
    const std::pair<SDL_Scancode, unsigned> cases[] = {
        {SDL_SCANCODE_UP, 0x26},    {SDL_SCANCODE_DOWN, 0x28},   {SDL_SCANCODE_LEFT, 0x25},
        {SDL_SCANCODE_RIGHT, 0x27}, {SDL_SCANCODE_SPACE, 0x20},  {SDL_SCANCODE_PAUSE, 0x13},
        {SDL_SCANCODE_GRAVE, 0xC0}, {SDL_SCANCODE_RETURN, 0x0D}, {SDL_SCANCODE_A, 'A'},
        {SDL_SCANCODE_Z, 'Z'},      {SDL_SCANCODE_0, '0'},       {SDL_SCANCODE_1, '1'},
        {SDL_SCANCODE_9, '9'},      {SDL_SCANCODE_LSHIFT, 0xA0}, {SDL_SCANCODE_RCTRL, 0xA3},
        {SDL_SCANCODE_LALT, 0xA4},  {SDL_SCANCODE_F12, 0x7B},    {SDL_SCANCODE_ESCAPE, 0x1B},
        {SDL_SCANCODE_UNKNOWN, 0},
    };
    for (const auto& [scancode, vk] : cases)
        EXPECT_EQ(VirtualKeyFromScancode(scancode), vk) << SDL_GetScancodeName(scancode);
}

TEST(Keyboard, KeyEventsSetAndClearTheirBitInTheWireState)
{
    DirectX::Keyboard keyboard;
    keyboard.ProcessMessage(Key(SDL_KEYDOWN, SDL_SCANCODE_UP));
    keyboard.ProcessMessage(Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE));
    keyboard.ProcessMessage(Key(SDL_KEYDOWN, SDL_SCANCODE_GRAVE));
    auto state = keyboard.GetState();
    // The byte is the code divided by 8 and the bit is the remainder: 0x26 is 38, so byte 4, bit
    // 6; 0xC0 is 192, so byte 24, bit 0.
    EXPECT_EQ(state.bytes[4], 0x41);  // up (0x26) bit 6, space (0x20) bit 0
    EXPECT_EQ(state.bytes[24], 0x01); // "~" (0xC0)
    keyboard.ProcessMessage(Key(SDL_KEYUP, SDL_SCANCODE_UP));
    EXPECT_EQ(keyboard.GetState().bytes[4], 0x01);
    EXPECT_FALSE(keyboard.GetState().IsKeyDown(VirtualKey::Up));
}

TEST(Keyboard, FocusChangeLetsGoOfEveryKey)
{
    DirectX::Keyboard keyboard;
    keyboard.ProcessMessage(Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT));
    SDL_Event focus{};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    keyboard.ProcessMessage(focus);
    // Comparing with a fresh state covers the whole array, not just the bit of the left arrow.
    EXPECT_EQ(keyboard.GetState(), DirectX::Keyboard::State{});
}
