// What one guest costs and how late it sees the host: a host game and a guest
// game in one process through our relay on 127.0.0.1, one minute of step time
// of the first level at the real pace of 60 steps per second (a game that ends
// is started again), the guest's player driving about and firing. Reported per second of
// play: the StateBuffer bytes (key frames and deltas apart), the same after
// LZ4, and the datagram bytes the relay sent to the guest; and the time from
// the end of a host step (its state posted) to the guest's step that decoded it.
#include "game/StateEncoder.h"
#include "platform/VirtualKeys.h"
#include "tests/support/relay_thread.h"
#include "tests/fixtures/GameInstance.h"
#include "tests/fixtures/LoopbackRelay.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

void BusyMinute(benchmark::State& state)
{
    std::filesystem::current_path(ORVANDEL_RUN_DIR);
    relay::relay_thread relay(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay.url(), 1);

    for (auto _ : state)
    {
        auto host = std::make_unique<GameInstance>();
        auto start_host = [&] {
            host = std::make_unique<GameInstance>();
            host->HostOn(session);
            host->Start(1, "level1.txt");
        };
        start_host();
        int games = 1;
        double seconds = 0;
        GameInstance guest;
        guest.client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[0]);
        guest.Start(1, "");

        constexpr int Steps = 3600;
        std::vector<Clock::time_point> posted(Steps + 64);
        std::vector<double> latencies;
        std::uint64_t key_bytes = 0, delta_bytes = 0, packed_bytes = 0;
        int key_frames = 0;
        std::vector<char> packed(LZ4_compressBound(int(StateBufferCapacity)));
        const std::uint64_t wire_before = relay.counters().bytes_out;
        const auto step_length = std::chrono::nanoseconds(16'666'600);
        const Clock::time_point start = Clock::now();

        for (int step = 0; step < Steps; ++step)
        {
            std::this_thread::sleep_until(start + step * step_length);
            if (host->game->game_over)
            {
                seconds += host->game->timer.Seconds();
                start_host();
                ++games;
            }
            const std::uint16_t frame = host->game->state_sender ? host->game->state_sender->StateFrameNumber : 0;
            host->Step();
            posted[frame] = Clock::now();
            const auto& views = host->game->state_sender->StepRecordViews;
            std::size_t size = 0;
            for (const byte_view& view : views)
                size += 2 + std::size_t(view.size);
            (frame % KeyFrameInterval == 0 ? key_bytes : delta_bytes) += size;
            key_frames += frame % KeyFrameInterval == 0;
            packed_bytes +=
                LZ4_compress_default(reinterpret_cast<const char*>(host->game->state_sender->SentStateBuffer->data()),
                                     packed.data(), int(size), int(packed.size()));

            // The guest steps half a step later, as a separate machine would at
            // some phase; it turns every second and never lets go of Space.
            std::this_thread::sleep_until(start + step * step_length + step_length / 2);
            DirectX::Keyboard& keys = *guest.game->keyboard;
            // Away from its own headquarters: up, left, up, right, a second each.
            static constexpr std::array<unsigned, 4> turns = {VirtualKey::Up, VirtualKey::Left, VirtualKey::Up,
                                                              VirtualKey::Right};
            for (unsigned vk : {VirtualKey::Up, VirtualKey::Left, VirtualKey::Right})
                keys.SetKey(vk, vk == turns[step / 60 % 4]);
            keys.SetKey(VirtualKey::Space, turns[step / 60 % 4] == VirtualKey::Up);
            guest.Step();
            const auto& records = guest.client->state_records;
            if (!records.empty() && records[0].size >= 8)
            {
                std::uint64_t header;
                std::memcpy(&header, records[0].data, 8);
                const std::uint32_t shown = StateHeaderFrame(header);
                if (shown < posted.size() && posted[shown] != Clock::time_point{})
                    latencies.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - posted[shown]).count());
            }
        }
        seconds += host->game->timer.Seconds();
        state.counters["games"] = games;
        const double wire = double(relay.counters().bytes_out - wire_before);
        std::sort(latencies.begin(), latencies.end());
        state.counters["step_seconds"] = seconds;
        state.counters["state_Bps"] = double(key_bytes + delta_bytes) / seconds;
        state.counters["key_frame_B"] = key_frames ? double(key_bytes) / key_frames : 0;
        state.counters["delta_Bps"] = double(delta_bytes) / seconds;
        state.counters["lz4_Bps"] = double(packed_bytes) / seconds;
        state.counters["wire_Bps_per_guest"] = wire / seconds;
        state.counters["states_decoded"] = double(latencies.size());
        if (!latencies.empty())
        {
            state.counters["latency_ms_median"] = latencies[latencies.size() / 2];
            state.counters["latency_ms_p99"] = latencies[latencies.size() * 99 / 100];
        }
    }
}
BENCHMARK(BusyMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace
