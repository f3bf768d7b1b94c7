#pragma once
// KyResultsWindow: the logic of the Results window over controls the main
// window made.  attach() finds the pages and views under the results panel
// by their object names, gives the views their models and delegates, and
// connects their signals; it never creates a view.  The fillers refresh a
// page from a document's records (lazily: a view that already shows the
// document is left alone unless forced); the marks keep each message's place
// in the edit document as the text changes; navigation goes to messages with
// a 750 ms repeat guard read from an injectable tick source.
//
// Main thread only.  Records shown in the views stay valid until the
// document's next reset, which clears the views first (clearViews).
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>

class QTabWidget;
class QTreeView;
class QWidget;
class QPlainTextEdit;
class KyEditView;
class KyMessageListModel;
class KyResultsTreeModel;
class KyTagCountModel;
class KyOpenedDocsModel;
class fileinfoclass;
class msginfoclass;

class KyResultsWindow : public QObject {
    Q_OBJECT
public:
    // What the window needs of the main window; every hook may be empty.
    struct Hooks {
        std::function<fileinfoclass *()> currentDocument;
        std::function<KyEditView *()> currentEditView;
        // Validates the current document (flags as ValidateIt takes them).
        std::function<void(unsigned flags)> validate;
        // Hides the whole Results window (a page's close button).
        std::function<void()> hideResultsWindow;
        // Repaints the edit views that show a document.
        std::function<void(fileinfoclass *)> invalidateEditors;
        // The milliseconds of the program's tick source.
        std::function<uint64_t()> tick;
        // Fills the Links page for a document (a filler's result, flags as
        // updateResults passes them); the owner of the links model sets it.
        std::function<int(fileinfoclass *, unsigned flags)> updateLinks;
        // Brings the page that holds the editors to the front (a jump to a
        // message lands where the user sees it).
        std::function<void()> showEditorPage;
        // Refreshes the Links page's image with the other pages' captions.
        std::function<void(fileinfoclass *)> updateLinksImage;
        // Refreshes the status line for the page in front (the links line on
        // the Links page, the counts on a message page).
        std::function<void()> updateStatusBar;
    };

    // Fillers' results.
    static constexpr int FILLED = 0, NO_RESULT = 1, ALREADY_SHOWN = 2, NO_VIEW = -1, BAD_KIND = -7;
    // updateResults flags.
    static constexpr unsigned UPDATE_LINES_TO_MARKS = 0x01;
    static constexpr unsigned UPDATE_FORCE = 0x02;
    static constexpr unsigned UPDATE_LINKS = 0x08;
    static constexpr unsigned UPDATE_SHOW_SELECTED = 0x10; // the selected message in the Message Window
    static constexpr unsigned UPDATE_LINK_MODE3 = 0x20;
    static constexpr unsigned UPDATE_LINE_ONLY = 0x80; // the caret moved: only an active Line page
    static constexpr unsigned UPDATE_ERRORS_LIST = 0x100;
    static constexpr unsigned UPDATE_WARNINGS_LIST = 0x200;
    // goToMessage flags.
    static constexpr unsigned GOTO_TEXT_ONLY = 0x1;
    // messageClick flags.
    static constexpr unsigned CLICK_SINGLE = 0x1;
    static constexpr unsigned CLICK_DOUBLE_OR_ENTER = 0x2;
    // Next-message flags.
    static constexpr unsigned NEXT_ERRORS_AND_WARNINGS = 0x2;
    static constexpr unsigned NEXT_KEEP_FOCUS = 0x40;
    // The repeat guard's window.
    static constexpr uint64_t kRepeatGuardMs = 750;
    // Marks are numbered 0 .. kMaxMarkNumber.
    static constexpr int64_t kMaxMarkNumber = 10000;

    // Attaches to the panel that holds ResultsPageControl and its views, and
    // optionally to the Open Documents list's parent.  The window is a child
    // of the panel.
    static KyResultsWindow *attach(QWidget *resultsPanel, QWidget *openDocumentsPanel, Hooks hooks);

    // --- fillers -------------------------------------------------------------------
    int updateResults(fileinfoclass *doc, unsigned flags);
    int updateMessageResults(QTreeView *view, fileinfoclass *doc, unsigned flags);
    int updateLineResults(fileinfoclass *doc, unsigned flags);
    int updateTreeViewNewResults(int kind, fileinfoclass *doc, unsigned flags);
    int updateStructureResults(fileinfoclass *doc, unsigned flags);
    // The Response page: the web fetch log of the document.
    int updateProgressResults(fileinfoclass *doc, unsigned flags);
    void updateTabCaptions(fileinfoclass *doc);
    // Empties every view that shows the document (before its records go).
    void clearViews(fileinfoclass *doc);
    static uint32_t getTabColor(fileinfoclass *doc);
    static bool isTabColorEnabled(const fileinfoclass *doc);

    // --- marks and line styles ------------------------------------------------------
    int updateMessageBookmarks(fileinfoclass *doc);
    void updateMessagesFromBookmarks(fileinfoclass *doc);
    static int64_t getMarkLineNumber(fileinfoclass *doc, int64_t n);
    void updateLineHighlighting(fileinfoclass *doc);
    // The line styles' colours in a view (backgrounds, and the text colour
    // through an indicator over the styled lines); off: neither is drawn.
    static void applyLineColours(KyEditView *view, bool on);

    // --- navigation ------------------------------------------------------------------
    void goToMessage(fileinfoclass *doc, msginfoclass *message, unsigned flags);
    // The same behind the repeat guard; true when it went.
    bool goToMessageGuarded(fileinfoclass *doc, msginfoclass *message, unsigned flags);
    void setMessageWindowText(fileinfoclass *doc, const msginfoclass *message);
    void nextMessage(unsigned flags);
    void previousMessage();
    // After a validation with the jump option: choose the page before the
    // refresh, then go to the first error or warning on it.
    void jumpToFirstErrorOrWarningPrepare(fileinfoclass *doc);
    void jumpToFirstErrorOrWarning(fileinfoclass *doc, unsigned flags);
    msginfoclass *activeMessage() const;

    // --- interaction ------------------------------------------------------------------
    // A click (0x1) or a double click / Enter (0x2) in a list or tree.
    void messageClick(QTreeView *view, unsigned flags);
    void columnClicked(QTreeView *view, int column);
    bool canCloseMessageWindow();
    // A click in a structure view: the current editor's caret goes to the
    // source of the view's caret line (flashed); true when it went.
    bool structureClick(KyEditView *structureView, bool focusEditor);
    // The control of the current page that takes the keyboard: its list or
    // tree, else another control of the page, else the tab strip.
    QWidget *focusTarget() const;
    // The line flash colour of a structure click (0x00BBGGRR).
    static constexpr uint32_t kStructureFlashColor = 0x008000;

    // --- views, by their names ------------------------------------------------------
    QTabWidget *pages() const { return m_pages; }
    QTreeView *view(const char *name) const;
    KyMessageListModel *listModel(const QTreeView *view) const;
    KyResultsTreeModel *treeModel(const QTreeView *view) const;
    KyTagCountModel *tagCountModel() const { return m_tagCounts; }
    KyOpenedDocsModel *openedModel() const { return m_opened; }
    Hooks &hooks() { return m_hooks; }
    // The messages' texts as tool tips over the lists and trees.
    void setShowToolTips(bool on);
    // A document without a result shows the "validate first" panel in the
    // view's place; one with a result shows the view.
    // which: the placeholder's text, volatileclass::getString2's number
    // (1 the messages, 2 the links).
    void showPlaceholder(QWidget *view, fileinfoclass *doc, int which = 1);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KyResultsWindow(QWidget *panel, Hooks hooks);
    void setUpList(QTreeView *view, int kind);
    void setUpTree(QTreeView *view, int kind);
    QWidget *page(const char *name) const;
    fileinfoclass *currentDocument() const;
    KyEditView *currentEditView() const;
    uint64_t now() const;
    void selectRow(QTreeView *view, const QModelIndex &index, unsigned flags);
    msginfoclass *selectedMessage(const QTreeView *view) const;
    void nextInList(QTreeView *view, unsigned flags);
    void nextInTree(QTreeView *view, unsigned flags);
    void noMessagesBox();
    void showStructure(fileinfoclass *doc);
    bool pageVisible(const char *name) const;

    QWidget *m_panel;
    Hooks m_hooks;
    QPointer<QTabWidget> m_pages;
    QWidget *m_placeholder = nullptr;
    QPlainTextEdit *m_messageEdit = nullptr;
    KyTagCountModel *m_tagCounts = nullptr;
    KyOpenedDocsModel *m_opened = nullptr;
    const msginfoclass *m_lastMessage = nullptr;
    uint64_t m_lastTick = 0;
    bool m_bookmarkBoxShown = false;
    // The document the Response page shows.
    const fileinfoclass *m_progressShown = nullptr;
};
