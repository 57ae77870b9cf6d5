#include "relay/datagram_batch.h"

#include "relay/socket_address.h"

#include <netinet/udp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace relay
{

namespace
{

// What one segmented send may hold: the kernel takes at most 64 segments
// (more on newer kernels) and one IPv4 datagram's worth of bytes.
constexpr std::size_t most_segments = 64;
constexpr std::size_t most_run_bytes = 65000;
constexpr std::size_t control_room = CMSG_SPACE(sizeof(std::uint16_t));

} // namespace

void datagram_batch::send(const peer& to, std::string_view head, std::string_view tail)
{
    // The area only grows, to the largest batch seen (by at most a step
    // past it), and is not cleared between batches: nothing is written twice.
    constexpr std::size_t growth_step = 1 << 20;
    std::size_t offset = used;
    used += head.size() + tail.size();
    if (used > bytes.size())
        bytes.resize(std::max(used, std::min(2 * bytes.size(), used + growth_step)));
    if (!head.empty())
        std::memcpy(bytes.data() + offset, head.data(), head.size());
    if (!tail.empty())
        std::memcpy(bytes.data() + offset + head.size(), tail.data(), tail.size());
    entries.push_back({to, offset, head.size() + tail.size()});
}

void datagram_batch::swap(datagram_batch& other) noexcept
{
    bytes.swap(other.bytes);
    std::swap(used, other.used);
    entries.swap(other.entries);
}

void datagram_batch::find_runs()
{
    // Entries lie back to back in bytes, so a run is one contiguous area.
    runs.clear();
    for (std::size_t i = 0; i < entries.size();)
    {
        run r{i, 1, entries[i].length, entries[i].length};
        // A segment size of 0 would send the run as one datagram.
        while (segmentation && r.segment > 0 && r.first + r.count < entries.size() && r.count < most_segments)
        {
            const entry& next = entries[r.first + r.count];
            if (!(next.to == entries[i].to) || next.length > r.segment || r.bytes + next.length > most_run_bytes)
                break;
            ++r.count;
            r.bytes += next.length;
            if (next.length < r.segment)
                break; // a shorter datagram can only end a run
        }
        runs.push_back(r);
        i += r.count;
    }
}

std::uint64_t datagram_batch::flush(int fd, bool v4)
{
    find_runs();
    const std::size_t n = runs.size();
    destinations.resize(n);
    parts.resize(n);
    messages.resize(n);
    controls.assign(n * control_room, 0);
    for (std::size_t i = 0; i < n; ++i)
    {
        const run& r = runs[i];
        mmsghdr& m = messages[i];
        m = mmsghdr{};
        m.msg_hdr.msg_namelen = to_socket_address(entries[r.first].to, v4, destinations[i]);
        parts[i] = {bytes.data() + entries[r.first].offset, r.bytes};
        m.msg_hdr.msg_name = &destinations[i];
        m.msg_hdr.msg_iov = &parts[i];
        m.msg_hdr.msg_iovlen = 1;
        if (r.count > 1)
        {
            char* control = controls.data() + i * control_room;
            m.msg_hdr.msg_control = control;
            m.msg_hdr.msg_controllen = control_room;
            cmsghdr* c = CMSG_FIRSTHDR(&m.msg_hdr);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
            auto segment = static_cast<std::uint16_t>(r.segment);
            std::memcpy(CMSG_DATA(c), &segment, sizeof segment);
        }
    }
    std::uint64_t lost = 0;
    for (std::size_t done = 0; done < n;)
    {
        int sent = sendmmsg(fd, messages.data() + done, static_cast<unsigned>(n - done), MSG_DONTWAIT);
        if (sent > 0)
            done += static_cast<std::size_t>(sent);
        else if (sent < 0 && errno == EINTR)
            continue;
        else
        {
            // The first message failed (send buffer full, unreachable): its
            // datagrams are lost, as waiting for room would stall every
            // guest. A device without segmentation says so with EIO.
            if (errno == EIO && runs[done].count > 1)
                segmentation = false;
            lost += runs[done].count;
            ++done;
        }
    }
    used = 0;
    entries.clear();
    return lost;
}

} // namespace relay
