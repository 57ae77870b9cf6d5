#pragma once
#include "launcher/Lobby.h"
#include "launcher/LobbyTemplate.h"
#include "launcher/LobbyWindow.h"
#include "tests/fixtures/TempFolder.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// A lobby in a folder of its own (its "maps" as each test makes it), with the
// game start captured instead of run and the end of the message loop counted.
class LobbyFixture : public ::testing::Test
{
protected:
    LobbyFixture() { std::filesystem::current_path(folder.path); }
    ~LobbyFixture() override
    {
        lobby.reset();
        std::filesystem::current_path(saved_folder);
    }

    void MakeMaps(std::initializer_list<const char*> names)
    {
        std::filesystem::create_directories("maps");
        for (const char* name : names)
            std::ofstream(std::filesystem::path("maps") / name) << "x";
    }

    Lobby& Open()
    {
        lobby = std::make_unique<Lobby>(
            [this](const std::vector<std::string>& arguments) {
                started.push_back(arguments);
                return start_error;
            },
            [this] { ++quits; });
        lobby->dialog()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(lobby->dialog()));
        return *lobby;
    }

    LobbyWindow& dialog() { return *lobby->dialog(); }

    /// Enabled or not: name, invitation, Join, relay, Server mode, map, Start.
    std::array<bool, 7> Enabled()
    {
        std::array<bool, 7> states{};
        const int ids[] = {IDC_PLAYER_NAME, IDC_INVITATION, IDC_JOIN, IDC_SERVER_URL, IDC_SERVER_MODE, IDC_MAP, IDOK};
        for (std::size_t i = 0; i < states.size(); ++i)
            states[i] = dialog().item(ids[i])->isEnabled();
        return states;
    }

    /// Types text as keys, one character at a time (Cyrillic included).
    static void Type(QWidget* widget, const QString& text)
    {
        for (QChar character : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
    static void Erase(QLineEdit* field)
    {
        while (!field->text().isEmpty())
        {
            field->end(false);
            QTest::keyClick(field, Qt::Key_Backspace);
        }
    }
    /// The player picks item index from the list of a combo box.
    static void Pick(QComboBox* box, int index)
    {
        if (!box->isEnabled())
            return;
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    static QStringList Lines(const QListWidget* list)
    {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    void Click(int id) { QTest::mouseClick(dialog().button(id), Qt::LeftButton); }

    TempFolder folder; ///< removed once the lobby is gone and the test is out of it
    std::filesystem::path saved_folder = std::filesystem::current_path();
    std::unique_ptr<Lobby> lobby;
    std::vector<std::vector<std::string>> started;
    int start_error = 0;
    int quits = 0;
};

/// The argument vector of a game start.
inline std::vector<std::string> Game(const std::string& serverUrl, const std::string& serverId,
                                     const std::string& serverAuth, const std::string& inviteUrl,
                                     const std::string& memberId, const std::string& members, const std::string& map)
{
    return {"orvandel",
            "--serverUrl=" + serverUrl,
            "--serverId=" + serverId,
            "--serverAuth=" + serverAuth,
            "--inviteUrl=" + inviteUrl,
            "--memberId=" + memberId,
            "--members=" + members,
            "--map=" + map};
}
