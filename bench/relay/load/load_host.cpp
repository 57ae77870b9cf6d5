/*
 * Plays the hosts: it opens the sessions one after another, then posts numbered states to them
 * from a set of threads until the plan ends. Each request, opening or state, is a blocking
 * exchange over a TCP connection of its own. The sessions must be opened first, because the
 * threads build their request heads from the handles and authorisations stored in the plan. Each
 * thread keeps its own figures and merges them under a lock when it finishes.
 */
#include "load_host.h"

#include "process_usage.h"

#include "../../../tests/relay/RelayWire.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace relay_load
{

bool tcp_exchange(std::uint32_t from, std::uint16_t port, const std::string& request, std::string& answer)
{
    answer.clear();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    // The limit holds for each blocking call; on Linux the send timeout bounds connect as well.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int yes = 1;
    // Leaves the choice of local port to connect, which can reuse a port towards another
    // destination; bind would have to reserve one for the address alone.
    setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof yes);
    sockaddr_in local = ipv4(from, 0), remote = ipv4(INADDR_LOOPBACK, port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
              ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    // send may take only part of a large request, so it goes on from where the last call stopped.
    for (std::size_t sent = 0; ok && sent < request.size();)
    {
        ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        ok = n > 0;
        sent += ok ? static_cast<std::size_t>(n) : 0;
    }
    char area[4096];
    while (ok)
    {
        ssize_t n = ::recv(fd, area, sizeof area, 0);
        // The relay's close is the only successful end of an answer; a connection left open runs
        // into the receive timeout and fails.
        if (n == 0)
            break;
        ok = n > 0 && answer.size() < 65536;
        if (ok)
            answer.append(area, static_cast<std::size_t>(n));
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    // True says only that the exchange ran to its end, so callers still check the status.
    return ok;
}

void open_sessions(load_plan& plan)
{
    const std::string request = relay_wire::start_request();
    plan.opened.clear();
    for (std::size_t s = 0; s < plan.sessions; ++s)
    {
        std::string answer;
        std::optional<relay_wire::answer> started;
        if (!tcp_exchange(host_address(s), plan.port, request, answer) ||
            !(started = relay_wire::read_answer(answer)) || started->status != 200)
            throw std::runtime_error(
                fmt::format("relay_load: session {} not opened: {:?}", s + 1, answer.substr(0, answer.find('\r'))));
        auto auth = relay_wire::string_member(started->body, "auth");
        if (!auth)
            throw std::runtime_error("relay_load: a start answer without its authorisation");
        // Appended in session order, so the index in opened is the session number used everywhere
        // else.
        plan.opened.push_back({started->field("KVX-HANDLE").value_or(""), *auth});
    }
}

host_result run_hosts(const load_plan& plan, posted_states posted)
{
    host_result result;
    std::mutex merge;
    double cpu_begin = 0;
    std::vector<std::thread> threads;
    // Sessions are dealt out in turn: with 1000 sessions and 256 threads, thread 0 serves 0, 256,
    // 512 and 768.
    const std::size_t count = std::max<std::size_t>(1, std::min(plan.host_threads, plan.sessions));
    for (std::size_t t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            host_result mine;
            std::mt19937_64 random(t + 1);
            // The block is reused for every state and only its number changes, so state_size must
            // be at least the 8 bytes the number takes.
            std::string block(plan.state_size, '\0');
            for (char& c : block)
                c = static_cast<char>(random());
            std::vector<std::string> heads;
            std::vector<std::size_t> sessions;
            for (std::size_t s = t; s < plan.sessions; s += count)
            {
                sessions.push_back(s);
                heads.push_back(fmt::format("POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1\r\nKVX-HANDLE: {}\r\n"
                                            "MP-COMMAND: ping\r\nMP-AUTH: {}\r\nContent-Length: {}\r\n\r\n",
                                            plan.opened[s].handle, plan.opened[s].auth, block.size()));
            }
            // The threads' turns are spread over the period, as independent hosts' would be.
            auto next = plan.begin + plan.period() * static_cast<long>(t) / static_cast<long>(count);
            std::string request, answer;
            while (next < plan.end)
            {
                std::this_thread::sleep_until(next);
                for (std::size_t i = 0; i < sessions.size(); ++i)
                {
                    std::size_t s = sessions[i];
                    // Each session belongs to one thread, the only one here to write its number,
                    // so a separate load and store lose no update.
                    std::uint64_t n = posted.numbers[s].load() + 1;
                    stamp_state_number(block.data(), n);
                    request = heads[i];
                    request += block;
                    // Published before the request leaves, so no guest can complete a state
                    // numbered above what the window's edges are read from. A failed ping keeps
                    // its number and still counts as posted.
                    posted.numbers[s].store(n);
                    auto sent = clock_type::now();
                    bool ok =
                        tcp_exchange(host_address(s), plan.port, request, answer) && answer.starts_with("HTTP/1.1 200");
                    auto done = clock_type::now();
                    // Judged by the send time: a ping begun in the window counts even if its
                    // answer comes after it.
                    if (plan.measuring(sent))
                    {
                        ++mine.pings;
                        mine.failures += ok ? 0 : 1;
                        mine.round_trip.record(static_cast<std::uint64_t>(
                            std::chrono::duration_cast<std::chrono::microseconds>(done - sent).count()));
                    }
                }
                // A fixed schedule: a thread that fell behind does not sleep until it has caught
                // up.
                next += plan.period();
                // The first thread alone reads the processor time, once at each edge of the
                // window; 0 means not yet read.
                if (t == 0 && next >= plan.measure_begin && cpu_begin == 0)
                    cpu_begin = own_cpu_seconds();
                if (t == 0 && next >= plan.measure_end && result.cpu_seconds == 0)
                    result.cpu_seconds = own_cpu_seconds() - cpu_begin;
            }
            std::lock_guard lock(merge);
            result.round_trip.merge(mine.round_trip);
            result.pings += mine.pings;
            result.failures += mine.failures;
        });
    // The threads hold references to this function's locals, so all must end before it returns.
    for (auto& thread : threads)
        thread.join();
    return result;
}

} // namespace relay_load
