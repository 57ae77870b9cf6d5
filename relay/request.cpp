/*
 * Splits one request held in memory into method, target, header fields and body, without copying
 * or allocating: what it hands out are views into the caller's bytes. The header's end is found
 * first, then the request line is checked, then field lines are taken one by one until the header
 * is used up. Each field is looked up among those already stored before it is added, so a finished
 * request holds no name twice. Nothing is shared between calls.
 */
#include "relay/request.h"

#include <algorithm>
#include <charconv>

namespace relay
{

namespace
{

constexpr std::string_view crlf = "\r\n";

char lower(char c)
{
    // ASCII letters only, whatever the locale; other bytes compare exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// RFC 9110 token characters: what a method or a field name may hold.
bool is_token(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
    {
        bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alpha && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

// Field values are visible characters, spaces and tabs; a bare CR or LF or a
// control byte would let one line pass for two further down the road.
bool is_field_value(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the range test;
        // unsigned, UTF-8 text passes.
        auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<std::string_view> request::find(std::string_view name) const
{
    for (std::size_t i = 0; i < field_count; ++i)
        if (same_name(fields[i].name, name))
            return fields[i].value;
    return std::nullopt;
}

std::size_t find_header_end(std::string_view bytes)
{
    std::size_t at = bytes.find("\r\n\r\n");
    // 0 can't be mistaken for a match, which gives at least 4.
    return at == std::string_view::npos ? 0 : at + 4;
}

request_status read_request(std::string_view bytes, request& out)
{
    // Clears what an earlier read left in out. After malformed, out may be partly filled, so use
    // it only on ok.
    out = request{};
    std::size_t end = find_header_end(bytes);
    if (end == 0)
        return request_status::incomplete;
    out.body = bytes.substr(end);
    // So every find(crlf) below succeeds. "GET /a HTTP/1.1" with its empty line has end 19; header
    // keeps 17 bytes, and removing 15 + 2 leaves none for the loop.
    std::string_view header = bytes.substr(0, end - 2); // each line keeps its CR LF

    std::size_t line_end = header.find(crlf);
    std::string_view line = header.substr(0, line_end);
    header.remove_prefix(line_end + 2);

    // Request line: method SP target SP HTTP/1.1, nothing more.
    std::size_t first = line.find(' ');
    std::size_t second = first == line.npos ? line.npos : line.find(' ', first + 1);
    if (second == line.npos)
        return request_status::malformed;
    out.method = line.substr(0, first);
    out.target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    // Two spaces in a row leave the target empty, and a third space lands in version: both are
    // refused.
    if (!is_token(out.method) || out.target.empty() || !is_field_value(out.target) ||
        out.target.find(' ') != out.target.npos || version != "HTTP/1.1")
        return request_status::malformed;

    while (!header.empty())
    {
        line_end = header.find(crlf);
        line = header.substr(0, line_end);
        header.remove_prefix(line_end + 2);
        std::size_t colon = line.find(':');
        if (colon == line.npos || out.field_count == request::max_fields)
            return request_status::malformed;
        // The name is not trimmed, so a blank before the colon or at the line's start fails
        // is_token.
        request::field f{line.substr(0, colon), trim(line.substr(colon + 1))};
        if (!is_token(f.name) || !is_field_value(f.value) || out.find(f.name))
            return request_status::malformed;
        out.fields[out.field_count++] = f;
    }
    return request_status::ok;
}

std::optional<std::uint64_t> read_decimal(std::string_view text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // Parsing stops at the first non-digit, so "12a" leaves stop short of end and is refused.
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // An unsigned from_chars takes no sign and fails on an empty text.
    if (error != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

} // namespace relay
