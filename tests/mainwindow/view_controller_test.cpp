// The view controller over a fake host, with no main window: every toggle
// flips its own bit and asks for its own refresh, the wrap commands' rules,
// the results pages' items.
#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyViewController.h"

namespace {

// Stands in for the main window by writing each refresh request into one ordered list, so a single
// vector comparison checks what was asked for, with which flags and in which order.
class FakeViewHost : public FakeWindowHost<KyViewHost> {
public:
    std::vector<std::string> refreshes; // in order
    // Parent of the menu items a test creates: action() searches its children, and Qt deletes them
    // together with it.
    QWidget window;                     // holds the items

    void updateView(unsigned flags) override { refreshes.push_back("view:" + std::to_string(flags)); }
    void updateParts(unsigned bits) override { refreshes.push_back("parts:" + std::to_string(bits)); }
    void updateCheckedMenuItems() override { refreshes.push_back("checks"); }
    void updateSplitView() override { refreshes.push_back("split"); }
    void updateStructureWindow() override { refreshes.push_back("structure"); }
    void updateOpenDocumentsWindow() override { refreshes.push_back("open"); }
    void updateLineHighlighting() override { refreshes.push_back("highlighting"); }
    void repaintWindow() override { refreshes.push_back("repaint"); }
    // Both view lookups give null, so the handlers have to work without an edit view.
    KyEditView *activeEditView() const override { return nullptr; }
    KyEditView *documentView(int) const override { return nullptr; }
    // Finds an item by its object name. A test that created no item of that name gets null here.
    QAction *action(const char *name) const override { return window.findChild<QAction *>(QLatin1String(name)); }
    // The question is recorded before it is answered, so the list shows that it was asked even
    // when the answer is no.
    bool canCloseMessageWindow() override
    {
        refreshes.push_back("ask lock");
        return lockLifted;
    }
    void showResults() override { refreshes.push_back("results"); }
    bool lockLifted = true;
};

class ViewController : public ControllerTest<FakeViewHost, KyViewController> {
protected:
    // The panel and wrap handlers do nothing while firstIdle is false, so the fixture sets it and
    // the tests start past that stage. The test of the waiting itself clears it again.
    void configure() override { prg->vol.firstIdle = true; }
    interfaceclass &iface() { return *prg->iface; }
};

using C = KyViewController;
using H = KyViewHost;
using B40 = interfaceclass::Flags40Bits;
using B2 = interfaceclass::Flags2V45Bits;
using B3 = interfaceclass::Flags3Bits;
using B4 = interfaceclass::Flags4Bits;
using B5 = interfaceclass::Flags5Bits;

// Builds the same text that FakeViewHost::updateView records, so view(0) is "view:0". The two
// spellings have to change together, as do those of parts() and updateParts().
std::string view(unsigned flags) { return "view:" + std::to_string(flags); }
std::string parts(unsigned bits) { return "parts:" + std::to_string(bits); }

TEST_F(ViewController, EachToggleFlipsItsBitAndAsksForItsRefresh)
{
    // Pointers to members let one loop drive handlers whose bits live in different flag words. The
    // refreshes are listed in the order the handler must ask for them.
    struct Case {
        void (C::*handler)();
        uint32_t interfaceclass::*word;
        uint32_t bit;
        std::vector<std::string> refreshes;
    };
    // A toggle that concerns just the editors must pass VIEW_EDITOR_ONLY; one that affects the
    // window around them passes 0.
    const std::string editors = view(H::VIEW_EDITOR_ONLY), all = view(0);
    const Case cases[] = {
        {&C::ViewGutterClick, &interfaceclass::Flags40, B40::GUTTER, {editors}},
        {&C::ViewLineNumbersClick, &interfaceclass::Flags40, B40::LINE_NUMBERS, {editors}},
        {&C::ViewRightMarginClick, &interfaceclass::Flags40, B40::RIGHT_MARGIN, {editors}},
        {&C::ViewFoldBarClick, &interfaceclass::Flags4, B4::FOLD_BAR, {editors}},
        {&C::ViewBookmarkGutterClick, &interfaceclass::Flags4, B4::BOOKMARK_GUTTER, {editors}},
        {&C::ViewHorzRulerClick, &interfaceclass::Flags3, B3::HORZ_RULER, {editors}},
        {&C::ViewVertRulerClick, &interfaceclass::Flags3, B3::VERT_RULER, {editors}},
        {&C::ViewWrapBookmarkClick, &interfaceclass::Flags3, B3::WRAP_MARKS, {editors}},
        {&C::ViewSymbolsButtonClick, &interfaceclass::Flags2V45, B2::SPECIAL_SYMBOLS, {editors}},
        {&C::ViewSplitViewClick, &interfaceclass::Flags40, B40::SPLIT_VIEW, {all}},
        {&C::ViewStatusBarClick, &interfaceclass::Flags40, B40::STATUS_BAR, {all}},
        {&C::ViewToolbarsMainClick, &interfaceclass::Flags40, B40::MAIN_TOOLBAR, {all}},
        {&C::ViewToolbarsFileClick, &interfaceclass::Flags3, B3::FILE_TOOLBAR, {all}},
        {&C::ViewToolbarsEditorClick, &interfaceclass::Flags2V45, B2::EDITOR_TOOLBAR, {all}},
        {&C::ViewToolbarsLockToolbarsClick, &interfaceclass::Flags4, B4::LOCK_TOOLBARS, {parts(H::PART_TOOLBAR_DRAG)}},
        {&C::ViewMenusDragAndDropClick, &interfaceclass::Flags4, B4::DRAG_DROP_MENU, {parts(H::PART_MENUS)}},
        {&C::ViewMenusTagClick, &interfaceclass::Flags4, B4::TAGS_MENU, {parts(H::PART_MENUS)}},
        {&C::ViewMultiLineTabsClick,
         &interfaceclass::Flags5,
         B5::MULTI_LINE_TABS,
         {parts(H::PART_TAB_CONTROLS), "checks"}},
        {&C::ViewEditorMainTabsClick, &interfaceclass::Flags4, B4::TOP_TABS, {all}},
        {&C::ViewMessageWindowClick, &interfaceclass::Flags3, B3::MESSAGE_WINDOW, {"ask lock", all}},
        {&C::ViewHorzSplitBtnClick, &interfaceclass::Flags40, B40::HORIZONTAL_SPLIT, {"split", "checks"}},
        {&C::ViewStructureClick, &interfaceclass::Flags3, B3::STRUCTURE_WINDOW, {"structure", "checks"}},
        {&C::ViewOpenDocumentsClick, &interfaceclass::Flags3, B3::OPEN_DOCUMENTS_WINDOW, {"open", "checks"}},
        {&C::ViewWindowsResultsClick, &interfaceclass::Flags40, B40::RESULTS_WINDOW, {all, "results", "highlighting"}},
        {&C::ViewFullScreenClick, &interfaceclass::Flags40, B40::FULL_SCREEN, {all}},
    };
    for (const Case &c : cases) {
        // The starting value is read from the live word, so the test holds whatever the defaults
        // are.
        const uint32_t before = iface().*c.word;
        // Drops what the previous row's second click recorded, which would otherwise be compared
        // with this row.
        host->refreshes.clear();
        (controller.get()->*c.handler)();
        // The whole word is compared, so a handler that also changed a neighbouring bit fails.
        // With a word of 0101 and a bit of 0100, 0001 is expected.
        EXPECT_EQ(iface().*c.word, before ^ c.bit) << c.refreshes[0];
        EXPECT_EQ(host->refreshes, c.refreshes);
        (controller.get()->*c.handler)();
        // The second click must bring back the whole word, which also leaves the settings
        // unchanged for the next row.
        EXPECT_EQ(iface().*c.word, before) << c.refreshes[0];
    }
    // Two clicks per row cancel out, so the split bit is back at its starting value and the check
    // state the host holds must agree with it.
    EXPECT_TRUE(host->checked.at("ViewHorzSplitBtn") == bool(iface().Flags40 & B40::HORIZONTAL_SPLIT));
}

TEST_F(ViewController, PanelTogglesWaitForTheFirstIdlePass)
{
    // Undoes what configure() set.
    prg->vol.firstIdle = false;
    // These two words hold the panel, full screen and wrap bits, so comparing them afterwards
    // shows that no click got through.
    const uint32_t flags3 = iface().Flags3, flags40 = iface().Flags40;
    for (void (C::*handler)() : {&C::ViewStructureClick, &C::ViewOpenDocumentsClick, &C::ViewWindowsResultsClick,
                                 &C::ViewFullScreenClick, &C::HideResultsWindowClick, &C::ViewMessageWindowClick,
                                 &C::OptionsWordWrapClick, &C::OptionsWrapAtMarginClick})
        (controller.get()->*handler)();
    // The list is not cleared between the clicks, so a request from a single handler would show.
    // It also covers "ask lock": the user must not even be asked this early.
    EXPECT_TRUE(host->refreshes.empty());
    EXPECT_EQ(iface().Flags3, flags3);
    EXPECT_EQ(iface().Flags40, flags40);
}

TEST_F(ViewController, ALockedMessageWindowStaysUnlessTheUserLiftsTheLock)
{
    // Sets the window's own bit along with the lock, so that the click is a request to hide a
    // visible window.
    iface().Flags3 |= B3::MESSAGE_WINDOW | B3::MESSAGE_WINDOW_ALWAYS;
    host->lockLifted = false;
    controller->ViewMessageWindowClick();
    EXPECT_TRUE(iface().Flags3 & B3::MESSAGE_WINDOW);
    // After a refusal the question is the sole entry: the bit stays and nothing is redrawn.
    EXPECT_EQ(host->refreshes, std::vector<std::string>{"ask lock"});
    host->lockLifted = true;
    controller->ViewMessageWindowClick();
    EXPECT_FALSE(iface().Flags3 & B3::MESSAGE_WINDOW);
    // The list runs on from the refused click, hence two questions, and the refresh follows the
    // second one alone.
    EXPECT_EQ(host->refreshes, (std::vector<std::string>{"ask lock", "ask lock", view(0)}));
}

TEST_F(ViewController, WrapAtMarginTurnsWordWrapOnToo)
{
    // Both bits start cleared, because the message about word wrap is expected when the margin
    // command has to turn it on as well.
    iface().Flags40 &= ~(B40::WORD_WRAP | B40::WRAP_AT_MARGIN);
    controller->OptionsWrapAtMarginClick();
    EXPECT_EQ(iface().Flags40 & (B40::WORD_WRAP | B40::WRAP_AT_MARGIN), B40::WORD_WRAP | B40::WRAP_AT_MARGIN);
    // An assertion that ends the test, since the next line reads the first element.
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], QStringLiteral("Turning on word wrap too."));
    // Off again: word wrap stays.
    controller->OptionsWrapAtMarginClick();
    // The dependency runs one way: turning the margin off leaves word wrap as it is.
    EXPECT_EQ(iface().Flags40 & (B40::WORD_WRAP | B40::WRAP_AT_MARGIN), B40::WORD_WRAP);
    // The count is still one, so switching off adds no message.
    EXPECT_EQ(host->status.size(), 1u);
    controller->OptionsWordWrapClick();
    EXPECT_EQ(iface().Flags40 & B40::WORD_WRAP, 0u);
    // Three clicks leave three equal pairs. The wrap commands update the checks before the view.
    EXPECT_EQ(host->refreshes, (std::vector<std::string>{"checks", view(0), "checks", view(0), "checks", view(0)}));
}

TEST_F(ViewController, ToolbarsAllAndNoneSetTheThreeBars)
{
    // None comes before All, so each bar is seen both cleared and set whatever the defaults were.
    // The three bits live in three different words.
    controller->ViewToolbarsNoneClick();
    EXPECT_EQ(iface().Flags40 & B40::MAIN_TOOLBAR, 0u);
    EXPECT_EQ(iface().Flags3 & B3::FILE_TOOLBAR, 0u);
    EXPECT_EQ(iface().Flags2V45 & B2::EDITOR_TOOLBAR, 0u);
    controller->ViewToolbarsAllClick();
    EXPECT_NE(iface().Flags40 & B40::MAIN_TOOLBAR, 0u);
    EXPECT_NE(iface().Flags3 & B3::FILE_TOOLBAR, 0u);
    EXPECT_NE(iface().Flags2V45 & B2::EDITOR_TOOLBAR, 0u);
}

TEST_F(ViewController, ResultsPageItemsFollowTheirBits)
{
    // The item name is a column of its own because it does not always follow the handler's: the
    // Accessibility handler belongs to "ViewResultsPagesAccess" and the Styles handler to
    // "ViewResultsPagesCSS".
    struct Case {
        void (C::*handler)();
        const char *item;
        uint32_t interfaceclass::*word;
        uint32_t bit;
    };
    const Case cases[] = {
        {&C::ViewResultsPagesWarningsClick, "ViewResultsPagesWarnings", &interfaceclass::Flags5, B5::TAB_WARNINGS},
        {&C::ViewResultsPagesLineClick, "ViewResultsPagesLine", &interfaceclass::Flags4, B4::TAB_LINE},
        {&C::ViewResultsPagesGroupedClick, "ViewResultsPagesGrouped", &interfaceclass::Flags3, B3::TAB_GROUPED},
        {&C::ViewResultsPagesAccessibilityClick, "ViewResultsPagesAccess", &interfaceclass::Flags3, B3::TAB_ACCESS},
        {&C::ViewResultsPagesStylesClick, "ViewResultsPagesCSS", &interfaceclass::Flags3, B3::TAB_CSS},
        {&C::ViewResultsPagesStructureClick, "ViewResultsPagesStructure", &interfaceclass::Flags3, B3::TAB_STRUCTURE},
        {&C::ViewResultsPagesScratchClick, "ViewResultsPagesScratch", &interfaceclass::Flags3, B3::TAB_SCRATCH},
        {&C::ViewResultsPagesLinksClick, "ViewResultsPagesLinks", &interfaceclass::Flags3, B3::TAB_LINKS},
    };
    // The items must exist before a handler runs, as action() finds them by object name. They have
    // to be checkable, because Qt ignores setChecked on an action that is not.
    for (const Case &c : cases) {
        auto *item = new QAction(&host->window);
        item->setObjectName(QLatin1String(c.item));
        item->setCheckable(true);
    }
    for (const Case &c : cases) {
        // Reduced to a bool, so that it can be compared with the item's check state as well as
        // with the bit.
        const bool before = (iface().*c.word & c.bit) != 0;
        host->refreshes.clear();
        (controller.get()->*c.handler)();
        EXPECT_EQ((iface().*c.word & c.bit) != 0, !before) << c.item;
        EXPECT_EQ(host->action(c.item)->isChecked(), !before) << c.item;
        // A results page changes the tabs of the results window, so no view refresh is expected,
        // just the tabs and then the checks.
        EXPECT_EQ(host->refreshes, (std::vector<std::string>{parts(H::PART_RESULTS_TABS), "checks"})) << c.item;
    }
}

} // namespace
