#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Optional hook scripts: when a folder "kesta" stands beside the executable,
// every sound that starts runs "kesta/<sound>.sh", and a stop of the held
// sound runs "kesta/<sound>-off.sh", through /bin/sh. Scripts run detached:
// the game never waits for them and reaps them as they end.

/// The folder of the hook scripts, looked for once before main runs; empty
/// (no hooks for the whole run) when there is no such folder.
extern std::filesystem::path HookScriptFolder;
/// Whether the hooks are on: HookScriptFolder is not empty.
bool HookScriptsEnabled();

/// Whether a directory `name` exists beside the running executable.
bool IsDirectoryBesideExecutable(const std::wstring& name);

/// Starts "<HookScriptFolder>/<name><suffix>.sh" with /bin/sh in a session of
/// its own, input and output on /dev/null, the executable's folder as its
/// working directory. The path is one argument, never parsed by a shell. A
/// script that cannot be started is ignored. Returns the process id, or 0.
int RunHookScript(std::wstring_view name, std::wstring_view suffix);

/// Collects the hook scripts that have ended, so none stays a zombie;
/// returns how many are still running.
std::size_t ReapHookScripts();
