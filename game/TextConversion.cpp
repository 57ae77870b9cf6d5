/*
 * Converts wide text strictly: Boost's stop mode throws at the first invalid character, and
 * to_utf8 turns that into an empty string, which to_multibyte pads like any other.
 */
#include "game/TextConversion.h"

#include <boost/locale/encoding_utf.hpp>

std::string to_utf8(const wchar_t* text)
{
    try
    {
        return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::stop);
    }
    catch (const boost::locale::conv::conversion_error&)
    {
        return {};
    }
}

std::vector<char> to_multibyte(const wchar_t* text)
{
    const std::string converted = to_utf8(text);
    std::vector<char> bytes(converted.begin(), converted.end());
    // The text "ab" becomes four bytes: a, b, 0, 0.
    bytes.resize(converted.size() + 2, 0);
    return bytes;
}
