// Draws a map as the game shows it before its first enemy arrives, into a PNG,
// without a window: mapview [--scale=S] [--run=DIR] MAP OUT.png
// or the sprite sheet, each frame enlarged: mapview --sheet [--only=PREFIX,...] [--run=DIR] OUT.png
// MAP is a file name under DIR/maps (DIR defaults to the working directory).
#include "game/SpriteSheet.h"
#include "tools/Image.h"
#include "tools/MapPreview.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>
#include <algorithm>

namespace
{
// Draws every frame of the sheet four times enlarged on a checkerboard, so
// transparent texels and the frame edges show.
// Only frames whose names start with one of the comma-separated prefixes, when given.
Image SheetPicture(const SpriteSheet& sheet, const Image& texture, const std::string& prefixes)
{
    constexpr int Zoom = 4, Cell = 36 * Zoom, Columns = 8;
    std::vector<std::size_t> shown;
    std::vector<std::string> names(sheet.frames.size());
    for (const auto& [name, index] : sheet.names)
        names[index - 1] = name;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        bool match = prefixes.empty();
        for (std::size_t at = 0; !match && at <= prefixes.size();)
        {
            const std::size_t end = std::min(prefixes.find(',', at), prefixes.size());
            match = names[i].rfind(prefixes.substr(at, end - at), 0) == 0;
            at = end + 1;
        }
        if (match)
            shown.push_back(i);
    }
    const int rows = static_cast<int>((shown.size() + Columns - 1) / Columns);
    Image out(Columns * Cell, rows * Cell);
    for (int y = 0; y < out.Height(); ++y)
        for (int x = 0; x < out.Width(); ++x)
            out.At(x, y) = ((x / 8 + y / 8) % 2) ? Image::Pixel{70, 70, 80, 255} : Image::Pixel{90, 90, 100, 255};
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        const SpriteFrame& f = sheet.frames[shown[i]];
        const int w = f.right - f.left, h = f.bottom - f.top;
        const int left = static_cast<int>(i % Columns) * Cell, top = static_cast<int>(i / Columns) * Cell;
        out.Blit(texture, f.left, f.top, w, h, left + 2, top + 2, w * Zoom, h * Zoom);
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    std::string run = ".", map, output;
    float scale = 1;
    bool sheet_only = false;
    std::string prefixes;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--scale=", 0) == 0)
            scale = std::stof(argument.substr(8));
        else if (argument.rfind("--run=", 0) == 0)
            run = argument.substr(6);
        else if (argument == "--sheet")
            sheet_only = true;
        else if (argument.rfind("--only=", 0) == 0)
            prefixes = argument.substr(7);
        else if (map.empty() && !sheet_only)
            map = argument;
        else
            output = argument;
    }
    if (output.empty() || (!sheet_only && map.empty()) || !(scale > 0))
    {
        std::fprintf(stderr, "usage: mapview [--scale=S] [--run=DIR] MAP OUT.png | mapview --sheet [--run=DIR] OUT.png\n");
        return 2;
    }
    try
    {
        const std::filesystem::path pack = std::filesystem::path(run) / "assets" / "template";
        const Image texture = Image::LoadPng(pack / "texture.png");
        SpriteSheet sheet;
        sheet.Load((pack / "texture.txt").wstring().c_str());
        if (sheet_only)
            SheetPicture(sheet, texture, prefixes).SavePng(output);
        else
            DrawMapPreview(std::filesystem::path(run) / "maps" / map, sheet, texture, scale).SavePng(output);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "mapview: %s\n", error.what());
        return 1;
    }
    return 0;
}
