// The Tags and inserter commands over a fake host, with no main window: F4
// with nothing to repeat, and the View submenu's check marks.
#include <gtest/gtest.h>

#include <memory>

#include "app/InserterClass.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyInsertersController.h"

namespace {

// Runs the inserter commands and compares what they leave in the host's records: status texts with
// their kinds, and check marks by item name. The overrides report no sender, no actions and a
// finished first idle pass, so neither test depends on real menu objects.
class FakeInsertersHost : public FakeWindowHost<KyInsertersHost> {
public:
    QObject *commandSender() override { return nullptr; }
    QAction *action(const char *) const override { return nullptr; }
    bool firstIdleDone() const override { return true; }
};

class InsertersController : public ControllerTest<FakeInsertersHost, KyInsertersController> {};

TEST_F(InsertersController, RepeatWithNothingRecordedSaysSoUnlessShuttingDown)
{
    controller->TagsRepeatLastClick();
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], QString::fromUtf16(KyInsertersController::kNothingToRepeat));
    EXPECT_EQ(host->statusKinds[0], KyWindowHost::STATUS_NOTICE_NAVY | KyWindowHost::STATUS_BEEP);

    host->shuttingDown = true;
    controller->TagsRepeatLastClick();
    // Still 1: the message from the first call stays, and the second call, made while shutting
    // down, adds none.
    EXPECT_EQ(host->status.size(), 1u);
}

TEST_F(InsertersController, TheViewSubmenuChecksTheShownToolbars)
{
    prg->iface->TextInserterFlags = InserterClass::KIND_CSS | InserterClass::KIND_PHP;
    controller->ViewInsertersPopup();
    // Two kind bits are set, so two of the five items are checked. Comparing the whole map also
    // demands that the other three were reported as unchecked, not merely left out.
    const std::map<std::string, bool> expected = {{"ViewTagInserter", false},
                                                  {"ViewCSSInserter", true},
                                                  {"ViewJavaScriptInserter", false},
                                                  {"ViewPHPInserter", true},
                                                  {"ViewUserInserter", false}};
    EXPECT_EQ(host->checked, expected);
}

} // namespace
