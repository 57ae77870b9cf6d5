#pragma once
#include "platform/DrawingTypes.h"
#include "platform/SpriteFontFormat.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

struct SDL_Renderer;

namespace DirectX
{
class SpriteBatch;
class Texture;

// A bitmap font in the kit's sprite-font file format (SpriteFontFormat.h):
// glyph rectangles in one texture, drawn through a SpriteBatch. Texts come as
// UTF-8 or as wide strings; "\n" starts a new line, "\r" is skipped.
class SpriteFont
{
public:
    using Glyph = SpriteFontFormat::Glyph;

    /// Reads `file` and makes its texture on `renderer`. Throws
    /// std::runtime_error when the file is missing, short or inconsistent.
    SpriteFont(SDL_Renderer* renderer, const std::filesystem::path& file);
    ~SpriteFont();
    SpriteFont(const SpriteFont&) = delete;
    SpriteFont& operator=(const SpriteFont&) = delete;

    /// Size of the text's bounding box at scale 1. With `ignore_whitespace`,
    /// blank glyphs add no width of their own.
    XMFLOAT2 MeasureString(std::string_view utf8, bool ignore_whitespace = true) const;
    XMFLOAT2 MeasureString(std::wstring_view text, bool ignore_whitespace = true) const;

    /// Draws the text so that `origin` (a point of the text's box at scale 1)
    /// lands on `position`, scaled by `scale`.
    void DrawString(SpriteBatch& batch, std::string_view utf8, XMFLOAT2 position, const Color& color, float rotation,
                    XMFLOAT2 origin, float scale) const;
    void DrawString(SpriteBatch& batch, std::wstring_view text, XMFLOAT2 position, const Color& color, float rotation,
                    XMFLOAT2 origin, float scale) const;

    float GetLineSpacing() const { return line_spacing; }
    /// The glyph of `character`, the default glyph when the font lacks it, or null.
    const Glyph* FindGlyph(char32_t character) const;

private:
    template <typename Text, typename Action> void ForEachGlyph(Text text, bool ignore_whitespace, Action action) const;
    template <typename Text> XMFLOAT2 Measure(Text text, bool ignore_whitespace) const;
    template <typename Text>
    void Draw(SpriteBatch& batch, Text text, XMFLOAT2 position, const Color& color, float rotation, XMFLOAT2 origin,
              float scale) const;

    std::vector<Glyph> glyphs;
    const Glyph* default_glyph = nullptr;
    float line_spacing = 0;
    std::unique_ptr<Texture> texture;
};

/// The code point of the UTF-8 sequence at `i`, moving `i` past it; a
/// malformed sequence reads as U+FFFD and moves one byte.
char32_t DecodeNext(std::string_view utf8, std::size_t& i);
} // namespace DirectX
