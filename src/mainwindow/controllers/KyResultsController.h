#pragma once
// The results window's commands: next and previous message and page, the
// window focused, refresh and clear, the page changes (scratch pads loaded on
// first show, the Links tip) and clicks in the structure views.  The window
// keeps the pages and their views; the results logic is results/.  UI thread
// only.
#include <Qt>

#include "mainwindow/controllers/KyWindowHost.h"

class KyEditDocument;
class KyEditView;
class KyResultsWindow;
class QTabWidget;
class fileinfoclass;

// What the results window's commands need of the main window.
class KyResultsHost : public KyWindowHost {
public:
    // The results logic; null before the window is built.
    virtual KyResultsWindow *resultsWindow() = 0;
    // The page control of the results window.
    virtual QTabWidget *resultsPages() = 0;
    virtual QWidget *scratchPage() = 0;
    virtual QWidget *linksPage() = 0;
    // Scratch pad k (0 or 1): its view and its document.
    virtual KyEditView *scratchPadView(int k) = 0;
    virtual KyEditDocument *scratchPadDocument(int k) = 0;
    // The results window hidden, and View > Windows > Results to show it.
    virtual bool resultsHidden() = 0;
    virtual void showResultsWindow() = 0;
    virtual fileinfoclass *currentDocument() = 0;
    // The window's updateResults (null: the current document).
    virtual void updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags) = 0;
    // The keyboard back to the active editor.
    virtual void focusEditor() = 0;
};

class KyResultsController {
public:
    // Refresh and clear: force, lines to marks, link array mode 3; reset and refresh.
    static constexpr unsigned REFRESH_ALL = 0x27;
    static constexpr unsigned RESET_AND_REFRESH = 0x3;
    // Next message from a command (no page, errors-only off).
    static constexpr unsigned NEXT_FROM_COMMAND = 0x1;
    // The third visit of the Links page in a run offers its tip.
    static constexpr int kLinksTipVisit = 3;
    static constexpr const char16_t *kLinksTip =
        u"Double-click on a link in the 'Links' tab to search for the link in the document.";

    explicit KyResultsController(KyResultsHost &host);
    KyResultsController(const KyResultsController &) = delete;
    KyResultsController &operator=(const KyResultsController &) = delete;

    void ViewNextMessageClick();
    void ViewPreviousMessageClick();
    // A hidden results window is shown instead; hidden pages are skipped.
    void ViewNextResultsPageClick();
    void ViewPreviousResultsPageClick();
    void ViewFocusResultsWindowClick();
    void ResultsListRefreshClick();
    void ResultsListClearClick();
    void ResultsPageControlChange();
    // A click in a structure view: the caret goes to the source of the clicked line.
    void StructureEdit2MouseUp(KyEditView *structureView, Qt::KeyboardModifiers modifiers);
    // How often the Links page became the active page in this run.
    int linksPageVisits() const { return m_linksPageVisits; }

private:
    void stepPage(int step);

    KyResultsHost &m_host;
    int m_linksPageVisits = 0;
};
