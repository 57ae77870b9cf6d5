#include "multiplayer/multiplayer_server.h"

#include "multiplayer/answer_pattern.h"
#include "multiplayer/bounded_run.h"
#include "multiplayer/json_storage.h"
#include "multiplayer/relay_link_error.h"
#include "multiplayer/relay_requests.h"
#include "multiplayer/relay_url.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/value.hpp>
#include <fmt/format.h>
#include <lz4.h>

#include <algorithm>
#include <cstring>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace
{
constexpr std::size_t start_area_size = 1024;
constexpr std::size_t largest_state = 65535;
} // namespace

struct multiplayer_server::link
{
    asio::io_context io;
    tcp::resolver resolver{io};
    tcp::resolver::results_type endpoints;
    /// The endpoint of the first connection that succeeded; unspecified until then.
    tcp::endpoint cached_endpoint{asio::ip::address_v4::any(), 0};
    tcp::socket socket{io};

    bool endpoint_cached() const { return !cached_endpoint.address().is_unspecified() || cached_endpoint.port() != 0; }

    void close()
    {
        error_code ignored;
        socket.close(ignored);
    }

    /// One operation on this link's socket, bounded as every wait on the relay is.
    template <typename Start>
    error_code run_bounded(std::chrono::steady_clock::time_point deadline, Start start,
                           std::size_t* transferred = nullptr)
    {
        return ::run_bounded(
            io, deadline, start, [this] { close(); }, transferred);
    }
};

multiplayer_server::multiplayer_server(const std::string& url)
    : net(std::make_unique<link>()), ping_buffer(std::make_unique<char[]>(area_size)),
      stop_buffer(std::make_unique<char[]>(area_size)), ping_json(std::make_unique<json_storage>())
{
    // A URL without a host (or one that does not parse) would resolve to this
    // machine and cost every step a failed connection; it is refused instead.
    relay_url parts = relay_url::read(url);
    scheme = std::move(parts.scheme);
    host = std::move(parts.host);
    port = parts.port;
    path = std::move(parts.path);

    error_code error;
    net->endpoints = net->resolver.resolve(host, std::to_string(port), tcp::resolver::flags(), error);
    if (error)
        throw relay_link_error::unresolved(error, host);
}

multiplayer_server::~multiplayer_server()
{
    net->io.stop();
}

std::size_t multiplayer_server::format_ping_request(char* area, std::size_t capacity,
                                                    std::uint64_t content_length) const
{
    return ::format_ping_request(area, capacity, {path, host, port}, handle, auth, content_length).written;
}

std::chrono::steady_clock::duration multiplayer_server::wait_bound() const
{
    return contact.wait_bound(request_timeout, probe_timeout);
}

void multiplayer_server::note_wait(const error_code& error)
{
    if (error == asio::error::timed_out)
        contact.ran_out(std::chrono::steady_clock::now());
}

bool multiplayer_server::ensure_connected()
{
    last_answered = false;
    const auto now = std::chrono::steady_clock::now();
    if (!contact.may_send(now, probe_interval))
        return false;
    request_began = now;

    tcp::socket& socket = net->socket;
    error_code error;
    const auto connect = [&](const tcp::endpoint& endpoint) {
        const auto deadline = std::chrono::steady_clock::now() + wait_bound();
        const error_code outcome =
            net->run_bounded(deadline, [&](auto handler) { socket.async_connect(endpoint, handler); });
        if (!outcome)
            return true;
        note_wait(outcome);
        net->close();
        return false;
    };

    if (!net->endpoint_cached())
    {
        net->close();
        socket.open(tcp::v4(), error);
        if (error)
            throw relay_link_error::failed(error, "cannot open a TCP socket for the relay");
        for (const auto& entry : net->endpoints)
        {
            const tcp::endpoint endpoint = entry.endpoint();
            net->close();
            socket.open(endpoint.protocol(), error);
            if (error)
                continue;
            if (connect(endpoint))
            {
                net->cached_endpoint = endpoint;
                return true;
            }
        }
        net->close();
        return false;
    }

    net->close();
    socket.open(net->cached_endpoint.protocol(), error);
    if (error)
        return false;
    return connect(net->cached_endpoint);
}

std::ptrdiff_t multiplayer_server::round_trip(const char* request, std::size_t size, char* answer, std::size_t capacity)
{
    // Writing the request and reading its answer share one deadline, so a
    // relay that accepts and then stays silent costs one bounded wait.
    const auto deadline = std::chrono::steady_clock::now() + wait_bound();
    if (const error_code error = net->run_bounded(
            deadline, [&](auto handler) { asio::async_write(net->socket, asio::buffer(request, size), handler); }))
    {
        note_wait(error);
        net->close();
        return -1;
    }
    std::size_t used = 0;
    // An answer that reaches the area's size is not valid traffic; reading
    // stops there and the answer is dropped.
    while (used < capacity)
    {
        std::size_t count = 0;
        const error_code error = net->run_bounded(
            deadline,
            [&](auto handler) { net->socket.async_read_some(asio::buffer(answer + used, capacity - used), handler); },
            &count);
        used += count;
        if (error == asio::error::eof)
        {
            last_answered = true;
            contact.answered(std::chrono::steady_clock::now() - request_began);
            return static_cast<std::ptrdiff_t>(used);
        }
        if (error)
        {
            note_wait(error);
            break;
        }
    }
    net->close();
    return -1;
}

void multiplayer_server::finish_connection()
{
    error_code ignored;
    net->socket.shutdown(tcp::socket::shutdown_both, ignored);
    net->close();
}

void multiplayer_server::ping(byte_view state)
{
    if (!ensure_connected())
        return;
    char* area = ping_buffer.get();
    const request_address to{path, host, port};
    // The header is longest with the largest Content-Length; a header that
    // cannot fit even then would be cut, and a cut request is not sent.
    const std::size_t header_room = ::format_ping_request(area, 0, to, handle, auth, area_size).needed;
    if (header_room >= area_size)
    {
        finish_connection();
        return;
    }

    // Compress first into the tail, because the header carries the block's
    // length; then write the header and close the gap. Where the worst-case
    // block would reach into the header's room, the block must fit in what is
    // left or the ping goes without state, as it does for a state larger than
    // a state buffer can be.
    std::size_t block = 0;
    std::size_t block_start = area_size;
    if (state.size > 0 && state.data != nullptr && static_cast<std::size_t>(state.size) <= largest_state)
    {
        const int size = static_cast<int>(state.size);
        const auto bound = static_cast<std::size_t>(LZ4_compressBound(size));
        block_start = std::max(area_size - std::min(bound, area_size), header_room);
        const int compressed = compressor.compress(reinterpret_cast<const char*>(state.data), size, area + block_start,
                                                   static_cast<int>(area_size - block_start));
        block = compressed > 0 ? static_cast<std::size_t>(compressed) : 0;
    }
    const std::size_t header = ::format_ping_request(area, area_size, to, handle, auth, block).written;
    if (block > 0)
        std::memmove(area + header, area + block_start, block);

    const std::ptrdiff_t length = round_trip(area, header + block, area, area_size);
    if (length < 0)
        return;

    read_ping_answer(std::string_view(area, static_cast<std::size_t>(length)));
    finish_connection();
}

void multiplayer_server::read_ping_answer(std::string_view answer)
{
    const std::size_t header_end = answer_header_end(answer);
    if (answer.size() < 4 || header_end == std::string_view::npos)
        return;
    std::uint32_t status = 0, content_length = 0;
    char reason[64] = {};
    char content[20] = {};
    const answer_field fields[] = {answer_field::of(status), answer_field::of(reason), answer_field::of(content),
                                   answer_field::of(content_length)};
    const std::string_view body = answer.substr(header_end + 4);
    if (read_answer(answer.substr(0, header_end), answer_patterns::ping, fields) < 1 || status != 200 || body.empty())
        return;
    const boost::json::value* root = ping_json->parse(body);
    if (root == nullptr || std::strcmp(content, "ping") != 0)
        return;
    try
    {
        read_members(*root);
        read_inputs(*root);
    }
    catch (const std::exception&)
    {
        // An answer of the wrong shape is dropped; a roster read before the
        // inputs failed stays.
    }
}

void multiplayer_server::stop()
{
    if (stop_sent)
        return;
    if (!ensure_connected())
        return;
    stop_sent = true;
    char* area = stop_buffer.get();
    const request_size request = format_stop_request(area, area_size, {path, host, port}, handle, auth);
    if (!request.fits())
    {
        net->close();
        return;
    }
    // The answer is read to the end and not looked at.
    if (round_trip(area, request.written, area, area_size) >= 0)
        finish_connection();
}

std::string multiplayer_server::start()
{
    if (!ensure_connected())
        return {};
    char request[start_area_size];
    const request_size written = format_start_request(request, sizeof request, {path, host, port});
    if (!written.fits())
    {
        net->close();
        return {};
    }
    // A usable reply is shorter than its area.
    char reply[start_area_size];
    const std::ptrdiff_t length = round_trip(request, written.written, reply, sizeof reply);
    if (length < 0)
        return {};

    const std::string invitation = read_start_answer(std::string_view(reply, static_cast<std::size_t>(length)));
    finish_connection();
    return invitation;
}

std::string multiplayer_server::read_start_answer(std::string_view answer)
{
    const std::size_t header_end = answer_header_end(answer);
    if (answer.size() < 4 || header_end == std::string_view::npos)
        return {};
    std::uint32_t status = 0, content_length = 0;
    char reason[64] = {};
    char session[20] = {};
    char content[20] = {};
    const answer_field fields[] = {answer_field::of(status), answer_field::of(reason), answer_field::of(session),
                                   answer_field::of(content), answer_field::of(content_length)};
    if (read_answer(answer.substr(0, header_end), answer_patterns::start, fields) < 1 || status != 200)
        return {};
    if (!start_json)
        start_json = std::make_unique<json_storage>();
    const boost::json::value* root = start_json->parse(answer.substr(header_end + 4));
    if (root == nullptr || std::strcmp(content, "auth") != 0)
        return {};
    // The handle is taken before the body's shape is looked at, so a body
    // without a usable "auth" still leaves the new handle stored.
    handle = session;
    const boost::json::object* object = root->if_object();
    const boost::json::value* value = object != nullptr ? object->if_contains("auth") : nullptr;
    if (value == nullptr || !value->is_string())
        return {};
    const std::string_view text(value->get_string().data(), value->get_string().size());
    auth.assign(text.substr(0, text.find('\0')));
    return fmt::format("{}://{}:{}{}?{}", scheme, host, port, path, handle);
}
