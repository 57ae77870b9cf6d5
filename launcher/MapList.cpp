#include "launcher/MapList.h"

#include <algorithm>
#include <system_error>

std::vector<std::string> ListMaps(const std::filesystem::path& folder)
{
    std::vector<std::string> maps;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    {
        // A link that leads nowhere cannot be followed, so it is no folder and is kept.
        std::error_code type_error;
        if (!entry->is_directory(type_error))
            maps.push_back(entry->path().filename().string());
    }
    std::sort(maps.begin(), maps.end());
    return maps;
}
