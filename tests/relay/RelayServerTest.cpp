#include "RawSockets.h"
#include "RelayWire.h"
#include "tests/support/relay_thread.h"
#include "tests/fixtures/Eventually.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <netinet/tcp.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace relay_wire;
using namespace std::chrono_literals;

using namespace relay;

namespace
{

relay_options test_options()
{
    relay_options o;
    o.port = 0;
    o.quiet = true;
    // Short enough for the silent-client case, long enough that a loaded
    // machine never cuts off a request that is on its way.
    o.request_timeout = 2000ms;
    return o;
}

struct session
{
    std::string handle, auth;
};

session start(std::uint16_t port)
{
    auto bytes = raw::exchange(port, start_request());
    auto a = read_answer(bytes.value_or(""));
    if (!a || a->status != 200)
        return {};
    return {a->field("KVX-HANDLE").value_or(""), boost::json::parse(a->body).at("auth").as_string().c_str()};
}

std::optional<answer> tcp(std::uint16_t port, std::string_view request)
{
    auto bytes = raw::exchange(port, request);
    return bytes ? read_answer(*bytes) : std::nullopt;
}

/// The chunks of a state of size bytes answering poll udpid, put together;
/// nullopt when they stop coming first.
std::optional<std::string> receive_state(raw::udp_socket& guest, std::size_t size, std::uint64_t udpid)
{
    std::string assembled(size, '\0');
    std::size_t received = 0;
    while (received < size)
    {
        auto datagram = guest.receive();
        if (!datagram)
            return std::nullopt;
        auto chunk = read_answer(*datagram).value();
        if (chunk.field("MP-CONTENT") != "chunk")
            continue; // a roster datagram may come in between
        EXPECT_EQ(chunk.number("MP-UDPID"), udpid);
        std::copy(chunk.body.begin(), chunk.body.end(), assembled.begin() + static_cast<long>(chunk.number("MP-POS")));
        received += chunk.body.size();
    }
    EXPECT_EQ(received, size) << "each piece once";
    return assembled;
}

TEST(RelayServer, HostAndGuestMeetOnOnePortOverTcpAndUdp)
{
    relay_thread relay(test_options());
    session s = start(relay.port());
    ASSERT_EQ(s.handle.size(), 16u);

    raw::udp_socket guest;
    guest.send_to(relay.port(), join_request(s.handle, R"({"nickname":"Ann"})"));
    auto joined = read_answer(guest.receive().value_or(""));
    ASSERT_TRUE(joined);
    std::string member = boost::json::parse(joined->body).at("memberId").as_string().c_str();

    std::string block(3000, 'b');
    ASSERT_EQ(tcp(relay.port(), ping_request(s.handle, s.auth, block))->status, 200u);
    std::string keys(32, '\x01');
    guest.send_to(relay.port(), poll_request(s.handle, 7, member, keys));
    EXPECT_EQ(receive_state(guest, block.size(), 7), block) << "all chunks of the state arrive";

    auto ping = tcp(relay.port(), ping_request(s.handle, s.auth)).value();
    EXPECT_EQ(boost::json::parse(ping.body).at("input").at(member).as_string(), keys);
    EXPECT_EQ(tcp(relay.port(), stop_request(s.handle, s.auth))->status, 200u);
    guest.send_to(relay.port(), poll_request(s.handle, 8, member));
    std::optional<answer> after;
    do
        after = read_answer(guest.receive().value_or(""));
    while (after && after->field("MP-CONTENT") == "members");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 404u);
}

// Guests at many addresses land on different UDP threads; a state that a
// host's ping sends to their waiting polls goes out through those threads.
TEST(RelayServer, AStateReachesEveryWaitingGuestWhicheverThreadServesIt)
{
    relay_options o = test_options();
    o.io_threads = 4;
    relay_thread relay(o);
    session s = start(relay.port());
    constexpr int guests = 12;
    std::vector<std::unique_ptr<raw::udp_socket>> sockets;
    for (int g = 0; g < guests; ++g)
    {
        sockets.push_back(std::make_unique<raw::udp_socket>(0x7F2A0001u + static_cast<std::uint32_t>(g)));
        sockets.back()->send_to(relay.port(), poll_request(s.handle, 40 + static_cast<std::uint64_t>(g)));
    }
    // Every poll is in (and waiting, as there is no state yet) before the state comes.
    Eventually([&] { return relay.counters().datagrams >= guests; }, 2s, 10ms);
    ASSERT_EQ(relay.counters().datagrams, static_cast<std::uint64_t>(guests));

    std::string block(2500, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    ASSERT_EQ(tcp(relay.port(), ping_request(s.handle, s.auth, block))->status, 200u);
    for (int g = 0; g < guests; ++g)
        EXPECT_EQ(
            receive_state(*sockets[static_cast<std::size_t>(g)], block.size(), 40u + static_cast<std::uint64_t>(g)),
            block)
            << "guest " << g;
}

TEST(RelayServer, RequestsArrivingInPiecesAreReadWhole)
{
    relay_thread relay(test_options());
    session s = start(relay.port());
    std::string request = ping_request(s.handle, s.auth, std::string(20000, 'q'));
    raw::tcp_connection c(relay.port());
    for (std::size_t at = 0; at < request.size(); at += 4999)
    {
        ASSERT_TRUE(c.send(std::string_view(request).substr(at, 4999)));
        std::this_thread::sleep_for(5ms);
    }
    auto a = read_answer(c.read_to_end().value_or(""));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    EXPECT_EQ(a->field("MP-CONTENT"), "ping");
}

TEST(RelayServer, OversizeMalformedAndSilentConnectionsAreRefusedAndClosed)
{
    relay_thread relay(test_options());
    struct bad
    {
        const char* what;
        std::string request;
        unsigned status;
    } cases[] = {
        {"a header that never ends", "POST /mp/server HTTP/1.1\r\nX: " + std::string(70000, 'x'), 431},
        {"a body over the limit", "POST /mp/server HTTP/1.1\r\nMP-COMMAND: ping\r\nContent-Length: 65535\r\n\r\n", 413},
        {"not HTTP", "\x16\x03\x01 hello\r\n\r\n", 400},
        {"an unknown session", ping_request("nosuchsession", "x"), 404},
    };
    for (const auto& c : cases)
    {
        auto a = tcp(relay.port(), c.request);
        ASSERT_TRUE(a) << c.what;
        EXPECT_EQ(a->status, c.status) << c.what;
    }

    // A client that says nothing, or stops halfway through the body of a
    // request its header lets in, is cut off at the deadline.
    session s = start(relay.port());
    std::string request = ping_request(s.handle, s.auth, std::string(100, 'x'));
    raw::tcp_connection silent(relay.port(), 10s);
    raw::tcp_connection halfway(relay.port(), 10s);
    ASSERT_TRUE(halfway.send(request.substr(0, request.size() - 50)));
    EXPECT_EQ(silent.read_to_end(), "");
    EXPECT_EQ(halfway.read_to_end(), "");
    EXPECT_TRUE(start(relay.port()).handle.size() == 16) << "the relay still serves";
    EXPECT_GE(relay.counters().malformed, 3u);
}

/// A connection the relay has taken from its listeners (let in or closed)
/// before this returns. Age counts from the accept, and two TCP threads may
/// take two connections made at once in either order: each one made through
/// this is younger than the one before.
std::unique_ptr<raw::tcp_connection> taken(relay_thread& relay, std::chrono::milliseconds limit,
                                           std::uint32_t from = 0x7F000001)
{
    std::uint64_t before = relay.connections().accepted;
    auto c = std::make_unique<raw::tcp_connection>(relay.port(), limit, from);
    EXPECT_TRUE(Eventually([&] { return relay.connections().accepted > before; })) << "the relay takes the connection";
    return c;
}

TEST(RelayServer, ConnectionsBeyondTheLimitsMakeRoomOrAreClosedAtOnce)
{
    relay_options o = test_options();
    o.max_connections = 3;
    o.max_connections_per_address = 2;
    o.request_timeout = 20s;
    relay_thread relay(o);
    // Every wait below is far shorter than the relay's own deadline, so that
    // a close within it is the relay's doing.
    auto first = taken(relay, 5s);
    ASSERT_TRUE(first->send("G"));
    auto second = taken(relay, 5s);
    ASSERT_TRUE(second->send("G"));
    auto third = taken(relay, 5s);
    EXPECT_EQ(third->read_to_end(), "") << "a third from one address: closed without an answer";

    constexpr std::uint32_t other_address = 0x7F000002; // 127.0.0.2
    {
        raw::tcp_connection other(relay.port(), 5s, other_address);
        ASSERT_TRUE(other.send(start_request()));
        auto a = read_answer(other.read_to_end().value_or(""));
        ASSERT_TRUE(a) << "another address is served";
        EXPECT_EQ(a->status, 200u);
    }
    // Served, it no longer counts; the two unfinished ones still do.
    EXPECT_TRUE(Eventually([&] { return relay.connections().open == 2; }));
    auto fourth = taken(relay, 5s, other_address);
    ASSERT_TRUE(fourth->send("G"));
    // Three in all: the fifth is let in, and the connection that has waited
    // longest for its request makes room.
    auto fifth = taken(relay, 5s, other_address);
    EXPECT_EQ(first->read_to_end(), "") << "the oldest unfinished request is cut";
    ASSERT_TRUE(fifth->send(start_request()));
    auto a = read_answer(fifth->read_to_end().value_or(""));
    ASSERT_TRUE(a) << "the newcomer is served";
    EXPECT_EQ(a->status, 200u);
    ASSERT_TRUE(second->send(start_request().substr(1)));
    auto younger = read_answer(second->read_to_end().value_or(""));
    ASSERT_TRUE(younger) << "the younger unfinished one stays, and its request is answered";
    EXPECT_EQ(younger->status, 200u);
}

TEST(RelayServer, ConnectionLimitsHoldAcrossTheTcpThreads)
{
    // Unfinished requests from one or many addresses, taken by four TCP
    // threads in turn: the limits count them all, whichever thread holds each.
    struct limits_case
    {
        const char* what;
        std::size_t per_address, total, connections, addresses;
        std::size_t first_open, open; ///< these stay open, the rest are closed
    } cases[] = {
        {"one address: newcomers are refused", 3, 64, 12, 1, 0, 3},
        {"many addresses: the oldest make room", 16, 4, 12, 12, 8, 4},
    };
    const std::string request = ping_request("nosuchsession", "x");
    for (const limits_case& c : cases)
    {
        relay_options o = test_options();
        o.io_threads = 4; // and four TCP threads
        o.max_connections_per_address = c.per_address;
        o.max_connections = c.total;
        o.request_timeout = 20s;
        relay_thread relay(o);
        std::vector<std::unique_ptr<raw::tcp_connection>> connections;
        for (std::size_t i = 0; i < c.connections; ++i)
        {
            std::uint32_t from = 0x7F000A01 + static_cast<std::uint32_t>(i % c.addresses); // 127.0.10.x
            connections.push_back(taken(relay, 5s, from));
            ASSERT_TRUE(connections.back()->send(request.substr(0, 1))) << c.what;
        }
        // One that should be closed is read to its end; one that should be
        // open finishes its request, which the relay then answers. Either
        // way a fault shows as the other outcome, not as a wait that ran out.
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < connections.size(); ++i)
        {
            raw::tcp_connection& connection = *connections[i];
            bool kept = i >= c.first_open && i < c.first_open + c.open;
            if (kept ? connection.send(std::string_view(request).substr(1)) &&
                           read_answer(connection.read_to_end().value_or(""))
                     : !connection.read_to_end())
                open.push_back(i);
        }
        std::vector<std::size_t> expected;
        for (std::size_t i = c.first_open; i < c.first_open + c.open; ++i)
            expected.push_back(i);
        EXPECT_EQ(open, expected) << c.what;
    }
}

// A session whose ping answer is as fat as the limits let a stranger make it:
// 64 members, nicknames and inputs of control characters that JSON writes six
// bytes each.
session fattened_session(std::uint16_t port)
{
    session s = start(port);
    std::string nickname;
    for (int i = 0; i < 64; ++i)
        nickname += "\\u0001";
    std::vector<std::unique_ptr<raw::udp_socket>> members;
    for (std::uint32_t m = 0; m < 64; ++m)
    {
        members.push_back(std::make_unique<raw::udp_socket>(0x7F002801 + m / 10)); // 127.0.40.x, 10 an address
        members.back()->send_to(port, join_request(s.handle, R"({"nickname":")" + nickname + R"("})"));
        auto joined = read_answer(members.back()->receive().value_or(""));
        if (!joined)
            return {};
        std::string id = boost::json::parse(joined->body).at("memberId").as_string().c_str();
        members.back()->send_to(port, poll_request(s.handle, 1, id, std::string(64, '\x01')));
    }
    return s;
}

// A connection from 127.0.41.1 that sends request and never reads: a receive
// buffer as small as may be, and segments small enough that the relay's send
// buffer cannot hide the answer it will not take.
struct reader_that_never_reads
{
    reader_that_never_reads(std::uint16_t port, std::string_view request) : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        int smallest = 1, segment = 536;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
        setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        raw::bound_waits(fd, 5s);
        sockaddr_in local = loopback(0);
        local.sin_addr.s_addr = htonl(0x7F002901);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in relay = loopback(port);
        sent = ::connect(fd, reinterpret_cast<sockaddr*>(&relay), sizeof relay) == 0 &&
               ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    }
    ~reader_that_never_reads() { ::close(fd); }
    int fd;
    bool sent = false;
};

TEST(RelayServer, ReadersThatNeverTakeTheirAnswerMakeRoomForAHost)
{
    relay_options o = test_options();
    o.max_connections = 4;
    o.request_timeout = 20s; // no answer runs out of time while the test runs
    relay_thread relay(o);
    session fat = fattened_session(relay.port());
    ASSERT_FALSE(fat.handle.empty());
    auto answer = raw::exchange(relay.port(), ping_request(fat.handle, fat.auth)).value_or("");
    ASSERT_GT(answer.size(), 50000u) << "an answer that no send buffer of small segments holds";

    const std::uint64_t answered = relay.counters().tcp_requests;
    std::vector<std::unique_ptr<reader_that_never_reads>> readers;
    for (std::size_t i = 0; i < o.max_connections; ++i)
    {
        readers.push_back(std::make_unique<reader_that_never_reads>(relay.port(), ping_request(fat.handle, fat.auth)));
        ASSERT_TRUE(readers.back()->sent);
    }
    // Every connection the relay holds now waits for its answer to drain.
    ASSERT_TRUE(Eventually([&] { return relay.counters().tcp_requests >= answered + o.max_connections; }));

    session host = start(relay.port());
    EXPECT_EQ(host.handle.size(), 16u) << "the host's start is let in and answered";
    auto ping = tcp(relay.port(), ping_request(host.handle, host.auth));
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200u);
    EXPECT_GE(relay.counters().tcp_cut, 1u) << "a reader made room";
}

TEST(RelayServer, RequestsRefusedByTheirHeaderAreAnsweredWithoutWaitingForTheirBody)
{
    relay_options o = test_options();
    o.request_timeout = 20s; // a relay that waited for the body would not answer in the test's time
    relay_thread relay(o);
    session s = start(relay.port());
    auto header_of = [](const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 4); };
    const std::string body(60000, 'b');
    struct refused_case
    {
        const char* what;
        std::string header;
        unsigned status;
    } cases[] = {
        {"a ping with a wrong authorisation", header_of(ping_request(s.handle, std::string(32, 'x'), body)), 403},
        {"a ping of no session", header_of(ping_request("nosuchsession", s.auth, body)), 404},
        {"a ping by GET", "GET /mp/server HTTP/1.1\r\nMP-COMMAND: ping\r\nContent-Length: 60000\r\n\r\n", 405},
    };
    for (const refused_case& c : cases)
    {
        raw::tcp_connection connection(relay.port(), 5s);
        ASSERT_TRUE(connection.send(c.header)) << c.what;
        auto a = read_answer(connection.read_to_end().value_or(""));
        ASSERT_TRUE(a) << c.what << ": answered from the header alone";
        EXPECT_EQ(a->status, c.status) << c.what;
    }
    EXPECT_EQ(tcp(relay.port(), ping_request(s.handle, s.auth, body))->status, 200u) << "the host's own ping";
}

TEST(RelayServer, NewConnectionsFromOneAddressBeyondTheirRateAreClosedAtOnce)
{
    relay_options o = test_options();
    o.connection_rate = 2;
    relay_thread relay(o);
    constexpr std::uint32_t flooding = 0x7F002B01; // 127.0.43.1
    constexpr int attempts = 6;
    int answered = 0;
    auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < attempts; ++i)
    {
        raw::tcp_connection c(relay.port(), 5s, flooding);
        auto a = c.connected && c.send(start_request()) ? read_answer(c.read_to_end().value_or("")) : std::nullopt;
        answered += a && a->status == 200;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_GE(answered, 2) << "an address starts with its whole rate";
    EXPECT_LE(answered, 2 + static_cast<int>(seconds * 2)) << "then gets no more than the rate gives back";
    EXPECT_GE(relay.counters().tcp_closed_at_once, static_cast<std::uint64_t>(attempts - answered));
    EXPECT_EQ(start(relay.port()).handle.size(), 16u) << "another address is served";
}

TEST(RelayServer, StopsWhileConnectionsAreOpen)
{
    auto relay = std::make_unique<relay_thread>(test_options());
    raw::tcp_connection open(relay->port());
    ASSERT_TRUE(open.send("POST /mp/server HTTP/1.1\r\n"));
    relay.reset(); // must not wait for the client
    EXPECT_EQ(open.read_to_end(), "");
}

TEST(RelayServer, MalformedDatagramsGetNoAnswer)
{
    relay_thread relay(test_options());
    raw::udp_socket guest;
    for (std::string_view datagram : {std::string_view("x"), std::string_view("\r\n\r\n"),
                                      std::string_view("POST /mp/client HTTP/1.1\r\nMP-COMMAND: udp\r\n\r\n")})
        guest.send_to(relay.port(), datagram);
    guest.send_to(relay.port(), poll_request("nosuchsession", 1));
    auto a = read_answer(guest.receive().value_or(""));
    ASSERT_TRUE(a) << "the well-formed poll is answered";
    EXPECT_EQ(a->status, 404u) << "and only it: the malformed ones came first";
    EXPECT_EQ(relay.counters().malformed, 3u);
}

} // namespace
