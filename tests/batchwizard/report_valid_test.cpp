// The report with the built engine under a QApplication (offscreen): every
// page kind validates in our engine (HTML job, default options) with no
// errors or warnings, and with vnu when it is installed; a real job writes
// the same pages on one and on eight workers; opening goes to the desktop; a
// job over the benchmark's generated pages writes its golden bytes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <mutex>

#include "../../bench/bench_corpus.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "qv_engine_program.h"
#include "report_fixture.h"

namespace {
using namespace reporttest;

// Catches what the desktop is asked to open.
class OpenCatcher : public QObject {
    Q_OBJECT
public:
    // In the order they were opened; the job test reads the last entry after each of its two
    // rounds.
    QList<QUrl> urls;
public slots:
    // Qt finds this slot by its name, given as a string to setUrlHandler, so renaming it or
    // dropping the QUrl parameter still compiles and fails only at run time.
    void open(const QUrl &url) { urls.push_back(url); }
};

class ReportValid : public QvEngineProgramTest<QApplication> {
protected:
    // Our engine's verdict on one page: its error and warning texts.
    static QStringList engineProblems(const QString &path)
    {
        // The job type and input kind the engine is given as plain integers: check the document as
        // HTML, read from a named file.
        constexpr int32_t kHtmlJob = 6, kInputFile = 1;
        const int64_t job = KyEngine::PMQGetNewHandle(2);
        EXPECT_GE(job, 0);
        // Held in a local so that the pointer from c_str() stays valid through the calls below.
        const std::u16string file = path.toStdU16String();
        KyEngine::PMQSetInteger(job, QVE_JOB_TYPE, kHtmlJob);
        KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED | QVE_IN_10000, 1);
        KyEngine::PMQSetStringW(job, QVE_JOB_NAME, file.c_str());
        KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_KIND, kInputFile);
        KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_GO, 1);
        const int64_t result = KyEngine::PMQRunJob(nullptr, prg->cfghandle(), job, 0);
        QStringList problems;
        // A failed run becomes one entry of its own, so a page that was never checked cannot pass
        // for one without problems.
        if (result < 0) {
            problems << QStringLiteral("the engine could not run");
        } else {
            // The engine numbers its messages from 1, so the loop runs to n inclusive.
            for (int64_t i = 1, n = KyEngine::PMQGetIntegerEZ(result, QVE_RES_MESSAGES); i <= n; ++i) {
                const int64_t type = KyEngine::PMQGetInteger2EZ(result, QVE_MSG_TYPE, i);
                // Type 1 is an error and type 2 a warning; messages of other types do not count
                // against a page.
                if (type != 1 && type != 2) continue;
                // The text may be null, which is read as empty below. It is copied into a QString
                // before the result handle is freed.
                const char16_t *text = KyEngine::PMQGetString2W(result, QVE_MSG_TEXT, i);
                problems << QStringLiteral("%1:%2 %3")
                                .arg(KyEngine::PMQGetInteger2EZ(result, QVE_MSG_LINE, i))
                                .arg(type == 1 ? "error" : "warning")
                                .arg(QString::fromUtf16(text ? text : u""));
            }
            KyEngine::PMQFreeHandle(result, 0);
        }
        // The job handle is released on both paths; the result handle only exists when the run
        // succeeded.
        KyEngine::PMQFreeHandle(job, 0);
        return problems;
    }

    // Reports of every page kind: multi-page with every special page, one
    // file with everything, an empty report, and hostile texts.
    static void makeAllKinds(std::vector<std::unique_ptr<ReportRun>> &runs)
    {
        // Kind 0 is the multi-page report, 1 the single file, 2 the report without targets and 3
        // the hostile texts, also multi-page.
        for (int kind = 0; kind < 4; ++kind) {
            BatchReport::Settings s = ReportRun::defaults();
            s.linkCheck = true;
            s.optionFlags |= B::F40_LINK_CHECK | B::F40_LINKS_AS_HYPERLINKS | B::F40_GRAND_TOTALS |
                             (kind == 1 ? 0 : B::F40_MULTIPAGE);
            // Copied once optionFlags is complete, so that both sets of flags agree; a flag added
            // to optionFlags after this line would be missing here.
            s.globalFlags40 = s.optionFlags;
            s.globalFlags2 |= B::F2_COL_ORDER | B::F2_COL_LINE_CHAR | B::F2_COL_BYTES | B::F2_COL_RESPONSE_TIME |
                              B::F2_COL_CONTENT_TYPE | B::F2_MESSAGE_IDS;
            s.optionFlags2 = B::F2_MASTER_LINKS | B::F2_IMPORTANT_REPORT | B::F2_BY_MESSAGE | B::F2_DUP_TITLES |
                             B::F2_DUP_DESCRIPTIONS;
            // Small enough that the five targets below spread over several pages: two, two and
            // one.
            s.reportsPerPage = 2;
            s.scripts = u"(default)";
            auto run = std::make_unique<ReportRun>(s);
            EXPECT_TRUE(run->setUp());
            // Kind 2 skips all of this and goes straight to compile(), which makes it the empty
            // report.
            if (kind != 2) {
                // The hostile text holds whole tags, a quote and bracket that would end an
                // attribute and its tag, and a ready-made entity. Written out unescaped anywhere,
                // it would turn into markup. Kinds 0 and 1 use plain words.
                const std::u16string evil = kind == 3 ? u"<script>alert(1)</script>\"><img src=x onerror=alert(2)>&amp;"
                                                      : u"Plain text";
                // The fourth line's highlights: a blank, nothing, the blanks at
                // its end, and the place just past it.
                const std::u16string blanks = u"x = 1; \t ";
                const int64_t n = int64_t(blanks.size());
                // Columns count from 1. The line has n = 9 characters, so the pairs are column 2
                // for one, column 4 for none, column 7 for three (7 to 9, the trailing blanks),
                // column 9 for one, and column 10, which is past the end.
                const std::pair<int64_t, int64_t> marks[] = {{2, 1}, {4, 0}, {n - 2, 3}, {n, 1}, {n + 1, 1}};
                for (int i = 1; i <= 5; ++i) {
                    Msg m;
                    m.line = 3;
                    m.col = 9;
                    m.len = 3;
                    m.text = evil + u" at https://example.com/help?a=1&b=2.";
                    m.flags = 0x40;
                    Msg w = m;
                    w.type = 2;
                    w.repeats = 1;
                    std::vector<Msg> msgs = {m, w};
                    for (const auto &[col, len] : marks) {
                        Msg b = m;
                        // The list already holds two messages, so the sizes 2 to 6 give the types
                        // 1, 2, 1, 2, 1: errors and warnings take turns over the five marks.
                        b.type = 1 + int(msgs.size() % 2);
                        b.line = 4;
                        b.col = col;
                        b.len = len;
                        msgs.push_back(b);
                    }
                    T *t = run->target(u"https://example.com/" + QString::number(i).toStdU16String() + evil, 1, 1, msgs,
                                       {u"", u"", evil, blanks});
                    t->BadLinkCount = 1;
                    BatchReportTargetLinks links;
                    links.links = {link(u"https://example.com/gone", 3, 1), link(u"https://example.com/ok", 2, 2),
                                   link(u"https://example.com/moved", 4, 3)};
                    // The totals are filled in by hand beside the three links, since no link check
                    // runs here.
                    links.good = 1;
                    links.notChecked = 0;
                    run->report->setTargetLinks(*t, std::move(links));
                    StrStore title(evil.c_str());
                    run->report->setPageVariables(*t, &title, &title);
                }
                run->important.push_back(StrStore(evil.c_str()));
            }
            // Compiled only after the targets, their links and the important list are in place;
            // the callers then read the files from the run's folder.
            run->compile();
            runs.push_back(std::move(run));
        }
    }
};

TEST_F(ReportValid, EveryPageKindValidatesInOurEngine)
{
    std::vector<std::unique_ptr<ReportRun>> runs;
    makeAllKinds(runs);
    int pages = 0;
    for (const auto &run : runs)
        for (const QString &f : run->files()) {
            // The folder can hold other files than pages, and only pages go to the HTML check.
            if (!f.endsWith(".html")) continue;
            ++pages;
            // Comparing the joined texts with an empty string, not just a count, makes a failure
            // print every problem of the page.
            EXPECT_EQ(engineProblems(run->folder + u'/' + f).join("\n").toStdString(), "") << f.toStdString();
        }
    // Without a minimum the loop would also pass when the reports wrote no pages at all.
    EXPECT_GE(pages, 15);
}

TEST_F(ReportValid, EveryPageKindValidatesInVnu)
{
    // Stays empty unless a way to run the checker is found: the vnu program on PATH comes first,
    // then the jar named by VNU_JAR. A jar without a java program leaves it empty too, and the
    // test is skipped.
    QStringList command;
    if (const QString vnu = QStandardPaths::findExecutable("vnu"); !vnu.isEmpty()) {
        command << vnu;
    } else if (const QString jar = qEnvironmentVariable("VNU_JAR"); !jar.isEmpty() && QFile::exists(jar)) {
        const QString java = QStandardPaths::findExecutable("java");
        if (!java.isEmpty()) command << java << "-jar" << jar;
    }
    if (command.isEmpty())
        GTEST_SKIP() << "vnu is not installed: no vnu on PATH, and no VNU_JAR naming vnu.jar (npm's vnu-jar package "
                        "provides the jar; it runs on a Java runtime such as default-jre-headless)";
    std::vector<std::unique_ptr<ReportRun>> runs;
    makeAllKinds(runs);
    QStringList files;
    for (const auto &run : runs)
        for (const QString &f : run->files())
            if (f.endsWith(".html")) files << run->folder + u'/' + f;
    QProcess vnu;
    vnu.start(command.takeFirst(), command + QStringList{"--errors-only"} + files);
    // One process checks all pages, with five minutes to do it. The wait also returns false when
    // the program could not be started.
    ASSERT_TRUE(vnu.waitForFinished(300000));
    EXPECT_EQ(vnu.exitCode(), 0) << vnu.readAllStandardError().toStdString();
}

TEST_F(ReportValid, AJobWritesTheSamePagesOnOneAndEightWorkersAndOpensTheRoot)
{
    QTemporaryDir dir;
    const QString site = dir.filePath("site");
    QDir().mkpath(site);
    const QByteArray bad = "<!DOCTYPE html>\n<html><head><title>bad</title></head>\n"
                           "<body><p><b>unclosed</p><blink>x</blink></body></html>\n";
    const QByteArray good = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>ok</title></head>"
                            "<body><p>fine</p></body></html>\n";
    for (int i = 0; i < 12; ++i) {
        QFile f(site + QStringLiteral("/page%1.html").arg(i, 2, 10, QChar('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Pages 0, 3, 6 and 9 are good and the other eight are bad. At three reports a page, eight
        // make pages of 3, 3 and 2, which is why r3.html is expected below.
        f.write(i % 3 ? bad : good);
    }
    OpenCatcher catcher;
    // File addresses go to the catcher instead of the real desktop until the handler is unset at
    // the end of the test.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    // The masked pages of the one-worker round by file name, which the second round is compared
    // with.
    std::map<QString, QString> first;
    // One worker has to come first, because its pages are the reference for eight.
    for (int workers : {1, 8}) {
        BatchWizClass options;
        options.JobSubtype = StrStore(u"Full"); // the pages' warnings have sections too
        options.Flags40 = (options.Flags40 | B::F40_MULTIPAGE | B::F40_OPEN_REPORT) & ~B::F40_LINK_CHECK;
        options.ReportsPerPage = 3;
        // Each round has a folder of its own. The space in its name also puts the opened address
        // to the test, since a space has to survive the way into a URL and back.
        options.DefaultReportFileV210 = StrStore(dir.filePath(QStringLiteral("report %1/r.html").arg(workers)));
        // The test does not create the "user" folder or this file; the job is expected to, as
        // checked below. Both rounds share the path, so the second one finds the file already
        // there.
        options.DefaultCSSFileV210 = StrStore(dir.filePath("user/batchreporttemplate.css"));
        QDir().mkpath(dir.filePath(QStringLiteral("report %1").arg(workers)));
        BatchWizTargetArray list;
        const std::u16string folder = site.toStdU16String();
        ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, folder.c_str(), BatchWizardJob::ADD_FOLDER), 0);
        std::vector<QString> lines;
        std::mutex m;
        KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
            // Lines are added under a lock, so the callback may come from more than one thread.
            // They serve only as the failure text below.
            std::lock_guard<std::mutex> lock(m);
            lines.push_back(toQString(l.text));
        });
        BatchWizardJob job(&host, options, nullptr, &list);
        job.setWorkerCount(workers);
        job.run();
        // The pages are read only after the run has returned and the host has been drained.
        host.drain(&job.progress());
        const QString folderPath = dir.filePath(QStringLiteral("report %1").arg(workers));
        const QStringList files = QDir(folderPath).entryList(QDir::Files, QDir::Name);
        EXPECT_TRUE(files.contains("r.html")) << QStringList(lines.begin(), lines.end()).join('\n').toStdString();
        EXPECT_TRUE(files.contains("r3.html")) << "eight documents with problems, three a page";
        EXPECT_TRUE(files.contains("r.css")) << "the shipped style sheet, put where the options expect it";
        EXPECT_TRUE(QFile::exists(toQString(options.DefaultCSSFileV210)));
        // Matches a date or a time on its own, so "2001-02-03 04:05:06" becomes "#WHEN# #WHEN#".
        // The rounds run at different moments and would differ without this.
        static const QRegularExpression when(QStringLiteral("\\d{4}-\\d\\d-\\d\\d|\\d\\d:\\d\\d:\\d\\d"));
        for (const QString &f : files) {
            if (!f.endsWith(".html")) continue;
            QFile page(folderPath + u'/' + f);
            ASSERT_TRUE(page.open(QIODevice::ReadOnly));
            QString text = masked(QString::fromUtf8(page.readAll()));
            text.replace(when, "#WHEN#");
            // Matches both an id and a link to it: "p12" in quotes and #p12 before a closing
            // quote. The first group puts the quote or hash back.
            static const QRegularExpression ids(QStringLiteral("([#\"])p\\d+\""));
            text.replace(ids, "\\1p#\""); // target ids count up through the process
            if (workers == 1)
                first[f] = text;
            else
                EXPECT_EQ(text.toStdString(), first[f].toStdString()) << f.toStdString();
        }
        EXPECT_TRUE(first["r1.html"].contains("docsourcehighlight")) << "source excerpts from the engine";
        // Asserted, not expected, because last() must not be called on an empty list.
        ASSERT_FALSE(catcher.urls.isEmpty());
        // The first round's address is still in the list, so only the last one belongs to this
        // round.
        EXPECT_EQ(catcher.urls.last().toLocalFile(), folderPath + "/r.html");
    }
    // Gives file addresses back to the desktop, so that later tests in this process do not reach a
    // catcher that is gone.
    QDesktopServices::unsetUrlHandler("file");
}

// The benchmark's job in small: its generated pages, its options, eight
// workers.  Every page is compared byte for byte with its golden (the
// folder, times and target ids masked), so work on the report's speed
// cannot change what it writes.
TEST_F(ReportValid, ABenchmarkLikeJobWritesItsGoldenPages)
{
    QTemporaryDir dir;
    const QString site = dir.filePath("site");
    QDir().mkpath(site);
    for (int i = 0; i < 12; ++i) {
        // The goldens hold only as long as the generator gives the same bytes for the same number.
        const std::string text = benchCorpusPage(i);
        QFile f(site + QStringLiteral("/page%1.html").arg(i, 4, 10, QChar('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }
    const QString folder = dir.filePath("r");
    QDir().mkpath(folder);
    BatchWizClass options;
    options.JobSubtype = StrStore(u"Full"); // the golden pages hold every message
    options.TargetListLimit = 100000;
    // No catcher is installed in this test, so an opened report would go to the real desktop.
    options.Flags40 &= ~B::F40_OPEN_REPORT;
    options.Flags40 |= B::F40_MULTIPAGE;
    // Twelve documents at five a page make pages of 5, 5 and 2: with the root, the four files
    // expected below.
    options.ReportsPerPage = 5;
    options.DefaultReportFileV210 = StrStore(folder + "/report.html");
    options.DefaultCSSFileV210 = StrStore(folder + "/style/report.css");
    BatchWizTargetArray list;
    ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, site.toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER), 0);
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(8);
    job.run();
    host.drain(&job.progress());

    const QString goldenDir = QStringLiteral(QV_FIXTURES_DIR "/batchreport/benchjob");
    const bool update = qEnvironmentVariableIsSet("QV_UPDATE_GOLDENS");
    // Used both to write the goldens and to compare with them, so the goldens hold masked text. A
    // change to any mask needs the goldens written again.
    auto normalised = [&](const QString &file) {
        QFile page(folder + u'/' + file);
        EXPECT_TRUE(page.open(QIODevice::ReadOnly));
        QByteArray bytes = page.readAll();
        // The temporary folder has a new name on every run, so its path would never match a stored
        // page.
        bytes.replace(dir.path().toUtf8(), "#DIR#");
        static const QRegularExpression when(QStringLiteral("\\d{4}-\\d\\d-\\d\\d|\\d\\d:\\d\\d:\\d\\d"));
        static const QRegularExpression ids(QStringLiteral("([#\"])p\\d+\""));
        // Masks how long the job took: what follows "documents in" up to the end of the cell. The
        // "s" is optional for a single document, and the text on either side is kept.
        static const QRegularExpression took(QStringLiteral("( documents? in )[^<]*(</td>)"));
        QString text = QString::fromUtf8(bytes);
        text.replace(when, "#WHEN#").replace(ids, "\\1p#\"").replace(took, "\\1#DURATION#\\2");
        return text.toUtf8();
    };
    QStringList written = QDir(folder).entryList({"*.html"}, QDir::Files, QDir::Name);
    EXPECT_GE(written.size(), 4) << "three target pages and the root";
    // With QV_UPDATE_GOLDENS set, the test stores what it has just written and returns without
    // comparing anything, so the new files have to be looked over by hand.
    if (update) {
        // The old folder goes first; a page that is no longer written would otherwise stay behind
        // and fail the comparison of names.
        QDir(goldenDir).removeRecursively();
        QDir().mkpath(goldenDir);
        for (const QString &f : written) {
            QFile out(goldenDir + u'/' + f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(normalised(f));
        }
        return;
    }
    // Both lists are sorted by name, so a missing page and an extra one each show up here. The
    // golden folder is listed without a filter and must hold nothing but the pages.
    EXPECT_EQ(written, QDir(goldenDir).entryList(QDir::Files, QDir::Name));
    for (const QString &f : written) {
        QFile golden(goldenDir + u'/' + f);
        ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << f.toStdString();
        const QByteArray want = golden.readAll(), got = normalised(f);
        // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not two whole
        // pages.
        EXPECT_TRUE(got == want) << f.toStdString() << ": " << got.size() << " bytes, the golden " << want.size();
    }
}

// A message row's "(xN)" says how many times the engine found it: the rows of
// a page with combined messages stand for exactly the messages the engine
// finds in it uncombined, and a message found once has no count.
TEST_F(ReportValid, RepeatCountsMatchTheMessagesTheEngineFinds)
{
    QTemporaryDir dir;
    const QString site = dir.filePath("site");
    QDir().mkpath(site);
    const QString page = site + "/page.html";
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Three images without alt text give one message three times, and the blink element gives
        // one that occurs once: a row with a count and a row without.
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head>\n<body>\n"
                "<p><img src=\"a.png\"><img src=\"b.png\"><img src=\"c.png\"></p>\n<p><blink>x</blink></p>\n"
                "</body></html>\n");
    }
    BatchWizClass options;
    // A single-file report puts all message rows into r.html, the only file read below.
    options.Flags40 = options.Flags40 & ~(B::F40_MULTIPAGE | B::F40_LINK_CHECK | B::F40_OPEN_REPORT);
    options.Flags2 |= B::F2_COMBINE_MESSAGES;
    options.JobSubtype = StrStore(u"Full"); // the engine's whole verdict, as engineProblems reads it
    options.DefaultReportFileV210 = StrStore(dir.filePath("report/r.html"));
    options.DefaultCSSFileV210 = StrStore(dir.filePath("user/batchreporttemplate.css"));
    QDir().mkpath(dir.filePath("report"));
    BatchWizTargetArray list;
    const std::u16string folder = site.toStdU16String();
    ASSERT_EQ(BatchWizardJob::addTarget(nullptr, list, folder.c_str(), BatchWizardJob::ADD_FOLDER), 0);
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(1);
    job.run();
    host.drain(&job.progress());
    QFile report(dir.filePath("report/r.html"));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(report.readAll());
    // The second group is the N of "(xN)" and stays empty when a row has no count. A dot does not
    // match a line break here, so a row's start and its type cell must be written on one line.
    static const QRegularExpression row(QStringLiteral("<tr class=\"(error|warning)\">.*?<td class=\"msgtypecell\">"
                                                       "<span class=\"msgtype[^\"]*\">[^<]*?(?:&nbsp;\\(x(\\d+)\\))?"
                                                       "</span>"));
    int rows = 0, represented = 0, counted = 0;
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        ++rows;
        // A row without a count stands for one message: rows of x3, none and none would add up to
        // 5.
        const int n = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
        if (!m.captured(2).isEmpty()) {
            EXPECT_GE(n, 2) << "a count is shown only for a message found more than once";
            ++counted;
        }
        represented += n;
    }
    // These two checks make sure that both sorts of row occur; otherwise the sum below could agree
    // without any message having been combined.
    EXPECT_GT(counted, 0) << "the three images lack the same attribute";
    EXPECT_LT(counted, rows) << "the blink element is found once";
    // engineProblems checks the same file directly and returns one entry for each message. Should
    // the engine fail there, its single entry cannot match, as the checks above mean a sum of at
    // least 3.
    EXPECT_EQ(represented, engineProblems(page).size()) << html.toStdString();
}

} // namespace

#include "base/text/TextBridge.h"
#include "report_valid_test.moc"
