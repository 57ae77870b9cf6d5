#include "game/program/ProgramOptions.h"
#include "game/program/RelayLinks.h"
#include "game/program/Program.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "game/program/ProgramState.h"
#include "tests/fixtures/AbsentDisplay.h"
#include "tests/fixtures/ShellCommand.h"
#include "tests/fixtures/TempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using Outcome = CommandOutcome;

/// Runs the game program of the run folder headless, standard error included.
Outcome RunOrvandel(const std::string& arguments, const std::string& environment = {})
{
    return RunShellCommand("cd '" ORVANDEL_RUN_DIR "' && export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                           environment + " && timeout 60 ./orvandel " + arguments + " 2>&1");
}

/// Plays the first level for `seconds` and asks the game to close.
Outcome PlayFirstLevelAndClose(const std::string& environment, const char* seconds)
{
    // Started, out of the start screen by a key press, stepped and drawn, then
    // asked to close as a window manager would. A SIGTERM before SDL is up
    // would end it the hard way, so the time is counted from the moment its
    // audio thread runs (it is made after the window), however slow the
    // start; that wait is bounded too. The game is the child of timeout, its
    // standard error goes to the pipe like that of a game run in front.
    return RunOrvandel(
        std::string("--map=level1.txt 2>&1 & pid=$!; for i in $(seq 300); do "
                    "grep -qs SDLAudio /proc/$(tr -d ' ' < /proc/$pid/task/$pid/children)/task/*/comm && "
                    "break; sleep 0.1; done; sleep ") +
            seconds + "; kill -TERM $pid; wait $pid",
        "ORVANDEL_PRESS_KEYS=Space,Up " + environment);
}

std::size_t Lines(const std::string& output)
{
    return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
}
} // namespace

TEST(Program, WithoutMapOrInvitationEndsAtOnceWithoutAWindow)
{
    EXPECT_EQ(RunProgram({"orvandel"}), 0);
    EXPECT_EQ(RunProgram({"orvandel", "--map=", "--members=3"}), 0);
    EXPECT_EQ(RunProgram({"orvandel", "x--map=level1.txt"}), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(GameInstance, nullptr);
}

TEST(Program, MissingMapIsReportedOnStandardErrorWithAFailureCode)
{
    const Outcome outcome = RunOrvandel("--map=no-such-map.txt");
    EXPECT_NE(outcome.code, 0);
    EXPECT_NE(outcome.output.find("Failed to load map data"), std::string::npos) << outcome.output;
}

TEST(Program, WithoutADisplayEndsWithCodeOneAndSaysWhy)
{
    const Outcome outcome = RunOrvandel("--map=level1.txt", "SDL_VIDEODRIVER=no-such-driver");
    EXPECT_EQ(outcome.code, 1);
    EXPECT_NE(outcome.output.find("orvandel: "), std::string::npos) << outcome.output;
}

TEST(Program, NoArgumentsEndsWithZero)
{
    const Outcome outcome = RunOrvandel("");
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.output, "");
}

TEST(Program, PlaysTheFirstLevelHeadlessAndEndsCleanlyOnTermination)
{
    const Outcome outcome = PlayFirstLevelAndClose("", "1");
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("orvandel:"), std::string::npos) << outcome.output;
}

TEST(Program, PlaysWithoutSoundWhenNoAudioOutputOpens)
{
    const struct
    {
        const char* environment;
        bool surely_fails; // false: a machine with a sound card opens it
    } cases[] = {
        {"SDL_AUDIODRIVER=no-such-driver", true},
        {"SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:/nonexistent/pulse/native", true},
        {"SDL_AUDIODRIVER=alsa", false},
    };
    for (const auto& row : cases)
    {
        const Outcome outcome = PlayFirstLevelAndClose(row.environment, "0.3");
        EXPECT_EQ(outcome.code, 0) << row.environment << "\n" << outcome.output;
        // Only our line: nothing of the sound libraries' own complaints.
        EXPECT_LE(Lines(outcome.output), 1u) << row.environment << "\n" << outcome.output;
        if (row.surely_fails || !outcome.output.empty())
        {
            EXPECT_EQ(Lines(outcome.output), 1u) << row.environment;
            EXPECT_TRUE(outcome.output.starts_with("orvandel: no audio output (")) << row.environment << "\n"
                                                                                   << outcome.output;
            EXPECT_NE(outcome.output.find("): playing without sound\n"), std::string::npos) << outcome.output;
        }
    }
}

TEST(Program, WithoutAReachableDisplayEndsWithCodeOneInOneLine)
{
    // As on a machine without a desktop: SDL would open its offscreen driver
    // by itself, and the game would run unseen, a guest polling its relay.
    TempFolder runtime; // no Wayland socket in it
    std::filesystem::permissions(runtime.path, std::filesystem::perms::owner_all);
    const std::string no_display =
        "XDG_RUNTIME_DIR='" + runtime.path.string() + "' && unset SDL_VIDEODRIVER DISPLAY WAYLAND_DISPLAY";
    for (const char* options : {"--map=level1.txt", "--inviteUrl=http://127.0.0.1:9/mp/?session"})
    {
        const Outcome outcome = RunOrvandel(options, no_display);
        EXPECT_EQ(outcome.code, 1) << options << "\n" << outcome.output;
        EXPECT_EQ(outcome.output,
                  "orvandel: no display to open the game window on (DISPLAY and WAYLAND_DISPLAY are not set)\n")
            << options;
    }
    const std::string display = AbsentDisplay();
    const Outcome unreachable = RunOrvandel("--map=level1.txt", no_display + " && export DISPLAY=" + display);
    EXPECT_EQ(unreachable.code, 1) << unreachable.output;
    EXPECT_EQ(unreachable.output,
              "orvandel: no display to open the game window on (none answers at DISPLAY=" + display + ")\n");
}

TEST(Program, ParticipantCountIsOneWithoutARelayLink)
{
    const ProgramOptions alone = ReadProgramOptions({"orvandel", "--members=4", "--map=level1.txt"});
    EXPECT_EQ(RelayLinks(alone).Participants(alone), 1u);
    const ProgramOptions guest =
        ReadProgramOptions({"orvandel", "--members=4", "--inviteUrl=http://127.0.0.1:9/mp/?session"});
    const RelayLinks links(guest);
    EXPECT_TRUE(links.PureGuest());
    EXPECT_EQ(links.Participants(guest), 4u);
}

// What a user reads when a relay URL cannot be used: one line naming the
// option and its value, without the error's category or source location.
TEST(Program, RelayUrlThatCannotBeUsedEndsWithOneLineNamingTheOption)
{
    const struct
    {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"--inviteUrl=http://no.such.host.invalid/mp/?abc",
         "orvandel: --inviteUrl: cannot resolve the relay host \"no.such.host.invalid\": "},
        {"--inviteUrl=notaurl", "orvandel: --inviteUrl: \"notaurl\" is not a URL such as http://127.0.0.1:8088/mp/\n"},
        {"--serverUrl=http://127.0.0.1:70000/mp/ --serverId=s --serverAuth=a --map=level1.txt",
         "orvandel: --serverUrl: \"http://127.0.0.1:70000/mp/\" names port 70000, beyond 65535\n"},
    };
    for (const auto& c : cases)
    {
        const Outcome outcome = RunOrvandel(c.arguments);
        EXPECT_EQ(outcome.code, 1) << c.arguments;
        EXPECT_EQ(outcome.output.substr(0, std::string(c.line).size()), c.line);
        EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
        EXPECT_EQ(outcome.output.find('['), std::string::npos) << outcome.output;
    }
}

TEST(Program, ProcessorHasSse2)
{
    EXPECT_TRUE(ProcessorCheck());
}
