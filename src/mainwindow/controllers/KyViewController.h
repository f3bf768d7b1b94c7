#pragma once
// The View menu's toggles and the results window's pages: each command
// changes bits of the interface flag words (or the line-highlighting option)
// and asks the window for the one refresh that shows the change; the window
// lays itself out from the flag words (editor_MainForm_view.cpp).  The flag
// words are the controller's only state, and they belong to the settings.
// UI thread only.
#include <cstdint>

#include "mainwindow/controllers/KyWindowHost.h"

class KyEditView;
class QAction;

// What the toggles need of the main window: its refreshes, and the document
// views the wrap and full-screen commands touch.
class KyViewHost : public KyWindowHost {
public:
    // updateView flag: only the editors' settings.
    static constexpr unsigned VIEW_EDITOR_ONLY = 0x4;
    // updateView2 bits: the pieces a toggle refreshes.
    static constexpr unsigned PART_LINE_HIGHLIGHTING = 0x80;
    static constexpr unsigned PART_RESULTS_TABS = 0x10000;
    static constexpr unsigned PART_MENUS = 0x80000;
    static constexpr unsigned PART_TAB_CONTROLS = 0x100000;
    static constexpr unsigned PART_TOOLBAR_DRAG = 0x400000;

    virtual void updateView(unsigned flags) = 0;
    virtual void updateParts(unsigned bits) = 0;
    virtual void updateCheckedMenuItems() = 0;
    virtual void updateSplitView() = 0;
    virtual void updateStructureWindow() = 0;
    virtual void updateOpenDocumentsWindow() = 0;
    virtual void updateLineHighlighting() = 0;
    virtual void repaintWindow() = 0;
    // The document view that last had the focus (null when none), and the
    // two document views (0 and 1).
    virtual KyEditView *activeEditView() const = 0;
    virtual KyEditView *documentView(int index) const = 0;
    // A menu item by its form name; null when none.
    virtual QAction *action(const char *name) const = 0;
    // The Message Window's lock: false when it is locked open and the user
    // leaves the lock on.
    virtual bool canCloseMessageWindow() = 0;
    // Shows the current document's results in the Results window.
    virtual void showResults() = 0;
};

class KyViewController {
public:
    explicit KyViewController(KyViewHost &host);
    KyViewController(const KyViewController &) = delete;
    KyViewController &operator=(const KyViewController &) = delete;

    // --- the editors' margins, rulers and symbols ---
    void ViewGutterClick();
    void ViewLineNumbersClick();
    void ViewRightMarginClick();
    void ViewFoldBarClick();
    void ViewBookmarkGutterClick();
    void ViewAllGutterBarsClick();
    void ViewHorzRulerClick();
    void ViewVertRulerClick();
    void ViewWrapBookmarkClick();
    void ViewSymbolsButtonClick();
    // Word wrap; a large document held unwrapped is wrapped alone.
    void OptionsWordWrapClick();
    void OptionsWrapAtMarginClick();
    void ViewSplitViewClick();
    void ViewHorzSplitBtnClick();
    void LineHighlightButtonClick();

    // --- bars, panels and the window ---
    void ViewStatusBarClick();
    void HideStatusBarClick();
    void ViewToolbarsMainClick();
    void ViewToolbarsFileClick();
    void ViewToolbarsEditorClick();
    void ViewToolbarsAllClick();
    void ViewToolbarsNoneClick();
    void ViewToolbarsLockToolbarsClick();
    void ViewStructureClick();
    void ViewOpenDocumentsClick();
    void ViewMenusDragAndDropClick();
    void ViewMenusTagClick();
    void ViewWindowsResultsClick();
    void HideResultsWindowClick();
    void ViewMessageWindowClick();
    void ViewFullScreenClick();
    void ViewRefreshMainWindowClick();
    void ViewMultiLineTabsClick();
    void ViewEditorMainTabsClick();

    // --- View > Windows > Results Window Tabs: each toggles its page's bit ---
    void ViewResultsPageToggle(uint32_t *word, uint32_t bit);
    void ViewResultsPagesWarningsClick();
    void ViewResultsPagesLineClick();
    void ViewResultsPagesGroupedClick();
    void ViewResultsPagesAccessibilityClick();
    void ViewResultsPagesStylesClick();
    void ViewResultsPagesStructureClick();
    void ViewResultsPagesScratchClick();
    void ViewResultsPagesLinksClick();
    // Shows every page that has a switch but Warnings.
    void ViewResultsTabsAllClick();
    // The pages' items checked as their bits say.
    void updateResultsPagesChecks();

private:
    void togglePage(int index);

    KyViewHost &m_host;
};
