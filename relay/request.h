#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace relay
{

// One request as it arrived: views into the bytes it was read from, which must
// outlive it. Nothing is copied, so reading a datagram allocates nothing.
struct request
{
    struct field
    {
        std::string_view name;
        std::string_view value;
    };
    static constexpr std::size_t max_fields = 32;

    std::string_view method;
    std::string_view target;
    std::array<field, max_fields> fields{};
    std::size_t field_count = 0;
    std::string_view body; ///< every byte after the empty line

    /// The value of a header field, its name compared without regard to case;
    /// nullopt when the request has no such line.
    std::optional<std::string_view> find(std::string_view name) const;
};

enum class request_status
{
    ok,
    incomplete, ///< no empty line yet: the header has not ended
    malformed,  ///< a request line or field line that is not HTTP/1.1, or a field given twice
};

/// Offset just past the CR LF CR LF that ends the header, or 0 when there is none.
std::size_t find_header_end(std::string_view bytes);

/// Reads the request line and header fields of bytes; the body is everything
/// after the empty line (the datagram's rest; over TCP the caller reads
/// Content-Length more bytes first). Never reads past bytes.
request_status read_request(std::string_view bytes, request& out);

/// A whole unsigned decimal number (digits only, no sign or blanks) that fits
/// 64 bits; nullopt otherwise.
std::optional<std::uint64_t> read_decimal(std::string_view text);

} // namespace relay
