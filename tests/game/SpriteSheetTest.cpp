/*
 * Passes sheet texts through a real file and checks what the loader makes of them: frames in line
 * order, names that map to the frame's index plus one so that 0 can mean "not found", and a fixed
 * message for each kind of failure. The fixture writes each text to a file named after the running
 * test and loads it into one sheet, which a test may fill several times. Each load starts by
 * emptying the sheet, so what is left after an error comes from the last text alone.
 */
#include "game/sheet/SpriteSheet.h"
#include "tests/fixtures/RuntimeErrorOf.h"
#include "tests/fixtures/TempFile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace
{
// Writes the text byte for byte to a fresh file and loads it into the sheet.
class SpriteSheetFile : public ::testing::Test
{
protected:
    ~SpriteSheetFile() override
    {
        // The overload with an error code does not throw, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    void Load(const std::string& text)
    {
        {
            // The inner block closes the stream, so the text is on disk before the sheet opens the
            // file. Binary mode keeps each carriage return and line feed as given, which the
            // line-end tests need.
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << text;
        }
        sheet.Load(path_.wstring().c_str());
    }

    // The message of the error that loading the text throws, empty when none.
    std::string LoadError(const std::string& text)
    {
        return RuntimeErrorOf([&] { Load(text); });
    }

    SpriteSheet sheet;

private:
    // current_test_info() is null outside a test; a fixture is constructed while its test is
    // current, so it can be used here.
    std::filesystem::path path_ =
        TempFile(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
};

constexpr const char* Invalid = "SpriteSheet encountered invalid .txt data";
constexpr const char* Duplicate = "SpriteSheet encountered duplicate in .txt data";
constexpr const char* Unopened = "SpriteSheet failed to load .txt data";
} // namespace

TEST_F(SpriteSheetFile, FrameLinesGiveRectanglesOriginsAndOneBasedIndices)
{
    Load("# name;rot;x;y;w;h;px;py\n"
         "PLR;0;64;0;16;16;0.5;0.5\n"
         "# between\n"
         "x;1;10;20;32;16;0.25;0.75\n"
         "third;0;0;0;8;4;0;1\n");
    ASSERT_EQ(sheet.frames.size(), 3u);
    EXPECT_EQ(sheet.Find("PLR"), 1u);
    EXPECT_EQ(sheet.Find("x"), 2u);
    EXPECT_EQ(sheet.Find("third"), 3u);

    // Right and bottom are position plus size: 64 + 16 = 80. The origin is the pivot fraction
    // times the size: 0.5 * 16 = 8.
    const SpriteFrame& plr = sheet.frames[0];
    EXPECT_EQ((std::array{plr.left, plr.top, plr.right, plr.bottom}), (std::array{64, 0, 80, 16}));
    EXPECT_FLOAT_EQ(plr.origin_x, 8);
    EXPECT_FLOAT_EQ(plr.origin_y, 8);
    EXPECT_FALSE(plr.rotated);

    const SpriteFrame& turned = sheet.frames[1];
    EXPECT_EQ((std::array{turned.left, turned.top, turned.right, turned.bottom}), (std::array{10, 20, 42, 36}));
    // A turned frame does not use its pivot straight: 0.75 of the height 16 would give 12 for
    // origin_y, but it is 4.
    EXPECT_FLOAT_EQ(turned.origin_x, 8);
    EXPECT_FLOAT_EQ(turned.origin_y, 4);
    EXPECT_TRUE(turned.rotated);

    EXPECT_FLOAT_EQ(sheet.frames[2].origin_y, 4);
}

TEST_F(SpriteSheetFile, FindIsExactAndCaseSensitive)
{
    Load("PLR;0;64;0;16;16;0.5;0.5\n");
    EXPECT_EQ(sheet.Find("PLR"), 1u);
    EXPECT_EQ(sheet.Find("plr"), 0u);
    EXPECT_EQ(sheet.Find("PL"), 0u);
    EXPECT_EQ(sheet.Find(""), 0u);
}

TEST_F(SpriteSheetFile, CommentsOnlyGiveAnEmptySheet)
{
    Load("# one\n#two\n");
    EXPECT_TRUE(sheet.frames.empty());
    EXPECT_EQ(sheet.Find("one"), 0u);
}

TEST_F(SpriteSheetFile, OnlyALeadingHashMakesAComment)
{
    // The leading space is skipped as a separator, but it keeps the hash from being the line's
    // first character, so "#name" becomes a name.
    Load(" #name;0;1;2;3;4;0;0\nab#c;0;1;2;3;4;0;0\n");
    EXPECT_EQ(sheet.Find("#name"), 1u);
    EXPECT_EQ(sheet.Find("ab#c"), 2u);
}

TEST_F(SpriteSheetFile, RunsOfSeparatorsCountAsOneAndExtraFieldsAreIgnored)
{
    // What remains is a, 0, 1, 2, 3, 4, 0.5, 0.5, so right is 1 + 3 = 4 and bottom is 2 + 4 = 6.
    Load("\t; a;  ;0 ;\t1;2;3;4;0.5;0.5;extra;fields\n");
    ASSERT_EQ(sheet.Find("a"), 1u);
    EXPECT_EQ(sheet.frames[0].right, 4);
    EXPECT_EQ(sheet.frames[0].bottom, 6);
}

TEST_F(SpriteSheetFile, CarriageReturnBeforeLineFeedBelongsToTheLineEnd)
{
    Load("a;0;1;2;3;4;0.5;0.5\r\nb;1;0;0;2;2;0;0\r\n");
    EXPECT_EQ(sheet.Find("a"), 1u);
    EXPECT_EQ(sheet.Find("b"), 2u);
    EXPECT_FLOAT_EQ(sheet.frames[0].origin_y, 2);
}

TEST_F(SpriteSheetFile, OnlyARotatedFieldOfOneTurnsTheFrame)
{
    // The field is read as a number up to the first character that does not fit, so "1x" is 1. The
    // last value is 2^32 + 1, which would become 1 if it were cut to 32 bits.
    const struct
    {
        const char* field;
        bool rotated;
    } cases[] = {{"1", true},  {"01", true},   {"+1", true},  {"1x", true},         {"0", false},
                 {"2", false}, {"yes", false}, {"-1", false}, {"4294967297", false}};
    for (const auto& c : cases)
    {
        // The same name can be loaded each time because the previous load's names are gone;
        // otherwise the second round would be a duplicate.
        Load(std::string("f;") + c.field + ";0;0;4;4;0;0\n");
        ASSERT_EQ(sheet.frames.size(), 1u) << c.field;
        EXPECT_EQ(sheet.frames[0].rotated, c.rotated) << c.field;
    }
}

TEST_F(SpriteSheetFile, FieldsThatAreNoNumbersReadAsZero)
{
    // Digits before the first letter still count: "7top" is 7, so bottom is 7 + 12 = 19. "left",
    // "w" and "half" have none and give 0.
    Load("f;0;left;7top;w;12;half;.25e1\n");
    const SpriteFrame& frame = sheet.frames.at(0);
    EXPECT_EQ(frame.left, 0);
    EXPECT_EQ(frame.top, 7);
    EXPECT_EQ(frame.right, 0);
    EXPECT_EQ(frame.bottom, 19);
    EXPECT_FLOAT_EQ(frame.origin_x, 0);
    EXPECT_FLOAT_EQ(frame.origin_y, 30); // ".25e1" is 2.5, times the height 12
}

TEST_F(SpriteSheetFile, EveryFailureHasItsMessageAndKeepsTheFramesBeforeIt)
{
    const struct
    {
        const char* text;
        const char* message;
        std::size_t frames_kept;
    } cases[] = {
        {"PLR;0;64;0;16;16;0.5;0.5\n\n", Invalid, 1},     // empty line after the last frame line
        {"a;0;1;2;3;4;0;0\n ;\t;\n", Invalid, 1},         // separators only
        {"a;0;1;2;3;4;0;0\nb;0;1;2;3;4;0\n", Invalid, 1}, // seven fields
        {"a;0;1\n", Invalid, 0},                          // three fields
        {"PLR;0;64;0;16;16;0.5;0.5\nPLR;0;0;0;1;1;0;0\n", Duplicate, 1},
        {"PLR;0;64;0;16;16;0.5;0.5\nPLR\n", Duplicate, 1}, // the duplicate test comes first
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(LoadError(c.text), c.message) << c.text;
        EXPECT_EQ(sheet.frames.size(), c.frames_kept) << c.text;
        // Names are counted as well as frames, since a name entered for a rejected line would
        // point to a frame that does not exist.
        EXPECT_EQ(sheet.names.size(), c.frames_kept) << c.text;
    }
    // The sheet can still be searched after the error; this is the first line of the last case.
    EXPECT_EQ(sheet.Find("PLR"), 1u);
}

TEST_F(SpriteSheetFile, AMissingFileFailsToLoadAndLeavesTheSheetEmpty)
{
    // Fills the sheet first, so the checks at the end show that a failed opening also drops the
    // old frames.
    Load("a;0;1;2;3;4;0;0\n");
    ASSERT_EQ(sheet.frames.size(), 1u);
    const std::wstring missing = (std::filesystem::path(::testing::TempDir()) / "no such sheet.txt").wstring();
    try
    {
        sheet.Load(missing.c_str());
        FAIL() << "a missing file loaded";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), Unopened);
    }
    EXPECT_TRUE(sheet.frames.empty());
    EXPECT_TRUE(sheet.names.empty());
}

TEST_F(SpriteSheetFile, NoPathEmptiesTheSheet)
{
    Load("a;0;1;2;3;4;0;0\n");
    // A null path is no error, unlike a path that cannot be opened.
    sheet.Load(nullptr);
    EXPECT_TRUE(sheet.frames.empty());
    EXPECT_EQ(sheet.Find("a"), 0u);
}

TEST_F(SpriteSheetFile, ALineOf1024CharactersEndsTheReadingQuietly)
{
    // Pads an ignored extra field with z until the line has the wanted length, not counting the
    // line feed.
    auto line_of = [](const std::string& name, std::size_t length) {
        std::string line = name + ";0;1;2;3;4;0.5;0.5;";
        line.resize(length, 'z');
        return line + "\n";
    };
    Load(line_of("a", 1023) + line_of("b", 1023) + "c;0;0;0;1;1;0;0\n");
    EXPECT_EQ(sheet.frames.size(), 3u);

    // The line of 1,024 characters is not loaded and nothing after it is read, yet no error is
    // thrown: "a" stays and "c" is missing.
    Load(line_of("a", 1023) + line_of("b", 1024) + "c;0;0;0;1;1;0;0\n");
    EXPECT_EQ(sheet.frames.size(), 1u);
    EXPECT_EQ(sheet.Find("c"), 0u);

    // A carriage return is part of the line end, not of the line's 1,023 characters.
    std::string crlf = line_of("a", 1023);
    // The text ends in a line feed, so this position is just before it.
    crlf.insert(crlf.size() - 1, "\r");
    Load(crlf + "c;0;0;0;1;1;0;0\n");
    EXPECT_EQ(sheet.frames.size(), 2u);
}

// Frame indices past a sprite command's 12 bits and rectangles of negative or
// huge size are data like any other: they load as written and never crash.
TEST_F(SpriteSheetFile, OutlandishFramesLoadAsWritten)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "f" + std::to_string(i) + ";0;" + std::to_string(i) + ";0;1;1;0;0\n";
    text += "negative;0;100;50;-40;-60;0.5;0.5\n";
    text += "huge;0;2147483647;-2147483648;2147483647;-99999999999;1e400;-1e400\n";
    Load(text);
    ASSERT_EQ(sheet.frames.size(), 5002u);
    // Index 4096 is the first that does not fit in 12 bits, whose largest value is 4095.
    EXPECT_EQ(sheet.Find("f4095"), 4096u);
    EXPECT_EQ(sheet.Find("f4999"), 5000u);

    const SpriteFrame& negative = sheet.frames[sheet.Find("negative") - 1];
    // Negative sizes go through the same sums: 100 - 40 = 60, 50 - 60 = -10, and 0.5 * -40 = -20
    // for the origin.
    EXPECT_EQ(negative.right, 60);
    EXPECT_EQ(negative.bottom, -10);
    EXPECT_FLOAT_EQ(negative.origin_x, -20);
    EXPECT_FLOAT_EQ(negative.origin_y, -30);

    const SpriteFrame& huge = sheet.frames[sheet.Find("huge") - 1];
    EXPECT_EQ(huge.left, 2147483647);
    // Written as a difference because 2147483648 does not fit a 32-bit int, so its negative cannot
    // be written directly as one.
    EXPECT_EQ(huge.top, -2147483647 - 1);
    EXPECT_TRUE(std::isinf(huge.origin_x));
}
