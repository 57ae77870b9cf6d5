#pragma once
#include "multiplayer/member.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LobbyWindow;
class QString;
class QTimer;
class multiplayer_client;
class multiplayer_server;

/// Starts the game program with an argument vector; returns 0 or the error number.
using StartProcess = std::function<int(const std::vector<std::string>& arguments)>;

// The lobby program's state and procedures, all on the dialog thread: the
// dialog, the relay links it opened, the roster last listed and the
// once-a-second timers (the server's, and one for each Join). The dialog's commands arrive at LobbyDialogProc; the
// timers call ServerTimerProc and ClientTimerProc.
class Lobby
{
public:
    /// Creates and prepares the dialog (cue banners, the default relay, the
    /// maps of "maps" in the current directory, the first enable states) and
    /// shows it. start_process starts the game; post_quit ends the message loop.
    Lobby(StartProcess start_process, std::function<void()> post_quit);
    /// Destroys the roster, then the client (its thread is joined), then the
    /// server; nothing is sent to the relay.
    ~Lobby();
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    /// One command of the dialog: control id and notification code. True for
    /// the commands that end in the dialog's destruction (Start, Exit).
    bool LobbyDialogProc(int id, int code);

    /// The relay URL shown in the relay field (the selected item's when one is
    /// selected); first disables the field and Server mode, or enables the
    /// field and Server mode exactly when the URL is not empty.
    std::string ReadServerCombo(bool disable);
    /// The map name shown in the map field; first disables the field and
    /// Start, or enables the field and Start exactly when an item is selected.
    std::string ReadMapCombo(bool disable);
    /// Adds the names of the plain entries of "maps" to the map field.
    void FillMapCombo();
    /// Starts the game with the seven options ("--members=" the size of
    /// LauncherRoster); on failure writes "CreateProcess failed (%d).\n" on
    /// standard error.
    void StartGame(const std::string& serverUrl, const std::string& serverId, const std::string& serverAuth,
                   const std::string& inviteUrl, const std::string& memberId, const std::string& map);
    /// Pings the relay as host, takes its roster into LauncherRoster and lists it.
    void ServerTimerProc();
    /// Polls the relay as guest; a pure guest lists the roster that came and
    /// starts its game once the host's first complete state arrived.
    void ClientTimerProc();
    /// Adds each member's line "number - key - nickname" unless an equal line,
    /// letter case aside, is listed already.
    void AddMemberLines(const std::vector<member>& roster);
    /// Closes the dialog for good: stops the timers and ends the message loop.
    void DestroyWindow();

    /// The dialog; hidden, and deaf to the timers, once destroyed.
    LobbyWindow* dialog() const;
    bool dialog_destroyed() const;

    // Program-wide state, in the reverse of its order of destruction.
    std::unique_ptr<multiplayer_server> LauncherServer; ///< set by Server mode, kept to the end
    std::unique_ptr<multiplayer_client> LauncherClient; ///< replaced by every Join
    std::vector<member> LauncherRoster;                 ///< the roster of the last server tick
    QTimer* ServerTimerId = nullptr;                    ///< the server timer once started
    QTimer* ClientTimerId = nullptr;                    ///< the newest client timer

private:
    void ServerMode();
    void Join();
    void Start();
    /// Text of an edit field as read into 256 UTF-16 units: at most 255, a
    /// surrogate pair cut in half losing its dangling half.
    QString ItemText(int id) const;
    QTimer* StartTimer(void (Lobby::*procedure)());
    /// Tells the console, the first time only, that the relay of Server mode
    /// does not answer.
    void SayRelayDoesNotAnswer();

    StartProcess start_process;
    std::function<void()> post_quit;
    std::unique_ptr<LobbyWindow> LobbyDialog;
    bool destroyed = false;
    std::string server_url;      ///< the relay URL of Server mode
    bool told_no_answer = false; ///< SayRelayDoesNotAnswer has said it
};
