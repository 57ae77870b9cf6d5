#include "multiplayer/relay_requests.h"

#include <fmt/format.h>

namespace
{
// Format strings are checked against their arguments at compile time. No terminating zero is
// written, so the text's end is known only from the returned count.
template <typename... Args>
request_size format_cut(char* area, std::size_t capacity, fmt::format_string<Args...> format, Args&&... args)
{
    const auto result = fmt::format_to_n(area, capacity, format, std::forward<Args>(args)...);
    // format_to_n reports the length of the uncut text, so a 300-byte request in a 200-byte area
    // gives {200, 300} and fits() is false.
    return {result.size < capacity ? result.size : capacity, result.size};
}
} // namespace

// The path runs straight into "client", so it has to bring its own final slash: "/mp/" gives
// "/mp/client", but "/mp" gives "/mpclient".
request_size format_udp_request(char* area, std::size_t capacity, const request_address& to, std::uint64_t request_id,
                                std::string_view server_id, std::string_view member_id, std::size_t content_length)
{
    return format_cut(area, capacity,
                      "POST {}client HTTP/1.1\r\nHost: {}:{}\r\nMP-UDPID: {}\r\nMP-SERVERID: {}\r\nMP-MEMBERID: "
                      "{}\r\nMP-COMMAND: udp\r\nContent-Length: {}\r\n\r\n",
                      to.path, to.host, to.port, request_id, server_id, member_id, content_length);
}

// The body shares the area with the header, so a cut can fall inside it; Content-Length still
// states the uncut body's size.
request_size format_join_request(char* area, std::size_t capacity, const request_address& to,
                                 std::string_view server_id, std::string_view body)
{
    return format_cut(area, capacity,
                      "POST {}client HTTP/1.1\r\nHost: {}:{}\r\nMP-SERVERID: {}\r\nMP-COMMAND: join\r\nContent-Length: "
                      "{}\r\n\r\n{}",
                      to.path, to.host, to.port, server_id, body.size(), body);
}

request_size format_deferred_join_request(char* area, std::size_t capacity, const request_address& to,
                                          std::string_view server_id, std::string_view auth, std::string_view body)
{
    return format_cut(area, capacity,
                      "POST {}client HTTP/1.1\r\nHost: {}:{}\r\nMP-SERVERID: {}\r\nMP-COMMAND: join\r\nMP-BIND: "
                      "first-poll\r\nMP-AUTH: {}\r\nContent-Length: {}\r\n\r\n{}",
                      to.path, to.host, to.port, server_id, auth, body.size(), body);
}

request_size format_start_request(char* area, std::size_t capacity, const request_address& to)
{
    return format_cut(area, capacity,
                      "GET {}server HTTP/1.1\r\nHost: {}:{}\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n", to.path,
                      to.host, to.port);
}

request_size format_ping_request(char* area, std::size_t capacity, const request_address& to, std::string_view handle,
                                 std::string_view auth, std::size_t content_length)
{
    return format_cut(area, capacity,
                      "POST {}server HTTP/1.1\r\nHost: {}:{}\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\nMP-AUTH: "
                      "{}\r\nContent-Length: {}\r\n\r\n",
                      to.path, to.host, to.port, handle, auth, content_length);
}

request_size format_stop_request(char* area, std::size_t capacity, const request_address& to, std::string_view handle,
                                 std::string_view auth)
{
    return format_cut(area, capacity,
                      "POST {}server HTTP/1.1\r\nHost: {}:{}\r\nKVX-HANDLE: {}\r\nMP-COMMAND: stop\r\nMP-AUTH: "
                      "{}\r\nContent-Length: 0\r\n\r\n",
                      to.path, to.host, to.port, handle, auth);
}
