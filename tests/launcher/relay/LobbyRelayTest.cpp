// The lobby against our relay program, started by the test on a free port:
// a guest's game starts by itself once the host's game runs, and a host that
// joined its own session starts with both roads' values.
#include "../LobbyFixture.h"

#include "multiplayer/byte_view.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"
#include "RelayProcess.h"

#include <QTimer>

#include <chrono>
#include <thread>

namespace
{
using Starts = std::vector<std::vector<std::string>>;

// A host game's state: any bytes do, the lobby never looks at them.
const std::vector<std::uint8_t> State(300, 0x5A);

void Pause()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace

class LobbyWithRelay : public LobbyFixture
{
protected:
    RelayProcess relay;
};

TEST_F(LobbyWithRelay, GuestGameStartsByItselfAfterTheFirstCompleteState)
{
    multiplayer_server host(relay.url());
    const std::string invitation = host.start();
    ASSERT_FALSE(invitation.empty());

    Open();
    Type(dialog().edit(IDC_PLAYER_NAME), QStringLiteral("Гость"));
    Type(dialog().edit(IDC_INVITATION), QString::fromStdString(invitation));
    Click(IDC_JOIN);
    ASSERT_NE(lobby->LauncherClient, nullptr);

    // Before the host's game runs: the member id and the roster come, no game starts.
    for (int i = 0;
         i < 250 && (lobby->LauncherClient->member_id.empty() || dialog().list(IDC_PARTICIPANTS)->count() == 0); ++i)
    {
        Pause();
        lobby->ClientTimerProc();
    }
    const std::string member_id = lobby->LauncherClient->member_id;
    ASSERT_FALSE(member_id.empty());
    EXPECT_TRUE(started.empty());
    host.ping(byte_view{});
    const std::vector<member> roster = host.take_members();
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].key, member_id);
    EXPECT_EQ(roster[0].nickname, "Гость");
    const QString line =
        QString::fromStdString(std::to_string(roster[0].number) + " - " + member_id + " - ") + QStringLiteral("Гость");
    EXPECT_EQ(Lines(dialog().list(IDC_PARTICIPANTS)), QStringList{line});

    // The host's game runs: its first complete state starts the guest's game.
    for (int i = 0; i < 250 && started.empty(); ++i)
    {
        host.ping(byte_view{static_cast<std::ptrdiff_t>(State.size()), State.data()});
        Pause();
        lobby->ClientTimerProc();
    }
    EXPECT_EQ(started, (Starts{Game("", "", "", invitation, member_id, "0", "")}));
    EXPECT_TRUE(lobby->dialog_destroyed());
    EXPECT_EQ(quits, 1);
}

TEST_F(LobbyWithRelay, AWatcherStartsWithoutAMemberId)
{
    multiplayer_server host(relay.url());
    const std::string invitation = host.start();
    ASSERT_FALSE(invitation.empty());
    Open();
    dialog().edit(IDC_INVITATION)->setText(QString::fromStdString(invitation));
    Click(IDC_JOIN);
    for (int i = 0; i < 250 && started.empty(); ++i)
    {
        host.ping(byte_view{static_cast<std::ptrdiff_t>(State.size()), State.data()});
        Pause();
        lobby->ClientTimerProc();
    }
    EXPECT_EQ(started, (Starts{Game("", "", "", invitation, "", "0", "")}));
    host.ping(byte_view{});
    EXPECT_TRUE(host.take_members().empty()) << "no name, no join";
}

TEST_F(LobbyWithRelay, HostWhoJoinedItsOwnSessionStartsOnlyWithStart)
{
    MakeMaps({"duel.txt"});
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    const std::string invitation = dialog().edit(IDC_INVITATION)->text().toStdString();
    ASSERT_EQ(invitation.rfind(relay.url() + "?", 0), 0u) << invitation;
    Type(dialog().edit(IDC_PLAYER_NAME), QStringLiteral("Host"));
    Click(IDC_JOIN);

    // The session's game runs (states come through a second link of the same
    // session); the lobby's client sees them yet starts nothing.
    multiplayer_server game(relay.url());
    game.handle = lobby->LauncherServer->handle;
    game.auth = lobby->LauncherServer->auth;
    for (int i = 0; i < 250 && (lobby->LauncherClient->member_id.empty() || lobby->LauncherRoster.empty()); ++i)
    {
        game.ping(byte_view{static_cast<std::ptrdiff_t>(State.size()), State.data()});
        Pause();
        lobby->ClientTimerProc();
        lobby->ServerTimerProc();
    }
    for (int i = 0; i < 10; ++i)
    {
        game.ping(byte_view{static_cast<std::ptrdiff_t>(State.size()), State.data()});
        Pause();
        lobby->ClientTimerProc();
    }
    EXPECT_TRUE(started.empty());
    const std::string member_id = lobby->LauncherClient->member_id;
    ASSERT_FALSE(member_id.empty());
    ASSERT_EQ(lobby->LauncherRoster.size(), 1u);
    EXPECT_EQ(dialog().list(IDC_PARTICIPANTS)->count(), 1);

    Pick(dialog().combo(IDC_MAP), 0);
    Click(IDOK);
    EXPECT_EQ(started, (Starts{Game(relay.url(), lobby->LauncherServer->handle, lobby->LauncherServer->auth, invitation,
                                    member_id, "1", "duel.txt")}));
}

TEST_F(LobbyWithRelay, JoiningASessionTheRelayDoesNotKnowSaysSoOnceAndTheTimerGoesOn)
{
    multiplayer_server host(relay.url());
    const std::string ended = host.start();
    ASSERT_FALSE(ended.empty());
    const std::string ended_handle = host.handle;
    host.stop();
    const struct
    {
        QString name;
        std::string invitation, session;
    } cases[] = {
        {QStringLiteral("Ann"), ended, ended_handle},                 // the host has stopped it
        {QString(), relay.url() + "?NOSUCHSESSION", "NOSUCHSESSION"}, // mistyped, and watching
    };
    for (const auto& row : cases)
    {
        Open();
        Type(dialog().edit(IDC_PLAYER_NAME), row.name);
        dialog().edit(IDC_INVITATION)->setText(QString::fromStdString(row.invitation));
        Click(IDC_JOIN);
        ASSERT_NE(lobby->LauncherClient, nullptr);
        ::testing::internal::CaptureStderr();
        for (int i = 0; i < 250 && lobby->LauncherClient->last_status() != 404; ++i)
        {
            Pause();
            lobby->ClientTimerProc();
        }
        for (int tick = 0; tick < 3; ++tick)
            lobby->ClientTimerProc();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launcher: the relay at " + relay.url() +
                                                                " does not know the session \"" + row.session +
                                                                "\" (it has ended, or the invitation is mistyped)\n")
            << row.invitation;
        // The dialog is as Join left it; the timer goes on, and nothing starts.
        EXPECT_EQ(Enabled(), (std::array<bool, 7>{0, 1, 0, 0, 0, 0, 0}));
        EXPECT_TRUE(lobby->ClientTimerId->isActive());
        EXPECT_TRUE(lobby->LauncherClient->member_id.empty());
        EXPECT_TRUE(started.empty());
        EXPECT_FALSE(lobby->dialog_destroyed());
    }
}
