#include "relay/relay_server.h"

#include "relay/connection_table.h"
#include "relay/udp_workers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <fmt/format.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <thread>
#include <vector>

namespace relay
{

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace
{

constexpr std::size_t request_area = 65535; // no request may be longer
constexpr std::size_t usual_request = 8192; // a ping of the game's states, header and all
constexpr auto upkeep_period = std::chrono::milliseconds(250);
// Connections taken from a listener before the connections already in get a turn.
constexpr int accept_batch = 32;

peer to_peer(const asio::ip::address& address, std::uint16_t port)
{
    peer p;
    asio::ip::address_v6 v6 =
        address.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()) : address.to_v6();
    p.address = v6.to_bytes();
    p.port = port;
    return p;
}

// As many TCP threads as UDP ones: a flood of connections costs the kernel's
// accept and close on the thread that takes them, and a host's connection
// waits in its listener's queue behind the flood until its thread gets there.
std::size_t tcp_threads(const relay_options& o)
{
    return o.io_threads;
}

// Takes a port for the relay alone: a plain bind fails on a port another
// program listens on, even one whose sockets share it (SO_REUSEPORT), which
// the relay's own listeners would otherwise quietly join. The number it gets
// (the kernel's pick for port 0) is then bound by those listeners.
std::uint16_t free_port(asio::io_context& io, const tcp::endpoint& where, error_code& ec)
{
    tcp::acceptor probe(io);
    if (probe.open(where.protocol(), ec) || probe.set_option(tcp::acceptor::reuse_address(true), ec) ||
        probe.bind(where, ec))
        return 0;
    return probe.local_endpoint(ec).port();
}

// Binds a listening socket that shares its port with the relay's others
// (SO_REUSEPORT): the kernel spreads incoming connections over them.
void listen_shared(tcp::acceptor& acceptor, const tcp::endpoint& where, error_code& ec)
{
    using reuse_port = asio::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;
    if (acceptor.open(where.protocol(), ec) || acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
        acceptor.set_option(reuse_port(true), ec) || acceptor.bind(where, ec))
        return;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
}

// Closes a socket with a reset rather than a FIN: nothing it still holds
// unsent is worth the kernel's keeping, and no TIME_WAIT stays behind.
void close_abortively(int fd)
{
    linger none{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &none, sizeof none);
    ::close(fd);
}

} // namespace

struct relay_server::impl
{
    // One TCP thread: its own I/O context and listening socket on the port.
    // Its connections live on its context alone; another thread reaches them
    // only by posting there.
    struct tcp_lane
    {
        asio::io_context io{1};
        tcp::acceptor acceptor{io};
        std::thread thread;
    };

    impl(asio::io_context& io, relay_options options) : io(io), core(std::move(options)), timer(io)
    {
        const relay_options& o = core.settings();
        error_code ec;
        asio::ip::address address = asio::ip::make_address(o.address, ec);
        if (ec)
            throw std::runtime_error("relay: not an IP address: " + o.address);
        auto fail = [&](std::uint16_t port) {
            throw std::runtime_error(fmt::format("relay: cannot listen on {}:{}: {}", o.address, port, ec.message()));
        };
        // With port 0 the kernel picks the TCP port; UDP must then take the same
        // number, which another program may hold: try a few.
        for (int attempt = 0;; ++attempt)
        {
            std::uint16_t port = free_port(io, tcp::endpoint(address, o.port), ec);
            if (ec)
                fail(o.port);
            lanes.clear();
            for (std::size_t i = 0; i < tcp_threads(o) && !ec; ++i)
            {
                lanes.push_back(std::make_unique<tcp_lane>());
                listen_shared(lanes.back()->acceptor, tcp::endpoint(address, port), ec);
            }
            std::error_code udp_ec;
            if (!ec && udp.open(to_peer(address, port), o.io_threads, udp_ec))
                break;
            if (o.port != 0 || attempt == 16)
            {
                if (ec)
                    fail(port);
                throw std::runtime_error(
                    fmt::format("relay: cannot listen on {}:{}: {}", o.address, port, udp_ec.message()));
            }
        }
        bound_port = lanes[0]->acceptor.local_endpoint().port();
    }

    ~impl()
    {
        for (auto& lane : lanes)
            lane->io.stop();
        for (auto& lane : lanes)
            if (lane->thread.joinable())
                lane->thread.join();
    }

    template <typename Work> void guarded(const char* what, Work&& work)
    {
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            core.note(fmt::format("{} dropped: {}", what, e.what()));
        }
    }

    template <typename Awaitable> void spawn(asio::io_context& where, Awaitable&& work)
    {
        asio::co_spawn(where, std::forward<Awaitable>(work), [this](std::exception_ptr failure) {
            if (!failure)
                return;
            try
            {
                std::rethrow_exception(failure);
            }
            catch (const std::exception& e)
            {
                core.note(fmt::format("request dropped: {}", e.what()));
            }
        });
    }

    // Takes every connection waiting at the listener, in batches that let the
    // connections already in have their turn, then waits for more.
    asio::awaitable<void> accept_loop(tcp_lane& lane)
    {
        error_code ec;
        lane.acceptor.native_non_blocking(true, ec);
        const int listener = lane.acceptor.native_handle();
        while (!stopping)
        {
            co_await lane.acceptor.async_wait(tcp::acceptor::wait_read, asio::redirect_error(asio::use_awaitable, ec));
            if (stopping || ec == asio::error::operation_aborted)
                co_return;
            for (int taken = 0;; ++taken)
            {
                if (taken == accept_batch)
                {
                    co_await asio::post(lane.io, asio::use_awaitable);
                    if (stopping)
                        co_return;
                    taken = 0;
                }
                // The peer's address comes with the accept: no getpeername per connection.
                tcp::endpoint remote;
                socklen_t length = static_cast<socklen_t>(remote.capacity());
                int fd = ::accept4(listener, remote.data(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0)
                {
                    remote.resize(length);
                    take(fd, remote, lane);
                    continue;
                }
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                {
                    // Out of descriptors, for instance: let connections finish first.
                    asio::steady_timer pause(lane.io, std::chrono::milliseconds(50));
                    co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                }
                break; // none waiting (EAGAIN), or the pause is over
            }
        }
    }

    // A TCP connection from its accept to its close. Shared by its coroutine
    // and the table, so that another thread making room can post its close.
    struct open_connection
    {
        explicit open_connection(tcp_lane& lane) : stream(lane.io), lane(lane) {}
        beast::tcp_stream stream; ///< touched only on its lane's thread
        tcp_lane& lane;
        connection_table<std::shared_ptr<open_connection>>::place place; ///< on the table (tcp_lock)
    };

    /// A new connection: closed at once when its client has closed it
    /// already, or when the limits do not let it in; else served.
    void take(int fd, const tcp::endpoint& endpoint, tcp_lane& lane)
    {
        // A connection closed before a byte came, the commonest flood, goes
        // before it is counted, registered with the reactor or given a coroutine.
        char first = 0;
        ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        {
            close_abortively(fd);
            core.add(&relay_counters::tcp_closed_at_once);
            ++accepted_connections;
            return;
        }
        const peer from = to_peer(endpoint.address(), endpoint.port());

        auto connection = std::make_shared<open_connection>(lane);
        std::optional<std::shared_ptr<open_connection>> cut;
        auto verdict = connection_table<std::shared_ptr<open_connection>>::verdict::admitted;
        {
            // Counted here rather than when the connection's coroutine
            // starts, so that a burst of connections cannot pass the limits
            // before it does.
            std::lock_guard lock(tcp_lock);
            verdict = table.admit(from.host(), connection, std::chrono::steady_clock::now(), connection->place, cut);
        }
        ++accepted_connections;
        if (cut)
        {
            close_on_its_thread(*cut);
            core.add(&relay_counters::tcp_cut);
        }
        if (verdict != connection_table<std::shared_ptr<open_connection>>::verdict::admitted)
        {
            // A plain close: the client may have its request on the way, and
            // learns of the refusal as of any closed connection.
            ::close(fd);
            core.add(&relay_counters::tcp_closed_at_once);
            return;
        }
        error_code ec;
        connection->stream.socket().assign(endpoint.protocol(), fd, ec);
        if (ec)
        {
            ::close(fd);
            forget(*connection);
            return;
        }
        core.add(&relay_counters::tcp_connections);
        spawn(lane.io, serve(std::move(connection), from));
    }

    void forget(open_connection& c)
    {
        std::lock_guard lock(tcp_lock);
        table.forget(c.place, std::chrono::steady_clock::now());
    }

    /// Closes a connection on its own lane's thread; its coroutine ends on the
    /// aborted read or write.
    static void close_on_its_thread(const std::shared_ptr<open_connection>& c)
    {
        asio::post(c->lane.io, [c] {
            error_code ec;
            tcp::socket& socket = c->stream.socket();
            if (socket.is_open())
                socket.set_option(asio::socket_base::linger(true, 0), ec);
            socket.close(ec);
        });
    }

    asio::awaitable<void> serve(std::shared_ptr<open_connection> connection, peer from)
    {
        struct forget_at_end
        {
            impl& self;
            open_connection& connection;
            ~forget_at_end() { self.forget(connection); }
        } guard{*this, *connection};
        // From the moment the request is whole, the connection waits for its
        // answer to drain, and is ranked by that wait when room is made.
        auto answer_begins = [&] {
            std::lock_guard lock(tcp_lock);
            table.answering(connection->place, std::chrono::steady_clock::now());
        };
        beast::tcp_stream& stream = connection->stream;

        // The request must arrive whole within the deadline, and its answer
        // gets as long again: a slow or silent client cannot hold a connection
        // longer than that.
        error_code ec;
        stream.expires_after(core.settings().request_timeout);
        std::string bytes;
        // Room for a usual ping at once, so that it is read in one call rather
        // than in the growing steps a buffer without room is read in.
        bytes.reserve(usual_request);
        auto area = asio::dynamic_buffer(bytes, request_area);
        std::size_t header =
            co_await asio::async_read_until(stream, area, "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
        std::string answer;
        relay_core::state_news news;
        if (ec == asio::error::not_found)
        {
            answer_begins();
            answer = core.refuse_long_header();
        }
        else if (ec)
            co_return; // timed out, closed or reset: there is nobody to answer
        else
        {
            // Header, length, session and authorisation are checked before
            // the body is read: a refused request costs no more than its header.
            relay_core::tcp_plan plan = core.plan_tcp_request(std::string_view(bytes).substr(0, header));
            if (plan.total == 0)
            {
                answer_begins();
                answer = std::move(plan.refusal);
            }
            else
            {
                if (bytes.size() < plan.total)
                    co_await asio::async_read(stream, area, asio::transfer_exactly(plan.total - bytes.size()),
                                              asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
                answer_begins();
                relay_core::tcp_answer reply = core.answer_tcp_request(std::string_view(bytes).substr(0, plan.total),
                                                                       from, std::chrono::steady_clock::now());
                answer = std::move(reply.text);
                news = std::move(reply.news);
            }
        }
        stream.expires_after(core.settings().request_timeout);
        co_await asio::async_write(stream, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        if (!ec)
        {
            // The link reads until we close: the end of the connection ends the answer.
            stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            stream.socket().close(ec);
        }
        // Only now do the guests waiting for a new state get it, queued for
        // the UDP threads: the host's answer waits for none of them.
        core.deliver_news(news, std::chrono::steady_clock::now(), udp);
    }

    // A batch of datagrams from one UDP thread, at one reading of the clock.
    void on_datagrams(std::span<const inbound_datagram> batch, datagram_sink& replies)
    {
        auto now = std::chrono::steady_clock::now();
        for (const inbound_datagram& d : batch)
            // One datagram that cannot be handled (no memory, no randomness)
            // must not end the receiving for every other guest.
            guarded("datagram", [&] { core.on_datagram(d.bytes, d.from, now, replies); });
    }

    asio::awaitable<void> upkeep()
    {
        while (!stopping)
        {
            timer.expires_after(upkeep_period);
            error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (stopping)
                co_return;
            auto now = std::chrono::steady_clock::now();
            guarded("upkeep", [&] { core.tick(now, udp); });
            std::lock_guard lock(tcp_lock);
            table.prune(now);
        }
    }

    asio::io_context& io;
    // The core is shared by the caller's I/O thread (upkeep), the TCP threads
    // and the UDP threads, and locks what it holds itself. No datagram is
    // sent under its locks: the UDP threads send their answers after the core
    // returns, and what it sends from a TCP request or the upkeep only queues
    // in a UDP thread's outbox (whose lock is taken inside the core's).
    relay_core core;
    udp_workers udp;
    asio::steady_timer timer;
    // The connection limits hold across the TCP threads: tcp_lock guards the
    // table and each connection's place on it. It is never held while
    // calling into the core, and no system call is made under it.
    std::mutex tcp_lock;
    connection_table<std::shared_ptr<open_connection>> table{
        {core.settings().max_connections, core.settings().max_connections_per_address,
         core.settings().connection_rate}}; ///< open ones, cut ones still closing among them; closed by stop()
    /// Every connection taken from a listener once its fate is decided (let
    /// in, and counted, or closed at once): tests order their connections by it.
    std::atomic<std::uint64_t> accepted_connections = 0;
    std::uint16_t bound_port = 0;
    std::atomic<bool> stopping = false;
    // Last, so that it goes first: a connection's coroutine still pending
    // when its context is destroyed takes itself off the list above.
    std::vector<std::unique_ptr<tcp_lane>> lanes; ///< the TCP threads, one listening socket each
};

relay_server::relay_server(asio::io_context& io, relay_options options)
    : self(std::make_unique<impl>(io, std::move(options)))
{
}

relay_server::~relay_server() = default;

void relay_server::start()
{
    for (auto& lane : self->lanes)
    {
        self->spawn(lane->io, self->accept_loop(*lane));
        lane->thread = std::thread([&io = lane->io] { io.run(); });
    }
    self->udp.start([this](std::span<const inbound_datagram> batch, datagram_sink& replies) {
        self->on_datagrams(batch, replies);
    });
    self->spawn(self->io, self->upkeep());
    const relay_options& o = self->core.settings();
    self->core.note(fmt::format("listening on {}:{} (TCP and UDP), path {}", o.address, port(), o.path));
}

void relay_server::stop()
{
    if (self->stopping)
        return;
    self->stopping = true;
    // Each TCP thread closes its listener and its connections itself, then
    // runs out of work; only then do the UDP threads go, which the TCP
    // requests queue datagrams for.
    for (auto& lane : self->lanes)
        boost::asio::post(lane->io, [this, &lane = *lane] {
            error_code ec;
            lane.acceptor.close(ec);
            // Gathered under the lock, closed outside it.
            std::vector<std::shared_ptr<impl::open_connection>> own;
            {
                std::lock_guard lock(self->tcp_lock);
                self->table.each([&](const std::shared_ptr<impl::open_connection>& c) {
                    if (&c->lane == &lane)
                        own.push_back(c);
                });
            }
            for (const auto& c : own)
                c->stream.socket().close(ec);
        });
    for (auto& lane : self->lanes)
        if (lane->thread.joinable())
            lane->thread.join();
    self->udp.stop();
    self->timer.cancel();
    relay_counters c = counters();
    self->core.note(fmt::format("stopped: {} sessions open, {} opened, {} TCP requests, {} datagrams in, "
                                "{} chunks out, {} malformed, {} refused, {} rate-limited",
                                self->core.session_count(), c.sessions_opened, c.tcp_requests, c.datagrams, c.chunks,
                                c.malformed, c.refused, c.rate_limited));
}

std::uint16_t relay_server::port() const
{
    return self->bound_port;
}

relay_counters relay_server::counters()
{
    return self->core.counters();
}

relay_server::connection_counts relay_server::connections()
{
    std::lock_guard lock(self->tcp_lock);
    return {self->accepted_connections.load(), self->table.counted()};
}

const relay_options& relay_server::settings() const
{
    return self->core.settings();
}

std::uint64_t relay_server::send_drops() const
{
    return self->udp.send_drops();
}

} // namespace relay
