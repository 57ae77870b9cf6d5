#include "ShippedData.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Runs the program with exactly these arguments (no shell) and returns its exit status.
int RunProgram(const std::vector<std::string>& arguments)
{
    const pid_t child = fork();
    if (child == 0)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// The build regenerates the data only when a source changes, and a rebuild from
// the same sources must give the same files: every generator run again writes
// the very bytes the run folder holds.
TEST(Generators, RunAgainTheyWriteTheSameBytes)
{
    std::ifstream recipes(std::filesystem::path(ORVANDEL_BINARY_DIR) / "data" / "generators.txt");
    ASSERT_TRUE(recipes) << "the build writes the generator recipes";
    int count = 0;
    for (std::string line; std::getline(recipes, line);)
    {
        if (line.empty())
            continue;
        std::vector<std::string> fields = Split(line, '\t');
        ASSERT_GE(fields.size(), 2u);
        const std::filesystem::path scratch =
            std::filesystem::temp_directory_path() /
            ("orvandel-generators-" + std::to_string(::getpid()) + "-" + std::to_string(count++));
        std::filesystem::create_directories(scratch);
        std::vector<std::string> command(fields.begin() + 1, fields.end());
        for (std::string& argument : command)
            for (std::size_t at; (at = argument.find("@OUT@")) != std::string::npos;)
                argument.replace(at, 5, scratch.string());
        SCOPED_TRACE(command.front());
        ASSERT_EQ(RunProgram(command), 0);
        for (const std::string& pair : Split(fields[0], ','))
        {
            const std::size_t equals = pair.find('=');
            const std::string name = pair.substr(0, equals), shipped = pair.substr(equals + 1);
            EXPECT_EQ(ShippedData::ReadBytes(scratch / name), ShippedData::ReadBytes(shipped)) << name;
        }
        std::filesystem::remove_all(scratch);
    }
    EXPECT_EQ(count, 4) << "texture, start picture, sounds and font";
}
