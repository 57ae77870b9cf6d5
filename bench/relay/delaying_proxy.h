#pragma once
// A TCP proxy on 127.0.0.1 in front of a relay, which makes the relay look
// farther away or broken to the host that connects through it:
//
//   pass       every byte and every close reaches the other side half a round
//              trip later; a connection's first bytes reach the relay no sooner
//              than a round trip and a half after it was accepted, as if the
//              connect had taken a round trip (which a proxy cannot delay)
//   black hole accepts nothing and refuses nothing: its one-place accept queue
//              is full, so connection requests are dropped and a connect waits
//   frozen     takes connections and their requests, never answers
//   dripping   passes the request, hands the answer over a byte every 50 ms
//
// One thread accepts, one thread serves each connection; every wait is bounded
// and the destructor ends and joins them all.
#include "tests/fixtures/LoopbackAddress.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <thread>

class delaying_proxy
{
public:
    enum class mode
    {
        pass,
        black_hole,
        frozen,
        dripping,
    };
    using clock = std::chrono::steady_clock;

    explicit delaying_proxy(std::uint16_t relay_port) : relay_port(relay_port)
    {
        listener = listen_on(0, 128);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        bound_port = ntohs(address.sin_port);
        acceptor = std::thread([this] { accept_loop(); });
    }

    ~delaying_proxy()
    {
        stopping = true;
        acceptor.join();
        for (worker& w : workers)
            w.thread.join();
        ::close(listener);
        if (filler >= 0)
            ::close(filler);
    }

    std::uint16_t port() const { return bound_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(bound_port) + "/mp/"; }
    /// For connections accepted from now on.
    void set_round_trip(std::chrono::microseconds rtt) { round_trip_us = rtt.count(); }
    void set_mode(mode m) { current = m; }

private:
    struct worker
    {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    struct packet
    {
        clock::time_point due;
        std::string bytes; ///< empty: the sender closed its side
    };

    /// A proxy's own writes must not wait for acknowledgements that a direct
    /// connection would not have waited for.
    static void no_delay(int fd)
    {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    static bool readable(int fd, int milliseconds)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) > 0;
    }

    int listen_on(std::uint16_t port, int backlog)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(port);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
            throw std::runtime_error("the proxy cannot listen on port " + std::to_string(port));
        return fd;
    }

    static int connect_to(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void accept_loop()
    {
        bool holed = false;
        while (!stopping)
        {
            std::erase_if(workers, [](worker& w) {
                if (!w.done)
                    return false;
                w.thread.join();
                return true;
            });
            // A black hole is a listener whose one-place queue this proxy
            // fills itself and never serves.
            const bool hole = current == mode::black_hole;
            if (hole != holed)
            {
                ::close(listener);
                if (filler >= 0)
                    ::close(filler);
                filler = -1;
                listener = listen_on(bound_port, hole ? 0 : 128);
                if (hole)
                    filler = connect_to(bound_port);
                holed = hole;
            }
            if (holed || !readable(listener, 10))
            {
                if (holed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            worker& w = workers.emplace_back();
            const mode m = current;
            const auto rtt = std::chrono::microseconds(round_trip_us.load());
            w.thread = std::thread([this, &w, client, m, rtt] {
                serve(client, m, rtt);
                w.done = true;
            });
        }
    }

    void serve(int client, mode m, std::chrono::microseconds rtt)
    {
        const clock::time_point accepted = clock::now();
        if (m == mode::frozen)
        {
            while (!stopping)
            {
                char buffer[4096];
                if (readable(client, 20) && ::recv(client, buffer, sizeof buffer, 0) <= 0)
                    break;
            }
            ::close(client);
            return;
        }
        const int relay = connect_to(relay_port);
        if (relay < 0)
        {
            ::close(client);
            return;
        }
        no_delay(client);
        no_delay(relay);
        const auto half = rtt / 2;
        std::deque<packet> to_relay, to_client;
        bool client_closed = false, relay_closed = false, answer_closed = false;
        const auto give_up = accepted + std::chrono::seconds(10);
        while (!stopping && clock::now() < give_up)
        {
            const clock::time_point now = clock::now();
            if (!flush(to_relay, relay, now) || !flush(to_client, client, now))
                break;
            answer_closed |= relay_closed && to_client.empty();
            if (answer_closed && client_closed && to_relay.empty())
                break;

            clock::time_point next = now + std::chrono::milliseconds(20);
            for (const auto* queue : {&to_relay, &to_client})
                if (!queue->empty())
                    next = std::min(next, queue->front().due);
            pollfd fds[2] = {{client, static_cast<short>(client_closed ? 0 : POLLIN), 0},
                             {relay, static_cast<short>(relay_closed ? 0 : POLLIN), 0}};
            const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(next - now);
            const int ms = static_cast<int>(std::max<std::int64_t>(0, (wait.count() + 999) / 1000));
            if (::poll(fds, 2, ms) <= 0)
                continue;
            const clock::time_point arrived = clock::now();
            char buffer[65536];
            if (fds[0].revents != 0 && !client_closed)
            {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n < 0)
                    break;
                client_closed = n == 0;
                // Before a real connection could carry them, the bytes wait
                // for the handshake's round trip.
                to_relay.push_back(
                    {std::max(arrived, accepted + rtt) + half, std::string(buffer, static_cast<std::size_t>(n))});
            }
            if (fds[1].revents != 0 && !relay_closed)
            {
                const ssize_t n = ::recv(relay, buffer, sizeof buffer, 0);
                if (n < 0)
                    break;
                relay_closed = n == 0;
                if (m == mode::dripping)
                {
                    for (ssize_t i = 0; i < n; ++i)
                    {
                        const auto last = to_client.empty() ? arrived : to_client.back().due;
                        to_client.push_back({last + std::chrono::milliseconds(50), std::string(1, buffer[i])});
                    }
                    if (n == 0)
                        to_client.push_back({(to_client.empty() ? arrived : to_client.back().due), {}});
                }
                else
                    to_client.push_back({arrived + half, std::string(buffer, static_cast<std::size_t>(n))});
            }
        }
        ::close(relay);
        ::close(client);
    }

    /// Sends what is due; false when the other side is gone.
    static bool flush(std::deque<packet>& queue, int to, clock::time_point now)
    {
        while (!queue.empty() && queue.front().due <= now)
        {
            const std::string& bytes = queue.front().bytes;
            if (bytes.empty())
                ::shutdown(to, SHUT_WR);
            else if (::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                return false;
            queue.pop_front();
        }
        return true;
    }

    const std::uint16_t relay_port;
    std::uint16_t bound_port = 0;
    int listener = -1;
    int filler = -1; ///< the connection that fills a black hole's queue
    std::atomic<bool> stopping{false};
    std::atomic<mode> current{mode::pass};
    std::atomic<std::int64_t> round_trip_us{0};
    std::list<worker> workers; ///< the accepting thread's alone
    std::thread acceptor;
};
