// The editor commands' host: the Edit menu, the editor's context menu and the
// selection tools are the edit controller's handlers
// (mainwindow/controllers/KyEditController), which the window serves as its
// host.  The search commands' menu hooks are set up here too.
#include <QAction>
#include <QMenu>
#include <QTabBar>

#include "app/commands/CommandArgumentStuff.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "mainwindow/editor_MainForm_menus.h"

// Passes the edit controller's requests on to the window or to another of its controllers, and
// joins the search commands to the search controller. edit() gives the window to the host that the
// controller works through. initEditorCommands sets the global find-again hook, connects the menus
// that must refresh before they show, and then has the edit controller set up its own menus. The
// hook holds a pointer to the window, so doneEditorCommands has to clear it before the window
// goes.
class KyWindowHosts::WindowEditHost : public HostBase<KyEditHost> {
public:
    using HostBase::HostBase;
    KyEditView *lastEditView() const override { return w.lastEditView(); }
    QWidget *focusedWidget() const override { return w.focusWidget(); }
    bool isActiveWindow() const override { return w.isActiveWindow(); }
    KyEditView *documentView(int index) const override
    {
        // An index other than 0 or 1 gives null, not the second view.
        return index == 0 ? w.LMDEdit1 : index == 1 ? w.LMDEdit2 : nullptr;
    }
    QAction *action(const char *name) const override { return w.action(name); }
    QMenu *menu(const char *name) const override { return w.findChild<QMenu *>(QLatin1String(name)); }
    void addWindowAction(QAction *item) override { w.addAction(item); }
    QTabBar *currentTabControl() const override { return w.getCurrentTabControl(); }
    fileinfoclass *activeDocument() const override { return w.getActiveFileInfoClassPtr(); }
    fileinfoclass *documentOf(KyEditView *view) const override { return w.getFileInfoClassForEdit(view); }
    void showReplacedDocument(fileinfoclass *doc, fileinfoclass *snapshot) override
    {
        // Only this first call sees the replaced document; the tab, the update and the results
        // that follow work on the snapshot alone.
        w.updateOpenDocuments(doc, snapshot, 0);
        w.selectTab(nullptr, snapshot, 0, nullptr);
        snapshot->update();
        w.updateResults(snapshot, 2);
    }
    void openFile(const StrStore &path) override { w.addNewFileTab(path); }
    QWidget *genericPopupControl() const override { return w.genericPopupComponent(); }
    QWidget *resultsText() const override { return w.ResultsMessageEdit; }
    void markChangedSinceResults(QWidget *control) override
    {
        w.controllers().documents().markChangedSinceResults(control);
    }
    void printControl(QWidget *control) override { w.controllers().print().printControl(control, true); }
    void openAddress(const QString &address) override
    {
        // While the function pointer is unset the request is dropped without a message. The UTF-16
        // text is a temporary that lives until the call returns.
        if (KyEngine::PMQDisplayHelpW)
            KyEngine::PMQDisplayHelpW(&w, QVE_REQUEST_OPEN_ADDRESS, address.toStdU16String().c_str(), 0);
    }
    bool itemHasHandler(const char *name) const override
    {
        // The first entry with this name decides. An entry without a handler and a name that is
        // not in the table both give false.
        size_t n = 0;
        const KyMenuItemDef *table = TQVLMWForm::menuTable(&n);
        for (size_t i = 0; i < n; ++i)
            if (qstrcmp(table[i].name, name) == 0) return table[i].handler != nullptr;
        return false;
    }
};

KyEditController &KyWindowControllers::edit() { return m_edit.make<KyWindowHosts::WindowEditHost>(m_window); }

void TQVLMWForm::initEditorCommands()
{
    gCommandHooks.searchFindAgain = [this] { controllers().search().findAgain(KySearchController::Again::Command); };
    // The search options show their settings when their menus open.
    if (auto *menu = findChild<QMenu *>(QStringLiteral("SearchMenu")))
        connect(menu, &QMenu::aboutToShow, this, [this] { controllers().search().Search1Popup(); });
    // The replace options sit beside the replace commands as well: the same
    // items, so either place shows and changes one setting.
    if (auto *replaceOptions = findChild<QMenu *>(QStringLiteral("SearchReplaceIInAllOptions")))
        replaceOptions->addActions({action("SearchDisplayContinueMessage"), action("SearchExcludeWBSource")});
    // Both menus hold the replace options, so both run the same handler before they show; a menu
    // that is not found is skipped.
    for (const char *name : {"SearchOptionsSubmenuItem", "SearchReplaceIInAllOptions"})
        if (auto *menu = findChild<QMenu *>(QLatin1String(name)))
            connect(menu, &QMenu::aboutToShow, this,
                    [this] { controllers().search().SearchReplaceIInAllOptionsPopup(); });
    controllers().edit().initMenus();
}

// Only the hook needs undoing: the menu connections have the window as their context, so Qt drops
// them with it.
void TQVLMWForm::doneEditorCommands() { gCommandHooks.searchFindAgain = nullptr; }
