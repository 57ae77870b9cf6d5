#include "relay/opener/session_opener.h"

#include "multiplayer/bounded_run.h"
#include "multiplayer/multiplayer.h"
#include "multiplayer/multiplayer_server.h"
#include "multiplayer/relay_link_error.h"
#include "multiplayer/relay_requests.h"
#include "multiplayer/state_assembler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace relay
{

namespace asio = boost::asio;
using boost::system::error_code;
using udp = asio::ip::udp;

namespace
{

constexpr std::size_t request_area_size = 65535;
constexpr std::size_t record_overhead = 9; // a receive record's length before the datagram and zero byte after it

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

// The lobby host's own link: the URL is read, checked and resolved as the
// game reads a --serverUrl, and a refusal says so in the link's words.
std::unique_ptr<multiplayer_server> host_link(const std::string& url, std::chrono::milliseconds timeout)
{
    try
    {
        auto host = std::make_unique<multiplayer_server>(url);
        host->request_timeout = timeout;
        return host;
    }
    catch (const relay_link_error& error)
    {
        throw relay_link_error(error, "relay");
    }
}

// Joins the members one at a time, so that their ids come back in order, and
// reads each answer with the guest link's own reader. The members are for
// players on other machines: each join asks the relay to bind its member to
// the address of its first poll rather than to ours, with the session's
// authorisation as the proof that the session's opener asks.
class member_joiner
{
public:
    member_joiner(const multiplayer_server& host, std::chrono::milliseconds timeout)
        : host(host), timeout(timeout), request(request_area_size), area(request_area_size + record_overhead)
    {
        error_code error;
        udp::resolver resolver(io);
        const auto results =
            resolver.resolve(udp::v4(), host.host, std::to_string(host.port), udp::resolver::address_configured, error);
        if (error)
            throw relay_link_error(relay_link_error::unresolved(error, host.host), "relay");
        relay_endpoint = results.begin()->endpoint();
        socket.open(udp::v4(), error);
        if (!error)
            socket.bind(udp::endpoint(udp::v4(), 0), error);
        if (error)
            throw relay_link_error(relay_link_error::failed(error, "cannot open a UDP socket for the relay"), "relay");
    }

    std::string join(const std::string& nickname)
    {
        const std::string body = boost::json::serialize(boost::json::object{{"nickname", nickname}});
        const request_size size = format_deferred_join_request(
            request.data(), request.size(), {host.path, host.host, host.port}, host.handle, host.auth, body);
        error_code error;
        if (size.fits())
            socket.send_to(asio::buffer(request.data(), size.written), relay_endpoint, 0, error);
        if (!size.fits() || error)
            throw std::runtime_error(fmt::format("relay: the join of {:?} could not be sent{}", nickname,
                                                 error ? ": " + error.message() : std::string()));

        std::string member_id;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (member_id.empty())
        {
            udp::endpoint sender;
            std::size_t n = 0;
            error = run_bounded(
                io, deadline,
                [&](auto handler) {
                    socket.async_receive_from(asio::buffer(area.data() + 8, area.size() - record_overhead), sender,
                                              handler);
                },
                [&] {
                    error_code ignored;
                    socket.close(ignored);
                },
                &n);
            if (error == asio::error::timed_out)
                throw std::runtime_error(
                    fmt::format("relay: no answer to the join of {:?} within {} ms", nickname, timeout.count()));
            if (error)
                throw std::runtime_error(fmt::format("relay: the answer to the join of {:?} could not be read: {}",
                                                     nickname, error.message()));
            // Only the relay's datagrams count, as for the guest's link; rosters pass by.
            if (n == 0 || sender != relay_endpoint)
                continue;
            const std::uint64_t length = n;
            std::memcpy(area.data(), &length, sizeof length);
            area[8 + n] = 0;
            reader.walk(area.data(), n + record_overhead, roster, member_id);
            if (member_id.empty() && reader.last_status != 200)
                throw std::runtime_error(
                    fmt::format("relay: the join of {:?} was refused with status {}", nickname, reader.last_status));
        }
        return member_id;
    }

private:
    const multiplayer_server& host;
    std::chrono::milliseconds timeout;
    asio::io_context io;
    udp::socket socket{io};
    udp::endpoint relay_endpoint;
    std::vector<char> request;
    std::vector<std::uint8_t> area; ///< one receive record: length, datagram, zero byte
    state_assembler reader;
    multiplayer roster; ///< where the rosters sent meanwhile go; nobody reads them
};

} // namespace

opened_session open_session(const std::string& url, std::size_t members, std::chrono::milliseconds timeout)
{
    opened_session session;
    session.relay_url = url;
    const std::unique_ptr<multiplayer_server> host = host_link(url, timeout);
    session.invite_url = host->start();
    if (session.invite_url.empty())
        throw std::runtime_error(fmt::format("relay: start at {} failed: {}", url,
                                             host->answered() ? std::string("its answer opened no session")
                                             : host->in_contact()
                                                 ? std::string("no relay took the connection, or it cut the request")
                                                 : fmt::format("no answer within {} ms", timeout.count())));
    session.handle = host->handle;
    session.auth = host->auth;

    member_joiner joiner(*host, timeout);
    for (std::size_t i = 1; i <= members; ++i)
        session.member_ids.push_back(joiner.join(fmt::format("Player {}", i)));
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
    if (n > 0)
        host += fmt::format(" --inviteUrl={} --memberId={}", shell_word(s.invite_url), s.member_ids[0]);
    out << "# host" << (n > 0 ? ", player 1" : "") << "\n" << host << "\n";
    // A guest takes its field from the host's first picture either way (it
    // builds nothing from the map); given the map, its window opens at the
    // field's size instead of changing size when that picture comes.
    const std::string guest_map = map.empty() ? "" : " --map=" + shell_word(map);
    for (std::size_t i = 1; i < n; ++i)
        out << fmt::format("# player {}\n./orvandel --inviteUrl={} --memberId={}{}\n", i + 1, shell_word(s.invite_url),
                           s.member_ids[i], guest_map);
    out << fmt::format("# watcher (any number)\n./orvandel --inviteUrl={}{}\n", shell_word(s.invite_url), guest_map);
}

} // namespace relay
