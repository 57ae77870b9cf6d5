#pragma once
#include "game/program/ProgramOptions.h"

#include <memory>

class multiplayer_server;
class multiplayer_client;

// The relay links a game instance holds, fixed at start-up by its options:
//
//   role                    server  client  runs Update  starts
//   single player           no      no      yes          start screen, first key
//   host                    yes     no      yes          start screen, first key
//   host that also joined   yes     yes     yes          start screen, first key
//   pure guest              no      yes     no           at once
//
// The entry point owns both; the Game keeps references to the owners.
struct RelayLinks
{
    std::unique_ptr<multiplayer_server> server;
    std::unique_ptr<multiplayer_client> client;

    /// Creates a host link when the server URL, id and auth are all given, and
    /// a guest link (whose receiving thread starts now) when an invitation is.
    /// Throws relay_link_error, its line led by the option, when a link cannot
    /// be set up.
    explicit RelayLinks(const ProgramOptions& options);
    /// The client first (it stops and joins its receiving thread), then the
    /// server. Nothing is sent: a game that ends early sends no "stop".
    ~RelayLinks();
    RelayLinks(const RelayLinks&) = delete;
    RelayLinks& operator=(const RelayLinks&) = delete;

    /// No server and a client: the game starts without the start screen.
    bool PureGuest() const { return !server && client; }
    /// Writes on standard error, once, what the relay has told the guest link
    /// that leaves it nothing to show: that it knows no such session. Called
    /// after every pass of the frame loop; the guest watches on all the same.
    /// Not after this game's own "stop", which ended the session.
    void ReportUnknownSession();

    /// The participant count the Game gets: 1 without any link.
    std::uint64_t Participants(const ProgramOptions& options) const { return server || client ? options.members : 1; }
};
