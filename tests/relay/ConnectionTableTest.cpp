#include "relay/connection_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace relay;
using namespace std::chrono_literals;

namespace
{

using table = connection_table<char>;
using verdict = table::verdict;

// One thing that happens to a connection, named by a letter, at a time after
// the start; what an arrival is expected to bring.
struct event
{
    enum
    {
        arrives,   ///< from address (1, 2, ...)
        answering, ///< its request is whole
        closes,
    } what;
    char connection;
    std::chrono::milliseconds at;
    unsigned address = 1;
    verdict expected = verdict::admitted;
    char cut = 0; ///< the connection cut to make room, 0 for none
};

struct table_case
{
    const char* what;
    table::limits limits;
    std::vector<event> events;
};

TEST(ConnectionTable, MakesRoomWithTheConnectionThatHasWaitedLongestInItsStep)
{
    using e = event;
    const table::limits two{2, 16, 1000};
    const table_case cases[] = {
        {"slow senders: the oldest unfinished request goes",
         two,
         {{e::arrives, 'a', 0ms}, {e::arrives, 'b', 1ms}, {e::arrives, 'c', 2ms, 1, verdict::admitted, 'a'}}},
        {"readers that never take their answer: the oldest answer goes, not a request on its way",
         two,
         {{e::arrives, 'a', 0ms},
          {e::answering, 'a', 1ms},
          {e::arrives, 'b', 2ms},
          {e::answering, 'b', 3ms},
          {e::arrives, 'h', 4ms, 2, verdict::admitted, 'a'},
          {e::answering, 'h', 4ms},
          {e::closes, 'h', 4ms},
          {e::arrives, 'c', 5ms, 1, verdict::admitted},
          {e::arrives, 'd', 6ms, 1, verdict::admitted, 'b'}}},
        {"an answer begun after a request arrived goes after it",
         two,
         {{e::arrives, 'a', 0ms},
          {e::arrives, 'b', 1ms},
          {e::answering, 'b', 2ms},
          {e::arrives, 'c', 3ms, 1, verdict::admitted, 'a'},
          {e::arrives, 'd', 4ms, 1, verdict::admitted, 'b'}}},
        {"an answer begun before a request arrived goes before it",
         two,
         {{e::arrives, 'a', 0ms},
          {e::answering, 'a', 1ms},
          {e::arrives, 'b', 2ms},
          {e::arrives, 'c', 3ms, 1, verdict::admitted, 'a'}}},
        {"a connection that closed makes room of itself",
         two,
         {{e::arrives, 'a', 0ms}, {e::arrives, 'b', 1ms}, {e::closes, 'a', 2ms}, {e::arrives, 'c', 3ms}}},
        {"a cut connection that then closes is not counted twice",
         two,
         {{e::arrives, 'a', 0ms},
          {e::arrives, 'b', 1ms},
          {e::arrives, 'c', 2ms, 1, verdict::admitted, 'a'},
          {e::answering, 'a', 3ms},
          {e::closes, 'a', 3ms},
          {e::arrives, 'd', 4ms, 1, verdict::admitted, 'b'}}},
        {"an address with its share is refused, and nothing is cut for it",
         {4, 2, 1000},
         {{e::arrives, 'a', 0ms},
          {e::arrives, 'b', 1ms},
          {e::arrives, 'c', 2ms, 1, verdict::address_full},
          {e::arrives, 'd', 3ms, 2},
          {e::closes, 'a', 4ms},
          {e::arrives, 'e', 5ms}}},
        {"a cut connection leaves its address's share at once",
         {2, 1, 1000},
         {{e::arrives, 'a', 0ms},
          {e::arrives, 'b', 1ms, 2},
          {e::arrives, 'c', 2ms, 3, verdict::admitted, 'a'},
          {e::arrives, 'd', 3ms, 1, verdict::admitted, 'b'}}},
        // Two addresses that reconnect whenever cut, each cutting the other's:
        // 16 new connections a second, and 3 spent a round; the seventh comes too fast.
        {"a cut costs its address an eighth of a second of its rate",
         {1, 16, 16},
         {{e::arrives, 'a', 0ms, 1, verdict::admitted, 0},
          {e::arrives, 'b', 1ms, 2, verdict::admitted, 'a'},
          {e::arrives, 'c', 2ms, 1, verdict::admitted, 'b'},
          {e::arrives, 'd', 3ms, 2, verdict::admitted, 'c'},
          {e::arrives, 'e', 4ms, 1, verdict::admitted, 'd'},
          {e::arrives, 'f', 5ms, 2, verdict::admitted, 'e'},
          {e::arrives, 'g', 6ms, 1, verdict::admitted, 'f'},
          {e::arrives, 'h', 7ms, 2, verdict::admitted, 'g'},
          {e::arrives, 'i', 8ms, 1, verdict::admitted, 'h'},
          {e::arrives, 'j', 9ms, 2, verdict::admitted, 'i'},
          {e::arrives, 'k', 10ms, 1, verdict::admitted, 'j'},
          {e::arrives, 'l', 11ms, 2, verdict::admitted, 'k'},
          {e::arrives, 'm', 12ms, 1, verdict::too_fast}}},
        {"new connections beyond the rate are refused until it has come back",
         {64, 16, 2},
         {{e::arrives, 'a', 0ms},
          {e::closes, 'a', 1ms},
          {e::arrives, 'b', 2ms},
          {e::closes, 'b', 3ms},
          {e::arrives, 'c', 4ms, 1, verdict::too_fast},
          {e::arrives, 'd', 5ms, 2},
          {e::arrives, 'e', 504ms}}},
    };
    for (const table_case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::time_point{} + 1h;
        table t(c.limits);
        std::map<char, table::place> places;
        for (const event& ev : c.events)
        {
            const auto now = start + ev.at;
            if (ev.what == event::arrives)
            {
                table::place where{};
                std::optional<char> cut;
                EXPECT_EQ(t.admit(peer::v4(0x7F000000 + ev.address, 0), ev.connection, now, where, cut), ev.expected)
                    << ev.connection;
                EXPECT_EQ(cut.value_or(0), ev.cut) << "cut for " << ev.connection;
                if (ev.expected == verdict::admitted)
                    places[ev.connection] = where;
            }
            else if (ev.what == event::answering)
                t.answering(places.at(ev.connection), now);
            else
            {
                t.forget(places.at(ev.connection), now);
                places.erase(ev.connection);
            }
        }
        std::string held;
        t.each([&](char connection) { held += connection; });
        std::string open;
        for (const auto& [connection, where] : places)
            open += connection;
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, open) << "the table holds every connection not yet closed, cut ones included";
    }
}

TEST(ConnectionTable, ForgetsAnAddressOnceItHoldsNothingAndItsRateHasComeBack)
{
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    table t({64, 16, 10});
    table::place host{}, flood{};
    std::optional<char> cut;
    ASSERT_EQ(t.admit(peer::v4(0x7F000001, 0), 'h', start, host, cut), verdict::admitted);
    t.forget(host, start + 100ms);
    EXPECT_EQ(t.remembered(), 0u) << "a host's address, its one new connection made up for, is forgotten at once";

    for (char c = 'a'; c < 'a' + 10; ++c)
    {
        ASSERT_EQ(t.admit(peer::v4(0x7F000002, 0), c, start, flood, cut), verdict::admitted);
        t.forget(flood, start);
    }
    EXPECT_EQ(t.admit(peer::v4(0x7F000002, 0), 'x', start, flood, cut), verdict::too_fast);
    t.prune(start + 500ms);
    EXPECT_EQ(t.remembered(), 1u) << "an address whose rate is spent is remembered while it comes back";
    t.prune(start + 1s);
    EXPECT_EQ(t.remembered(), 0u);
    EXPECT_EQ(t.counted(), 0u);
}

} // namespace
