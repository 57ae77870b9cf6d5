#include "game/ProgramOptions.h"
#include "game/RelayLinks.h"
#include "game/program/Program.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "game/program/ProgramState.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace
{
struct Outcome
{
    int code = -1;
    std::string output;
};

/// Runs the game program of the run folder headless, standard error included.
Outcome RunOrvandel(const std::string& arguments, const std::string& environment = {})
{
    const std::string command = "cd '" ORVANDEL_RUN_DIR "' && export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " +
                                environment + " && timeout 60 ./orvandel " + arguments + " 2>&1";
    Outcome outcome;
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        outcome.output += buffer.data();
    const int status = pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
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
    // Started, out of the start screen by a key press, stepped and drawn for a
    // second, then asked to close as a window manager would. A SIGTERM before
    // SDL is up would end it the hard way, so the second is counted from the
    // moment its audio thread runs (it is made after the window), however slow
    // the start; that wait is bounded too. The game is the child of timeout.
    const Outcome outcome =
        RunOrvandel("--map=level1.txt & pid=$!; for i in $(seq 300); do "
                    "grep -qs SDLAudio /proc/$(tr -d ' ' < /proc/$pid/task/$pid/children)/task/*/comm && break; "
                    "sleep 0.1; done; "
                    "sleep 1; kill -TERM $pid; wait $pid",
                    "ORVANDEL_PRESS_KEYS=Space,Up");
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_EQ(outcome.output.find("orvandel:"), std::string::npos) << outcome.output;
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

TEST(Program, ProcessorHasSse2)
{
    EXPECT_TRUE(ProcessorCheck());
}
