#pragma once
#include "relay/relay_core.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace relay
{

// A datagram sink that keeps what it is given and sends it all at once: one
// sendmmsg carries many datagrams, where a sendmsg each would cost a system
// call per chunk. Consecutive datagrams to one guest of one size (the chunks
// of a state; a shorter one may end the run) go as one message that the
// kernel cuts into those datagrams (UDP segmentation), so the stack is walked
// once per run, not once per chunk. The bytes are copied in, since the core's
// state block may change as soon as its lock is released; the areas keep
// their size between flushes, so a busy relay allocates nothing per datagram.
class datagram_batch : public datagram_sink
{
public:
    void send(const peer& to, std::string_view head, std::string_view tail) override;

    bool empty() const { return entries.empty(); }
    /// Bytes of the datagrams kept.
    std::size_t bytes_kept() const { return used; }
    std::size_t size() const { return entries.size(); }
    /// Sends every datagram kept from the non-blocking socket fd (of the
    /// family AF_INET when v4, else AF_INET6) and forgets them. Returns how
    /// many the kernel would not take; those are lost, as UDP may lose any.
    std::uint64_t flush(int fd, bool v4);
    void swap(datagram_batch& other) noexcept;

private:
    struct entry
    {
        peer to;
        std::size_t offset, length;
    };
    /// One message of a flush: a run of entries sent as one, segmented when
    /// it holds more than one.
    struct run
    {
        std::size_t first, count, bytes, segment;
    };
    void find_runs(); ///< into runs

    std::vector<char> bytes; ///< the datagrams back to back in the first used bytes
    std::size_t used = 0;
    std::vector<entry> entries;
    bool segmentation = true; ///< off once a device has refused it
    // Scratch of flush(), kept to save allocations.
    std::vector<run> runs;
    std::vector<sockaddr_storage> destinations;
    std::vector<iovec> parts;
    std::vector<mmsghdr> messages;
    std::vector<char> controls;
};

} // namespace relay
