// The program's entry: the start-up steps in their order, the message loop and
// the clean-up, ending with the process exit status.  The QApplication is
// made only when this process shows something, so a start that only hands its
// command line over needs no display.
#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "app/GlobalConfigClass.h"
#include "app/MessagePresenter.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/desktop/KyDesktopIntegration.h"
#include "app/dialogs/KyFocusKeeper.h"
#include "app/dialogs/KyMessageService.h"
#include "app/dialogs/KyUserQuiet.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/schemes/KySchemeTable.h"
#include "app/startup/KyBenchReady.h"
#include "app/startup/KyCommandLine.h"
#include "app/startup/KyEnginePrefetch.h"
#include "app/startup/KyFontWarmUp.h"
#include "app/startup/KyHandOver.h"
#include "app/startup/KyPluginPrefetch.h"
#include "app/startup/KyStartup.h"
#include "app/startup/KyStartupThread.h"
#include "base/strings/KyException.h"
#include "base/text/KyUnicode.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyIdleDriver.h"
#include "platform/KyLibrary.h"
#include "platform/KyPhaseLog.h"
#include "platform/KyRegistry.h"
#include "platform/KySessionBus.h"

namespace {

KyStartupThread gBusWarmUp;

// An exception from an event handler is shown and the loop goes on.
class QuorvaleApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Exception &e) {
            KyShowExceptionBox(e.message());
        } catch (const std::exception &e) {
            KyShowExceptionBox(QString::fromLocal8Bit(e.what()).toStdU16String().c_str());
        } catch (...) {
            KyShowExceptionBox(u"");
        }
        return false;
    }
    // Once the exit sequence has committed, the loop ends: no window may
    // refuse to close (and ask its question) when the application quits.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::Quit && prg && prg->vol.shutdown.load()) {
            QCoreApplication::exit(0);
            return true;
        }
        return QApplication::event(e);
    }
};

std::unique_ptr<QuorvaleApplication> gApp;
int gArgc = 0;
char **gArgv = nullptr;

void makeApplication()
{
    if (gApp) return;
    // The plugins the first window loads are mapped, and the font
    // configuration and the scheme files read, while the application
    // connects to the display.
    KyPluginPrefetch::start(gArgc, gArgv);
    KyFontWarmUp::start();
    KySchemes::prefetch();
    gApp = std::make_unique<QuorvaleApplication>(gArgc, gArgv);
    KyPhaseLog::mark("application");
    KyFontWarmUp::finish();
    // The first window's accessibility bridge waits for the session bus
    // connection: made here, beside the main thread's own work, it is ready
    // when the bridge asks.  Only a bus that exists is asked for (main()).
    if (KySessionBus::configured()) gBusWarmUp.start([] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationName(QStringLiteral("Quorvale"));
    QApplication::setQuitOnLastWindowClosed(false); // closing the splash must not end the run
    if (KyMessageService::isUnattendedPlatform(QGuiApplication::platformName())) KyMessageService::setUnattended(true);
    KyFocusKeeper::watchApplication();
    KyUserQuiet::watchApplication();
    // A start that shows something usually goes on to its window and the engine.
    if (prg) KyEnginePrefetch::start(KyLibrary::programLibraryFolder(), prg->vol.libraryFileName1.c_str());
}

// SIGTERM and SIGINT queue "-Quit" through a self-pipe, so the settings are
// written as after File > Exit.  Before the window can take the command (a
// start that only hands over), the signal ends the process as usual; so does
// a second signal.
int gSignalPipe[2] = {-1, -1};
volatile sig_atomic_t gQueueOnSignal = 0;
volatile sig_atomic_t gSignalsSeen = 0;

void onSignal(int sig)
{
    if (!gQueueOnSignal || gSignalsSeen > 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    gSignalsSeen = 1;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void catchQuitSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Closes every modal dialog, and keeps doing so while the program ends, so
// that no nested loop holds the exit: boxes answer on their own from now on
// (unattended), and a dialog opened after the signal is closed at once.
constexpr int kModalSweepMs = 100;

void closeModalLoops()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal()) continue;
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->done(QDialog::Rejected); // also a box that has no Cancel
        else
            w->close();
    }
}

void endOnSignal()
{
    KyMessageService::setUnattended(true);
    if (prg) {
        prg->vol.endRequested = true;
        prg->vol.addCommand(u"-Quit", 0);
    }
    // A running batch job would hold the exit until it finished: it stops
    // now and ends in order (its report, its last hook and lines), and the
    // queued quit follows it.
    if (gBatchWizardForm) gBatchWizardForm->ShutDown();
    auto *sweep = new QTimer(gApp.get());
    QObject::connect(sweep, &QTimer::timeout, closeModalLoops);
    sweep->start(kModalSweepMs);
    closeModalLoops();
    KyIdleDriver::requestPass();
}

// From here a signal queues "-Quit" for the loop.
void queueQuitOnSignals()
{
    if (gSignalPipe[0] < 0) return;
    auto *notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, gApp.get());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &c, 1);
        endOnSignal();
    });
    gQueueOnSignal = 1;
}

// Without a display (cron, ssh) the program runs offscreen instead of
// failing to connect, and its boxes answer themselves.
void runOffscreenWithoutDisplay()
{
    for (int i = 1; i < gArgc; ++i)
        if (std::strcmp(gArgv[i], "-platform") == 0) return;
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The private runtime folder holds the hand-over socket and temporary
// files: without it the program cannot keep to one instance safely.
bool runtimeFolderUsable()
{
    StrStore path;
    QString why;
    if (GlobalConfigClass::getTempPath(path, &why)) return true;
    std::fprintf(stderr,
                 "quorvale: %s.\nquorvale: set XDG_RUNTIME_DIR to a folder of this user with mode 0700, or mend the "
                 "folder named.\n",
                 why.toLocal8Bit().constData());
    return false;
}

QStringList gArguments; // what the command line gives the program (KyCommandLine)

void storeCommandLine()
{
    const QStringList &args = gArguments;
    QStringList refused;
    const QString text = KyCommandTextFromArguments(args, QDir::currentPath(), &refused);
    for (const QString &r : refused)
        std::fprintf(stderr, "quorvale: an argument holding a double quote or a line break is left out: %s\n",
                     r.toLocal8Bit().constData());
    prg->vol.commandLine = StrStore();
    prg->vol.commandLine << text;
}

// The settings' write-ahead log is folded back into the database by the
// instance as it ends (a process that ends without closing the database
// would otherwise leave the log as large as the run made it).
void foldSettingsLog()
{
    if (std::shared_ptr<KyReg::Database> db = KyReg::Database::currentUser())
        db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// A run whose windows nobody saw, or that a signal ended, ends here once its
// loop is over: the exit sequence has written the settings and the job its
// report, so the windows, the engine and the caches are not taken down one
// by one.  Only what another process could see is put right: the hand-over
// socket goes and the output is flushed.
[[noreturn]] void endUnseenRun(TPMQEditorMessageWindow *handOver)
{
    delete handOver;
    if (prg->accessControl) prg->accessControl->exiting();
    foldSettingsLog();
    const int status = KyExit::processStatus(prg->vol.exitCode);
    KyPhaseLog::mark("unseen-exit");
    std::fflush(nullptr);
    ::_exit(status);
}

// The start-up before the event loop: 0, or the code to end with.
int runStartUp()
{
    gEnsureGuiApplication = makeApplication;
    // "-x" on the command line or as a command removes the "Open with" registration quietly.
    gDeleteShellRegistrations = [](QWidget *owner) { DashXStuff::deleteAssociationsFromRegistry(owner, false); };
    gCommandHooks.deleteShellRegistrations = [] {
        DashXStuff::deleteAssociationsFromRegistry(dynamic_cast<QWidget *>(gMainForm), false);
    };
    gCommandHooks.restoreSourceViewer = [] {
        constexpr int kQuiet = 1;
        DashXStuff::restoreSourceViewer(dynamic_cast<QWidget *>(gMainForm), kQuiet);
    };
    storeCommandLine();
    processCommandLineArguments();
    const bool startsBatchJob = KyStartsBatchJob(prg->vol.commandLine);
    UniCodeRangeClass::initialize();
    initializeQVLMWPreCreateFormRegLoad();
    bool exitNow = true;
    const int code = initializeQVLMWPreCreateForm(exitNow);
    if (exitNow) {
        CloseSplashForm();
        return code;
    }
    KyPhaseLog::mark("settings-read");
    makeApplication();
    installMessagePresenter();
    installUrlOpener();
    queueQuitOnSignals();
    CreateSplashForm();
    TBatchWizardForm::registerHooks();
    // Where nobody can see the window, a start that runs a batch job ends with
    // it, and its windows are never shown.
    if (startsBatchJob && KyMessageService::unattended()) {
        TBatchWizardForm::endProgramAfterStartRun();
        prg->vol.windowsUnseen = true;
    }
    auto window = std::make_unique<TQVLMWForm>();
    KyPhaseLog::mark("main-window");
    KyEnginePrefetch::finish(); // the window has loaded the engine itself
    KyPluginPrefetch::finish(); // long done: the window has used the plugins
    // Made after the window, so a later start hands over only to a working instance.
    auto *handOver = new TPMQEditorMessageWindow(window.get(), QString::fromUtf16(prg->vol.getMessageWindowName()));
    KyPhaseLog::mark("listening");
    KyIdleDriver &idle = KyIdleDriver::instance();
    KyBenchReady::watch(window->findChild<QWidget *>(QStringLiteral("LMDEdit1")));
    idle.setHandler([w = window.get()] {
        w->ApplicationEvents1Idle();
        KyBenchReady::idlePass();
    });
    KyIdleDriver::requestPass();
    if (!prg->vol.windowsUnseen) window->show();
    if (QWidget *splash = splashForm()) splash->hide();
    KyPhaseLog::mark("loop");
    QApplication::exec();
    KyPhaseLog::mark("loop-ended");
    idle.setHandler({});
    CloseSplashForm();
    // A signal (a logout) may end the loop from inside any box or dialog,
    // whose callers still hold parts of the windows: once the exit sequence
    // has written everything, the run ends as an unseen one does, without
    // taking the windows down one by one.
    if (prg->vol.windowsUnseen || (prg->vol.endRequested.load() && prg->vol.shutdown.load())) endUnseenRun(handOver);
    window.reset();
    KyPhaseLog::mark("window-deleted");
    return prg->vol.exitCode;
}

void cleanUp()
{
    gBusWarmUp.join();
    KyEnginePrefetch::finish();
    KyFontWarmUp::finish();
    KyPluginPrefetch::finish();
    KySchemes::dropPrefetched();
    if (prg && prg->accessControl) prg->accessControl->exiting();
    if (prg && prg->vol.shutdown.load()) foldSettingsLog();
    delete prg; // clears the global
    StrStore::exiting();
    KyRequestTables::magentarray.reset_Full();
    KyRequestTables::mmimetypearray.reset_Full();
    KyRequestTables::mencodingarray.reset_Full();
    BatchWizTargetTables::mfllimitto.reset_Full();
    BatchWizTargetTables::mflextensions.reset_Full();
    BatchWizTargetTables::mflmimetypes.reset_Full();
    BatchWizTargetTables::mflextensions_nofollow.reset_Full();
}

// --help, --version and unknown "--" options answer at once: no settings,
// no display, no hand-over.  -1 when the program goes on, else the status.
int answerCommandLine(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const KyCommandLine::Parsed parsed = KyCommandLine::parse(args, QDir::currentPath());
    switch (parsed.action) {
    case KyCommandLine::Action::Run: gArguments = parsed.arguments; return -1;
    case KyCommandLine::Action::Help: std::fputs(KyCommandLine::usage(), stdout); return 0;
    case KyCommandLine::Action::Version:
        std::printf("Quorvale %s\n", QString::fromUtf16(KyEngine::kProgramVersionText).toUtf8().constData());
        return 0;
    case KyCommandLine::Action::UnknownOption:
        std::fprintf(stderr, "quorvale: unknown option \"%s\"\n\n%s", parsed.unknown.toLocal8Bit().constData(),
                     KyCommandLine::usage());
        return KyCommandLine::STATUS_USAGE;
    }
    return -1;
}

// Qt reads its own options (-platform, -style, ...) only before "--".
std::vector<char *> gQtArgv;

void keepQtArgumentsBeforeEnd(int argc, char **argv)
{
    for (int i = 0; i < argc && (i == 0 || std::strcmp(argv[i], "--") != 0); ++i)
        gQtArgv.push_back(argv[i]);
    gArgc = int(gQtArgv.size());
    gQtArgv.push_back(nullptr);
    gArgv = gQtArgv.data();
}

// Offscreen, the platform's warnings ("This plugin does not support
// propagateSizeHints()", ...) speak of windows nobody sees: standard error
// carries only the program's own messages.  Critical and fatal messages
// still pass, and QT_LOGGING_RULES brings all of them back.
void quietQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtCriticalMsg && type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, text).toLocal8Bit().constData());
}

void quietPlatformWhenOffscreen()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) return;
    bool offscreen = qgetenv("QT_QPA_PLATFORM").startsWith("offscreen");
    for (int i = 1; i + 1 < gArgc; ++i)
        if (std::strcmp(gArgv[i], "-platform") == 0) offscreen = std::strncmp(gArgv[i + 1], "offscreen", 9) == 0;
    if (offscreen) qInstallMessageHandler(quietQtMessage);
}

} // namespace

int main(int argc, char **argv)
{
    KyPhaseLog::mark("main");
    if (const int status = answerCommandLine(argc, argv); status >= 0) return status;
    // Before any thread: a bus that is not there is never autolaunched.
    KySessionBus::keepOffWhenAbsent();
    keepQtArgumentsBeforeEnd(argc, argv);
    // Past a file-size limit a write fails with its error, which the program
    // reports, instead of the process ending unannounced.
    ::signal(SIGXFSZ, SIG_IGN);
    catchQuitSignals();
    runOffscreenWithoutDisplay();
    quietPlatformWhenOffscreen();
    if (!runtimeFolderUsable()) return KyExit::processStatus(KyExit::RUNTIME_FOLDER_UNUSABLE);
    // No Qt::AA_ShareOpenGLContexts here: the browser's loader makes the shared
    // context when the browser is first used (KyBrowserGraphics.h).
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    int code = KyExit::OK;
    new prgclass(prg);
    try {
        code = runStartUp();
    } catch (const Exception &e) {
        CloseSplashForm();
        makeApplication();
        KyShowExceptionBox(e.message());
        std::fprintf(stderr, "quorvale: %s\n", e.what());
        // A step that failed for a known reason (the engine could not be
        // loaded) set the status that names it.
        code = prg->vol.exitCode != KyExit::OK ? prg->vol.exitCode : KyExit::STARTUP_EXCEPTION;
    } catch (const std::exception &e) {
        makeApplication();
        KyShowExceptionBox(u"");
        std::fprintf(stderr, "quorvale: %s\n", e.what());
        code = KyExit::STARTUP_EXCEPTION;
    }
    cleanUp();
    KyPhaseLog::mark("cleaned-up");
    gApp.reset();
    KyPhaseLog::mark("application-deleted");
    return KyExit::processStatus(code);
}
