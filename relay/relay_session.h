#pragma once
#include "relay/peer.h"
#include "relay/rate_budget.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace relay
{

// One member of a session: what the roster shows and the input the host reads.
struct relay_member
{
    std::string id;           ///< unguessable member id, also its key in the roster and inputs
    std::string nickname;     ///< display name, UTF-8
    std::uint64_t number = 0; ///< ordering number: 1 for the first to join, then 2, ...
    std::string input;        ///< body of the member's latest poll, raw bytes
    /// Address key (peer::host()) of the join, or of the first poll for a
    /// member joined on another machine's behalf; polls from elsewhere are refused.
    peer address;
    bool bound = false;  ///< whether address is fixed; false only until the first poll of a deferred member
    bool polled = false; ///< whether a poll has carried this member id
    std::chrono::steady_clock::time_point joined{};
};

// A UDP endpoint that polls a session: a member's game or lobby, or a watcher.
struct guest_endpoint
{
    std::chrono::steady_clock::time_point last_seen{};
    std::uint64_t delivered = 0; ///< number of the last host state sent here; each goes out once
    rate_budget budget;
    bool waiting = false;            ///< the last poll found no new state: the next state answers it
    std::uint64_t waiting_udpid = 0; ///< MP-UDPID of that poll
};

// An open session: created by "start", kept alive by the host's requests,
// ended by "stop" or by silence.
//
// Each session has a lock of its own, so that the host and guests of one
// session never wait for those of another. The session is shared between the
// relay's table of sessions and the requests at work on it: a request that
// found it finishes on it even when it ends meanwhile, and sees it closed.
struct relay_session
{
    std::mutex lock; ///< guards every member below that is not atomic or fixed at the start

    std::string handle; ///< at most 16 characters, sent in the clear in invitations; fixed
    std::string auth;   ///< the host's secret, never logged; fixed
    peer owner;         ///< who started it, for the per-address limit; fixed
    bool open = true;   ///< false once it has ended: a request that still holds it is refused
    std::chrono::steady_clock::time_point last_host{};
    std::uint64_t next_number = 1;
    std::vector<relay_member> members; ///< in joining order, so ascending by number
    std::string state;                 ///< the host's latest LZ4 block
    std::uint64_t state_number = 0;    ///< rises with every non-empty "ping"; 0: no state yet
    std::unordered_map<peer, guest_endpoint, peer_hash> endpoints;
    std::unordered_map<peer, std::size_t, peer_hash> endpoints_at; ///< number of endpoints by address key

    // Written under the lock, and read without it when a "start" looks for a
    // session to make room with, which must not wait for every session's lock.
    std::atomic<std::chrono::steady_clock::time_point> last_guest{}; ///< last poll or join of a guest; else the start
    std::atomic<bool> watched{false};                                ///< whether endpoints is not empty
};

} // namespace relay
