#pragma once
#include "tests/fixtures/TempFolder.h"

#include <filesystem>

// A working folder for networked games: the test maps in maps/, the run
// folder's data pack and font linked in, so the game finds everything where
// it expects it without the test maps showing up in the real run folder.
struct PlayFolder : TempFolder
{
    PlayFolder()
    {
        namespace fs = std::filesystem;
        fs::create_directory(path / "maps");
        for (const char* map : {"net-drive.txt", "net-over.txt"})
            fs::copy_file(fs::path(ORVANDEL_TEST_DATA) / "maps" / map, path / "maps" / map);
        fs::create_directory_symlink(fs::path(ORVANDEL_RUN_DIR) / "assets", path / "assets");
        fs::create_directory_symlink(fs::path(ORVANDEL_RUN_DIR) / "font", path / "font");
    }
};

// Runs the current test from inside a folder and goes back afterwards.
struct InFolder
{
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InFolder(const std::filesystem::path& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(previous); }
};
