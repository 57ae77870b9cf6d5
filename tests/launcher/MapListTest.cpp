/*
 * Builds small folder trees in a TempFolder and checks which names ListMaps returns, in which
 * order, and that an unusable path gives an empty list.
 */
#include "launcher/MapList.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace
{
void Touch(const fs::path& file)
{
    std::ofstream(file) << "x";
}
} // namespace

TEST(MapList, ListsPlainEntriesByNameAndLeavesFoldersAndLinksToFoldersOut)
{
    TempFolder maps;
    Touch(maps.path / "level2.txt");
    Touch(maps.path / "Arena.txt");
    Touch(maps.path / "карта.txt");
    fs::create_directory(maps.path / "sub");
    Touch(maps.path / "sub" / "inner.txt");
    fs::create_directory_symlink(maps.path / "sub", maps.path / "link-to-folder");
    fs::create_symlink(maps.path / "level2.txt", maps.path / "link-to-file");
    fs::create_symlink(maps.path / "nowhere", maps.path / "dangling");

    // Capitals sort before small letters and Cyrillic after both, as in a plain byte comparison. A
    // link is left out only when it leads to a folder, so the dangling one stays, and "inner.txt"
    // is absent because subfolders are not entered.
    EXPECT_EQ(ListMaps(maps.path),
              (std::vector<std::string>{"Arena.txt", "dangling", "level2.txt", "link-to-file", "карта.txt"}));
}

TEST(MapList, NoFolderMeansNoMaps)
{
    TempFolder maps;
    EXPECT_TRUE(ListMaps(maps.path / "missing").empty());
    Touch(maps.path / "file");
    EXPECT_TRUE(ListMaps(maps.path / "file").empty()); // not a folder: nothing to walk
}
