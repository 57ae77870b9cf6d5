#pragma once
#include <array>
#include <cstdint>

// Reassembly of one delivery of the host's state block, keyed by the number of
// the poll it answers.
struct chunk_slot
{
    std::uint64_t id = 0;                   ///< MP-UDPID of the delivery
    bool used = false;                      ///< taken once, never released
    std::uint64_t send_time = 0;            ///< steady-clock nanoseconds when its poll went out; 0 if none did
    std::array<std::uint8_t, 65536> data{}; ///< the LZ4 block being assembled
    std::uint64_t size = 0;                 ///< MP-SIZE of the latest piece
    std::uint64_t received = 0;             ///< sum of the MP-CHUNK values received, a repeat counting twice
};
