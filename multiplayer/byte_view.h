#pragma once
#include <cstddef>
#include <cstdint>

// Bytes that somebody else owns: how a state block crosses between the game and
// the relay link. A negative size reports a failed decompression.
struct byte_view
{
    std::ptrdiff_t size = 0;
    const std::uint8_t* data = nullptr;
};
