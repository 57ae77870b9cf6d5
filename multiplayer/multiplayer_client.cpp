#include "multiplayer/multiplayer_client.h"

#include "multiplayer/relay_link_error.h"
#include "multiplayer/relay_requests.h"
#include "multiplayer/relay_url.h"
#include "multiplayer/state_assembler.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace asio = boost::asio;
using udp = asio::ip::udp;
using boost::system::error_code;

namespace
{
constexpr std::size_t request_area_size = 65535;
constexpr std::size_t key_state_size = 32;

std::uint64_t steady_nanoseconds()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A fresh IPv4 socket on the any-address and a port of the system's choice.
void open_bound(udp::socket& socket)
{
    error_code error;
    socket.open(udp::v4(), error);
    if (error)
        throw relay_link_error::failed(error, "cannot open a UDP socket for the relay");
    socket.set_option(asio::socket_base::reuse_address(true), error);
    if (error)
        throw relay_link_error::failed(error, "cannot set up a UDP socket for the relay");
    socket.bind(udp::endpoint(asio::ip::address_v4::any(), 0), error);
    if (error)
        throw relay_link_error::failed(error, "cannot bind a UDP socket for the relay");
    // Unconnected datagram sockets here never report connection resets, so a
    // reset cannot stop the receiving; there is nothing to switch off.
}
} // namespace

struct multiplayer_client::link
{
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    udp::socket socket{io};
    udp::endpoint relay_endpoint;
    udp::endpoint sender_endpoint;
    bool closing = false;    ///< set by the destructor: no receive is posted again
    bool armed_full = false; ///< the outstanding receive was posted with no room
    std::thread thread;
};

multiplayer_client::multiplayer_client(const std::string& invite_url, const std::string& member_id)
    : state_records(8), member_id(member_id), net(std::make_unique<link>()),
      assembler(std::make_unique<state_assembler>()), udp_request_buffer(std::make_unique<char[]>(request_area_size))
{
    open_bound(net->socket);

    // An invitation without a host (or one that does not parse) would resolve
    // to this machine: the guest would then poll nobody, silently. It is
    // refused instead.
    relay_url parts = relay_url::read(invite_url);
    scheme = std::move(parts.scheme);
    host = std::move(parts.host);
    port = parts.port;
    path = std::move(parts.path);
    server_id = std::move(parts.query);

    error_code error;
    udp::resolver resolver(net->io);
    const udp::resolver::results_type results =
        resolver.resolve(udp::v4(), host, std::to_string(port), udp::resolver::address_configured, error);
    if (error)
        throw relay_link_error::unresolved(error, host);
    net->relay_endpoint = results.begin()->endpoint();

    buffer_a = std::make_unique<std::uint8_t[]>(rx_capacity);
    buffer_b = std::make_unique<std::uint8_t[]>(rx_capacity);
    rx_current = buffer_a.get();
    rx_other = buffer_b.get();

    arm_receive();
    net->thread = std::thread([this] { net->io.run(); });
}

multiplayer_client::~multiplayer_client()
{
    {
        std::lock_guard lock(rx_lock);
        net->closing = true;
        error_code ignored;
        net->socket.close(ignored);
    }
    net->work.reset();
    net->io.stop();
    if (net->thread.joinable())
        net->thread.join();
}

std::uint64_t multiplayer_client::last_status() const
{
    return assembler->last_status;
}

std::string multiplayer_client::unknown_session_notice()
{
    if (told_unknown_session || last_status() != 404)
        return {};
    told_unknown_session = true;
    return fmt::format("the relay at {}://{}:{}{} does not know the session \"{}\" (it has ended, or the "
                       "invitation is mistyped)",
                       scheme, host, port, path, server_id);
}

chunk_slot* multiplayer_client::find_chunk_slot(std::uint64_t id)
{
    return assembler->find_chunk_slot(id);
}

void multiplayer_client::arm_receive()
{
    if (net->closing)
        return;
    std::uint8_t* area = rx_current;
    const std::uint64_t offset = rx_used;
    // Room for the length before the payload and the zero byte after it.
    const std::size_t room = rx_capacity > offset + 9 ? static_cast<std::size_t>(rx_capacity - offset - 9) : 0;
    std::uint8_t* into = room > 0 ? area + offset + 8 : area;
    net->armed_full = room == 0;
    net->socket.async_receive_from(
        asio::buffer(into, room), net->sender_endpoint,
        [this, area, offset](const error_code& error, std::size_t n) { append_datagram(error, n, area, offset); });
}

void multiplayer_client::append_datagram(const boost::system::error_code& error, std::size_t n, std::uint8_t* area,
                                         std::uint64_t offset)
{
    std::lock_guard lock(rx_lock);
    // Only the relay's datagrams are stored; anything else is dropped unread.
    if (n == 0 || net->sender_endpoint == net->relay_endpoint)
    {
        if (n != 0)
        {
            const std::uint64_t length = n;
            std::memcpy(area + offset, &length, sizeof length);
            // A hand-over happened while the receive was outstanding: the
            // record joins the area that is current now.
            if (area != rx_current || offset != rx_used)
                std::memmove(rx_current + rx_used, area + offset, n + 8);
            rx_used += n + 8;
            rx_current[rx_used] = 0;
            rx_used += 1;
        }
        if (!error && n == 0)
            ++rx_overflow;
        rx_bytes += n;
    }
    arm_receive();
}

std::size_t multiplayer_client::send_datagram(const std::uint8_t* data, std::size_t size)
{
    std::lock_guard lock(rx_lock);
    error_code error;
    const std::size_t sent = net->socket.send_to(asio::buffer(data, size), net->relay_endpoint, 0, error);
    if (!error)
        return sent;
    // The next poll goes out from a fresh socket on a new local port; closing
    // the old one aborts its receive, whose completion re-arms on the new one.
    udp::socket fresh(net->io);
    open_bound(fresh);
    error_code ignored;
    net->socket.close(ignored);
    net->socket = std::move(fresh);
    return 0;
}

byte_view& multiplayer_client::exchange(byte_view& result, const DirectX::Keyboard::State& keys)
{
    return run_exchange(result, keys.bytes.data());
}

byte_view& multiplayer_client::exchange(byte_view& result)
{
    return run_exchange(result, nullptr);
}

byte_view& multiplayer_client::run_exchange(byte_view& result, const std::uint8_t* keys)
{
    std::uint64_t used = 0, received = 0, lost = 0;
    {
        std::lock_guard lock(rx_lock);
        std::swap(rx_current, rx_other);
        used = std::exchange(rx_used, 0);
        received = std::exchange(rx_bytes, 0);
        lost = std::exchange(rx_overflow, 0);
        // A receive posted into a full area would lose the first datagram of
        // the new period too; cancelled, it is posted again into the empty area.
        if (net->armed_full)
        {
            error_code ignored;
            net->socket.cancel(ignored);
        }
    }

    const state_assembler::walk_result walked = assembler->walk(rx_other, used, *this, member_id);
    bytes_received += received;
    overflow += lost;
    packets += walked.passed;
    frames += 1;

    std::ptrdiff_t size = 0;
    if (walked.completed != nullptr)
    {
        const auto elapsed = static_cast<std::int64_t>(steady_nanoseconds() - walked.completed->send_time);
        ping_ms.store(static_cast<std::uint64_t>(elapsed / 1000000));
        size = assembler->decompress(*walked.completed);
        frames_with_state += 1;
    }
    else
    {
        frames_without_state += 1;
    }

    const std::size_t body = keys != nullptr && !member_id.empty() ? key_state_size : 0;
    ++request_id;
    char* area = udp_request_buffer.get();
    // A view, not a std::string: a copy of a relay's 16-character id would
    // cost an allocation every step.
    const std::string_view member = member_id.empty() ? std::string_view("guest") : std::string_view(member_id);
    const request_size header =
        format_udp_request(area, request_area_size, {path, host, port}, request_id, server_id, member, body);
    // A poll that would not fit its area is not sent at all rather than cut.
    const bool fits = header.fits() && header.written + body <= request_area_size;
    if (fits && body > 0)
        std::memcpy(area + header.written, keys, body);

    const std::uint64_t status = assembler->last_status;
    if (fits && (status == 0 || status == 200))
    {
        if (chunk_slot* slot = assembler->find_chunk_slot(request_id))
            slot->send_time = steady_nanoseconds();
        bytes_sent += send_datagram(reinterpret_cast<const std::uint8_t*>(area), header.written + body);
    }

    result.size = size;
    result.data = assembler->state();
    return result;
}

void multiplayer_client::join(const std::string& nickname)
{
    boost::json::object body;
    body["nickname"] = nickname;
    const std::string text = boost::json::serialize(body);
    if (!join_request_buffer)
        join_request_buffer = std::make_unique<char[]>(request_area_size);
    const request_size request =
        format_join_request(join_request_buffer.get(), request_area_size, {path, host, port}, server_id, text);
    // A request cut short would carry a Content-Length that lies; it is not sent.
    if (request.fits())
        send_datagram(reinterpret_cast<const std::uint8_t*>(join_request_buffer.get()), request.written);
}
