// The built program as a process: hand-over between starts, the exit
// statuses, the settings it leaves behind.  Each test gets private XDG
// folders; message boxes are answered through QUORVALE_TEST_ANSWERS (each box
// writes its caption to standard error) and every run has a killing timeout.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/interfaceclass.h"
#include "platform/KyRegistry.h"
#include "qv_program_process.h"

namespace {

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "process_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return a;
}

constexpr int kRunTimeoutMs = 60000;
const QString kProgram = QStringLiteral(QV_BUILD_DIR "/bin/quorvale");
const QString kEngineDir = QStringLiteral(QV_BUILD_DIR "/lib/quorvale");

class ProgramProcess : public QvProgramProcessTest {
protected:
    void SetUp() override
    {
        app();
        QvProgramProcessTest::SetUp();
        for (const char *d : {"one", "two"})
            QDir(home.path()).mkpath(QString::fromLatin1(d));
    }

    QProcess *start(const QStringList &args, const QString &folder, const QString &program = kProgram,
                    const QString &answers = QStringLiteral("1,1,1"))
    {
        return startProcess(program, args, environment(answers), folder);
    }

    // Runs to the end; the exit status, or -1 after the timeout killed it.
    int run(const QStringList &args, const QString &folder, QString *err = nullptr, const QString &program = kProgram,
            const QString &answers = QStringLiteral("1,1,1"))
    {
        QProcess *p = start(args, folder, program, answers);
        const bool ended = p->waitForFinished(kRunTimeoutMs);
        if (err) *err = QString::fromLocal8Bit(p->readAllStandardError());
        return ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    // Waits until the debug log holds the text.
    bool waitForLog(const char *text)
    {
        const QString log = home.filePath(QStringLiteral("state/Trinavel/Quorvale/21/PMQDebugLog.txt"));
        for (int i = 0; i < 600; ++i) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    int finish(QProcess *p)
    {
        const bool ended = p->waitForFinished(kRunTimeoutMs);
        return ended && p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    }

    std::shared_ptr<KyReg::Database> settings() const
    {
        return KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            true);
    }

    std::u16string value(const std::u16string &key, const std::u16string &name) const
    {
        auto db = settings();
        if (!db) return u"<no database>";
        KyReg::Key k;
        if (db->openKey(db->root(false), key, false, false, k) != KyReg::OK) return u"<no key>";
        KyReg::Value v;
        if (k.query(name, v) != KyReg::OK) return u"<no value>";
        return v.type == KyReg::REG_DWORD ? QString::number(v.dword).toStdU16String() : v.text;
    }

    void writeValue(const std::u16string &key, const std::u16string &name, const KyReg::Value &v)
    {
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            false);
        ASSERT_TRUE(db);
        KyReg::Key k;
        ASSERT_EQ(db->openKey(db->root(true), key, true, true, k), KyReg::OK);
        ASSERT_EQ(k.set(name, v), KyReg::OK);
    }
    void writeDword(const std::u16string &key, const std::u16string &name, uint32_t value)
    {
        KyReg::Value v;
        v.type = KyReg::REG_DWORD;
        v.dword = value;
        writeValue(key, name, v);
    }
    void writeString(const std::u16string &key, const std::u16string &name, const QString &text)
    {
        KyReg::Value v;
        v.type = KyReg::REG_SZ;
        v.text = text.toStdU16String();
        writeValue(key, name, v);
    }
    // A batch list of one page, as cron runs it.
    QString batchList()
    {
        const QString page = file("one", "a.html",
                                  "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head>"
                                  "<body><p>x</p></body></html>\n");
        return file("one", "list.lst",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
                    "<target flags=\"17\" target=\"" +
                        page.toUtf8() + "\"/>\n</pmqbatchwizardtargetlist>\n");
    }
    // Runs "-b1 list" as cron does: no display, no platform asked for, nobody
    // to answer (every box goes to standard error).
    int runUnattended(const QString &program, const QString &list, QString *err)
    {
        QProcessEnvironment env = environment(QString());
        for (const char *name : {"QUORVALE_TEST_ANSWERS", "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        QProcess *p = startProcess(program, {QStringLiteral("-b1"), list}, env, home.path());
        const int status = finish(p);
        *err = QString::fromLocal8Bit(p->readAllStandardError());
        return status;
    }

    QString file(const char *folder, const char *name, const QByteArray &text = "<p>x</p>\n") const
    {
        const QString path = home.filePath(QString::fromLatin1(folder) + QLatin1Char('/') + QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
};

const std::u16string kEditor = u"Software\\Trinavel\\Pelmorin v4\\Editor";
const std::u16string kLastOpen = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
const std::u16string kInterface = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface";

} // namespace

TEST_F(ProgramProcess, LaterStartsHandTheirFilesOverAndTheOpenFilesAreRemembered)
{
    const QString a = file("one", "a.html"), b = file("two", "b.css", "b{}\n"), c = file("two", "c.txt", "c\n");
    QProcess *first = start({QStringLiteral("a.html")}, home.filePath(QStringLiteral("one")));
    ASSERT_TRUE(waitForInstance());
    // b relative to another folder than the first instance's
    EXPECT_EQ(run({QStringLiteral("b.css")}, home.filePath(QStringLiteral("two"))), 7);
    EXPECT_EQ(run({c}, home.path()), 7);
    {
        // Window up and files open: Qt WebEngine is loaded only with the browser.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(first->processId()));
        ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
        EXPECT_FALSE(maps.readAll().contains("libQt6WebEngine"));
    }
    EXPECT_EQ(run({QStringLiteral("-FileExit")}, home.path()), 7);
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(value(kLastOpen, u"NumberOfStrings"), u"3");
    EXPECT_EQ(value(kLastOpen, u"String0"), a.toStdU16String());
    EXPECT_EQ(value(kLastOpen, u"String1"), b.toStdU16String());
    EXPECT_EQ(value(kLastOpen, u"String2"), c.toStdU16String());
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"1");
}

// The benchmark's report: a start paints its editor, and a warm start reads
// its settings (before the window, while building it, in the first idle pass
// with the search histories) in a handful of transactions, not one a value.
TEST_F(ProgramProcess, AWarmStartPaintsAndReadsItsSettingsInAFewTransactions)
{
    const QString page = file("one", "a.html");
    const QString ready = home.filePath(QStringLiteral("ready"));
    QProcessEnvironment env = environment(QStringLiteral("1,1,1"));
    env.insert(QStringLiteral("QUORVALE_BENCH_READY"), ready);
    long transactions[2] = {-1, -1};
    for (long &t : transactions) {
        QFile::remove(ready);
        QProcess *p = startProcess(kProgram, {page}, env, home.path());
        ASSERT_EQ(finish(p), 0);
        QFile f(ready);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_GE(lines.size(), 4);
        EXPECT_GT(lines[0].toLongLong(), 0); // painted
        EXPECT_GE(lines[1].toLongLong(), lines[0].toLongLong());
        t = lines[3].toLong();
    }
    EXPECT_GT(transactions[0], 0); // the first start writes the defaults
    EXPECT_GT(transactions[1], 0);
    EXPECT_LE(transactions[1], 30);
}

// Building the window neither queues an exit nor tells of one in its status
// bar (the debug log keeps every status text of the start).
TEST_F(ProgramProcess, AStartShowsNoQuitNotice)
{
    const QString page = file("one", "a.html");
    QProcessEnvironment env = environment(QStringLiteral("1,1,1"));
    env.insert(QStringLiteral("QUORVALE_BENCH_READY"), home.filePath(QStringLiteral("ready")));
    QProcess *p = startProcess(kProgram, {QStringLiteral("-debuglog"), page}, env, home.path());
    ASSERT_EQ(finish(p), 0);
    ASSERT_TRUE(waitForLog("Finishing up"));
    QFile log(home.filePath(QStringLiteral("state/Trinavel/Quorvale/21/PMQDebugLog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_FALSE(text.contains("Quit"));
    // The window's status texts come in the order of its steps, loading the
    // engine last.
    qsizetype before = -1;
    for (const char *step : {"Entering main form constructor...", "Initializing editors and other controls...",
                             "Initializing syntax parsers...", "Initializing other properties...", "Updating menus...",
                             "Loading DLL..."}) {
        const qsizetype at = text.indexOf(QByteArray("setSplashStatus(): ") + step);
        EXPECT_GT(at, before) << step;
        before = std::max(before, at);
    }
}

TEST_F(ProgramProcess, AnEmptyStartBringsTheRunningOneForwardOrAsks)
{
    writeDword(kInterface, u"Flags2V45", 0x3AB70200u & ~interfaceclass::Flags2V45Bits::ASK_BEFORE_SECOND_INSTANCE);
    QProcess *first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    QString err;
    EXPECT_EQ(run({}, home.path(), &err), 7); // "-BringToFront" handed over, nothing asked
    EXPECT_FALSE(err.contains(QStringLiteral("Run Another Instance"))) << err.toStdString();

    // Asked first (the default): No (7) hands over, Yes (6) runs a second instance.
    writeDword(kInterface, u"Flags2V45", 0x3AB70200u);
    EXPECT_EQ(run({}, home.path(), &err, kProgram, QStringLiteral("7")), 7);
    EXPECT_TRUE(err.contains(QStringLiteral("Quorvale: Run Another Instance?"))) << err.toStdString();
    QProcess *second = start({QStringLiteral("-debuglog")}, home.path(), kProgram, QStringLiteral("6"));
    ASSERT_TRUE(waitForLog("Entering main form constructor"));
    EXPECT_TRUE(waitForLog("Updating menus..."));
    EXPECT_EQ(second->state(), QProcess::Running);
    ::kill(pid_t(second->processId()), SIGTERM);
    EXPECT_EQ(finish(second), 0);
    EXPECT_EQ(run({QStringLiteral("-FileExit")}, home.path()), 7);
    EXPECT_EQ(finish(first), 0);
}

TEST_F(ProgramProcess, SigtermQuitsInOrderAndWritesTheSettings)
{
    QProcess *first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    ::kill(pid_t(first->processId()), SIGTERM);
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"1");
    // A handed-over "-Quit" as well.
    first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    EXPECT_EQ(run({QStringLiteral("-Quit")}, home.path()), 7);
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"2");
}

TEST_F(ProgramProcess, ExitStatusesOfTheEarlyEnds)
{
    EXPECT_EQ(run({QStringLiteral("-x")}, home.path()), 6);

    // Copies of the program beside no engine, and beside an incomplete one.
    struct Case {
        const char *name;
        QString engine; // empty: none
    };
    const Case cases[] = {
        {"none", QString()},
        {"incomplete", QStringLiteral(QV_STUB_ENGINES_DIR "/missing/zuzirerovoraV210-x64.so")},
    };
    for (const Case &c : cases) {
        const QString top = home.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/lib/quorvale")));
        const QString copy = top + QStringLiteral("/bin/quorvale");
        ASSERT_TRUE(QFile::copy(kProgram, copy));
        if (!c.engine.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.engine, top + QStringLiteral("/lib/quorvale/zuzirerovoraV210-x64.so")));
        }
        QString err;
        EXPECT_EQ(run({}, home.path(), &err, copy), 12) << c.name;
        // The loader's box, then the window that cannot be built without it says so in the error box.
        const qsizetype loaderBox = err.indexOf(QStringLiteral("Quorvale: ")),
                        errorBox = err.indexOf(QStringLiteral("Quorvale: Error"));
        EXPECT_GE(loaderBox, 0) << c.name << ": " << err.toStdString();
        EXPECT_GT(errorBox, loaderBox) << c.name << ": " << err.toStdString();
    }
}

// The engine's options dialog or configuration editor open in another
// process (it holds the engine's dialog lock): a start says so and ends with 10.
TEST_F(ProgramProcess, EngineWindowsOpenElsewhereEndTheStartWithTen)
{
    const QString folder = home.filePath(QStringLiteral("cfg/Trinavel/Quorvale/21/engine"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray lock = QFile::encodeName(folder + QStringLiteral("/dialogs.lock"));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    QString err;
    EXPECT_EQ(run({}, home.path(), &err), 10);
    EXPECT_TRUE(err.contains(QStringLiteral("Quorvale: Close Window First"))) << err.toStdString();
    ::close(fd);
}

// Without anyone to answer (offscreen, no test answers) a start without its
// engine says why on stderr and ends at once instead of waiting on its box.
TEST_F(ProgramProcess, NoEngineAndNoOneToAnswerEndsWithTwelveAtOnce)
{
    const QString top = home.filePath(QStringLiteral("bare"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/lib/quorvale")));
    const QString copy = top + QStringLiteral("/bin/quorvale");
    ASSERT_TRUE(QFile::copy(kProgram, copy));
    QProcessEnvironment env = environment(QString());
    env.remove(QStringLiteral("QUORVALE_TEST_ANSWERS"));
    QProcess *p = startProcess(copy, {}, env, home.path());
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(p->waitForFinished(10000)) << "still waiting after 10 s";
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 12);
    const QString err = QString::fromLocal8Bit(p->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("Quorvale: Can't Load Required DLL"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot continue - cannot load required DLL - please try reinstalling")))
        << err.toStdString();
}

// A signal ends the program in order while a modal dialog is open (the
// editor options, opened by a handed-over "-4"): the dialog is closed, the
// exit runs, the settings are written.  A second signal would end it at once.
TEST_F(ProgramProcess, SigtermWithAModalDialogOpenEndsWithinFiveSeconds)
{
    QProcess *first = start({}, home.path(), kProgram, QString());
    ASSERT_TRUE(waitForInstance());
    EXPECT_EQ(run({QStringLiteral("-4")}, home.path()), 7);
    QThread::msleep(3000); // the next idle pass opens the dialog
    ::kill(pid_t(first->processId()), SIGTERM);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(first->waitForFinished(5000 * kQvSlowBuild)) << "still running 5 s after SIGTERM";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"1");
}

// The same with a message box on a display (a private virtual one): a
// handed-over file that does not exist shows its error box, which nobody
// answers; SIGTERM closes it and the program ends in order.
TEST_F(ProgramProcess, SigtermWithAModalBoxOnADisplayEndsWithinFiveSeconds)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "no Xvfb";
    QProcess *server = startProcess(xvfb,
                                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")},
                                    QProcessEnvironment::systemEnvironment(), home.path());
    ASSERT_TRUE(server->waitForReadyRead(20000));
    const QByteArray display = server->readLine().trimmed();
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = environment(QString());
    env.remove(QStringLiteral("QUORVALE_TEST_ANSWERS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display));
    QProcess *first = startProcess(kProgram, {}, env, home.path());
    ASSERT_TRUE(waitForInstance());
    EXPECT_EQ(run({home.filePath(QStringLiteral("missing.html"))}, home.path()), 7);
    QThread::msleep(3000); // the next idle pass shows the box
    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(5000 * kQvSlowBuild)) << "still running 5 s after SIGTERM";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"1");
}

// An unusable private runtime folder is named on stderr with a status, before
// anything is shown; a command line too long to hand over is refused unsent.
TEST_F(ProgramProcess, UnusableRuntimeFolderAndOverlongHandOver)
{
    const QString folder = home.filePath(QStringLiteral("run/quorvale"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    QString err;
    EXPECT_EQ(run({}, home.path(), &err, kProgram, QString()), 13);
    EXPECT_TRUE(err.contains(QStringLiteral("mode 0755")) && err.contains(folder)) << err.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);

    QProcess *first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    const QString longName = home.filePath(QString(70000, u'n') + QStringLiteral(".html"));
    EXPECT_EQ(run({longName}, home.path(), &err), 14);
    EXPECT_TRUE(err.contains(QStringLiteral("too long to hand over"))) << err.left(300).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(run({QStringLiteral("-Quit")}, home.path()), 7);
    EXPECT_EQ(finish(first), 0);
}

// Two starts at the same moment with the same settings: exactly one becomes
// the instance and the other hands its file over (7), ten rounds running.
// Before the instance lock both could become instances, each writing the
// same settings at its exit.
TEST_F(ProgramProcess, TwoStartsAtOnceMakeOneInstance)
{
    constexpr int kRounds = 10;
    const QString a = file("one", "a.html"), b = file("two", "b.html");
    for (int round = 0; round < kRounds; ++round) {
        QProcess *p[2] = {start({a}, home.path()), start({b}, home.path())};
        int instance = -1;
        for (int i = 0; i < kRunTimeoutMs / 50 && instance < 0; ++i) {
            for (int k = 0; k < 2 && instance < 0; ++k)
                if (p[k]->waitForFinished(25)) instance = 1 - k;
        }
        ASSERT_GE(instance, 0) << "round " << round << ": neither start handed over";
        const int other = 1 - instance;
        EXPECT_EQ(p[other]->exitStatus(), QProcess::NormalExit) << "round " << round;
        EXPECT_EQ(p[other]->exitCode(), 7)
            << "round " << round << ": " << p[other]->readAllStandardError().toStdString();
        ASSERT_EQ(p[instance]->state(), QProcess::Running) << "round " << round;
        EXPECT_EQ(run({QStringLiteral("-FileExit")}, home.path()), 7) << "round " << round;
        EXPECT_EQ(finish(p[instance]), 0) << "round " << round;
        // The instance had both files open.
        EXPECT_EQ(value(kLastOpen, u"NumberOfStrings"), u"2") << "round " << round;
    }
    EXPECT_EQ(value(kEditor, u"ProgramRuns"), QString::number(kRounds).toStdU16String());
}

TEST_F(ProgramProcess, ADamagedSettingsFileIsMovedAsideAndTheDebugLogKeepsTheNotice)
{
    const QString folder = home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile damaged(folder + QStringLiteral("/registry.db"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();
    const QString page = file("one", "a.html");
    QProcessEnvironment env = environment(QStringLiteral("1,1,1"));
    env.insert(QStringLiteral("QUORVALE_BENCH_READY"), home.filePath(QStringLiteral("ready")));
    QProcess *p = startProcess(kProgram, {QStringLiteral("-debuglog"), page}, env, home.path());
    ASSERT_EQ(finish(p), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(p->readAllStandardError()).contains(QStringLiteral("was damaged")));
    // The settings database was opened before the command line was read:
    // its notice still reaches the log that "-debuglog" turns on.
    ASSERT_TRUE(waitForLog("Finishing up"));
    QFile log(home.filePath(QStringLiteral("state/Trinavel/Quorvale/21/PMQDebugLog.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_EQ(text.count("was damaged; it was moved to"), 1) << text.left(2000).toStdString();
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("registry.db.damaged-*")}, QDir::Files).size(), 1);
    EXPECT_NE(value(kEditor, u"ProgramRuns"), u"<no database>"); // fresh settings took its place
}

// "-veofile" on the command line imports the engine options of the file into
// the editor's configuration; the exit stores them, and the next start reads
// them back.
TEST_F(ProgramProcess, AnEngineOptionsFileNamedAtStartIsImportedAndKept)
{
    const QString veo = file("one", "options.veo",
                             R"({"format": 1, "values": {"4003": 0}, "texts": {"7002": "veo-proxy.invalid"}})");
    const QString stored = home.filePath(QStringLiteral("cfg/Trinavel/Quorvale/21/engine/PMQEditor.json"));
    auto storedText = [&] {
        QFile f(stored);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QProcess *first = start({QStringLiteral("-veofile"), veo}, home.path());
    ASSERT_TRUE(waitForInstance());
    // Handed over behind the import: the drain runs them in that order.
    EXPECT_EQ(run({QStringLiteral("-FileExit")}, home.path()), 7);
    ASSERT_EQ(finish(first), 0);
    EXPECT_TRUE(storedText().contains("veo-proxy.invalid")) << storedText().toStdString();

    // A start without the option keeps what was imported.
    first = start({}, home.path());
    ASSERT_TRUE(waitForInstance());
    EXPECT_EQ(run({QStringLiteral("-FileExit")}, home.path()), 7);
    ASSERT_EQ(finish(first), 0);
    EXPECT_TRUE(storedText().contains("veo-proxy.invalid")) << storedText().toStdString();
}

// An administrator's presets (the shipped default-user database beside the
// program) under the sections the start reads: a new user's first batch run
// from cron takes the preset values, writes its own settings and ends with 0,
// whether a preset key holds a value or is only there.
TEST_F(ProgramProcess, PresetsForNewUsersAreTakenAtTheFirstStart)
{
    // A copy of the program whose shared data folder holds the presets; the
    // engine is the built one.
    const QString top = home.filePath(QStringLiteral("installed"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bin")));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/share/quorvale")));
    ASSERT_TRUE(QFile::link(QStringLiteral(QV_BUILD_DIR "/lib"), top + QStringLiteral("/lib")));
    const QString program = top + QStringLiteral("/bin/quorvale");
    ASSERT_TRUE(QFile::copy(kProgram, program));
    const QString presets = top + QStringLiteral("/share/quorvale/registry-default.db");
    const QString list = batchList();
    const std::u16string options = u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options",
                         batch = u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard";
    struct Preset {
        std::u16string key, name;
        uint32_t value;
        std::u16string expected; // in the user's settings afterwards
    };
    struct Case {
        const char *name;
        bool withValues;
    };
    const Preset preset[] = {
        {kInterface, u"TabWidth", 8, u"8"},
        {options, u"DocChangeAction", 2, u"2"},
        {batch, u"ReportsPerPage", 25, u"25"},
    };
    const std::u16string ownDefaults[] = {u"4", u"1", u"10"};
    for (const Case c : {Case{"preset values", true}, Case{"preset keys alone", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(presets);
        ASSERT_TRUE(QDir(home.filePath(QStringLiteral("cfg"))).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("cfg"))));
        {
            auto db = KyReg::Database::open(QFile::encodeName(presets).toStdString(), false);
            ASSERT_TRUE(db);
            for (const Preset &p : preset) {
                KyReg::Key k;
                ASSERT_EQ(db->openKey(db->root(true), p.key, true, true, k), KyReg::OK);
                if (!c.withValues) continue;
                KyReg::Value v;
                v.type = KyReg::REG_DWORD;
                v.dword = p.value;
                ASSERT_EQ(k.set(p.name, v), KyReg::OK);
            }
        }
        QString err;
        EXPECT_EQ(runUnattended(program, list, &err), 0) << err.toStdString();
        for (size_t i = 0; i < std::size(preset); ++i)
            EXPECT_EQ(QString::fromStdU16String(value(preset[i].key, preset[i].name)),
                      QString::fromStdU16String(c.withValues ? preset[i].expected : ownDefaults[i]))
                << QString::fromStdU16String(preset[i].name).toStdString();
        // The user's own settings: the first-start marker and the defaults of every section.
        EXPECT_EQ(value(u"Software\\Trinavel\\Pelmorin v4", u"FirstTimeAfterInstallEditorV210"), u"0");
        EXPECT_EQ(value(kInterface, u"RightMargin"), u"80");
        EXPECT_EQ(value(options, u"DefaultFileExtension"), u"html");
        EXPECT_EQ(value(batch, u"Tool"), u"1");
        EXPECT_EQ(value(kEditor, u"ProgramRuns"), u"1");
    }
}

// A recorded update that no longer verifies is never installed; the box at
// the start says what became of its file: a package the program downloaded
// into its update folder is deleted, any other file the record names is left.
TEST_F(ProgramProcess, AnUpdateThatDoesNotVerifyIsReportedAsWhatWasDoneWithIt)
{
    const QString updates = home.filePath(QStringLiteral("updates"));
    ASSERT_TRUE(QDir().mkpath(updates));
    const QString list = batchList();
    struct Case {
        const char *name;
        QString file;
        bool deleted;
    };
    const Case cases[] = {
        {"its own package", updates + QStringLiteral("/quorvale-update-21.5000.deb"), true},
        {"another file", home.filePath(QStringLiteral("one/other.deb")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(c.file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("!<arch>\nnot signed");
        }
        writeString(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options", u"AutoUpdateFolder", updates);
        writeString(u"Software\\Trinavel\\Pelmorin v4", u"AutoUpdateFilename", c.file);
        writeDword(u"Software\\Trinavel\\Pelmorin v4", u"AutoUpdateVersion", 215000);
        QString err;
        EXPECT_EQ(runUnattended(kProgram, list, &err), 0) << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("no longer matches its signature. It was deleted and will not be "
                                              "installed.")),
                  c.deleted)
            << err.toStdString();
        EXPECT_EQ(err.contains(QStringLiteral("It will not be installed. The file was left where it is")), !c.deleted)
            << err.toStdString();
        EXPECT_EQ(QFile::exists(c.file), !c.deleted);
        EXPECT_EQ(value(u"Software\\Trinavel\\Pelmorin v4", u"AutoUpdateFilename"), u"<no value>");
    }
}
