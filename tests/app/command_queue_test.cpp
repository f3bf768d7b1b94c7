// The deferred command drain: which command runs what, where the drain stops,
// what stays queued, and how commands reach the batch checker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWidget>

#include "app/commands/CommandArgumentStuff.h"
#include "app/editor_classdefs.h"
#include "app/startup/KyStartup.h"
#include "app/windowfuncs/KyWindowFunctions.h"

#include <sys/stat.h>

namespace {

// Exercises the command path from typed arguments to their effects, with the real windows replaced
// by fakes and hooks that append to one shared text log. A test puts commands into the program's
// queue, directly or through the command line, calls the drain once, then compares the log with
// the expected effects and the queue with what should remain. The fixture rebuilds the program
// object and the hooks for each test, because the code under test reaches them through globals.
// The QApplication returned here is created on first use and has to exist before a widget is
// constructed.
QApplication *app()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static, and
    // the name is a writable array because argv holds non-const pointers.
    static int argc = 1;
    static char name[] = "command_queue_test";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// Hooks and the status bar write to this one list, so a comparison checks the order between
// different kinds of effect as well as their presence.
std::vector<std::string> gLog;
void log(const std::string &s) { gLog.push_back(s); }
// A null pointer becomes the visible text "(null)", so it shows up in a failed comparison and
// differs from an empty string.
std::string utf8(const char16_t *p) { return p ? QString::fromUtf16(p).toStdString() : std::string("(null)"); }

// Registers itself as the global main form for exactly its own lifetime. Status texts go to the
// log, while tab selection does nothing and leaves no trace there.
struct FakeMainWindow : QWidget, KyMainWindowServices {
    FakeMainWindow() { gMainForm = this; }
    ~FakeMainWindow() override { gMainForm = nullptr; }
    void setStatusBarText(const char16_t *text, unsigned) override { log("status:" + utf8(text)); }
    void selectTab(QTabBar *, fileinfoclass *, unsigned, unsigned *) override {}
    void selectTabWithIndex(QTabBar *, int64_t, unsigned, unsigned *) override {}
};

// Reports no job thread, so whether it counts as busy in these tests depends on its flags alone.
struct FakeBatchWizard : QWidget, KyBatchWizardServices {
    bool hasJobThread() const override { return false; }
};

// Members that are widgets need the application first.
struct AppFirst {
    AppFirst() { app(); }
};

class CommandQueue : public ::testing::Test {
protected:
    // Must stay declared ahead of main: members are constructed in declaration order, and main is
    // a QWidget that needs the application. SetUp would be too late, as it runs after the members
    // are built.
    AppFirst appFirst;
    void SetUp() override
    {
        app();
        program = std::make_unique<prgclass>(prg);
        // Tests compare or mask the whole flags word later, so it has to start from zero.
        program->vol.flags = 0;
        gLog.clear();
        CommandArgumentStuff::lastLinkCheckPercent = 0;
        KyCommandHooks &h = gCommandHooks;
        // Starts from default hooks so that nothing set by an earlier test survives, then installs
        // only those whose calls the tests want to see.
        h = KyCommandHooks();
        h.addNewFileTab = [](const StrStore &p) { log("open:" + utf8(p.c_str())); };
        h.fileExit = [] { log("exit"); };
        h.showStartupTips = [] { log("tips"); };
        h.linkCheckProgress = [](bool done) { log(done ? "links:done" : "links:image"); };
        h.setBatchTool = [](KyBatchWizardServices *, int tool) { log("tool:" + std::to_string(tool)); };
        // Returning 0 is what lets a plain "-b1" go on to startBatchProcessing after the list is
        // loaded.
        h.openBatchList = [](KyBatchWizardServices *, const StrStore &f) {
            log("list:" + utf8(f.c_str()));
            return 0;
        };
        h.startBatchProcessing = [](KyBatchWizardServices *) { log("start"); };
        // The fixture owns the wizard and the caller gets a plain pointer. A further call destroys
        // the previous wizard, so gBatchWizardForm must not still be in use for it.
        gBatchWizardWindowHooks.create = [this](QWidget *) {
            wizard = std::make_unique<FakeBatchWizard>();
            return wizard.get();
        };
    }
    void TearDown() override
    {
        // The global is cleared before the wizard it may point to is destroyed. The create hook
        // captures this fixture, so it must be replaced before the fixture goes away.
        gBatchWizardForm = nullptr;
        wizard.reset();
        gBatchWizardWindowHooks = KyBatchWizardWindowHooks();
        gCommandHooks = KyCommandHooks();
        program.reset();
    }
    // Copies the queued texts from front to back without removing them, so it can be called before
    // and after a drain.
    std::vector<std::string> queue() const
    {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < program->vol.commandQueue.size(); ++i)
            out.push_back(utf8(program->vol.commandQueue.at(i)->c_str()));
        return out;
    }
    std::unique_ptr<prgclass> program;
    std::unique_ptr<FakeBatchWizard> wizard;
    FakeMainWindow main;
};

using S = std::vector<std::string>;

} // namespace

TEST_F(CommandQueue, SequencesRunInOrderAndStopWhereTheyShould)
{
    struct Step {
        const char16_t *command;
        unsigned flags;
    };
    // One row: commands added in order, the log expected after a single drain, and the commands
    // that must still be queued.
    struct Case {
        std::vector<Step> queued;
        S log;
        S left;
    };
    // COMMAND_FIRST puts the two-file command ahead of the earlier "-FileExit", yet its files
    // still open in written order. COMMAND_REPLACE_EQUAL keeps equal commands from piling up: two
    // "-ShowStartupTips" give one "tips".
    const unsigned first = volatileclass::COMMAND_FIRST, once = volatileclass::COMMAND_REPLACE_EQUAL;
    const Case cases[] = {
        // the command line goes to the front, a handed-over one to the end
        {{{u"-FileExit", 0}, {u"/tmp/a.html /tmp/b.css", first}}, {"open:/tmp/a.html", "open:/tmp/b.css", "exit"}, {}},
        {{{u"-ShowStartupTips", once}, {u"-ShowStartupTips", once}}, {"tips"}, {}},
        {{{u"-Quit", 0}, {u"-FileExit", 0}, {u"/tmp/c.html", 0}},
         {"status:Quit signal received."},
         {"-FileExit", "/tmp/c.html"}},
        {{{u"-PAUSE", 0}, {u"-FileExit", 0}}, {}, {"-FileExit"}},
        {{{u"-pause", 0}, {u"-FileExit", 0}}, {}, {"-FileExit"}},
        {{{u"-LinkCheckMessage 10", 0}, {u"-LinkCheckMessage 30", 0}},
         {"status:Checking links... 10%", "links:image", "status:Checking links... 30%"},
         {}},
        {{{u"-LinkCheckMessage 10", 0}, {u"-LinkCheckMessage 20", 0}},
         {"status:Checking links... 10%", "status:Checking links... 20%"},
         {}},
        {{{u"-LinkCheckMessage 101", 0}}, {"links:done", "status:Checking links... completed."}, {}},
        // with an X behind the tool digit the list loads but does not start
        {{{u"-b2X /tmp/list.lst", 0}, {u"-FileExit", 0}}, {"tool:2", "list:/tmp/list.lst", "exit"}, {}},
        {{{u"-b1 /tmp/list.lst", 0}, {u"-FileExit", 0}}, {"tool:1", "list:/tmp/list.lst", "start"}, {"-FileExit"}},
        // a command whose window is not there yet does nothing
        {{{u"-SearchNext", 0}}, {}, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n++);
        gLog.clear();
        // The image hook depends on the progress since the last stored percentage: 10 to 30 fires
        // it, while 0 to 10 and 10 to 20 do not. A value left by the previous row would change
        // that result.
        CommandArgumentStuff::lastLinkCheckPercent = 0;
        // With no wizard registered, each batch row has to go through the create hook again.
        gBatchWizardForm = nullptr;
        for (const Step &s : c.queued)
            program->vol.addCommand(s.command, s.flags);
        CommandArgumentStuff::process();
        EXPECT_EQ(gLog, c.log);
        EXPECT_EQ(queue(), c.left);
        // Some rows leave commands behind on purpose, such as "-FileExit" after "-Quit"; they
        // would otherwise run in the next row. The flags are not reset here, so rows after "-Quit"
        // run with its bits still set.
        program->vol.commandQueue.clear();
    }
}

TEST_F(CommandQueue, QuitSetsTheQuitBitsAndBatchStartsAreQuiet)
{
    program->vol.addCommand(u"-Quit", 0);
    CommandArgumentStuff::process();
    // Compares the whole word, so an additional bit fails too.
    EXPECT_EQ(program->vol.flags.load(), volatileclass::FLAG_QUIET_START | volatileclass::FLAG_QUIT_REQUESTED);

    // Clears the quiet bit that "-Quit" has just set, so the check below can only see the one from
    // the batch start.
    program->vol.flags = 0;
    program->vol.addCommand(u"-b0X /tmp/l.lst", 0);
    // A value other than 0, so that storing the digit from "-b0X" would be noticed.
    program->batchWiz->Tool = 7;
    CommandArgumentStuff::process();
    EXPECT_EQ(program->batchWiz->Tool, 7); // "0" keeps the stored tool
    EXPECT_TRUE(program->vol.flags.load() & volatileclass::FLAG_QUIET_START);
}

TEST_F(CommandQueue, ABusyBatchCheckerTakesTheCommandsAndTheDrainWaits)
{
    FakeBatchWizard busy;
    gBatchWizardForm = &busy;
    // Has to be set before the commands are added, since addCommand itself picks the destination:
    // both go to the wizard's pendingCommands and the program's queue stays empty even before the
    // drain.
    busy.flags = KyBatchWizardServices::FLAG_PROCESSING;
    program->vol.addCommand(u"/tmp/x.html", 0);
    program->vol.addCommand(u"-FileExit", 0);
    EXPECT_TRUE(queue().empty());
    ASSERT_EQ(busy.pendingCommands.size(), 2u);
    CommandArgumentStuff::process();
    EXPECT_TRUE(gLog.empty());
    // busy ends with this function, before TearDown runs, so the global has to let go of it here.
    gBatchWizardForm = nullptr;
}

TEST_F(CommandQueue, ADrainHeldElsewhereDoesNothing)
{
    program->vol.addCommand(u"-FileExit", 0);
    {
        // While mutex2 is taken the drain returns without running or losing a command. Once the
        // scope releases it, the next call runs the same "-FileExit".
        std::lock_guard<std::mutex> held(program->mutex2);
        CommandArgumentStuff::process();
    }
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(queue(), S{"-FileExit"});
    CommandArgumentStuff::process();
    EXPECT_EQ(gLog, S{"exit"});
}

TEST_F(CommandQueue, ASettingsFileImportIsAnnouncedAndQuiet)
{
    program->vol.addCommand(u"-veofile /tmp/opts.veo", 0);
    CommandArgumentStuff::process();
    EXPECT_EQ(gLog, S{"status:Importing VEO file \"/tmp/opts.veo\"."});
    EXPECT_TRUE(program->vol.flags.load() & volatileclass::FLAG_QUIET_START);
}

TEST_F(CommandQueue, StartSwitchesLeaveWhatFollowsThem)
{
    // Start switches are cut out wherever they stand and the rest keeps its order. The first row
    // is quiet without "-quietstart", whereas the last, which also has "-debuglog", is not.
    struct Case {
        const char16_t *line, *rest;
        bool quiet, minimised, debugLog;
    } cases[] = {
        {u"-debuglog -b1 /tmp/list.lst", u"-b1 /tmp/list.lst", true, false, true},
        {u"-quietstart /tmp/a.html", u"/tmp/a.html", true, false, false},
        {u"/tmp/a.html -minimize -debuglog /tmp/b.html", u"/tmp/a.html /tmp/b.html", false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(utf8(c.line));
        program->vol.flags = 0;
        // Only the debug log bit is cleared, leaving the other settings alone. The first row sets
        // it and the second expects it off.
        program->configFlags &= ~GlobalConfigClass::CONFIG_DEBUG_LOG;
        program->vol.commandLine = StrStore(c.line);
        processCommandLineArguments();
        EXPECT_EQ(utf8(program->vol.commandLine.c_str()), utf8(c.rest));
        EXPECT_EQ((program->vol.flags.load() & volatileclass::FLAG_QUIET_START) != 0, c.quiet);
        EXPECT_EQ((program->vol.flags.load() & volatileclass::FLAG_START_MINIMIZED) != 0, c.minimised);
        EXPECT_EQ((program->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG) != 0, c.debugLog);
    }
}

// Relative files become absolute for a receiver in another folder; an
// instance name after "-msgwindow" stays a name, so a sender in any folder
// finds the instance it names.
TEST(CommandText, RelativeFilesAreAbsoluteAndInstanceNamesStayNames)
{
    // The exemption covers just the one argument after the command: in "-linkcheckmessage 101 10"
    // the 101 stays and 10 becomes "/w/10". In the last row "-LinkCheckMessage" is itself taken as
    // the instance name, so 7 is a file again. Switches match in either case, and text with spaces
    // gets quotes.
    struct Case {
        QStringList arguments;
        const char *text;
    } cases[] = {
        {{QStringLiteral("a.html"), QStringLiteral("-b1"), QStringLiteral("https://h/x")}, "/w/a.html -b1 https://h/x"},
        {{QStringLiteral("-MSGWINDOW"), QStringLiteral("live"), QStringLiteral("b c.html")},
         "-MSGWINDOW live \"/w/b c.html\""},
        {{QStringLiteral("-msgwindow"), QStringLiteral("my live"), QStringLiteral("-Quit")},
         "-msgwindow \"my live\" -Quit"},
        {{QStringLiteral("live"), QStringLiteral("-inifile"), QStringLiteral("o.ini")}, "/w/live -inifile /w/o.ini"},
        // A number or a name given to a command is no file.
        {{QStringLiteral("-LinkCheckMessage"), QStringLiteral("10")}, "-LinkCheckMessage 10"},
        {{QStringLiteral("-linkcheckmessage"), QStringLiteral("101"), QStringLiteral("10")},
         "-linkcheckmessage 101 /w/10"},
        {{QStringLiteral("-msgwindow"), QStringLiteral("-LinkCheckMessage"), QStringLiteral("7")},
         "-msgwindow -LinkCheckMessage /w/7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KyCommandTextFromArguments(c.arguments, QStringLiteral("/w"), nullptr).toStdString(), c.text);
    }
}

// "-LinkCheckMessage N" typed on the command line reaches the drain as the
// percentage it is, and 101 completes the check.
TEST_F(CommandQueue, LinkCheckProgressTypedOnTheCommandLineIsShown)
{
    struct Case {
        const char *value, *status, *hook;
    } cases[] = {
        {"40", "status:Checking links... 40%", "links:image"},
        {"101", "status:Checking links... completed.", "links:done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // The stored percentage is not reset between rows, so 101 arrives after 40, as at the end
        // of a running check.
        gLog.clear();
        // Follows the full route: arguments become text, start switches are taken out, RunArgs
        // passes the rest on, and the drain shows it.
        const QString text = KyCommandTextFromArguments(
            {QStringLiteral("-LinkCheckMessage"), QString::fromLatin1(c.value)}, QStringLiteral("/w"), nullptr);
        program->vol.commandLine = StrStore(text.toStdU16String().c_str());
        processCommandLineArguments();
        ASSERT_EQ(RunArgs(nullptr, program->vol.commandLine), 1);
        CommandArgumentStuff::process();
        EXPECT_EQ(gLog, (S{c.hook, c.status}));
        EXPECT_TRUE(queue().empty());
    }
}

// A folder, FIFO, socket or device named on the command line or handed over
// is not opened (a folder is no document, the others could block for good):
// the status bar names it and its kind, and no question is asked.
TEST_F(CommandQueue, SpecialFilesAreReportedNotOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.html"));
    // Opening a FIFO for reading normally blocks until a writer appears, so an attempt to open it
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString page = dir.filePath(QStringLiteral("page.html"));
    // Creates an empty regular file; the temporary QFile closes it at the end of the statement.
    QFile(page).open(QIODevice::WriteOnly);
    const QString folder = dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The paths are joined without quotes, so the temporary folder's path must contain no space.
    // The regular file comes last to show that the three reports before it do not end the command.
    const QString command = fifo + QStringLiteral(" /dev/null ") + folder + QLatin1Char(' ') + page;
    program->vol.addCommand(command.toStdU16String().c_str(), 0);
    CommandArgumentStuff::process();
    // Stops the test on a wrong count, because the checks below index the log directly.
    ASSERT_EQ(gLog.size(), 4u);
    EXPECT_EQ(gLog[0], "status:\"" + fifo.toStdString() +
                           "\" is a FIFO (named pipe), not a regular file: only regular files can be opened.");
    EXPECT_EQ(gLog[1], "status:\"/dev/null\" is a character device, not a regular file: only regular files can be "
                       "opened.");
    EXPECT_EQ(gLog[2], "status:\"" + folder.toStdString() +
                           "\" is a folder, not a regular file: only regular files can be opened.");
    EXPECT_EQ(gLog[3], "open:" + page.toStdString());
}
