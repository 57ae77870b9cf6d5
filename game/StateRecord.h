#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The byte format of one step's state as the host sends it. A StateBuffer is the
// four StateRecords (lower sprites, upper sprites, sound cues, message texts),
// each preceded by its length as an unsigned 16-bit little-endian number. A
// StateRecord is a header slot of one element's size, whose first 8 bytes hold
// the header word (frame number in bits 0-31, element count in bits 32-63; the
// rest of a larger slot is zero), followed by the elements as they lie in memory.

static_assert(std::endian::native == std::endian::little, "state records are little-endian memory images");

/// Steps between two key frames; every frame number divisible by it is one.
inline constexpr std::uint32_t KeyFrameInterval = 30;
/// Largest StateBuffer: the host's assembly area and the guests' decompression area.
inline constexpr std::size_t StateBufferCapacity = 65535;
/// Records in one StateBuffer.
inline constexpr std::size_t StateRecordCount = 4;

/// A display-list element that travels as its own memory image.
template <class T>
concept StateElement = std::is_trivially_copyable_v<T> && sizeof(T) % 8 == 0;

inline constexpr std::uint64_t MakeStateHeader(std::uint64_t count, std::uint32_t frame)
{
    return count << 32 | frame;
}
inline constexpr std::uint32_t StateHeaderFrame(std::uint64_t header)
{
    return static_cast<std::uint32_t>(header);
}
inline constexpr std::uint32_t StateHeaderCount(std::uint64_t header)
{
    return static_cast<std::uint32_t>(header >> 32);
}
inline constexpr bool IsKeyFrame(std::uint32_t frame)
{
    return frame % KeyFrameInterval == 0;
}

/// destination[i] ^= source[i] for i below n.
void XorBytes(void* destination, const void* source, std::size_t n);
