// Our relay, a host game and a guest game as separate processes, headless, on
// 127.0.0.1. The games write one trace line per networked step; the test holds
// the guest's decoded lists against what the host sent for the same frame and
// follows the guest's tank on the host. Every wait is bounded and every
// process started here is ended here.
#ifdef ORVANDEL_GAME_PROGRAM
#include "GameProcess.h"
#include "PlayFolder.h"
#include "tests/fixtures/Eventually.h"
#include "tests/fixtures/LoopbackRelay.h"

#include "game/Game.h"
#include "game/StateBudget.h"
#include "game/StateRecord.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "tests/support/relay_thread.h"
#include "relay/opener/session_opener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/// A host of the session that plays `map` with one participant slot.
std::vector<std::string> HostOptions(const relay::opened_session& session, const std::string& map)
{
    return {"--serverUrl=" + session.relay_url, "--serverId=" + session.handle, "--serverAuth=" + session.auth,
            "--map=" + map, "--members=1"};
}

/// The session's first member, playing through its invitation.
std::vector<std::string> GuestOptions(const relay::opened_session& session)
{
    return {"--inviteUrl=" + session.invite_url, "--memberId=" + session.member_ids[0]};
}

/// A game that traces its steps into `trace` and holds `keys` from the start.
std::vector<std::string> TracedPlay(const std::filesystem::path& trace, const std::string& keys)
{
    return {"ORVANDEL_STEP_TRACE=" + trace.string(), "ORVANDEL_PRESS_KEYS=" + keys};
}

struct HostLine
{
    std::uint64_t lower = 0, upper = 0;
    std::optional<float> tank_x;
    long long time = 0;
};

struct Traces
{
    std::map<std::uint32_t, HostLine> host; // by frame
    std::vector<std::uint32_t> stops;       // step numbers of "stop" lines
    int guest_taken = 0;
    int guest_matching = 0;
    std::vector<std::string> mismatches;
    std::vector<double> delays_ms; // host step posted to guest step decoded, per frame
    std::optional<float> first_tank_x, last_tank_x;

    void Read(const std::filesystem::path& host_file, const std::filesystem::path& guest_file)
    {
        *this = {};
        std::ifstream hosts(host_file);
        for (std::string line; std::getline(hosts, line);)
        {
            std::istringstream in(line);
            std::string kind, x, y;
            std::uint32_t step = 0, frame = 0;
            std::size_t roster = 0;
            HostLine entry;
            in >> kind >> step;
            if (kind == "stop")
            {
                stops.push_back(step);
                continue;
            }
            if (!(in >> frame >> entry.lower >> entry.upper >> roster >> x >> y >> entry.time))
                continue; // a line being written
            if (x != "-")
            {
                entry.tank_x = std::stof(x);
                if (!first_tank_x)
                    first_tank_x = entry.tank_x;
                last_tank_x = entry.tank_x;
            }
            host[frame] = entry;
        }
        std::ifstream guests(guest_file);
        for (std::string line; std::getline(guests, line);)
        {
            std::istringstream in(line);
            std::string kind;
            std::uint32_t step = 0, frame = 0;
            int taken = 0;
            std::uint64_t lower = 0, upper = 0;
            long long time = 0;
            if (!(in >> kind >> step >> frame >> taken >> lower >> upper >> time) || !taken)
                continue;
            const auto sent = host.find(frame);
            if (sent == host.end())
                continue;
            ++guest_taken;
            delays_ms.push_back(double(time - sent->second.time) * 1e-6);
            if (sent->second.lower == lower && sent->second.upper == upper)
                ++guest_matching;
            else
                mismatches.push_back(line);
        }
    }
};

// The games step in real time and a loaded machine steps them slower: the
// bounds are generous, and a wait ends as soon as what it waits for holds.
template <class Done> bool WaitFor(std::chrono::seconds limit, Done done)
{
    return Eventually(done, limit, std::chrono::milliseconds(100));
}
} // namespace

TEST(GamePrograms, GuestDrawsWhatTheHostSendsAndSteersItsTank)
{
    PlayFolder folder;
    relay::relay_thread relay(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay.url(), 1);
    const auto host_trace = folder.path / "host.trace";
    const auto guest_trace = folder.path / "guest.trace";

    // The host leaves its start screen on a key press; the guest holds the
    // left arrow from the start.
    GameProcess host(folder.path, HostOptions(session, "net-drive.txt"), TracedPlay(host_trace, "Space"));
    GameProcess guest(folder.path, GuestOptions(session), TracedPlay(guest_trace, "Left"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(guest.Started());

    Traces traces;
    const bool done = WaitFor(std::chrono::seconds(60), [&] {
        traces.Read(host_trace, guest_trace);
        return traces.guest_taken >= 240 && traces.first_tank_x && *traces.last_tank_x < *traces.first_tank_x - 16;
    });
    EXPECT_TRUE(host.Running());
    EXPECT_TRUE(guest.Running());
    host.Stop();
    guest.Stop();
    traces.Read(host_trace, guest_trace);

    EXPECT_TRUE(done) << "guest frames taken " << traces.guest_taken << ", host frames " << traces.host.size();
    EXPECT_EQ(traces.guest_matching, traces.guest_taken)
        << (traces.mismatches.empty() ? std::string() : traces.mismatches.front());
    ASSERT_TRUE(traces.first_tank_x.has_value());
    EXPECT_LT(*traces.last_tank_x, *traces.first_tank_x - 16) << "the guest's left arrow moves its tank left";
    EXPECT_TRUE(traces.stops.empty());

    // A figure, not a bound: how late the guest draws what the host stepped.
    if (!traces.delays_ms.empty())
    {
        std::sort(traces.delays_ms.begin(), traces.delays_ms.end());
        RecordProperty("delay_ms_median", std::to_string(traces.delays_ms[traces.delays_ms.size() / 2]));
        std::cout << "host step to guest decode: median " << traces.delays_ms[traces.delays_ms.size() / 2]
                  << " ms, 99th percentile " << traces.delays_ms[traces.delays_ms.size() * 99 / 100] << " ms over "
                  << traces.delays_ms.size() << " frames\n";
    }
}

TEST(GamePrograms, HostSendsStopFiveSecondsAfterTheGameIsOver)
{
    PlayFolder folder;
    relay::relay_thread relay(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay.url(), 0);
    const auto host_trace = folder.path / "host.trace";

    GameProcess host(folder.path, HostOptions(session, "net-over.txt"), TracedPlay(host_trace, "Space"));
    ASSERT_TRUE(host.Started());
    const bool stopped = WaitFor(std::chrono::seconds(60), [&] { return relay.counters().sessions_stopped > 0; });
    // A little longer: the host keeps stepping and must not stop twice.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(host.Running());
    host.Stop();

    ASSERT_TRUE(stopped);
    EXPECT_EQ(relay.counters().sessions_stopped, 1u);
    Traces traces;
    traces.Read(host_trace, folder.path / "none");
    ASSERT_FALSE(traces.stops.empty());
    // Over from the first step: states for 5 s of step time (steps 1 to 300),
    // then "stop" in every later step.
    EXPECT_EQ(traces.stops.front(), 301u);
    EXPECT_EQ(traces.host.size(), 300u);
}

std::size_t LineCount(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::size_t(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

TEST(GamePrograms, GamesGoOnAndCloseCleanlyWhenTheRelayDiesMidGame)
{
    PlayFolder folder;
    auto relay = std::make_unique<relay::relay_thread>(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay->url(), 1);
    const auto host_trace = folder.path / "host.trace";
    const auto guest_trace = folder.path / "guest.trace";
    GameProcess host(folder.path, HostOptions(session, "net-drive.txt"), TracedPlay(host_trace, "Space"));
    GameProcess guest(folder.path, GuestOptions(session), TracedPlay(guest_trace, "Left"));
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(guest.Started());
    Traces traces;
    ASSERT_TRUE(WaitFor(std::chrono::seconds(40),
                        [&] {
                            traces.Read(host_trace, guest_trace);
                            return traces.guest_taken >= 60;
                        }))
        << "guest frames taken " << traces.guest_taken;

    relay.reset(); // its port closes: requests are refused, polls go nowhere
    // The host goes on stepping at its pace; the guest, which now receives
    // nothing and so traces nothing, shows it still runs by closing on request.
    const std::size_t host_steps = LineCount(host_trace);
    EXPECT_TRUE(WaitFor(std::chrono::seconds(40), [&] { return LineCount(host_trace) >= host_steps + 120; }))
        << "host steps since the relay died: " << LineCount(host_trace) - host_steps;

    // Both still take a close request and end by themselves, with code 0.
    for (GameProcess* game : {&host, &guest})
    {
        ASSERT_TRUE(game->Running());
        const int status = game->Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
}

TEST(GamePrograms, AHostRefusesAMapTooLargeToShareBeforeItSendsAnything)
{
    // 100 x 100 cells of open ground: more sprites than one state carries.
    PlayFolder folder;
    std::ofstream(folder.path / "maps" / "wide.txt")
        << "!W\n100;100\n!P\n0;00;N;3;100;1.5;0.25;0.4;6;50;1;0\n!M\n0.........Z\n";
    std::uint64_t worst = 0;
    {
        InFolder inside(folder.path);
        std::unique_ptr<multiplayer_server> no_server;
        std::unique_ptr<multiplayer_client> no_client;
        Game alone(no_server, no_client, 1, "wide.txt");
        alone.LoadMap(); // alone it loads
        worst = WorstState(alone).Bytes();
    }
    ASSERT_GT(worst, StateBufferCapacity);

    relay::relay_thread relay(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay.url(), 0);
    const std::uint64_t requests = relay.counters().tcp_requests;
    std::string command = "cd '" + folder.path.string() +
                          "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 60 '" ORVANDEL_GAME_PROGRAM "'";
    for (const std::string& option : HostOptions(session, "wide.txt"))
        command += " '" + option + "'";
    command += " 2>&1 >/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (char buffer[512]; std::fgets(buffer, sizeof buffer, pipe);)
        output += buffer;
    const int status = pclose(pipe);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    EXPECT_EQ(output, "orvandel: Map wide.txt encountered invalid data: in hosted play its state can reach " +
                          std::to_string(worst) + " bytes, but one state carries at most 65535 bytes\n");
    EXPECT_EQ(relay.counters().tcp_requests, requests) << "the refused host sent a request";
}

std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GamePrograms, AGuestOfASessionTheRelayDoesNotKnowSaysSoOnceAndWatchesOn)
{
    PlayFolder folder;
    relay::relay_thread relay(LoopbackRelay());
    const std::string at = "127.0.0.1:" + std::to_string(relay.port());
    // A session whose host has stopped it; the guest still holds its member id.
    const relay::opened_session ended = relay::open_session(relay.url(), 1);
    multiplayer_server host(ended.relay_url);
    host.handle = ended.handle;
    host.auth = ended.auth;
    host.stop();
    ASSERT_EQ(relay.counters().sessions_stopped, 1u);
    const relay::opened_session open = relay::open_session(relay.url(), 0);

    const struct
    {
        std::vector<std::string> options;
        std::string relay, session;
    } cases[] = {
        {{"--inviteUrl=" + ended.invite_url, "--memberId=" + ended.member_ids[0]},
         "http://" + at + "/mp/",
         ended.handle},
        {{"--inviteUrl=http://" + at + "/mp/?NOSUCHSESSION"}, "http://" + at + "/mp/", "NOSUCHSESSION"},
        {{"--inviteUrl=http://" + at + "/xp/?" + open.handle}, "http://" + at + "/xp/", open.handle}, // mistyped path
    };
    for (const auto& row : cases)
    {
        const auto errors = folder.path / "guest.err";
        const std::string line = "orvandel: the relay at " + row.relay + " does not know the session \"" + row.session +
                                 "\" (it has ended, or the invitation is mistyped)\n";
        GameProcess guest(folder.path, row.options, {}, ORVANDEL_GAME_PROGRAM, errors);
        ASSERT_TRUE(guest.Started());
        const bool said =
            WaitFor(std::chrono::seconds(30), [&] { return !FileText(errors).empty() || !guest.Running(); });
        EXPECT_TRUE(said) << row.options[0];
        // It watches on: its window stays until it is closed, and it closes cleanly.
        ASSERT_TRUE(guest.Running()) << row.options[0];
        const int status = guest.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        EXPECT_EQ(FileText(errors), line) << row.options[0];
    }
}

TEST(GamePrograms, WhenTheHostEndsItsSessionItsGuestSaysSoAndTheHostWhoJoinedDoesNot)
{
    // A game over from its first step: 5 s later the host's "stop" ends the
    // session, and the guest links of both games find it unknown to the relay.
    // The guest tells its player; the host, which ended it itself, has no news.
    PlayFolder folder;
    relay::relay_thread relay(LoopbackRelay());
    const relay::opened_session session = relay::open_session(relay.url(), 2);
    const auto host_trace = folder.path / "host.trace";
    const auto host_errors = folder.path / "host.err";
    const auto guest_errors = folder.path / "guest.err";
    std::vector<std::string> host_options = HostOptions(session, "net-over.txt");
    host_options.insert(host_options.end(),
                        {"--inviteUrl=" + session.invite_url, "--memberId=" + session.member_ids[0]});
    GameProcess guest(folder.path, {"--inviteUrl=" + session.invite_url, "--memberId=" + session.member_ids[1]}, {},
                      ORVANDEL_GAME_PROGRAM, guest_errors);
    ASSERT_TRUE(guest.Started());
    GameProcess host(folder.path, host_options, TracedPlay(host_trace, "Space"), ORVANDEL_GAME_PROGRAM, host_errors);
    ASSERT_TRUE(host.Started());

    const std::string line = "orvandel: the relay at http://127.0.0.1:" + std::to_string(relay.port()) +
                             "/mp/ does not know the session \"" + session.handle +
                             "\" (it has ended, or the invitation is mistyped)\n";
    // Both guest links have been refused (the host's among them, once the
    // guest's line is there and two refusals were counted), and the host has
    // gone on stepping after that: had it anything to say, it would have.
    EXPECT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
        return relay.counters().sessions_stopped > 0 && relay.counters().refused >= 2 &&
               !FileText(guest_errors).empty();
    }));
    Traces traces;
    traces.Read(host_trace, folder.path / "none");
    const std::size_t stops = traces.stops.size();
    EXPECT_TRUE(WaitFor(std::chrono::seconds(60), [&] {
        traces.Read(host_trace, folder.path / "none");
        return traces.stops.size() >= stops + 30;
    }));
    ASSERT_TRUE(host.Running());
    ASSERT_TRUE(guest.Running());
    host.Stop();
    guest.Stop();
    EXPECT_EQ(FileText(guest_errors), line);
    EXPECT_EQ(FileText(host_errors), "");
}

#endif
