#include "game/StateRecord.h"

#include <cstring>

void XorBytes(void* destination, const void* source, std::size_t n)
{
    auto* to = static_cast<std::uint8_t*>(destination);
    const auto* from = static_cast<const std::uint8_t*>(source);
    std::size_t i = 0;
    // Word at a time: the records are runs of 8-byte elements, and memcpy keeps
    // the loads legal for any alignment while the compiler vectorises the loop.
    for (; i + 8 <= n; i += 8)
    {
        std::uint64_t a, b;
        std::memcpy(&a, to + i, 8);
        std::memcpy(&b, from + i, 8);
        a ^= b;
        std::memcpy(to + i, &a, 8);
    }
    for (; i < n; ++i)
        to[i] ^= from[i];
}
