#include "multiplayer/relay_requests.h"
#include "multiplayer/relay_link_error.h"
#include "multiplayer/relay_url.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace
{
// The path comes first, then host and port. It ends in a slash because the request target is
// simply the path followed by "server" or "client".
const request_address relay{"/mp/", "relay.example", 8088};

// Runs one formatter on a roomy area and returns just the bytes it reports. The length is passed
// on explicitly, as the text is not relied on to end in a zero.
template <typename Format> std::string written(Format format)
{
    char area[4096];
    const request_size size = format(area, sizeof area);
    EXPECT_TRUE(size.fits());
    return std::string(area, size.written);
}

TEST(RequestText, EachRequestByteForByte)
{
    EXPECT_EQ(written([](char* a, std::size_t n) { return format_udp_request(a, n, relay, 12, "h1", "guest", 0); }),
              "POST /mp/client HTTP/1.1\r\nHost: relay.example:8088\r\nMP-UDPID: 12\r\nMP-SERVERID: h1\r\n"
              "MP-MEMBERID: guest\r\nMP-COMMAND: udp\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(
        written([](char* a, std::size_t n) { return format_join_request(a, n, relay, "h1", R"({"nickname":"Ann"})"); }),
        "POST /mp/client HTTP/1.1\r\nHost: relay.example:8088\r\nMP-SERVERID: h1\r\nMP-COMMAND: join\r\n"
        "Content-Length: 18\r\n\r\n{\"nickname\":\"Ann\"}");
    EXPECT_EQ(written([](char* a, std::size_t n) {
                  return format_deferred_join_request(a, n, relay, "h1", "s3cret", R"({"nickname":"Ann"})");
              }),
              "POST /mp/client HTTP/1.1\r\nHost: relay.example:8088\r\nMP-SERVERID: h1\r\nMP-COMMAND: join\r\n"
              "MP-BIND: first-poll\r\nMP-AUTH: s3cret\r\nContent-Length: 18\r\n\r\n{\"nickname\":\"Ann\"}");
    EXPECT_EQ(written([](char* a, std::size_t n) { return format_start_request(a, n, relay); }),
              "GET /mp/server HTTP/1.1\r\nHost: relay.example:8088\r\nMP-COMMAND: start\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(written([](char* a, std::size_t n) { return format_ping_request(a, n, relay, "h1", "s3cret", 120); }),
              "POST /mp/server HTTP/1.1\r\nHost: relay.example:8088\r\nKVX-HANDLE: h1\r\nMP-COMMAND: ping\r\n"
              "MP-AUTH: s3cret\r\nContent-Length: 120\r\n\r\n");
    EXPECT_EQ(written([](char* a, std::size_t n) { return format_stop_request(a, n, relay, "h1", "s3cret"); }),
              "POST /mp/server HTTP/1.1\r\nHost: relay.example:8088\r\nKVX-HANDLE: h1\r\nMP-COMMAND: stop\r\n"
              "MP-AUTH: s3cret\r\nContent-Length: 0\r\n\r\n");
}

TEST(RequestText, EmptyPathGivesTheBareTarget)
{
    // No slash is added for an empty path, so the target is "server" alone. The first 19
    // characters are exactly the request line without its line end.
    EXPECT_EQ(written([](char* a, std::size_t n) {
                  return format_start_request(a, n, {"", "h", 80});
              }).substr(0, 19),
              "GET server HTTP/1.1");
}

TEST(RequestText, IsCutAtTheAreaAndSaysSo)
{
    char area[40];
    // A guard byte just past the 39 that are offered: it must survive, which also rules out a
    // terminating zero written behind the text.
    area[39] = 'x';
    const request_size size = format_stop_request(area, 39, relay, "h1", "s3cret");
    EXPECT_EQ(size.written, 39u);
    // The size needed goes on counting past the cut. The request line takes 26 bytes, so the area
    // ends 13 bytes into the Host line, and the caller still learns that more was wanted.
    EXPECT_GT(size.needed, 39u);
    EXPECT_FALSE(size.fits());
    EXPECT_EQ(area[39], 'x');
}

struct url_case
{
    const char* name;
    const char* text;
    const char* scheme;
    const char* host;
    std::uint64_t port;
    const char* path;
    const char* query;
    friend void PrintTo(const url_case& c, std::ostream* os) { *os << c.name; }
};

class RelayUrl : public testing::TestWithParam<url_case>
{};

// Text that is not a URI does not throw here: it gives empty strings and port 0.
TEST_P(RelayUrl, SplitsAndDecodes)
{
    const url_case& c = GetParam();
    const relay_url url = relay_url::parse(c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
}

// A missing port and port 0 both fall back to the scheme's default, 80 for http and 443 for https,
// and to 0 for a scheme without one. Percent codes are decoded in host, path and query, so re%6Cay
// becomes relay, but a plus stays a plus and is not turned into a space.
INSTANTIATE_TEST_SUITE_P(
    Urls, RelayUrl,
    testing::Values(
        url_case{"Invitation", "http://127.0.0.1:8088/mp/?abc", "http", "127.0.0.1", 8088, "/mp/", "abc"},
        url_case{"HttpWithoutPortIs80", "http://relay.example/mp/", "http", "relay.example", 80, "/mp/", ""},
        url_case{"HttpsWithoutPortIs443", "https://relay.example/", "https", "relay.example", 443, "/", ""},
        url_case{"PortZeroIsTheDefault", "http://relay.example:0/", "http", "relay.example", 80, "/", ""},
        url_case{"OtherSchemeWithoutPortIs0", "udp://relay.example/", "udp", "relay.example", 0, "/", ""},
        url_case{"NoPath", "http://relay.example:9", "http", "relay.example", 9, "", ""},
        url_case{"PercentDecodedPlusKept", "http://re%6Cay:1/m%20p/?a%2Fb+c", "http", "relay", 1, "/m p/", "a/b+c"},
        url_case{"NotAUri", "no scheme here", "", "", 0, "", ""}),
    [](const testing::TestParamInfo<url_case>& info) { return info.param.name; });
struct read_case
{
    const char* name;
    const char* text;
    const char* error; // what() of the refusal; null when the text is read
    // Compared only when the text is read; the refused cases fill in 0.
    std::uint64_t port;
    friend void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }
};

class RelayUrlRead : public testing::TestWithParam<read_case>
{};

TEST_P(RelayUrlRead, RefusesWhatCannotNameARelayInOneLine)
{
    const read_case& c = GetParam();
    if (c.error == nullptr)
    {
        EXPECT_EQ(relay_url::read(c.text).port, c.port);
        return;
    }
    try
    {
        relay_url::read(c.text);
        // Records a failure without throwing, so a text that is wrongly accepted does not end up
        // in the handler below.
        ADD_FAILURE() << "read " << c.text;
    }
    catch (const relay_link_error& error)
    {
        EXPECT_STREQ(error.what(), c.error);
    }
}

// Ports are judged by value and not by their number of digits: 0065535 is read as 65535, while
// 65536 is refused. In "localhost:8088/mp/" the word before the colon is a valid scheme, so the
// complaint is about the missing host and not about the text as a whole.
INSTANTIATE_TEST_SUITE_P(
    Urls, RelayUrlRead,
    testing::Values(read_case{"Invitation", "http://127.0.0.1:8088/mp/?abc", nullptr, 8088},
                    read_case{"PortWithLeadingZeros", "http://relay.example:0065535/", nullptr, 65535},
                    read_case{"PortZeros", "http://relay.example:00/", nullptr, 80},
                    read_case{"Word", "notaurl", "\"notaurl\" is not a URL such as http://127.0.0.1:8088/mp/", 0},
                    read_case{"Empty", "", "\"\" is not a URL such as http://127.0.0.1:8088/mp/", 0},
                    read_case{"NoScheme", "localhost:8088/mp/",
                              "\"localhost:8088/mp/\" names no host, as a URL such as http://127.0.0.1:8088/mp/ does",
                              0},
                    read_case{"EmptyHost", "http:///mp/?abc",
                              "\"http:///mp/?abc\" names no host, as a URL such as http://127.0.0.1:8088/mp/ does", 0},
                    // The URL library would wrap these to ports 34463 and 0 (the default).
                    read_case{"PortBeyondRange", "http://relay.example:99999/mp/",
                              "\"http://relay.example:99999/mp/\" names port 99999, beyond 65535", 0},
                    read_case{"PortJustBeyondRange", "http://relay.example:65536/",
                              "\"http://relay.example:65536/\" names port 65536, beyond 65535", 0}),
    [](const testing::TestParamInfo<read_case>& info) { return info.param.name; });
} // namespace
