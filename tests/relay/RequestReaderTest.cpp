/*
 * Feeds fixed byte strings to read_request and read_decimal and compares what comes back. The
 * table of reader_case values runs through one parameterised test that looks only at the returned
 * status. The plain tests after it check the contents: how a good request is split into its parts,
 * and which texts count as a decimal number.
 */
#include "relay/request.h"

#include <gtest/gtest.h>

#include <string>

using namespace relay;

namespace
{

struct reader_case
{
    // Printed when the case fails, since the test's own name carries only an index.
    const char* what;
    // A std::string rather than a plain pointer, so that a case can hold a zero byte.
    std::string bytes;
    request_status expected;
};

class RequestReader : public ::testing::TestWithParam<reader_case>
{};

TEST_P(RequestReader, ReadsOnlyWellFormedHeaders)
{
    request r;
    EXPECT_EQ(read_request(GetParam().bytes, r), GetParam().expected) << GetParam().what;
}

// The names X-0, X-1 and so on all differ, so the number of fields alone decides the result; a
// repeated name would be malformed for another reason.
std::string many_fields(std::size_t n)
{
    std::string text = "POST /mp/client HTTP/1.1\r\n";
    for (std::size_t i = 0; i < n; ++i)
        text += "X-" + std::to_string(i) + ": v\r\n";
    return text + "\r\n";
}

// incomplete is expected where no CRLF CRLF has been seen, which is why bare LF line ends land
// there, and malformed where the header has ended but breaks a rule. The zero-byte case passes its
// length, 26, because a plain literal would be cut at the zero and lose its ending. The 32 and 33
// field cases pin the limit from both sides. Tests are named by position, so a case added in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestReader,
    ::testing::Values(
        reader_case{"a poll", "POST /mp/client HTTP/1.1\r\nMP-COMMAND: udp\r\n\r\n", request_status::ok},
        reader_case{"no fields at all", "GET / HTTP/1.1\r\n\r\n", request_status::ok},
        reader_case{"value without blank after the colon", "GET / HTTP/1.1\r\nA:b\r\n\r\n", request_status::ok},
        reader_case{"the header has not ended", "POST /mp/client HTTP/1.1\r\nMP-COMMAND: udp\r\n",
                    request_status::incomplete},
        reader_case{"only LF line ends", "POST /mp/client HTTP/1.1\nA: b\n\n", request_status::incomplete},
        reader_case{"empty input", "", request_status::incomplete},
        reader_case{"the empty line first", "\r\n\r\n", request_status::malformed},
        reader_case{"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", request_status::malformed},
        reader_case{"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", request_status::malformed},
        reader_case{"a fourth word", "GET / x HTTP/1.1\r\n\r\n", request_status::malformed},
        reader_case{"no version", "GET /\r\n\r\n", request_status::malformed},
        reader_case{"a field line without colon", "GET / HTTP/1.1\r\nMP-COMMAND udp\r\n\r\n",
                    request_status::malformed},
        reader_case{"a blank in a field name", "GET / HTTP/1.1\r\nMP COMMAND: udp\r\n\r\n", request_status::malformed},
        reader_case{"a field given twice, in another case", "GET / HTTP/1.1\r\nMP-AUTH: a\r\nmp-auth: b\r\n\r\n",
                    request_status::malformed},
        reader_case{"a bare CR inside a value", "GET / HTTP/1.1\r\nA: b\rc\r\n\r\n", request_status::malformed},
        reader_case{"a bare LF inside a value", "GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n", request_status::malformed},
        reader_case{"a zero byte in a value", std::string("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 26),
                    request_status::malformed},
        reader_case{"32 fields", many_fields(32), request_status::ok},
        reader_case{"33 fields", many_fields(33), request_status::malformed}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(RequestReader, SplitsRequestLineFieldsAndBody)
{
    // Of the three CRLFs in a row, the first ends the last field, the second ends the header and
    // the third already belongs to the body.
    std::string bytes = "POST /mp/client HTTP/1.1\r\nMP-MEMBERID:  m1 \r\nContent-Length: 3\r\n\r\n\r\n\0";
    bytes.push_back('\xFF');
    request r;
    // An ASSERT, because the checks below mean nothing if r was not filled.
    ASSERT_EQ(read_request(bytes, r), request_status::ok);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/mp/client");
    EXPECT_EQ(r.find("mp-memberid"), "m1") << "names match in any case, values lose surrounding blanks";
    // An absent field is nullopt, not an empty value.
    EXPECT_EQ(r.find("MP-UDPID"), std::nullopt);
    // The body is every byte after the first empty line, whatever Content-Length says.
    EXPECT_EQ(r.body, std::string_view("\r\n\xFF", 3));
}

TEST(RequestReader, DecimalNumbersAreWholeAndUnsigned)
{
    EXPECT_EQ(read_decimal("0"), 0u);
    // This is the largest 64-bit value; the list below has the number one above it, which must be
    // refused rather than wrap to 0.
    EXPECT_EQ(read_decimal("18446744073709551615"), 18446744073709551615ull);
    // strtoull would accept several of these, such as a leading blank or a sign, so they hold
    // read_decimal to digits only.
    for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1x", "18446744073709551616", "0x10"})
        EXPECT_EQ(read_decimal(bad), std::nullopt) << bad;
}

} // namespace
