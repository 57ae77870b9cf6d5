/*
 * Decides whether the opened video driver puts anything on a screen, and words the error line for
 * when it does not.
 */
#include "game/program/DisplayCheck.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace
{
constexpr std::string_view HeadlessDrivers[] = {"offscreen", "dummy", "evdev"};

// Cuts the list at each comma: "x11,dummy" compares "x11", drops four characters, then compares
// "dummy". Clamping to the list's size makes the last name, which has no comma after it, empty the
// list and end the loop.
bool Names(std::string_view list, std::string_view driver)
{
    while (!list.empty())
    {
        const std::size_t comma = std::min(list.find(','), list.size());
        if (boost::algorithm::iequals(list.substr(0, comma), driver))
            return true;
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return false;
}
} // namespace

bool ShowsWindows(const char* driver, const char* requested)
{
    if (!driver)
        return false;
    // A driver outside this table passes whatever was requested; a null `requested` rejects each
    // one inside it.
    const bool headless = std::any_of(std::begin(HeadlessDrivers), std::end(HeadlessDrivers),
                                      [&](std::string_view name) { return boost::algorithm::iequals(name, driver); });
    return !headless || (requested && Names(requested, driver));
}

std::string NoDisplayMessage()
{
    std::string tried;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const char* value = std::getenv(variable);
        // A variable set to an empty string counts as not set.
        if (value && *value)
            tried += (tried.empty() ? "" : ", ") + std::string(variable) + "=" + value;
    }
    return tried.empty() ? "no display to open the game window on (DISPLAY and WAYLAND_DISPLAY are not set)"
                         : "no display to open the game window on (none answers at " + tried + ")";
}
