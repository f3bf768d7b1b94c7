// The Search menu's commands over KySearchHost.  A find in all documents
// keeps the document it started from and the matches so far: it walks the
// tabs in order, each searched from its start, and returns to its start
// after the last one.
#include "mainwindow/controllers/KySearchController.h"
#include "documents/KyDocuments.h"

#include <QApplication>

#include <algorithm>
#include <tuple>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/tips/KyTips.h"
#include "base/settings/KyRegistryExW.h"
#include "base/strings/IntStoreW.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditTools.h"
#include "editor/search/KyMatchingTag.h"
#include "editor/search/KySearchDialog.h"

namespace {

// Find and replace histories have a key each, so either can be saved or cleared without touching
// the other.
constexpr const char16_t *kSearchStringsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\SearchStrings";
constexpr const char16_t *kReplaceStringsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReplaceStrings";
constexpr uint32_t CONFIG40_SEARCH_CONTINUES = KySearchController::CONFIG40_SEARCH_CONTINUES;
constexpr uint32_t IFACE3_CONTINUE_MESSAGES = KySearchController::IFACE3_CONTINUE_MESSAGES;
constexpr uint32_t IFACE4_EXCLUDE_WB_SOURCE = KySearchController::IFACE4_EXCLUDE_WB_SOURCE;
constexpr unsigned POSITION_APPLIED = 0x1 | 0x2; // Position bits set with the stored options
// Written into the stored text as its count; it must equal the number of values storeDialogOptions
// appends.
constexpr int kStoredOptionCount = 5;

bool ready() { return prg && prg->vol.firstIdle.load(); }

// Compares addresses only and never reads through doc, so it may be asked about a document that
// has been closed and destroyed in the meantime.
bool isOpen(const fileinfoclass *doc)
{
    for (uint64_t i = 0; prg && i < prg->vol.openDocuments.size(); ++i)
        if (prg->vol.openDocuments.at(i) == doc) return true;
    return false;
}

bool searchContinues() { return prg && prg->config && (prg->config->Flags40 & CONFIG40_SEARCH_CONTINUES); }

// The member pointer picks the flag word, so one helper serves Flags3 and Flags4. Missing program
// state or interface settings read as a flag that is off.
bool ifaceFlag(uint32_t interfaceclass::*word, uint32_t bit) { return prg && prg->iface && (prg->iface->*word & bit); }

// The stored options in the integer-list text form ("1,5,direction,start,bounds,options,width,").
void storeDialogOptions(const KySearch::DlgOptions &o)
{
    if (!prg || !prg->iface) return;
    QString s = QStringLiteral("1,%1,").arg(kStoredOptionCount);
    // The order is a contract with dialogOptions, which reads the values back by index. The values
    // 0, 1, 0, 3 and 400 are stored as "1,5,0,1,0,3,400,", with the trailing comma.
    for (int64_t v : {int64_t(o.Direction), int64_t(o.Start), int64_t(o.ReplaceAllBounds), int64_t(o.Options),
                      int64_t(o.findDialogWidth)})
        s += QString::number(v) + u',';
    prg->iface->EditorSearchDlgOptions = s;
}

// Expects n to be zero or more, since it is converted to an unsigned number for the text.
QString pluralCount(int64_t n, const char16_t *word, const char16_t *rest)
{
    StrStore s;
    s << uint64_t(n) << StrStore::pluralize(word, n) << rest;
    return QString::fromUtf16(s.c_str(), qsizetype(s.length()));
}

} // namespace

KySearchController::KySearchController(KySearchHost &host) : m_host(host) {}

KySearchController::~KySearchController() = default;

// Built on first use from the stored text and the registry, then the same object for the
// controller's life. References handed out stay valid.
KySearch::DlgOptions &KySearchController::dialogOptions()
{
    if (m_options) return *m_options;
    // Must be assigned before loadHistories runs below: that method calls dialogOptions again and
    // would recurse without end if m_options were still empty.
    m_options = std::make_unique<KySearch::DlgOptions>();
    KySearch::DlgOptions &o = *m_options;
    if (prg && prg->iface) {
        StrStoreEx stored;
        stored << prg->iface->EditorSearchDlgOptions;
        IntStoreW values;
        // Four values are required and the fifth, the dialog width, is optional. A shorter or
        // missing text leaves the defaults of DlgOptions.
        if (stored.setIntStoreFromString(values) >= 4) {
            // An unexpected number is not taken over: whatever is not DIR_BACKWARD counts as
            // forward. Start and bounds below fall back in the same way.
            o.Direction = values[0] == KySearch::DIR_BACKWARD ? KySearch::DIR_BACKWARD : KySearch::DIR_FORWARD;
            o.Start = values[1] == KySearch::START_TEXT ? KySearch::START_TEXT : KySearch::START_CARET;
            o.ReplaceAllBounds = values[2] == KySearch::BOUNDS_SELECTION ? KySearch::BOUNDS_SELECTION
                                                                         : KySearch::BOUNDS_ALL_TEXT;
            // Keeps the low five bits and drops the rest: a stored 35 (0x23) becomes 3.
            o.Options = unsigned(values[3]) & 0x1F;
            if (values.size() > 4) o.findDialogWidth = values[4];
        }
        o.Position |= POSITION_APPLIED;
    }
    loadHistories();
    return o;
}

// One search state for each of the two views of a document, created on demand. An index other than
// 1, a view the host does not know included, falls to slot 0, so the result is always usable.
KySearch::ViewSearch &KySearchController::viewSearch(KyEditView *view)
{
    const int i = m_host.documentViewIndex(view) == 1 ? 1 : 0;
    if (!m_viewSearch[i]) m_viewSearch[i] = std::make_unique<KySearch::ViewSearch>();
    return *m_viewSearch[i];
}

void KySearchController::loadHistories()
{
    KySearch::DlgOptions &o = dialogOptions();
    // Leaves HISTORIES_LOADED unset when there is no registry, and saveHistories then writes
    // nothing.
    if (!prg || !prg->registry()) return;
    for (auto [key, list] : {std::pair{kSearchStringsKey, &o.Searches}, std::pair{kReplaceStringsKey, &o.Replaces}}) {
        StringArrayStore stored;
        stored.readFromRegistry(prg->registry(), KyReg::Root::CurrentUser, key, KySearch::DlgOptions::kHistoryLimit, 0);
        // LOAD_CLEAR replaces the list, so loading again does not double the entries.
        stored.loadIntoTStringObject(list, StringArrayStore::LOAD_CLEAR);
    }
    m_flags |= HISTORIES_LOADED;
}

void KySearchController::saveHistories(unsigned flags)
{
    // Refusing to save before a load protects the stored histories from being overwritten by lists
    // that were never filled.
    if (!(m_flags & HISTORIES_LOADED) || !m_options || !prg || !prg->registry()) return;
    const KySearch::DlgOptions &o = *m_options;
    for (auto [bit, key, list] : {std::tuple{SAVE_FIND_HISTORY, kSearchStringsKey, &o.Searches},
                                  std::tuple{SAVE_REPLACE_HISTORY, kReplaceStringsKey, &o.Replaces}}) {
        // The caller's flags choose the lists; a plain find leaves the stored replace strings
        // alone.
        if (!(flags & bit)) continue;
        StringArrayStore stored;
        stored.setArray(*list);
        stored.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, key, KySearch::DlgOptions::kHistoryLimit, 0);
    }
}

// Carries the search of one view over to the document's other view, so that a repeated find there
// goes on with the same text and options.
void KySearchController::syncSearchArgs(KyEditView *view)
{
    const int i = m_host.documentViewIndex(view);
    // A negative index means the view is not one of the document's two, and there is no partner to
    // copy to.
    if (i < 0) return;
    const KySearch::ViewSearch &from = viewSearch(view);
    // 1 - i turns 0 into 1 and 1 into 0.
    KySearch::ViewSearch &to = viewSearch(m_host.documentView(1 - i));
    // A differing start position alone does not cause a copy. Once one of these four differs, the
    // whole argument set is copied, start and find or replace state included.
    if (from.args.search != to.args.search || from.args.replace != to.args.replace ||
        from.args.options != to.args.options || from.args.direction != to.args.direction) {
        to.args = from.args;
        to.state = from.state;
    }
}

// Code 1 is the one that shows the box; other codes are ignored. The quoted text comes from the
// view's own arguments, so the box must be shown before another search changes them.
void KySearchController::displayNotFound(KyEditView *view, int code)
{
    if (code != 1 || !view) return;
    const QString text = toQString(u"Search string '") + viewSearch(view).args.search + toQString(u"' not found");
    m_host.displayMessage(fromQString(text).c_str(), u"Quorvale: Not Found",
                          KyWindowHost::BOX_INFO | KyWindowHost::BOX_LITERAL_BACKSLASH_N, u"Search string not found.");
}

void KySearchController::showStopped(const QString &message)
{
    m_host.displayMessage(fromQString(message).c_str(), u"Quorvale: Search Stopped", KyWindowHost::BOX_ERROR,
                          u"The search was stopped.");
}

int KySearchController::runDialog(const QString &caption, bool replace, KyEditView *view)
{
    KySearch::DlgOptions &options = dialogOptions();
    // The dialog works directly on the shared options and on this view's search state, so callers
    // read its outcome from those after the return.
    const int result = KySearch::execDialog(m_host.dialogParent(), caption, replace, view, options, viewSearch(view),
                                            [this](const QString &m) { showStopped(m); });
    // Stored whatever the result, so options and search strings survive a cancelled dialog too.
    storeDialogOptions(options);
    saveHistories(replace ? SAVE_FIND_HISTORY | SAVE_REPLACE_HISTORY : SAVE_FIND_HISTORY);
    return result;
}

// A box with the check box "View 'Open Documents' window ..." while that
// window is hidden; ticking it shows the window.
bool KySearchController::askToShowOpenDocuments(const char16_t *text, const char16_t *caption,
                                                const char16_t *instruction, const char16_t *verify)
{
    KyTDInfo info;
    // Read before the box is shown: with the window already visible there is nothing to offer and
    // the check box is left out.
    const bool listShown = ifaceFlag(&interfaceclass::Flags3, interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW);
    if (!listShown) info.verifyText = new StrStore(verify);
    KyTaskDialogMBW(m_host.dialogParent(), text, caption, MB_ICONINFORMATION, instruction, &info);
    if (listShown || !info.verifyState || !prg || !prg->iface) return false;
    // Toggling can only switch the window on here, because the line above returned if the bit was
    // already set.
    prg->iface->Flags3 ^= interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW;
    m_host.updateOpenDocumentsWindow();
    return true;
}

// Both members go together: goToNextDocument takes either one as the sign of a running find in all
// documents.
void KySearchController::endFindInAll()
{
    m_findInAllStartDoc = nullptr;
    m_findInAllMatches = 0;
}

void KySearchController::countFind(fileinfoclass *doc)
{
    if (!doc) return;
    // A negative count means not searched yet, so -1 becomes 1, just as 0 does, and 4 becomes 5.
    // The number has to be set before setNumFinds_Done is called.
    doc->findCount = doc->findCount < 0 ? 1 : doc->findCount + 1;
    KyDocuments::setNumFinds_Done(*doc);
}

void KySearchController::documentClosing(const fileinfoclass *doc)
{
    // Forgetting the closed document keeps the end of the walk from selecting it. The match count
    // is kept, so the walk still finishes with its result box.
    if (doc && doc == m_findInAllStartDoc) m_findInAllStartDoc = nullptr;
}

// ---------------------------------------------------------------------------
// find

void KySearchController::find(bool inAllDocuments)
{
    // Null when the keyboard is not in an edit view; the command then does nothing.
    KyEditView *view = m_host.focusedEditView();
    if (!ready() || !view) return;
    KySearch::DlgOptions &options = dialogOptions();
    QString caption = toQString(u"Find Text");
    if (inAllDocuments) {
        // Counts are reset before the list is redrawn, or the rows would still show those of the
        // previous search.
        KyDocuments::reset_ResultsAux(&prg->vol.openDocuments);
        // Rows of documents the search never reaches show no old count.
        m_host.refreshOpenDocumentsList();
        if (!(m_flags & FIND_ALL_TIP_OFFERED)) {
            // Set before the tip is shown and also when there are no interface settings, so this
            // controller offers it once.
            m_flags |= FIND_ALL_TIP_OFFERED;
            if (prg->iface)
                showTipOnForm(
                    nullptr,
                    u"The 'Find in All Open Documents' command will go to the first open document and begin the "
                    u"search. It will proceed through the open documents to the last document and then stop "
                    u"searching. Search will also stop if a match is found. You can then use F3 to continue the "
                    u"search and find the next match.\n\nAfter the last document is searched, the document that was "
                    u"originally active will be selected so you end up back in the same document from where you "
                    u"started.",
                    &prg->iface->TipFlags2, interfaceclass::TipFlags2Bits::FIND_IN_ALL, KY_TIP_MODAL);
        }
        fileinfoclass *current = m_host.activeDocument();
        // Starting again from the same document keeps the matches found so far; another starting
        // document begins at zero.
        if (current != m_findInAllStartDoc) m_findInAllMatches = 0;
        // Has to be remembered before the first document is selected, which changes the active
        // one.
        m_findInAllStartDoc = current;
        m_host.selectFirstDocument();
        // The dialog must search the first document's view, not the one that had the focus. The
        // old view remains only if there is no last used one.
        view = m_host.lastEditView() ? m_host.lastEditView() : view;
        // The walk runs from each document's top towards the last tab, so the user's stored
        // direction and start are overridden.
        options.Direction = KySearch::DIR_FORWARD;
        options.Start = KySearch::START_TEXT;
        caption = toQString(u"Find in All Open Documents");
    } else {
        // An ordinary find gives up a walk still in progress; otherwise the next miss would move
        // on to another document.
        endFindInAll();
    }
    const int result = runDialog(caption, false, view);
    if (result == KySearch::RESULT_CANCELED) {
        // Cancelling ends the walk, but the first document stays selected.
        endFindInAll();
        return;
    }
    fileinfoclass *doc = m_host.activeDocument();
    if (result == KySearch::RESULT_NOT_FOUND) {
        if (m_findInAllStartDoc) {
            if (doc) {
                // Zero and not negative: the document was searched and had no match, which differs
                // from one never reached.
                doc->findCount = 0;
                KyDocuments::setNumFinds_Done(*doc);
            }
            // A miss is not reported for a single document during a walk; goToNextDocument tells
            // the user at the end.
            goToNextDocument();
        } else {
            displayNotFound(view, 1);
        }
    } else if (m_findInAllStartDoc) {
        countFind(doc);
        ++m_findInAllMatches;
    }
    syncSearchArgs(view);
}

// The command form works on the last used edit view, so the keyboard may be elsewhere; the other
// forms need a focused one. A repeat then either turns the direction round, continues the last
// find or replace, or starts a first search.
void KySearchController::findAgain(Again how)
{
    KyEditView *view = how == Again::Command ? m_host.lastEditView() : m_host.focusedEditView();
    if (!ready() || !view) return;
    KySearch::ViewSearch &state = viewSearch(view);
    KySearch::Args &args = state.args;
    bool reversed = false;
    const bool previous = how == Again::Previous;
    if (previous && args.direction == KySearch::DIR_FORWARD) {
        // The new direction stays in the view's arguments. After a forward search the first
        // Previous reverses and a second one does not, so it takes the ordinary repeat path below.
        args.direction = KySearch::DIR_BACKWARD;
        m_host.setStatusText(u"Reversing direction; now going backwards.", KyWindowHost::STATUS_NOTICE_NAVY);
        reversed = true;
    } else if (!previous && args.direction == KySearch::DIR_BACKWARD) {
        args.direction = KySearch::DIR_FORWARD;
        m_host.setStatusText(u"Reversing direction; now going forwards.", KyWindowHost::STATUS_NOTICE_NAVY);
        reversed = true;
    }
    // Without this, a search set to begin at the text's start would jump there instead of turning
    // round at the caret.
    if (reversed) args.start = KySearch::START_CARET;
    if (!reversed && state.state == KySearch::STATE_FIND) {
        const KySearch::Report r = KySearch::findNext(view, args);
        // Comes before the document changes below, so a user's stop also stops the walk.
        if (r.outcome == KySearch::Outcome::Canceled) return; // the user stopped it: no further document
        // The limit is reported and then counts as no match: a walk, or a search set to continue,
        // still goes on to the next document.
        if (r.outcome == KySearch::Outcome::LimitReached) showStopped(r.message);
        const bool found = r.outcome == KySearch::Outcome::Found;
        fileinfoclass *doc = m_host.activeDocument();
        if (m_findInAllStartDoc) {
            if (found) {
                ++m_findInAllMatches;
                countFind(doc);
            } else {
                // The document's count is passed on unchanged, since earlier matches in it may
                // already have been counted.
                if (doc) KyDocuments::setNumFinds_Done(*doc);
                goToNextDocument();
            }
        } else if (!found && searchContinues()) {
            // Outside a walk the next document is tried only if the user has switched that option
            // on.
            goToNextDocument();
        } else if (r.outcome == KySearch::Outcome::NotFound) {
            displayNotFound(view, 1); // as the Find dialog says it
        }
        return;
    }
    if (!reversed && state.state == KySearch::STATE_REPLACE) {
        const KySearch::Report r = KySearch::replaceNext(view, args);
        if (r.outcome == KySearch::Outcome::Canceled) return;
        // Anything but a replacement moves on, a reached limit included. The not-found box is left
        // for searches that stay in one document.
        if (r.outcome != KySearch::Outcome::Found && (m_findInAllStartDoc || searchContinues()))
            goToNextDocument();
        else if (r.outcome == KySearch::Outcome::NotFound)
            displayNotFound(view, 1);
        return;
    }
    // Past this point come reversed searches, whatever their state, and views where nothing has
    // been searched yet.
    if (!reversed && state.state != KySearch::STATE_NONE) return;
    if (args.search.isEmpty()) {
        find(false); // nothing searched yet: the dialog asks
        return;
    }
    // The search runs on a constant copy, so the view's stored arguments stay as they are.
    const KySearch::Args copy = args;
    const KySearch::Report r = KySearch::findNext(view, copy);
    // The next repeat then takes the find branch above. A reversed search that was in the replace
    // state also becomes a plain find here, and later repeats no longer replace.
    if (r.outcome == KySearch::Outcome::Found)
        state.state = KySearch::STATE_FIND;
    else if (r.outcome == KySearch::Outcome::NotFound)
        displayNotFound(view, 1);
}

// Called after a document without a match. It moves one tab on, or at the last visible tab closes
// the walk, or offers to begin again at the first document.
void KySearchController::goToNextDocument()
{
    if (!m_host.hasTabs()) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return;
    }
    // A negative answer, when no tab is visible, is raised to 0, so the comparison below treats
    // tab 0 as the last.
    const int last = std::max(m_host.lastVisibleTab(), 0);
    const int current = m_host.currentTab();
    if (current < last) {
        if (ready()) {
            // With three visible tabs the walk goes from 0 to 1 and from 1 to 2; at 2 the test
            // above fails and the end is handled below.
            m_host.selectTab(current + 1 >= m_host.tabCount() ? 0 : current + 1, true);
            // Must follow the tab change, because it moves the caret of whichever view was used
            // last.
            searchFromTheTop();
            // The search is handed to the command and not run here. If it misses again, findAgain
            // comes back to this method for the tab after.
            prg->vol.addCommand(u"-SearchNext", 0);
        }
        return;
    }
    // Either sign is enough: if the starting document was closed on the way, the matches alone
    // still bring up the closing message.
    if (m_findInAllStartDoc || m_findInAllMatches) {
        m_host.refreshOpenDocumentsList();
        if (m_findInAllMatches)
            askToShowOpenDocuments(u"", u"Quorvale: Find in All",
                                   u"Find in all open documents is complete (the last document was searched).",
                                   u"View 'Open Documents' window with find counts");
        else
            m_host.displayMessage(u"", u"Quorvale: Find in All", KyWindowHost::BOX_INFO,
                                  u"Search string not found in any document.");
        // The start document is read here, so it has to be selected before endFindInAll clears it.
        if (m_findInAllStartDoc) m_host.selectDocument(m_findInAllStartDoc, true);
        endFindInAll();
        return;
    }
    if (!searchContinues()) return;
    // The first visible tab is also the last one, so there is no other document to continue in.
    if (current == m_host.firstVisibleTab()) return;
    if (m_host.displayMessage(u"", u"Quorvale: Continue Searching?", KyWindowHost::BOX_QUESTION,
                              u"Go to first document and continue searching?") == IDYES) {
        m_host.selectFirstDocument();
        searchFromTheTop();
        prg->vol.addCommand(u"-SearchNext", 0);
    }
}

void KySearchController::searchFromTheTop()
{
    // 0UL and not 0: a plain zero also converts to a pointer and would leave the SendScintilla
    // overloads ambiguous.
    if (KyEditView *view = m_host.lastEditView()) view->SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
}

void KySearchController::SearchFindMatchingTagClick()
{
    if (KyEditView *view = m_host.focusedEditView()) KyMatchingTag::run(m_host.editorWindow(), view);
}

// ---------------------------------------------------------------------------
// replace

void KySearchController::SearchReplaceClick()
{
    if (!ready()) return;
    QObject *control = m_host.focusedEditView();
    // The check receives the control by name and may change it, so the view is cast from it only
    // afterwards.
    if (!control || !KyEditTools::checkEditNotReadOnly2(m_host.editorWindow(), control, 0)) return;
    // The target may have become the last used view.
    auto *view = qobject_cast<KyEditView *>(control);
    if (!view) return;
    const int result = runDialog(toQString(u"Replace Text"), true, view);
    if (result == KySearch::RESULT_CANCELED) {
        m_host.setStatusText(u"Replace canceled.", 0); // a plain note: nothing went wrong
        return;
    }
    if (result == KySearch::RESULT_NOT_FOUND) {
        displayNotFound(view, 1);
        return;
    }
    syncSearchArgs(view);
    const int64_t n = dialogOptions().LastNumberOfReplacements;
    // A negative number means there is no count to report. Zero goes to the status line only,
    // while actual replacements get a box.
    if (n < 0) return;
    const QString text = pluralCount(n, u" replacement", u" made.");
    if (n > 0)
        m_host.displayMessage(fromQString(text).c_str(), u"Quorvale: Replace Results", KyWindowHost::BOX_INFO,
                              u"Replace results.");
    else
        m_host.setStatusText(fromQString(text).c_str(), 0);
}

// Shows the summary of the last run that was not cancelled; a cancelled run leaves the earlier
// summary in place.
void KySearchController::ViewLastReplaceAllOpenResultsClick()
{
    if (!m_lastReplaceAllOpenResults.isEmpty())
        m_host.displayMessage(m_lastReplaceAllOpenResults.c_str(), u"Quorvale: Replace Results",
                              KyWindowHost::BOX_INFO | KyWindowHost::BOX_NO_STATUS, u"Replace results.");
    else
        m_host.displayMessage(u"", u"Quorvale: Not Available", KyWindowHost::BOX_INFO, u"No results available.");
}

void KySearchController::SearchReplaceAllOpenClick()
{
    if (!ready() || !m_host.lastEditView() || !m_host.hasTabs()) return;
    m_host.setStatusText(u"Note: Replacing in all open documents.", KyWindowHost::STATUS_NOTICE);
    KyDocuments::reset_ResultsAux(&prg->vol.openDocuments);
    m_host.refreshOpenDocumentsList(); // rows of skipped documents show no old count
    // Taken once, before the loop, and used again for the totals in the summary.
    const int n = m_host.tabCount();
    // Remembered because the loop selects every tab in turn; the last line of the method goes back
    // to it.
    fileinfoclass *remembered = m_host.activeDocument();
    KySearch::DlgOptions &options = dialogOptions();
    const bool excludeSource = ifaceFlag(&interfaceclass::Flags4, IFACE4_EXCLUDE_WB_SOURCE);
    bool dialogShown = false, canceled = false;
    KySearch::Args later;
    uint64_t total = 0, visited = 0, with = 0;
    for (int i = 0; i < n; ++i) {
        m_host.selectTab(i, false);
        fileinfoclass *doc = m_host.activeDocument();
        KyEditView *view = m_host.lastEditView();
        // Skipped documents are not counted as visited, though they remain among the open
        // documents of the summary.
        if (!doc || !view || (excludeSource && doc->isWBSource())) continue;
        options.ReplaceAllBounds = KySearch::BOUNDS_ALL_TEXT;
        options.Direction = KySearch::DIR_FORWARD;
        options.Start = KySearch::START_TEXT;
        int64_t count = 0;
        if (!dialogShown) {
            // The dialog comes up at the first document not skipped; every later
            // document gets exactly what it used (an empty replace text too).
            dialogShown = true;
            const int result = runDialog(toQString(u"Replace in All Open Documents"), true, view);
            canceled = result == KySearch::RESULT_CANCELED;
            count = options.LastNumberOfReplacements;
            // Read back from the view the dialog worked on. Direction and start are then forced,
            // so later documents are replaced in full even if the user chose otherwise in the
            // dialog.
            later = viewSearch(view).args;
            later.direction = KySearch::DIR_FORWARD;
            later.start = KySearch::START_TEXT;
        } else {
            const KySearch::Report r = KySearch::replaceAll(view, later, KySearch::BOUNDS_ALL_TEXT);
            // Reaching the limit is shown but does not end the run; what was replaced up to then
            // is counted below.
            if (r.outcome == KySearch::Outcome::LimitReached) showStopped(r.message);
            canceled = r.outcome == KySearch::Outcome::Canceled;
            count = r.count;
            viewSearch(view).replacements = r.count;
        }
        // Leaves before the bookkeeping, so the document where the user cancelled gets no count,
        // and the summary below is left out as well.
        if (canceled) {
            m_host.setStatusText(u"Replace in all open documents canceled.", KyWindowHost::STATUS_NOTICE);
            break;
        }
        KyDocuments::setNumReplacements(*doc, int(count));
        if (count != 0) {
            // A document without replacements is not marked as changed.
            m_host.markChanged(doc);
            ++with;
        }
        StrStore name;
        doc->getFileName(name, fileinfoclass::NAME_SHORT | fileinfoclass::NAME_NO_STARS);
        const QString perDocument = pluralCount(count, u" replacement", u" made in \"") +
                                    QString::fromUtf16(name.c_str(), qsizetype(name.length())) + toQString(u"\".");
        m_host.setStatusText(fromQString(perDocument).c_str(), KyWindowHost::STATUS_NOTICE);
        // The total is unsigned, so a count of -1 is raised to 0; added directly it would wrap to
        // a huge number.
        total += uint64_t(std::max<int64_t>(count, 0));
        ++visited;
        // Read again for each document, so clearing the check box in one message silences the ones
        // after it.
        if (ifaceFlag(&interfaceclass::Flags3, IFACE3_CONTINUE_MESSAGES)) {
            KyTDInfo info;
            info.verifyText = new StrStore(u"Show these continue/result messages");
            info.flags |= KyTDInfo::VERIFY_CHECKED;
            int answer = IDYES;
            // Only a document before the last tab has a question to ask; the last one just
            // reports, and answer keeps its IDYES.
            if (i < n - 1)
                answer = KyTaskDialogMBW(
                    m_host.dialogParent(),
                    fromQString(perDocument + toQString(u"\n\nContinue to next document?")).c_str(),
                    u"Quorvale: Continue to Next Document?", MB_YESNO | MB_ICONQUESTION, u"Continue to next document?",
                    &info);
            else
                KyTaskDialogMBW(m_host.dialogParent(), fromQString(perDocument).c_str(),
                                u"Quorvale: Last Document Replace Results", MB_ICONINFORMATION,
                                u"Last document replace results...", &info);
            if (!info.verifyState) prg->iface->Flags3 &= ~IFACE3_CONTINUE_MESSAGES;
            // Answering No ends the loop without setting canceled, so the summary for the
            // documents done so far still appears.
            if (answer != IDYES) break;
        }
    }
    if (!canceled) {
        m_host.refreshOpenDocumentsList();
        auto line = [](uint64_t count, const char16_t *word, const char16_t *rest) {
            StrStore s;
            s << count << StrStore::pluralize(word, int64_t(count)) << rest;
            return QString::fromUtf16(s.c_str(), qsizetype(s.length()));
        };
        // Covers every tab, skipped ones included. With 5 tabs, 1 skipped and 2 changed, the
        // summary says 5 open, 4 visited, 2 with replacements and 3 with none.
        const uint64_t documents = uint64_t(n);
        const QString summary = line(documents, u" open document", u"") + u'\n' +
                                line(visited, u" visited document", u"") + u'\n' +
                                line(with, u" document", u" with replacements") + u'\n' +
                                line(documents - with, u" document", u" with no replacements") + u'\n' +
                                line(total, u" total replacement", u"");
        // Stored before the box is shown, so the command that shows the last results has them from
        // then on.
        m_lastReplaceAllOpenResults = StrStore(summary);
        askToShowOpenDocuments(fromQString(summary).c_str(), u"Quorvale: Replace Results",
                               u"The replace results are...", u"View 'Open Documents' window with replacement counts");
    }
    // Also done after a cancel. The document may have gone while the boxes were open, so it is
    // looked up among the open ones before it is used.
    if (remembered && isOpen(remembered)) m_host.selectDocument(remembered, false);
}

// ---------------------------------------------------------------------------
// options and histories

void KySearchController::SearchSearchContinuesClick()
{
    if (prg && prg->config) prg->config->Flags40 ^= CONFIG40_SEARCH_CONTINUES;
    // The mark is read back from the setting and not assumed from the click; without a
    // configuration it is simply off.
    m_host.setMenuChecked("SearchSearchContinues", searchContinues());
}

void KySearchController::SearchDisplayContinueMessageClick()
{
    if (prg && prg->iface) prg->iface->Flags3 ^= IFACE3_CONTINUE_MESSAGES;
    m_host.setMenuChecked("SearchDisplayContinueMessage", ifaceFlag(&interfaceclass::Flags3, IFACE3_CONTINUE_MESSAGES));
}

void KySearchController::SearchExcludeWBSourceClick()
{
    if (prg && prg->iface) prg->iface->Flags4 ^= IFACE4_EXCLUDE_WB_SOURCE;
    m_host.setMenuChecked("SearchExcludeWBSource", ifaceFlag(&interfaceclass::Flags4, IFACE4_EXCLUDE_WB_SOURCE));
}

// Refreshes the options submenu's marks too, so they are current as soon as the Search menu opens.
void KySearchController::Search1Popup()
{
    m_host.setMenuChecked("SearchSearchContinues", searchContinues());
    SearchReplaceIInAllOptionsPopup();
}

void KySearchController::SearchReplaceIInAllOptionsPopup()
{
    m_host.setMenuChecked("SearchDisplayContinueMessage", ifaceFlag(&interfaceclass::Flags3, IFACE3_CONTINUE_MESSAGES));
    m_host.setMenuChecked("SearchExcludeWBSource", ifaceFlag(&interfaceclass::Flags4, IFACE4_EXCLUDE_WB_SOURCE));
}

void KySearchController::ClearFindReplaceHistoryClick()
{
    // Fetching the options also loads the histories, without which saveHistories would refuse to
    // write the emptied lists.
    KySearch::DlgOptions &options = dialogOptions();
    bool cleared = false;
    if (m_host.displayMessage(u"", u"Quorvale: Clear Find History?", KyWindowHost::BOX_QUESTION,
                              u"Clear the find history strings?") == IDYES) {
        options.Searches.clear();
        // Writes the now empty list to the registry at once; the replace strings are not touched
        // by this flag.
        saveHistories(SAVE_FIND_HISTORY);
        m_host.setStatusText(u"Cleared find history.", KyWindowHost::STATUS_NOTICE);
        cleared = true;
    }
    // Asked whatever the first answer was, so either history can be cleared alone.
    if (m_host.displayMessage(u"", u"Quorvale: Clear Replace History?", KyWindowHost::BOX_QUESTION,
                              u"Clear the replace history strings?") == IDYES) {
        options.Replaces.clear();
        saveHistories(SAVE_REPLACE_HISTORY);
        m_host.setStatusText(u"Cleared replace history.", KyWindowHost::STATUS_NOTICE);
        cleared = true;
    }
    // Appears only when both questions were declined.
    if (!cleared) m_host.setStatusText(u"Nothing cleared.", KyWindowHost::STATUS_NOTICE_NAVY);
}
