#include "relay/relay_server.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <fmt/format.h>

#include <array>
#include <exception>
#include <algorithm>
#include <list>
#include <unordered_map>
#include <stdexcept>
#include <vector>

namespace relay
{

namespace asio = boost::asio;
namespace beast = boost::beast;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace
{

constexpr std::size_t request_area = 65535; // no request may be longer
constexpr auto upkeep_period = std::chrono::milliseconds(250);

peer to_peer(const asio::ip::address& address, std::uint16_t port)
{
    peer p;
    asio::ip::address_v6 v6 = address.is_v4()
                                  ? asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4())
                                  : address.to_v6();
    p.address = v6.to_bytes();
    p.port = port;
    return p;
}

udp::endpoint to_endpoint(const peer& p, bool v4_socket)
{
    asio::ip::address_v6 v6(p.address);
    if (v4_socket)
        return {v6.is_v4_mapped() ? asio::ip::make_address_v4(asio::ip::v4_mapped, v6) : asio::ip::address_v4(),
                p.port};
    return {v6, p.port};
}

} // namespace

struct relay_server::impl : datagram_sink
{
    impl(asio::io_context& io, relay_options options)
        : io(io), core(std::move(options)), acceptor(io), udp_socket(io), timer(io), receive_area(request_area + 1)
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
            tcp::endpoint where(address, o.port);
            acceptor = tcp::acceptor(io);
            if (acceptor.open(where.protocol(), ec) || acceptor.set_option(tcp::acceptor::reuse_address(true), ec) ||
                acceptor.bind(where, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec))
                fail(o.port);
            std::uint16_t port = acceptor.local_endpoint().port();
            udp_socket = udp::socket(io);
            if (udp_socket.open(address.is_v4() ? udp::v4() : udp::v6(), ec))
                fail(port);
            if (!udp_socket.bind(udp::endpoint(address, port), ec))
                break;
            if (o.port != 0 || attempt == 16)
                fail(port);
        }
        udp_socket.non_blocking(true);
        error_code ignored; // the kernel may cap them; the defaults still work
        udp_socket.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
        udp_socket.set_option(asio::socket_base::receive_buffer_size(4 << 20), ignored);
        v4 = address.is_v4();
        bound_port = acceptor.local_endpoint().port();
    }

    void send(const peer& to, std::string_view head, std::string_view tail) override
    {
        std::array<asio::const_buffer, 2> parts{asio::buffer(head), asio::buffer(tail)};
        error_code ec;
        udp_socket.send_to(parts, to_endpoint(to, v4), 0, ec);
        // UDP may lose datagrams anyway; waiting for room would stall every guest.
        if (ec)
            ++send_drops;
    }

    template <typename Work>
    void guarded(const char* what, Work&& work)
    {
        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            if (core.log)
                core.log(fmt::format("{} dropped: {}", what, e.what()));
        }
    }

    template <typename Awaitable>
    void spawn(Awaitable&& work)
    {
        asio::co_spawn(io, std::forward<Awaitable>(work), [this](std::exception_ptr failure) {
            if (!failure)
                return;
            try
            {
                std::rethrow_exception(failure);
            }
            catch (const std::exception& e)
            {
                if (core.log)
                    core.log(fmt::format("request dropped: {}", e.what()));
            }
        });
    }

    asio::awaitable<void> accept_loop()
    {
        while (!stopping)
        {
            error_code ec;
            tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (stopping || ec == asio::error::operation_aborted)
                co_return;
            if (ec)
            {
                // Out of descriptors, for instance: let connections finish first.
                asio::steady_timer pause(io, std::chrono::milliseconds(50));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            tcp::endpoint remote = socket.remote_endpoint(ec);
            if (ec)
                continue;
            peer from = to_peer(remote.address(), remote.port());
            // Counted here rather than when the connection's coroutine starts,
            // so that a burst of connections cannot pass the limits before it does.
            const relay_options& o = core.settings();
            auto held = connections_from.find(from.host());
            if (held != connections_from.end() && held->second >= o.max_connections_per_address)
            {
                socket.close(ec);
                continue;
            }
            // At the limit the newcomer is not refused: the connection that has
            // waited longest for its request makes room. Slow senders, however
            // many addresses they come from, then cannot keep a host out, whose
            // request arrives whole at once.
            if (active_connections >= o.max_connections && !close_stalest())
            {
                socket.close(ec);
                continue;
            }
            auto entry = connections.insert(connections.end(), open_connection{beast::tcp_stream(std::move(socket)),
                                                                              from.host()});
            ++active_connections;
            ++connections_from[entry->host];
            spawn(serve(entry, from));
        }
    }

    // A TCP connection from its accept to its close, in accept order.
    struct open_connection
    {
        beast::tcp_stream stream;
        peer host;               ///< address key, for the per-address count
        bool whole = false;      ///< its request has arrived: it only awaits its answer
        bool counted = true;     ///< still counted against the limits
    };
    using connection_list = std::list<open_connection>;

    void uncount(open_connection& c)
    {
        if (!c.counted)
            return;
        c.counted = false;
        --active_connections;
        auto held = connections_from.find(c.host);
        if (--held->second == 0)
            connections_from.erase(held);
    }

    /// Closes the oldest connection whose request has not arrived whole; its
    /// coroutine ends on the aborted read. False when there is none.
    bool close_stalest()
    {
        auto stalest = std::find_if(connections.begin(), connections.end(),
                                    [](const open_connection& c) { return c.counted && !c.whole; });
        if (stalest == connections.end())
            return false;
        error_code ec;
        stalest->stream.socket().close(ec);
        uncount(*stalest);
        return true;
    }

    asio::awaitable<void> serve(connection_list::iterator connection, peer from)
    {
        struct forget
        {
            impl& self;
            connection_list::iterator connection;
            ~forget()
            {
                self.uncount(*connection);
                self.connections.erase(connection);
            }
        } guard{*this, connection};
        beast::tcp_stream& stream = connection->stream;

        // The request must arrive whole within the deadline, and its answer
        // gets as long again: a slow or silent client cannot hold a connection
        // longer than that.
        error_code ec;
        stream.expires_after(core.settings().request_timeout);
        std::string bytes;
        auto area = asio::dynamic_buffer(bytes, request_area);
        std::size_t header = co_await asio::async_read_until(stream, area, "\r\n\r\n",
                                                             asio::redirect_error(asio::use_awaitable, ec));
        std::string answer;
        if (ec == asio::error::not_found)
            answer = core.refuse_long_header();
        else if (ec)
            co_return; // timed out, closed or reset: there is nobody to answer
        else
        {
            relay_core::tcp_plan plan = core.plan_tcp_request(std::string_view(bytes).substr(0, header));
            if (plan.total == 0)
                answer = std::move(plan.refusal);
            else
            {
                if (bytes.size() < plan.total)
                    co_await asio::async_read(stream, area, asio::transfer_exactly(plan.total - bytes.size()),
                                              asio::redirect_error(asio::use_awaitable, ec));
                if (ec)
                    co_return;
                answer = core.on_tcp_request(std::string_view(bytes).substr(0, plan.total), from,
                                             std::chrono::steady_clock::now(), *this);
            }
        }
        connection->whole = true;
        stream.expires_after(core.settings().request_timeout);
        co_await asio::async_write(stream, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
        if (ec)
            co_return;
        // The link reads until we close: the end of the connection ends the answer.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.socket().close(ec);
    }

    asio::awaitable<void> receive_loop()
    {
        udp::endpoint sender;
        while (!stopping)
        {
            error_code ec;
            std::size_t n = co_await udp_socket.async_receive_from(asio::buffer(receive_area), sender,
                                                                   asio::redirect_error(asio::use_awaitable, ec));
            if (stopping || ec == asio::error::operation_aborted || !udp_socket.is_open())
                co_return;
            if (ec) // a reset report or a datagram cut short: the next one counts
                continue;
            // One datagram that cannot be handled (no memory, no randomness) must
            // not end the receiving for every other guest.
            guarded("datagram", [&] {
                core.on_datagram(std::string_view(receive_area.data(), std::min(n, request_area)),
                                 to_peer(sender.address(), sender.port()), std::chrono::steady_clock::now(), *this);
            });
        }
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
            guarded("upkeep", [&] { core.tick(std::chrono::steady_clock::now(), *this); });
        }
    }

    asio::io_context& io;
    relay_core core;
    tcp::acceptor acceptor;
    udp::socket udp_socket;
    asio::steady_timer timer;
    std::vector<char> receive_area;
    connection_list connections; ///< open ones, oldest first; closed by stop()
    std::size_t active_connections = 0; ///< those still counted (a closed one is not, while it winds up)
    std::unordered_map<peer, std::size_t, peer_hash> connections_from; ///< by address key
    bool v4 = true;
    std::uint16_t bound_port = 0;
    bool stopping = false;
    std::uint64_t send_drops = 0;
};

relay_server::relay_server(asio::io_context& io, relay_options options)
    : self(std::make_unique<impl>(io, std::move(options)))
{
}

relay_server::~relay_server() = default;

void relay_server::start()
{
    self->spawn(self->accept_loop());
    self->spawn(self->receive_loop());
    self->spawn(self->upkeep());
    const relay_options& o = self->core.settings();
    if (self->core.log)
        self->core.log(fmt::format("listening on {}:{} (TCP and UDP), path {}", o.address, port(), o.path));
}

void relay_server::stop()
{
    if (self->stopping)
        return;
    self->stopping = true;
    error_code ec;
    self->acceptor.close(ec);
    self->udp_socket.close(ec);
    self->timer.cancel();
    for (impl::open_connection& c : self->connections)
        c.stream.socket().close(ec);
    const relay_counters& c = self->core.counters();
    if (self->core.log)
        self->core.log(fmt::format("stopped: {} sessions open, {} opened, {} TCP requests, {} datagrams in, "
                                   "{} chunks out, {} malformed, {} refused, {} rate-limited",
                                   self->core.session_count(), c.sessions_opened, c.tcp_requests, c.datagrams,
                                   c.chunks, c.malformed, c.refused, c.rate_limited));
}

std::uint16_t relay_server::port() const
{
    return self->bound_port;
}

relay_core& relay_server::core()
{
    return self->core;
}

std::uint64_t relay_server::send_drops() const
{
    return self->send_drops;
}

} // namespace relay
