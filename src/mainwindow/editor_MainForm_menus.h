#pragma once
// The main window's menu and toolbar table: one row per menu item, submenu,
// separator or toolbar button, in the order shown.  A row whose handler is
// null is a command not built yet: it is present and disabled, never hidden.
//
// A row's handler is the command's own: a method of the window, or of the
// controller that does the work (`on<&KyPrintController::FilePrintClick>`),
// reached through the window so that a controller made on first use is made
// by the first command that needs it.
#include <cstdint>

#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

// Runs one command of the window.
using KyCommandFn = void (*)(TQVLMWForm &);

struct KyMenuItemDef {
    enum Kind : uint8_t { Item, Check, Submenu, Separator };
    Kind kind;
    const char *name;     // objectName of the action or menu
    const char *caption;  // with '&' mnemonics
    const char *shortcut; // QKeySequence text; null for none
    const char *parent;   // the menu bar ("EditorMainMenuSPX"), a submenu, a popup or a toolbar
    KyCommandFn handler;
};

namespace KyCommand {

// The object that carries out a command of class C.
inline TQVLMWForm &owner(TQVLMWForm &w, TQVLMWForm *) { return w; }
inline KyBrowserController &owner(TQVLMWForm &w, KyBrowserController *) { return w.controllers().browser(); }
inline KySpellController &owner(TQVLMWForm &w, KySpellController *) { return w.controllers().spell(); }
inline KyInsertersController &owner(TQVLMWForm &w, KyInsertersController *) { return w.controllers().inserters(); }
inline KyPrintController &owner(TQVLMWForm &w, KyPrintController *) { return w.controllers().print(); }
inline KySearchController &owner(TQVLMWForm &w, KySearchController *) { return w.controllers().search(); }
inline KyShellController &owner(TQVLMWForm &w, KyShellController *) { return w.controllers().shell(); }
inline KyLinksController &owner(TQVLMWForm &w, KyLinksController *) { return w.controllers().links(); }
inline KyDocumentsController &owner(TQVLMWForm &w, KyDocumentsController *) { return w.controllers().documents(); }
inline KyValidationController &owner(TQVLMWForm &w, KyValidationController *) { return w.controllers().validation(); }
inline KyEditController &owner(TQVLMWForm &w, KyEditController *) { return w.controllers().edit(); }
inline KyViewController &owner(TQVLMWForm &w, KyViewController *) { return w.controllers().view(); }
inline KyHelpController &owner(TQVLMWForm &w, KyHelpController *) { return w.controllers().help(); }
inline KyOptionsController &owner(TQVLMWForm &w, KyOptionsController *) { return w.controllers().options(); }
inline KyDynamicHelpController &owner(TQVLMWForm &w, KyDynamicHelpController *)
{
    return w.controllers().dynamicHelp();
}
inline KyTabsController &owner(TQVLMWForm &w, KyTabsController *) { return w.controllers().tabs(); }
inline KyOpenDocumentsController &owner(TQVLMWForm &w, KyOpenDocumentsController *)
{
    return w.controllers().openDocuments();
}
inline KyOutsideProgramsController &owner(TQVLMWForm &w, KyOutsideProgramsController *)
{
    return w.controllers().outsidePrograms();
}
inline KyBatchController &owner(TQVLMWForm &w, KyBatchController *) { return w.controllers().batch(); }
inline KyDragDropController &owner(TQVLMWForm &w, KyDragDropController *) { return w.controllers().dragDrop(); }
inline KyPreviewController &owner(TQVLMWForm &w, KyPreviewController *) { return w.controllers().preview(); }
inline KyResultsController &owner(TQVLMWForm &w, KyResultsController *) { return w.controllers().results(); }

template <class M>
struct ClassOf;
template <class C>
struct ClassOf<void (C::*)()> {
    using type = C;
};

} // namespace KyCommand

// The handler of a command that is the method M of the window or of one of its controllers.
template <auto M>
void on(TQVLMWForm &w)
{
    using C = typename KyCommand::ClassOf<decltype(M)>::type;
    (KyCommand::owner(w, static_cast<C *>(nullptr)).*M)();
}
