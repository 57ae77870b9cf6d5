#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace relay
{

// The texts of the relay's answers. The links read them with fixed patterns,
// so the order of the header lines below is part of the wire format: the
// status line, then KVX-HANDLE (start only), then MP-CONTENT, then the rest.

/// A refusal or failure with no body, e.g. "HTTP/1.1 404 Not Found".
std::string status_answer(unsigned code);

/// 200 to "start": KVX-HANDLE, MP-CONTENT auth and the body {"auth":...}.
std::string start_answer(std::string_view handle, std::string_view json_body);
/// 200 to "ping": MP-CONTENT ping and the roster-and-inputs body.
std::string ping_answer(std::string_view json_body);
/// 200 to "stop".
std::string stop_answer();

/// Datagram to a guest: 200 with MP-CONTENT join and the body {"memberId":...}.
std::string join_answer(std::string_view json_body);
/// Datagram to a guest: 200 with MP-CONTENT members and the roster body.
std::string members_answer(std::string_view json_body);

/// Room a chunk header takes at most, whatever its numbers.
constexpr std::size_t chunk_header_room = 128;
/// Writes the header of one "chunk" datagram into out (at least
/// chunk_header_room bytes) and returns its length; the piece's bytes follow.
std::size_t format_chunk_header(char* out, std::uint64_t udpid, std::uint64_t size, std::uint64_t pos,
                                std::uint64_t chunk);

} // namespace relay
