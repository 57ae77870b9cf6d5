#pragma once
#include <array>

// The lobby dialog's template: its controls with their ids, texts and places
// in dialog units, listed in template order, which is also the tab order.

/// Control ids; the commands of the dialog procedure carry them.
enum LobbyControlId : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDC_INVITATION = 1000,
    IDC_PLAYER_NAME = 1001,
    IDC_JOIN = 1002,
    IDC_PARTICIPANTS = 1003,
    IDC_SERVER_MODE = 1004,
    IDC_SERVER_URL = 1005,
    IDC_MAP = 1006,
    IDC_STATIC = -1, ///< a label without an id of its own
};

enum class LobbyControlClass
{
    Button,
    Edit,
    ListBox,
    ComboBox,
    Static,
};

/// A rectangle in dialog units: a quarter of the font's average character
/// width across, an eighth of its height down.
struct DialogRect
{
    int x, y, width, height;
};

struct LobbyControlTemplate
{
    int id;
    LobbyControlClass control_class;
    const char* text; ///< UTF-8
    DialogRect rect;
    bool default_button = false;
    bool word_wrap = false; ///< a static text that breaks its lines at blanks
};

/// "IDD_LOBBY"'s size: the client area, in dialog units.
inline constexpr DialogRect LobbyDialogRect{0, 0, 359, 190};
inline constexpr const char* LobbyFontFamily = "Consolas";
inline constexpr int LobbyFontPoints = 10;
/// The caption ends with our web domain in parentheses.
inline constexpr const char* LobbyCaption = "Торнеги :: Еще один клон Brenvast (orvandel.example)";

inline constexpr std::array<LobbyControlTemplate, 12> LobbyControls{{
    {IDCANCEL, LobbyControlClass::Button, "Выход", {302, 169, 50, 14}, true},
    {IDC_PLAYER_NAME, LobbyControlClass::Edit, "", {59, 7, 222, 12}},
    {IDC_INVITATION, LobbyControlClass::Edit, "", {59, 24, 222, 12}},
    {IDC_JOIN, LobbyControlClass::Button, "Присоединиться", {286, 23, 66, 14}},
    {IDC_PARTICIPANTS, LobbyControlClass::ListBox, "", {7, 53, 345, 97}},
    {IDC_SERVER_URL, LobbyControlClass::ComboBox, "", {7, 154, 220, 30}},
    {IDC_SERVER_MODE, LobbyControlClass::Button, "Режим сервера", {232, 153, 66, 14}},
    {IDC_MAP, LobbyControlClass::ComboBox, "", {7, 170, 220, 30}},
    {IDOK, LobbyControlClass::Button, "Начать", {232, 169, 66, 14}},
    {IDC_STATIC, LobbyControlClass::Static, "Приглашение:", {7, 25, 49, 9}},
    {IDC_STATIC, LobbyControlClass::Static, "Ваше имя:", {7, 8, 37, 9}, false, true},
    {IDC_STATIC, LobbyControlClass::Static, "Участники:", {7, 43, 41, 8}, false, true},
}};
