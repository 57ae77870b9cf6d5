#pragma once
#include <cstddef>
#include <cstdint>

namespace relay
{

// Where one delivery of a state block is cut into chunk pieces. Every chunk
// datagram of the delivery but the last is the same length, so the whole
// delivery can leave as one segmented send; since a header grows with the
// digits of its offset, each piece is sized to what its own header leaves.
class chunk_plan
{
public:
    /// A block of size bytes for the poll udpid, in datagrams of at most
    /// datagram_limit bytes, header included (a piece carries at least one
    /// byte, so a limit below a header's length is passed by that much).
    chunk_plan(std::uint64_t udpid, std::size_t size, std::size_t datagram_limit);

    /// Length of the piece that starts at pos (an offset a piece starts at).
    std::size_t piece_at(std::size_t pos) const;
    /// Number of pieces, and so of datagrams.
    std::size_t pieces() const { return count; }
    /// Length of every datagram but the last, which may be shorter.
    std::size_t datagram_length() const { return length; }

private:
    std::size_t fitting_piece(std::size_t pos, std::size_t datagram) const;
    bool cuts_evenly(std::size_t datagram);

    std::size_t size;
    std::size_t fixed; ///< header bytes that do not depend on the offset and the piece length
    std::size_t length = 0;
    std::size_t count = 0;
};

} // namespace relay
