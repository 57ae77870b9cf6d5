// The lobby's relay sessions: hosting (Server mode and its timer), joining
// (Join and its timer) and the participants list both timers feed.
#include "launcher/Lobby.h"

#include "launcher/LobbyTemplate.h"
#include "launcher/LobbyWindow.h"
#include "launcher/SortedItems.h"
#include "launcher/TextConversion.h"
#include "multiplayer/byte_view.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <QLineEdit>
#include <QListWidget>
#include <QString>

#include <fmt/format.h>

#include <cstdio>
#include <exception>

namespace
{
// The dialog has no place for errors; the console that started the lobby gets
// one line for each.
void Say(const std::string& line)
{
    std::fprintf(stderr, "launcher: %s\n", line.c_str());
}
} // namespace

void Lobby::ServerMode()
{
    const std::string url = ReadServerCombo(true);
    std::unique_ptr<multiplayer_server> server;
    try
    {
        server = std::make_unique<multiplayer_server>(url);
    }
    catch (const std::exception& error)
    {
        // A relay URL that does not resolve: the dialog shows nothing, the
        // console says why, and the field is open again for a better one.
        Say(error.what());
        ReadServerCombo(false);
        return;
    }
    LauncherServer = std::move(server);
    server_url = url;

    std::string invitation;
    try
    {
        invitation = LauncherServer->start();
    }
    catch (const std::exception& error)
    {
        // No socket for the request: the session was not opened, as when the
        // relay cannot be reached.
        Say(error.what());
        return;
    }
    if (invitation.empty())
    {
        // The controls stay grey, as without a session they must; only the
        // console can tell a relay that is down from one that refused.
        if (LauncherServer->answered())
            Say("the relay at " + server_url + " answered without opening a session");
        else
            SayRelayDoesNotAnswer();
        return;
    }
    LobbyDialog->edit(IDC_INVITATION)->setText(from_utf8(invitation.c_str()));
    ServerTimerId = StartTimer(&Lobby::ServerTimerProc);
}

void Lobby::Join()
{
    const QString name = ItemText(IDC_PLAYER_NAME);
    QWidget* name_field = LobbyDialog->item(IDC_PLAYER_NAME);
    const bool name_was_enabled = name_field->isEnabled();
    name_field->setEnabled(false);
    const QString invitation = ItemText(IDC_INVITATION);
    LobbyDialog->item(IDC_JOIN)->setEnabled(false);

    std::unique_ptr<multiplayer_client> client;
    try
    {
        client = std::make_unique<multiplayer_client>(to_utf8(invitation), std::string());
    }
    catch (const std::exception& error)
    {
        // An invitation that does not parse or resolve, or no socket: nothing
        // changed but a line on the console, and Join is open again for
        // another try. The name field is as before: after an earlier Join it
        // stays with that Join's name.
        Say(error.what());
        name_field->setEnabled(name_was_enabled);
        LobbyDialog->item(IDC_JOIN)->setEnabled(!invitation.isEmpty());
        return;
    }
    // The older client (if any) goes only once the new one is in place.
    LauncherClient = std::move(client);

    const std::string nickname = to_utf8(name);
    if (!nickname.empty())
    {
        try
        {
            LauncherClient->join(nickname);
        }
        catch (const std::exception&)
        {
            // The request was lost with its socket; the player watches, as
            // after a lost join datagram.
        }
    }
    ReadServerCombo(true);
    if (!LauncherServer)
        ReadMapCombo(true);
    ClientTimerId = StartTimer(&Lobby::ClientTimerProc);
}

void Lobby::ServerTimerProc()
{
    if (!LauncherServer || destroyed)
        return;
    try
    {
        LauncherServer->ping(byte_view{});
    }
    catch (const std::exception&)
    {
        // No socket this tick; the roster below is empty and the next tick tries again.
    }
    if (!LauncherServer->answered())
        SayRelayDoesNotAnswer();
    LauncherRoster = LauncherServer->take_members();
    AddMemberLines(LauncherRoster);
}

void Lobby::ClientTimerProc()
{
    if (!LauncherClient || destroyed)
        return;
    byte_view result;
    try
    {
        LauncherClient->exchange(result);
    }
    catch (const std::exception&)
    {
        // The poll's socket could not be replaced; the next tick tries again.
        return;
    }
    // A stale invitation leaves the guest polling nobody; the timer goes on,
    // as the relay may still send the roster that lets it poll again.
    if (const std::string notice = LauncherClient->unknown_session_notice(); !notice.empty())
        Say(notice);
    if (LauncherServer)
        return;
    AddMemberLines(LauncherClient->take_members());
    if (result.size > 0)
    {
        const std::string inviteUrl = to_utf8(ItemText(IDC_INVITATION));
        LobbyDialog->item(IDC_JOIN)->setEnabled(false);
        StartGame({}, {}, {}, inviteUrl, LauncherClient->member_id, {});
        DestroyWindow();
    }
}

void Lobby::AddMemberLines(const std::vector<member>& roster)
{
    QListWidget* list = LobbyDialog->list(IDC_PARTICIPANTS);
    for (const member& entry : roster)
    {
        const std::string line = fmt::format("{} - {} - {}", entry.number, entry.key, entry.nickname);
        const QString text = from_utf8(line.c_str());
        if (FindStringExact(list, text) < 0)
            AddSortedItem(list, text);
    }
}

void Lobby::SayRelayDoesNotAnswer()
{
    // Once a run: the server timer would say it every second.
    if (told_no_answer)
        return;
    told_no_answer = true;
    Say("the relay at " + server_url + " does not answer");
}
