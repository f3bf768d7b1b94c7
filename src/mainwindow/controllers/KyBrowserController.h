#pragma once
// Where the integrated browser stands and when its preview reloads: the F8
// toggle, the main page control's Preview, Browser and split tabs, the
// quick docking commands, whether the browser's controls are offered at all,
// and the automatic reload of the preview.  The controller keeps the page
// state (the page left last, the page that holds the editors), the moves in
// progress, the reload's pacing and the one-time notice; the window keeps
// the panel, the pages and the view, and moves them when asked.  The
// handlers of F8, the page control, the quick docking items and the Options
// menu's toggles are the controller's own; the window wires its items to
// them.  UI thread only.
#include <cstdint>

#include "mainwindow/controllers/KyWindowHost.h"

class fileinfoclass;

// What the browser's placement and reload need of the main window.
class KyBrowserHost : public KyWindowHost {
public:
    // The pages of the main page control.
    enum class Page { Other, Editors, Preview, Browser, VertPreview, HorzPreview };
    // Where the panel stands: floating, in the Preview or Browser page, or
    // docked at a side of the editors.
    enum class Dock { Floating, Preview, Browser, Left, Right, Bottom };

    virtual Page currentPage() const = 0;
    virtual void setCurrentPage(Page page) = 0;
    // The panel's content lies in the Preview or Browser page.
    virtual bool inTabDock() const = 0;
    virtual bool panelFloating() const = 0;
    // The side of the editors the panel is docked at (Left, Right or Bottom).
    virtual Dock panelSide() const = 0;
    virtual void showPanel() = 0;
    // Moves the panel (or its content, for a page) there; the view keeps its page.
    virtual void dockInto(Dock where) = 0;
    // The panel takes its share of the editor area at that side.
    virtual void maximize(Dock side) = 0;
    // The editors' splitter goes into the page (Editors, VertPreview or HorzPreview).
    virtual void moveEditorsTo(Page page) = 0;
    // The browser's view follows the on/off bit (updateView_WB flags).
    virtual void updateBrowser(unsigned flags) = 0;
    virtual void updateForPreviewMode() = 0;
    // Previews the current document (WBNavigate flags); its result.
    virtual int navigate(unsigned flags) = 0;
    // The page is loaded again (the Refresh button).
    virtual void refresh() = 0;
    virtual bool hasView() const = 0;
    virtual bool browserBusy() const = 0;
    virtual bool applicationActive() const = 0;
    // The batch checker's window is the active one.
    virtual bool batchWindowActive() const = 0;
    virtual fileinfoclass *activeDocument() = 0;
    // The document can be shown in the preview (a name it takes and content).
    virtual bool canPreview(fileinfoclass *doc) = 0;
    // Milliseconds of a steady clock.
    virtual int64_t now() const = 0;
    // The browser's items: shown and enabled; the page tabs shown.
    virtual bool controlsMatch(bool enabled) const = 0;
    virtual void showControls(bool enabled, bool pageTabs) = 0;
    // The one-time notice that the controls are made available.
    virtual void showControlsNotice() = 0;
    virtual void updateCheckedMenuItems() = 0;
    virtual void focusEditor() = 0;
    // The panel follows its options (floating status bar, hiding when inactive).
    virtual void updatePanel() = 0;
};

class KyBrowserController {
public:
    using Page = KyBrowserHost::Page;
    using Dock = KyBrowserHost::Dock;
    // show flags: switch to preview mode first; say which mode on the status bar.
    static constexpr unsigned SHOW_PREVIEW = 0x1, SHOW_TELL = 0x2;
    // reload flag: whatever the auto-refresh option, the active application and the page.
    static constexpr unsigned RELOAD_FORCED = 0x1;
    // The least time between automatic reloads.
    static constexpr int64_t kMinReloadGapMs = 1000;
    // The run-time flag word's bit that swallows the next automatic reload.
    static constexpr uint32_t kSkipNextReload = 0x80;
    // navigate's flags of a preview: no switch-on, the address shown, the timer restarted.
    static constexpr unsigned NAVIGATE_PREVIEW_ALL = 0xf;

    explicit KyBrowserController(KyBrowserHost &host);
    KyBrowserController(const KyBrowserController &) = delete;
    KyBrowserController &operator=(const KyBrowserController &) = delete;

    static bool WBIsBrowserOn();
    static bool WBIsBrowserInPreviewMode();
    // The panel sits in a page that is not the current one.
    bool WBHiddenBehindTab() const;

    // F8: on or off, or between the browser's page and the one left.
    void ViewWebBrowserClick();
    // Switches the browser on; false when it was on already or cannot be yet.
    bool WBShow(unsigned flags);
    void updateView_WBEnabled(bool force);
    void ViewOtherWBControlsClick();
    void WBCheckBrowserItems();
    // The main page control changed its page.
    void MainPageControlChange();
    void quickDock(Dock side);
    void WBOptionsQuickDockBottomClick() { quickDock(Dock::Bottom); }
    void WBOptionsQuickDockLeftClick() { quickDock(Dock::Left); }
    void WBOptionsQuickDockRightClick() { quickDock(Dock::Right); }
    void WBOptionsQuickDockTabClick();
    void WBOptionsQuickDockUndockClick();
    void moveEditorsTo(Page page);
    // Reloads the preview when the options and pacing allow; true when it did.
    bool WBReload(unsigned flags);
    // The reload timer.
    void WBTimerTimer();
    // Printing and the engine's options dialog hold the automatic reload
    // (nested: each disable is matched by an enable).
    void disableWBRefresh() { ++m_refreshBlock; }
    void enableWBRefresh();
    bool refreshHeld() const { return m_refreshBlock != 0; }

    // The Options menu of the browser's toolbar: its check marks and toggles.
    void WBOptionsPopup();
    void WBOptionsAutoRefreshClick();
    void WBOptionsAutoValidateClick();
    void WBOptionsHideWhenInactiveClick();
    void WBOptionsStatusBarClick();
    void WBOptionsSilentModeClick();
    void WBOptionsPathMappingSubmenuPopup();
    void WBOptionsPathMappingEnableClick();
    void WBOptionsPathMappingInternalLinksClick();
    void WBOptionsPathMappingNavUrlClick();

    // Moves of the panel in progress: its hiding then is no switch-off.
    void beginMove() { ++m_moving; }
    void endMove() { --m_moving; }
    bool moving() const { return m_moving > 0; }
    // The view has navigated since it was made.
    bool hasNavigated() const { return m_hasNavigated; }
    void setNavigated(bool on) { m_hasNavigated = on; }
    Page pageBeforeBrowser() const { return m_pageBeforeBrowser; }

private:
    // The page that held the editors before the browser's page, else Editors.
    Page editorsPage() const { return m_pageBeforeBrowser == Page::Other ? Page::Editors : m_pageBeforeBrowser; }
    // The on/off bit set or cleared, the view following it.
    void switchOn(bool on);

    KyBrowserHost &m_host;
    Page m_previousPage = Page::Other;
    Page m_pageBeforeBrowser = Page::Other;
    int m_moving = 0;
    int32_t m_refreshBlock = 0;
    bool m_hasNavigated = false;
    bool m_noticeShown = false;
    bool m_enabledApplied = false;
    bool m_reloadBusy = false;
    int64_t m_reloadTick = 0;
};
