/*
 * Converts between the relay's 16-byte peer addresses and the kernel's socket address structures,
 * swapping ports between host and network byte order.
 */
#include "relay/socket_address.h"

#include <cstring>

namespace relay
{

socklen_t to_socket_address(const peer& p, bool v4, sockaddr_storage& where)
{
    where = sockaddr_storage{};
    if (v4)
    {
        auto& a = reinterpret_cast<sockaddr_in&>(where);
        a.sin_family = AF_INET;
        a.sin_port = htons(p.port);
        // The IPv4 address is the last 4 of the 16 bytes; otherwise the zeros set above remain.
        if (p.is_v4())
            std::memcpy(&a.sin_addr, p.address.data() + 12, 4);
        return sizeof a;
    }
    auto& a = reinterpret_cast<sockaddr_in6&>(where);
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(p.port);
    std::memcpy(&a.sin6_addr, p.address.data(), 16);
    return sizeof a;
}

peer to_peer(const sockaddr_storage& from)
{
    peer p;
    if (from.ss_family == AF_INET)
    {
        const auto& a = reinterpret_cast<const sockaddr_in&>(from);
        // Bytes 10 and 11 mark the address as IPv4-mapped, with the 4 address bytes following at
        // 12, where to_socket_address reads them.
        p.address[10] = p.address[11] = 0xFF;
        std::memcpy(p.address.data() + 12, &a.sin_addr, 4);
        p.port = ntohs(a.sin_port);
    }
    else
    {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
        std::memcpy(p.address.data(), &a.sin6_addr, 16);
        p.port = ntohs(a.sin6_port);
    }
    return p;
}

} // namespace relay
