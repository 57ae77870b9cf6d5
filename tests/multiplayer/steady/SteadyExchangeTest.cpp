// A guest's steady step allocates nothing: the poll, the walk of what arrived,
// the reassembly and the decompression all reuse what the link made at start.
// Its own program, because it replaces the global operator new to count.
#include "../fake_relay.h"
#include "tests/fixtures/CountedAllocations.h"
#include "multiplayer/multiplayer_client.h"

#include <gtest/gtest.h>
#include <lz4.h>

namespace
{
using namespace std::chrono_literals;

std::string chunk_for(const std::string& poll, const std::string& block)
{
    const std::size_t at = poll.find("MP-UDPID: ");
    const std::string id = poll.substr(at + 10, poll.find('\r', at) - at - 10);
    return "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: " + id + "\r\nMP-SIZE: " + std::to_string(block.size()) +
           "\r\nMP-POS: 0\r\nMP-CHUNK: " + std::to_string(block.size()) + "\r\n\r\n" + block;
}

// Member ids and session handles as our relay hands them out: 16 characters,
// one more than a short string keeps without the heap.
TEST(SteadyExchange, AGuestStepWithAMemberIdAllocatesNothing)
{
    fake::udp_relay relay;
    multiplayer_client client(relay.invitation("Zq3xT9kLm2Pw8sVb"), "m4Hk9Qe2Lx7Rt5Wn");
    std::vector<char> state(3000);
    for (std::size_t i = 0; i < state.size(); ++i)
        state[i] = static_cast<char>(i % 7 * 13);
    std::string block(static_cast<std::size_t>(LZ4_compressBound(3000)), '\0');
    block.resize(static_cast<std::size_t>(
        LZ4_compress_default(state.data(), block.data(), 3000, static_cast<int>(block.size()))));

    DirectX::Keyboard::State keys;
    keys.Set(0x25, true);
    byte_view result;
    std::uint64_t in_steps = 0;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (int step = 0; client.frames_with_state < 30 && std::chrono::steady_clock::now() < give_up; ++step)
    {
        const std::uint64_t before = Allocations.load();
        client.exchange(result, keys);
        if (step >= 5) // the first steps may still grow what the link keeps
            in_steps += Allocations.load() - before;
        // Outside the counted part: the relay's side of the step.
        if (const auto poll = relay.receive(1000))
            relay.send(poll->from, chunk_for(poll->payload, block));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(client.frames_with_state, 30u) << "the chunks came back and completed";
    EXPECT_EQ(in_steps, 0u);
}
} // namespace
