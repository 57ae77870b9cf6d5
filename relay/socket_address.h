#pragma once
#include "relay/peer.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace relay
{

// A peer in the socket library's form and back, for the relay's own UDP
// sockets (the TCP side goes through Boost.Asio's endpoints).

/// Writes p into where for a socket of the family AF_INET (v4) or AF_INET6
/// and returns the length to pass with it. On an IPv4 socket a peer that is
/// not IPv4-mapped becomes 0.0.0.0, which goes nowhere: the core never makes one.
socklen_t to_socket_address(const peer& p, bool v4, sockaddr_storage& where);

/// The peer a datagram came from (AF_INET or AF_INET6), IPv4 held IPv4-mapped.
peer to_peer(const sockaddr_storage& from);

} // namespace relay
