#pragma once
#include <cstdint>

// The binary sprite-font file ("font/default.sft") as the DirectX Tool Kit
// lays it out. tools/ writes it at build time and platform/SpriteFont reads it;
// both follow exactly this description. All numbers are little-endian.
//
//   char[8]   magic                      "DXTKfont"
//   uint32    glyph count                N
//   Glyph[N]  glyphs, sorted by Character (ascending, no duplicates)
//   float     line spacing               pixels from one line to the next
//   uint32    default character          drawn for a character the font lacks
//                                        (0: such characters are skipped)
//   uint32    texture width, height      pixels
//   uint32    texture format             DXGI format number: 28 (R8G8B8A8_UNORM)
//                                        or 87 (B8G8R8A8_UNORM)
//   uint32    texture stride             bytes per row (width * 4)
//   uint32    texture rows               rows (the height)
//   uint8[stride * rows] texture data   straight (not premultiplied) alpha;
//                                        glyphs are white, coverage in alpha;
//                                        ours ring each glyph with a one-pixel
//                                        black edge inside its rectangle
namespace SpriteFontFormat
{
inline constexpr char Magic[8] = {'D', 'X', 'T', 'K', 'f', 'o', 'n', 't'};
inline constexpr std::uint32_t FormatR8G8B8A8 = 28;
inline constexpr std::uint32_t FormatB8G8R8A8 = 87;

#pragma pack(push, 1)
struct Glyph
{
    std::uint32_t character;               ///< Unicode code point
    std::int32_t left, top, right, bottom; ///< sub-rectangle of the texture
    float x_offset;                        ///< pen offset of the sub-rectangle's left edge
    float y_offset;                        ///< offset of its top edge from the line's top
    float x_advance;                       ///< pen advance after the sub-rectangle's width
};
#pragma pack(pop)
static_assert(sizeof(Glyph) == 32, "a glyph record is 32 bytes in the file");
} // namespace SpriteFontFormat
