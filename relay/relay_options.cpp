#include "relay/relay_options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

namespace relay
{

namespace
{

// Reads value as a whole decimal number from lowest to highest, both included. argument is the
// full text as typed and serves only the error message, so the user sees which option was wrong.
std::uint64_t read_number(std::string_view argument, std::string_view value, std::uint64_t lowest,
                          std::uint64_t highest)
{
    std::uint64_t number = 0;
    const auto* end = value.data() + value.size();
    // from_chars skips no white space and takes no sign for an unsigned type, so " 80", "+80" and
    // "-1" all fail here instead of wrapping or being trimmed.
    auto [stop, error] = std::from_chars(value.data(), end, number);
    // stop != end catches trailing text: "80x" parses as 80 but stops at the x. A number too large
    // for 64 bits comes back as an error, so it can't slip under highest.
    if (value.empty() || error != std::errc{} || stop != end || number < lowest || number > highest)
        throw std::invalid_argument("relay: bad value in " + std::string(argument));
    return number;
}

} // namespace

relay_command read_relay_command(const std::vector<std::string>& arguments)
{
    relay_command command;
    relay_options& o = command.options;
    for (const std::string& argument : arguments)
    {
        std::string_view a = argument;
        std::string_view name = a.substr(0, a.find('='));
        std::string_view value = name.size() < a.size() ? a.substr(name.size() + 1) : std::string_view{};
        bool has_value = name.size() < a.size();
        auto number = [&](std::uint64_t lowest, std::uint64_t highest) {
            return read_number(a, value, lowest, highest);
        };
        auto seconds = [&] { return std::chrono::seconds(number(1, 86400)); };

        if (name == "--help" || name == "-h")
            command.what = relay_command::action::help;
        else if (name == "--open-session" && !has_value)
            command.what = relay_command::action::open_session;
        else if (!has_value)
            throw std::invalid_argument("relay: unknown argument " + argument + " (see --help)");
        else if (name == "--address")
            o.address = value;
        else if (name == "--port")
            o.port = static_cast<std::uint16_t>(number(0, 65535));
        else if (name == "--path")
        {
            if (value.empty() || value.front() != '/' || value.find_first_of(" \r\n\t") != value.npos)
                throw std::invalid_argument("relay: --path must start with / and hold no white space");
            o.path = value;
        }
        else if (name == "--max-sessions")
            o.max_sessions = number(1, 1'000'000);
        else if (name == "--max-sessions-per-address")
            o.max_sessions_per_address = number(1, 1'000'000);
        else if (name == "--max-members")
            o.max_members = number(1, 64); // keeps the "ping" answer below 65,535 bytes
        else if (name == "--max-endpoints")
            o.max_endpoints = number(1, 1024);
        else if (name == "--max-connections")
            o.max_connections = number(1, 100'000);
        else if (name == "--max-connections-per-address")
            o.max_connections_per_address = number(1, 100'000);
        else if (name == "--connection-rate")
            o.connection_rate = number(1, 1'000'000);
        else if (name == "--session-idle")
            o.session_idle = seconds();
        else if (name == "--endpoint-idle")
            o.endpoint_idle = seconds();
        else if (name == "--max-members-per-address")
            o.max_members_per_address = number(1, 64);
        else if (name == "--max-endpoints-per-address")
            o.max_endpoints_per_address = number(1, 1024);
        else if (name == "--join-grace")
            o.join_grace = seconds();
        else if (name == "--deferred-join-grace")
            o.deferred_join_grace = seconds();
        else if (name == "--request-timeout")
            o.request_timeout = std::chrono::milliseconds(number(100, 60'000));
        else if (name == "--amplification")
            o.amplification = number(1, 1'000'000);
        else if (name == "--address-allowance")
            o.address_allowance = number(0, std::uint64_t{1} << 40);
        else if (name == "--relay-allowance")
            o.relay_allowance = number(0, std::uint64_t{1} << 40);
        else if (name == "--endpoint-rate")
            o.endpoint_rate = number(1024, std::uint64_t{1} << 40);
        else if (name == "--address-rate")
            o.address_rate = number(1024, std::uint64_t{1} << 40);
        else if (name == "--io-threads")
            o.io_threads = number(1, 64);
        else if (name == "--quiet")
            o.quiet = value == "1" || value == "yes" || value == "true";
        else if (name == "--url")
            command.url = value;
        else if (name == "--members")
            command.members = number(0, 256);
        else if (name == "--map")
            command.map = value;
        else
            throw std::invalid_argument("relay: unknown argument " + argument + " (see --help)");
    }
    return command;
}

std::string relay_usage()
{
    return R"(usage: relay [options]            serve sessions (TCP and UDP on one port)
       relay --open-session [--members=N] [--url=URL] [--map=NAME]
                                   open a session on a running relay, join N members
                                   and print the orvandel command lines to play it;
                                   without --url, the relay at --address, --port, --path

  --address=IP                     listen address (127.0.0.1)
  --port=N                         TCP and UDP port, 0 for any free one (8088)
  --path=/P/                       path of the request targets (/mp/)
  An address below is an IPv4 address or an IPv6 /64.
  --max-sessions=N                 open sessions in all; at the limit a start takes the
                                   place of a session without guests (4096)
  --max-sessions-per-address=N     open sessions per address (8)
  --max-members=N                  members per session (64, at most 64)
  --max-members-per-address=N      members of one session joined from one address (10)
  --max-endpoints=N                guest endpoints per session (128)
  --max-endpoints-per-address=N    guest endpoints of one session at one address (16)
  --max-connections=N              TCP connections at one time; a new one past it closes the
                                   one that has waited longest for its request to arrive
                                   or its answer to drain (512)
  --max-connections-per-address=N  TCP connections from one address at one time (16)
  --connection-rate=N              new TCP connections a second from one address, and as
                                   many at once; more are closed at once (600)
  --request-timeout=MS             a TCP request must arrive whole within this (2000)
  --session-idle=S                 seconds without host requests before a session ends (300)
  --endpoint-idle=S                seconds without polls before a guest endpoint is dropped (15)
  --join-grace=S                   seconds a member may take to poll after joining (30)
  --deferred-join-grace=S          the same for members joined by --open-session (600)
  --endpoint-rate=B                bytes per second sent to one guest endpoint at most (1048576)
  --address-rate=B                 bytes per second sent to one address, all ports (4194304)
  --amplification=N                bytes sent to an address per byte it sent at most (16)
  --address-allowance=B            bytes a minute an address may get beyond that (65536)
  --relay-allowance=B              bytes a minute all addresses together may get beyond
                                   that (1048576)
  --io-threads=N                   UDP threads, and as many TCP threads, each with its own socket on the port (8)
  --quiet=yes                      no log lines per session event
)";
}

} // namespace relay
