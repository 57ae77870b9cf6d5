/*
 * Builds complete HTTP/1.1 messages as strings with fmt and takes the bytes of an answer apart
 * again. The builders share no state: each returns the request line, the headers, the empty line
 * and the body if there is one, with Content-Length counted from that body. read_answer goes the
 * other way and yields an answer, whose field and number look up header values by name, while
 * string_member picks one token out of a JSON text such as a body.
 */
#pragma once
// Requests as the game's relay link writes them and a reader of the relay's
// answers, for tests that speak the protocol by hand.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace relay_wire
{

inline std::string start_request(std::string_view path = "/mp/")
{
    return fmt::format(
        "GET {}server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n", path);
}

inline std::string ping_request(std::string_view handle, std::string_view auth, std::string_view block = {},
                                std::string_view path = "/mp/")
{
    // The block is appended by its length, so zero bytes in it survive and are counted in
    // Content-Length.
    return fmt::format("POST {}server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nKVX-HANDLE: {}\r\nMP-COMMAND: ping\r\n"
                       "MP-AUTH: {}\r\nContent-Length: {}\r\n\r\n",
                       path, handle, auth, block.size()) +
           std::string(block);
}

inline std::string stop_request(std::string_view handle, std::string_view auth)
{
    return fmt::format("POST /mp/server HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nKVX-HANDLE: {}\r\nMP-COMMAND: stop\r\n"
                       "MP-AUTH: {}\r\nContent-Length: 0\r\n\r\n",
                       handle, auth);
}

inline std::string poll_request(std::string_view server_id, std::uint64_t udpid, std::string_view member = "guest",
                                std::string_view keys = {})
{
    return fmt::format("POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-UDPID: {}\r\nMP-SERVERID: {}\r\n"
                       "MP-MEMBERID: {}\r\nMP-COMMAND: udp\r\nContent-Length: {}\r\n\r\n",
                       udpid, server_id, member, keys.size()) +
           std::string(keys);
}

inline std::string join_request(std::string_view server_id, std::string_view body)
{
    return fmt::format("POST /mp/client HTTP/1.1\r\nHost: 127.0.0.1:8088\r\nMP-SERVERID: {}\r\nMP-COMMAND: join\r\n"
                       "Content-Length: {}\r\n\r\n{}",
                       server_id, body.size(), body);
}

// An answer split into status, header lines in order and body.
struct answer
{
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body;

    // Names must match exactly, case included, and the first of several equal names wins. nullopt
    // means the header is absent, which differs from a header with an empty value.
    std::optional<std::string> field(std::string_view name) const
    {
        for (const auto& [n, v] : fields)
            if (n == name)
                return v;
        return std::nullopt;
    }
    // A missing header reads as 0, just like a header that says "0"; use field to tell them apart.
    // Text that does not start with a number makes std::stoull throw.
    std::uint64_t number(std::string_view name) const { return std::stoull(field(name).value_or("0")); }
};

inline std::optional<answer> read_answer(std::string_view bytes)
{
    // Without the empty line the header is unfinished and there is no answer yet. The body is
    // whatever follows that line and is not measured against Content-Length, so a body still
    // arriving is returned as far as it goes.
    std::size_t end = bytes.find("\r\n\r\n");
    if (end == bytes.npos || !bytes.starts_with("HTTP/1.1 "))
        return std::nullopt;
    answer a;
    a.body = std::string(bytes.substr(end + 4));
    // The + 2 keeps the CRLF of the last header line, so the loop below finds a line end each time
    // and stops on an empty view. For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" end is 21 and header 23
    // bytes: the status line takes 17, the field the other 6.
    std::string_view header = bytes.substr(0, end + 2);
    std::size_t line_end = header.find("\r\n");
    // "HTTP/1.1 " is nine characters long, so the status code sits at offsets 9 to 11.
    a.status = static_cast<unsigned>(std::stoul(std::string(header.substr(9, 3))));
    header.remove_prefix(line_end + 2);
    while (!header.empty())
    {
        line_end = header.find("\r\n");
        std::string_view line = header.substr(0, line_end);
        std::size_t colon = line.find(": ");
        // One line without ": " rejects the whole answer. Only the first ": " splits, so a value
        // may contain more of them.
        if (colon == line.npos)
            return std::nullopt;
        a.fields.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        header.remove_prefix(line_end + 2);
    }
    return a;
}

/// The value of a string member of a JSON object as the relay writes it
/// ("name":"value", no escapes in its tokens), for tools without a JSON
/// reader; nullopt when it is not there.
inline std::optional<std::string> string_member(std::string_view json, std::string_view name)
{
    // Both quotes are part of the key, so "id" does not match inside "server_id".
    const std::string key = fmt::format("\"{}\":\"", name);
    const std::size_t from = json.find(key);
    // A missing key passes npos on to end, so one test covers both a missing member and a missing
    // closing quote. In {"id":"ab"} the key starts at 1 and is 6 long, end is 9, and 9 - 1 - 6
    // leaves the 2 characters of ab.
    const std::size_t end = from == json.npos ? from : json.find('"', from + key.size());
    if (end == json.npos)
        return std::nullopt;
    return std::string(json.substr(from + key.size(), end - from - key.size()));
}

} // namespace relay_wire
