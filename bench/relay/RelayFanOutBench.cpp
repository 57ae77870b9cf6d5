// How much the relay spends per host step, and how many guests one relay
// process keeps up with on loopback at the game's pace.
#include "../../tests/relay/RawSockets.h"
#include "../../tests/relay/RelayWire.h"
#include "relay/relay_core.h"
#include "tests/support/relay_thread.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <random>
#include <thread>

using namespace relay;
using namespace relay_wire;
using clock_type = std::chrono::steady_clock;

namespace
{

std::string random_block(std::size_t size)
{
    std::mt19937 random(7);
    std::string block(size, '\0');
    for (char& c : block)
        c = static_cast<char>(random());
    return block;
}

struct counting_sink : datagram_sink
{
    std::uint64_t datagrams = 0, bytes = 0;
    void send(const peer&, std::string_view head, std::string_view tail) override
    {
        ++datagrams;
        bytes += head.size() + tail.size();
    }
};

// One host step on the relay alone: a 5 KB state comes in, nine guests poll
// and each gets it in chunks. No sockets: the logic's own cost.
void BM_CoreStepNineGuests(benchmark::State& bench)
{
    relay_options o;
    o.quiet = true;
    o.amplification = 1000; // random 5 KB states are far more than 16 times a poll
    relay_core core(o);
    auto now = clock_type::now();
    counting_sink sink;
    std::string start = core.on_tcp_request(start_request(), peer::v4(0x7F000001, 1), now, sink);
    auto started = read_answer(start).value();
    std::string handle = *started.field("KVX-HANDLE");
    std::string auth = started.body.substr(9, 32);
    std::string block = random_block(5000);
    std::vector<std::string> polls;
    for (int g = 0; g < 9; ++g)
        polls.push_back(poll_request(handle, 1, "guest"));
    std::uint64_t step = 0;
    for (auto _ : bench)
    {
        now += std::chrono::microseconds(16667);
        block[0] = static_cast<char>(++step);
        core.on_tcp_request(ping_request(handle, auth, block), peer::v4(0x7F000001, 1), now, sink);
        for (std::uint16_t g = 0; g < 9; ++g)
            core.on_datagram(polls[g], peer::v4(0x7F000002, static_cast<std::uint16_t>(1000 + g)), now, sink);
    }
    bench.counters["datagrams_per_step"] = benchmark::Counter(static_cast<double>(sink.datagrams) / bench.iterations());
    bench.counters["bytes_per_step"] = benchmark::Counter(static_cast<double>(sink.bytes) / bench.iterations());
}
BENCHMARK(BM_CoreStepNineGuests)->Unit(benchmark::kMicrosecond);

// A guest of the loopback run: its socket, poll numbering and what arrived.
struct bench_guest
{
    raw::udp_socket socket;
    std::uint64_t udpid = 0;
    std::vector<clock_type::time_point> sent; // send time by poll number
    std::uint64_t current = 0, got = 0, size = 0;
};

std::uint64_t field(std::string_view d, std::string_view name)
{
    std::size_t at = d.find(name);
    if (at == d.npos)
        return 0;
    std::uint64_t v = 0;
    for (std::size_t i = at + name.size(); i < d.size() && d[i] >= '0' && d[i] <= '9'; ++i)
        v = v * 10 + static_cast<std::uint64_t>(d[i] - '0');
    return v;
}

// The relay on its own thread; a host posting a 5 KB state 60 times a second;
// N guests polling 60 times a second from four threads. A relay that keeps up
// delivers about 60 states per guest per second within a few milliseconds of
// the poll; one that falls behind drops datagrams or answers late.
void BM_LoopbackGuestsAtSixtyPolls(benchmark::State& bench)
{
    const int guests = static_cast<int>(bench.range(0));
    relay_options o;
    o.port = 0;
    o.quiet = true;
    o.max_endpoints = 1024;
    // Every guest here shares 127.0.0.1, and the random states are far larger
    // than real ones: the per-address limits would measure themselves.
    o.max_endpoints_per_address = 1024;
    o.address_rate = std::uint64_t{1} << 40;
    o.amplification = 1000;
    relay_thread relay(o);
    auto started = read_answer(raw::exchange(relay.port(), start_request()).value()).value();
    std::string handle = *started.field("KVX-HANDLE");
    std::string auth = started.body.substr(9, 32);
    std::string block = random_block(5000);

    constexpr auto step = std::chrono::microseconds(16667);
    constexpr int threads = 4;
    std::atomic<bool> running{true};
    std::atomic<std::uint64_t> delivered{0}, latency_us{0}, polls{0}, states{0};

    std::thread host([&] {
        auto next = clock_type::now();
        std::uint64_t n = 0;
        while (running)
        {
            block[0] = static_cast<char>(++n);
            raw::exchange(relay.port(), ping_request(handle, auth, block));
            ++states;
            next += step;
            std::this_thread::sleep_until(next);
        }
    });
    std::vector<std::thread> pollers;
    for (int t = 0; t < threads; ++t)
        pollers.emplace_back([&, t] {
            std::vector<std::unique_ptr<bench_guest>> mine;
            for (int g = t; g < guests; g += threads)
                mine.push_back(std::make_unique<bench_guest>());
            std::vector<pollfd> fds;
            for (auto& g : mine)
                fds.push_back({g->socket.descriptor(), POLLIN, 0});
            std::string area(65536, '\0');
            auto next = clock_type::now();
            while (running)
            {
                if (clock_type::now() >= next)
                {
                    for (auto& g : mine)
                    {
                        g->sent.push_back(clock_type::now());
                        g->socket.send_to(relay.port(), poll_request(handle, ++g->udpid));
                    }
                    polls += mine.size();
                    next += step;
                }
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock_type::now());
                if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(wait.count(), 0))) <= 0)
                    continue;
                for (std::size_t i = 0; i < fds.size(); ++i)
                {
                    if (!(fds[i].revents & POLLIN))
                        continue;
                    bench_guest& g = *mine[i];
                    while (auto d = g.socket.receive_now(area))
                    {
                        std::uint64_t id = field(*d, "MP-UDPID: ");
                        if (id != g.current)
                        {
                            g.current = id;
                            g.got = 0;
                        }
                        g.size = field(*d, "MP-SIZE: ");
                        g.got += field(*d, "MP-CHUNK: ");
                        if (g.size && g.got == g.size && id >= 1 && id <= g.sent.size())
                        {
                            ++delivered;
                            latency_us +=
                                static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                               clock_type::now() - g.sent[id - 1])
                                                               .count());
                        }
                    }
                }
            }
        });

    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // every guest has polled and been served
    for (auto _ : bench)
    {
        std::uint64_t d0 = delivered, l0 = latency_us, s0 = states, x0 = relay.send_drops();
        auto t0 = clock_type::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double seconds = std::chrono::duration<double>(clock_type::now() - t0).count();
        std::uint64_t d = delivered - d0;
        bench.counters["states_per_guest_s"] = static_cast<double>(d) / seconds / guests;
        bench.counters["poll_to_state_us"] = d ? static_cast<double>(latency_us - l0) / static_cast<double>(d) : 0;
        bench.counters["host_states_s"] = static_cast<double>(states - s0) / seconds;
        bench.counters["send_drops_s"] = static_cast<double>(relay.send_drops() - x0) / seconds;
        bench.counters["MB_out_s"] = static_cast<double>(d) * 5200 / seconds / 1e6;
    }
    running = false;
    host.join();
    for (auto& p : pollers)
        p.join();
}
BENCHMARK(BM_LoopbackGuestsAtSixtyPolls)
    ->Arg(9)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Arg(800)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
