// Document navigation over a fake host, with no main window: next and
// previous go round the ends over hidden tabs too, first and last skip hidden
// tabs, and the first and last buttons and the View menu's items are enabled
// when they would move.
#include <gtest/gtest.h>

#include <QTabBar>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "fake_window_host.h"
#include "mainwindow/KyTabSelection.h"
#include "mainwindow/controllers/KyTabsController.h"

namespace {

using S = KyTabSelection;

// Plays the window for the controller around a real QTabBar, so hidden tabs and the current index
// behave as Qt has them. It carries out the selections it is asked for and keeps a record of them.
// Tests steer it with noTabs and browserStep and then read selections and enabled.
class FakeTabsHost : public KyTabsHost {
public:
    struct Selection {
        int index;
        unsigned flags;
    };
    QTabBar *currentTabControl() override { return noTabs ? nullptr : &tabs; }
    // The request is recorded before the bar moves, because QTabBar::setCurrentIndex ignores an
    // index out of range and the bar alone would not show that one was asked for.
    void selectTabWithIndex(QTabBar *t, int index, unsigned flags) override
    {
        EXPECT_EQ(t, &tabs);
        selections.push_back({index, flags});
        tabs.setCurrentIndex(index);
    }
    void setItemEnabled(const char *name, bool on) override { enabled[name] = on; }
    // Says yes for one step only. The value -1 makes the previous command count as a browser
    // button; with the initial 0 the next command is expected to act as an ordinary one.
    bool sentByBrowserButton(int step) override { return step == browserStep; }

    QTabBar tabs;
    bool noTabs = false;
    int browserStep = 0;
    std::vector<Selection> selections;
    // Holds the last state set for each name. The std::string key makes lookups compare the text
    // and not the pointer, and a name that was not set reads as false.
    std::map<std::string, bool> enabled;
};

class TabsController : public ::testing::Test {
protected:
    // prgclass comes first because the lines after it use prg, and the host comes before the
    // controller that is built on it.
    void SetUp() override
    {
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        // Next and previous do nothing until this is set, so the fixture starts past that point
        // and one test clears it again.
        prg->vol.firstIdle = true;
        host = std::make_unique<FakeTabsHost>();
        controller = std::make_unique<KyTabsController>(*host);
    }
    // Adds tabs until there are n, each labelled with its index, and hides only afterwards, when
    // the indexes exist.
    void tabs(int n, std::initializer_list<int> hidden = {})
    {
        while (host->tabs.count() < n)
            host->tabs.addTab(QString::number(host->tabs.count()));
        for (int i : hidden)
            host->tabs.setTabVisible(i, false);
    }
    // The index the command selected, or -1 when it selected nothing.
    int after(void (KyTabsController::*command)(), int from)
    {
        // Set on the bar directly, so the starting position is not recorded as a selection. A
        // hidden tab can be the start as well.
        host->tabs.setCurrentIndex(from);
        // Without this a command that does nothing would return the index of an earlier one
        // instead of -1.
        host->selections.clear();
        (controller.get()->*command)();
        return host->selections.empty() ? -1 : host->selections.back().index;
    }

    // Initialised when the fixture is constructed, before SetUp makes the host, since a QTabBar
    // needs a QApplication.
    QApplication &app = controllerTestApp();
    // Members are destroyed in reverse order: the controller goes before the host it uses, and the
    // host before the program.
    std::unique_ptr<prgclass> program;
    std::unique_ptr<FakeTabsHost> host;
    std::unique_ptr<KyTabsController> controller;
};

using T = KyTabsController;

TEST_F(TabsController, StepsRoundTheEndsAndFirstAndLastSkipHiddenTabs)
{
    // Only tabs 2 and 3 stay visible. Next from 4 still lands on hidden 0, while first from 3
    // gives 2 and last from 2 gives 3.
    tabs(5, {0, 1, 4});
    struct Step {
        void (KyTabsController::*command)();
        int from, to;
    };
    const Step steps[] = {
        {&T::ViewNextDocumentClick, 2, 3},     {&T::ViewNextDocumentClick, 3, 4}, // a hidden tab is no skip
        {&T::ViewNextDocumentClick, 4, 0},     {&T::ViewPreviousDocumentClick, 0, 4},
        {&T::ViewPreviousDocumentClick, 3, 2}, {&T::ViewPreviousDocumentClick, 2, 1},
        {&T::ViewFirstDocumentClick, 3, 2},    {&T::LastTabBtnClick, 2, 3},
    };
    for (const Step &s : steps)
        EXPECT_EQ(after(s.command, s.from), s.to) << s.from << " to " << s.to;
    // Next and previous return when the tab is already selected and take the
    // keyboard; from the browser's buttons they leave it where it is.
    after(&T::ViewNextDocumentClick, 2);
    EXPECT_EQ(host->selections.back().flags, S::SEL_IF_SELECTED_RETURN);
    host->browserStep = -1;
    after(&T::ViewPreviousDocumentClick, 2);
    EXPECT_EQ(host->selections.back().flags, S::SEL_NO_FOCUS);
    // browserStep is still -1 here, yet the first command passes no flags.
    after(&T::ViewFirstDocumentClick, 3);
    EXPECT_EQ(host->selections.back().flags, 0u);
}

TEST_F(TabsController, NothingMovesWithoutTabsOrBeforeTheFirstIdlePass)
{
    tabs(3);
    prg->vol.firstIdle = false;
    EXPECT_EQ(after(&T::ViewNextDocumentClick, 0), -1);
    EXPECT_EQ(after(&T::ViewPreviousDocumentClick, 0), -1);
    EXPECT_EQ(after(&T::LastTabBtnClick, 0), 2); // first and last work at once
    host->noTabs = true;
    // Set back so that the missing tab bar is the only thing left to stop the commands.
    prg->vol.firstIdle = true;
    for (auto command :
         {&T::ViewNextDocumentClick, &T::ViewPreviousDocumentClick, &T::ViewFirstDocumentClick, &T::LastTabBtnClick})
        EXPECT_EQ(after(command, 0), -1);
}

TEST_F(TabsController, VisibleEndsOfSmallAndHiddenBars)
{
    struct Case {
        int count;
        std::vector<int> hidden;
        int first, last;
    };
    // The results need not be visible tabs. Three tabs all hidden give first 2 and last 0, and an
    // empty bar gives first 0 and last -1, so in both cases last is less than first.
    const Case cases[] = {
        {0, {}, 0, -1}, {1, {}, 0, 0}, {3, {}, 0, 2}, {3, {0, 1}, 2, 2}, {3, {1, 2}, 0, 0}, {3, {0, 1, 2}, 2, 0},
    };
    for (const Case &c : cases) {
        QTabBar bar;
        for (int i = 0; i < c.count; ++i)
            bar.addTab(QString::number(i));
        for (int i : c.hidden)
            bar.setTabVisible(i, false);
        EXPECT_EQ(T::getFirstVisibleTabIndex(&bar), c.first) << c.count << " tabs, " << c.hidden.size() << " hidden";
        EXPECT_EQ(T::getLastVisibleTabIndex(&bar), c.last) << c.count << " tabs, " << c.hidden.size() << " hidden";
    }
    // A null bar gives the same answers as an empty one.
    EXPECT_EQ(T::getFirstVisibleTabIndex(nullptr), 0);
    EXPECT_EQ(T::getLastVisibleTabIndex(nullptr), -1);
}

TEST_F(TabsController, ButtonsAndMenuItemsEnabledWhenTheyWouldMove)
{
    tabs(4, {0});
    struct Case {
        int current;
        bool first, last;
    };
    // Tab 0 hidden: from tab 1 there is no visible tab before it.
    const Case cases[] = {{0, false, true}, {1, false, true}, {2, true, true}, {3, true, false}};
    for (const Case &c : cases) {
        host->tabs.setCurrentIndex(c.current);
        controller->UpdateFirstLastTabButtons(nullptr);
        EXPECT_EQ(host->enabled["FirstTabBtn"], c.first) << c.current;
        EXPECT_EQ(host->enabled["LastTabBtn"], c.last) << c.current;
    }
    // The View menu's items go by position alone.
    host->tabs.setCurrentIndex(1);
    controller->updateNavigationItems();
    // From tab 1 FirstTabBtn was off in the table above, but ViewFirstDocument is on, because
    // hidden tab 0 still counts as a position before it.
    EXPECT_TRUE(host->enabled["ViewNextDocument"]);
    EXPECT_TRUE(host->enabled["ViewFirstDocument"]);
    EXPECT_TRUE(host->enabled["ViewLastDocument"]);
    host->tabs.setCurrentIndex(3);
    controller->updateNavigationItems();
    EXPECT_FALSE(host->enabled["ViewLastDocument"]);
    host->noTabs = true;
    controller->updateNavigationItems();
    for (const char *item : {"ViewNextDocument", "ViewPreviousDocument", "ViewFirstDocument", "ViewLastDocument"})
        EXPECT_FALSE(host->enabled[item]) << item;
}

} // namespace
