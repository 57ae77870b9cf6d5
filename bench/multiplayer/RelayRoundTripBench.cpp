// Both links through our own relay on loopback: the host's "ping" round trip
// with a 5 KB state, and one whole networked step from the host's ping to the
// guest holding that state.
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "relay/relay_thread.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace
{
relay::relay_options loopback_relay()
{
    relay::relay_options options;
    options.port = 0;
    options.quiet = true;
    return options;
}

std::vector<std::uint8_t> sample_state(std::size_t size, std::uint8_t salt)
{
    std::vector<std::uint8_t> state(size);
    for (std::size_t i = 0; i < size; ++i)
        state[i] = static_cast<std::uint8_t>((i % 8 < 4 ? i / 32 : i * 7) ^ salt);
    return state;
}

void BM_HostPingThroughRelay(benchmark::State& bench)
{
    relay::relay_thread relay(loopback_relay());
    multiplayer_server host(relay.url());
    if (host.start().empty())
    {
        bench.SkipWithError("no session");
        return;
    }
    const std::vector<std::uint8_t> state = sample_state(5000, 1);
    for (auto _ : bench)
        host.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
}
BENCHMARK(BM_HostPingThroughRelay)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StepFromHostPingToGuestState(benchmark::State& bench)
{
    relay::relay_thread relay(loopback_relay());
    multiplayer_server host(relay.url());
    const std::string invitation = host.start();
    multiplayer_client guest(invitation, "");
    guest.join("bench");
    byte_view result;
    for (int i = 0; i < 400 && guest.member_id.empty(); ++i)
    {
        guest.exchange(result);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (guest.member_id.empty())
    {
        bench.SkipWithError("no member id");
        return;
    }
    DirectX::Keyboard::State keys;
    std::uint8_t salt = 0;
    std::uint64_t polls = 0;
    for (auto _ : bench)
    {
        const std::vector<std::uint8_t> state = sample_state(5000, ++salt);
        host.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
        // The guest polls until the relay's answer to one of its polls holds
        // the new state; the relay sends each state once per guest endpoint.
        do
        {
            guest.exchange(result, keys);
            ++polls;
            if (result.size <= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        } while (result.size <= 0);
    }
    bench.counters["polls_per_state"] = static_cast<double>(polls) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_StepFromHostPingToGuestState)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
