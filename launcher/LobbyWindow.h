#pragma once
#include <QDialog>

#include <map>

struct LobbyControlTemplate;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

/// Notification codes of the dialog's commands, as the procedure sees them.
enum LobbyNotification : int
{
    BN_CLICKED = 0,     ///< a push button was pressed (also Escape and closing: IDCANCEL)
    CBN_SELCHANGE = 1,  ///< the player picked an item of a combo box
    CBN_EDITCHANGE = 5, ///< the player typed into a combo box's field
    EN_CHANGE = 0x0300, ///< an edit field's text changed, by the player or the program
};

// The lobby dialog "IDD_LOBBY" built from its template: the controls, their
// places scaled from dialog units to pixels, the tab order, Exit as the default
// button, no close box. It decides nothing itself: every button press, edit
// change and combo notification comes out as command(id, code), the way a
// dialog procedure receives them.
class LobbyWindow : public QDialog
{
    Q_OBJECT

public:
    LobbyWindow();
    ~LobbyWindow() override;

    /// The control with this template id; nullptr for an unknown one.
    QWidget* item(int id) const;
    QLineEdit* edit(int id) const;
    QComboBox* combo(int id) const;
    QListWidget* list(int id) const;
    QPushButton* button(int id) const;

    /// Pixels of a length in horizontal and vertical dialog units.
    int dialog_units_x(int units) const;
    int dialog_units_y(int units) const;

signals:
    void command(int id, int code);

protected:
    /// Escape: the Exit command, as the dialog manager sends it.
    void reject() override;
    /// A window-manager close: the Exit command too.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* make_control(const LobbyControlTemplate& control);

    std::map<int, QWidget*> controls; ///< by template id; the dialog owns the widgets
    int base_x = 0;                   ///< average character width of the dialog font
    int base_y = 0;                   ///< character height of the dialog font
};
