#pragma once
#include <filesystem>
#include <string>
#include <vector>

// Starting the game program. The new process gets the argument vector as it
// stands (never a shell), the lobby's environment and current directory, and
// none of its open files. Nobody waits for it to end, yet it never lingers as
// a zombie: a detached thread reaps it.

/// Starts arguments[0] from folder when an executable of that name is there,
/// otherwise from the search path. Returns 0, or the error number.
int StartDetached(const std::filesystem::path& folder, const std::vector<std::string>& arguments);
/// StartDetached from the folder of the running executable.
int StartBesideExecutable(const std::vector<std::string>& arguments);
