// A batch job from list to results under a QCoreApplication with a headless
// window and the built engine: folder expansion and its exclusions, the same
// counts on one and on eight workers, stop and pause that wake waits at once,
// and the end lines that always come.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/editor_classdefs.h"
#include "base/strings/StrStore.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "documents/links/EditorLinkStore.h"
#include "qv_engine_program.h"

namespace {

using T = BatchWizTargetClass;
// The length is passed along with the pointer, so the copy does not depend on a terminating null,
// and the result compares directly with u"..." literals and works as a map key.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// The ASSERT here ends only this helper, since a fatal gtest failure returns from the function it
// stands in; the calling test carries on with the file missing. The file is closed when f goes out
// of scope, so its bytes are on disk before the caller starts a job.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Holds the options and the temporary folder that a test's runs share. The target list is the
// test's own and is passed to run(), which builds a new host and a new job each time. A test can
// therefore change options between two runs and compare the two Run values, or use one list twice.
class Job : public QvEngineProgramTest<QCoreApplication> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Both verbosity bits have to be off, because they sit in different flag words and the
        // tests count the "Validating: " lines that the moderate setting shows.
        options.Flags40 &= ~BatchWizClass::F40_VERBOSITY_MAX;
        options.Flags2 &= ~BatchWizClass::F2_VERBOSITY_MIN; // moderate: the per-file lines show
        options.JobSubtype = StrStore(u"Full");             // the sites' problems are mostly warnings
    }
    // A small site: pages with and without errors, a style sheet, an image,
    // an underscore folder and a "CVS" folder.
    void makeSite()
    {
        const QByteArray good = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>ok</title></head>"
                                "<body><p>fine</p></body></html>\n";
        // Differs from the good page by the missing lang, the unclosed b and the blink element, so
        // a run over the site has something to count. It is used twice, once at the top and once
        // in "sub", which lets the folder's sum cover a nested page.
        const QByteArray bad = "<!DOCTYPE html>\n<html><head><title>bad</title></head>"
                               "<body><p><b>unclosed</p><blink>x</blink></body></html>\n";
        writeFile(dir.filePath("site/index.html"), good);
        writeFile(dir.filePath("site/bad.html"), bad);
        writeFile(dir.filePath("site/style.css"), "p { color: red; }\n");
        writeFile(dir.filePath("site/logo.png"), "\x89PNG");
        writeFile(dir.filePath("site/sub/deep.htm"), bad);
        writeFile(dir.filePath("site/_private/hidden.html"), good);
        writeFile(dir.filePath("site/CVS/entries.html"), good);
    }
    // A copy of everything the tests look at. The host and the job are locals of run() and are
    // gone when it returns, and a later run on the same list replaces the counts held there.
    struct Run {
        std::vector<std::u16string> lines;
        std::map<std::u16string, std::pair<int64_t, int64_t>> counts; // target: errors, warnings
        std::map<std::u16string, std::pair<int64_t, int64_t>> links;  // target: bad, warning links
        uint64_t docs = 0;
        int64_t badLinks = 0, docsWithBadLinks = 0;
    };
    // Runs one job to its end on the calling thread. The optional during callback runs beside it
    // on a thread of its own, which is how a test stops a job that is under way. The order at the
    // end matters: join the side thread, drain the host, then read the results.
    Run run(BatchWizTargetArray &list, int workers, std::function<void(BatchWizardJob &)> during = {})
    {
        Run r;
        std::mutex m;
        // The callback appends under the lock, so r.lines stays whole whichever thread a line is
        // delivered on.
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(m);
            r.lines.push_back(str(l.text));
        });
        BatchWizardJob job(&host, options, nullptr, &list);
        job.setWorkerCount(workers);
        // Set before the side thread starts, so during can call host() from its first statement.
        // It goes back to null only after the join.
        m_host = &host;
        std::thread side;
        if (during) side = std::thread([&] { during(job); });
        job.run();
        // The side thread holds references to job and host, both locals here, so it must be
        // finished before either is destroyed. Leaving a joinable std::thread to its destructor
        // would also end the program.
        if (side.joinable()) side.join();
        // Needs the job's progress object, so it has to happen while the job still exists, and
        // before r is returned with its lines.
        host.drain(&job.progress());
        // Kept in the fixture because the host dies with this call; a test can then still see
        // which control bits the run left set.
        m_lastControl = host.jobControl;
        m_host = nullptr;
        // The results came back to the list's own targets (a folder's add up).
        for (uint64_t i = 0; i < list.size(); ++i) {
            const T *t = list.at(i);
            // Keyed by the target's text, so two list entries with the same text would share one
            // slot and the later one would win. The tests here use distinct targets.
            r.counts[str(t->Target)] = {t->ErrorCount, t->WarningCount};
            r.links[str(t->Target)] = {t->BadLinkCount, t->Type4LinkCount};
        }
        r.docs = job.docCount;
        r.badLinks = job.badLinkTotal;
        r.docsWithBadLinks = job.docsWithBadLinks;
        return r;
    }
    // Finds the piece anywhere in a line, so callers can leave out changing parts such as a
    // leading number. Use starting() when the position or the number of lines matters.
    static bool has(const Run &r, const std::u16string &piece)
    {
        for (const auto &l : r.lines)
            if (l.find(piece) != std::u16string::npos) return true;
        return false;
    }

    // Counts lines that begin with the text: rfind with position 0 can match only at the very
    // start, so the same words quoted later in a line do not count.
    static int starting(const Run &r, const std::u16string &start)
    {
        return int(std::count_if(r.lines.begin(), r.lines.end(),
                                 [&](const std::u16string &l) { return l.rfind(start, 0) == 0; }));
    }
    static std::string dump(const Run &r)
    {
        std::string all;
        for (const auto &l : r.lines)
            all += QString::fromStdU16String(l).toStdString() + "\n";
        return all;
    }

    // Meant for the during callback. Outside run() it gives null, and tests that build their own
    // host never set it.
    KyHeadlessBatchHost *host() { return m_host; }

    QTemporaryDir dir;
    BatchWizClass options;
    // Written by the thread that calls run() and read by the side thread, hence atomic.
    std::atomic<KyHeadlessBatchHost *> m_host{nullptr};
    uint32_t m_lastControl = 0;
};

// The same list goes through one worker and then eight. The single worker gives the reference;
// eight finish pages in varying order, which must not show in the folder's sums.
TEST_F(Job, FolderExpansionAndTheSameResultsOnOneAndEightWorkers)
{
    makeSite();
    BatchWizTargetArray list;
    const std::u16string site = dir.filePath("site").toStdU16String();
    ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, site.c_str(),
                                        BatchWizardJob::ADD_FOLDER | BatchWizardJob::ADD_FOLDER_DEFAULTS),
              BatchWizardJob::ADD_ADDED);
    list.at(0)->TargetFlags |= T::FLAG_SKIP_UNDERSCORE_CVS;
    const Run one = run(list, 1);
    const Run eight = run(list, 8);
    // index, bad, style sheet and the page in "sub"; the image is excluded
    // without a line, "_private" and "CVS" with theirs.
    const auto validating = std::count_if(one.lines.begin(), one.lines.end(),
                                          [](const std::u16string &l) { return l.rfind(u"Validating: ", 0) == 0; });
    EXPECT_EQ(validating, 4) << [&] {
        std::string all;
        for (const auto &l : one.lines)
            all += QString::fromStdU16String(l).toStdString() + "\n";
        return all;
    }();
    // Compares whole maps, here with the site folder as the one key. Since both runs use the same
    // list, equality also shows that a run sets the counts afresh: were they added to the earlier
    // ones, the second map would hold twice the first.
    EXPECT_EQ(one.counts, eight.counts);
    EXPECT_EQ(one.docs, eight.docs);
    EXPECT_TRUE(has(one, u"Excluding folder target \"_private\" due to underscore"));
    EXPECT_TRUE(has(one, u"Excluding folder target \"CVS\" because the option is set"));
    // The piece begins after the number of added files, so it pins only the excluded count; the
    // four "Validating: " lines above cover what was added.
    EXPECT_TRUE(has(one, u"file targets added, 1 excluded."));
    // bad.html and sub/deep.htm have problems; the folder target sums its pages.
    const auto siteCounts = one.counts.find(dir.filePath("site").toStdU16String());
    ASSERT_NE(siteCounts, one.counts.end());
    EXPECT_GT(siteCounts->second.first + siteCounts->second.second, 0);
    EXPECT_EQ(one.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
    // The window's list is untouched: the job worked on copies.
    EXPECT_EQ(list.size(), 1u);
    // A run must leave the target switched on in the caller's list, or the next run on that list
    // would have nothing to do.
    EXPECT_TRUE(list.at(0)->TargetFlags & T::FLAG_PROCESS);
}

// The report of an earlier run written into the checked folder is no
// target of the next, nor is a page older than the folder's age limit.
TEST_F(Job, AFolderLeavesOutEarlierReportsAndPagesOverItsAgeLimit)
{
    const QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p</title></head><body><p>x</p>"
                            "</body></html>\n";
    for (const char *name : {"index.html", "new.html", "old.html"})
        writeFile(dir.filePath(QString("site/") + name), page);
    // Moves a file's modification time back by whole days. QFile can set a file time only while
    // the file is open, so it is opened first, and in a mode that does not truncate it.
    auto age = [&](const char *name, int days) {
        QFile f(dir.filePath(QString("site/") + name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-days), QFileDevice::FileModificationTime));
    };
    age("new.html", 1);
    age("old.html", 10);
    // The report goes into the very folder being checked, so the second run meets the first run's
    // output among the pages.
    options.DefaultReportFileV210 = StrStore(dir.filePath("site/r.html"));
    options.Flags40 |= BatchWizClass::F40_MULTIPAGE;
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    options.Flags2 &= ~BatchWizClass::F2_DELETE_OLD_REPORT; // the old pages stay for the next run to find
    options.Flags2 |= BatchWizClass::F2_DUP_TITLES | BatchWizClass::F2_BY_MESSAGE;
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("site").toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    // Five days lies between the two ages set above: new.html at 1 day stays in, old.html at 10
    // days falls out, and index.html, just written, stays in too.
    list.at(0)->DaysLimit = 5;
    const Run first = run(list, 1);
    // Listed between the two runs, so it names what the first run wrote. The patterns follow the
    // report name r.html: "r.*" finds the main files and "r_*" the extra pages, while index.html,
    // new.html and old.html match neither.
    QStringList reportFiles = QDir(dir.filePath("site")).entryList({"r.*", "r_*"}, QDir::Files);
    // Guards the loop at the end, which would pass without checking anything if the first run had
    // left no report files behind.
    ASSERT_GE(reportFiles.size(), 3) << reportFiles.join(' ').toStdString();
    const Run second = run(list, 1);
    // Both runs must come to the same two pages: the first has no earlier report in the folder,
    // the second has one, and the difference may show only in the exclusion lines.
    for (const Run *r : {&first, &second}) {
        // index and new only: the report's files and the old page are left out.
        EXPECT_EQ(starting(*r, u"Validating: "), 2) << dump(*r);
        EXPECT_TRUE(has(*r, u"Excluding file target \"old.html\" because it's too old (10.00 days old). The limit is "
                            u"5.00 days."))
            << dump(*r);
        EXPECT_FALSE(has(*r, u"Excluding file target \"new.html\""));
    }
    for (const QString &f : reportFiles)
        if (f.endsWith(".html") || f.endsWith(".css")) {
            EXPECT_TRUE(has(second, u"Excluding file target \"" + f.toStdU16String() +
                                        u"\" because it appears to be a report file from a previous Vidar Ozidov "
                                        u"run."))
                << f.toStdString() << "\n"
                << dump(second);
        }
}

// The validation mode is looked up by its name in the engine's list each
// run; a name the engine does not know runs the full check.
TEST_F(Job, TheValidationModeNamedInTheOptionsIsTheOneTheEngineRuns)
{
    writeFile(dir.filePath("mode/bad.html"), "<!DOCTYPE html>\n<html><head><title>bad</title></head>"
                                             "<body><p><b>unclosed</p><zzunknown>x</zzunknown><img src=\"a.png\">"
                                             "</body></html>\n");
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("mode/bad.html").toStdU16String().c_str(),
                              BatchWizardJob::ADD_FILE);
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    // Kept out of the "mode" folder, in a folder made beforehand, so the repeated reports never
    // sit next to the page under test.
    options.DefaultReportFileV210 = StrStore(dir.filePath("mode-report/r.html"));
    QDir().mkpath(dir.filePath("mode-report"));
    // Runs the one-page list in the given mode and gives back its (errors, warnings) pair. Taking
    // begin() is valid because the list holds exactly one target. The mode is written into the
    // fixture's options, so it stays set until the next call.
    auto counts = [&](const char16_t *mode) {
        options.JobSubtype = StrStore(mode);
        return run(list, 1).counts.begin()->second;
    };
    const auto full = counts(u"Full");
    // Both numbers must be above zero. With no warnings in the full check, "Errors only" and the
    // other modes would give the same pair and the cases below could not tell them apart.
    ASSERT_GT(full.first, 0);
    ASSERT_GT(full.second, 0);
    struct Case {
        const char16_t *mode;
        bool warnings;
    };
    // The error count must equal the full check's in each case; only the warnings differ. "Errors
    // only" brings them to 0, while the unknown name must match the full pair, which shows that it
    // falls back to the full check and not to no check.
    for (const Case &c :
         {Case{u"Errors only", false}, Case{u"errors and warnings", true}, Case{u"No such mode", true}}) {
        const auto got = counts(c.mode);
        EXPECT_EQ(got.first, full.first) << QString::fromUtf16(c.mode).toStdString();
        EXPECT_EQ(got.second, c.warnings ? full.second : 0) << QString::fromUtf16(c.mode).toStdString();
    }
}

// A target's work that runs out of memory says so once, stops the engine
// work and the run still ends with its report.
std::atomic<bool> g_refuseOnAWorker{false};
// The gate answers true to let an allocation pass and false to refuse it. It lets everything
// through while the flag is down and on threads that do not bear the worker name, so the test's
// own thread is never refused.
bool refuseOnceOnAWorker(size_t)
{
    if (!g_refuseOnAWorker.load()) return true;
    const QThread *t = QThread::currentThread();
    if (!t || t->objectName() != QLatin1String(BatchWizardJob::kWorkerThreadName)) return true;
    // exchange puts the flag down and returns its old value in one step. The first worker to
    // arrive gets true and is refused; another arriving at the same moment gets false and passes.
    // A separate load and store could refuse both.
    return !g_refuseOnAWorker.exchange(false);
}

TEST_F(Job, RunningOutOfMemoryStopsTheEngineWorkAndTheReportIsStillWritten)
{
    makeSite();
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("site").toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    options.DefaultReportFileV210 = StrStore(dir.filePath("oom/r.html"));
    QDir().mkpath(dir.filePath("oom"));
    // Raised before the gate is installed, so the first allocation a worker makes through the gate
    // is the one refused.
    g_refuseOnAWorker = true;
    KyStuff::setAllocationGate(refuseOnceOnAWorker);
    const Run r = run(list, 1);
    // Taken out before the checks, so an ASSERT that leaves the test early cannot leave the gate
    // in place for later tests.
    KyStuff::setAllocationGate(nullptr);
    // The gate lowers the flag when it refuses. If it is still up, nothing was refused and the
    // checks below would say nothing about running out of memory.
    EXPECT_FALSE(g_refuseOnAWorker.load()) << "no allocation on a worker was refused";
    EXPECT_EQ(starting(r, u"Memory is too low. Assuming that the maximum number of targets has been reached; no more "
                          u"targets will be processed."),
              1)
        << dump(r);
    EXPECT_EQ(starting(r, u"2011032000: "), 1) << dump(r);
    EXPECT_EQ(starting(r, u"Validating: "), 0) << dump(r); // nothing after the failed target
    EXPECT_EQ(r.docs, 0u);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("oom/r.html")));
    ASSERT_GE(r.lines.size(), 3u);
    EXPECT_EQ(r.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
}

// The end of every run: when it ended and how long it took, before the last line.
TEST_F(Job, TheEndLinesComeBeforeTheLastLine)
{
    makeSite();
    options.Tool = BatchWizClass::TOOL_LOWERCASE;
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("site/index.html").toStdU16String().c_str(),
                              BatchWizardJob::ADD_FILE);
    const Run r = run(list, 1);
    // Gives the index of the first line that begins with the text, or -1. A missing "Processing
    // complete." therefore fails the order check below, since no index is less than -1.
    const auto at = [&](const std::u16string &start) {
        for (size_t i = 0; i < r.lines.size(); ++i)
            if (r.lines[i].rfind(start, 0) == 0) return int(i);
        return -1;
    };
    const int end = at(u"End processing at "), total = at(u"Total processing time was ");
    // Must be an ASSERT: end is used as an index further down, and -1 turned into size_t would
    // read far outside the vector.
    ASSERT_GE(end, 0) << dump(r);
    ASSERT_EQ(total, end + 1);
    EXPECT_LT(total, at(u"Processing complete."));
    EXPECT_EQ(r.lines[size_t(end)].back(), u'.');
    // Under a minute: only seconds, with two decimals.
    EXPECT_TRUE(QRegularExpression(R"(^Total processing time was \d+\.\d\d seconds?\.$)")
                    .match(QString::fromStdU16String(r.lines[size_t(total)]))
                    .hasMatch())
        << dump(r);
}

// Three targets that do not exist, one of them with a Windows path. Its text must come back in the
// message exactly as it was given, backslashes included, and none of the failures may keep the
// last line from appearing.
TEST_F(Job, MissingFilesAndFoldersAreReportedAndTheRunGoesOn)
{
    BatchWizTargetArray list;
    for (const char16_t *p : {u"C:\\Sites\\Old\\default.htm", u"/nonexistent/page.html"})
        BatchWizardJob::addTarget(nullptr, list, p, BatchWizardJob::ADD_FILE);
    BatchWizardJob::addTarget(nullptr, list, u"/nonexistent/folder", BatchWizardJob::ADD_FOLDER);
    const Run r = run(list, 2);
    EXPECT_TRUE(has(r, u"Can't expand folder target \"/nonexistent/folder\". Does it exist?"));
    EXPECT_TRUE(has(r, u"*** A problem occurred processing the target \"C:\\Sites\\Old\\default.htm\""));
    EXPECT_TRUE(has(r, u"Processing complete."));
}

// An editing tool rewrites the file itself; a second pass finds nothing to
// change, and a file that is not there is a problem of its own.
TEST_F(Job, EditingToolsWorkOnTheFilesThemselves)
{
    const QString page = dir.filePath("tool/page.html");
    writeFile(page, "<!DOCTYPE html>\n<HTML><BODY><P>Text</P></BODY></HTML>\n");
    options.Tool = BatchWizClass::TOOL_LOWERCASE;
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, page.toStdU16String().c_str(), BatchWizardJob::ADD_FILE);
    BatchWizardJob::addTarget(nullptr, list, u"/nonexistent/page.html", BatchWizardJob::ADD_FILE);
    const Run first = run(list, 2);
    EXPECT_TRUE(has(first, u"Using the Lowercase Tags Tool on \"" + page.toStdU16String() + u"\"..."));
    EXPECT_TRUE(has(first, u"*** A problem occurred processing the target \"/nonexistent/page.html\""));
    // Looks at the lines of the whole run, so the missing file must not bring up this message
    // either: a file that could not be opened is a problem, not an unchanged one.
    EXPECT_FALSE(has(first, u"Tool did not change anything."));
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: only the tag names change case, while the doctype, the text and the
    // line ends stay as written.
    EXPECT_EQ(f.readAll(), "<!DOCTYPE html>\n<html><body><p>Text</p></body></html>\n");
    f.close();
    // The page now has lower-case tags, so this pass must leave it alone. The missing file is
    // still in the list, and the run must end in order all the same.
    const Run second = run(list, 1);
    EXPECT_TRUE(has(second, u"Tool did not change anything."));
    EXPECT_EQ(second.lines.back(), u"Processing complete.");
}

// Four pages arranged so that the two groups overlap without being equal: b and c share a title, a
// and c share a description. A mix-up of titles with descriptions would put the wrong pair on a
// page, and d belongs to neither group.
TEST_F(Job, TitlesAndDescriptionsReachTheDuplicatePages)
{
    auto page = [](const char *title, const char *description) {
        return QByteArray("<!DOCTYPE html>\n<html lang=\"en\"><head><title>") + title +
               "</title><meta name=\"description\" content=\"" + description +
               "\"></head><body><p>x</p></body></html>\n";
    };
    writeFile(dir.filePath("pages/a.html"), page("Home", "Same words"));
    writeFile(dir.filePath("pages/b.html"), page("  home\n page ", "Other words"));
    writeFile(dir.filePath("pages/c.html"), page("home page", "Same words"));
    writeFile(dir.filePath("pages/d.html"), page("Elsewhere", "Unique"));
    BatchWizTargetArray list;
    for (const char *name : {"a", "b", "c", "d"})
        BatchWizardJob::addTarget(nullptr, list,
                                  dir.filePath(QString("pages/%1.html").arg(name)).toStdU16String().c_str(),
                                  BatchWizardJob::ADD_FILE);
    options.DefaultReportFileV210 = StrStore(dir.filePath("out/r.html"));
    options.Flags40 |= BatchWizClass::F40_MULTIPAGE;
    options.Flags40 &= ~(BatchWizClass::F40_OPEN_REPORT | BatchWizClass::F40_REPORT_ONLY_WITH_PROBLEMS);
    options.Flags2 |= BatchWizClass::F2_DUP_TITLES | BatchWizClass::F2_DUP_DESCRIPTIONS;
    QDir().mkpath(dir.filePath("out"));
    run(list, 2);
    // Gives an empty string when the page was not written, so the contains() checks fail with an
    // empty page printed instead of the test stopping here.
    auto read = [&](const char *name) {
        QFile f(dir.filePath(QString("out/") + name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString titles = read("r_DPT.html"), descriptions = read("r_DMD.html");
    // "home page" twice once white space is made one blank; "Home" stays alone.
    EXPECT_TRUE(titles.contains("Duplicate Page Titles (1)")) << titles.toStdString();
    // The title of b is "  home\n page ". With the outer blanks gone and the inner run of white
    // space made one blank, it reads "home page", the same as c.
    EXPECT_TRUE(titles.contains("b.html") && titles.contains("c.html"));
    EXPECT_FALSE(titles.contains("a.html") || titles.contains("d.html"));
    EXPECT_TRUE(descriptions.contains("Duplicate Meta Descriptions (1)")) << descriptions.toStdString();
    EXPECT_TRUE(descriptions.contains("a.html") && descriptions.contains("c.html"));
    EXPECT_FALSE(descriptions.contains("b.html") || descriptions.contains("d.html"));
}

// Two pages with known links. a.html has four: the style sheet, b.html twice and missing.html, so
// 3 good and 1 bad. b.html has three: a.html good, missing.html and sub/none.html bad. The totals
// are 1 + 2 = 3 bad links in 2 documents, with missing.html counted for each page that names it.
TEST_F(Job, LinksAreCheckedOnceAndTheirResultsReachTheTargetsAndTheReport)
{
    const QByteArray a = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title>"
                         "<link rel=\"stylesheet\" href=\"style.css\"></head><body>"
                         "<p><a href=\"b.html\">b</a> <a href=\"missing.html\">gone</a> <a href=\"b.html\">b</a>"
                         "</p></body></html>\n";
    const QByteArray b = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>b</title></head><body>"
                         "<p><a href=\"a.html\">a</a> <a href=\"missing.html\">gone</a> "
                         "<a href=\"sub/none.html\">none</a></p></body></html>\n";
    writeFile(dir.filePath("site/a.html"), a);
    writeFile(dir.filePath("site/b.html"), b);
    writeFile(dir.filePath("site/style.css"), "p { color: red; }\n");
    BatchWizTargetArray list;
    for (const char *name : {"a.html", "b.html"})
        BatchWizardJob::addTarget(nullptr, list, dir.filePath(QString("site/") + name).toStdU16String().c_str(),
                                  BatchWizardJob::ADD_FILE);
    options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    options.Flags40 &= ~(BatchWizClass::F40_OPEN_REPORT | BatchWizClass::F40_MULTIPAGE);
    options.Flags2 |= BatchWizClass::F2_MASTER_LINKS;
    const std::u16string pa = dir.filePath("site/a.html").toStdU16String(),
                         pb = dir.filePath("site/b.html").toStdU16String();
    // The same expectations hold for one worker and for eight. Each pass writes to a folder of its
    // own, so the second cannot pass by reading the first one's report, and the trace shows which
    // worker count failed.
    for (int workers : {1, 8}) {
        SCOPED_TRACE(workers);
        const QString out = dir.filePath(QString("out%1").arg(workers));
        QDir().mkpath(out);
        options.DefaultReportFileV210 = StrStore(out + "/r.html");
        const Run r = run(list, workers);
        EXPECT_TRUE(has(r, u"Waiting for the link checker to finish (this could take awhile)..."));
        EXPECT_TRUE(has(r, u"Finished link checking in "));
        // a.html: one missing page; b.html: two.  Both come back to the list.
        EXPECT_EQ(r.links.at(pa), std::make_pair(int64_t(1), int64_t(0)));
        EXPECT_EQ(r.links.at(pb), std::make_pair(int64_t(2), int64_t(0)));
        EXPECT_EQ(r.badLinks, 3);
        EXPECT_EQ(r.docsWithBadLinks, 2);
        QFile page(out + "/r.html");
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        // Each target's table: its bad links listed, the summary counting every occurrence.
        EXPECT_EQ(html.count("<table class=\"linkcheck\">"), 2) << html.toStdString();
        // One span for each bad link of each page: missing.html for a, then missing.html and
        // sub/none.html for b. The count runs over the whole file, the master report at the end
        // included.
        EXPECT_EQ(html.count("<span class=\"linkstatus badlinkstatus\">File not found</span>"), 3)
            << html.toStdString();
        EXPECT_TRUE(html.contains("4 links extracted; 1 bad, 0 warning, 3 good, 0 not checked"));
        EXPECT_TRUE(html.contains("3 links extracted; 2 bad, 0 warning, 1 good, 0 not checked"));
        // The single-file report holds the master link report at its end.
        const QString mlr = html.mid(html.indexOf("id=\"masterlinkreport\""));
        EXPECT_TRUE(mlr.contains("missing.html") && mlr.contains("none.html")) << mlr.toStdString();
    }
}

// index.html links to next.html, which links back. The way back must not start another check of
// index.html, so the run ends with two documents. The same address used as an image source adds no
// second visit.
TEST_F(Job, AFileTargetFollowsItsLinksToLocalPages)
{
    writeFile(dir.filePath("web/index.html"),
              "<!DOCTYPE html>\n<html lang=\"en\"><head><title>i</title></head><body><p>"
              "<a href=\"next.html\">n</a> <a href=\"gone.html\">g</a> <img src=\"next.html\" alt=\"\">"
              "</p></body></html>\n");
    writeFile(dir.filePath("web/next.html"), "<!DOCTYPE html>\n<html lang=\"en\"><head><title>n</title></head>"
                                             "<body><p><a href=\"index.html\">back</a></p></body></html>\n");
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("web/index.html").toStdU16String().c_str(),
                              BatchWizardJob::ADD_FILE);
    list.at(0)->setTargetFlag(T::FLAG_FOLLOW_LINKS, true, 0);
    const Run r = run(list, 2);
    // The page it links to is validated once; a missing page and an image are not followed.
    const std::u16string next = u"Validating: \"" + dir.filePath("web/next.html").toStdU16String() + u"\"...";
    // Compares the whole line, full path included, so a second check of next.html would make this
    // 2.
    EXPECT_EQ(std::count(r.lines.begin(), r.lines.end(), next), 1);
    EXPECT_EQ(r.docs, 2u);
}

TEST_F(Job, AStopDuringTheLinkCheckWaitEndsItAndClearsThePhaseBit)
{
    // Links to a server that accepts and never answers keep the checker busy.
    QTcpServer silent;
    // Listens on a free port chosen by the system. Nothing in the test reads or answers a
    // connection, so each request stays open until the checker gives up or is stopped.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QByteArray body = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>s</title></head><body><p>";
    // The twenty addresses differ (p0 to p19), because one address repeated would be checked only
    // once and might not hold the checker long enough.
    for (int i = 0; i < 20; ++i)
        body += QString("<a href=\"http://127.0.0.1:%1/p%2.html\">x</a> ").arg(silent.serverPort()).arg(i).toUtf8();
    body += "</p></body></html>\n";
    writeFile(dir.filePath("slow/s.html"), body);
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("slow/s.html").toStdU16String().c_str(),
                              BatchWizardJob::ADD_FILE);
    options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    std::atomic<bool> sawPhase{false};
    const Run r = run(list, 2, [&](BatchWizardJob &job) {
        // The phase bit shows the wait has begun; then the user stops.
        for (int i = 0; i < 2000 && !sawPhase; ++i) {
            // Polled at most 2000 times with 5 ms between, about ten seconds. If the bit never
            // shows, the loop still ends and the stop is sent, so the test fails on sawPhase
            // instead of hanging.
            if (host()->jobControl & KyBatchWizardWindow::CONTROL_LINK_CHECK) sawPhase = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The bit is set first and the job told afterwards: a waiting thread that wakes on
        // controlChanged() must already find the stop there. Using |= keeps the other bits, among
        // them the phase bit.
        host()->jobControl |= KyBatchWizardWindow::CONTROL_STOP;
        job.controlChanged();
    });
    EXPECT_TRUE(sawPhase);
    EXPECT_TRUE(has(r, u"Waiting for the link checker to finish (this could take awhile)..."));
    EXPECT_TRUE(has(r, u"*** Processing aborted due to problem or by user request. ***"));
    EXPECT_FALSE(has(r, u"Finished link checking in "));
    EXPECT_FALSE(has(r, u"Waiting for the link checker to abort..."));
    // The job sets this bit for the wait and must clear it on the stop path as well as on the
    // normal one. The value was copied after the job returned.
    EXPECT_EQ(m_lastControl & KyBatchWizardWindow::CONTROL_LINK_CHECK, 0u);
}

// Builds the host by hand, because run() makes its own and the stop has to be in place before the
// job starts.
TEST_F(Job, StopBeforeTheMainPhaseStillEndsTheRun)
{
    makeSite();
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("site").toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    Run r;
    {
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) { r.lines.push_back(str(l.text)); });
        host.jobControl = KyBatchWizardWindow::CONTROL_STOP;
        BatchWizardJob job(&host, options, nullptr, &list);
        job.run();
        host.drain(&job.progress());
        EXPECT_EQ(job.docCount, 0u);
    }
    // Two endings are accepted: the run reports that it was aborted, or it never got as far as
    // expanding the folder. In either case no page may be validated and the last line must come.
    EXPECT_TRUE(has(r, u"*** Processing aborted due to problem or by user request. ***") ||
                !has(r, u"Expanding folder target"));
    EXPECT_FALSE(has(r, u"Validating: "));
    EXPECT_EQ(r.lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
}

// The side thread goes through three steps: wait until five pages are done, pause and watch the
// count stand still, then stop while still paused. The stop must reach workers that are asleep in
// the pause, without a resume in between.
TEST_F(Job, PauseHoldsTheWorkersAndStopWakesThemAtOnce)
{
    // Many small pages, enough that a loaded machine cannot finish them before
    // the pause: the run is paused early, then stopped while paused.
    constexpr int kPages = 3000;
    for (int i = 0; i < kPages; ++i)
        writeFile(dir.filePath(QString("many/p%1.html").arg(i)), "<!DOCTYPE html><title>t</title><p>x");
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, dir.filePath("many").toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    QElapsedTimer sincePause;
    int64_t stopToEndMs = -1;
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(4);
    std::thread side([&] {
        while (job.docCount < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host.jobControl |= KyBatchWizardWindow::CONTROL_PAUSE;
        job.controlChanged();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Sampled 300 ms after the pause, to give targets already in hand time to finish. The
        // second reading, 300 ms later, may be up to 4 higher, one target for each of the four
        // workers.
        const uint64_t held = job.docCount;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_LE(job.docCount, held + 4); // at most the targets already under way
        host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
        // The clock starts at the stop, not at the pause, and before controlChanged() wakes the
        // workers, so the time they take to wake is part of what is measured.
        sincePause.start();
        job.controlChanged();
    });
    job.run();
    stopToEndMs = sincePause.elapsed();
    side.join();
    // Shows that the stop cut the run short. Had all 3000 pages been done, the time measured below
    // would say nothing about waking paused workers.
    EXPECT_LT(job.docCount, uint64_t(kPages));
    // A generous bound: waits wake on the stop, they do not sleep it out.
    EXPECT_LT(stopToEndMs, 20000);
}

} // namespace

namespace {

// Credentials given for a page hold for its scheme, host, port and folder, and for what lies below
// that folder. Each refused address differs from the allowed ones in one of these, or has no
// origin at all.
TEST(JobCredentials, SentOnlyToTheirOriginAndFolder)
{
    KyHeadlessBatchHost host;
    BatchWizClass options;
    BatchWizardJob job(&host, options, nullptr, nullptr);
    std::unique_ptr<T> site(T::getNewTarget(nullptr, u"http://127.0.0.1:8080/site/page.html", nullptr, T::NEW_URL));
    std::unique_ptr<T> local(T::getNewTarget(nullptr, u"/srv/page.html", nullptr, T::NEW_FILE));
    job.addUsernamePasswordPath(StrStore(u"ann"), StrStore(u"secret"), *local); // no origin: never sent
    job.addUsernamePasswordPath(StrStore(u"bob"), StrStore(u"pw"), *site);
    // The first entry for a folder stays, so the cases below expect "bob" and never "bob2".
    job.addUsernamePasswordPath(StrStore(u"bob2"), StrStore(u"pw2"), *site); // same folder: kept once
    // /site/sub/b.html lies below the folder and gets the name. /sitemap.html shares the letters
    // "/site" but is outside "/site/", so a plain prefix test without the closing slash would send
    // it the password by mistake.
    struct Case {
        const char16_t *link;
        const char16_t *user; // null: none
    } cases[] = {
        {u"http://127.0.0.1:8080/site/a.html", u"bob"},
        {u"http://127.0.0.1:8080/site/sub/b.html?x=1", u"bob"},
        {u"http://127.0.0.1:8080/sitemap.html", nullptr},
        {u"http://127.0.0.1:9090/site/a.html", nullptr},
        {u"https://127.0.0.1:8080/site/a.html", nullptr},
        {u"http://other.example/site/a.html", nullptr},
        {u"/srv/page.html", nullptr},
        {u"", nullptr},
    };
    for (const Case &c : cases) {
        const BatchWizardAuthInfo *a = job.getAuthInfoForLink(StrStore(c.link));
        if (!c.user) {
            EXPECT_EQ(a, nullptr) << QString::fromStdU16String(c.link).toStdString();
        } else {
            // An ASSERT, because a is dereferenced on the next line.
            ASSERT_NE(a, nullptr) << QString::fromStdU16String(c.link).toStdString();
            EXPECT_EQ(str(a->userName), c.user);
        }
    }
}

} // namespace

namespace {

// Makes a link whose decoded and plain addresses are the same text, which is enough for the plain
// ASCII addresses used here. The type defaults to an ordinary anchor.
BatchWizardJob::FollowLink link(const char16_t *address, const char16_t *type = u"a href")
{
    BatchWizardJob::FollowLink l;
    l.type = type;
    l.decodedAbsolute = address;
    l.absolute = address;
    return l;
}

// Asks followDecision() directly, without running a job. The four targets differ in one respect
// each: no settings, a list of media types, an address limit, and a local file instead of a web
// address.
TEST(JobFollow, WhichLinksAreFollowed)
{
    KyHeadlessBatchHost host;
    BatchWizClass options;
    BatchWizardJob job(&host, options, nullptr, nullptr);
    std::unique_ptr<T> site(T::getNewTarget(nullptr, u"http://127.0.0.1/", nullptr, T::NEW_URL));
    std::unique_ptr<T> typed(T::getNewTarget(nullptr, u"http://127.0.0.1/", nullptr, T::NEW_URL));
    typed->FLMimeTypes = T::mflmimetypes.getOrAdd(StrStore(u"text/html"));
    std::unique_ptr<T> limited(T::getNewTarget(nullptr, u"http://127.0.0.1/", nullptr, T::NEW_URL));
    limited->FLLimitTo = T::mfllimitto.getOrAdd(StrStore(u"*://127.0.0.1/"));
    std::unique_ptr<T> local(T::getNewTarget(nullptr, u"/srv/site/index.html", nullptr, T::NEW_FILE));
    // The extension is read from the path alone: ".jsp;jsessionid=AB12" counts as .jsp, and
    // "a.html?x=1.png#f.zip" as .html. An address ending in .cgi is followed only when the target
    // names media types, and then with the flag that asks for the type to be checked.
    struct Case {
        const T *from;
        BatchWizardJob::FollowLink link;
        bool follow;
        unsigned flags;
    } cases[] = {
        {site.get(), link(u"http://127.0.0.1/a.html"), true, 0},
        {site.get(), link(u"http://127.0.0.1/a.png"), false, 0},
        {site.get(), link(u"http://127.0.0.1/a.html", u"IMG SRC"), false, 0},
        {site.get(), link(u"http://127.0.0.1/run.cgi"), false, 0},
        {typed.get(), link(u"http://127.0.0.1/run.cgi"), true, BatchWizardJob::FOLLOW_CHECK_MEDIA_TYPE},
        {site.get(), link(u"http://127.0.0.1/dir/"), true, 0},
        {typed.get(), link(u"http://127.0.0.1/dir/"), true, BatchWizardJob::FOLLOW_CHECK_MEDIA_TYPE},
        {site.get(), link(u"http://127.0.0.1/page.jsp;jsessionid=AB12"), true, 0},
        {site.get(), link(u"http://127.0.0.1/a.html?x=1.png#f.zip"), true, 0},
        {limited.get(), link(u"http://127.0.0.1/a.html"), true, 0},
        {limited.get(), link(u"https://127.0.0.1/a.html"), true, 0},
        {limited.get(), link(u"http://other.example/?next=//127.0.0.1/a.html"), false, 0},
        {local.get(), link(u"http://127.0.0.1/a.html"), false, 0},
        {local.get(), link(u"/srv/site/b.html"), true, 0},
    };
    for (const Case &c : cases) {
        // Starts at a value no case expects, so a decision that says yes without setting the flags
        // is caught.
        unsigned flags = 99;
        EXPECT_EQ(job.followDecision(*c.from, c.link, flags), c.follow)
            << QString::fromStdU16String(str(c.link.decodedAbsolute)).toStdString();
        // The flags are compared only for links that are followed; for a refused link their value
        // is left open.
        if (c.follow) {
            EXPECT_EQ(flags, c.flags) << QString::fromStdU16String(str(c.link.decodedAbsolute)).toStdString();
        }
    }
}

// Three targets with different depth limits offer overlapping links to one job, and
// followedCount() shows how many new targets came of them.
TEST(JobFollow, DepthAndDuplicates)
{
    KyHeadlessBatchHost host;
    BatchWizClass options;
    BatchWizardJob job(&host, options, nullptr, nullptr);
    std::unique_ptr<T> deep(T::getNewTarget(nullptr, u"http://127.0.0.1/", nullptr, T::NEW_URL));
    deep->DepthLimit = 3;
    std::unique_ptr<T> shallow(T::getNewTarget(nullptr, u"http://127.0.0.1/other/", nullptr, T::NEW_URL));
    shallow->DepthLimit = 1;
    std::unique_ptr<T> done(T::getNewTarget(nullptr, u"http://127.0.0.1/end/", nullptr, T::NEW_URL));
    done->DepthLimit = 0;
    const std::vector<BatchWizardJob::FollowLink> links = {
        link(u"http://127.0.0.1/a.html"), link(u"http://127.0.0.1/a.html#again"), link(u"http://127.0.0.1/b.html")};
    EXPECT_EQ(job.addFLLinks(*shallow, links), 0);
    // Three links but two targets: a.html and a.html#again name the same document, and b.html is
    // the second.
    EXPECT_EQ(job.followedCount(), 2u); // the fragment makes no new target
    EXPECT_EQ(job.addFLLinks(*done, links), 0);
    EXPECT_EQ(job.followedCount(), 2u);
    // The address was already taken through the target with limit 1. Coming to it again from one
    // with limit 3 must not add it a second time.
    EXPECT_EQ(job.addFLLinks(*deep, {link(u"http://127.0.0.1/a.html")}), 0);
    EXPECT_EQ(job.followedCount(), 2u);
}

} // namespace

namespace {

// The two filters work together: a link must match the "check only" pattern and must not match the
// "exclude" one. /private/b.html matches both, and the exclusion wins.
TEST(JobLinks, ListFiltersDecideWhichLinksAreChecked)
{
    KyHeadlessBatchHost host;
    BatchWizClass options;
    batchwizclass2 list;
    list.setStringEx(batchwizclass2::STR_EXCLUDE_LINKS, u"*/private/*");
    list.setStringEx(batchwizclass2::STR_CHECK_ONLY_LINKS, u"http://127.0.0.1/*");
    list.optionflags = batchwizclass2::OPT_NO_MEDIA_TYPE_CHECK;
    BatchWizTargetArray targets;
    BatchWizardJob job(&host, options, &list, &targets);
    job.run(); // copies the list's strings; nothing to process
    EXPECT_TRUE(job.isLinkMediaTypeCheckDisabled());
    struct Case {
        const char16_t *link;
        bool checked;
    } cases[] = {{u"http://127.0.0.1/a.html", true},
                 {u"http://127.0.0.1/private/b.html", false},
                 {u"http://other.example/a.html", false}};
    for (const Case &c : cases) {
        // A new link for each case, so a flag set for one cannot carry over to the next.
        EditorLinkStore_Main link;
        link.link = c.link;
        EXPECT_EQ(job.canLinkCheck(&link), c.checked) << QString::fromStdU16String(c.link).toStdString();
        // canLinkCheck() also records its answer in the link itself, and the flag must agree with
        // the value it returned.
        EXPECT_EQ((link.flags & EditorLinkStore_Main::FLAG_CAN_CHECK) != 0, c.checked);
    }
}

// A tool number the program does not know (an old or edited setting): each
// target says so, nothing runs on it and the job still ends in order.
TEST_F(Job, AToolNumberNoToolHasRunsNothingAndSaysSo)
{
    const QString page = dir.filePath("unknown/page.html");
    const QByteArray text = "<!DOCTYPE html>\n<HTML><BODY><P>Text</P></BODY></HTML>\n";
    writeFile(page, text);
    // The list is made anew for each number, so the second pass starts with no results from the
    // first.
    for (const int32_t tool : {0, 12}) {
        options.Tool = tool;
        BatchWizTargetArray list;
        BatchWizardJob::addTarget(nullptr, list, page.toStdU16String().c_str(), BatchWizardJob::ADD_FILE);
        const Run r = run(list, 1);
        EXPECT_TRUE(has(r, u"*** Error in switch() in BatchWizTargetClass::ProcessJob() ***")) << tool << dump(r);
        EXPECT_TRUE(has(r, u"Target processed in ")) << tool;
        EXPECT_FALSE(has(r, u"A problem occurred processing the target")) << tool;
        EXPECT_EQ(r.docs, 0u) << tool;
        EXPECT_EQ(r.lines.back(), u"Processing complete.") << tool;
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The upper-case tags are still there, so no editing tool ran by default in place of the
        // unknown one.
        EXPECT_EQ(f.readAll(), text) << tool;
    }
}

} // namespace
