#pragma once

// The Windows virtual-key numbers that the game's keyboard state uses. The
// 32-byte state travels to the host as a guest's input, so these numbers are
// part of the wire format, whatever the local keyboard is.
namespace VirtualKey
{
inline constexpr unsigned Back = 0x08;
inline constexpr unsigned Tab = 0x09;
inline constexpr unsigned Return = 0x0D;
inline constexpr unsigned Pause = 0x13;
inline constexpr unsigned Escape = 0x1B;
inline constexpr unsigned Space = 0x20;
inline constexpr unsigned Left = 0x25;
inline constexpr unsigned Up = 0x26;
inline constexpr unsigned Right = 0x27;
inline constexpr unsigned Down = 0x28;
inline constexpr unsigned Digit0 = 0x30;  ///< '0' to '9' are 0x30 to 0x39
inline constexpr unsigned LetterA = 0x41; ///< 'A' to 'Z' are 0x41 to 0x5A
inline constexpr unsigned F1 = 0x70;      ///< F1 to F12 are 0x70 to 0x7B
inline constexpr unsigned LeftShift = 0xA0;
inline constexpr unsigned RightShift = 0xA1;
inline constexpr unsigned LeftControl = 0xA2;
inline constexpr unsigned RightControl = 0xA3;
inline constexpr unsigned LeftAlt = 0xA4;
inline constexpr unsigned RightAlt = 0xA5;
inline constexpr unsigned Oem3 = 0xC0; ///< the "~" key left of "1"
} // namespace VirtualKey

/// The virtual key of an SDL scancode (a key's place on the keyboard, so the
/// "~" key is 0xC0 whatever the layout); 0 for keys without one.
unsigned VirtualKeyFromScancode(int scancode);
