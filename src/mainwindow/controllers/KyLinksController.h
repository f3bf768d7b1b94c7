#pragma once
// The Links page's commands: checking the current document's links (started,
// stopped, its progress from the engine), the cache reset, the list's
// selection, sort, copy and double click, opening a link in the editor or a
// browser, the column options and the export into a new document.  The
// controller owns the page attached to the list and the text the last double
// click searched for; the window keeps the widgets.  A check runs on the
// engine's threads and reports only through the command drain, so every
// handler here runs on the UI thread.
#include <QString>

#include <cstdint>

#include "documents/links/KyLinksPage.h"
#include "mainwindow/controllers/KyWindowHost.h"

class EditorLinkStore_Loc;
class KyEditView;
class QAction;
class StrStore;
class fileinfoclass;
class fileinfoextraclass;
class interfaceclass;

// What the Links page needs of the main window: the current document, its
// editor view, the Links tab and the commands the page's buttons stand for,
// the engine's link-check job and the browsers.
class KyLinksHost : public KyWindowHost {
public:
    // Selects the first tab of the current tab control when none is
    // selected; false when there is no tab control.
    virtual bool selectCurrentTab() = 0;
    virtual fileinfoclass *activeDocument() = 0;
    // The active editor view when it is one of the two document views, its
    // tab control's first tab selected when none is; null otherwise.
    virtual KyEditView *documentEditView() = 0;
    virtual void focusEditor() = 0;
    // Makes the Links tab shown (and the current page of the results window).
    virtual void bringLinksTabForward() = 0;
    // The window's action of that name (menus, toolbars, the results popup).
    virtual QAction *item(const char *name) = 0;
    virtual void setCheckButtons(bool canStart, bool canStop) = 0;
    virtual void updateView(unsigned bits) = 0;
    virtual void updateView2(unsigned bits) = 0;
    // The current document's results are shown again (the Links page with them).
    virtual void refreshLinkResults() = 0;
    // The engine: bound, its running link checks, starting a check of the
    // open documents' queued links (false when the job did not start).
    virtual bool engineReady() = 0;
    virtual int64_t linkChecksRunning() = 0;
    virtual bool startLinkCheckJob() = 0;
    // The engine's flag that its link cache was cleared since the last check.
    virtual bool linkCacheCleared() = 0;
    virtual void setLinkCacheCleared(bool on) = 0;
    virtual void requestStop() = 0;
    virtual void resetLinkCache() = 0;
    // The configuration asks automatic checks to run for bad links too.
    virtual bool autoCheckIncludesBad() = 0;
    virtual void showLinkCheckOptions() = 0;
    virtual void showHelp(const char16_t *topic) = 0;
    // Opens the name into a new tab with the opener's flags, fetched through
    // the request when one is given (the opener takes it).
    virtual void openDocument(const StrStore &name, unsigned tabFlags, fileinfoextraclass *request) = 0;
    // A new empty document tab; null when none was made.
    virtual fileinfoclass *newDocument() = 0;
    // The integrated browser shows the address, switched on and out of preview mode.
    virtual void browseInPanel(const QString &address) = 0;
    // The user's own program for the address.
    virtual void openExternally(const QString &address) = 0;
    // The caret of the editor view goes to the start of its text.
    virtual void caretToStart() = 0;
};

class KyLinksController {
public:
    // check flags.
    static constexpr unsigned CHECK_USER = 0x1;
    static constexpr unsigned CHECK_NO_TAB = 0x2;
    static constexpr unsigned CHECK_AUTOMATIC = 0x4;
    static constexpr unsigned CHECK_TAB_FIRST = 0x8;
    static constexpr unsigned CHECK_FORCE = 0x10;
    // check results.
    static constexpr int CHECK_DONE = 0, CHECK_ALREADY_MARKED = 2, CHECK_NOTHING_TO_DO = 3, CHECK_SHUTTING_DOWN = -1;
    // updateView2 bit of the link columns.
    static constexpr unsigned V2_LINK_COLUMNS = 0x800000;
    // openDocument flags: a name beginning "http:"/"https:" is fetched; the request is fetched.
    static constexpr unsigned OPEN_FROM_COMMAND = 0x10, OPEN_FETCH_REQUEST = 0x20;
    // updateView bits: everything.
    static constexpr unsigned VIEW_ALL = 0;
    static constexpr const char16_t *kHelpTopic = u"editor_results_window_links_tab.htm";

    explicit KyLinksController(KyLinksHost &host);
    ~KyLinksController();
    KyLinksController(const KyLinksController &) = delete;
    KyLinksController &operator=(const KyLinksController &) = delete;

    // Attaches the page to the list and its labels; the page's check-button
    // hook is the controller's.
    KyLinksPage *attach(QTreeView *list, QLabel *linkLabel, QLabel *absoluteLabel, KyLinksPage::Hooks hooks);
    KyLinksPage *page() const { return m_page; }
    // The text the last double click searched for.
    const QString &doubleClickText() const { return m_doubleClickText; }

    // Check Links; with a cleared cache the documents forget their results first.
    void LinksPlayBtnClick();
    int LinksPlayBtnClickAux(unsigned flags);
    void LinksStopBtnClick();
    void updateLinkCheckButtons();
    void ResultsPopupResetLinkCacheClick();
    void LinksNetworkOptionsBtnClick();
    void LinksHelpBtnClick();
    // The engine reported progress (completed: the check ended).
    void linkCheckProgress(bool completed);
    void LinksListViewColumnClick(int column);
    void LinksListViewSelectItem();
    void ResultsPopupCopyLinkToClipboardClick();
    // A new document tab holding the current document's links.
    void exportLinksToNewDocument(unsigned exportFlags);
    void ResultsPopupShowOnlyBadLinksClick();
    void ViewLinkInfoPanelClick();
    // The column options follow the list's widths (a column dragged to 0 is hidden).
    void UpdateLinkColumnFlags();
    // A column's option flipped; All or Default set them all.
    void toggleColumn(uint32_t interfaceclass::*word, uint32_t bit);
    void setAllColumns(bool withContentType);
    // Before the column menu opens: the options read back, each item ticked.
    void LinksColumnsClick();
    // The link of the selected row when it can be opened or copied from the
    // popup (absolute URL not empty and not bracketed); null otherwise.
    const EditorLinkStore_Loc *popupLink() const;
    void LinksListViewDblClick();
    void ResultsPopupMenuOpenLinkClick();
    void ResultsPopupMenuOpenLinkInBrowserClick();

private:
    // A local link by its path; false when it is no local link.
    bool openLocal(const QString &link);

    KyLinksHost &m_host;
    KyLinksPage *m_page = nullptr;
    QString m_doubleClickText;
};
