/*
 * Starts a program as a separate process and returns without waiting for it. StartBesideExecutable
 * finds the running executable's folder and passes it to StartDetached, which spawns the program
 * with the clean settings of SpawnSettings and then leaves the child to a detached thread that
 * collects its exit status.
 */
#include "launcher/GameProcess.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <system_error>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// Owns the spawn settings: no inherited descriptors beyond the standard three,
// default signal handling and an empty signal mask, whatever the lobby set.
class SpawnSettings
{
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // An ignored signal stays ignored across exec, so these two are put back to their default
        // by name.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGCHLD);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // Without these flags the spawn would disregard the mask and the default set stored above.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A copy would destroy the same spawn objects twice.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};
} // namespace

int StartDetached(const std::filesystem::path& folder, const std::vector<std::string>& arguments)
{
    if (arguments.empty() || arguments.front().empty())
        return ENOENT;
    // The pointers refer to the caller's strings, which must stay unchanged until the spawn call
    // returns; the list must end in a null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSettings settings;
    pid_t child = 0;
    const std::filesystem::path beside = folder / arguments.front();
    int error = 0;
    // With an empty folder, "beside" would be a bare relative name and be looked for in the
    // current directory, so that case goes to the path search.
    if (!folder.empty() && ::access(beside.c_str(), X_OK) == 0)
        error = posix_spawn(&child, beside.c_str(), &settings.actions, &settings.attributes, argv.data(), environ);
    else
        error = posix_spawnp(&child, arguments.front().c_str(), &settings.actions, &settings.attributes, argv.data(),
                             environ);
    if (error != 0)
        return error;
    // The child is already running here, so a failure to create the thread must not be returned as
    // a failed start.
    try
    {
        std::thread([child] {
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR)
            {
            }
        }).detach();
    }
    catch (const std::system_error&)
    {
        // The game runs all the same; it is reaped when the lobby ends.
    }
    return 0;
}

int StartBesideExecutable(const std::vector<std::string>& arguments)
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the empty folder makes StartDetached use the search path alone.
    return StartDetached(error ? std::filesystem::path() : self.parent_path(), arguments);
}
