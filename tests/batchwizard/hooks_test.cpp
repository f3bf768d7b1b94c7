// A batch job's user functions: each hook with its input and answer
// variables, the answer rule, failing and endless hooks, the job variables
// with and without functions, report hooks and files opened at the end.
// Fixture scripts are written by each test.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "app/editor_classdefs.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "documents/links/EditorLinkStore.h"
#include "qv_engine_program.h"

namespace {

using T = BatchWizTargetClass;
// Copies by length rather than up to a terminating zero, so the comparisons below see the whole
// text.
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }
StrStore path(const QString &p) { return StrStore(p); }

// Makes the parent folder when needed and replaces a file already there, since WriteOnly
// truncates. The ASSERT leaves just this function: a failed open marks the test as failed, but the
// caller carries on.
void writeFile(const QString &file, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so a later contains() check simply fails.
QByteArray readFile(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// gtest builds a new fixture for each test, so the temporary folder, the options and the script
// counter start afresh, and a test may change options without affecting the next one.
class Hooks : public QvEngineProgramTest<QCoreApplication> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Opening the report starts switched off; the tests about opening it set the flag
        // themselves.
        options.Flags40 &= ~(BatchWizClass::F40_VERBOSITY_MAX | BatchWizClass::F40_OPEN_REPORT);
        options.Tool = BatchWizClass::TOOL_VALIDATE;
        options.JobSubtype = StrStore(u"Full"); // b.html's problems are warnings
        // The report folder lies beside site, not in it, so written report pages do not become
        // targets when site is expanded.
        options.DefaultReportFileV210 = path(dir.filePath("report/r.html"));
        QDir().mkpath(dir.filePath("report"));
        // a.html is the page without problems and b.html the one with them: no lang attribute and
        // an unclosed b element. Tests that expect a count of 2 rely on exactly these two pages.
        writeFile(dir.filePath("site/a.html"), "<!DOCTYPE html>\n<html lang=\"en\"><head><title>a</title></head>"
                                               "<body><p>fine</p></body></html>\n");
        writeFile(dir.filePath("site/b.html"), "<!DOCTYPE html>\n<html><head><title>b</title></head>"
                                               "<body><p><b>unclosed</p></body></html>\n");
    }
    // A list whose functions are the given script.
    std::unique_ptr<batchwizclass2> listWith(const QByteArray &script)
    {
        // The counter goes up before use, giving functions1.txt, functions2.txt and so on, so a
        // test that makes several lists does not overwrite an earlier script.
        const QString file = dir.filePath(QStringLiteral("functions%1.txt").arg(++scripts));
        writeFile(file, script);
        // Nothing is loaded here; the list just names the file. The script is read during
        // job.run(), or when a test calls script().load() itself. Jobs get the list as a raw
        // pointer, so tests keep the returned owner in scope while the job exists.
        auto list = std::make_unique<batchwizclass2>();
        list->functionsFile = path(file);
        return list;
    }
    // Adds the folder as one target. Its pages become targets when the job expands it, which is
    // why the expansion hook has something to do.
    void addSite(BatchWizTargetArray &list)
    {
        BatchWizardJob::addTarget(nullptr, list, dir.filePath("site").toStdU16String().c_str(),
                                  BatchWizardJob::ADD_FOLDER);
    }
    struct Run {
        std::vector<std::u16string> lines;
        // The piece may stand anywhere in a line but must lie within a single one; lines are not
        // joined.
        bool has(const std::u16string &piece) const
        {
            for (const auto &l : lines)
                if (l.find(piece) != std::u16string::npos) return true;
            return false;
        }
        // Lines that begin with the text (the summary of important lines repeats them numbered).
        int count(const std::u16string &start) const
        {
            int n = 0;
            // rfind with start position 0 can match only at index 0, so this is a test for a
            // prefix, and each true adds 1.
            for (const auto &l : lines)
                n += l.rfind(start, 0) == 0;
            return n;
        }
    };
    // Runs a whole job; check sees the job before it goes.
    Run run(const batchwizclass2 *list, BatchWizTargetArray &targets, std::function<void(BatchWizardJob &)> check = {},
            std::function<void(KyHeadlessBatchHost &, BatchWizardJob &)> during = {})
    {
        // Declared before the host and the job because the sink writes into it by reference and
        // must not outlive it.
        Run r;
        std::mutex m;
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(m);
            r.lines.push_back(str(l.text));
        });
        // A null list is allowed and gives a job without user functions.
        BatchWizardJob job(&host, options, list, &targets);
        std::thread side;
        // job.run() blocks until the job ends, so anything that must act in the middle of a run,
        // such as a stop request, needs this second thread, started beforehand.
        if (during) side = std::thread([&] { during(host, job); });
        job.run();
        // The side thread uses host and job by reference, so it has to end before they go. Without
        // a during callback the thread was never started and is not joinable; destroying one that
        // still is would terminate the program.
        if (side.joinable()) side.join();
        // Drained before the check and the return, so that lines handed over here are still
        // collected in r.
        host.drain(&job.progress());
        // The job variables belong to the job's script, so they must be looked at here, before the
        // job is destroyed on return.
        if (check) check(job);
        return r;
    }
    // The path lists the keys below $_JOB from the outside in: {u"report", u"filename"} reads
    // $_JOB.report.filename.
    StrStore jobVar(BatchWizardJob &job, BatchJobScript::Path p)
    {
        StrStore out;
        job.script().getJobVar(p, out);
        return out;
    }

    QTemporaryDir dir;
    BatchWizClass options;
    int scripts = 0;
};

// A null list leaves the script inactive, yet the job still fills in its variables, so code that
// reads them needs no separate road for jobs without functions.
TEST_F(Hooks, WithoutFunctionsTheJobVariablesStillHoldTheRun)
{
    BatchWizTargetArray targets;
    addSite(targets);
    const Run r = run(nullptr, targets, [&](BatchWizardJob &job) {
        EXPECT_FALSE(job.script().active());
        EXPECT_FALSE(jobVar(job, {u"startdate"}).isEmpty());
        EXPECT_EQ(str(jobVar(job, {u"report", u"filenameext"})), u"html");
        EXPECT_EQ(str(jobVar(job, {u"report", u"filename"})), str(options.DefaultReportFileV210));
        // Links are checked exactly when the options say so.
        EXPECT_EQ(job.linkCheckOn(), (options.Flags40 & BatchWizClass::F40_LINK_CHECK) != 0);
    });
    EXPECT_FALSE(r.has(u"user function"));
    EXPECT_TRUE(r.has(u"Processing complete."));
}

TEST_F(Hooks, RunHooksComeInTheirOrderWithTheirTargets)
{
    // The load hook assigns order while the others append to it, so a load hook that came late
    // would wipe the earlier names. The counters are never set first: ++ on a missing $_JOB member
    // counts from nothing.
    const auto list = listWith(R"(
function onFunctionsLoad() { $_JOB.order = "load"; }
function onBeforeMainStart() { $_JOB.order += ",main"; }
function onTargetExpandFolder() { $_JOB.order += ",expand"; }
function onTargetCanAdd() { $_JOB.added++; }
function onTargetProcessed() { $_JOB.processed++; $_JOB.last = CurrentTarget; }
function onFinishedMainProcessing() { $_JOB.order += ",finished"; }
function onProcessingComplete() { $_JOB.order += ",complete"; }
)");
    BatchWizTargetArray targets;
    addSite(targets);
    run(list.get(), targets, [&](BatchWizardJob &job) {
        EXPECT_TRUE(job.script().active());
        EXPECT_EQ(str(jobVar(job, {u"order"})), u"load,main,expand,finished,complete");
        // The folder itself and its two pages are admitted through the hook.
        EXPECT_EQ(job.script().getJobVarInt({u"added"}), 3);
        // One less than the admitted targets: the folder passes onTargetCanAdd but is expanded,
        // not processed as a page.
        EXPECT_EQ(job.script().getJobVarInt({u"processed"}), 2);
        // Only the ending is checked, so the test does not depend on which of the two pages came
        // last.
        EXPECT_TRUE(jobVar(job, {u"last"}).endsWithCase(u".html"));
    });
}

TEST_F(Hooks, AnswersAreReadByOneRule)
{
    struct Case {
        const char *answer; // the statement the hook runs
        bool admitted;
    };
    // The answer is read as a whole number and anything but 0 admits: "yes" has no leading digits
    // and gives 0, "12abc" gives 12, 1.5 gives 1 and 0.9 gives 0. Turning the answer into an array
    // refuses. Unsetting it or leaving it alone keeps the job's own answer, which is yes for this
    // page.
    const Case cases[] = {
        {"$otca_add = 0;", false},        {"$otca_add = \"yes\";", false}, {"$otca_add = \"0\";", false},
        {"$otca_add = \"12abc\";", true}, {"$otca_add = 1.5;", true},      {"$otca_add = 0.9;", false},
        {"unset($otca_add);", true},      {"$otca_add[] = 1;", false},     {"$x = 1;", true},
    };
    for (const Case &c : cases) {
        const auto list = listWith(QByteArray("function onTargetCanAdd() { ") + c.answer + " }");
        KyHeadlessBatchHost host;
        BatchWizTargetArray none;
        BatchWizardJob job(&host, options, list.get(), &none);
        ErrorStore2 error;
        // The job is not run in this test, so the script must be loaded by hand before canAdd can
        // call the hook.
        ASSERT_TRUE(job.script().load(list->functionsFile, error)) << c.answer;
        EXPECT_EQ(job.canAdd(StrStore(u"/x/page.html"), nullptr), c.admitted) << c.answer;
    }
}

TEST_F(Hooks, TheHookSeesTheJobsOwnAnswer)
{
    // The hook only records what it is given and sets no answer, so the results below are the
    // job's own.
    const auto list = listWith(R"(
function onTargetCanAdd() { $_JOB.seen = "" + $otca_add + ":" + $otca_flags + ":" + $otca_target; }
)");
    KyHeadlessBatchHost host;
    BatchWizTargetArray none;
    BatchWizardJob job(&host, options, list.get(), &none);
    ErrorStore2 error;
    ASSERT_TRUE(job.script().load(list->functionsFile, error));
    job.setString(1, u"*.bak");
    // The pattern set above makes the job refuse old.bak, so the hook starts with 0, and the third
    // argument arrives as flag 1. The hook is called even for a target the job has already
    // refused.
    EXPECT_FALSE(job.canAdd(StrStore(u"/x/old.bak"), nullptr, true));
    EXPECT_EQ(str(jobVar(job, {u"seen"})), u"0:1:/x/old.bak");
    // No pattern matches and the third argument is left out, so the hook sees answer 1 and flags
    // 0.
    EXPECT_TRUE(job.canAdd(StrStore(u"/x/new.html"), nullptr));
    EXPECT_EQ(str(jobVar(job, {u"seen"})), u"1:0:/x/new.html");
}

TEST_F(Hooks, LinkAdmissionAndItsSettings)
{
    struct Case {
        const char *body;
        bool admitted;
        bool settings;
    };
    // The check answer is cut to a whole number as for targets: 0.9 refuses, 1.5 admits. Setting a
    // member of $olclc admits the link and gives it settings of its own; replacing the array with
    // a text is ignored, so the link is admitted without settings.
    const Case cases[] = {
        {"$olclc_check = 0.9;", false, false},       {"$olclc_check = 1.5;", true, false},
        {"$olclc_check = \"\";", false, false},      {"$olclc.timeout = 5;", true, true},
        {"$olclc = \"not an array\";", true, false},
    };
    for (const Case &c : cases) {
        const auto list = listWith(QByteArray("function onLinkCanLinkCheck() { ") + c.body + " }");
        KyHeadlessBatchHost host;
        BatchWizTargetArray none;
        BatchWizardJob job(&host, options, list.get(), &none);
        ErrorStore2 error;
        ASSERT_TRUE(job.script().load(list->functionsFile, error)) << c.body;
        EditorLinkStore_Main link;
        link.setLink(StrStore(u"https://example.test/a"));
        EXPECT_EQ(job.canLinkCheck(&link), c.admitted) << c.body;
        // The decision is both returned and kept in the link's flag; the two must agree.
        EXPECT_EQ(bool(link.flags & EditorLinkStore_Main::FLAG_CAN_CHECK), c.admitted) << c.body;
        // linkVars stays null unless the hook supplied settings, so code using it has to allow for
        // null.
        EXPECT_EQ(link.linkVars != nullptr, c.settings) << c.body;
    }
}

TEST_F(Hooks, AFailingHookWritesItsLineEachTimeAndTheJobGoesOn)
{
    // Adding to a variable that was never set is a script error, unlike counting up a missing
    // $_JOB member.
    const auto list = listWith("function onTargetProcessed() { $undefinedCounter += 1; }\n");
    BatchWizTargetArray targets;
    addSite(targets);
    const Run r = run(list.get(), targets);
    // One line for each of the two pages: a hook that failed once is still called for the next
    // target. A count of 1 would mean it had been switched off.
    EXPECT_EQ(r.count(u"An error occurred in the onTargetProcessed() user function: "), 2);
    EXPECT_TRUE(r.has(u"undefined variable"));
    EXPECT_EQ(r.count(u"Validating: "), 2);
    EXPECT_TRUE(r.has(u"Processing complete."));
}

TEST_F(Hooks, FunctionsThatDoNotLoadStopTheJob)
{
    // The text is never closed, so the script fails while loading, before a hook can run.
    const auto list = listWith("function onFunctionsLoad() { $s = \"unclosed; }\n");
    BatchWizTargetArray targets;
    addSite(targets);
    const Run r = run(list.get(), targets);
    EXPECT_TRUE(r.has(u"Cannot properly initialize the user functions file(s) \""));
    EXPECT_TRUE(r.has(u"ERROR: "));
    // No page is validated without the functions the user asked for, though the run still ends
    // with its completion line.
    EXPECT_FALSE(r.has(u"Validating: "));
    EXPECT_TRUE(r.has(u"Processing complete."));
}

TEST_F(Hooks, FolderExpansionGoesWhereTheHookSays)
{
    const QString empty = dir.filePath("empty");
    QDir().mkpath(empty);
    struct Case {
        QByteArray body;
        int validated;
        bool missing;
    };
    // The target itself is an empty folder, so validated pages can only come from the folder the
    // hook named: site gives 2. A number or an empty text is no usable folder and yields the error
    // line instead of falling back to the original one.
    const Case cases[] = {
        {"$otef_folder = \"" + dir.filePath("site").toUtf8() + "\";", 2, false},
        {"$otef_folder = 5;", 0, true},
        {"$otef_folder = \"\";", 0, true},
    };
    for (const Case &c : cases) {
        const auto list = listWith("function onTargetExpandFolder() { " + c.body + " }");
        BatchWizTargetArray targets;
        BatchWizardJob::addTarget(nullptr, targets, empty.toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
        const Run r = run(list.get(), targets);
        EXPECT_EQ(r.count(u"Validating: "), c.validated) << c.body.constData();
        EXPECT_EQ(r.has(u"Can't expand folder target"), c.missing) << c.body.constData();
    }
}

TEST_F(Hooks, LinkCheckingFollowsTheFunctionsDecision)
{
    // The option is on, so only the hook's "0" can switch link checking off; the text counts as
    // the number 0.
    options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    const auto list = listWith("function onBeforeMainStart() { $_JOB.linkcheck = \"0\"; }\n");
    BatchWizTargetArray targets;
    addSite(targets);
    run(list.get(), targets, [&](BatchWizardJob &job) { EXPECT_FALSE(job.linkCheckOn()); });
}

TEST_F(Hooks, ReportHooksAddToTheReportAndDecideOpening)
{
    options.Flags40 |= BatchWizClass::F40_OPEN_REPORT;
    // The footer hook adds a job variable, the prepare hook supplies HTML for each target, and the
    // last hook overrules the option switched on above.
    const auto list = listWith(R"(
function onReportFooterLoaded() { $_JOB.report.footer2 = "<p class=extra>footer two</p>"; }
function onReportPrepare() { $orp_html = "<p class=prep>" + $orp_target + "</p>"; }
function onBeforeReportOpen() { $obro_open = 0; }
)");
    BatchWizTargetArray targets;
    addSite(targets);
    const Run r = run(list.get(), targets);
    QByteArray page;
    // The pages are joined because the checks ask only whether a text was written, not in which
    // page.
    for (const QString &f : QDir(dir.filePath("report")).entryList({"*.html"}))
        page += readFile(dir.filePath("report/" + f));
    EXPECT_TRUE(page.contains("<p class=extra>footer two</p>"));
    EXPECT_TRUE(page.contains("<p class=prep>" + dir.filePath("site/b.html").toUtf8() + "</p>"));
    // The option is in fact on; the hook's answer of 0 leads to the same line as an option that is
    // off.
    EXPECT_TRUE(r.has(u"The option to automatically open the report is not enabled."));
}

// The report reads its job variables when it writes the pages that use
// them: what the user functions set up to the end of the main phase counts.
TEST_F(Hooks, TheReportReadsItsJobVariablesWhenItWritesItsPages)
{
    // The pages from SetUp are replaced so that their titles, Home and HOME, differ in case alone:
    // duplicates when case is ignored, distinct when it counts.
    writeFile(dir.filePath("site/a.html"), "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Home</title></head>"
                                           "<body><p>fine</p></body></html>\n");
    writeFile(dir.filePath("site/b.html"), "<!DOCTYPE html>\n<html><head><title>HOME</title></head>"
                                           "<body><p><b>unclosed</p></body></html>\n");
    // With these options the pages without problems are not listed, so a listed one in the second
    // report must come from the job variable.
    options.Flags40 &= ~BatchWizClass::F40_SUMMARY_CLEAN;
    options.Flags40 |= BatchWizClass::F40_REPORT_ONLY_WITH_PROBLEMS;
    options.Flags2 |= BatchWizClass::F2_DUP_TITLES;
    auto report = [&](const QByteArray &script) {
        // Both reports go to the same folder, so the first one's pages must be removed or they
        // would be read again with the second.
        for (const QString &f : QDir(dir.filePath("report")).entryList(QDir::Files))
            QFile::remove(dir.filePath("report/" + f));
        const auto list = listWith(script);
        BatchWizTargetArray targets;
        addSite(targets);
        run(list.get(), targets);
        QByteArray pages;
        for (const QString &f : QDir(dir.filePath("report")).entryList({"*.html"}))
            pages += readFile(dir.filePath("report/" + f));
        return pages;
    };
    // An empty function gives the baseline: user functions are active but change nothing, so the
    // options and defaults decide.
    const QByteArray plain = report("function onFunctionsLoad() { }\n");
    EXPECT_TRUE(plain.contains("Duplicate Page Titles (1)")) << plain.toStdString();
    EXPECT_TRUE(plain.contains("Documents with no errors or warnings (0 listed)"));
    EXPECT_TRUE(plain.contains("Begin default footer"));

    // One footer is set before the main phase and the other values after it, so the test covers
    // both ends of the time in which changes count.
    const QByteArray changed = report(R"(
function onBeforeMainStart() { $_JOB.report.footer = "<p class=early>set before the main phase</p>"; }
function onFinishedMainProcessing() {
  $_JOB.report.footer2 = "<p class=late>set after it</p>";
  $_JOB.report.list_good_docs_in_summary = 1;
  $_JOB.report.dup_page_titles_case_sensitive = 1;
}
)");
    // Compared with case, Home and HOME are no longer a pair, so the count falls from 1 to 0.
    EXPECT_TRUE(changed.contains("Duplicate Page Titles (0)")) << changed.toStdString();
    // The one page listed is a.html; b.html has problems.
    EXPECT_TRUE(changed.contains("Documents with no errors or warnings (1 listed)"));
    EXPECT_TRUE(changed.contains("<p class=early>set before the main phase</p>"));
    EXPECT_TRUE(changed.contains("<p class=late>set after it</p>"));
    // A footer set by the functions replaces the default one rather than being added to it.
    EXPECT_FALSE(changed.contains("Begin default footer"));
}

// The start date and time in the report are the job variables as the user
// functions left them when the page was written.
TEST_F(Hooks, TheReportShowsTheStartTextsTheFunctionsLeft)
{
    // The totals add a table cell that shows the start time as well, so the same two variables are
    // checked in both places below.
    options.Flags40 |= BatchWizClass::F40_GRAND_TOTALS;
    const auto list = listWith(R"(
function onFinishedMainProcessing() { $_JOB.startdate = "the first day"; $_JOB.starttime = "noon"; }
)");
    BatchWizTargetArray targets;
    addSite(targets);
    run(list.get(), targets);
    QByteArray pages;
    for (const QString &f : QDir(dir.filePath("report")).entryList({"*.html"}))
        pages += readFile(dir.filePath("report/" + f));
    EXPECT_TRUE(pages.contains("Created the first day at noon.")) << pages.toStdString();
    EXPECT_TRUE(pages.contains("the first day at noon</td>")) << pages.toStdString();
}

// Whatever road starts the job and whatever it asks for, user functions get
// one engine worker.
TEST_F(Hooks, UserFunctionsKeepTheJobToOneWorker)
{
    const auto list = listWith("function onFunctionsLoad() { }\n");
    BatchWizTargetArray targets;
    KyHeadlessBatchHost host;
    // Both jobs ask for 8 workers and differ only in having a list. Neither is run and no script
    // is loaded: the list alone sets the limit.
    BatchWizardJob with(&host, options, list.get(), &targets), without(&host, options, nullptr, &targets);
    with.setWorkerCount(8);
    without.setWorkerCount(8);
    EXPECT_EQ(with.workers(), 1);
    EXPECT_EQ(without.workers(), 8);
}

// A failure that leaves the job's own steps (a plain standard exception, or
// memory refused on the control thread) is shown in the job's exception box,
// and the end of the run still comes in order: the bar full, the completion
// hook, the completion line.  Nothing leaves the control thread.
namespace {
// Atomic because the allocation gate can be entered from several threads. It is cleared by the
// refusal itself, so it also tells the test whether one took place.
std::atomic<bool> g_refuseOnControl{false};
std::atomic<std::thread::id> g_controlThread;
// Returning true lets an allocation through. On the control thread, exchange(false) gives back the
// old true, so that one request is refused; the next finds the flag cleared and passes. Other
// threads are never refused.
bool refuseOnceOnControl(size_t)
{
    if (!g_refuseOnControl.load() || std::this_thread::get_id() != g_controlThread.load()) return true;
    return !g_refuseOnControl.exchange(false);
}

class FailingHost : public KyHeadlessBatchHost {
public:
    enum class Fail { Runtime, Memory };
    FailingHost(Fail how, Sink sink) : KyHeadlessBatchHost(std::move(sink)), m_how(how) {}
    // The 3% step at the start of initialisation part 2 fails (once).
    void requestsWaiting(BatchJobProgress *progress) override
    {
        KyHeadlessBatchHost::requestsWaiting(progress);
        // The order of the two tests matters: m_failed is set only once the bar stands at 3, so
        // earlier calls do not use up the single failure. Later calls at 3 find it set and return.
        if (lastBarValue != 3 || m_failed.exchange(true)) return;
        if (m_how == Fail::Runtime) throw std::runtime_error("boom on the control thread");
        // The thread id is stored before the flag is raised; the other way round the gate could
        // compare with an old id.
        g_controlThread = std::this_thread::get_id();
        g_refuseOnControl = true; // the job's next allocation on this thread fails
    }
    // Collects the box instead of showing it, so the test can count the boxes and read their
    // texts.
    void showJobException(const StrStore &caption, const StrStore &text) override
    {
        std::lock_guard<std::mutex> lock(m);
        boxes.push_back({str(caption), str(text)});
    }
    std::mutex m;
    std::vector<std::pair<std::u16string, std::u16string>> boxes;

private:
    Fail m_how;
    std::atomic<bool> m_failed{false};
};
} // namespace

TEST_F(Hooks, AFailingControlThreadShowsItsBoxAndStillEndsInOrder)
{
    const auto list = listWith(R"(
function onProcessingComplete() { $_JOB.completed = 1; }
)");
    // The gate is global to the process, so it stays in place for both rounds and is taken away
    // after the loop.
    KyStuff::setAllocationGate(refuseOnceOnControl);
    for (const auto how : {FailingHost::Fail::Runtime, FailingHost::Fail::Memory}) {
        SCOPED_TRACE(how == FailingHost::Fail::Runtime ? "runtime_error" : "memory refused");
        BatchWizTargetArray targets;
        addSite(targets);
        std::vector<std::u16string> lines;
        std::mutex m;
        FailingHost host(how, [&](const KyHeadlessBatchHost::Line &l) {
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(str(l.text));
        });
        // The job runs on a control thread of its own, as in the window.
        auto *thread = new BatchJobThread(std::make_unique<BatchWizardJob>(&host, options, list.get(), &targets));
        thread->start();
        // Waits for the job to end; the host, the lines and the job variables are read only after
        // this.
        thread->settle();
        host.drain(&thread->job()->progress());
        // In the memory round this shows that the gate really refused a request; in the other
        // round the flag was never raised.
        EXPECT_FALSE(g_refuseOnControl.load()) << "no allocation was refused";
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].first, u"Vidar Ozidov Job Exception (v21.0400)");
        EXPECT_EQ(host.boxes[0].second.rfind(u"2011031502: ", 0), 0u)
            << QString::fromStdU16String(host.boxes[0].second).toStdString();
        if (how == FailingHost::Fail::Runtime) {
            EXPECT_NE(host.boxes[0].second.find(u"2011031502: boom on the control thread\n\n"), std::u16string::npos);
        }
        EXPECT_EQ(host.lastBarMode, int64_t(BatchJobProgress::BAR_FULL));
        StrStore completed;
        thread->job()->script().getJobVar({u"completed"}, completed);
        // The completion hook ran although the job had failed during initialisation.
        EXPECT_EQ(str(completed), u"1");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), u"Processing complete. Tip: Press Ctrl+R to open or re-open the last report file.");
        EXPECT_EQ(str(thread->job()->failure()).rfind(u"2011031502: ", 0), 0u);
        // Deleted after the last look at its job and before host, targets and lines, which the job
        // still refers to, go out of scope.
        delete thread;
    }
    KyStuff::setAllocationGate(nullptr);
}

TEST_F(Hooks, AnEndlessHookEndsSoonAfterStopAndTheEndStepsStillRun)
{
    // The loop has no end of its own, so only the stop request can bring the run to its completion
    // hook.
    const auto list = listWith(R"(
function onTargetProcessed() { while (1) { $spin++; } }
function onProcessingComplete() { $_JOB.completed = 1; }
)");
    BatchWizTargetArray targets;
    addSite(targets);
    QElapsedTimer sinceStop;
    const Run r = run(
        list.get(), targets, [&](BatchWizardJob &job) { EXPECT_EQ(job.script().getJobVarInt({u"completed"}), 1); },
        [&](KyHeadlessBatchHost &host, BatchWizardJob &job) {
            // Gives the job time to get into the endless hook, so that the stop arrives while it
            // is spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // The stop bit is set before controlChanged() tells the job to look; a job told first
            // could still see the old value.
            host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
            sinceStop.start();
            job.controlChanged();
        });
    // A generous bound for loaded machines: the loop polls the stop request.
    EXPECT_LT(sinceStop.elapsed(), 20000);
    // A stopped hook is reported in the same way as one that failed by itself.
    EXPECT_TRUE(r.has(u"An error occurred in the onTargetProcessed() user function: "));
    EXPECT_TRUE(r.has(u"Processing complete."));
}

TEST_F(Hooks, OnlyExistingFilesAreOpenedAndNeverAsCommands)
{
    const QString page = dir.filePath("site/a.html");
    // Three requests: an existing page, a text that looks like a command switch, and a number.
    // Only the first may get through.
    const auto list = listWith("function onProcessingComplete() { $_JOB.openineditor[] = \"" + page.toUtf8() +
                               "\"; $_JOB.openineditor[] = \"-Quit\"; "
                               "$_JOB.openineditor[] = 7; }\n");
    BatchWizTargetArray targets;
    StrStore drained;
    // The queue belongs to the program object and not to the job, so requests left from before are
    // emptied out first.
    while (prg->vol.takeOpenFileRequest(drained)) {}
    run(list.get(), targets);
    std::vector<std::u16string> opened;
    while (prg->vol.takeOpenFileRequest(drained))
        opened.push_back(str(drained));
    EXPECT_EQ(opened, std::vector<std::u16string>{page.toStdU16String()});
    // It is not enough that -Quit is missing from the files to open; it must not have reached the
    // command queue either.
    for (uint64_t i = 0; i < prg->vol.commandQueue.size(); ++i)
        EXPECT_FALSE(prg->vol.commandQueue.at(i)->matchCase(u"-Quit"));
}

// Whether the report is opened: the option, unless onBeforeReportOpen ran to
// its end, whose obro_open then decides as a number would (a text read as a
// decimal, a float cut to its whole part). A hook that fails leaves the option.
TEST_F(Hooks, OnBeforeReportOpenDecidesByItsAnswerReadAsANumber)
{
    // Traced: "12" gives 12 and opens, 0.5 is cut to 0 and does not, 2.5 is cut to 2 and does. In
    // the noSuchFunction row the 0 is already set when the hook fails, and the option still wins.
    // In the last row no hook of the right name exists.
    const struct {
        bool option;
        const char *script; // empty: no functions
        bool opened;
    } cases[] = {
        {false, "", false},
        {true, "", true},
        {false, "function onBeforeReportOpen() { $obro_open = 1; }\n", true},
        {true, "function onBeforeReportOpen() { $obro_open = \"0\"; }\n", false},
        {false, "function onBeforeReportOpen() { $obro_open = \"12\"; }\n", true},
        {true, "function onBeforeReportOpen() { $obro_open = 0.5; }\n", false},
        {false, "function onBeforeReportOpen() { $obro_open = 2.5; }\n", true},
        {true, "function onBeforeReportOpen() { $obro_open = 0; noSuchFunction(); }\n", true},
        {true, "function onSomethingElse() { $obro_open = 0; }\n", true},
    };
    options.Flags2 &= ~BatchWizClass::F2_VERBOSITY_MIN; // the opening line is a moderate one
    for (const auto &c : cases) {
        // The options are shared by all rows, so the flag must be cleared as well as set, or a row
        // would inherit it from the one before.
        if (c.option)
            options.Flags40 |= BatchWizClass::F40_OPEN_REPORT;
        else
            options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
        // A row without a script gets a list that names no functions file, not a null list.
        std::unique_ptr<batchwizclass2> list = *c.script ? listWith(c.script) : std::make_unique<batchwizclass2>();
        BatchWizTargetArray targets;
        addSite(targets);
        const Run r = run(list.get(), targets);
        const std::string what = std::string(c.option ? "option on, " : "option off, ") + c.script;
        // Both outcomes have their own line, and each row checks that the one is present and the
        // other absent.
        EXPECT_EQ(r.has(u"Opening HTML report file..."), c.opened) << what;
        EXPECT_EQ(r.has(u"Report file(s) successfully written. The option to automatically open the report is not "
                        u"enabled."),
                  !c.opened)
            << what;
    }
}

} // namespace
