/*
 * Parses the shipped font file into a glyph table and a raw texture, then checks its layout, its
 * coverage of the characters the game and its maps write, and its colours. Each test reads the
 * file afresh, so no state passes between them, and a malformed file fails a test through the
 * exception the reader throws. The pixel checks find a pixel from the texture width alone, so they
 * hold only for rows without padding, which the first test establishes.
 */
#include "ShippedData.h"
#include "platform/SpriteFontFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace
{
// The font file read exactly as its format header lays it out.
struct FontFile
{
    std::map<char32_t, SpriteFontFormat::Glyph> glyphs;
    float line_spacing = 0;
    std::uint32_t default_character = 0, width = 0, height = 0, format = 0, stride = 0, rows = 0;
    std::vector<unsigned char> texture;

    // Four bytes to a pixel, alpha last: with a width of 256, pixel (3, 2) has its alpha at (2 *
    // 256 + 3) * 4 + 3 = 2063. Nothing checks the range here, so callers stay inside a glyph's
    // rectangle.
    std::uint8_t Alpha(int x, int y) const { return texture[(static_cast<std::size_t>(y) * width + x) * 4 + 3]; }
    // Takes the pixel's first byte, which is blue in the B8G8R8A8 format; white and black read the
    // same either way.
    std::uint8_t Red(int x, int y) const { return texture[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

FontFile ReadFont()
{
    const auto bytes = ShippedData::ReadBytes(ShippedData::RunDir() / "font" / "default.sft");
    std::size_t at = 0;
    // Each call moves the shared cursor, so the order of the calls is the file's layout. The size
    // is checked before the copy, so a cut-off file throws instead of being read past its end.
    auto take = [&](void* out, std::size_t size) {
        if (at + size > bytes.size())
            throw std::runtime_error("the font file ends early");
        std::memcpy(out, bytes.data() + at, size);
        at += size;
    };
    char magic[8];
    take(magic, 8);
    if (std::memcmp(magic, SpriteFontFormat::Magic, 8) != 0)
        throw std::runtime_error("not a sprite font");
    FontFile font;
    std::uint32_t count = 0;
    take(&count, 4);
    char32_t previous = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        SpriteFontFormat::Glyph glyph;
        // Copies the record straight into the struct, so the struct's size and padding must match
        // the file's.
        take(&glyph, sizeof glyph);
        // The first glyph has no predecessor and may be character 0. An equal character is refused
        // too, or a duplicate would silently replace its twin in the map.
        if (i > 0 && glyph.character <= previous)
            throw std::runtime_error("glyphs are not sorted by character");
        previous = glyph.character;
        font.glyphs[glyph.character] = glyph;
    }
    take(&font.line_spacing, 4);
    // The list follows the order of the fields in the file.
    for (std::uint32_t* field :
         {&font.default_character, &font.width, &font.height, &font.format, &font.stride, &font.rows})
        take(field, 4);
    // Takes whatever is left, so missing or surplus bytes show up later as a size that differs
    // from stride * rows.
    font.texture.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return font;
}
} // namespace

TEST(SpriteFont, FileFollowsTheFormatAndEveryGlyphLiesInItsTexture)
{
    const FontFile font = ReadFont();
    EXPECT_GT(font.line_spacing, 8.0f);
    EXPECT_TRUE(font.format == SpriteFontFormat::FormatR8G8B8A8 || font.format == SpriteFontFormat::FormatB8G8R8A8);
    EXPECT_EQ(font.stride, font.width * 4);
    EXPECT_EQ(font.rows, font.height);
    ASSERT_EQ(font.texture.size(), static_cast<std::size_t>(font.stride) * font.rows) << "no bytes after the texture";
    EXPECT_TRUE(font.glyphs.count(font.default_character)) << "the default character has a glyph";
    for (const auto& [c, glyph] : font.glyphs)
    {
        // The rectangle may be empty, as for a space; right and bottom are exclusive and may equal
        // the texture's size.
        EXPECT_LE(0, glyph.left) << static_cast<unsigned>(c);
        EXPECT_LE(glyph.left, glyph.right) << static_cast<unsigned>(c);
        EXPECT_LE(0, glyph.top) << static_cast<unsigned>(c);
        EXPECT_LE(glyph.top, glyph.bottom) << static_cast<unsigned>(c);
        EXPECT_LE(glyph.right, static_cast<std::int32_t>(font.width)) << static_cast<unsigned>(c);
        EXPECT_LE(glyph.bottom, static_cast<std::int32_t>(font.height)) << static_cast<unsigned>(c);
        EXPECT_GT(glyph.x_offset + (glyph.right - glyph.left) + glyph.x_advance, 0.0f)
            << "glyph " << static_cast<unsigned>(c) << " moves the pen";
    }
}

TEST(SpriteFont, HoldsAVisibleGlyphForEveryCharacterTheGameWrites)
{
    const FontFile font = ReadFont();
    std::vector<std::string> texts = {"Для начала игры нажмите любую клавишу...", // the start prompt
                                      "RAM 1.5 MiB/2 GiB из 16 GiB",              // the statistics overlay
                                      "ЁёАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя"};
    std::string ascii;
    // Runs from '!' to '~', 94 characters; the space comes in through the other texts.
    for (char c = 0x21; c < 0x7F; ++c)
        ascii += c;
    texts.push_back(ascii);
    for (const auto& map : ShippedData::Maps())
        for (const std::string& text : ShippedData::ReadMapText(map).texts)
            texts.push_back(text);

    for (const std::string& text : texts)
        for (const char32_t c : ShippedData::CodePoints(text))
        {
            const auto found = font.glyphs.find(c);
            // Must stop the test here, because the end iterator is dereferenced below.
            ASSERT_NE(found, font.glyphs.end())
                << "no glyph U+" << std::hex << static_cast<unsigned>(c) << " in \"" << text << '"';
            // A space needs a glyph but no ink.
            if (c == U' ')
                continue;
            const SpriteFontFormat::Glyph& glyph = found->second;
            int ink = 0;
            for (int y = glyph.top; y < glyph.bottom; ++y)
                for (int x = glyph.left; x < glyph.right; ++x)
                    ink += font.Alpha(x, y) > 128;
            EXPECT_GT(ink, 0) << "glyph U+" << std::hex << static_cast<unsigned>(c) << " is blank";
        }
}

// Messages are drawn in white straight onto the field: every visible glyph is
// white ink inside a black edge, so the text reads on light ground too.
TEST(SpriteFont, GlyphsAreWhiteInkRingedInBlack)
{
    const FontFile font = ReadFont();
    for (const char32_t c : ShippedData::CodePoints("AЖж0?"))
    {
        const SpriteFontFormat::Glyph& glyph = font.glyphs.at(c);
        int ink = 0, edge = 0;
        for (int y = glyph.top; y < glyph.bottom; ++y)
            for (int x = glyph.left; x < glyph.right; ++x)
            {
                // Shades from 60 to 200 count as neither ink nor edge, so smoothed pixels between
                // the two do not matter.
                ink += font.Alpha(x, y) > 200 && font.Red(x, y) > 200;
                edge += font.Alpha(x, y) > 200 && font.Red(x, y) < 60;
            }
        EXPECT_GT(ink, 0) << static_cast<unsigned>(c);
        EXPECT_GT(edge, ink / 2) << static_cast<unsigned>(c);
        // The product lets a pixel pass by being dark or nearly transparent: white at alpha 50
        // gives 12750, under the limit of 15300, while white at alpha 70 gives 17850 and fails.
        for (int x = glyph.left; x < glyph.right; ++x)
            EXPECT_LT(font.Red(x, glyph.top) * font.Alpha(x, glyph.top), 60 * 255) << "no white on the edge row";
    }
}
