/*
 * Builds the game's argument vector by joining each value to its option's prefix as one string; an
 * empty value still leaves its option in place, such as "--map=".
 */
#include "launcher/GameCommandLine.h"

std::vector<std::string> GameArguments(const std::string& serverUrl, const std::string& serverId,
                                       const std::string& serverAuth, const std::string& inviteUrl,
                                       const std::string& memberId, std::uint64_t members, const std::string& map)
{
    return {
        GameProgramName,
        "--serverUrl=" + serverUrl,
        "--serverId=" + serverId,
        "--serverAuth=" + serverAuth,
        "--inviteUrl=" + inviteUrl,
        "--memberId=" + memberId,
        "--members=" + std::to_string(members),
        "--map=" + map,
    };
}
