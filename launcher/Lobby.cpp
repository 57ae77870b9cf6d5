#include "launcher/Lobby.h"

#include "launcher/CueBanner.h"
#include "launcher/GameCommandLine.h"
#include "launcher/LobbyTemplate.h"
#include "launcher/LobbyWindow.h"
#include "launcher/MapList.h"
#include "launcher/SortedItems.h"
#include "launcher/TextConversion.h"
#include "multiplayer/multiplayer_client.h"
#include "multiplayer/multiplayer_server.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>

namespace
{
// Edit fields and combo items are read with room for 255 UTF-16 units.
constexpr qsizetype MaxTextUnits = 255;

QString CutText(QString text)
{
    if (text.size() > MaxTextUnits)
    {
        // A cut must not split a surrogate pair: with a high surrogate at index 254 and its
        // partner at 255, 254 units are kept instead of 255.
        qsizetype keep = MaxTextUnits;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
    }
    return text;
}

// The selected item's text when one is selected, else the field's.
QString ComboText(const QComboBox* box)
{
    return CutText(box->currentIndex() >= 0 ? box->itemText(box->currentIndex()) : box->currentText());
}

// A combo box and the button that acts on its choice: both closed, or the box
// open and the button open only when the choice allows it.
void EnableWithButton(QComboBox* box, QWidget* button, bool enable, bool button_allowed)
{
    box->setEnabled(enable);
    button->setEnabled(enable && button_allowed);
}

// A combo box gets its first item selected by Qt; the lobby's boxes start with
// none selected and an empty field.
void SelectNothing(QComboBox* box)
{
    // Keeps the box from signalling a change of choice while it is being cleared.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(-1);
    box->setEditText(QString());
}
} // namespace

Lobby::Lobby(StartProcess start_process, std::function<void()> post_quit)
    : start_process(std::move(start_process)), post_quit(std::move(post_quit)),
      LobbyDialog(std::make_unique<LobbyWindow>())
{
    LobbyWindow& dialog = *LobbyDialog;
    QObject::connect(&dialog, &LobbyWindow::command, &dialog, [this](int id, int code) { LobbyDialogProc(id, code); });

    QLineEdit* name = dialog.edit(IDC_PLAYER_NAME);
    QLineEdit* invitation = dialog.edit(IDC_INVITATION);
    CueBanner::Set(name, name, QStringLiteral("Без имени вы будете подключенны в режиме Гость"));
    CueBanner::Set(invitation, invitation, QStringLiteral("Для подключения необходимо добавить приглашение"));
    dialog.item(IDC_JOIN)->setEnabled(!invitation->text().isEmpty());

    QComboBox* relay = dialog.combo(IDC_SERVER_URL);
    CueBanner::Set(relay->lineEdit(), relay, QStringLiteral("Выберите сервер мультиплеера"));
    relay->insertItem(0, QStringLiteral(ORVANDEL_DEFAULT_RELAY_URL));
    SelectNothing(relay);

    QComboBox* map = dialog.combo(IDC_MAP);
    CueBanner::Set(map->lineEdit(), map, QStringLiteral("Выберите карту для одиночной игры или мультиплеера"));
    FillMapCombo();
    SelectNothing(map);

    // Both boxes are empty now, so the buttons that act on them start closed. A later change in a
    // box opens its button through ReadServerCombo or ReadMapCombo.
    dialog.item(IDC_SERVER_MODE)->setEnabled(false);
    dialog.item(IDOK)->setEnabled(false);

    // Centred on the screen, as the template asks.
    if (const QScreen* screen = dialog.screen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    dialog.show();
    // With the focus on this button, none of the hinted fields has it, so their hints are visible
    // from the start.
    dialog.button(IDCANCEL)->setFocus();
}

Lobby::~Lobby() = default;

LobbyWindow* Lobby::dialog() const
{
    return LobbyDialog.get();
}

bool Lobby::dialog_destroyed() const
{
    return destroyed;
}

// Returns true for the two commands that close the dialog, and false for the others and for
// whatever arrives after closing.
bool Lobby::LobbyDialogProc(int id, int code)
{
    if (destroyed)
        return false;
    switch (id)
    {
    case IDCANCEL: DestroyWindow(); return true;
    case IDOK: Start(); return true;
    case IDC_SERVER_MODE: ServerMode(); return false;
    case IDC_JOIN: Join(); return false;
    case IDC_INVITATION:
        if (code == EN_CHANGE)
            LobbyDialog->item(IDC_JOIN)->setEnabled(!ItemText(IDC_INVITATION).isEmpty());
        return false;
    case IDC_SERVER_URL:
        if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
            ReadServerCombo(false);
        return false;
    case IDC_MAP:
        if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
            ReadMapCombo(false);
        return false;
    default: return false;
    }
}

// Reads the server text and sets the box and its button in one go: Start passes true to close
// both, the change handler passes false. Any text, typed or selected, is enough to open the
// button.
std::string Lobby::ReadServerCombo(bool disable)
{
    QComboBox* box = LobbyDialog->combo(IDC_SERVER_URL);
    const QString text = ComboText(box);
    EnableWithButton(box, LobbyDialog->item(IDC_SERVER_MODE), !disable, !text.isEmpty());
    return to_utf8(text);
}

std::string Lobby::ReadMapCombo(bool disable)
{
    QComboBox* box = LobbyDialog->combo(IDC_MAP);
    const QString text = ComboText(box);
    // Stricter than the server's button: a map must be selected from the list, so text in the
    // field with index -1 keeps IDOK closed.
    EnableWithButton(box, LobbyDialog->item(IDOK), !disable, box->currentIndex() >= 0);
    return to_utf8(text);
}

void Lobby::FillMapCombo()
{
    QComboBox* box = LobbyDialog->combo(IDC_MAP);
    for (const std::string& name : ListMaps("maps"))
    {
        // A name that is not UTF-8 could not be handed to the game intact.
        QString text = from_utf8(name.c_str());
        if (!text.isEmpty())
            AddSortedItem(box, text);
    }
}

void Lobby::StartGame(const std::string& serverUrl, const std::string& serverId, const std::string& serverAuth,
                      const std::string& inviteUrl, const std::string& memberId, const std::string& map)
{
    const std::vector<std::string> arguments =
        GameArguments(serverUrl, serverId, serverAuth, inviteUrl, memberId, LauncherRoster.size(), map);
    const int error = start_process(arguments);
    if (error != 0)
    {
        std::fprintf(stderr, "CreateProcess failed (%d).\n", error);
    }
}

void Lobby::Start()
{
    // Strings that do not apply to the chosen kind of game stay empty, and their options are then
    // passed with empty values. With neither a server nor a client, only the map is filled in.
    std::string serverUrl, serverId, serverAuth, inviteUrl, memberId, map;
    if (LauncherServer)
    {
        serverUrl = ReadServerCombo(true);
        serverId = LauncherServer->handle;
        serverAuth = LauncherServer->auth;
    }
    if (LauncherClient)
    {
        inviteUrl = to_utf8(ItemText(IDC_INVITATION));
        LobbyDialog->item(IDC_JOIN)->setEnabled(false);
        memberId = LauncherClient->member_id;
    }
    // A guest without a server of its own sends an empty map; a host or a single-player game sends
    // the one from the box.
    if (LauncherServer || !LauncherClient)
        map = ReadMapCombo(false);
    StartGame(serverUrl, serverId, serverAuth, inviteUrl, memberId, map);
    DestroyWindow();
}

void Lobby::DestroyWindow()
{
    if (destroyed)
        return;
    // Set before post_quit runs, so a repeated call returns above and the quit is posted once.
    destroyed = true;
    // Every timer the lobby started goes, not only the newest client timer:
    // none of them may tick into a dialog that is gone.
    for (QTimer* timer : LobbyDialog->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        timer->stop();
    // The window is only hidden here; the object lives on with the Lobby, so dialog() still
    // returns it.
    LobbyDialog->hide();
    post_quit();
}

QString Lobby::ItemText(int id) const
{
    return CutText(LobbyDialog->edit(id)->text());
}

// Runs the given member function once a second until the timer is stopped. Each call makes a
// further timer and leaves earlier ones running.
QTimer* Lobby::StartTimer(void (Lobby::*procedure)())
{
    // The dialog must be the direct parent: DestroyWindow finds the timers to stop among its
    // direct children, and deleting the dialog frees them.
    auto* timer = new QTimer(LobbyDialog.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, LobbyDialog.get(), [this, procedure] { (this->*procedure)(); });
    timer->start();
    return timer;
}
