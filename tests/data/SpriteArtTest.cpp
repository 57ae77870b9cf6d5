#include "tests/fixtures/RuntimeErrorOf.h"
#include "tests/fixtures/TempFolder.h"
#include "tools/SpriteArt.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
SpriteArt ReadArt(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file) << text;
    SpriteArt art;
    art.Read(file);
    return art;
}

constexpr ImagePixel Transparent{};
constexpr ImagePixel Tread{0x11, 0x11, 0x11, 255};
constexpr ImagePixel OtherTread{0x22, 0x22, 0x22, 255};
constexpr ImagePixel Green{0, 255, 0, 255};
constexpr ImagePixel Blue{0, 0, 255, 255};
} // namespace

// One drawing in two looks, with tracks and turned: every tread step, look and
// facing is a frame of its own, in that order, each painted as its name says.
TEST(SpriteArt, AFrameExpandsIntoEveryStepLookAndFacingInOrder)
{
    TempFolder folder;
    const SpriteArt art = ReadArt(folder.path / "tank.txt", "colour t 111111\n"
                                                            "colour T 222222\n"
                                                            "colour a FF0000\n"
                                                            "look 1 a=00FF00\n"
                                                            "look 2 a=0000FF\n"
                                                            "frame K#$@ 2 2 turn looks=12 tracks\n"
                                                            "ta\n"
                                                            "..\n");
    std::vector<std::string> names;
    for (const SpriteArt::Frame& frame : art.Frames())
        names.push_back(frame.name);
    const std::vector<std::string> expected = {"K01N", "K01E", "K01S", "K01W", "K02N", "K02E", "K02S", "K02W",
                                               "K11N", "K11E", "K11S", "K11W", "K12N", "K12E", "K12S", "K12W"};
    EXPECT_EQ(names, expected);

    const Image& north = *art.Find("K01N");
    EXPECT_EQ(north.At(0, 0), Tread);
    EXPECT_EQ(north.At(1, 0), Green);
    EXPECT_EQ(north.At(0, 1), Transparent);
    // A quarter turn clockwise: the top row becomes the right column.
    const Image& east = *art.Find("K01E");
    EXPECT_EQ(east.At(1, 0), Tread);
    EXPECT_EQ(east.At(1, 1), Green);
    EXPECT_EQ(east.At(0, 0), Transparent);
    // The second step swaps the tread shades; the second look paints its own colour.
    const Image& moved = *art.Find("K12N");
    EXPECT_EQ(moved.At(0, 0), OtherTread);
    EXPECT_EQ(moved.At(1, 0), Blue);
}

// A fault names the file and the line it lies on: the directive's, or the row
// of the picture where it shows, or the picture's last row for a fault found
// only once the picture is read.
TEST(SpriteArt, AFaultNamesTheLineItLiesOn)
{
    struct Case
    {
        const char* art;
        const char* fault;
    };
    const Case cases[] = {
        {"colour a FF0000\nfrobnicate\n", ":2: unknown directive frobnicate"},
        {"# a comment\n\nframe X 0 2\n", ":3: frame NAME W H"},
        {"colour a FF0000\nframe X 2 2\naa\na\n", ":4: a row of 1 characters, not 2"},
        {"colour a FF0000\nframe X 2 2\naa\n", ":3: the file ends inside a picture"},
        {"colour a FF0000\nframe X 2 2\naa\nab\n", ":4: palette has no character 'b'"},
        {"colour a FF0000\nlook 1 a=00FF00\nframe X$ 1 1 looks=12\na\n", ":4: no look 2"},
        {"colour a FF0000\nframe X 1 1\na\nframe X 1 1\na\n", ":5: frame X is drawn twice"},
        {"glyph A 1 2\n#\n#\nglyph B 1 3\n", ":4: all glyphs of the small font are equally high"},
    };
    TempFolder folder;
    const auto file = folder.path / "art.txt";
    for (const Case& c : cases)
        EXPECT_EQ(RuntimeErrorOf([&] { ReadArt(file, c.art); }), file.string() + c.fault) << c.art;
}
