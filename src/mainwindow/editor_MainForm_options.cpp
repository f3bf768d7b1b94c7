// The Options menu's host and the Tools menu: the Options menu, the tidy
// profiles and the Editor Options commands are the options controller's
// handlers (mainwindow/controllers/KyOptionsController), which the window
// serves as its host with the Editor Options dialog itself; the Tools menu's
// enabled states and its tools stay here.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/settings/KySettingsIO.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KySpellingView.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

// The results views refreshed after the Editor Options dialog's OK: every one.
constexpr unsigned kResultsAfterOptions = 0x27;

} // namespace

// Carries out on the window what the options controller asks for. Its only state of its own is the
// Editor Options form: runEditorOptions shows it and reports OK or not, while saving the settings
// and spreading them to documents and views is the separate step applyEditorOptions.
class KyWindowHosts::WindowOptionsHost : public HostBase<KyOptionsHost> {
public:
    using HostBase::HostBase;
    QAction *action(const char *name) const override { return w.action(name); }
    QMenu *menu(const char *name) const override { return w.findChild<QMenu *>(QLatin1String(name)); }
    // MenuButtonPopup splits the button: its main part still triggers the action and only the
    // arrow opens the menu. An action that has no tool button on the main toolbar just gets the
    // menu, as the cast then yields null.
    void setButtonMenu(QAction *button, QMenu *menu) override
    {
        button->setMenu(menu);
        if (auto *tool = qobject_cast<QToolButton *>(w.MainToolbarSPX->widgetForAction(button)))
            tool->setPopupMode(QToolButton::MenuButtonPopup);
    }
    void updateCheckedMenuItems() override { w.updateCheckedMenuItems(); }
    void openFile(const StrStore &path) override { w.addNewFileTab(path); }
    // True only when the document really closed; any other outcome of closeFileTab, such as a
    // cancel, is false. The document is looked for in the current tab bar, so it must be one of
    // that bar's.
    bool closeDocument(fileinfoclass *doc) override
    {
        QTabBar *tabs = w.getCurrentTabControl();
        return w.closeFileTab(tabs, doc,
                              KyDocumentsController::CLOSE_OFFER_CANCEL | KyDocumentsController::CLOSE_DISCARD) ==
               KyDocumentsController::CLOSED;
    }
    void checkLinksAutomatically() override
    {
        w.controllers().links().LinksPlayBtnClickAux(
            KyLinksController::CHECK_NO_TAB | KyLinksController::CHECK_AUTOMATIC | KyLinksController::CHECK_FORCE);
    }
    // The order runs from storage outwards: settings are written first, then the documents are
    // updated, then the views and shell watching, and the results last.
    void applyEditorOptions() override
    {
        writeToRegistry();
        // These three edit documents are held by the window itself and take only the line length
        // setting here; the opened files are handled through the openDocuments list below.
        for (KyEditDocument *d : {w.LMDScratchPad1EditDoc, w.LMDScratchPad2EditDoc, w.ProgressDoc})
            KyDocuments::updateEditDocument(d, fileinfoclass::EDITDOC_MAX_LINE_LENGTH);
        KyDocuments::updateAll(&prg->vol.openDocuments, 0);
        w.updateView(UV_ALSO_VIEW2 | UV_NO_DOCUMENT);
        w.controllers().shell().updateShellWatching();
        // Before firstIdle is set, the results refresh and the return of focus to the editor are
        // both skipped.
        if (prg->vol.firstIdle) {
            w.updateResults(nullptr, kResultsAfterOptions, 0);
            if (w.m_activeEditView) KySetFocus(w.m_activeEditView);
        }
    }
    bool editorOptionsShown() override { return m_editorOptionsForm && m_editorOptionsForm->isVisible(); }
    // Call only after editorOptionsShown() has returned true: the form is used without a null
    // check, and it does not exist until runEditorOptions first makes it.
    void raiseEditorOptions() override
    {
        m_editorOptionsForm->raise();
        m_editorOptionsForm->activateWindow();
    }
    // Blocks until the dialog closes; true means OK. The page must be set before exec(), and a
    // page other than the two tested leaves pageToOpen as the form has it.
    bool runEditorOptions(int page) override
    {
        TEditorOptionsForm *form = editorOptionsForm();
        KyCheckFormPlacement(form);
        if (page == KyOptionsController::EDITOR_PAGE_FILE_TYPES)
            form->pageToOpen = TEditorOptionsForm::OPEN_FILE_TYPES;
        else if (page == KyOptionsController::EDITOR_PAGE_RESULTS_WINDOW)
            form->pageToOpen = TEditorOptionsForm::OPEN_RESULTS_WINDOW;
        return form->exec() == QDialog::Accepted;
    }

private:
    // Made on first use and kept for the run, a child of the window.
    TEditorOptionsForm *editorOptionsForm()
    {
        if (m_editorOptionsForm) return m_editorOptionsForm;
        m_editorOptionsForm = new TEditorOptionsForm(&w);
        // Live spelling is the Flags3 bit; the window applies it (updateView2's live-spelling step).
        m_editorOptionsForm->liveSpellingState = [] {
            return prg && prg->iface && (prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
        };
        // The lambda captures the window rather than this host. The form is the window's child, so
        // the captured reference does not depend on how long the host lives.
        TQVLMWForm &window = w;
        m_editorOptionsForm->setLiveSpellingState = [&window](bool on) {
            if (!prg || !prg->iface) return;
            // The bit is changed before updateView2Int, which applies the new state.
            TEditorOptionsForm::SetFlag(prg->iface->Flags3, interfaceclass::Flags3Bits::LIVE_SPELLING, on);
            window.updateView2Int(V2_LIVE_SPELLING);
        };
        return m_editorOptionsForm;
    }
    // A QPointer turns null by itself when the window deletes the form as its child, so the tests
    // on it never see a dangling pointer.
    QPointer<TEditorOptionsForm> m_editorOptionsForm;
};

KyOptionsController &KyWindowControllers::options()
{
    return m_options.make<KyWindowHosts::WindowOptionsHost>(m_window);
}

namespace {

using F = TQVLMWForm;

// Whether a row of the menu table has a handler (rows without one stay disabled).
bool hasHandler(const char *name)
{
    // menuTable stores the row count in n. The first row with the name decides, and a name in no
    // row counts as having no handler, so Tools1Popup keeps such an item disabled.
    size_t n = 0;
    const KyMenuItemDef *table = TQVLMWForm::menuTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (qstrcmp(table[i].name, name) == 0) return table[i].handler != nullptr;
    return false;
}

} // namespace

// The actions must exist before this runs, since action() is looked up here and its result goes
// straight to connect.
void TQVLMWForm::initToolsOptionsHelpMenus()
{
    controllers().options().initMenus();
    if (auto *m = findChild<QMenu *>(QStringLiteral("Tools1"))) connect(m, &QMenu::aboutToShow, this, &F::Tools1Popup);
    // Both tidy buttons share one slot, which tells them apart by sender().
    connect(action("TidyWithDialogBtn"), &QAction::triggered, this, &F::ToolsTidyClick);
    connect(action("TidyNoDialogBtn"), &QAction::triggered, this, &F::ToolsTidyClick);
    connect(action("TidyHelpBtn"), &QAction::triggered, this, [this] { controllers().help().TidyHelpBtnClick(); });
}

// The twelve engine toggles share one handler: the item clicked says which.
void TQVLMWForm::OptionsEngineToggleClick()
{
    // sender() is set only while a signal is being delivered; called directly, this would pass
    // null to the controller.
    controllers().options().engineToggleClicked(qobject_cast<QAction *>(sender()));
}

// ---------------------------------------------------------------------------
// Tools menu

void TQVLMWForm::Tools1Popup()
{
    // With no active view the items keep the states they had from the last opening.
    if (!prg || isShuttingDown() || !m_activeEditView) return;
    // Runs on the first opening that gets past the check above. The path of the outside editor is
    // looked up once, and its item and separator are shown or hidden together from then on.
    if (!(mwFlags & MW_TOOLS_MENU_READY)) {
        mwFlags |= MW_TOOLS_MENU_READY;
        KyOutsideProgramsController &outside = controllers().outsidePrograms();
        outside.getUltraEditPath();
        const bool editor = outside.ultraEditPath.length() > 0;
        for (const char *name : {"EditWithUltraEdit", "ToolsUltraEditSep"})
            if (QAction *a = action(name)) a->setVisible(editor);
    }
    KyEditDocument *doc = m_activeEditView->editDocument();
    // Without a document both flags are false, which disables everything that depends on them.
    const bool hasText = doc && !KyEdit::isEmpty(m_activeEditView);
    const bool writable = doc && !doc->isReadOnly();
    auto enable = [this](const char *name, bool on) {
        // Commands not built yet stay disabled whatever the document.
        if (QAction *a = action(name)) a->setEnabled(on && hasHandler(name));
    };
    // Spell checking works on the view KySpellingView returns, which need not be the active one,
    // so its text and read-only state are tested separately.
    KyEditView *spell = KySpellingView(*this);
    enable("ToolsSpellCheck", spell && spell->editDocument() && !spell->isReadOnly() && !KyEdit::isEmpty(spell));
    enable("EditWithUltraEdit", hasText);
    // The Validate button's two validate-with items, where they were made.
    if (m_validateMenu)
        for (const char *name : {"validateTopStyleItem", "validateWithBatchWizardItem"})
            if (auto *a = m_validateMenu->findChild<QAction *>(QLatin1String(name))) a->setEnabled(hasText);
    // These need text that may be changed. For a read-only file with text, hasText is true and
    // writable false: these seven are disabled while EditWithUltraEdit, which needs only hasText,
    // can stay enabled.
    for (const char *name : {"ToolsTidy", "ToolsTidyNoDialog", "ToolsLowercase", "ToolsUppercase", "ToolsStrip",
                             "ToolsTemplate", "ToolsQuote"})
        enable(name, hasText && writable);
}

// Serves the menu items and the toolbar buttons alike. Only the two no-dialog actions choose
// QVE_TOOL_TIDY2; any other sender, or none, gets QVE_TOOL_TIDY. Nothing runs until firstIdle is
// set.
void TQVLMWForm::ToolsTidyClick()
{
    if (!prg || isShuttingDown() || !prg->vol.firstIdle.load()) return;
    QObject *from = sender();
    const bool noDialog = from && (from == action("ToolsTidyNoDialog") || from == action("TidyNoDialogBtn"));
    runTool(this, noDialog ? QVE_TOOL_TIDY2 : QVE_TOOL_TIDY, KyJobRunner::TOOL_INTO_DOCUMENT);
    updateCaption(nullptr, nullptr);
}

// Unlike tidy, this has a single form, so it needs no sender and does not wait for firstIdle. The
// caption is updated after the tool has been run.
void TQVLMWForm::ToolsQuoteClick()
{
    if (!prg || isShuttingDown()) return;
    runTool(this, QVE_TOOL_QUOTE, KyJobRunner::TOOL_INTO_DOCUMENT);
    updateCaption(nullptr, nullptr);
}
