// relay_load: a load generator for our relay, in processes of its own. Hosts
// post states over TCP and guests poll over UDP at the game's pace, each from
// a loopback address of its own; the report says how many states the guests
// missed, how long a poll waited for its state, the hosts' ping round trip,
// and the CPU and memory of the relay and of the generator itself, so that a
// run shows which of the two was the limit.
//
//   relay_load [options] -- RELAY-COMMAND...   starts the relay on a free port
//   relay_load --port=N [--relay-pid=PID] [options]   drives a running relay
#include "load_guests.h"
#include "load_host.h"
#include "process_usage.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <type_traits>

using namespace relay_load;

namespace
{

const char* usage = R"(usage: relay_load [options] -- RELAY-COMMAND...
       relay_load --port=N [--relay-pid=PID] [options]
  --sessions=N      sessions, each with its own host (1)
  --guests=N        guests per session, watchers polling over UDP (250)
  --state-size=B    bytes of each host state (5000)
  --rate=R          host states and guest polls per second (60)
  --seconds=S       length of the measured window (30)
  --warmup=S        seconds before it (3)
  --workers=N       guest processes (8)
  --host-threads=N  threads of the host process at most, one per session (256)
The relay command gets --port=P --address=127.0.0.1 --quiet=yes appended.
)";

// A relay_pid of 0 means no relay is watched; an empty relay_command means the relay is already
// running and is not ours to stop.
struct command_line
{
    load_plan plan;
    pid_t relay_pid = 0;
    std::vector<std::string> relay_command;
};

double read_number(std::string_view argument, std::string_view value)
{
    double number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    // The whole text must be one number: an empty value, "5x" and "-1" are refused alike.
    if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < 0)
        throw std::invalid_argument(fmt::format("relay_load: bad value in {}", argument));
    return number;
}

command_line read_command_line(int argc, char** argv)
{
    command_line c;
    load_plan& p = c.plan;
    for (int i = 1; i < argc; ++i)
    {
        std::string_view a = argv[i];
        if (a == "--")
        {
            // Everything after "--" belongs to the relay, even words that look like our own
            // options.
            c.relay_command.assign(argv + i + 1, argv + argc);
            break;
        }
        std::string_view name = a.substr(0, a.find('='));
        // "--port=80" splits into "--port" and "80". Without an equals sign the value is empty,
        // which read_number refuses.
        std::string_view value = name.size() < a.size() ? a.substr(name.size() + 1) : std::string_view{};
        // Accepts whole numbers from `lowest` up: 2.5 turns into 2 on the way through size_t, no
        // longer matches and is refused.
        auto whole = [&](double lowest) {
            double n = read_number(a, value);
            if (n < lowest || n != static_cast<double>(static_cast<std::size_t>(n)))
                throw std::invalid_argument(fmt::format("relay_load: bad value in {}", a));
            return static_cast<std::size_t>(n);
        };
        // Seconds may have a fraction: 0.5 gives 500 ms, and anything below a millisecond is cut
        // off.
        auto milliseconds = [&] { return std::chrono::milliseconds(static_cast<long>(read_number(a, value) * 1000)); };
        if (name == "--port")
            p.port = static_cast<std::uint16_t>(whole(1));
        else if (name == "--relay-pid")
            c.relay_pid = static_cast<pid_t>(whole(1));
        else if (name == "--sessions")
            p.sessions = whole(1);
        else if (name == "--guests")
            p.guests = whole(0);
        else if (name == "--state-size")
            p.state_size = std::max<std::size_t>(whole(8), 8);
        else if (name == "--rate")
            p.rate = std::max(read_number(a, value), 1.0);
        else if (name == "--seconds")
            p.measured = milliseconds();
        else if (name == "--warmup")
            p.warmup = milliseconds();
        else if (name == "--workers")
            p.workers = whole(1);
        else if (name == "--host-threads")
            p.host_threads = whole(1);
        else
            throw std::invalid_argument(fmt::format("relay_load: unknown argument {}\n{}", a, usage));
    }
    // Sessions are checked by themselves too, because with no guests the product is 0 whatever
    // their number.
    if (p.sessions > 250 * 250 || p.sessions * p.guests > 250 * 250)
        throw std::invalid_argument("relay_load: at most 62,500 sessions and guests, one loopback address each");
    if (p.port == 0 && c.relay_command.empty())
        throw std::invalid_argument(fmt::format("relay_load: give --port or a relay command\n{}", usage));
    return c;
}

// A port free for both TCP and UDP on 127.0.0.1 at the moment of asking.
std::uint16_t free_port()
{
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        int tcp = ::socket(AF_INET, SOCK_STREAM, 0), udp = ::socket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 lets the kernel choose a TCP port; getsockname writes its number back into `a`,
        // and the UDP bind then tries that same number. If UDP has it in use, port stays 0 and the
        // next attempt gets another choice.
        sockaddr_in a = ipv4(INADDR_LOOPBACK, 0);
        socklen_t length = sizeof a;
        std::uint16_t port = 0;
        if (::bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &length) == 0 &&
            ::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            port = ntohs(a.sin_port);
        ::close(tcp);
        ::close(udp);
        if (port != 0)
            return port;
    }
    throw std::runtime_error("relay_load: no free port");
}

// Starts the relay as a child and returns its pid once it answers over TCP. It tries up to 100
// times with pauses of 50 ms, so about five seconds pass, plus the time of the exchanges, before
// it gives up and throws.
pid_t start_relay(std::vector<std::string> command, std::uint16_t port)
{
    command.push_back(fmt::format("--port={}", port));
    command.push_back("--address=127.0.0.1");
    command.push_back("--quiet=yes");
    // The pointers lead into the strings of `command`, so they are taken only after the last
    // push_back, which could have moved the strings. execvp needs the null at the end.
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        // Returns only on failure. The child then leaves by _exit, so that it does not go on as a
        // second copy of the generator.
        execvp(argv[0], argv.data());
        std::perror("relay_load: cannot start the relay");
        _exit(127);
    }
    // Ready once it answers a connection.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string answer;
        if (tcp_exchange(INADDR_LOOPBACK, port, "GET / HTTP/1.1\r\n\r\n", answer))
            return pid;
        // WNOHANG gives 0 while the child still runs, so a relay that dies early is reported at
        // once instead of after all the attempts.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            throw std::runtime_error("relay_load: the relay ended at start");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    throw std::runtime_error("relay_load: the relay does not answer");
}

// Runs `work` in a child process and returns the child's pid with the read end of a pipe that will
// carry its Result. Each pair must go to collect once, with the same Result type: that closes the
// pipe and reaps the child.
template <typename Result, typename Work> std::pair<pid_t, int> fork_child(Work&& work)
{
    // The result crosses the pipe as raw bytes; a type that owns heap memory would arrive with
    // pointers that mean nothing in the parent.
    static_assert(std::is_trivially_copyable_v<Result>);
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("relay_load: no pipe");
    pid_t pid = fork();
    if (pid == 0)
    {
        ::close(pipe_ends[0]);
        int code = 0;
        Result result{};
        try
        {
            result = work();
        }
        catch (const std::exception& e)
        {
            std::cerr << e.what() << '\n';
            code = 1;
        }
        // After an exception the empty result is sent all the same; the exit code is what tells
        // the parent of the failure.
        const char* bytes = reinterpret_cast<const char*>(&result);
        // One write may take only part of the bytes, so the loop goes on from where the last one
        // ended.
        for (std::size_t done = 0; done < sizeof result;)
        {
            ssize_t n = ::write(pipe_ends[1], bytes + done, sizeof result - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        // _exit runs no destructors: returning into the child's copy of run() would let its
        // stop_relay end the relay under the other processes.
        _exit(code);
    }
    ::close(pipe_ends[1]);
    // With the parent's write end closed, the child holds the only one, so its death ends the
    // parent's read instead of leaving it waiting.
    return {pid, pipe_ends[0]};
}

template <typename Result> bool collect(std::pair<pid_t, int> child, Result& result)
{
    char* bytes = reinterpret_cast<char*>(&result);
    std::size_t done = 0;
    // Reads before it waits: a child whose result did not fit the pipe would block in write, and a
    // waitpid placed first would never return.
    while (done < sizeof result)
    {
        ssize_t n = ::read(child.second, bytes + done, sizeof result - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(child.second);
    int status = 0;
    waitpid(child.first, &status, 0);
    // All three must hold: a full result, a normal exit rather than a signal, and exit code 0.
    return done == sizeof result && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Readings of the relay over the window. CPU values are totals at its two ends, to be subtracted;
// rss_min starts at the highest value so that the first sample replaces it.
struct relay_watch
{
    double cpu_begin = 0, cpu_end = 0;
    std::map<pid_t, double> threads_begin, threads_end;
    std::uint64_t rss_first = 0, rss_min = UINT64_MAX, rss_max = 0, rss_last = 0;
    std::vector<std::uint64_t> rss_by_minute; ///< at the start of each minute of the window
};

// Samples the relay's memory once a second over the window, and its CPU at
// both ends of it.
relay_watch watch_relay(pid_t pid, const load_plan& plan)
{
    relay_watch w;
    std::this_thread::sleep_until(plan.measure_begin);
    w.cpu_begin = process_cpu_seconds(pid);
    w.threads_begin = thread_cpu_seconds(pid);
    // `next` advances from the window's start, not from the time of waking, so delays do not add
    // up. A 30 s window gives 30 samples, at 0 to 29 s.
    for (auto next = plan.measure_begin; next < plan.measure_end; next += std::chrono::seconds(1))
    {
        std::this_thread::sleep_until(next);
        std::uint64_t rss = resident_bytes(pid);
        // True for the samples at 0, 60, 120 s and so on: a window of 150 s records three values.
        if ((next - plan.measure_begin) % std::chrono::minutes(1) < std::chrono::seconds(1))
            w.rss_by_minute.push_back(rss);
        if (w.rss_first == 0)
            w.rss_first = rss;
        w.rss_min = std::min(w.rss_min, rss);
        w.rss_max = std::max(w.rss_max, rss);
        w.rss_last = rss;
    }
    std::this_thread::sleep_until(plan.measure_end);
    w.cpu_end = process_cpu_seconds(pid);
    w.threads_end = thread_cpu_seconds(pid);
    return w;
}

std::string ms(std::uint64_t us)
{
    return fmt::format("{:.2f} ms", static_cast<double>(us) / 1000.0);
}

// Carries out one measurement and prints the report. The order matters: the relay answers before
// sessions are opened, and the sessions, shared counters and time marks are all in place before
// the forks, since each child works from the copy of the plan it inherits.
int run(command_line c)
{
    load_plan& plan = c.plan;
    pid_t started_relay = 0;
    if (!c.relay_command.empty())
    {
        plan.port = free_port();
        // started_relay stays 0 for a relay named by --relay-pid, which is therefore watched but
        // not stopped.
        started_relay = c.relay_pid = start_relay(c.relay_command, plan.port);
    }
    // Ends the relay on every way out of run(), exceptions included, and reaps it.
    struct stop_relay
    {
        pid_t pid;
        ~stop_relay()
        {
            // kill with pid 0 would signal the generator's own process group.
            if (pid == 0)
                return;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } stopper{started_relay};

    open_sessions(plan);
    // MAP_SHARED keeps one set of counters, one per session, for all the forked processes;
    // ordinary memory would split into private copies at the first write.
    void* shared = mmap(nullptr, sizeof(std::atomic<std::uint64_t>) * plan.sessions, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        throw std::runtime_error("relay_load: no shared memory");
    posted_states posted{new (shared) std::atomic<std::uint64_t>[plan.sessions]};

    // Time for every process to set up its sockets before the first step.
    plan.begin =
        clock_type::now() + std::chrono::milliseconds(500 + 2 * plan.sessions * plan.guests / plan.workers / 10);
    // For 1 session, 250 guests and 8 workers the start above lies 506 ms ahead (500 + 500 / 8 /
    // 10 in whole numbers). The other marks follow from it, so all processes keep one timetable.
    plan.measure_begin = plan.begin + plan.warmup;
    plan.measure_end = plan.measure_begin + plan.measured;
    plan.end = plan.measure_end + plan.grace;

    auto host = fork_child<host_result>([&] { return run_hosts(plan, posted); });
    std::vector<std::pair<pid_t, int>> workers;
    for (std::size_t w = 0; w < plan.workers; ++w)
        workers.push_back(fork_child<guest_result>([&, w] { return run_guests(plan, w, posted); }));

    relay_watch relay{};
    // Blocks until the window ends, while the children work on their own; their results are
    // collected afterwards.
    if (c.relay_pid != 0)
        relay = watch_relay(c.relay_pid, plan);

    bool complete = true;
    host_result hosts{};
    // &= calls collect even when an earlier child failed, so every child is read and reaped.
    complete &= collect(host, hosts);
    guest_result all{};
    double busiest_worker = 0;
    for (auto& worker : workers)
    {
        guest_result r{};
        complete &= collect(worker, r);
        // Percentiles of single workers cannot be averaged, so the histograms are merged and the
        // percentiles taken from the whole.
        all.poll_to_state.merge(r.poll_to_state);
        all.expected += r.expected;
        all.received += r.received;
        all.guests_missing += r.guests_missing;
        all.polls += r.polls;
        all.refusals += r.refusals;
        all.cpu_seconds += r.cpu_seconds;
        busiest_worker = std::max(busiest_worker, r.cpu_seconds);
    }

    const double window = std::chrono::duration<double>(plan.measured).count();
    // The min keeps the unsigned subtraction from wrapping: 100 expected and 103 received give 0
    // missed.
    const std::uint64_t missed = all.expected - std::min(all.expected, all.received);
    fmt::print("relay load: {} sessions x {} guests, {}-byte states, {:g} a second, {:g} s measured after {:g} s\n",
               plan.sessions, plan.guests, plan.state_size, plan.rate, window,
               std::chrono::duration<double>(plan.warmup).count());
    fmt::print("  states missed:       {:.3f}% ({} of {}; {} guests missed any; {} refusals)\n",
               all.expected ? 100.0 * static_cast<double>(missed) / static_cast<double>(all.expected) : 0.0, missed,
               all.expected, all.guests_missing, all.refusals);
    const latency_histogram& l = all.poll_to_state;
    fmt::print("  poll to state:       p50 {}, p99 {}, max {} ({} of {} polls answered)\n", ms(l.percentile_us(0.5)),
               ms(l.percentile_us(0.99)), ms(l.max_us()), l.count(), all.polls);
    const latency_histogram& r = hosts.round_trip;
    fmt::print("  host ping trip:      p50 {}, p99 {}, max {} ({} pings, {} failed)\n", ms(r.percentile_us(0.5)),
               ms(r.percentile_us(0.99)), ms(r.max_us()), hosts.pings, hosts.failures);
    if (c.relay_pid != 0)
    {
        double busiest = 0;
        // A thread that began during the window counts from 0; one that ended before the last
        // reading does not appear.
        for (const auto& [tid, seconds] : relay.threads_end)
            busiest = std::max(busiest, seconds - (relay.threads_begin.contains(tid) ? relay.threads_begin[tid] : 0));
        // Shares are of one core, so the total can pass 100%: 45 CPU seconds in a 30 s window
        // print as 150%.
        fmt::print("  relay CPU:           {:.0f}% of one core ({} threads, busiest {:.0f}%)\n",
                   100 * (relay.cpu_end - relay.cpu_begin) / window, relay.threads_end.size(), 100 * busiest / window);
        fmt::print("  relay RSS:           first {:.1f} MB, min {:.1f}, max {:.1f}, last {:.1f}\n",
                   static_cast<double>(relay.rss_first) / 1e6, static_cast<double>(relay.rss_min) / 1e6,
                   static_cast<double>(relay.rss_max) / 1e6, static_cast<double>(relay.rss_last) / 1e6);
        if (relay.rss_by_minute.size() > 1)
        {
            std::string minutes;
            for (std::uint64_t rss : relay.rss_by_minute)
                minutes += fmt::format(" {:.1f}", static_cast<double>(rss) / 1e6);
            fmt::print("  relay RSS by minute:{} MB\n", minutes);
        }
    }
    // Sums what the host and guest processes reported; this parent's own CPU time is not in it.
    fmt::print("  generator CPU:       {:.0f}% of one core (hosts {:.0f}%, {} guest processes, busiest {:.0f}%)\n",
               100 * (all.cpu_seconds + hosts.cpu_seconds) / window, 100 * hosts.cpu_seconds / window, plan.workers,
               100 * busiest_worker / window);
    // The report is printed even when a child failed, with whatever arrived; the exit status 1
    // marks it as incomplete.
    if (!complete)
    {
        std::cerr << "relay_load: a generator process failed\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Writing to a connection the other side has closed then returns an error instead of ending
    // the process. The children inherit this.
    signal(SIGPIPE, SIG_IGN);
    try
    {
        return run(read_command_line(argc, argv));
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
