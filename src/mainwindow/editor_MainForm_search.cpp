// The Search menu: find, find next and previous, replace, find in all open
// documents (continued through the "-SearchNext" command), the options, the
// histories and Find Matching Tag.  The dialogs and the search engine are in
// src/editor/search.
#include <QApplication>
#include <QMenu>
#include <QTabBar>

#include <algorithm>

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
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditTools.h"
#include "editor/search/KyMatchingTag.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr const char16_t *kSearchStringsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\SearchStrings";
constexpr const char16_t *kReplaceStringsKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReplaceStrings";
// saveSearchReplaceStrings flags.
constexpr unsigned SAVE_FIND_HISTORY = 0x1, SAVE_REPLACE_HISTORY = 0x2;
// Setting bits.
constexpr uint32_t CONFIG_SEARCH_CONTINUES = TQVLMWForm::CONFIG40_SEARCH_CONTINUES;
constexpr uint32_t IFACE_CONTINUE_MESSAGES = TQVLMWForm::IFACE3_CONTINUE_MESSAGES;
constexpr uint32_t IFACE_EXCLUDE_WB_SOURCE = TQVLMWForm::IFACE4_EXCLUDE_WB_SOURCE;
constexpr uint32_t TIP2_FIND_IN_ALL = 0x1;       // TipFlags2
constexpr unsigned POSITION_APPLIED = 0x1 | 0x2; // Position bits set with the stored options
constexpr int kStoredOptionCount = 5;

bool ready() { return prg && prg->vol.firstIdle.load(); }

QString qs(const char16_t *s) { return QString::fromUtf16(s); }

std::u16string u16(const QString &s) { return s.toStdU16String(); }

bool isOpen(const fileinfoclass *doc)
{
    for (uint64_t i = 0; prg && i < prg->vol.openDocuments.size(); ++i)
        if (prg->vol.openDocuments.at(i) == doc) return true;
    return false;
}

bool searchContinues() { return prg && prg->config && (prg->config->Flags40 & CONFIG_SEARCH_CONTINUES); }

// The stored options in the integer-list text form ("1,5,direction,start,bounds,options,width,").
void storeDialogOptions(const KySearch::DlgOptions &o)
{
    if (!prg || !prg->iface) return;
    QString s = QStringLiteral("1,%1,").arg(kStoredOptionCount);
    for (int64_t v : {int64_t(o.Direction), int64_t(o.Start), int64_t(o.ReplaceAllBounds), int64_t(o.Options),
                      int64_t(o.findDialogWidth)})
        s += QString::number(v) + u',';
    prg->iface->EditorSearchDlgOptions = s;
}

QString pluralCount(int64_t n, const char16_t *word, const char16_t *rest)
{
    StrStore s;
    s << uint64_t(n) << StrStore::pluralize(word, n) << rest;
    return QString::fromUtf16(s.c_str(), qsizetype(s.length()));
}

} // namespace

KySearch::DlgOptions &TQVLMWForm::searchDialogOptions()
{
    if (searchOptionsRecord) return *searchOptionsRecord;
    searchOptionsRecord = std::make_shared<KySearch::DlgOptions>();
    KySearch::DlgOptions &o = *searchOptionsRecord;
    if (prg && prg->iface) {
        StrStoreEx stored;
        stored << prg->iface->EditorSearchDlgOptions;
        IntStoreW values;
        if (stored.setIntStoreFromString(values) >= 4) {
            o.Direction = values[0] == KySearch::DIR_BACKWARD ? KySearch::DIR_BACKWARD : KySearch::DIR_FORWARD;
            o.Start = values[1] == KySearch::START_TEXT ? KySearch::START_TEXT : KySearch::START_CARET;
            o.ReplaceAllBounds = values[2] == KySearch::BOUNDS_SELECTION ? KySearch::BOUNDS_SELECTION
                                                                         : KySearch::BOUNDS_ALL_TEXT;
            o.Options = unsigned(values[3]) & 0x1F;
            if (values.size() > 4) o.findDialogWidth = values[4];
        }
        o.Position |= POSITION_APPLIED;
    }
    loadSearchReplaceStrings();
    return o;
}

KySearch::ViewSearch &TQVLMWForm::viewSearch(KyEditView *view)
{
    const int i = view == LMDEdit2 ? 1 : 0;
    if (!viewSearchState[i]) viewSearchState[i] = std::make_shared<KySearch::ViewSearch>();
    return *viewSearchState[i];
}

void TQVLMWForm::loadSearchReplaceStrings()
{
    KySearch::DlgOptions &o = *searchOptionsRecord;
    if (!prg || !prg->registry()) return;
    for (auto [key, list] : {std::pair{kSearchStringsKey, &o.Searches}, std::pair{kReplaceStringsKey, &o.Replaces}}) {
        StringArrayStore stored;
        stored.readFromRegistry(prg->registry(), KyReg::Root::CurrentUser, key, KySearch::DlgOptions::kHistoryLimit, 0);
        stored.loadIntoTStringObject(list, StringArrayStore::LOAD_CLEAR);
    }
    mainFormFlags |= MF_HISTORIES_LOADED;
}

void TQVLMWForm::saveSearchReplaceStrings(unsigned flags)
{
    if (!(mainFormFlags & MF_HISTORIES_LOADED) || !searchOptionsRecord || !prg || !prg->registry()) return;
    const KySearch::DlgOptions &o = *searchOptionsRecord;
    if (flags & SAVE_FIND_HISTORY) {
        StringArrayStore list;
        list.setArray(o.Searches);
        list.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, kSearchStringsKey,
                             KySearch::DlgOptions::kHistoryLimit, 0);
    }
    if (flags & SAVE_REPLACE_HISTORY) {
        StringArrayStore list;
        list.setArray(o.Replaces);
        list.writeToRegistry(prg->registry(), KyReg::Root::CurrentUser, kReplaceStringsKey,
                             KySearch::DlgOptions::kHistoryLimit, 0);
    }
}

void TQVLMWForm::syncSearchArgs(KyEditView *view)
{
    if (view != LMDEdit1 && view != LMDEdit2) return;
    KyEditView *other = view == LMDEdit1 ? LMDEdit2 : LMDEdit1;
    const KySearch::ViewSearch &from = viewSearch(view);
    KySearch::ViewSearch &to = viewSearch(other);
    if (from.args.search != to.args.search || from.args.replace != to.args.replace ||
        from.args.options != to.args.options || from.args.direction != to.args.direction) {
        to.args = from.args;
        to.state = from.state;
    }
}

void TQVLMWForm::LMDDisplayMessage(KyEditView *view, int code)
{
    if (code != 1 || !view) return;
    const QString text = qs(u"Search string '") + viewSearch(view).args.search + qs(u"' not found");
    displayMessage(u16(text).c_str(), u"Quorvale: Not Found", DM_INFO | DM_LITERAL_BACKSLASH_N,
                   u"Search string not found.");
}

// ---------------------------------------------------------------------------
// find

void TQVLMWForm::SearchFindClick() { SearchFindClickWork(action("SearchFind")); }
void TQVLMWForm::SearchFindAllOpenClick() { SearchFindClickWork(action("SearchFindAllOpen")); }

void TQVLMWForm::SearchFindClickWork(QObject *sender)
{
    auto *view = qobject_cast<KyEditView *>(focusWidget());
    if (!ready() || !view) return;
    KySearch::DlgOptions &options = searchDialogOptions();
    const bool findInAll = sender &&
                           (sender == action("SearchFindAllOpen") || sender == action("SearchFindAllOpenBtn"));
    QString caption = qs(u"Find Text");
    if (findInAll) {
        fileinfoclass::reset_ResultsAux(&prg->vol.openDocuments);
        if (!(mainFormFlags & MF_FIND_ALL_TIP_OFFERED)) {
            mainFormFlags |= MF_FIND_ALL_TIP_OFFERED;
            if (prg->iface)
                showTipOnForm(
                    nullptr,
                    u"The 'Find in All Open Documents' command will go to the first open document and begin the "
                    u"search. It will proceed through the open documents to the last document and then stop "
                    u"searching. Search will also stop if a match is found. You can then use F3 to continue the "
                    u"search and find the next match.\n\nAfter the last document is searched, the document that was "
                    u"originally active will be selected so you end up back in the same document from where you "
                    u"started.",
                    &prg->iface->TipFlags2, TIP2_FIND_IN_ALL, KY_TIP_MODAL);
        }
        fileinfoclass *current = getActiveFileInfoClassPtr();
        if (current != findInAllStartDoc) findInAllMatches = 0;
        findInAllStartDoc = current;
        ViewFirstDocumentClick();
        view = lastEditView() ? lastEditView() : view;
        options.Direction = KySearch::DIR_FORWARD;
        options.Start = KySearch::START_TEXT;
        caption = qs(u"Find in All Open Documents");
    } else {
        findInAllStartDoc = nullptr;
        findInAllMatches = 0;
    }
    KySearch::ViewSearch &state = viewSearch(view);
    const int result = KySearch::execDialog(this, caption, false, view, options, state, [this](const QString &m) {
        displayMessage(u16(m).c_str(), u"Quorvale: Search Stopped", DM_ERROR, u"The search was stopped.");
    });
    storeDialogOptions(options);
    saveSearchReplaceStrings(SAVE_FIND_HISTORY);
    if (result == KySearch::RESULT_CANCELED) {
        findInAllStartDoc = nullptr;
        findInAllMatches = 0;
        return;
    }
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (result == KySearch::RESULT_NOT_FOUND) {
        if (findInAllStartDoc) {
            if (doc) {
                doc->findCount = 0;
                doc->setNumFinds_Done();
            }
            SearchFind_GoToNextDocument();
        } else {
            LMDDisplayMessage(view, 1);
        }
    } else if (findInAllStartDoc) {
        if (doc) {
            doc->findCount = doc->findCount < 0 ? 1 : doc->findCount + 1;
            doc->setNumFinds_Done();
        }
        ++findInAllMatches;
    }
    syncSearchArgs(view);
}

void TQVLMWForm::SearchFindAgainClick() { SearchFindAgainWork(action("SearchFindAgain")); }
void TQVLMWForm::SearchFindPreviousClick() { SearchFindAgainWork(action("SearchFindPrevious")); }

void TQVLMWForm::SearchFindAgainWork(QObject *sender)
{
    // "-SearchNext" comes without a sender and goes on in the last used view.
    KyEditView *view = sender ? qobject_cast<KyEditView *>(focusWidget()) : lastEditView();
    if (!ready() || !view) return;
    KySearch::ViewSearch &state = viewSearch(view);
    KySearch::Args &args = state.args;
    bool reversed = false;
    const bool previous = sender && sender == action("SearchFindPrevious");
    if (previous && args.direction == KySearch::DIR_FORWARD) {
        args.direction = KySearch::DIR_BACKWARD;
        setStatusBarTextEx(u"Reversing direction; now going backwards.", ST_NOTICE_NAVY);
        reversed = true;
    } else if (!previous && args.direction == KySearch::DIR_BACKWARD) {
        args.direction = KySearch::DIR_FORWARD;
        setStatusBarTextEx(u"Reversing direction; now going forwards.", ST_NOTICE_NAVY);
        reversed = true;
    }
    if (reversed) args.start = KySearch::START_CARET;
    if (!reversed && state.state == KySearch::STATE_FIND) {
        const KySearch::Report r = KySearch::findNext(view, args);
        if (r.outcome == KySearch::Outcome::Canceled) return; // the user stopped it: no further document
        if (r.outcome == KySearch::Outcome::LimitReached)
            displayMessage(u16(r.message).c_str(), u"Quorvale: Search Stopped", DM_ERROR, u"The search was stopped.");
        const bool found = r.outcome == KySearch::Outcome::Found;
        fileinfoclass *doc = getActiveFileInfoClassPtr();
        if (findInAllStartDoc) {
            if (found) {
                ++findInAllMatches;
                if (doc) {
                    doc->findCount = doc->findCount < 0 ? 1 : doc->findCount + 1;
                    doc->setNumFinds_Done();
                }
            } else {
                if (doc) doc->setNumFinds_Done();
                SearchFind_GoToNextDocument();
            }
        } else if (!found && searchContinues()) {
            SearchFind_GoToNextDocument();
        }
        return;
    }
    if (!reversed && state.state == KySearch::STATE_REPLACE) {
        const KySearch::Report r = KySearch::replaceNext(view, args);
        if (r.outcome == KySearch::Outcome::Canceled) return;
        if (r.outcome != KySearch::Outcome::Found && (findInAllStartDoc || searchContinues()))
            SearchFind_GoToNextDocument();
        return;
    }
    if (!reversed && state.state != KySearch::STATE_NONE) return;
    if (args.search.isEmpty()) {
        SearchFindClickWork(sender);
        return;
    }
    const KySearch::Args copy = args;
    const KySearch::Report r = KySearch::findNext(view, copy);
    if (r.outcome == KySearch::Outcome::Found)
        state.state = KySearch::STATE_FIND;
    else if (r.outcome == KySearch::Outcome::NotFound)
        LMDDisplayMessage(view, 1);
}

void TQVLMWForm::SearchFind_GoToNextDocument()
{
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return;
    }
    const int last = std::max(getLastVisibleTabIndex(tabs), 0);
    const int current = tabs->currentIndex();
    if (current < last) {
        if (ready()) {
            selectTabWithIndexEx(tabs, current + 1 >= tabs->count() ? 0 : current + 1, SEL_IF_SELECTED_RETURN, nullptr);
            searchFromTheTop();
            prg->vol.addCommand(u"-SearchNext", 0);
        }
        return;
    }
    if (findInAllStartDoc || findInAllMatches) {
        if (findInAllMatches) {
            KyTDInfo info;
            const bool listShown = prg->iface &&
                                   (prg->iface->Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW);
            if (!listShown) info.verifyText = new StrStore(u"View 'Open Documents' window with find counts");
            KyTaskDialogMBW(this, u"", u"Quorvale: Find in All", MB_ICONINFORMATION,
                            u"Find in all open documents is complete (the last document was searched).", &info);
            if (!listShown && info.verifyState && prg->iface) {
                prg->iface->Flags3 ^= interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW;
                updateView_Window_OpenDocuments();
            }
        } else {
            displayMessage(u"", u"Quorvale: Find in All", DM_INFO, u"Search string not found in any document.");
        }
        if (findInAllStartDoc) selectTabEx(nullptr, findInAllStartDoc, SEL_IF_SELECTED_RETURN, nullptr);
        findInAllStartDoc = nullptr;
        findInAllMatches = 0;
        return;
    }
    if (!searchContinues()) return;
    const int first = getFirstVisibleTabIndex(tabs);
    if (current == first) return;
    if (displayMessage(u"", u"Quorvale: Continue Searching?", DM_QUESTION,
                       u"Go to first document and continue searching?") == IDYES) {
        ViewFirstDocumentClick();
        searchFromTheTop();
        prg->vol.addCommand(u"-SearchNext", 0);
    }
}

void TQVLMWForm::searchFromTheTop()
{
    // Each document is searched from its start.
    if (KyEditView *view = lastEditView()) view->SendScintilla(QsciScintilla::SCI_GOTOPOS, 0UL);
}

// ---------------------------------------------------------------------------
// replace

void TQVLMWForm::SearchReplaceClick()
{
    if (!ready()) return;
    QObject *control = focusWidget();
    if (!qobject_cast<KyEditView *>(control)) return;
    if (!KyEditTools::checkEditNotReadOnly2(editorWindow(), control, 0)) return;
    auto *view = qobject_cast<KyEditView *>(control);
    if (!view) return;
    KySearch::DlgOptions &options = searchDialogOptions();
    KySearch::ViewSearch &state = viewSearch(view);
    const int result = KySearch::execDialog(
        this, qs(u"Replace Text"), true, view, options, state, [this](const QString &m) {
            displayMessage(u16(m).c_str(), u"Quorvale: Search Stopped", DM_ERROR, u"The search was stopped.");
        });
    storeDialogOptions(options);
    saveSearchReplaceStrings(SAVE_FIND_HISTORY | SAVE_REPLACE_HISTORY);
    if (result == KySearch::RESULT_CANCELED) {
        setStatusBarTextEx(u"Replace canceled.", ST_ERROR);
        return;
    }
    if (result == KySearch::RESULT_NOT_FOUND) {
        LMDDisplayMessage(view, 1);
        return;
    }
    syncSearchArgs(view);
    const int64_t n = options.LastNumberOfReplacements;
    if (n < 0) return;
    const QString text = pluralCount(n, u" replacement", u" made.");
    if (n > 0)
        displayMessage(u16(text).c_str(), u"Quorvale: Replace Results", DM_INFO, u"Replace results.");
    else
        setStatusBarTextEx(u16(text).c_str(), ST_ERROR);
}

void TQVLMWForm::ViewLastReplaceAllOpenResultsClick()
{
    if (!lastReplaceAllOpenResults.isEmpty())
        displayMessage(lastReplaceAllOpenResults.c_str(), u"Quorvale: Replace Results", DM_INFO | DM_NO_STATUS,
                       u"Replace results.");
    else
        displayMessage(u"", u"Quorvale: Not Available", DM_INFO, u"No results available.");
}

// ---------------------------------------------------------------------------
// options and histories

void TQVLMWForm::SearchSearchContinuesClick()
{
    if (prg && prg->config) prg->config->Flags40 ^= CONFIG_SEARCH_CONTINUES;
    setMenuChecked("SearchSearchContinues", searchContinues());
}

void TQVLMWForm::SearchDisplayContinueMessageClick()
{
    if (prg && prg->iface) prg->iface->Flags3 ^= IFACE_CONTINUE_MESSAGES;
    setMenuChecked("SearchDisplayContinueMessage", prg && prg->iface && (prg->iface->Flags3 & IFACE_CONTINUE_MESSAGES));
}

void TQVLMWForm::SearchExcludeWBSourceClick()
{
    if (prg && prg->iface) prg->iface->Flags4 ^= IFACE_EXCLUDE_WB_SOURCE;
    setMenuChecked("SearchExcludeWBSource", prg && prg->iface && (prg->iface->Flags4 & IFACE_EXCLUDE_WB_SOURCE));
}

void TQVLMWForm::Search1Popup()
{
    setMenuChecked("SearchSearchContinues", searchContinues());
    SearchReplaceIInAllOptionsPopup();
}

void TQVLMWForm::SearchReplaceIInAllOptionsPopup()
{
    const bool iface = prg && prg->iface;
    setMenuChecked("SearchDisplayContinueMessage", iface && (prg->iface->Flags3 & IFACE_CONTINUE_MESSAGES));
    setMenuChecked("SearchExcludeWBSource", iface && (prg->iface->Flags4 & IFACE_EXCLUDE_WB_SOURCE));
}

void TQVLMWForm::ClearFindReplaceHistoryClick()
{
    KySearch::DlgOptions &options = searchDialogOptions();
    bool cleared = false;
    if (displayMessage(u"", u"Quorvale: Clear Find History?", DM_QUESTION, u"Clear the find history strings?") ==
        IDYES) {
        options.Searches.clear();
        saveSearchReplaceStrings(SAVE_FIND_HISTORY);
        setStatusBarTextEx(u"Cleared find history.", ST_NOTICE);
        cleared = true;
    }
    if (displayMessage(u"", u"Quorvale: Clear Replace History?", DM_QUESTION, u"Clear the replace history strings?") ==
        IDYES) {
        options.Replaces.clear();
        saveSearchReplaceStrings(SAVE_REPLACE_HISTORY);
        setStatusBarTextEx(u"Cleared replace history.", ST_NOTICE);
        cleared = true;
    }
    if (!cleared) setStatusBarTextEx(u"Nothing cleared.", ST_NOTICE_NAVY);
}

// ---------------------------------------------------------------------------
// matching tag

void TQVLMWForm::SearchFindMatchingTagClick()
{
    auto *view = qobject_cast<KyEditView *>(focusWidget());
    if (!view) return;
    KyMatchingTag::run(editorWindow(), view);
}

// ---------------------------------------------------------------------------
// replace in all open documents

void TQVLMWForm::SearchReplaceAllOpenClick()
{
    if (!ready() || !lastEditView()) return;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) return;
    setStatusBarTextEx(u"Note: Replacing in all open documents.", ST_NOTICE);
    fileinfoclass::reset_ResultsAux(&prg->vol.openDocuments);
    const int n = tabs->count();
    fileinfoclass *remembered = getActiveFileInfoClassPtr();
    KySearch::DlgOptions &options = searchDialogOptions();
    const bool excludeSource = prg->iface && (prg->iface->Flags4 & IFACE_EXCLUDE_WB_SOURCE);
    bool dialogShown = false, canceled = false;
    KySearch::Args later;
    uint64_t total = 0, visited = 0, with = 0;
    auto showStop = [this](const QString &m) {
        displayMessage(u16(m).c_str(), u"Quorvale: Search Stopped", DM_ERROR, u"The search was stopped.");
    };
    for (int i = 0; i < n; ++i) {
        selectTabWithIndexEx(tabs, i, SEL_IF_SELECTED_RETURN | SEL_NO_PREVIEW, nullptr);
        fileinfoclass *doc = getActiveFileInfoClassPtr();
        KyEditView *view = lastEditView();
        if (!doc || !view || (excludeSource && doc->isWBSource())) continue;
        options.ReplaceAllBounds = KySearch::BOUNDS_ALL_TEXT;
        options.Direction = KySearch::DIR_FORWARD;
        options.Start = KySearch::START_TEXT;
        int64_t count = 0;
        if (!dialogShown) {
            // The dialog comes up at the first document not skipped; every later
            // document gets exactly what it used (an empty replace text too).
            dialogShown = true;
            KySearch::ViewSearch &state = viewSearch(view);
            const int result = KySearch::execDialog(this, qs(u"Replace in All Open Documents"), true, view, options,
                                                    state, showStop);
            storeDialogOptions(options);
            saveSearchReplaceStrings(SAVE_FIND_HISTORY | SAVE_REPLACE_HISTORY);
            canceled = result == KySearch::RESULT_CANCELED;
            count = options.LastNumberOfReplacements;
            later = state.args;
            later.direction = KySearch::DIR_FORWARD;
            later.start = KySearch::START_TEXT;
        } else {
            const KySearch::Report r = KySearch::replaceAll(view, later, KySearch::BOUNDS_ALL_TEXT);
            if (r.outcome == KySearch::Outcome::LimitReached) showStop(r.message);
            canceled = r.outcome == KySearch::Outcome::Canceled;
            count = r.count;
            viewSearch(view).replacements = r.count;
        }
        if (canceled) {
            setStatusBarTextEx(u"Replace in all open documents canceled.", ST_NOTICE);
            break;
        }
        doc->setNumReplacements(int(count));
        if (count != 0) {
            setFileChanged(doc);
            ++with;
        }
        StrStore name;
        doc->getFileName(name, fileinfoclass::NAME_SHORT | fileinfoclass::NAME_NO_STARS);
        const QString perDocument = pluralCount(count, u" replacement", u" made in \"") +
                                    QString::fromUtf16(name.c_str(), qsizetype(name.length())) + qs(u"\".");
        setStatusBarTextEx(u16(perDocument).c_str(), ST_NOTICE);
        total += uint64_t(std::max<int64_t>(count, 0));
        ++visited;
        if (prg->iface && (prg->iface->Flags3 & IFACE_CONTINUE_MESSAGES)) {
            KyTDInfo info;
            info.verifyText = new StrStore(u"Show these continue/result messages");
            info.flags |= KyTDInfo::VERIFY_CHECKED;
            int answer = IDYES;
            if (i < n - 1)
                answer = KyTaskDialogMBW(this, u16(perDocument + qs(u"\n\nContinue to next document?")).c_str(),
                                         u"Quorvale: Continue to Next Document?", MB_YESNO | MB_ICONQUESTION,
                                         u"Continue to next document?", &info);
            else
                KyTaskDialogMBW(this, u16(perDocument).c_str(), u"Quorvale: Last Document Replace Results",
                                MB_ICONINFORMATION, u"Last document replace results...", &info);
            if (!info.verifyState) prg->iface->Flags3 &= ~IFACE_CONTINUE_MESSAGES;
            if (answer != IDYES) break;
        }
    }
    if (!canceled) {
        auto line = [](uint64_t count, const char16_t *word, const char16_t *rest) {
            StrStore s;
            s << count << StrStore::pluralize(word, int64_t(count)) << rest;
            return QString::fromUtf16(s.c_str(), qsizetype(s.length()));
        };
        const uint64_t documents = uint64_t(n);
        const QString summary = line(documents, u" open document", u"") + u'\n' +
                                line(visited, u" visited document", u"") + u'\n' +
                                line(with, u" document", u" with replacements") + u'\n' +
                                line(documents - with, u" document", u" with no replacements") + u'\n' +
                                line(total, u" total replacement", u"");
        lastReplaceAllOpenResults = StrStore(summary);
        KyTDInfo info;
        const bool listShown = prg->iface && (prg->iface->Flags3 & interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW);
        if (!listShown) info.verifyText = new StrStore(u"View 'Open Documents' window with replacement counts");
        KyTaskDialogMBW(this, u16(summary).c_str(), u"Quorvale: Replace Results", MB_ICONINFORMATION,
                        u"The replace results are...", &info);
        if (!listShown && info.verifyState && prg->iface) {
            prg->iface->Flags3 ^= interfaceclass::Flags3Bits::OPEN_DOCUMENTS_WINDOW;
            updateView_Window_OpenDocuments();
        }
    }
    if (remembered && isOpen(remembered))
        selectTabEx(nullptr, remembered, SEL_IF_SELECTED_RETURN | SEL_NO_PREVIEW, nullptr);
}
