// The lobby program: one dialog, then the game it starts. It takes no command
// line and stores nothing between runs.
#include "launcher/GameProcess.h"
#include "launcher/Lobby.h"
#include "launcher/LobbyApplication.h"

#include <QApplication>

int main(int argc, char** argv)
{
    const std::unique_ptr<QApplication> application = OpenLobbyApplication(argc, argv);
    // Declared after the application, so destroyed before it: the dialog
    // first, then the roster, the client (its thread joined) and the server.
    Lobby lobby(StartBesideExecutable, [] { QCoreApplication::quit(); });
    return QApplication::exec();
}
