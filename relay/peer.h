#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace relay
{

// A network address and port, kept free of the socket library so that the
// session logic compiles and tests without it. IPv4 addresses are held in
// their IPv4-mapped IPv6 form, so every peer has one representation.
struct peer
{
    std::array<std::uint8_t, 16> address{};
    std::uint16_t port = 0;

    friend bool operator==(const peer&, const peer&) = default;
    /// Whether the address is an IPv4 one (held IPv4-mapped).
    bool is_v4() const
    {
        for (int i = 0; i < 10; ++i)
            if (address[i] != 0)
                return false;
        return address[10] == 0xFF && address[11] == 0xFF;
    }
    /// The key of everything counted or bound per address: the IPv4 address, or
    /// the /64 of an IPv6 one (port 0), since one IPv6 subscriber is commonly
    /// given a whole /64 and would otherwise count as countless addresses.
    peer host() const
    {
        peer key{address, 0};
        if (!is_v4())
            std::fill(key.address.begin() + 8, key.address.end(), std::uint8_t{0});
        return key;
    }
    /// The same address key, whatever the port.
    bool same_address(const peer& other) const { return host() == other.host(); }

    static peer v4(std::uint32_t host_order_address, std::uint16_t port)
    {
        peer p;
        p.address[10] = p.address[11] = 0xFF;
        for (int i = 0; i < 4; ++i)
            p.address[12 + i] = static_cast<std::uint8_t>(host_order_address >> (24 - 8 * i));
        p.port = port;
        return p;
    }
};

struct peer_hash
{
    std::size_t operator()(const peer& p) const noexcept
    {
        // FNV-1a over the 18 bytes: cheap, and the table is bounded per session.
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (std::uint8_t b : p.address)
            mix(b);
        mix(static_cast<std::uint8_t>(p.port));
        mix(static_cast<std::uint8_t>(p.port >> 8));
        return static_cast<std::size_t>(h);
    }
};

/// "a.b.c.d:port" for an IPv4-mapped peer, "[hex]:port" otherwise; for log lines.
std::string to_string(const peer& p);

} // namespace relay
