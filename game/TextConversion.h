#pragma once
#include <string>
#include <vector>

// Text conversions between the game's wide texts and UTF-8. They never depend
// on the process locale: the result is the same on every machine.

/// `text` as UTF-8; empty when it holds something that is not a character
/// (a lone surrogate, a value above U+10FFFF).
std::string to_utf8(const wchar_t* text);
/// `text` as UTF-8 bytes followed by two zeros (the terminator and one more);
/// an unconvertible text gives just the zeros.
std::vector<char> to_multibyte(const wchar_t* text);
