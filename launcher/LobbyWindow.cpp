/*
 * Builds the lobby dialog from the LobbyControls table and turns the player's actions into
 * command(id, code) signals. The constructor measures the font first, because sizes and positions
 * are scaled from it, then walks the table: make_control creates and connects a widget, and those
 * with an id of their own go into a map. The typed getters look controls up in that map. Escape
 * and closing take the same route as the Exit button, so the receiver of the signal decides when
 * the dialog goes away.
 */
#include "launcher/LobbyWindow.h"

#include "launcher/LobbyTemplate.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>

namespace
{
// Multiplies before dividing and rounds to the nearest pixel, halves away from zero: 222 units at
// base 7 and divisor 4 make 388.5, so 389.
int Scale(int units, int base, int divisor)
{
    return static_cast<int>(std::lround(static_cast<double>(units) * base / divisor));
}

// Typing into the field of a drop-down combo box leaves no item selected, so
// the text read afterwards is the typed one; Qt keeps the old index otherwise.
void DropSelectionKeepingText(QComboBox* box)
{
    if (box->currentIndex() < 0)
        return;
    QLineEdit* field = box->lineEdit();
    const QString text = field->text();
    const int cursor = field->cursorPosition();
    // Clearing the index also empties the field and would announce an index change, hence the
    // saved text and the muted box. setText raises textChanged but not textEdited, so the handler
    // that calls this function is not entered again.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(-1);
    field->setText(text);
    // setText leaves the cursor at the end; without this, typing in the middle of a URL would jump
    // there after the first key.
    field->setCursorPosition(cursor);
}
} // namespace

LobbyWindow::LobbyWindow() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QString::fromUtf8(LobbyCaption));
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));

    QFont font(QString::fromUtf8(LobbyFontFamily), LobbyFontPoints, QFont::Normal, false);
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    // Dialog units come from the font as the dialog manager measures it: the
    // mean width of the Latin letters, rounded up, and the full line height.
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Adding one before halving rounds the mean of the 52 letters: a total of 390 gives 15, then
    // 16 / 2 = 8, while 364 gives 14, then 15 / 2 = 7.
    base_x = (letters / 26 + 1) / 2;
    base_y = metrics.height();

    setFixedSize(dialog_units_x(LobbyDialogRect.width), dialog_units_y(LobbyDialogRect.height));

    QWidget* previous = nullptr;
    for (const LobbyControlTemplate& control : LobbyControls)
    {
        QWidget* widget = make_control(control);
        // Per-class fonts of the platform theme would win over the inherited one.
        widget->setFont(font);
        const DialogRect& r = control.rect;
        int height = dialog_units_y(r.height);
        // A combo box's rectangle includes its drop-down list; only the field shows.
        if (control.control_class == LobbyControlClass::ComboBox)
            height = std::min(height, widget->sizeHint().height());
        widget->setGeometry(dialog_units_x(r.x), dialog_units_y(r.y), dialog_units_x(r.width), height);
        // The cast is unchecked, so default_button may be set only on rows of class Button.
        if (control.default_button)
            static_cast<QPushButton*>(widget)->setDefault(true);
        // Labels take no focus and are left out, so the tab chain links each focusable control to
        // the one before it in the table.
        if (widget->focusPolicy() != Qt::NoFocus)
        {
            if (previous)
                setTabOrder(previous, widget);
            previous = widget;
        }
        // The labels share the id -1 and could not be told apart in the map, so item() does not
        // find them.
        if (control.id != IDC_STATIC)
            controls.emplace(control.id, widget);
    }
}

LobbyWindow::~LobbyWindow() = default;

// The widget gets the dialog as its parent, which deletes it. Controls other than labels are named
// after their id in decimal; a label leaves the switch and is built at the end, with no name and
// no signal.
QWidget* LobbyWindow::make_control(const LobbyControlTemplate& control)
{
    const int id = control.id;
    const QString label = QString::fromUtf8(control.text);
    switch (control.control_class)
    {
    case LobbyControlClass::Button:
    {
        auto* button = new QPushButton(label, this);
        button->setFocusPolicy(Qt::StrongFocus);
        connect(button, &QPushButton::clicked, this, [this, id] { emit command(id, BN_CLICKED); });
        button->setObjectName(QString::number(id));
        return button;
    }
    case LobbyControlClass::Edit:
    {
        auto* field = new QLineEdit(label, this);
        // textChanged also fires for setText, so filling in the invitation from the program raises
        // EN_CHANGE just as typing does. The initial text is set before the connection and raises
        // nothing.
        connect(field, &QLineEdit::textChanged, this, [this, id] { emit command(id, EN_CHANGE); });
        field->setObjectName(QString::number(id));
        return field;
    }
    case LobbyControlClass::ListBox:
    {
        auto* list = new QListWidget(this);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // A vertical scroll bar only: a line too long for the box is cut at its edge.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setObjectName(QString::number(id));
        return list;
    }
    case LobbyControlClass::ComboBox:
    {
        auto* box = new QComboBox(this);
        // Must come before lineEdit() is used below: a combo box that is not editable has no line
        // edit and returns null.
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->setDuplicatesEnabled(true);
        // activated comes from the player's choice only; changing the index from code sends no
        // CBN_SELCHANGE.
        connect(box, &QComboBox::activated, this, [this, id] { emit command(id, CBN_SELCHANGE); });
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, id, box] {
            // The selection goes before the command is sent, so a receiver that reads the box
            // finds the typed text and no selected item.
            DropSelectionKeepingText(box);
            emit command(id, CBN_EDITCHANGE);
        });
        box->setObjectName(QString::number(id));
        return box;
    }
    case LobbyControlClass::Static: break;
    }
    auto* static_text = new QLabel(label, this);
    static_text->setWordWrap(control.word_wrap);
    static_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return static_text;
}

QWidget* LobbyWindow::item(int id) const
{
    auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
}

QLineEdit* LobbyWindow::edit(int id) const
{
    // The cast gives nullptr both for an unknown id and for a control of another class; the
    // getters below behave alike.
    return qobject_cast<QLineEdit*>(item(id));
}

QComboBox* LobbyWindow::combo(int id) const
{
    return qobject_cast<QComboBox*>(item(id));
}

QListWidget* LobbyWindow::list(int id) const
{
    return qobject_cast<QListWidget*>(item(id));
}

QPushButton* LobbyWindow::button(int id) const
{
    return qobject_cast<QPushButton*>(item(id));
}

int LobbyWindow::dialog_units_x(int units) const
{
    return Scale(units, base_x, 4);
}

int LobbyWindow::dialog_units_y(int units) const
{
    return Scale(units, base_y, 8);
}

// QDialog's own reject is not called, so Escape does not hide the dialog by itself.
void LobbyWindow::reject()
{
    emit command(IDCANCEL, BN_CLICKED);
}

void LobbyWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; only the command goes out.
    event->ignore();
    emit command(IDCANCEL, BN_CLICKED);
}
