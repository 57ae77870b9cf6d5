#pragma once
#include "latency_histogram.h"
#include "load_plan.h"

namespace relay_load
{

struct guest_result
{
    latency_histogram poll_to_state;  ///< from a poll sent in the window to its state complete
    std::uint64_t expected = 0;       ///< states posted in the window, summed over the guests
    std::uint64_t received = 0;       ///< of those, states a guest completed
    std::uint64_t guests_missing = 0; ///< guests that missed at least one
    std::uint64_t polls = 0;          ///< sent in the window
    std::uint64_t refusals = 0;       ///< answers other than 200
    double cpu_seconds = 0;           ///< this worker process's, in the window
};

/// Guest worker `worker` of plan.workers: every guest whose number modulo
/// plan.workers is `worker`, each with its own socket and loopback address,
/// polling its session plan.rate times a second as a watcher, reassembling the
/// chunks and noting which state each delivery was. Returns at plan.end.
guest_result run_guests(const load_plan& plan, std::size_t worker, posted_states posted);

} // namespace relay_load
