/*
 * Finds the hook folder once during static initialisation and starts its scripts as separate
 * processes. RunHookScript records each started process id in RunningScripts, and ReapHookScripts
 * removes the ids whose processes have ended. Reaping happens before each start and whenever a
 * caller asks, and it never blocks.
 */
#include "game/device/HookScripts.h"

#include "game/TextConversion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

extern char** environ;

namespace
{
std::filesystem::path ExecutableFolder()
{
    // With an error code, a failed lookup gives an empty path instead of an exception, which
    // nothing could catch while statics are initialised before main.
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

std::filesystem::path FindHookFolder()
{
    if (!IsDirectoryBesideExecutable(L"kesta"))
        return {};
    return ExecutableFolder() / "kesta";
}

/// Scripts started and not yet collected.
std::vector<pid_t> RunningScripts;
} // namespace

std::filesystem::path HookScriptFolder = FindHookFolder();

bool HookScriptsEnabled()
{
    return !HookScriptFolder.empty();
}

bool IsDirectoryBesideExecutable(const std::wstring& name)
{
    const std::filesystem::path folder = ExecutableFolder();
    if (folder.empty())
        return false;
    // A folder we may not look into counts as absent: no hooks, no error.
    std::error_code error;
    return std::filesystem::is_directory(folder / to_utf8(name.c_str()), error);
}

int RunHookScript(std::wstring_view name, std::wstring_view suffix)
{
    ReapHookScripts();
    if (!HookScriptsEnabled())
        return 0;
    const std::wstring file = std::wstring(name) + std::wstring(suffix) + L".sh";
    const std::string script = (HookScriptFolder / to_utf8(file.c_str())).string();
    const std::string working = HookScriptFolder.parent_path().string();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A script may outlive the game: it must not hold the window system's
    // connection, the audio device or a relay socket open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(&actions, working.c_str());
    // In its own session a script does not get the signals that a terminal sends to the game's
    // process group, such as Ctrl-C.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    char shell[] = "/bin/sh";
    // The argument array takes non-const char pointers, so the path is copied into a writable
    // buffer with its own terminator.
    std::vector<char> path(script.begin(), script.end());
    path.push_back('\0');
    char* arguments[] = {shell, path.data(), nullptr};
    pid_t pid = 0;
    const int result = posix_spawn(&pid, shell, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The result only tells whether the shell was started. For a missing script file the shell
    // still starts, fails by itself and is reaped later like any other.
    if (result != 0)
        return 0;
    RunningScripts.push_back(pid);
    return pid;
}

std::size_t ReapHookScripts()
{
    // waitpid returns 0 while the script runs, so its id stays. An ended script is dropped, and so
    // is an id that is no longer a child; an interrupted call keeps the id for the next try.
    // Asking for each id by itself leaves other child processes alone.
    std::erase_if(RunningScripts, [](pid_t pid) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno != EINTR);
    });
    return RunningScripts.size();
}
