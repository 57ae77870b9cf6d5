#pragma once
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// A scratch working directory with a "maps" folder, entered for one test (or
// one benchmark's set-up) and left (and removed) afterwards.
class MapFolder
{
public:
    MapFolder()
        : previous(std::filesystem::current_path()),
          root(std::filesystem::temp_directory_path() /
               ("orvandel-maps-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)))
    {
        std::filesystem::create_directories(root / "maps");
        std::filesystem::current_path(root);
    }
    ~MapFolder()
    {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;

    /// Writes maps/<name> with exactly these bytes.
    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(root / "maps" / name, std::ios::binary) << bytes;
    }

    /// Copies a fixture map into maps/.
    void CopyFixture(const std::string& name) const
    {
        std::filesystem::copy_file(std::filesystem::path(ORVANDEL_TEST_DATA) / "maps" / name, root / "maps" / name);
    }

private:
    static inline int counter = 0;
    std::filesystem::path previous;
    std::filesystem::path root;
};
