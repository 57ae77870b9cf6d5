#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The game program's seven command-line options. Each is one argument of the
// form name=value; the Launcher writes all seven, a player may give any.
struct ProgramOptions
{
    std::string server_url;    ///< "--serverUrl=": relay URL of a host
    std::string server_id;     ///< "--serverId=": session handle
    std::string server_auth;   ///< "--serverAuth=": session authorisation value
    std::string invite_url;    ///< "--inviteUrl=": invitation URL of a guest
    std::string member_id;     ///< "--memberId=": member id of a joining player
    std::uint64_t members = 1; ///< "--members=": participant count
    std::string map;           ///< "--map=": map file name under "maps"
};

/// Reads every argument in order, the program's own path included: an argument
/// must begin with an option's prefix, a later match replaces an earlier one,
/// anything else is ignored. Values stop at a line feed and keep at most 255
/// UTF-16 code units; "--members=" takes an unsigned 32-bit decimal number and
/// leaves the count alone when none follows.
ProgramOptions ReadProgramOptions(const std::vector<std::string>& arguments);
