#pragma once
// The Edit menu and the editor's context menu: undo and redo (with the
// document's major-change snapshots behind them), the clipboard commands and
// their retries, deleting, Go To Line, bookmarks, folding, the selection
// tools, and the links and colours under the caret.  It owns the window as
// the editor command layer sees it (src/editor), the clipboard's retry
// settings, the paste count of the empty-clipboard tip and the last custom
// element name.  The commands act on the focused control or the document
// view that last had the focus.  UI thread only.
#include <QString>

#include <functional>
#include <memory>

#include "base/strings/StrStore.h"
#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class KyEditorWindow;
class QAction;
class QMenu;
class QObject;
class QTabBar;
class TGoToLineForm;
class fileinfoclass;

// What the edit commands need of the main window: its document views, its
// items and menus, the current tab's document and the documents' bookkeeping.
class KyEditHost : public KyWindowHost {
public:
    // The document view that last had the focus; null when none.
    virtual KyEditView *lastEditView() const = 0;
    // The window's focused widget; null when the focus is elsewhere.
    virtual QWidget *focusedWidget() const = 0;
    // A paste only goes into the active window.
    virtual bool isActiveWindow() const = 0;
    // The two document views (0 and 1); null when not built.
    virtual KyEditView *documentView(int index) const = 0;
    // A menu item by its form name, a menu by its object name; null when none.
    virtual QAction *action(const char *name) const = 0;
    virtual QMenu *menu(const char *name) const = 0;
    // The item's shortcut works anywhere in the window.
    virtual void addWindowAction(QAction *item) = 0;
    // The current tab control; null when there is none.
    virtual QTabBar *currentTabControl() const = 0;
    // The document of the current tab, and the document a view shows; null when none.
    virtual fileinfoclass *activeDocument() const = 0;
    virtual fileinfoclass *documentOf(KyEditView *view) const = 0;
    // A major-change snapshot took the document's place in its list: the open
    // documents, its tab and its results follow it.
    virtual void showReplacedDocument(fileinfoclass *doc, fileinfoclass *snapshot) = 0;
    // Opens a file (or address) in a new tab.
    virtual void openFile(const StrStore &path) = 0;
    // The control the generic context menu last opened on; null when gone.
    virtual QWidget *genericPopupControl() const = 0;
    // The results text, the one memo the generic menu prints.
    virtual QWidget *resultsText() const = 0;
    // A command changed a control's text: its document's results are stale.
    virtual void markChangedSinceResults(QWidget *control) = 0;
    // Prints a control's text after the print dialog.
    virtual void printControl(QWidget *control) = 0;
    // Opens an address the way a followed link does.
    virtual void openAddress(const QString &address) = 0;
    // The menu table gives the item a handler (a built command).
    virtual bool itemHasHandler(const char *name) const = 0;
};

class KyEditController {
public:
    explicit KyEditController(KyEditHost &host);
    ~KyEditController();
    KyEditController(const KyEditController &) = delete;
    KyEditController &operator=(const KyEditController &) = delete;

    // The window as the editor commands see it (a view of the host).
    KyEditorWindow &editorWindow();
    // The bookmark menus' items and the document views' context menu.
    void initMenus();

    // --- selection tools ---
    void IndentBtnClick();
    void UnindentBtnClick();
    void EditorPopupCapitalizeClick();
    void EditorPopupLowercaseClick();
    void EditorPopupUppercaseClick();
    void EditorPopupInvertCaseClick();
    void EditorPopupEncloseInLIClick();
    void EditorPopupEncloseInPClick();
    void EditorPopupEncloseInCustomElementClick();
    void EditorPopupRemoveAllBlankLinesClick();
    void EditorPopupRemoveEveryOtherLineBreakClick();
    void EditorPopupRemoveDuplicateLinesClick();
    void EditorPopupRemoveExtraBlankLinesClick();
    void EditorPopupRemoveLineBreaksClick();
    void EditorPopupRemoveTagsClick();
    void EditorPopupWhitespaceAtLineEndsClick();
    void EditorPopupWhitespaceAtLineStartsClick();
    void EditorPopupWhitespaceAtLineStartAndEndsClick();
    void EditorPopupWhitespaceCharsClick();
    void EditPopupSortLinesCaseAscendingClick();
    void EditPopupSortLinesCaseDescendingClick();
    void EditPopupSortLinesNoCaseAscendingClick();
    void EditPopupSortLinesNoCaseDescendingClick();
    void ConvertToReferencesClick();
    void ConvertNonASCIIToReferencesClick();
    void EditorPopupChangeReferencesToCharsClick();
    void NormalizeUnicodeFormCClick();
    void EditorPopupURLDecodeClick();
    void EditorPopupURLEncodeClick();
    void EditorPopupEndInBRClick();
    void EditorPopupConvertToEntitiesClick();
    // The element name last entered for the custom-element command.
    StrStore lastCustomElement;
    // Answers the custom-element name box in tests (false: cancelled).
    std::function<bool(QString &name)> customElementAnswerer;

    // --- undo and redo ---
    void EditUndoClick();
    void EditRedoClick();
    void EditUndoLastMajorChangeClick() { swapMajorChange(true); }
    void EditRedoLastMajorChangeClick() { swapMajorChange(false); }
    // The active document and its snapshot change places, after asking when
    // the document has edits the swap would lose.
    void swapMajorChange(bool undo);

    // --- the clipboard ---
    void EditCutClick();
    void EditCopyClick();
    void EditPasteClick();
    void EditPasteInto(QObject *target);
    void EditSelectAllClick();
    // Clipboard work: retried on a timer while the clipboard refuses, then a
    // message box.
    enum class ClipboardOp { Cut, Copy, Paste };
    static constexpr int kClipboardRetries = 10;
    void EditClipboardWork(ClipboardOp op, QObject *target, int retry);
    // The clipboard seam (tests make it fail); true when the operation worked.
    std::function<bool(ClipboardOp, QObject *)> clipboardSeam;
    int clipboardRetryMs = 100;
    // Pastes that looked for an empty clipboard (the first three do).
    int pasteChecks() const { return m_pasteChecks; }
    void setPasteChecks(int checks) { m_pasteChecks = checks; }

    // --- deleting and moving ---
    void EditDeleteLineClick();
    void EditDeleteToEndOfLineClick();
    void EditDeleteWordToLeftClick();
    void EditDeleteWordToRightClick();
    void EditDuplicateLineClick();
    void EditHiddenShiftPlusEnterClick();
    void EditClearHighlightsClick();
    void EditGoToLineClick();
    // Answers the Go To Line dialog in tests (false: cancelled).
    std::function<bool(TGoToLineForm &)> goToLineAnswerer;

    // --- bookmarks and folding ---
    void EditorPopupToggleBookmarkClick2(int n);
    void EditorPopupGotoBookmarkClick2(int n);
    void EditGotoBookmarkPopup();
    void EditToggleBookmarkPopup();
    void EditFoldFoldAllTopFoldsClick();
    void EditFoldUnfoldAllTopFoldsClick();
    void EditFoldFoldAllClick();
    void EditFoldUnfoldAllClick();
    void EditFoldFoldCurrentTopClick();
    void EditFoldFoldTopsHereClick();
    void EditFoldFoldAllHereClick();
    void EditFoldUnfoldAllHereClick();
    void EditFoldUnfoldTopsHereClick();

    // --- the editor's context menu ---
    void EditorPopupMenuPopup();
    void EditorPopupCopyLinkClick();
    void EditorPopupOpenLinkClick();
    void EditorPopupOpenColorLinkClick();
    void EditorPopupOpenFileClick();
    // The link under the caret (flags: KyCaretLinks'); empty when none.
    QString getLinkUnderCaret(KyEditView *view, unsigned flags);
    // The colour under the caret as hex digits (no '#'); empty when none.
    QString getColorUnderCaret(KyEditView *view);

    // --- the generic context menu (of the edit controls that are not document
    //     views) and the Edit menu's refresh when it opens ---
    void GenericEditPopupPopup();
    void GenericEditPopupCopyLinkClick();
    void GenericEditPopupOpenLinkClick();
    void GenericMemoPopupCutClick();
    void GenericMemoPopupCopyClick();
    void GenericMemoPopupPasteClick();
    void GenericMemoPopupSelectAllClick();
    void GenericMemoPopupPrintClick();
    void Edit1Popup();
    // The link under a control's caret, character references as written; empty when none.
    static QString linkUnderCaretOf(QWidget *control);
    // The caret of the control lies on a link.
    static bool isCursorUnderLink(QWidget *control);

private:
    class EditorWindow;
    KyEditView *focusedView() const;
    void sendToFocusedView(int message);
    void addSharedSubmenus(QMenu *popup);

    KyEditHost &m_host;
    std::unique_ptr<EditorWindow> m_editorWindow;
    int m_pasteChecks = 0;
};
