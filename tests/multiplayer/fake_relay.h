#pragma once
// Small stand-ins for the relay on 127.0.0.1 with ephemeral ports, so the
// links can be tested against scripted answers. Every wait is bounded.
#include "tests/fixtures/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fake
{
inline std::uint16_t port_of(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

inline bool readable(int fd, int milliseconds)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0;
}

// A TCP relay: each connection's request is read whole (header and
// Content-Length body), kept, and answered with the next scripted answer,
// then the connection is closed. A silent relay (a frozen process) reads and
// never answers; a dripping one sends its answer a byte every 50 ms; a slow one
// waits before it answers.
class tcp_relay
{
public:
    explicit tcp_relay(std::uint16_t port = 0)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in address = loopback(port);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0)
            throw std::runtime_error("fake relay cannot listen");
        bound_port = port_of(listener);
        worker = std::thread([this] { serve(); });
    }
    ~tcp_relay()
    {
        stopping = true;
        worker.join();
        ::close(listener);
    }

    std::uint16_t port() const { return bound_port; }
    std::string url(const std::string& path = "/mp/") const
    {
        return "http://127.0.0.1:" + std::to_string(bound_port) + path;
    }
    /// Answers in order; once they are used up every later request gets the last.
    void answer(std::string text)
    {
        std::lock_guard lock(guard);
        answers.push_back(std::move(text));
    }
    void silent(bool on) { quiet = on; }
    void drip(bool on) { dripping = on; }
    void answer_after(std::chrono::milliseconds wait) { delay_ms = static_cast<int>(wait.count()); }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(guard);
        return received;
    }
    int connections() const { return accepted; }

private:
    void serve()
    {
        while (!stopping)
        {
            if (!readable(listener, 20))
                continue;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            ++accepted;
            handle(connection);
            ::close(connection);
        }
    }

    void handle(int connection)
    {
        std::string request;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!complete(request) && std::chrono::steady_clock::now() < give_up && !stopping)
        {
            if (!readable(connection, 20))
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string reply;
        {
            std::lock_guard lock(guard);
            received.push_back(request);
            if (!answers.empty())
            {
                last = answers.front();
                answers.pop_front();
            }
            reply = last;
        }
        if (quiet)
        {
            // Hold the connection open until the link gives up and closes it.
            while (!stopping && std::chrono::steady_clock::now() < give_up)
            {
                char byte;
                if (readable(connection, 20) && ::recv(connection, &byte, 1, 0) <= 0)
                    break;
            }
            return;
        }
        if (delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        if (dripping)
        {
            // A byte at a time until the link gives up and closes.
            for (std::size_t i = 0; i < reply.size() && !stopping && std::chrono::steady_clock::now() < give_up; ++i)
            {
                if (::send(connection, reply.data() + i, 1, MSG_NOSIGNAL) != 1)
                    return;
                char byte;
                if (readable(connection, 50) && ::recv(connection, &byte, 1, 0) <= 0)
                    return;
            }
        }
        else
            ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::shutdown(connection, SHUT_WR);
        // Drain until the link closes, so that closing here never resets.
        while (readable(connection, 200))
        {
            char buffer[256];
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }

    static bool complete(const std::string& request)
    {
        const std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        const std::size_t field = request.find("Content-Length: ");
        const std::size_t length = field < end ? std::stoul(request.substr(field + 16)) : 0;
        return request.size() >= end + 4 + length;
    }

    int listener = -1;
    std::uint16_t bound_port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> quiet{false};
    std::atomic<bool> dripping{false};
    std::atomic<int> delay_ms{0};
    std::atomic<int> accepted{0};
    std::mutex guard;
    std::deque<std::string> answers;
    std::string last;
    std::vector<std::string> received;
    std::thread worker;
};

// A relay that accepts nothing and refuses nothing: its one-place accept queue
// is filled by a connection of its own and never served, so the kernel drops
// every further connection request and a connect waits until it is given up.
class black_hole
{
public:
    black_hole()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(0);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 0) != 0)
            throw std::runtime_error("black hole cannot listen");
        bound_port = port_of(listener);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in to = loopback(bound_port);
        if (::connect(filler, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error("black hole cannot fill its queue");
    }
    ~black_hole()
    {
        ::close(filler);
        ::close(listener);
    }

    std::uint16_t port() const { return bound_port; }
    std::string url(const std::string& path = "/mp/") const
    {
        return "http://127.0.0.1:" + std::to_string(bound_port) + path;
    }

private:
    int listener = -1;
    int filler = -1;
    std::uint16_t bound_port = 0;
};

// A UDP relay driven by the test thread: receive a guest's datagram, answer it.
class udp_relay
{
public:
    struct datagram
    {
        std::string payload;
        sockaddr_in from{};
    };

    udp_relay()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = loopback(0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("fake relay cannot bind");
    }
    ~udp_relay() { ::close(fd); }

    std::uint16_t port() const { return port_of(fd); }
    std::string invitation(const std::string& handle, const std::string& path = "/mp/") const
    {
        return "http://127.0.0.1:" + std::to_string(port()) + path + "?" + handle;
    }
    std::optional<datagram> receive(int milliseconds = 3000)
    {
        if (!readable(fd, milliseconds))
            return std::nullopt;
        datagram d;
        std::vector<char> buffer(70000);
        socklen_t length = sizeof d.from;
        const ssize_t n =
            ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&d.from), &length);
        if (n < 0)
            return std::nullopt;
        d.payload.assign(buffer.data(), static_cast<std::size_t>(n));
        return d;
    }
    void send(const sockaddr_in& to, const std::string& payload)
    {
        ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd = -1;
};
} // namespace fake
