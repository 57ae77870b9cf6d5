#pragma once
#include <chrono>

// Whether the host's relay is in contact, and so what one request may cost.
// In contact every request goes out and each of its waits may last the full
// request bound. A wait that runs into its bound puts the relay out of
// contact: a relay that accepts nothing and refuses nothing (a black hole, a
// frozen process, an answer that drips) would otherwise cost every step that
// bound. Out of contact at most one request an interval goes out, as a probe
// whose waits have a short bound, until one is answered whole. The probe bound
// is stretched to four times the usual length of a request to this relay, so
// that a far relay whose answers take longer than the short bound is still
// heard again after one lost packet. Time comes in from the caller.
class relay_contact
{
public:
    using clock = std::chrono::steady_clock;

    /// Whether a request may go out at now. Out of contact, true at most once
    /// per interval (the first a whole interval after contact was lost).
    bool may_send(clock::time_point now, clock::duration interval);
    /// The bound of each wait of the request that may_send let out.
    clock::duration wait_bound(clock::duration request_bound, clock::duration probe_bound) const;
    /// A wait ran into its bound; the next request waits an interval.
    void ran_out(clock::time_point now);
    /// A request was answered whole after taking took: the relay is in contact.
    void answered(clock::duration took);

    bool in_contact() const { return contact; }

private:
    bool contact = true;
    clock::time_point last_try{}; ///< when contact was lost, or the last probe began
    clock::duration usual{};      ///< smoothed length of answered requests; zero before the first
};
