// The library as the program sees it: the 60 exports, handles and the
// engine-wide values the program relies on right after loading.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <set>

#include "engine_loader.h"

namespace {

// Calls the loaded engine through its table of function pointers and checks what the program may
// count on: the exact export list, the answers to bad handles and null arguments, and values that
// belong to the engine rather than to a handle. The tests fetch the table through this function,
// which records a failed load with the loader's error text but still returns the table. Cookies,
// state flags and the link queue live in the engine, so they outlast a test unless it clears them.
// Failure is answered with -1 or a null text; a setter that worked answers 0, except that queueing
// a link returns its index.
EngineApi &api()
{
    EngineApi &a = engineApi();
    EXPECT_NE(a.module, nullptr) << dlerror();
    return a;
}

// Compares in both directions: the missing list holds names the loader wanted and the library
// lacks, while the nm listing shows symbols the library exports beyond the loader's names. Either
// check alone would let one kind of difference through.
TEST(EngineAbi, BindsExactlyTheSixtyExports)
{
    EngineApi &a = api();
    ASSERT_NE(a.module, nullptr);
    EXPECT_TRUE(a.missing.empty()) << "missing: " << (a.missing.empty() ? "" : a.missing.front());
    const auto names = engineExportNames();
    ASSERT_EQ(names.size(), size_t(QV_ENGINE_EXPORT_COUNT));
    // A set drops repeats, so equal sizes prove that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    // rfind with position 0 matches at the start of the name only. QVLGetEngineVar_BatchWizard,
    // called further down, is an export without this prefix, so the count stays below the total.
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("PMQ", 0) == 0; }),
              59);

    QProcess nm;
    nm.start(QStringLiteral("nm"),
             {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral(QV_ENGINE_LIBRARY)});
    // The answer is false for an nm that could not be started as well as for one still running
    // after 30 seconds.
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::set<std::string> defined;
    for (const QString &line :
         QString::fromLocal8Bit(nm.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // A lower-case type letter other than 'u' (unique global) is a local
        // symbol the linker kept in the dynamic table: not an export.
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2) continue;
        // nm prints address, type and name, as in "00001139 T PMQRunJob", so the type is the part
        // before the last.
        const QChar type = parts.at(parts.size() - 2).at(0);
        if (type.isLower() && type != QLatin1Char('u')) continue;
        // Cuts a symbol version off the name: "PMQRunJob@@V1" would be stored as "PMQRunJob".
        defined.insert(parts.last().section(QLatin1Char('@'), 0, 0).toStdString());
    }
    EXPECT_EQ(defined, std::set<std::string>(names.begin(), names.end()));
}

TEST(EngineAbi, VersionAndNames)
{
    EngineApi &a = api();
    // The number and its text name the same version: 21.04 is 210400.
    EXPECT_EQ(a.PMQGetInteger3EZ(QVE_ENGINE_VERSION), 210400);
    EXPECT_EQ(engineText(a.PMQGetString3W(QVE_ENGINE_VERSION_TEXT)), u"21.0400");
    const char16_t *expected[] = {u"Error", u"Warning", u"Comment", u"Message"};
    // Message types count from 1 and the array from 0, so type 4 is compared with expected[3].
    // Type 5 is the first past the end and answers null.
    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ(engineText(a.PMQGetString6W(QVE_NAME_MESSAGE_TYPE, t)), expected[t - 1]);
    EXPECT_EQ(a.PMQGetString6W(QVE_NAME_MESSAGE_TYPE, 5), nullptr);
    EXPECT_FALSE(engineText(a.PMQGetString6W(QVE_NAME_TOOL, QVE_TOOL_QUOTE)).empty());
}

// A handle must be checked for existence and kind on every call, since the program may hold one
// after it was freed. The test goes from wrong kinds to a freed result, null arguments and finally
// the release of everything at once.
TEST(EngineAbi, StaleAndWrongKindHandlesNeverCrash)
{
    EngineApi &a = api();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    ASSERT_GT(cfg, 0);
    ASSERT_GT(job, cfg);
    EXPECT_EQ(a.PMQGetNewHandle(3), -1);
    ASSERT_EQ(a.PMQSetStringW(job, QVE_JOB_LINE, u"<p>x</p>"), 0);
    const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
    ASSERT_GT(res, job);

    // wrong kinds
    EXPECT_EQ(a.PMQRunJob(nullptr, job, cfg, 0), -1);
    EXPECT_EQ(a.PMQGetFlag(job, QVE_CFG_FLAGS_1001, QVE_CFG1001_EXTENDED_MESSAGES), -1);
    EXPECT_EQ(a.PMQGetString8W(cfg, QVE_RES_ABSOLUTE_URL, u"x"), nullptr);
    QVEngineVar v{};
    // The value set beforehand makes the check mean something: 0 can only be there afterwards if
    // the engine wrote it.
    v.kind = 77;
    a.QVLGetEngineVar_BatchWizard(cfg, u"report_dup_page_title", &v);
    EXPECT_EQ(v.kind, 0);

    // freed result: every reader answers "none"
    EXPECT_EQ(a.PMQFreeHandle(res, 0), 0);
    EXPECT_EQ(a.PMQFreeHandle(res, 0), -1);
    EXPECT_EQ(a.PMQGetIntegerEZ(res, QVE_RES_ERRORS), -1);
    EXPECT_EQ(a.PMQGetString2W(res, QVE_MSG_TEXT, 1), nullptr);
    EXPECT_EQ(a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links"), -1);
    v.kind = 3;
    a.QVLGetEngineVar_BatchWizard(res, u"report_dup_page_title", &v);
    EXPECT_EQ(v.kind, 0);
    // Nothing is returned to check here; the call passes by coming back without touching the null
    // pointer.
    a.QVLGetEngineVar_BatchWizard(res, u"report_dup_page_title", nullptr);
    EXPECT_EQ(a.PMQGetIntegerEZ(-5, QVE_RES_ERRORS), -1);
    EXPECT_EQ(a.PMQGetStringW(0, QVE_CFG_NAME), nullptr);

    // null texts and out pointers
    EXPECT_EQ(a.PMQGetInteger5W(QVE_CACHE_STATUS, u"http://x/", nullptr), -1);
    EXPECT_EQ(a.PMQGetInteger4EZW(cfg, QVE_CFG_MODE_BY_NAME, nullptr), -1);
    a.PMQFreeObject(nullptr);
    int dummy = 0;
    a.PMQFreeObject(&dummy); // not the engine's: ignored

    // the not-called exports answer failure
    EXPECT_EQ(a.PMQHandle(cfg, 0), -1);
    EXPECT_EQ(a.PMQGetNumberOfHandles(), -1);
    EXPECT_EQ(a.PMQGetString9W(cfg, 0, u"", 0), nullptr);

    // freeing everything, including what was never freed one by one
    const int64_t leftJob = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetStringW(leftJob, QVE_JOB_LINE, u"<p>left over</p>");
    const int64_t leftResult = a.PMQRunJob(nullptr, cfg, leftJob, 0);
    EXPECT_GT(leftResult, 0);
    a.PMQSetCookie(u"k=v", u"https://example.com/");
    EXPECT_NE(a.PMQGetCookies(u"https://example.com/"), nullptr);
    // Handle 0 with this flag releases every handle and the cookies too. The checks below cover a
    // result, a configuration and a job that were still open, so a caller must drop all handles it
    // kept.
    EXPECT_EQ(a.PMQFreeHandle(0, QVE_FREE_ALL), 0);
    EXPECT_EQ(a.PMQGetIntegerEZ(leftResult, QVE_RES_MESSAGES), -1);
    EXPECT_EQ(a.PMQGetCookies(u"https://example.com/"), nullptr);
    EXPECT_EQ(a.PMQGetIntegerEZ(cfg, QVE_CFG_MODE_COUNT), -1);
    EXPECT_EQ(a.PMQSetStringW(job, QVE_JOB_LINE, u"x"), -1);
    const int64_t again = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    // Numbers go on rising after the release and are not handed out again, so an old handle cannot
    // come to mean a new object.
    EXPECT_GT(again, leftResult);
    EXPECT_EQ(a.PMQFreeHandle(again, 0), 0);
}

TEST(EngineAbi, EngineWideValues)
{
    EngineApi &a = api();
    EXPECT_EQ(a.PMQSetInteger3(QVE_ENGINE_CALLER_CODE, 12345), 0);
    EXPECT_EQ(a.PMQGetInteger3EZ(QVE_ENGINE_CALLER_CODE), 12345);
    EXPECT_EQ(a.PMQSetString3W(QVE_ENGINE_PROGRAM_VERSION, u"21.0400"), 0);
    EXPECT_EQ(engineText(a.PMQGetString3W(QVE_ENGINE_PROGRAM_VERSION)), u"21.0400");
    EXPECT_EQ(a.PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING), 0);
    // This reader returns a status and puts the value in out. Starting from -7 shows that the 0
    // was written by the call.
    int64_t out = -7;
    EXPECT_EQ(a.PMQGetInteger3(QVE_ENGINE_LINKS, &out), 0);
    EXPECT_EQ(out, 0);

    EXPECT_EQ(a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LOADED, 1), 0);
    EXPECT_EQ(a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LOADED), 1);
    // Clearing the link cache leaves its notice in bit 512 until the program clears it.
    EXPECT_EQ(a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED, 0), 0);
    // Setting the number of links to 0 is what empties the link cache. The notice bit was cleared
    // just before, so the 1 read next comes from this call.
    EXPECT_EQ(a.PMQSetInteger3(QVE_ENGINE_LINKS, 0), 0);
    EXPECT_EQ(a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED), 1);
    EXPECT_EQ(a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED, 0), 0);
    EXPECT_EQ(a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_LINK_CACHE_CLEARED), 0);
    // With no link check running a stop request is complete at once.
    EXPECT_EQ(a.PMQSetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP, 1), 0);
    EXPECT_EQ(a.PMQGetFlag2(QVE_ENGINE_STATE, QVE_STATE_STOP), 0);
    EXPECT_EQ(a.PMQGetFlag2(12, 1), -1);

    // The type is matched without its parameters, and one type may fit several questions:
    // image/png is both PNG and an image, and a "+json" ending counts as JSON.
    EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_CSS, u"text/css; charset=utf-8"), 1);
    EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_CSS, u"text/plain"), 0);
    EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_PNG, u"image/png"), 1);
    EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_IMAGE, u"image/png"), 1);
    EXPECT_EQ(a.PMQGetInteger5EZW(QVE_MEDIA_JSON, u"application/ld+json"), 1);
}

TEST(EngineAbi, LinksAreQueuedWithTheirRequestData)
{
    EngineApi &a = api();
    const int32_t first = a.PMQSetString3W(QVE_ENGINE_QUEUE_LINK, u"https://example.com/a");
    const int32_t host = a.PMQSetString3W(QVE_ENGINE_QUEUE_HOST, u"example.org");
    ASSERT_GE(first, 0);
    // Links and hosts share one queue and its numbering. The first index is not assumed to be 0,
    // because the queue may already hold entries.
    EXPECT_EQ(host, first + 1);
    EXPECT_EQ(a.PMQSetString3W(QVE_ENGINE_QUEUE_LINK, u""), -1);
    EXPECT_EQ(a.PMQSetString7W(QVE_QUEUE_AGENT, first, u"Quorvale"), 0);
    EXPECT_EQ(a.PMQSetString7W(QVE_QUEUE_PASSWORD, first, u"secret"), 0);
    // With two entries queued, host + 1 is one past the last and must be refused, as must an
    // unknown property number and a negative index.
    EXPECT_EQ(a.PMQSetString7W(QVE_QUEUE_AGENT, host + 1, u"x"), -1);
    EXPECT_EQ(a.PMQSetString7W(27999, first, u"x"), -1);
    EXPECT_EQ(a.PMQSetFlag6(QVE_QUEUE_FLAGS, host, QVE_QUEUE_HOST_ONLY, 1), 0);
    EXPECT_EQ(a.PMQSetFlag6(QVE_QUEUE_FLAGS, first, QVE_QUEUE_HOLD, 0), 0);
    EXPECT_EQ(a.PMQSetFlag6(QVE_QUEUE_FLAGS, -1, QVE_QUEUE_HOLD, 0), -1);
}

TEST(EngineAbi, CookiesAreKeptPerHostAndCleared)
{
    EngineApi &a = api();
    EXPECT_EQ(a.PMQSetCookie(u"sid=abc; Path=/; HttpOnly", u"https://example.com/a"), 0);
    EXPECT_EQ(a.PMQSetCookie(u"lang=en", u"https://example.com/b"), 0);
    EXPECT_EQ(a.PMQSetCookie(u"novalue", u"https://example.com/b"), -1);
    void *c = a.PMQGetCookies(u"https://EXAMPLE.com/other");
    ASSERT_NE(c, nullptr);
    // Only the name=value pairs come back, without Path or HttpOnly, and lang stands first
    // although sid was set first. The host was given in other letter case, which must not matter.
    EXPECT_EQ(engineText(static_cast<const char16_t *>(c)), u"lang=en; sid=abc");
    // The text belongs to the caller, who gives it back through the engine's own release function.
    a.PMQFreeObject(c);
    EXPECT_EQ(a.PMQGetCookies(u"https://other.example/"), nullptr);
    // A null cookie with the address "*" empties the whole store, so later tests start without
    // these cookies.
    EXPECT_EQ(a.PMQSetCookie(nullptr, u"*"), 0);
    EXPECT_EQ(a.PMQGetCookies(u"https://example.com/"), nullptr);
}

TEST(EngineAbi, DialogsAnswerNothingChangedAndOpeningRefusesUnsafeAddresses)
{
    EngineApi &a = api();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    EXPECT_EQ(a.PMQOpenValidatorOptions(nullptr, cfg, 0), 0);
    EXPECT_EQ(a.PMQOpenConfigurationEditor(nullptr, cfg, 0), 0);
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_TIDY_QUESTION, 0), 0);
    EXPECT_EQ(a.PMQDisplayMessage(nullptr, QVE_REQUEST_ABOUT, 0), 0);
    EXPECT_EQ(a.PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, u"getting_started.htm", 0), 0);
    // Covers a script address, a relative path, missing local files in both spellings and a scheme
    // that is not opened; each must be refused before anything is launched.
    for (const char16_t *bad : {u"javascript:alert(1)", u"relative/file.html", u"/no/such/file.html",
                                u"ftp://example.com/", u"file:///no/such/file"})
        EXPECT_EQ(a.PMQDisplayHelpW(nullptr, QVE_REQUEST_OPEN_ADDRESS, bad, 0), -1);
    EXPECT_EQ(a.PMQDisplayHelpW(nullptr, QVE_REQUEST_OPEN_ADDRESS, nullptr, 0), -1);
    // The test program has no GUI application, so nothing can reach the desktop.
    EXPECT_EQ(a.PMQDisplayHelpW(nullptr, QVE_REQUEST_OPEN_ADDRESS, u"https://example.com/", 0), -1);
    EXPECT_EQ(a.PMQFreeHandle(cfg, 0), 0);
}

} // namespace
