// The built program run as cron or CI would run it: offscreen, no display,
// "quorvale -b1 list.lst", then a "-Quit" handed over from a second start
// while the job runs.  The quit waits for the job; the run ends with 0 and
// the settings name the list.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "platform/KyRegistry.h"
#include "qv_program_process.h"
#include "qv_test_env.h"

namespace {

const QString kProgram = QStringLiteral(QV_BUILD_DIR "/bin/quorvale");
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
    std::u16string storedListFile() const
    {
        auto db = KyReg::Database::open(
            QFile::encodeName(home.filePath(QStringLiteral("cfg/Trinavel/Pelmorin v4/registry.db"))).toStdString(),
            true);
        if (!db) return u"<no database>";
        KyReg::Key key;
        if (db->openKey(db->root(false), u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard", false, false, key) !=
            KyReg::OK)
            return u"<no key>";
        KyReg::Value v;
        if (key.query(u"LastOpenListFile", v) != KyReg::OK) return u"<no value>";
        return v.text;
    }
};

TEST_F(BatchProcess, ListRunToTheEndThenAHandedOverQuitEndsWithZero)
{
    const QString list = makeList(30);
    QProcess *first = start({QStringLiteral("-b1"), list});
    ASSERT_TRUE(waitForInstance()) << first->readAllStandardError().toStdString();
    // Handed over while the job runs (or before it starts): it waits for the job.
    QProcess *second = start({QStringLiteral("-Quit")});
    ASSERT_TRUE(second->waitForFinished(kRunTimeoutMs));
    ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs)) << first->readAllStandardError().toStdString();
    const QString err = QString::fromLocal8Bit(first->readAllStandardError());
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0) << err.toStdString();
    // No box of the batch checker came up (each box is written as "caption | instruction").
    for (const QString &line : err.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QLatin1String(" | ")) &&
                     (line.contains(QLatin1String("Vidar Ozidov")) || line.contains(QLatin1String("Target"))))
            << line.toStdString();
    EXPECT_EQ(storedListFile(), list.toStdU16String());
}

// A run that cannot do its work says why on stderr and, headless, ends
// with status 15 once "-Quit" arrives (the quit never waits on a question).
TEST_F(BatchProcess, AHeadlessRunThatFailsSaysWhyAndEndsWithFifteen)
{
    struct Case {
        const char *name;
        QString list;
        const char *reason;
    };
    // A list that fails part way leaves the window's list changed: the quit
    // must not ask about saving it, nor wait on the answer.
    const QString unreadable = qvFixture(QStringLiteral("batchwizard/lines_bad.lst"));
    const Case cases[] = {
        {"report folder missing",
         makeList(2, "htmlreportfilename=\"" + home.filePath(QStringLiteral("gone/report.html")).toUtf8() + "\""),
         "Cannot write to the report file"},
        {"list that cannot be read", unreadable, "could not be opened"},
    };
    for (const Case &c : cases) {
        QProcess *first = start({QStringLiteral("-b1"), c.list});
        ASSERT_TRUE(waitForInstance()) << c.name << first->readAllStandardError().toStdString();
        QProcess *second = start({QStringLiteral("-Quit")});
        ASSERT_TRUE(second->waitForFinished(kRunTimeoutMs)) << c.name;
        ASSERT_TRUE(first->waitForFinished(kRunTimeoutMs)) << c.name;
        const QString err = QString::fromLocal8Bit(first->readAllStandardError());
        EXPECT_EQ(first->exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(first->exitCode(), 15) << c.name << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("the Vidar Ozidov run failed")) && err.contains(QLatin1String(c.reason)))
            << c.name << ": " << err.toStdString();
        EXPECT_FALSE(err.contains(QLatin1String("Save Vidar Ozidov Target List"))) << c.name;
    }
}

} // namespace
