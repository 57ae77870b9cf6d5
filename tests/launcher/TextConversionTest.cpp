/*
 * Checks the conversion between UTF-8 and QString both ways, including malformed input.
 */
#include "launcher/TextConversion.h"

#include <QString>
#include <gtest/gtest.h>

#include <clocale>

TEST(TextConversion, RoundTripsCyrillicWhateverTheProcessLocale)
{
    // A conversion that went through the process locale would lose these characters under "C".
    std::setlocale(LC_ALL, "C");
    const char* text = "Участники: Ёж 🙂";
    const QString wide = from_utf8(text);
    EXPECT_EQ(wide, QString::fromUtf8(text));
    EXPECT_EQ(to_utf8(wide), text);
}

TEST(TextConversion, TextThatIsNotWellFormedBecomesEmpty)
{
    EXPECT_TRUE(from_utf8("ab\xC3").isEmpty());       // cut sequence
    EXPECT_TRUE(from_utf8("\xC0\xAF").isEmpty());     // overlong form
    EXPECT_TRUE(from_utf8("\xED\xA0\x80").isEmpty()); // encoded surrogate
    QString lone = QStringLiteral("x");
    // A high surrogate without its low partner has no UTF-8 form.
    lone.append(QChar(0xD83D));
    EXPECT_TRUE(to_utf8(lone).empty());
    // Empty input gives the same result as malformed input, so the result alone does not tell the
    // two apart.
    EXPECT_TRUE(from_utf8("").isEmpty());
}
