// The options controller over a fake host, with no main window and no
// engine: the menus it wires and builds, the toggles the engine ignores on
// Linux, the advanced configuration items, syntax highlighting, and the
// Editor Options dialog's commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <vector>

#include "app/commands/CommandArgumentStuff.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "base/strings/StrStore.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyOptionsController.h"

namespace {

// Stands in for the main window with real actions and menus that are found by object name, as the
// controller asks for them. What the controller does to the window ends up in counters and lists,
// and the Editor Options dialog is reduced to a preset answer.
class FakeOptionsHost : public FakeWindowHost<KyOptionsHost> {
public:
    // Parent of the items and menus made below, so it both owns them and is the place where
    // action() and menu() search.
    QWidget window; // holds the items, the menus and the button's menu
    QMenu *buttonMenu = nullptr;
    int checkRefreshes = 0;
    // The Editor Options dialog: showing, raised, the pages it ran on, the answers it gives.
    bool optionsShown = false;
    // Raising an open dialog and applying its settings are counted apart, because a run that is
    // canceled must change neither.
    int optionsRaised = 0, optionsApplied = 0;
    std::vector<int> optionsPages;
    bool optionsOk = true;

    FakeOptionsHost()
    {
        for (const char *name : {"Options", "OptionsValidatorEngineOptions", "OptionsHTMLConfigurationEditor",
                                 "OptionsLogging", "ToolsTidyProfilesSubmenu"})
            (new QMenu(&window))->setObjectName(QLatin1String(name));
        size_t n = 0;
        // The toggles' items are made from the controller's own table, so a new entry there gets
        // its action here without a second list to keep in step.
        const KyOptionsController::EngineToggle *toggles = KyOptionsController::engineToggles(&n);
        for (size_t i = 0; i < n; ++i)
            item(toggles[i].item);
        for (const char *name : {"TidyBtn", "OptionsHTMLConfigExportPrograms", "OptionsHTMLConfigImportPrograms"})
            item(name);
    }
    // Checkable, since the controller shows settings as check marks on these items. The window
    // owns the action, so callers may ignore the result.
    QAction *item(const char *name)
    {
        auto *a = new QAction(&window);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        return a;
    }
    QWidget *dialogParent() override { return &window; }
    // Gives null for a name the constructor did not create, so a controller that asks for a new
    // item or menu needs it added there first.
    QAction *action(const char *name) const override { return window.findChild<QAction *>(QLatin1String(name)); }
    QMenu *menu(const char *name) const override { return window.findChild<QMenu *>(QLatin1String(name)); }
    // Attaches the menu and also remembers it, so the test can compare the controller's menu with
    // both the call and the resulting action.
    void setButtonMenu(QAction *button, QMenu *menu) override
    {
        button->setMenu(menu);
        buttonMenu = menu;
    }
    void updateCheckedMenuItems() override { ++checkRefreshes; }
    void openFile(const StrStore &) override {}
    bool closeDocument(fileinfoclass *) override { return false; }
    void checkLinksAutomatically() override {}
    bool editorOptionsShown() override { return optionsShown; }
    void raiseEditorOptions() override { ++optionsRaised; }
    // Returns at once with the preset answer, true for OK and false for Cancel, after noting the
    // page it was asked to open on.
    bool runEditorOptions(int page) override
    {
        optionsPages.push_back(page);
        return optionsOk;
    }
    void applyEditorOptions() override { ++optionsApplied; }
};

class OptionsController : public ControllerTest<FakeOptionsHost, KyOptionsController> {
protected:
    // Puts the tests past the first idle pass, before which the syntax highlighting and Editor
    // Options commands do nothing. Tests of that rule clear the flag themselves.
    void configure() override { prg->vol.firstIdle = true; }
};

TEST_F(OptionsController, MenusAreWiredAndTheButtonGetsItsMenu)
{
    controller->initMenus();
    // Without an engine to find them, the outside checkers' toggles are disabled with what to install.
    size_t n = 0;
    const KyOptionsController::EngineToggle *toggles = KyOptionsController::engineToggles(&n);
    // Pins the size of the table: adding or removing a toggle means changing this number too.
    ASSERT_EQ(n, 12u);
    for (size_t i = 0; i < n; ++i) {
        QAction *a = host->action(toggles[i].item);
        // The note decides both things: an entry without one stays enabled, an entry with one is
        // disabled and shows the note as its tooltip.
        EXPECT_EQ(a->isEnabled(), toggles[i].missingNote == nullptr) << toggles[i].item;
        if (toggles[i].missingNote) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(toggles[i].missingNote));
            EXPECT_TRUE(a->toolTip().contains(QStringLiteral("Debian package"))) << toggles[i].item;
        }
    }
    // The Pretty Print button drops its own menu down: a separator for the profiles, then three items.
    ASSERT_NE(controller->tidyButtonMenu(), nullptr);
    EXPECT_EQ(host->buttonMenu, controller->tidyButtonMenu());
    EXPECT_EQ(host->action("TidyBtn")->menu(), controller->tidyButtonMenu());
    // The names are compared as a list, so the order of the items in the menu counts as well as
    // their presence.
    QStringList names;
    for (QAction *a : controller->tidyButtonMenu()->actions())
        names << a->objectName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("TidyToolbarSeparator"), QStringLiteral("TidyWithDialogBtn"),
                                  QStringLiteral("TidyNoDialogBtn"), QStringLiteral("TidyHelpBtn")}));
    // A popup reads its settings when it opens.
    prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    // Emits the signal Qt sends before a menu opens, which tests the wiring made by initMenus()
    // without showing anything. The flag was set after that call, so the check mark must come from
    // the popup's handler. at() throws when no check mark was recorded for the name.
    emit host->menu("OptionsHTMLConfigurationEditor")->aboutToShow();
    EXPECT_TRUE(host->checked.at("OptionsConfigurationShowAdvanced"));
    emit host->menu("Options")->aboutToShow();
    EXPECT_EQ(host->checked.at("OptionsWordWrap"), bool(prg->iface->Flags40 & interfaceclass::Flags40Bits::WORD_WRAP));
}

TEST_F(OptionsController, AdvancedConfigurationShowsTheProgramItems)
{
    // Starts from a known state, because the command flips the bit: the first click turns it on
    // and the second turns it off.
    prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::ADVANCED_CONFIG;
    controller->OptionsConfigurationShowAdvancedClick();
    EXPECT_TRUE(prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG);
    ASSERT_EQ(host->status.size(), 1u);
    EXPECT_EQ(host->status[0], QStringLiteral("Advanced options enabled."));
    // The visibility of the two program items is looked at after the popup's handler has run, so
    // it is called again once the setting is off.
    controller->OptionsHTMLConfigurationEditorPopup();
    EXPECT_TRUE(host->action("OptionsHTMLConfigExportPrograms")->isVisible());
    EXPECT_TRUE(host->action("OptionsHTMLConfigImportPrograms")->isVisible());

    controller->OptionsConfigurationShowAdvancedClick(); // off again, quietly
    EXPECT_FALSE(prg->iface->Flags2V45 & interfaceclass::Flags2V45Bits::ADVANCED_CONFIG);
    EXPECT_EQ(host->status.size(), 1u);
    EXPECT_FALSE(host->checked.at("OptionsConfigurationShowAdvanced"));
    controller->OptionsHTMLConfigurationEditorPopup();
    EXPECT_FALSE(host->action("OptionsHTMLConfigExportPrograms")->isVisible());
}

TEST_F(OptionsController, SyntaxHighlightingWaitsForTheFirstIdlePass)
{
    const uint32_t bit = prgconfigclass::Flags40Bits::SYNTAX_HIGHLIGHTING;
    // The default is not assumed: the refused click must leave this value and the accepted one
    // must give its opposite.
    const bool before = prg->config->Flags40 & bit;
    prg->vol.firstIdle = false;
    controller->OptionsSyntaxHighlightingClick();
    EXPECT_EQ(bool(prg->config->Flags40 & bit), before);
    EXPECT_EQ(host->checkRefreshes, 0);
    prg->vol.firstIdle = true;
    controller->OptionsSyntaxHighlightingClick();
    EXPECT_EQ(bool(prg->config->Flags40 & bit), !before);
    EXPECT_EQ(host->checked.at("OptionsSyntaxHighlighting"), !before);
    // One refresh in all, from the accepted click; the earlier one had left the count at zero.
    EXPECT_EQ(host->checkRefreshes, 1);
}

// Each way in opens the dialog on its page, only after the first pass, and
// only OK applies the settings; an open dialog is only raised.
TEST_F(OptionsController, TheEditorOptionsDialogOpensOnItsPageAndOnlyOkApplies)
{
    using C = KyOptionsController;
    prg->vol.firstIdle = false;
    EXPECT_EQ(controller->OptionsEditorOptionsClickWork(nullptr, 0), C::EDITOR_OPTIONS_NOT_SHOWN);
    EXPECT_TRUE(host->optionsPages.empty()) << "nothing before the first pass";
    prg->vol.firstIdle = true;

    // Fills the global command hooks that two of the cases call. They reach this controller, so
    // doneEditorOptions() has to empty them again at the end.
    controller->initEditorOptions();
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing. The two that go
        // through the hooks ignore the controller they are handed.
        void (*open)(C &);
        bool ok;
        int page;
    };
    const Case cases[] = {
        {"the menu item", [](C &c) { c.OptionsEditorOptionsClick(); }, true, C::EDITOR_PAGE_KEPT},
        {"the results popup's item", [](C &c) { c.SpTBXItem9Click(); }, false, C::EDITOR_PAGE_RESULTS_WINDOW},
        {"the File Types command", [](C &) { gCommandHooks.openEditorOptionsFileTypes(); }, true,
         C::EDITOR_PAGE_FILE_TYPES},
        {"the Editor Options command", [](C &) { gCommandHooks.openEditorOptions(); }, false, C::EDITOR_PAGE_KEPT},
    };
    // A running total, since the host's counter is not reset between cases: OK, Cancel, OK, Cancel
    // gives 1, 1, 2, 2.
    int applied = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host->optionsPages.clear();
        host->optionsOk = c.ok;
        c.open(*controller);
        // Compared as a whole list, so a dialog that ran twice would fail just as one on the wrong
        // page.
        EXPECT_EQ(host->optionsPages, std::vector<int>{c.page});
        applied += c.ok ? 1 : 0;
        EXPECT_EQ(host->optionsApplied, applied);
    }
    host->optionsOk = true;
    EXPECT_EQ(controller->OptionsEditorOptionsClickWork(nullptr, C::EDITOR_OPTIONS_FILE_TYPES),
              C::EDITOR_OPTIONS_SAVED);
    host->optionsOk = false;
    EXPECT_EQ(controller->OptionsEditorOptionsClickWork(nullptr, 0), C::EDITOR_OPTIONS_CANCELED);

    // With the dialog already open the result is the same as before the first idle pass. Only the
    // raise count and the empty page list tell the two apart.
    host->optionsShown = true;
    host->optionsPages.clear();
    EXPECT_EQ(controller->OptionsEditorOptionsClickWork(nullptr, 0), C::EDITOR_OPTIONS_NOT_SHOWN);
    EXPECT_EQ(host->optionsRaised, 1);
    EXPECT_TRUE(host->optionsPages.empty());

    controller->doneEditorOptions();
    // An emptied hook tests false, which shows that neither command can reach the controller any
    // longer.
    EXPECT_FALSE(gCommandHooks.openEditorOptions);
    EXPECT_FALSE(gCommandHooks.openEditorOptionsFileTypes);
}

} // namespace
