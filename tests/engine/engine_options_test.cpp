// Option sets: flag words, values and texts, and how they persist.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

#include "engine_support.h"

namespace {

QString optionsFile(const QString &name)
{
    return qvTestHome() + QStringLiteral("/config/Trinavel/Quorvale/21/engine/") + name + QStringLiteral(".json");
}

int64_t namedConfig(EngineApi &a, const char16_t *name, int kind = QVE_KIND_CONFIGURATION)
{
    const int64_t h = a.PMQGetNewHandle(kind);
    a.PMQSetStringW(h, QVE_CFG_NAME, name);
    return h;
}

TEST(EngineOptions, FlagWordsRoundTripAndPersist)
{
    EngineApi &a = engineApi();
    const int64_t cfg = namedConfig(a, u"PMQEditor");
    ASSERT_EQ(a.PMQReadFromRegistry(cfg, 0), 0); // nothing stored yet: defaults
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES), 1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_ACCESSIBILITY, QVE_ACCESSIBILITY_CHECKS), 0);

    const uint32_t spareBit = 0x40000; // no word gives it a meaning
    for (int id = QVE_CFG_FLAGS_FIRST; id <= QVE_CFG_FLAGS_LAST; ++id) {
        if (id == QVE_CFG_FLAG_SET) continue;
        const uint32_t word = uint32_t(a.PMQGetFlag(cfg, id, 0));
        ASSERT_EQ(a.PMQSetFlag(cfg, id, spareBit, 1), 0);
        EXPECT_EQ(a.PMQGetFlag(cfg, id, spareBit), 1) << id;
        EXPECT_EQ(uint32_t(a.PMQGetFlag(cfg, id, 0)), word | spareBit) << id;
    }
    ASSERT_EQ(a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE, 1), 0);
    ASSERT_EQ(a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1006, spareBit, 0), 0);
    EXPECT_EQ(a.PMQSetFlag(cfg, 1046, 1, 1), -1);
    // 1007 is a set of numbered flags: the mask argument is the number.
    ASSERT_EQ(a.PMQSetFlag(cfg, QVE_CFG_FLAG_SET, 1234, 1), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 1234), 1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAG_SET, 1235), 0);
    ASSERT_EQ(a.PMQSetInteger(cfg, QVE_CFG_FAST_MS, 750), 0);
    EXPECT_EQ(a.PMQSetInteger(cfg, QVE_CFG_MODE_COUNT, 9), -1);
    ASSERT_EQ(a.PMQSetStringW(cfg, QVE_CFG_LOG_FILE, u"/tmp/log \u00e9.txt"), 0);
    ASSERT_EQ(a.PMQSetInteger2(cfg, QVE_CFG_MESSAGE_ENABLED, 42, 0), 0);
    ASSERT_EQ(a.PMQSetInteger2(cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 43, QVE_MSG_COMMENT), 0);
    ASSERT_EQ(a.PMQSetInteger4W(cfg, QVE_CFG_MESSAGE_TEXT_ENABLED, u"some text", 0), 0);
    ASSERT_EQ(a.PMQWriteToRegistry(nullptr, cfg, 0), 0);
    ASSERT_TRUE(QFile::exists(optionsFile(QStringLiteral("PMQEditor"))));

    // Another set under the same name reads everything back.
    const int64_t other = namedConfig(a, u"PMQEditor");
    ASSERT_EQ(a.PMQReadFromRegistry(other, 0), 0);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE), 1);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAGS_1006, spareBit), 0);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAGS_1045, spareBit), 1);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAG_SET, 1234), 1);
    EXPECT_EQ(a.PMQGetIntegerEZ(other, QVE_CFG_FAST_MS), 750);
    EXPECT_EQ(engineText(a.PMQGetStringW(other, QVE_CFG_LOG_FILE)), u"/tmp/log \u00e9.txt");
    EXPECT_EQ(engineText(a.PMQGetStringW(other, QVE_CFG_NAME)), u"PMQEditor");
    EXPECT_EQ(a.PMQGetInteger2EZ(other, QVE_CFG_MESSAGE_ENABLED, 42), 0);
    EXPECT_EQ(a.PMQGetInteger2EZ(other, QVE_CFG_MESSAGE_ENABLED, 41), 1);
    EXPECT_EQ(a.PMQGetInteger2EZ(other, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 43), QVE_MSG_COMMENT);
    EXPECT_EQ(a.PMQGetInteger2EZ(other, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 44), QVE_MSG_DEFAULT);
    EXPECT_EQ(a.PMQGetInteger4EZW(other, QVE_CFG_MESSAGE_TEXT_ENABLED, u"some text"), 0);

    // A differently named set keeps its own file.
    const int64_t batch = namedConfig(a, u"PMQBatchWizard", QVE_KIND_BATCH_CONFIGURATION);
    ASSERT_EQ(a.PMQReadFromRegistry(batch, 0), 0);
    EXPECT_EQ(a.PMQGetFlag(batch, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE), 0);

    // Reset brings the defaults back but keeps the name.
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, other, QVE_CONFIG_RESET), 1);
    EXPECT_EQ(a.PMQGetFlag(other, QVE_CFG_FLAGS_1004, QVE_CFG1004_OFFLINE), 0);
    EXPECT_EQ(engineText(a.PMQGetStringW(other, QVE_CFG_NAME)), u"PMQEditor");
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, other, QVE_CONFIG_EXIT), 0);
    for (int64_t h : {cfg, other, batch})
        a.PMQFreeHandle(h, 0);
}

TEST(EngineOptions, DamagedFilesAndConfigurationFiles)
{
    EngineApi &a = engineApi();
    QDir().mkpath(QFileInfo(optionsFile(QStringLiteral("Damaged"))).absolutePath());
    {
        QFile f(optionsFile(QStringLiteral("Damaged")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    const int64_t cfg = namedConfig(a, u"Damaged");
    EXPECT_EQ(a.PMQReadFromRegistry(cfg, 0), -1);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_TIDY, QVE_TIDY_MESSAGES), 1); // defaults stay in use
    // the damaged file is kept aside, not overwritten by the next write
    EXPECT_FALSE(QFile::exists(optionsFile(QStringLiteral("Damaged"))));
    QFile aside(optionsFile(QStringLiteral("Damaged")) + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ not json"));
    // A name cannot lead the file out of the options folder.
    const int64_t sneaky = namedConfig(a, u"../../../escape");
    ASSERT_EQ(a.PMQWriteToRegistry(nullptr, sneaky, 0), 0);
    EXPECT_FALSE(QFile::exists(qvTestHome() + QStringLiteral("/config/Trinavel/escape.json")));

    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.json"));
    const QString bad = dir.filePath(QStringLiteral("bad.json"));
    {
        const int64_t src = namedConfig(a, u"Source");
        a.PMQSetFlag(src, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES, 1);
        a.PMQSetStringW(src, QVE_CFG_CONFIG_FILE, toU16(good).c_str());
        ASSERT_EQ(a.PMQHTMLConfiguration(nullptr, src, QVE_CONFIG_SAVE), 0);
        a.PMQFreeHandle(src, 0);
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[1, 2]");
    }
    // 7000: missing file gives defaults, a good one applies, a bad one fails.
    EXPECT_EQ(a.PMQSetStringW(cfg, QVE_CFG_CONFIG_FILE, toU16(dir.filePath(QStringLiteral("none.json"))).c_str()), 0);
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_APPLY), 0);
    EXPECT_EQ(a.PMQSetStringW(cfg, QVE_CFG_CONFIG_FILE, toU16(bad).c_str()), 0);
    EXPECT_LT(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_APPLY), 0);
    EXPECT_EQ(a.PMQSetStringW(cfg, QVE_CFG_CONFIG_FILE, toU16(good).c_str()), 0);
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, cfg, QVE_CONFIG_APPLY), 0);
    EXPECT_EQ(a.PMQGetFlag(cfg, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES), 1);
    EXPECT_EQ(engineText(a.PMQGetStringW(cfg, QVE_CFG_NAME)), u"Damaged");

    // 7114 imports at once; 7115 names the options file of a job configuration.
    const int64_t imp = namedConfig(a, u"Importer");
    EXPECT_EQ(a.PMQSetStringW(imp, QVE_CFG_IMPORT_FILE, toU16(bad).c_str()), -1);
    EXPECT_EQ(a.PMQSetStringW(imp, QVE_CFG_IMPORT_FILE, toU16(good).c_str()), 0);
    EXPECT_EQ(a.PMQGetFlag(imp, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES), 1);
    const int64_t job = namedConfig(a, u"PMQBatchWizard", QVE_KIND_BATCH_CONFIGURATION);
    a.PMQReadFromRegistry(job, 0);
    EXPECT_EQ(a.PMQSetStringW(job, QVE_CFG_OPTIONS_FILE, toU16(good).c_str()), 0);
    EXPECT_EQ(a.PMQHTMLConfiguration(nullptr, job, QVE_CONFIG_APPLY), 0);
    EXPECT_EQ(a.PMQGetFlag(job, QVE_CFG_FLAGS_SEO, QVE_SEO_RULES), 1);
    for (int64_t h : {cfg, sneaky, imp, job})
        a.PMQFreeHandle(h, 0);
}

// Options change while jobs run on other threads: every change is kept, none
// overwritten by another made at the same time, and every job runs whole.
TEST(EngineOptions, ChangesWhileJobsRunAreAllKept)
{
    EngineSession s;
    EngineApi &a = s.a;
    const std::vector<u16> page = {u"<!DOCTYPE html><html lang=\"en\"><head><title>t</title></head>",
                                   u"<body><p>fish & chips<blink2>x</blink2></p></body></html>"};
    constexpr int kWriters = 4, kFlagsEach = 150;
    std::atomic<bool> writing{true};
    std::atomic<int> failedJobs{0}, jobs{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int k = 0; k < kFlagsEach; ++k) {
                a.PMQSetFlag(s.cfg, QVE_CFG_FLAG_SET, uint32_t(100000 + w * kFlagsEach + k), 1);
                a.PMQSetInteger2(s.cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 500000 + w * kFlagsEach + k, QVE_MSG_COMMENT);
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (writing || jobs < 4) {
                const int64_t res = s.run(QVE_JOB_HTML, page);
                if (res <= 0 || a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES) <= 0) ++failedJobs;
                a.PMQFreeHandle(res, 0);
                ++jobs;
            }
        });
    for (int w = 0; w < kWriters; ++w)
        threads[size_t(w)].join();
    writing = false;
    for (size_t t = kWriters; t < threads.size(); ++t)
        threads[t].join();
    EXPECT_EQ(failedJobs, 0);
    for (int n = 0; n < kWriters * kFlagsEach; ++n) {
        EXPECT_EQ(a.PMQGetFlag(s.cfg, QVE_CFG_FLAG_SET, uint32_t(100000 + n)), 1) << n;
        EXPECT_EQ(a.PMQGetInteger2EZ(s.cfg, QVE_CFG_MESSAGE_TYPE_OVERRIDE, 500000 + n), QVE_MSG_COMMENT) << n;
    }
}

} // namespace
