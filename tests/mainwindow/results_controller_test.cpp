// The results window's commands over a fake host, with no main window: page
// stepping past hidden pages and round the ends, a hidden results window shown
// instead, refresh, and the count of visits to the Links page.
#include <gtest/gtest.h>

#include <QTabWidget>

#include <memory>
#include <tuple>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyResultsController.h"

namespace {

// Stands in for the main window: it offers five real tab pages and records what the controller
// asks for. The windows, views and documents these tests do not need are null.
class FakeResultsHost : public FakeWindowHost<KyResultsHost> {
public:
    FakeResultsHost()
    {
        // Each page is titled with its index, and the tab widget takes ownership of it.
        for (int k = 0; k < 5; ++k)
            tabs.addTab(new QWidget, QString::number(k));
    }
    KyResultsWindow *resultsWindow() override { return nullptr; }
    QTabWidget *resultsPages() override { return &tabs; }
    QWidget *scratchPage() override { return nullptr; }
    // Page 3 plays the Links page, which is why the visit test counts arrivals at 3.
    QWidget *linksPage() override { return tabs.widget(3); }
    KyEditView *scratchPadView(int) override { return nullptr; }
    KyEditDocument *scratchPadDocument(int) override { return nullptr; }
    bool resultsHidden() override { return hidden; }
    void showResultsWindow() override { ++shown; }
    fileinfoclass *currentDocument() override { return nullptr; }
    void updateResults(fileinfoclass *doc, unsigned flags, unsigned jumpFlags) override
    {
        // Keeps the arguments of each call in order, so a test can check both how many updates ran
        // and what they asked for.
        updates.emplace_back(doc, flags, jumpFlags);
    }
    void focusEditor() override { ++focused; }

    QTabWidget tabs;
    bool hidden = false;
    int shown = 0, focused = 0;
    std::vector<std::tuple<fileinfoclass *, unsigned, unsigned>> updates;
};

class ResultsController : public ControllerTest<FakeResultsHost, KyResultsController> {
protected:
    // Puts the program past its first idle pass, without which the commands do nothing. One test
    // below turns this off again.
    void configure() override { prg->vol.firstIdle = true; }
};

TEST_F(ResultsController, PageSteppingSkipsHiddenPagesAndWrapsRound)
{
    QTabWidget &tabs = host->tabs;
    // Leaves pages 0, 2 and 3 to step through.
    tabs.setTabVisible(1, false);
    tabs.setTabVisible(4, false);
    struct Step {
        int from;
        bool next;
        int to;
    };
    // Forward from 0 skips 1 and lands on 2; from 3 it skips 4 and wraps to 0. Backward from 0
    // wraps past 4 to 3, and from 2 skips 1 to reach 0.
    const Step steps[] = {{0, true, 2}, {3, true, 0}, {0, false, 3}, {2, false, 0}};
    for (const Step &s : steps) {
        // Each step sets its own start, so one wrong result does not spoil the next.
        tabs.setCurrentIndex(s.from);
        s.next ? controller->ViewNextResultsPageClick() : controller->ViewPreviousResultsPageClick();
        EXPECT_EQ(tabs.currentIndex(), s.to) << s.from << (s.next ? " next" : " previous");
    }
    EXPECT_EQ(host->shown, 0);
}

TEST_F(ResultsController, AHiddenWindowIsShownInsteadOfChangingPage)
{
    host->hidden = true;
    host->tabs.setCurrentIndex(2);
    controller->ViewNextResultsPageClick();
    controller->ViewPreviousResultsPageClick();
    EXPECT_EQ(host->tabs.currentIndex(), 2);
    // Both commands ask for the window, as the fake stays hidden after the first request.
    EXPECT_EQ(host->shown, 2);
}

TEST_F(ResultsController, NothingRunsBeforeTheFirstIdlePass)
{
    // Page 0 would otherwise step to page 1, and the refresh would leave an update and a focus
    // request.
    prg->vol.firstIdle = false;
    host->tabs.setCurrentIndex(0);
    controller->ViewNextResultsPageClick();
    controller->ResultsListRefreshClick();
    EXPECT_EQ(host->tabs.currentIndex(), 0);
    EXPECT_TRUE(host->updates.empty());
    EXPECT_EQ(host->focused, 0);
}

TEST_F(ResultsController, RefreshUpdatesTheCurrentDocumentFullyAndFocusesTheEditor)
{
    controller->ResultsListRefreshClick();
    ASSERT_EQ(host->updates.size(), 1u);
    // The fake has no current document, and that null is passed on as it is, with every part
    // refreshed and no jump flags.
    EXPECT_EQ(host->updates[0],
              std::make_tuple(static_cast<fileinfoclass *>(nullptr), KyResultsController::REFRESH_ALL, 0u));
    EXPECT_EQ(host->focused, 1);
}

TEST_F(ResultsController, OnlyVisitsToTheLinksPageCount)
{
    // While the window is being built page changes are its own, not visits.
    prg->vol.flags |= volatileclass::FLAG_MAIN_FORM_BUILDING;
    host->tabs.setCurrentIndex(3);
    controller->ResultsPageControlChange();
    EXPECT_EQ(controller->linksPageVisits(), 0);
    prg->vol.flags &= ~volatileclass::FLAG_MAIN_FORM_BUILDING;
    // The tip itself stays away (already seen).
    prg->iface->TipFlags &= ~interfaceclass::TipFlagsBits::LINKS_DOUBLE_CLICK;
    // The handler is called by hand after each change and looks up the current page itself. The
    // first 3 is already current but still counts, so the three 3s among six pages give 3 visits.
    for (int page : {3, 0, 3, 2, 3, 1})
        host->tabs.setCurrentIndex(page), controller->ResultsPageControlChange();
    EXPECT_EQ(controller->linksPageVisits(), 3);

    // The loop ended on page 1, so going to 3 would be a fourth visit if shutdown did not stop the
    // count.
    host->shuttingDown = true;
    host->tabs.setCurrentIndex(3);
    controller->ResultsPageControlChange();
    EXPECT_EQ(controller->linksPageVisits(), 3);
}

} // namespace
