/*
 * Exercises the lobby dialog from the outside: its texts, flags, geometry, Tab order and the
 * command signal. Tests that only read properties build a bare LobbyWindow, while those that
 * depend on focus use the ShownLobbyWindow fixture, which has shown and activated the window
 * before the test body runs. Emissions are recorded by a QSignalSpy and flattened by Commands, so
 * that a whole sequence is compared in one step. Expected positions go through the window's own
 * dialog unit conversion, so they hold for whatever font the machine picks.
 */
#include "launcher/LobbyTemplate.h"
#include "launcher/LobbyWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
struct ShownLobbyWindow : ::testing::Test
{
    // Focus belongs to the active window, so the constructor waits for activation before a test
    // presses keys. The check is an EXPECT because the ASSERT macros return from the function,
    // which a constructor does not allow.
    ShownLobbyWindow()
    {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    LobbyWindow window;
};

using Command = std::pair<int, int>;

// Turns each emission into a (control id, notification code) pair in the order it was emitted.
// Comparing the whole vector also catches an extra, missing or swapped emission.
std::vector<Command> Commands(const QSignalSpy& spy)
{
    std::vector<Command> commands;
    for (const QList<QVariant>& call : spy)
        commands.emplace_back(call.at(0).toInt(), call.at(1).toInt());
    return commands;
}
} // namespace

TEST(LobbyWindow, TwelveControlsWithTheirIdsClassesAndTexts)
{
    LobbyWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Торнеги :: Еще один клон Brenvast (orvandel.example)"));

    EXPECT_EQ(window.button(IDCANCEL)->text(), QStringLiteral("Выход"));
    EXPECT_EQ(window.button(IDC_JOIN)->text(), QStringLiteral("Присоединиться"));
    EXPECT_EQ(window.button(IDC_SERVER_MODE)->text(), QStringLiteral("Режим сервера"));
    EXPECT_EQ(window.button(IDOK)->text(), QStringLiteral("Начать"));
    for (int id : {IDC_PLAYER_NAME, IDC_INVITATION})
    {
        // ASSERT ends the test here on a null pointer, which the next lines would dereference.
        ASSERT_NE(window.edit(id), nullptr) << id;
        EXPECT_TRUE(window.edit(id)->text().isEmpty());
        EXPECT_FALSE(window.edit(id)->isReadOnly()) << "an invitation is pasted or typed in";
    }
    ASSERT_NE(window.list(IDC_PARTICIPANTS), nullptr);
    EXPECT_EQ(window.list(IDC_PARTICIPANTS)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Either of the other two policies passes; the vertical bar just must not be switched off.
    EXPECT_NE(window.list(IDC_PARTICIPANTS)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    for (int id : {IDC_SERVER_URL, IDC_MAP})
    {
        ASSERT_NE(window.combo(id), nullptr) << id;
        EXPECT_TRUE(window.combo(id)->isEditable());
        EXPECT_EQ(window.combo(id)->insertPolicy(), QComboBox::NoInsert);
    }
    // The labels cannot be fetched by id, since item(IDC_STATIC) is null, so they are collected as
    // direct children. Both lists are filled in the same pass, so wrapping[0] belongs to
    // labels[0], the invitation's label.
    QStringList labels;
    std::vector<bool> wrapping;
    for (const QLabel* label : window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    {
        labels << label->text();
        wrapping.push_back(label->wordWrap());
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Приглашение:"), QStringLiteral("Ваше имя:"), QStringLiteral("Участники:")}));
    EXPECT_EQ(wrapping, (std::vector<bool>{false, true, true})) << "only the invitation's label never wraps";
    EXPECT_EQ(window.item(IDC_STATIC), nullptr);
    // An id that belongs to no control gives null as well.
    EXPECT_EQ(window.item(4242), nullptr);
}

TEST(LobbyWindow, ExitIsTheDefaultButtonAndThereIsNoCloseBox)
{
    LobbyWindow window;
    EXPECT_TRUE(window.button(IDCANCEL)->isDefault());
    for (int id : {IDC_JOIN, IDC_SERVER_MODE, IDOK})
        EXPECT_FALSE(window.button(id)->isDefault()) << id;
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowTitleHint);
}

TEST(LobbyWindow, PlacesFollowTheTemplateInDialogUnits)
{
    LobbyWindow window;
    EXPECT_EQ(window.size(), QSize(window.dialog_units_x(359), window.dialog_units_y(190)));
    // The geometry checks convert on both sides, so they would still agree if the conversion
    // collapsed to zero. This bound rules that out.
    EXPECT_GT(window.dialog_units_x(4), 3); // a character is several pixels wide
    for (const LobbyControlTemplate& control : LobbyControls)
    {
        // The labels have no lookup by id, so item() would give null here. They are measured
        // separately below.
        if (control.id == IDC_STATIC)
            continue;
        SCOPED_TRACE(control.id);
        const QRect place = window.item(control.id)->geometry();
        EXPECT_EQ(place.x(), window.dialog_units_x(control.rect.x));
        EXPECT_EQ(place.y(), window.dialog_units_y(control.rect.y));
        EXPECT_EQ(place.width(), window.dialog_units_x(control.rect.width));
        // In a Windows dialog template a combo box's height includes its dropped-down list, so the
        // closed box may be lower than that. For this class the template height is an upper limit
        // only.
        if (control.control_class == LobbyControlClass::ComboBox)
            EXPECT_LE(place.height(), window.dialog_units_y(control.rect.height));
        else
            EXPECT_EQ(place.height(), window.dialog_units_y(control.rect.height));
    }
    // The static texts, in template order.
    const QList<QLabel*> labels = window.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // Each row is x, y, width, height in dialog units. Template order is not top to bottom: the
    // first label lies at y 25 and the second at y 8.
    const DialogRect label_rects[] = {{7, 25, 49, 9}, {7, 8, 37, 9}, {7, 43, 41, 8}};
    // The loop below indexes labels up to 2, so a different count must stop the test first.
    ASSERT_EQ(labels.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const DialogRect& r = label_rects[i];
        EXPECT_EQ(labels[i]->geometry(), QRect(window.dialog_units_x(r.x), window.dialog_units_y(r.y),
                                               window.dialog_units_x(r.width), window.dialog_units_y(r.height)))
            << labels[i]->text().toStdString();
    }
    // Nothing reaches past the client area.
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(window.rect().contains(child->geometry())) << child->metaObject()->className();
}

TEST_F(ShownLobbyWindow, TabWalksTheControlsInTemplateOrder)
{
    // The walk needs a known start. IDCANCEL stands at both ends of the order, so the last step
    // proves that Tab wraps around after IDOK.
    window.button(IDCANCEL)->setFocus();
    const int order[] = {IDCANCEL,       IDC_PLAYER_NAME, IDC_INVITATION, IDC_JOIN, IDC_PARTICIPANTS,
                         IDC_SERVER_URL, IDC_SERVER_MODE, IDC_MAP,        IDOK,     IDCANCEL};
    for (int id : order)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Focus may rest on a widget inside a control, so having the control as an ancestor counts
        // as a match too.
        EXPECT_TRUE(focus == window.item(id) || window.item(id)->isAncestorOf(focus)) << "expected " << id;
        // Tab is pressed after the check, so each round sees where the previous round's key led.
        QTest::keyClick(focus, Qt::Key_Tab);
    }
}

TEST_F(ShownLobbyWindow, EscapeAndEnterInATextFieldBothGiveTheExitCommand)
{
    QSignalSpy spy(&window, &LobbyWindow::command);
    QTest::keyClick(window.edit(IDC_PLAYER_NAME), Qt::Key_Escape);
    window.edit(IDC_PLAYER_NAME)->setFocus();
    QTest::keyClick(window.edit(IDC_PLAYER_NAME), Qt::Key_Return);
    window.combo(IDC_MAP)->setFocus();
    QTest::keyClick(window.combo(IDC_MAP)->lineEdit(), Qt::Key_Return);
    // Exit is the default button, so Return in an edit or a combo box ends in the same pair as
    // Escape. Three key presses must give exactly three emissions.
    EXPECT_EQ(Commands(spy),
              (std::vector<Command>{{IDCANCEL, BN_CLICKED}, {IDCANCEL, BN_CLICKED}, {IDCANCEL, BN_CLICKED}}));
    EXPECT_EQ(window.combo(IDC_MAP)->count(), 0); // Enter did not make the text an item
}

TEST_F(ShownLobbyWindow, ButtonsEditsAndCombosReportTheirNotifications)
{
    QComboBox* map = window.combo(IDC_MAP);
    map->addItem(QStringLiteral("a.txt"));
    map->addItem(QStringLiteral("b.txt"));
    // Adding to an empty combo box selects its first item. The selection is cleared so that Down
    // has a change to make, and this happens before the spy exists so that the set-up is not
    // recorded.
    map->setCurrentIndex(-1);
    QSignalSpy spy(&window, &LobbyWindow::command);

    window.edit(IDC_INVITATION)->setText(QStringLiteral("http://x/?1")); // the program's own change counts too
    QTest::mouseClick(window.button(IDC_JOIN), Qt::LeftButton);
    map->setFocus();
    QTest::keyClick(map, Qt::Key_Down); // picks the first item
    EXPECT_EQ(map->currentIndex(), 0);
    // The letter is appended to the picked "a.txt", which gives "a.txtx", a text that matches no
    // item.
    QTest::keyClick(map->lineEdit(), Qt::Key_X);
    EXPECT_EQ(map->currentIndex(), -1) << "typing leaves no item selected";
    EXPECT_EQ(map->currentText(), QStringLiteral("a.txtx"));

    // Each action gives one notification. Picking an item also changes the text but reports only
    // CBN_SELCHANGE, and typing drops the index to -1 but reports only CBN_EDITCHANGE.
    EXPECT_EQ(
        Commands(spy),
        (std::vector<Command>{
            {IDC_INVITATION, EN_CHANGE}, {IDC_JOIN, BN_CLICKED}, {IDC_MAP, CBN_SELCHANGE}, {IDC_MAP, CBN_EDITCHANGE}}));
}
