// Around the integrated browser: the panel's moves between its dock, the
// Preview and Browser pages and the editors' sides, and the Options menu of
// the browser's toolbar.  The F8 toggle, the page changes, the quick docking
// commands and whether the controls are offered are the browser controller's
// (mainwindow/controllers/KyBrowserController), which the window serves as
// its host.
//
// "Docked" in the Preview or Browser page means the panel's content (toolbar,
// address box and view) moves into the page and the dock widget hides;
// leaving moves it back.  The view is only re-parented, so it keeps its page,
// address and scroll position through every move.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"
#include "mainwindow/editor_MainForm_menus.h"

namespace {

using Browser = KyBrowserController;

// The panel's share of the editor area when docked at a side or the bottom.
constexpr double kSideShare = 0.45;
// Taken of the height left above the results panel, not of the whole window: a 900 pixel window
// with 200 pixels of results gives the browser (900 - 200) * 0.5 = 350.
constexpr double kBottomShare = 0.5;
// The engine options dialog's path-mapping page.
constexpr unsigned kPathMappingPage = 128;

constexpr const char16_t *kQuickHelp =
    u"Browse Mode: When in browse mode, you can use the integrated web browser as a normal browser, and the HTML "
    u"source is shown in a \"WB Source\" tab in the editor. This lets you easily validate HTML as you browse the web "
    u"and is great for checking the HTML output of dynamic pages made with languages like ASP and PHP.\n\nPreview "
    u"Mode: When in preview mode, the browser will change to show the currently selected document being edited. "
    u"This allows you see how your documents look in a browser while you work on them.\n\nAuto Refresh in Preview "
    u"Mode: Check this option to automatically refresh the browser view every few seconds when in preview mode. This "
    u"allows you to see the effect of your changes as you edit the source document in the editor. The web browser "
    u"must be in preview mode for this option to have an effect.\n\nAuto Validate in Browse Mode: Check this option "
    u"to automatically validate the page source as you browse the web in the integrated web browser. The web browser "
    u"must be in browse mode for this option to have an effect.";

} // namespace

// Answers the controller from the live widgets and adds no state of its own, so after a drag, a
// page change or a re-parenting there is nothing here to bring up to date.
class KyWindowHosts::WindowBrowserHost : public HostBase<KyBrowserHost> {
public:
    using HostBase::HostBase;
    Page currentPage() const override { return pageOf(w.MainPageControl->currentWidget()); }
    // Pages go through widgetOf, which sends Page::Other to the editors' sheet, so setting back a
    // page once read as Other lands on the editors.
    void setCurrentPage(Page page) override { w.MainPageControl->setCurrentWidget(widgetOf(page)); }
    bool inTabDock() const override { return w.WBInTabDock(); }
    bool panelFloating() const override { return w.WebBrowserPanelSPX->isFloating(); }
    // Only left and right are told apart; whatever else Qt reports, the top area or none included,
    // counts as Bottom. The area says nothing about floating or about the content sitting in a
    // page, which panelFloating and inTabDock answer.
    Dock panelSide() const override
    {
        const Qt::DockWidgetArea a = w.EditorsAndWBPanel->dockWidgetArea(w.WebBrowserPanelSPX);
        return a == Qt::LeftDockWidgetArea ? Dock::Left : a == Qt::RightDockWidgetArea ? Dock::Right : Dock::Bottom;
    }
    void showPanel() override { w.WebBrowserPanelSPX->show(); }
    // Dock::Floating becomes a null pointer on the way, which WBDockInto takes as the request to
    // float.
    void dockInto(Dock where) override { w.WBDockInto(dockOf(where)); }
    void maximize(Dock side) override { w.WBMaximize(dockOf(side)); }
    void moveEditorsTo(Page page) override
    {
        QWidget *to = widgetOf(page);
        QWidget *editors = w.LMDEditsSplitter;
        // Adding the splitter again to the sheet it is already in would only take it out of the
        // layout and put it back, so a repeated request ends here.
        if (editors->parentWidget() == to) return;
        if (!to->layout()) {
            auto *l = new QVBoxLayout(to);
            l->setContentsMargins(0, 0, 0, 0);
        }
        // Adding to the layout re-parents the whole splitter, both halves with their tab strips
        // and edit views, and so takes it out of the sheet it was in. Qt hides a widget whose
        // parent changes, hence the show that follows.
        to->layout()->addWidget(editors);
        editors->show();
    }
    void updateBrowser(unsigned flags) override { w.updateView_WB(flags); }
    void updateForPreviewMode() override { w.controllers().preview().WBUpdateForPreviewMode(); }
    int navigate(unsigned flags) override { return w.controllers().preview().WBNavigate(nullptr, flags); }
    void refresh() override { w.controllers().preview().WBRefreshBtnClick(); }
    // The view is separate from the panel: buildDockablePanels makes the toolbar, address box and
    // status bar but no view, so the panel can exist while this is false.
    bool hasView() const override { return w.webBrowser != nullptr; }
    bool browserBusy() const override { return w.controllers().preview().WBIsBusy(); }
    bool applicationActive() const override { return QApplication::applicationState() == Qt::ApplicationActive; }
    bool batchWindowActive() const override
    {
        // A null form and one that is no QWidget both give null here and count as not active.
        auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm);
        return batch && batch->isActiveWindow();
    }
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    bool canPreview(fileinfoclass *doc) override
    {
        return w.controllers().preview().WBCanPreview(doc, WBP_DOCUMENT | WBP_CONTENT);
    }
    int64_t now() const override { return w.now(); }
    // Compares the window with what showControls would set, so the two must change together: a
    // control set there but not compared here could stay wrong unnoticed. A missing action gives
    // false whichever way it is asked.
    bool controlsMatch(bool enabled) const override
    {
        const QAction *button = w.action("ViewBrowserBtn");
        // The top tabs are compared too: Top Tabs has no other way to show them.
        const bool pageTabs = enabled && prg && prg->iface &&
                              (prg->iface->Flags4 & interfaceclass::Flags4Bits::TOP_TABS);
        // The tab bar is asked isHidden and not isVisible, because isVisible is also false while
        // the window around it is hidden. With the browser enabled but TOP_TABS clear, pageTabs is
        // false and the bar matches only if it is hidden itself.
        return button && button->isEnabled() == enabled && button->isVisible() == enabled &&
               w.MainPageControl->tabBar()->isHidden() == !pageTabs;
    }
    void showControls(bool enabled, bool pageTabs) override
    {
        // Hidden tabs keep their index, so indexOf finds every sheet whatever is in sight. The
        // editors' tab stays visible even when pageTabs is false, which leaves the control a page
        // to show; the bar as a whole is hidden separately below.
        QTabWidget *pages = w.MainPageControl;
        for (QWidget *page :
             {w.LMDEditorsSheet, w.PreviewSheet, w.BrowserSheet, w.VertPreviewSheet, w.HorzPreviewSheet})
            pages->setTabVisible(pages->indexOf(page), pageTabs || page == w.LMDEditorsSheet);
        pages->tabBar()->setVisible(pageTabs);
        // View > Web Browser (F8) is always there: switching the browser on
        // makes its controls available, so F8 works from the first start.
        if (QAction *a = w.action("ViewBrowserBtn")) {
            // Both flags follow enabled, as controlsMatch expects of the action.
            a->setVisible(enabled);
            a->setEnabled(enabled);
        }
    }
    void showControlsNotice() override
    {
        KyTaskDialogMBW(&w,
                        u"The integrated web browser is built on Qt WebEngine, a current Chromium engine; pages show "
                        u"as they will in Chrome and other Chromium browsers.\n\nTo test HTML and CSS, it is still "
                        u"recommended that you also check in Firefox.",
                        u"Quorvale: Integrated Web Browser", MB_SETFOREGROUND | MB_ICONINFORMATION,
                        u"The integrated web browser controls will now be made available.", nullptr);
    }
    void updateCheckedMenuItems() override { w.updateCheckedMenuItems(); }
    void focusEditor() override
    {
        if (w.m_activeEditView) w.m_activeEditView->setFocus();
    }
    void updatePanel() override { w.updateView2Int(V2_BROWSER_PANEL); }

private:
    // The sheets are told apart by pointer, not by index or caption, so reordering or renaming the
    // tabs does no harm. A null page, as when the control has no current widget, gives Other.
    Page pageOf(const QWidget *page) const
    {
        return page == w.LMDEditorsSheet    ? Page::Editors
               : page == w.PreviewSheet     ? Page::Preview
               : page == w.BrowserSheet     ? Page::Browser
               : page == w.VertPreviewSheet ? Page::VertPreview
               : page == w.HorzPreviewSheet ? Page::HorzPreview
                                            : Page::Other;
    }
    // Not a full inverse of pageOf: Editors and Other both give the editors' sheet, so the result
    // is one of the five sheets for any page.
    QWidget *widgetOf(Page page) const
    {
        switch (page) {
        case Page::Preview: return w.PreviewSheet;
        case Page::Browser: return w.BrowserSheet;
        case Page::VertPreview: return w.VertPreviewSheet;
        case Page::HorzPreview: return w.HorzPreviewSheet;
        default: return w.LMDEditorsSheet;
        }
    }
    // Preview and Browser give real widgets that take the panel's content, while Left, Right and
    // Bottom give bare QObjects made in buildEditorsPanel. Those three only serve as markers that
    // WBDockInto and WBMaximize compare by pointer; nothing can be placed in them.
    QObject *dockOf(Dock where) const
    {
        switch (where) {
        case Dock::Preview: return w.PreviewDock;
        case Dock::Browser: return w.BrowserDock;
        case Dock::Left: return w.EditorLeftDock;
        case Dock::Right: return w.EditorRightDock;
        case Dock::Bottom: return w.EditorBottomDock;
        case Dock::Floating: break;
        }
        return nullptr;
    }
};

// Stands in this file because make needs the full definition of WindowBrowserHost, which only this
// file has.
KyBrowserController &KyWindowControllers::browser()
{
    return m_browser.make<KyWindowHosts::WindowBrowserHost>(m_window);
}

// ---------------------------------------------------------------------------
// where the panel is

QWidget *TQVLMWForm::WBContent() const { return WBToolbar ? WBToolbar->parentWidget() : nullptr; }

// Goes by the content's parent, not by the page in front: after a move into PreviewDock it stays
// true while the Editor page is shown. Before the toolbar is built there is no content, and the
// answer is false.
bool TQVLMWForm::WBInTabDock() const
{
    QWidget *c = WBContent();
    return c && (c->parentWidget() == PreviewDock || c->parentWidget() == BrowserDock);
}

// Takes one of the two page docks, a side marker or null for floating. Content moves between the
// dock widget and a page only when the request crosses that line; a change from left to right
// moves the dock widget with its content inside.
void TQVLMWForm::WBDockInto(QObject *where)
{
    QWidget *c = WBContent();
    // Must stay ahead of beginMove. From there on each path runs through to endMove, so a return
    // added in between would leave the controller with a move that never ends.
    if (!c || isShuttingDown()) return;
    controllers().browser().beginMove();
    if (where == PreviewDock || where == BrowserDock) {
        auto *page = static_cast<QWidget *>(where);
        if (c->parentWidget() != page) {
            // The page docks are made without a layout, so the first move into each creates one
            // and later moves reuse it.
            if (!page->layout()) {
                auto *l = new QVBoxLayout(page);
                l->setContentsMargins(0, 0, 0, 0);
            }
            page->layout()->addWidget(c);
            c->show();
        }
        // The frame is empty once its content is in the page. Its floating state and dock area are
        // left as they were, which is why callers check WBInTabDock before they trust either.
        WebBrowserPanelSPX->hide();
    } else {
        // The content has to be back in the dock widget before that is placed, or an empty frame
        // would be docked. setWidget takes it out of the page, and the explicit show is needed
        // since re-parenting hides it.
        if (c->parentWidget() == PreviewDock || c->parentWidget() == BrowserDock) {
            WebBrowserPanelSPX->setWidget(c);
            c->show();
        }
        // Bottom is the fallback for every marker that is neither left nor right, so only null
        // leads to floating.
        Qt::DockWidgetArea area = Qt::BottomDockWidgetArea;
        if (where == EditorLeftDock) area = Qt::LeftDockWidgetArea;
        if (where == EditorRightDock) area = Qt::RightDockWidgetArea;
        if (where) {
            // Ending the floating state puts the panel back where it was last docked;
            // addDockWidget then moves it to the side asked for.
            WebBrowserPanelSPX->setFloating(false);
            EditorsAndWBPanel->addDockWidget(area, WebBrowserPanelSPX);
        } else {
            WebBrowserPanelSPX->setFloating(true);
        }
        // With the browser off the panel still gets its new place but is not brought into sight.
        if (Browser::WBIsBrowserOn()) WebBrowserPanelSPX->show();
    }
    controllers().browser().endMove();
    // Comes after endMove, so the view update runs with the move finished.
    updateView2Int(V2_BROWSER_PANEL);
}

// Resizes the panel at the side it is docked to; despite the parameter it never moves it. A null
// side means the current one, and the side then only decides whether height or width is set.
void TQVLMWForm::WBMaximize(QObject *side)
{
    // A floating panel, or one whose content is in a page, takes no share of the editor area, so
    // there is nothing to size.
    if (WebBrowserPanelSPX->isFloating() || WBInTabDock()) return;
    if (!side) {
        const Qt::DockWidgetArea a = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
        side = a == Qt::LeftDockWidgetArea    ? EditorLeftDock
               : a == Qt::RightDockWidgetArea ? EditorRightDock
                                              : EditorBottomDock;
    }
    if (side == EditorBottomDock) {
        // The difference can be zero or negative when the results panel is as tall as the window
        // or taller; the maximum below then asks for 1 pixel.
        const int h = int((height() - ResultsPanel->height()) * kBottomShare);
        EditorsAndWBPanel->resizeDocks({WebBrowserPanelSPX}, {std::max(h, 1)}, Qt::Vertical);
    } else {
        // Uses the full window width: 1000 pixels give 1000 * 0.45 = 450. resizeDocks treats this
        // as a wish and still keeps to the widgets' minimum and maximum sizes.
        const int w = int(width() * kSideShare);
        EditorsAndWBPanel->resizeDocks({WebBrowserPanelSPX}, {std::max(w, 1)}, Qt::Horizontal);
    }
}

// ---------------------------------------------------------------------------
// the Options menu of the browser's toolbar

void TQVLMWForm::buildWBOptions()
{
    WBOptions = new QMenu(QStringLiteral("Options"), this);
    WBOptions->setObjectName(QStringLiteral("WBOptions"));
    // A row with no handler, no check mark and no parent is a submenu; any other row becomes an
    // action. The parent is the object name of a submenu row, and null puts the item at the top
    // level.
    struct Row {
        const char *name, *caption;
        bool check;
        KyCommandFn handler;
        const char *parent;
    };
    using F = TQVLMWForm;
    using B = KyBrowserController;
    using P = KyPreviewController;
    // Table order is menu order, and a submenu row has to stand before the rows that name it as
    // parent, because the loop below looks the parent up among the menus made so far.
    static const Row rows[] = {
        {"WBOptionsBrowse", "&Browse Mode", true, on<&P::WBOptionsBrowseClick>, nullptr},
        {"WBOptionsPreview", "&Preview Mode", true, on<&P::WBOptionsPreviewClick>, nullptr},
        {"WBOptionsAutoRefresh", "Auto &Refresh in Preview Mode", true, on<&B::WBOptionsAutoRefreshClick>, nullptr},
        {"WBOptionsAutoValidate", "Auto &Validate in Browse Mode", true, on<&B::WBOptionsAutoValidateClick>, nullptr},
        {"WBOptionsQuickDockSubmenu", "&Quick Dock", false, nullptr, nullptr},
        {"WBOptionsQuickDockBottom", "&Bottom", true, on<&B::WBOptionsQuickDockBottomClick>,
         "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockLeft", "&Left", true, on<&B::WBOptionsQuickDockLeftClick>, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockRight", "&Right", true, on<&B::WBOptionsQuickDockRightClick>, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockTab", "&Tab", true, on<&B::WBOptionsQuickDockTabClick>, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockUndock", "&Undock", true, on<&B::WBOptionsQuickDockUndockClick>,
         "WBOptionsQuickDockSubmenu"},
        {"WBOptionsHideWhenInactive", "Hide When &Inactive", true, on<&B::WBOptionsHideWhenInactiveClick>, nullptr},
        {"WBOptionsStatusBar", "View S&tatus Bar", true, on<&B::WBOptionsStatusBarClick>, nullptr},
        {"WBOptionsSilentMode", "&Silent Mode", true, on<&B::WBOptionsSilentModeClick>, nullptr},
        {"WBOptionsPathMappingSubmenu", "Path &Mapping", false, nullptr, nullptr},
        {"WBOptionsPathMappingEnable", "&Enable", true, on<&B::WBOptionsPathMappingEnableClick>,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingInternalLinks", "Map Internal Links", true,
         on<&B::WBOptionsPathMappingInternalLinksClick>, "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingNavUrl", "Map Navigated URL Only", true, on<&B::WBOptionsPathMappingNavUrlClick>,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingOptions", "Path Mapping &Options...", false, on<&F::WBOptionsPathMappingOptionsClick>,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsFind", "&Find (on This Page)...", false, on<&F::WBOptionsFindClick>, nullptr},
        {"WBOptionsPrint", "Pri&nt", false, on<&F::WBOptionsPrintClick>, nullptr},
        {"WBOptionsClearHistory", "Clear Browser History", false, on<&P::WBOptionsClearHistoryClick>, nullptr},
        {"WBOptionsHelp", "&Help with Integrated Web Browser", false, on<&F::WBHelpBtnClick>, nullptr},
        {"WBOptionsQuickHelp", "Q&uick Help", false, on<&F::WBOptionsQuickHelpClick>, nullptr},
    };
    for (const Row &r : rows) {
        QMenu *parent = r.parent ? WBOptions->findChild<QMenu *>(QLatin1String(r.parent)) : WBOptions;
        // A parent name with no menu behind it drops the row without a message, so a misspelt name
        // shows only as a missing item.
        if (!parent) continue;
        // WBOptionsQuickDockSubmenu meets all three conditions and becomes a menu;
        // WBOptionsQuickDockBottom has a handler and a parent and becomes an action inside it. A
        // submenu within a submenu would fail the parent test and end up as a plain action.
        if (!r.handler && !r.check && !r.parent) {
            QMenu *sub = parent->addMenu(QString::fromUtf8(r.caption));
            sub->setObjectName(QLatin1String(r.name));
            continue;
        }
        QAction *a = parent->addAction(QString::fromUtf8(r.caption));
        a->setObjectName(QLatin1String(r.name));
        // Qt flips the mark of a checkable action before it emits triggered, so a handler runs
        // with the mark already changed.
        a->setCheckable(r.check);
        const auto handler = r.handler;
        connect(a, &QAction::triggered, this, [this, handler] { handler(*this); });
    }
    connect(WBOptions, &QMenu::aboutToShow, this, [this] { controllers().browser().WBOptionsPopup(); });
    // aboutToShow comes at each opening, so the marks also follow moves made by dragging the
    // panel, which pass through no menu command.
    if (QMenu *dock = WBOptions->findChild<QMenu *>(QStringLiteral("WBOptionsQuickDockSubmenu")))
        connect(dock, &QMenu::aboutToShow, this, [this] { WBOptionsQuickDockSubmenuPopup(); });
    if (QMenu *map = WBOptions->findChild<QMenu *>(QStringLiteral("WBOptionsPathMappingSubmenu")))
        connect(map, &QMenu::aboutToShow, this, [this] { controllers().browser().WBOptionsPathMappingSubmenuPopup(); });
    // The button belongs to the toolbar and so travels with the panel's content into the Preview
    // and Browser pages.
    auto *button = new QToolButton(WBToolbar);
    button->setObjectName(QStringLiteral("WBOptionsButton"));
    button->setText(QStringLiteral("Options"));
    button->setMenu(WBOptions);
    button->setPopupMode(QToolButton::InstantPopup);
    WBToolbar->addWidget(button);
}

// Searches the submenus too. The result is null before buildWBOptions has run, for an unknown
// name, and for the submenu rows, whose names sit on the QMenu and not on an action.
QAction *TQVLMWForm::wbItem(const char *name) const
{
    return WBOptions ? WBOptions->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

void TQVLMWForm::WBOptionsPathMappingOptionsClick()
{
    // Does nothing during shutdown or until the firstIdle flag is set.
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ShowValidatorOptions(this, kPathMappingPage);
}

void TQVLMWForm::WBHelpBtnClick()
{
    if (KyEngine::isBound()) KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_HELP_TOPIC, u"integrated_web_browser.htm", 0);
}

void TQVLMWForm::WBOptionsQuickHelpClick()
{
    KyTaskDialogMBW(WebBrowserPanelSPX, kQuickHelp, u"Quorvale: Web Browser Quick Help", MB_ICONINFORMATION,
                    u"Web Browser Quick Help", nullptr);
}

// ---------------------------------------------------------------------------
// quick dock

void TQVLMWForm::WBOptionsQuickDockSubmenuPopup()
{
    // WBDockInto hides a floating panel without ending its floating state, so isFloating can still
    // be true while the content is in a page; the page wins. At most one of the five marks is set:
    // a panel docked left checks Left alone.
    const bool floating = WebBrowserPanelSPX->isFloating() && !WBInTabDock();
    const Qt::DockWidgetArea a = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
    const bool docked = !floating && !WBInTabDock();
    // These items are used without a null check, so the menu must be built first and the names
    // must match the rows in buildWBOptions.
    wbItem("WBOptionsQuickDockBottom")->setChecked(docked && a == Qt::BottomDockWidgetArea);
    wbItem("WBOptionsQuickDockLeft")->setChecked(docked && a == Qt::LeftDockWidgetArea);
    wbItem("WBOptionsQuickDockRight")->setChecked(docked && a == Qt::RightDockWidgetArea);
    wbItem("WBOptionsQuickDockTab")->setChecked(!floating && WBInTabDock());
    wbItem("WBOptionsQuickDockUndock")->setChecked(floating);
}
