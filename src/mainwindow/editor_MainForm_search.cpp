// The Search menu's handlers: each hands its command to the search
// controller (mainwindow/controllers/KySearchController), which the window
// serves as its host.
#include <QTabBar>

#include "app/edit/KyEditView.h"
#include "editor/search/KySearchDialog.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

// Lets the search controller move through the window's views and tabs without knowing the form. A
// walk over the tabs begins with hasTabs(), which pins the current tab control in m_tabs; the
// counting and selecting calls then work on that same control, even if another becomes current
// meanwhile. Focus, view and document queries are read from the window afresh each time.
class KyWindowHosts::WindowSearchHost : public HostBase<KySearchHost> {
public:
    using HostBase::HostBase;
    KyEditView *focusedEditView() override { return qobject_cast<KyEditView *>(w.focusWidget()); }
    KyEditView *lastEditView() override { return w.lastEditView(); }
    int documentViewIndex(const KyEditView *view) const override
    {
        // A null view gives -1 even if a document view pointer is null as well.
        return view && view == w.LMDEdit1 ? 0 : view && view == w.LMDEdit2 ? 1 : -1;
    }
    // Any index other than 1 gives the first view, so a -1 from documentViewIndex must be caught
    // before it is passed here.
    KyEditView *documentView(int index) override { return index == 1 ? w.LMDEdit2 : w.LMDEdit1; }
    KyEditorWindow &editorWindow() override { return w.controllers().edit().editorWindow(); }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    // The tab control is the one current when the command asked first: a
    // walk over the tabs stays in it.
    bool hasTabs() override
    {
        // Assigned anew on each call, so asking again restarts the walk on whichever control is
        // current by then.
        m_tabs = w.getCurrentTabControl();
        return m_tabs != nullptr;
    }
    // Needs a tab control to exist: the pointer is used without a test, here and in currentTab().
    int tabCount() override { return tabs()->count(); }
    int currentTab() override { return tabs()->currentIndex(); }
    int firstVisibleTab() override { return KyTabsController::getFirstVisibleTabIndex(tabs()); }
    int lastVisibleTab() override { return KyTabsController::getLastVisibleTabIndex(tabs()); }
    void selectTab(int index, bool preview) override
    {
        w.selectTabWithIndexEx(tabs(), index, SEL_IF_SELECTED_RETURN | (preview ? 0 : SEL_NO_PREVIEW), nullptr);
    }
    void selectDocument(fileinfoclass *doc, bool preview) override
    {
        // No tab control is named here, so the pinned one plays no part in selecting by document.
        w.selectTabEx(nullptr, doc, SEL_IF_SELECTED_RETURN | (preview ? 0 : SEL_NO_PREVIEW), nullptr);
    }
    void selectFirstDocument() override { w.controllers().tabs().ViewFirstDocumentClick(); }
    void markChanged(fileinfoclass *doc) override { w.controllers().documents().setFileChanged(doc); }
    void updateOpenDocumentsWindow() override { w.updateView_Window_OpenDocuments(); }
    void refreshOpenDocumentsList() override { w.refreshOpenDocumentsList(); }

private:
    QTabBar *tabs()
    {
        // Reached when hasTabs() has not run yet, or when the pinned control has been destroyed.
        if (!m_tabs) m_tabs = w.getCurrentTabControl();
        return m_tabs;
    }
    // QPointer turns null when the tab bar is deleted, so no dangling pointer is kept between
    // calls.
    QPointer<QTabBar> m_tabs;
};

KySearchController &KyWindowControllers::search() { return m_search.make<KyWindowHosts::WindowSearchHost>(m_window); }
