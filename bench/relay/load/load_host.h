#pragma once
#include "latency_histogram.h"
#include "load_plan.h"

#include <string>

namespace relay_load
{

/// One request over its own TCP connection from the given loopback address,
/// read until the relay closes; false on any failure or after 2 s.
bool tcp_exchange(std::uint32_t from, std::uint16_t port, const std::string& request, std::string& answer);

/// Opens plan.sessions sessions, each from its host's address, into plan.opened.
/// Throws std::runtime_error when the relay refuses one.
void open_sessions(load_plan& plan);

struct host_result
{
    latency_histogram round_trip; ///< of the pings sent in the window
    std::uint64_t pings = 0;      ///< sent in the window
    std::uint64_t failures = 0;   ///< of those, not answered 200
    double cpu_seconds = 0;       ///< the host process's, in the window
};

/// The hosts of every session: a state of plan.state_size bytes per session
/// plan.rate times a second, each over its own connection like the game's, from
/// plan.host_threads threads. Returns at plan.end.
host_result run_hosts(const load_plan& plan, posted_states posted);

} // namespace relay_load
