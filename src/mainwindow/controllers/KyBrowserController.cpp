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
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

// Null until both the program object and its interface settings exist; the two state queries below
// then answer false instead of failing.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
bool has(uint32_t word, uint32_t bit) { return (word & bit) != 0; }
bool building() { return prg && (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING); }
void queueMaximize() { prg->vol.addCommand(u"-MaximizeWebBrowserPanelSPX", volatileclass::COMMAND_REPLACE_EQUAL); }

} // namespace

KyBrowserController::KyBrowserController(KyBrowserHost &host) : m_host(host) {}

bool KyBrowserController::WBIsBrowserOn() { return ifc() && has(ifc()->Flags40, B40::WEB_BROWSER); }

bool KyBrowserController::WBIsBrowserInPreviewMode()
{
    return ifc() && has(ifc()->Flags2V45, B2::BROWSER_PREVIEW_MODE);
}

// Content lying in a page counts as hidden when neither the Browser nor the Preview page is in
// front. A floating or side-docked panel is never hidden in this sense.
bool KyBrowserController::WBHiddenBehindTab() const
{
    const Page page = m_host.currentPage();
    return m_host.inTabDock() && page != Page::Browser && page != Page::Preview;
}

// Needs a non-null ifc(). The bit is written first because updateBrowser makes the view follow it;
// called the other way round, the view would follow the old state.
void KyBrowserController::switchOn(bool on)
{
    if (on)
        ifc()->Flags40 |= B40::WEB_BROWSER;
    else
        ifc()->Flags40 &= ~B40::WEB_BROWSER;
    m_host.updateBrowser(0);
}

// With the browser on and lying in a page, F8 only changes pages and leaves the on/off bit alone:
// from its page back to the editors', from elsewhere to its page. In the other cases it flips the
// bit, except while the main form is being built.
void KyBrowserController::ViewWebBrowserClick()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    if (WBIsBrowserOn() && m_host.inTabDock()) {
        const Page page = m_host.currentPage();
        if (page == Page::Browser || page == Page::Preview) {
            m_host.setCurrentPage(editorsPage());
        } else {
            WBReload(RELOAD_FORCED);
            // The page change reloads too: once is enough.
            prg->vol.flags |= kSkipNextReload;
            // The mode chooses the page, so that MainPageControlChange finds the mode it expects
            // there and does not change it.
            m_host.setCurrentPage(WBIsBrowserInPreviewMode() ? Page::Preview : Page::Browser);
        }
    } else if (!building()) {
        switchOn(!WBIsBrowserOn());
        // F8 works without the controls: the browser in use makes them available.
        if (WBIsBrowserOn()) updateView_WBEnabled(false);
    }
    WBCheckBrowserItems();
}

bool KyBrowserController::WBShow(unsigned flags)
{
    if (m_host.isShuttingDown() || !ifc() || building() || WBIsBrowserOn()) return false;
    // Set before switchOn so that the view comes up in preview mode at once. Without SHOW_PREVIEW
    // the mode stays as it was, and a browser already on returned above with its mode untouched.
    if (flags & SHOW_PREVIEW) ifc()->Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
    switchOn(true);
    if (flags & SHOW_TELL)
        m_host.setStatusText(WBIsBrowserInPreviewMode()
                                 ? u"The browser is in preview mode; change to browse mode to browse the Internet "
                                   u"while checking the source."
                                 : u"The browser is in browse mode; change to preview mode to preview the current "
                                   u"document.",
                             KyWindowHost::STATUS_NOTICE_NAVY);
    return true;
}

// Brings the browser's controls in line with the WB_CONTROLS option. Unforced calls are cheap when
// nothing changed; a forced call applies the state again and may tell the user about it.
void KyBrowserController::updateView_WBEnabled(bool force)
{
    interfaceclass *i = ifc();
    if (!i) return;
    bool enabled = has(i->Flags5, B5::WB_CONTROLS);
    // The option says no controls while the browser is on. This must get past the early return
    // below, even if the window matches the option, so that the option can be corrected.
    const bool browserWithoutControls = !enabled && has(i->Flags40, B40::WEB_BROWSER);
    if (!force && m_enabledApplied && m_host.controlsMatch(enabled) && !browserWithoutControls) return;
    m_enabledApplied = true;
    // Tested before the correction below, so the notice answers a user who turned the controls on,
    // not controls switched on because the browser is in use. It is shown once per controller.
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

void KyBrowserController::ViewOtherWBControlsClick()
{
    if (!ifc() || m_host.isShuttingDown()) return;
    // Turning the controls off while the browser is on does not last: the bit goes from 1 to 0
    // here and updateView_WBEnabled sets it back to 1. The menu is therefore updated after that
    // call, to show the final state.
    ifc()->Flags5 ^= B5::WB_CONTROLS;
    updateView_WBEnabled(true);
    m_host.updateCheckedMenuItems();
}

void KyBrowserController::WBCheckBrowserItems()
{
    // A browser hidden behind another page shows as unchecked, in step with F8, which then brings
    // it forward instead of switching it off.
    const bool on = WBIsBrowserOn() && !WBHiddenBehindTab();
    for (const char *name : {"ViewWebBrowser", "ViewBrowserBtn"})
        m_host.setMenuChecked(name, on);
}

void KyBrowserController::MainPageControlChange()
{
    if (m_host.isShuttingDown() || !ifc()) return;
    const Page page = m_host.currentPage();
    // Until firstIdle is set, page changes are only remembered: no docking, no switching on, no
    // reload.
    if (!prg->vol.firstIdle.load()) {
        m_previousPage = page;
        return;
    }
    const bool constructed = !building();
    // The Preview and Browser pages take the panel.
    if (page == Page::Preview) m_host.dockInto(Dock::Preview);
    if (page == Page::Browser) m_host.dockInto(Dock::Browser);
    // The page left is kept in a local before the member is overwritten, as the Editors case still
    // has to compare it.
    const Page previous = m_previousPage;
    m_previousPage = page;
    interfaceclass &i = *ifc();
    switch (page) {
    case Page::Editors: {
        // Leaving a split page whose side the panel holds switches it off.
        const Dock side = m_host.panelSide();
        // Leaving HorzPreview with the panel at the bottom switches the browser off; with the
        // panel moved to the left it stays on, since it no longer belongs to the split. A floating
        // panel and one lying in a page stay on too.
        if (WBIsBrowserOn() && !m_host.inTabDock() && !m_host.panelFloating() &&
            ((previous == Page::HorzPreview && side == Dock::Bottom) ||
             (previous == Page::VertPreview && side == Dock::Right)) &&
            constructed)
            switchOn(false);
        moveEditorsTo(Page::Editors);
        break;
    }
    case Page::Preview:
        // Three ways to a preview: a browser that is off is put in preview mode and switched on,
        // one already previewing is reloaded, and one in browse mode changes mode and navigates to
        // the document.
        if (!WBIsBrowserOn() && constructed) {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            switchOn(true);
        } else if (WBIsBrowserInPreviewMode()) {
            WBReload(RELOAD_FORCED);
        } else {
            i.Flags2V45 |= B2::BROWSER_PREVIEW_MODE;
            m_host.updateForPreviewMode();
            m_host.navigate(NAVIGATE_PREVIEW_ALL);
        }
        break;
    case Page::Browser:
        if (WBIsBrowserOn()) {
            if (!WBIsBrowserInPreviewMode()) {
                WBReload(RELOAD_FORCED);
            } else {
                i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
                m_host.updateForPreviewMode();
            }
        } else {
            // The mode is changed even while the form is being built; only the switching on is
            // left out then.
            i.Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
            if (constructed) switchOn(true);
        }
        break;
    case Page::VertPreview:
    case Page::HorzPreview: {
        moveEditorsTo(page);
        const Dock side = page == Page::VertPreview ? Dock::Right : Dock::Bottom;
        m_host.dockInto(side);
        // WBShow returns false for a browser already on and leaves its mode alone. Such a browser
        // is reloaded below if it was previewing; in browse mode it keeps its page.
        const bool switchedOn = WBShow(SHOW_PREVIEW | SHOW_TELL);
        m_host.showPanel();
        m_host.maximize(side);
        queueMaximize();
        m_host.focusEditor();
        if (!switchedOn && WBIsBrowserInPreviewMode()) WBReload(RELOAD_FORCED);
        break;
    }
    case Page::Other: break;
    }
    WBCheckBrowserItems();
}

void KyBrowserController::moveEditorsTo(Page page)
{
    m_host.moveEditorsTo(page);
    // editorsPage() reads this later, so F8 and the docking commands return to the split page if
    // the editors were last put there.
    m_pageBeforeBrowser = page;
    m_host.focusEditor();
}

void KyBrowserController::quickDock(Dock side)
{
    if (m_host.isShuttingDown()) return;
    // Read before dockInto, which takes the content out of the page and so changes the answer.
    const bool fromTab = m_host.inTabDock();
    m_host.dockInto(side);
    // The page it left would stand empty: the editors' page comes forward.
    const Page page = m_host.currentPage();
    if (fromTab && (page == Page::Browser || page == Page::Preview)) m_host.setCurrentPage(editorsPage());
    if (!WBIsBrowserOn()) switchOn(true);
    m_host.maximize(side);
    queueMaximize();
}

void KyBrowserController::WBOptionsQuickDockTabClick()
{
    const Page page = WBIsBrowserInPreviewMode() ? Page::Preview : Page::Browser;
    // If the page is already in front there is no page change to wait for, so the panel is docked
    // directly. Otherwise the change of page leads to MainPageControlChange, which does the
    // docking.
    if (m_host.currentPage() == page)
        m_host.dockInto(page == Page::Preview ? Dock::Preview : Dock::Browser);
    else
        m_host.setCurrentPage(page);
}

void KyBrowserController::WBOptionsQuickDockUndockClick()
{
    // Read before the panel floats, for the same reason as in quickDock. Unlike quickDock,
    // undocking does not switch on a browser that is off.
    const bool fromTab = WBIsBrowserOn() && m_host.inTabDock();
    m_host.dockInto(Dock::Floating);
    const Page page = m_host.currentPage();
    if (fromTab && page != Page::Editors && page != Page::VertPreview && page != Page::HorzPreview)
        m_host.setCurrentPage(editorsPage());
}

// RELOAD_FORCED lifts four conditions: the auto-refresh option, the active application, the batch
// checker's window and the hidden page. The hold, the preview mode, the document tests and the
// pacing bind a forced reload as well.
bool KyBrowserController::WBReload(unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || !m_hasNavigated || refreshHeld() || !m_host.hasView()) return false;
    // The bit is used up by the first call that gets this far, forced or not. A call refused above
    // leaves it set for a later one.
    if (prg->vol.flags.load() & kSkipNextReload) {
        prg->vol.flags &= ~kSkipNextReload;
        return false;
    }
    fileinfoclass *doc = m_host.activeDocument();
    if (!doc || doc->isWBSource()) return false;
    const bool forced = flags & RELOAD_FORCED;
    if (!WBIsBrowserOn() || !WBIsBrowserInPreviewMode() || !(has(i->Flags2V45, B2::WB_AUTO_REFRESH) || forced))
        return false;
    if (!m_host.canPreview(doc)) return false;
    if (!forced && !m_host.applicationActive()) return false;
    // A page reloading behind the batch checker would take its time and its network.
    if (!forced && m_host.batchWindowActive()) return false;
    if (!forced && WBHiddenBehindTab()) return false;
    const int64_t t = m_host.now();
    // With the last reload at 5000, a call at 5600 is refused (600 < 1000) and one at 6000 passes.
    // m_reloadBusy is false before the first reload, so the initial tick of 0 is not measured
    // against.
    if (m_reloadBusy && t - m_reloadTick < kMinReloadGapMs) return false;
    if (m_host.browserBusy()) return false;
    // Stamped after the last refusal, so that a refused call does not put off the next reload.
    m_reloadTick = t;
    m_reloadBusy = true;
    m_host.refresh();
    return true;
}

void KyBrowserController::WBTimerTimer()
{
    if (m_host.isShuttingDown() || refreshHeld()) return;
    WBReload(0);
}

void KyBrowserController::enableWBRefresh()
{
    // The count stops at zero: an unmatched enable would otherwise make it negative, which
    // refreshHeld() would take for a hold.
    if (m_refreshBlock > 0) --m_refreshBlock;
}

// ---------------------------------------------------------------------------
// the Options menu

void KyBrowserController::WBOptionsPopup()
{
    // The marks are read afresh from the option words when the menu opens, so most toggles below
    // need not set their own.
    interfaceclass *i = ifc();
    if (!i) return;
    const bool preview = WBIsBrowserInPreviewMode();
    m_host.setMenuChecked("WBOptionsPreview", preview);
    m_host.setMenuChecked("WBOptionsBrowse", !preview);
    m_host.setMenuChecked("WBOptionsAutoRefresh", has(i->Flags2V45, B2::WB_AUTO_REFRESH));
    m_host.setMenuChecked("WBOptionsAutoValidate", has(i->Flags2V45, B2::WB_AUTO_VALIDATE));
    m_host.setMenuChecked("WBOptionsHideWhenInactive", has(i->Flags3, B3::WB_HIDE_WHEN_INACTIVE));
    m_host.setMenuChecked("WBOptionsStatusBar", has(i->Flags3, B3::WB_FLOATING_STATUS_BAR));
    m_host.setMenuChecked("WBOptionsSilentMode", has(i->Flags5, B5::WB_SILENT));
}

// Flipping the bit is enough: WBReload reads it at the next unforced call.
void KyBrowserController::WBOptionsAutoRefreshClick() { ifc()->Flags2V45 ^= B2::WB_AUTO_REFRESH; }
void KyBrowserController::WBOptionsAutoValidateClick() { ifc()->Flags2V45 ^= B2::WB_AUTO_VALIDATE; }

void KyBrowserController::WBOptionsHideWhenInactiveClick()
{
    ifc()->Flags3 ^= B3::WB_HIDE_WHEN_INACTIVE;
    m_host.updatePanel();
}

void KyBrowserController::WBOptionsStatusBarClick()
{
    ifc()->Flags3 ^= B3::WB_FLOATING_STATUS_BAR;
    m_host.updatePanel();
}

void KyBrowserController::WBOptionsSilentModeClick()
{
    ifc()->Flags5 ^= B5::WB_SILENT;
    // The page asks the option at every dialog: nothing else to set.
    m_host.setMenuChecked("WBOptionsSilentMode", has(ifc()->Flags5, B5::WB_SILENT));
}

void KyBrowserController::WBOptionsPathMappingSubmenuPopup()
{
    // The last two items are opposites drawn from one bit, so exactly one of them is checked,
    // whether or not mapping is enabled.
    const uint32_t f = ifc()->Flags5;
    m_host.setMenuChecked("WBOptionsPathMappingEnable", has(f, B5::PATH_MAPPING));
    m_host.setMenuChecked("WBOptionsPathMappingInternalLinks", !has(f, B5::MAP_NAVIGATED_ONLY));
    m_host.setMenuChecked("WBOptionsPathMappingNavUrl", has(f, B5::MAP_NAVIGATED_ONLY));
}

void KyBrowserController::WBOptionsPathMappingEnableClick()
{
    ifc()->Flags5 ^= B5::PATH_MAPPING;
    // Refreshes in both directions, as the page on show was loaded under the old setting. This
    // goes straight to the host, past WBReload's conditions and pacing.
    m_host.refresh();
}

void KyBrowserController::WBOptionsPathMappingInternalLinksClick()
{
    ifc()->Flags5 &= ~B5::MAP_NAVIGATED_ONLY;
    // The choice is stored in either case, but the page is loaded again only while mapping is
    // enabled.
    if (has(ifc()->Flags5, B5::PATH_MAPPING)) m_host.refresh();
}

void KyBrowserController::WBOptionsPathMappingNavUrlClick()
{
    ifc()->Flags5 |= B5::MAP_NAVIGATED_ONLY;
    if (has(ifc()->Flags5, B5::PATH_MAPPING)) m_host.refresh();
}
