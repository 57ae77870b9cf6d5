// Bakes the sprite font: fontbake FONT.ttf PIXEL_SIZE OUT.sft [TEXT_FILE...]
// The font holds printable ASCII, Latin-1, Cyrillic and common punctuation,
// plus every character of the given UTF-8 text files (the maps, the game's own
// texts), so whatever the game writes on screen has a glyph. Each glyph is white
// and ringed by a one-pixel black edge: the game draws its messages in white
// straight onto the field, and the edge keeps them readable over concrete,
// forest and explosions alike. The file layout is the one
// platform/SpriteFontFormat.h describes.
#include "platform/SpriteFontFormat.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <boost/locale/encoding_utf.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr int TextureWidth = 256;
constexpr int Gap = 1;
constexpr char32_t DefaultCharacter = U'?';

std::set<char32_t> BaseCharacters()
{
    std::set<char32_t> set;
    for (char32_t c = 0x20; c <= 0x7E; ++c)
        set.insert(c);
    for (char32_t c = 0xA0; c <= 0xFF; ++c)
        set.insert(c);
    for (char32_t c = 0x400; c <= 0x45F; ++c)
        set.insert(c);
    for (const char32_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2022, 0x2026, 0x2116, 0x2190,
                             0x2191, 0x2192, 0x2193})
        set.insert(c);
    return set;
}

void AddCharactersOf(const std::string& path, std::set<char32_t>& set)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const char32_t c : boost::locale::conv::utf_to_utf<char32_t>(bytes, boost::locale::conv::stop))
        if (c >= 0x20)
            set.insert(c);
}

struct Rendered
{
    SpriteFontFormat::Glyph record{};
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba; ///< straight alpha, width * height * 4
};

// White coverage laid over its own dilation in black, one pixel wider on every side.
std::vector<std::uint8_t> Outlined(const std::vector<std::uint8_t>& coverage, int width, int height)
{
    const int w = width + 2, h = height + 2;
    auto at = [&](int x, int y) { return x < 0 || y < 0 || x >= width || y >= height ? 0 : coverage[y * width + x]; };
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const double ink = at(x - 1, y - 1) / 255.0;
            int ring = 0;
            for (int dy = -2; dy <= 0; ++dy)
                for (int dx = -2; dx <= 0; ++dx)
                    ring = std::max(ring, at(x + dx, y + dy));
            const double edge = ring / 255.0;
            const double alpha = ink + edge * (1 - ink);
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const auto white = static_cast<std::uint8_t>(alpha > 0 ? std::lround(255 * ink / alpha) : 255);
            p[0] = p[1] = p[2] = white;
            p[3] = static_cast<std::uint8_t>(std::lround(255 * alpha));
        }
    return rgba;
}

// The FreeType library and the face opened in it, released in reverse order.
struct FreeType
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    FreeType() = default;
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    ~FreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

template <class T> void Put(std::ofstream& out, const T& value)
{
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: fontbake FONT.ttf PIXEL_SIZE OUT.sft [TEXT_FILE...]\n");
        return 2;
    }
    try
    {
        std::set<char32_t> characters = BaseCharacters();
        for (int i = 4; i < argc; ++i)
            AddCharactersOf(argv[i], characters);

        FreeType freetype;
        if (FT_Init_FreeType(&freetype.library) != 0)
            throw std::runtime_error("FreeType does not start");
        if (FT_New_Face(freetype.library, argv[1], 0, &freetype.face) != 0)
            throw std::runtime_error(std::string("cannot open the font ") + argv[1]);
        const FT_Face face = freetype.face;
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::stoul(argv[2]))) != 0)
            throw std::runtime_error("the font has no such size");
        const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        const float line_spacing = static_cast<float>(face->size->metrics.height >> 6);

        std::vector<Rendered> glyphs;
        for (const char32_t c : characters)
        {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0)
            {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                throw std::runtime_error(std::string("the font has no glyph for ") + code);
            }
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0)
                throw std::runtime_error("cannot render a glyph");
            const FT_GlyphSlot slot = face->glyph;
            Rendered glyph;
            const int width = static_cast<int>(slot->bitmap.width), height = static_cast<int>(slot->bitmap.rows);
            std::vector<std::uint8_t> coverage;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    coverage.push_back(slot->bitmap.buffer[y * slot->bitmap.pitch + x]);
            // A blank glyph (the space) stays without pixels; the others grow by their edge.
            const int edge = width > 0 && height > 0 ? 1 : 0;
            glyph.width = width + 2 * edge;
            glyph.height = height + 2 * edge;
            if (edge)
                glyph.rgba = Outlined(coverage, width, height);
            const int advance = static_cast<int>((slot->advance.x + 32) >> 6);
            glyph.record.character = static_cast<std::uint32_t>(c);
            glyph.record.x_offset = static_cast<float>(slot->bitmap_left - edge);
            glyph.record.y_offset = static_cast<float>(ascender - slot->bitmap_top - edge);
            // The pen still moves by the font's advance: the edge may overlap neighbours.
            glyph.record.x_advance = static_cast<float>(advance - glyph.width - (slot->bitmap_left - edge));
            glyphs.push_back(std::move(glyph));
        }

        // Shelf packing in code-point order, one clear texel between glyphs.
        int x = Gap, y = Gap, row_height = 0;
        for (Rendered& glyph : glyphs)
        {
            if (x + glyph.width + Gap > TextureWidth)
            {
                x = Gap;
                y += row_height + Gap;
                row_height = 0;
            }
            glyph.record.left = x;
            glyph.record.top = y;
            glyph.record.right = x + glyph.width;
            glyph.record.bottom = y + glyph.height;
            x += glyph.width + Gap;
            row_height = std::max(row_height, glyph.height);
        }
        std::uint32_t height = 1;
        while (height < static_cast<std::uint32_t>(y + row_height + Gap))
            height *= 2;

        std::vector<std::uint8_t> texture(static_cast<std::size_t>(TextureWidth) * height * 4, 0);
        for (std::size_t i = 0; i < texture.size(); i += 4)
            texture[i] = texture[i + 1] = texture[i + 2] = 255; // clear white between the glyphs
        for (const Rendered& glyph : glyphs)
            for (int gy = 0; gy < glyph.height; ++gy)
                std::copy_n(
                    &glyph.rgba[static_cast<std::size_t>(gy) * glyph.width * 4], glyph.width * 4,
                    &texture[(static_cast<std::size_t>(glyph.record.top + gy) * TextureWidth + glyph.record.left) * 4]);

        std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
        out.write(SpriteFontFormat::Magic, sizeof SpriteFontFormat::Magic);
        Put(out, static_cast<std::uint32_t>(glyphs.size()));
        for (const Rendered& glyph : glyphs)
            Put(out, glyph.record);
        Put(out, line_spacing);
        Put(out, static_cast<std::uint32_t>(DefaultCharacter));
        Put(out, static_cast<std::uint32_t>(TextureWidth));
        Put(out, height);
        Put(out, SpriteFontFormat::FormatR8G8B8A8);
        Put(out, static_cast<std::uint32_t>(TextureWidth * 4));
        Put(out, height);
        out.write(reinterpret_cast<const char*>(texture.data()), static_cast<std::streamsize>(texture.size()));
        if (!out.flush())
            throw std::runtime_error(std::string("cannot write ") + argv[3]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "fontbake: %s\n", error.what());
        return 1;
    }
    return 0;
}
