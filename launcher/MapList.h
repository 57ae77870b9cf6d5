#pragma once
#include <filesystem>
#include <string>
#include <vector>

/// The names of the entries of folder that are not folders (links followed, so
/// a link to a folder is left out and a dangling link is kept), not recursive,
/// in path order, as UTF-8. No folder, or one that cannot be read: no names, or
/// the names read before the failure.
std::vector<std::string> ListMaps(const std::filesystem::path& folder);
