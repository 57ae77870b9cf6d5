/*
 * Builds a small run folder on disk, with a font, an empty maps folder and one data pack, then
 * moves the process into it so that relative paths resolve there. The constructor writes its files
 * before it switches, and the destructor switches back. The pictures are drawn pixel by pixel into
 * SDL surfaces and saved into the pack. The working directory belongs to the whole process, so of
 * two such objects alive at once the later must be destroyed first.
 */
#pragma once
#include "platform/SdlHandles.h"
#include "tests/fixtures/SpriteFontFile.h"
#include "tests/fixtures/TempFolder.h"
#include "tests/fixtures/WaveFile.h"

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// A run folder of our own, made the working directory: font/default.sft, and a
// data pack "template" whose texture is 8 by 2 pixels:
//
//   x  0      1    2      3      4-5 (2 by 2, stored turned)
//      EMPTY  R    G      W      T: red green / blue white
//      blue   red  green  white
//
// frames EMPTY=1, R=2, G=3, W=4, T=5; eight short waves; startup.bmp is red.
class TestRunFolder
{
public:
    explicit TestRunFolder(int shot_ms = 60, int running_ms = 60)
    {
        std::filesystem::create_directories(root / "font");
        std::filesystem::create_directories(Pack());
        std::filesystem::create_directories(root / "maps");
        const auto font = FontFile{}.Bytes();
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything opens it.
        std::ofstream(root / "font/default.sft", std::ios::binary).write(font.data(), static_cast<long>(font.size()));
        WriteTexture();
        std::ofstream(Pack() / "texture.txt") << "# name;rot;x;y;w;h;px;py\n"
                                                 "EMPTY;0;0;0;1;1;0;0\n"
                                                 "R;0;1;0;1;1;0;0\n"
                                                 "G;0;2;0;1;1;0;0\n"
                                                 "W;0;3;0;1;1;0;0\n"
                                                 "T;1;4;0;2;2;0;0\n";
        for (const char* name : {"start", "boom", "blast", "bonus", "gameover", "success"})
            WriteWave(Pack() / (std::string(name) + ".wav"), 60);
        WriteWave(Pack() / "shot.wav", shot_ms);
        WriteWave(Pack() / "running0.wav", running_ms);
        WriteStartupPicture();
        // Taken after the files are written: if a write above throws, the destructor does not run,
        // and the working directory is still the old one.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(root);
    }
    ~TestRunFolder()
    {
        // The working directory is given back before `scratch` removes the folder.
        std::error_code ignored;
        // The overload with an error code does not throw, as a destructor must not.
        std::filesystem::current_path(previous, ignored);
    }

    std::filesystem::path Pack() const { return root / "assets/template"; }

    // Must stay declared before `root`, which is initialised from its path.
    TempFolder scratch{"run"};
    std::filesystem::path root = scratch.path;

private:
    static SdlSurface Surface(int width, int height)
    {
        SdlSurface surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32));
        if (!surface)
            throw std::runtime_error(SDL_GetError());
        return surface;
    }
    static void Put(const SdlSurface& surface, int x, int y, Uint8 r, Uint8 g, Uint8 b)
    {
        // Rows lie `pitch` bytes apart, which may be more than width times 4. RGBA32 means the
        // byte order red, green, blue, alpha on any machine, so pixel (5, 1) starts at byte pitch
        // + 20.
        auto* row = static_cast<Uint8*>(surface->pixels) + y * surface->pitch;
        Uint8* pixel = row + x * 4;
        pixel[0] = r, pixel[1] = g, pixel[2] = b, pixel[3] = 255;
    }
    void WriteTexture() const
    {
        const SdlSurface surface = Surface(8, 2);
        for (int y = 0; y < 2; ++y)
        {
            Put(surface, 0, y, 0, 0, 255);
            Put(surface, 1, y, 255, 0, 0);
            Put(surface, 2, y, 0, 255, 0);
            Put(surface, 3, y, 255, 255, 255);
        }
        Put(surface, 4, 0, 255, 0, 0);
        Put(surface, 5, 0, 0, 255, 0);
        Put(surface, 4, 1, 0, 0, 255);
        Put(surface, 5, 1, 255, 255, 255);
        IMG_SavePNG(surface.get(), (Pack() / "texture.png").c_str());
    }
    void WriteStartupPicture() const
    {
        const SdlSurface surface = Surface(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                Put(surface, x, y, 255, 0, 0);
        SDL_SaveBMP(surface.get(), (Pack() / "startup.bmp").c_str());
    }

    std::filesystem::path previous;
};
