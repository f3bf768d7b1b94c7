#pragma once
// The Search menu of the main window: find, find next and previous, replace,
// find and replace in all open documents (a find in all documents goes on
// through the "-SearchNext" command), the search options, the find and
// replace histories and Find Matching Tag.  It owns the dialog's options,
// each document view's last search and the state of a find in all
// documents; the dialog and the search itself are in src/editor/search.
// UI thread only.
#include <QString>

#include <cstdint>
#include <memory>

#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "base/strings/StrStore.h"
#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class KyEditorWindow;
class fileinfoclass;
namespace KySearch {
struct DlgOptions;
struct ViewSearch;
} // namespace KySearch

// What the search commands need of the window: its two document views, the
// active document and the current tab control's tabs.
class KySearchHost : public KyWindowHost {
public:
    // The focused edit view; null when the focus is elsewhere.
    virtual KyEditView *focusedEditView() = 0;
    // The document view that last had the focus; null when none.
    virtual KyEditView *lastEditView() = 0;
    // 0 or 1 for the two document views, -1 for any other view.
    virtual int documentViewIndex(const KyEditView *view) const = 0;
    virtual KyEditView *documentView(int index) = 0;
    // The editor commands' view of the window (read-only check, matching tag).
    virtual KyEditorWindow &editorWindow() = 0;
    // The document of the current tab; null when none.
    virtual fileinfoclass *activeDocument() = 0;
    // The current tab control's tabs: false when there is none.
    virtual bool hasTabs() = 0;
    virtual int tabCount() = 0;
    virtual int currentTab() = 0;
    virtual int firstVisibleTab() = 0;
    virtual int lastVisibleTab() = 0;
    // Selects a tab, or a document's tab (nothing when it is selected already);
    // without preview the browser is not refreshed.
    virtual void selectTab(int index, bool preview) = 0;
    virtual void selectDocument(fileinfoclass *doc, bool preview) = 0;
    virtual void selectFirstDocument() = 0;
    // A replacement changed the document.
    virtual void markChanged(fileinfoclass *doc) = 0;
    // Shows or hides the Open Documents window after its setting changed.
    virtual void updateOpenDocumentsWindow() = 0;
    // Rebuilds the Open Documents list when its window is shown.
    virtual void refreshOpenDocumentsList() = 0;
};

class KySearchController {
public:
    // Setting bits of the search commands.
    static constexpr uint32_t CONFIG40_SEARCH_CONTINUES = prgconfigclass::Flags40Bits::SEARCH_CONTINUES;
    static constexpr uint32_t IFACE3_CONTINUE_MESSAGES = interfaceclass::Flags3Bits::CONTINUE_MESSAGES;
    static constexpr uint32_t IFACE4_EXCLUDE_WB_SOURCE = interfaceclass::Flags4Bits::EXCLUDE_WB_SOURCE;

    explicit KySearchController(KySearchHost &host);
    ~KySearchController();
    KySearchController(const KySearchController &) = delete;
    KySearchController &operator=(const KySearchController &) = delete;

    // The Find dialog, or Find in All Open Documents.
    void find(bool inAllDocuments);
    void SearchFindClick() { find(false); }
    void SearchFindAllOpenClick() { find(true); }
    // How findAgain was asked: F3, Shift+F3, or the "-SearchNext" command
    // (which goes on in the last used view).
    enum class Again { Next, Previous, Command };
    void findAgain(Again how);
    void SearchFindAgainClick() { findAgain(Again::Next); }
    void SearchFindPreviousClick() { findAgain(Again::Previous); }
    void SearchReplaceClick();
    void SearchReplaceAllOpenClick();
    // The search goes on in the next document, or ends a find in all documents.
    void goToNextDocument();
    // The last used view's caret to the start: each document is searched from its start.
    void searchFromTheTop();
    void SearchFindMatchingTagClick();
    void ViewLastReplaceAllOpenResultsClick();
    // "Search string '...' not found" for the view's last search (code 1 only).
    void displayNotFound(KyEditView *view, int code);

    // The options of the Search menu and its popups' check marks.
    void SearchSearchContinuesClick();
    void SearchDisplayContinueMessageClick();
    void SearchExcludeWBSourceClick();
    void Search1Popup();
    void SearchReplaceIInAllOptionsPopup();
    void ClearFindReplaceHistoryClick();

    // saveHistories flags.
    static constexpr unsigned SAVE_FIND_HISTORY = 0x1, SAVE_REPLACE_HISTORY = 0x2;
    // Both histories are read with the options, on first use.
    void loadHistories();
    // Writes the histories named by flags; nothing before they were read.
    void saveHistories(unsigned flags);
    // The dialog's options, read from the settings on first use.
    KySearch::DlgOptions &dialogOptions();
    // The last search of a document view (its own for each of the two views).
    KySearch::ViewSearch &viewSearch(KyEditView *view);
    // The other document view takes over the view's search when it differs.
    void syncSearchArgs(KyEditView *view);

    // A document is closing: a find in all documents that began there has
    // nowhere to return to, and a later document may reuse its address.
    void documentClosing(const fileinfoclass *doc);
    fileinfoclass *findInAllStartDoc() const { return m_findInAllStartDoc; }
    uint64_t findInAllMatches() const { return m_findInAllMatches; }
    const StrStore &lastReplaceAllOpenResults() const { return m_lastReplaceAllOpenResults; }

private:
    void endFindInAll();
    void countFind(fileinfoclass *doc);
    void showStopped(const QString &message);
    bool askToShowOpenDocuments(const char16_t *text, const char16_t *caption, const char16_t *instruction,
                                const char16_t *verify);
    int runDialog(const QString &caption, bool replace, KyEditView *view);

    // m_flags bits.
    static constexpr uint32_t HISTORIES_LOADED = 0x1;
    static constexpr uint32_t FIND_ALL_TIP_OFFERED = 0x2;

    KySearchHost &m_host;
    uint32_t m_flags = 0;
    fileinfoclass *m_findInAllStartDoc = nullptr;
    uint64_t m_findInAllMatches = 0;
    StrStore m_lastReplaceAllOpenResults;
    std::unique_ptr<KySearch::DlgOptions> m_options;
    std::unique_ptr<KySearch::ViewSearch> m_viewSearch[2];
};
