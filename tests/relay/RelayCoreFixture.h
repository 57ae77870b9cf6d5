#pragma once
// A relay core on a clock the test moves by hand, with one session open, and
// a sink that records what it sends.
#include "RelayWire.h"
#include "relay/relay_core.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace relay_core_fixture
{

using namespace relay_wire;
using namespace relay;
using clock_type = std::chrono::steady_clock;

struct sent_datagram
{
    peer to;
    std::string bytes;
};

struct recording_sink : datagram_sink
{
    std::vector<sent_datagram> sent;
    void send(const peer& to, std::string_view head, std::string_view tail) override
    {
        sent.push_back({to, std::string(head) + std::string(tail)});
    }
    std::vector<answer> take()
    {
        std::vector<answer> answers;
        for (const auto& d : sent)
            answers.push_back(read_answer(d.bytes).value());
        sent.clear();
        return answers;
    }
};

inline const peer host_address = peer::v4(0x7F000001, 40000);
inline const peer guest_a = peer::v4(0x7F000001, 50001);
inline const peer guest_b = peer::v4(0x7F000002, 50002);

// A whole TCP request through the core, as the server hands it over: the
// header first, to plan the read, then the request.
inline answer tcp_request(relay_core& core, const std::string& request, const peer& from, clock_type::time_point now,
                          datagram_sink& out)
{
    auto plan = core.plan_tcp_request(request.substr(0, request.find("\r\n\r\n") + 4));
    if (plan.total == 0)
        return read_answer(plan.refusal).value();
    EXPECT_EQ(plan.total, request.size());
    return read_answer(core.on_tcp_request(request, from, now, out)).value();
}

inline boost::json::value parse_json(const std::string& body)
{
    boost::json::parse_options options;
    options.allow_invalid_utf8 = true; // as the game's link reads it
    return boost::json::parse(body, {}, options);
}

// A relay core at a time the test moves by hand, with one session open.
class RelayCore : public ::testing::Test
{
protected:
    explicit RelayCore(relay_options options = make_options()) : core(std::move(options)) { open(); }

    static relay_options make_options()
    {
        relay_options o;
        o.quiet = true;
        o.max_members = 3;
        o.max_endpoints = 4;
        o.max_sessions = 4;
        o.max_sessions_per_address = 3;
        return o;
    }

    answer tcp(const std::string& request, peer from = host_address)
    {
        return tcp_request(core, request, from, now, sink);
    }

    void open()
    {
        answer a = tcp(start_request());
        ASSERT_EQ(a.status, 200u);
        handle = a.field("KVX-HANDLE").value();
        auth = parse_json(a.body).at("auth").as_string().c_str();
    }

    std::vector<answer> udp(const std::string& datagram, peer from = guest_a)
    {
        core.on_datagram(datagram, from, now, sink);
        return sink.take();
    }

    std::string join(std::string_view nickname, peer from = guest_a)
    {
        auto answers =
            udp(join_request(handle, boost::json::serialize(boost::json::object{{"nickname", nickname}})), from);
        if (answers.size() != 1)
            return {};
        EXPECT_EQ(answers[0].field("MP-CONTENT"), "join");
        return parse_json(answers[0].body).at("memberId").as_string().c_str();
    }

    // The state block a guest rebuilds from chunk answers, as the link does.
    static std::string reassemble(const std::vector<answer>& chunks)
    {
        std::string block;
        for (const answer& c : chunks)
        {
            EXPECT_EQ(c.field("MP-CONTENT"), "chunk");
            block.resize(c.number("MP-SIZE"));
            EXPECT_LE(c.number("MP-POS") + c.number("MP-CHUNK"), block.size());
            EXPECT_EQ(c.number("MP-CHUNK"), c.body.size());
            std::copy(c.body.begin(), c.body.end(), block.begin() + static_cast<std::ptrdiff_t>(c.number("MP-POS")));
        }
        return block;
    }

    clock_type::time_point now = clock_type::now();
    relay_core core;
    recording_sink sink;
    std::string handle;
    std::string auth;
};

} // namespace relay_core_fixture
