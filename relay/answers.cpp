/*
 * Builds the relay's HTTP/1.1 answers as text. JSON answers and bodiless status answers are
 * returned as new strings, while chunk headers are formatted straight into a buffer that the
 * caller owns, without allocating a string for each chunk.
 */
#include "relay/answers.h"

#include <fmt/format.h>

#include <cassert>

namespace relay
{

namespace
{

std::string_view reason_phrase(unsigned code)
{
    switch (code)
    {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    // Codes not listed still get a phrase, so the status line stays complete.
    default: return "Error";
    }
}

// A 200 answer whose body is JSON, told apart by its MP-CONTENT word.
std::string json_answer(std::string_view content, std::string_view json_body)
{
    // The length counts bytes, not characters, as Content-Length requires; the body "{}" gives 2.
    return fmt::format("HTTP/1.1 200 OK\r\nMP-CONTENT: {}\r\n"
                       "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                       content, json_body.size(), json_body);
}

} // namespace

std::string status_answer(unsigned code)
{
    // The explicit zero length tells the client that no body follows, so it need not wait for the
    // connection to close.
    return fmt::format("HTTP/1.1 {} {}\r\nContent-Length: 0\r\n\r\n", code, reason_phrase(code));
}

std::string start_answer(std::string_view handle, std::string_view json_body)
{
    return fmt::format("HTTP/1.1 200 OK\r\nKVX-HANDLE: {}\r\nMP-CONTENT: auth\r\n"
                       "Content-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
                       handle, json_body.size(), json_body);
}

std::string ping_answer(std::string_view json_body)
{
    return json_answer("ping", json_body);
}

std::string stop_answer()
{
    return json_answer("stop", "{}");
}

std::string join_answer(std::string_view json_body)
{
    return json_answer("join", json_body);
}

std::string members_answer(std::string_view json_body)
{
    return json_answer("members", json_body);
}

// The buffer needs room for chunk_header_room characters. No terminating null is written, so the
// caller must use the returned length.
std::size_t format_chunk_header(char* out, std::uint64_t udpid, std::uint64_t size, std::uint64_t pos,
                                std::uint64_t chunk)
{
    // 83 fixed characters, MP-UDPID of at most 20 digits and three numbers of
    // at most 65,536 (5 digits): 118 at most.
    auto result = fmt::format_to_n(out, chunk_header_room,
                                   "HTTP/1.1 200 OK\r\nMP-CONTENT: chunk\r\nMP-UDPID: {}\r\nMP-SIZE: {}\r\n"
                                   "MP-POS: {}\r\nMP-CHUNK: {}\r\n\r\n",
                                   udpid, size, pos, chunk);
    // format_to_n returns the length the full text needs, even if it wrote less, so this
    // comparison detects truncation. UDPID 7, size 65536, position 0 and chunk 1024 need 83 + 1 +
    // 5 + 1 + 4 = 94.
    assert(result.size <= chunk_header_room);
    return result.size;
}

} // namespace relay
