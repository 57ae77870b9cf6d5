// Both links over loopback against the scripted stand-in relay of the tests:
// the host's "ping" round trip (connect, request with a compressed state,
// answer with a roster, close) and the guest's poll-to-state round trip.
#include "../../tests/multiplayer/fake_relay.h"
#include "bench/SampleState.h"
#include "tests/fixtures/Lz4Block.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_HostPingRoundTrip(benchmark::State& bench)
{
    fake::tcp_relay relay;
    const std::string body =
        R"({"members":{"k1":{"#":1,"nickname":"Ann"},"k2":{"#":2,"nickname":"Bo"}},"input":{"k1":"0123456789abcdef0123456789abcdef","k2":""}})";
    relay.answer("HTTP/1.1 200 OK\r\nMP-CONTENT: ping\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    multiplayer_server server(relay.url());
    server.handle = "h";
    server.auth = "a";
    const std::vector<std::uint8_t> state = sample_state(5000);
    for (auto _ : bench)
    {
        server.ping({static_cast<std::ptrdiff_t>(state.size()), state.data()});
        if (server.take_members().size() != 2)
            bench.SkipWithError("no roster came back");
    }
}
BENCHMARK(BM_HostPingRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_GuestPollToState(benchmark::State& bench)
{
    fake::udp_relay relay;
    multiplayer_client client(relay.invitation("h"), "m");
    const std::vector<std::uint8_t> state = sample_state(5000);
    const std::string block = lz4_block(state);
    std::atomic<bool> running{true};
    // Answers every poll with the block in pieces of 1,200 bytes.
    std::thread answering([&] {
        while (running)
        {
            const auto poll = relay.receive(50);
            if (!poll)
                continue;
            const std::size_t at = poll->payload.find("MP-UDPID: ");
            const std::string id = poll->payload.substr(at + 10, poll->payload.find('\r', at) - at - 10);
            for (std::size_t pos = 0; pos < block.size(); pos += 1200)
            {
                const std::string piece = block.substr(pos, 1200);
                relay.send(poll->from, "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: " + id + "\r\nMP-SIZE: " +
                                           std::to_string(block.size()) + "\r\nMP-POS: " + std::to_string(pos) +
                                           "\r\nMP-CHUNK: " + std::to_string(piece.size()) + "\r\n\r\n" + piece);
            }
        }
    });
    DirectX::Keyboard::State keys;
    byte_view result;
    client.exchange(result, keys); // the first poll
    for (auto _ : bench)
    {
        // One step sends a poll; the state it draws completes on a later step.
        // Steps are paced (far faster than the game's 60 a second) so that the
        // answers are not outrun by newer polls, of which only 15 stay open.
        do
        {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            client.exchange(result, keys);
        } while (result.size <= 0);
    }
    running = false;
    answering.join();
    bench.counters["polls_per_state"] =
        static_cast<double>(client.frames.load()) / static_cast<double>(client.frames_with_state.load());
}
BENCHMARK(BM_GuestPollToState)->UseRealTime()->Unit(benchmark::kMicrosecond);
} // namespace
