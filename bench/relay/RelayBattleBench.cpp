// A ten-player game of battle10 through our relay, with its limits as they
// are by default: a host and ten guests in one process on 127.0.0.1, 30
// seconds at the real pace of 60 steps a second, every guest polling every
// step and playing. Reported: the states each guest missed (frames between
// its first and its last state that it never decoded), what the relay sent a
// guest and what the guest's polls cost; and the time from the host's first
// state to the first complete state of a lobby that polls once a second.
#include "game/StateEncoder.h"
#include "game/StateRecord.h"
#include "platform/VirtualKeys.h"
#include "tests/support/relay_thread.h"
#include "tests/fixtures/GameInstance.h"
#include "tests/fixtures/LoopbackRelay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

void TenPlayersOnBattle10(benchmark::State& state)
{
    std::filesystem::current_path(ORVANDEL_RUN_DIR);
    relay::relay_thread relay(LoopbackRelay());
    constexpr int Players = 10;
    const relay::opened_session session = relay::open_session(relay.url(), Players);

    for (auto _ : state)
    {
        // The lobby of an eleventh machine, polling once a second before and
        // after the game starts, as the lobby does until it starts its game.
        multiplayer_client lobby(session.invite_url, "");
        byte_view lobby_state{};
        lobby.exchange(lobby_state);
        auto lobby_next = Clock::now() + std::chrono::seconds(1);
        std::this_thread::sleep_until(lobby_next);
        lobby.exchange(lobby_state);
        lobby_next += std::chrono::seconds(1);

        GameInstance host;
        host.HostOn(session);
        host.Start(Players, "battle10.txt");
        std::array<std::unique_ptr<GameInstance>, Players> guests;
        for (int i = 0; i < Players; ++i)
        {
            guests[i] = std::make_unique<GameInstance>();
            guests[i]->client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[i]);
            guests[i]->Start(1, "");
        }
        std::array<std::set<std::uint32_t>, Players> seen;
        std::uint32_t last_frame = 0;
        Clock::time_point first_ping{}, lobby_first_state{};
        const std::uint64_t wire_before = relay.counters().bytes_out;

        constexpr int Steps = 30 * 60;
        const auto step_length = std::chrono::nanoseconds(16'666'600);
        const Clock::time_point start = Clock::now();
        for (int step = 0; step < Steps; ++step)
        {
            std::this_thread::sleep_until(start + step * step_length);
            if (host.game->game_over)
                break;
            host.Step();
            if (first_ping == Clock::time_point{})
                first_ping = Clock::now();
            last_frame = host.game->state_sender->StateFrameNumber;
            if (lobby_first_state == Clock::time_point{} && Clock::now() >= lobby_next)
            {
                if (lobby.exchange(lobby_state).size > 0)
                    lobby_first_state = Clock::now();
                lobby_next += std::chrono::seconds(1);
            }

            // The guests step half a step later, each driving about and firing.
            std::this_thread::sleep_until(start + step * step_length + step_length / 2);
            for (int i = 0; i < Players; ++i)
            {
                GameInstance& guest = *guests[i];
                static constexpr std::array<unsigned, 4> turns = {VirtualKey::Up, VirtualKey::Left, VirtualKey::Down,
                                                                  VirtualKey::Right};
                unsigned heading = turns[(step / 45 + i) % 4];
                for (unsigned vk : turns)
                    guest.game->keyboard->SetKey(vk, vk == heading);
                guest.game->keyboard->SetKey(VirtualKey::Space, step % 20 < 10);
                guest.Step();
                const auto& records = guest.client->state_records;
                if (guest.client->frames_with_state > 0 && !records.empty() && records[0].size >= 8)
                {
                    std::uint64_t header;
                    std::memcpy(&header, records[0].data, 8);
                    seen[i].insert(StateHeaderFrame(header));
                }
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        double missed = 0, worst = 0, polls = 0;
        for (int i = 0; i < Players; ++i)
        {
            double gaps = seen[i].empty() ? double(last_frame)
                                          : double(*seen[i].rbegin() - *seen[i].begin() + 1) - double(seen[i].size());
            missed += gaps;
            worst = std::max(worst, gaps);
            polls += double(guests[i]->client->bytes_sent);
        }
        state.counters["host_states"] = last_frame;
        state.counters["states_missed_all_guests"] = missed;
        state.counters["states_missed_worst_guest"] = worst;
        state.counters["first_state_frame_worst_guest"] = [&] {
            std::uint32_t w = 0;
            for (const auto& s : seen)
                w = std::max(w, s.empty() ? last_frame : *s.begin());
            return double(w);
        }();
        state.counters["wire_Bps_per_guest"] =
            double(relay.counters().bytes_out - wire_before) / seconds / (Players + 1);
        state.counters["poll_Bps_per_guest"] = polls / seconds / Players;
        state.counters["lobby_first_state_ms"] =
            lobby_first_state == Clock::time_point{}
                ? -1
                : std::chrono::duration<double, std::milli>(lobby_first_state - first_ping).count();
        state.counters["rate_limited"] = double(relay.counters().rate_limited);
    }
}
BENCHMARK(TenPlayersOnBattle10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace
