#pragma once
#include "tests/fixtures/Eventually.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// One game program started by the test. The destructor ends it: SIGTERM (the
// game takes it as a request to close its window), then SIGKILL if it has not
// ended within ten seconds. A game closes in a tenth of a second on an idle
// machine, but in two or more when the rest of the suite shares a few cores.
class GameProcess
{
public:
    /// environment: settings ahead of this process's own; program: another
    /// build of the game, for a benchmark that compares two; errors: a file
    /// that takes the game's standard error (none: the test's own).
    GameProcess(const std::filesystem::path& folder, const std::vector<std::string>& options,
                const std::vector<std::string>& environment, const std::string& program = ORVANDEL_GAME_PROGRAM,
                const std::filesystem::path& errors = {})
    {
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        std::vector<std::string> variables = environment;
        for (char** variable = environ; *variable; ++variable)
            variables.emplace_back(*variable); // the first setting of a name wins
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        // As the lobby starts a game: nothing of this process, such as the
        // sockets of a relay run by the test, is kept open by the game.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        this->arguments = std::move(arguments);
        this->variables = std::move(variables);
    }

    ~GameProcess() { Stop(); }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    bool Started() const { return pid > 0; }

    /// True while the program runs (reaps it when it has ended).
    bool Running()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            exit_status = status;
            return false;
        }
        return true;
    }

    /// Ends the program and returns its wait status.
    int Stop()
    {
        if (pid <= 0)
            return exit_status;
        kill(pid, SIGTERM);
        Eventually([this] { return !Running(); }, std::chrono::seconds(10), std::chrono::milliseconds(10));
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, &exit_status, 0);
            pid = -1;
        }
        return exit_status;
    }

private:
    pid_t pid = -1;
    int exit_status = 0;
    std::vector<std::string> arguments;
    std::vector<std::string> variables;
};
