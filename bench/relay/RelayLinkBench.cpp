// The game's own links against our relay on loopback: the host's "ping" round
// trip (connect, compressed state, roster and inputs back, close) and the
// guest's step from poll to completed state.
#include "bench/SampleState.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "tests/support/relay_thread.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{
relay::relay_options quiet_relay()
{
    relay::relay_options o;
    o.port = 0;
    o.quiet = true;
    o.endpoint_rate = std::uint64_t{1} << 30; // the steps here run far faster than 60 a second
    o.address_rate = std::uint64_t{1} << 30;
    return o;
}

void BM_HostPingRoundTripNineMembers(benchmark::State& bench)
{
    relay::relay_thread relay(quiet_relay());
    multiplayer_server host(relay.url());
    std::string invitation = host.start();
    std::vector<std::unique_ptr<multiplayer_client>> guests;
    for (int g = 0; g < 9; ++g)
    {
        guests.push_back(std::make_unique<multiplayer_client>(invitation, ""));
        guests.back()->join("Player " + std::to_string(g + 2));
    }
    const std::vector<std::uint8_t> state = sample_state(static_cast<std::size_t>(bench.range(0)));
    std::size_t roster = 0;
    for (auto _ : bench)
    {
        host.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
        roster = host.take_members().size();
    }
    if (roster != 9)
        bench.SkipWithError("the roster did not come back");
}
BENCHMARK(BM_HostPingRoundTripNineMembers)->Arg(5000)->Arg(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GuestPollToState(benchmark::State& bench)
{
    relay::relay_thread relay(quiet_relay());
    multiplayer_server host(relay.url());
    multiplayer_client guest(host.start(), "");
    std::vector<std::uint8_t> state = sample_state(5000);
    byte_view result;
    guest.exchange(result); // the relay now knows the guest's endpoint
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::uint8_t n = 0;
    for (auto _ : bench)
    {
        state[0] = ++n;
        bench.PauseTiming();
        host.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
        bench.ResumeTiming();
        // The poll goes out at the end of one step and its state completes in a
        // later one. Steps are paced (still far faster than the game's 60 a
        // second) so that the answers are not outrun by the 15 newer polls that
        // the link keeps open; a state lost anyway is replaced, as a host's next
        // step would.
        for (int tries = 1;; ++tries)
        {
            guest.exchange(result);
            if (result.size > 0)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (tries % 16 == 0)
                host.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
        }
    }
}
BENCHMARK(BM_GuestPollToState)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace
