// Around the integrated browser: whether its controls are offered at all, the
// F8 toggle, the main page control's Preview, Browser and split tabs, the
// quick docking commands and the Options menu of the browser's toolbar.
//
// The Preview and Browser tabs are pages, not dock areas: "docked" there means
// the panel's content (toolbar, address box and view) moves into the page and
// the dock widget hides; leaving moves it back.  The view is only re-parented,
// so it keeps its page, address and scroll position through every move.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/commands/CommandArgumentStuff.h"
#include "app/commands/KySmallCommands.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineBinding.h"
#include "app/interfaceclass.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyRegistry.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

constexpr uint32_t kSkipNextReload = 0x80; // run-time flag word

// The panel's share of the editor area when docked at a side or the bottom.
constexpr double kSideShare = 0.45;
constexpr double kBottomShare = 0.5;
// The engine options dialog's path-mapping page.
constexpr unsigned kPathMappingPage = 128;
constexpr const char16_t *kHistoryKey = u"Software\\Trinavel\\Pelmorin v4\\Editor\\OpenInWebBrowser";

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }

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

// ---------------------------------------------------------------------------
// where the panel is

QWidget *TQVLMWForm::WBContent() const { return WBToolbar ? WBToolbar->parentWidget() : nullptr; }

bool TQVLMWForm::WBInTabDock() const
{
    QWidget *c = WBContent();
    return c && (c->parentWidget() == PreviewDock || c->parentWidget() == BrowserDock);
}

bool TQVLMWForm::WBHiddenBehindTab() const
{
    QWidget *page = MainPageControl->currentWidget();
    return WBInTabDock() && page != BrowserSheet && page != PreviewSheet;
}

void TQVLMWForm::WBDockInto(QObject *where)
{
    QWidget *c = WBContent();
    if (!c || isShuttingDown()) return;
    ++wbMoving;
    if (where == PreviewDock || where == BrowserDock) {
        auto *page = static_cast<QWidget *>(where);
        if (c->parentWidget() != page) {
            if (!page->layout()) {
                auto *l = new QVBoxLayout(page);
                l->setContentsMargins(0, 0, 0, 0);
            }
            page->layout()->addWidget(c);
            c->show();
        }
        WebBrowserPanelSPX->hide();
    } else {
        if (c->parentWidget() == PreviewDock || c->parentWidget() == BrowserDock) {
            WebBrowserPanelSPX->setWidget(c);
            c->show();
        }
        Qt::DockWidgetArea area = Qt::BottomDockWidgetArea;
        if (where == EditorLeftDock) area = Qt::LeftDockWidgetArea;
        if (where == EditorRightDock) area = Qt::RightDockWidgetArea;
        if (where) {
            WebBrowserPanelSPX->setFloating(false);
            EditorsAndWBPanel->addDockWidget(area, WebBrowserPanelSPX);
        } else {
            WebBrowserPanelSPX->setFloating(true);
        }
        if (WBIsBrowserOn()) WebBrowserPanelSPX->show();
    }
    --wbMoving;
    updateView2Int(V2_BROWSER_PANEL);
}

void TQVLMWForm::WBQuickDock(QObject *side)
{
    if (isShuttingDown()) return;
    const bool fromTab = WBInTabDock();
    WBDockInto(side);
    // The tab page it left would stand empty: the editor page comes forward.
    QWidget *page = MainPageControl->currentWidget();
    if (fromTab && (page == BrowserSheet || page == PreviewSheet))
        MainPageControl->setCurrentWidget(pageBeforeBrowser ? pageBeforeBrowser : LMDEditorsSheet);
    if (!WBIsBrowserOn()) {
        ifc()->Flags40 |= B40::WEB_BROWSER;
        updateView_WB(0);
    }
    WBMaximize(side);
    prg->vol.addCommand(u"-MaximizeWebBrowserPanelSPX", volatileclass::COMMAND_REPLACE_EQUAL);
}

void TQVLMWForm::WBMaximize(QObject *side)
{
    if (WebBrowserPanelSPX->isFloating() || WBInTabDock()) return;
    if (!side) {
        const Qt::DockWidgetArea a = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
        side = a == Qt::LeftDockWidgetArea    ? EditorLeftDock
               : a == Qt::RightDockWidgetArea ? EditorRightDock
                                              : EditorBottomDock;
    }
    if (side == EditorBottomDock) {
        const int h = int((height() - ResultsPanel->height()) * kBottomShare);
        EditorsAndWBPanel->resizeDocks({WebBrowserPanelSPX}, {std::max(h, 1)}, Qt::Vertical);
    } else {
        const int w = int(width() * kSideShare);
        EditorsAndWBPanel->resizeDocks({WebBrowserPanelSPX}, {std::max(w, 1)}, Qt::Horizontal);
    }
}

// ---------------------------------------------------------------------------
// availability of the controls

void TQVLMWForm::updateView_WBEnabled(bool force)
{
    interfaceclass *i = ifc();
    if (!i) return;
    bool enabled = has(i->Flags5, B5::WB_CONTROLS);
    QAction *item = action("ViewWebBrowser");
    if (!force && item && item->isEnabled() == enabled && item->isVisible() == enabled && wbEnabledApplied) return;
    wbEnabledApplied = true;
    if (enabled && force && !wbNoticeShown) {
        wbNoticeShown = true;
        KyTaskDialogMBW(this,
                        u"The integrated web browser is built on Qt WebEngine, a current Chromium engine; pages show "
                        u"as they will in Chrome and other Chromium browsers.\n\nTo test HTML and CSS, it is still "
                        u"recommended that you also check in Firefox.",
                        u"Quorvale: Integrated Web Browser", MB_SETFOREGROUND | MB_ICONINFORMATION,
                        u"The integrated web browser controls will now be made available.", nullptr);
    }
    if (!enabled && has(i->Flags40, B40::WEB_BROWSER)) {
        i->Flags5 |= B5::WB_CONTROLS;
        enabled = true;
        if (force) setStatusBarTextEx(u"Web browser currently being used; browser controls enabled.", ST_NOTICE_NAVY);
    }
    const bool tabs = enabled && has(i->Flags4, B4::TOP_TABS);
    for (QWidget *page : {LMDEditorsSheet, PreviewSheet, BrowserSheet, VertPreviewSheet, HorzPreviewSheet})
        MainPageControl->setTabVisible(MainPageControl->indexOf(page), tabs || page == LMDEditorsSheet);
    MainPageControl->tabBar()->setVisible(tabs);
    for (const char *name : {"ViewBrowserBtn", "ViewWebBrowser"}) {
        if (QAction *a = action(name)) {
            a->setVisible(enabled);
            a->setEnabled(enabled);
        }
    }
}

void TQVLMWForm::ViewOtherWBControlsClick()
{
    if (!ifc() || isShuttingDown()) return;
    ifc()->Flags5 ^= B5::WB_CONTROLS;
    updateView_WBEnabled(true);
    updateCheckedMenuItems();
}

// ---------------------------------------------------------------------------
// F8 and the main page control's tabs

void TQVLMWForm::ViewWebBrowserClick()
{
    if (isShuttingDown() || !ifc()) return;
    if (WBIsBrowserOn() && WBInTabDock()) {
        QWidget *page = MainPageControl->currentWidget();
        if (page == BrowserSheet || page == PreviewSheet) {
            MainPageControl->setCurrentWidget(pageBeforeBrowser ? pageBeforeBrowser : LMDEditorsSheet);
        } else {
            WBReload(WBR_FORCED);
            prg->vol.flags |= kSkipNextReload;
            MainPageControl->setCurrentWidget(WBIsBrowserInPreviewMode() ? PreviewSheet : BrowserSheet);
        }
    } else if (!(prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) {
        ifc()->Flags40 ^= B40::WEB_BROWSER;
        updateView_WB(0);
    }
    WBCheckBrowserItems();
}

void TQVLMWForm::WBCheckBrowserItems()
{
    const bool on = WBIsBrowserOn() && !WBHiddenBehindTab();
    for (const char *name : {"ViewWebBrowser", "ViewBrowserBtn"}) {
        if (QAction *a = action(name)) a->setChecked(on);
    }
}

bool TQVLMWForm::WBShow(unsigned flags)
{
    if (isShuttingDown() || !ifc() || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING) ||
        WBIsBrowserOn())
        return false;
    if (flags & WBSHOW_PREVIEW) ifc()->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
    ifc()->Flags40 |= B40::WEB_BROWSER;
    updateView_WB(0);
    if (flags & WBSHOW_TELL)
        setStatusBarTextEx(WBIsBrowserInPreviewMode()
                               ? u"The browser is in preview mode; change to browse mode to browse the Internet while "
                                 u"checking the source."
                               : u"The browser is in browse mode; change to preview mode to preview the current "
                                 u"document.",
                           ST_NOTICE_NAVY);
    return true;
}

void TQVLMWForm::MainPageControlChange()
{
    if (isShuttingDown() || !ifc()) return;
    QWidget *page = MainPageControl->currentWidget();
    const bool started = prg->vol.firstIdle.load();
    const bool constructed = !(prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING);
    if (!started) {
        previousMainPage = MainPageControl->currentIndex();
        return;
    }
    // Changing: the Preview and Browser tabs take the panel.
    if (page == PreviewSheet) WBDockInto(PreviewDock);
    if (page == BrowserSheet) WBDockInto(BrowserDock);
    QWidget *previous = MainPageControl->widget(previousMainPage);
    previousMainPage = MainPageControl->currentIndex();
    interfaceclass &i = *ifc();
    if (page == LMDEditorsSheet) {
        const Qt::DockWidgetArea area = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
        if (WBIsBrowserOn() && !WBInTabDock() && !WebBrowserPanelSPX->isFloating() &&
            ((previous == HorzPreviewSheet && area == Qt::BottomDockWidgetArea) ||
             (previous == VertPreviewSheet && area == Qt::RightDockWidgetArea)) &&
            constructed) {
            i.Flags40 &= ~B40::WEB_BROWSER;
            updateView_WB(0);
        }
        WBMoveEditorsTo(LMDEditorsSheet);
    } else if (page == PreviewSheet) {
        if (!WBIsBrowserOn() && constructed) {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            i.Flags40 |= B40::WEB_BROWSER;
            updateView_WB(0);
        } else if (WBIsBrowserInPreviewMode()) {
            WBReload(WBR_FORCED);
        } else {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            WBUpdateForPreviewMode();
            WBNavigate(nullptr, WBN_PREVIEW_ALL);
        }
    } else if (page == BrowserSheet) {
        if (WBIsBrowserOn()) {
            if (!WBIsBrowserInPreviewMode()) {
                WBReload(WBR_FORCED);
            } else {
                i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
                WBUpdateForPreviewMode();
            }
        } else {
            i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
            if (constructed) {
                i.Flags40 |= B40::WEB_BROWSER;
                updateView_WB(0);
            }
        }
    } else if (page == VertPreviewSheet || page == HorzPreviewSheet) {
        WBMoveEditorsTo(page);
        QObject *side = page == VertPreviewSheet ? EditorRightDock : EditorBottomDock;
        WBDockInto(side);
        const bool switchedOn = WBShow(WBSHOW_PREVIEW | WBSHOW_TELL);
        WebBrowserPanelSPX->show();
        WBMaximize(side);
        prg->vol.addCommand(u"-MaximizeWebBrowserPanelSPX", volatileclass::COMMAND_REPLACE_EQUAL);
        if (m_activeEditView) m_activeEditView->setFocus();
        if (!switchedOn && WBIsBrowserInPreviewMode()) WBReload(WBR_FORCED);
    }
    WBCheckBrowserItems();
}

void TQVLMWForm::WBMoveEditorsTo(QWidget *page)
{
    QWidget *editors = LMDEditsSplitter;
    if (editors->parentWidget() != page) {
        if (!page->layout()) {
            auto *l = new QVBoxLayout(page);
            l->setContentsMargins(0, 0, 0, 0);
        }
        page->layout()->addWidget(editors);
        editors->show();
    }
    pageBeforeBrowser = page;
    if (m_activeEditView) m_activeEditView->setFocus();
}

// ---------------------------------------------------------------------------
// the Options menu of the browser's toolbar

void TQVLMWForm::buildWBOptions()
{
    WBOptions = new QMenu(QStringLiteral("Options"), this);
    WBOptions->setObjectName(QStringLiteral("WBOptions"));
    struct Row {
        const char *name, *caption;
        bool check;
        void (TQVLMWForm::*handler)();
        const char *parent;
    };
    using F = TQVLMWForm;
    static const Row rows[] = {
        {"WBOptionsBrowse", "&Browse Mode", true, &F::WBOptionsBrowseClick, nullptr},
        {"WBOptionsPreview", "&Preview Mode", true, &F::WBOptionsPreviewClick, nullptr},
        {"WBOptionsAutoRefresh", "Auto &Refresh in Preview Mode", true, &F::WBOptionsAutoRefreshClick, nullptr},
        {"WBOptionsAutoValidate", "Auto &Validate in Browse Mode", true, &F::WBOptionsAutoValidateClick, nullptr},
        {"WBOptionsQuickDockSubmenu", "&Quick Dock", false, nullptr, nullptr},
        {"WBOptionsQuickDockBottom", "&Bottom", true, &F::WBOptionsQuickDockBottomClick, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockLeft", "&Left", true, &F::WBOptionsQuickDockLeftClick, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockRight", "&Right", true, &F::WBOptionsQuickDockRightClick, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockTab", "&Tab", true, &F::WBOptionsQuickDockTabClick, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsQuickDockUndock", "&Undock", true, &F::WBOptionsQuickDockUndockClick, "WBOptionsQuickDockSubmenu"},
        {"WBOptionsHideWhenInactive", "&Hide When Inactive", true, &F::WBOptionsHideWhenInactiveClick, nullptr},
        {"WBOptionsStatusBar", "View S&tatus Bar", true, &F::WBOptionsStatusBarClick, nullptr},
        {"WBOptionsSilentMode", "&Silent Mode", true, &F::WBOptionsSilentModeClick, nullptr},
        {"WBOptionsPathMappingSubmenu", "Path &Mapping", false, nullptr, nullptr},
        {"WBOptionsPathMappingEnable", "&Enable", true, &F::WBOptionsPathMappingEnableClick,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingInternalLinks", "Map Internal Links", true, &F::WBOptionsPathMappingInternalLinksClick,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingNavUrl", "Map Navigated URL Only", true, &F::WBOptionsPathMappingNavUrlClick,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsPathMappingOptions", "Path Mapping &Options...", false, &F::WBOptionsPathMappingOptionsClick,
         "WBOptionsPathMappingSubmenu"},
        {"WBOptionsFind", "&Find (on This Page)...", false, &F::WBOptionsFindClick, nullptr},
        {"WBOptionsPrint", "Pri&nt", false, &F::WBOptionsPrintClick, nullptr},
        {"WBOptionsClearHistory", "Clear Browser History", false, &F::WBOptionsClearHistoryClick, nullptr},
        {"WBOptionsHelp", "&Help with Integrated Web Browser", false, &F::WBHelpBtnClick, nullptr},
        {"WBOptionsQuickHelp", "Q&uick Help", false, &F::WBOptionsQuickHelpClick, nullptr},
    };
    for (const Row &r : rows) {
        QMenu *parent = r.parent ? WBOptions->findChild<QMenu *>(QLatin1String(r.parent)) : WBOptions;
        if (!parent) continue;
        if (!r.handler && !r.check && !r.parent) {
            QMenu *sub = parent->addMenu(QString::fromUtf8(r.caption));
            sub->setObjectName(QLatin1String(r.name));
            continue;
        }
        QAction *a = parent->addAction(QString::fromUtf8(r.caption));
        a->setObjectName(QLatin1String(r.name));
        a->setCheckable(r.check);
        const auto handler = r.handler;
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
    connect(WBOptions, &QMenu::aboutToShow, this, [this] { WBOptionsPopup(); });
    if (QMenu *dock = WBOptions->findChild<QMenu *>(QStringLiteral("WBOptionsQuickDockSubmenu")))
        connect(dock, &QMenu::aboutToShow, this, [this] { WBOptionsQuickDockSubmenuPopup(); });
    if (QMenu *map = WBOptions->findChild<QMenu *>(QStringLiteral("WBOptionsPathMappingSubmenu")))
        connect(map, &QMenu::aboutToShow, this, [this] { WBOptionsPathMappingSubmenuPopup(); });
    auto *button = new QToolButton(WBToolbar);
    button->setObjectName(QStringLiteral("WBOptionsButton"));
    button->setText(QStringLiteral("Options"));
    button->setMenu(WBOptions);
    button->setPopupMode(QToolButton::InstantPopup);
    WBToolbar->addWidget(button);
}

QAction *TQVLMWForm::wbItem(const char *name) const
{
    return WBOptions ? WBOptions->findChild<QAction *>(QLatin1String(name)) : nullptr;
}

void TQVLMWForm::WBOptionsPopup()
{
    interfaceclass *i = ifc();
    if (!i) return;
    const bool preview = WBIsBrowserInPreviewMode();
    wbItem("WBOptionsPreview")->setChecked(preview);
    wbItem("WBOptionsBrowse")->setChecked(!preview);
    wbItem("WBOptionsAutoRefresh")->setChecked(has(i->Flags2V45, interfaceclass::Flags2V45Bits::WB_AUTO_REFRESH));
    wbItem("WBOptionsAutoValidate")->setChecked(has(i->Flags2V45, interfaceclass::Flags2V45Bits::WB_AUTO_VALIDATE));
    wbItem("WBOptionsHideWhenInactive")->setChecked(has(i->Flags3, B3::WB_HIDE_WHEN_INACTIVE));
    wbItem("WBOptionsStatusBar")->setChecked(has(i->Flags3, B3::WB_FLOATING_STATUS_BAR));
    wbItem("WBOptionsSilentMode")->setChecked(has(i->Flags5, interfaceclass::Flags5Bits::WB_SILENT));
}

void TQVLMWForm::WBOptionsBrowseClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    if (WBContent()->parentWidget() == PreviewDock) {
        MainPageControl->setCurrentWidget(BrowserSheet);
        return;
    }
    ifc()->Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
    WBUpdateForPreviewMode();
}

void TQVLMWForm::WBOptionsPreviewClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    if (WBContent()->parentWidget() == BrowserDock) {
        MainPageControl->setCurrentWidget(PreviewSheet);
        return;
    }
    ifc()->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
    WBUpdateForPreviewMode();
    WBNavigate(nullptr, WBN_PREVIEW_ALL);
}

void TQVLMWForm::WBOptionsAutoRefreshClick() { ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::WB_AUTO_REFRESH; }
void TQVLMWForm::WBOptionsAutoValidateClick() { ifc()->Flags2V45 ^= interfaceclass::Flags2V45Bits::WB_AUTO_VALIDATE; }

void TQVLMWForm::WBOptionsHideWhenInactiveClick()
{
    ifc()->Flags3 ^= B3::WB_HIDE_WHEN_INACTIVE;
    updateView2Int(V2_BROWSER_PANEL);
}

void TQVLMWForm::WBOptionsStatusBarClick()
{
    ifc()->Flags3 ^= B3::WB_FLOATING_STATUS_BAR;
    updateView2Int(V2_BROWSER_PANEL);
}

void TQVLMWForm::WBOptionsSilentModeClick()
{
    ifc()->Flags5 ^= interfaceclass::Flags5Bits::WB_SILENT;
    // The page asks the option at every dialog: nothing else to set.
    wbItem("WBOptionsSilentMode")->setChecked(has(ifc()->Flags5, interfaceclass::Flags5Bits::WB_SILENT));
}

void TQVLMWForm::WBOptionsPathMappingSubmenuPopup()
{
    const uint32_t f = ifc()->Flags5;
    wbItem("WBOptionsPathMappingEnable")->setChecked(has(f, interfaceclass::Flags5Bits::PATH_MAPPING));
    wbItem("WBOptionsPathMappingInternalLinks")->setChecked(!has(f, interfaceclass::Flags5Bits::MAP_NAVIGATED_ONLY));
    wbItem("WBOptionsPathMappingNavUrl")->setChecked(has(f, interfaceclass::Flags5Bits::MAP_NAVIGATED_ONLY));
}

void TQVLMWForm::WBOptionsPathMappingEnableClick()
{
    ifc()->Flags5 ^= interfaceclass::Flags5Bits::PATH_MAPPING;
    WBRefreshBtnClick();
}

void TQVLMWForm::WBOptionsPathMappingInternalLinksClick()
{
    ifc()->Flags5 &= ~interfaceclass::Flags5Bits::MAP_NAVIGATED_ONLY;
    if (has(ifc()->Flags5, interfaceclass::Flags5Bits::PATH_MAPPING)) WBRefreshBtnClick();
}

void TQVLMWForm::WBOptionsPathMappingNavUrlClick()
{
    ifc()->Flags5 |= interfaceclass::Flags5Bits::MAP_NAVIGATED_ONLY;
    if (has(ifc()->Flags5, interfaceclass::Flags5Bits::PATH_MAPPING)) WBRefreshBtnClick();
}

void TQVLMWForm::WBOptionsPathMappingOptionsClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ShowValidatorOptions(this, kPathMappingPage);
}

void TQVLMWForm::WBOptionsClearHistoryClick()
{
    interfaceclass *i = ifc();
    if (!i) return;
    i->webBrowserAddresses.clear();
    if (KyRegistryExW *store = prg->registry()) {
        store->DeleteKey(kHistoryKey);
        i->webBrowserAddresses.writeToRegistry(store, KyReg::Root::CurrentUser, kHistoryKey, kWBHistoryMax,
                                               StringArrayStore::REG_PATH_VALUES);
        store->CloseKey();
    }
    const QString text = WBOpenCombo->currentText();
    WBOpenCombo->clear();
    WBOpenCombo->setEditText(text);
    setStatusBarTextEx(u"Cleared integrated web browser history.", ST_NOTICE);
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
    const bool floating = WebBrowserPanelSPX->isFloating() && !WBInTabDock();
    const Qt::DockWidgetArea a = EditorsAndWBPanel->dockWidgetArea(WebBrowserPanelSPX);
    const bool docked = !floating && !WBInTabDock();
    wbItem("WBOptionsQuickDockBottom")->setChecked(docked && a == Qt::BottomDockWidgetArea);
    wbItem("WBOptionsQuickDockLeft")->setChecked(docked && a == Qt::LeftDockWidgetArea);
    wbItem("WBOptionsQuickDockRight")->setChecked(docked && a == Qt::RightDockWidgetArea);
    wbItem("WBOptionsQuickDockTab")->setChecked(!floating && WBInTabDock());
    wbItem("WBOptionsQuickDockUndock")->setChecked(floating);
}

void TQVLMWForm::WBOptionsQuickDockBottomClick() { WBQuickDock(EditorBottomDock); }
void TQVLMWForm::WBOptionsQuickDockLeftClick() { WBQuickDock(EditorLeftDock); }
void TQVLMWForm::WBOptionsQuickDockRightClick() { WBQuickDock(EditorRightDock); }

void TQVLMWForm::WBOptionsQuickDockTabClick()
{
    QWidget *page = WBIsBrowserInPreviewMode() ? PreviewSheet : BrowserSheet;
    if (MainPageControl->currentWidget() == page)
        WBDockInto(page == PreviewSheet ? PreviewDock : BrowserDock);
    else
        MainPageControl->setCurrentWidget(page);
}

void TQVLMWForm::WBOptionsQuickDockUndockClick()
{
    const bool fromTab = WBIsBrowserOn() && WBInTabDock();
    WBDockInto(nullptr);
    QWidget *page = MainPageControl->currentWidget();
    if (fromTab && page != LMDEditorsSheet && page != VertPreviewSheet && page != HorzPreviewSheet)
        MainPageControl->setCurrentWidget(pageBeforeBrowser ? pageBeforeBrowser : LMDEditorsSheet);
}
