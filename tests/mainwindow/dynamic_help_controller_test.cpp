// The dynamic help controller over a fake host, with no main window and no
// engine: the look-up around the caret, the item's caption, the setting's
// toggle and what a click says without a topic.
#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyDynamicHelpController.h"

// Calls the controller directly and reads back its topic, its state, its menu bar item and its
// timer. The fixture turns the setting on and has the controller create its item before a test
// begins. A scan or setTopic stores a topic and a state, and updateDynamicHelpStuff turns the two
// into the item's caption. The setting's bit governs the rest: whether the item shows, whether the
// timer runs and what a click reports.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using B5 = interfaceclass::Flags5Bits;
using C = KyDynamicHelpController;

class FakeDynamicHelpHost : public FakeWindowHost<KyDynamicHelpHost> {
public:
    QWidget window;
    KyEditView views[2];
    int checkRefreshes = 0;

    // The window is the item's parent and deletes it along with the fake.
    QAction *addMenuBarItem(const QString &caption) override { return new QAction(caption, &window); }
    KyEditView *activeEditView() const override { return const_cast<KyEditView *>(&views[0]); }
    // Keeps the index within the two views: 2 gives the first view again and 3 the second.
    KyEditView *documentView(int index) const override { return const_cast<KyEditView *>(&views[index & 1]); }
    void updateCheckedMenuItems() override { ++checkRefreshes; }
};

class DynamicHelpController : public ControllerTest<FakeDynamicHelpHost, C> {
protected:
    void configure() override { prg->iface->Flags5 |= B5::DYNAMIC_HELP; }
    void ready() override { controller->CreateDynamicHelpItem(); }
};

TEST_F(DynamicHelpController, ScanFindsTheDeclarationsAroundTheCaret)
{
    struct Case {
        const char *line;
        int caret;
        const char *topic; // empty: none found
    } cases[] = {
        {"<!DOCTYPE html>", 4, "!DOCTYPE"},
        {"x <!-- note", 0, "!--"},           // found forwards
        {"<!DOCTYPE html>", 15, "!DOCTYPE"}, // found backwards from the end
        {"a> <!DOCTYPE html>", 0, ""},       // a '>' lies between
        {"< !DOCTYPE", 0, "!DOCTYPE"},       // blanks after '<'
        {"</!-- x", 1, "!--"},
        {"", 0, ""},
    };
    for (const auto &c : cases) {
        // Cleared for each row, so a topic found earlier can't pass for a new one and a scan
        // without a result must leave DH_NONE.
        controller->setTopic(QString(), C::DH_NONE);
        // In the second row nothing precedes the caret, so the scan goes forward to the '<' at 2.
        // In the third the caret is at 15, past the last character, so it goes back to 0. In the
        // fourth the '>' at 1 stops it before the '<' at 3.
        const bool found = controller->DynamicHelpScan(QString::fromLatin1(c.line), c.caret);
        EXPECT_EQ(found, *c.topic != 0) << c.line;
        EXPECT_EQ(controller->topic(), QString::fromLatin1(c.topic)) << c.line;
        EXPECT_EQ(controller->state(), found ? C::DH_ELEMENT : C::DH_NONE) << c.line;
    }
}

TEST_F(DynamicHelpController, ItemCaptionNamesTheTopic)
{
    ASSERT_NE(controller->item(), nullptr);
    EXPECT_EQ(controller->item()->text(), QStringLiteral("Dynamic Help"));
    EXPECT_EQ(controller->item()->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(controller->item()->objectName(), QStringLiteral("DynamicHelpItem"));
    controller->setTopic(QStringLiteral("a&b"), C::DH_FUNCTION);
    controller->updateDynamicHelpStuff();
    // The function state adds the brackets, and the ampersand is doubled so that the menu shows it
    // instead of underlining the next letter.
    EXPECT_EQ(controller->item()->text(), QStringLiteral("a&&b() (F1)"));
    controller->setTopic(QString(), C::DH_NONE);
    controller->updateDynamicHelpStuff();
    EXPECT_EQ(controller->item()->text(), QStringLiteral("Dynamic Help"));
}

TEST_F(DynamicHelpController, ToggleHidesTheItemAndStopsTheTimer)
{
    ASSERT_NE(controller->timer(), nullptr);
    EXPECT_TRUE(controller->item()->isVisible());
    controller->ViewMenusDynamicHelpClick();
    EXPECT_FALSE(prg->iface->Flags5 & B5::DYNAMIC_HELP);
    EXPECT_FALSE(controller->item()->isVisible());
    EXPECT_FALSE(controller->timer()->isActive());
    EXPECT_EQ(host->checkRefreshes, 1);
    // Off, a caret move starts nothing.
    host->views[0].setText(QStringLiteral("<p>\n<b>"));
    host->views[0].setCursorPosition(1, 1);
    EXPECT_FALSE(controller->timer()->isActive());
    controller->ViewMenusDynamicHelpClick();
    EXPECT_TRUE(controller->item()->isVisible());
    // Switching on starts the timer at once, without waiting for the caret to move.
    EXPECT_TRUE(controller->timer()->isActive());
}

TEST_F(DynamicHelpController, ClickWithoutTopicSaysWhatToDo)
{
    controller->DynamicHelpClick();
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_TRUE(host->status[0].startsWith(QStringLiteral("Move cursor near a recognized tag")));
    // Clears the bit directly, without the toggle, so that only the click's own check of the
    // setting is tested.
    prg->iface->Flags5 &= ~B5::DYNAMIC_HELP;
    controller->DynamicHelpClick();
    ASSERT_EQ(host->status.size(), 2u);
    EXPECT_EQ(host->status[1],
              QStringLiteral("Dyanmic Help is not on. Choose 'View->Menus->Dynamic Help' to turn it on."));
}

} // namespace
