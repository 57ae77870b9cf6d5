#include "fake_relay.h"
#include "multiplayer/multiplayer_client.h"
#include "platform/VirtualKeys.h"
#include "tests/fixtures/Eventually.h"
#include "tests/fixtures/Lz4Block.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace
{
using namespace std::chrono_literals;

// Builds the header of a poll byte for byte, so header order and spelling count too. The length is
// only announced: a caller that expects a body appends it.
std::string poll_text(std::uint16_t port, std::uint64_t id, std::string_view server_id, std::string_view member,
                      std::size_t length)
{
    return "POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nMP-UDPID: " + std::to_string(id) + "\r\nMP-SERVERID: " + std::string(server_id) +
           "\r\nMP-MEMBERID: " + std::string(member) +
           "\r\nMP-COMMAND: udp\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// There is no Content-Length line; the body is simply the rest of the datagram.
std::string json_answer(std::string_view content, std::string_view body, std::string_view status = "HTTP/1.1 200 OK")
{
    return std::string(status) + "\r\nMP-CONTENT: " + std::string(content) + "\r\n\r\n" + std::string(body);
}

// MP-SIZE is the size of the whole block, MP-POS the offset of this piece in it and MP-CHUNK the
// piece's own length.
std::string chunk(std::uint64_t id, std::size_t size, std::size_t pos, std::string_view piece)
{
    return "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: " + std::to_string(id) +
           "\r\nMP-SIZE: " + std::to_string(size) + "\r\nMP-POS: " + std::to_string(pos) +
           "\r\nMP-CHUNK: " + std::to_string(piece.size()) + "\r\n\r\n" + std::string(piece);
}

// The number starts right after the 10 characters of the label, and stoull stops at the carriage
// return. 0 stands for a text without a number, as polls count from 1.
std::uint64_t poll_number(const std::string& poll)
{
    const std::size_t at = poll.find("MP-UDPID: ");
    return at == std::string::npos ? 0 : std::stoull(poll.substr(at + 10));
}

// Bytes waiting in the kernel for the local UDP port, from /proc/net/udp:
// 0 once the receiving thread has taken every datagram sent to it.
std::size_t udp_receive_queue(std::uint16_t port)
{
    std::ifstream table("/proc/net/udp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // Ports and queue sizes are hexadecimal: a local address ending in ":1F90" means port
        // 8080. The queues column is sent:received, so the part after the colon is wanted. A port
        // that is not in the table gives 0, just like an empty queue.
        if (std::stoul(local.substr(local.find(':') + 1), nullptr, 16) == port)
            return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
    return 0;
}

class GuestLink : public testing::Test
{
protected:
    GuestLink() : client(relay.invitation("h%2B1"), "") {}

    // Steps the guest until done holds; the receiving thread needs a moment to
    // store what the relay sent. Bounded; false when it never held.
    bool step_until(const std::function<bool(const byte_view&)>& done, const DirectX::Keyboard::State* keys = nullptr)
    {
        // Each try is a full exchange and may send another poll. Polls therefore pile up at the
        // relay, and a later next_poll may return an old one.
        const auto step = [&] {
            byte_view result;
            keys != nullptr ? client.exchange(result, *keys) : client.exchange(result);
            return done(result);
        };
        return Eventually(step, 3s, 2ms);
    }

    // The next poll the relay receives, skipping none.
    fake::udp_relay::datagram next_poll()
    {
        auto d = relay.receive();
        // An exception ends the test at once, where a helper that returns a value could not use
        // ASSERT.
        if (!d)
            throw std::runtime_error("no poll arrived");
        return *d;
    }

    // The relay must be declared before the client: the client's constructor takes its invitation,
    // and members are destroyed in reverse order, so the relay outlives the client.
    fake::udp_relay relay;
    multiplayer_client client;
};

TEST_F(GuestLink, FirstExchangeSendsPollOneAsGuestWithoutBody)
{
    // The fixture's invitation carries "h%2B1", so the percent escape has been decoded.
    EXPECT_EQ(client.server_id, "h+1");
    // The size starts at 5 to show that exchange overwrites it when there is no state to hand
    // over.
    byte_view result{5, nullptr};
    client.exchange(result);
    EXPECT_EQ(result.size, 0);
    const auto poll = next_poll();
    // The empty member id is sent as "guest".
    EXPECT_EQ(poll.payload, poll_text(relay.port(), 1, "h+1", "guest", 0));
    EXPECT_EQ(client.frames, 1u);
    EXPECT_EQ(client.frames_without_state, 1u);
    EXPECT_EQ(client.bytes_sent, poll.payload.size());
}

TEST_F(GuestLink, JoinThenPollsWithKeysThenTheHostsStateArrivesWhole)
{
    client.join("Ann \"the\" \\ Кира");
    const auto join = next_poll();
    // Quotes and backslashes are escaped for JSON, while the Cyrillic letters go out as plain
    // UTF-8.
    const std::string body = R"({"nickname":"Ann \"the\" \\ Кира"})";
    EXPECT_EQ(join.payload, "POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(relay.port()) +
                                "\r\nMP-SERVERID: h+1\r\nMP-COMMAND: join\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body);

    relay.send(join.from, json_answer("join", R"({"memberId":"m7"})"));
    DirectX::Keyboard::State keys;
    keys.Set(VirtualKey::Left, true);
    keys.Set(VirtualKey::Space, true);
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.member_id == "m7"; }, &keys));

    // The poll right after the member id arrived carries the 32 key bytes.
    std::string poll;
    // Polls sent before the member id arrived still wait at the relay and are passed over here.
    while (poll.find("MP-MEMBERID: m7") == std::string::npos)
        poll = next_poll().payload;
    const std::uint64_t id = poll_number(poll);
    EXPECT_EQ(poll, poll_text(relay.port(), id, "h+1", "m7", 32) +
                        std::string(reinterpret_cast<const char*>(keys.bytes.data()), 32));

    std::vector<std::uint8_t> state(5000);
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<std::uint8_t>(i * 31 >> 4);
    const std::string block = lz4_block(state);
    // Rounding up gives at most three pieces: a block of 1000 bytes has pieces of 334, 334 and
    // 332. The chunks carry the number of a poll the client really sent.
    const std::size_t piece = block.size() / 3 + 1;
    for (std::size_t pos = 0; pos < block.size(); pos += piece)
        relay.send(join.from, chunk(id, block.size(), pos, std::string_view(block).substr(pos, piece)));

    std::vector<std::uint8_t> received;
    ASSERT_TRUE(step_until(
        [&](const byte_view& result) {
            // The bytes are copied inside the callback because result is a local of the step. A
            // negative size would also end the wait, but would leave received empty and fail the
            // comparison below.
            if (result.size > 0)
                received.assign(result.data, result.data + result.size);
            return result.size != 0;
        },
        &keys));
    EXPECT_EQ(received, state);
    EXPECT_EQ(client.frames_with_state, 1u);
    EXPECT_LT(client.ping_ms, 3000u);
}

TEST_F(GuestLink, DatagramsFromAnyoneButTheRelayAreDiscardedUnread)
{
    client.exchange(*std::make_unique<byte_view>());
    const auto poll = next_poll();
    // A second relay object has a port of its own, so its datagram reaches the client from a
    // different sender.
    fake::udp_relay stranger;
    stranger.send(poll.from, json_answer("join", R"({"memberId":"evil"})"));
    const std::string genuine = json_answer("join", R"({"memberId":"ok"})");
    relay.send(poll.from, genuine);
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.member_id == "ok"; }));
    // The count equals the genuine answer alone, so the foreign bytes were dropped before being
    // counted, not merely ignored later.
    EXPECT_EQ(client.bytes_received, genuine.size());
}

TEST_F(GuestLink, EmptyDatagramCountsAsOverflowAndStoresNothing)
{
    client.exchange(*std::make_unique<byte_view>());
    const auto poll = next_poll();
    relay.send(poll.from, "");
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.overflow == 1; }));
    EXPECT_EQ(client.bytes_received, 0u);
    EXPECT_EQ(client.packets, 0u);
}

TEST_F(GuestLink, FullReceiveAreaLosesDatagramsUntilTheNextHandOver)
{
    client.exchange(*std::make_unique<byte_view>());
    const auto poll = next_poll();
    // The sender's port is the client's local port, in network byte order. It is needed to find
    // the client's socket in the kernel's table.
    const std::uint16_t port = ntohs(poll.from.sin_port);
    // Eight records of 60,009 bytes, a ninth cut to the room left, and a tenth
    // that finds no room at all. Each is sent once the one before was taken.
    const std::string large(60000, 'x');
    for (int i = 0; i < 10; ++i)
    {
        relay.send(poll.from, large);
        // Waiting for an empty kernel queue makes sure that datagrams are lost in the client's
        // area and not in the kernel. No exchange runs in this loop, so nothing empties the area
        // meanwhile.
        ASSERT_TRUE(Eventually([&] { return udp_receive_queue(port) == 0; }, 3s, 1ms));
    }
    // Each record takes 9 bytes besides its payload. Eight full ones use 8 * 60009 = 480072 bytes
    // and store 480000 of payload. The ninth stores whatever is left after its own 9 bytes. It
    // still counts as a packet, while the tenth counts as the overflow.
    const std::uint64_t stored = 8 * 60000 + (multiplayer_client::rx_capacity - 8 * 60009 - 9);
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.overflow == 1 && client.bytes_received == stored; }));
    EXPECT_EQ(client.packets, 9u);

    // The exchanges above have handed the stored records over, so there is room again and the
    // overflow count stays at 1.
    relay.send(poll.from, json_answer("join", R"({"memberId":"after"})"));
    EXPECT_TRUE(step_until([&](const byte_view&) { return client.member_id == "after"; }));
    EXPECT_EQ(client.overflow, 1u);
}

TEST_F(GuestLink, RefusalSilencesThePollsUntilAnAnswerWith200)
{
    client.member_id = "m1";
    client.exchange(*std::make_unique<byte_view>());
    const auto poll = next_poll();
    relay.send(poll.from, json_answer("chunk", "x", "HTTP/1.1 404 Not Found"));
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.last_status() == 404; }));
    // The refusal also takes away the member id that was set at the start.
    EXPECT_TRUE(client.member_id.empty());

    // Taken after the refusal has been seen, so the polls sent while waiting for it are already
    // included.
    const std::uint64_t sent = client.bytes_sent;
    const std::uint64_t polls = client.request_id;
    client.exchange(*std::make_unique<byte_view>());
    client.exchange(*std::make_unique<byte_view>());
    EXPECT_EQ(client.bytes_sent, sent);
    EXPECT_EQ(client.request_id, polls + 2); // the number still advances

    // The content of the answer does not matter here; its status of 200 is what lets the polls
    // resume.
    relay.send(poll.from, json_answer("members", R"({"members":{}})"));
    ASSERT_TRUE(step_until([&](const byte_view&) { return client.last_status() == 200; }));
    client.exchange(*std::make_unique<byte_view>());
    EXPECT_GT(client.bytes_sent, sent);
}

TEST(GuestLinkNotice, OnlyANotFoundSaysTheRelayKnowsNoSuchSessionAndOnlyOnce)
{
    const struct
    {
        const char* status;
        std::uint64_t code;
        bool told;
    } cases[] = {
        {"HTTP/1.1 404 Not Found", 404, true},
        {"HTTP/1.1 403 Forbidden", 403, false}, // a member id refused: the session is there
        {"HTTP/1.1 405 Method Not Allowed", 405, false},
        {"HTTP/1.1 500 Internal Server Error", 500, false},
        {"HTTP/1.1 200 OK", 200, false},
    };
    for (const auto& row : cases)
    {
        fake::udp_relay relay;
        multiplayer_client client(relay.invitation("h%2B1"), "m1");
        const auto step_until_status = [&](std::uint64_t code) {
            return Eventually(
                [&] {
                    byte_view result;
                    client.exchange(result);
                    return client.last_status() == code;
                },
                3s, 2ms);
        };
        byte_view result;
        client.exchange(result);
        EXPECT_EQ(client.unknown_session_notice(), "") << "before any answer";
        const auto poll = relay.receive();
        ASSERT_TRUE(poll) << row.status;
        relay.send(poll->from, json_answer("members", R"({"members":{}})", row.status));
        ASSERT_TRUE(step_until_status(row.code)) << row.status;
        const std::string line = "the relay at http://127.0.0.1:" + std::to_string(relay.port()) +
                                 "/mp/ does not know the session \"h+1\" (it has ended, or the invitation is mistyped)";
        EXPECT_EQ(client.unknown_session_notice(), row.told ? line : "") << row.status;
        EXPECT_EQ(client.unknown_session_notice(), "") << row.status << ": said once";

        // Heard of again after a 200, the session is still not news.
        relay.send(poll->from, json_answer("members", R"({"members":{}})"));
        ASSERT_TRUE(step_until_status(200)) << row.status;
        relay.send(poll->from, json_answer("members", R"({"members":{}})", "HTTP/1.1 404 Not Found"));
        ASSERT_TRUE(step_until_status(404)) << row.status;
        EXPECT_EQ(client.unknown_session_notice(), row.told ? "" : line) << row.status;
    }
}

TEST_F(GuestLink, FailedSendMovesTheLinkToANewSocket)
{
    client.exchange(*std::make_unique<byte_view>());
    const auto before = next_poll();
    const std::vector<std::uint8_t> too_big(65535, 'x'); // beyond one IPv4 datagram
    // IPv4 leaves at most 65507 bytes for a UDP payload, so sending 65535 fails and is reported as
    // 0 bytes.
    EXPECT_EQ(client.send_datagram(too_big.data(), too_big.size()), 0u);
    client.exchange(*std::make_unique<byte_view>());
    const auto after = next_poll();
    // A different source port shows that the poll came from another socket.
    EXPECT_NE(after.from.sin_port, before.from.sin_port);

    // Receiving goes on on the new socket.
    relay.send(after.from, json_answer("join", R"({"memberId":"again"})"));
    EXPECT_TRUE(step_until([&](const byte_view&) { return client.member_id == "again"; }));
}

TEST_F(GuestLink, PollThatWouldNotFitItsAreaIsNotSent)
{
    // With a member id this long the poll's text exceeds what one datagram can hold. The poll is
    // given up before anything is sent, yet its number is used up: request_id is 1 and bytes_sent
    // is 0.
    client.member_id = std::string(70000, 'm');
    DirectX::Keyboard::State keys;
    byte_view result;
    client.exchange(result, keys);
    EXPECT_EQ(client.request_id, 1u);
    EXPECT_EQ(client.bytes_sent, 0u);
    // A short id is enough to recover; the skipped poll leaves nothing behind that blocks the next
    // one.
    client.member_id = "m";
    client.exchange(result, keys);
    EXPECT_EQ(next_poll().payload.substr(0, 24), "POST /mp/client HTTP/1.1");
}

TEST(GuestLinkLifetime, DestroyedWhileDatagramsKeepArriving)
{
    fake::udp_relay relay;
    auto client = std::make_unique<multiplayer_client>(relay.invitation("h"), "m");
    byte_view result;
    client->exchange(result);
    const auto poll = relay.receive();
    ASSERT_TRUE(poll);
    // Written by the test and read by the flooding thread, hence atomic.
    std::atomic<bool> sending{true};
    std::thread flood([&] {
        while (sending)
            relay.send(poll->from, json_answer("members", R"({"members":{}})"));
    });
    std::this_thread::sleep_for(20ms);
    // The client is destroyed while the flood is still running; the flag is cleared only
    // afterwards. The thread uses relay and poll by reference, so it must be joined before they go
    // out of scope.
    client.reset();
    sending = false;
    flood.join();
    // Passing here shows only that the link's destruction neither hangs nor
    // crashes while its receiving thread is busy. A use of the destroyed link
    // by that thread shows only under AddressSanitizer, which the sanitizer
    // build runs this whole suite under.
    SUCCEED();
}

TEST(GuestLinkSetUp, InvitationThatNamesNoReachableRelayThrowsOneReadableLine)
{
    // An invitation that does not parse has no host: it must not quietly
    // stand for this machine.
    for (const auto& [url, line] : std::initializer_list<std::pair<const char*, const char*>>{
             {"http://no-such-host.invalid:8088/mp/?h", "cannot resolve the relay host \"no-such-host.invalid\": "},
             {"not a url", "\"not a url\" is not a URL such as http://127.0.0.1:8088/mp/"},
             {"", "\"\" is not a URL such as http://127.0.0.1:8088/mp/"}})
    {
        try
        {
            multiplayer_client client(url, "");
            ADD_FAILURE() << "constructed from " << url;
        }
        catch (const boost::system::system_error& error)
        {
            const std::string what = error.what();
            // Only the beginning is compared, because the resolver's own words follow the colon
            // and differ between systems.
            EXPECT_EQ(what.substr(0, std::strlen(line)), line);
            // An opening bracket would mean that a bracketed error code had been appended to the
            // message, and a line break that it was no longer one line.
            EXPECT_EQ(what.find_first_of("[\n"), std::string::npos) << what;
        }
    }
}
} // namespace
