#pragma once
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace relay
{

// What a session opened by hand holds: everything the game's command lines need.
struct opened_session
{
    std::string relay_url;               ///< as given, e.g. "http://127.0.0.1:8088/mp/"
    std::string handle;                  ///< --serverId
    std::string auth;                    ///< --serverAuth
    std::string invite_url;              ///< --inviteUrl: the relay URL with the handle as its query
    std::vector<std::string> member_ids; ///< --memberId of player 1, 2, ... in joining order
};

/// Opens a session on a running relay through the game's own relay link, as
/// the lobby does ("start" over TCP, then one "join" datagram per member, named
/// "Player 1", "Player 2", ...), and waits for each member id. Each join
/// carries the session's authorisation and asks the relay to bind its member
/// to the address of its first poll, since its player may be on another
/// machine. Every wait is bounded by timeout. Throws relay_link_error for a URL
/// that the link refuses, std::runtime_error with what failed otherwise.
opened_session open_session(const std::string& relay_url, std::size_t members,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

/// Prints the orvandel command lines that play the session: the host (player
/// 1, playing through its own guest link when there are members), one line per
/// further player, and one for a watcher.
void print_command_lines(const opened_session& session, const std::string& map, std::ostream& out);

} // namespace relay
