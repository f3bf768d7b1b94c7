// The validation log: a line per run when logging is on, in a file of the
// user's own that is never reached through a link, lines whole under
// parallel runs, no user information of an address.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <thread>

#include "engine_support.h"

namespace {


int64_t runNamed(EngineSession &s, const char16_t *address)
{
    const int64_t job = s.a.PMQGetNewHandle(QVE_KIND_JOB);
    s.a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    s.a.PMQSetStringW(job, QVE_JOB_ADDRESS, address);
    s.a.PMQSetStringW(job, QVE_JOB_LINE, u"<p>one<b>two</p>");
    const int64_t res = s.a.PMQRunJob(nullptr, s.cfg, job, 0);
    s.a.PMQFreeHandle(job, 0);
    s.a.PMQFreeHandle(res, 0);
    return res;
}

QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

TEST(EngineLog, OneLinePerRunOnlyWhenOnAndNoUserInformation)
{
    EngineSession s;
    const QString byDefault = QString::fromStdU16String(engineText(s.a.PMQGetStringW(s.cfg, QVE_CFG_LOG_FILE)));
    EXPECT_EQ(byDefault, qvTestHome() + QStringLiteral("/state/Trinavel/Quorvale/21/engine.log"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/run.log"));
    ASSERT_EQ(s.a.PMQSetStringW(s.cfg, QVE_CFG_LOG_FILE, toU16(path).c_str()), 0);
    EXPECT_GT(runNamed(s, u"https://example.com/off.html"), 0);
    EXPECT_FALSE(QFile::exists(path)); // logging is off by default

    ASSERT_EQ(s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, 1), 0);
    EXPECT_GT(runNamed(s, u"https://someone:s3cret@example.com/page.html"), 0);
    EXPECT_GT(s.run(QVE_JOB_JSON, {u"{\"a\": 1}"}), 0);
    const QStringList lines = logLines(path);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("\tvalidate\thttps://example.com/page.html\terrors ")))
        << qPrintable(lines[0]);
    EXPECT_FALSE(lines[0].contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(lines[0].contains(QStringLiteral("someone")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\tJSON\t"))) << qPrintable(lines[1]);
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST(EngineLog, ALinkInPlaceOfTheFileIsNotFollowed)
{
    EngineSession s;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept\n");
    }
    const QString path = dir.filePath(QStringLiteral("engine.log"));
    ASSERT_TRUE(QFile::link(target, path));
    s.a.PMQSetStringW(s.cfg, QVE_CFG_LOG_FILE, toU16(path).c_str());
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, 1);
    EXPECT_GT(runNamed(s, u"page.html"), 0); // the run itself goes on
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("kept\n"));
}

TEST(EngineLog, LinesOfParallelRunsNeverMix)
{
    EngineSession s;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("engine.log"));
    s.a.PMQSetStringW(s.cfg, QVE_CFG_LOG_FILE, toU16(path).c_str());
    s.a.PMQSetFlag(s.cfg, QVE_CFG_FLAGS_1006, QVE_CFG1006_LOGGING, 1);
    constexpr int kThreads = 8, kRuns = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&s, t] {
            const u16 name = u"https://example.com/thread" + toU16(QString::number(t)) + u".html";
            for (int i = 0; i < kRuns; ++i)
                runNamed(s, name.c_str());
        });
    for (auto &t : threads)
        t.join();
    const QStringList lines = logLines(path);
    ASSERT_EQ(lines.size(), kThreads * kRuns);
    for (const QString &l : lines)
        ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\S+\tvalidate\thttps://example.com/thread\\d\\.html\terrors "
                                                      "\\d+, warnings \\d+, messages \\d+$"))
                        .match(l)
                        .hasMatch())
            << qPrintable(l);
}

} // namespace
