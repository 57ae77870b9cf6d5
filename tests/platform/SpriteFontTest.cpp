/*
 * Tests loading, measuring and drawing of sprite fonts, and the UTF-8 decoder that goes with them.
 * Font files are generated from FontFile, written to disk and loaded through the normal
 * constructor, so a test can change one field and see how the loader reacts. Measuring is checked
 * by numbers, drawing by reading pixels back from an offscreen window.
 */
#include "OffscreenWindow.h"

#include "platform/SpriteBatch.h"
#include "platform/SpriteFont.h"
#include "tests/fixtures/SpriteFontFile.h"
#include "tests/fixtures/TempFile.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using SpriteFontFormat::Glyph;

namespace
{
// The stream is a temporary and closes at the end of its statement, so the file is complete before
// the path is handed to the loader. Binary mode keeps newline bytes unchanged.
std::filesystem::path Write(const std::vector<char>& bytes, const char* name)
{
    const auto path = TempFile(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class SpriteFontTest : public ::testing::Test
{
protected:
    // Declared before the font, which needs its renderer; destruction runs the other way, so the
    // font goes while the renderer still exists.
    OffscreenWindow screen{64, 64};
    DirectX::SpriteFont font{screen.Renderer(), Write(FontFile{}.Bytes(), "orvandel-font-test.sft")};
};
} // namespace

// The spacing after the last glyph does not count: "AA" is 4 + 1 + 4 = 9. In "A A" the blank adds
// 3, giving 5 + 3 + 4 = 12.
TEST_F(SpriteFontTest, MeasuresLikeTheKit)
{
    struct Case
    {
        const char* text;
        float width, height;
    } cases[] = {
        {"A", 4, 8},        // glyph height 6 + offset 1 is below the line spacing
        {"AA", 9, 8},       // advance = width 4 + 1
        {"A A", 12, 8},     // the blank glyph adds only its advance
        {"A\nA", 4, 16},    // a line feed: back to the left, one line down
        {"A\r\nA", 4, 16},  // a carriage return is skipped
        {"AxA", 9, 8},      // a character the font lacks (no default) is skipped
        {"\xD0\x91", 4, 8}, // UTF-8 Cyrillic
        {"", 0, 0},
    };
    for (const auto& c : cases)
    {
        const auto size = font.MeasureString(c.text);
        EXPECT_FLOAT_EQ(size.x, c.width) << c.text;
        EXPECT_FLOAT_EQ(size.y, c.height) << c.text;
    }
    // The wide-string form must agree with the UTF-8 one: 5 + 5 + 4 = 14, the Cyrillic glyph being
    // as wide as "A".
    EXPECT_FLOAT_EQ(font.MeasureString(L"A\u0411A").x, 14);
    EXPECT_FLOAT_EQ(font.MeasureString(" ", false).y, 8);
}

TEST_F(SpriteFontTest, DrawsGlyphsAtTheirOffsetsAndScale)
{
    DirectX::SpriteBatch batch(screen.Renderer());
    batch.SetViewport(screen.device->GetScreenViewport());
    screen.device->Clear();
    batch.Begin();
    font.DrawString(batch, "A", {10, 10}, DirectX::Colors::White, 0, {0, 0}, 2);
    // Origin (2, 0): the glyph moves left by the origin times the scale.
    font.DrawString(batch, "A", {40, 40}, DirectX::Color{1, 0, 0, 1}, 0, {2, 0}, 2);
    batch.End();
    const auto pixels = screen.ReadPixels();
    // 4 by 6 glyph at scale 2, one scaled pixel down for its y offset: x 10-18, y 12-24.
    EXPECT_TRUE(ColourNear(screen.At(pixels, 11, 13), 0xFFFFFF));
    // Pixels just inside and just outside the expected edges, so a shift of a few pixels or a
    // wrong scale shows up.
    EXPECT_TRUE(ColourNear(screen.At(pixels, 17, 23), 0xFFFFFF));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 11, 11), 0x000000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 19, 13), 0x000000));
    // The left edge is 40 - 2 * 2 = 36 and the right edge 36 + 8 = 44, so 37 and 43 are red and 45
    // is background.
    EXPECT_TRUE(ColourNear(screen.At(pixels, 37, 43), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 43, 43), 0xFF0000));
    EXPECT_TRUE(ColourNear(screen.At(pixels, 45, 43), 0x000000));
}

TEST_F(SpriteFontTest, DefaultCharacterStandsInForMissingOnes)
{
    FontFile file;
    file.default_character = 'A';
    DirectX::SpriteFont with_default(screen.Renderer(), Write(file.Bytes(), "orvandel-font-default.sft"));
    // The missing "x" measures as a second "A": 4 + 1 + 4 = 9. Without a default it would be
    // skipped and leave 4.
    EXPECT_FLOAT_EQ(with_default.MeasureString("Ax").x, 9);
    EXPECT_EQ(with_default.FindGlyph('x'), with_default.FindGlyph('A'));
}

TEST(SpriteFontFile, BadFilesAreRefusedWithAnError)
{
    OffscreenWindow screen{16, 16};
    // True only for a std::runtime_error whose text starts with "SpriteFont". Other exception
    // types, such as a failed allocation, are not caught here and fail the test.
    auto refuses = [&](const std::vector<char>& bytes) {
        try
        {
            DirectX::SpriteFont font(screen.Renderer(), Write(bytes, "orvandel-font-bad.sft"));
            return false;
        }
        catch (const std::runtime_error& error)
        {
            return std::string(error.what()).starts_with("SpriteFont");
        }
    };
    // Below 200 bytes each length is tried; after that the step is 37, which keeps the number of
    // files small. The loop stops short of the full size, the one length that must load.
    const auto good = FontFile{}.Bytes();
    // Every cut short of the whole file, down to nothing.
    for (std::size_t size = 0; size < good.size(); size += size < 200 ? 1 : 37)
        EXPECT_TRUE(refuses({good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)})) << size;

    auto bad_magic = good;
    bad_magic[0] = 'X';
    EXPECT_TRUE(refuses(bad_magic));

    FontFile outside;
    outside.glyphs[1].right = 9;
    EXPECT_TRUE(refuses(outside.Bytes()));
    FontFile unsorted;
    // The glyphs themselves stay valid; only their order is wrong.
    std::swap(unsorted.glyphs[0], unsorted.glyphs[1]);
    EXPECT_TRUE(refuses(unsorted.Bytes()));
    FontFile no_default;
    no_default.default_character = '?';
    EXPECT_TRUE(refuses(no_default.Bytes()));
    FontFile huge_count;
    auto bytes = huge_count.Bytes();
    const std::uint32_t count = 0xFFFFFFFF;
    // Overwrites the glyph count in bytes 8 to 11. The loader must reject it before trying to
    // allocate that many glyphs, since std::bad_alloc would escape the helper.
    std::memcpy(bytes.data() + 8, &count, 4);
    EXPECT_TRUE(refuses(bytes));
    FontFile short_stride;
    short_stride.stride = 16;
    EXPECT_TRUE(refuses(short_stride.Bytes()));
    FontFile odd_format;
    odd_format.format = 2;
    EXPECT_TRUE(refuses(odd_format.Bytes()));

    EXPECT_THROW(DirectX::SpriteFont(screen.Renderer(), "no/such/font.sft"), std::runtime_error);
}

TEST(Utf8, MalformedSequencesReadAsReplacementCharacters)
{
    // D0 91 is a valid pair for 0x411. FF can never start a sequence, and E2 82 lacks its third
    // byte, so each of these three bytes gives its own replacement character.
    const std::string_view text = "a\xD0\x91\xFF\xE2\x82";
    std::u32string decoded;
    // The loop has no step of its own: DecodeNext moves i, and must do so even on bad input or the
    // loop would not end.
    for (std::size_t i = 0; i < text.size();)
        decoded.push_back(DirectX::DecodeNext(text, i));
    EXPECT_EQ(decoded, (std::u32string{U'a', 0x411, 0xFFFD, 0xFFFD, 0xFFFD}));
}
