// The game's own relay links against our relay on 127.0.0.1: the lobby's
// start and join, the host's pings with states and the guest's exchanges.
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "tests/support/relay_thread.h"
#include "tests/fixtures/Eventually.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

using namespace relay;

namespace
{

// Port 0 leaves the choice of a free port to the system, and the tests read it back through port()
// and url(). RelayDownAndBack passes a fixed port instead, to bring a second relay up where the
// first one was.
relay_options test_options(std::uint16_t port = 0)
{
    relay_options o;
    o.port = port;
    o.quiet = true;
    return o;
}

std::vector<std::uint8_t> sample_state(std::size_t size, std::uint8_t seed)
{
    std::vector<std::uint8_t> state(size);
    // Runs of eight bytes alternate: a slow ramp, then values that jump. With seed 1, bytes 0 to 7
    // are all 1, byte 8 is 8 * 31 + 1 = 249 and byte 9 wraps round to 24. The seed is added to
    // every byte, so a state left over from another round differs everywhere and cannot pass for
    // the new one.
    for (std::size_t i = 0; i < size; ++i)
        state[i] = static_cast<std::uint8_t>(i % 16 < 8 ? i / 97 + seed : i * 31 + seed);
    return state;
}

// Built from the vector's own pointer, so the vector has to outlive the view: callers keep it in a
// local and do not resize it meanwhile.
byte_view view(const std::vector<std::uint8_t>& bytes)
{
    return {static_cast<std::ptrdiff_t>(bytes.size()), bytes.data()};
}

// Runs guest steps at the game's pace until done holds; bounded, and generous
// for a loaded machine. Every poll takes one of the guest's open deliveries:
// polled faster than the game does, a relay held up for a moment answers a
// poll the guest has already given up, and that state is lost.
template <typename Done> bool steps_until(Done done)
{
    return Eventually(done, 10s, 16ms);
}

TEST(RelayLink, HostAndGuestPlayThroughOurRelay)
{
    relay_thread relay(test_options());
    multiplayer_server host(relay.url());
    std::string invitation = host.start();
    ASSERT_FALSE(invitation.empty());
    EXPECT_EQ(invitation, relay.url() + "?" + host.handle);
    EXPECT_EQ(host.handle.size(), 16u);

    multiplayer_client guest(invitation, "");
    guest.join("Ann");
    byte_view result;
    // The exchange runs before member_id is looked at, so a join answer taken in by this very step
    // already counts. A negative size does not pass as "no state yet".
    ASSERT_TRUE(steps_until([&] { return !guest.exchange(result).size && !guest.member_id.empty(); }))
        << "the join answer brings a member id";

    DirectX::Keyboard::State keys;
    keys.Set(0x25, true); // left arrow
    keys.Set(0x20, true); // space
    for (std::uint8_t round = 1; round <= 3; ++round)
    {
        // The size changes along with the seed: 4900, 5800, then 6700 bytes.
        std::vector<std::uint8_t> state = sample_state(4000 + 900 * round, round);
        host.ping(view(state));
        ASSERT_TRUE(steps_until([&] { return guest.exchange(result, keys).size > 0; })) << "round " << int(round);
        // An assertion, not an expectation: the comparison below reads state.size() bytes from
        // result.data and must not run on a shorter result.
        ASSERT_EQ(static_cast<std::size_t>(result.size), state.size());
        EXPECT_TRUE(std::equal(state.begin(), state.end(), result.data)) << "the host's bytes, round " << int(round);
    }

    // Even without a state a ping brings back the roster and the guests' keys.
    host.ping({});
    std::vector<member> roster = host.take_members();
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].nickname, "Ann");
    EXPECT_EQ(roster[0].number, 1u);
    EXPECT_EQ(roster[0].key, guest.member_id);
    // Held to the end of the test, because input below refers into the map. Being declared last,
    // the lock is released before the host is destroyed.
    std::lock_guard lock(host.inputs_lock);
    ASSERT_TRUE(host.inputs.contains(guest.member_id));
    const auto& input = host.inputs.at(guest.member_id);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), keys.bytes.begin(), keys.bytes.end()))
        << "the guest's keys reach the host";
}

TEST(RelayLink, AWatcherWithoutMemberIdReceivesEveryState)
{
    relay_thread relay(test_options());
    multiplayer_server host(relay.url());
    multiplayer_client watcher(host.start(), "");
    byte_view result;
    watcher.exchange(result);
    // Each state is awaited before the next is pinged, so none can be replaced by a newer one
    // before the watcher has it.
    for (std::uint8_t round = 1; round <= 5; ++round)
    {
        std::vector<std::uint8_t> state = sample_state(5000, round);
        host.ping(view(state));
        ASSERT_TRUE(steps_until([&] { return watcher.exchange(result).size > 0; })) << "round " << int(round);
        EXPECT_TRUE(std::equal(state.begin(), state.end(), result.data));
    }
    // One watcher and five pings: fewer would mean a lost state, more a state sent twice.
    EXPECT_EQ(relay.counters().deliveries, 5u);
}

TEST(RelayLink, WrongAuthorisationIsRefusedAndChangesNothing)
{
    relay_thread relay(test_options());
    multiplayer_server host(relay.url());
    std::string invitation = host.start();
    multiplayer_client guest(invitation, "");
    guest.join("Ann");
    byte_view result;
    ASSERT_TRUE(steps_until([&] { return !guest.exchange(result).size && !guest.member_id.empty(); }));

    multiplayer_server forger(relay.url());
    forger.handle = host.handle;
    // Same length as the real one but shifted by a character, as "abcd" would become "bcdx", so
    // length alone cannot give it away.
    forger.auth = host.auth.substr(1) + "x";
    std::vector<std::uint8_t> forged = sample_state(3000, 9);
    forger.ping(view(forged));
    EXPECT_TRUE(forger.take_members().empty()) << "a refused ping brings no roster";
    // That something does not arrive can only be watched for a while: twenty steps, at least 100
    // ms together.
    for (int step = 0; step < 20; ++step)
    {
        EXPECT_LE(guest.exchange(result).size, 0) << "the forged state never reaches the guest";
        std::this_thread::sleep_for(5ms);
    }
    forger.stop();
    // The true host asks after both forged requests, so one roster entry shows that the session
    // and its guest outlived them.
    host.ping({});
    EXPECT_EQ(host.take_members().size(), 1u) << "nor did the forged stop end the session";
}

TEST(RelayLink, RelayDownAndBack)
{
    auto relay = std::make_unique<relay_thread>(test_options());
    // Port and URL are copied while the relay exists; both are needed after it is gone.
    const std::uint16_t port = relay->port();
    const std::string url = relay->url();
    multiplayer_server host(url);
    std::string invitation = host.start();
    multiplayer_client guest(invitation, "");
    guest.join("Ann");
    byte_view result;
    ASSERT_TRUE(steps_until([&] { return !guest.exchange(result).size && !guest.member_id.empty(); }));

    relay.reset();
    std::vector<std::uint8_t> state = sample_state(2000, 1);
    host.ping(view(state)); // fails at once and quietly
    EXPECT_TRUE(host.take_members().empty());
    EXPECT_EQ(host.start(), "") << "no relay, no session";

    relay = std::make_unique<relay_thread>(test_options(port));
    // The new relay knows nothing of the old session: the guest's next poll
    // draws a 404, which drops its member id.
    ASSERT_TRUE(steps_until([&] { return guest.exchange(result, {}).size <= 0 && guest.member_id.empty(); }));
    host.ping(view(state));
    EXPECT_TRUE(host.take_members().empty());

    // A new session has a new handle, so a second guest joins through the new invitation.
    std::string again = host.start();
    ASSERT_FALSE(again.empty()) << "the host reconnects to the cached endpoint";
    multiplayer_client second(again, "");
    second.join("Bo");
    ASSERT_TRUE(steps_until([&] { return !second.exchange(result).size && !second.member_id.empty(); }));
    host.ping(view(state));
    ASSERT_TRUE(steps_until([&] { return second.exchange(result).size > 0; }));
    EXPECT_EQ(static_cast<std::size_t>(result.size), state.size());
}

} // namespace
