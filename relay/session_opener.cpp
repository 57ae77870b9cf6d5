/*
 * Creates a session on a relay with one TCP request, adds each member with one UDP request, and
 * turns the result into shell commands. open_session owns an io_context and pumps it through
 * run_bounded, whose done flag is set by the completion handlers. The start must finish before any
 * join is sent, because its answer supplies the handle that every join carries.
 * print_command_lines does no networking and reads only the filled opened_session.
 */
#include "relay/session_opener.h"

#include "relay/request.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>

#include <functional>
#include <stdexcept>

namespace relay
{

namespace asio = boost::asio;
namespace json = boost::json;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace
{

struct relay_address
{
    std::string scheme, host, path;
    std::uint16_t port = 0;
};

// Throws when the text does not parse as an absolute URI, so callers get a filled scheme and need
// no error check.
relay_address read_relay_url(const std::string& url)
{
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed)
        throw std::runtime_error("relay: not a relay URL: " + url);
    relay_address a;
    a.scheme = parsed->scheme();
    a.host = parsed->host();
    a.path = parsed->path();
    a.port = parsed->port_number();
    if (a.port == 0)
        a.port = a.scheme == "http" ? 80 : a.scheme == "https" ? 443 : 0;
    return a;
}

// Runs the I/O context until the operation that set done finishes or the
// time is up; a late operation is cancelled by closing its socket.
template <typename Socket>
void run_bounded(asio::io_context& io, Socket& socket, const bool& done, std::chrono::milliseconds timeout,
                 const char* what)
{
    // A context that has run out of work stays stopped, and run_for would then return at once. The
    // same context serves the start and all joins, so it is reset before each run.
    io.restart();
    io.run_for(timeout);
    if (!done)
    {
        // Closing completes the pending operation with an error. Its handlers hold references to
        // the caller's locals, so the context runs until they are finished before the exception
        // unwinds those locals.
        error_code ignored;
        socket.close(ignored);
        io.restart();
        io.run();
        throw std::runtime_error(fmt::format("relay: no answer to {} within {} ms", what, timeout.count()));
    }
}

// A parse error, a root that is not an object, an absent key and a value that is not a string all
// give an empty string, so callers test only for empty.
std::string json_string_member(std::string_view body, const char* key)
{
    error_code ec;
    json::value root = json::parse(body, ec);
    if (ec || !root.is_object())
        return {};
    const json::value* value = root.get_object().if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : std::string();
}

// Status 200 and the value of one header line of an answer; empty when absent.
std::string header_value(std::string_view header, std::string_view name)
{
    // The leading line break ties the name to the start of a line, so it cannot match inside
    // another header's value. The match is case-sensitive and expects exactly one space after the
    // colon.
    std::string needle = fmt::format("\r\n{}: ", name);
    std::size_t at = header.find(needle);
    if (at == header.npos)
        return {};
    std::size_t begin = at + needle.size();
    // When no line break follows, find gives npos and substr clamps the huge length, so the value
    // runs to the end of the header.
    return std::string(header.substr(begin, header.find("\r\n", begin) - begin));
}

// Text made only of the listed characters, or empty, is returned bare. Anything else goes in
// single quotes, where a quote cannot be escaped, so each one closes the string, adds \' and
// reopens it: a'b becomes 'a'\''b'.
std::string shell_word(const std::string& text)
{
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=./:?") ==
        std::string::npos)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

opened_session open_session(const std::string& relay_url, std::size_t members, std::chrono::milliseconds timeout)
{
    relay_address where = read_relay_url(relay_url);
    asio::io_context io;
    opened_session session;
    session.relay_url = relay_url;

    // "start": the lobby's request, byte for byte.
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(where.host, std::to_string(where.port));
    tcp::socket socket(io);
    // The path is joined to "server" without a separator, so it must end in a slash: /mp/ gives
    // /mp/server.
    std::string request = fmt::format("GET {}server HTTP/1.1\r\nHost: {}:{}\r\nMP-COMMAND: start\r\n"
                                      "Content-Length: 0\r\n\r\n",
                                      where.path, where.host, where.port);
    std::string answer;
    bool done = false;
    error_code failure;
    // The nested handlers run in turn inside run_bounded and capture by reference, so request,
    // answer, done and failure must stay alive until it returns. Each way out of the chain sets
    // done; otherwise a plain connect error would be reported as a timeout.
    asio::async_connect(socket, endpoints, [&](error_code ec, const tcp::endpoint&) {
        if (ec)
        {
            failure = ec;
            done = true;
            return;
        }
        asio::async_write(socket, asio::buffer(request), [&](error_code ec, std::size_t) {
            if (ec)
            {
                failure = ec;
                done = true;
                return;
            }
            asio::async_read(socket, asio::dynamic_buffer(answer, 1023), [&](error_code ec, std::size_t) {
                // The read normally ends when the relay closes the connection, so eof counts as
                // success. It also ends, without an error, once answer holds 1023 bytes.
                if (ec != asio::error::eof)
                    failure = ec;
                done = true;
            });
        });
    });
    run_bounded(io, socket, done, timeout, "start");
    if (failure)
        throw std::runtime_error(fmt::format("relay: start at {} failed: {}", relay_url, failure.message()));

    // A header end of 0 is taken as no complete header. The error below quotes the answer's first
    // line only, or all of it when it has no carriage return.
    std::size_t header_end = find_header_end(answer);
    std::string_view header = std::string_view(answer).substr(0, header_end);
    if (header_end == 0 || !header.starts_with("HTTP/1.1 200"))
        throw std::runtime_error("relay: start refused: " + answer.substr(0, answer.find('\r')));
    session.handle = header_value(header, "KVX-HANDLE");
    session.auth = json_string_member(std::string_view(answer).substr(header_end), "auth");
    if (session.handle.empty() || session.auth.empty())
        throw std::runtime_error("relay: the start answer holds no session");
    session.invite_url =
        fmt::format("{}://{}:{}{}?{}", where.scheme, where.host, where.port, where.path, session.handle);

    // "join" per member, one at a time, so that member ids come back in order.
    // The members are for players on other machines: MP-BIND asks the relay to
    // bind each to the address of its first poll rather than to ours.
    udp::resolver udp_resolver(io);
    // Resolved for IPv4 only, to match the family of the guest socket. This endpoint also serves
    // below to recognise the relay's answers.
    udp::endpoint relay = *udp_resolver.resolve(udp::v4(), where.host, std::to_string(where.port)).begin();
    udp::socket guest(io, udp::endpoint(udp::v4(), 0));
    std::vector<char> area(65536);
    for (std::size_t i = 1; i <= members; ++i)
    {
        std::string body = json::serialize(json::object{{"nickname", fmt::format("Player {}", i)}});
        std::string join = fmt::format("POST {}client HTTP/1.1\r\nHost: {}:{}\r\nMP-SERVERID: {}\r\n"
                                       "MP-COMMAND: join\r\nMP-BIND: first-poll\r\nContent-Length: {}\r\n\r\n{}",
                                       where.path, where.host, where.port, session.handle, body.size(), body);
        // Sending before the receive is started loses nothing, as an early answer waits in the
        // socket's buffer. The join is sent once, so if it or its answer is lost, run_bounded
        // throws.
        guest.send_to(asio::buffer(join), relay);
        std::string member_id;
        done = false;
        udp::endpoint sender;
        // A std::function lets the handler name itself and start the next receive. It captures its
        // own variable by reference, so that variable has to outlive every receive; run_bounded
        // returns or throws only after the last one is done.
        std::function<void(error_code, std::size_t)> on_datagram = [&](error_code ec, std::size_t n) {
            std::string_view datagram(area.data(), ec ? 0 : n);
            std::size_t end = find_header_end(datagram);
            // Only a join answer from the relay's own endpoint ends the wait. One without a
            // memberId still sets done, and the empty id is reported after the loop has stopped.
            if (!ec && sender == relay && end && header_value(datagram.substr(0, end), "MP-CONTENT") == "join")
            {
                member_id = json_string_member(datagram.substr(end), "memberId");
                done = true;
                return;
            }
            // The socket was closed on timeout. Starting another receive here would keep the final
            // io.run() in run_bounded from ending; other errors just wait on within the same time
            // limit.
            if (ec == asio::error::operation_aborted)
                return;
            guest.async_receive_from(asio::buffer(area), sender, on_datagram); // a roster or stray datagram
        };
        guest.async_receive_from(asio::buffer(area), sender, on_datagram);
        run_bounded(io, guest, done, timeout, "join");
        if (member_id.empty())
            throw std::runtime_error("relay: the join answer holds no member id");
        session.member_ids.push_back(member_id);
    }
    return session;
}

void print_command_lines(const opened_session& s, const std::string& map, std::ostream& out)
{
    std::size_t n = s.member_ids.size();
    out << fmt::format("Session {} on {} with {} member(s). Run each line in its own terminal, "
                       "in the run folder, host first:\n\n",
                       s.handle, s.relay_url, n);
    std::string host = fmt::format("./orvandel --serverUrl={} --serverId={} --serverAuth={} --map={} --members={}",
                                   shell_word(s.relay_url), s.handle, s.auth, shell_word(map), n);
    // The host plays as the first member, so id 0 goes on its line and the loop below starts at 1:
    // three ids give the host line, then players 2 and 3. Without members only the host and
    // watcher lines are printed.
    if (n > 0)
        host += fmt::format(" --inviteUrl={} --memberId={}", shell_word(s.invite_url), s.member_ids[0]);
    out << "# host" << (n > 0 ? ", player 1" : "") << "\n" << host << "\n";
    // A guest given the map sizes its window to the host's field (it builds
    // nothing from it); without one it keeps the 13 by 14 default and shows
    // only that part of a larger field.
    const std::string guest_map = map.empty() ? "" : " --map=" + shell_word(map);
    for (std::size_t i = 1; i < n; ++i)
        out << fmt::format("# player {}\n./orvandel --inviteUrl={} --memberId={}{}\n", i + 1, shell_word(s.invite_url),
                           s.member_ids[i], guest_map);
    out << fmt::format("# watcher (any number)\n./orvandel --inviteUrl={}{}\n", shell_word(s.invite_url), guest_map);
}

} // namespace relay
