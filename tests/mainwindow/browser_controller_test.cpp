// The browser controller over a fake host, with no main window and no view:
// what holds back an automatic reload, the page changes (a page taking the
// panel, a split page, leaving it), F8 between the browser's page and the one
// left, the quick docking commands and the controls' one-time notice.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "documents/KyDocuments.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyBrowserController.h"

namespace {

using Controller = KyBrowserController;
using Page = KyBrowserHost::Page;
using Dock = KyBrowserHost::Dock;
using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B5 = interfaceclass::Flags5Bits;

// Stands in for the window side of the controller. Queries answer from public fields that a test
// sets, and commands record their arguments or bump a counter. `checked` and `status`, which the
// tests also read, come from the FakeWindowHost base.
class FakeBrowserHost : public FakeWindowHost<KyBrowserHost> {
public:
    Page page = Page::Editors;
    Dock dock = Dock::Bottom;
    int panelUpdates = 0;
    // Together with the other defaults this is the state in which nothing on the host's side
    // blocks a reload: the "ready" row below changes none of it and expects a refresh.
    bool view = true, busy = false, active = true, previewable = true, matches = false;
    fileinfoclass *document = nullptr;
    // Moves when a test adds to it, so the pacing between reloads is tested to the millisecond
    // without sleeping.
    int64_t clock = 10000;
    int refreshes = 0, notices = 0, updates = 0, shown = 0;
    std::vector<Dock> docked, maximized;
    std::vector<Page> editorsMoved;
    std::vector<unsigned> navigations;
    // Holds the last pair given to showControls(), not a history. A test that wants to prove a
    // call did not happen must first set it to something the call would change.
    std::pair<bool, bool> controls{false, false};

    Page currentPage() const override { return page; }
    // Stores the page and raises no page change. A test therefore calls MainPageControlChange()
    // itself after setting `page`, and whatever the controller leaves behind for that event stays
    // visible.
    void setCurrentPage(Page p) override { page = p; }
    // Derived from `dock`, so setting that one field keeps this, panelFloating() and panelSide()
    // consistent with one another.
    bool inTabDock() const override { return dock == Dock::Preview || dock == Dock::Browser; }
    bool panelFloating() const override { return dock == Dock::Floating; }
    Dock panelSide() const override { return dock; }
    void showPanel() override { ++shown; }
    // Moves the panel as well as recording the move, because the controller's later questions
    // about the dock must see the new place. The current page is not touched, so a page change
    // after docking has to come from the controller.
    void dockInto(Dock where) override
    {
        dock = where;
        docked.push_back(where);
    }
    void maximize(Dock side) override { maximized.push_back(side); }
    void moveEditorsTo(Page p) override { editorsMoved.push_back(p); }
    void updateBrowser(unsigned) override { ++updates; }
    void updateForPreviewMode() override {}
    int navigate(unsigned flags) override
    {
        navigations.push_back(flags);
        return 0;
    }
    void refresh() override { ++refreshes; }
    bool hasView() const override { return view; }
    bool browserBusy() const override { return busy; }
    bool applicationActive() const override { return active; }
    bool batchWindowActive() const override { return batchActive; }
    bool batchActive = false;
    fileinfoclass *activeDocument() override { return document; }
    bool canPreview(fileinfoclass *) override { return previewable; }
    int64_t now() const override { return clock; }
    bool controlsMatch(bool) const override { return matches; }
    void showControls(bool enabled, bool pageTabs) override { controls = {enabled, pageTabs}; }
    void showControlsNotice() override { ++notices; }
    void updateCheckedMenuItems() override {}
    void focusEditor() override {}
    void updatePanel() override { ++panelUpdates; }
};

// Builds one controller over one fake host, on top of the global `prg` state that the controller's
// switches live in. Tests that loop over cases make their own host and controller but still share
// that global state.
class BrowserController : public ::testing::Test {
protected:
    void SetUp() override
    {
        controllerTestApp();
        program = std::make_unique<prgclass>(prg);
        // A fatal failure here skips the test body, yet TearDown() still runs. That works because
        // resetting the pointers not yet filled does nothing.
        ASSERT_TRUE(ReadRegistryInfo());
        // Marks the start-up as done. With this false, a change to the Preview page docks nothing,
        // as the page test below checks.
        prg->vol.firstIdle = true;
        // While this bit is set, F8 leaves the browser switched off, so the tests begin without
        // it.
        prg->vol.flags &= ~volatileclass::FLAG_MAIN_FORM_BUILDING;
        // Off, in browse mode: each test switches what it needs.
        ifc().Flags40 &= ~B40::WEB_BROWSER;
        // Cleared after the settings are read, so whatever the read leaves in these bits cannot
        // decide a test's result.
        ifc().Flags2V45 &= ~(B2::BROWSER_PREVIEW_MODE | B2::WB_AUTO_REFRESH);
        doc = std::make_unique<fileinfoclass>();
        host.document = doc.get();
        controller = std::make_unique<Controller>(host);
    }
    void TearDown() override
    {
        // Reverse of the order in SetUp(): the controller goes before the document its host points
        // to, and the program state goes last.
        controller.reset();
        doc.reset();
        program.reset();
    }
    interfaceclass &ifc() { return *prg->iface; }
    // On, in preview mode with automatic refresh, and navigated once.
    void previewing()
    {
        ifc().Flags40 |= B40::WEB_BROWSER;
        ifc().Flags2V45 |= B2::BROWSER_PREVIEW_MODE | B2::WB_AUTO_REFRESH;
        // Reaches the fixture's own controller and no other. The two flag words above are global,
        // so a test with a local controller gets those from here but must mark its controller as
        // navigated itself.
        controller->setNavigated(true);
    }

    std::unique_ptr<prgclass> program;
    std::unique_ptr<fileinfoclass> doc;
    FakeBrowserHost host;
    std::unique_ptr<Controller> controller;
};

// Each row starts from a state that reloads and changes one thing, so a refusal can be put down to
// that change. The forced rows show what forcing overrides (an inactive program, automatic refresh
// off) and what it does not (a hold, browse mode).
TEST_F(BrowserController, WhatHoldsBackAnAutomaticReload)
{
    struct Case {
        const char *name;
        // A plain function pointer, so the lambdas cannot capture the fixture. That is why the
        // rows that change the interface flags go through the global `prg` and not ifc().
        void (*arrange)(FakeBrowserHost &, Controller &);
        unsigned flags;
        bool want;
    } cases[] = {
        {"ready", [](FakeBrowserHost &, Controller &) {}, 0, true},
        {"never navigated", [](FakeBrowserHost &, Controller &c) { c.setNavigated(false); }, 0, false},
        {"held by printing", [](FakeBrowserHost &, Controller &c) { c.disableWBRefresh(); }, Controller::RELOAD_FORCED,
         false},
        {"no view", [](FakeBrowserHost &h, Controller &) { h.view = false; }, 0, false},
        {"no document", [](FakeBrowserHost &h, Controller &) { h.document = nullptr; }, 0, false},
        {"the WB Source document",
         [](FakeBrowserHost &h, Controller &) { KyDocuments::setWBSource(*h.document, true); }, 0, false},
        {"nothing to preview", [](FakeBrowserHost &h, Controller &) { h.previewable = false; }, 0, false},
        {"another program active", [](FakeBrowserHost &h, Controller &) { h.active = false; }, 0, false},
        {"another program active, forced", [](FakeBrowserHost &h, Controller &) { h.active = false; },
         Controller::RELOAD_FORCED, true},
        {"the batch checker active", [](FakeBrowserHost &h, Controller &) { h.batchActive = true; }, 0, false},
        {"behind another page",
         [](FakeBrowserHost &h, Controller &) {
             // This is the change that matters: Editors is already the default page, and the
             // "ready" row reloads with it while the panel is docked at the bottom. In a tab dock
             // the same page hides the browser.
             h.dock = Dock::Preview;
             h.page = Page::Editors;
         },
         0, false},
        {"still loading", [](FakeBrowserHost &h, Controller &) { h.busy = true; }, 0, false},
        {"browse mode", [](FakeBrowserHost &, Controller &) { prg->iface->Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE; },
         Controller::RELOAD_FORCED, false},
        {"no automatic refresh", [](FakeBrowserHost &, Controller &) { prg->iface->Flags2V45 &= ~B2::WB_AUTO_REFRESH; },
         0, false},
        {"no automatic refresh, forced",
         [](FakeBrowserHost &, Controller &) { prg->iface->Flags2V45 &= ~B2::WB_AUTO_REFRESH; },
         Controller::RELOAD_FORCED, true},
    };
    for (const Case &c : cases) {
        FakeBrowserHost h;
        fileinfoclass d;
        h.document = &d;
        Controller controller(h);
        // Needed on every pass, since some rows clear bits in the global flags. Without it the
        // "browse mode" row would leave preview mode off and the last row, which expects a reload,
        // would fail.
        previewing();
        controller.setNavigated(true);
        c.arrange(h, controller);
        EXPECT_EQ(controller.WBReload(c.flags), c.want) << c.name;
        // Checked apart from the return value, so a refusal that still refreshed, or a success
        // that refreshed twice, is caught.
        EXPECT_EQ(h.refreshes, c.want ? 1 : 0) << c.name;
    }
}

TEST_F(BrowserController, ReloadsArePacedAndOneCanBeSkipped)
{
    previewing();
    EXPECT_TRUE(controller->WBReload(0));
    // One millisecond short of the gap. Even a forced reload has to wait for it.
    host.clock += Controller::kMinReloadGapMs - 1;
    EXPECT_FALSE(controller->WBReload(Controller::RELOAD_FORCED)) << "too soon after the last";
    // Now exactly the gap has passed, which is enough: the timer call below reloads without the
    // clock moving further.
    host.clock += 1;
    prg->vol.flags |= Controller::kSkipNextReload;
    EXPECT_FALSE(controller->WBReload(0)) << "the skip is taken";
    EXPECT_FALSE(prg->vol.flags.load() & Controller::kSkipNextReload);
    // Same moment as the skipped call, yet it reloads. The skip is used up by one call and does
    // not start a new gap, which brings the count from 1 to 2.
    controller->WBTimerTimer();
    EXPECT_EQ(host.refreshes, 2);
    // With the gap passed again below, the hold is what keeps the timer from refreshing a third
    // time.
    controller->disableWBRefresh();
    host.clock += Controller::kMinReloadGapMs;
    controller->WBTimerTimer();
    EXPECT_EQ(host.refreshes, 2);
}

TEST_F(BrowserController, ThePreviewPageTakesThePanelAndSwitchesItOn)
{
    prg->vol.firstIdle = false;
    host.page = Page::Preview;
    controller->MainPageControlChange();
    EXPECT_TRUE(host.docked.empty()) << "nothing moves before the start-up ran";
    prg->vol.firstIdle = true;
    controller->MainPageControlChange();
    EXPECT_EQ(host.docked, std::vector<Dock>{Dock::Preview});
    EXPECT_TRUE(controller->WBIsBrowserOn());
    EXPECT_TRUE(controller->WBIsBrowserInPreviewMode());
    EXPECT_EQ(host.checked["ViewWebBrowser"], true);

    // Browse mode in the Preview page: it previews without switching.
    ifc().Flags2V45 &= ~B2::BROWSER_PREVIEW_MODE;
    // The panel is still docked in the Preview tab from the first half, so going to the editors'
    // page hides the browser and its menu mark must go.
    host.page = Page::Editors;
    controller->MainPageControlChange();
    EXPECT_EQ(host.checked["ViewWebBrowser"], false) << "hidden behind the editors' page";
    host.page = Page::Preview;
    controller->MainPageControlChange();
    EXPECT_TRUE(controller->WBIsBrowserInPreviewMode());
    // Compares the whole history, so it also proves that the earlier page changes, made in preview
    // mode, navigated nowhere.
    EXPECT_EQ(host.navigations, std::vector<unsigned>{Controller::NAVIGATE_PREVIEW_ALL});
}

TEST_F(BrowserController, ASplitPageDocksTheBrowserBesideTheEditorsAndLeavingItSwitchesItOff)
{
    host.page = Page::HorzPreview;
    controller->MainPageControlChange();
    EXPECT_EQ(host.editorsMoved, std::vector<Page>{Page::HorzPreview});
    // The fake starts at the bottom already. The controller is expected to issue the docking
    // command all the same.
    EXPECT_EQ(host.docked, std::vector<Dock>{Dock::Bottom});
    EXPECT_EQ(host.maximized, std::vector<Dock>{Dock::Bottom});
    EXPECT_TRUE(controller->WBIsBrowserOn() && controller->WBIsBrowserInPreviewMode());
    // Fatal on purpose, because back() on an empty list is undefined.
    ASSERT_FALSE(host.status.empty());
    EXPECT_TRUE(host.status.back().startsWith(QStringLiteral("The browser is in preview mode")));
    EXPECT_EQ(controller->pageBeforeBrowser(), Page::HorzPreview);

    // The panel is still at the bottom, where the split page put it, and this is the case in which
    // leaving switches the browser off.
    host.page = Page::Editors;
    controller->MainPageControlChange();
    EXPECT_FALSE(controller->WBIsBrowserOn());
    EXPECT_EQ(host.editorsMoved.back(), Page::Editors);

    // Docked elsewhere by hand: leaving keeps it on.
    host.page = Page::HorzPreview;
    controller->MainPageControlChange();
    // Set directly and not through dockInto(), which imitates a move the controller did not make.
    host.dock = Dock::Left;
    host.page = Page::Editors;
    controller->MainPageControlChange();
    EXPECT_TRUE(controller->WBIsBrowserOn());
}

TEST_F(BrowserController, F8GoesBetweenTheBrowsersPageAndTheOneLeft)
{
    host.page = Page::VertPreview;
    // Visiting the split page first gives the controller a page to remember other than Editors, so
    // the return below cannot pass by falling back to a default.
    controller->MainPageControlChange();
    host.dock = Dock::Preview;
    host.page = Page::Preview;
    controller->MainPageControlChange();
    controller->ViewWebBrowserClick();
    EXPECT_EQ(host.page, Page::VertPreview) << "back to the page that held the editors";
    controller->setNavigated(true);
    ifc().Flags2V45 |= B2::WB_AUTO_REFRESH;
    controller->ViewWebBrowserClick();
    EXPECT_EQ(host.page, Page::Preview);
    EXPECT_EQ(host.refreshes, 1) << "a forced reload on the way";
    // The bit can still be seen here because the fake raises no page change that would use it up.
    EXPECT_TRUE(prg->vol.flags.load() & Controller::kSkipNextReload) << "the page change's reload is skipped";

    // Outside a tab dock there is no page to go back to, so the same command acts as an on/off
    // switch.
    host.dock = Dock::Bottom;
    controller->ViewWebBrowserClick();
    EXPECT_FALSE(controller->WBIsBrowserOn()) << "docked at a side: F8 switches it off";
    prg->vol.flags |= volatileclass::FLAG_MAIN_FORM_BUILDING;
    controller->ViewWebBrowserClick();
    EXPECT_FALSE(controller->WBIsBrowserOn()) << "not while the window is built";
}

TEST_F(BrowserController, QuickDockingLeavesATabPageForTheEditors)
{
    host.dock = Dock::Browser;
    host.page = Page::Browser;
    // Starts with the browser in its own tab and in front. Once the panel leaves for the right
    // side that tab has nothing to show, hence the move to the editors' page.
    controller->quickDock(Dock::Right);
    EXPECT_EQ(host.docked, std::vector<Dock>{Dock::Right});
    EXPECT_EQ(host.page, Page::Editors);
    EXPECT_TRUE(controller->WBIsBrowserOn());
    EXPECT_EQ(host.maximized, std::vector<Dock>{Dock::Right});

    // The panel is at the right and the editors are in front, so this click is checked for the
    // page and the next one for the docking.
    controller->WBOptionsQuickDockTabClick();
    EXPECT_EQ(host.page, Page::Browser) << "first the page comes forward";
    controller->WBOptionsQuickDockTabClick();
    EXPECT_EQ(host.docked.back(), Dock::Browser);
    controller->WBOptionsQuickDockUndockClick();
    EXPECT_EQ(host.docked.back(), Dock::Floating);
    EXPECT_EQ(host.page, Page::Editors);
}

TEST_F(BrowserController, TheControlsNoticeIsShownOnceAndABrowserInUseKeepsThem)
{
    ifc().Flags5 &= ~B5::WB_CONTROLS;
    // Three clicks from off go on, off, on. The controls are switched on twice but the notice
    // count stays at 1, and the odd number leaves them shown.
    controller->ViewOtherWBControlsClick();
    controller->ViewOtherWBControlsClick();
    controller->ViewOtherWBControlsClick();
    EXPECT_EQ(host.notices, 1);
    EXPECT_TRUE(host.controls.first);

    ifc().Flags40 |= B40::WEB_BROWSER;
    // The controls are on, so this click would switch them off. With the browser on, the bit must
    // stay set and the status line says why.
    controller->ViewOtherWBControlsClick();
    EXPECT_TRUE(ifc().Flags5 & B5::WB_CONTROLS);
    EXPECT_EQ(host.status.back(), QStringLiteral("Web browser currently being used; browser controls enabled."));

    // Reset to a value that differs from what the controller would apply, since the controls bit
    // is on. With `matches` true, an unchanged pair shows that showControls() was not called.
    host.controls = {false, false};
    host.matches = true;
    controller->updateView_WBEnabled(false);
    EXPECT_FALSE(host.controls.first) << "applied already and unchanged";
}

} // namespace

// The holds count 1, 2, then 1 after the first release, which still blocks. The next release gives
// 0, and the extra one must stay at 0.
TEST_F(BrowserController, RefreshHoldsNestAndAnExtraReleaseIsHarmless)
{
    previewing();
    controller->disableWBRefresh(); // printing
    controller->disableWBRefresh(); // the engine's options dialog
    controller->enableWBRefresh();
    EXPECT_FALSE(controller->WBReload(Controller::RELOAD_FORCED)) << "one hold is left";
    controller->enableWBRefresh();
    controller->enableWBRefresh();
    EXPECT_FALSE(controller->refreshHeld());
    EXPECT_TRUE(controller->WBReload(Controller::RELOAD_FORCED));
    // Had the extra release gone to -1, this hold would bring the count to 0 and refreshHeld()
    // would be false.
    controller->disableWBRefresh();
    EXPECT_TRUE(controller->refreshHeld()) << "a release too many left no credit behind";
}

TEST_F(BrowserController, OptionsTogglesFlipTheirBitAndRefreshOnlyWhatTheyChange)
{
    using B3 = interfaceclass::Flags3Bits;
    struct Case {
        const char *name;
        void (Controller::*handler)();
        // A pointer to the data member lets one loop check bits that live in three different flag
        // words.
        uint32_t interfaceclass::*word;
        uint32_t bit;
        int panelUpdates, refreshes;
    } cases[] = {
        {"auto refresh", &Controller::WBOptionsAutoRefreshClick, &interfaceclass::Flags2V45, B2::WB_AUTO_REFRESH, 0, 0},
        {"auto validate", &Controller::WBOptionsAutoValidateClick, &interfaceclass::Flags2V45, B2::WB_AUTO_VALIDATE, 0,
         0},
        {"hide when inactive", &Controller::WBOptionsHideWhenInactiveClick, &interfaceclass::Flags3,
         B3::WB_HIDE_WHEN_INACTIVE, 1, 0},
        {"status bar", &Controller::WBOptionsStatusBarClick, &interfaceclass::Flags3, B3::WB_FLOATING_STATUS_BAR, 1, 0},
        {"silent", &Controller::WBOptionsSilentModeClick, &interfaceclass::Flags5, B5::WB_SILENT, 0, 0},
        {"path mapping", &Controller::WBOptionsPathMappingEnableClick, &interfaceclass::Flags5, B5::PATH_MAPPING, 0, 1},
    };
    for (const Case &c : cases) {
        FakeBrowserHost h;
        Controller controller(h);
        // The starting value is whatever the settings or an earlier row left, so the checks
        // compare with it instead of assuming the bit is off.
        const uint32_t before = ifc().*c.word;
        (controller.*c.handler)();
        // Compares the whole word, so a handler that disturbs a neighbouring bit fails too.
        EXPECT_EQ(ifc().*c.word, before ^ c.bit) << c.name;
        EXPECT_EQ(h.panelUpdates, c.panelUpdates) << c.name;
        // The path mapping row expects its refresh although SetUp() left browse mode on, in which
        // WBReload() refuses even a forced reload. That refresh must not depend on those
        // conditions.
        EXPECT_EQ(h.refreshes, c.refreshes) << c.name;
        (controller.*c.handler)();
        EXPECT_EQ(ifc().*c.word, before) << c.name << " toggles back";
    }
    // The silent item's mark follows the bit at once.
    FakeBrowserHost h;
    Controller controller(h);
    // Cleared first so that the click is sure to switch it on and the mark has to become true.
    ifc().Flags5 &= ~B5::WB_SILENT;
    controller.WBOptionsSilentModeClick();
    EXPECT_TRUE(h.checked["WBOptionsSilentMode"]);
}

TEST_F(BrowserController, MappingChoicesRefreshOnlyWhileMappingIsOn)
{
    for (const bool mapping : {false, true}) {
        FakeBrowserHost h;
        Controller controller(h);
        // Assigns the whole word, which also clears MAP_NAVIGATED_ONLY. Both choices below
        // therefore change the bit: first on, then off.
        ifc().Flags5 = mapping ? B5::PATH_MAPPING : 0;
        controller.WBOptionsPathMappingNavUrlClick();
        EXPECT_TRUE(ifc().Flags5 & B5::MAP_NAVIGATED_ONLY);
        controller.WBOptionsPathMappingInternalLinksClick();
        EXPECT_FALSE(ifc().Flags5 & B5::MAP_NAVIGATED_ONLY);
        // The choice is stored either way, but a refresh follows each of the two changes only when
        // mapping is on.
        EXPECT_EQ(h.refreshes, mapping ? 2 : 0) << mapping;
        // Opening the submenu sets its marks from the bits. The two choices share one bit, so
        // exactly one of them is marked, even while mapping itself is off.
        controller.WBOptionsPathMappingSubmenuPopup();
        EXPECT_EQ(h.checked["WBOptionsPathMappingEnable"], mapping);
        EXPECT_TRUE(h.checked["WBOptionsPathMappingInternalLinks"]);
        EXPECT_FALSE(h.checked["WBOptionsPathMappingNavUrl"]);
    }
}
