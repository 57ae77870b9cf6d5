// Composes the start picture from the packed sprite texture and a layout:
// titlepicture LAYOUT.txt PACK_DIR OUT.bmp (the layout's format is described
// at its top). Reads PACK_DIR/texture.png and texture.txt.
#include "game/sheet/SpriteSheet.h"
#include "tools/Image.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
// Side in pixels of one layout cell. It scales the "cells" counts to the picture's size and is
// also the step between the quarters of the ground tile.
constexpr int CellSize = 8;

// Find gives a 1-based index with 0 for an unknown name, hence the subtraction after the check.
// The result refers into the sheet, so the sheet must outlive it.
const SpriteFrame& Frame(const SpriteSheet& sheet, const std::string& name)
{
    const std::uint64_t index = sheet.Find(name.c_str());
    if (index == 0)
        throw std::runtime_error("the sheet has no frame " + name);
    return sheet.frames[index - 1];
}
} // namespace

// Works through the layout in one pass, painting each directive straight onto the picture, so
// order matters: a later sprite covers earlier ones, and a shade darkens only what is already
// there. Returns 2 for wrong usage and 1 for any failure reported by exception.
int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: titlepicture LAYOUT.txt PACK_DIR OUT.bmp\n");
        return 2;
    }
    try
    {
        const std::filesystem::path pack = argv[2];
        const Image texture = Image::LoadPng(pack / "texture.png");
        SpriteSheet sheet;
        sheet.Load((pack / "texture.txt").wstring().c_str());

        std::ifstream in(argv[1]);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        Image picture;
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream words(line);
            std::string directive;
            if (!(words >> directive) || directive[0] == '#')
                continue;
            if (directive == "cells")
            {
                int columns = 0, rows = 0;
                words >> columns >> rows;
                // Starts a fresh opaque black picture, so a second "cells" discards everything
                // painted before it.
                picture = Image(columns * CellSize, rows * CellSize, {0, 0, 0, 255});
                const SpriteFrame& ground = Frame(sheet, ".");
                for (int r = 0; r < rows; ++r)
                {
                    // Rows come from the same stream as the directives, so a "#" or blank line
                    // here is read as cells, not skipped. Characters beyond the column count are
                    // ignored.
                    if (!std::getline(in, line) || static_cast<int>(line.size()) < columns)
                        throw std::runtime_error("a row of cells is missing or short");
                    for (int c = 0; c < columns; ++c)
                    {
                        // Cell c = 3, r = 2 lands at x = 24, y = 16 and takes the ground quarter
                        // at offset (8, 0).
                        const int x = c * CellSize, y = r * CellSize;
                        // Ground is a whole-cell tile: each 8 x 8 cell shows one quarter of it.
                        picture.Blit(texture, ground.left + (c % 2) * CellSize, ground.top + (r % 2) * CellSize,
                                     CellSize, CellSize, x, y, CellSize, CellSize);
                        const char kind = line[c];
                        if (kind == '.')
                            continue;
                        const SpriteFrame& tile = Frame(sheet, kind == 'q' ? "q0" : std::string(1, kind));
                        picture.Blit(texture, tile.left, tile.top, tile.right - tile.left, tile.bottom - tile.top, x, y,
                                     CellSize, CellSize);
                    }
                }
            }
            else if (directive == "sprite")
            {
                std::string name;
                int left = 0, top = 0, scale = 1;
                // Position is in pixels, not cells. A line that ends before the scale keeps the
                // default of 1.
                words >> name >> left >> top >> scale;
                const SpriteFrame& f = Frame(sheet, name);
                const int w = f.right - f.left, h = f.bottom - f.top;
                picture.Blit(texture, f.left, f.top, w, h, left, top, w * scale, h * scale);
            }
            else if (directive == "shade")
            {
                int top = 0, bottom = 0, alpha = 0;
                words >> top >> bottom >> alpha;
                // Both row limits are inclusive and clipped to the picture.
                for (int y = std::max(top, 0); y <= bottom && y < picture.Height(); ++y)
                    for (int x = 0; x < picture.Width(); ++x)
                    {
                        Image::Pixel& p = picture.At(x, y);
                        // Alpha 0 leaves the colour alone and 255 makes it black; with 128, a
                        // value of 200 becomes 200 * 127 / 255 = 99.
                        p.r = static_cast<std::uint8_t>(p.r * (255 - alpha) / 255);
                        p.g = static_cast<std::uint8_t>(p.g * (255 - alpha) / 255);
                        p.b = static_cast<std::uint8_t>(p.b * (255 - alpha) / 255);
                    }
            }
            else
                throw std::runtime_error("unknown layout directive " + directive);
        }
        if (picture.Width() == 0)
            throw std::runtime_error("the layout has no cells");
        // Saving comes last, so a layout error leaves the output file untouched.
        picture.SaveBmp(argv[3]);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "titlepicture: %s\n", error.what());
        return 1;
    }
    return 0;
}
