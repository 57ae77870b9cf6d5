#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The request texts of the relay protocol, byte for byte. Each writer fills
// area from its start, cuts the text at capacity and returns how many bytes it
// wrote; the caller compares that with request_size to see whether the whole
// request fitted.

/// Target, Host line and session fields shared by every request.
struct request_address
{
    std::string_view path;
    std::string_view host;
    std::uint64_t port = 0;
};

/// The outcome of writing one request: the bytes written, and the bytes the
/// whole text needs (larger when it was cut).
struct request_size
{
    std::size_t written = 0;
    std::size_t needed = 0;
    bool fits() const { return written == needed; }
};

/// The guest's poll; content_length bytes of key state follow the header.
request_size format_udp_request(char* area, std::size_t capacity, const request_address& to, std::uint64_t request_id,
                                std::string_view server_id, std::string_view member_id, std::size_t content_length);
/// The lobby's request to become a member, header and body.
request_size format_join_request(char* area, std::size_t capacity, const request_address& to,
                                 std::string_view server_id, std::string_view body);
/// The lobby's join with two header lines more, as our relay's session opener
/// sends it for a player on another machine: MP-BIND asks the relay to bind
/// the member to the address of its first poll, and MP-AUTH carries the
/// session's authorisation, which proves that the session's opener asks.
request_size format_deferred_join_request(char* area, std::size_t capacity, const request_address& to,
                                          std::string_view server_id, std::string_view auth, std::string_view body);
/// The lobby host's request to open a session.
request_size format_start_request(char* area, std::size_t capacity, const request_address& to);
/// The host's per-step request header; content_length bytes of LZ4 block follow.
request_size format_ping_request(char* area, std::size_t capacity, const request_address& to, std::string_view handle,
                                 std::string_view auth, std::size_t content_length);
/// The host's last request of a game.
request_size format_stop_request(char* area, std::size_t capacity, const request_address& to, std::string_view handle,
                                 std::string_view auth);
