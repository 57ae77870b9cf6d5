#include "relay/udp_workers.h"

#include "relay/socket_address.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace relay
{

namespace
{

constexpr std::size_t request_limit = 65535; // no request may be longer
constexpr std::size_t receive_batch = 32;    // datagrams per recvmmsg
constexpr int buffer_bytes = 4 << 20;        // the kernel may cap it; the default still works
// A thread this far behind with what others queued for it drops what comes
// next, as a full send buffer would: late states are no use to a guest, and
// the relay's memory stays bounded however long a thread is held up.
constexpr std::size_t outbox_limit = 4 << 20; // three steps of 2,000 guests' states, even over four threads

} // namespace

struct udp_workers::worker
{
    int socket = -1;
    int wake = -1; ///< eventfd: the outbox has datagrams, or the workers stop
    std::thread thread;
    datagram_batch replies; ///< the handler's answers, sent after each batch

    std::mutex outbox_lock; ///< guards outbox
    datagram_batch outbox;
    // A queued datagram sets outbox_pending and writes wake only while the
    // thread is (about to be) asleep in poll: a busy thread looks at the
    // outbox after every batch anyway. Sequentially consistent, so that
    // either the thread sees the datagram or the sender sees it asleep.
    std::atomic<bool> outbox_pending{false};
    std::atomic<bool> asleep{false};
    datagram_batch sending; ///< the outbox taken out of the lock, being sent

    ~worker()
    {
        if (socket >= 0)
            ::close(socket);
        if (wake >= 0)
            ::close(wake);
    }
};

udp_workers::udp_workers() = default;

udp_workers::~udp_workers()
{
    stop();
    workers.clear();
}

bool udp_workers::open(const peer& address, std::size_t count, std::error_code& ec)
{
    v4 = address.is_v4();
    sockaddr_storage where;
    socklen_t length = to_socket_address(address, v4, where);
    workers.clear();
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i)
    {
        auto w = std::make_unique<worker>();
        int yes = 1;
        w->socket = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        w->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (w->socket < 0 || w->wake < 0 || setsockopt(w->socket, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 ||
            ::bind(w->socket, reinterpret_cast<sockaddr*>(&where), length) != 0)
        {
            ec = std::error_code(errno, std::system_category());
            workers.clear();
            return false;
        }
        setsockopt(w->socket, SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes);
        setsockopt(w->socket, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
        workers.push_back(std::move(w));
    }
    return true;
}

void udp_workers::start(handler h)
{
    handle = std::move(h);
    for (auto& w : workers)
        w->thread = std::thread([this, &w = *w] { run(w); });
}

void udp_workers::stop()
{
    stopping = true;
    for (auto& w : workers)
    {
        std::uint64_t one = 1;
        if (w->thread.joinable())
        {
            [[maybe_unused]] ssize_t n = ::write(w->wake, &one, sizeof one);
            w->thread.join();
        }
    }
    // The sockets stay open until destruction: a send() after this only
    // queues, and nothing more is sent.
}

void udp_workers::send(const peer& to, std::string_view head, std::string_view tail)
{
    if (workers.empty())
        return;
    // The same guest always goes through the same outbox, so what is queued
    // for it leaves in the order it was made.
    worker& w = *workers[peer_hash{}(to) % workers.size()];
    {
        std::lock_guard lock(w.outbox_lock);
        if (w.outbox.bytes_kept() >= outbox_limit)
        {
            drops.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        w.outbox.send(to, head, tail);
    }
    w.outbox_pending.store(true);
    if (w.asleep.load() && w.asleep.exchange(false))
    {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(w.wake, &one, sizeof one);
    }
}

void udp_workers::send_outbox(worker& w)
{
    if (!w.outbox_pending.load())
        return;
    {
        std::lock_guard lock(w.outbox_lock);
        w.outbox_pending.store(false);
        w.sending.swap(w.outbox);
    }
    drops += w.sending.flush(w.socket, v4);
}

void udp_workers::run(worker& w)
{
    // Untouched until the kernel writes a datagram there: a poll uses a page.
    constexpr std::size_t area = request_limit + 1;
    auto areas = std::make_unique_for_overwrite<char[]>(receive_batch * area);
    std::array<sockaddr_storage, receive_batch> senders{};
    std::array<iovec, receive_batch> parts{};
    std::array<mmsghdr, receive_batch> messages{};
    std::array<inbound_datagram, receive_batch> batch{};
    pollfd waits[2] = {{w.socket, POLLIN, 0}, {w.wake, POLLIN, 0}};
    while (!stopping)
    {
        w.asleep.store(true);
        if (!w.outbox_pending.load() && ::poll(waits, 2, -1) < 0 && errno != EINTR)
            break;
        w.asleep.store(false);
        if (waits[1].revents & POLLIN)
        {
            std::uint64_t count;
            [[maybe_unused]] ssize_t n = ::read(w.wake, &count, sizeof count);
        }
        send_outbox(w);
        // Everything waiting is taken now: one wake-up for many datagrams.
        while (!stopping)
        {
            for (std::size_t i = 0; i < receive_batch; ++i)
            {
                parts[i] = {areas.get() + i * area, area};
                messages[i] = mmsghdr{};
                messages[i].msg_hdr.msg_name = &senders[i];
                messages[i].msg_hdr.msg_namelen = sizeof senders[i];
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            int n = recvmmsg(w.socket, messages.data(), receive_batch, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                break; // drained, or a reset report: the next wake-up counts
            for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
                batch[i] = {
                    std::string_view(areas.get() + i * area, std::min<std::size_t>(messages[i].msg_len, request_limit)),
                    to_peer(senders[i])};
            handle(std::span(batch.data(), static_cast<std::size_t>(n)), w.replies);
            drops += w.replies.flush(w.socket, v4);
            send_outbox(w);
            if (static_cast<std::size_t>(n) < receive_batch)
                break;
        }
    }
}

} // namespace relay
