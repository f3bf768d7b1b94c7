// The browser's placement and preview reload over the window's host.
//
// The Preview and Browser pages are pages, not dock areas: "docked" there
// means the panel's content moves into the page; leaving moves it back.
#include "mainwindow/controllers/KyBrowserController.h"

#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"

namespace {

using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }
bool building() { return prg && (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING); }
void queueMaximize() { prg->vol.addCommand(u"-MaximizeWebBrowserPanelSPX", volatileclass::COMMAND_REPLACE_EQUAL); }

} // namespace

KyBrowserController::KyBrowserController(KyBrowserHost &host) : m_host(host) {}

bool KyBrowserController::isOn() const { return ifc() && has(ifc()->Flags40, B40::WEB_BROWSER); }

bool KyBrowserController::inPreviewMode() const { return ifc() && has(ifc()->Flags2V45, B2::BROWSER_PREVIEW_MODE); }

bool KyBrowserController::hiddenBehindTab() const
{
    const Page page = m_host.currentPage();
    return m_host.inTabDock() && page != Page::Browser && page != Page::Preview;
}

void KyBrowserController::switchOn(bool on)
{
    if (on)
        ifc()->Flags40 |= B40::WEB_BROWSER;
    else
        ifc()->Flags40 &= ~B40::WEB_BROWSER;
    m_host.updateBrowser(0);
}

void KyBrowserController::toggle()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    if (isOn() && m_host.inTabDock()) {
        const Page page = m_host.currentPage();
        if (page == Page::Browser || page == Page::Preview) {
            m_host.setCurrentPage(editorsPage());
        } else {
            reload(RELOAD_FORCED);
            // The page change reloads too: once is enough.
            prg->vol.flags |= kSkipNextReload;
            m_host.setCurrentPage(inPreviewMode() ? Page::Preview : Page::Browser);
        }
    } else if (!building()) {
        switchOn(!isOn());
    }
    checkItems();
}

bool KyBrowserController::show(unsigned flags)
{
    if (m_host.isShuttingDown() || !ifc() || building() || isOn()) return false;
    if (flags & SHOW_PREVIEW) ifc()->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
    switchOn(true);
    if (flags & SHOW_TELL)
        m_host.setStatusText(inPreviewMode()
                                 ? u"The browser is in preview mode; change to browse mode to browse the Internet "
                                   u"while checking the source."
                                 : u"The browser is in browse mode; change to preview mode to preview the current "
                                   u"document.",
                             KyWindowHost::STATUS_NOTICE_NAVY);
    return true;
}

void KyBrowserController::updateEnabled(bool force)
{
    interfaceclass *i = ifc();
    if (!i) return;
    bool enabled = has(i->Flags5, B5::WB_CONTROLS);
    if (!force && m_enabledApplied && m_host.controlsMatch(enabled)) return;
    m_enabledApplied = true;
    if (enabled && force && !m_noticeShown) {
        m_noticeShown = true;
        m_host.showControlsNotice();
    }
    // A browser in use keeps its controls.
    if (!enabled && has(i->Flags40, B40::WEB_BROWSER)) {
        i->Flags5 |= B5::WB_CONTROLS;
        enabled = true;
        if (force)
            m_host.setStatusText(u"Web browser currently being used; browser controls enabled.",
                                 KyWindowHost::STATUS_NOTICE_NAVY);
    }
    m_host.showControls(enabled, enabled && has(i->Flags4, B4::TOP_TABS));
}

void KyBrowserController::toggleControls()
{
    if (!ifc() || m_host.isShuttingDown()) return;
    ifc()->Flags5 ^= B5::WB_CONTROLS;
    updateEnabled(true);
    m_host.updateCheckedMenuItems();
}

void KyBrowserController::checkItems()
{
    const bool on = isOn() && !hiddenBehindTab();
    for (const char *name : {"ViewWebBrowser", "ViewBrowserBtn"})
        m_host.setMenuChecked(name, on);
}

void KyBrowserController::pageChanged()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    const Page page = m_host.currentPage();
    if (!prg->vol.firstIdle.load()) {
        m_previousPage = page;
        return;
    }
    const bool constructed = !building();
    // The Preview and Browser pages take the panel.
    if (page == Page::Preview) m_host.dockInto(Dock::Preview);
    if (page == Page::Browser) m_host.dockInto(Dock::Browser);
    const Page previous = m_previousPage;
    m_previousPage = page;
    interfaceclass &i = *ifc();
    switch (page) {
    case Page::Editors: {
        // Leaving a split page whose side the panel holds switches it off.
        const Dock side = m_host.panelSide();
        if (isOn() && !m_host.inTabDock() && !m_host.panelFloating() &&
            ((previous == Page::HorzPreview && side == Dock::Bottom) ||
             (previous == Page::VertPreview && side == Dock::Right)) &&
            constructed)
            switchOn(false);
        moveEditorsTo(Page::Editors);
        break;
    }
    case Page::Preview:
        if (!isOn() && constructed) {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            switchOn(true);
        } else if (inPreviewMode()) {
            reload(RELOAD_FORCED);
        } else {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            m_host.updateForPreviewMode();
            m_host.navigate(NAVIGATE_PREVIEW_ALL);
        }
        break;
    case Page::Browser:
        if (isOn()) {
            if (!inPreviewMode()) {
                reload(RELOAD_FORCED);
            } else {
                i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
                m_host.updateForPreviewMode();
            }
        } else {
            i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
            if (constructed) switchOn(true);
        }
        break;
    case Page::VertPreview:
    case Page::HorzPreview: {
        moveEditorsTo(page);
        const Dock side = page == Page::VertPreview ? Dock::Right : Dock::Bottom;
        m_host.dockInto(side);
        const bool switchedOn = show(SHOW_PREVIEW | SHOW_TELL);
        m_host.showPanel();
        m_host.maximize(side);
        queueMaximize();
        m_host.focusEditor();
        if (!switchedOn && inPreviewMode()) reload(RELOAD_FORCED);
        break;
    }
    case Page::Other: break;
    }
    checkItems();
}

void KyBrowserController::moveEditorsTo(Page page)
{
    m_host.moveEditorsTo(page);
    m_pageBeforeBrowser = page;
    m_host.focusEditor();
}

void KyBrowserController::quickDock(Dock side)
{
    if (m_host.isShuttingDown()) return;
    const bool fromTab = m_host.inTabDock();
    m_host.dockInto(side);
    // The page it left would stand empty: the editors' page comes forward.
    const Page page = m_host.currentPage();
    if (fromTab && (page == Page::Browser || page == Page::Preview)) m_host.setCurrentPage(editorsPage());
    if (!isOn()) switchOn(true);
    m_host.maximize(side);
    queueMaximize();
}

void KyBrowserController::quickDockTab()
{
    const Page page = inPreviewMode() ? Page::Preview : Page::Browser;
    if (m_host.currentPage() == page)
        m_host.dockInto(page == Page::Preview ? Dock::Preview : Dock::Browser);
    else
        m_host.setCurrentPage(page);
}

void KyBrowserController::undock()
{
    const bool fromTab = isOn() && m_host.inTabDock();
    m_host.dockInto(Dock::Floating);
    const Page page = m_host.currentPage();
    if (fromTab && page != Page::Editors && page != Page::VertPreview && page != Page::HorzPreview)
        m_host.setCurrentPage(editorsPage());
}

bool KyBrowserController::reload(unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || !m_hasNavigated || m_host.refreshHeld() || !m_host.hasView()) return false;
    if (prg->vol.flags.load() & kSkipNextReload) {
        prg->vol.flags &= ~kSkipNextReload;
        return false;
    }
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc || doc->isWBSource()) return false;
    const bool forced = flags & RELOAD_FORCED;
    if (!isOn() || !inPreviewMode() || !(has(i->Flags2V45, B2::WB_AUTO_REFRESH) || forced)) return false;
    if (!m_host.canPreview(doc)) return false;
    if (!forced && !m_host.applicationActive()) return false;
    if (!forced && hiddenBehindTab()) return false;
    const int64_t t = m_host.now();
    if (m_reloadBusy && t - m_reloadTick < kMinReloadGapMs) return false;
    if (m_host.browserBusy()) return false;
    m_reloadTick = t;
    m_reloadBusy = true;
    m_host.refresh();
    return true;
}

void KyBrowserController::timerTick()
{
    if (m_host.isShuttingDown() || m_host.refreshHeld()) return;
    reload(0);
}
