/*
 * Loads a bitmap font from its binary file and lays text out glyph by glyph. The constructor
 * checks the whole file before it makes the texture, and later lookups rely on what it
 * established: glyphs in strictly ascending order with rectangles inside the texture. Measuring
 * and drawing share one pen walk, so both see the same glyph positions; they differ only in the
 * action run for each glyph. UTF-8 and wide texts part ways only where code points are extracted.
 */
#include "platform/SpriteFont.h"

#include "platform/SpriteBatch.h"
#include "platform/Texture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace DirectX
{
namespace
{
// Reads the file front to back; every read checks that the bytes are there.
class Reader
{
public:
    Reader(const std::vector<char>& bytes, const std::string& file) : bytes(bytes), file(file) {}

    template <typename T> T Read()
    {
        // Copied rather than cast, since a field in the file need not be aligned for T. The bytes
        // are taken in the host's own order.
        T value;
        std::memcpy(&value, Take(sizeof value), sizeof value);
        return value;
    }
    const char* Take(std::size_t count)
    {
        // The offset never exceeds the size, so this subtraction cannot wrap, whereas offset +
        // count could for a huge count.
        if (count > bytes.size() - offset)
            Fail();
        const char* start = bytes.data() + offset;
        offset += count;
        return start;
    }
    [[noreturn]] void Fail() const { throw std::runtime_error("SpriteFont encountered invalid data in " + file); }

private:
    // Both are references, so the buffer and the name must outlive the reader; pointers from Take
    // also point into this buffer.
    const std::vector<char>& bytes;
    const std::string& file;
    std::size_t offset = 0;
};

// Covers the Unicode spaces beyond ASCII, including the no-break space U+00A0, but not the
// zero-width space U+200B.
bool IsSpace(char32_t c)
{
    return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
} // namespace

char32_t DecodeNext(std::string_view utf8, std::size_t& i)
{
    // The caller must ensure that i is below the size. The lead byte's high bits give the length
    // and its low bits start the value: for C3 A9 the length is 2, c starts as 3, and 3 << 6 |
    // 0x29 gives U+00E9.
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // The length is checked against the end before the loop, so a sequence cut off by the end of
    // the text is never read past it.
    bool valid = length != 0 && i + static_cast<std::size_t>(length) <= utf8.size();
    for (int k = 1; valid && k < length; ++k)
    {
        const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
        valid = (next & 0xC0) == 0x80;
        c = c << 6 | (next & 0x3F);
    }
    // Refuses values above the Unicode range, surrogates, and overlong forms such as C0 80, which
    // spends two bytes on zero.
    if (valid && (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || (length == 2 && c < 0x80) ||
                  (length == 3 && c < 0x800) || (length == 4 && c < 0x10000)))
        valid = false;
    // Moving at least one byte guarantees progress: a text ending in the cut sequence E2 82 yields
    // U+FFFD twice.
    i += valid ? static_cast<std::size_t>(length) : 1;
    return valid ? c : U'\uFFFD';
}

SpriteFont::SpriteFont(SDL_Renderer* renderer, const std::filesystem::path& file)
{
    const std::string name = file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("SpriteFont failed to open " + name);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Reader reader(bytes, name);

    if (std::memcmp(reader.Take(sizeof SpriteFontFormat::Magic), SpriteFontFormat::Magic,
                    sizeof SpriteFontFormat::Magic) != 0)
        reader.Fail();
    const auto count = reader.Read<std::uint32_t>();
    // Bounding the count by the file size before the resize keeps a corrupt count from causing a
    // huge allocation.
    if (count > bytes.size() / sizeof(Glyph))
        reader.Fail();
    glyphs.resize(count);
    std::memcpy(glyphs.data(), reader.Take(count * sizeof(Glyph)), count * sizeof(Glyph));
    line_spacing = reader.Read<float>();
    const auto default_character = reader.Read<std::uint32_t>();
    const auto width = reader.Read<std::uint32_t>();
    const auto height = reader.Read<std::uint32_t>();
    const auto format = reader.Read<std::uint32_t>();
    const auto stride = reader.Read<std::uint32_t>();
    const auto rows = reader.Read<std::uint32_t>();
    // The size limits also keep width * 4 within 32 bits and let width and height convert to int
    // unchanged.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || rows != height || stride < width * 4 ||
        (format != SpriteFontFormat::FormatR8G8B8A8 && format != SpriteFontFormat::FormatB8G8R8A8))
        reader.Fail();
    const char* pixels = reader.Take(static_cast<std::size_t>(stride) * rows);

    for (std::size_t i = 0; i < glyphs.size(); ++i)
    {
        const Glyph& g = glyphs[i];
        const bool inside = g.left >= 0 && g.top >= 0 && g.left <= g.right && g.top <= g.bottom &&
                            g.right <= static_cast<std::int32_t>(width) &&
                            g.bottom <= static_cast<std::int32_t>(height);
        // Strict ascent is what the binary search in FindGlyph needs; it rules out duplicates too.
        if (!inside || (i > 0 && glyphs[i - 1].character >= g.character))
            reader.Fail();
    }
    if (default_character != 0)
    {
        // The default glyph is still null during this lookup, so a default character absent from
        // the font comes back as null and is refused. The pointer refers into the glyph vector,
        // which must not be resized afterwards.
        default_glyph = FindGlyph(default_character);
        if (!default_glyph)
            reader.Fail();
    }
    texture = CreateTextureFromPixels(renderer, pixels, static_cast<int>(width), static_cast<int>(height),
                                      static_cast<int>(stride), format == SpriteFontFormat::FormatR8G8B8A8);
}

// Defined here because the header only declares Texture, and destroying the unique_ptr needs the
// complete type.
SpriteFont::~SpriteFont() = default;

const SpriteFont::Glyph* SpriteFont::FindGlyph(char32_t character) const
{
    const auto found = std::lower_bound(glyphs.begin(), glyphs.end(), character,
                                        [](const Glyph& g, char32_t c) { return g.character < c; });
    if (found != glyphs.end() && found->character == character)
        return &*found;
    return default_glyph;
}

namespace
{
// Walks the code points of a text without copying it.
template <typename Visit> void ForEachCodePoint(std::string_view utf8, Visit visit)
{
    // Ends because DecodeNext moves i forward on malformed input as well.
    std::size_t i = 0;
    while (i < utf8.size())
        visit(DecodeNext(utf8, i));
}

template <typename Visit> void ForEachCodePoint(std::wstring_view text, Visit visit)
{
    // Each wchar_t is taken as a whole code point, which holds where it is 32 bits wide, as on
    // Linux; surrogate pairs are not joined.
    for (const wchar_t c : text)
        visit(static_cast<char32_t>(c));
}
} // namespace

// The pen walk of the kit: each glyph is placed at the pen plus its offset;
// a line feed returns the pen to the left and one line down.
template <typename Text, typename Action>
void SpriteFont::ForEachGlyph(Text text, bool ignore_whitespace, Action action) const
{
    float x = 0;
    float y = 0;
    ForEachCodePoint(text, [&](char32_t character) {
        if (character == U'\r')
            return;
        if (character == U'\n')
        {
            x = 0;
            y += line_spacing;
            return;
        }
        const Glyph* glyph = FindGlyph(character);
        if (!glyph)
            return;
        // With the pen at 10, an offset of 1, a width of 6 and an x_advance of 1, the glyph stands
        // at 11 and the pen moves on to 18. The clamp keeps a negative offset from pushing a glyph
        // left of the line's start.
        x += glyph->x_offset;
        if (x < 0)
            x = 0;
        const float width = static_cast<float>(glyph->right - glyph->left);
        const float advance = width + glyph->x_advance;
        // Skipping a blank glyph drops only the action, not the advance, so words keep their
        // distance. Whitespace whose rectangle exceeds one pixel in either direction is still
        // passed on.
        if (!ignore_whitespace || !IsSpace(character) || glyph->right - glyph->left > 1 ||
            glyph->bottom - glyph->top > 1)
            action(*glyph, character, x, y);
        x += advance;
    });
}

template <typename Text> XMFLOAT2 SpriteFont::Measure(Text text, bool ignore_whitespace) const
{
    XMFLOAT2 size;
    ForEachGlyph(text, ignore_whitespace, [&](const Glyph& g, char32_t c, float x, float y) {
        const float w = static_cast<float>(g.right - g.left);
        // A line counts for at least the line spacing: with spacing 20, a glyph 12 high at offset
        // 3 on the second line gives 20 + 20 = 40. A trailing line feed adds nothing, since it
        // never reaches this action.
        float h = static_cast<float>(g.bottom - g.top) + g.y_offset;
        h = IsSpace(c) ? line_spacing : std::max(h, line_spacing);
        size.x = std::max(size.x, x + w);
        size.y = std::max(size.y, y + h);
    });
    return size;
}

// Each glyph is drawn so that the pen position, less the origin, lands on
// `position`: the origin is subtracted in unscaled text units.
template <typename Text>
void SpriteFont::Draw(SpriteBatch& batch, Text text, XMFLOAT2 position, const Color& color, float rotation,
                      XMFLOAT2 origin, float scale) const
{
    // All glyphs share one position and differ in origin, so a rotated text turns as one piece.
    // With origin 10, pen 18 and scale 2, the glyph's origin is -8 and its left edge lands 16
    // pixels right of the position.
    ForEachGlyph(text, true, [&](const Glyph& g, char32_t, float x, float y) {
        const Rect source{g.left, g.top, g.right, g.bottom};
        batch.Draw(*texture, position, &source, color, rotation, {origin.x - x, origin.y - (y + g.y_offset)}, scale);
    });
}

// The private templates are instantiated only through these public overloads, which is why their
// bodies can stay in this source file.
XMFLOAT2 SpriteFont::MeasureString(std::string_view utf8, bool ignore_whitespace) const
{
    return Measure(utf8, ignore_whitespace);
}

XMFLOAT2 SpriteFont::MeasureString(std::wstring_view text, bool ignore_whitespace) const
{
    return Measure(text, ignore_whitespace);
}

void SpriteFont::DrawString(SpriteBatch& batch, std::string_view utf8, XMFLOAT2 position, const Color& color,
                            float rotation, XMFLOAT2 origin, float scale) const
{
    Draw(batch, utf8, position, color, rotation, origin, scale);
}

void SpriteFont::DrawString(SpriteBatch& batch, std::wstring_view text, XMFLOAT2 position, const Color& color,
                            float rotation, XMFLOAT2 origin, float scale) const
{
    Draw(batch, text, position, color, rotation, origin, scale);
}
} // namespace DirectX
