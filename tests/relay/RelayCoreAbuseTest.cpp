// The relay core against strangers: addresses counted by their key, members
// bound to the address that joined, sessions and members that cannot be hoarded,
// and the bound on what any address receives for what it sends.
#include "RelayCoreFixture.h"

#include <map>

using namespace relay_core_fixture;
using namespace std::chrono_literals;

namespace
{

peer v6(std::array<std::uint16_t, 8> groups, std::uint16_t port)
{
    peer p;
    for (std::size_t i = 0; i < 8; ++i)
    {
        p.address[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        p.address[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    p.port = port;
    return p;
}

// A join with header lines added before its Content-Length.
std::string join_with(std::string_view handle, std::string_view nickname, std::string_view lines)
{
    std::string join = join_request(handle, boost::json::serialize(boost::json::object{{"nickname", nickname}}));
    return join.insert(join.find("Content-Length"), lines);
}

// A join as the relay's session opener sends it, proven with the session's
// authorisation.
std::string deferred_join_request(std::string_view handle, std::string_view auth, std::string_view nickname)
{
    return join_with(handle, nickname, fmt::format("MP-BIND: first-poll\r\nMP-AUTH: {}\r\n", auth));
}

relay_options quiet_defaults()
{
    relay_options o;
    o.quiet = true;
    return o;
}

// The relay's own limits, as it runs by default.
class RelayCoreDefaults : public RelayCore
{
protected:
    RelayCoreDefaults() : RelayCore(quiet_defaults()) {}

    // The member ids of the roster that the guests are sent.
    std::vector<std::string> guest_roster()
    {
        now += core.settings().roster_period;
        core.tick(now, sink);
        std::vector<std::string> ids;
        if (!sink.sent.empty())
        {
            boost::json::value roster = parse_json(read_answer(sink.sent[0].bytes)->body);
            for (const auto& [id, entry] : roster.at("members").as_object())
                ids.emplace_back(id);
        }
        sink.sent.clear();
        return ids;
    }
};

TEST(PeerAddressKey, IsTheIPv4AddressOrTheIPv6Slash64)
{
    struct pair_case
    {
        const char* what;
        peer a, b;
        bool same;
    } cases[] = {
        {"one IPv4 address, two ports", peer::v4(0x7F000001, 1), peer::v4(0x7F000001, 2), true},
        {"two IPv4 addresses", peer::v4(0x7F000001, 1), peer::v4(0x7F000002, 1), false},
        {"IPv4 addresses that share their first 64 bits as mapped", peer::v4(0x0A000001, 1), peer::v4(0x0A0000FF, 1),
         false},
        {"one IPv6 /64", v6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}, 1), v6({0x2001, 0xdb8, 0, 1, 0xffff, 1, 2, 3}, 9), true},
        {"two IPv6 /64s", v6({0x2001, 0xdb8, 0, 1, 0, 0, 0, 1}, 1), v6({0x2001, 0xdb8, 0, 2, 0, 0, 0, 1}, 1), false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.a.same_address(c.b), c.same) << c.what;
        EXPECT_EQ(c.a.host() == c.b.host(), c.same) << c.what;
        EXPECT_EQ(c.a.host().port, 0u);
    }
}

TEST_F(RelayCore, OneIPv6Slash64CountsAsOneAddressAndAFullRelayReclaimsASessionWithoutGuests)
{
    // Three sessions per address, four in all; one is open (with a guest).
    udp(poll_request(handle, 1));
    std::vector<std::string> handles{handle};
    std::vector<std::string> logged;
    core.log = [&](const std::string& line) { logged.push_back(line); };
    auto start_from = [&](peer from) {
        answer a = tcp(start_request(), from);
        if (a.status == 200)
            handles.push_back(*a.field("KVX-HANDLE"));
        return a.status;
    };
    for (std::uint16_t i = 1; i <= 3; ++i)
        EXPECT_EQ(start_from(v6({0x2001, 0xdb8, 0, 7, 0, 0, 0, i}, 1)), 200u);
    EXPECT_EQ(start_from(v6({0x2001, 0xdb8, 0, 7, 0xabcd, 0, 0, 9}, 1)), 503u)
        << "a fourth from another address of the same /64";
    EXPECT_EQ(start_from(v6({0x2001, 0xdb8, 0, 8, 0, 0, 0, 1}, 1)), 200u)
        << "the next /64 takes the place of a session without guests";
    EXPECT_EQ(core.counters().sessions_reclaimed, 1u);
    ASSERT_NE(core.find_session(handle), nullptr) << "not the one with a guest";
    // The reclaim is logged, before the session that took its place.
    ASSERT_GE(logged.size(), 2u);
    EXPECT_NE(logged[logged.size() - 2].find("closed to make room: no guests"), std::string::npos)
        << logged[logged.size() - 2];
    EXPECT_NE(logged.back().find("session " + handles.back() + " opened"), std::string::npos) << logged.back();

    // Once every session has a guest there is nothing to reclaim.
    for (const std::string& h : handles)
        udp(poll_request(h, 1));
    EXPECT_EQ(core.session_count(), 4u);
    EXPECT_EQ(start_from(v6({0x2001, 0xdb8, 0, 9, 0, 0, 0, 1}, 1)), 503u);
}

// Whichever way one of its sessions ends, the address may open one again, and
// only one: its share stays right through stops, silences and reclaims.
TEST_F(RelayCore, AnAddressGetsItsShareOfSessionsBackWhenOneEnds)
{
    struct opened
    {
        std::string handle, auth;
    };
    std::vector<opened> held{{handle, auth}};
    auto start_from = [&](peer from) {
        answer a = tcp(start_request(), from);
        if (a.status == 200 && from == host_address)
            held.push_back({*a.field("KVX-HANDLE"), parse_json(a.body).at("auth").as_string().c_str()});
        return a.status;
    };
    auto fill_share = [&] {
        while (held.size() < core.settings().max_sessions_per_address)
            ASSERT_EQ(start_from(host_address), 200u);
        EXPECT_EQ(start_from(host_address), 503u) << "its share is full";
    };
    fill_share();

    // Stopped by its host.
    EXPECT_EQ(tcp(stop_request(held.back().handle, held.back().auth)).status, 200u);
    held.pop_back();
    EXPECT_EQ(start_from(host_address), 200u) << "after a stop";
    EXPECT_EQ(start_from(host_address), 503u);

    // Closed for silence: all of them.
    now += core.settings().session_idle + std::chrono::seconds(1);
    core.tick(now, sink);
    ASSERT_EQ(core.session_count(), 0u);
    held.clear();
    fill_share();

    // Reclaimed: the relay is full, and a start from elsewhere takes the place
    // of one of this address's sessions, the address holding the most.
    ASSERT_EQ(start_from(guest_b), 200u);
    ASSERT_EQ(core.session_count(), core.settings().max_sessions);
    ASSERT_EQ(start_from(peer::v4(0x7F000003, 1)), 200u);
    ASSERT_EQ(core.counters().sessions_reclaimed, 1u);
    EXPECT_EQ(start_from(host_address), 200u) << "after a reclaim";
}

TEST_F(RelayCore, HostRequestsAreRefusedFromTheirHeaderAlone)
{
    // Each header announces a 60,000-byte body that a flood would send: what
    // refuses the request must be known before any of it is read.
    auto header = [](std::string_view method, std::string_view target, std::string_view handle,
                     std::string_view command, std::string_view auth) {
        return fmt::format("{} {} HTTP/1.1\r\nKVX-HANDLE: {}\r\nMP-COMMAND: {}\r\nMP-AUTH: {}\r\n"
                           "Content-Length: 60000\r\n\r\n",
                           method, target, handle, command, auth);
    };
    struct header_case
    {
        const char* what;
        std::string header;
        unsigned status; ///< 0: let in, body and all
    } cases[] = {
        {"a wrong authorisation", header("POST", "/mp/server", handle, "ping", std::string(auth.size(), 'x')), 403},
        {"a stop with a wrong authorisation", header("POST", "/mp/server", handle, "stop", "x"), 403},
        {"no session of that handle", header("POST", "/mp/server", "nosuchsession", "ping", auth), 404},
        {"another path", header("POST", "/other/server", handle, "ping", auth), 404},
        {"a ping by GET", header("GET", "/mp/server", handle, "ping", auth), 405},
        {"an unknown command", header("POST", "/mp/server", handle, "reboot", auth), 400},
        {"the host's own ping", header("POST", "/mp/server", handle, "ping", auth), 0},
    };
    for (const header_case& c : cases)
    {
        relay_core::tcp_plan plan = core.plan_tcp_request(c.header);
        if (c.status == 0)
            EXPECT_EQ(plan.total, c.header.size() + 60000) << c.what;
        else
        {
            EXPECT_EQ(plan.total, 0u) << c.what;
            EXPECT_EQ(read_answer(plan.refusal)->status, c.status) << c.what;
        }
    }
    EXPECT_EQ(core.counters().tcp_requests, 1u + std::size(cases) - 1) << "the start, then every refusal";
}

TEST_F(RelayCore, RefusedStartsAreLoggedOnceASecondWithTheCountOfTheRest)
{
    std::vector<std::string> refusals;
    core.log = [&](const std::string& line) {
        if (line.find("refused") != std::string::npos)
            refusals.push_back(line);
    };
    while (tcp(start_request()).status == 200)
        ;
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(tcp(start_request()).status, 503u);
    EXPECT_EQ(refusals.size(), 1u) << "one line for the second's first refusal";
    now += 1s;
    EXPECT_EQ(tcp(start_request()).status, 503u);
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[1].find("and 50 more starts"), std::string::npos) << refusals[1];
}

TEST_F(RelayCore, AMemberIsBoundToTheAddressThatJoined)
{
    struct poll_case
    {
        const char* what;
        peer joined_from, polled_from;
        bool accepted;
    } cases[] = {
        {"another port of the joining address", guest_a, peer::v4(0x7F000001, 50999), true},
        {"another IPv4 address, before the member ever polled", guest_a, guest_b, false},
        {"another address of the joining /64", v6({0x2001, 0xdb8, 0, 5, 0, 0, 0, 1}, 1),
         v6({0x2001, 0xdb8, 0, 5, 1, 2, 3, 4}, 2), true},
        {"another /64", v6({0x2001, 0xdb8, 0, 5, 0, 0, 0, 1}, 1), v6({0x2001, 0xdb8, 0, 6, 0, 0, 0, 1}, 1), false},
    };
    EXPECT_EQ(tcp(ping_request(handle, auth, "state")).status, 200u);
    std::uint64_t udpid = 0;
    for (const auto& c : cases)
    {
        std::string id = join(c.what, c.joined_from);
        ASSERT_FALSE(id.empty()) << c.what;
        auto answers = udp(poll_request(handle, ++udpid, id, "keys"), c.polled_from);
        ASSERT_EQ(answers.size(), 1u) << c.what;
        EXPECT_EQ(answers[0].status, c.accepted ? 200u : 403u) << c.what;
        auto input = parse_json(tcp(ping_request(handle, auth)).body).at("input").at(id).as_string();
        EXPECT_EQ(input, c.accepted ? "keys" : "") << c.what;
        core.tick(now += 1min, sink); // the members leave room for the next case
        sink.take();
        tcp(ping_request(handle, auth));
    }
}

TEST_F(RelayCoreDefaults, AMemberJoinedForAnotherMachineIsBoundAtItsFirstPollAndHiddenFromGuestsTillThen)
{
    const peer opener = peer::v4(0x7F000001, 40001);
    const peer player = peer::v4(0x7F000009, 40002);
    udp(poll_request(handle, 1), guest_b); // a watcher that reads the guests' roster
    auto joined = udp(deferred_join_request(handle, auth, "Player 2"), opener);
    ASSERT_EQ(joined.size(), 1u);
    std::string id = parse_json(joined[0].body).at("memberId").as_string().c_str();

    EXPECT_TRUE(parse_json(tcp(ping_request(handle, auth)).body).at("members").as_object().contains(id))
        << "the host sees it";
    EXPECT_TRUE(guest_roster().empty()) << "guests do not: its id would let them take it";
    EXPECT_TRUE(udp(poll_request(handle, 2, id, "k"), player).empty()) << "accepted: no refusal, no state yet";
    EXPECT_EQ(parse_json(tcp(ping_request(handle, auth)).body).at("input").at(id).as_string(), "k");
    EXPECT_EQ(guest_roster(), std::vector<std::string>{id}) << "bound: shown";
    auto refused = udp(poll_request(handle, 3, id, "x"), opener);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 403u) << "from then on only the player's address steers it";
}

// The deferred binding is the opener's alone: a join that asks for it without
// the session's authorisation needs no answer to do harm, since forged sources
// do. Every such join is a usual one: bound to the joining address, in every
// roster, gone after the usual grace. The proof is neither logged nor echoed.
TEST_F(RelayCoreDefaults, OnlyTheOpenersProvenJoinDefersItsBinding)
{
    std::string other_auth;
    {
        answer other = tcp(start_request(), peer::v4(0x7F000030, 1));
        ASSERT_EQ(other.status, 200u);
        other_auth = parse_json(other.body).at("auth").as_string().c_str();
    }
    std::string logged;
    core.log = [&](const std::string& line) { logged += line + "\n"; };
    struct join_case
    {
        const char* what;
        std::string lines;
        bool deferred;
    } cases[] = {
        {"the session's authorisation", fmt::format("MP-BIND: first-poll\r\nMP-AUTH: {}\r\n", auth), true},
        {"no proof", "MP-BIND: first-poll\r\n", false},
        {"a wrong authorisation", fmt::format("MP-BIND: first-poll\r\nMP-AUTH: {}\r\n", std::string(auth.size(), 'x')),
         false},
        {"another session's authorisation", fmt::format("MP-BIND: first-poll\r\nMP-AUTH: {}\r\n", other_auth), false},
        {"the authorisation cut short", fmt::format("MP-BIND: first-poll\r\nMP-AUTH: {}\r\n", auth.substr(1)), false},
        {"the authorisation without the binding asked for", fmt::format("MP-AUTH: {}\r\n", auth), false},
        {"another binding asked for", fmt::format("MP-BIND: join\r\nMP-AUTH: {}\r\n", auth), false},
    };
    ASSERT_EQ(tcp(ping_request(handle, auth, "state")).status, 200u);
    udp(poll_request(handle, 1), guest_b); // a watcher that reads the guests' roster
    std::uint32_t address = 0x7F000010;
    std::vector<std::string> deferred_ids;
    for (const auto& c : cases)
    {
        const peer joiner = peer::v4(++address, 1000), player = peer::v4(address + 0x100, 2000);
        core.on_datagram(join_with(handle, c.what, c.lines), joiner, now, sink);
        ASSERT_EQ(sink.sent.size(), 1u) << c.what;
        EXPECT_EQ(sink.sent[0].bytes.find(auth), std::string::npos) << c.what << ": echoed";
        std::string id = parse_json(sink.take()[0].body).at("memberId").as_string().c_str();
        if (c.deferred)
            deferred_ids.push_back(id);

        std::vector<std::string> roster = guest_roster();
        EXPECT_EQ(std::find(roster.begin(), roster.end(), id) == roster.end(), c.deferred) << c.what;
        auto answers = udp(poll_request(handle, 2, id, "k"), player);
        ASSERT_FALSE(answers.empty()) << c.what;
        EXPECT_EQ(answers[0].status, c.deferred ? 200u : 403u) << c.what << ": a poll from another machine";
        EXPECT_EQ(parse_json(tcp(ping_request(handle, auth)).body).at("input").at(id).as_string(),
                  c.deferred ? "k" : "")
            << c.what;
    }
    EXPECT_EQ(logged.find(auth), std::string::npos) << logged;

    now += core.settings().join_grace + 1s;
    tcp(ping_request(handle, auth));
    core.tick(now, sink);
    std::vector<std::string> left;
    for (const relay_member& m : core.find_session(handle)->members)
        left.push_back(m.id);
    EXPECT_EQ(left, deferred_ids) << "the others never polled from their address";
}

TEST_F(RelayCoreDefaults, MembersThatNeverPollLeaveAfterTheirGrace)
{
    std::string idle = join("idle", guest_a);
    std::string active = join("active", guest_b);
    udp(deferred_join_request(handle, auth, "later"), peer::v4(0x7F000003, 1));
    udp(poll_request(handle, 1, active), guest_b);
    auto members = [&] {
        std::vector<std::string> names;
        for (const relay_member& m : core.find_session(handle)->members)
            names.push_back(m.nickname);
        return names;
    };
    now += core.settings().join_grace - 1s;
    tcp(ping_request(handle, auth));
    core.tick(now, sink);
    EXPECT_EQ(members(), (std::vector<std::string>{"idle", "active", "later"}));
    now += 2s;
    tcp(ping_request(handle, auth));
    core.tick(now, sink);
    EXPECT_EQ(members(), (std::vector<std::string>{"active", "later"}));
    now += core.settings().deferred_join_grace;
    tcp(ping_request(handle, auth));
    core.tick(now, sink);
    EXPECT_EQ(members(), (std::vector<std::string>{"active"})) << "a member that polled stays, silent or not";
    EXPECT_EQ(core.counters().members_expired, 2u);
    EXPECT_FALSE(idle.empty());
}

// A stranger who holds the handle joins and polls from four addresses as fast
// as it can, from a new port each time, with made-up and stolen member ids.
// A guest at a fifth address joins meanwhile and must get every state.
TEST_F(RelayCoreDefaults, AStrangerWithTheHandleCannotLockTheSessionFromFourAddresses)
{
    const peer guest = peer::v4(0x7F000032, 7000);
    std::string guest_id;
    std::uint64_t guest_udpid = 0, states_after_join = 0, states_received = 0;
    std::uint16_t port = 1;
    std::string block(1500, 's');
    for (int step = 1; step <= 1200; ++step)
    {
        now += 16667us;
        for (std::uint32_t a = 0; a < 4; ++a)
        {
            peer stranger = peer::v4(0x7F000100 + a, 0);
            for (int i = 0; i < 10; ++i)
            {
                stranger.port = port++;
                if (i < 3)
                    core.on_datagram(join_request(handle, R"({"nickname":"bot"})"), stranger, now, sink);
                else
                    core.on_datagram(poll_request(handle, 1, i % 2 ? guest_id : std::string("guest"), "x"), stranger,
                                     now, sink);
            }
        }
        block[0] = static_cast<char>(step);
        tcp(ping_request(handle, auth, block));
        if (step == 300)
            guest_id = join("guest", guest);
        if (!guest_id.empty())
            core.on_datagram(poll_request(handle, ++guest_udpid, guest_id, std::string(32, '\0')), guest, now, sink);
        if (step >= 300)
            ++states_after_join;
        std::map<std::uint64_t, std::uint64_t> received; // bytes by delivery
        for (const auto& d : sink.sent)
            if (d.to == guest)
            {
                answer a = read_answer(d.bytes).value();
                if (a.field("MP-CONTENT") == "chunk" &&
                    (received[a.number("MP-UDPID")] += a.body.size()) == a.number("MP-SIZE"))
                    ++states_received;
            }
        sink.sent.clear();
        if (step % 15 == 0)
            core.tick(now, sink);
    }
    ASSERT_FALSE(guest_id.empty()) << "the guest joined";
    EXPECT_EQ(states_received, states_after_join) << "and received every state";
    const relay_session& s = *core.find_session(handle);
    EXPECT_TRUE(
        std::any_of(s.members.begin(), s.members.end(), [&](const relay_member& m) { return m.id == guest_id; }));
    EXPECT_LE(s.members.size(), 4 * core.settings().max_members_per_address + 1);
    EXPECT_LE(s.endpoints.size(), 4 * core.settings().max_endpoints_per_address + 1);
    std::string ping = core.on_tcp_request(ping_request(handle, auth), host_address, now, sink);
    EXPECT_LT(ping.size(), 65535u) << "the host's roster stays within its area";
    EXPECT_TRUE(parse_json(read_answer(ping)->body).at("members").as_object().contains(guest_id));
}

// Polls and joins forged with a victim's address, for a session the attacker
// hosts with the largest states and the fattest roster it can make: the victim
// receives at most 16 times what came from its address plus 64 KiB a minute,
// and each state it receives is whole.
TEST_F(RelayCoreDefaults, WhatAnAddressReceivesIsBoundedByWhatItSent)
{
    const relay_options& o = core.settings();
    std::string nickname(o.max_nickname, '\x01'); // six bytes each in JSON
    for (std::uint32_t a = 0; a < 6; ++a)
        for (std::size_t i = 0; i < o.max_members_per_address; ++i)
        {
            peer bot = peer::v4(0x0A000000 + a, static_cast<std::uint16_t>(i + 1));
            std::string id = join(nickname, bot);
            udp(poll_request(handle, 1, id), bot);
        }
    std::string block(65000, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 2654435761u >> 13);

    const std::uint32_t victim = 0x7F090909;
    std::uint64_t from_victim = 0, to_victim = 0;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> deliveries; // udpid: size, bytes
    auto start = now;
    std::uint64_t udpid = 0;
    for (int step = 1; step <= 90 * 60; ++step)
    {
        now += 16667us;
        block[step % block.size()] ^= 1;
        tcp(ping_request(handle, auth, block));
        // Ten forged datagrams a step, from as many ports of the victim's
        // address as a session serves (more would be dropped unanswered).
        for (int i = 0; i < 10; ++i)
        {
            std::string forged =
                i == 0 ? join_request(handle, R"({"nickname":"victim"})") : poll_request(handle, ++udpid, "guest");
            from_victim += forged.size();
            core.on_datagram(forged,
                             peer::v4(victim, static_cast<std::uint16_t>(1 + udpid % o.max_endpoints_per_address)), now,
                             sink);
        }
        if (step % 15 == 0)
            core.tick(now, sink);
        for (const auto& d : sink.sent)
            if (d.to.host() == peer::v4(victim, 0))
            {
                to_victim += d.bytes.size();
                answer a = read_answer(d.bytes).value();
                if (a.field("MP-CONTENT") == "chunk")
                {
                    auto& [size, bytes] = deliveries[a.number("MP-UDPID")];
                    size = a.number("MP-SIZE");
                    bytes += a.body.size();
                }
            }
        sink.sent.clear();
    }
    double minutes = std::chrono::duration<double>(now - start).count() / 60;
    EXPECT_LE(static_cast<double>(to_victim),
              16.0 * static_cast<double>(from_victim) + (1 + minutes) * static_cast<double>(o.address_allowance));
    EXPECT_GT(to_victim, 12 * from_victim) << "the bound, not some other limit, holds it";
    EXPECT_FALSE(deliveries.empty());
    for (const auto& [id, delivery] : deliveries)
        EXPECT_EQ(delivery.first, delivery.second) << "delivery " << id << " goes whole or not at all";
}

// One forged poll a minute from each of 1,024 addresses of one /16, for a
// session with a large state: each address alone may get its own allowance,
// but all of them together get at most 16 times what they sent plus the one
// allowance the relay shares among all addresses. A guest that plays
// meanwhile needs none of it: its polls earn what it is sent.
TEST(RelayCoreSpray, ManyVictimsTogetherGetNoMoreThanTheSharedAllowanceBeyondTheirCredit)
{
    relay_options o = quiet_defaults();
    o.max_endpoints = 1024; // one session serves them all
    relay_core core(o);
    recording_sink sink;
    auto now = clock_type::now();
    answer started = tcp_request(core, start_request(), host_address, now, sink);
    const std::string handle = *started.field("KVX-HANDLE");
    const std::string auth = parse_json(started.body).at("auth").as_string().c_str();
    const std::string block(60000, 's');
    const peer player = peer::v4(0x7F000050, 7000);
    core.on_datagram(join_request(handle, R"({"nickname":"Ann"})"), player, now, sink);
    const std::string id = parse_json(read_answer(sink.sent.at(0).bytes)->body).at("memberId").as_string().c_str();
    sink.sent.clear();

    constexpr std::uint32_t victims = 1024;
    std::uint64_t from_victims = 0, to_victims = 0, states = 0, pings = 0, player_states = 0, udpid = 0;
    const auto start = now;
    auto next_victim = now;
    for (int step = 1; step <= 3 * 60 * 60; ++step)
    {
        now += 16667us;
        core.on_datagram(poll_request(handle, static_cast<std::uint64_t>(step), id, std::string(32, '\0')), player, now,
                         sink);
        if (step % 60 == 0)
        {
            core.tick(now, sink);
            tcp_request(core, ping_request(handle, auth, block), host_address, now, sink);
            ++pings;
        }
        for (; next_victim <= now; next_victim += std::chrono::microseconds(60s) / victims, ++udpid)
        {
            std::string forged = poll_request(handle, udpid + 1, "guest");
            from_victims += forged.size();
            core.on_datagram(forged, peer::v4(0x0A2A0000 + udpid % victims, 9), now, sink);
        }
        for (const auto& d : sink.sent)
        {
            answer a = read_answer(d.bytes).value();
            bool first_chunk = a.field("MP-CONTENT") == "chunk" && a.number("MP-POS") == 0;
            if (d.to == player)
                player_states += first_chunk;
            else if (d.to != host_address)
            {
                to_victims += d.bytes.size();
                states += first_chunk;
            }
        }
        sink.sent.clear();
    }
    double minutes = std::chrono::duration<double>(now - start).count() / 60;
    EXPECT_LE(static_cast<double>(to_victims),
              16.0 * static_cast<double>(from_victims) + (1 + minutes) * static_cast<double>(o.relay_allowance));
    EXPECT_GT(states, o.relay_allowance / block.size()) << "the shared allowance lets some states through";
    EXPECT_EQ(player_states, pings) << "the player got every state";
}

// A join is dropped at its cheapest point: one longer than any typed name
// makes it is not read, and one for no session is refused before its body is.
TEST_F(RelayCoreDefaults, AJoinIsCheckedForLengthAndSessionBeforeItsBodyIsRead)
{
    const std::string escaped =
        boost::json::serialize(boost::json::object{{"nickname", std::string(core.settings().max_nickname, '\x01')}});
    ASSERT_EQ(escaped.size(), 15 + 6 * core.settings().max_nickname) << "every byte a six-byte escape";
    std::string cyrillic;
    for (int i = 0; i < 193; ++i)
        cyrillic += "\xD0\x96"; // 386 bytes of one letter
    const std::string longest = boost::json::serialize(boost::json::object{{"nickname", std::string(4081, 'n')}});
    ASSERT_EQ(longest.size(), 4096u);
    std::string wide =
        boost::json::serialize(boost::json::object{{"nickname", "Ann"}, {"pad", std::string(64000, 'x')}});
    struct join_case
    {
        const char* what;
        std::string handle, body;
        bool joins;
        unsigned refusal; ///< the answer's status when not joined; 0: no answer
    } cases[] = {
        {"a nickname kept whole, every byte escaped", handle, escaped, true, 0},
        {"a name longer than the relay keeps, in fewer bytes", handle,
         boost::json::serialize(boost::json::object{{"nickname", std::string(150, 'n')}}), true, 0},
        {"193 Cyrillic letters, cut by the relay", handle,
         boost::json::serialize(boost::json::object{{"nickname", cyrillic}}), true, 0},
        {"the longest body read", handle, longest, true, 0},
        {"one byte longer than the longest", handle, "{ " + longest.substr(1), false, 0},
        {"64 kB", handle, wide, false, 0},
        {"not JSON, for no session", "nosuchsession", "not JSON", false, 404},
        {"64 kB, for no session", "nosuchsession", wide, false, 0},
    };
    for (const auto& c : cases)
    {
        std::size_t members = core.find_session(handle)->members.size();
        std::uint64_t malformed = core.counters().malformed;
        auto answers = udp(join_request(c.handle, c.body), guest_a);
        EXPECT_EQ(core.find_session(handle)->members.size(), members + (c.joins ? 1 : 0)) << c.what;
        if (c.joins)
        {
            ASSERT_EQ(answers.size(), 1u) << c.what;
            EXPECT_EQ(answers[0].field("MP-CONTENT"), "join") << c.what;
            EXPECT_LE(core.find_session(handle)->members.back().nickname.size(), core.settings().max_nickname);
        }
        else if (c.refusal)
        {
            ASSERT_EQ(answers.size(), 1u) << c.what;
            EXPECT_EQ(answers[0].status, c.refusal) << c.what;
        }
        else
        {
            EXPECT_TRUE(answers.empty()) << c.what;
            EXPECT_EQ(core.counters().malformed, malformed + 1) << c.what;
        }
    }
}

// The lobby of a guest polls once a second; the host's game then sends its
// first state: it goes out at once, whatever its size.
TEST_F(RelayCoreDefaults, AGuestPollingOnceASecondGetsTheHostsFirstStateAtOnce)
{
    for (std::size_t size : {2000u, 20000u, 65000u})
    {
        relay_core fresh(quiet_defaults());
        std::string started = fresh.on_tcp_request(start_request(), host_address, now, sink);
        std::string h = *read_answer(started)->field("KVX-HANDLE");
        std::string a = parse_json(read_answer(started)->body).at("auth").as_string().c_str();
        fresh.on_datagram(join_request(h, R"({"nickname":"lobby"})"), guest_a, now, sink);
        std::string id = parse_json(read_answer(sink.sent.at(0).bytes)->body).at("memberId").as_string().c_str();
        for (std::uint64_t udpid = 1; udpid <= 3; ++udpid)
        {
            now += 1s;
            fresh.tick(now, sink);
            fresh.on_datagram(poll_request(h, udpid, id), guest_a, now, sink);
        }
        sink.sent.clear();
        fresh.on_tcp_request(ping_request(h, a, std::string(size, 'k')), host_address, now, sink);
        std::uint64_t bytes = 0;
        for (const auto& d : sink.sent)
            bytes += read_answer(d.bytes)->body.size();
        EXPECT_EQ(bytes, size) << "a state of " << size << " bytes, whole, in answer to the waiting poll";
        sink.sent.clear();
    }
}

// 256 addresses with their full share of sessions, each kept alive by its host
// and watched by a guest: a fresh address still opens one.
TEST_F(RelayCoreDefaults, SessionsHeldByTwoHundredFiftySixAddressesLeaveRoomForAFreshOne)
{
    const relay_options& o = core.settings();
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::size_t i = 0; i < o.max_sessions_per_address; ++i)
        {
            peer owner = peer::v4(0x0B000000 + a, 1);
            answer started = tcp(start_request(), owner);
            ASSERT_EQ(started.status, 200u);
            std::string h = *started.field("KVX-HANDLE");
            tcp(ping_request(h, parse_json(started.body).at("auth").as_string().c_str(), "state"), owner);
            udp(poll_request(h, 1), owner);
        }
    EXPECT_EQ(tcp(start_request(), peer::v4(0x0C000001, 1)).status, 200u);
    EXPECT_EQ(core.counters().sessions_reclaimed, 0u);
}

} // namespace
