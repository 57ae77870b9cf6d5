/*
 * Turns SDL key events into the bit-per-key state the game reads. ProcessMessage translates the
 * scancode of each key event with VirtualKeyFromScancode and sets or clears that key's bit; a
 * focus change clears them all. Between events the state simply persists, so a key counts as held
 * until its release or a focus change arrives.
 */
#include "platform/Keyboard.h"

#include "platform/VirtualKeys.h"

#include <SDL.h>

// Scancodes name a key's physical position, so the result does not depend on the player's keyboard
// layout. Contiguous runs are mapped by offset, the rest one by one.
unsigned VirtualKeyFromScancode(int scancode)
{
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return VirtualKey::LetterA + static_cast<unsigned>(scancode - SDL_SCANCODE_A);
    // SDL places 0 after 9, so this run starts at 1 and the zero key has its own case below; the 3
    // key gives Digit0 + 1 + 2.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return VirtualKey::Digit0 + 1 + static_cast<unsigned>(scancode - SDL_SCANCODE_1);
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return VirtualKey::F1 + static_cast<unsigned>(scancode - SDL_SCANCODE_F1);
    // The keypad has the same order, 1 to 9 and then 0: keypad 7 gives 0x61 + 6 = 0x67. Num Lock
    // is not consulted.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 0x61 + static_cast<unsigned>(scancode - SDL_SCANCODE_KP_1);
    switch (scancode)
    {
    case SDL_SCANCODE_0: return VirtualKey::Digit0;
    case SDL_SCANCODE_KP_0: return 0x60;
    case SDL_SCANCODE_BACKSPACE: return VirtualKey::Back;
    case SDL_SCANCODE_TAB: return VirtualKey::Tab;
    case SDL_SCANCODE_RETURN: return VirtualKey::Return;
    // Both Enter keys share one code, so the state cannot tell them apart and the bit follows
    // whichever sent the last event.
    case SDL_SCANCODE_KP_ENTER: return VirtualKey::Return;
    case SDL_SCANCODE_PAUSE: return VirtualKey::Pause;
    case SDL_SCANCODE_CAPSLOCK: return 0x14;
    case SDL_SCANCODE_ESCAPE: return VirtualKey::Escape;
    case SDL_SCANCODE_SPACE: return VirtualKey::Space;
    case SDL_SCANCODE_PAGEUP: return 0x21;
    case SDL_SCANCODE_PAGEDOWN: return 0x22;
    case SDL_SCANCODE_END: return 0x23;
    case SDL_SCANCODE_HOME: return 0x24;
    case SDL_SCANCODE_LEFT: return VirtualKey::Left;
    case SDL_SCANCODE_UP: return VirtualKey::Up;
    case SDL_SCANCODE_RIGHT: return VirtualKey::Right;
    case SDL_SCANCODE_DOWN: return VirtualKey::Down;
    case SDL_SCANCODE_INSERT: return 0x2D;
    case SDL_SCANCODE_DELETE: return 0x2E;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
    case SDL_SCANCODE_KP_PLUS: return 0x6B;
    case SDL_SCANCODE_KP_MINUS: return 0x6D;
    case SDL_SCANCODE_KP_PERIOD: return 0x6E;
    case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
    case SDL_SCANCODE_LSHIFT: return VirtualKey::LeftShift;
    case SDL_SCANCODE_RSHIFT: return VirtualKey::RightShift;
    case SDL_SCANCODE_LCTRL: return VirtualKey::LeftControl;
    case SDL_SCANCODE_RCTRL: return VirtualKey::RightControl;
    case SDL_SCANCODE_LALT: return VirtualKey::LeftAlt;
    case SDL_SCANCODE_RALT: return VirtualKey::RightAlt;
    case SDL_SCANCODE_SEMICOLON: return 0xBA;
    case SDL_SCANCODE_EQUALS: return 0xBB;
    case SDL_SCANCODE_COMMA: return 0xBC;
    case SDL_SCANCODE_MINUS: return 0xBD;
    case SDL_SCANCODE_PERIOD: return 0xBE;
    case SDL_SCANCODE_SLASH: return 0xBF;
    case SDL_SCANCODE_GRAVE: return VirtualKey::Oem3;
    case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
    case SDL_SCANCODE_BACKSLASH: return 0xDC;
    case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
    case SDL_SCANCODE_APOSTROPHE: return 0xDE;
    // Zero stands for a key without a mapping; ProcessMessage relies on it to skip the event.
    default: return 0;
    }
}

namespace DirectX
{
void Keyboard::ProcessMessage(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Auto-repeat sends further key-down events, which only set a bit that is already set.
        if (const unsigned vk = VirtualKeyFromScancode(event.key.keysym.scancode))
            state.Set(vk, event.type == SDL_KEYDOWN);
        break;
    case SDL_WINDOWEVENT:
        // Keys released while another window had the focus never reach us.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            Reset();
        break;
    default: break;
    }
}
} // namespace DirectX
