// Any bytes as a sprite-sheet file: the reader either loads them or throws one
// of its three messages, and every stored name leads to a frame it stored.
#include "game/sheet/SpriteSheet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Load reads a file, so each input becomes this process's scratch file.
    static const std::string path = "/tmp/orvandel-sheet-fuzz-" + std::to_string(::getpid()) + ".txt";
    static const std::wstring wide_path(path.begin(), path.end());
    static const struct Scratch
    {
        ~Scratch() { std::remove(path.c_str()); }
    } scratch;
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    SpriteSheet sheet;
    try
    {
        sheet.Load(wide_path.c_str());
    }
    catch (const std::runtime_error& error)
    {
        const std::string message = error.what();
        if (message != "SpriteSheet encountered invalid .txt data" &&
            message != "SpriteSheet encountered duplicate in .txt data" &&
            message != "SpriteSheet failed to load .txt data")
            std::abort();
    }
    if (sheet.names.size() != sheet.frames.size())
        std::abort();
    for (const auto& [name, index] : sheet.names)
    {
        if (index == 0 || index > sheet.frames.size())
            std::abort();
        // A name holding a zero byte cannot be asked for by a zero-terminated name.
        if (name.find('\0') == std::string::npos && sheet.Find(name.c_str()) != index)
            std::abort();
    }
    return 0;
}
