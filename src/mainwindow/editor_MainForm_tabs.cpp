// Document tabs: the selection core every opener and command uses, the
// current tab bar, navigation, and the untitled placeholder that keeps a tab
// bar from ever being empty.  Tab i of both bars shows document i of the
// run-time state's list; each bar selects its own document for its view.
#include <QAction>
#include <QTabBar>
#include <QTabWidget>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "documents/KyDocuments.h"
#include "editor/edittools/KyLineFlash.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/KyWindowHosts.h"
#include "mainwindow/editor_MainForm.h"

// Choosing a document comes down to one routine, selectTabEx, which the wrappers, the index form
// and TabControlChange all reach. It works out the tab, puts the document in the bar's view, moves
// the bar, and then refreshes the status bar, caption, menus and preview and checks the file for
// changes. Two pieces of state guard against re-entry: selectTabDepth counts selections under way,
// and bit 0x1 of tabChangeFlags tells EditEnter that a focus change comes from a selection.
// updateTabControls gives an empty bar its placeholder, and the host class at the end lends these
// methods to the tabs controller.
int TQVLMWForm::selectTabDepth = 0;

void TQVLMWForm::selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *out)
{
    selectTabEx(tabs, doc, flags, out);
}

void TQVLMWForm::selectTabWithIndex(QTabBar *tabs, int64_t index, unsigned flags, unsigned *out)
{
    selectTabWithIndexEx(tabs, int(index), flags, out);
}

// Searches the records for the one that belongs to this bar. The result is null for a null bar,
// before the program state exists, or when no record names the bar, so callers must test it.
tabinfoclass *TQVLMWForm::tabRecord(const QTabBar *tabs) const
{
    if (!prg || !tabs) return nullptr;
    for (uint64_t i = 0; i < prg->vol.tabInfos.size(); ++i) {
        tabinfoclass *rec = prg->vol.tabInfos.at(i);
        if (rec && rec->tabControl == tabs) return rec;
    }
    return nullptr;
}

QTabBar *TQVLMWForm::getCurrentTabControl() const
{
    // Until a view has been active the first bar counts as current. After that the bar is read
    // from the active view's "Tag" property, and null is returned, with an error reported, if that
    // holds no tab bar.
    if (!m_activeEditView) return LMDTabControl1;
    auto *tabs = qobject_cast<QTabBar *>(m_activeEditView->property("Tag").value<QObject *>());
    if (!tabs) PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
    return tabs;
}

fileinfoclass *TQVLMWForm::getActiveFileInfoClassPtr() const
{
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) return nullptr;
    // A bar that has tabs but no current one is given its first, so this getter can move the bar
    // and set off its change signal.
    if (tabs->currentIndex() < 0 && tabs->count() > 0) tabs->setCurrentIndex(0);
    return fileinfoclass::getFileInfoClassPtr(tabs, -1);
}

fileinfoclass *TQVLMWForm::getFileInfoClassForEdit(KyEditView *view) const
{
    if (!view || isShuttingDown()) return nullptr;
    // The lookup goes by the document the view holds at this moment, so the answer changes as soon
    // as showDocumentInView gives the view another one.
    return fileinfoclass::getFileInfoClassPtr(&prg->vol.openDocuments, view->editDocument());
}

void TQVLMWForm::bringEditorPageForward()
{
    QWidget *page = MainPageControl->currentWidget();
    if (page == LMDEditorsSheet || page == VertPreviewSheet || page == HorzPreviewSheet) return;
    // The split page the editors moved to, else the editor page.
    for (QWidget *split : {VertPreviewSheet, HorzPreviewSheet})
        if (split->isAncestorOf(LMDEdit1)) {
            // The editors can be moved between pages, so the page to raise is found by asking
            // which split sheet now contains LMDEdit1.
            MainPageControl->setCurrentWidget(split);
            return;
        }
    MainPageControl->setCurrentWidget(LMDEditorsSheet);
}

void TQVLMWForm::showDocumentInView(tabinfoclass *rec, fileinfoclass *doc)
{
    if (!rec || !doc) return;
    auto *view = qobject_cast<KyEditView *>(rec->editView);
    if (!view || rec->isShowing(doc)) return;
    // A hidden half of the split view takes its document when it is shown.
    if (view == LMDEdit2 && TabControl2Panel->isHidden()) return;
    // The flashes and the highlight of the document it showed go with it.
    if (prg && prg->vol.flashLines && prg->vol.flashLines->size() > 0)
        KyLineFlash::deleteEditAll(*prg->vol.flashLines, view);
    // This has to come before the new document is set: afterwards editDocument() would return the
    // new one and the old highlights would stay.
    if (KyEditDocument *old = view->editDocument()) old->clearHighlights();
    // The view takes the document's scheme by itself.
    KySetEditDocument(view, doc->editDocument);
}

// ---------------------------------------------------------------------------
// selection

int TQVLMWForm::selectTabEx(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *status)
{
    if (!tabSelectEnabled) return SEL_DISABLED;
    // Moving the bar or the focus can lead back here through TabControlChange or EditEnter. Such
    // an inner call is refused unless it passes SEL_NESTED_OK.
    if (!(flags & SEL_NESTED_OK) && selectTabDepth > 0) return SEL_BUSY;
    ++selectTabDepth;
    struct Depth {
        // Runs on every return below, including the error returns, so the count cannot stay raised
        // and block later selections.
        ~Depth() { --selectTabDepth; }
    } depth;
    if (isShuttingDown()) return SEL_SHUTTING_DOWN;
    if (!doc) return PMQError(-2, u"selectTabWork", u"ficptr is nullptr");
    QTabBar *cur = getCurrentTabControl();
    QTabBar *tc = tabs ? tabs : cur;
    if (!tc) return PMQError(-5, u"selectTabWork", 1);
    if (tc->count() == 0) return SEL_NO_TABS;
    int i = int(fileinfoclass::getFileInfoClassIndex(tc, doc));
    // With 3 tabs, an index of 5 becomes 2. An index of -1 passes through the clamp, becomes the
    // current tab, and becomes 0 if the bar has no current tab either.
    i = std::min(i, tc->count() - 1);
    if (i == -1) i = tc->currentIndex();
    if (i < 0) i = 0;
    tabinfoclass *rec = tabRecord(tc);
    if (!rec) return PMQError(-3, u"selectTabWork", u"tabinfo is nullptr");
    if (!rec->documents) return PMQError(-4, u"selectTabWork", u"filearray is nullptr");
    // Hiding a tab implies leaving the focus alone. The focus tests below therefore read e, while
    // the others read the caller's flags.
    const unsigned e = flags | ((flags & SEL_HIDE) ? SEL_NO_FOCUS : 0);
    // This early return skips the view, the status bar and the file check; at most the editor page
    // is brought forward.
    if ((flags & SEL_IF_SELECTED_RETURN) && i == tc->currentIndex()) {
        if (!(e & SEL_NO_FOCUS)) bringEditorPageForward();
        return SEL_ALREADY;
    }
    // Lets a caller whose bar has already moved say so. Otherwise i equals the current index,
    // changed stays false, and the caption and menus keep the former document's state.
    bool changed = (flags & SEL_CHANGED) != 0;
    // The view is switched before the bar moves, so code that runs on the bar's change signal
    // already finds the new document in the view.
    if (!(flags & SEL_HIDE)) showDocumentInView(rec, doc);
    if (!(flags & SEL_ALREADY_SELECTED)) {
        if (flags & SEL_HIDE) {
            // The tab is made invisible, not removed, so tab i still stands for document i.
            if (tc->isTabVisible(i)) tc->setTabVisible(i, false);
        } else {
            // Choosing a document also brings back a tab that was hidden earlier.
            tc->setTabVisible(i, true);
            if (i != tc->currentIndex()) {
                tc->setCurrentIndex(i);
                changed = true;
            }
        }
        if (tc == cur) controllers().tabs().UpdateFirstLastTabButtons(cur);
    }
    KyEditDocument *edit = doc->editDocument;
    if (!(flags & SEL_QUIET) && changed && tc == cur)
        updateStatusBar(SB_SAVED_STATE | SB_CARET | SB_INSERT_MODE, (!edit || !edit->isModified()) ? 1 : 0,
                        (edit && edit->isReadOnly()) ? 1 : 0);
    KyDocuments::updateForFileSavedStatusChange(*doc);
    if (!(e & SEL_NO_FOCUS)) {
        // Without this bit, setFocus() below would make EditEnter begin a selection of its own.
        tabChangeFlags |= 0x1;
        bringEditorPageForward();
        if (m_activeEditView && isVisible()) m_activeEditView->setFocus();
        // Live spelling waits while the caret is on the last line (where the
        // user is typing); the idle pass switches it back on.
        if (KyEditDocument *d = m_activeEditView ? m_activeEditView->editDocument() : nullptr;
            d && m_activeEditView->lineFromOffset(m_activeEditView->caretOffset()) + 1 == d->lineCount())
            holdLiveSpelling();
        tabChangeFlags &= ~0x1u;
    }
    if (tc == cur && changed) {
        updateCaption(cur, nullptr);
        updateCheckedMenuItems(); // word wrap shows the shown document's state
        updateResults(doc, 0);
        if (!(flags & SEL_QUIET)) updateStatusBarText();
    }
    int result = SEL_DONE;
    if (!(flags & SEL_HIDE)) {
        // The selection's bits 0x40000..0x400000 are the check's 0x2..0x20.
        const unsigned c = (flags & SEL_TEST_ONLY) | ((flags & SEL_CHANGE_CHECK_BITS) >> 17);
        using D = KyDocumentsController;
        // Only CHKS_RELOAD is handed on from the caller's word; its other bits do not reach the
        // check.
        unsigned s = (status && (*status & D::CHKS_RELOAD)) ? D::CHKS_RELOAD : 0;
        if (checkForFileTimeChange(c, &s) == D::CHK_CHANGED) result = SEL_CHANGE_FOUND;
        // The reload, canceled and reloaded bits are replaced by the check's answer.
        // CHKS_NO_PROMPTS is only added, so once set it stays in the caller's word when that is
        // passed on to further selections.
        if (status)
            *status = (*status & ~(D::CHKS_RELOAD | D::CHKS_CANCELED | D::CHKS_RELOADED)) |
                      (s & (D::CHKS_RELOAD | D::CHKS_CANCELED | D::CHKS_RELOADED)) | (s & D::CHKS_NO_PROMPTS);
    }
    // Another tab chosen: a hidden browser-source tab that showed itself meanwhile hides again.
    if (changed && prg && prg->iface && (prg->iface->Flags4 & interfaceclass::Flags4Bits::HIDE_WB_SOURCE_TAB))
        controllers().preview().ViewWBSourceAux(KyBrowserFlags::WBS_UNLESS_CURRENT | KyBrowserFlags::WBS_LOOK_UP_ONLY |
                                                KyBrowserFlags::WBS_NO_FOCUS);
    // Only the current bar drives the preview; selecting in the other bar leaves it as it is.
    if (!(flags & SEL_NO_PREVIEW) && tc == cur) controllers().preview().WBPreviewSelected(doc);
    return result;
}

int TQVLMWForm::selectTabWithIndexEx(QTabBar *tabs, int index, unsigned flags, unsigned *status)
{
    if (!tabSelectEnabled) return SEL_DISABLED;
    if (!tabs) tabs = getCurrentTabControl();
    if (!tabs) return PMQError(-5, u"selectTabWithIndex", 1);
    const int n = tabs->count();
    if (n == 0) return SEL_NO_TABS;
    // With 5 tabs, index 9 selects tab 4. A negative index means the current tab, or tab 0 if
    // there is none.
    index = std::min(index, n - 1);
    if (index < 0) index = std::max(tabs->currentIndex(), 0);
    // A tab without a document gives a null pointer here, which selectTabEx reports as error -2.
    return selectTabEx(tabs, fileinfoclass::getFileInfoClassPtr(tabs, index), flags, status);
}

void TQVLMWForm::TabControlChange(QTabBar *tabs)
{
    if (isShuttingDown() || !tabs || tabs->currentIndex() < 0) return;
    // A tab being added has no document yet: its adder selects it.
    if (!fileinfoclass::getFileInfoClassPtr(tabs, tabs->currentIndex())) return;
    tabChangeFlags |= 0x1;
    selectTabWithIndexEx(tabs, tabs->currentIndex(), SEL_TAB_CHANGE, nullptr);
    if (tabRecord(tabs) && tabChangeEnabled) {
        if (tabinfoclass *rec = tabRecord(tabs)) {
            if (rec->editView && rec->editView->isVisible()) rec->editView->setFocus();
        }
    }
    tabChangeFlags &= ~0x1u;
}

void TQVLMWForm::updateTabControls()
{
    if (isShuttingDown()) return;
    if (prg->vol.tabInfos.size() == 0) {
        PMQError(-1, u"updateTabControls", u"no tabs in tabinfoarray");
        return;
    }
    bool opened = false;
    // The shutdown test is repeated on each turn, so a shutdown that begins while a tab is being
    // added ends the loop.
    for (uint64_t r = 0; r < prg->vol.tabInfos.size() && !isShuttingDown(); ++r) {
        tabinfoclass *rec = prg->vol.tabInfos.at(r);
        if (!rec || !rec->tabControl || rec->tabControl->count() > 0) continue;
        AddNewFileTabArgsClass args;
        args.tabControl = rec->tabControl;
        args.flags = AddNewFileTabArgsClass::FLAG_PLACEHOLDER | AddNewFileTabArgsClass::FLAG_NO_PREVIEW;
        // A failure stops the whole pass, but the caption is still refreshed for placeholders
        // opened before it.
        if (addNewFileTab(args) < 0) break;
        opened = true;
        if (prg->vol.firstIdle.load() && m_activeEditView) m_activeEditView->setFocus();
    }
    if (opened) updateCaption(nullptr, nullptr);
}

int TQVLMWForm::updateTab(QTabBar *tabs, fileinfoclass *doc)
{
    tabinfoclass *rec = tabRecord(tabs);
    if (!rec) return PMQError(-3, u"updateTab", u"tabinfo is nullptr");
    // The name is updated first, and the tabs are redrawn from the document only if that
    // succeeded.
    if (tabinfoclass::updateTab(&prg->vol.tabInfos, doc, rec->documents, 0) < 0)
        return PMQError(-2, u"updateTab", u"UpdateTabName() failed");
    updateDocumentTabs(doc, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// navigation (mainwindow/controllers/KyTabsController)

class KyWindowHosts::WindowTabsHost : public KyTabsHost {
public:
    explicit WindowTabsHost(TQVLMWForm &window) : w(window) {}
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    void selectTabWithIndex(QTabBar *tabs, int index, unsigned flags) override
    {
        w.selectTabWithIndexEx(tabs, index, flags, nullptr);
    }
    void setItemEnabled(const char *name, bool on) override
    {
        // A name the window has no action for is ignored.
        if (QAction *a = w.action(name)) a->setEnabled(on);
    }
    bool sentByBrowserButton(int step) override
    {
        // sender() is null outside a slot called by a signal, so a direct call answers false. A
        // positive step means the forward button, and zero or less the back button.
        return w.sender() && w.sender() == (step > 0 ? w.WBForwardBtn : w.WBBackBtn);
    }

private:
    TQVLMWForm &w;
};

KyTabsController &KyWindowControllers::tabs() { return m_tabs.make<KyWindowHosts::WindowTabsHost>(m_window); }
