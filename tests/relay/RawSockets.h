#pragma once
// Plain POSIX sockets on 127.0.0.1 with bounded waits: the tests talk to the
// relay the way any outside program could, without sharing its code.
#include "tests/fixtures/LoopbackAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace raw
{

inline void bound_waits(int fd, std::chrono::milliseconds limit)
{
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One TCP connection; closed on destruction.
class tcp_connection
{
public:
    /// source: the local address to connect from (any of 127.0.0.0/8 works on loopback).
    explicit tcp_connection(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(3),
                            std::uint32_t source = INADDR_LOOPBACK)
        : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        bound_waits(fd, limit);
        sockaddr_in local = loopback(0);
        local.sin_addr.s_addr = htonl(source);
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a = loopback(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~tcp_connection() { ::close(fd); }
    tcp_connection(const tcp_connection&) = delete;
    tcp_connection& operator=(const tcp_connection&) = delete;

    bool send(std::string_view bytes)
    {
        while (!bytes.empty())
        {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    /// Everything until the relay closes; nullopt when the wait ran out first.
    std::optional<std::string> read_to_end()
    {
        std::string bytes;
        char area[4096];
        for (;;)
        {
            ssize_t n = ::recv(fd, area, sizeof area, 0);
            if (n == 0)
                return bytes;
            if (n < 0)
                return errno == ECONNRESET ? std::optional<std::string>(bytes) : std::nullopt;
            bytes.append(area, static_cast<std::size_t>(n));
        }
    }

    bool connected = false;

private:
    int fd;
};

/// One request, one answer, as the host's link does it.
inline std::optional<std::string> exchange(std::uint16_t port, std::string_view request)
{
    tcp_connection c(port);
    if (!c.connected || !c.send(request))
        return std::nullopt;
    return c.read_to_end();
}

// A guest's UDP socket on an ephemeral port.
class udp_socket
{
public:
    /// source: the local address (any of 127.0.0.0/8 works on loopback).
    explicit udp_socket(std::uint32_t source = INADDR_LOOPBACK) : fd(::socket(AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in a = loopback(0);
        a.sin_addr.s_addr = htonl(source);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~udp_socket() { ::close(fd); }
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;

    void send_to(std::uint16_t port, std::string_view bytes)
    {
        sockaddr_in a = loopback(port);
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    /// The next datagram, or nullopt after limit without one.
    std::optional<std::string> receive(std::chrono::milliseconds limit = std::chrono::seconds(2))
    {
        bound_waits(fd, limit);
        std::string area(65536, '\0');
        ssize_t n = ::recv(fd, area.data(), area.size(), 0);
        if (n < 0)
            return std::nullopt;
        area.resize(static_cast<std::size_t>(n));
        return area;
    }

    /// A datagram already waiting, into area, or nullopt at once.
    std::optional<std::string_view> receive_now(std::string& area)
    {
        ssize_t n = ::recv(fd, area.data(), area.size(), MSG_DONTWAIT);
        if (n < 0)
            return std::nullopt;
        return std::string_view(area.data(), static_cast<std::size_t>(n));
    }
    int descriptor() const { return fd; }

private:
    int fd;
};

} // namespace raw
