// The core called from many threads at once, as the server's TCP, UDP and
// upkeep threads do: sessions start, ping, stop, expire and make room for each
// other while guests join and poll them. What must hold is what a single
// thread would see: every delivery whole, every session counted once.
#include "RelayCoreFixture.h"

#include <fmt/format.h>

#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace
{

using namespace relay_core_fixture;

// Adds up what arrives at each guest's poll: a delivery is whole when its
// chunks' pieces make up the size they name.
struct counting_sink : datagram_sink
{
    struct delivery
    {
        std::uint64_t size = 0;
        std::uint64_t bytes = 0;
    };
    std::mutex lock;
    std::map<std::pair<std::uint16_t, std::uint64_t>, delivery> deliveries; ///< by guest port and poll number
    std::uint64_t chunks = 0;

    void send(const peer& to, std::string_view head, std::string_view tail) override
    {
        answer a = read_answer(std::string(head) + std::string(tail)).value();
        if (a.field("MP-CONTENT") != "chunk")
            return;
        std::lock_guard hold(lock);
        delivery& d = deliveries[{to.port, a.number("MP-UDPID")}];
        d.size = a.number("MP-SIZE");
        d.bytes += a.body.size();
        ++chunks;
    }
};

struct open_session
{
    std::string handle;
    std::string auth;
};

// The sessions the hosts have opened, for the guests to pick from.
struct session_board
{
    std::mutex lock;
    std::vector<open_session> open;

    void add(open_session s)
    {
        std::lock_guard hold(lock);
        open.push_back(std::move(s));
    }
    void remove(const std::string& handle)
    {
        std::lock_guard hold(lock);
        std::erase_if(open, [&](const open_session& s) { return s.handle == handle; });
    }
    std::string pick(std::mt19937& random)
    {
        std::lock_guard hold(lock);
        if (open.empty())
            return "nosuchsession";
        return open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(random)].handle;
    }
};

answer tcp(relay_core& core, const std::string& request, const peer& from, datagram_sink& out)
{
    return tcp_request(core, request, from, clock_type::now(), out);
}

TEST(RelayCoreThreads, SessionsComeAndGoWhileGuestsPollAndHostsPing)
{
    relay_options o;
    o.quiet = true;
    o.max_sessions = 6; // fewer than the hosts keep open: starts make room, or are refused
    o.max_sessions_per_address = 3;
    o.amplification = 1024;
    relay_core core(o);
    counting_sink sink;
    session_board board;

    constexpr int hosts = 4, guests = 4, rounds = 1000, polls = 20000;
    std::latch all_ready(hosts + guests + 1); // so that they overlap from the first request
    std::vector<std::thread> threads;
    for (int h = 0; h < hosts; ++h)
        threads.emplace_back([&, h] {
            const peer from = peer::v4(0x7F0A0000 + static_cast<std::uint32_t>(h), 40000);
            std::string block(3000, static_cast<char>('a' + h));
            std::string shown;
            all_ready.arrive_and_wait();
            for (int round = 0; round < rounds; ++round)
            {
                answer started = tcp(core, start_request(), from, sink);
                if (started.status != 200)
                    continue;
                open_session s{started.field("KVX-HANDLE").value(),
                               parse_json(started.body).at("auth").as_string().c_str()};
                // Guests poll the newest session of each host.
                board.remove(shown);
                board.add(s);
                shown = s.handle;
                for (int ping = 0; ping < 5; ++ping)
                    tcp(core, ping_request(s.handle, s.auth, block), from, sink);
                // Every other session is left open, for the upkeep or a start to end.
                if (round % 2 == 0)
                    tcp(core, stop_request(s.handle, s.auth), from, sink);
            }
        });
    for (int g = 0; g < guests; ++g)
        threads.emplace_back([&, g] {
            std::mt19937 random(static_cast<unsigned>(g));
            const peer from =
                peer::v4(0x7F140000 + static_cast<std::uint32_t>(g), static_cast<std::uint16_t>(50000 + g));
            all_ready.arrive_and_wait();
            std::string handle;
            for (std::uint64_t udpid = 1; udpid <= polls; ++udpid)
            {
                if (udpid % 20 == 1)
                    handle = board.pick(random);
                if (udpid % 50 == 0)
                    core.on_datagram(join_request(handle, R"({"nickname":"x"})"), from, clock_type::now(), sink);
                core.on_datagram(poll_request(handle, udpid), from, clock_type::now(), sink);
            }
        });
    threads.emplace_back([&] {
        all_ready.arrive_and_wait();
        // Now and then far ahead of the others: everything idle ends at once.
        for (int tick = 0; tick < 2000; ++tick)
            core.tick(clock_type::now() + std::chrono::seconds(tick % 20 == 19 ? 400 : 0), sink);
    });
    for (auto& t : threads)
        t.join();

    relay_counters c = core.counters();
    RecordProperty("sessions",
                   fmt::format("{} opened, {} stopped, {} expired, {} reclaimed, {} deliveries", c.sessions_opened,
                               c.sessions_stopped, c.sessions_expired, c.sessions_reclaimed, c.deliveries));
    EXPECT_GT(c.sessions_reclaimed + c.sessions_expired, 0u) << "the churn should have ended sessions every way";
    EXPECT_EQ(c.sessions_opened, c.sessions_stopped + c.sessions_expired + c.sessions_reclaimed + core.session_count());
    EXPECT_EQ(c.datagrams, static_cast<std::uint64_t>(guests) * (polls + polls / 50));
    EXPECT_GT(c.deliveries, 0u);
    EXPECT_EQ(c.deliveries, sink.deliveries.size()) << "one delivery per poll at most";
    EXPECT_EQ(c.chunks, sink.chunks);
    for (const auto& [poll, d] : sink.deliveries)
        EXPECT_EQ(d.bytes, d.size) << "guest port " << poll.first << ", poll " << poll.second;

    // The per-address counts came through whole: once every session has
    // ended, one address may start its full share again.
    core.tick(clock_type::now() + std::chrono::seconds(1000), sink);
    ASSERT_EQ(core.session_count(), 0u);
    for (std::size_t i = 0; i < o.max_sessions_per_address; ++i)
        EXPECT_EQ(tcp(core, start_request(), host_address, sink).status, 200u);
    EXPECT_EQ(tcp(core, start_request(), host_address, sink).status, 503u);
}

} // namespace
