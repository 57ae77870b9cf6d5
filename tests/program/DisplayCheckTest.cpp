/*
 * Checks, row by row, when a video driver counts as showing windows, given its name and the list
 * of drivers asked for.
 */
#include "game/program/DisplayCheck.h"

#include <gtest/gtest.h>

// A headless driver counts only if the list names it: entries are split at commas, compared whole
// and without regard to case, and empty ones do no harm.
TEST(DisplayCheck, HeadlessDriversCountOnlyWhenAskedFor)
{
    const struct
    {
        const char* driver;
        const char* requested;
        bool shows;
    } cases[] = {
        {"x11", nullptr, true},
        {"wayland", nullptr, true},
        {"KMSDRM", nullptr, true},
        {"offscreen", nullptr, false}, // SDL's own fallback without a display
        {"offscreen", "", false},
        {"dummy", nullptr, false},
        {"evdev", nullptr, false},
        {"offscreen", "offscreen", true},
        {"offscreen", "OFFSCREEN", true},
        {"offscreen", "x11,offscreen", true},
        {"offscreen", "x11,wayland", false},
        {"offscreen", "offscreenx", false},
        {"offscreen", "off", false},
        {"dummy", "x11,,dummy", true},
        {nullptr, nullptr, false},
    };
    // Null names are replaced in the message because streaming a null char pointer is undefined.
    for (const auto& row : cases)
        EXPECT_EQ(ShowsWindows(row.driver, row.requested), row.shows)
            << (row.driver ? row.driver : "(none)") << " for " << (row.requested ? row.requested : "(unset)");
}
