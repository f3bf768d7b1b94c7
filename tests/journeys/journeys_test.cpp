// Journeys of a web author through the program on a real X display with a
// window manager (Xvfb and openbox, started here for the whole program): the
// built program started with empty settings and driven by xdotool, and the
// main window in this process driven by real key and mouse events.  Every
// message box a journey does not expect fails it.  Without Xvfb, openbox,
// xdotool or xprop the journeys are skipped, saying which is missing.
//
// Waits poll for what the journey waits for, with guards long enough for a
// loaded two-core machine; nothing sleeps for a fixed time to let work end.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../app/scoped_answers.h"
#include "app/BatchWizClass.h"
#include "app/InserterClass.h"
#include "app/commands/CommandArgumentStuff.h"
#include "app/dragdrop/DragDropForm.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "app/tips/KyTipForm.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "documents/KyDocuments.h"
#include "documents/links/KyLinksModel.h"
#include "documents/links/KyLinksPage.h"
#include "documents/msginfoclass.h"
#include "editor/edittools/KyEditCommands.h"
#include "editor/inserters/InserterToolbars.h"
#include "editor/search/KySearchDialog.h"
#include "editor/spelling/KySpellDialog.h"
#include "http/qv_test_http_server.h"
#include "mainwindow/KyDocumentTabBar.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "mainwindow/controllers/KyDragDropController.h"
#include "mainwindow/controllers/KyOutsideProgramsController.h"
#include "mainwindow/controllers/KyPrintController.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyIdleDriver.h"
#include "platform/KyRegistry.h"
#include "qv_test_env.h"
#include "results/KyMessageListModel.h"
#include "results/KyResultsPopup.h"
#include "results/KyResultsWindow.h"

namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 1000;
// Guards of the polled waits: a start, and one step of a journey.
// A sanitized program runs several times slower: its waits grow with it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
constexpr int kSlowdown = 1;
#endif
constexpr int kStartMs = 120000 * kSlowdown, kStepMs = 90000 * kSlowdown;

QString gMissing; // why the journeys cannot run here; empty when they can
pid_t gXvfb = -1, gWindowManager = -1;

// The display's processes end with this one, also when a failed assertion
// aborts it before the environment's tear-down.
pid_t spawnQuietly(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

void endProcess(pid_t &pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        ::usleep(50000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid = -1;
}

bool pollFor(const std::function<bool()> &done, int guardMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > guardMs) return false;
        ::usleep(50000);
    }
    return true;
}

// A display of its own (a free number), and openbox on it.
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "openbox", "xdotool", "xprop"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                gMissing += QStringLiteral(" %1").arg(QLatin1String(tool));
        if (!gMissing.isEmpty()) {
            gMissing = QStringLiteral("not installed:") + gMissing + QStringLiteral(" (scripts/install-deps)");
            return;
        }
        for (int attempt = 0; attempt < 40 && gXvfb < 0; ++attempt) {
            const int n = 300 + int((::getpid() + attempt * 37) % 600);
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) continue;
            pid_t pid = spawnQuietly({"Xvfb", ":" + std::to_string(n), "-screen", "0",
                                      std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                                      "-nolisten", "tcp"});
            if (pid < 0) break;
            int status = 0;
            const bool up = pollFor([&] { return QFile::exists(socket) || ::waitpid(pid, &status, WNOHANG) == pid; },
                                    20000);
            if (up && QFile::exists(socket)) {
                gXvfb = pid;
                ::setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
            } else {
                endProcess(pid);
            }
        }
        if (gXvfb < 0) {
            gMissing = QStringLiteral("Xvfb could not start a display here");
            return;
        }
        gWindowManager = spawnQuietly({"openbox"});
        // The window manager is there once it answers for the desktop.
        if (!pollFor([] { return std::system("xdotool get_desktop >/dev/null 2>&1") == 0; }, 30000))
            gMissing = QStringLiteral("openbox did not start on the display");
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    void TearDown() override
    {
        endProcess(gWindowManager);
        endProcess(gXvfb);
    }
};

[[maybe_unused]] ::testing::Environment *const gDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

QApplication &app()
{
    // The GL dispatch library unloads Mesa's GLX driver at exit while the
    // driver's globals still point at its blocks; kept loaded, they stay
    // reachable and the leak checker does not report a nameless module.
    static void *const glx = ::dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    (void)glx;
    static int argc = 1;
    static char name[] = "journeys";
    static char *argv[] = {name, nullptr};
    static QApplication *a = [] {
        // The integrated browser draws on the virtual display without a GPU.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return *a;
}

#define SKIP_WITHOUT_DISPLAY() \
    if (!gMissing.isEmpty()) GTEST_SKIP() << "journeys on a display skipped: " << gMissing.toStdString()

QString xdotool(const QStringList &args)
{
    QProcess x;
    x.start(QStringLiteral("xdotool"), args);
    x.waitForFinished(30000);
    return QString::fromLocal8Bit(x.readAllStandardOutput()).trimmed();
}

// The visible windows whose caption matches the pattern.
QStringList visibleWindows(const QString &pattern)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Keys to whatever window has the keyboard now, as a user types on.
void typeKeys(const QStringList &keys)
{
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                        QStringLiteral("120")} +
            keys);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---------------------------------------------------------------------------
// The built program in a process of its own, its settings in home.

class Program {
public:
    // answerBoxes: boxes are answered Cancel without showing (below); false
    // shows them on the display, for a journey that answers them by keys.
    explicit Program(const QString &home, bool answerBoxes = true) : m_home(home)
    {
        for (const char *sub : {"config", "data", "state", "cache", "runtime"})
            QDir().mkpath(home + QLatin1Char('/') + QLatin1String(sub));
        QFile::setPermissions(home + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        // No session bus: the developer's own is not the program's to use.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // Boxes are answered Cancel, and each one is written to stderr as
        // "caption | instruction", where the journey reads it.
        if (answerBoxes) env.insert(QStringLiteral("QUORVALE_TEST_ANSWERS"), QStringLiteral("2"));
        env.remove(QStringLiteral("BROWSER"));
        m_env = env;
        m_process.setProcessEnvironment(env);
    }
    ~Program()
    {
        // The program runs in a process group of its own: whatever it
        // started ends with it.
        if (m_group > 0) ::kill(-pid_t(m_group), SIGKILL);
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QString dataFolder() const { return m_home + QStringLiteral("/data/Trinavel/Quorvale/21"); }

    bool start(const QStringList &args)
    {
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(QStringLiteral(QV_PROGRAM), args);
        const bool started = m_process.waitForStarted(30000);
        if (started) m_group = m_process.processId();
        return started;
    }
    bool running() { return m_process.state() == QProcess::Running; }

    // The first visible main window whose caption matches the pattern; empty
    // when none came within the guard.
    QString mainWindow(const QString &captionPart, int guardMs = kStartMs)
    {
        QString id;
        pollFor(
            [&] {
                drain();
                if (!running()) return true;
                const QStringList ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QStringLiteral("Quorvale 2021")})
                                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                for (const QString &w : ids)
                    if (xdotool({QStringLiteral("getwindowname"), w}).contains(QRegularExpression(captionPart))) {
                        id = w;
                        return true;
                    }
                return false;
            },
            guardMs);
        return id;
    }
    QSize size(const QString &window)
    {
        QSize s;
        for (const QString &line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n')) {
            if (line.startsWith(QLatin1String("WIDTH="))) s.setWidth(line.mid(6).toInt());
            if (line.startsWith(QLatin1String("HEIGHT="))) s.setHeight(line.mid(7).toInt());
        }
        return s;
    }
    QPoint position(const QString &window)
    {
        QPoint p;
        for (const QString &line :
             xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n')) {
            if (line.startsWith(QLatin1String("X="))) p.setX(line.mid(2).toInt());
            if (line.startsWith(QLatin1String("Y="))) p.setY(line.mid(2).toInt());
        }
        return p;
    }
    void keys(const QString &window, const QStringList &keys)
    {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                            QStringLiteral("120")} +
                keys);
    }
    // The boxes shown so far, "caption | instruction".
    QStringList boxes()
    {
        drain();
        QStringList out;
        for (const QString &line : QString::fromUtf8(m_stderr).split(u'\n'))
            if (line.startsWith(QLatin1String("Quorvale")) && line.contains(QLatin1String(" | "))) out << line;
        return out;
    }
    bool waitForBox(const QString &caption, int guardMs = kStepMs)
    {
        return pollFor(
                   [&] {
                       for (const QString &b : boxes())
                           if (b.startsWith(caption)) return true;
                       return !running();
                   },
                   guardMs) &&
               running();
    }
    // Closes the main window as a user does (the window manager's Alt+F4);
    // the exit status, or -1 when the program did not end.
    int close(const QString &window)
    {
        keys(window, {QStringLiteral("alt+F4")});
        return waitForEnd();
    }
    // Ends the program through the hand-over of a second start (no questions,
    // nothing kept for the next run); its exit status, or -1 when it did not end.
    int quit()
    {
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(QStringLiteral(QV_PROGRAM), {QStringLiteral("-Quit")});
        if (!second.waitForFinished(kStepMs)) second.kill();
        return waitForEnd();
    }
    // Sends the signal a logout sends; the exit status, or -1 when the
    // program did not end (or ended by a signal of its own).
    int terminate()
    {
        if (m_process.processId() > 0) ::kill(pid_t(m_process.processId()), SIGTERM);
        return waitForEnd();
    }
    // Everything the program wrote to standard error so far.
    QString output()
    {
        drain();
        return QString::fromUtf8(m_stderr);
    }
    // Where the program writes the times of its phases ("validation-shown", ...).
    void setPhaseLog(const QString &file)
    {
        m_env.insert(QStringLiteral("QUORVALE_PHASES"), file);
        m_process.setProcessEnvironment(m_env);
    }
    int waitForEnd()
    {
        if (!pollFor(
                [&] {
                    drain();
                    return !running();
                },
                kStepMs))
            return -1;
        m_process.waitForFinished(1000);
        drain();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    void drain()
    {
        m_process.waitForReadyRead(0);
        m_stderr += m_process.readAllStandardError();
        m_process.readAllStandardOutput();
    }

    QString m_home;
    QProcessEnvironment m_env;
    QProcess m_process;
    qint64 m_group = 0; // the program's process group
    QByteArray m_stderr;
};

// ---------------------------------------------------------------------------
// The built program

TEST(Journey, FirstStartFitsTheScreenShowsOnlyTheWelcomeAndEnds)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home;
    Program program(home.path());
    ASSERT_TRUE(program.start({}));
    QString window = program.mainWindow(QStringLiteral("[Untitled]"));
    ASSERT_FALSE(window.isEmpty()) << "no main window";
    // A good share of the screen, never more than all of it (the window
    // manager may map a first window before the placed one).
    QSize size;
    pollFor(
        [&] {
            window = program.mainWindow(QStringLiteral("[Untitled]"), 1000);
            size = program.size(window);
            return size.width() >= kScreenWidth * 7 / 10 && size.height() >= kScreenHeight * 6 / 10;
        },
        10000);
    EXPECT_GE(size.width(), kScreenWidth * 7 / 10);
    EXPECT_GE(size.height(), kScreenHeight * 6 / 10);
    EXPECT_LE(size.width(), kScreenWidth);
    // The welcome comes once the start is quiet; nothing else is asked or reported.
    EXPECT_TRUE(program.waitForBox(QStringLiteral("Quorvale: Welcome!")));
    // Every inserter has its file from the shipped defaults.
    for (const char *file : {"taginsertercfg.txt", "cssinsertercfg.txt", "userinsertercfg.txt",
                             "javascriptinsertercfg.txt", "phpinsertercfg.txt"})
        EXPECT_TRUE(QFileInfo(program.dataFolder() + QLatin1Char('/') + QLatin1String(file)).size() > 0) << file;
    EXPECT_EQ(program.quit(), 0);
    EXPECT_EQ(program.boxes(), QStringList{QStringLiteral("Quorvale: Welcome! | What would you like to do?")});

    // The next start: no welcome, no box at all.
    Program again(home.path());
    ASSERT_TRUE(again.start({}));
    const QString second = again.mainWindow(QStringLiteral("Quorvale 2021"));
    ASSERT_FALSE(second.isEmpty());
    // Its start is over once the tip of the day shows (on by default after
    // the first run); a slow build shows the window long before that.
    EXPECT_TRUE(pollFor(
        [] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("^Tip #")})
                        .isEmpty();
        },
        kStepMs));
    EXPECT_EQ(again.close(second), 0);
    EXPECT_EQ(again.boxes(), QStringList{});
}

TEST(Journey, TheFilesOfTheLastRunComeBack)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString one = files.filePath(QStringLiteral("one.html")), two = files.filePath(QStringLiteral("two.css"));
    writeFile(one, "<!DOCTYPE html><html lang=\"en\"><head><title>one</title></head><body><p>1</p></body></html>\n");
    writeFile(two, "p { color: red; }\n");
    {
        Program program(home.path());
        ASSERT_TRUE(program.start({one, two}));
        const QString window = program.mainWindow(QStringLiteral("two.css"));
        ASSERT_FALSE(window.isEmpty());
        EXPECT_EQ(program.close(window), 0);
    }
    Program program(home.path());
    ASSERT_TRUE(program.start({}));
    // Both documents are open again: the tabs go from one to the other.
    const QString window = program.mainWindow(QStringLiteral("one\\.html|two\\.css"));
    ASSERT_FALSE(window.isEmpty()) << "the last run's documents were not reopened";
    const QString caption = xdotool({QStringLiteral("getwindowname"), window});
    const QString other = caption.contains(QLatin1String("one.html")) ? QStringLiteral("two.css")
                                                                      : QStringLiteral("one.html");
    program.keys(window, {QStringLiteral("ctrl+Tab")});
    EXPECT_FALSE(program.mainWindow(other, kStepMs).isEmpty()) << "only one document came back";
    EXPECT_EQ(program.close(program.mainWindow(QStringLiteral("Quorvale 2021"))), 0);
    for (const QString &box : program.boxes())
        EXPECT_TRUE(box.startsWith(QLatin1String("Quorvale: Welcome!"))) << box.toStdString();
}

TEST(Journey, AFiveMegabyteFileGoesToItsEndAndValidatesWithoutFreezing)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString big = files.filePath(QStringLiteral("big.html"));
    QByteArray text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>big</title></head>\n<body>\n";
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
        text += "<p class=\"row\">Paragraph " + QByteArray::number(i) + " with <b>bold</b> words and an <a href=\"#p" +
                QByteArray::number(i) + "\">anchor</a>.</p>\n";
    text += "<div>unclosed\n</body>\n</html>\n";
    writeFile(big, text);
    Program program(home.path());
    ASSERT_TRUE(program.start({big}));
    const QString window = program.mainWindow(QStringLiteral("big.html"));
    ASSERT_FALSE(window.isEmpty());
    program.keys(window, {QStringLiteral("ctrl+End"), QStringLiteral("F6")});
    // The window still answers: a hand-over ends it in good time.
    EXPECT_EQ(program.quit(), 0);
    for (const QString &box : program.boxes())
        EXPECT_TRUE(box.startsWith(QLatin1String("Quorvale: Welcome!"))) << box.toStdString();
}

TEST(Journey, TheWelcomeAndTheTipsComeOneAtATimeAndGiveTheKeysBack)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString page = files.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    // Typed where the keyboard is now, then saved: the page holds it when the editor had the keys.
    auto typedAndSaved = [&](Program &program, const QString &word) {
        typeKeys({QStringLiteral("ctrl+End")});
        typeKeys(word.split(QString(), Qt::SkipEmptyParts));
        typeKeys({QStringLiteral("ctrl+s")});
        return pollFor(
            [&] {
                program.boxes();
                return readFile(page).contains(word.toUtf8());
            },
            kStepMs);
    };
    const QString welcome = QStringLiteral("^Quorvale: Welcome!$"), tip = QStringLiteral("^Tip #");
    {
        // A first start: the welcome box, closed by Return, gives the keys back to the editor.
        Program program(home.path(), false);
        ASSERT_TRUE(program.start({page}));
        ASSERT_FALSE(program.mainWindow(QStringLiteral("page.html")).isEmpty());
        ASSERT_TRUE(pollFor([&] { return !visibleWindows(welcome).isEmpty(); }, kStartMs)) << "no welcome box";
        program.keys(visibleWindows(welcome).first(), {QStringLiteral("Return")});
        ASSERT_TRUE(pollFor([&] { return visibleWindows(welcome).isEmpty(); }, kStepMs)) << "Return left it open";
        EXPECT_TRUE(typedAndSaved(program, QStringLiteral("qq"))) << readFile(page).toStdString();
        EXPECT_EQ(program.close(program.mainWindow(QStringLiteral("page.html"))), 0);
    }
    // The next start: the welcome (still asked for) first, alone; the tips after it.
    Program program(home.path(), false);
    ASSERT_TRUE(program.start({}));
    ASSERT_FALSE(program.mainWindow(QStringLiteral("page.html")).isEmpty());
    ASSERT_TRUE(pollFor([&] { return !visibleWindows(welcome).isEmpty(); }, kStartMs)) << "no welcome box";
    EXPECT_EQ(visibleWindows(tip), QStringList{}) << "the tips came over the welcome box";
    program.keys(visibleWindows(welcome).first(), {QStringLiteral("Escape")});
    ASSERT_TRUE(pollFor([&] { return visibleWindows(welcome).isEmpty(); }, kStepMs)) << "Escape left it open";
    ASSERT_TRUE(pollFor([&] { return !visibleWindows(tip).isEmpty(); }, kStepMs)) << "no tips after the welcome";
    // The tips closed with Escape: the keys are the editor's again.
    program.keys(visibleWindows(tip).first(), {QStringLiteral("Escape")});
    ASSERT_TRUE(pollFor([&] { return visibleWindows(tip).isEmpty(); }, kStepMs));
    EXPECT_TRUE(typedAndSaved(program, QStringLiteral("zz"))) << readFile(page).toStdString();
    EXPECT_EQ(program.quit(), 0);
}

// A logout sends SIGTERM whatever window is up: with each kind of box or
// dialog open the program ends in order (status 0), with no complaint from
// Qt and, in a sanitized build, no report.
TEST(Journey, ASignalEndsTheProgramInOrderWhateverBoxIsOpen)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString page = files.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    const QString quiet = QStringLiteral("-quietstart");
    struct Case {
        const char *box;
        QStringList args, keys;
        QString window; // the box's caption
    };
    const Case cases[] = {
        {"task box", {page}, {}, QStringLiteral("^Quorvale: Welcome!$")},
        {"tip", {quiet, page}, {QStringLiteral("alt+s"), QStringLiteral("d")}, QStringLiteral("^Quorvale: Tip$")},
        {"question",
         {quiet, page},
         {QStringLiteral("ctrl+End"), QStringLiteral("x"), QStringLiteral("ctrl+w")},
         QStringLiteral("^Quorvale: Save Changes\\?$")},
        {"file dialog", {quiet, page}, {QStringLiteral("ctrl+o")}, QStringLiteral("^Select File or Files to Open$")},
        {"options",
         {quiet, page},
         {QStringLiteral("alt+o"), QStringLiteral("e")},
         QStringLiteral("^Quorvale Editor Options$")},
        {"batch window", {quiet, page}, {QStringLiteral("alt+t"), QStringLiteral("i")}, QStringLiteral("Vidar Ozidov")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        Program program(home.path(), false);
        ASSERT_TRUE(program.start(c.args));
        const QString window = program.mainWindow(QStringLiteral("page\\.html"));
        ASSERT_FALSE(window.isEmpty());
        if (!c.keys.isEmpty()) program.keys(window, c.keys);
        EXPECT_TRUE(pollFor([&] { return !visibleWindows(c.window).isEmpty() || !program.running(); }, kStepMs))
            << "the box did not come up";
        EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
        const QString said = program.output();
        for (const char *fault : {"shared QObject", "Sanitizer", "runtime error", "malloc", "corrupted"})
            EXPECT_FALSE(said.contains(QLatin1String(fault))) << said.toStdString();
    }
}

// "quorvale -b1 list.lst" with a display and a list in the line form: the
// old-format box comes as the list is read, before the job has asked the
// server for anything; a signal while it is open ends the program at once,
// as a stopped run, and no job starts after it.
TEST(Journey, ASignalWhileARunsListBoxIsOpenEndsItWithoutStartingTheJob)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.setHandler([](const qvtest::HttpRequest &) {
        qvtest::HttpRoute slow = qvtest::HttpRoute::ok(
            "<!DOCTYPE html>\n<html lang=\"en\"><head><title>s</title></head><body><p>s</p></body></html>\n");
        slow.delayMs = 3000;
        return std::optional<qvtest::HttpRoute>(slow);
    });
    QTemporaryDir home, files;
    QByteArray lines = "Note: pages on a slow server\n";
    for (int i = 0; i < 40; ++i)
        lines += "URL : " + server.url(QStringLiteral("/p%1.html").arg(i)).toUtf8() + "\n";
    const QString list = files.filePath(QStringLiteral("slow.lst"));
    writeFile(list, lines);
    Program program(home.path(), false);
    ASSERT_TRUE(program.start({QStringLiteral("-b1"), list}));
    ASSERT_TRUE(pollFor(
        [&] { return !visibleWindows(QStringLiteral("^Quorvale: Old Format$")).isEmpty() || !program.running(); },
        kStartMs))
        << "the old-format box did not come up";
    ASSERT_TRUE(program.running()) << program.output().toStdString();
    ::usleep(1500000); // a job started beside the box would be asking by now
    EXPECT_EQ(server.requestCount(), 0) << "the job ran while the list's box was open";
    QElapsedTimer ended;
    ended.start();
    EXPECT_EQ(program.terminate(), 15) << program.output().toStdString();
    EXPECT_LT(ended.elapsed(), 10000 * kSlowdown) << "the signal waited";
    EXPECT_EQ(server.requestCount(), 0) << "a job started after the signal";
    EXPECT_TRUE(program.output().contains(QLatin1String("was not started: the program was asked to end")))
        << program.output().toStdString();
}

// A SIGTERM end (a logout) keeps the session as File > Exit does: the next
// start reopens the documents.
TEST(Journey, ASignalEndKeepsTheDocumentsForTheNextStart)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString one = files.filePath(QStringLiteral("one.html")), two = files.filePath(QStringLiteral("two.css"));
    writeFile(one, "<!DOCTYPE html><html lang=\"en\"><head><title>one</title></head><body><p>1</p></body></html>\n");
    writeFile(two, "p { color: red; }\n");
    {
        Program program(home.path());
        ASSERT_TRUE(program.start({one, two}));
        ASSERT_FALSE(program.mainWindow(QStringLiteral("two.css")).isEmpty());
        EXPECT_EQ(program.terminate(), 0);
    }
    Program program(home.path());
    ASSERT_TRUE(program.start({}));
    const QString window = program.mainWindow(QStringLiteral("one\\.html|two\\.css|Untitled"));
    ASSERT_FALSE(window.isEmpty());
    const QString caption = xdotool({QStringLiteral("getwindowname"), window});
    EXPECT_TRUE(caption.contains(QLatin1String("one.html")) || caption.contains(QLatin1String("two.css")))
        << "the documents of the signalled run were not reopened: " << caption.toStdString();
    EXPECT_EQ(program.quit(), 0);
}

// The Editor Options dialog opens where it was in the run before, run after run.
TEST(Journey, TheEditorOptionsOpenWhereTheyWereLastRun)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString page = files.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    const QString options = QStringLiteral("^Quorvale Editor Options$");
    std::vector<QPoint> seen;
    for (int run = 0; run < 3; ++run) {
        Program program(home.path());
        ASSERT_TRUE(program.start({QStringLiteral("-quietstart"), page}));
        const QString window = program.mainWindow(QStringLiteral("page\\.html"));
        ASSERT_FALSE(window.isEmpty());
        program.keys(window, {QStringLiteral("alt+o"), QStringLiteral("e")});
        ASSERT_TRUE(pollFor([&] { return !visibleWindows(options).isEmpty(); }, kStepMs)) << "no options dialog";
        QPoint at;
        // Its place once the window manager has put it there.
        pollFor(
            [&] {
                const QPoint now = program.position(visibleWindows(options).value(0));
                const bool settled = now == at && !now.isNull();
                at = now;
                return settled;
            },
            10000);
        seen.push_back(at);
        program.keys(visibleWindows(options).value(0), {QStringLiteral("Escape")});
        ASSERT_TRUE(pollFor([&] { return visibleWindows(options).isEmpty(); }, kStepMs));
        EXPECT_EQ(program.quit(), 0);
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
}

// A user who types from the first second and presses F6 at 8 s, on a first
// and on a second start: no box comes up while the keys come, every key
// lands in the document, and F6 validates.  The welcome and the tips come
// once the user stops.
TEST(Journey, KeysTypedFromTheFirstSecondLandAndF6Validates)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString page = files.filePath(QStringLiteral("page.html"));
    writeFile(page,
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p><b>p</p></body></html>\n");
    const QString welcome = QStringLiteral("^Quorvale: Welcome!$"), tip = QStringLiteral("^Tip #");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first start" : "second start");
        const QString phases = files.filePath(QStringLiteral("phases%1").arg(run));
        Program program(home.path(), false);
        program.setPhaseLog(phases);
        ASSERT_TRUE(program.start({page}));
        const QString window = program.mainWindow(QStringLiteral("page\\.html"));
        ASSERT_FALSE(window.isEmpty());
        QElapsedTimer clock;
        clock.start();
        typeKeys({QStringLiteral("ctrl+End")});
        QString typed;
        for (int i = 0; clock.elapsed() < 8000; ++i) {
            const QString letter(QChar(u'a' + (i + run * 7) % 26));
            typeKeys({letter});
            typed += letter;
            EXPECT_EQ(visibleWindows(welcome) + visibleWindows(tip), QStringList{}) << "a box came up over the typing";
        }
        typeKeys({QStringLiteral("F6")});
        EXPECT_TRUE(pollFor([&] { return readFile(phases).contains("validation-shown"); }, kStepMs))
            << "F6 did not validate";
        // The welcome (asked for on both starts) comes once the user stopped; it is closed.
        EXPECT_TRUE(pollFor([&] { return !visibleWindows(welcome).isEmpty(); }, kStepMs)) << "no welcome";
        if (!visibleWindows(welcome).isEmpty())
            program.keys(visibleWindows(welcome).first(), {QStringLiteral("Escape")});
        ASSERT_TRUE(pollFor([&] { return visibleWindows(welcome).isEmpty(); }, kStepMs));
        program.keys(window, {QStringLiteral("ctrl+s")});
        EXPECT_TRUE(pollFor([&] { return readFile(page).contains(typed.toUtf8()); }, kStepMs))
            << "typed " << typed.toStdString() << ", the page holds " << readFile(page).toStdString();
        EXPECT_EQ(program.quit(), 0);
    }
}

// ---------------------------------------------------------------------------
// The main window in this process, on the display

// Answers the boxes a journey expects, by their main instruction; any other
// box is cancelled and kept where unexpectedBoxes() finds it.
class ExpectedBoxes : public KyScriptedAnswers {
public:
    explicit ExpectedBoxes(std::map<QString, int> answers) : m_answers(std::move(answers)) {}
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *) override
    {
        KyMessageAnswer a;
        a.verifyChecked = box.verifyChecked;
        a.inputText = box.inputText;
        const auto it = m_answers.find(box.instruction);
        if (it == m_answers.end())
            seen.push_back(box);
        else
            a.id = it->second;
        return a;
    }

private:
    std::map<QString, int> m_answers;
};

// Waits as the program's own loop waits, blocking between events so that its
// idle passes run, until done or the guard; done's last answer.
bool waitFor(const std::function<bool()> &done, int guardMs)
{
    if (done()) return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() > guardMs) loop.quit();
    });
    poll.start(20);
    loop.exec();
    return done();
}

// Waits until the window is the one with the keyboard; a window manager's
// activation arrives after show() and activateWindow() return.  (QWindow's
// own test calls a window that its owner is active active.)
bool waitForActive(QWidget *w, int guardMs = kStepMs)
{
    return waitFor([w] { return QApplication::activeWindow() == w; }, guardMs);
}

// The top-level windows in the window manager's stacking order, bottom first.
QList<WId> stackingOrder()
{
    QProcess x;
    x.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    x.waitForFinished(30000);
    QList<WId> ids;
    const QString out = QString::fromLocal8Bit(x.readAllStandardOutput());
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(out))
        ids << WId(m.captured().toULongLong(nullptr, 16));
    return ids;
}

// A real click of the mouse at a point of the widget, through the display.
void clickOnDisplay(QWidget *w, QPoint at)
{
    const QPoint p = w->mapToGlobal(at);
    xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// A small job can start and end between two polls, so a run is known by
// the state it leaves: not running, and the status bar saying it completed.
bool waitForJobRun(TBatchWizardForm *batch)
{
    return waitFor(
        [&] {
            return !batch->isRunning() &&
                   batch->BatchWizardStatusBar->currentMessage() == QStringLiteral("Processing complete.");
        },
        kStepMs);
}

// What the desktop was asked to open.
class DesktopOpens : public QObject {
    Q_OBJECT
public:
    DesktopOpens() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopOpens() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

class InWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        app();
        ASSERT_TRUE(dir.isValid());
        program = std::make_unique<prgclass>(prg);
        ASSERT_TRUE(ReadRegistryInfo());
        ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
        program->iface->Flags2V45 &=
            ~interfaceclass::Flags2V45Bits::JUMP_TO_FIRST_ERROR; // the journey walks the results itself
        window = std::make_unique<TQVLMWForm>();
        // The program's idle passes, as its main sets them up.
        KyIdleDriver::instance().setHandler([w = window.get()] { w->ApplicationEvents1Idle(); });
        window->show();
        window->ApplicationEvents1Idle();
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window.get()));
    }
    void TearDown() override
    {
        TQVLMWForm::setFileDialogAnswerer({});
        if (KyIdleDriver *idle = KyIdleDriver::existing()) idle->setHandler({});
        window.reset();
        program.reset();
    }
    fileinfoclass *open(const QString &path)
    {
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        EXPECT_EQ(window->addNewFileTab(args), KyDocumentsController::OPEN_OK);
        return window->getActiveFileInfoClassPtr();
    }
    QStringList unexpectedBoxes() const
    {
        QStringList out;
        for (const KyMessageDescription &b : boxes.answers->seen)
            out << b.caption + QStringLiteral(" | ") + b.instruction;
        return out;
    }
    int markStyleOfLineWith(fileinfoclass *doc, const QString &text)
    {
        KyEditView *edit = window->LMDEdit1;
        for (int line = 0; line < edit->lines(); ++line)
            if (edit->text(line).contains(text)) return doc->editDocument->lineMarkStyle(line);
        return -1;
    }

    QTemporaryDir dir;
    ScopedAnswers boxes;
    std::unique_ptr<prgclass> program;
    std::unique_ptr<TQVLMWForm> window;
};

TEST_F(InWindow, ErrorsAreWalkedFromTheKeyboardFixedSavedAndTheirMarksFollowASaveAs)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(QFile::copy(qvFixture(QStringLiteral("engine/messages.html")), page));
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(qvSpinUntil([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    const QByteArray original = readFile(page);
    const int styleOfBold = markStyleOfLineWith(doc, QStringLiteral("<b>world"));

    // The Errors tab by the mouse; its list takes the keys.
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(window->ResultsPageControl->indexOf(window->ErrorsSheet)).center());
    QTreeView *list = window->ResultsErrorsListView;
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::focusWidget() == list; }, kStepMs));
    auto *model = window->resultsWindow()->listModel(list);
    const int rows = model->rowCount();
    ASSERT_GE(rows, 1);
    int fooRow = -1;
    for (int k = 0; k < rows; ++k) {
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(QApplication::focusWidget(), list);
        if (model->record(k) && model->record(k)->line == 6) fooRow = k;
    }
    ASSERT_GE(fooRow, 0) << "no error for the unknown element";
    while (list->currentIndex().row() > fooRow)
        QTest::keyClick(list, Qt::Key_Up);
    EXPECT_FALSE(doc->editDocument->isModified()) << "walking the list edited the document";

    // Enter jumps to the line; the fix is typed there and saved.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::focusWidget() == edit; }, kStepMs));
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()), 5);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(edit, QStringLiteral("x")); // (typed tags would meet the automatic end tags)
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(qvSpinUntil([&] { return !doc->editDocument->isModified(); }, kStepMs)) << "Ctrl+S did not save";
    QByteArray expected = original;
    expected.replace("<foo>x</foo>", "x");
    EXPECT_EQ(readFile(page).toStdString(), expected.toStdString());

    // Two lines in at the top, then Save As: the remaining marks moved with their text.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    for (const QString &line : {QStringLiteral("<!-- a -->"), QStringLiteral("<!-- b -->")}) {
        QTest::keyClicks(edit, line);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    const QString copy = dir.filePath(QStringLiteral("copy.html"));
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) { return KyFileDialogAnswer{true, {copy}, 1}; });
    window->action("FileSaveAs")->trigger();
    ASSERT_TRUE(qvSpinUntil([&] { return QFileInfo::exists(copy); }, kStepMs));
    QApplication::processEvents();
    EXPECT_EQ(markStyleOfLineWith(doc, QStringLiteral("<b>world")), styleOfBold);
    EXPECT_EQ(markStyleOfLineWith(doc, QStringLiteral("<!-- a -->")), 0);
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

TEST_F(InWindow, TheResultsAreReachedWalkedAndLeftFromTheKeyboard)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(QFile::copy(qvFixture(QStringLiteral("engine/messages.html")), page));
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(qvSpinUntil([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    QTabWidget *pages = window->ResultsPageControl;
    pages->setCurrentWidget(window->ErrorsSheet);
    auto keyToFocus = [](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };

    // F9 hides the results; Ctrl+F9 shows them with the keys in the page's list.
    keyToFocus(Qt::Key_F9);
    ASSERT_FALSE(pages->isVisible());
    keyToFocus(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(pages->isVisible());
    QTreeView *list = window->ResultsErrorsListView;
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::focusWidget() == list; }, kStepMs));

    // The arrows walk the list and leave the document alone; Return goes to the line with the keys.
    auto *model = window->resultsWindow()->listModel(list);
    ASSERT_GE(model->rowCount(), 1);
    keyToFocus(Qt::Key_Down);
    keyToFocus(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), list);
    const int row = list->currentIndex().row();
    ASSERT_GE(row, 0);
    const msginfoclass *message = model->record(row);
    ASSERT_TRUE(message);
    keyToFocus(Qt::Key_Return);
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::focusWidget() == edit; }, kStepMs));
    EXPECT_EQ(edit->lineFromOffset(edit->caretOffset()) + 1, int(message->line));
    EXPECT_FALSE(doc->editDocument->isModified()) << "the keys went into the document";

    // Escape leaves the results for the editor.
    keyToFocus(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(qvSpinUntil([&] { return QApplication::focusWidget() == list; }, kStepMs));
    keyToFocus(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // Shift+F9 and Shift+Ctrl+F9 step through the pages shown.
    const int first = pages->currentIndex();
    keyToFocus(Qt::Key_F9, Qt::ShiftModifier);
    const int next = pages->currentIndex();
    EXPECT_NE(next, first);
    EXPECT_TRUE(pages->isTabVisible(next));
    keyToFocus(Qt::Key_F9, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(pages->currentIndex(), first);
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

TEST_F(InWindow, F8ShowsThePreviewWithAThirdOfTheWindowFromTheFirstStart)
{
    ASSERT_FALSE(prg->iface->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS) << "the controls are off at first";
    TQVLMWForm::wbModuleFolder = QStringLiteral(QV_ENGINE_DIR).toStdU16String();
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F8);
    QDockWidget *panel = window->WebBrowserPanelSPX;
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, kStepMs)) << "F8 showed nothing";
    EXPECT_TRUE(waitFor([&] { return panel->height() >= window->height() / 3; }, kStepMs))
        << panel->height() << " of " << window->height();
    // The browser in use made its controls available.
    EXPECT_TRUE(prg->iface->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS);
    EXPECT_TRUE(window->action("ViewBrowserBtn")->isVisible());
    // F8 again puts it away.
    QTest::keyClick(edit, Qt::Key_F8);
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); }, kStepMs));
}

// ---------------------------------------------------------------------------
// The layout: what the user closes stays closed

// Settings written as at exit (or by the exit itself, when the window went
// through it), and the window made again from them.
void restartWindow(std::unique_ptr<TQVLMWForm> &window, std::unique_ptr<prgclass> &program, bool exited = false)
{
    if (!exited) {
        window->saveToolbarPositions(0);
        ASSERT_TRUE(writeToRegistry());
    }
    if (KyIdleDriver *idle = KyIdleDriver::existing()) idle->setHandler({});
    window.reset();
    program.reset();
    program = std::make_unique<prgclass>(prg);
    ASSERT_TRUE(ReadRegistryInfo());
    ASSERT_EQ(program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0), 0);
    window = std::make_unique<TQVLMWForm>();
    KyIdleDriver::instance().setHandler([w = window.get()] { w->ApplicationEvents1Idle(); });
    window->show();
    window->ApplicationEvents1Idle();
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get()));
}

// An item of the menu open now, clicked on the display.
bool clickMenuItem(const QString &caption)
{
    QMenu *menu = nullptr;
    if (!waitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }, kStepMs))
        return false;
    for (QAction *a : menu->actions())
        if (a->text() == caption && a->isVisible()) {
            clickOnDisplay(menu, menu->actionGeometry(a).center());
            return waitFor([] { return QApplication::activePopupWidget() == nullptr; }, kStepMs);
        }
    menu->close();
    return false;
}

TEST_F(InWindow, PanelsAndToolbarsTheUserClosesStayClosedAtTheNextRefreshAndStart)
{
    using B3 = interfaceclass::Flags3Bits;
    interfaceclass *i = prg->iface;
    i->Flags3 |= B3::MESSAGE_WINDOW | B3::STRUCTURE_WINDOW | B3::OPEN_DOCUMENTS_WINDOW | B3::FILE_TOOLBAR;
    i->Flags3 &= ~B3::MESSAGE_WINDOW_ALWAYS;
    i->Flags40 |= interfaceclass::Flags40Bits::MAIN_TOOLBAR | interfaceclass::Flags40Bits::RESULTS_WINDOW;
    i->Flags2V45 |= interfaceclass::Flags2V45Bits::EDITOR_TOOLBAR;
    window->updateView(0);
    struct Part {
        const char *name, *viewItem, *contextCaption; // contextCaption: null for a panel's close button
        uint32_t interfaceclass::*word;
        uint32_t bit;
    };
    const Part parts[] = {
        {"MessagePanelSPX", "ViewMessage", nullptr, &interfaceclass::Flags3, B3::MESSAGE_WINDOW},
        {"StructureDockablePanelSPX", "ViewStructure", nullptr, &interfaceclass::Flags3, B3::STRUCTURE_WINDOW},
        {"OpenDockablePanelSPX", "ViewOpenDocuments", nullptr, &interfaceclass::Flags3, B3::OPEN_DOCUMENTS_WINDOW},
        {"MainToolbarSPX", "ViewToolbarsMain", "Main Toolbar", &interfaceclass::Flags40,
         interfaceclass::Flags40Bits::MAIN_TOOLBAR},
        {"FileToolbarSPX", "ViewToolbarsFile", "File Toolbar", &interfaceclass::Flags3, B3::FILE_TOOLBAR},
        {"EditorToolbarSPX", "ViewToolbarsEditor", "Editor Toolbar", &interfaceclass::Flags2V45,
         interfaceclass::Flags2V45Bits::EDITOR_TOOLBAR},
    };
    auto widget = [&](const Part &p) { return window->findChild<QWidget *>(QLatin1String(p.name)); };
    for (const Part &p : parts) {
        SCOPED_TRACE(p.name);
        QWidget *w = widget(p);
        ASSERT_TRUE(w);
        ASSERT_TRUE(waitFor([&] { return w->isVisible(); }, kStepMs));
        if (!p.contextCaption) {
            // The title bar's close button.
            auto *close = w->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
            ASSERT_TRUE(close);
            clickOnDisplay(close, close->rect().center());
        } else {
            // The toolbar area's own menu, by the right mouse button.
            const QPoint at = w->mapToGlobal(QPoint(w->width() - 4, w->height() / 2));
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("3")});
            ASSERT_TRUE(clickMenuItem(QString::fromUtf8(p.contextCaption)));
        }
        ASSERT_TRUE(waitFor([&] { return !w->isVisible(); }, kStepMs));
        EXPECT_FALSE(i->*p.word & p.bit);
    }
    // A refresh of the view (the status bar off and on) brings none back.
    window->action("ViewStatusBar")->trigger();
    window->action("ViewStatusBar")->trigger();
    QApplication::processEvents();
    for (const Part &p : parts)
        EXPECT_FALSE(widget(p)->isVisible()) << p.name;

    // Nor does the next start; their View items are unchecked.
    restartWindow(window, program);
    window->updateCheckedMenuItems();
    for (const Part &p : parts) {
        EXPECT_FALSE(widget(p)->isVisible()) << p.name;
        EXPECT_FALSE(window->action(p.viewItem)->isChecked()) << p.viewItem;
    }
    // The first click on a View item shows its part again.
    window->action("ViewMessage")->trigger();
    EXPECT_TRUE(waitFor([&] { return window->MessagePanelSPX->isVisible(); }, kStepMs));
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The Shell windows and the Web Browser the user leaves shown come back at
// the next start, and those he hides stay hidden: each time the window is
// closed by the window manager's Alt+F4, which runs the whole exit.
TEST_F(InWindow, ShellWindowsAndTheBrowserComeBackAsTheUserLeftThem)
{
    using B4 = interfaceclass::Flags4Bits;
    // The exits write this journey's settings into a database of its own:
    // the journeys after it start from the shared one as it was.
    KyReg::Database::setCurrentUser(
        KyReg::Database::open(dir.filePath(QStringLiteral("settings.db")).toStdString(), false));
    struct SharedSettingsBack {
        ~SharedSettingsBack() { KyReg::Database::setCurrentUser(nullptr); }
    } back;
    TQVLMWForm::wbModuleFolder = QStringLiteral(QV_ENGINE_DIR).toStdU16String();
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    struct Panel {
        const char *name;
        uint32_t interfaceclass::*word;
        uint32_t bit;
    };
    const Panel panels[] = {
        {"Shell1DockablePanelSPX", &interfaceclass::Flags4, B4::SHELL1_WINDOW},
        {"Shell2DockablePanelSPX", &interfaceclass::Flags4, B4::SHELL2_WINDOW},
        {"WebBrowserPanelSPX", &interfaceclass::Flags40, interfaceclass::Flags40Bits::WEB_BROWSER},
    };
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
        QWidget *to = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                        : QApplication::focusWidget();
        ASSERT_TRUE(to);
        QTest::keyClick(to, k, m);
    };
    // Alt+F9, View > Windows > Shell 2 from the keyboard, and F8.
    auto toggleAll = [&] {
        window->LMDEdit1->setFocus();
        key(Qt::Key_F9, Qt::AltModifier);
        key(Qt::Key_V, Qt::AltModifier);
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, kStepMs));
        key(Qt::Key_D);
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }, kStepMs));
        key(Qt::Key_2);
        ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }, kStepMs));
        window->LMDEdit1->setFocus();
        key(Qt::Key_F8);
    };
    auto panel = [&](const Panel &p) { return window->findChild<QDockWidget *>(QLatin1String(p.name)); };
    auto exitAndStart = [&] {
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window.get()));
        typeKeys({QStringLiteral("alt+F4")});
        ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }, kStepMs)) << "Alt+F4 did not end the window";
        ASSERT_TRUE(prg->vol.shutdown.load());
        restartWindow(window, program, true);
    };
    open(page); // the next start opens it again
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "hidden");
        toggleAll();
        for (const Panel &p : panels)
            ASSERT_TRUE(waitFor([&] { return panel(p)->isVisible() == shown; }, kStepMs)) << p.name;
        exitAndStart();
        for (const Panel &p : panels) {
            EXPECT_EQ(bool(prg->iface->*p.word & p.bit), shown) << p.name;
            EXPECT_TRUE(waitFor([&] { return panel(p)->isVisible() == shown; }, kStepMs)) << p.name;
        }
        EXPECT_EQ(window->webBrowser != nullptr, shown);
    }
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// A panel the user drags by its title bar to another side of the editors
// takes its share of their area there: a quarter of the width at a side, a
// quarter of the height (at least 100 pixels) below them.
TEST_F(InWindow, APanelDraggedToAnotherSideTakesItsShare)
{
    QMainWindow *area = window->EditorsAndWBPanel;
    QDockWidget *panel = window->OpenDockablePanelSPX;
    if (panel->isHidden()) window->action("ViewOpenDocuments")->trigger();
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, kStepMs));
    ASSERT_EQ(area->dockWidgetArea(panel), Qt::RightDockWidgetArea);
    // The title bar pressed, the mouse moved in steps to a point of the area, released.
    auto drag = [&](QPoint to) {
        const QPoint from = panel->mapToGlobal(QPoint(panel->width() / 2, 8));
        const QPoint target = area->mapToGlobal(to);
        xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int k = 1; k <= 12; ++k) {
            const QPoint at = from + (target - from) * k / 12;
            xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("sleep"), QStringLiteral("0.05")});
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    struct Case {
        QPoint to;
        Qt::DockWidgetArea docked;
    };
    const Case cases[] = {
        {QPoint(4, area->height() / 2), Qt::LeftDockWidgetArea},
        {QPoint(area->width() / 2, area->height() - 4), Qt::BottomDockWidgetArea},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.docked));
        drag(c.to);
        ASSERT_TRUE(waitFor([&] { return area->dockWidgetArea(panel) == c.docked && !panel->isFloating(); }, kStepMs))
            << "the drag did not dock the panel there";
        const bool below = c.docked == Qt::BottomDockWidgetArea;
        const int whole = below ? area->height() : area->width();
        int share = int(whole * 0.25);
        if (below && whole >= window->scaled(200)) share = std::max(share, window->scaled(100));
        EXPECT_TRUE(waitFor([&] { return std::abs((below ? panel->height() : panel->width()) - share) <= 8; }, 5000))
            << (below ? panel->height() : panel->width()) << " of " << whole;
    }
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

TEST_F(InWindow, TheLockedMessageWindowStaysOpenUntilTheUserLiftsTheLock)
{
    using B3 = interfaceclass::Flags3Bits;
    interfaceclass *i = prg->iface;
    i->Flags3 |= B3::MESSAGE_WINDOW | B3::MESSAGE_WINDOW_ALWAYS;
    i->Flags40 |= interfaceclass::Flags40Bits::RESULTS_WINDOW;
    window->updateView(0);
    QDockWidget *panel = window->MessagePanelSPX;
    ASSERT_TRUE(waitFor([&] { return panel->isVisible(); }, kStepMs));
    auto *close = panel->findChild<QAbstractButton *>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_TRUE(close);
    const QString instruction = QStringLiteral("Can't close the Message Window.");

    // The close button asks; the box left as it is keeps the window and the lock.
    clickOnDisplay(close, close->rect().center());
    ASSERT_TRUE(waitFor([&] { return boxes.answers->seen.size() == 1; }, kStepMs));
    EXPECT_EQ(boxes.answers->seen[0].caption, QStringLiteral("Quorvale: Can't Close"));
    EXPECT_EQ(boxes.answers->seen[0].instruction, instruction);
    EXPECT_EQ(boxes.answers->seen[0].verifyText, QStringLiteral("Disable the lock and close the Message Window"));
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(i->Flags3 & B3::MESSAGE_WINDOW_ALWAYS);
    // So does View > Message Window.
    window->action("ViewMessage")->trigger();
    EXPECT_EQ(boxes.answers->seen.size(), 2u);
    EXPECT_TRUE(panel->isVisible());

    // The box ticked: the lock goes and the window with it, for good.
    boxes.answers->verifyAnswer = true;
    clickOnDisplay(close, close->rect().center());
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }, kStepMs));
    EXPECT_FALSE(i->Flags3 & (B3::MESSAGE_WINDOW | B3::MESSAGE_WINDOW_ALWAYS));
    window->updateView(0);
    EXPECT_FALSE(panel->isVisible());

    // The results' menu shows and hides it at once.
    QAction *item = window->resultsPopup()->item("ResultsPopupOptionsShowMessageWindow");
    item->trigger();
    EXPECT_TRUE(waitFor([&] { return panel->isVisible(); }, kStepMs));
    item->trigger();
    EXPECT_TRUE(waitFor([&] { return !panel->isVisible(); }, kStepMs));
}

TEST_F(InWindow, TheInsertKeySwitchesTheStatusBarsInsertPanel)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == edit; }, kStepMs));
    EXPECT_EQ(window->StatusBar_INS->text(), QStringLiteral("INS"));
    typeKeys({QStringLiteral("Insert")});
    EXPECT_TRUE(waitFor([&] { return window->StatusBar_INS->text() == QLatin1String("OVR"); }, kStepMs));
    EXPECT_TRUE(edit->overwriteMode());
    typeKeys({QStringLiteral("Insert")});
    EXPECT_TRUE(waitFor([&] { return window->StatusBar_INS->text() == QLatin1String("INS"); }, kStepMs));
    EXPECT_FALSE(edit->overwriteMode());
}

TEST_F(InWindow, AJumpToAMessageBringsTheEditorPageForward)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(QFile::copy(qvFixture(QStringLiteral("engine/messages.html")), page));
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    // The browser page in front, as the browser's tab leaves it.
    window->MainPageControl->setCurrentWidget(window->BrowserSheet);
    window->ResultsPageControl->setCurrentWidget(window->ErrorsSheet);
    QTreeView *list = window->ResultsErrorsListView;
    auto *model = window->resultsWindow()->listModel(list);
    ASSERT_GE(model->rowCount(), 1);
    const QRect row = list->visualRect(model->index(0, 0));
    clickOnDisplay(list->viewport(), row.center());
    ASSERT_TRUE(waitFor([&] { return window->MainPageControl->currentWidget() == window->LMDEditorsSheet; }, kStepMs));
    const int line = int(model->record(0)->line);
    EXPECT_TRUE(waitFor([&] { return edit->lineFromOffset(edit->caretOffset()) + 1 == line; }, kStepMs))
        << edit->lineFromOffset(edit->caretOffset()) + 1 << " for " << line;
}

TEST_F(InWindow, TheResultsPagesKeepTheirCaptionsAndRowsAndTheMessageWindowFollowsEachValidation)
{
    // Thirty links, then an unknown element on line 35.
    QByteArray text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>p</title></head>\n<body>\n";
    for (int line = 5; line < 35; ++line)
        text += "<p><a href=\"x" + QByteArray::number(line) + ".html\">x</a></p>\n";
    text += "<p><bogus>bad</bogus></p>\n</body>\n</html>\n";
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, text);
    prg->iface->Flags3 |= interfaceclass::Flags3Bits::MESSAGE_WINDOW;
    window->updateView(0);
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    ASSERT_TRUE(waitFor([&] { return window->MessagePanelSPX->isVisible(); }, kStepMs));

    // Beside the Message Window every page shows its whole caption, and the
    // lists, the Links page's under its toolbar too, show several rows.
    QTabWidget *pages = window->ResultsPageControl;
    QTabBar *tabs = pages->tabBar();
    EXPECT_FALSE(pages->tabsClosable());
    for (const QSize size : {QSize(1600, 1000), QSize(1280, 800)}) {
        window->resize(size);
        QTest::qWait(300);
        // The Message Window as the user docks it: a quarter of the width.
        window->ResultsPanel->resizeDocks({window->MessagePanelSPX}, {window->ResultsPanel->width() / 4},
                                          Qt::Horizontal);
        QTest::qWait(100);
        for (int k = 0; k < tabs->count(); ++k) {
            if (!tabs->isTabVisible(k)) continue;
            const int icon = tabs->tabIcon(k).isNull() ? 0 : tabs->iconSize().width();
            const QWidget *button = tabs->tabButton(k, QTabBar::RightSide);
            const int room = tabs->tabRect(k).width() - (button ? button->width() : 0);
            EXPECT_GE(room, tabs->fontMetrics().horizontalAdvance(tabs->tabText(k)) + icon)
                << tabs->tabText(k).toStdString() << " at " << size.width() << "x" << size.height();
        }
        for (QWidget *sheet : {window->ErrorsSheet, window->LinksSheet}) {
            pages->setCurrentWidget(sheet);
            QTest::qWait(100);
            QTreeView *list = sheet == window->LinksSheet ? window->LinksListView : window->ResultsErrorsListView;
            const int row = list->fontMetrics().height() + 4;
            EXPECT_GE(list->viewport()->height(), 6 * row)
                << sheet->objectName().toStdString() << " at " << size.width() << "x" << size.height();
        }
    }

    // The error's message in the Message Window; validating again after a
    // line moved it, and after it is fixed, leaves only "---".
    QTreeView *errors = window->ResultsErrorsListView;
    auto *model = window->resultsWindow()->listModel(errors);
    auto showFirstError = [&] {
        pages->setCurrentWidget(window->ErrorsSheet);
        QApplication::processEvents();
        ASSERT_GE(model->rowCount(), 1);
        clickOnDisplay(errors->viewport(), errors->visualRect(model->index(0, 0)).center());
        ASSERT_TRUE(waitFor([&] { return window->ResultsMessageEdit->toPlainText().contains(QLatin1String("bogus")); },
                            kStepMs))
            << window->ResultsMessageEdit->toPlainText().toStdString();
    };
    auto validatedAgain = [&] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F6);
        return waitFor([&] { return window->ResultsMessageEdit->toPlainText().trimmed() == QLatin1String("---"); },
                       kStepMs);
    };
    showFirstError();
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("<!-- a -->"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(validatedAgain()) << window->ResultsMessageEdit->toPlainText().toStdString();
    showFirstError();
    ASSERT_TRUE(
        waitFor([&] { return edit->text(edit->lineFromOffset(edit->caretOffset())).contains(QLatin1String("bogus")); },
                kStepMs));
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(edit, QStringLiteral("ok"));
    EXPECT_TRUE(validatedAgain()) << window->ResultsMessageEdit->toPlainText().toStdString();
    EXPECT_TRUE(waitFor([&] { return model->rowCount() == 0; }, kStepMs));

    // The page control's one close button hides the whole Results window.
    auto *close = pages->findChild<QToolButton *>(QStringLiteral("ResultsPageControlCloseButton"));
    ASSERT_TRUE(close);
    clickOnDisplay(close, close->rect().center());
    EXPECT_TRUE(waitFor([&] { return !window->ResultsPanel->isVisible(); }, kStepMs));
    EXPECT_FALSE(prg->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW);
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

TEST_F(InWindow, DocumentTabsWrapIntoRowsWhenMultiLineAndScrollInOneRowWhenNot)
{
    ASSERT_TRUE(prg->iface->Flags5 & interfaceclass::Flags5Bits::MULTI_LINE_TABS) << "on by default";
    window->resize(900, 700);
    for (int k = 0; k < 14; ++k) {
        const QString page = dir.filePath(QStringLiteral("a-rather-long-document-name-%1.html").arg(k));
        writeFile(page, "<p>x</p>\n");
        open(page);
    }
    auto *tabs = qobject_cast<KyDocumentTabBar *>(window->LMDTabControl1);
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(waitFor([&] { return tabs->rowCount() > 1; }, kStepMs)) << tabs->rowCount();
    const int rows = tabs->rowCount();
    EXPECT_TRUE(waitFor([&] { return tabs->height() >= rows * tabs->tabArea(0).height(); }, kStepMs))
        << tabs->height() << " for " << rows << " rows";
    EXPECT_LE(tabs->width(), window->width());
    // Every tab shows whole, and a click on one in the last row chooses it.
    for (int k = 0; k < tabs->count(); ++k)
        EXPECT_TRUE(tabs->rect().contains(tabs->tabArea(k))) << k;
    int below = -1; // a tab of a lower row that is not the current one
    for (int k = 0; k < tabs->count() && below < 0; ++k)
        if (tabs->tabArea(k).top() > 0 && k != tabs->currentIndex()) below = k;
    ASSERT_GE(below, 0);
    clickOnDisplay(tabs, tabs->tabArea(below).center());
    EXPECT_TRUE(waitFor([&] { return tabs->currentIndex() == below; }, kStepMs));
    for (QToolButton *b : tabs->findChildren<QToolButton *>())
        EXPECT_FALSE(b->isVisible());

    // Off from the View menu: one row that scrolls.
    window->action("ViewMultiLineTabs")->trigger();
    EXPECT_FALSE(prg->iface->Flags5 & interfaceclass::Flags5Bits::MULTI_LINE_TABS);
    EXPECT_TRUE(
        waitFor([&] { return tabs->rowCount() == 1 && tabs->height() < rows * tabs->tabRect(0).height(); }, kStepMs));
    bool scrolls = false;
    for (QToolButton *b : tabs->findChildren<QToolButton *>())
        scrolls = scrolls || b->isVisible();
    EXPECT_TRUE(scrolls) << "no scroll buttons in one row";
    // And on again.
    window->action("ViewMultiLineTabs")->trigger();
    EXPECT_TRUE(waitFor([&] { return tabs->rowCount() == rows; }, kStepMs));
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

TEST_F(InWindow, TheBatchWindowComesToTheFrontFromTheMenuAndAfterItsDialogs)
{
    // The first look at an empty list offers what to do: not now.
    boxes.replace(std::make_shared<ExpectedBoxes>(
        std::map<QString, int>{{QStringLiteral("What would you like to do?"), IDCANCEL}}));
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));
    EXPECT_TRUE(batch->isWindow());
    // A window the main window owns, for the window manager, though no child of it: a job disables the main window.
    ASSERT_TRUE(batch->windowHandle());
    EXPECT_EQ(batch->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_EQ(batch->parentWidget(), nullptr);

    // The main window active, then the batch window chosen from the menu again: it has the keys.
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get()));
    window->action("ToolsBatchWizard")->trigger();
    EXPECT_TRUE(waitForActive(batch));

    // A dialog of the batch window closes: the batch window is the active one again.
    {
        QDialog dialog(batch);
        dialog.setWindowTitle(QStringLiteral("Quorvale: a dialog"));
        dialog.show();
        ASSERT_TRUE(waitForActive(&dialog));
        dialog.hide();
    }
    EXPECT_TRUE(waitForActive(batch));
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    delete batch;
    gBatchWizardForm = nullptr;
}

// A click in the main window leaves the batch window above it, and once the
// batch window is clicked its keys work: Ctrl+F adds files, F6 runs them.
TEST_F(InWindow, TheBatchWindowStaysAboveTheMainWindowAndKeepsItsKeys)
{
    const QStringList files{dir.filePath(QStringLiteral("a.html")), dir.filePath(QStringLiteral("b.css"))};
    writeFile(files[0],
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title></head><body><p>a</p></body></html>\n");
    writeFile(files[1], "p { color: red; }\n");
    boxes.replace(std::make_shared<ExpectedBoxes>(std::map<QString, int>{
        {QStringLiteral("What would you like to do?"), IDCANCEL},
        {QStringLiteral("Please confirm this job."), TBatchWizardForm::CONFIRM_START},
    }));
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) { return KyFileDialogAnswer{true, files, 1}; });
    DesktopOpens desktop; // the report the job opens at its end
    KyOutsideProgramsController::externalBrowserSource = [] { return QString(); };
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<TBatchWizardForm *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));
    auto above = [&] {
        const QList<WId> order = stackingOrder();
        return order.indexOf(batch->winId()) > order.indexOf(window->winId()) && order.contains(window->winId());
    };
    ASSERT_TRUE(waitFor(above, kStepMs)) << "the batch window opened behind the main window";

    // A click in the main window where the batch window does not cover it.
    const QRect covered = batch->frameGeometry();
    QPoint free;
    for (QWidget *w : {static_cast<QWidget *>(window->LMDEdit1), static_cast<QWidget *>(window->statusBar())})
        for (const QPoint at : {QPoint(8, 8), QPoint(w->width() - 8, w->height() / 2)})
            if (free.isNull() && w->isVisible() && !covered.contains(w->mapToGlobal(at))) free = w->mapToGlobal(at);
    ASSERT_FALSE(free.isNull()) << "the batch window covers the whole main window";
    clickOnDisplay(window.get(), window->mapFromGlobal(free));
    ASSERT_TRUE(waitForActive(window.get())) << "the click did not activate the main window";
    EXPECT_TRUE(above()) << "the batch window went behind the main window";
    EXPECT_TRUE(batch->isVisible());

    // A click in the batch window gives it the keys again, as the user goes on there.
    clickOnDisplay(batch->TargetListView, batch->TargetListView->rect().center());
    ASSERT_TRUE(waitForActive(batch));
    typeKeys({QStringLiteral("ctrl+f")});
    ASSERT_TRUE(waitFor([&] { return batch->targetList().size() == 2; }, kStepMs)) << "Ctrl+F added nothing";
    ASSERT_TRUE(waitFor([&] { return batch->action("FileStartProcessing")->isEnabled(); }, kStepMs));
    typeKeys({QStringLiteral("F6")});
    ASSERT_TRUE(waitForJobRun(batch)) << "F6 did not run the job to its end";
    EXPECT_TRUE(above());
    KyOutsideProgramsController::externalBrowserSource = nullptr;
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    delete batch;
    gBatchWizardForm = nullptr;
}

// Every box, answered as the map says (an unlisted box is also kept in seen).
class RecordedBoxes : public ExpectedBoxes {
public:
    using ExpectedBoxes::ExpectedBoxes;
    KyMessageAnswer present(const KyMessageDescription &box, QWidget *owner) override
    {
        all.push_back(box);
        return ExpectedBoxes::present(box, owner);
    }
    std::vector<KyMessageDescription> all;
};

QStringList progressLines(TBatchWizardForm *batch)
{
    QStringList out;
    KyEditDocument *d = batch->BatchProgressEditDocument;
    for (int64_t i = 0; i < d->lineCount(); ++i)
        out << d->lineText(i);
    return out;
}

// A job on a slow server, run from the batch window while the main window is
// disabled as in every run: its toolbar's Pause button pauses, F6 resumes,
// F7 asks and stops; the progress view scrolls; the commands a job turns off
// stay off, keys included.
TEST_F(InWindow, TheBatchWindowPausesResumesAndStopsItsJobFromItsToolbarAndKeys)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.setHandler([](const qvtest::HttpRequest &) {
        qvtest::HttpRoute page = qvtest::HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>s</title>"
                                                       "</head><body><p>slow</p></body></html>\n");
        page.delayMs = 400;
        return std::optional<qvtest::HttpRoute>(page);
    });
    QByteArray listText;
    for (int i = 0; i < 80; ++i)
        listText += "URL : " + server.url(QStringLiteral("/slow%1.html").arg(i)).toUtf8() + "\n";
    const QString list = dir.filePath(QStringLiteral("slow.lst"));
    writeFile(list, listText);
    auto answers = std::make_shared<RecordedBoxes>(std::map<QString, int>{
        {QStringLiteral("What would you like to do?"), IDCANCEL},
        {QStringLiteral("Please confirm this job."), TBatchWizardForm::CONFIRM_START},
        {QStringLiteral("Are you sure you want to stop processing?"), IDYES},
        {QStringLiteral("Old file format detected."), IDOK}, // the list is in its line form
    });
    boxes.replace(answers);
    int fileDialogs = 0, optionDialogs = 0;
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) {
        ++fileDialogs;
        return KyFileDialogAnswer{true, {list}, 1};
    });
    TBatchWizardForm::dialogs().options = [&](TBatchWizardForm *, unsigned) { return ++optionDialogs, 0; };
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<TBatchWizardForm *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));

    // Ctrl+O opens the list, F6 starts it.
    typeKeys({QStringLiteral("ctrl+o")});
    ASSERT_TRUE(waitFor([&] { return batch->targetList().size() == 80; }, kStepMs)) << "Ctrl+O opened no list";
    ASSERT_TRUE(waitFor([&] { return batch->action("FileStartProcessing")->isEnabled(); }, kStepMs));
    typeKeys({QStringLiteral("F6")});
    ASSERT_TRUE(waitFor([&] { return batch->windowTitle().startsWith(QStringLiteral("Overall: ")); }, kStepMs))
        << "F6 started no job: " << batch->windowTitle().toStdString();
    ASSERT_TRUE(batch->isRunning());
    EXPECT_FALSE(window->isEnabled());
    ASSERT_TRUE(waitForActive(batch));

    // The commands the job turns off do nothing from their keys: adding
    // files, the options, the list's pages.
    fileDialogs = 0;
    typeKeys({QStringLiteral("ctrl+f"), QStringLiteral("F4"), QStringLiteral("ctrl+Tab"), QStringLiteral("ctrl+n")});
    waitFor([] { return false; }, 500);
    EXPECT_EQ(fileDialogs, 0);
    EXPECT_EQ(optionDialogs, 0);
    EXPECT_EQ(batch->BatchWizardPageControl->currentWidget(), batch->BatchProgressSheet);
    EXPECT_EQ(batch->targetList().size(), 80u);

    // The toolbar's Pause button, clicked.
    ASSERT_TRUE(waitFor([&] { return batch->StartButton->text() == QStringLiteral("Pause"); }, kStepMs));
    clickOnDisplay(batch->StartButton, batch->StartButton->rect().center());
    ASSERT_TRUE(waitFor(
        [&] {
            return !progressLines(batch).filter(QStringLiteral("thread paused")).isEmpty() &&
                   batch->windowTitle().endsWith(QStringLiteral(" (Paused)"));
        },
        kStepMs))
        << "no pause: " << batch->windowTitle().toStdString() << "\n"
        << progressLines(batch).join(u'\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return batch->StartButton->text() == QStringLiteral("Resume"); }, kStepMs));

    // The paused progress view scrolls back under the wheel, and stays there.
    KyEditView *view = batch->LMDBatchProgressEdit;
    const auto firstShown = [view] { return view->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE); };
    if (firstShown() > 0) {
        const long before = firstShown();
        const QPoint p = view->mapToGlobal(view->rect().center());
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("4")});
        EXPECT_TRUE(waitFor([&] { return firstShown() < before; }, kStepMs)) << "the wheel did not scroll the view";
    }

    // F6 resumes.
    ASSERT_TRUE(waitForActive(batch));
    typeKeys({QStringLiteral("F6")});
    ASSERT_TRUE(waitFor([&] { return progressLines(batch).contains(QStringLiteral("Resuming...")); }, kStepMs))
        << "F6 did not resume";
    EXPECT_TRUE(waitFor([&] { return !batch->windowTitle().endsWith(QStringLiteral(" (Paused)")); }, kStepMs));

    // F7 asks, and Yes stops the job.
    typeKeys({QStringLiteral("F7")});
    ASSERT_TRUE(waitFor(
        [&] {
            return progressLines(batch).contains(
                       QStringLiteral("*** Processing aborted due to problem or by user request. ***")) &&
                   !batch->isRunning();
        },
        kStepMs))
        << "F7 did not stop the job";
    ASSERT_FALSE(answers->all.empty());
    const auto stop = std::find_if(answers->all.begin(), answers->all.end(), [](const KyMessageDescription &b) {
        return b.instruction == QStringLiteral("Are you sure you want to stop processing?");
    });
    ASSERT_NE(stop, answers->all.end());
    EXPECT_EQ(stop->caption, QStringLiteral("Quorvale Vidar Ozidov: Stop Processing?"));
    EXPECT_LT(server.requestCount(), 80) << "the job ran to its end";
    EXPECT_TRUE(waitFor([&] { return window->isEnabled(); }, kStepMs));
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    TBatchWizardForm::dialogs() = TBatchWizardForm::defaultDialogs();
    delete batch;
    gBatchWizardForm = nullptr;
}

// The batch window's Add Files dialog is its own: cancelled, it hands the
// keys straight back to the batch window (the main window never has them in
// between), and F6 runs the batch window's list, never the main window's F6.
TEST_F(InWindow, F6AfterTheBatchWindowsAddFilesDialogIsCancelledRunsTheBatchList)
{
    const QString page = dir.filePath(QStringLiteral("a.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title></head><body><p>a</p></body></html>\n");
    const QString list = dir.filePath(QStringLiteral("one.lst"));
    writeFile(list, "File: " + page.toUtf8() + "\n");
    boxes.replace(std::make_shared<ExpectedBoxes>(std::map<QString, int>{
        {QStringLiteral("What would you like to do?"), IDCANCEL},
        {QStringLiteral("Please confirm this job."), TBatchWizardForm::CONFIRM_START},
        {QStringLiteral("Old file format detected."), IDOK}, // the list is in its line form
    }));
    DesktopOpens desktop; // the report the job opens at its end
    KyOutsideProgramsController::externalBrowserSource = [] { return QString(); };
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<TBatchWizardForm *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));
    ASSERT_EQ(batch->openFileAux(nullptr, list.toStdU16String().c_str(), TBatchWizardForm::OPEN_PATH),
              TBatchWizardForm::OPEN_OK);
    ASSERT_TRUE(waitFor([&] { return batch->action("FileStartProcessing")->isEnabled(); }, kStepMs));

    // Ctrl+F opens the real dialog; Escape cancels it (typed from inside its own loop).
    QPointer<QWidget> dialog;
    bool cancelled = false;
    QWidget *owner = nullptr;
    QList<QWindow *> keysAfter; // the windows with the keys once Escape was typed
    const auto watch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [&](QWindow *w) {
        if (cancelled) keysAfter << w;
    });
    // A dialog that stays open fails the journey instead of holding it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        while (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            open->reject();
    });
    guard.start(kStepMs);
    clickOnDisplay(batch->TargetListView, batch->TargetListView->rect().center());
    ASSERT_TRUE(waitForActive(batch));
    typeKeys({QStringLiteral("ctrl+f")});
    ASSERT_TRUE(waitFor(
        [&] {
            if (!cancelled) {
                QWidget *modal = QApplication::activeModalWidget();
                if (!modal || QApplication::activeWindow() != modal) return false;
                dialog = modal;
                owner = modal->parentWidget();
                cancelled = true;
                typeKeys({QStringLiteral("Escape")});
            }
            return !dialog || !dialog->isVisible();
        },
        kStepMs))
        << "no dialog came, or Escape did not close it";
    guard.stop();
    EXPECT_EQ(owner, batch);
    ASSERT_TRUE(waitForActive(batch));
    // Long enough for a window manager's late change of mind.
    waitFor([] { return false; }, 500);
    QObject::disconnect(watch);
    EXPECT_FALSE(keysAfter.contains(window->windowHandle())) << "the main window had the keys in between";
    typeKeys({QStringLiteral("F6")});
    const bool ran = waitForJobRun(batch);
    EXPECT_EQ(unexpectedBoxes(), QStringList{}); // the main window's F6 asks "Open a document now?"
    ASSERT_TRUE(ran) << "F6 did not run the batch window's list";
    EXPECT_EQ(batch->targetList().size(), 1u);
    KyOutsideProgramsController::externalBrowserSource = nullptr;
    delete batch;
    gBatchWizardForm = nullptr;
}

// Lists of older forms opened with the batch window's Open command (Ctrl+O)
// show their boxes in order: a version-6 list its old-format box and then
// one box for each starting-string option whose meaning changed (the window
// then holds the list's options); a list in the line form its old-format box,
// also before the box of a read that fails.
TEST_F(InWindow, OldListsOpenedFromTheBatchWindowShowTheirBoxesInOrder)
{
    const QString oldFormat = QStringLiteral("Quorvale: Old Format Target List | Read this before you save this target "
                                             "list! | An old format Vidar Ozidov target list was loaded."),
                  change = QStringLiteral("Quorvale: Important Option Change | An important change has been made. | "
                                          "This Vidar Ozidov target list uses the option to "),
                  lineForm = QStringLiteral("Quorvale: Old Format | Old file format detected. | This target list "
                                            "appears to be in an old Vidar Ozidov target list format.");
    const struct {
        const char *name;
        QByteArray text;
        QStringList boxes; // caption | instruction | the text's beginning
        int targets;
        QString exclude, caseless; // the window's list options after it (when the list was read)
    } cases[] = {
        {"version 6 with both options",
         "<PMQBATCHWIZARDTARGETLIST>\nVERSION=6\n<OPTIONS>\nEXCLUDEBEGINSTRINGS=/srv/old\nCIBEGINSTRINGS=/srv/Mixed\n"
         "</OPTIONS>\n<TARGET>\nTARGET=/srv/site/index.html\nFLAGS=17\n</TARGET>\n</PMQBATCHWIZARDTARGETLIST>\n",
         {oldFormat, change + QStringLiteral("exclude certain targets based on starting strings."),
          change + QStringLiteral("use case insensitive compares on certain targets based on starting strings.")},
         1,
         QStringLiteral("/srv/old"),
         QStringLiteral("/srv/Mixed")},
        {"line form with a line it cannot read",
         "File: /srv/site/index.html\nno separator here\n",
         {lineForm, QStringLiteral("Quorvale: Cannot Open Target List | Can't open the target list. | An error "
                                   "occurred trying to open the target list")},
         0,
         {},
         {}},
    };
    // The first look at an empty list may offer what to do: not now.  Every other box is kept in order.
    boxes.replace(std::make_shared<ExpectedBoxes>(
        std::map<QString, int>{{QStringLiteral("What would you like to do?"), IDCANCEL}}));
    const QString list = dir.filePath(QStringLiteral("old.lst"));
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) { return KyFileDialogAnswer{true, {list}, 1}; });
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<TBatchWizardForm *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));
    std::vector<KyMessageDescription> &seen = boxes.answers->seen;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(list, c.text);
        seen.clear();
        QTest::keyClick(batch, Qt::Key_O, Qt::ControlModifier); // the boxes come before the key returns
        QStringList shown;
        for (const KyMessageDescription &b : seen)
            shown << b.caption + QStringLiteral(" | ") + b.instruction + QStringLiteral(" | ") + b.text;
        ASSERT_EQ(shown.size(), c.boxes.size()) << shown.join(u'\n').toStdString();
        for (qsizetype i = 0; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i].startsWith(c.boxes[i])) << i << ": " << shown[i].toStdString();
        EXPECT_EQ(batch->targetList().size(), uint64_t(c.targets));
        if (c.targets == 0) continue;
        ASSERT_TRUE(BatchWizClass::batch2);
        EXPECT_EQ(toQString(BatchWizClass::batch2->getString(batchwizclass2::STR_EXCLUDE)), c.exclude);
        EXPECT_EQ(toQString(BatchWizClass::batch2->getString(batchwizclass2::STR_CI_TARGETS)), c.caseless);
    }
    delete batch;
    gBatchWizardForm = nullptr;
}

TEST_F(InWindow, APagesLinksAreCheckedAndTheBrokenOneShowsItsStatus)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    server.route("/one.html", qvtest::HttpRoute::ok("<p>one</p>"));
    server.route("/two.css", qvtest::HttpRoute::ok("p { color: red; }", "text/css"));
    server.route("/gone.html", qvtest::HttpRoute::withStatus(404));
    const QString page = dir.filePath(QStringLiteral("links.html"));
    writeFile(page,
              "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>links</title>\n<link rel=\"stylesheet\" href=\"" +
                  server.url(QStringLiteral("/two.css")).toUtf8() + "\"></head>\n<body>\n<p><a href=\"" +
                  server.url(QStringLiteral("/one.html")).toUtf8() + "\">one</a>\n<a href=\"" +
                  server.url(QStringLiteral("/gone.html")).toUtf8() + "\">gone</a></p>\n</body>\n</html>\n");
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";

    // The Links tab by the mouse; the check has started by itself after the
    // validation (the default) and fills in the statuses as it goes.
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(window->ResultsPageControl->indexOf(window->LinksSheet)).center());
    ASSERT_EQ(window->ResultsPageControl->currentWidget(), window->LinksSheet);
    KyLinksModel *model = KyLinksPage::of(window->LinksListView)->model();
    auto statusOf = [&](const QString &path) {
        const QString url = server.url(path);
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->data(model->index(r, KyLinksModel::COL_ABSOLUTE_URL), Qt::DisplayRole).toString() == url)
                return model->data(model->index(r, KyLinksModel::COL_STATUS), Qt::DisplayRole).toString();
        return QString();
    };
    auto checked = [&] { return statusOf(QStringLiteral("/gone.html")).contains(QLatin1String("404")); };
    ASSERT_TRUE(waitFor(checked, kStepMs)) << statusOf(QStringLiteral("/gone.html")).toStdString();
    ASSERT_TRUE(waitFor([&] { return !window->LinksStopBtn->isEnabled(); }, kStepMs)) << "the check never ended";
    EXPECT_EQ(model->rowCount(), 3);
    for (const char *good : {"/one.html", "/two.css"}) {
        const QString status = statusOf(QLatin1String(good));
        EXPECT_TRUE(status.contains(QLatin1String("200"))) << good << ": " << status.toStdString();
    }
    EXPECT_GE(server.requestsFor("/gone.html").size(), 1);

    // With the Links page in front the status bar tells the links, and the
    // results' menu offers no message options.
    window->StatusBar_MainText->clear();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    EXPECT_TRUE(
        waitFor([&] { return window->StatusBar_MainText->text().contains(QLatin1String("total links.")); }, kStepMs))
        << window->StatusBar_MainText->text().toStdString();
    EXPECT_FALSE(window->StatusBar_MainText->text().contains(QLatin1String("error")));
    window->ResultsPopupMenu->popup(window->LinksListView->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return window->ResultsPopupMenu->isVisible(); }, kStepMs));
    EXPECT_FALSE(window->resultsPopup()->item("ResultsPopupMessageOptions")->isVisible());
    window->ResultsPopupMenu->close();
    window->ResultsPageControl->setCurrentWidget(window->MessagesSheet);
    window->ResultsPopupMenu->popup(window->ResultsListView->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return window->ResultsPopupMenu->isVisible(); }, kStepMs));
    EXPECT_TRUE(window->resultsPopup()->item("ResultsPopupMessageOptions")->isVisible());
    window->ResultsPopupMenu->close();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// What the user sees of one document's results: its messages (line, type,
// text; sorted), the counts of the results pages and the mark of every line.
struct SeenResults {
    QStringList messages;
    QList<int> counts;
    QList<int> marks;
    bool operator==(const SeenResults &o) const
    {
        return messages == o.messages && counts == o.counts && marks == o.marks;
    }
};

std::ostream &operator<<(std::ostream &os, const SeenResults &r)
{
    os << "messages:\n  " << r.messages.join(QStringLiteral("\n  ")).toStdString() << "\ncounts:";
    for (int c : r.counts)
        os << ' ' << c;
    os << "\nmarks:";
    for (int m : r.marks)
        os << ' ' << m;
    return os;
}

// The rows of the report's section of each document: "line text", by the section's heading.
std::map<QString, QStringList> reportRows(const QString &report)
{
    std::map<QString, QStringList> out;
    const QString html = QString::fromUtf8(readFile(report));
    const QRegularExpression heading(QStringLiteral("<h3 class=\"target\"><a [^>]*>([^<]*)</a></h3>"));
    const QRegularExpression row(QStringLiteral("<td class=\"locationcell\">(\\d*)(?::\\d+)?(?:&nbsp;)?</td>.*?"
                                                "<span class=\"msgdescription\">(.*?)</span>"));
    auto unescape = [](QString t) {
        return t.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&#39;"), QLatin1String("'"))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
    };
    QRegularExpressionMatchIterator it = heading.globalMatch(html);
    QList<QRegularExpressionMatch> heads;
    while (it.hasNext())
        heads << it.next();
    for (int k = 0; k < heads.size(); ++k) {
        const qsizetype from = heads[k].capturedEnd();
        const qsizetype to = k + 1 < heads.size() ? heads[k + 1].capturedStart() : html.size();
        QStringList rows;
        QRegularExpressionMatchIterator r = row.globalMatch(html.mid(from, to - from));
        while (r.hasNext()) {
            const QRegularExpressionMatch m = r.next();
            rows << m.captured(1) + QLatin1Char(' ') + unescape(m.captured(2));
        }
        rows.sort();
        out[unescape(heads[k].captured(1))] = rows;
    }
    return out;
}

// Two documents, one with an error typed in and not saved: Shift+F2 checks
// the current one and Alt+F2 both with the batch checker; each document then
// shows what F6 shows, and the report's rows are F6's messages.
TEST_F(InWindow, OpenDocumentsCheckedByTheBatchCheckerShowWhatF6Shows)
{
    const QString pageA = dir.filePath(QStringLiteral("a.html")), pageB = dir.filePath(QStringLiteral("b.html"));
    writeFile(pageA, "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>a</title></head>\n<body>\n<p><b>a</p>\n"
                     "<blink>x</blink><yyq>y</yyq>\n</body>\n</html>\n");
    writeFile(pageB, "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>b</title></head>\n<body>\n<p>b</p>\n"
                     "</body>\n</html>\n");
    const QString report = dir.filePath(QStringLiteral("docs.html"));
    prg->batchWiz->DefaultReportFileV210 = StrStore(report.toStdU16String().c_str());
    prg->batchWiz->Flags40 &= ~BatchWizClass::F40_MULTIPAGE;
    boxes.replace(std::make_shared<ExpectedBoxes>(
        std::map<QString, int>{{QStringLiteral("What would you like to do?"), IDCANCEL}}));
    DesktopOpens desktop; // the report, when the job opens it
    KyOutsideProgramsController::externalBrowserSource = [] { return QString(); };
    TBatchWizardForm::registerHooks();
    fileinfoclass *docA = open(pageA);
    fileinfoclass *docB = open(pageB);
    ASSERT_TRUE(docA && docB && docA != docB);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    // The error typed into b, not saved: the editor's text is what is checked.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClicks(edit, QStringLiteral("<zzq>"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(docB->editDocument->isModified());
    ASSERT_FALSE(readFile(pageB).contains("zzq"));

    auto seen = [&](fileinfoclass *doc) {
        SeenResults r;
        KyDocuments::update_msginfoarray(*doc);
        for (uint64_t i = 0; doc->messages && i < doc->messages->size(); ++i)
            if (const msginfoclass *m = doc->messages->at(i))
                r.messages << QStringLiteral("%1 %2 %3").arg(m->line).arg(m->type).arg(toQString(m->text));
        r.messages.sort();
        for (uint64_t i = 0; doc->messages && doc->messages->options && i < doc->messages->options->size(); ++i)
            r.counts << int((*doc->messages->options)[i]);
        for (int64_t line = 0; line < doc->editDocument->lineCount(); ++line)
            r.marks << doc->editDocument->lineMarkStyle(line);
        return r;
    };
    auto rowsOf = [](const SeenResults &r) {
        QStringList rows;
        for (const QString &m : r.messages) {
            const QStringList parts = m.split(QLatin1Char(' '));
            rows << (parts[0].toInt() > 0 ? parts[0] : QString()) + QLatin1Char(' ') +
                        parts.mid(2).join(QLatin1Char(' '));
        }
        rows.sort();
        return rows;
    };
    auto batch = [] { return dynamic_cast<TBatchWizardForm *>(gBatchWizardForm); };
    // A batch run by a shortcut of the editor, until its results are back in the documents.
    auto runBatch = [&](Qt::KeyboardModifier modifier, std::vector<fileinfoclass *> docs) {
        std::vector<int64_t> before;
        for (fileinfoclass *d : docs)
            before.push_back(d->resultHandle);
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window.get()));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F2, modifier);
        ASSERT_TRUE(waitFor([&] { return batch() != nullptr; }, kStepMs)) << "no batch window";
        for (size_t k = 0; k < docs.size(); ++k)
            ASSERT_TRUE(
                waitFor([&] { return docs[k]->resultHandle >= 0 && docs[k]->resultHandle != before[k]; }, kStepMs))
                << "document " << k << " got no result:\n"
                << batch()->BatchProgressEditDocument->text().toStdString();
        ASSERT_TRUE(waitFor([&] { return !batch()->isRunning(); }, kStepMs)) << "the job did not end";
        EXPECT_TRUE(window->isEnabled());
    };
    auto f6 = [&](fileinfoclass *doc) {
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window.get()));
        const int64_t before = doc->resultHandle;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F6);
        ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0 && doc->resultHandle != before; }, kStepMs))
            << "F6 did not validate";
    };

    // Shift+F2: the current document only.
    runBatch(Qt::ShiftModifier, {docB});
    EXPECT_LT(docA->resultHandle, 0) << "the other document was checked too";
    const SeenResults byShiftF2 = seen(docB);
    EXPECT_FALSE(byShiftF2.messages.filter(QStringLiteral("zzq")).isEmpty()) << byShiftF2;
    std::map<QString, QStringList> rows = reportRows(report);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, pageB);
    f6(docB);
    const SeenResults b = seen(docB);
    EXPECT_EQ(byShiftF2, b);
    EXPECT_EQ(rows.begin()->second, rowsOf(b));

    // Alt+F2: both, in their order.
    runBatch(Qt::AltModifier, {docA, docB});
    const SeenResults bByAltF2 = seen(docB);
    EXPECT_EQ(bByAltF2, b);
    window->selectTab(window->getCurrentTabControl(), docA, 0, nullptr);
    ASSERT_EQ(window->getActiveFileInfoClassPtr(), docA);
    QApplication::processEvents();
    const SeenResults aByAltF2 = seen(docA);
    rows = reportRows(report);
    ASSERT_EQ(rows.size(), 2u);
    f6(docA);
    const SeenResults a = seen(docA);
    EXPECT_EQ(aByAltF2, a);
    EXPECT_FALSE(a.messages.isEmpty());
    EXPECT_EQ(rows[pageA], rowsOf(a));
    EXPECT_EQ(rows[pageB], rowsOf(b));
    const QString log = batch()->BatchProgressEditDocument->text();
    EXPECT_TRUE(log.contains(QStringLiteral("2 initial targets to process."))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Validating: \"") + pageA)) << log.toStdString();
    KyOutsideProgramsController::externalBrowserSource = nullptr;
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    delete batch();
    gBatchWizardForm = nullptr;
}

TEST_F(InWindow, TheBatchWindowRunsThreeFilesAndOpensItsReport)
{
    const QStringList files{dir.filePath(QStringLiteral("a.html")), dir.filePath(QStringLiteral("b.html")),
                            dir.filePath(QStringLiteral("c.css"))};
    writeFile(files[0],
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title></head><body><p>a</p></body></html>\n");
    writeFile(files[1], "<!DOCTYPE html>\n<html lang=\"en\"><head><title>b</title></head><body><p><b>b</p>"
                        "<blink>x</blink></body></html>\n");
    writeFile(files[2], "p { color: red; }\n");
    auto expected = std::make_shared<ExpectedBoxes>(std::map<QString, int>{
        // The first look at an empty list may offer what to do: not now.
        {QStringLiteral("What would you like to do?"), IDCANCEL},
        {QStringLiteral("Please confirm this job."), TBatchWizardForm::CONFIRM_START},
    });
    boxes.replace(expected);
    DesktopOpens desktop;
    KyOutsideProgramsController::externalBrowserSource = [] { return QString(); };
    TQVLMWForm::setFileDialogAnswerer([&](const KyFileDialogRequest &) { return KyFileDialogAnswer{true, files, 1}; });
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<TBatchWizardForm *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    ASSERT_TRUE(waitForActive(batch));

    // Ctrl+F adds the three files, F6 starts the job (confirmed).
    QTest::keyClick(batch, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return batch->targetList().size() == 3; }, kStepMs));
    // The window's idle pass enables Start for a list with targets, as a user sees it.
    ASSERT_TRUE(waitFor([&] { return batch->action("FileStartProcessing")->isEnabled(); }, kStepMs));
    QTest::keyClick(batch, Qt::Key_F6);
    ASSERT_TRUE(waitForJobRun(batch)) << "F6 did not run the job to its end";
    EXPECT_EQ(batch->BatchProgressBar->value(), batch->BatchProgressBar->maximum());
    // Each file has its results in the list.
    QAbstractItemModel *m = batch->model();
    ASSERT_EQ(m->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_FALSE(m->index(r, TBatchTargetModel::COL_RESULTS).data().toString().isEmpty()) << r;

    // Ctrl+R opens the report, which names all three.
    const QString report = QString::fromUtf16(reports_GetLastReportFilename().c_str());
    ASSERT_TRUE(QFileInfo(report).isFile()) << report.toStdString();
    desktop.urls.clear();
    QTest::keyClick(batch, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return !desktop.urls.isEmpty(); }, kStepMs)) << "Ctrl+R opened nothing";
    EXPECT_EQ(desktop.urls.first(), QUrl::fromLocalFile(report));
    const QByteArray text = readFile(report);
    for (const char *name : {"a.html", "b.html", "c.css"})
        EXPECT_TRUE(text.contains(name)) << name;

    // With BROWSER set the report opens there, as Alt+F8 opens a page.
    const QString browser = dir.filePath(QStringLiteral("browser.sh")), opened = dir.filePath(QStringLiteral("opened"));
    writeFile(browser, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" " + opened.toUtf8() + "\n");
    QFile::setPermissions(browser, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    KyOutsideProgramsController::externalBrowserSource = [&] { return browser; };
    desktop.urls.clear();
    QTest::keyClick(batch, Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(opened); }, kStepMs)) << "BROWSER was not started";
    EXPECT_EQ(QString::fromUtf8(readFile(opened)), report);
    EXPECT_TRUE(desktop.urls.isEmpty());
    KyOutsideProgramsController::externalBrowserSource = nullptr;
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    delete batch;
    gBatchWizardForm = nullptr;
}

// A right-click in an empty document greys the context menu's bookmark and
// fold items and leaves the Edit menu's submenus as they were; a click from
// one view of the split view into the other selects its document again, so a
// change on disk is noticed there and then.
TEST_F(InWindow, TheContextMenuAndTheFocusFollowTheViewClicked)
{
    const QString empty = dir.filePath(QStringLiteral("empty.html"));
    writeFile(empty, "");
    open(empty);
    QWidget *first = window->LMDEdit1->viewport();
    const QPoint at = first->mapToGlobal(first->rect().center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    auto *popup = window->findChild<QMenu *>(QStringLiteral("EditorPopupMenu"));
    ASSERT_TRUE(popup);
    ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }, kStepMs)) << "no context menu";
    for (const char *name : {"EditorPopupToggleBookmark", "EditorPopupGotoBookmark", "EditorPopupFoldSubmenu"})
        EXPECT_FALSE(popup->findChild<QAction *>(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(popup->findChild<QAction *>(QStringLiteral("EditorPopupInsert"))->isEnabled());
    typeKeys({QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return !popup->isVisible(); }, kStepMs));
    for (const char *name : {"EditToggleBookmark", "EditGotoBookmark"})
        EXPECT_TRUE(window->findChild<QMenu *>(QLatin1String(name))->menuAction()->isEnabled()) << name;

    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<p>one</p>\n");
    fileinfoclass *doc = open(page);
    if (!window->LMDEdit2->isVisible()) window->controllers().view().ViewSplitViewClick();
    ASSERT_TRUE(
        waitFor([&] { return window->LMDEdit2->isVisible() && window->LMDEdit2->viewport()->height() > 40; }, kStepMs));
    QApplication::processEvents();
    clickOnDisplay(window->LMDEdit2->viewport(), window->LMDEdit2->viewport()->rect().center());
    ASSERT_TRUE(waitFor([&] { return window->lastEditView() == window->LMDEdit2; }, kStepMs));
    // The page changes on disk while the second view has the keys.
    writeFile(page, "<p>two</p>\n");
    QFile changed(page);
    ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
    ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    changed.close();
    doc->lastFileCheckTick = 0;
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO}));
    clickOnDisplay(window->LMDEdit1->viewport(), window->LMDEdit1->viewport()->rect().center());
    ASSERT_TRUE(waitFor([&] { return window->lastEditView() == window->LMDEdit1; }, kStepMs));
    EXPECT_TRUE(waitFor(
        [&] {
            for (const KyMessageDescription &b : boxes.answers->seen)
                if (b.instruction == QStringLiteral("Reload document?")) return true;
            return false;
        },
        kStepMs))
        << "the change on disk went unnoticed";
}

// Open documents that are not HTML, each with something wrong in it: Alt+F2
// checks the style sheet, the script and the JSON document (the checkable
// kinds), Shift+F2 the plain-text one; each is checked as F6 checks it, never
// as HTML, and each document's results are what F6 then shows.
TEST_F(InWindow, OpenDocumentsOfEveryKindAreCheckedByTheBatchCheckerAsF6ChecksThem)
{
    struct Kind {
        const char *file;
        QByteArray text;
        bool checkable; // on the Alt+F2 road
    };
    const Kind kinds[] = {
        {"style.css", "p { colr: red; }\nbody { margin: 0 }\n", true},
        {"script.js", "function f( {\n  return 1;\n}\n", true},
        {"data.json", "{\"a\": 1,\n \"b\": [1, 2,]\n}\n", true},
        {"notes.txt", "<p>not markup\nplain words\n", false},
    };
    const QString report = dir.filePath(QStringLiteral("kinds.html"));
    prg->batchWiz->DefaultReportFileV210 = StrStore(report.toStdU16String().c_str());
    prg->batchWiz->Flags40 &= ~BatchWizClass::F40_MULTIPAGE;
    boxes.replace(std::make_shared<ExpectedBoxes>(
        std::map<QString, int>{{QStringLiteral("What would you like to do?"), IDCANCEL}}));
    DesktopOpens desktop;
    KyOutsideProgramsController::externalBrowserSource = [] { return QString(); };
    TBatchWizardForm::registerHooks();
    std::vector<fileinfoclass *> docs;
    for (const Kind &k : kinds) {
        const QString path = dir.filePath(QLatin1String(k.file));
        writeFile(path, k.text);
        docs.push_back(open(path));
        ASSERT_TRUE(docs.back()) << k.file;
    }
    auto messagesOf = [](fileinfoclass *doc) {
        QStringList out;
        KyDocuments::update_msginfoarray(*doc);
        for (uint64_t i = 0; doc->messages && i < doc->messages->size(); ++i)
            if (const msginfoclass *m = doc->messages->at(i))
                out << QStringLiteral("%1 %2 %3").arg(m->line).arg(m->type).arg(toQString(m->text));
        out.sort();
        return out;
    };
    auto batch = [] { return dynamic_cast<TBatchWizardForm *>(gBatchWizardForm); };
    KyEditView *edit = window->LMDEdit1;
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get()));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F2, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return batch() != nullptr; }, kStepMs)) << "no batch window";
    for (size_t k = 0; k < docs.size(); ++k)
        if (kinds[k].checkable)
            ASSERT_TRUE(waitFor([&] { return docs[k]->resultHandle >= 0; }, kStepMs))
                << kinds[k].file << " got no result:\n"
                << batch()->BatchProgressEditDocument->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return !batch()->isRunning(); }, kStepMs)) << "the job did not end";
    EXPECT_LT(docs[3]->resultHandle, 0) << "a plain-text document is not one Alt+F2 checks";
    const QString log = batch()->BatchProgressEditDocument->text();
    EXPECT_TRUE(log.contains(QStringLiteral("3 initial targets to process."))) << log.toStdString();
    // Shift+F2 checks the current document whatever its kind.
    window->selectTab(window->getCurrentTabControl(), docs[3], 0, nullptr);
    ASSERT_EQ(window->getActiveFileInfoClassPtr(), docs[3]);
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get()));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F2, Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return docs[3]->resultHandle >= 0; }, kStepMs))
        << "the text document got no result:\n"
        << batch()->BatchProgressEditDocument->text().toStdString();
    ASSERT_TRUE(waitFor([&] { return !batch()->isRunning(); }, kStepMs)) << "the job did not end";
    for (size_t k = 0; k < docs.size(); ++k) {
        SCOPED_TRACE(kinds[k].file);
        const QStringList byBatch = messagesOf(docs[k]);
        EXPECT_TRUE(byBatch.filter(QStringLiteral("DOCTYPE"), Qt::CaseInsensitive).isEmpty())
            << "checked as HTML:\n"
            << byBatch.join(QLatin1Char('\n')).toStdString();
        window->selectTab(window->getCurrentTabControl(), docs[k], 0, nullptr);
        ASSERT_EQ(window->getActiveFileInfoClassPtr(), docs[k]);
        window->activateWindow();
        ASSERT_TRUE(waitForActive(window.get()));
        const int64_t before = docs[k]->resultHandle;
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F6);
        ASSERT_TRUE(waitFor([&] { return docs[k]->resultHandle >= 0 && docs[k]->resultHandle != before; }, kStepMs))
            << "F6 did not validate";
        EXPECT_EQ(byBatch.join(QLatin1Char('\n')).toStdString(),
                  messagesOf(docs[k]).join(QLatin1Char('\n')).toStdString());
    }
    // The JSON and style sheet mistakes are found at all.
    EXPECT_FALSE(messagesOf(docs[0]).isEmpty());
    EXPECT_FALSE(messagesOf(docs[2]).isEmpty());
    KyOutsideProgramsController::externalBrowserSource = nullptr;
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
    delete batch();
    gBatchWizardForm = nullptr;
}

// The editor toolbar's Indent button indents the selected lines, and the
// main toolbar's Find in All Open Documents button walks the documents from
// the first to the match; F3 past the last match ends the walk with its box
// and brings back the document it started from.
TEST_F(InWindow, TheToolbarButtonsIndentTheSelectionAndFindInEveryOpenDocument)
{
    const QString plain = dir.filePath(QStringLiteral("plain.html"));
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(plain, "<p>one</p>\n");
    writeFile(page, "<p>a needle</p>\n<p>two</p>\n");
    fileinfoclass *first = open(plain);
    fileinfoclass *second = open(page);
    ASSERT_TRUE(first && second);
    program->iface->TipFlags2 &= ~interfaceclass::TipFlags2Bits::FIND_IN_ALL;
    // An earlier journey may have left the toolbars closed in the settings.
    program->iface->Flags40 |= interfaceclass::Flags40Bits::MAIN_TOOLBAR;
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::EDITOR_TOOLBAR;
    window->updateView(0);
    auto button = [&](const char *name) -> QWidget * {
        for (QToolBar *bar : window->findChildren<QToolBar *>())
            if (QWidget *w = bar->widgetForAction(window->action(name)); w && w->isVisible()) return w;
        return nullptr;
    };

    KyEditView *edit = window->LMDEdit1;
    edit->selectAll();
    QWidget *indent = button("IndentBtn");
    ASSERT_TRUE(indent) << "no Indent button on a shown toolbar";
    clickOnDisplay(indent, indent->rect().center());
    ASSERT_TRUE(waitFor(
        [&] { return edit->text(0).startsWith(QLatin1Char(' ')) || edit->text(0).startsWith(QLatin1Char('\t')); },
        kStepMs))
        << edit->text().toStdString();
    EXPECT_NE(edit->text(1).trimmed(), edit->text(1)) << "the second selected line was left";

    KySearch::dialogAnswerer = [](KySearch::KySearchDialog &d) {
        d.searchCombo->setCurrentText(QStringLiteral("needle"));
        d.findButton->click();
        return int(QDialog::Accepted);
    };
    boxes.replace(std::make_shared<KyScriptedAnswers>(std::vector<int>{IDNO}));
    QWidget *findAll = button("SearchFindAllOpenBtn");
    ASSERT_TRUE(findAll) << "no Find in All Open Documents button on a shown toolbar";
    clickOnDisplay(findAll, findAll->rect().center());
    const bool found = waitFor(
        [&] {
            return window->getActiveFileInfoClassPtr() == second && edit->selectedText() == QStringLiteral("needle");
        },
        kStepMs);
    KySearch::dialogAnswerer = {};
    ASSERT_TRUE(found) << "the walk did not reach the match";
    EXPECT_EQ(first->findCount, 0);

    typeKeys({QStringLiteral("F3")});
    ASSERT_TRUE(waitFor(
        [&] {
            for (const KyMessageDescription &b : boxes.answers->seen)
                if (b.caption == QStringLiteral("Quorvale: Find in All")) return true;
            return false;
        },
        kStepMs))
        << unexpectedBoxes().join(u'\n').toStdString();
    EXPECT_EQ(window->getActiveFileInfoClassPtr(), second);
}

// With the Line page in front the Message Window follows the caret: the
// error's message moves with its line when lines are typed above it, the
// line it left says it has none, and once fixed and validated again the
// message is gone.
TEST_F(InWindow, TheMessageWindowFollowsTheCaretLineAfterLinesAreTypedAboveAnError)
{
    QByteArray text = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>p</title></head>\n<body>\n";
    for (int line = 5; line < 12; ++line)
        text += "<p>line " + QByteArray::number(line) + "</p>\n";
    text += "<p><bogus>bad</bogus></p>\n</body>\n</html>"; // the error on line 12 of 14
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, text);
    prg->iface->Flags3 |= interfaceclass::Flags3Bits::MESSAGE_WINDOW;
    prg->iface->Flags4 |= interfaceclass::Flags4Bits::TAB_LINE;
    window->updateView(0);
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    ASSERT_TRUE(waitFor([&] { return window->MessagePanelSPX->isVisible(); }, kStepMs));
    window->ResultsPageControl->setCurrentWidget(window->LineSheet);
    QApplication::processEvents();
    auto shown = [&] { return window->ResultsMessageEdit->toPlainText(); };
    auto caretLine = [&] { return edit->lineFromOffset(edit->caretOffset()) + 1; };
    // Ctrl+End and a few Up keys put the caret on a line counted from the end.
    auto toLineFromEnd = [&](int up) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        for (int k = 0; k < up; ++k)
            QTest::keyClick(edit, Qt::Key_Up);
    };

    toLineFromEnd(2);
    ASSERT_EQ(caretLine(), 12);
    EXPECT_TRUE(waitFor([&] { return shown().contains(QLatin1String("bogus")); }, kStepMs)) << shown().toStdString();

    // Two lines typed at the top: the error is on line 14 now.
    QTest::keyClick(edit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(edit, QStringLiteral("<!-- a -->"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClicks(edit, QStringLiteral("<!-- b -->"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return shown().contains(QLatin1String("No messages for this line.")); }, kStepMs))
        << shown().toStdString();
    toLineFromEnd(3);
    ASSERT_EQ(caretLine(), 13);
    EXPECT_TRUE(waitFor([&] { return shown().contains(QLatin1String("No messages for this line.")); }, kStepMs))
        << "the line the error left: " << shown().toStdString();
    toLineFromEnd(2);
    ASSERT_EQ(caretLine(), 14);
    EXPECT_TRUE(waitFor([&] { return shown().contains(QLatin1String("bogus")); }, kStepMs))
        << "the error's new line: " << shown().toStdString();
    auto *rows = window->resultsWindow()->listModel(window->ResultsLineListView);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->rowCount(), 1);

    // Fixed and validated again: the line has no message.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClicks(edit, QStringLiteral("<p>ok</p>"));
    ASSERT_TRUE(shown().contains(QLatin1String("bogus"))) << "the stale message until validated";
    QTest::keyClick(edit, Qt::Key_F6);
    EXPECT_TRUE(waitFor(
        [&] {
            return doc->resultHandle >= 0 && shown() == QLatin1String("No messages for this line.\n---") &&
                   window->ResultsPageControl->currentWidget() == window->LineSheet;
        },
        kStepMs))
        << shown().toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// Minimised and restored by the window manager, the window keeps the results
// page and the messages the user had: the restore is no fresh show.
TEST_F(InWindow, ARestoredWindowKeepsTheResultsTheUserHad)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    ASSERT_TRUE(QFile::copy(qvFixture(QStringLiteral("engine/messages.html")), page));
    fileinfoclass *doc = open(page);
    window->LMDEdit1->setFocus();
    QTest::keyClick(window->LMDEdit1, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    window->ResultsPageControl->setCurrentWidget(window->ErrorsSheet);
    ASSERT_TRUE(waitFor([&] { return window->ResultsErrorsListView->isVisible(); }, kStepMs));
    window->showMinimized();
    ASSERT_TRUE(
        waitFor([&] { return !window->isActiveWindow() && (window->windowState() & Qt::WindowMinimized); }, kStepMs));
    window->showNormal();
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get())) << "not restored";
    EXPECT_EQ(window->ResultsPageControl->currentWidget(), window->ErrorsSheet);
    window->ResultsPageControl->setCurrentWidget(window->MessagesSheet);
    EXPECT_TRUE(window->ResultsListView->isVisible()) << "the messages went behind the prompt";
    EXPECT_FALSE(window->MessagesPanel->isVisible());
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The user clicks the Scratch page, types into a scratch pad and presses F7:
// the check stops at the word typed there, not in the document.
TEST_F(InWindow, F7ChecksTheScratchPadTheUserTypesIn)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<p>a documnt</p>\n");
    f.close();
    open(page);
    // The one-in-five spelling tip would wait for the user: it loses its draw.
    window->controllers().spell().tipRandom = [] { return 0; };
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    clickOnDisplay(tabs, tabs->tabRect(window->ResultsPageControl->indexOf(window->ScratchSheet)).center());
    ASSERT_TRUE(waitFor([&] { return window->LMDScratchPad1Edit->isVisible(); }, kStepMs));
    KyEditView *pad = window->LMDScratchPad1Edit;
    clickOnDisplay(pad->viewport(), QPoint(30, 10));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == pad; }, kStepMs)) << "the pad took no focus";
    QTest::keyClicks(pad, QStringLiteral("a scrtch pad"));
    QStringList stops;
    KySpellDialogRun::answerer = [&stops](TKySpellDialog &d) {
        stops << toQString(d.stopWord);
        return TKySpellDialog::Cancel;
    };
    boxes.replace(
        std::make_shared<ExpectedBoxes>(std::map<QString, int>{{QStringLiteral("Spell check canceled."), IDOK}}));
    QTest::keyClick(pad, Qt::Key_F7);
    KySpellDialogRun::answerer = nullptr;
    EXPECT_EQ(stops, QStringList{QStringLiteral("scrtch")});
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// In File > Open the user types the name of a file not there yet: Open takes
// it, the program asks whether to create it, and Yes opens the new empty
// file while No leaves everything as it was.
TEST_F(InWindow, AFileNameTypedInTheOpenDialogIsCreatedWhenTheUserSaysYes)
{
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer);
        const QString name = dir.filePath(QStringLiteral("newpage.html"));
        boxes.replace(std::make_shared<ExpectedBoxes>(
            std::map<QString, int>{{QStringLiteral("Can't open file. Create it?"), answer}}));
        bool openEnabled = false;
        // Dialogs that stay open (the file dialog, a box of its own) fail the
        // journey instead of holding it.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            while (auto *open = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                open->reject();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            auto *edit = d ? d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!edit || !edit->isVisible()) return;
            poll.stop();
            // Typed at once: a completion list opened between keys would take the Return.
            edit->setText(name);
            for (const QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text().remove(u'&') == QLatin1String("Open")) openEnabled = b->isEnabled();
            guard.start(kStepMs);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        poll.start(50);
        const int before = window->LMDTabControl1->count();
        window->action("FileOpen")->trigger();
        poll.stop();
        EXPECT_TRUE(openEnabled) << "Open stayed grey for the new name";
        EXPECT_EQ(QFileInfo::exists(name), answer == IDYES);
        if (answer == IDYES) {
            fileinfoclass *doc = window->getActiveFileInfoClassPtr();
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(toQString(doc->rawFileName), name);
        } else {
            EXPECT_EQ(window->LMDTabControl1->count(), before);
        }
        EXPECT_EQ(unexpectedBoxes(), QStringList{});
    }
}

// A window's place once the window manager has put it there (two polls alike).
QPoint settledPosition(Program &program, const QString &window)
{
    QPoint at;
    pollFor(
        [&] {
            const QPoint now = program.position(window);
            const bool settled = now == at && !now.isNull();
            at = now;
            return settled;
        },
        10000);
    return at;
}

// The start-up tips of each start begin with the tip after the one shown
// last, and the tips window opens where it was: the place is restored before
// the window manager frames it, so it does not climb a title bar each run.
TEST(Journey, EachStartsTipsFollowTheLastOneAndOpenWhereTheyWere)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home;
    const QString welcome = QStringLiteral("^Quorvale: Welcome!$"), tip = QStringLiteral("^Tip #");
    QStringList titles;
    std::vector<QPoint> places;
    // The first run shows the welcome only; the tips come from the second.
    for (int run = 0; run < 3; ++run) {
        Program program(home.path(), false);
        ASSERT_TRUE(program.start({}));
        ASSERT_FALSE(program.mainWindow(QStringLiteral("Untitled")).isEmpty());
        ASSERT_TRUE(pollFor([&] { return !visibleWindows(welcome).isEmpty(); }, kStartMs)) << "no welcome box";
        program.keys(visibleWindows(welcome).first(), {QStringLiteral("Escape")});
        ASSERT_TRUE(pollFor([&] { return visibleWindows(welcome).isEmpty(); }, kStepMs));
        if (run > 0) {
            ASSERT_TRUE(pollFor([&] { return !visibleWindows(tip).isEmpty(); }, kStepMs)) << "no tips, run " << run;
            const QString window = visibleWindows(tip).first();
            places.push_back(settledPosition(program, window));
            titles << xdotool({QStringLiteral("getwindowname"), window});
            program.keys(window, {QStringLiteral("Escape")});
            ASSERT_TRUE(pollFor([&] { return visibleWindows(tip).isEmpty(); }, kStepMs));
        }
        EXPECT_EQ(program.quit(), 0);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Tip #1 of 42"), QStringLiteral("Tip #2 of 42")}));
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1], places[0]);
}

// The batch window opens where it was at the last run's end, not a title bar
// higher each run (its place is restored before its first show).
TEST(Journey, TheBatchWindowOpensWhereItWasLastRun)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home;
    const QString batch = QStringLiteral("^Vidar Ozidov - Quorvale$");
    std::vector<QPoint> seen;
    for (int run = 0; run < 3; ++run) {
        Program program(home.path());
        ASSERT_TRUE(program.start({QStringLiteral("-b")}));
        ASSERT_TRUE(pollFor([&] { return !visibleWindows(batch).isEmpty(); }, kStartMs)) << "no batch window";
        const QString window = visibleWindows(batch).first();
        seen.push_back(settledPosition(program, window));
        EXPECT_EQ(program.quit(), 0);
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
}

// Sorting the lines of a file with bare line feeds, from the editor's popup
// menu, keeps its line feeds and the closing break at the end, on screen and
// in the saved file.
TEST_F(InWindow, SortedLinesKeepTheDocumentsLineBreaks)
{
    const QString list = dir.filePath(QStringLiteral("list.txt"));
    writeFile(list, "pear\napple\nFig\n");
    open(list);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    // Select All is offered once an idle pass has seen the document.
    ASSERT_TRUE(waitFor([&] { return window->action("EditSelectAll")->isEnabled(); }, kStepMs));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return edit->hasSelection(); }, kStepMs)) << "Ctrl+A selected nothing";
    QAction *sort = window->action("EditPopupSortLinesNoCaseAscending");
    ASSERT_TRUE(sort && sort->isEnabled());
    sort->trigger();
    EXPECT_EQ(edit->text(), QStringLiteral("apple\nFig\npear\n"));
    EXPECT_TRUE(window->StatusBar_MainText->text().contains(QLatin1String("3 lines sorted.")))
        << window->StatusBar_MainText->text().toStdString();
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return readFile(list) == "apple\nFig\npear\n"; }, kStepMs))
        << readFile(list).toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// A right-click on a toolbar opens the toolbars' popup, which holds the View
// menu's Inserters submenu: CSS chosen there builds and shows the CSS
// inserter from its file, and the submenu checks it when it opens again.
TEST_F(InWindow, TheToolbarsPopupShowsAnInserterFromItsInsertersSubmenu)
{
    const QString file = dir.filePath(QStringLiteral("cssinsertercfg.txt"));
    writeFile(file, "<pmqtaginserterconfiguration>\n"
                    "<tag menu=\"Colours\" caption=\"red\" inserttext=\"color: red;\"/>\n"
                    "</pmqtaginserterconfiguration>\n");
    InserterClass *css = InserterClass::at(KyInserters::inserters(), InserterClass::KIND_CSS,
                                           InserterClass::AT_BY_KIND);
    ASSERT_TRUE(css && css->toolbar);
    css->configFile = StrStore(file.toStdU16String().c_str());
    program->iface->TextInserterFlags = 0; // every inserter hidden: none but this one is built
    program->iface->Flags40 |= interfaceclass::Flags40Bits::MAIN_TOOLBAR;
    window->updateView(0);
    window->updateInserters(0);
    QToolBar *bar = window->MainToolbarSPX;
    ASSERT_TRUE(waitFor([&] { return bar->isVisible() && !css->toolbar->isVisible(); }, kStepMs));

    // The popup of a right-click on the toolbar, and its Inserters item.
    QString why;
    const auto openInserters = [&]() -> QMenu * {
        // The toolbar's handle: the toolbar itself, not one of its buttons.
        const QPoint p = bar->mapToGlobal(QPoint(3, bar->height() / 2));
        xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                 QStringLiteral("3")});
        QMenu *popup = nullptr;
        if (!waitFor([&] { return (popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                     kStepMs)) {
            why = QStringLiteral("no popup");
            return nullptr;
        }
        why = QStringLiteral("popup items:");
        for (QAction *a : popup->actions()) {
            why += QStringLiteral(" [") + a->text() + QLatin1Char(']');
            if (!a->menu() || a->menu()->objectName() != QLatin1String("ViewInserters")) continue;
            clickOnDisplay(popup, popup->actionGeometry(a).center());
            QMenu *sub = a->menu();
            if (waitFor([&] { return sub->isVisible(); }, kStepMs)) return sub;
            why += QStringLiteral(" (the submenu did not open)");
            return nullptr;
        }
        return nullptr;
    };
    QMenu *sub = openInserters();
    ASSERT_TRUE(sub) << why.toStdString();
    QAction *cssItem = window->action("ViewCSSInserter");
    ASSERT_TRUE(cssItem && sub->actions().contains(cssItem));
    EXPECT_FALSE(cssItem->isChecked());
    clickOnDisplay(sub, sub->actionGeometry(cssItem).center());
    ASSERT_TRUE(waitFor([&] { return css->toolbar->isVisible(); }, kStepMs)) << "the CSS inserter did not show";
    EXPECT_TRUE(program->iface->TextInserterFlags & uint32_t(InserterClass::KIND_CSS));
    bool colours = false;
    for (QToolButton *b : css->toolbar->findChildren<QToolButton *>())
        colours = colours || b->text() == QStringLiteral("Colours");
    EXPECT_TRUE(colours) << "the toolbar was not built from its file";
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }, kStepMs));

    sub = openInserters();
    ASSERT_TRUE(sub) << why.toStdString();
    EXPECT_TRUE(cssItem->isChecked());
    typeKeys({QStringLiteral("Escape"), QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }, kStepMs));
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The keys a user writes markup with: ">" types the end tag behind the
// caret, Ctrl+B encloses the selection, F4 repeats that on the selection it
// left, and "</" completes the innermost element still open.
TEST_F(InWindow, TheKeysTypeEndTagsEncloseTheSelectionRepeatItAndCloseTheOpenElement)
{
    const QString page = dir.filePath(QStringLiteral("keys.html"));
    writeFile(page, "<div>\n");
    ASSERT_TRUE(open(page));
    program->iface->Flags3 |= interfaceclass::Flags3Bits::AUTO_TYPE_END_TAGS;
    program->iface->Flags4 |= interfaceclass::Flags4Bits::AUTO_COMPLETE_END_TAGS;
    const QString b = program->iface->Flags3 & interfaceclass::Flags3Bits::STRONG_EM_KEYS ? QStringLiteral("strong")
                                                                                          : QStringLiteral("b");
    KyEditView *edit = window->LMDEdit1;
    clickOnDisplay(edit->viewport(), edit->viewport()->rect().center());
    ASSERT_TRUE(waitFor([&] { return window->lastEditView() == edit && edit->hasFocus(); }, kStepMs));
    const auto lineIs = [&](const QString &want) { return waitFor([&] { return edit->text(1) == want; }, kStepMs); };

    typeKeys({QStringLiteral("ctrl+End"), QStringLiteral("less"), QStringLiteral("p"), QStringLiteral("greater"),
              QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    ASSERT_TRUE(lineIs(QStringLiteral("<p>abc</p>"))) << edit->text().toStdString();
    typeKeys({QStringLiteral("shift+Left"), QStringLiteral("shift+Left"), QStringLiteral("shift+Left"),
              QStringLiteral("ctrl+b")});
    ASSERT_TRUE(lineIs(QStringLiteral("<p><%1>abc</%1></p>").arg(b))) << edit->text().toStdString();
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    typeKeys({QStringLiteral("F4")});
    ASSERT_TRUE(lineIs(QStringLiteral("<p><%1><%1>abc</%1></%1></p>").arg(b))) << edit->text().toStdString();
    typeKeys({QStringLiteral("End"), QStringLiteral("less"), QStringLiteral("slash")});
    ASSERT_TRUE(lineIs(QStringLiteral("<p><%1><%1>abc</%1></%1></p></div>").arg(b))) << edit->text().toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// Bookmark 3 set from the keyboard on one line, set again further down, and
// reached from the top with Ctrl+3: one bookmark, at the second place.
TEST_F(InWindow, ABookmarkIsSetMovedAndReachedFromTheKeyboard)
{
    const QString page = dir.filePath(QStringLiteral("lines.html"));
    writeFile(page, "one\ntwo\nthree\nfour\nfive\n");
    fileinfoclass *doc = open(page);
    ASSERT_TRUE(doc && doc->editDocument);
    KyEditView *edit = window->LMDEdit1;
    clickOnDisplay(edit->viewport(), edit->viewport()->rect().center());
    ASSERT_TRUE(waitFor([&] { return window->lastEditView() == edit && edit->hasFocus(); }, kStepMs));
    const auto bookmarkLine = [&] {
        const int64_t at = KyEditCommands::bookmarkOffset(doc->editDocument, 3);
        return at < 0 ? -1 : int(edit->lineFromOffset(at));
    };

    typeKeys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("ctrl+shift+3")});
    ASSERT_TRUE(waitFor([&] { return bookmarkLine() == 1; }, kStepMs)) << "Ctrl+Shift+3 set no bookmark";
    typeKeys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("ctrl+shift+3")});
    ASSERT_TRUE(waitFor([&] { return bookmarkLine() == 3; }, kStepMs)) << "the bookmark did not move";
    typeKeys({QStringLiteral("ctrl+Home"), QStringLiteral("ctrl+3")});
    EXPECT_TRUE(waitFor([&] { return edit->lineFromOffset(edit->caretOffset()) == 3; }, kStepMs))
        << "Ctrl+3 did not go to the bookmark";
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The Insert Time/Date submenu shows, each time it opens, what each item
// would insert now; the item clicked on the display inserts that text.
TEST_F(InWindow, TheTimeAndDateSubmenuShowsItsExamplesAndInsertsTheOneClicked)
{
    const QString page = dir.filePath(QStringLiteral("date.html"));
    writeFile(page, "");
    ASSERT_TRUE(open(page));
    KyEditView *edit = window->LMDEdit1;
    clickOnDisplay(edit->viewport(), edit->viewport()->rect().center());
    ASSERT_TRUE(waitFor([&] { return window->lastEditView() == edit && edit->hasFocus(); }, kStepMs));
    auto *menu = window->findChild<QMenu *>(QStringLiteral("TagsDateTime"));
    QAction *item = window->action("TagsDateTimeDate2");
    ASSERT_TRUE(menu && item);
    item->setText(QStringLiteral("Month/Day/Year"));
    menu->popup(edit->viewport()->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }, kStepMs));
    const QRegularExpression example(QStringLiteral("^\"(\\d{1,2}/\\d{1,2}/\\d{4})\" \t\\(Month/Day/Year\\)$"));
    const QRegularExpressionMatch m = example.match(item->text());
    ASSERT_TRUE(m.hasMatch()) << item->text().toStdString();
    clickOnDisplay(menu, menu->actionGeometry(item).center());
    EXPECT_TRUE(waitFor([&] { return edit->text() == m.captured(1); }, kStepMs)) << edit->text().toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// A results page brought to the front tells its own status line and, as the
// Single Click Focus option says, leaves the keys with its list or hands them
// to the editor.
TEST_F(InWindow, AResultsPageBroughtForwardTellsItsStatusLineAndHandsTheKeysAsTheOptionSays)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>p</title></head>\n<body>\n"
                    "<p><a href=\"page.html\">self</a> <bogus>bad</bogus></p>\n</body>\n</html>\n");
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    auto clickTab = [&](QWidget *sheet) {
        clickOnDisplay(tabs, tabs->tabRect(window->ResultsPageControl->indexOf(sheet)).center());
        return waitFor([&] { return window->ResultsPageControl->currentWidget() == sheet; }, kStepMs);
    };
    auto status = [&] { return window->StatusBar_MainText->text(); };
    auto tellsLinks = [&] { return status().contains(QLatin1String("total link")); };
    auto tellsCounts = [&] {
        return QRegularExpression(QStringLiteral(">[1-9]\\d* errors?, ")).match(status()).hasMatch();
    };

    // The automatic link check's last word comes first: it is not a page's status line.
    ASSERT_TRUE(waitFor([&] { return status().contains(QLatin1String("Checking links... completed.")); }, kStepMs))
        << status().toStdString();

    // The status line follows the page in front, both ways and a second time.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(clickTab(window->LinksSheet)) << "round " << round;
        EXPECT_TRUE(waitFor(tellsLinks, kStepMs)) << "round " << round << ": " << status().toStdString();
        ASSERT_TRUE(clickTab(window->MessagesSheet)) << "round " << round;
        EXPECT_TRUE(waitFor(tellsCounts, kStepMs)) << "round " << round << ": " << status().toStdString();
        EXPECT_FALSE(tellsLinks()) << "the link line stayed over the messages";
    }

    // The keys: with the option off the page's list takes them, with it on the editor.
    struct Case {
        bool singleClickFocus;
        QWidget *sheet;
        QWidget *keys;
    } cases[] = {{false, window->ErrorsSheet, window->ResultsErrorsListView},
                 {true, window->WarningsSheet, edit},
                 {true, window->MessagesSheet, edit},
                 {false, window->WarningsSheet, window->ResultsWarningsListView}};
    for (const Case &c : cases) {
        if (c.singleClickFocus)
            prg->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS;
        else
            prg->iface->Flags2V45 &= ~interfaceclass::Flags2V45Bits::SINGLE_CLICK_FOCUS;
        edit->setFocus();
        ASSERT_TRUE(clickTab(c.sheet)) << c.sheet->objectName().toStdString();
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == c.keys; }, kStepMs))
            << c.sheet->objectName().toStdString() << " with the option " << (c.singleClickFocus ? "on" : "off")
            << ": the keys are with "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The second scratch pad dragged against the page's edge stays in sight.
TEST_F(InWindow, TheSecondScratchPadDraggedToTheEdgeStaysInSight)
{
    prg->iface->Flags40 |= interfaceclass::Flags40Bits::RESULTS_WINDOW;
    prg->iface->Flags3 |= interfaceclass::Flags3Bits::TAB_SCRATCH;
    window->updateView(0);
    window->updateView2Int(TQVLMWForm::V2_RESULTS_TABS);
    window->ResultsPageControl->setCurrentWidget(window->ScratchSheet);
    ASSERT_TRUE(waitFor([&] { return window->LMDScratchPad2Edit->isVisible(); }, kStepMs));
    QWidget *handle = window->ScratchSplitter->handle(1);
    const QPoint from = handle->mapToGlobal(handle->rect().center());
    const int edge = window->ScratchSplitter->mapToGlobal(QPoint(window->ScratchSplitter->width(), 0)).x();
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(from.x() + (edge + 40 - from.x()) * step / 4),
                 QString::number(from.y())});
        QTest::qWait(50);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(waitFor([&] { return !(QGuiApplication::mouseButtons() & Qt::LeftButton); }, kStepMs));
    QApplication::processEvents();
    EXPECT_GE(window->LMDScratchPad2Edit->width(), window->scaled(50));
    EXPECT_TRUE(window->LMDScratchPad2Edit->isVisible());
}

// Editor options applied while the batch window is open reach its progress
// view as they reach the editors.
TEST_F(InWindow, EditorOptionsAppliedReachTheOpenBatchWindowsProgressView)
{
    boxes.replace(std::make_shared<ExpectedBoxes>(
        std::map<QString, int>{{QStringLiteral("What would you like to do?"), IDCANCEL}}));
    TBatchWizardForm::registerHooks();
    window->action("ToolsBatchWizard")->trigger();
    auto *batch = dynamic_cast<QWidget *>(gBatchWizardForm);
    ASSERT_TRUE(batch);
    auto *progress = batch->findChild<KyEditView *>(QStringLiteral("LMDBatchProgressEdit"));
    ASSERT_TRUE(progress);
    const QColor before = progress->paper();
    const QColor chosen = before == QColor(0x20, 0x40, 0x60) ? QColor(0x60, 0x40, 0x20) : QColor(0x20, 0x40, 0x60);
    prg->config->EditorBackgroundColor = uint32_t(chosen.red() | chosen.green() << 8 | chosen.blue() << 16);
    ASSERT_EQ(prgconfigclass::toQColor(prg->config->EditorBackgroundColor), chosen);
    // What the Editor Options' OK does once the settings are written.
    window->updateView(TQVLMWForm::UV_ALSO_VIEW2 | TQVLMWForm::UV_NO_DOCUMENT);
    EXPECT_EQ(window->LMDEdit1->paper(), chosen);
    EXPECT_EQ(progress->paper(), chosen) << "the batch window's progress view kept its old background";
    delete batch;
    gBatchWizardForm = nullptr;
}

// What the web asked to open.
class WebOpens : public QObject {
    Q_OBJECT
public:
    WebOpens() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~WebOpens() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// View > Menus > Dynamic Help puts an item at the end of the menu bar that
// names the tag or property at the caret; F1 opens that word's page.  Turned
// off and on again with the caret where it was, the item names nothing, as
// its click says.
TEST_F(InWindow, DynamicHelpNamesTheWordAtTheCaretAndF1OpensItsPage)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>t</title>\n"
                    "<style>p { color: red }</style></head>\n<body>\n<p>hello</p>\n</body>\n</html>\n");
    open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QAction *toggle = window->action("ViewMenusDynamicHelp");
    ASSERT_NE(toggle, nullptr);
    auto *item = window->findChild<QAction *>(QStringLiteral("DynamicHelpItem"));
    ASSERT_NE(item, nullptr) << "the first idle pass made no dynamic help item";
    auto on = [] { return bool(prg->iface->Flags5 & interfaceclass::Flags5Bits::DYNAMIC_HELP); };
    if (!on()) toggle->trigger();
    ASSERT_TRUE(on());
    EXPECT_TRUE(item->isVisible());
    EXPECT_TRUE(window->EditorMainMenuSPX->actions().contains(item)) << "not on the menu bar";
    auto status = [&] { return QTextDocumentFragment::fromHtml(window->StatusBar_MainText->text()).toPlainText(); };
    auto lineWith = [&](const char *text) {
        for (int line = 0; line < edit->lines(); ++line)
            if (edit->text(line).contains(QLatin1String(text))) return line;
        return -1;
    };
    const int styleLine = lineWith("color: red"), pLine = lineWith("<p>hello");
    ASSERT_GE(styleLine, 0);
    ASSERT_GE(pLine, 0);

    // The opening's own notice holds the status bar for a while: the descriptions come after it.
    ASSERT_TRUE(waitFor(
        [&] {
            window->setStatusBarTextEx(u"-", 0);
            return status() == QLatin1String("-");
        },
        kStepMs));

    // The caret inside the start tag, then on the property's name.
    struct Case {
        int line, column;
        const char *caption, *statusStart;
    } cases[] = {{pLine, 1, "p (F1)", "p: "},
                 {styleLine, int(edit->text(styleLine).indexOf(QLatin1String("color"))) + 2, "color (F1)", "color: "}};
    for (const Case &c : cases) {
        edit->setCursorPosition(c.line, c.column);
        EXPECT_TRUE(waitFor([&] { return item->text() == QLatin1String(c.caption); }, kStepMs))
            << c.caption << ": the item reads " << item->text().toStdString();
        EXPECT_TRUE(waitFor([&] { return status().startsWith(QLatin1String(c.statusStart)); }, kStepMs))
            << status().toStdString();
    }

    WebOpens web;
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_TRUE(waitFor([&] { return !web.urls.isEmpty(); }, kStepMs)) << "F1 opened nothing";
    EXPECT_TRUE(web.urls.first().toString().contains(QLatin1String("color")))
        << web.urls.first().toString().toStdString();
    EXPECT_EQ(status(), QStringLiteral("Opening dynamic help web page, please wait..."));

    // Off: the item goes and F1 opens nothing.
    toggle->trigger();
    EXPECT_FALSE(on());
    EXPECT_FALSE(item->isVisible());
    web.urls.clear();
    QTest::keyClick(edit, Qt::Key_F1);
    QTest::qWait(50);
    EXPECT_TRUE(web.urls.isEmpty());

    // On again with the caret unmoved: no topic, and the item says so.
    toggle->trigger();
    EXPECT_TRUE(item->isVisible());
    EXPECT_EQ(item->text(), QStringLiteral("Dynamic Help"));
    QTest::keyClick(edit, Qt::Key_F1);
    EXPECT_EQ(status(), QStringLiteral("Move cursor near a recognized tag or CSS property before using dynamic help."));
    EXPECT_TRUE(web.urls.isEmpty());
    edit->setCursorPosition(pLine, 1);
    EXPECT_TRUE(waitFor([&] { return item->text() == QLatin1String("p (F1)"); }, kStepMs))
        << item->text().toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// Bringing the Links page forward gives its list the keys but chooses no
// link: the labels say "NA", the Message Window keeps the message the user
// read, and the popup offers no link of its own until a row is clicked.
TEST_F(InWindow, TheLinksPageChoosesNoLinkUntilTheUserClicksOne)
{
    writeFile(dir.filePath(QStringLiteral("there.html")),
              "<!DOCTYPE html>\n<html lang=\"en\"><title>t</title></html>\n");
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\">\n<head><title>p</title></head>\n<body>\n"
                    "<p><a href=\"there.html\">there</a> <a href=\"missing.html\">missing</a> <bogus>bad</bogus></p>\n"
                    "</body>\n</html>\n");
    fileinfoclass *doc = open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F6);
    ASSERT_TRUE(waitFor([&] { return doc->resultHandle >= 0; }, kStepMs)) << "F6 did not validate";
    KyLinksModel *links = KyLinksPage::of(window->LinksListView)->model();
    auto checked = [&] {
        return window->StatusBar_MainText->text().contains(QLatin1String("completed")) &&
               !window->LinksStopBtn->isEnabled();
    };
    ASSERT_TRUE(waitFor(checked, kStepMs)) << window->StatusBar_MainText->text().toStdString();

    // The message the user reads.
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    auto clickTab = [&](QWidget *sheet) {
        clickOnDisplay(tabs, tabs->tabRect(window->ResultsPageControl->indexOf(sheet)).center());
        return waitFor([&] { return window->ResultsPageControl->currentWidget() == sheet; }, kStepMs);
    };
    ASSERT_TRUE(clickTab(window->ErrorsSheet));
    QTreeView *errors = window->ResultsErrorsListView;
    auto *messages = window->resultsWindow()->listModel(errors);
    ASSERT_GE(messages->rowCount(), 1);
    clickOnDisplay(errors->viewport(), errors->visualRect(messages->index(0, 0)).center());
    auto readsMessage = [&] { return window->ResultsMessageEdit->toPlainText().contains(QLatin1String("bogus")); };
    ASSERT_TRUE(waitFor(readsMessage, kStepMs)) << window->ResultsMessageEdit->toPlainText().toStdString();

    ASSERT_TRUE(clickTab(window->LinksSheet));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == window->LinksListView; }, kStepMs));
    ASSERT_EQ(links->rowCount(), 2);
    EXPECT_EQ(window->LinkLabel->text(), QStringLiteral("NA"));
    EXPECT_EQ(window->AbsoluteLabel->text(), QStringLiteral("NA"));
    EXPECT_TRUE(readsMessage()) << window->ResultsMessageEdit->toPlainText().toStdString();
    auto offersLink = [&] {
        window->ResultsPopupMenu->popup(window->LinksListView->mapToGlobal(QPoint(10, 10)));
        if (!waitFor([&] { return window->ResultsPopupMenu->isVisible(); }, kStepMs)) return false;
        const bool offered = window->ResultsPopupMenu->findChild<QAction *>(QStringLiteral("ResultsPopupMenuOpenLink"),
                                                                            Qt::FindDirectChildrenOnly) != nullptr;
        window->ResultsPopupMenu->close();
        return offered;
    };
    EXPECT_FALSE(offersLink()) << "a link nobody chose";

    // The user's click chooses one, and the arrow keys walk on from it.
    const QModelIndex second = links->index(1, KyLinksModel::COL_LINK);
    const QString secondLink = links->data(second, Qt::DisplayRole).toString();
    clickOnDisplay(window->LinksListView->viewport(), window->LinksListView->visualRect(second).center());
    EXPECT_TRUE(waitFor([&] { return window->LinkLabel->text() == secondLink; }, kStepMs))
        << window->LinkLabel->text().toStdString();
    EXPECT_TRUE(offersLink());
    QTest::keyClick(window->LinksListView, Qt::Key_Up);
    const QString firstLink = links->data(links->index(0, KyLinksModel::COL_LINK), Qt::DisplayRole).toString();
    EXPECT_TRUE(waitFor([&] { return window->LinkLabel->text() == firstLink; }, kStepMs))
        << window->LinkLabel->text().toStdString();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// The File toolbar's Print button prints the document the keys are in, its
// drop-down holds the print options with their check marks, and the Print
// Preview button previews that document.
TEST_F(InWindow, TheFileToolbarPrintsPreviewsAndDropsDownThePrintOptions)
{
    const QString page = dir.filePath(QStringLiteral("printed.html"));
    writeFile(page, "<p>printed</p>\n");
    ASSERT_TRUE(open(page));
    // The Main toolbar closed leaves the File toolbar room for all its buttons.
    program->iface->Flags3 |= interfaceclass::Flags3Bits::FILE_TOOLBAR;
    program->iface->Flags40 &= ~interfaceclass::Flags40Bits::MAIN_TOOLBAR;
    window->updateView(0);
    QToolBar *bar = window->FileToolbarSPX;
    auto *print = qobject_cast<QToolButton *>(bar->widgetForAction(window->action("FilePrintSubmenuBtn")));
    QWidget *preview = bar->widgetForAction(window->action("TBItem10"));
    ASSERT_TRUE(print && preview) << "no print buttons on the File toolbar";
    ASSERT_TRUE(waitFor([&] { return print->isVisible() && preview->isVisible(); }, kStepMs))
        << "the print buttons are out of sight on a toolbar " << bar->width() << " wide";
    window->LMDEdit1->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == window->LMDEdit1; }, kStepMs));

    // The button's face: the print dialog is asked about the focused document.
    QString asked;
    KyPrintDialog::answerer = [&](QPrinter &printer) {
        asked = printer.docName();
        return false;
    };
    clickOnDisplay(print, QPoint(4, print->height() / 2));
    const bool printed = waitFor([&] { return !asked.isEmpty(); }, kStepMs);
    KyPrintDialog::answerer = nullptr;
    ASSERT_TRUE(printed) << "the Print button did not print";
    EXPECT_EQ(asked, page + QStringLiteral(" - Quorvale"));

    // The drop-down: the options, checked as the setting says; a click flips
    // one.  The drop-down runs its own event loop, so it is read and clicked
    // from a timer.
    program->config->PrintFlags = KyPrintController::PRINT_LINE_NUMBERS;
    QAction *lines = window->action("FilePrintLineNumbers");
    QAction *special = window->action("FilePrintSpecialChars");
    bool picked = false, listed = false, linesChecked = false, specialChecked = true;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, &pick, [&] {
        auto *drop = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (picked || !drop) return;
        picked = true;
        listed = drop->actions().contains(lines) && drop->actions().contains(special) &&
                 drop->actions().contains(window->action("FilePageSetup"));
        linesChecked = lines->isChecked();
        specialChecked = special->isChecked();
        clickOnDisplay(drop, drop->actionGeometry(special).center());
    });
    pick.start(20);
    clickOnDisplay(print, QPoint(print->width() - 4, print->height() / 2));
    const bool dropped = waitFor([&] { return picked && QApplication::activePopupWidget() == nullptr; }, kStepMs);
    pick.stop();
    ASSERT_TRUE(dropped) << "the drop-down did not open and close";
    EXPECT_TRUE(listed) << "the drop-down does not hold the print options";
    EXPECT_TRUE(linesChecked);
    EXPECT_FALSE(specialChecked);
    EXPECT_EQ(program->config->PrintFlags,
              uint32_t(KyPrintController::PRINT_LINE_NUMBERS | KyPrintController::PRINT_SPECIAL_CHARS));

    // The Print Preview button previews the focused document.
    QString previewed;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (auto *d = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
            previewed = static_cast<QPrinter *>(program->vol.getPrinter())->docName();
            d->reject();
        }
    });
    poll.start(20);
    clickOnDisplay(preview, preview->rect().center());
    EXPECT_TRUE(waitFor([&] { return !previewed.isEmpty(); }, kStepMs)) << "the preview did not open";
    poll.stop();
    EXPECT_EQ(previewed, page + QStringLiteral(" - Quorvale"));
    EXPECT_FALSE(window->controllers().browser().refreshHeld());
    program->iface->Flags40 |= interfaceclass::Flags40Bits::MAIN_TOOLBAR;
    window->updateView(0);
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// Tools > Spell Check offers what F7 would check: the scratch pad the user is
// typing in when it is focused, the document once the user is back in it.
TEST_F(InWindow, ToolsSpellCheckIsOfferedForTheEditorTheUserIsIn)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<p>a documnt</p>\n");
    open(page);
    QTabBar *tabs = window->ResultsPageControl->tabBar();
    clickOnDisplay(tabs, tabs->tabRect(window->ResultsPageControl->indexOf(window->ScratchSheet)).center());
    ASSERT_TRUE(waitFor([&] { return window->LMDScratchPad1Edit->isVisible(); }, kStepMs));
    KyEditView *pad = window->LMDScratchPad1Edit;
    pad->clear();
    QMenu *tools = window->findChild<QMenu *>(QStringLiteral("Tools1"));
    ASSERT_NE(tools, nullptr);
    QMenuBar *bar = window->EditorMainMenuSPX;
    auto offered = [&] {
        clickOnDisplay(bar, bar->actionGeometry(tools->menuAction()).center());
        EXPECT_TRUE(waitFor([&] { return QApplication::activePopupWidget() == tools; }, kStepMs));
        const bool on = window->action("ToolsSpellCheck")->isEnabled();
        tools->close();
        EXPECT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }, kStepMs));
        return on;
    };
    struct Step {
        const char *what;
        QWidget *click;
        const char *typed;
        bool offered;
    } steps[] = {{"in the empty scratch pad", pad->viewport(), "", false},
                 {"after typing in the pad", pad->viewport(), "a scrtch pad", true},
                 {"back in the document", window->LMDEdit1->viewport(), "", true}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        clickOnDisplay(s.click, QPoint(30, 10));
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == s.click->parentWidget(); }, kStepMs));
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(s.typed));
        EXPECT_EQ(offered(), s.offered);
    }
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// With the browser controls available, View > Editor > Top Tabs shows and
// hides the tabs over the editors at once, each time it is clicked.
TEST_F(InWindow, TopTabsShowAndHideTheTabsOverTheEditorsAtOnce)
{
    using B4 = interfaceclass::Flags4Bits;
    prg->iface->Flags4 &= ~B4::TOP_TABS;
    boxes.replace(std::make_shared<ExpectedBoxes>(std::map<QString, int>{
        {QStringLiteral("The integrated web browser controls will now be made available."), IDOK}}));
    window->action("ViewOtherWBControls")->trigger();
    ASSERT_TRUE(prg->iface->Flags5 & interfaceclass::Flags5Bits::WB_CONTROLS);
    QTabBar *tabs = window->MainPageControl->tabBar();
    EXPECT_TRUE(tabs->isHidden()) << "Top Tabs is off";
    for (const bool shown : {true, false, true}) {
        window->action("ViewEditorMainTabs")->trigger();
        EXPECT_EQ(bool(prg->iface->Flags4 & B4::TOP_TABS), shown);
        EXPECT_EQ(waitFor([&] { return tabs->isVisible(); }, shown ? kStepMs : 0), shown)
            << (shown ? "the tabs stayed hidden" : "the tabs stayed shown");
        EXPECT_EQ(tabs->isHidden(), !shown);
    }
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// Open From the Web comes back where the user moved it: when it is opened
// again in the same run, and at the next start.
TEST(Journey, OpenFromTheWebComesBackWhereTheUserMovedIt)
{
    SKIP_WITHOUT_DISPLAY();
    app();
    QTemporaryDir home, files;
    const QString page = files.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    const QString dialog = QStringLiteral("^Open From the Web$");
    // Its place once the window manager has put it there.
    const auto settledAt = [&](Program &program) {
        QPoint at;
        pollFor(
            [&] {
                const QPoint now = program.position(visibleWindows(dialog).value(0));
                const bool settled = now == at && !now.isNull();
                at = now;
                return settled;
            },
            10000);
        return at;
    };
    const auto open = [&](Program &program, const QString &window) {
        program.keys(window, {QStringLiteral("shift+ctrl+o")});
        return pollFor([&] { return !visibleWindows(dialog).isEmpty(); }, kStepMs);
    };
    const auto cancel = [&](Program &program) {
        program.keys(visibleWindows(dialog).value(0), {QStringLiteral("Escape")});
        return pollFor([&] { return visibleWindows(dialog).isEmpty(); }, kStepMs);
    };
    QPoint moved;
    {
        Program program(home.path());
        ASSERT_TRUE(program.start({QStringLiteral("-quietstart"), page}));
        const QString window = program.mainWindow(QStringLiteral("page\\.html"));
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(open(program, window)) << "no Open From the Web dialog";
        const QPoint first = settledAt(program);
        xdotool({QStringLiteral("windowmove"), visibleWindows(dialog).value(0), QString::number(first.x() - 97),
                 QString::number(first.y() - 61)});
        moved = settledAt(program);
        ASSERT_NE(moved, first) << "the window manager did not move the dialog";
        ASSERT_TRUE(cancel(program));
        ASSERT_TRUE(open(program, window));
        EXPECT_EQ(settledAt(program), moved) << "opened again in the same run";
        ASSERT_TRUE(cancel(program));
        EXPECT_EQ(program.quit(), 0);
    }
    Program program(home.path());
    ASSERT_TRUE(program.start({QStringLiteral("-quietstart"), page}));
    const QString window = program.mainWindow(QStringLiteral("page\\.html"));
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(open(program, window));
    EXPECT_EQ(settledAt(program), moved) << "at the next start";
    ASSERT_TRUE(cancel(program));
    EXPECT_EQ(program.quit(), 0);
}

TEST_F(InWindow, EachClickOnTheStatusBarsInsertPanelSwitchesTheModeOnce)
{
    const QString page = dir.filePath(QStringLiteral("panels.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    open(page);
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == edit; }, kStepMs));
    QLabel *mode = window->StatusBar_INS;
    ASSERT_EQ(mode->text(), QStringLiteral("INS"));
    // Each click switches the editor's mode and the panel says which.
    for (const char *shown : {"OVR", "INS"}) {
        clickOnDisplay(mode, mode->rect().center());
        EXPECT_TRUE(waitFor([&] { return mode->text() == QLatin1String(shown); }, kStepMs)) << shown;
        EXPECT_EQ(edit->overwriteMode(), QLatin1String(shown) == QLatin1String("OVR"));
    }
}

} // namespace

#include "journeys_test.moc"

// The drop window is the user's from its first click: a double click
// revalidates the last document, a click gives it the keys so that F12
// revalidates too, and a drag with the button held moves it.
TEST_F(InWindow, TheDropWindowRevalidatesOnADoubleClickAndOnF12AfterAClickAndMovesWhenDragged)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    prg->dragDropTool->lastValidatedFile = StrStore(page.toStdU16String().c_str());
    window->action("DragDropViewDragDropWindow")->trigger();
    TDragDropForm *drop = window->controllers().dragDrop().dropWindow();
    ASSERT_TRUE(drop);
    ASSERT_TRUE(waitFor([&] { return drop->isVisible() && drop->windowHandle()->isExposed(); }, kStepMs));
    auto revalidated = [&] {
        prg->vol.validationPath = StrStore();
        return [&] { return QString::fromUtf16(prg->vol.validationPath.c_str()) == page; };
    };
    auto centre = [&] {
        const QPoint c = drop->mapToGlobal(drop->rect().center());
        return QStringList{QString::number(c.x()), QString::number(c.y())};
    };

    std::function<bool()> done = revalidated();
    xdotool(QStringList{QStringLiteral("mousemove")} + centre() +
            QStringList{QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                        QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor(done, kStepMs)) << "the double click did not revalidate";

    ASSERT_TRUE(waitFor([] { return !(QGuiApplication::mouseButtons() & Qt::LeftButton); }, kStepMs));
    window->activateWindow();
    ASSERT_TRUE(waitForActive(window.get()));
    done = revalidated();
    xdotool(QStringList{QStringLiteral("mousemove")} + centre() +
            QStringList{QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitForActive(drop)) << "the click left the keys elsewhere";
    xdotool({QStringLiteral("key"), QStringLiteral("F12")});
    EXPECT_TRUE(waitFor(done, kStepMs)) << "F12 after a click did not revalidate";

    const QPoint before = drop->frameGeometry().topLeft();
    // Past the double-click time, so that the press is a press of its own.
    QTest::qWait(QApplication::doubleClickInterval() + 200);
    const QStringList from = centre();
    xdotool(QStringList{QStringLiteral("mousemove")} + from +
            QStringList{QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 4; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(from[0].toInt() + 20 * step),
                 QString::number(from[1].toInt() + 15 * step)});
        QTest::qWait(50);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return drop->frameGeometry().topLeft() != before; }, kStepMs))
        << "the drag left it at " << before.x() << "," << before.y() << "; the mouse is at " << QCursor::pos().x()
        << "," << QCursor::pos().y();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}

// A tip that comes up on its own leaves the keys in the document: Escape
// typed there closes it.  Clicked, it takes Return for its OK button and the
// document gets nothing.  A dialog opened after it comes over it.
TEST_F(InWindow, ATipClosesWithEscapeTakesNoKeyOfTheDocumentAndStaysUnderLaterDialogs)
{
    const QString page = dir.filePath(QStringLiteral("page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>p</p></body></html>\n");
    ASSERT_TRUE(open(page));
    KyEditView *edit = window->LMDEdit1;
    edit->setFocus();
    const QString text = edit->text();
    auto tipUp = [] { return gTipForm && gTipForm->isVisible() && gTipForm->windowHandle()->isExposed(); };
    auto showTip = [&] {
        prg->iface->TipFlags |= CommandArgumentStuff::TIP_RESULTS_MESSAGE_TAB; // queued as the program queues it
        prg->vol.addCommand(u"-IFACETIPFLAGRESULTSMESSAGETAB", 0);
        KyIdleDriver::requestPass();
        return waitFor(tipUp, kStepMs);
    };

    ASSERT_TRUE(showTip());
    ASSERT_TRUE(waitForActive(window.get())) << "the tip took the keys from the document";
    typeKeys({QStringLiteral("Escape")});
    EXPECT_TRUE(waitFor([] { return gTipForm == nullptr; }, kStepMs)) << "Escape left the tip open";

    ASSERT_TRUE(showTip());
    TKyTipForm *tip = gTipForm;
    clickOnDisplay(tip->TipTextBox, tip->TipTextBox->rect().center());
    ASSERT_TRUE(waitForActive(tip)) << "the click left the keys elsewhere";
    typeKeys({QStringLiteral("Return")});
    EXPECT_TRUE(waitFor([] { return gTipForm == nullptr; }, kStepMs)) << "Return left the tip open";
    ASSERT_TRUE(waitForActive(window.get()));
    QTest::qWait(300);
    EXPECT_EQ(edit->text(), text) << "a key for the tip reached the document";

    ASSERT_TRUE(showTip());
    tip = gTipForm;
    bool dialogAbove = false, dialogSeen = false;
    QTimer::singleShot(0, window.get(), [&] { window->action("OptionsEditorOptions")->trigger(); });
    EXPECT_TRUE(waitFor(
        [&] {
            if (dialogSeen) return true;
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->windowHandle() || !dialog->windowHandle()->isExposed()) return false;
            if (!dialogSeen) {
                dialogSeen = true;
                QTest::qWait(300);
                const QList<WId> order = stackingOrder();
                dialogAbove = order.contains(tip->winId()) &&
                              order.indexOf(dialog->winId()) > order.indexOf(tip->winId());
                typeKeys({QStringLiteral("Escape")});
            }
            return true;
        },
        kStepMs));
    EXPECT_TRUE(dialogSeen);
    EXPECT_TRUE(dialogAbove) << "the tip stayed above the dialog opened after it";
    EXPECT_TRUE(waitFor([] { return QApplication::activeModalWidget() == nullptr; }, kStepMs));
    if (gTipForm) gTipForm->close();
    EXPECT_EQ(unexpectedBoxes(), QStringList{});
}
