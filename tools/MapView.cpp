// Draws a map as the game shows it before its first enemy arrives, into a PNG,
// without a window: mapview [--scale=S] [--players=N] [--steps=N] [--run=DIR] MAP OUT.png
// or the sprite sheet, each frame enlarged: mapview --sheet [--only=PREFIX,...] [--run=DIR] OUT.png
// MAP is a file name under DIR/maps (DIR defaults to the working directory);
// --players=N joins that many participants (all of the map's players by default);
// --steps=N runs that many steps of the game (no keys pressed) and draws the
// display lists the last one left, instead of the level as built.
#include "game/Game.h"
#include "game/sheet/SpriteSheet.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "tools/Image.h"
#include "tools/MapPreview.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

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
    std::uint64_t players = 10;
    int steps = 0;
    bool sheet_only = false;
    std::string prefixes;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument.rfind("--scale=", 0) == 0)
            scale = std::stof(argument.substr(8));
        else if (argument.rfind("--run=", 0) == 0)
            run = argument.substr(6);
        else if (argument.rfind("--steps=", 0) == 0)
            steps = std::stoi(argument.substr(8));
        else if (argument.rfind("--players=", 0) == 0)
            players = std::stoull(argument.substr(10));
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
        std::fprintf(stderr, "usage: mapview [--scale=S] [--players=N] [--steps=N] [--run=DIR] MAP OUT.png | mapview "
                             "--sheet [--run=DIR] OUT.png\n");
        return 2;
    }
    try
    {
        // The game reads its files relative to the working directory.
        const std::filesystem::path out = std::filesystem::absolute(output);
        std::filesystem::current_path(run);
        std::unique_ptr<multiplayer_server> server;
        std::unique_ptr<multiplayer_client> client;
        // A hand-driven clock, so that every step is exactly one fixed step.
        auto now = std::make_shared<std::int64_t>(0);
        Game game(server, client, players, map, DX::PerformanceCounter{[now] { return *now; }, 10'000'000});
        game.timer.fixed_mode = true;
        game.LoadMap();
        game.sprite_sheet = std::make_unique<SpriteSheet>();
        game.sprite_sheet->Load(game.DataPackFile(game.texture_txt).wstring().c_str());
        const Image texture = Image::LoadPng(game.DataPackFile(game.texture_png));
        for (int i = 0; i < steps; ++i)
        {
            *now += DX::FixedStepTicks;
            game.timer.Advance([&] { game.Update(game.timer); });
        }
        if (sheet_only)
            SheetPicture(*game.sprite_sheet, texture, prefixes).SavePng(out);
        else if (steps > 0)
            DrawDisplayLists(game, texture, scale).SavePng(out);
        else
            DrawMapPreview(game, texture, scale).SavePng(out);
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "mapview: %s\n", error.what());
        return 1;
    }
    return 0;
}
