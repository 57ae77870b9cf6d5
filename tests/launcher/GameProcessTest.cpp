#include "launcher/GameProcess.h"
#include "tests/fixtures/Eventually.h"
#include "tests/fixtures/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// A stand-in game: writes its arguments, each ended by a NUL byte, then the
// numbers of its open descriptors, then a last line, to the file it is given.
void WriteFakeGame(const fs::path& file)
{
    std::ofstream(file) << "#!/bin/sh\n"
                           "out=\"$FAKE_GAME_OUT\"\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                           "printf 'fds:' >> \"$out.part\"; ls /proc/$$/fd | tr '\\n' ' ' >> \"$out.part\"\n"
                           "mv \"$out.part\" \"$out\"\n";
    fs::permissions(file, fs::perms::owner_all);
}

// Waits (bounded) for the stand-in's report and returns it; empty when none came.
std::string WaitForReport(const fs::path& file)
{
    Eventually([&file] { return fs::exists(file); });
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> ArgumentsOf(const std::string& report)
{
    std::vector<std::string> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = report.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(report.substr(start, end - start));
    return arguments;
}

// Children of this process, running or ended but not reaped.
int Children()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc"))
    {
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0 && std::stol(line.substr(5)) == ::getpid())
                ++count;
    }
    return count;
}
} // namespace

TEST(GameProcess, StartsTheGameBesideTheLobbyWithEachOptionOneArgument)
{
    TempFolder folder("beside");
    WriteFakeGame(folder.path / "orvandel");
    const fs::path report = folder.path / "report";
    ::setenv("FAKE_GAME_OUT", report.c_str(), 1);
    // A descriptor the lobby holds open must not reach the game.
    const int held = ::fcntl(1, F_DUPFD, 77);
    ASSERT_GE(held, 77);

    const std::vector<std::string> arguments{"orvandel", R"(--serverAuth=a"b\)", "--map=два слова.txt", "--members=0"};
    EXPECT_EQ(StartDetached(folder.path, arguments), 0);
    const std::string content = WaitForReport(report);
    ::close(held);

    const std::vector<std::string> received = ArgumentsOf(content);
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], arguments[1]);
    EXPECT_EQ(received[1], arguments[2]);
    EXPECT_EQ(received[2], arguments[3]);
    const std::string fds = content.substr(content.find("fds:"));
    EXPECT_EQ(fds.find(" " + std::to_string(held) + " "), std::string::npos) << fds;

    // The ended game is reaped though nobody waited for it. Its report comes
    // before its end, so this waits for no child at all, not merely for no
    // ended one: a game still running has no zombie yet.
    EXPECT_TRUE(Eventually([] { return Children() == 0; })) << Children() << " children left";
}

TEST(GameProcess, FallsBackToTheSearchPathAndReportsAMissingProgram)
{
    TempFolder empty("empty");
    TempFolder path("path");
    WriteFakeGame(path.path / "orvandel");
    const fs::path report = path.path / "report";
    ::setenv("FAKE_GAME_OUT", report.c_str(), 1);
    const std::string saved_path = ::getenv("PATH") ? ::getenv("PATH") : "";

    ::setenv("PATH", (path.path.string() + ":/usr/bin:/bin").c_str(), 1);
    EXPECT_EQ(StartDetached(empty.path, {"orvandel", "--map=x"}), 0);
    EXPECT_EQ(ArgumentsOf(WaitForReport(report)), std::vector<std::string>{"--map=x"});

    ::setenv("PATH", empty.path.c_str(), 1);
    EXPECT_EQ(StartDetached(empty.path, {"orvandel", "--map=x"}), ENOENT);
    ::setenv("PATH", saved_path.c_str(), 1);
}
