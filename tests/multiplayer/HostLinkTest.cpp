#include "fake_relay.h"
#include "multiplayer/multiplayer_server.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <initializer_list>
#include <utility>

#include <optional>
#include <ostream>
#include <sstream>

namespace
{
using namespace std::chrono_literals;

// The bound for answers that do come: the fake relay is another thread, which a
// loaded machine may hold up for a while, and a wait ends with the answer.
constexpr auto answer_wait = 5s;

// Content-Length is taken from the body, so an answer built here agrees with itself. Cases that
// need a wrong length, another line order or a missing blank line spell out their text by hand.
std::string ping_answer(std::string_view body, std::string_view content = "ping",
                        std::string_view status = "HTTP/1.1 200 OK")
{
    return std::string(status) + "\r\nMP-CONTENT: " + std::string(content) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

// Lists k2 ahead of k1, so a test that expects k1, k2 also shows that members do not come back in
// the order of the text.
constexpr std::string_view roster_body =
    R"({"members":{"k2":{"#":2,"nickname":"Bo"},"k1":{"#":1,"nickname":"Ann"}},"input":{"k1":"abc"}})";

// The expected header byte for byte. The h1 and a1 in it must match what the fixtures store in the
// server, and length counts the bytes after the blank line, which is the compressed size and not
// that of the state.
std::string ping_request_header(std::uint16_t port, std::size_t length)
{
    return "POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nKVX-HANDLE: h1\r\nMP-COMMAND: ping\r\nMP-AUTH: a1\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

std::vector<std::string> keys_of(multiplayer_server& server)
{
    std::vector<std::string> out;
    for (const member& m : server.take_members())
        out.push_back(m.key);
    return out;
}

// The relay is declared before the server because members are built in that order and the server
// needs relay.url(). Destruction runs the other way, so the relay outlives the server that talks
// to it.
class HostLink : public testing::Test
{
protected:
    HostLink() : server(relay.url())
    {
        server.handle = "h1";
        server.auth = "a1";
        server.request_timeout = answer_wait;
    }

    std::vector<std::string> keys() { return keys_of(server); }

    fake::tcp_relay relay;
    multiplayer_server server;
};

TEST_F(HostLink, PingWithoutStateSendsContentLengthZeroAndAppliesTheAnswer)
{
    relay.answer(ping_answer(roster_body));
    server.ping({});
    ASSERT_EQ(relay.requests().size(), 1u);
    EXPECT_EQ(relay.requests()[0], ping_request_header(relay.port(), 0));
    EXPECT_EQ(keys(), (std::vector<std::string>{"k1", "k2"}));
    // The input string arrives as its raw characters: "abc" becomes three bytes, with no
    // terminator.
    EXPECT_EQ(server.inputs.at("k1"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST_F(HostLink, PingSendsTheLz4BlockRightAfterTheHeader)
{
    // A pattern that repeats every ten bytes compresses well, which is what lets the test demand a
    // block smaller than the 1000 bytes of state.
    std::vector<std::uint8_t> state(1000);
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i % 10);
    relay.answer(ping_answer(roster_body));
    server.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});

    const std::string request = relay.requests().at(0);
    // Steps over the four bytes of the blank line. The search runs from the front, so a block that
    // happens to contain the same four bytes cannot move the split.
    const std::size_t end = request.find("\r\n\r\n") + 4;
    const std::string block = request.substr(end);
    EXPECT_EQ(request.substr(0, end), ping_request_header(relay.port(), block.size()));
    EXPECT_LT(block.size(), state.size());
    // Far larger than the state, so that a result of exactly 1000 comes from the block itself and
    // not from the end of the buffer.
    std::vector<std::uint8_t> back(65535);
    ASSERT_EQ(LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(back.data()), static_cast<int>(block.size()),
                                  static_cast<int>(back.size())),
              1000);
    back.resize(1000);
    EXPECT_EQ(back, state);
}

TEST_F(HostLink, LargestStateStillFitsBesideItsHeader)
{
    std::vector<std::uint8_t> state(65535);
    // The multiplication wraps modulo 2^32, and the top byte of each value is used. The low bits
    // of such a generator repeat quickly, the lowest eight every 256 steps, and LZ4 would find
    // that repetition.
    std::uint32_t x = 12345;
    for (auto& byte : state) // incompressible: the block is larger than the state
        byte = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    server.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
    const std::string request = relay.requests().at(0);
    const std::size_t end = request.find("\r\n\r\n") + 4;
    // Header and block share one limit of 65535 bytes. A state of that size which does not
    // compress cannot go along, since its block alone is already longer.
    EXPECT_LE(request.size(), 65535u);
    const std::string block = request.substr(end);
    if (!block.empty()) // sent when it fits, otherwise the ping goes without state
    {
        std::vector<char> back(65535);
        EXPECT_EQ(LZ4_decompress_safe(block.data(), back.data(), static_cast<int>(block.size()), 65535), 65535);
    }
    // Holds in both outcomes: the header has to announce what really follows it, which is 0 when
    // the state was left out.
    EXPECT_EQ(request.substr(0, end), ping_request_header(relay.port(), block.size()));
}

TEST_F(HostLink, RequestThatWouldNotFitItsAreaIsNotSent)
{
    // The handle is part of the header, so 70000 characters exceed the 65535 byte area before any
    // state is added. The stop below carries the same handle and does not fit either.
    server.handle = std::string(70000, 'h');
    relay.answer(ping_answer(roster_body));
    std::vector<std::uint8_t> state(100, 1);
    server.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
    server.stop();
    // The relay may have seen a connection without data, so an empty request is accepted here but
    // a partial one is not.
    for (const std::string& request : relay.requests())
        EXPECT_EQ(request, "");
    EXPECT_TRUE(server.take_members().empty());
}

// Roster and inputs have separate flags because one answer can replace the first and leave the
// second alone, as the case without "input" does.
struct answer_case
{
    const char* name;
    std::string answer;
    bool roster_changes;
    bool inputs_change;
    // Found by GoogleTest through the argument type, so a failure shows the case's name instead of
    // the bytes of the struct.
    friend void PrintTo(const answer_case& c, std::ostream* os) { *os << c.name; }
};

class PingAnswer : public testing::TestWithParam<answer_case>
{};

TEST_P(PingAnswer, IsAppliedOnlyWhenUsable)
{
    fake::tcp_relay relay;
    multiplayer_server server(relay.url());
    server.request_timeout = answer_wait;
    // Gives the server a known roster and input first. Without them, an answer that was ignored
    // would look the same as one that cleared everything.
    relay.answer(ping_answer(R"({"members":{"old":{"#":1,"nickname":"O"}},"input":{"old":"o"}})"));
    server.ping({});
    relay.answer(GetParam().answer);
    server.ping({});
    const std::vector<member> after = server.take_members();
    // Size and key are both needed to recognise the old roster: the case without "input" also
    // leaves a single member, but its key is "n".
    EXPECT_EQ(after.size() == 1 && after[0].key == "old", !GetParam().roster_changes);
    EXPECT_EQ(server.inputs.count("old") == 1, !GetParam().inputs_change);
    // Both pings must have reached the relay, so an unchanged roster is due to the answer and not
    // to a request that stayed behind.
    EXPECT_EQ(relay.requests().size(), 2u);
}

// The lying length changes nothing about the outcome: the header says 3, yet the whole body is
// applied. FillsTheArea pads a valid body with spaces, which JSON allows, so only its size can be
// the reason it is dropped. In BadMember the "#" is a string instead of a number, and that one
// member is enough to leave the inputs alone as well.
INSTANTIATE_TEST_SUITE_P(
    Answers, PingAnswer,
    testing::Values(
        answer_case{"Usable", ping_answer(roster_body), true, true},
        answer_case{
            "ContentLengthThatLiesChangesNothing",
            "HTTP/1.1 200 OK\r\nMP-CONTENT: ping\r\nContent-Type: application/json\r\nContent-Length: 3\r\n\r\n" +
                std::string(roster_body),
            true, true},
        answer_case{"AuthContentIsParsedAndDropped", ping_answer(roster_body, "auth"), false, false},
        answer_case{"NotOk", ping_answer(roster_body, "ping", "HTTP/1.1 500 Oops"), false, false},
        answer_case{"NoReasonPhrase", ping_answer(roster_body, "ping", "HTTP/1.1 200"), false, false},
        answer_case{"LinesInAnotherOrder",
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMP-CONTENT: ping\r\n\r\n" +
                        std::string(roster_body),
                    false, false},
        answer_case{"EmptyBody", ping_answer(""), false, false},
        answer_case{"NotJson", ping_answer("{\"members\":"), false, false},
        answer_case{"NoHeaderEnd", "HTTP/1.1 200 OK\r\nMP-CONTENT: ping\r\n", false, false},
        answer_case{"TooShort", "HTT", false, false},
        answer_case{"FillsTheArea", ping_answer(std::string(roster_body) + std::string(65535, ' ')), false, false},
        answer_case{"MembersWithoutInputKeepsTheNewRoster", ping_answer(R"({"members":{"n":{"#":1,"nickname":"N"}}})"),
                    true, false},
        answer_case{"BadMemberChangesNothing", ping_answer(R"({"members":{"n":{"#":"1","nickname":"N"}},"input":{}})"),
                    false, false}),
    [](const testing::TestParamInfo<answer_case>& info) { return info.param.name; });

TEST(HostLinkDown, PingReturnsAtOnceAndConnectsOnceTheRelayIsBack)
{
    std::uint16_t port = 0;
    {
        fake::tcp_relay probe;
        port = probe.port();
    }
    multiplayer_server server("http://127.0.0.1:" + std::to_string(port) + "/mp/");
    server.request_timeout = answer_wait;
    EXPECT_FALSE(server.ensure_connected());
    server.ping({});
    EXPECT_TRUE(server.take_members().empty());
    EXPECT_FALSE(server.answered());

    fake::tcp_relay relay(port);
    relay.answer(ping_answer(roster_body));
    server.ping({});
    EXPECT_EQ(server.take_members().size(), 2u);
    EXPECT_TRUE(server.answered());
    EXPECT_EQ(relay.connections(), 1);
}

TEST_F(HostLink, SilentRelayCostsOneBoundedWaitAndChangesNothing)
{
    relay.silent(true);
    server.request_timeout = 100ms;
    server.ping({});
    EXPECT_TRUE(server.take_members().empty());
    EXPECT_FALSE(server.answered());
    relay.silent(false);
    relay.answer(ping_answer(roster_body));
    server.request_timeout = answer_wait;
    server.probe_timeout = answer_wait;
    server.probe_interval = 0ms;
    server.ping({});
    EXPECT_EQ(server.take_members().size(), 2u);
    EXPECT_TRUE(server.answered());
}

// The three ways a relay can fail without refusing: the connect waits, the
// answer never comes, or it comes a byte at a time.
enum class silence
{
    black_hole,
    frozen,
    dripping
};

// Also supplies the test names further down, so the words may hold nothing but letters, digits and
// underscores.
std::ostream& operator<<(std::ostream& out, silence kind)
{
    return out << (kind == silence::black_hole ? "BlackHole" : kind == silence::frozen ? "Frozen" : "Dripping");
}

// A relay on one port that fails in one of those ways until it answers again.
class unanswering_relay
{
public:
    // Fills exactly one of the two optionals: a black hole has no relay behind it until
    // answer_again makes one.
    explicit unanswering_relay(silence kind)
    {
        if (kind == silence::black_hole)
        {
            hole.emplace();
            bound_port = hole->port();
            return;
        }
        relay.emplace();
        bound_port = relay->port();
        relay->answer(ping_answer(roster_body)); // what a dripping relay drips
        // Frozen and dripping relays both accept the connection, so the server does get its
        // request out to them, unlike with a black hole.
        relay->silent(kind == silence::frozen);
        relay->drip(kind == silence::dripping);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(bound_port) + "/mp/"; }
    /// From now on it answers at once, on the same port.
    fake::tcp_relay& answer_again()
    {
        if (hole)
        {
            // The hole has to let go of the port before the relay can bind it; in the other order
            // both would want the same port.
            hole.reset();
            relay.emplace(bound_port);
        }
        relay->silent(false);
        relay->drip(false);
        return *relay;
    }

private:
    std::optional<fake::black_hole> hole;
    std::optional<fake::tcp_relay> relay;
    // Kept apart from both relays, because the successor needs the port after the hole is gone.
    std::uint16_t bound_port = 0;
};

class UnansweringRelay : public testing::TestWithParam<silence>
{
protected:
    UnansweringRelay() : relay(GetParam()), server(relay.url())
    {
        server.handle = "h1";
        server.auth = "a1";
        // The first wait runs out quickly; the relay is then out of contact
        // and no probe goes out until a test lets one.
        server.request_timeout = 200ms;
        server.probe_timeout = 20ms;
        server.probe_interval = 1h;
    }

    unanswering_relay relay;
    multiplayer_server server;
};

TEST_P(UnansweringRelay, CostsTheFullBoundOnceThenOnlyShortProbes)
{
    // A server that has sent nothing yet counts as in contact, and so its first request gets the
    // full bound.
    EXPECT_TRUE(server.in_contact());
    server.ping({});
    EXPECT_FALSE(server.in_contact());
    EXPECT_TRUE(server.take_members().empty());

    // Within the probe interval nothing goes out at all (a relay that takes
    // connections would take this one).
    for (int step = 0; step < 5; ++step)
    {
        EXPECT_FALSE(server.ensure_connected());
        server.ping({});
    }

    // A probe waits its own short bound, however long the full one is.
    server.probe_interval = 0ms;
    // Set far above the 10 s checked below: a probe that used the full bound by mistake would take
    // 20 s and fail, while one on its 20 ms bound has ample room even on a slow machine.
    server.request_timeout = 20s;
    const auto began = std::chrono::steady_clock::now();
    server.ping({});
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_FALSE(server.in_contact());

    // The first probe the relay answers puts it back in contact...
    fake::tcp_relay& good = relay.answer_again();
    // Set again because the relay that replaces a black hole is new and has no answer of its own
    // yet.
    good.answer(ping_answer(roster_body));
    server.probe_timeout = answer_wait; // the fake relay may be held up on a loaded machine
    server.ping({});
    EXPECT_TRUE(server.in_contact());
    EXPECT_EQ(keys_of(server), (std::vector<std::string>{"k1", "k2"}));

    // ...where an answer that takes far longer than a probe may still come in.
    server.probe_timeout = 20ms;
    // 150 ms is more than seven times the probe bound, so the answer is heard only if being in
    // contact has brought the full bound back.
    good.answer_after(150ms);
    server.ping({});
    EXPECT_TRUE(server.in_contact());
    EXPECT_EQ(server.take_members().size(), 2u);
}

TEST_P(UnansweringRelay, StopReachesTheRelayOnceItAnswers)
{
    // Runs into the 200 ms bound and puts the relay out of contact, which is why the next call is
    // held back.
    server.stop();
    server.stop(); // within the probe interval: not even tried
    fake::tcp_relay& good = relay.answer_again();
    good.answer("HTTP/1.1 200 OK\r\n\r\n");
    server.request_timeout = answer_wait;
    server.probe_timeout = answer_wait;
    server.probe_interval = 0ms;
    server.stop();
    // Must add nothing: a stop that has gone out is not sent a second time.
    server.stop();
    // A relay that took the connection got the request the first time; a
    // black hole's successor gets it from the first probe.
    ASSERT_EQ(good.requests().size(), 1u);
    EXPECT_NE(good.requests()[0].find("MP-COMMAND: stop"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Relays, UnansweringRelay,
                         testing::Values(silence::black_hole, silence::frozen, silence::dripping),
                         [](const testing::TestParamInfo<silence>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

TEST_F(HostLink, FarRelayIsHeardAgainAfterOneLostAnswer)
{
    // Answers take 200 ms, far longer than a probe's own bound: its probes
    // wait four times the usual length of a request instead.
    relay.answer(ping_answer(roster_body));
    // Four times a usual length of 200 ms is 800 ms, more than the answer needs and still under
    // the full bound of 2 s. The fixed 20 ms alone would give up before every answer.
    relay.answer_after(200ms);
    server.request_timeout = 2s;
    server.probe_timeout = 20ms;
    server.probe_interval = 0ms;
    // Answered pings are what the usual length is learned from, so they have to come before the
    // lost answer.
    server.ping({});
    server.ping({});
    ASSERT_TRUE(server.in_contact());

    relay.silent(true);
    server.request_timeout = 300ms;
    server.ping({});
    ASSERT_FALSE(server.in_contact());
    // The full bound also caps a stretched probe. Left at 300 ms, it would allow only 100 ms
    // beyond the relay's own delay.
    server.request_timeout = 2s;

    relay.silent(false);
    // Takes the roster of the earlier pings out of the way, so that the count at the end speaks
    // for the last ping.
    server.take_members();
    server.ping({});
    EXPECT_TRUE(server.in_contact());
    EXPECT_EQ(server.take_members().size(), 2u);
}

TEST_F(HostLink, StopGoesOutOnceAfterItConnects)
{
    relay.answer("HTTP/1.1 200 OK\r\n\r\n");
    server.stop();
    server.stop();
    ASSERT_EQ(relay.requests().size(), 1u);
    EXPECT_EQ(relay.requests()[0],
              "POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(relay.port()) +
                  "\r\nKVX-HANDLE: h1\r\nMP-COMMAND: stop\r\nMP-AUTH: a1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(relay.connections(), 1);
}

// A stop that was refused does not count as sent. The first call fails, the second delivers the
// request, and the third finds it done, which leaves one request in all.
TEST(HostLinkDown, StopIsTriedAgainWhileTheRelayCannotBeReached)
{
    std::uint16_t port = 0;
    {
        fake::tcp_relay probe;
        port = probe.port();
    }
    multiplayer_server server("http://127.0.0.1:" + std::to_string(port) + "/mp/");
    server.stop();
    fake::tcp_relay relay(port);
    server.stop();
    server.stop();
    EXPECT_EQ(relay.requests().size(), 1u);
}

// Differs from a ping answer by its KVX-HANDLE line, from which the server takes its new handle,
// s1.
std::string start_answer(std::string_view content, std::string_view body, std::string_view status = "HTTP/1.1 200 OK")
{
    return std::string(status) + "\r\nKVX-HANDLE: s1\r\nMP-CONTENT: " + std::string(content) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

struct start_case
{
    const char* name;
    std::string answer;
    const char* invitation; // with PORT for the relay's port
    const char* handle;
    const char* auth;
    bool answered = true; // false: the answer was not read to its end
    friend void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }
};

class StartAnswer : public testing::TestWithParam<start_case>
{};

TEST_P(StartAnswer, StoresAndReturnsWhatTheAnswerGives)
{
    fake::tcp_relay relay;
    multiplayer_server server(relay.url());
    server.handle = "before";
    server.auth = "before";
    relay.answer(GetParam().answer);
    std::string expected = GetParam().invitation;
    if (const auto at = expected.find("PORT"); at != std::string::npos)
        expected.replace(at, 4, std::to_string(relay.port()));
    EXPECT_EQ(server.start(), expected);
    EXPECT_EQ(server.handle, GetParam().handle);
    EXPECT_EQ(server.auth, GetParam().auth);
    EXPECT_EQ(server.answered(), GetParam().answered);
    EXPECT_EQ(relay.requests().at(0), "GET /mp/server HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(relay.port()) +
                                          "\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartAnswer,
    testing::Values(
        start_case{"Opened", start_answer("auth", R"({"auth":"x"})"), "http://127.0.0.1:PORT/mp/?s1", "s1", "x"},
        start_case{"PingContentStoresNothing", start_answer("ping", R"({"auth":"x"})"), "", "before", "before"},
        start_case{"BodyNotJsonStoresNothing", start_answer("auth", "auth=x"), "", "before", "before"},
        start_case{"AuthNotAStringKeepsTheNewHandle", start_answer("auth", R"({"auth":5})"), "", "s1", "before"},
        start_case{"Refused", start_answer("auth", R"({"auth":"x"})", "HTTP/1.1 404 Not Found"), "", "before",
                   "before"},
        start_case{"AuthCutAtItsZero", start_answer("auth", R"({"auth":"ab\u0000cd"})"), "http://127.0.0.1:PORT/mp/?s1",
                   "s1", "ab"},
        start_case{"AnswerOfAKilobyteIsDropped", start_answer("auth", std::string(1100, ' ') + R"({"auth":"x"})"), "",
                   "before", "before", false}),
    [](const testing::TestParamInfo<start_case>& info) { return info.param.name; });

TEST(HostLinkDown, StartWithoutARelayReturnsEmpty)
{
    std::uint16_t port = 0;
    {
        fake::tcp_relay probe;
        port = probe.port();
    }
    multiplayer_server server("http://127.0.0.1:" + std::to_string(port) + "/mp/");
    EXPECT_EQ(server.start(), "");
    EXPECT_FALSE(server.answered());
}

// The top-level name .invalid is reserved and never resolves, so the first case does not depend on
// which hosts exist.
TEST(HostLinkSetUp, UrlThatNamesNoReachableRelayThrowsOneReadableLine)
{
    // A URL that does not parse has no host: it must not quietly stand for
    // this machine and cost every step a failed connection.
    for (const auto& [url, line] : std::initializer_list<std::pair<const char*, const char*>>{
             {"http://no-such-host.invalid:8088/mp/", "cannot resolve the relay host \"no-such-host.invalid\": "},
             {"not a url", "\"not a url\" is not a URL such as http://127.0.0.1:8088/mp/"},
             {"", "\"\" is not a URL such as http://127.0.0.1:8088/mp/"}})
    {
        try
        {
            multiplayer_server server(url);
            ADD_FAILURE() << "constructed from " << url;
        }
        catch (const boost::system::system_error& error)
        {
            const std::string what = error.what();
            // Only the start is compared, since the resolver's own wording follows it in the first
            // case and differs between platforms.
            EXPECT_EQ(what.substr(0, std::strlen(line)), line);
            // Boost may add the category, number and source location in square brackets; the line
            // shown to a user must be free of them.
            EXPECT_EQ(what.find_first_of("[\n"), std::string::npos) << what;
        }
    }
}
} // namespace
