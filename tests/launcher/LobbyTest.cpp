#include "FakeRelay.h"
#include "LobbyFixture.h"

#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace
{
using Starts = std::vector<std::vector<std::string>>;
using States = std::array<bool, 7>; // name, invitation, Join, relay, Server mode, map, Start

// Takes the request only to fit FakeRelay's callback type, and carries neither a handle nor a
// body, so no session can come of it.
std::string NotFound(const std::string&)
{
    return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
}

// An invitation whose relay takes no datagrams: joining it still works.
const QString SilentInvitation = QStringLiteral("http://127.0.0.1:9/mp/?S1");
} // namespace

TEST_F(LobbyFixture, EnableStatesFollowTheTableRowByRow)
{
    // The map list is sorted, not kept in creation order: duel.txt is item 0 and level1.txt item
    // 1, which the Pick() calls below rely on.
    MakeMaps({"level1.txt", "duel.txt"});
    Open();
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 0, 1, 0})) << "prepared";

    QLineEdit* invitation = dialog().edit(IDC_INVITATION);
    Type(invitation, QStringLiteral("x"));
    EXPECT_EQ(Enabled(), (States{1, 1, 1, 1, 0, 1, 0})) << "invitation typed";
    Erase(invitation);
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 0, 1, 0})) << "invitation erased";

    QComboBox* relay = dialog().combo(IDC_SERVER_URL);
    Type(relay->lineEdit(), QStringLiteral("h"));
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 0})) << "relay typed";
    Erase(relay->lineEdit());
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 0, 1, 0})) << "relay erased";
    // Pick() sets the index and emits activated() itself, because Qt emits that signal only for a
    // choice made by the user.
    Pick(relay, 0);
    EXPECT_EQ(relay->currentText(), QStringLiteral("http://127.0.0.1:8088/mp/"));
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 0})) << "default relay picked";

    QComboBox* map = dialog().combo(IDC_MAP);
    Type(map->lineEdit(), QStringLiteral("level1.txt"));
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 0})) << "a map name typed is not a pick";
    Pick(map, 1);
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 1})) << "map picked";
    Type(map->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 0})) << "typing after a pick";
    Pick(map, 0);
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 1})) << "map picked again";

    // setText() replaces the whole field in one change, and that is enough to enable Join for the
    // click that follows.
    invitation->setText(SilentInvitation);
    Click(IDC_JOIN);
    EXPECT_EQ(Enabled(), (States{0, 1, 0, 0, 0, 0, 0})) << "joined as a pure guest";
    EXPECT_NE(lobby->LauncherClient, nullptr);
    EXPECT_NE(lobby->ClientTimerId, nullptr);
    EXPECT_EQ(lobby->LauncherServer, nullptr);

    // Any edit of the invitation arms Join again, while the name, relay and map stay locked by the
    // join already made.
    Type(invitation, QStringLiteral("2"));
    EXPECT_EQ(Enabled(), (States{0, 1, 1, 0, 0, 0, 0})) << "invitation edited after Join";
    const multiplayer_client* first = lobby->LauncherClient.get();
    // Kept because ClientTimerId moves on to the new timer at the second Join; the old timer
    // object has to stay alive for the isActive() check below.
    QTimer* first_timer = lobby->ClientTimerId;
    Click(IDC_JOIN);
    EXPECT_NE(lobby->LauncherClient.get(), first) << "a second Join replaces the client";
    EXPECT_NE(lobby->ClientTimerId, first_timer);
    EXPECT_TRUE(first_timer->isActive()) << "the first client timer keeps ticking";

    // Qt drops mouse clicks on a disabled button, so the start callback is not reached and the
    // dialog stays open.
    Click(IDOK);
    EXPECT_TRUE(started.empty()) << "a pure guest cannot press Start";
    EXPECT_FALSE(lobby->dialog_destroyed());
}

TEST_F(LobbyFixture, ServerModeWithoutASessionLocksTheRelayAndStartPassesTheUrlAlone)
{
    MakeMaps({"duel.txt"});
    FakeRelay relay(NotFound);
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    ::testing::internal::CaptureStderr();
    Click(IDC_SERVER_MODE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "launcher: the relay at " + relay.url() + " answered without opening a session\n");
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(dialog().edit(IDC_INVITATION)->text().isEmpty());
    ASSERT_NE(lobby->LauncherServer, nullptr);
    EXPECT_TRUE(lobby->LauncherServer->handle.empty());
    EXPECT_EQ(lobby->ServerTimerId, nullptr);
    ASSERT_EQ(relay.requests().size(), 1u);
    EXPECT_NE(relay.requests()[0].find("MP-COMMAND: start"), std::string::npos);

    Pick(dialog().combo(IDC_MAP), 0);
    Click(IDOK);
    EXPECT_EQ(started, (Starts{Game(relay.url(), "", "", "", "", "0", "duel.txt")}));
}

TEST_F(LobbyFixture, ServerModeAgainstARelayThatIsDownSaysSoAndGreysAsBefore)
{
    std::string url;
    {
        FakeRelay gone(NotFound);
        url = gone.url(); // nothing listens there once it is gone
    }
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(url));
    ::testing::internal::CaptureStderr();
    Click(IDC_SERVER_MODE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launcher: the relay at " + url + " does not answer\n");
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(dialog().edit(IDC_INVITATION)->text().isEmpty());
    EXPECT_EQ(lobby->ServerTimerId, nullptr);
}

TEST_F(LobbyFixture, ARelayThatStopsAnsweringTheServerTimerIsSaidOnceWhileTheTimerGoesOn)
{
    auto relay = std::make_unique<FakeRelay>([](const std::string& request) {
        return request.find("MP-COMMAND: start") != std::string::npos
                   ? FakeRelay::StartAnswer("H7", "a")
                   : FakeRelay::PingAnswer(R"({"members":{"k1":{"#":1,"nickname":"Ann"}},"input":{}})");
    });
    const std::string url = relay->url();
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(url));
    ::testing::internal::CaptureStderr();
    Click(IDC_SERVER_MODE);
    lobby->ServerTimerProc();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "answered";
    EXPECT_EQ(lobby->LauncherRoster.size(), 1u);

    relay.reset();
    ::testing::internal::CaptureStderr();
    for (int tick = 0; tick < 3; ++tick)
        lobby->ServerTimerProc();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "launcher: the relay at " + url + " does not answer\n");
    EXPECT_TRUE(lobby->LauncherRoster.empty());
    ASSERT_NE(lobby->ServerTimerId, nullptr);
    EXPECT_TRUE(lobby->ServerTimerId->isActive());
    EXPECT_EQ(Lines(dialog().list(IDC_PARTICIPANTS)), QStringList{QStringLiteral("1 - k1 - Ann")});
}

TEST_F(LobbyFixture, ARelayThatNeverAnswersHoldsTheDialogForTheRequestBoundsNotForItsSilence)
{
    // The relay takes the request and keeps silent until the test is over,
    // at most a minute: a dialog that waited for its answer would be held so
    // long.
    std::promise<void> test_over;
    std::shared_future<void> over = test_over.get_future().share();
    FakeRelay relay([over](const std::string&) {
        over.wait_for(std::chrono::seconds(60));
        return std::string();
    });
    const auto release = qScopeGuard([&] { test_over.set_value(); });
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    ::testing::internal::CaptureStderr();
    const auto pressed = std::chrono::steady_clock::now();
    Click(IDC_SERVER_MODE);
    const auto held = std::chrono::steady_clock::now() - pressed;
    const std::string said = ::testing::internal::GetCapturedStderr();
    // A figure, not a bound: what the press cost.
    RecordProperty("held_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()));

    ASSERT_NE(lobby->LauncherServer, nullptr);
    const std::chrono::milliseconds bound = lobby->LauncherServer->request_timeout;
    // The wait for the answer runs to its bound; then the request is given up.
    // One request has two waits (the connect, then the write with the read),
    // each bounded, and a loaded machine may add seconds: the slack is
    // generous, and still far below the relay's silence, which is what a
    // dialog held until an answer came would show.
    EXPECT_GE(held, bound);
    EXPECT_LT(held, 2 * bound + std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(held).count() << " ms";
    EXPECT_EQ(said, "launcher: the relay at " + relay.url() + " does not answer\n");
    EXPECT_TRUE(dialog().edit(IDC_INVITATION)->text().isEmpty());
    EXPECT_EQ(lobby->ServerTimerId, nullptr);
    EXPECT_EQ(relay.requests().size(), 1u);
}

TEST_F(LobbyFixture, SinglePlayerPicksAMapAndStarts)
{
    MakeMaps({"level1.txt", "duel.txt"});
    Open();
    Pick(dialog().combo(IDC_MAP), 1);
    Click(IDOK);
    EXPECT_EQ(started, (Starts{Game("", "", "", "", "", "0", "level1.txt")}));
    // Closing only marks and hides the dialog: the window object lives until the lobby is reset,
    // so dialog() may still be asked here.
    EXPECT_TRUE(lobby->dialog_destroyed());
    EXPECT_FALSE(dialog().isVisible());
    EXPECT_EQ(quits, 1);
}

TEST_F(LobbyFixture, HostListsParticipantsAndStartsWithTheSessionValues)
{
    MakeMaps({"duel.txt"});
    int pings = 0;
    // Tells the two commands apart by the request text: the start opens session H7, and whatever
    // else comes is counted and answered as a ping.
    FakeRelay relay([&pings](const std::string& request) {
        if (request.find("MP-COMMAND: start") != std::string::npos)
            return FakeRelay::StartAnswer("H7", R"(q\"u\\ x)"); // the value q"u\ x
        ++pings;
        return FakeRelay::PingAnswer(
            R"({"members":{"k1":{"#":1,"nickname":"Ann"},"k2":{"#":2,"nickname":"Бор"}},"input":{}})");
    });
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    // The invitation is the relay URL, a question mark and the session handle, so it ends in
    // /mp/?H7 here.
    const std::string invitation = relay.url() + "?H7";
    EXPECT_EQ(dialog().edit(IDC_INVITATION)->text().toStdString(), invitation);
    EXPECT_EQ(Enabled(), (States{1, 1, 1, 0, 0, 1, 0})) << "the invitation shown enables Join";
    ASSERT_NE(lobby->ServerTimerId, nullptr);
    EXPECT_TRUE(lobby->ServerTimerId->isActive());

    // Called directly instead of waiting for the timer; the ping has been answered and the list
    // filled when it returns.
    lobby->ServerTimerProc();
    EXPECT_EQ(pings, 1);
    EXPECT_EQ(lobby->LauncherRoster.size(), 2u);
    // A line is the member's number, key and nickname: key k1 with "#" 1 and nickname Ann gives "1
    // - k1 - Ann".
    EXPECT_EQ(Lines(dialog().list(IDC_PARTICIPANTS)), (QStringList{"1 - k1 - Ann", QStringLiteral("2 - k2 - Бор")}));
    ASSERT_GE(relay.requests().size(), 2u);
    // Request 0 was the start, so 1 is the ping. The authorisation goes into the header as decoded
    // from JSON, with its quote and backslash bare.
    EXPECT_NE(relay.requests()[1].find("MP-AUTH: q\"u\\ x\r\n"), std::string::npos);

    Pick(dialog().combo(IDC_MAP), 0);
    Click(IDOK);
    // The authorisation with its quote, backslash and blank is one argument.
    EXPECT_EQ(started, (Starts{Game(relay.url(), "H7", "q\"u\\ x", "", "", "2", "duel.txt")}));

    // The game owns the session now: the lobby's end sends the relay nothing.
    const std::size_t sent = relay.requests().size();
    // The relay is still listening at this point, so a farewell request would raise the count.
    lobby.reset();
    EXPECT_EQ(relay.requests().size(), sent);
}

TEST_F(LobbyFixture, HostWhoJoinsKeepsMapAndStartAndPassesBothRoads)
{
    MakeMaps({"duel.txt"});
    FakeRelay relay([](const std::string& request) {
        return request.find("MP-COMMAND: start") != std::string::npos ? FakeRelay::StartAnswer("H8", "A8")
                                                                      : NotFound(request);
    });
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    Pick(dialog().combo(IDC_MAP), 0);
    Type(dialog().edit(IDC_PLAYER_NAME), QStringLiteral("Хозяин"));
    // Joins through the invitation that Server mode has put into the field, which makes the host a
    // guest of its own session.
    Click(IDC_JOIN);
    EXPECT_EQ(Enabled(), (States{0, 1, 0, 0, 0, 1, 1})) << "a joining host keeps map and Start";
    ASSERT_NE(lobby->LauncherClient, nullptr);

    // The client timer of a host only polls: it lists nothing and starts nothing.
    lobby->ClientTimerProc();
    EXPECT_TRUE(started.empty());
    lobby->ServerTimerProc(); // 404: no usable answer
    EXPECT_TRUE(lobby->LauncherRoster.empty());

    Click(IDOK);
    const std::string invitation = relay.url() + "?H8";
    // Unlike a host who did not join, this one passes the invitation next to the session's id and
    // authorisation. The count is 0 because the roster is empty after the 404.
    EXPECT_EQ(started, (Starts{Game(relay.url(), "H8", "A8", invitation, "", "0", "duel.txt")}));
}

TEST_F(LobbyFixture, ClosingStopsEveryTimerTheOlderClientTimersIncluded)
{
    FakeRelay relay([](const std::string& request) {
        return request.find("MP-COMMAND: start") != std::string::npos ? FakeRelay::StartAnswer("HC", "AC")
                                                                      : NotFound(request);
    });
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    dialog().edit(IDC_INVITATION)->setText(SilentInvitation);
    Click(IDC_JOIN);
    // The edit is needed to enable Join again; without it the second click would be dropped and
    // only two timers would exist.
    Type(dialog().edit(IDC_INVITATION), QStringLiteral("2"));
    Click(IDC_JOIN);
    // Collected before closing, as ClientTimerId names only the latest client timer. The lobby's
    // timers are direct children of the dialog, and the search leaves out any that belong to inner
    // widgets. The pointers are read again after closing, so closing must stop the timers, not
    // delete them.
    const QList<QTimer*> timers = dialog().findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 3); // the server's and two clients'

    Click(IDCANCEL);
    for (const QTimer* timer : timers)
        EXPECT_FALSE(timer->isActive()) << "no timer ticks into the closed dialog";
    EXPECT_TRUE(started.empty());
}

TEST_F(LobbyFixture, ParticipantLinesAreAddedOnceLetterCaseAsideAndNeverRemoved)
{
    int tick = 0;
    FakeRelay relay([&tick](const std::string& request) {
        if (request.find("MP-COMMAND: start") != std::string::npos)
            return FakeRelay::StartAnswer("H9", "A9");
        // Ticks 1 and 2 bring the same members to show that repeated lines are not added; tick 4
        // falls to the default and brings an error.
        switch (++tick)
        {
        case 1:
        case 2:
            return FakeRelay::PingAnswer(
                R"({"members":{"k2":{"#":2,"nickname":"Ann"},"k10":{"#":10,"nickname":"Bob"}},"input":{}})");
        case 3: // Ann renamed, Bob gone, a line that differs only in letter case
            return FakeRelay::PingAnswer(
                R"({"members":{"k2":{"#":2,"nickname":"Anna"},"K10":{"#":10,"nickname":"BOB"}},"input":{}})");
        default: return std::string("HTTP/1.1 500 Oops\r\n\r\n");
        }
    });
    MakeMaps({"duel.txt"});
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    for (int i = 0; i < 4; ++i)
        lobby->ServerTimerProc();
    // Lines sort as text, so "10" comes before "2". Ann's old line stays beside the new Anna, and
    // "10 - K10 - BOB" is not added because it matches Bob's line apart from letter case.
    EXPECT_EQ(Lines(dialog().list(IDC_PARTICIPANTS)), (QStringList{"10 - k10 - Bob", "2 - k2 - Ann", "2 - k2 - Anna"}));
    EXPECT_TRUE(lobby->LauncherRoster.empty()) << "the last tick brought no usable answer";

    Pick(dialog().combo(IDC_MAP), 0);
    Click(IDOK);
    ASSERT_EQ(started.size(), 1u);
    // Element 6 is the member count, after the program name and five options. It follows the
    // roster, emptied by the failed tick, and not the three lines still listed.
    EXPECT_EQ(started[0][6], "--members=0");
}

TEST_F(LobbyFixture, TheServerTimerTicksOnItsOwn)
{
    FakeRelay relay([](const std::string& request) {
        return request.find("MP-COMMAND: start") != std::string::npos
                   ? FakeRelay::StartAnswer("HT", "AT")
                   : FakeRelay::PingAnswer(R"({"members":{"k1":{"#":1,"nickname":"Ann"}},"input":{}})");
    });
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QString::fromStdString(relay.url()));
    Click(IDC_SERVER_MODE);
    // Runs the event loop until the line appears, for 10 seconds at most; with a 1000 ms interval
    // that leaves room for several ticks.
    EXPECT_TRUE(QTest::qWaitFor([this] { return dialog().list(IDC_PARTICIPANTS)->count() == 1; }, 10000));
    EXPECT_EQ(lobby->ServerTimerId->timerType(), Qt::PreciseTimer);
    EXPECT_EQ(lobby->ServerTimerId->interval(), 1000);
}

TEST_F(LobbyFixture, MapListShowsPlainEntriesOnlySorted)
{
    MakeMaps({"level2.txt", "Arena.txt", "битва.txt"});
    std::filesystem::create_directory("maps/sub");
    std::ofstream("maps/sub/inner.txt") << "x";
    // Both links are judged by what they point to: the one to a folder is left out, the one to a
    // file is listed under its own name. The contents of sub are not searched, so inner.txt does
    // not show up either.
    std::filesystem::create_directory_symlink(folder.path / "maps/sub", "maps/folder-link");
    std::filesystem::create_symlink(folder.path / "maps/level2.txt", "maps/file-link");
    Open();
    QComboBox* map = dialog().combo(IDC_MAP);
    QStringList items;
    for (int i = 0; i < map->count(); ++i)
        items << map->itemText(i);
    EXPECT_EQ(items, (QStringList{"Arena.txt", "file-link", "level2.txt", QStringLiteral("битва.txt")}));
    // Nothing is preselected, so the player has to pick a map before Start can be enabled.
    EXPECT_EQ(map->currentIndex(), -1);
    EXPECT_TRUE(map->currentText().isEmpty());
}

TEST_F(LobbyFixture, WithoutAMapsFolderOnlyAGuestCanStart)
{
    // No maps folder has been made, and the dialog must still open, with an empty map list.
    Open();
    EXPECT_EQ(dialog().combo(IDC_MAP)->count(), 0);
    // The relay list offers its default address but leaves the field empty, so Server mode stays
    // off until the player picks or types one.
    EXPECT_EQ(dialog().combo(IDC_SERVER_URL)->count(), 1);
    EXPECT_TRUE(dialog().combo(IDC_SERVER_URL)->currentText().isEmpty());
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 0, 1, 0}));
}

TEST_F(LobbyFixture, EnterAndEscapeCloseWithoutAGame)
{
    Open();
    Type(dialog().edit(IDC_PLAYER_NAME), QStringLiteral("Ann"));
    // Return in a text field closes the dialog like Cancel; the check for an empty started at the
    // end covers this round too.
    QTest::keyClick(dialog().edit(IDC_PLAYER_NAME), Qt::Key_Return);
    EXPECT_TRUE(lobby->dialog_destroyed());
    EXPECT_EQ(quits, 1);

    // Replaces the closed lobby with a new one. The quit counter belongs to the fixture and runs
    // on, hence 2 below.
    Open();
    QTest::keyClick(dialog().combo(IDC_SERVER_URL)->lineEdit(), Qt::Key_Escape);
    EXPECT_TRUE(lobby->dialog_destroyed());
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(quits, 2);
}

TEST_F(LobbyFixture, CueBannersHideWhileTheFieldHasTheFocus)
{
    Open();
    QLineEdit* name = dialog().edit(IDC_PLAYER_NAME);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("Без имени вы будете подключенны в режиме Гость"));
    EXPECT_EQ(dialog().edit(IDC_INVITATION)->placeholderText(),
              QStringLiteral("Для подключения необходимо добавить приглашение"));
    EXPECT_EQ(dialog().combo(IDC_SERVER_URL)->lineEdit()->placeholderText(),
              QStringLiteral("Выберите сервер мультиплеера"));
    EXPECT_EQ(dialog().combo(IDC_MAP)->lineEdit()->placeholderText(),
              QStringLiteral("Выберите карту для одиночной игры или мультиплеера"));
    // The focus starts on Cancel, so no text field has it and every banner checked above is
    // visible.
    EXPECT_TRUE(dialog().button(IDCANCEL)->hasFocus());

    name->setFocus();
    EXPECT_TRUE(name->placeholderText().isEmpty());
    // Moving the focus clears the map's banner and brings back the one of the name field. This
    // needs an active window, which Open() waits for.
    dialog().combo(IDC_MAP)->setFocus();
    EXPECT_TRUE(dialog().combo(IDC_MAP)->lineEdit()->placeholderText().isEmpty());
    EXPECT_FALSE(name->placeholderText().isEmpty());
}

TEST_F(LobbyFixture, UnusableUrlsLeaveTheDialogAsItWas)
{
    // The dialog shows nothing; the console gets one line saying why.
    const auto one_line_saying_why = [](const std::string& output) {
        // Only the beginning is compared, because the reason after it comes from the system's
        // resolver and may differ. The name itself cannot resolve: the .invalid domain is reserved
        // for that.
        const std::string why = "launcher: cannot resolve the relay host \"no-such-host.invalid\": ";
        EXPECT_EQ(output.substr(0, why.size()), why);
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        EXPECT_EQ(output.find('['), std::string::npos) << output;
    };
    Open();
    Type(dialog().combo(IDC_SERVER_URL)->lineEdit(), QStringLiteral("http://no-such-host.invalid:8088/mp/"));
    ::testing::internal::CaptureStderr();
    Click(IDC_SERVER_MODE);
    one_line_saying_why(::testing::internal::GetCapturedStderr());
    // No server object may be left behind, and the relay field and Server mode keep the state they
    // had before the click.
    EXPECT_EQ(lobby->LauncherServer, nullptr);
    EXPECT_EQ(Enabled(), (States{1, 1, 0, 1, 1, 1, 0})) << "the relay field is open for another try";

    Type(dialog().edit(IDC_INVITATION), QStringLiteral("http://no-such-host.invalid:8088/mp/?S1"));
    ::testing::internal::CaptureStderr();
    Click(IDC_JOIN);
    one_line_saying_why(::testing::internal::GetCapturedStderr());
    EXPECT_EQ(lobby->LauncherClient, nullptr);
    EXPECT_EQ(lobby->ClientTimerId, nullptr);
    // Join is on only because the invitation field has text; the failed join has locked nothing,
    // the name included.
    EXPECT_EQ(Enabled(), (States{1, 1, 1, 1, 1, 1, 0}));
    EXPECT_TRUE(dialog().edit(IDC_INVITATION)->text().startsWith("http://no-such-host"));
}

TEST_F(LobbyFixture, AFailedSecondJoinKeepsTheFirstJoinAsItWas)
{
    MakeMaps({"duel.txt"});
    Open();
    Type(dialog().edit(IDC_PLAYER_NAME), QStringLiteral("Ann"));
    dialog().edit(IDC_INVITATION)->setText(SilentInvitation);
    Click(IDC_JOIN);
    ASSERT_NE(lobby->LauncherClient, nullptr);
    const multiplayer_client* first = lobby->LauncherClient.get();
    QTimer* first_timer = lobby->ClientTimerId;

    // The new text enables Join, but its host cannot be resolved, so the attempt fails before it
    // may replace anything.
    dialog().edit(IDC_INVITATION)->setText(QStringLiteral("http://no-such-host.invalid:8088/mp/?S2"));
    Click(IDC_JOIN);
    EXPECT_EQ(lobby->LauncherClient.get(), first);
    EXPECT_EQ(lobby->ClientTimerId, first_timer);
    // Join stays on for another try, while the locks of the first, successful Join remain.
    EXPECT_EQ(Enabled(), (States{0, 1, 1, 0, 0, 0, 0})) << "the name stays the first Join's";
}

TEST_F(LobbyFixture, AFailedStartIsReportedAndTheDialogClosesAllTheSame)
{
    MakeMaps({"duel.txt"});
    start_error = 2;
    Open();
    Pick(dialog().combo(IDC_MAP), 0);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Click(IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "CreateProcess failed (2).\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(lobby->dialog_destroyed());
    EXPECT_EQ(quits, 1);
}

TEST_F(LobbyFixture, TextsAreReadUpTo255Units)
{
    Open();
    // The invitation has 25 units and 300 are added, 325 in all; the first 255 survive, which is
    // the whole URL and 230 of the letters.
    const QString invitation = SilentInvitation + QString(300, QChar('a'));
    dialog().edit(IDC_INVITATION)->setText(invitation);
    Click(IDC_JOIN);
    ASSERT_NE(lobby->LauncherClient, nullptr);
    // The silent relay has given the client nothing to act on, so this tick must not start a game.
    lobby->ClientTimerProc();
    EXPECT_TRUE(started.empty());
    // A guest's game starts from the client timer; Start itself is off.
    dialog().item(IDOK)->setEnabled(true);
    Click(IDOK);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][4], "--inviteUrl=" + invitation.left(255).toStdString());
    // The last element is the map, empty because none was picked.
    EXPECT_EQ(started[0][7], "--map=");
}
