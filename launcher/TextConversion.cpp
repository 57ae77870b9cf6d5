/*
 * Converts between UTF-16 and UTF-8 in Boost.Locale's strict mode and turns its exception into an
 * empty string, so callers cannot tell malformed text from empty text.
 */
#include "launcher/TextConversion.h"

#include <QString>
#include <boost/locale/encoding_errors.hpp>
#include <boost/locale/encoding_utf.hpp>

#include <cstring>

std::string to_utf8(const QString& text)
{
    const auto* begin = reinterpret_cast<const char16_t*>(text.utf16());
    try
    {
        // The range comes from size(), so a zero character inside the text does not end it.
        return boost::locale::conv::utf_to_utf<char>(begin, begin + text.size(), boost::locale::conv::stop);
    }
    catch (const boost::locale::conv::conversion_error&)
    {
        return {};
    }
}

QString from_utf8(const char* text)
{
    try
    {
        std::u16string wide =
            boost::locale::conv::utf_to_utf<char16_t>(text, text + std::strlen(text), boost::locale::conv::stop);
        return QString::fromStdU16String(wide);
    }
    catch (const boost::locale::conv::conversion_error&)
    {
        return {};
    }
}
