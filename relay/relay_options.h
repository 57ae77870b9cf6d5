#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace relay
{

// Everything the relay can be told on its command line. The defaults serve a
// game on this machine; every limit is what keeps one relay process alive when
// it faces the internet. Per address means per IPv4 address or IPv6 /64
// (peer::host()).
struct relay_options
{
    std::string address = "127.0.0.1"; ///< where TCP and UDP listen
    std::uint16_t port = 8088;         ///< one port number for both; 0 picks a free one
    std::string path = "/mp/";         ///< request targets are path + "server" / path + "client"

    std::size_t max_sessions = 4096;              ///< open sessions in all
    std::size_t max_sessions_per_address = 8;     ///< open sessions started from one address
    std::size_t max_members = 64;                 ///< members of one session (players; watchers need none); at most 64
    std::size_t max_members_per_address = 10;     ///< members of one session joined from one address
    std::size_t max_endpoints = 128;              ///< guest endpoints that one session serves
    std::size_t max_endpoints_per_address = 16;   ///< guest endpoints of one session at one address
    std::size_t max_connections = 512;            ///< TCP connections at one time; a new one past it closes the stalest
    std::size_t max_connections_per_address = 16; ///< TCP connections from one address at one time
    /// New TCP connections a second from one address (and as many at once):
    /// the hosts of as many sessions as an address may hold, at their step
    /// rate of 60, with a quarter to spare; more are closed at once.
    std::uint64_t connection_rate = 600;
    std::size_t max_nickname = 64; ///< bytes of a nickname kept (cut at a character boundary)
    std::size_t max_input = 64;    ///< bytes of a member's input; a longer poll body is malformed

    std::chrono::seconds session_idle{300};        ///< a session without host requests for this long ends
    std::chrono::seconds endpoint_idle{15};        ///< a guest endpoint without polls for this long is forgotten
    std::chrono::seconds join_grace{30};           ///< a member that has not polled this long after joining leaves
    std::chrono::seconds deferred_join_grace{600}; ///< the same for a member joined for another machine
    std::chrono::milliseconds request_timeout{
        2000}; ///< a TCP request arrives whole within this, its answer as long again
    std::chrono::milliseconds roster_period{1000}; ///< how often guests get the roster

    std::uint64_t endpoint_rate = 1024 * 1024;    ///< bytes per second sent to one guest endpoint at most
    std::uint64_t address_rate = 4 * 1024 * 1024; ///< bytes per second sent to one address, all its ports
    /// Toward one address the relay sends at most this many times the bytes
    /// that address sent to a session, plus address_allowance a minute.
    std::uint64_t amplification = 16;
    std::uint64_t address_allowance = 64 * 1024; ///< bytes a minute to one address beyond the amplification
    /// Bytes a minute to all addresses together beyond the amplification, so
    /// that a spray over many addresses gets no more than one address would.
    std::uint64_t relay_allowance = 1024 * 1024;
    std::uint64_t refusal_rate = 64 * 1024; ///< bytes per second of refusals to senders outside any session
    std::size_t datagram_size = 1200;       ///< largest chunk datagram, header included

    /// UDP threads, and as many TCP threads, each with a socket of its own on
    /// the port. Eight serve 2,000 guests whether they
    /// come in sessions of 250 or 10; idle ones cost a blocked thread each.
    std::size_t io_threads = 8;

    bool quiet = false; ///< no session log lines (benchmarks)
};

// What the program was asked to do.
struct relay_command
{
    enum class action
    {
        serve,        ///< run the relay
        open_session, ///< open a session on a running relay and print the game's command lines
        help,
    };
    action what = action::serve;
    relay_options options;
    std::string url;         ///< --url= of --open-session; empty means our own address, port and path
    std::size_t members = 2; ///< --members= of --open-session
    std::string map;         ///< --map= printed into the host's command line
};

/// Reads the program's arguments (argv[0] excluded). Throws std::invalid_argument
/// with a message naming the bad argument.
relay_command read_relay_command(const std::vector<std::string>& arguments);

/// The usage text of --help.
std::string relay_usage();

} // namespace relay
