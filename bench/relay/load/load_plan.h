#pragma once
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace relay_load
{

using clock_type = std::chrono::steady_clock;

// One run of the load, fixed before the worker processes are forked so that
// each inherits it. The steady clock is the same in every process of the
// machine, so the phases below line the processes up.
struct load_plan
{
    std::uint16_t port = 0; ///< the relay's, on 127.0.0.1
    std::size_t sessions = 1;
    std::size_t guests = 250;       ///< per session
    std::size_t state_size = 5000;  ///< bytes of each host state (incompressible, like an LZ4 block)
    double rate = 60;               ///< host states and guest polls per second
    std::size_t workers = 8;        ///< guest processes
    std::size_t host_threads = 256; ///< at most; one per session up to this
    std::chrono::milliseconds warmup{3000};
    std::chrono::milliseconds measured{30000};
    std::chrono::milliseconds grace{300}; ///< after the window: late pieces still count, nothing is measured

    clock_type::time_point begin; ///< first state and first poll
    clock_type::time_point measure_begin, measure_end, end;

    struct session
    {
        std::string handle, auth;
    };
    std::vector<session> opened;

    clock_type::duration period() const
    {
        return std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(1.0 / rate));
    }
    bool measuring(clock_type::time_point t) const { return t >= measure_begin && t < measure_end; }
};

/// The loopback addresses standing in for distinct machines: the host of
/// session s and guest g (over all sessions) each have their own.
inline std::uint32_t host_address(std::size_t s)
{
    return (127u << 24) | (1u << 16) | static_cast<std::uint32_t>((s / 250) << 8) |
           static_cast<std::uint32_t>(s % 250 + 1);
}
inline std::uint32_t guest_address(std::size_t g)
{
    return (127u << 24) | (2u << 16) | static_cast<std::uint32_t>((g / 250) << 8) |
           static_cast<std::uint32_t>(g % 250 + 1);
}

inline sockaddr_in ipv4(std::uint32_t host_order, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(host_order);
    return a;
}

/// Written by the host process, read by the guest processes: the number of
/// the latest state posted in each session (shared memory).
struct posted_states
{
    std::atomic<std::uint64_t>* numbers = nullptr;
};

/// The first 8 bytes of every state block carry its number, so a guest knows
/// which state a completed delivery was.
inline std::uint64_t state_number_of(const char* block)
{
    std::uint64_t n = 0;
    for (int i = 0; i < 8; ++i)
        n |= static_cast<std::uint64_t>(static_cast<unsigned char>(block[i])) << (8 * i);
    return n;
}
inline void stamp_state_number(char* block, std::uint64_t n)
{
    for (int i = 0; i < 8; ++i)
        block[i] = static_cast<char>(n >> (8 * i));
}

} // namespace relay_load
