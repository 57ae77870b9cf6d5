// The `relay` program itself: started as a player would start it, opened a
// session on with --open-session, and stopped by a signal.
#include "RawSockets.h"
#include "RelayWire.h"
#include "tests/fixtures/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <thread>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the test's own environment.
extern char** environ;

namespace
{

const std::string program = std::string(ORVANDEL_RUN_DIR) + "/relay";

// A child process with its standard error read through a pipe. The destructor
// kills and reaps it if the test has not.
class child
{
public:
    explicit child(std::vector<std::string> arguments)
    {
        int fds[2];
        // Without a pipe nothing is spawned, and pid stays -1, which the destructor takes as
        // nothing to kill.
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // Both streams share one pipe, so text holds log lines and printed command lines alike.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // The pointers lead into program and arguments, which both live until the spawn has
        // returned. The list must end with a null pointer.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and may leave pid undefined on failure, hence the
        // reset to -1.
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copy of the write end, or reading would never see the end of
        // the output after the child has gone.
        close(fds[1]);
        out = fds[0];
    }
    ~child()
    {
        // An empty status means the child has not been reaped. Once it has, its number may belong
        // to another process and must not be signalled.
        if (pid > 0 && !status)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(out);
    }

    /// Reads output until it matches pattern or the time is up; the first group.
    std::optional<std::string> wait_for(const std::regex& pattern, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        std::smatch m;
        // The whole text is searched again after each read, since a line may arrive in two parts.
        // Output read earlier counts too, so a pattern already seen matches at once. The match
        // points into text, which is no longer changed once the search succeeds.
        while (!std::regex_search(text, m, pattern))
        {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{out, POLLIN, 0};
            // The time left is checked first, because a negative timeout would make poll wait
            // without end.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char area[4096];
            ssize_t n = read(out, area, sizeof area);
            if (n <= 0)
                return std::nullopt;
            text.append(area, static_cast<std::size_t>(n));
        }
        // The size includes the whole match, so a pattern without groups has size 1 and gives back
        // all it matched.
        return m.size() > 1 ? m[1].str() : m[0].str();
    }

    /// The exit status once the process ends within limit.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        int raw = 0;
        // WNOHANG gives 0 while the child still runs. Nothing is read during this wait, so the
        // output must fit into the pipe, or the child would block on writing and not end.
        if (!Eventually([&] { return waitpid(pid, &raw, WNOHANG) == pid; }, limit, std::chrono::milliseconds(10)))
            return std::nullopt;
        // A death by signal is counted as a shell does it: SIGTERM, 15, gives 143, which no
        // expected exit status here equals.
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        drain();
        return status;
    }

    /// Takes what the ended process left in the pipe.
    void drain()
    {
        char area[4096];
        pollfd p{out, POLLIN, 0};
        // A closed pipe also wakes poll, and the read then returns 0. The second's limit matters
        // only if some other process still holds the write end.
        while (poll(&p, 1, 1000) > 0)
        {
            ssize_t n = read(out, area, sizeof area);
            if (n <= 0)
                return;
            text.append(area, static_cast<std::size_t>(n));
        }
    }

    pid_t pid = -1;
    std::string text;
    std::optional<int> status;

private:
    int out = -1;
};

TEST(RelayProgram, OpensASessionForTheGameAndStopsCleanlyOnASignal)
{
    child relay({"--port=0"});
    ASSERT_GT(relay.pid, 0);
    auto port = relay.wait_for(std::regex(R"(listening on 127\.0\.0\.1:(\d+) \(TCP and UDP\), path /mp/)"),
                               std::chrono::seconds(5));
    ASSERT_TRUE(port) << relay.text;

    child opener({"--open-session", "--members=3", "--port=" + *port, "--map=duel.txt"});
    ASSERT_EQ(opener.wait_exit(std::chrono::seconds(10)), 0) << opener.text;
    std::smatch m;
    std::regex host(
        R"(\./orvandel --serverUrl=http://127\.0\.0\.1:(\d+)/mp/ --serverId=(\w{16}) --serverAuth=(\w+) )"
        R"(--map=duel\.txt --members=3 --inviteUrl=http://127\.0\.0\.1:\d+/mp/\?(\w{16}) --memberId=(\w{16}))");
    ASSERT_TRUE(std::regex_search(opener.text, m, host)) << opener.text;
    EXPECT_EQ(m[1].str(), *port);
    EXPECT_EQ(m[2].str(), m[4].str()) << "the invitation carries the session handle";
    std::string handle = m[2].str();
    // Guests get the map too, to size their windows to the host's field.
    std::regex guest(
        R"(\./orvandel --inviteUrl=http://127\.0\.0\.1:\d+/mp/\?(\w{16}) --memberId=(\w{16}) --map=duel\.txt\n)");
    auto guests =
        std::distance(std::sregex_iterator(opener.text.begin(), opener.text.end(), guest), std::sregex_iterator());
    EXPECT_EQ(guests, 2);
    EXPECT_NE(
        opener.text.find("./orvandel --inviteUrl=http://127.0.0.1:" + *port + "/mp/?" + handle + " --map=duel.txt\n"),
        std::string::npos)
        << "and a watcher's line";

    ASSERT_TRUE(relay.wait_for(std::regex("joined as \"Player 3\" \\(#3\\)"), std::chrono::seconds(5))) << relay.text;

    // The players are on other machines: the members wait for their first
    // poll, wherever it comes from, and the opener's proof stays unlogged.
    const auto relay_port = static_cast<std::uint16_t>(std::stoi(*port));
    const std::string auth = m[3].str();
    std::smatch player;
    ASSERT_TRUE(std::regex_search(opener.text, player, guest)) << opener.text;
    ASSERT_TRUE(raw::exchange(relay_port, relay_wire::ping_request(handle, auth, "state")));
    raw::udp_socket elsewhere(0x7F000042);
    elsewhere.send_to(relay_port, relay_wire::poll_request(handle, 1, player[2].str(), "keys"));
    std::optional<relay_wire::answer> first;
    while (auto d = elsewhere.receive())
        if ((first = relay_wire::read_answer(*d)) && first->field("MP-CONTENT") != "members")
            break;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200u) << "a poll of player 2's member from another address";
    EXPECT_EQ(first->field("MP-CONTENT"), "chunk");
    EXPECT_EQ(relay.text.find(auth), std::string::npos) << relay.text;

    kill(relay.pid, SIGTERM);
    EXPECT_EQ(relay.wait_exit(std::chrono::seconds(5)), 0);
    EXPECT_NE(relay.text.find("stopped: 1 sessions open"), std::string::npos) << relay.text;
}

TEST(RelayProgram, SaysSoWhenItsPortIsTaken)
{
    // Stays alive to the end of the test and so keeps the port occupied while the second one tries
    // it.
    child first({"--port=0"});
    auto port = first.wait_for(std::regex(R"(listening on 127\.0\.0\.1:(\d+) )"), std::chrono::seconds(5));
    ASSERT_TRUE(port) << first.text;
    child second({"--port=" + *port});
    EXPECT_EQ(second.wait_exit(std::chrono::seconds(5)), 1);
    EXPECT_NE(second.text.find("cannot listen on 127.0.0.1:" + *port), std::string::npos) << second.text;
}

TEST(RelayProgram, RefusesBadArgumentsAndUnreachableRelays)
{
    struct run
    {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } runs[] = {
        {{"--port=http"}, 1, "bad value in --port=http"},
        {{"--port=70000"}, 1, "bad value in --port=70000"},
        {{"--frobnicate"}, 1, "unknown argument --frobnicate"},
        {{"--path=mp"}, 1, "--path must start with /"},
        {{"--address=localhost"}, 1, "not an IP address: localhost"},
        {{"--help"}, 0, "--open-session"},
        {{"--open-session", "--url=http://127.0.0.1:1/mp/"},
         1,
         "relay: start at http://127.0.0.1:1/mp/ failed: no relay took the connection, or it cut the request\n"},
        // The opener reads its URL with the game's link, and says what is wrong in the link's words.
        {{"--open-session", "--url=http://127.0.0.1:99751/mp/"},
         1,
         "relay: \"http://127.0.0.1:99751/mp/\" names port 99751, beyond 65535\n"},
        {{"--open-session", "--url=http://127.0.0.1:65536/mp/"},
         1,
         "relay: \"http://127.0.0.1:65536/mp/\" names port 65536, beyond 65535\n"},
        {{"--open-session", "--url=::"}, 1, "relay: \"::\" is not a URL such as http://127.0.0.1:8088/mp/\n"},
        {{"--open-session", "--url=http:///mp/"},
         1,
         "relay: \"http:///mp/\" names no host, as a URL such as http://127.0.0.1:8088/mp/ does\n"},
        {{"--open-session", "--url=http://no.such.host.invalid:8088/mp/"},
         1,
         "relay: cannot resolve the relay host \"no.such.host.invalid\""},
    };
    for (auto& r : runs)
    {
        child c(r.arguments);
        EXPECT_EQ(c.wait_exit(std::chrono::seconds(10)), r.status) << r.arguments.back();
        EXPECT_NE(c.text.find(r.says), std::string::npos) << c.text;
    }
}

} // namespace
