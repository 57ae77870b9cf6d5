#include "multiplayer/relay_contact.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using namespace std::chrono_literals;
using clock_type = relay_contact::clock;

constexpr clock_type::duration request_bound = 1s;
constexpr clock_type::duration probe_bound = 30ms;
constexpr clock_type::duration interval = 1s;
const clock_type::time_point t0 = clock_type::time_point() + 100s;

TEST(RelayContact, InContactEveryRequestGoesOutWithTheFullBound)
{
    relay_contact contact;
    for (int step = 0; step < 3; ++step)
    {
        EXPECT_TRUE(contact.may_send(t0 + step * 16ms, interval));
        EXPECT_EQ(contact.wait_bound(request_bound, probe_bound), request_bound);
        contact.answered(2ms);
    }
    EXPECT_TRUE(contact.in_contact());
}

TEST(RelayContact, OutOfContactOneShortProbeAnIntervalUntilOneIsAnswered)
{
    relay_contact contact;
    ASSERT_TRUE(contact.may_send(t0, interval));
    contact.ran_out(t0 + 1s);
    EXPECT_FALSE(contact.in_contact());

    // The steps of the next second send nothing.
    for (auto at = t0 + 1s; at < t0 + 2s; at += 16ms)
        EXPECT_FALSE(contact.may_send(at, interval));
    // Then one probe, on the short bound; the rest of its interval is quiet
    // again, also when the probe itself ran out.
    EXPECT_TRUE(contact.may_send(t0 + 2s, interval));
    EXPECT_EQ(contact.wait_bound(request_bound, probe_bound), probe_bound);
    contact.ran_out(t0 + 2s + 30ms);
    EXPECT_FALSE(contact.may_send(t0 + 2s + 46ms, interval));
    EXPECT_FALSE(contact.may_send(t0 + 3s - 1ms, interval));
    EXPECT_TRUE(contact.may_send(t0 + 3s, interval));

    contact.answered(1ms);
    EXPECT_TRUE(contact.in_contact());
    EXPECT_TRUE(contact.may_send(t0 + 3s + 16ms, interval));
    EXPECT_EQ(contact.wait_bound(request_bound, probe_bound), request_bound);
}

struct stretch_case
{
    const char* name;
    clock_type::duration usual;
    clock_type::duration bound;
    friend void PrintTo(const stretch_case& c, std::ostream* os) { *os << c.name; }
};

class RelayContactProbe : public testing::TestWithParam<stretch_case>
{};

// A relay whose requests usually take longer than the short bound would never
// be heard again by a probe that gives up sooner.
TEST_P(RelayContactProbe, WaitsFourTimesTheUsualRequestWithinTheFullBound)
{
    relay_contact contact;
    for (int i = 0; i < 20; ++i)
        contact.answered(GetParam().usual);
    contact.ran_out(t0);
    EXPECT_EQ(contact.wait_bound(request_bound, probe_bound), GetParam().bound);
}

INSTANTIATE_TEST_SUITE_P(Relays, RelayContactProbe,
                         testing::Values(stretch_case{"Near", 1ms, probe_bound}, stretch_case{"Far", 100ms, 400ms},
                                         stretch_case{"VerySlow", 600ms, request_bound}),
                         [](const testing::TestParamInfo<stretch_case>& info) { return info.param.name; });
} // namespace
