// The documents controller: documents changed or deleted on disk by other
// programs.  When to look (a tab is selected, the window is activated, a
// modified document is closed), whom to ask and in which order, and
// reloading one document or all of them; the comparison itself and the
// reload belong to the document record.  The activation's check costs one
// stat per document; only saving hashes.  Also the commands on a document's
// location.
#include "documents/KyDocuments.h"
#include "mainwindow/controllers/KyDocumentsController.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QTabBar>
#include <QUrl>

#include <algorithm>
#include <vector>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/helpers/PathProcessorW.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocumentFiles.h"
#include "editor/edittools/KyQuietChanges.h"

namespace {

// The commands wait for the first idle pass (the window is built and shown).
bool ready() { return prg && prg->vol.firstIdle.load(); }

} // namespace

// ---------------------------------------------------------------------------
// outside changes

namespace {

// DocChangeAction values.
constexpr int32_t kAskOnChange = 1, kReloadOnChange = 2;
// The document record's answer whether it holds a result.
constexpr int kHasResults = 3;

// The buttons of the reload question after Yes and No, in the order they are added.
enum class ReloadAnswer { Yes, No, ReloadAll, NoPrompts, Cancel };

StrStore displayName(const fileinfoclass *doc)
{
    StrStore name;
    KyDocuments::getFileName2(*doc, name, fileinfoclass::NAME_FILE);
    return name;
}

} // namespace

void KyDocumentsController::warnDocumentGone(fileinfoclass *doc)
{
    StrStore text(u"Warning! Document ");
    text << displayName(doc)
         << u" appears to no longer exist.\n\nIt may have been deleted, renamed, moved.\n\nIf this is a document on a "
            u"networked drive then the network connection may have failed.";
    KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Warning", MB_ICONWARNING | MB_SETFOREGROUND,
                    u"Warning! Document gone.", nullptr);
}

// The outside change is taken as seen: the file's present time, size and
// hash become the ones compared against, so neither the next check nor the
// next save reports it again.
void KyDocumentsController::acknowledgeFileChange(fileinfoclass *doc)
{
    KyDocuments::setFileTime(*doc, doc->rawFileName.c_str());
    KyDocumentFiles::hashFile(doc->rawFileName, doc->fileHash);
}

int KyDocumentsController::askReload(fileinfoclass *doc, unsigned flags)
{
    StrStore text(u"Document ");
    text << displayName(doc) << u" has changed on disk. Reload?";
    KyTDInfo info;
    // All answers are the question's own buttons, in this order, so that Yes
    // comes first and is the default: Enter never reloads every document.
    std::vector<ReloadAnswer> customs;
    auto add = [&](const char16_t *caption, ReloadAnswer answer) {
        info.addButton_Custom(caption);
        customs.push_back(answer);
    };
    add(u"&Yes", ReloadAnswer::Yes);
    add(u"&No", ReloadAnswer::No);
    if ((flags & (CHK_OFFER_RELOAD_ALL | CHK_RELOAD_ALL_HERE)) && !(flags & CHK_ALL_DOCUMENTS))
        add(u"Reload &All", ReloadAnswer::ReloadAll);
    if (flags & CHK_OFFER_NO_PROMPTS) add(u"Reload All (No &Prompts)", ReloadAnswer::NoPrompts);
    const bool offerCancel = flags & (CHK_OFFER_CANCEL | CHK_ALL_DOCUMENTS);
    info.flags |= KyTDInfo::REMOVE_OK | (offerCancel ? KyTDInfo::ADD_CANCEL : KyTDInfo::ESCAPE_CLOSES);
    info.defaultButton = IDCUSTOMBUTTON;
    const int r = KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Reload Document?",
                                  MB_ICONQUESTION | MB_SETFOREGROUND, u"Reload document?", &info);
    if (r >= IDCUSTOMBUTTON && size_t(r - IDCUSTOMBUTTON) < customs.size())
        return int(customs[size_t(r - IDCUSTOMBUTTON)]);
    // Escape on a question without Cancel is its No.
    if (r == IDCANCEL && offerCancel) return int(ReloadAnswer::Cancel);
    return int(ReloadAnswer::No);
}

int KyDocumentsController::checkForFileTimeChange(unsigned flags, unsigned *status)
{
    if (m_host.isShuttingDown()) return CHK_SHUTTING_DOWN;
    fileinfoclass *cur = m_host.activeDocument();
    fileinfoclass *doc = nullptr;
    const interfaceclass *i = prg->iface;
    if ((flags & CHK_ALL_DOCUMENTS) && i && (i->Flags5 & interfaceclass::Flags5Bits::ON_FOCUS_CHECK_ALL)) {
        const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
        int last = 0;
        for (uint64_t k = 0; k < docs.size() && !doc; ++k) {
            fileinfoclass *d = docs.at(k);
            last = d ? KyDocuments::hasFileTimeChangedEx(*d, fileinfoclass::CHANGE_FORGET_MISSING) : 0;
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
        const int e = KyDocuments::hasFileTimeChangedEx(*doc, fileinfoclass::CHANGE_FORGET_MISSING);
        if (e == 2) warnDocumentGone(doc);
        if (e != 1) return CHK_NOTHING;
    }
    if (flags & CHK_TEST_ONLY) return CHK_CHANGED;

    unsigned st = status ? *status : 0;
    bool reload = false, otherDoc = false, reloadAllChosen = false, noPrompts = false, canceled = false;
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
            m_host.selectTab(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_TEST_ONLY, nullptr);
            otherDoc = true;
        }
        switch (ReloadAnswer(askReload(doc, flags))) {
        case ReloadAnswer::Cancel: canceled = true; break;
        case ReloadAnswer::Yes: reload = true; break;
        case ReloadAnswer::ReloadAll:
            st |= CHKS_RELOAD;
            reload = reloadAllChosen = true;
            break;
        case ReloadAnswer::NoPrompts:
            st |= CHKS_RELOAD | CHKS_NO_PROMPTS;
            reload = reloadAllChosen = noPrompts = true;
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
    if (((flags & CHK_ALL_DOCUMENTS) && !canceled) || (reloadAllChosen && (flags & CHK_RELOAD_ALL_HERE)))
        FileReloadAllWork((otherDoc ? RA_NO_RESELECT : 0) | (noPrompts ? 0 : RA_ASK_EACH) | RA_CHANGED_ONLY |
                          RA_ONE_MORE);
    if (otherDoc && cur) m_host.selectTab(nullptr, cur, SEL_NESTED_OK | SEL_TEST_ONLY, nullptr);
    return result;
}

int KyDocumentsController::reloadFile(fileinfoclass *doc, unsigned flags)
{
    if (!doc) return RELOAD_NO_DOCUMENT;
    if (!KyDocuments::canReload(*doc)) {
        KyTaskDialogMBW(m_host.dialogParent(), u"This document cannot be reloaded.", u"Quorvale: Can't Reload",
                        MB_ICONWARNING | MB_SETFOREGROUND, u"Can't reload document.", nullptr);
        return RELOAD_REFUSED;
    }
    if (doc->isWBSource()) {
        m_host.setStatusText(u"Reloading/refreshing source from the integrated web browser.", 0);
        m_host.refreshBrowser();
        return RELOAD_BROWSER_SOURCE;
    }
    if (doc->editDocument && doc->editDocument->isModified()) {
        m_host.selectTab(nullptr, doc, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN | SEL_TEST_ONLY,
                         nullptr);
        StrStore text(u"Lose changes and reload ");
        text << displayName(doc) << u"?";
        KyTDInfo info;
        info.setFooterWarning(u"The changes will be lost if the document is reloaded.", 0);
        info.flags |= KyTDInfo::RELOAD_BUTTONS | ((flags & RELOAD_OFFER_CANCEL) ? 0 : KyTDInfo::NO_CANCEL);
        const int r = KyTaskDialogMBW(m_host.dialogParent(), text, u"Quorvale: Reload Document?",
                                      MB_ICONQUESTION | MB_SETFOREGROUND, u"Reload document?", &info);
        if (r == IDCANCEL && (flags & RELOAD_OFFER_CANCEL)) return RELOAD_CANCELED;
        if (r != IDCUSTOMBUTTON) return RELOAD_DECLINED;
    }
    const bool hadResults = KyDocuments::getInteger3(*doc, kHasResults) != 0;
    const int r = [doc] {
        // The whole text goes and comes back: the editors' listeners hear of
        // it once the new text is in, without the widget layer converting
        // both texts to UTF-16 for its accessibility events on the way.
        const KyQuietChanges quiet(doc->editDocument ? &doc->editDocument->editor() : nullptr);
        return KyDocuments::reload(*doc);
    }();
    if (r < 0) {
        StrStore text(u"Error reloading ");
        text << displayName(doc) << u".";
        text << (r == -2 ? u" Could not reload from the web."
                         : u" The document may have been renamed, deleted, or moved.");
        m_host.showMessage(text.c_str(), u"Quorvale: Error", KyWindowHost::BOX_ERROR, u"Can't reload document.",
                           nullptr);
        return RELOAD_FAILED;
    }
    if (doc == m_host.activeDocument()) {
        KyEditDocument *e = doc->editDocument;
        m_host.showSavedState(!e || !e->isModified(), e && e->isReadOnly());
    }
    if (hadResults && prg->iface && (prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::AUTO_VALIDATE_ON_RELOAD))
        m_host.validate(doc, flags & RELOAD_NO_SELECT);
    // The browser shows the text that came from disk, not the one it had.
    m_host.browserAfterReload(doc);
    StrStore text(u"Reloaded "), cp;
    text << displayName(doc) << KyDocuments::getSourceCodePageString(*doc, cp, 11);
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
    m_host.updateCaption();
    return RELOADED;
}

void KyDocumentsController::FileReloadAllWork(unsigned f)
{
    if (!ready() || m_host.isShuttingDown()) return;
    fileinfoclass *cur = m_host.activeDocument();
    m_reloadAllActive = true;
    int64_t n = 0;
    bool canceled = false;
    // The selection's own check asks (Cancel and No Prompts offered) or, with
    // the test-only bit, leaves the asking to reloadFile here.  The selection
    // runs in full also for the tab already selected, so that its document is
    // asked about too.
    constexpr unsigned kAskEach = 0x608004, kNoPrompting = 0x7;
    unsigned c = ((f & RA_CHANGED_ONLY) && (f & RA_ASK_EACH)) ? kAskEach : kNoPrompting;
    const PointerArrayManagerT<fileinfoclass> &docs = prg->vol.openDocuments;
    for (uint64_t k = 0; k < docs.size() && !m_host.isShuttingDown(); ++k) {
        fileinfoclass *d = docs.at(k);
        if (!d || !KyDocuments::canReload(*d)) continue;
        if (f & RA_CHANGED_ONLY) {
            if (KyDocuments::hasFileTimeChangedEx(*d, 0) != 1) continue;
            d->lastFileCheckTick = 0; // the selection's check below looks again
        }
        unsigned st = 0;
        m_host.selectTabWithIndex(nullptr, int(k), c, &st);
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
    m_reloadAllActive = false;
    if (!(f & RA_NO_RESELECT) && cur && fileinfoclass::getFileInfoClassIndex(m_host.currentTabControl(), cur) >= 0)
        m_host.selectTab(nullptr, cur, SEL_NESTED_OK | SEL_NO_PREVIEW | SEL_IF_SELECTED_RETURN, nullptr);
    if (f & RA_ONE_MORE) ++n;
    StrStore text;
    text << uint64_t(n) << StrStore::pluralize(u" document", n) << u" reloaded.";
    if (canceled) text << u" Operation canceled by user.";
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::FileReloadClick()
{
    if (!ready()) return;
    reloadFile(m_host.activeDocument(), RELOAD_OFFER_CANCEL);
}

// ---------------------------------------------------------------------------
// a document's location

namespace {

// getFileName: the full path or address, without the untitled placeholder.
constexpr unsigned kFullNameNoPlaceholder = 0x40A;

} // namespace

void KyDocumentsController::copyPath(fileinfoclass *doc)
{
    if (!doc) return;
    StrStore name;
    doc->getFileName(name, kFullNameNoPlaceholder);
    if (name.isEmpty()) {
        m_host.setStatusText(u"Path NOT copied. Is a full path available?",
                             KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    QGuiApplication::clipboard()->setText(toQString(name));
    m_host.setStatusText(u"Path copied.", KyWindowHost::STATUS_NOTICE);
}

void KyDocumentsController::openFileLocation(fileinfoclass *doc)
{
    if (!doc) return;
    StrStore name;
    doc->getFileName(name, kFullNameNoPlaceholder);
    if (name.isEmpty()) {
        m_host.setStatusText(u"Can't get the path. Is a full path available?",
                             KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    if (!PathProcessorW::isFileOrDir(name.c_str(), PathProcessorW::PATH_MODE)) {
        m_host.setStatusText(u"Not a local file.", KyWindowHost::STATUS_ERROR | KyWindowHost::STATUS_BEEP);
        return;
    }
    const QString path = toQString(name);
    const QString folder = path.left(std::max<qsizetype>(1, path.lastIndexOf(u'/')));
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    m_host.setStatusText(QStringLiteral("Opened \"%1\".").arg(folder).toStdU16String().c_str(),
                         KyWindowHost::STATUS_PLAIN);
}

bool KyDocumentsController::hasFileLocation(fileinfoclass *doc)
{
    StrStore name;
    if (doc) doc->getFileName(name, kFullNameNoPlaceholder);
    return doc && !name.isEmpty() && !KyDocuments::isURL(*doc);
}
