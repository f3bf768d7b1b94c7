#pragma once
// The main window's menu and toolbar table: one row per menu item, submenu,
// separator or toolbar button, in the order shown.  A row whose handler is
// null is a command not built yet: it is present and disabled, never hidden.
#include <cstdint>

class TQVLMWForm;

struct KyMenuItemDef {
    enum Kind : uint8_t { Item, Check, Submenu, Separator };
    Kind kind;
    const char *name;     // objectName of the action or menu
    const char *caption;  // with '&' mnemonics
    const char *shortcut; // QKeySequence text; null for none
    const char *parent;   // the menu bar ("EditorMainMenuSPX"), a submenu, a popup or a toolbar
    void (TQVLMWForm::*handler)();
};
