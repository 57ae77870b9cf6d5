#include "relay/chunk_plan.h"

#include "relay/answers.h"

namespace relay
{

namespace
{

std::size_t decimal_digits(std::uint64_t value)
{
    std::size_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// A chunk header's bytes besides the digits of its four numbers.
std::size_t header_text_length()
{
    static const std::size_t length = [] {
        char header[chunk_header_room];
        return format_chunk_header(header, 0, 0, 0, 0) - 4;
    }();
    return length;
}

// A datagram length that some piece cannot fill exactly (the piece length
// would have to step over a power of ten, which adds a header digit) gives way
// to one a byte shorter; a few such steps always find one.
constexpr std::size_t most_shortenings = 8;

} // namespace

chunk_plan::chunk_plan(std::uint64_t udpid, std::size_t block_size, std::size_t datagram_limit)
    : size(block_size), fixed(header_text_length() + decimal_digits(udpid) + decimal_digits(block_size))
{
    for (std::size_t shorter = 0; shorter < most_shortenings && shorter < datagram_limit; ++shorter)
        if (cuts_evenly(datagram_limit - shorter))
            return;
    // Not reached with the relay's limits; the pieces are still whole, only
    // the datagrams differ in length.
    cuts_evenly(datagram_limit);
}

std::size_t chunk_plan::piece_at(std::size_t pos) const
{
    return fitting_piece(pos, length);
}

// The longest piece at pos whose datagram fits in datagram bytes: the rest of
// the block if it fits, and at least one byte.
std::size_t chunk_plan::fitting_piece(std::size_t pos, std::size_t datagram) const
{
    const std::size_t rest = size - pos;
    const std::size_t header = fixed + decimal_digits(pos);
    if (datagram < header + 2)
        return 1;
    const std::size_t room = datagram - header; // for the piece and its length's digits
    if (rest + decimal_digits(rest) <= room)
        return rest;
    std::size_t piece = room - decimal_digits(room);
    while (piece + 1 + decimal_digits(piece + 1) <= room)
        ++piece;
    return piece;
}

bool chunk_plan::cuts_evenly(std::size_t datagram)
{
    length = datagram;
    count = 0;
    bool even = true;
    for (std::size_t pos = 0; pos < size; ++count)
    {
        const std::size_t piece = fitting_piece(pos, datagram);
        if (pos + piece < size && fixed + decimal_digits(pos) + decimal_digits(piece) + piece != datagram)
            even = false;
        pos += piece;
    }
    return even;
}

} // namespace relay
