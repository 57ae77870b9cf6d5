#pragma once
#include <string>

class QString;

// The lobby keeps every text as UTF-8 and shows it as UTF-16. Both conversions
// give an empty string for text that is not well-formed (a lone surrogate,
// bytes that are not UTF-8), whatever locales the machine has.

/// UTF-16 control text to UTF-8.
std::string to_utf8(const QString& text);
/// UTF-8, up to its terminating zero, to UTF-16 control text.
QString from_utf8(const char* text);
