#pragma once
#include "relay/relay_core.h"
#include "relay/relay_options.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace boost::asio
{
class io_context;
}

namespace relay
{

// The relay on its sockets: TCP served by coroutines on threads of its own,
// each with a listening socket on the port, and UDP on the same address and
// port served by threads of its own (udp_workers); the upkeep runs on the
// caller's I/O context. Each TCP connection carries one request under one
// deadline; datagrams are answered with non-blocking sends, so no wait of the
// server is unbounded.
class relay_server
{
public:
    /// The TCP side's own figures, beside the core's counters.
    struct connection_counts
    {
        std::uint64_t accepted = 0; ///< taken from the listeners so far, let in or closed at once
        std::size_t open = 0;       ///< counted against the connection limits now
    };

    /// Binds TCP and UDP (port 0: one free port number for both). Throws
    /// std::runtime_error naming the address when it cannot be bound.
    relay_server(boost::asio::io_context& io, relay_options options);
    ~relay_server();
    relay_server(const relay_server&) = delete;
    relay_server& operator=(const relay_server&) = delete;

    /// Starts the TCP and UDP threads, and the upkeep timer on the I/O context.
    void start();
    /// Closes the listeners and every open connection, joins the TCP and UDP
    /// threads and cancels the timer, so that the I/O context runs out of
    /// work. Call it on the I/O thread.
    void stop();

    /// The port number TCP and UDP listen on.
    std::uint16_t port() const;
    /// A copy of the core's counters.
    relay_counters counters();
    /// From any thread.
    connection_counts connections();
    const relay_options& settings() const;
    /// Datagrams the kernel would not take at once (send buffer full).
    std::uint64_t send_drops() const;

private:
    struct impl;
    std::unique_ptr<impl> self;
};

} // namespace relay
