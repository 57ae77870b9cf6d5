// The host game's step rate as its relay's round trip grows, and while its
// relay neither answers nor refuses. The game program runs as a host (headless,
// its start screen left by a held key) on level1 against our relay, through a
// proxy on 127.0.0.1 that delays or breaks the relay; every step it writes a
// trace line with the time and the size of the roster its last ping brought
// back, from which the figures are counted:
//
//   BM_HostStepRate/RTT        steps_per_s over 5 s with the relay RTT ms away
//   BM_HostUnansweredRelay/K   the fewest steps a second in any 10 s of 12 s
//                              during which the relay is a black hole (0),
//                              frozen (1) or dripping (2), also counted only
//                              after the one wait of the full bound that finds
//                              it out (wait_ms after the relay broke); then
//                              contact_ms, the time from the relay answering
//                              again to the first step from which every ping
//                              was answered
//
// ORVANDEL_HOST_PROGRAM names another game program to measure (an older build).
#include "delaying_proxy.h"
#include "tests/e2e/GameProcess.h"
#include "tests/fixtures/LoopbackRelay.h"
#include "tests/support/relay_thread.h"
#include "relay/opener/session_opener.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct step_line
{
    clock_type::time_point at;
    std::size_t roster = 0;
};

/// The host game of one measurement, with the trace of its steps.
class host_game
{
public:
    host_game(const relay::opened_session& session, const std::string& relay_url)
        : trace(fresh_trace()), game(ORVANDEL_RUN_DIR,
                                     {"--serverUrl=" + relay_url, "--serverId=" + session.handle,
                                      "--serverAuth=" + session.auth, "--map=level1.txt"},
                                     {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ORVANDEL_PRESS_KEYS=Space",
                                      "ORVANDEL_STEP_TRACE=" + trace.string()},
                                     program())
    {
    }

    ~host_game()
    {
        stop();
        std::filesystem::remove(trace);
    }

    bool started() const { return game.Started(); }
    void stop() { game.Stop(); }

    /// Every step so far; stopped is set when the game has sent "stop".
    std::vector<step_line> steps(bool* stopped = nullptr) const
    {
        std::vector<step_line> lines;
        std::ifstream in(trace);
        std::string text;
        while (std::getline(in, text))
        {
            std::istringstream words(text);
            std::vector<std::string> word;
            for (std::string w; words >> w;)
                word.push_back(w);
            if (word.empty() || word.back().empty())
                continue;
            if (word[0] == "stop" && stopped != nullptr)
                *stopped = true;
            if (word[0] != "host" || word.size() < 9)
                continue;
            const auto at = clock_type::time_point(std::chrono::nanoseconds(std::stoll(word.back())));
            lines.push_back({at, static_cast<std::size_t>(std::stoul(word[5]))});
        }
        return lines;
    }

    /// Waits until the game steps (it has left its start screen).
    bool stepping() const
    {
        return Eventually([this] { return !steps().empty(); }, 10s, 10ms);
    }

private:
    static std::filesystem::path fresh_trace()
    {
        auto path =
            std::filesystem::temp_directory_path() / ("host-step-rate-" + std::to_string(::getpid()) + ".trace");
        std::filesystem::remove(path);
        return path;
    }
    /// The game to measure: ORVANDEL_HOST_PROGRAM names another build of it.
    static std::string program()
    {
        const char* other = std::getenv("ORVANDEL_HOST_PROGRAM");
        return other != nullptr ? other : ORVANDEL_GAME_PROGRAM;
    }

    std::filesystem::path trace;
    GameProcess game;
};

std::size_t steps_between(const std::vector<step_line>& steps, clock_type::time_point from, clock_type::time_point to)
{
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(), [&](const step_line& s) { return s.at >= from && s.at < to; }));
}

/// Relay, proxy, a session with one member (so that an answered ping brings a
/// roster back) and the host game, stepping.
struct rig
{
    relay::relay_thread relay{LoopbackRelay()};
    delaying_proxy proxy{relay.port()};
    relay::opened_session session = relay::open_session(relay.url(), 1);
    host_game host{session, proxy.url()};

    /// Waits for the game's first step; a game that never steps skips the run.
    bool stepping(benchmark::State& bench)
    {
        if (host.stepping())
            return true;
        bench.SkipWithError("the host game did not start");
        return false;
    }
    /// The steps so far; a game that has ended spoils the run.
    std::vector<step_line> steps(benchmark::State& bench) const
    {
        bool stopped = false;
        std::vector<step_line> lines = host.steps(&stopped);
        if (stopped)
            bench.SkipWithError("the game ended while it was measured");
        return lines;
    }
};

void BM_HostStepRate(benchmark::State& bench)
{
    for (auto _ : bench)
    {
        rig r;
        r.proxy.set_round_trip(std::chrono::milliseconds(bench.range(0)));
        if (!r.stepping(bench))
            return;
        std::this_thread::sleep_for(1500ms); // steps under way at this round trip
        const auto from = clock_type::now();
        std::this_thread::sleep_for(5s);
        const auto to = clock_type::now();
        const std::vector<step_line> steps = r.steps(bench);
        bench.SetIterationTime(std::chrono::duration<double>(to - from).count());
        bench.counters["rtt_ms"] = static_cast<double>(bench.range(0));
        bench.counters["steps_per_s"] =
            static_cast<double>(steps_between(steps, from, to)) / std::chrono::duration<double>(to - from).count();
    }
}
BENCHMARK(BM_HostStepRate)
    ->ArgName("rtt_ms")
    ->Arg(0)
    ->Arg(2)
    ->Arg(4)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_HostUnansweredRelay(benchmark::State& bench)
{
    const delaying_proxy::mode kinds[] = {delaying_proxy::mode::black_hole, delaying_proxy::mode::frozen,
                                          delaying_proxy::mode::dripping};
    const delaying_proxy::mode kind = kinds[bench.range(0)];
    for (auto _ : bench)
    {
        rig r;
        if (!r.stepping(bench))
            return;
        std::this_thread::sleep_for(2s);
        const auto broken = clock_type::now();
        r.proxy.set_mode(kind);
        std::this_thread::sleep_for(12s);
        const auto answering = clock_type::now();
        r.proxy.set_mode(delaying_proxy::mode::pass);
        std::this_thread::sleep_for(4s);
        const auto end = clock_type::now();
        const std::vector<step_line> steps = r.steps(bench);

        // The fewest steps in any 10 s while the relay did not answer, and in
        // any 10 s after the one wait of the full bound that noticed it.
        const auto fewest_from = [&](clock_type::time_point start) {
            std::size_t fewest = SIZE_MAX;
            for (auto from = start; from + 10s <= answering; from += 10ms)
                fewest = std::min(fewest, steps_between(steps, from, from + 10s));
            return static_cast<double>(fewest) / 10.0;
        };
        auto waited = broken;
        for (std::size_t i = 1; i < steps.size(); ++i)
            if (steps[i].at > broken && steps[i].at - steps[i - 1].at > 500ms)
            {
                waited = steps[i].at;
                break;
            }
        // Back in contact: the first step from which every ping was answered.
        auto contact = end;
        for (auto s = steps.rbegin(); s != steps.rend() && s->at >= answering && s->roster > 0; ++s)
            contact = s->at;
        bench.SetIterationTime(std::chrono::duration<double>(answering - broken).count());
        bench.counters["fewest_steps_per_s_in_10s"] = fewest_from(broken);
        bench.counters["fewest_after_the_wait"] = fewest_from(waited);
        bench.counters["wait_ms"] = std::chrono::duration<double, std::milli>(waited - broken).count();
        bench.counters["steps_while_silent"] = static_cast<double>(steps_between(steps, broken, answering));
        bench.counters["contact_ms"] = std::chrono::duration<double, std::milli>(contact - answering).count();
        bench.counters["steps_after"] = static_cast<double>(steps_between(steps, answering, end));
    }
}
BENCHMARK(BM_HostUnansweredRelay)
    ->ArgName("black_hole0_frozen1_dripping2")
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
} // namespace
