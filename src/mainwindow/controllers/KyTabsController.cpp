// Document navigation over the window's current tab control.
#include "mainwindow/controllers/KyTabsController.h"

#include <QTabBar>

#include "app/editor_classdefs.h"
#include "mainwindow/KyTabSelection.h"

// Turns the first, last, next and previous commands into a tab index and hands it to the host,
// which does the selecting. First and last search for the nearest visible tab at their end, and
// the two toolbar buttons use the same searches to decide whether they are enabled. Next and
// previous step by plain index and wrap round. No position is kept here: each call reads the tab
// control afresh.
KyTabsController::KyTabsController(KyTabsHost &host) : m_host(host) {}

int KyTabsController::getFirstVisibleTabIndex(const QTabBar *tabs)
{
    const int n = tabs ? tabs->count() : 0;
    if (n < 2) return 0;
    // The last tab is not tested, as it is the answer when no earlier one shows: with tabs 0 and 1
    // of three hidden, the result is 2.
    for (int i = 0; i <= n - 2; ++i) {
        if (tabs->isTabVisible(i)) return i;
    }
    return n - 1;
}

int KyTabsController::getLastVisibleTabIndex(const QTabBar *tabs)
{
    const int n = tabs ? tabs->count() : 0;
    // Gives -1 for a null or empty control and 0 for a single tab.
    if (n < 2) return n - 1;
    for (int i = n - 1; i >= 1; --i) {
        if (tabs->isTabVisible(i)) return i;
    }
    return 0;
}

void KyTabsController::UpdateFirstLastTabButtons(QTabBar *tabs)
{
    if (!tabs) tabs = m_host.currentTabControl();
    if (!tabs) return;
    const int s = tabs->currentIndex(), n = tabs->count();
    m_host.setItemEnabled("FirstTabBtn", s >= 1 && getFirstVisibleTabIndex(tabs) < s);
    m_host.setItemEnabled("LastTabBtn", n >= 2 && s < getLastVisibleTabIndex(tabs));
}

void KyTabsController::updateNavigationItems()
{
    QTabBar *tabs = m_host.currentTabControl();
    const int n = tabs ? tabs->count() : 0, s = tabs ? tabs->currentIndex() : -1;
    m_host.setItemEnabled("ViewNextDocument", n > 1);
    m_host.setItemEnabled("ViewPreviousDocument", n > 1);
    m_host.setItemEnabled("ViewFirstDocument", n > 1 && s > 0);
    m_host.setItemEnabled("ViewLastDocument", n > 1 && s < n - 1);
}

void KyTabsController::ViewFirstDocumentClick()
{
    if (QTabBar *tabs = m_host.currentTabControl()) m_host.selectTabWithIndex(tabs, getFirstVisibleTabIndex(tabs), 0);
}

void KyTabsController::LastTabBtnClick()
{
    if (QTabBar *tabs = m_host.currentTabControl()) m_host.selectTabWithIndex(tabs, getLastVisibleTabIndex(tabs), 0);
}

void KyTabsController::ViewNextDocumentClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QTabBar *tabs = m_host.currentTabControl();
    if (!tabs) return;
    int i = tabs->currentIndex() + 1;
    // With four tabs, index 3 steps to 4 and wraps to 0.
    if (i >= tabs->count()) i = 0;
    m_host.selectTabWithIndex(
        tabs, i, m_host.sentByBrowserButton(1) ? KyTabSelection::SEL_NO_FOCUS : KyTabSelection::SEL_IF_SELECTED_RETURN);
}

void KyTabsController::ViewPreviousDocumentClick()
{
    if (!prg || !prg->vol.firstIdle.load()) return;
    QTabBar *tabs = m_host.currentTabControl();
    if (!tabs) return;
    int i = tabs->currentIndex() - 1;
    // Covers no selection (-1) as well as the first tab; both go to the last one.
    if (tabs->currentIndex() <= 0) i = tabs->count() - 1;
    m_host.selectTabWithIndex(tabs, i,
                              m_host.sentByBrowserButton(-1) ? KyTabSelection::SEL_NO_FOCUS
                                                             : KyTabSelection::SEL_IF_SELECTED_RETURN);
}
