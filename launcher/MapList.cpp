#include "launcher/MapList.h"

#include <algorithm>
#include <system_error>

std::vector<std::string> ListMaps(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> names;
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return {};
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        std::error_code type_error;
        const bool folder_entry = entry->is_directory(type_error);
        if (!folder_entry || type_error)
            names.push_back(entry->path().filename());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> maps;
    maps.reserve(names.size());
    for (const std::filesystem::path& name : names)
        maps.push_back(name.string());
    return maps;
}
