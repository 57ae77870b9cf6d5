#include "RelayCoreFixture.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

using namespace std::chrono_literals;
using namespace relay_core_fixture;

namespace
{

// The fixture has already opened one session, so this start opens a second, which is what lets the
// two handles be compared.
TEST_F(RelayCore, StartAnswersAuthWithTheHandleAsFirstHeaderLine)
{
    // `tcp()` would return only the parsed answer; the status line check at the end needs the raw
    // bytes.
    std::string bytes = core.on_tcp_request(start_request(), host_address, now, sink);
    answer a = read_answer(bytes).value();
    ASSERT_EQ(a.fields.size(), 4u);
    EXPECT_EQ(a.fields[0].first, "KVX-HANDLE");
    EXPECT_EQ(a.fields[1], (std::pair<std::string, std::string>{"MP-CONTENT", "auth"}));
    EXPECT_EQ(a.fields[2], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    EXPECT_EQ(a.number("Content-Length"), a.body.size());
    std::string h = a.fields[0].second;
    EXPECT_EQ(h.size(), 16u);
    // The cast matters because `isalnum` is undefined for a negative `char`, which a high byte
    // would be where `char` is signed.
    EXPECT_TRUE(std::all_of(h.begin(), h.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
    EXPECT_NE(h, handle) << "every session gets a handle of its own";
    EXPECT_GE(parse_json(a.body).at("auth").as_string().size(), 32u);
    EXPECT_TRUE(bytes.starts_with("HTTP/1.1 200 OK\r\n"));
}

// Each case goes through `tcp()`, which plans the read first, so a refusal may come from the plan
// or from the request itself; only the status is compared.
TEST_F(RelayCore, HostRequestsAreRefusedUnlessHandleAndAuthMatch)
{
    struct refusal
    {
        const char* what;
        std::string request;
        unsigned status;
    } cases[] = {
        {"wrong auth", ping_request(handle, auth + "x"), 403},
        {"auth of the right length, last byte wrong", ping_request(handle, auth.substr(0, 31) + "!"), 403},
        {"no auth line", fmt::format("POST /mp/server HTTP/1.1\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\n\r\n", handle),
         403},
        {"unknown handle", ping_request("nosuchsession", auth), 404},
        {"stop with wrong auth", stop_request(handle, "x"), 403},
        {"other path", ping_request(handle, auth, {}, "/other/"), 404},
        {"ping by GET",
         fmt::format("GET /mp/server HTTP/1.1\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\nMP-AUTH: {}\r\n\r\n", handle,
                     auth),
         405},
        {"start by POST", "POST /mp/server HTTP/1.1\r\nMP-COMMAND: start\r\n\r\n", 405},
        {"unknown command", "POST /mp/server HTTP/1.1\r\nMP-COMMAND: reboot\r\n\r\n", 400},
        {"not HTTP", "hello\r\n\r\n", 400},
        {"Content-Length not a number", "POST /mp/server HTTP/1.1\r\nMP-COMMAND: ping\r\nContent-Length: -1\r\n\r\n",
         400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tcp(c.request).status, c.status) << c.what;
    // One of the cases was a stop with the wrong auth, so a good ping afterwards shows that it
    // changed nothing.
    EXPECT_EQ(tcp(ping_request(handle, auth)).status, 200u) << "the session survived every refusal";
}

TEST_F(RelayCore, OversizeRequestsAreRefusedBeforeTheirBodyIsRead)
{
    std::string header = fmt::format("POST /mp/server HTTP/1.1\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\nMP-AUTH: {}\r\n"
                                     "Content-Length: {}\r\n\r\n",
                                     handle, auth, 65535);
    EXPECT_EQ(core.plan_tcp_request(header).total, 0u);
    EXPECT_EQ(read_answer(core.plan_tcp_request(header).refusal)->status, 413u);
    auto header_for = [&](std::size_t n) {
        return fmt::format("POST /mp/server HTTP/1.1\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\nMP-AUTH: {}\r\n"
                           "Content-Length: {}\r\n\r\n",
                           handle, auth, n);
    };
    std::size_t room = 65535 - header_for(65535).size();
    EXPECT_EQ(core.plan_tcp_request(header_for(room)).total, 65535u) << "a request of 65,535 bytes is taken";
    EXPECT_EQ(read_answer(core.plan_tcp_request(header_for(room + 1)).refusal)->status, 413u);
    std::string huge =
        "POST /mp/server HTTP/1.1\r\nMP-COMMAND: ping\r\nContent-Length: 99999999999999999999999\r\n\r\n";
    EXPECT_EQ(read_answer(core.plan_tcp_request(huge).refusal)->status, 400u);
    std::string start_body = "GET /mp/server HTTP/1.1\r\nMP-COMMAND: start\r\nContent-Length: 1000\r\n\r\n";
    EXPECT_EQ(read_answer(core.plan_tcp_request(start_body).refusal)->status, 413u) << "a start is at most 1,024 bytes";
}

TEST_F(RelayCore, GuestsGetEachHostStateOnceInChunksThatFitADatagram)
{
    // Multiplying by 7 steps through all 256 byte values before repeating, so a chunk copied to a
    // wrong position shows up unless it is off by a multiple of 256.
    std::string block(5000, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7 + 3);
    EXPECT_EQ(tcp(ping_request(handle, auth, block)).status, 200u);

    auto chunks = udp(poll_request(handle, 2));
    ASSERT_EQ(chunks.size(), 5u);
    for (const auto& c : chunks)
    {
        EXPECT_EQ(c.number("MP-UDPID"), 2u) << "a chunk carries the number of the poll it answers";
        // The size is that of the whole block, not of the chunk, so a guest can allocate the block
        // from whichever chunk arrives first.
        EXPECT_EQ(c.number("MP-SIZE"), block.size());
        // The link reads these lines with a fixed pattern, in this order.
        ASSERT_EQ(c.fields.size(), 5u);
        EXPECT_EQ(c.fields[0].first, "MP-CONTENT");
        EXPECT_EQ(c.fields[1].first, "MP-UDPID");
        EXPECT_EQ(c.fields[2].first, "MP-SIZE");
        EXPECT_EQ(c.fields[3].first, "MP-POS");
        EXPECT_EQ(c.fields[4].first, "MP-CHUNK");
    }
    EXPECT_EQ(reassemble(chunks), block);

    // This poll finds nothing new and stays waiting; poll 4 below takes its place, which is why
    // the later push carries number 4 and not 3.
    EXPECT_TRUE(udp(poll_request(handle, 3)).empty()) << "the same state goes to an endpoint once";
    EXPECT_EQ(udp(poll_request(handle, 3), guest_b).size(), 5u) << "but to every endpoint";

    EXPECT_EQ(tcp(ping_request(handle, auth)).status, 200u);
    EXPECT_TRUE(udp(poll_request(handle, 4)).empty()) << "an empty ping brings no new state";

    // Guest B gets nothing pushed here: its only poll was already answered with the 5,000-byte
    // block, so it has none waiting and must ask again.
    EXPECT_EQ(tcp(ping_request(handle, auth, "x")).status, 200u);
    ASSERT_EQ(sink.sent.size(), 1u) << "poll 4 was waiting: it is answered at once";
    EXPECT_EQ(sink.sent[0].to, guest_a);
    EXPECT_EQ(sink.take()[0].number("MP-UDPID"), 4u);
    // The largest 64-bit number must come back digit for digit, so it is compared as text. Guest B
    // has not had the state "x" yet and gets it in a single chunk.
    auto one = udp(poll_request(handle, 18446744073709551615ull), guest_b);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].field("MP-UDPID"), "18446744073709551615");
    EXPECT_EQ(reassemble(one), "x");
}

TEST_F(RelayCore, APollThatFoundNoNewStateIsAnsweredWhenTheNextStateComes)
{
    // With no state to send, the poll is remembered, not refused; the ping that follows answers it
    // through the sink, which is why `take()` is called after `tcp()`.
    EXPECT_TRUE(udp(poll_request(handle, 1)).empty()) << "no state from the host yet: nothing to send";
    EXPECT_EQ(tcp(ping_request(handle, auth, "first")).status, 200u);
    auto pushed = sink.take();
    ASSERT_EQ(pushed.size(), 1u) << "the waiting poll is answered at once, not a step later";
    EXPECT_EQ(pushed[0].number("MP-UDPID"), 1u);
    EXPECT_EQ(reassemble(pushed), "first");
    EXPECT_TRUE(udp(poll_request(handle, 2)).empty()) << "that state was delivered";

    // Poll 2 found nothing new and waits; two states come before poll 3: the
    // first answers poll 2, the second waits for poll 3, one delivery per poll.
    EXPECT_EQ(tcp(ping_request(handle, auth, "second")).status, 200u);
    EXPECT_EQ(tcp(ping_request(handle, auth, "third")).status, 200u);
    auto answers = sink.take();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].number("MP-UDPID"), 2u);
    EXPECT_EQ(reassemble(answers), "second");
    // The third state was kept when no poll was waiting, so this poll is answered on arrival and
    // does not wait for another ping.
    auto third = udp(poll_request(handle, 3));
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(reassemble(third), "third");
}

// `answer_tcp_request` only returns the host's answer and a `news` value; nothing reaches the
// guests until `deliver_news` is called with it. The steps between the two calls are the cases
// tested here: a guest polls again, a newer state comes, the session stops.
TEST_F(RelayCore, AStateLeftForAfterTheHostsAnswerGoesOnlyToPollsStillWaitingForIt)
{
    EXPECT_TRUE(udp(poll_request(handle, 1), guest_a).empty());
    EXPECT_TRUE(udp(poll_request(handle, 1), guest_b).empty());
    auto first = core.answer_tcp_request(ping_request(handle, auth, "first"), host_address, now);
    EXPECT_TRUE(first.text.starts_with("HTTP/1.1 200"));
    EXPECT_TRUE(sink.sent.empty()) << "the host is answered before any guest";

    // Guest A polls again before the state goes out, and is answered by that
    // poll; the state then goes to B alone.
    auto again = udp(poll_request(handle, 2), guest_a);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].number("MP-UDPID"), 2u);
    // Guest A's wait ended with the answer to poll 2, so only B's poll 1 is still open. Sending to
    // A again would deliver the same state twice.
    core.deliver_news(first.news, now, sink);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].to, guest_b);
    EXPECT_EQ(reassemble(sink.take()), "first");

    // A newer state came before the older one went out: only the newer goes.
    EXPECT_TRUE(udp(poll_request(handle, 3), guest_a).empty());
    auto second = core.answer_tcp_request(ping_request(handle, auth, "second"), host_address, now);
    auto third = core.answer_tcp_request(ping_request(handle, auth, "third"), host_address, now);
    // The news belongs to one state: once "third" has replaced "second", delivering the older news
    // sends nothing and leaves A's poll waiting for the newer.
    core.deliver_news(second.news, now, sink);
    EXPECT_TRUE(sink.sent.empty());
    core.deliver_news(third.news, now, sink);
    EXPECT_EQ(reassemble(sink.take()), "third");

    // Nor does a state go out for a session stopped meanwhile.
    EXPECT_TRUE(udp(poll_request(handle, 4), guest_a).empty());
    auto last = core.answer_tcp_request(ping_request(handle, auth, "last"), host_address, now);
    EXPECT_EQ(tcp(stop_request(handle, auth)).status, 200u);
    // The news outlives its session here, so delivery must cope with a handle that no longer leads
    // to one.
    core.deliver_news(last.news, now, sink);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(RelayCore, ChunkDatagramsStayWithinTheDatagramSizeForTheLargestBlock)
{
    // A block of 65,336 bytes leaves 199 for the header under the 65,535-byte request limit.
    std::string block(65536 - 200, 'z');
    // A new guest's first polls earn the credit that a delivery this large
    // needs beyond the allowance; the last of them waits for the state.
    for (std::uint64_t id = 4294967294ull; id <= 4294967296ull; ++id)
        core.on_datagram(poll_request(handle, id), guest_a, now, sink);
    // The host's request limit leaves room for the header only; a 65,336-byte block fits.
    EXPECT_EQ(tcp(ping_request(handle, auth, block)).status, 200u);
    ASSERT_FALSE(sink.sent.empty());
    // The last poll number is 2 to the power 32, which would come back as 0 if it were kept in 32
    // bits anywhere on the way.
    EXPECT_EQ(read_answer(sink.sent[0].bytes)->number("MP-UDPID"), 4294967296ull);
    for (const auto& d : sink.sent)
        EXPECT_LE(d.bytes.size(), core.settings().datagram_size);
    // Growing the block fills it with zero bytes, so a chunk that was never sent leaves zeros
    // among the z's and the comparison fails.
    EXPECT_EQ(reassemble(sink.take()), block);
}

TEST_F(RelayCore, JoinMakesMembersWhoseInputsTheHostReads)
{
    std::string first = join("Ann");
    // Quotes, a backslash and two-byte letters must survive JSON both ways: in the join request
    // and in the ping answer read below.
    std::string second = join("Борис \"B\"\\", guest_b);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), 16u);

    // Keys with every awkward byte: zeros, controls, quote, backslash, DEL, high bytes.
    std::string keys(32, '\0');
    for (int i = 0; i < 32; ++i)
        keys[static_cast<std::size_t>(i)] =
            static_cast<char>(std::array<int, 8>{0, 1, 0x1F, '"', '\\', 0x7F, 0x80, 0xFF}[i % 8]);
    // The host has sent no state, so no answer is expected; the poll matters only for the input it
    // carries.
    udp(poll_request(handle, 1, first, keys));

    answer ping = tcp(ping_request(handle, auth));
    ASSERT_EQ(ping.status, 200u);
    // A ping answer has three lines, one fewer than a start answer, as it does not repeat the
    // handle.
    ASSERT_EQ(ping.fields.size(), 3u);
    EXPECT_EQ(ping.fields[0], (std::pair<std::string, std::string>{"MP-CONTENT", "ping"}));
    EXPECT_EQ(ping.fields[1], (std::pair<std::string, std::string>{"Content-Type", "application/json"}));
    EXPECT_EQ(ping.number("Content-Length"), ping.body.size());

    // The input holds 0x80 and 0xFF, which are not valid UTF-8 here, so the answer parses only
    // because `parse_json` allows invalid bytes. The references taken below point into `root`,
    // which must stay alive while they are used.
    auto root = parse_json(ping.body);
    auto& members = root.at("members").as_object();
    ASSERT_EQ(members.size(), 2u);
    // Members are numbered from 1 in the order they joined.
    EXPECT_EQ(members.at(first).at("#").as_int64(), 1);
    EXPECT_EQ(members.at(first).at("nickname").as_string(), "Ann");
    EXPECT_EQ(members.at(second).at("#").as_int64(), 2);
    EXPECT_EQ(members.at(second).at("nickname").as_string(), "Борис \"B\"\\");
    auto& input = root.at("input").as_object();
    const auto& got = input.at(first).as_string();
    // The string is built from pointer and size because the input starts with a zero byte, at
    // which a C string would end.
    EXPECT_EQ(std::string(got.data(), got.size()), keys) << "the input comes back byte for byte";
    EXPECT_EQ(input.at(second).as_string(), "") << "a member that has not polled has an empty input";

    // An input is what the latest poll carried, not a sum of earlier ones, so this poll clears the
    // 32 keys sent before.
    udp(poll_request(handle, 2, first));
    auto after = parse_json(tcp(ping_request(handle, auth)).body);
    EXPECT_EQ(after.at("input").at(first).as_string(), "") << "a poll without body is an empty input";
}

TEST_F(RelayCore, GuestsGetTheRosterOnceARosterPeriodHasPassed)
{
    std::string id = join("Ann");
    // Guest B never joins: polling alone makes it an endpoint, just as joining alone did for guest
    // A.
    udp(poll_request(handle, 1), guest_b);
    now += 1s;
    core.tick(now, sink);
    auto rosters = sink.take();
    ASSERT_EQ(rosters.size(), 2u) << "the joined endpoint and the watcher";
    for (const auto& r : rosters)
    {
        EXPECT_EQ(r.status, 200u);
        EXPECT_EQ(r.fields[0], (std::pair<std::string, std::string>{"MP-CONTENT", "members"}));
        EXPECT_EQ(parse_json(r.body).at("members").at(id).at("nickname").as_string(), "Ann");
    }
    // One second is enough for a roster to fall due, but another 100 ms is not, so ticking often
    // does not send rosters more often.
    now += 100ms;
    core.tick(now, sink);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(RelayCore, AMemberIdIsRefusedFromAnotherHostOrWhenUnknown)
{
    std::string id = join("Ann");
    // A state must exist first: without one, an accepted poll would get no answer and the check on
    // the second port below would fail.
    EXPECT_EQ(tcp(ping_request(handle, auth, "state")).status, 200u);

    auto unknown = udp(poll_request(handle, 1, "nosuchmember", "keys"));
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].status, 403u) << "the guest drops the member id";

    EXPECT_FALSE(udp(poll_request(handle, 2, id, "mine"), peer::v4(0x7F000001, 50009)).empty())
        << "the first poll binds the member to its host; another port of it is fine";
    // Guest B has another address, not merely another port, so the known id does not help it.
    auto forged = udp(poll_request(handle, 3, id, "forged"), guest_b);
    ASSERT_EQ(forged.size(), 1u);
    EXPECT_EQ(forged[0].status, 403u);
    // The refusal must come before the input is stored, or "forged" would have replaced "mine".
    EXPECT_EQ(parse_json(tcp(ping_request(handle, auth)).body).at("input").at(id).as_string(), "mine");

    // A refused guest stays an endpoint: the roster datagram (200) revives its polls.
    now += 1s;
    core.tick(now, sink);
    auto rosters = sink.take();
    // Three endpoints polled or joined: guest A's port 50001, port 50009 of the same address, and
    // guest B, whose only poll was refused.
    EXPECT_EQ(rosters.size(), 3u);
}

TEST_F(RelayCore, EndedAndUnknownSessionsAnswer404)
{
    EXPECT_EQ(tcp(stop_request(handle, auth)).fields[0].second, "stop");
    // Well-formed datagrams for a session that is gone get an answer, unlike malformed ones, so
    // the guest learns that it has ended.
    for (const std::string& datagram :
         {poll_request(handle, 1), join_request(handle, R"({"nickname":"x"})"), poll_request("nosuchsession", 1)})
    {
        auto answers = udp(datagram);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].status, 404u);
    }
    EXPECT_EQ(tcp(ping_request(handle, auth)).status, 404u);
    EXPECT_EQ(tcp(stop_request(handle, auth)).status, 404u);
    // The second stop found no session and got 404, so it is not counted.
    EXPECT_EQ(core.counters().sessions_stopped, 1u);
}

TEST_F(RelayCore, MalformedDatagramsAreDroppedUnansweredAndCounted)
{
    // An input of 65 bytes is too long, and the whole poll is dropped, not cut to fit. Among the
    // joins below, 40 nested arrays test the parser's depth, and 0xC3 followed by 0x28 is broken
    // UTF-8, since 0xC3 needs a continuation byte after it.
    std::string long_body = poll_request(handle, 1, "guest", std::string(65, 'k'));
    const std::string cases[] = {
        "",
        "\r\n\r\n",
        "garbage",
        "POST /mp/client HTTP/1.1\r\nMP-COMMAND: udp\r\n", // the header never ends
        "POST /mp/client HTTP/1.1\r\nMP-COMMAND: dance\r\n\r\n",
        fmt::format("POST /mp/client HTTP/1.1\r\nMP-SERVERID: {}\r\nMP-MEMBERID: guest\r\nMP-COMMAND: udp\r\n\r\n",
                    handle),
        fmt::format("POST /mp/client HTTP/1.1\r\nMP-UDPID: 1x\r\nMP-SERVERID: {}\r\nMP-MEMBERID: guest\r\nMP-COMMAND: "
                    "udp\r\n\r\n",
                    handle),
        fmt::format("POST /mp/client HTTP/1.1\r\nMP-UDPID: 1\r\nMP-MEMBERID: guest\r\nMP-COMMAND: udp\r\n\r\n"),
        long_body,
        join_request(handle, "not json"),
        join_request(handle, R"({"nickname":5})"),
        join_request(handle, R"(["nickname"])"),
        join_request(handle, std::string(40, '[') + std::string(40, ']')),
        join_request(handle, "{\"nickname\":\"\xC3\x28\"}"),
    };
    for (const std::string& datagram : cases)
        EXPECT_TRUE(udp(datagram).empty()) << datagram;
    // The counter must equal the number of cases, so each one is counted exactly once. The wrong
    // method is sent only afterwards, as it is answered and not dropped.
    EXPECT_EQ(core.counters().malformed, std::size(cases));
    EXPECT_EQ(core.find_session(handle)->members.size(), 0u);
    EXPECT_EQ(core.find_session(handle)->endpoints.size(), 0u) << "malformed polls make no endpoint";

    auto wrong_method = udp(fmt::format("GET /mp/client HTTP/1.1\r\nMP-COMMAND: udp\r\n\r\n"));
    ASSERT_EQ(wrong_method.size(), 1u);
    EXPECT_EQ(wrong_method[0].status, 405u);
}

TEST_F(RelayCore, NicknamesAreCutAtACharacterBoundary)
{
    std::string name;
    for (int i = 0; i < 40; ++i)
        name += "ж"; // two bytes each
    // The leading "a" puts each two-byte letter at an odd offset. The name is 81 bytes; a cut at
    // 64 would keep only the first half of the 32nd letter, so 63 bytes remain: the "a" and 31
    // letters. Without the "a", 64 bytes would hold 32 whole letters and the test would prove
    // nothing.
    name = "a" + name;
    std::string id = join(name);
    const auto* s = core.find_session(handle);
    ASSERT_EQ(s->members.size(), 1u);
    EXPECT_EQ(s->members[0].nickname, name.substr(0, 63)) << "64 bytes would split a character";
}

TEST_F(RelayCore, LimitsOnSessionsMembersAndEndpoints)
{
    // Sessions: three per address (one is open already), four in all; a
    // guest keeps the first from being reclaimed.
    udp(poll_request(handle, 1));
    EXPECT_EQ(tcp(start_request()).status, 200u);
    EXPECT_EQ(tcp(start_request()).status, 200u);
    // Two sessions of this address have no guests, yet none is reclaimed for it: only the limit
    // over all addresses makes room that way.
    EXPECT_EQ(tcp(start_request()).status, 503u) << "a fourth from the same address";
    EXPECT_EQ(tcp(start_request(), guest_b).status, 200u);
    EXPECT_EQ(tcp(start_request(), peer::v4(0x0A000001, 1)).status, 200u)
        << "a fifth in all takes the place of a session without guests";
    EXPECT_EQ(core.counters().sessions_reclaimed, 1u);
    EXPECT_EQ(core.session_count(), 4u);
    // The rest of the test uses the first session, so it must not be the one that was given up.
    ASSERT_NE(core.find_session(handle), nullptr);

    // Members: three; the fourth join is dropped unanswered, so that guest watches.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(join("p" + std::to_string(i)).empty());
    // All these joins come from guest A, so they use up the member places but only one of the four
    // endpoint places.
    EXPECT_TRUE(join("late").empty());
    EXPECT_EQ(core.counters().joins_dropped, 1u);

    // Endpoints: four; a fifth sender gets nothing until one of them goes quiet.
    EXPECT_EQ(tcp(ping_request(handle, auth, "s")).status, 200u);
    sink.take(); // the answer to the first guest's waiting poll
    for (std::uint16_t port = 1; port <= 3; ++port)
        EXPECT_EQ(udp(poll_request(handle, 1), peer::v4(0x0A000002, port)).size(), 1u);
    // Guest A and ports 1 to 3 fill the four places, so this sender is dropped and gets nothing,
    // though a state is ready.
    EXPECT_TRUE(udp(poll_request(handle, 1), peer::v4(0x0A000002, 4)).empty());
    EXPECT_EQ(core.counters().endpoints_dropped, 1u);
    now += core.settings().endpoint_idle + 1s;
    tcp(ping_request(handle, auth)); // the host keeps the session alive
    // The tick clears out the endpoints that went quiet, so it must come before the next poll.
    // What it sends is thrown away, so that the last check counts only the answer to that poll.
    core.tick(now, sink);
    sink.take();
    EXPECT_EQ(udp(poll_request(handle, 2), peer::v4(0x0A000002, 4)).size(), 1u);
}

TEST(RelayCoreLimits, TheFullestSessionStillAnswersWithinTheLinksAreas)
{
    // 64 members with the longest nicknames and inputs, every byte of which
    // JSON must escape to six: the ping answer must stay below the host's
    // 65,535-byte area, the roster within one datagram.
    relay_options o;
    o.quiet = true;
    o.max_members = 64;
    relay_core core(o);
    recording_sink sink;
    auto now = clock_type::now();
    answer started = read_answer(core.on_tcp_request(start_request(), host_address, now, sink)).value();
    std::string handle = *started.field("KVX-HANDLE");
    std::string auth = parse_json(started.body).at("auth").as_string().c_str();
    std::string worst(o.max_nickname, '\x01');
    for (std::uint16_t i = 0; i < 64; ++i)
    {
        // Each guest has an address of its own, so limits kept per address are not shared among
        // the 64.
        peer from = peer::v4(0x0A000000u + i, 1000);
        core.on_datagram(join_request(handle, boost::json::serialize(boost::json::object{{"nickname", worst}})), from,
                         now, sink);
        ASSERT_EQ(sink.sent.size(), 1u);
        std::string id = parse_json(read_answer(sink.sent[0].bytes)->body).at("memberId").as_string().c_str();
        // Clearing after each join keeps the next guest's answer at index 0, where the id is read.
        sink.sent.clear();
        core.on_datagram(poll_request(handle, 1, id, std::string(o.max_input, '\x01')), from, now, sink);
    }
    std::string ping = core.on_tcp_request(ping_request(handle, auth), host_address, now, sink);
    EXPECT_LT(ping.size(), 65535u);
    EXPECT_EQ(parse_json(read_answer(ping)->body).at("members").as_object().size(), 64u);
    now += 1s;
    core.tick(now, sink);
    ASSERT_FALSE(sink.sent.empty());
    // 65,507 is the largest UDP payload over IPv4: 65,535 less 20 bytes of IP header and 8 of UDP
    // header.
    EXPECT_LE(sink.sent[0].bytes.size(), 65507u);
    // The sizes above are measured with 64 members, so the command line must not accept more.
    EXPECT_THROW(read_relay_command({"--max-members=65"}), std::invalid_argument);
}

TEST_F(RelayCore, SilentSessionsExpire)
{
    // The ping comes one second before the session would run out and restarts the count from
    // there.
    now += core.settings().session_idle - 1s;
    EXPECT_EQ(tcp(ping_request(handle, auth)).status, 200u);
    // Exactly the idle time has now passed since the ping, and the session stays: it must be
    // exceeded. Two seconds more do that.
    now += core.settings().session_idle;
    core.tick(now, sink);
    EXPECT_NE(core.find_session(handle), nullptr) << "a ping keeps a session";
    now += 2s;
    core.tick(now, sink);
    EXPECT_EQ(core.find_session(handle), nullptr);
    EXPECT_EQ(core.counters().sessions_expired, 1u);
}

TEST_F(RelayCore, OneEndpointReceivesAtMostItsByteRate)
{
    // 60 states a second of 20 KB each ask for 1.2 MB/s; the endpoint gets at most 1 MiB/s.
    std::string block(20000, 's');
    std::uint64_t received = 0;
    auto start = now;
    for (int step = 1; step <= 600; ++step)
    {
        // Steps of 16,667 microseconds make about 60 a second, so 600 steps cover some ten
        // seconds.
        now = start + step * 16667us;
        block[0] = static_cast<char>(step);
        tcp(ping_request(handle, auth, block));
        // `udp()` would hand back parsed answers, but the limit counts whole datagrams, headers
        // included, so the bytes are read from the sink. It also holds what the ping before this
        // line pushed to a waiting poll.
        core.on_datagram(poll_request(handle, static_cast<std::uint64_t>(step)), guest_a, now, sink);
        for (const auto& d : sink.sent)
            received += d.bytes.size();
        sink.sent.clear();
    }
    double seconds = std::chrono::duration<double>(now - start).count();
    // A quarter of a second's worth may go out at once on top of the steady rate, so the bound
    // allows for it.
    double burst = core.settings().endpoint_rate / 4.0;
    EXPECT_LE(static_cast<double>(received), core.settings().endpoint_rate * seconds + burst);
    // These two checks keep the bound from passing for the wrong reason: the limit must really
    // have been hit, and something must have been sent.
    EXPECT_GT(core.counters().rate_limited, 0u);
    EXPECT_GT(received, 0u);
}

TEST(RelayCoreLimits, OneAddressReceivesAtMostItsByteRateOverAllItsPorts)
{
    // Polls forged from one address on eight ports, each asking for 1.2 MB/s.
    relay_options o;
    o.quiet = true;
    // 2 MiB/s is well below the roughly 9.6 MB/s that the eight ports ask for together, so the
    // address limit is what holds them back.
    o.address_rate = 2 * 1024 * 1024;
    o.amplification = 1000; // the byte rate is under test here, not the amplification bound
    relay_core core(o);
    recording_sink sink;
    auto now = clock_type::now();
    answer started = read_answer(core.on_tcp_request(start_request(), host_address, now, sink)).value();
    std::string handle = *started.field("KVX-HANDLE");
    std::string auth = parse_json(started.body).at("auth").as_string().c_str();
    std::string block(20000, 's');
    std::uint64_t received = 0;
    auto start = now;
    for (int step = 1; step <= 600; ++step)
    {
        now = start + step * 16667us;
        block[0] = static_cast<char>(step);
        // The host has a different address from the guests, and its answer is a return value, so
        // neither adds to the bytes counted.
        core.on_tcp_request(ping_request(handle, auth, block), host_address, now, sink);
        for (std::uint16_t port = 1; port <= 8; ++port)
            core.on_datagram(poll_request(handle, static_cast<std::uint64_t>(step)), peer::v4(0x0A000001, port), now,
                             sink);
        for (const auto& d : sink.sent)
            received += d.bytes.size();
        sink.sent.clear();
    }
    double seconds = std::chrono::duration<double>(now - start).count();
    EXPECT_LE(static_cast<double>(received), o.address_rate * seconds + o.address_rate / 4.0);
    // Over ten seconds the total must lie between about 16.8 and 21.5 million bytes. The lower
    // bound catches a limiter that holds back far more than it has to.
    EXPECT_GT(static_cast<double>(received), o.address_rate * seconds * 0.8) << "the budget is used, not starved";
}

} // namespace
