#pragma once
#include "relay/relay_core.h"
#include "relay/relay_options.h"
#include "relay/relay_server.h"

#include <cstdint>
#include <memory>
#include <thread>

namespace relay
{

// A relay running on a thread of its own, for tests and benchmarks that need
// a real one on 127.0.0.1. Destroying it stops the relay and joins the thread.
class relay_thread
{
public:
    explicit relay_thread(relay_options options);
    ~relay_thread();
    relay_thread(const relay_thread&) = delete;
    relay_thread& operator=(const relay_thread&) = delete;

    std::uint16_t port() const { return bound_port; }
    /// A copy of the relay's counters, taken on its own thread.
    relay_counters counters();
    /// The TCP connections the relay has taken and holds open: a test orders
    /// its connections by these rather than by a guessed wait.
    relay_server::connection_counts connections();
    /// Datagrams the kernel did not take at once, taken on the relay's thread.
    std::uint64_t send_drops();
    /// The relay URL of this relay, e.g. "http://127.0.0.1:40123/mp/".
    std::string url() const;

private:
    struct impl;
    std::unique_ptr<impl> self;
    std::uint16_t bound_port = 0;
    std::thread runner;
};

} // namespace relay
