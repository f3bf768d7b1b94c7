// The built program run as cron or CI would run it: offscreen, no display,
// "quorvale -b1 list.lst".  The run ends by itself once its job and report
// are done: 0, or 15 with the reason on stderr.  A job handed over to an
// instance that was started without one leaves the instance running, and an
// instance left with nothing to do sleeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

#include "http/qv_test_http_server.h"
#include "platform/KyRegistry.h"
#include "qv_program_process.h"
#include "qv_test_env.h"

namespace {

const QString kProgram = QStringLiteral(QV_BUILD_DIR "/bin/quorvale");
// The batch checker's flag word as a new user has it, and its multi-page report bit.
constexpr uint32_t kDefaultBatchFlags40 = 0x3FFD801F, kMultiPageReport = 0x10;
const std::u16string kLastOpenFiles = u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles";
constexpr int kRunTimeoutMs = 180000;

QCoreApplication &app()
{
    static int argc = 1;
    static char name[] = "batch_process_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return *a;
}

class BatchProcess : public QvProgramProcessTest {
protected:
    void SetUp() override
    {
        app();
        QvProgramProcessTest::SetUp();
        QDir(home.path()).mkpath(QStringLiteral("site"));
    }
    QProcess *start(const QStringList &args)
    {
        QProcessEnvironment env = environment(QStringLiteral("2")); // any box (there should be none): Cancel
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return startProcess(kProgram, args, env, home.path());
    }
    // Without the test's box answers: every box goes to stderr as nobody is there.
    QProcess *startPlain(const QStringList &args)
    {
        QProcessEnvironment env = environment(QStringLiteral("2"));
        env.remove(QStringLiteral("QUORVALE_TEST_ANSWERS"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return startProcess(kProgram, args, env, home.path());
    }
    bool waitForInstance() { return QvProgramProcessTest::waitForInstance(1200); }
    // A list in the current form (no question about an old form comes up).
    QString makeList(int pages, const QByteArray &options = {})
    {
        QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
        if (!options.isEmpty()) list += "<options " + options + "/>\n";
        for (int i = 0; i < pages; ++i) {
            const QString page = home.filePath(QStringLiteral("site/p%1.html").arg(i));
            QFile f(page);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(
                "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p><b>x</p></body></html>\n");
            list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
        }
        list += "</pmqbatchwizardtargetlist>\n";
        const QString path = home.filePath(QStringLiteral("list.lst"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(list);
        return path;
    }
    std::u16string stored(const std::u16string &keyName, const std::u16string &name) const
    {
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            true);
        if (!db) return u"<no database>";
        KyReg::Key key;
        if (db->openKey(db->root(false), keyName, false, false, key) != KyReg::OK) return u"<no key>";
        KyReg::Value v;
        if (key.query(name, v) != KyReg::OK) return u"<no value>";
        return v.type == KyReg::REG_DWORD ? QString::number(v.dword).toStdU16String() : v.text;
    }
    std::u16string storedListFile() const
    {
        return stored(u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard", u"LastOpenListFile");
    }
    // Pages with many distinct errors each (unknown elements), so pages are large and
    // the job and its report take a while.
    // `pauseMs` paces the job (a user function sleeps after each target), so
    // that a run is still in its job a while after it starts on any machine.
    QString makeHeavyList(int pages, int errorsPerPage, int pauseMs = 0)
    {
        QByteArray body = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n";
        for (int e = 0; e < errorsPerPage; ++e)
            body += "<p><zork" + QByteArray::number(e) + ">bad</zork" + QByteArray::number(e) + "></p>\n";
        body += "</body></html>\n";
        QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
        if (pauseMs > 0) {
            const QString functions = home.filePath(QStringLiteral("pace.txt"));
            QFile f(functions);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("function onTargetProcessed() { sleep(" + QByteArray::number(pauseMs) + "); }\n");
            list += "<options functionsfilename=\"" + functions.toUtf8() + "\"/>\n";
        }
        for (int i = 0; i < pages; ++i) {
            const QString page = home.filePath(QStringLiteral("site/h%1.html").arg(i));
            QFile f(page);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(body);
            list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
        }
        list += "</pmqbatchwizardtargetlist>\n";
        const QString path = home.filePath(QStringLiteral("heavy.lst"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(list);
        return path;
    }
    QString reportFolder() const { return home.filePath(QStringLiteral("data/Trinavel/Quorvale/21")); }
    // The report's files (the default report "batchreport.html" and its pages,
    // style sheet and manifest) with their bytes.
    QMap<QString, QByteArray> reportFiles() const
    {
        QMap<QString, QByteArray> out;
        const QDir dir(reportFolder());
        for (const QString &name : dir.entryList({QStringLiteral("batchreport*")}, QDir::Files)) {
            if (name.startsWith(QLatin1String("batchreporttemplate"))) continue;
            QFile f(dir.filePath(name));
            if (f.open(QIODevice::ReadOnly)) out.insert(name, f.readAll());
        }
        return out;
    }
    // A run as cron starts it: no display and no platform named (the program
    // finds it has none); extra variables on top.
    QProcess *startCron(const QStringList &args, const QMap<QString, QString> &extra = {})
    {
        QProcessEnvironment env = environment(QStringLiteral("2"));
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        return startProcess(kProgram, args, env, home.path());
    }
    // Runs a list as cron would and waits for its end with status 0.
    void runCron(const QStringList &args, const QMap<QString, QString> &extra = {})
    {
        QProcess *p = startCron(args, extra);
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
        ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    // A number of the batch checker's settings, stored before a run.
    void storeBatchSetting(const std::u16string &name, uint32_t value)
    {
        ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("cfg/Trinavel/Pelmorin v4")));
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            false);
        ASSERT_TRUE(db);
        KyReg::Key key;
        ASSERT_EQ(db->openKey(db->root(true), u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard", true, true, key),
                  KyReg::OK);
        KyReg::Value v;
        v.type = KyReg::REG_DWORD;
        v.dword = value;
        ASSERT_EQ(key.set(name, v), KyReg::OK);
    }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // Temporary report files in the report's folder (of one process, when pid is given).
    QStringList reportTemporaries(qint64 pid = 0) const
    {
        const QString prefix = pid > 0 ? QStringLiteral(".qvreport-%1-").arg(pid) : QStringLiteral(".qvreport-");
        return QDir(reportFolder()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    }
    // Every page the root page links is there.
    void expectLinksResolve(const QMap<QString, QByteArray> &files, const char *when) const
    {
        ASSERT_TRUE(files.contains(QStringLiteral("batchreport.html"))) << when;
        static const QRegularExpression link(QStringLiteral("href=\"(batchreport[^\"#]*)"));
        const QString root = QString::fromUtf8(files.value(QStringLiteral("batchreport.html")));
        int links = 0;
        for (auto it = link.globalMatch(root); it.hasNext(); ++links) {
            const QString target = it.next().captured(1);
            EXPECT_TRUE(files.contains(target)) << when << ": the root links " << target.toStdString();
        }
        EXPECT_GT(links, 1) << when;
    }
};

TEST_F(BatchProcess, AHeadlessRunEndsByItselfWithZero)
{
    const QString list = makeList(30);
    QProcess *first = start({QStringLiteral("-b1"), list});
    ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    const QString err = QString::fromLocal8Bit(first->readAllStandardError());
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Trinavel/Quorvale/21/batchreport.html"))));
    // No box of the batch checker came up (each box is written as "caption | instruction").
    for (const QString &line : err.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QLatin1String(" | ")) &&
                     (line.contains(QLatin1String("Vidar Ozidov")) || line.contains(QLatin1String("Target"))))
            << line.toStdString();
    EXPECT_EQ(storedListFile(), list.toStdU16String());
    // The settings' write-ahead log was folded back into the database at the exit.
    const QFileInfo log(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db-wal")));
    EXPECT_TRUE(!log.exists() || log.size() == 0) << log.size() << " bytes left in the log";
    // A window nobody saw leaves no layout for the next start that shows one.
    EXPECT_EQ(stored(u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface", u"MainWindowLayout"), u"<no value>");

    // Nobody saw that run's windows: a second one leaves the last session's
    // documents for the next start that shows them (it neither reopens nor
    // forgets them) and takes its hand-over socket away as it ends.
    const QString page = home.filePath(QStringLiteral("site/p0.html"));
    {
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            false);
        ASSERT_TRUE(db);
        KyReg::Key key;
        ASSERT_EQ(db->openKey(db->root(true), kLastOpenFiles, true, true, key), KyReg::OK);
        KyReg::Value n, name;
        n.type = KyReg::REG_DWORD;
        n.dword = 1;
        name.type = KyReg::REG_SZ;
        name.text = page.toStdU16String();
        ASSERT_EQ(key.set(u"NumberOfStrings", n), KyReg::OK);
        ASSERT_EQ(key.set(u"String0", name), KyReg::OK);
    }
    QProcess *second = start({QStringLiteral("-b1"), list});
    ASSERT_TRUE(second->waitForFinished(kRunTimeoutMs)) << "the second run did not end by itself";
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(stored(kLastOpenFiles, u"String0"), page.toStdU16String());
    for (const QString &f :
         QDir(home.filePath(QStringLiteral("run/quorvale"))).entryList({QStringLiteral("handover-*")}, QDir::System))
        EXPECT_TRUE(f.endsWith(QLatin1String(".lock"))) << "left behind: " << f.toStdString();
}

// A list with user functions runs on one engine worker, whichever road
// started it: each onTargetProcessed reads its own target's engine variables
// and the calls come in the order the targets are processed (the list's
// order), run after run.
TEST_F(BatchProcess, UserFunctionsSeeEachTargetsOwnResultsInProcessingOrder)
{
    constexpr int kPages = 60;
    const QString functions = home.filePath(QStringLiteral("pairs.txt"));
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(
function onFunctionsLoad() { $_JOB.pairs = ""; }
function onTargetProcessed() { $_JOB.pairs += CurrentTarget + "=" + getEngineVar("document_title") + ";"; }
function onFinishedMainProcessing() { $_JOB.report.footer2 = "<p id=pairs>" + $_JOB.pairs + "</p>"; }
)");
    }
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
                      "<options functionsfilename=\"" +
                      functions.toUtf8() + "\"/>\n";
    QStringList expected;
    for (int i = 0; i < kPages; ++i) {
        const QString page = home.filePath(QStringLiteral("site/p%1.html").arg(i, 2, 10, QLatin1Char('0')));
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><title>Page %1</title></head>"
                               "<body><p>text</p></body></html>\n")
                    .arg(i)
                    .toUtf8());
        list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
        expected << page + QStringLiteral("=Page %1").arg(i);
    }
    list += "</pmqbatchwizardtargetlist>\n";
    const QString listFile = home.filePath(QStringLiteral("pairs.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(list);
    }
    const QString report = home.filePath(QStringLiteral("data/Trinavel/Quorvale/21/batchreport.html"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(report);
        QProcess *p = start({QStringLiteral("-b1"), listFile});
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
        QFile r(report);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(r.readAll());
        const qsizetype at = html.indexOf(QStringLiteral("<p id=pairs>"));
        ASSERT_GE(at, 0);
        const qsizetype end = html.indexOf(QStringLiteral("</p>"), at);
        const QStringList pairs = html.mid(at + 12, end - at - 12).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        EXPECT_EQ(pairs.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

// A run that cannot do its work says why on stderr and ends by itself with
// status 15 (the exit never waits on a question).
TEST_F(BatchProcess, AHeadlessRunThatFailsSaysWhyAndEndsWithFifteen)
{
    struct Case {
        const char *name;
        QString list;
        const char *reason;
    };
    // A list that fails part way leaves the window's list changed: the exit
    // must not ask about saving it, nor wait on the answer.
    const QString unreadable = qvFixture(QStringLiteral("batchwizard/lines_bad.lst"));
    const QString notAList = home.filePath(QStringLiteral("notes.lst"));
    {
        QFile f(notAList);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("shopping: milk, bread\n");
    }
    const Case cases[] = {
        {"report folder missing",
         makeList(2, "htmlreportfilename=\"" + home.filePath(QStringLiteral("gone/report.html")).toUtf8() + "\""),
         "Cannot write to the report file"},
        {"list that cannot be read", unreadable, "could not be opened"},
        {"list that does not exist", home.filePath(QStringLiteral("missing.lst")), "could not be opened"},
        {"file that is not a list", notAList, "This is not a target list."},
    };
    for (const Case &c : cases) {
        // The list that is not one runs as cron runs it, its box said on stderr in full.
        QProcess *first = c.list == notAList ? startPlain({QStringLiteral("-b1"), c.list})
                                             : start({QStringLiteral("-b1"), c.list});
        ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs)) << c.name << ": the run did not end by itself";
        const QString err = QString::fromLocal8Bit(first->readAllStandardError());
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(first->exitCode(), 15) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("the Vidar Ozidov run failed")) && err.contains(QLatin1String(c.reason)))
            << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("Save Vidar Ozidov Target List"))) << c.name;
        // The user reads the reason, not the program's internal error number.
        EXPECT_FALSE(err.contains(QRegularExpression(QStringLiteral("\\b20\\d{8}: "))))
            << c.name << ": " << err.toStdString();
    }
}

// A tagged list of an older version that uses the starting-string options
// says, after its old-format note, that each option changed: one note an
// option, in the order the window shows them as boxes, and the run goes on.
TEST_F(BatchProcess, AnOldTaggedListsOptionNotesComeAfterItsOldFormatNote)
{
    const QString page = home.filePath(QStringLiteral("site/old.html"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>\n");
    }
    const QString oldFormat = QStringLiteral("Read this before you save this target list! An old format");
    const QString exclude = QStringLiteral("An important change has been made. This Vidar Ozidov target list uses the "
                                           "option to exclude certain targets");
    const QString caseless = QStringLiteral("An important change has been made. This Vidar Ozidov target list uses the "
                                            "option to use case insensitive compares");
    const struct {
        const char *name;
        QByteArray options;
        QStringList notes;
    } cases[] = {
        {"both options",
         "EXCLUDEBEGINSTRINGS=/nowhere/old\nCIBEGINSTRINGS=/nowhere/MixedCase\n",
         {oldFormat, exclude, caseless}},
        {"case-insensitive strings only", "CIBEGINSTRINGS=/nowhere/MixedCase\n", {oldFormat, caseless}},
    };
    const QString listFile = home.filePath(QStringLiteral("old.lst"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(listFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("<PMQBATCHWIZARDTARGETLIST>\nVERSION=6\n<OPTIONS>\n" + c.options + "</OPTIONS>\n<TARGET>\nTARGET=" +
                    page.toUtf8() + "\nFLAGS=17\n</TARGET>\n</PMQBATCHWIZARDTARGETLIST>\n");
        }
        QProcess *run = startPlain({QStringLiteral("-b1"), listFile});
        ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
        const QString err = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_EQ(run->exitCode(), 0) << err.toStdString();
        const QString prefix = QStringLiteral("quorvale: note: \"%1\": ").arg(listFile);
        QStringList notes;
        for (const QString &line : err.split(QLatin1Char('\n')))
            if (line.startsWith(prefix)) notes << line.mid(prefix.size());
        ASSERT_EQ(notes.size(), c.notes.size()) << err.toStdString();
        for (qsizetype i = 0; i < notes.size(); ++i)
            EXPECT_TRUE(notes[i].startsWith(c.notes[i])) << i << ": " << notes[i].toStdString();
    }
}

// The GUI thread's wake-ups (context switches) and the process's CPU time
// so far, from /proc.
struct Activity {
    long long wakeUps = -1;
    double cpuSeconds = -1;
};

Activity activityOf(qint64 pid)
{
    Activity a;
    QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        a.wakeUps = 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                a.wakeUps += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12) a.cpuSeconds = double(f[11].toLongLong() + f[12].toLongLong()) / 100.0;
    }
    return a;
}

// An instance with the batch window open and nothing to do: after a job
// handed over to it, after a list that could not be opened, with a list only
// opened.  Over ten quiet seconds its GUI thread barely wakes and it uses
// next to no CPU; a job handed over does not end it, a "-Quit" does (0, or
// 15 after the failed list).
TEST_F(BatchProcess, AnIdleInstanceSleepsAndAHandedOverJobLeavesItRunning)
{
    constexpr int kQuietMs = 10000;
    // A few wake-ups a second at most would be a blinking caret; none is expected.
    constexpr long long kMaxWakeUps = 20 * kQvSlowBuild;
    constexpr double kMaxCpuSeconds = 0.2 * kQvSlowBuild;
    const QString list = makeList(3);
    const QString report = home.filePath(QStringLiteral("data/Trinavel/Quorvale/21/batchreport.html"));
    struct Case {
        const char *name;
        QString list;
        bool handOverJob;
        int status;
    };
    const Case cases[] = {
        {"after a handed-over job", list, true, 0},
        {"after a list that could not be opened", home.filePath(QStringLiteral("missing.lst")), false, 15},
        {"with a list opened", list, false, 0},
    };
    for (const Case &c : cases) {
        QFile::remove(report);
        QProcess *first = start({QStringLiteral("-b1X"), c.list});
        ASSERT_TRUE(waitForInstance()) << c.name << first->readAllStandardError().toStdString();
        if (c.handOverJob) {
            QProcess *job = start({QStringLiteral("-b1"), c.list});
            ASSERT_TRUE(job->waitForFinished(kRunTimeoutMs)) << c.name;
            EXPECT_EQ(job->exitCode(), 7) << c.name;
            for (int i = 0; i < kRunTimeoutMs / 100 && !QFile::exists(report); ++i)
                QThread::msleep(100);
            EXPECT_TRUE(QFile::exists(report)) << c.name;
        }
        // Settled: the start's idle passes, the job's end and the window's layout are done.
        QThread::msleep(3000);
        ASSERT_EQ(first->state(), QProcess::Running) << c.name << ": the instance ended";
        const Activity before = activityOf(first->processId());
        QThread::msleep(kQuietMs);
        const Activity after = activityOf(first->processId());
        ASSERT_GE(before.wakeUps, 0) << c.name;
        const long long wakeUps = after.wakeUps - before.wakeUps;
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        std::printf("%s: %lld GUI-thread wake-ups, %.2f s CPU in %d s\n", c.name, wakeUps, cpu, kQuietMs / 1000);
        EXPECT_LE(wakeUps, kMaxWakeUps) << c.name;
        EXPECT_LE(cpu, kMaxCpuSeconds) << c.name;
        QProcess *quit = start({QStringLiteral("-Quit")});
        ASSERT_TRUE(quit->waitForFinished(kRunTimeoutMs)) << c.name;
        ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs)) << c.name;
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(first->exitCode(), c.status) << c.name << ": " << first->readAllStandardError().toStdString();
    }
}

} // namespace

namespace {

// Names, sizes and times of the report's files: a cheap look for any change.
QMap<QString, QPair<qint64, qint64>> stampsOf(const QString &folder)
{
    QMap<QString, QPair<qint64, qint64>> out;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("batchreport*")}, QDir::Files))
        out.insert(f.fileName(), {f.size(), f.lastModified().toMSecsSinceEpoch()});
    return out;
}

// Links followed from a page become targets of their own: without their
// fragment always, and without their query string too while the list's option
// to ignore query strings is on (a list without the option has it on).
TEST_F(BatchProcess, FollowedLinksDropTheirQueryStringsAsTheListSays)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    const QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n<p>x</p>\n"
                            "</body></html>\n";
    server.route("/index.html",
                 qvtest::HttpRoute::ok("<!DOCTYPE html>\n<html lang=\"en\"><head><title>i</title></head><body>\n<p>"
                                       "<a href=\"page.html?x=1#top\">1</a> <a href=\"page.html?x=2\">2</a> <a "
                                       "href=\"other.html#part\">3</a></p>\n</body></html>\n"));
    server.route("/page.html", qvtest::HttpRoute::ok(page));
    server.route("/other.html", qvtest::HttpRoute::ok(page));
    const struct {
        const char *what;
        QByteArray options; // the list's options element, if any
        QList<QByteArray> followed;
    } cases[] = {
        {"no list options", {}, {"/other.html", "/page.html"}},
        {"option on", "<options optionflags=\"1\"/>\n", {"/other.html", "/page.html"}},
        {"option off", "<options optionflags=\"0\"/>\n", {"/other.html", "/page.html?x=1", "/page.html?x=2"}},
    };
    for (const auto &c : cases) {
        server.clearRequests();
        const QString listFile = home.filePath(QStringLiteral("follow.lst"));
        {
            QFile f(listFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n" +
                    c.options + "<target flags=\"148\" target=\"" + server.url(QStringLiteral("/index.html")).toUtf8() +
                    "\"/>\n</pmqbatchwizardtargetlist>\n");
        }
        QProcess *p = start({QStringLiteral("-b1"), listFile});
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << c.what << ": the run did not end by itself";
        ASSERT_EQ(p->exitCode(), 0) << c.what << ": " << p->readAllStandardError().toStdString();
        QList<QByteArray> fetched;
        for (const qvtest::HttpRequest &r : server.requests())
            if (r.method == "GET" && r.path != "/index.html" && !fetched.contains(r.target)) fetched.append(r.target);
        std::sort(fetched.begin(), fetched.end());
        EXPECT_EQ(fetched, c.followed) << c.what << ": " << fetched.join(' ').toStdString();
    }
}

// A run with no display writes its report and starts no browser to show it,
// also when the user's BROWSER names one and the option to open it is on.
TEST_F(BatchProcess, AHeadlessRunLeavesItsReportUnopened)
{
    const QString list = makeList(1);
    const QString marker = home.filePath(QStringLiteral("browser-ran"));
    const QString browser = home.filePath(QStringLiteral("browser.sh"));
    QFile script(browser);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = environment(QStringLiteral("2"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("BROWSER"), browser);
    QProcess *run = startProcess(kProgram, {QStringLiteral("-b1"), list}, env, home.path());
    ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("data/Trinavel/Quorvale/21/batchreport.html"))));
    QThread::msleep(500); // a browser started detached would have run by now
    EXPECT_FALSE(QFile::exists(marker)) << "the run started the user's browser";
}

} // namespace

// The previous report stays whole and readable until a new one is complete:
// a run killed (SIGKILL) as its job starts, in the middle of its job or of
// its report, or stopped by a file-size limit (the program ignores SIGXFSZ
// and reports the failed write), leaves it byte for byte as it was.  The
// temporary files the killed runs left are removed by the next run.
TEST_F(BatchProcess, APreviousReportStaysWholeWhenARunIsKilledOrTheDiskFills)
{
    const QString list = makeHeavyList(300, 40, 5);
    QProcess *first = start({QStringLiteral("-b1"), list});
    ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs));
    ASSERT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    const QMap<QString, QByteArray> before = reportFiles();
    ASSERT_GT(before.size(), 30) << "a report of many pages";
    expectLinksResolve(before, "the first report");
    const auto stamps = stampsOf(reportFolder());

    enum When { JOB_START, MID_JOB, MID_REPORT };
    struct Case {
        const char *name;
        When when;
    };
    const Case cases[] = {{"killed as its job starts", JOB_START},
                          {"killed in the middle of its job", MID_JOB},
                          {"killed in the middle of its report", MID_REPORT}};
    for (const Case &c : cases) {
        QProcess *run = start({QStringLiteral("-b1"), list});
        const qint64 pid = run->processId();
        bool reached = false;
        QElapsedTimer waited;
        waited.start();
        while (!reached && run->state() == QProcess::Running && waited.elapsed() < kRunTimeoutMs) {
            const qsizetype temps = reportTemporaries(pid).size();
            const bool changed = stampsOf(reportFolder()) != stamps;
            reached = changed || (c.when == MID_REPORT ? temps >= 4 : temps >= 1);
            if (!reached) QThread::usleep(500);
        }
        ASSERT_TRUE(reached) << c.name << ": the run ended first";
        if (c.when == MID_JOB) {
            QThread::msleep(100);
            ASSERT_EQ(run->state(), QProcess::Running) << c.name;
            EXPECT_EQ(reportTemporaries(pid).size(), 1) << c.name << ": still in its job (only the style sheet waits)";
        }
        ::kill(pid_t(pid), SIGKILL);
        ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << c.name;
        EXPECT_TRUE(reportFiles() == before) << c.name << ": the previous report changed";
    }
    EXPECT_FALSE(reportTemporaries().isEmpty()) << "the killed runs left their temporary files";

    // A file-size limit that the pages exceed, as a full disk would.
    {
        auto *limited = new QProcess;
        started.push_back(limited);
        QProcessEnvironment env = environment(QStringLiteral("2"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        limited->setProcessEnvironment(env);
        limited->setWorkingDirectory(home.path());
        limited->setChildProcessModifier([] {
            ::setpgid(0, 0);
            const struct rlimit limit = {64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        limited->start(kProgram, {QStringLiteral("-b1"), list});
        ASSERT_TRUE(limited->waitForStarted(10000));
        groups.push_back(limited->processId());
        ASSERT_TRUE(limited->waitForFinished(kRunTimeoutMs));
        const QString err = QString::fromLocal8Bit(limited->readAllStandardError());
        EXPECT_EQ(limited->exitStatus(), QProcess::NormalExit) << "ended by a signal";
        EXPECT_EQ(limited->exitCode(), 15) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("could not be written"))) << err.toStdString();
        EXPECT_TRUE(reportFiles() == before) << "the previous report changed";
        EXPECT_TRUE(reportTemporaries(limited->processId()).isEmpty()) << "the run left its temporary files";
    }

    // A run that completes puts its report in and sweeps what the killed runs left.
    QProcess *last = start({QStringLiteral("-b1"), list});
    ASSERT_TRUE(last->waitForFinished(kRunTimeoutMs));
    EXPECT_EQ(last->exitCode(), 0) << last->readAllStandardError().toStdString();
    EXPECT_TRUE(reportTemporaries().isEmpty()) << reportTemporaries().join(u' ').toStdString();
    const QMap<QString, QByteArray> after = reportFiles();
    expectLinksResolve(after, "the new report");
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_FALSE(after == before) << "the new report replaced the old";
}

// Two headless runs started at the same moment with the same settings: the
// second waits for the first to end and then runs its own job, ten rounds
// running.  Each run counts itself in the settings at its exit; two runs at
// once (each reading the count before the other wrote it) would lose one.
TEST_F(BatchProcess, TwoHeadlessRunsAtOnceRunOneAfterTheOther)
{
    constexpr int kRounds = 10;
    const QString list = makeList(3);
    for (int round = 0; round < kRounds; ++round) {
        QProcess *p[2] = {start({QStringLiteral("-b1"), list}), start({QStringLiteral("-b1"), list})};
        for (QProcess *run : p) {
            ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << "round " << round;
            EXPECT_EQ(run->exitStatus(), QProcess::NormalExit) << "round " << round;
            EXPECT_EQ(run->exitCode(), 0) << "round " << round << ": " << run->readAllStandardError().toStdString();
        }
        EXPECT_EQ(stored(u"Software\\Trinavel\\Pelmorin v4\\Editor", u"ProgramRuns"),
                  QString::number(2 * (round + 1)).toStdU16String())
            << "round " << round;
        expectLinksResolve(reportFiles(), "after the round");
    }
}

// Settings that cannot be had end the start with status 1 and say why, and
// nothing else: a settings database that is a folder, and a settings
// folder on a full disk (a file-size limit that lets the database be made
// but not filled).
TEST_F(BatchProcess, SettingsThatCannotBeHadEndWithOneAndSayWhy)
{
    const QString list = makeList(1);
    const QString db = home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"));
    struct Case {
        const char *name;
        bool folder;
        rlim_t limit; // 0: none
        const char *reason;
    };
    const Case cases[] = {{"a folder in the database's place", true, 0, "Is a directory"},
                          {"a full disk", false, 40000, "could not be read or written"}};
    for (const Case &c : cases) {
        QDir(home.filePath(QStringLiteral("cfg"))).removeRecursively();
        if (c.folder) ASSERT_TRUE(QDir().mkpath(db));
        auto *p = new QProcess;
        started.push_back(p);
        QProcessEnvironment env = environment(QString());
        env.remove(QStringLiteral("QUORVALE_TEST_ANSWERS")); // nobody answers: the box is said on stderr
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(home.path());
        const rlim_t bytes = c.limit;
        p->setChildProcessModifier([bytes] {
            ::setpgid(0, 0);
            if (bytes > 0) {
                const struct rlimit limit = {bytes, bytes};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
        p->start(kProgram, {QStringLiteral("-b1"), list});
        ASSERT_TRUE(p->waitForStarted(10000)) << c.name;
        groups.push_back(p->processId());
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << c.name;
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(p->exitCode(), 1) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.reason))) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("cannot start without its settings"))) << c.name;
        EXPECT_FALSE(err.contains(QLatin1String("goes on with default settings"))) << c.name;
    }
}

// What a headless run's report holds of its job: each error quotes its
// source line with the place marked, pages whose titles differ only in case
// make one group of duplicates, and the footer of every page dates the
// report by the job's start variables as user functions left them.
TEST_F(BatchProcess, TheReportQuotesSourceGroupsTitlesAndDatesItsPagesFromTheJob)
{
    const QString functions = home.filePath(QStringLiteral("dates.txt"));
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(
function onFinishedMainProcessing() { $_JOB.startdate = "1999-12-31"; $_JOB.starttime = "23:59:58"; }
)");
    }
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
                      "<options functionsfilename=\"" +
                      functions.toUtf8() + "\"/>\n";
    const char *titles[] = {"Home", "home", "HOME", "Other"};
    QStringList pages;
    for (int i = 0; i < 4; ++i) {
        const QString page = home.filePath(QStringLiteral("site/d%1.html").arg(i));
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<!DOCTYPE html>\n<html lang=\"en\"><head><title>") + titles[i] +
                "</title></head>\n<body>\n<p>caf\xC3\xA9 &amp; <zork" + QByteArray::number(i) +
                ">bad</zork></p>\n</body></html>\n");
        list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
        pages << page;
    }
    list += "</pmqbatchwizardtargetlist>\n";
    const QString listFile = home.filePath(QStringLiteral("dates.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(list);
    }
    QProcess *p = start({QStringLiteral("-b1"), listFile});
    ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const QMap<QString, QByteArray> files = reportFiles();
    ASSERT_TRUE(files.contains(QStringLiteral("batchreport.html"))) << files.keys().join(' ').toStdString();

    // The error on line 4 of each page, quoted under its message with the
    // unknown element marked.
    QString sections;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().endsWith(QLatin1String(".html"))) sections += QString::fromUtf8(it.value());
    for (int i = 0; i < 4; ++i) {
        const QString tag = QStringLiteral("zork%1").arg(i);
        static const QRegularExpression excerpt(
            QStringLiteral("<p class=\"docsource htmlsource\">([^<]*)<span class=\"docsourcehighlight "
                           "htmlsourcehighlight\">([^<]*)</span>([^<]*)<br>&nbsp;</p>"));
        bool quoted = false;
        for (auto m = excerpt.globalMatch(sections); m.hasNext();) {
            const QRegularExpressionMatch e = m.next();
            const QString whole = e.captured(1) + e.captured(2) + e.captured(3);
            if (!whole.contains(tag)) continue;
            quoted = true;
            EXPECT_EQ(whole,
                      QStringLiteral("&lt;p&gt;caf\u00e9 &amp;amp; &lt;%1&gt;bad&lt;/zork&gt;&lt;/p&gt;").arg(tag));
        }
        EXPECT_TRUE(quoted) << tag.toStdString();
    }

    // "Home", "home" and "HOME" are one group; "Other" stands alone.
    const QString dup = QString::fromUtf8(files.value(QStringLiteral("batchreport_DPT.html")));
    EXPECT_TRUE(dup.contains(QLatin1String("Duplicate Page Titles (1)"))) << dup.toStdString();
    const qsizetype group = dup.indexOf(QLatin1String("<ul class=\"dpt_targets\">"));
    ASSERT_GE(group, 0) << dup.toStdString();
    const QString members = dup.mid(group, dup.indexOf(QLatin1String("</ul>"), group) - group);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(members.contains(QStringLiteral("d%1.html").arg(i)), i < 3) << members.toStdString();

    // The by-message page words its one error as the first page found it
    // (an example, as its note says), not by the engine's key, and lists the
    // four pages under it.
    const QString byMsg = QString::fromUtf8(files.value(QStringLiteral("batchreport_bymsg.html")));
    const qsizetype entry = byMsg.indexOf(
        QLatin1String("<li class=\"error\"><span>&lt;zork0&gt; is not recognized!</span>"));
    ASSERT_GE(entry, 0) << byMsg.toStdString();
    EXPECT_FALSE(byMsg.contains(QLatin1String("UNKNOWN_ELEMENT"))) << byMsg.toStdString();
    const QString listed = byMsg.mid(entry, byMsg.indexOf(QLatin1String("</ol>"), entry) - entry);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(listed.contains(QStringLiteral("d%1.html</a></li>").arg(i))) << listed.toStdString();

    // Every page's footer gives the start the user functions set.
    int footers = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it.key().endsWith(QLatin1String(".html"))) continue;
        ++footers;
        EXPECT_TRUE(it.value().contains("Created 1999-12-31 at 23:59:58")) << it.key().toStdString();
    }
    EXPECT_GE(footers, 3);
}

// Scripts nested deep: 800 levels of arrays before an error are checked like
// any other, in a page and in a script file, and those pages have errors.
// A script too deep for the checker is not checked: the note says so as a
// warning in the page's section, counted, and the page is no clean page.
TEST_F(BatchProcess, ADeepScriptIsCheckedOrItsPageSaysItWasNot)
{
    const auto nested = [](int depth) {
        return "var a = " + QByteArray(depth, '[') + QByteArray(depth, ']') + ";\nvar b = ;\n";
    };
    const auto inPage = [](const QByteArray &script) {
        return "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title>\n<script>\n" + script +
               "</script></head><body><p>fine</p></body></html>\n";
    };
    const QString site = home.filePath(QStringLiteral("site"));
    const QMap<QString, QByteArray> pages = {{QStringLiteral("deep800.html"), inPage(nested(800))},
                                             {QStringLiteral("deep800.js"), nested(800)},
                                             {QStringLiteral("toodeep.html"), inPage(nested(300'000))},
                                             {QStringLiteral("toodeep.js"), nested(300'000)},
                                             {QStringLiteral("clean.html"), inPage("var c = [[1]];\n")}};
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        QFile f(site + QLatin1Char('/') + it.key());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(it.value());
    }
    const QString listFile = home.filePath(QStringLiteral("deep.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // a folder gives its pages and style sheets; scripts are named
        f.write("Dir : " + site.toUtf8() + "\nFile: " + site.toUtf8() + "/deep800.js\nFile: " + site.toUtf8() +
                "/toodeep.js\n");
    }
    QProcess *p = start({QStringLiteral("-b1"), listFile});
    ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const QMap<QString, QByteArray> files = reportFiles();
    const QString root = QString::fromUtf8(files.value(QStringLiteral("batchreport.html")));
    ASSERT_FALSE(root.isEmpty()) << files.keys().join(' ').toStdString();
    QString all;
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it.key().endsWith(QLatin1String(".html"))) all += QString::fromUtf8(it.value());

    // The root's lists of pages: with errors, with warnings, clean.
    const auto list = [&](const char *id) {
        const qsizetype from = root.indexOf(QStringLiteral("id=\"%1\"").arg(QLatin1String(id)));
        const qsizetype to = root.indexOf(QLatin1String("<h"), from + 1);
        return from < 0 ? QString() : root.mid(from, to < 0 ? -1 : to - from);
    };
    const QString errors = list("docswitherrors"), warnings = list("docswithwarnings"),
                  clean = list("docswithnoerrorsorwarnings");
    for (const char *name : {"deep800.html", "deep800.js"}) {
        EXPECT_TRUE(errors.contains(QLatin1String(name))) << name << "\n" << errors.toStdString();
        EXPECT_FALSE(clean.contains(QLatin1String(name))) << name;
    }
    for (const char *name : {"toodeep.html", "toodeep.js"}) {
        EXPECT_TRUE(warnings.contains(QLatin1String(name))) << name << "\n" << warnings.toStdString();
        EXPECT_FALSE(clean.contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(clean.contains(QLatin1String("clean.html"))) << clean.toStdString();
    EXPECT_TRUE(root.contains(QLatin1String("Documents with no errors or warnings (1 listed)"))) << root.toStdString();
    EXPECT_TRUE(root.contains(QLatin1String("2. Documents with warnings (2 listed)"))) << root.toStdString();
    // The note as a warning in each page's section, and under the warnings of the by-message page.
    const QLatin1String note("The JavaScript checker failed; the script was not checked.");
    EXPECT_EQ(all.count(QLatin1String("<span class=\"msgtype warningmsgtype\">Warning</span> (JavaScript)</td><td "
                                      "class=\"msgdesccell\"><span class=\"msgdescription\">") +
                        note),
              2)
        << all.toStdString();
    const QString byMessage = QString::fromUtf8(files.value(QStringLiteral("batchreport_bymsg.html")));
    EXPECT_TRUE(byMessage.contains(QLatin1String("<li class=\"warning\"><span>") + note)) << byMessage.toStdString();
}

// Whether links are checked is settled as the job runs (the Link check tool
// checks them whatever the option says; a user function may turn checking on
// for a validation): either way the report gets its master link report, listed
// on the root page, with each document's bad link.
TEST_F(BatchProcess, ARunThatChecksLinksGetsItsMasterLinkReport)
{
    const QString functions = home.filePath(QStringLiteral("links.txt"));
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("function onBeforeMainStart() { $_JOB.linkcheck = 1; }\n");
    }
    const struct {
        const char *tool;
        bool userFunction;
    } cases[] = {{"-b7", false}, {"-b1", true}};
    for (const auto &c : cases) {
        QDir(reportFolder()).removeRecursively();
        QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
        if (c.userFunction) list += "<options functionsfilename=\"" + functions.toUtf8() + "\"/>\n";
        for (int i = 0; i < 2; ++i) {
            const QString page = home.filePath(QStringLiteral("site/l%1.html").arg(i));
            QFile f(page);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>l</title></head><body>\n<p><a href=\"gone" +
                    QByteArray::number(i) + ".html\">x</a></p>\n</body></html>\n");
            list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
        }
        list += "</pmqbatchwizardtargetlist>\n";
        const QString listFile = home.filePath(QStringLiteral("links.lst"));
        {
            QFile f(listFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(list);
        }
        QProcess *p = start({QString::fromLatin1(c.tool), listFile});
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << c.tool << ": the run did not end by itself";
        ASSERT_EQ(p->exitCode(), 0) << c.tool << ": " << p->readAllStandardError().toStdString();
        const QMap<QString, QByteArray> files = reportFiles();
        ASSERT_TRUE(files.contains(QStringLiteral("batchreport_MLR.html")))
            << c.tool << ": " << files.keys().join(' ').toStdString();
        EXPECT_TRUE(files.value(QStringLiteral("batchreport.html"))
                        .contains("<li><a href=\"batchreport_MLR.html\">Master Link Report</a></li>"))
            << c.tool;
        const QString mlr = QString::fromUtf8(files.value(QStringLiteral("batchreport_MLR.html")));
        EXPECT_TRUE(mlr.contains(QLatin1String("<h2 class=\"mlr_header\"><a id=\"mlr_bad\">Bad Links (2)</a></h2>")))
            << c.tool << ": " << mlr.toStdString();
        for (int i = 0; i < 2; ++i) {
            static const QRegularExpression row(
                QStringLiteral("<li><span class=\"mlr_status\">[^<]+</span>, [^\\n]*gone(\\d)\\.html[^\\n]*<span "
                               "class=\"mlr_linkedfrom\"> \\(linked from [^\\n]*l(\\d)\\.html"));
            bool found = false;
            for (auto m = row.globalMatch(mlr); m.hasNext();) {
                const QRegularExpressionMatch r = m.next();
                if (r.captured(1).toInt() == i) {
                    found = true;
                    EXPECT_EQ(r.captured(2).toInt(), i) << c.tool;
                }
            }
            EXPECT_TRUE(found) << c.tool << ": gone" << i << " in " << mlr.toStdString();
        }
    }
}

// The master link report of a real run: each bad or warning link once per
// document that holds it, with how often it stands there; the records sorted
// by status, link and document; texts escaped.  A link into another page by
// "#" is listed under the page that holds the link, like every other.
TEST_F(BatchProcess, TheMasterLinkReportListsEachLinkOncePerDocumentWithItsCount)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    const QByteArray head = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n";
    const QByteArray foot = "</body></html>\n";
    server.route("/ok.html", qvtest::HttpRoute::ok(head + "<p id=\"here\">ok</p>\n" + foot));
    server.route("/index.html",
                 qvtest::HttpRoute::ok(head +
                                       "<p><a href=\"gone.html\">1</a> <a href=\"gone.html\">2</a> <a "
                                       "href=\"gone.html\">3</a></p>\n<p><a href=\"ok.html#nowhere\">a</a> <a "
                                       "href=\"ok.html#here\">b</a> <a href=\"q.html?a=1&amp;b=2\">q</a></p>\n" +
                                       foot));
    server.route("/two.html", qvtest::HttpRoute::ok(head + "<p><a href=\"gone.html\">g</a></p>\n" + foot));
    const QString listFile = home.filePath(QStringLiteral("mlr.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n<target "
                "flags=\"20\" target=\"" +
                server.url(QStringLiteral("/index.html")).toUtf8() + "\"/>\n<target flags=\"20\" target=\"" +
                server.url(QStringLiteral("/two.html")).toUtf8() + "\"/>\n</pmqbatchwizardtargetlist>\n");
    }
    QProcess *p = start({QStringLiteral("-b7"), listFile});
    ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    const QString mlr = QString::fromUtf8(reportFiles().value(QStringLiteral("batchreport_MLR.html")));
    ASSERT_FALSE(mlr.isEmpty());
    const QString statusOfGone = [&] {
        static const QRegularExpression status(QStringLiteral("<span class=\"mlr_status\">([^<]*)</span>, <a "
                                                              "href=\"[^\"]*/gone\\.html\""));
        return status.match(mlr).captured(1);
    }();
    ASSERT_TRUE(statusOfGone.startsWith(QLatin1String("404"))) << mlr.toStdString();
    auto a = [&](const QString &path) {
        const QString u = server.url(path).toHtmlEscaped();
        return QStringLiteral("<a href=\"%1\">%1</a>").arg(u);
    };
    auto record = [&](const QString &status, const QString &link, const QString &from, const char *count) {
        return QStringLiteral("<li><span class=\"mlr_status\">%1</span>, %2<span class=\"mlr_linkedfrom\"> (linked "
                              "from %3)%4</span></li>")
            .arg(status, a(link), a(from), QString::fromLatin1(count));
    };
    const struct {
        const char *what;
        QString line;
    } bad[] = {
        {"three times in one document", record(statusOfGone, "/gone.html", "/index.html", " (3)")},
        {"once in another", record(statusOfGone, "/gone.html", "/two.html", "")},
        {"escaped", record(statusOfGone, "/q.html?a=1&b=2", "/index.html", "")},
    };
    EXPECT_TRUE(mlr.contains(QLatin1String("<a id=\"mlr_bad\">Bad Links (5)</a>"))) << mlr.toStdString();
    qsizetype last = -1;
    for (const auto &c : bad) {
        const qsizetype at = mlr.indexOf(c.line);
        EXPECT_GT(at, last) << c.what << ": " << c.line.toStdString() << "\nin\n" << mlr.toStdString();
        last = at;
    }
    const qsizetype warnings = mlr.indexOf(QLatin1String("id=\"mlr_warning\">Warning Links (1)</a>"));
    ASSERT_GT(warnings, last) << mlr.toStdString();
    const QString anchor = record(QStringLiteral("Anchor \"nowhere\" not found"), "/ok.html#nowhere", "/index.html",
                                  "");
    EXPECT_GT(mlr.indexOf(anchor), warnings) << anchor.toStdString() << "\nin\n" << mlr.toStdString();
}

// Two addresses of a list that lead to one page (the one redirected to the
// other) make one document of the duplicate page titles, in either form of
// the report; another page with that title makes the group.
TEST_F(BatchProcess, AnAddressRedirectedToAnotherOfTheListIsOneDocumentOfItsDuplicateGroup)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    const QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Sub Page</title></head><body>\n<p>x</p>\n"
                            "</body></html>\n";
    server.route("/sub", qvtest::HttpRoute::redirect(301, "/sub/"));
    server.route("/sub/", qvtest::HttpRoute::ok(page));
    server.route("/sub2.html", qvtest::HttpRoute::ok(page));
    const QString listFile = home.filePath(QStringLiteral("redirect.lst"));
    QByteArray list;
    for (const char *path : {"/sub", "/sub/", "/sub2.html"})
        list += "URL : " + server.url(QString::fromLatin1(path)).toUtf8() + "\n";
    writeFile(listFile, list);
    const struct {
        const char *form;
        uint32_t flags40;
        const char *page;
    } cases[] = {
        {"pages", kDefaultBatchFlags40, "batchreport_DPT.html"},
        {"one file", kDefaultBatchFlags40 & ~kMultiPageReport, "batchreport.html"},
    };
    for (const auto &c : cases) {
        QDir(reportFolder()).removeRecursively();
        storeBatchSetting(u"Flags40", c.flags40);
        runCron({QStringLiteral("-b1"), listFile});
        const QString dup = QString::fromUtf8(reportFiles().value(QString::fromLatin1(c.page)));
        EXPECT_TRUE(dup.contains(QLatin1String("Duplicate Page Titles (1)"))) << c.form << ": " << dup.toStdString();
        const qsizetype group = dup.indexOf(QLatin1String("<ul class=\"dpt_targets\">"));
        ASSERT_GE(group, 0) << c.form << ": " << dup.toStdString();
        const QString members = dup.mid(group, dup.indexOf(QLatin1String("</ul>"), group) - group);
        EXPECT_EQ(members.count(QLatin1String("<li>")), 2) << c.form << ": " << members.toStdString();
        EXPECT_TRUE(members.contains(server.url(QStringLiteral("/sub2.html")))) << c.form;
    }
}

// A report is made to be published: no page of it shows the password of an
// address, neither a target's (as text or link) nor that of a link found on
// a page (link table, master link report); the addresses are there without it.
TEST_F(BatchProcess, TheReportNeverShowsThePasswordOfAnAddress)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    // (The password stands on a line without a message: the line of a
    // message is quoted as the page has it.)
    const QByteArray page =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Docs</title></head><body>\n<p><zork>x</zork>"
        "</p>\n<p><a href=\"http://bob:L1NKPW@127.0.0.1:" +
        QByteArray::number(server.port()) + "/docs/gone.html\">gone</a></p>\n</body></html>\n";
    server.route("/docs/ok.html", qvtest::HttpRoute::ok(page));
    server.route("/docs/copy.html", qvtest::HttpRoute::ok(page));
    const QString functions = home.filePath(QStringLiteral("links.txt"));
    writeFile(functions, "function onBeforeMainStart() { $_JOB.linkcheck = 1; }\n");
    const QString secret = QStringLiteral("http://alice:S3CRETPW@127.0.0.1:%1/docs/ok.html").arg(server.port());
    const QString listFile = home.filePath(QStringLiteral("secret.lst"));
    writeFile(listFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
                        "<options functionsfilename=\"" +
                            functions.toUtf8() + "\"/>\n<target flags=\"20\" target=\"" + secret.toUtf8() +
                            "\"/>\n<target flags=\"20\" target=\"" +
                            server.url(QStringLiteral("/docs/copy.html")).toUtf8() +
                            "\"/>\n</pmqbatchwizardtargetlist>\n");
    runCron({QStringLiteral("-b1"), listFile});
    EXPECT_FALSE(server.requestsFor("/docs/ok.html").isEmpty());
    const QMap<QString, QByteArray> files = reportFiles();
    for (const char *page : {"batchreport.html", "batchreport1.html", "batchreport_MLR.html", "batchreport_DPT.html",
                             "batchreport_bymsg.html", "batchreport_imsgs.html"})
        EXPECT_TRUE(files.contains(QString::fromLatin1(page)))
            << page << " in " << files.keys().join(' ').toStdString();
    const QByteArray shown = "127.0.0.1:" + QByteArray::number(server.port()) + "/docs/ok.html";
    const QByteArray link = "127.0.0.1:" + QByteArray::number(server.port()) + "/docs/gone.html";
    for (auto it = files.begin(); it != files.end(); ++it) {
        EXPECT_FALSE(it.value().contains("S3CRETPW")) << it.key().toStdString() << ":\n" << it.value().toStdString();
        EXPECT_FALSE(it.value().contains("L1NKPW")) << it.key().toStdString() << ":\n" << it.value().toStdString();
    }
    // The target's section, its by-message and duplicate entries, and its bad
    // link in the section's table and the master link report.
    EXPECT_TRUE(files.value(QStringLiteral("batchreport1.html")).contains("href=\"http://" + shown + "\""));
    EXPECT_TRUE(files.value(QStringLiteral("batchreport1.html")).contains("http://" + link));
    EXPECT_TRUE(files.value(QStringLiteral("batchreport_bymsg.html")).contains(shown));
    EXPECT_TRUE(files.value(QStringLiteral("batchreport_DPT.html")).contains(shown));
    EXPECT_TRUE(files.value(QStringLiteral("batchreport_MLR.html")).contains("http://" + link));
    EXPECT_TRUE(files.value(QStringLiteral("batchreport_MLR.html")).contains("(linked from <a href=\"http://" + shown));
}

// Under the default validation mode ("Errors only") a page whose warnings
// the mode hid is no page without problems: the summary lists it with its
// warnings, saying how many the mode hid, as the results window does, and
// the grand totals count it so; a clean page is still counted clean.
TEST_F(BatchProcess, APageWhoseWarningsTheModeHidIsNotListedAsHavingNone)
{
    const QString warned = home.filePath(QStringLiteral("site/warned.html"));
    const QString clean = home.filePath(QStringLiteral("site/clean.html"));
    writeFile(warned, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>w</title></head><body>\n<h2>x</h3>\n"
                      "<p><b><i>y</b></i></p>\n<table><tr><td colspan=\"x\">z</td></tr></table>\n</body></html>\n");
    writeFile(clean,
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>c</title></head><body>\n<p>x</p>\n</body></html>\n");
    const QString listFile = home.filePath(QStringLiteral("modes.lst"));
    writeFile(listFile, "File: " + warned.toUtf8() + "\nFile: " + clean.toUtf8() + "\n");
    runCron({QStringLiteral("-b1"), listFile});
    const QMap<QString, QByteArray> files = reportFiles();
    const QString root = QString::fromUtf8(files.value(QStringLiteral("batchreport.html")));
    ASSERT_FALSE(root.isEmpty());
    static const QRegularExpression entry(QStringLiteral("<li><a href=\"([^\"#]*)#[^\"]*\">([^<]*)</a> \\(0, (\\d+) "
                                                         "hidden\\)</li>"));
    const QRegularExpressionMatch m = entry.match(root);
    ASSERT_TRUE(m.hasMatch()) << root.toStdString();
    EXPECT_EQ(m.captured(2), warned);
    const int hidden = m.captured(3).toInt();
    EXPECT_GE(hidden, 3);
    const qsizetype warnings = root.indexOf(QLatin1String("2. Documents with warnings (1 listed)"));
    const qsizetype none = root.indexOf(QLatin1String("3. Documents with no errors or warnings (1 listed)"));
    ASSERT_GE(warnings, 0) << root.toStdString();
    ASSERT_GT(none, warnings) << root.toStdString();
    EXPECT_GT(m.capturedStart(), warnings);
    EXPECT_LT(m.capturedStart(), none);
    EXPECT_GT(root.indexOf(QLatin1String("<li>") + clean + QLatin1String("</li>")), none) << root.toStdString();
    EXPECT_TRUE(root.contains(QStringLiteral("<p>%1 warnings are hidden by the validation mode; choose Full validation "
                                             "in the Vidar Ozidov Options to see them.</p>")
                                  .arg(hidden)))
        << root.toStdString();
    EXPECT_TRUE(root.contains(QStringLiteral("\">Warnings</a></td><td class=\"grandtotaldata1\">1</td><td "
                                             "class=\"grandtotaldata1\">50.0%</td><td class=\"grandtotaldata1\">0, "
                                             "%1 hidden</td>")
                                  .arg(hidden)))
        << root.toStdString();
    EXPECT_TRUE(root.contains(QLatin1String("\">No errors or warnings</a></td><td class=\"grandtotaldata1\">1</td>")))
        << root.toStdString();
    // Its section (the summary links it) says so too.
    const QString section = QString::fromUtf8(files.value(m.captured(1)));
    EXPECT_TRUE(section.contains(QStringLiteral("<p>%1 warnings hidden by the validation mode.</p>").arg(hidden)))
        << m.captured(1).toStdString() << ": " << section.toStdString();
}

// A fault inside a target's engine work is told where it happened, the
// innermost step first, then by the target's own line, and the run goes on;
// one while the results are read marks the target failed, so the report
// does not count it among the documents without problems.
TEST_F(BatchProcess, AFaultInATargetsEngineWorkSaysWhere)
{
    const QString page = home.filePath(QStringLiteral("site/page.html"));
    writeFile(page, "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body>\n<p><a "
                    "href=\"other.html\">o</a></p>\n</body></html>\n");
    writeFile(home.filePath(QStringLiteral("site/other.html")), "<!DOCTYPE html>\n<title>o</title>\n");
    // A file the engine refuses to read (too large): its run fails.
    const QString huge = home.filePath(QStringLiteral("site/huge.html"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(65) << 20));
    }
    const struct {
        const char *fault;
        const char *tool;
        QString target;
        QStringList lines; // in order, each followed by the fault's text
    } cases[] = {
        {"2011032404", "-b1", page, {"2011032404 in go_Validate() (jobconfig: ", "2011020701: "}},
        {"2011033101", "-b1", page, {"2011033101 in go_Validate() (jobconfig: ", "2011020701: "}},
        {"2011033002", "-b1", huge, {"2011033002 in go_Validate() (jobconfig: ", "2011020701: "}},
        {"2011033001", "-b7", page, {"2011033001 in go_Validate() (jobconfig: ", "2011020701: "}},
        {"2011033000", "-b7", page, {"2011033000 in go_Validate() (jobconfig: ", "2011020701: "}},
        {"2011032402",
         "-b1",
         page,
         {"2011032402 in processValResults() (jobconfig: ", "2011032404 in go_Validate() (jobconfig: ",
          "2011020701: "}},
    };
    for (const auto &c : cases) {
        QDir(reportFolder()).removeRecursively();
        const QString listFile = home.filePath(QStringLiteral("fault.lst"));
        writeFile(listFile, "File: " + c.target.toUtf8() + "\n");
        runCron({QString::fromLatin1(c.tool), listFile}, {{QStringLiteral("QUORVALE_TEST_FAULT"), c.fault}});
        const QMap<QString, QByteArray> files = reportFiles();
        const QString important = QString::fromUtf8(files.value(QStringLiteral("batchreport_imsgs.html")));
        qsizetype at = 0;
        for (const QString &line : c.lines) {
            static const QRegularExpression jobAddress(QStringLiteral("^0x[0-9a-f]+\\): "));
            const qsizetype found = important.indexOf(QLatin1String("<li>") + line, at);
            ASSERT_GE(found, at) << c.fault << ": " << line.toStdString() << " in\n" << important.toStdString();
            at = found + 4 + line.size();
            if (line.contains(QLatin1String("jobconfig"))) {
                const QRegularExpressionMatch m = jobAddress.match(important.mid(at));
                ASSERT_TRUE(m.hasMatch()) << c.fault << ": " << important.mid(at, 40).toStdString();
                at += m.capturedLength();
            }
            EXPECT_TRUE(important.mid(at).startsWith(QLatin1String("Exception: A fault made for a test.</li>")))
                << c.fault << ": " << important.mid(at, 60).toStdString();
        }
        EXPECT_TRUE(important.contains(QLatin1String("*** A problem occurred processing the target")))
            << c.fault << ": " << important.toStdString();
        const QString root = QString::fromUtf8(files.value(QStringLiteral("batchreport.html")));
        EXPECT_FALSE(root.contains(c.target)) << c.fault << ": " << root.toStdString();
        EXPECT_FALSE(root.contains(QLatin1String("not listed here"))) << c.fault << ": " << root.toStdString();
    }
}

// A signal (a logout, a kill, Ctrl+C) while a headless run is in its job does
// not wait for the whole list: the job stops, ends in order with a whole
// report of what it checked (its end-of-job hook still runs), and the run
// ends with 15 and the reason, since it did not finish.
TEST_F(BatchProcess, ASignalStopsARunningJobWhichEndsInOrder)
{
    constexpr int kPages = 100;
    const QString functions = home.filePath(QStringLiteral("count.txt"));
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(
function onFunctionsLoad() { $_JOB.seen = ""; }
function onTargetProcessed() { $_JOB.seen += "x"; sleep(300); }
function onFinishedMainProcessing() { $_JOB.report.footer2 = "<p id=seen>" + $_JOB.seen + "</p>"; }
)");
    }
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
                      "<options functionsfilename=\"" +
                      functions.toUtf8() + "\"/>\n";
    for (int i = 0; i < kPages; ++i) {
        const QString page = home.filePath(QStringLiteral("site/s%1.html").arg(i));
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p>x</p></body></html>\n");
        list += "<target flags=\"17\" target=\"" + page.toUtf8() + "\"/>\n";
    }
    list += "</pmqbatchwizardtargetlist>\n";
    const QString listFile = home.filePath(QStringLiteral("count.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(list);
    }
    QProcess *run = start({QStringLiteral("-b1"), listFile});
    const qint64 pid = run->processId();
    // The report's first temporary file (its style sheet) says the job has begun.
    QElapsedTimer waited;
    waited.start();
    while (reportTemporaries(pid).isEmpty() && run->state() == QProcess::Running && waited.elapsed() < kRunTimeoutMs)
        QThread::msleep(5);
    ASSERT_EQ(run->state(), QProcess::Running) << "the run ended before its job began";
    QThread::msleep(1500 * kQvSlowBuild); // into its targets: each takes 300 ms
    ::kill(pid_t(pid), SIGTERM);
    ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << "the run did not end after the signal";
    const QString err = QString::fromLocal8Bit(run->readAllStandardError());
    EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run->exitCode(), 15) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("The job was stopped before it finished"))) << err.toStdString();
    const QMap<QString, QByteArray> files = reportFiles();
    expectLinksResolve(files, "the stopped run's report");
    EXPECT_TRUE(reportTemporaries(pid).isEmpty()) << "the report was left half written";
    const QString root = QString::fromUtf8(files.value(QStringLiteral("batchreport.html")));
    static const QRegularExpression seen(QStringLiteral("<p id=seen>(x*)</p>"));
    const QRegularExpressionMatch m = seen.match(root);
    ASSERT_TRUE(m.hasMatch()) << "the end-of-job hook did not run";
    EXPECT_GT(m.captured(1).size(), 0) << "stopped before its first target";
    EXPECT_LT(m.captured(1).size(), kPages) << "the signal waited for the whole list";
}

// The same signal while the job waits for its link checker, or while it
// writes its report (a user function holds the report on its first bad
// link): the run ends at once as a stopped one, with its report whole.
TEST_F(BatchProcess, ASignalStopsTheRunWhileItChecksLinksOrWritesItsReport)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    qvtest::HttpRoute silent;
    silent.neverAnswer = true;
    server.route("/slow.html", silent);
    server.route("/gone.html", qvtest::HttpRoute::withStatus(404));
    const QString phases = home.filePath(QStringLiteral("phases.log"));
    const struct {
        const char *state;
        QByteArray link, functions;
        std::function<bool()> reached;
    } cases[] = {
        {"checking links", "/slow.html", "function onFunctionsLoad() { $_JOB.linkcheck = 1; }\n",
         [&] { return server.requestCount() > 0; }},
        {"writing the report", "/gone.html",
         "function onFunctionsLoad() { $_JOB.linkcheck = 1; }\nfunction onLinkReportAdding() { sleep(600000); }\n",
         [&] {
             QFile f(phases);
             return f.open(QIODevice::ReadOnly) && f.readAll().contains("targets-done");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        server.clearRequests();
        QFile::remove(phases);
        const QString functions = home.filePath(QStringLiteral("state.txt")),
                      page = home.filePath(QStringLiteral("site/state.html")),
                      list = home.filePath(QStringLiteral("state.lst"));
        const QByteArray pageText =
            "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p><a href=\"" +
            server.url(QString::fromLatin1(c.link)).toUtf8() + "\">a</a></p></body></html>\n";
        const QByteArray listText =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n"
            "<options functionsfilename=\"" +
            functions.toUtf8() + "\"/>\n<target flags=\"17\" target=\"" + page.toUtf8() +
            "\"/>\n</pmqbatchwizardtargetlist>\n";
        for (const auto &[path, bytes] :
             {std::pair{functions, c.functions}, std::pair{page, pageText}, std::pair{list, listText}}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QProcessEnvironment env = environment(QStringLiteral("2"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QUORVALE_PHASES"), phases);
        QProcess *run = startProcess(kProgram, {QStringLiteral("-b1"), list}, env, home.path());
        const qint64 pid = run->processId();
        QElapsedTimer waited;
        waited.start();
        while (!c.reached() && run->state() == QProcess::Running && waited.elapsed() < kRunTimeoutMs)
            QThread::msleep(20);
        ASSERT_EQ(run->state(), QProcess::Running) << QString::fromLocal8Bit(run->readAllStandardError()).toStdString();
        ASSERT_TRUE(c.reached());
        QElapsedTimer ended;
        ended.start();
        ::kill(pid_t(pid), SIGTERM);
        ASSERT_TRUE(run->waitForFinished(kRunTimeoutMs)) << "the run did not end after the signal";
        const QString err = QString::fromLocal8Bit(run->readAllStandardError());
        EXPECT_LT(ended.elapsed(), 10000 * kQvSlowBuild) << "the signal waited";
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run->exitCode(), 15) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("The job was stopped before it finished"))) << err.toStdString();
        const QMap<QString, QByteArray> files = reportFiles();
        EXPECT_TRUE(QString::fromUtf8(files.value(QStringLiteral("batchreport.html"))).contains(page))
            << "the report of what it checked is missing";
        EXPECT_TRUE(reportTemporaries(pid).isEmpty()) << "the report was left half written";
    }
}

// A list's engine-options file that cannot be used (not there, or not an
// options file) is said to be unused, as an important message of the run,
// and the run checks its pages with the program's own options; a usable one
// is used without that message.
TEST_F(BatchProcess, AnEngineOptionsFileThatCannotBeUsedIsSaidSoAndTheRunGoesOn)
{
    const QString good = home.filePath(QStringLiteral("good.veo"));
    const QString garbage = home.filePath(QStringLiteral("garbage.veo"));
    for (const auto &[path, bytes] : {std::pair{good, QByteArray(R"({"format": 1, "values": {}})")},
                                      std::pair{garbage, QByteArray("these are no options {{{")}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const struct {
        QString file;
        bool unusable;
    } cases[] = {
        {home.filePath(QStringLiteral("missing.veo")), true},
        {garbage, true},
        {good, false},
    };
    for (const auto &c : cases) {
        QDir(reportFolder()).removeRecursively();
        const QString listFile = makeList(1, "veofilename=\"" + c.file.toUtf8() + "\"");
        QProcess *p = start({QStringLiteral("-b1"), listFile});
        ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << c.file.toStdString();
        EXPECT_EQ(p->exitCode(), 0) << c.file.toStdString() << ": " << p->readAllStandardError().toStdString();
        const QMap<QString, QByteArray> files = reportFiles();
        const QString important = QString::fromUtf8(files.value(QStringLiteral("batchreport_imsgs.html")));
        const QString said = QStringLiteral("Failed to use/load VEO file &quot;%1&quot; so not using it.").arg(c.file);
        const QString saidPlain = QStringLiteral("Failed to use/load VEO file \"%1\" so not using it.").arg(c.file);
        EXPECT_EQ(important.contains(said) || important.contains(saidPlain), c.unusable)
            << c.file.toStdString() << ": " << important.toStdString();
        // The page was checked all the same: the summary lists it.
        const QByteArray root = files.value(QStringLiteral("batchreport.html"));
        EXPECT_TRUE(root.contains(home.filePath(QStringLiteral("site/p0.html")).toUtf8()))
            << c.file.toStdString() << ": " << root.toStdString();
    }
}

// A crawl whose target names its own media types: a followed link that
// answers with a picture is aborted at its header and is no document of the
// report, neither listed nor counted among the clean ones; the page of a
// listed type is.
TEST_F(BatchProcess, AFollowedLinkRefusedByItsMediaTypeIsNoDocumentOfTheReport)
{
    qvtest::LoopbackHttpServer server;
    ASSERT_TRUE(server.ok());
    const QByteArray head = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body>\n";
    const QByteArray foot = "</body></html>\n";
    server.route("/index.html",
                 qvtest::HttpRoute::ok(head + "<p><a href=\"run.cgi\">r</a> <a href=\"page.cgi\">p</a></p>\n" + foot));
    server.route("/run.cgi", qvtest::HttpRoute::ok(QByteArray(64 * 1024, 'x'), "image/png"));
    server.route("/page.cgi", qvtest::HttpRoute::ok(head + "<p>page</p>\n" + foot));
    const QString functions = home.filePath(QStringLiteral("good.txt"));
    {
        QFile f(functions);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("function onBeforeMainStart() { $_JOB.report.list_good_docs_in_summary = 1; }\n");
    }
    const QString listFile = home.filePath(QStringLiteral("media.lst"));
    {
        QFile f(listFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n<options "
                "functionsfilename=\"" +
                functions.toUtf8() +
                "\"/>\n<target flags=\"148\" flmimetypes=\"text/html\" fldepthlimit=\"1\" target=\"" +
                server.url(QStringLiteral("/index.html")).toUtf8() + "\"/>\n</pmqbatchwizardtargetlist>\n");
    }
    QProcess *p = start({QStringLiteral("-b1"), listFile});
    ASSERT_TRUE(p->waitForFinished(kRunTimeoutMs)) << "the run did not end by itself";
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    EXPECT_EQ(server.requestsFor("/run.cgi").size(), 1);
    EXPECT_EQ(server.requestsFor("/page.cgi").size(), 1);
    const QString root = QString::fromUtf8(reportFiles().value(QStringLiteral("batchreport.html")));
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(root.contains(QLatin1String("3. Documents with no errors or warnings (2 listed)")))
        << root.toStdString();
    EXPECT_TRUE(root.contains(server.url(QStringLiteral("/page.cgi")).toHtmlEscaped())) << root.toStdString();
    EXPECT_FALSE(root.contains(QLatin1String("run.cgi"))) << root.toStdString();
}
