// Documents changed or deleted on disk by other programs: when to look (a tab
// is selected, the window is activated, a modified document is closed), whom
// to ask and in which order, and reloading one document or all of them.  The
// comparison itself and the reload belong to the document record.  The
// activation's check costs one stat per document; only saving hashes.
#include <QTabBar>
#include <QTabWidget>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "documents/KyDocumentFiles.h"
#include "editor/edittools/KyQuietChanges.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

namespace {

bool ready() { return prg && prg->vol.firstIdle.load(); }

// DocChangeAction values.
constexpr int32_t kAskOnChange = 1, kReloadOnChange = 2;
// The document record's answer whether it holds a result.
constexpr int kHasResults = 3;

// The buttons of the reload question after Yes and No, in the order they are added.
enum class ReloadAnswer { Yes, No, ReloadAll, NoPrompts, Cancel };

StrStore displayName(const fileinfoclass *doc)
{
    StrStore name;
    doc->getFileName2(name, fileinfoclass::NAME_FILE);
    return name;
}

} // namespace

// ---------------------------------------------------------------------------
// the documents controller's host

class TQVLMWForm::WindowDocumentsHost : public HostBase<KyDocumentsHost> {
public:
    using HostBase::HostBase;
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    KyEditView *activeEditView() override { return w.m_activeEditView; }
    fileinfoclass *documentOfView(QWidget *view) override
    {
        if (view != w.LMDEdit1 && view != w.LMDEdit2) return nullptr;
        return w.getFileInfoClassForEdit(static_cast<KyEditView *>(view));
    }
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    tabinfoclass *tabRecord(QTabBar *tabs) override { return w.tabRecord(tabs); }
    int selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *status) override
    {
        return w.selectTabEx(tabs, doc, flags, status);
    }
    int selectTabWithIndex(QTabBar *tabs, int index, unsigned flags, unsigned *status) override
    {
        return w.selectTabWithIndexEx(tabs, index, flags, status);
    }
    int updateTab(QTabBar *tabs, fileinfoclass *doc) override { return w.updateTab(tabs, doc); }
    void updateTabControls() override { w.updateTabControls(); }
    void updateOpenCaption() override { w.updateView_OpenCaption(); }
    void updateCaption() override { w.updateCaption(nullptr, nullptr); }
    void showSavedState(bool saved, bool readOnly) override
    {
        w.updateStatusBar(SB_SAVED_STATE, saved ? 1 : 0, readOnly ? 1 : 0);
    }
    int showMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                    KyTDInfo *info) override
    {
        return w.displayMessage(text, caption, kind, instruction, info);
    }
    QTimer *browserReloadTimer() override { return w.webBrowserAux; }
    void browserAfterSave(fileinfoclass *doc) override { w.WBAfterSave(doc); }
    QString shellFolder() override { return w.shellTreeFolder(); }
    KyFileDialogAnswer runFileDialog(const KyFileDialogRequest &request) override { return w.runFileDialog(request); }
    KyEncodingAnswer runEncodingDialog(const KyEncodingRequest &request) override
    {
        return w.runEncodingDialog(request);
    }
    void clearShiftEncodingTip() override { displayshiftencodingtip = false; }
    void documentClosing(fileinfoclass *doc) override
    {
        // A find in all documents that began here has nowhere to return to; a
        // later document may reuse the record's address.
        if (w.m_search) w.m_search->documentClosing(doc);
        for (KyEditView *v : {w.LMDEdit1, w.LMDEdit2}) {
            if (v->editDocument() == doc->editDocument) v->setEditDocument(w.MasterEditDocument);
        }
    }
    void showMessagesPage() override { w.ResultsPageControl->setCurrentWidget(w.MessagesSheet); }
    fileinfoclass *documentNamed(const StrStore &name) override { return w.getFileInfoClassForFileName(name, nullptr); }
    int checkForFileTimeChange(unsigned flags) override { return w.checkForFileTimeChange(flags, nullptr); }
    QMenu *recentFilesMenu() override { return w.FileRecentFiles; }
    QMenu *openButtonMenu() override { return w.FileOpenBtnMenu; }
    QTabBar *tabControl(int which) override { return which == 0 ? w.LMDTabControl1 : w.LMDTabControl2; }
    bool shiftKeyDown() override { return TQVLMWForm::shiftKeyDown(); }
    int openDocument(AddNewFileTabArgsClass &args) override { return w.addNewFileTab(args); }
    void openWithDialog(const char16_t *folder, const char16_t *fileName, codepage_t codePage, unsigned flags) override
    {
        w.FileOpenClickAuxEx(nullptr, folder, fileName, codePage, flags);
    }
    void checkNumDocumentsOpen() override { w.checkNumDocumentsOpen(); }
    void updateView2(unsigned bits) override { w.updateView2Int(bits); }
};

std::unique_ptr<KyDocumentsHost> TQVLMWForm::makeDocumentsHost()
{
    return std::make_unique<WindowDocumentsHost>(*this);
}

namespace {
using D = KyDocumentsController;
using F = TQVLMWForm;
static_assert(D::SEL_TEST_ONLY == F::SEL_TEST_ONLY && D::SEL_IF_SELECTED_RETURN == F::SEL_IF_SELECTED_RETURN &&
              D::SEL_NO_PREVIEW == F::SEL_NO_PREVIEW && D::SEL_NO_FOCUS == F::SEL_NO_FOCUS &&
              D::SEL_NESTED_OK == F::SEL_NESTED_OK && D::SEL_CHANGED == F::SEL_CHANGED &&
              D::SEL_CHANGE_FOUND == F::SEL_CHANGE_FOUND && D::SEL_ALREADY == F::SEL_ALREADY);
// A close's quiet bit is passed on to the selection as it is.
static_assert(D::CLOSE_QUIET == F::SEL_QUIET);
static_assert(D::BOX_WARNING == F::DM_WARNING && D::BOX_RETURN_BUTTON == F::DM_RETURN_BUTTON);
static_assert(D::CHK_TEST_ONLY == F::CHK_TEST_ONLY);
static_assert(D::VIEW2_AFTER_REOPEN == (F::V2_SECONDARY_FULL | F::V2_EDITOR_SETTINGS));
static_assert(D::OPEN_CANCEL_ALL == F::OPEN_CANCEL_ALL);
} // namespace

// ---------------------------------------------------------------------------
// outside changes

void TQVLMWForm::warnDocumentGone(fileinfoclass *doc)
{
    StrStore text(u"Warning! Document ");
    text << displayName(doc)
         << u" appears to no longer exist.\n\nIt may have been deleted, renamed, moved.\n\nIf this is a document on a "
            u"networked drive then the network connection may have failed.";
    KyTaskDialogMBW(this, text, u"Quorvale: Warning", MB_ICONWARNING | MB_SETFOREGROUND, u"Warning! Document gone.",
                    nullptr);
}

// The outside change is taken as seen: the file's present time, size and
// hash become the ones compared against, so neither the next check nor the
// next save reports it again.
void TQVLMWForm::acknowledgeFileChange(fileinfoclass *doc)
{
    doc->setFileTime(doc->rawFileName.c_str());
    KyDocumentFiles::hashFile(doc->rawFileName, doc->fileHash);
}

int TQVLMWForm::askReload(fileinfoclass *doc, unsigned flags)
{
    StrStore text(u"Document ");
    text << displayName(doc) << u" has changed on disk. Reload?";
    KyTDInfo info;
    std::vector<ReloadAnswer> customs;
    if ((flags & (CHK_OFFER_RELOAD_ALL | CHK_RELOAD_ALL_HERE)) && !(flags & CHK_ALL_DOCUMENTS)) {
        info.addButton_Custom(u"Reload &All");
        customs.push_back(ReloadAnswer::ReloadAll);
    }
    if (flags & CHK_OFFER_NO_PROMPTS) {
        info.addButton_Custom(u"Reload All (No &Prompts)");
        customs.push_back(ReloadAnswer::NoPrompts);
    }
    if (flags & (CHK_OFFER_CANCEL | CHK_ALL_DOCUMENTS)) info.flags |= KyTDInfo::ADD_CANCEL;
    const int r = KyTaskDialogMBW(this, text, u"Quorvale: Reload Document?",
                                  MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, u"Reload document?", &info);
    if (r == IDYES) return int(ReloadAnswer::Yes);
    if (r >= IDCUSTOMBUTTON && size_t(r - IDCUSTOMBUTTON) < customs.size())
        return int(customs[size_t(r - IDCUSTOMBUTTON)]);
    // Escape on a question without Cancel is its No.
    if (r == IDCANCEL && (flags & (CHK_OFFER_CANCEL | CHK_ALL_DOCUMENTS))) return int(ReloadAnswer::Cancel);
    return int(ReloadAnswer::No);
}

int TQVLMWForm::checkForFileTimeChange(unsigned flags, unsigned *status)
{
    if (isShuttingDown()) return CHK_SHUTTING_DOWN;
    fileinfoclass *cur = getActiveFileInfoClassPtr();
    fileinfoclass *doc = nullptr;
    const interfaceclass *i = prg->iface;
    if ((flags & CHK_ALL_DOCUMENTS) && i && (i->Flags5 & interfaceclass::Flags5Bits::ON_FOCUS_CHECK_ALL)) {
        const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
        int last = 0;
        for (uint64_t k = 0; k < docs.size() && !doc; ++k) {
            fileinfoclass *d = docs.at(k);
            last = d ? d->hasFileTimeChangedEx(fileinfoclass::CHANGE_FORGET_MISSING) : 0;
            if (last == 1) doc = d;
        }
        if (!doc) {
            if (last == 2) warnDocumentGone(docs.at(docs.size() - 1));
            return CHK_NOTHING;
        }
    } else {
        flags &= ~CHK_ALL_DOCUMENTS;
        doc = cur;
        if (!doc || !doc->isFile) return CHK_NOTHING;
        const int e = doc->hasFileTimeChangedEx(fileinfoclass::CHANGE_FORGET_MISSING);
        if (e == 2) warnDocumentGone(doc);
        if (e != 1) return CHK_NOTHING;
    }
    if (flags & CHK_TEST_ONLY) return CHK_CHANGED;

    unsigned st = status ? *status : 0;
    bool reload = false, otherDoc = false, reloadAll = false, noPrompts = false, canceled = false;
    const int32_t action = prg->config ? prg->config->DocChangeAction : kAskOnChange;
    if (st & CHKS_RELOAD) {
        reload = true;
    } else if (st & CHKS_ACKNOWLEDGE) {
        reload = false;
    } else if (action == kReloadOnChange) {
        reload = true;
        noPrompts = flags & CHK_ALL_DOCUMENTS;
    } else if (action == kAskOnChange) {
        if (doc != cur) {
            selectTabEx(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_TEST_ONLY, nullptr);
            otherDoc = true;
        }
        switch (ReloadAnswer(askReload(doc, flags))) {
        case ReloadAnswer::Cancel: canceled = true; break;
        case ReloadAnswer::Yes: reload = true; break;
        case ReloadAnswer::ReloadAll:
            st |= CHKS_RELOAD;
            reload = reloadAll = true;
            break;
        case ReloadAnswer::NoPrompts:
            st |= CHKS_RELOAD | CHKS_NO_PROMPTS;
            reload = reloadAll = noPrompts = true;
            break;
        case ReloadAnswer::No: break;
        }
    }
    int result = CHK_NOTHING;
    if (canceled) {
        st |= CHKS_CANCELED;
    } else if (reload) {
        // Only a reload that happened counts as one; a declined or failed one does not.
        const int r = reloadFile(doc, otherDoc ? RELOAD_NO_SELECT : 0);
        if (r == RELOADED) {
            st |= CHKS_RELOADED;
            result = CHK_RELOADED;
        } else if (r == RELOAD_CANCELED) {
            st |= CHKS_CANCELED;
            canceled = true;
        }
    } else {
        acknowledgeFileChange(doc);
    }
    if (status) *status = st;
    if (((flags & CHK_ALL_DOCUMENTS) && !canceled) || (reloadAll && (flags & CHK_RELOAD_ALL_HERE)))
        FileReloadAllWork((otherDoc ? RA_NO_RESELECT : 0) | (noPrompts ? 0 : RA_ASK_EACH) | RA_CHANGED_ONLY |
                          RA_ONE_MORE);
    if (otherDoc && cur) selectTabEx(nullptr, cur, SEL_NESTED_OK | SEL_TEST_ONLY, nullptr);
    return result;
}

int TQVLMWForm::reloadFile(fileinfoclass *doc, unsigned flags)
{
    if (!doc) return RELOAD_NO_DOCUMENT;
    if (!doc->canReload()) {
        KyTaskDialogMBW(this, u"This document cannot be reloaded.", u"Quorvale: Can't Reload",
                        MB_ICONWARNING | MB_SETFOREGROUND, u"Can't reload document.", nullptr);
        return RELOAD_REFUSED;
    }
    if (doc->isWBSource()) {
        setStatusBarTextEx(u"Reloading/refreshing source from the integrated web browser.", 0);
        WBRefreshBtnClick();
        return RELOAD_BROWSER_SOURCE;
    }
    if (doc->editDocument && doc->editDocument->isModified()) {
        selectTabEx(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN | SEL_TEST_ONLY, nullptr);
        StrStore text(u"Lose changes and reload ");
        text << displayName(doc) << u"?";
        KyTDInfo info;
        info.setFooterWarning(u"The changes will be lost if the document is reloaded.", 0);
        info.flags |= KyTDInfo::RELOAD_BUTTONS | ((flags & RELOAD_OFFER_CANCEL) ? 0 : KyTDInfo::NO_CANCEL);
        const int r = KyTaskDialogMBW(this, text, u"Quorvale: Reload Document?", MB_ICONQUESTION | MB_SETFOREGROUND,
                                      u"Reload document?", &info);
        if (r == IDCANCEL && (flags & RELOAD_OFFER_CANCEL)) return RELOAD_CANCELED;
        if (r != IDCUSTOMBUTTON) return RELOAD_DECLINED;
    }
    const bool hadResults = doc->getInteger3(kHasResults) != 0;
    const int r = [doc] {
        // The whole text goes and comes back: the editors' listeners hear of
        // it once the new text is in, without the widget layer converting
        // both texts to UTF-16 for its accessibility events on the way.
        const KyQuietChanges quiet(doc->editDocument ? &doc->editDocument->editor() : nullptr);
        return doc->reload();
    }();
    if (r < 0) {
        StrStore text(u"Error reloading ");
        text << displayName(doc) << u".";
        text << (r == -2 ? u" Could not reload from the web."
                         : u" The document may have been renamed, deleted, or moved.");
        displayMessage(text.c_str(), u"Quorvale: Error", DM_ERROR, u"Can't reload document.");
        return RELOAD_FAILED;
    }
    if (doc == getActiveFileInfoClassPtr()) {
        KyEditDocument *e = doc->editDocument;
        updateStatusBar(SB_SAVED_STATE, (!e || !e->isModified()) ? 1 : 0, (e && e->isReadOnly()) ? 1 : 0);
    }
    if (hadResults && prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_VALIDATE_ON_RELOAD))
        ValidateIt(nullptr, doc, -1, VAL_GIVEN | ((flags & RELOAD_NO_SELECT) ? VAL_OTHER_DOCUMENT : 0));
    // The browser shows the text that came from disk, not the one it had.
    WBAfterReload(doc);
    StrStore text(u"Reloaded "), cp;
    text << displayName(doc) << doc->getSourceCodePageString(cp, 11);
    setStatusBarTextEx(text.c_str(), ST_NOTICE);
    updateCaption(nullptr, nullptr);
    return RELOADED;
}

void TQVLMWForm::FileReloadAllWork(unsigned f)
{
    if (!ready() || isShuttingDown()) return;
    fileinfoclass *cur = getActiveFileInfoClassPtr();
    reloadAllActive = true;
    int64_t n = 0;
    bool canceled = false;
    // The selection's own check asks (Cancel and No Prompts offered) or, with
    // the test-only bit, leaves the asking to reloadFile here.  The selection
    // runs in full also for the tab already selected, so that its document is
    // asked about too.
    constexpr unsigned kAskEach = 0x608004, kNoPrompting = 0x7;
    unsigned c = ((f & RA_CHANGED_ONLY) && (f & RA_ASK_EACH)) ? kAskEach : kNoPrompting;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t k = 0; k < docs.size() && !isShuttingDown(); ++k) {
        fileinfoclass *d = docs.at(k);
        if (!d || !d->canReload()) continue;
        if (f & RA_CHANGED_ONLY) {
            if (d->hasFileTimeChangedEx(0) != 1) continue;
            d->lastFileCheckTick = 0; // the selection's check below looks again
        }
        unsigned st = 0;
        selectTabWithIndexEx(nullptr, int(k), c, &st);
        if (c & SEL_TEST_ONLY) {
            const int r = reloadFile(d, RELOAD_OFFER_CANCEL);
            if (r == RELOADED) ++n;
            if (r == RELOAD_CANCELED) {
                canceled = true;
                break;
            }
        } else {
            if (st & CHKS_CANCELED) {
                canceled = true;
                break;
            }
            if (st & CHKS_NO_PROMPTS) c |= SEL_TEST_ONLY;
            if (st & CHKS_RELOADED) ++n;
        }
    }
    reloadAllActive = false;
    if (!(f & RA_NO_RESELECT) && cur && fileinfoclass::getFileInfoClassIndex(getCurrentTabControl(), cur) >= 0)
        selectTabEx(nullptr, cur, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN, nullptr);
    if (f & RA_ONE_MORE) ++n;
    StrStore text;
    text << uint64_t(n) << StrStore::pluralize(u" document", n) << u" reloaded.";
    if (canceled) text << u" Operation canceled by user.";
    setStatusBarTextEx(text.c_str(), ST_NOTICE);
}

void TQVLMWForm::FileReloadClick()
{
    if (!ready()) return;
    reloadFile(getActiveFileInfoClassPtr(), RELOAD_OFFER_CANCEL);
}

void TQVLMWForm::FileReloadAllClick() { FileReloadAllWork(0); }
