// A host game and a guest game in one process, each with its real relay link,
// through our relay on 127.0.0.1: the guest shows what the host sends and its
// keys steer its tank on the host; the host stops the session 5 s after the
// game is over.
#include "PlayFolder.h"
#include "tests/fixtures/GameInstance.h"
#include "tests/fixtures/LoopbackRelay.h"

#include "game/StateDecoder.h"
#include "game/StateEncoder.h"
#include "platform/VirtualKeys.h"
#include "tests/support/relay_thread.h"
#include "relay/opener/session_opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <utility>

namespace
{
std::uint32_t FrameOf(const byte_view& record)
{
    std::uint64_t header;
    std::memcpy(&header, record.data, sizeof header);
    return StateHeaderFrame(header);
}

void Breathe()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

// Each case plays in its own folder of test maps, with its own relay.
class NetworkedStep : public ::testing::Test
{
protected:
    PlayFolder folder;
    InFolder inside{folder.path};
    relay::relay_thread relay{LoopbackRelay()};
};
} // namespace

TEST_F(NetworkedStep, GuestShowsTheHostsListsAndItsKeysDriveItsTank)
{
    const relay::opened_session session = relay::open_session(relay.url(), 1);
    ASSERT_EQ(session.member_ids.size(), 1u);

    GameInstance host;
    host.HostOn(session);
    host.Start(1, "net-drive.txt");

    GameInstance guest;
    guest.client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[0]);
    guest.Start(1, "");

    // What the host sent, by frame number, to hold the guest's lists against.
    std::map<std::uint32_t, std::pair<std::vector<SpriteCommand>, std::vector<SpriteCommand>>> sent;
    int compared = 0;
    int first_compared_step = -1;
    float spawn_x = 0;
    int steps_with_tank = 0;
    for (int step = 0; step < 420; ++step)
    {
        const std::uint16_t frame = host.game->state_sender ? host.game->state_sender->StateFrameNumber : 0;
        host.Step();
        sent[frame] = {host.game->lower_sprites, host.game->upper_sprites};
        Breathe();
        guest.Step();

        const auto& records = guest.client->state_records;
        if (!records.empty() && records[0].size >= 8 && !guest.game->state_receiver->lower_base.empty())
        {
            const std::uint32_t shown = FrameOf(records[0]);
            const bool belongs = IsKeyFrame(shown) || shown - guest.client->last_key_frame < KeyFrameInterval;
            const auto it = sent.find(shown);
            if (belongs && it != sent.end())
            {
                ASSERT_EQ(guest.game->lower_sprites, it->second.first) << "frame " << shown;
                ASSERT_EQ(guest.game->upper_sprites, it->second.second) << "frame " << shown;
                if (first_compared_step < 0)
                    first_compared_step = step;
                ++compared;
            }
        }

        // Once its tank stands on the field, the guest holds the left arrow.
        const Game::Object* tank = host.game->players[0].tank;
        if (IsObject(tank))
        {
            if (steps_with_tank++ == 0)
            {
                spawn_x = tank->box.center.x;
                guest.game->keyboard->SetKey(VirtualKey::Left, true);
            }
        }
    }
    EXPECT_GE(first_compared_step, 0);
    EXPECT_LT(first_compared_step, 3 * int(KeyFrameInterval));
    EXPECT_GT(compared, 200);

    ASSERT_GT(steps_with_tank, 60);
    ASSERT_FALSE(host.game->roster.empty());
    EXPECT_EQ(host.game->roster[0].key, session.member_ids[0]);
    const Game::Object* tank = host.game->players[0].tank;
    ASSERT_TRUE(IsObject(tank));
    EXPECT_LT(tank->box.center.x, spawn_x - 8) << "the guest's left arrow moves its tank left on the host";
    EXPECT_LT(tank->direction.x, 0);
}

TEST_F(NetworkedStep, HostStopsTheSessionFiveSecondsAfterTheGameIsOver)
{
    const relay::opened_session session = relay::open_session(relay.url(), 0);

    GameInstance host;
    host.HostOn(session);
    host.Start(1, "net-over.txt");

    int first_stop_step = -1;
    for (int step = 1; step <= 330; ++step)
    {
        host.Step();
        ASSERT_TRUE(host.game->game_over);
        if (first_stop_step < 0 && relay.counters().sessions_stopped > 0)
            first_stop_step = step;
    }
    // No step ever ended with the game running, so states go out while the
    // step time is below 0 + 5 s: steps 1 to 300 (step 300 ends at 4.99998 s).
    EXPECT_EQ(first_stop_step, 301);
    EXPECT_EQ(host.game->state_sender->StateFrameNumber, 300);
    EXPECT_EQ(relay.counters().sessions_stopped, 1u);
}

TEST_F(NetworkedStep, PureGuestShowsTheHostsMessagesUntilFiveSecondsAfterTheLastBatch)
{
    const relay::opened_session session = relay::open_session(relay.url(), 0);

    GameInstance host;
    host.HostOn(session);
    host.Start(1, "net-drive.txt");
    GameInstance watcher; // no member id: it watches
    watcher.client = std::make_unique<multiplayer_client>(session.invite_url, "");
    watcher.Start(1, "");

    const MessageText hello = MessageText::From("Привет, гость");
    double last_batch = -1;
    for (int step = 1; step <= 120; ++step)
    {
        if (step == 10)
            host.game->timed_messages.push_back({host.game->StepTime() + 1.0, hello.text});
        host.Step();
        Breathe();
        watcher.Step();
        if (!watcher.game->message_texts.empty())
        {
            ASSERT_EQ(watcher.game->message_texts[0], hello);
            last_batch = watcher.game->StepTime();
        }
    }
    ASSERT_GT(last_batch, 0) << "the host's message reached the watcher";
    ASSERT_EQ(watcher.game->timed_messages.size(), 1u);
    EXPECT_EQ(MessageText{watcher.game->timed_messages[0].text}, hello);
    EXPECT_DOUBLE_EQ(watcher.game->timed_messages[0].expiry, last_batch + 5.0);
    EXPECT_TRUE(host.game->timed_messages.empty()) << "the host's own message expired after a second";

    while (watcher.game->StepTime() <= last_batch + 5.0 + 1.0 / 60)
    {
        host.Step();
        watcher.Step();
    }
    EXPECT_TRUE(watcher.game->timed_messages.empty());
}

// A guest started from the lobby has no map: it takes the host's field from
// the first picture, so that on a wide map it shows the whole field and the
// panel at the host's size.
TEST_F(NetworkedStep, GuestWithoutTheMapTakesTheHostsViewportFromTheFirstPicture)
{
    std::filesystem::copy_file(std::filesystem::path(ORVANDEL_RUN_DIR) / "maps" / "battle10.txt",
                               folder.path / "maps" / "battle10.txt");
    const relay::opened_session session = relay::open_session(relay.url(), 0);

    GameInstance host;
    host.HostOn(session);
    host.Start(1, "battle10.txt");
    GameInstance watcher;
    watcher.client = std::make_unique<multiplayer_client>(session.invite_url, "");
    watcher.Start(1, "");
    ASSERT_EQ(watcher.game->viewport_width, 480);
    ASSERT_NE(host.game->viewport_width, 480);

    for (int step = 0; step < 240 && watcher.game->lower_sprites.empty(); ++step)
    {
        host.Step();
        Breathe();
        watcher.Step();
    }
    ASSERT_FALSE(watcher.game->lower_sprites.empty()) << "a picture arrived";
    EXPECT_EQ(watcher.game->viewport_width, host.game->viewport_width);
    EXPECT_EQ(watcher.game->viewport_height, host.game->viewport_height);
    EXPECT_EQ(watcher.game->cell_width, host.game->cell_width);
    EXPECT_EQ(watcher.game->cell_height, host.game->cell_height);
}

TEST_F(NetworkedStep, HostThatJoinedPlaysThroughItsOwnGuestLink)
{
    const relay::opened_session session = relay::open_session(relay.url(), 1);

    GameInstance host;
    host.HostOn(session);
    host.client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[0]);
    host.Start(1, "net-drive.txt");

    const MessageText own = MessageText::From("только у хоста");
    host.game->timed_messages.push_back({100.0, own.text});
    float spawn_x = 0;
    int steps_with_tank = 0;
    bool decoded_own_state = false;
    for (int step = 0; step < 300; ++step)
    {
        host.Step();
        // What the guest part decoded came back through the relay: the
        // messages are the host's own, the cues of this step were dropped.
        EXPECT_TRUE(host.game->message_texts.empty() || host.game->message_texts[0] == own);
        decoded_own_state |= !host.client->state_records.empty();
        Breathe();
        const Game::Object* tank = host.game->players[0].tank;
        if (IsObject(tank) && steps_with_tank++ == 0)
        {
            spawn_x = tank->box.center.x;
            host.game->keyboard->SetKey(VirtualKey::Left, true);
        }
    }
    EXPECT_TRUE(decoded_own_state);
    ASSERT_EQ(host.game->timed_messages.size(), 1u);
    EXPECT_EQ(host.game->timed_messages[0].expiry, 100.0) << "a host keeps its own messages";
    const Game::Object* tank = host.game->players[0].tank;
    ASSERT_TRUE(IsObject(tank));
    EXPECT_LT(tank->box.center.x, spawn_x - 8) << "its own keys reach its tank only through the relay";
}

// The world of a host that also joined goes on while its relay is silent, and
// so must its picture: it falls back to the lists of its own steps.
TEST_F(NetworkedStep, HostThatJoinedShowsItsOwnStepsWhileItsRelayIsSilent)
{
    auto own_relay = std::make_unique<relay::relay_thread>(LoopbackRelay());
    const relay::opened_session session = relay::open_session(own_relay->url(), 1);
    GameInstance host;
    host.HostOn(session);
    host.client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[0]);
    host.Start(1, "net-drive.txt");
    bool decoded = false;
    for (int step = 0; step < 120; ++step)
    {
        host.Step();
        decoded |= !host.client->state_records.empty();
        Breathe();
    }
    ASSERT_TRUE(decoded) << "the picture came back through the relay first";

    own_relay.reset();
    Game::Object* tank = host.game->players[0].tank;
    ASSERT_TRUE(IsObject(tank));
    tank->box.center.x += 16; // the world goes on: its picture must follow
    for (int step = 0; step < 60; ++step)
        host.Step();
    const StateSender& sender = *host.game->state_sender;
    ASSERT_FALSE(sender.own_lower.empty());
    EXPECT_EQ(host.game->lower_sprites, sender.own_lower);
    EXPECT_EQ(host.game->upper_sprites, sender.own_upper);
}

// A ping that gets no answer leaves the next step's roster empty (it is moved
// out every step), while the inputs keep their last content.
TEST_F(NetworkedStep, RosterIsMovedOutEveryStepInputsAreCopied)
{
    GameInstance host;
    host.server = std::make_unique<multiplayer_server>("http://127.0.0.1:1/mp/"); // nobody listens
    host.server->request_timeout = std::chrono::milliseconds(200);
    host.server->handle = "h";
    host.server->auth = "a";
    host.Start(1, "net-drive.txt");

    const std::vector<std::uint8_t> keys(32, 0);
    {
        std::lock_guard lock(host.server->members_lock);
        host.server->members = {member{"Аня", 1, "m-1"}};
    }
    {
        std::lock_guard lock(host.server->inputs_lock);
        host.server->inputs = {{"m-1", keys}};
    }
    host.Step();
    ASSERT_EQ(host.game->roster.size(), 1u);
    EXPECT_EQ(host.game->roster[0].key, "m-1");
    EXPECT_TRUE(host.server->members.empty());
    EXPECT_EQ(host.game->inputs.at("m-1"), keys);

    host.Step(); // its ping failed: nothing came back
    EXPECT_TRUE(host.game->roster.empty());
    EXPECT_EQ(host.game->inputs.at("m-1"), keys);
}

// A host that also joined draws what comes back through its own link, but what
// it sends while paused (or over) must stay the picture of its last full step:
// sending back what it decoded would replay the last few frames in a loop.
TEST_F(NetworkedStep, HostThatJoinedSendsOnePictureWhilePaused)
{
    const relay::opened_session session = relay::open_session(relay.url(), 1);

    GameInstance host;
    host.HostOn(session);
    host.client = std::make_unique<multiplayer_client>(session.invite_url, session.member_ids[0]);
    host.Start(1, "net-drive.txt");
    GameInstance watcher;
    watcher.client = std::make_unique<multiplayer_client>(session.invite_url, "");
    watcher.Start(1, "");

    using Picture = std::pair<std::vector<SpriteCommand>, std::vector<SpriteCommand>>;
    std::vector<Picture> watched;
    std::vector<Picture> hosted;
    int steps_with_tank = 0;
    int paused_at = -1;
    for (int step = 0; step < 600 && (paused_at < 0 || step < paused_at + 120); ++step)
    {
        host.Step();
        Breathe();
        watcher.Step();
        if (paused_at >= 0 && step >= paused_at + 60)
        {
            watched.emplace_back(watcher.game->lower_sprites, watcher.game->upper_sprites);
            hosted.emplace_back(host.game->lower_sprites, host.game->upper_sprites);
        }
        // The hosting player drives left for a second, so every frame differs,
        // then presses Pause for one step.
        if (IsObject(host.game->players[0].tank) && steps_with_tank++ == 0)
            host.game->keyboard->SetKey(VirtualKey::Left, true);
        if (steps_with_tank == 60)
        {
            host.game->keyboard->SetKey(VirtualKey::Pause, true);
            paused_at = step;
        }
        else
            host.game->keyboard->SetKey(VirtualKey::Pause, false);
    }
    ASSERT_GE(paused_at, 0);
    ASSERT_TRUE(host.game->paused);
    ASSERT_EQ(watched.size(), 60u);
    for (std::size_t i = 1; i < watched.size(); ++i)
    {
        ASSERT_EQ(watched[i], watched[0]) << "the watcher's picture changed " << i << " steps into the pause";
        ASSERT_EQ(hosted[i], hosted[0]) << "the host's picture changed " << i << " steps into the pause";
    }
    EXPECT_EQ(hosted[0], watched[0]);
}
