#pragma once
// Moving between the documents of the current tab control: next and previous
// (round the ends, hidden tabs included), first and last (hidden tabs
// skipped), and the enabled state of the first and last buttons and of the
// View menu's navigation items.  The selection itself is the window's
// (selectTabWithIndexEx).  UI thread only.
class QTabBar;

// What document navigation needs of the main window.
class KyTabsHost {
public:
    virtual ~KyTabsHost() = default;
    // The tab control of the active view; null when there is none.
    virtual QTabBar *currentTabControl() = 0;
    // Selects tab index of tabs with the window's selection flags.
    virtual void selectTabWithIndex(QTabBar *tabs, int index, unsigned flags) = 0;
    virtual void setItemEnabled(const char *name, bool on) = 0;
    // The command came from the browser's Forward (step 1) or Back (step -1)
    // button, which leaves the keyboard where it is.
    virtual bool sentByBrowserButton(int step) = 0;
};

class KyTabsController {
public:
    explicit KyTabsController(KyTabsHost &host);
    KyTabsController(const KyTabsController &) = delete;
    KyTabsController &operator=(const KyTabsController &) = delete;

    void ViewFirstDocumentClick();
    void LastTabBtnClick();
    // Not before the first idle pass.
    void ViewNextDocumentClick();
    void ViewPreviousDocumentClick();
    // FirstTabBtn and LastTabBtn enabled when they would move (null: the current tab control).
    void UpdateFirstLastTabButtons(QTabBar *tabs);
    // The View menu's navigation items, as the menu opens.
    void updateNavigationItems();
    // The first and last tab shown; with fewer than two tabs, 0 and count - 1.
    static int getFirstVisibleTabIndex(const QTabBar *tabs);
    static int getLastVisibleTabIndex(const QTabBar *tabs);

private:
    KyTabsHost &m_host;
};
