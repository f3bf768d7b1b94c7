// The command line as a user types it: "--" options by convention, "--"
// ending the options, a folder named as a file, the help text, quiet standard
// error offscreen, the hand-over under a long runtime folder and behind
// silent connections, and starts with no session bus on a display.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/startup/KyCommandLine.h"
#include "platform/KyRegistry.h"
#include "qv_program_process.h"

namespace {

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "command_line_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return a;
}

constexpr int kRunTimeoutMs = 60000 * kQvSlowBuild;
const QString kProgram = QStringLiteral(QV_BUILD_DIR "/bin/quorvale");
const std::u16string kLastOpen = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";

class CommandLine : public QvProgramProcessTest {
protected:
    void SetUp() override
    {
        app();
        QvProgramProcessTest::SetUp();
        QDir(home.path()).mkpath(QStringLiteral("one"));
        env = environment(QStringLiteral("1,1,1"));
    }

    QProcess *start(const QStringList &args, const QString &folder)
    {
        return startProcess(kProgram, args, env, folder);
    }
    static int finish(QProcess *p, int guardMs = kRunTimeoutMs)
    {
        const bool ended = p->waitForFinished(guardMs);
        return ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }
    // Runs to the end: the exit status (-1 when it did not end) and its output.
    int run(const QStringList &args, QString *err = nullptr, QString *out = nullptr)
    {
        QProcess *p = start(args, home.path());
        const int status = finish(p);
        if (err) *err = QString::fromLocal8Bit(p->readAllStandardError());
        if (out) *out = QString::fromLocal8Bit(p->readAllStandardOutput());
        return status;
    }
    // Collects the process's stderr until it holds the pattern.
    static bool waitForError(QProcess *p, QString &err, const QRegularExpression &pattern)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kRunTimeoutMs) {
            p->waitForReadyRead(100);
            err += QString::fromLocal8Bit(p->readAllStandardError());
            if (pattern.match(err).hasMatch()) return true;
            if (p->state() == QProcess::NotRunning) return false;
        }
        return false;
    }

    QString file(const QString &relative, const QByteArray &text = "<p>x</p>\n") const
    {
        const QString path = home.filePath(relative);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }

    // The documents the last exit remembered.
    QStringList lastOpenFiles() const
    {
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            true);
        QStringList out;
        KyReg::Key k;
        if (!db || db->openKey(db->root(false), kLastOpen, false, false, k) != KyReg::OK) return out;
        KyReg::Value n;
        if (k.query(u"NumberOfStrings", n) != KyReg::OK) return out;
        for (uint32_t i = 0; i < n.dword; ++i) {
            KyReg::Value v;
            if (k.query(u"String" + QString::number(i).toStdU16String(), v) == KyReg::OK)
                out << QString::fromStdU16String(v.text);
        }
        return out;
    }

    QProcessEnvironment env;
};

// Connects without sending anything; the descriptor, or -1.
int silentConnection(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TEST(CommandLineParse, DoubleDashOptionsAndTheEndOfOptions)
{
    using KyCommandLine::Action;
    struct Case {
        QStringList args;
        Action action;
        QStringList arguments; // Run
        QString unknown;       // UnknownOption
    } cases[] = {
        {{"--bogus"}, Action::UnknownOption, {}, "--bogus"},
        {{"a.html", "--verbose", "--help"}, Action::UnknownOption, {}, "--verbose"},
        {{"--help"}, Action::Help, {}, {}},
        {{"-h"}, Action::Help, {}, {}},
        {{"--version"}, Action::Version, {}, {}},
        // One dash: the program's own words; one it does not know is a file name.
        {{"-V", "-quietstart", "a.html"}, Action::Run, {"-V", "-quietstart", "a.html"}, {}},
        // After "--" everything is a file, made absolute.
        {{"-quietstart", "--", "-Quit", "--help", "sub/b.css", "/abs/c.js"},
         Action::Run,
         {"-quietstart", "/f/-Quit", "/f/--help", "/f/sub/b.css", "/abs/c.js"},
         {}},
        // A value option's value is taken as it is.
        {{"-msgwindow", "--odd", "-inifile", "--ini", "a.html"},
         Action::Run,
         {"-msgwindow", "--odd", "-inifile", "--ini", "a.html"},
         {}},
    };
    for (const Case &c : cases) {
        const KyCommandLine::Parsed p = KyCommandLine::parse(c.args, QStringLiteral("/f"));
        const std::string name = c.args.join(u' ').toStdString();
        EXPECT_EQ(p.action, c.action) << name;
        if (c.action == Action::Run) {
            EXPECT_EQ(p.arguments, c.arguments) << name;
        }
        if (c.action == Action::UnknownOption) {
            EXPECT_EQ(p.unknown, c.unknown) << name;
        }
    }
}

// Answered before anything else: no settings, no runtime folder, no display.
TEST_F(CommandLine, AnUnknownDoubleDashOptionEndsWithTheUsageAndStatusTwo)
{
    for (const QStringList &args : {QStringList{"--bogus"}, QStringList{"--verbose"}, QStringList{"a.html", "--x"}}) {
        QString err, out;
        EXPECT_EQ(run(args, &err, &out), 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(err.startsWith(QStringLiteral("quorvale: unknown option \"%1\"").arg(args.last())))
            << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Usage: quorvale"))) << err.toStdString();
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("run/quorvale"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("cfg/Trinavel"))));
}

TEST_F(CommandLine, HelpListsEveryOptionTheProgramTakes)
{
    QString err, out;
    ASSERT_EQ(run({QStringLiteral("--help")}, &err, &out), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    const char *const options[] = {"--help",
                                   "--version",
                                   "--  ",
                                   "-quietstart",
                                   "-minimize",
                                   "-debuglog",
                                   "-msgwindow",
                                   "-inifile",
                                   "-x ",
                                   "-b<digit>[X] <list>",
                                   "-BringToFront",
                                   "-Quit",
                                   "-FileExit",
                                   "-1, -2, -3, -4",
                                   "-veofile",
                                   "-CheckForUpdates ",
                                   "-CheckForUpdates2",
                                   "-CheckForUpdates3",
                                   "-PAUSE",
                                   "-LinkCheckMessage",
                                   "-SearchNext",
                                   "-ShowStartupTips",
                                   "-CheckForFileTimeChange",
                                   "-EditorOptionsOpenFileTypesPage",
                                   "-MaximizeWebBrowserPanelSPX",
                                   "-IFACETIPFLAG"};
    for (const char *o : options)
        EXPECT_TRUE(out.contains(QLatin1String(o))) << o;
    for (const QString &line : out.split(u'\n'))
        EXPECT_LE(line.size(), 80) << line.toStdString();
}

// Files named like options, after "--": opened, by this start and by a
// later one handing over; read as options, "-Quit.html" would end the
// instance (a "-Quit" command), "-b1.html" start the batch checker and
// "--help.html" be refused.
TEST_F(CommandLine, AfterTheEndOfOptionsAFileNamedLikeAnOptionIsOpened)
{
    const QString quit = file(QStringLiteral("one/-Quit.html")), help = file(QStringLiteral("one/--help.html")),
                  batch = file(QStringLiteral("one/-b1.html"));
    QProcess *first = start({QStringLiteral("--"), QStringLiteral("-Quit.html"), QStringLiteral("--help.html")},
                            home.filePath(QStringLiteral("one")));
    ASSERT_TRUE(waitForInstance());
    QProcess *second = start({QStringLiteral("--"), QStringLiteral("-b1.html")}, home.filePath(QStringLiteral("one")));
    EXPECT_EQ(finish(second), 7);
    QThread::msleep(1000); // a "-Quit" acted on would end the first by now
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(run({QStringLiteral("-FileExit")}), 7);
    EXPECT_EQ(finish(first), 0);
    QStringList open = lastOpenFiles();
    open.sort();
    QStringList expected{quit, help, batch};
    expected.sort();
    EXPECT_EQ(open, expected);
}

// A folder given as a file is named as one (on stderr and in the status
// bar) instead of being offered to the editor.
TEST_F(CommandLine, AFolderArgumentSaysItIsAFolder)
{
    const QString folder = home.filePath(QStringLiteral("one"));
    QProcess *first = start({folder}, home.path());
    QString err;
    ASSERT_TRUE(waitForError(first, err, QRegularExpression(QStringLiteral("is a folder")))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("\"%1\" is a folder").arg(folder))) << err.toStdString();
    EXPECT_EQ(run({QStringLiteral("-FileExit")}), 7);
    EXPECT_EQ(finish(first), 0);
    err += QString::fromLocal8Bit(first->readAllStandardError());
    EXPECT_FALSE(err.contains(QStringLiteral("Open in Editor"))) << err.toStdString();
    EXPECT_TRUE(lastOpenFiles().isEmpty());
}

// Offscreen, standard error carries the program's own lines only: its notes
// ("quorvale: ...") and the boxes it answers ("Quorvale: ..."), none of the
// platform's warnings about windows nobody sees.
TEST_F(CommandLine, OffscreenStandardErrorHoldsOnlyTheProgramsOwnLines)
{
    const QString page = file(QStringLiteral("one/a.html"));
    const QString list = file(QStringLiteral("one/old.lst"), "File: " + QFile::encodeName(page) + "\n");
    QProcess *first = start({page}, home.path());
    ASSERT_TRUE(waitForInstance());
    // The batch window too, with a list in the old line form.
    EXPECT_EQ(run({QStringLiteral("-b0X"), list}), 7);
    QString err;
    ASSERT_TRUE(waitForError(first, err, QRegularExpression(QStringLiteral("Old file format detected"))))
        << err.toStdString();
    EXPECT_EQ(run({QStringLiteral("-FileExit")}), 7);
    EXPECT_EQ(finish(first), 0);
    err += QString::fromLocal8Bit(first->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("quorvale: note: \"%1\": Old file format detected.").arg(list)))
        << err.toStdString();
    for (const QString &line : err.split(u'\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(line.startsWith(QLatin1String("quorvale: ")) || line.startsWith(QLatin1String("Quorvale")))
            << line.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("does not support"))) << err.toStdString();
}

// A runtime folder whose socket path would pass the system's 107 bytes moves
// the hand-over to a short private folder, says so, and still hands over.
TEST_F(CommandLine, ALongRuntimeFolderStillHandsOver)
{
    const QString runtime = home.filePath(QStringLiteral("run/") + QString(90, u'r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString a = file(QStringLiteral("one/a.html")), b = file(QStringLiteral("one/b.html"));
    QProcess *first = start({a}, home.path());
    QString err;
    const QRegularExpression note(QStringLiteral("longer than 107 bytes under \"[^\"]+\"; it is in \"([^\"]+)\""));
    ASSERT_TRUE(waitForError(first, err, note)) << err.toStdString();
    const QString fallback = note.match(err).captured(1);
    struct RemoveAfter {
        QString path;
        ~RemoveAfter() { QDir(path).removeRecursively(); }
    } removeAfter{fallback};
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("/tmp/quorvale-%1/").arg(::getuid()))) << fallback.toStdString();
    struct stat st = {};
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    bool listening = false;
    for (int i = 0; i < 600 && !listening; ++i) {
        for (const QString &s : QDir(fallback).entryList({QStringLiteral("handover-*")}, QDir::System))
            listening = listening || !s.endsWith(QLatin1String(".lock"));
        if (!listening) QThread::msleep(50);
    }
    ASSERT_TRUE(listening);
    EXPECT_EQ(run({b}), 7);
    EXPECT_EQ(run({QStringLiteral("-FileExit")}), 7);
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(lastOpenFiles(), (QStringList{a, b}));
}

// A queue full of connections that never send anything, taken while the
// instance cannot read (stopped here, as a busy instance would be): the
// sender keeps trying, the instance takes them all at once and drops the
// silent ones, and the hand-over arrives.
TEST_F(CommandLine, SilentConnectionsDoNotBlockAHandOver)
{
    const QString b = file(QStringLiteral("one/b.html"));
    QProcess *first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    QString socket;
    for (const QString &s :
         QDir(home.filePath(QStringLiteral("run/quorvale"))).entryList({QStringLiteral("handover-*")}, QDir::System))
        if (!s.endsWith(QLatin1String(".lock"))) socket = home.filePath(QStringLiteral("run/quorvale/") + s);
    ASSERT_FALSE(socket.isEmpty());
    const pid_t instance = pid_t(first->processId());
    ASSERT_EQ(::kill(instance, SIGSTOP), 0);
    std::vector<int> silent;
    int refused = 0;
    for (int i = 0; i < 600; ++i) {
        if (const int fd = silentConnection(socket); fd >= 0)
            silent.push_back(fd);
        else
            ++refused;
    }
    EXPECT_GE(silent.size(), 51u);
    EXPECT_GT(refused, 0) << "the queue never filled";
    QProcess *second = start({b}, home.path());
    QThread::msleep(1500);
    ASSERT_EQ(::kill(instance, SIGCONT), 0);
    EXPECT_EQ(finish(second, 15000 * kQvSlowBuild), 7);
    for (const int fd : silent)
        ::close(fd);
    EXPECT_EQ(run({QStringLiteral("-FileExit")}), 7);
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(lastOpenFiles(), QStringList{b});
}

// With no session bus address on a display, D-Bus would "autolaunch" a bus
// by forking the threaded program and running dbus-launch: a start never
// asks for a bus that is not there (a dbus-launch of the test's own, found
// on the path, would mark its use), and none hangs.  Many starts in the
// address-sanitizer build, where a fork that allocated before exec
// deadlocked now and then.
TEST_F(CommandLine, StartsWithoutASessionBusNeverHang)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb";
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kStarts = 50;
#else
    constexpr int kStarts = 8;
#endif
    constexpr int kAtOnce = 4;
    QProcess *server = startProcess(xvfb,
                                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")},
                                    QProcessEnvironment::systemEnvironment(), home.path());
    ASSERT_TRUE(server->waitForReadyRead(20000));
    const QByteArray display = server->readLine().trimmed();
    ASSERT_FALSE(display.isEmpty());
    const QString page = file(QStringLiteral("one/a.html"));
    const QString bin = home.filePath(QStringLiteral("bin")), mark = home.filePath(QStringLiteral("autolaunched"));
    ASSERT_TRUE(QDir().mkpath(bin));
    file(QStringLiteral("bin/dbus-launch"), "#!/bin/sh\ntouch \"$QV_AUTOLAUNCH_MARK\"\nexit 1\n");
    QFile::setPermissions(bin + QStringLiteral("/dbus-launch"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QV_AUTOLAUNCH_MARK"), mark);
    QElapsedTimer t;
    t.start();
    for (int round = 0; round < kStarts / kAtOnce; ++round) {
        std::vector<QProcess *> starts;
        for (int i = 0; i < kAtOnce; ++i) {
            // Each start a first instance of its own (its own runtime folder).
            const QString own = home.filePath(QStringLiteral("bus%1").arg(i));
            for (const char *d : {"cfg", "data", "run", "state"})
                QDir(own).mkpath(QString::fromLatin1(d));
            QFile::setPermissions(own + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QProcessEnvironment e = env;
            e.insert(QStringLiteral("XDG_CONFIG_HOME"), own + QStringLiteral("/cfg"));
            e.insert(QStringLiteral("XDG_DATA_HOME"), own + QStringLiteral("/data"));
            e.insert(QStringLiteral("XDG_RUNTIME_DIR"), own + QStringLiteral("/run"));
            e.insert(QStringLiteral("XDG_STATE_HOME"), own + QStringLiteral("/state"));
            e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            e.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
            // Ends at once after the first paint and idle pass.
            e.insert(QStringLiteral("QUORVALE_BENCH_READY"), own + QStringLiteral("/ready"));
            starts.push_back(startProcess(kProgram, {page}, e, home.path()));
        }
        for (QProcess *p : starts)
            ASSERT_EQ(finish(p), 0) << "start " << round * kAtOnce
                                    << "+ hangs or failed: " << p->readAllStandardError().toStdString();
    }
    std::printf("%d starts with no session bus in %lld ms\n", kStarts, static_cast<long long>(t.elapsed()));
    EXPECT_FALSE(QFile::exists(mark)) << "a start autolaunched a session bus";
}
