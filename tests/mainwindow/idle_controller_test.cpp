// The idle controller over a fake host, with no main window: which pass runs
// which start-up stage and what each decides, a quit before or after the
// first pass, the command drain that asks for another pass, the welcome
// timer and the welcome dialog's answers, the enabling table's rules, the
// clipboard asked once per change, and the five-minute schedule.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "app/settings/KySettingsIO.h"
#include "fake_window_host.h"
#include "mainwindow/controllers/KyIdleController.h"

namespace {

using Controller = KyIdleController;
using Facts = KyIdleHost::Facts;

// A stage as the fake host sees it: by the window work it always asks for.
enum class Stage { First, Second, Third, Fifth, Tenth };

// Stands in for the window: the fields above the overrides are either answers a test sets
// beforehand or records it reads afterwards. The stage records ask the controller for its pass
// count, so the controller pointer must be set before any stage runs.
class FakeIdleHost : public FakeWindowHost<KyIdleHost> {
public:
    std::vector<std::pair<uint64_t, Stage>> stages; // pass count when run, stage
    // The other work asked for, in order.
    std::vector<std::string> work;
    bool focused = false, shift = false;
    Ticks given_ticks;
    const Controller *controller = nullptr;
    KyEditView *view = nullptr;
    Facts given;
    // processCommands moves queued to drainedTo, so a test picks both numbers to say whether a
    // drain shortens the queue.
    size_t queued = 0, drainedTo = 0;
    int closes = 0, drains = 0, passesAsked = 0, releases = 0, passWorks = 0, cleanUps = 0, enablingAsks = 0;
    std::vector<std::pair<bool, bool>> saves;
    std::map<std::string, std::unique_ptr<QAction>> items;

    bool closingDown() const override { return false; }
    void closeWindow() override { ++closes; }
    void startUp() override
    {
        stages.emplace_back(controller->passes(), Stage::First);
        // SetUp clears this flag, and the fake raises it here as part of the start-up work, so
        // later passes find the first one done.
        prg->vol.firstIdle = true;
    }
    void reloadSpellingOptions() override { work.push_back("spelling options"); }
    void showValidationModes() override { stages.emplace_back(controller->passes(), Stage::Second); }
    void navigateBrowser() override { work.push_back("navigate"); }
    void minimize() override { work.push_back("minimize"); }
    void narrowMessagePanel() override { stages.emplace_back(controller->passes(), Stage::Third); }
    void lockToolbars(bool unlock) override
    {
        // Recorded twice: as a stage for the test that counts passes, and as work for the test
        // that checks which way the toolbars went.
        stages.emplace_back(controller->passes(), Stage::Fifth);
        work.push_back(unlock ? "toolbars unlocked" : "toolbars locked");
    }
    void updateCaption() override { work.push_back("caption"); }
    void quickUpdateCheck() override { stages.emplace_back(controller->passes(), Stage::Tenth); }
    bool shiftKeyDown() override { return shift; }
    bool editorFocused() override { return focused; }
    Ticks ticks() override { return given_ticks; }
    void showHelpTopic(const char16_t *topic) override
    {
        work.push_back("help " + QString::fromUtf16(topic).toStdString());
    }
    void showBrowserPage() override { work.push_back("browser page"); }
    void openFromTheWeb() override { work.push_back("open from the web"); }
    void openFile() override { work.push_back("open file"); }
    void showBatchChecker() override { work.push_back("batch checker"); }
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
        // The action is made on the first request and owned by this map, so its enabled state
        // lasts from one update to the next. A new QAction starts out enabled, so a false reading
        // means that something switched it off.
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
    bool webDialogShown = false;
    bool openFromWebShown() override { return webDialogShown; }
    // at() throws for a name the controller has not asked for, so a misspelt item fails the test
    // instead of reading as disabled.
    bool on(const char *name) { return items.at(name)->isEnabled(); }
};

class IdleController : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application object comes first, since the clipboard and the timers used below need
        // one. The settings are read once the program object exists, and firstIdle is cleared
        // after that so that each test begins before the first pass.
        controllerTestApp();
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        prg->vol.firstIdle = false;
        controller = std::make_unique<Controller>(host);
        host.controller = controller.get();
    }
    void TearDown() override
    {
        // The controller goes first because it works on the host, the view and the program's
        // settings. The host is a plain member and outlives all three.
        controller.reset();
        view.reset();
        program.reset();
    }
    // Without this call passView() gives null, and a pass then skips the per-pass work and leaves
    // passWorks at 0.
    void withView()
    {
        view = std::make_unique<KyEditView>();
        host.view = view.get();
    }

    std::unique_ptr<prgclass> program;
    std::unique_ptr<KyEditView> view;
    FakeIdleHost host;
    std::unique_ptr<Controller> controller;
};

TEST_F(IdleController, StartUpIsStagedOverTheFirstPasses)
{
    // Sixty passes go well beyond the last stage with recorded work, so a stage that ran a second
    // time would show up in the list. The first stage is recorded with count 0, as the count has
    // not yet risen when startUp is called; the later ones see their own pass number.
    for (int i = 0; i < 60; ++i)
        controller->pass();
    // (The fiftieth pass's stage has no work.)
    const std::vector<std::pair<uint64_t, Stage>> want = {
        {0, Stage::First}, {2, Stage::Second}, {3, Stage::Third}, {5, Stage::Fifth}, {10, Stage::Tenth},
    };
    EXPECT_EQ(host.stages, want) << "each stage once, on passes 1, 2, 3, 5 and 10";
    EXPECT_EQ(controller->passes(), 60u);
    EXPECT_EQ(host.releases, 60);
    EXPECT_EQ(host.passWorks, 0) << "no view: no per-pass work";
}

TEST_F(IdleController, AQuitEndsThePassAtOnce)
{
    prg->vol.flags |= volatileclass::FLAG_QUIT_PROGRAM;
    controller->pass();
    EXPECT_EQ(host.drains, 1) << "the command line is read before closing";
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(host.stages.empty());

    // The flags are swapped, not added, so that each of the two ways to quit is shown to close the
    // window by itself.
    prg->vol.flags &= ~volatileclass::FLAG_QUIT_PROGRAM;
    prg->vol.flags |= volatileclass::FLAG_QUIT_REQUESTED;
    controller->pass();
    EXPECT_EQ(host.closes, 2);
    // A pass that ends in a quit is not counted, so both attempts leave the count at 0.
    EXPECT_EQ(controller->passes(), 0u);

    // FLAG_QUIT_REQUESTED is still set here, so only shuttingDown can be what holds back a third
    // close.
    host.shuttingDown = true;
    controller->pass();
    EXPECT_EQ(host.closes, 2) << "nothing while shutting down";
}

TEST_F(IdleController, ADrainThatShortensTheQueueAsksForAnotherPass)
{
    withView();
    // The first drain takes the queue from 3 to 1. It got shorter but is not empty, so the pass
    // asks for another and ends before its per-pass work.
    host.queued = 3;
    host.drainedTo = 1;
    controller->pass();
    EXPECT_EQ(host.drains, 1);
    EXPECT_EQ(host.passesAsked, 1);
    EXPECT_EQ(host.passWorks, 0) << "the rest waits for that pass";

    // The queue now goes from 1 to 1. If an unchanged queue also asked for another pass, a command
    // that cannot run yet would keep the passes going without end and the per-pass work would not
    // be reached.
    host.drainedTo = 1; // a command that stays queued: the pass goes on
    controller->pass();
    EXPECT_EQ(host.passesAsked, 1);
    EXPECT_EQ(host.passWorks, 1);

    host.queued = 0;
    // With the two passes above these 98 make 100, which also shows that the pass cut short by the
    // drain was counted.
    for (int i = 0; i < 98; ++i)
        controller->pass();
    EXPECT_EQ(controller->passes(), 100u);
    EXPECT_EQ(host.cleanUps, 1) << "every 100th pass";
    // After 100 passes the number of requests is still that of a single lookup round. The
    // controller therefore keeps the pointers it was given, and the host has to keep those actions
    // alive.
    EXPECT_EQ(host.enablingAsks, 40) << "the table's items are looked up once";
}

TEST_F(IdleController, TheEnablingRules)
{
    struct Case {
        const char *name;
        Facts facts;
        std::vector<std::pair<const char *, bool>> want;
    };
    // Each set of facts builds on an earlier one, so a changed expectation points to the one fact
    // that differs: readOnly is selected without writable, which turns EditCut off but leaves
    // EditCopy on.
    Facts editing;
    editing.focusElsewhere = false;
    editing.viewIsActive = editing.inEditor = editing.hasText = editing.writable = true;
    Facts selected = editing;
    selected.selection = true;
    Facts readOnly = selected;
    readOnly.writable = false;
    // Built from the default Facts rather than from editing, so nothing about the editor is
    // claimed; only the other control's ability to copy is set.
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
    // One controller and one set of items serve all the cases, so states carry over. Each case
    // lists the items it cares about, and the last one leaves FileSave enabled for the check after
    // the loop.
    for (const Case &c : cases) {
        host.given = c.facts;
        controller->updateCommandStates(nullptr, nullptr);
        for (auto [name, on] : c.want)
            EXPECT_EQ(host.on(name), on) << c.name << ": " << name;
    }
    // Without a document Save and Reload keep their state; without the active
    // view the outside viewer keeps its.
    host.given = editing;
    // The facts now have no document, no active view and no text. FileSave was enabled by the "a
    // document" case and must still be, as must ViewExternalBtn, because their rules are skipped
    // rather than answered with false.
    host.given.viewIsActive = false;
    host.given.hasText = false;
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_TRUE(host.on("FileSave"));
    EXPECT_TRUE(host.on("ViewExternalBtn"));
}

TEST_F(IdleController, PasteAsksTheClipboardOncePerChange)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("x"));
    host.given.focusElsewhere = false;
    host.given.writable = true;
    // With three checks the controller looks at the clipboard; with two, further down, it leaves
    // paste enabled without looking.
    host.given.pasteChecks = 3;
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_TRUE(host.on("EditPaste"));
    clipboard->clear();
    // Lets a pending clipboard change notice reach the controller. The answer is kept between
    // changes, so without the notice the old "can paste" would stand.
    QCoreApplication::processEvents();
    controller->updateCommandStates(nullptr, nullptr);
    EXPECT_FALSE(host.on("EditPaste")) << "the change is noticed";
    host.given.pasteChecks = 2;
    controller->updateCommandStates(nullptr, nullptr);
    // The clipboard is still empty here, so paste is enabled only because it was not asked.
    EXPECT_TRUE(host.on("EditPaste")) << "the first pastes do not ask";
}

TEST_F(IdleController, TheFiveMinuteSchedule)
{
    prg->vol.flags |= volatileclass::FLAG_QUICK_UPDATE_CHECK;
    prg->vol.flags &= ~volatileclass::FLAG_QUIET_START;
    prg->config->Flags40 |= prgconfigclass::Flags40Bits::PERIODIC_UPDATE_CHECKS;
    StrStore command;
    // Empties the queue of commands left by the set-up, so that those collected below come from
    // the ticks alone.
    while (prg->vol.takeCommand(command)) {}
    std::vector<QString> commands;
    // Ticks count from 1, so save k belongs to tick k + 1: saves[0] is tick 1 with neither part,
    // saves[1] is tick 2 with the histories. The last tick is even as well as the layout's turn,
    // so it saves both.
    for (uint64_t tick = 1; tick <= Controller::kLayoutTicks; ++tick) {
        controller->FiveMinuteTimerTimer();
        // The queue is emptied after every tick so that each command can be labelled with the tick
        // that posted it. The check comes at 12, as 12 times five minutes is an hour, and ticks
        // 24, 36 and 48 add no other.
        while (prg->vol.takeCommand(command))
            commands.push_back(QString::number(tick) + QLatin1Char(' ') +
                               QString::fromUtf16(command.c_str(), qsizetype(command.length())));
    }
    ASSERT_EQ(host.saves.size(), Controller::kLayoutTicks);
    EXPECT_EQ(host.saves[0], std::make_pair(false, false));
    EXPECT_EQ(host.saves[1], std::make_pair(true, false)) << "the histories every second tick";
    EXPECT_EQ(host.saves.back(), std::make_pair(true, true)) << "the layout every 48th";
    EXPECT_EQ(commands, std::vector<QString>{QStringLiteral("12 -CheckForUpdates")}) << "after an hour, once";

    // With Open From the Web on screen at the hour, no check pops up over it.
    auto again = std::make_unique<Controller>(host);
    host.webDialogShown = true;
    for (uint64_t tick = 1; tick <= 12; ++tick)
        again->FiveMinuteTimerTimer();
    EXPECT_FALSE(prg->vol.takeCommand(command));
}

TEST_F(IdleController, TheStagesFollowTheStartFlags)
{
    ASSERT_TRUE(prg->iface);
    constexpr uint32_t kFirstRun = volatileclass::FLAG_FIRST_RUN, kQuiet = volatileclass::FLAG_QUIET_START,
                       kMinimized = volatileclass::FLAG_START_MINIMIZED;
    struct Case {
        const char *name;
        uint32_t start;
        bool webBrowser, showWelcome, shift, lockToolbars;
        // What must follow: tips is the startup tips command being queued by these stages, welcome
        // is the welcome timer being created.
        bool tips, welcome;
        std::vector<std::string> work;
    };
    // A quiet start overrides everything else: the quiet first run also has the browser, the
    // welcome and Shift set, yet only the toolbars are handled. Shift brings the welcome without
    // holding back the tips, whereas SHOW_WELCOME makes them wait.
    const Case cases[] = {
        {"a plain start", 0, false, false, false, true, true, false, {"toolbars locked"}},
        {"a first run", kFirstRun, false, false, false, false, false, true, {"toolbars unlocked"}},
        {"the browser, minimized",
         kMinimized,
         true,
         false,
         false,
         true,
         true,
         false,
         {"navigate", "minimize", "toolbars locked"}},
        {"a quiet first run", kQuiet | kFirstRun, true, true, true, true, false, false, {"toolbars locked"}},
        {"Shift held", 0, false, false, true, true, true, true, {"toolbars locked"}},
        // The tips wait for the welcome box (below).
        {"the welcome asked for", 0, false, true, false, true, false, true, {"toolbars locked"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new controller, since a welcome timer left from an earlier case would
        // make the timer check below pass wrongly. The assignment destroys the old controller, so
        // the host's pointer must be renewed before a stage asks it for the pass count.
        controller = std::make_unique<Controller>(host);
        host.controller = controller.get();
        host.work.clear();
        host.status.clear();
        host.shift = c.shift;
        prg->vol.flags &= ~(kFirstRun | kQuiet | kMinimized);
        prg->vol.flags |= c.start;
        interfaceclass &i = *prg->iface;
        // Every bit is set or cleared explicitly because the settings live through all the cases.
        // A first run, for one, turns SHOW_WELCOME on, and the next case would inherit it.
        i.Flags40 = c.webBrowser ? i.Flags40 | interfaceclass::Flags40Bits::WEB_BROWSER
                                 : i.Flags40 & ~interfaceclass::Flags40Bits::WEB_BROWSER;
        i.Flags5 = c.showWelcome ? i.Flags5 | interfaceclass::Flags5Bits::SHOW_WELCOME
                                 : i.Flags5 & ~interfaceclass::Flags5Bits::SHOW_WELCOME;
        i.Flags4 = c.lockToolbars ? i.Flags4 | interfaceclass::Flags4Bits::LOCK_TOOLBARS
                                  : i.Flags4 & ~interfaceclass::Flags4Bits::LOCK_TOOLBARS;
        StrStore command;
        while (prg->vol.takeCommand(command)) {}
        // The stages are called directly, so this test does not depend on the pass numbers that
        // trigger them.
        controller->goSecondTimeIdleStuff();
        controller->goThirdTimeIdleStuff();
        controller->go5TimeIdleStuff();
        std::vector<QString> commands;
        while (prg->vol.takeCommand(command))
            commands.push_back(QString::fromUtf16(command.c_str(), qsizetype(command.length())));
        EXPECT_EQ(commands, c.tips ? std::vector<QString>{QStringLiteral("-ShowStartupTips")} : std::vector<QString>{});
        EXPECT_EQ(host.work, c.work);
        // One status text is expected when the browser is opened at the start, and none if the
        // start is quiet.
        EXPECT_EQ(host.status.size(), c.webBrowser && !(c.start & kQuiet) ? 1u : 0u);
        EXPECT_EQ(controller->gettingStartedTimer() != nullptr, c.welcome);
        // A first run turns the welcome on for the runs after it.
        if (c.start & kFirstRun) {
            EXPECT_TRUE(i.Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME);
        }
    }

    // The tips held back come once the welcome box has closed, or the wait for it ended.
    for (const bool quiet : {true, false}) {
        SCOPED_TRACE(quiet ? "after the welcome box" : "the welcome never came");
        ScopedAnswers boxes(std::make_shared<KyScriptedAnswers>(std::vector<int>{Controller::WELCOME_CONTINUE}));
        controller = std::make_unique<Controller>(host);
        host.controller = controller.get();
        prg->vol.flags &= ~(kFirstRun | kQuiet | kMinimized);
        prg->vol.firstIdle = true;
        prg->iface->Flags5 |= interfaceclass::Flags5Bits::SHOW_WELCOME;
        StrStore command;
        while (prg->vol.takeCommand(command)) {}
        controller->goSecondTimeIdleStuff();
        controller->goThirdTimeIdleStuff();
        EXPECT_FALSE(prg->vol.takeCommand(command));
        host.focused = quiet;
        // The caret and the status text both last changed 100000 ms ago, far beyond the quiet
        // times, so the focus alone decides whether the first look shows the box.
        host.given_ticks = {100000, 0, 0};
        // Calls the timer's handler directly instead of waiting for it. The loop ends when the
        // timer stops, after one look if the box was shown, or when the tries run out.
        for (uint64_t k = 0; k < Controller::kWelcomeTries && controller->gettingStartedTimer()->isActive(); ++k)
            controller->GettingStartedTimer();
        EXPECT_EQ(boxes.answers->seen.size(), quiet ? 1u : 0u);
        ASSERT_TRUE(prg->vol.takeCommand(command));
        EXPECT_EQ(QString::fromUtf16(command.c_str(), qsizetype(command.length())), QStringLiteral("-ShowStartupTips"));
    }
}

TEST_F(IdleController, TheWelcomeWaitsForQuietThenGivesUp)
{
    ScopedAnswers boxes(std::make_shared<KyScriptedAnswers>(std::vector<int>{Controller::WELCOME_CONTINUE}));
    prg->vol.firstIdle = true;
    controller->startWelcomeTimer();
    QTimer *timer = controller->gettingStartedTimer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), Controller::kWelcomeFirstMs);
    controller->startWelcomeTimer();
    EXPECT_EQ(controller->gettingStartedTimer(), timer) << "started once";
    // caretAgo and statusAgo are ages in milliseconds at the moment of the look, turned into
    // absolute ticks in the loop.
    struct Look {
        const char *name;
        bool focused;
        int64_t caretAgo, statusAgo;
        bool shown;
    };
    // The limits are tested from both sides: a caret age of 1499 is too recent and 1500 will do, a
    // status age of 4999 is too recent and 5000 will do. The quiet look has to be last, since
    // showing the box stops the timer.
    const Look looks[] = {
        {"the focus elsewhere", false, 9000, 9000, false},
        {"the caret just moved", true, 1499, 9000, false},
        {"a status text just came", true, 1500, 4999, false},
        {"quiet", true, 1500, 5000, true},
    };
    const int64_t now = 100000;
    for (const Look &l : looks) {
        host.focused = l.focused;
        // The order is the current tick, the caret's last move, the last status text. For the
        // second look that gives 100000, 98501 and 91000.
        host.given_ticks = {now, now - l.caretAgo, now - l.statusAgo};
        controller->GettingStartedTimer();
        EXPECT_EQ(boxes.answers->seen.size(), l.shown ? 1u : 0u) << l.name;
        EXPECT_EQ(timer->isActive(), !l.shown) << l.name;
        if (!l.shown) {
            EXPECT_EQ(timer->interval(), Controller::kWelcomeRetryMs) << l.name;
        }
    }

    // With the old timer gone, startWelcomeTimer makes another and the tries start over; the looks
    // already spent above do not shorten the count below.
    delete timer;
    controller->startWelcomeTimer();
    timer = controller->gettingStartedTimer();
    ASSERT_TRUE(timer);
    host.focused = false;
    // Runs one look fewer than the limit, so the timer must still be active afterwards and the
    // next look is the one that ends it.
    for (uint64_t k = 1; k < Controller::kWelcomeTries; ++k)
        controller->GettingStartedTimer();
    EXPECT_TRUE(timer->isActive());
    controller->GettingStartedTimer();
    EXPECT_FALSE(timer->isActive()) << "it gives up on its last look";
    // The one box is from the quiet look above; giving up shows nothing.
    EXPECT_EQ(boxes.answers->seen.size(), 1u);
}

TEST_F(IdleController, EachWelcomeAnswerStartsItsWork)
{
    ASSERT_TRUE(prg->iface);
    using C = Controller;
    struct Case {
        const char *name;
        // Answers are used in order. The second is needed only when the URL box appears, which
        // takes the browser's controls: 100 leads to the browser tab, 101 to opening from the web.
        std::vector<int> answers; // the welcome dialog's, then the URL box's
        bool browserControls, afterFirstPass;
        std::vector<std::string> work;
        std::vector<QString> boxes; // after the welcome dialog
    };
    const QString url = QStringLiteral("Quorvale: Validate a URL"),
                  f6 = QStringLiteral("Quorvale: Press F6 to Validate");
    // Before the first pass the work is held back, but the F6 hint for a URL still appears. The
    // URL cases also show that the hint is replaced by the tab notice when the browser page is
    // chosen.
    const Case cases[] = {
        {"continue", {C::WELCOME_CONTINUE}, false, true, {}, {}},
        {"getting started", {C::WELCOME_GETTING_STARTED}, false, true, {"help getting_started.htm"}, {}},
        {"a URL in the browser",
         {C::WELCOME_URL, 100},
         true,
         true,
         {"browser page"},
         {url, QStringLiteral("Quorvale: Switching to Browser Tab")}},
        {"a URL opened from the web", {C::WELCOME_URL, 101}, true, true, {"open from the web"}, {url, f6}},
        {"a URL without the browser's controls", {C::WELCOME_URL}, false, true, {"open from the web"}, {f6}},
        {"a URL before the first pass", {C::WELCOME_URL}, false, false, {}, {f6}},
        {"a local document", {C::WELCOME_LOCAL}, false, true, {"open file"}, {f6}},
        {"the batch checker", {C::WELCOME_BATCH}, false, true, {"batch checker"}, {}},
        {"the batch checker before the first pass", {C::WELCOME_BATCH}, false, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.work.clear();
        prg->vol.firstIdle = c.afterFirstPass;
        interfaceclass &i = *prg->iface;
        i.Flags5 = c.browserControls ? i.Flags5 | interfaceclass::Flags5Bits::WB_CONTROLS
                                     : i.Flags5 & ~interfaceclass::Flags5Bits::WB_CONTROLS;
        ScopedAnswers boxes(std::make_shared<KyScriptedAnswers>(c.answers));
        // The dialog's answer is returned as it was given, even where no work follows from it.
        EXPECT_EQ(controller->showGettingStartedDialog(), c.answers[0]);
        EXPECT_EQ(host.work, c.work);
        std::vector<QString> after;
        // Starts at 1 because box 0 is the welcome dialog itself; the table lists only what comes
        // after it.
        for (size_t k = 1; k < boxes.answers->seen.size(); ++k)
            after.push_back(boxes.answers->seen[k].caption);
        EXPECT_EQ(after, c.boxes);
    }
    // The verification box keeps the welcome on or turns it off, and shows how it stands.
    for (bool keep : {false, true}) {
        // Read before the call, which overwrites the bit. The first round turns the welcome off,
        // so the second must open with the box unchecked and then turn it on again.
        const bool before = prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME;
        ScopedAnswers boxes(std::make_shared<KyScriptedAnswers>(std::vector<int>{C::WELCOME_CONTINUE}));
        boxes.answers->verifyAnswer = keep;
        controller->showGettingStartedDialog();
        ASSERT_EQ(boxes.answers->seen.size(), 1u);
        EXPECT_EQ(boxes.answers->seen[0].verifyChecked, before);
        // The masked value is the bit itself and not necessarily 1, so it is made a bool before it
        // is compared with keep.
        EXPECT_EQ(bool(prg->iface->Flags5 & interfaceclass::Flags5Bits::SHOW_WELCOME), keep);
    }
}

} // namespace
