// The idle controller over a fake host, with no main window: which pass runs
// which start-up stage, a quit before or after the first pass, the command
// drain that asks for another pass, the enabling table's rules, the
// clipboard asked once per change, and the five-minute schedule.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "controller_fixture.h"
#include "mainwindow/controllers/KyIdleController.h"

namespace {

using Controller = KyIdleController;
using Stage = KyIdleHost::Stage;
using Facts = KyIdleHost::Facts;

class FakeIdleHost : public FakeWindowHost<KyIdleHost> {
public:
    std::vector<std::pair<uint64_t, Stage>> stages; // pass count when run, stage
    const Controller *controller = nullptr;
    KyEditView *view = nullptr;
    Facts given;
    size_t queued = 0, drainedTo = 0;
    int closes = 0, drains = 0, passesAsked = 0, releases = 0, passWorks = 0, cleanUps = 0, enablingAsks = 0;
    std::vector<std::pair<bool, bool>> saves;
    std::map<std::string, std::unique_ptr<QAction>> items;

    bool closingDown() const override { return false; }
    void closeWindow() override { ++closes; }
    void runStage(Stage stage) override
    {
        stages.emplace_back(controller->passes(), stage);
        if (stage == Stage::First) prg->vol.firstIdle = true;
    }
    size_t queuedCommands() override { return queued; }
    void processCommands() override
    {
        ++drains;
        queued = drainedTo;
    }
    void requestPass() override { ++passesAsked; }
    void releaseRetiredDocuments(bool) override { ++releases; }
    KyEditView *passView() override { return view; }
    fileinfoclass *activeDocument() override { return nullptr; }
    Facts facts(KyEditView *, fileinfoclass *) override { return given; }
    QAction *enablingItem(const char *name) override
    {
        ++enablingAsks;
        auto &a = items[name];
        if (!a) a = std::make_unique<QAction>();
        return a.get();
    }
    void afterEnabling(bool) override {}
    void passWork(KyEditView *, fileinfoclass *, uint64_t) override { ++passWorks; }
    void cleanUp() override { ++cleanUps; }
    void batchCheckerIdle() override {}
    void saveRecoveryState(bool histories, bool layout) override { saves.emplace_back(histories, layout); }
    void checkNumDocumentsOpen() override {}
    bool on(const char *name) { return items.at(name)->isEnabled(); }
};

class IdleController : public ControllerTest<FakeIdleHost, Controller> {
protected:
    void configure() override { prg->vol.firstIdle = false; }
    void ready() override { host->controller = controller.get(); }
    void TearDown() override
    {
        controller.reset();
        view.reset();
        ControllerTest::TearDown();
    }
    void withView()
    {
        view = std::make_unique<KyEditView>();
        host->view = view.get();
    }

    std::unique_ptr<KyEditView> view;
};

TEST_F(IdleController, StartUpIsStagedOverTheFirstPasses)
{
    for (int i = 0; i < 60; ++i)
        controller->pass();
    const std::vector<std::pair<uint64_t, Stage>> want = {
        {0, Stage::First}, {2, Stage::Second}, {3, Stage::Third},
        {5, Stage::Fifth}, {10, Stage::Tenth}, {50, Stage::Fiftieth},
    };
    EXPECT_EQ(host->stages, want) << "each stage once, on passes 1, 2, 3, 5, 10 and 50";
    EXPECT_EQ(controller->passes(), 60u);
    EXPECT_EQ(host->releases, 60);
    EXPECT_EQ(host->passWorks, 0) << "no view: no per-pass work";
}

TEST_F(IdleController, AQuitEndsThePassAtOnce)
{
    prg->vol.flags |= volatileclass::FLAG_QUIT_PROGRAM;
    controller->pass();
    EXPECT_EQ(host->drains, 1) << "the command line is read before closing";
    EXPECT_EQ(host->closes, 1);
    EXPECT_TRUE(host->stages.empty());

    prg->vol.flags &= ~volatileclass::FLAG_QUIT_PROGRAM;
    prg->vol.flags |= volatileclass::FLAG_QUIT_REQUESTED;
    controller->pass();
    EXPECT_EQ(host->closes, 2);
    EXPECT_EQ(controller->passes(), 0u);

    host->shuttingDown = true;
    controller->pass();
    EXPECT_EQ(host->closes, 2) << "nothing while shutting down";
}

TEST_F(IdleController, ADrainThatShortensTheQueueAsksForAnotherPass)
{
    withView();
    host->queued = 3;
    host->drainedTo = 1;
    controller->pass();
    EXPECT_EQ(host->drains, 1);
    EXPECT_EQ(host->passesAsked, 1);
    EXPECT_EQ(host->passWorks, 0) << "the rest waits for that pass";

    host->drainedTo = 1; // a command that stays queued: the pass goes on
    controller->pass();
    EXPECT_EQ(host->passesAsked, 1);
    EXPECT_EQ(host->passWorks, 1);

    host->queued = 0;
    for (int i = 0; i < 98; ++i)
        controller->pass();
    EXPECT_EQ(controller->passes(), 100u);
    EXPECT_EQ(host->cleanUps, 1) << "every 100th pass";
    EXPECT_EQ(host->enablingAsks, 40) << "the table's items are looked up once";
}

TEST_F(IdleController, TheEnablingRules)
{
    struct Case {
        const char *name;
        Facts facts;
        std::vector<std::pair<const char *, bool>> want;
    };
    Facts editing;
    editing.focusElsewhere = false;
    editing.viewIsActive = editing.inEditor = editing.hasText = editing.writable = true;
    Facts selected = editing;
    selected.selection = true;
    Facts readOnly = selected;
    readOnly.writable = false;
    Facts elsewhere;
    elsewhere.otherCanCopy = true;
    Facts withDoc = editing;
    withDoc.haveDoc = withDoc.canSave = withDoc.docHasText = true;
    const Case cases[] = {
        {"editing, nothing selected",
         editing,
         {{"EditCut", false},
          {"EditCopy", false},
          {"IndentBtn", true},
          {"SearchReplace", true},
          {"EditSelectAll", true},
          {"HiddenUnindent2Item", true},
          {"ValidateBtn", false}}},
        {"a selection", selected, {{"EditCut", true}, {"EditCopy", true}, {"EditorPopupCut", true}}},
        {"read-only",
         readOnly,
         {{"EditCut", false},
          {"EditCopy", true},
          {"EditorPopupCut", false},
          {"SearchReplace", false},
          {"TagsMenu", false}}},
        {"focus in another control",
         elsewhere,
         {{"EditCopy", true}, {"EditCut", false}, {"EditPaste", true}, {"EditSelectAll", true}, {"FilePrint", false}}},
        {"a document", withDoc, {{"FileSave", true}, {"ValidateBtn", true}, {"TidyBtn", true}}},
    };
    for (const Case &c : cases) {
        host->given = c.facts;
        controller->updateCommandStates(nullptr, nullptr);
        for (auto [name, on] : c.want)
            EXPECT_EQ(host->on(name), on) << c.name << ": " << name;
    }
    // Without a document Save and Reload keep their state; without the active
    // view the outside viewer keeps its.
    host->given = editing;
    host->given.viewIsActive = false;
    host->given.hasText = false;
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_TRUE(host->on("FileSave"));
    EXPECT_TRUE(host->on("ViewExternalBtn"));
}

TEST_F(IdleController, PasteAsksTheClipboardOncePerChange)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("x"));
    host->given.focusElsewhere = false;
    host->given.writable = true;
    host->given.pasteChecks = 3;
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_TRUE(host->on("EditPaste"));
    clipboard->clear();
    QCoreApplication::processEvents();
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_FALSE(host->on("EditPaste")) << "the change is noticed";
    host->given.pasteChecks = 2;
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_TRUE(host->on("EditPaste")) << "the first pastes do not ask";
}

TEST_F(IdleController, TheFiveMinuteSchedule)
{
    prg->vol.flags |= volatileclass::FLAG_QUICK_UPDATE_CHECK;
    prg->vol.flags &= ~volatileclass::FLAG_QUIET_START;
    prg->config->Flags40 |= prgconfigclass::Flags40Bits::PERIODIC_UPDATE_CHECKS;
    StrStore command;
    while (prg->vol.takeCommand(command)) {}
    std::vector<QString> commands;
    for (uint64_t tick = 1; tick <= Controller::kLayoutTicks; ++tick) {
        controller->FiveMinuteTimerTimer();
        while (prg->vol.takeCommand(command))
            commands.push_back(QString::number(tick) + QLatin1Char(' ') +
                               QString::fromUtf16(command.c_str(), qsizetype(command.length())));
    }
    ASSERT_EQ(host->saves.size(), Controller::kLayoutTicks);
    EXPECT_EQ(host->saves[0], std::make_pair(false, false));
    EXPECT_EQ(host->saves[1], std::make_pair(true, false)) << "the histories every second tick";
    EXPECT_EQ(host->saves.back(), std::make_pair(true, true)) << "the layout every 48th";
    EXPECT_EQ(commands, std::vector<QString>{QStringLiteral("12 -CheckForUpdates")}) << "after an hour, once";
}

} // namespace
