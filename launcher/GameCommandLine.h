#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// The game program's name; it is looked for beside the lobby's executable
/// first, then on the search path.
inline constexpr const char* GameProgramName = "orvandel";

/// The argument vector that hands a game over: the program name, then the seven
/// options in their fixed order, always all present, each one argument, so no
/// value (quotes and backslashes included) can break out of its option.
std::vector<std::string> GameArguments(const std::string& serverUrl, const std::string& serverId,
                                       const std::string& serverAuth, const std::string& inviteUrl,
                                       const std::string& memberId, std::uint64_t members, const std::string& map);
