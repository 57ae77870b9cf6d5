#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

/// A display-list-like state: runs of similar 8-byte records, which compress
/// about as well as a real step's.
inline std::vector<std::uint8_t> sample_state(std::size_t size)
{
    std::vector<std::uint8_t> state(size);
    for (std::size_t i = 0; i < size; ++i)
        state[i] = static_cast<std::uint8_t>((i % 8 < 4) ? (i / 64) : (i * 13 % 7));
    return state;
}
