#pragma once
#include "tools/Image.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// Sprite art written as text, one palette character per pixel, read into
// named pictures. The directives of an art file (one a line, "#" comments):
//
//   colour C RRGGBB[AA]      palette character C ("." is always transparent)
//   look D C=RRGGBB ...      colour look D: palette character C takes that colour
//                            in frames drawn "looks" (tanks in team colours)
//   frame NAME W H [turn] [looks=DIGITS] [tracks]
//                            the next H lines are the picture, W characters each.
//                            "turn": drawn facing north; NAME's "@" becomes N, E,
//                            S and W, each an exact quarter turn of the drawing.
//                            "looks": NAME's "$" becomes each digit of DIGITS.
//                            "tracks": NAME's "#" becomes 0 for the drawing and 1
//                            for a copy with the tread shades t and T swapped.
//   half NAME SOURCE top|bottom|left|right   SOURCE with only that half kept
//   shift NAME SOURCE DX DY  SOURCE moved with wrap-around (animated tiles)
//   glyph C W H              the next H lines draw character C of the small font
//   text NAME W H FG SHADE OUTLINE STRING
//                            STRING in the small font ("|" breaks the line),
//                            centred, FG on the upper rows of each glyph and SHADE
//                            on its lower rows, ringed by OUTLINE ("." for none)
class SpriteArt
{
public:
    struct Frame
    {
        std::string name;
        Image picture;
    };

    /// Adds the frames of one file in the order it names them. Throws
    /// std::runtime_error with the file and line of the first fault.
    void Read(const std::filesystem::path& path);

    const std::vector<Frame>& Frames() const { return frames_; }
    const Image* Find(const std::string& name) const;

private:
    struct Glyph
    {
        int width = 0;
        std::vector<std::string> rows;
    };
    class ArtFile;

    // One reader per directive; each gets the words after the directive's name.
    void ReadColour(std::istream& words);
    void ReadLook(std::istream& words);
    void ReadFrame(std::istream& words, ArtFile& file);
    void ReadHalf(std::istream& words);
    void ReadShift(std::istream& words);
    void ReadGlyph(std::istream& words, ArtFile& file);
    void ReadText(std::istream& words);

    void Add(std::string name, Image picture);
    Image::Pixel Colour(char c) const;
    Image Paint(const std::vector<std::string>& rows, char look) const;
    Image RenderText(int width, int height, char fg, char shade, char outline, const std::string& text) const;

    std::vector<Frame> frames_;
    std::map<std::string, std::size_t> index_;
    std::map<char, Image::Pixel> palette_;
    std::map<char, std::map<char, Image::Pixel>> looks_;
    std::map<char, Glyph> glyphs_;
    int glyph_height_ = 0;
};
