// The lobby program itself, started as a user starts it, on a machine without
// a display.
#include "tests/fixtures/AbsentDisplay.h"
#include "tests/fixtures/ShellCommand.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
/// Runs the lobby with the display settings of `environment` (shell
/// commands) and reads its standard error; bounded, in case a dialog opens.
CommandOutcome RunLauncher(const std::string& environment)
{
    return RunShellCommand("cd '" ORVANDEL_RUN_DIR "' && unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM && " +
                           environment + " && timeout 60 '" LAUNCHER_PROGRAM "' 2>&1 >/dev/null");
}
} // namespace

TEST(LauncherProgram, WithoutADisplayEndsWithCodeOneInOneLine)
{
    TempFolder runtime; // no Wayland socket in it
    std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
    const std::string no_display = "export XDG_RUNTIME_DIR='" + runtime.path.string() + "'";
    const std::string display = AbsentDisplay();
    const struct
    {
        std::string environment;
        std::string line;
    } cases[] = {
        {no_display, "launcher: no display to open the lobby on (DISPLAY and WAYLAND_DISPLAY are not set)\n"},
        {no_display + " DISPLAY=" + display,
         "launcher: no display to open the lobby on (none answers at DISPLAY=" + display + ")\n"},
        {no_display + " DISPLAY=" + display + " WAYLAND_DISPLAY=wayland-77",
         "launcher: no display to open the lobby on (none answers at DISPLAY=" + display +
             ", WAYLAND_DISPLAY=wayland-77)\n"},
        {no_display + " QT_QPA_PLATFORM=xcb",
         "launcher: no display to open the lobby on (DISPLAY and WAYLAND_DISPLAY are not set; QT_QPA_PLATFORM=xcb)\n"},
    };
    for (const auto& row : cases)
    {
        const CommandOutcome outcome = RunLauncher(row.environment);
        EXPECT_EQ(outcome.code, 1) << row.environment << "\n" << outcome.output;
        EXPECT_EQ(outcome.output, row.line) << row.environment;
    }
}
