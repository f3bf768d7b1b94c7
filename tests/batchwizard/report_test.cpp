// The batch report from scripted targets (a stub in place of the engine's
// results): golden pages for the page plan, the single file with link
// checking, the summary, by-message and duplicate cases; the navigation bar
// and source excerpts as tables; a hostile fixture whose texts must not make
// an element or attribute; links that all reach a written file and id;
// the manifest that keeps a user's files; atomic writes and honest end lines.
#include <gtest/gtest.h>
#include <gumbo.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "app/BatchWizClass.h"
#include "app/GlobalConfigClass.h"
#include "base/text/KyUnicode.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchJobProgress.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchReportImpl.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "engine/include/qv_engine_abi.h"
#include "report_fixture.h"

namespace {
using namespace reporttest;

// ---- page plan -------------------------------------------------------------------------------------------

TEST(BatchReport, TwentyFiveTargetsMakeThreePagesAndTheRootLast)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE | B::F40_SUMMARY | B::F40_GRAND_TOTALS;
    s.globalFlags40 = s.optionFlags;
    s.optionFlags2 = B::F2_IMPORTANT_REPORT;
    // Incremented by the callback below, which captures it by reference, so it must outlive every
    // call the report makes to pausePoint.
    int pausePoints = 0;
    s.pausePoint = [&pausePoints] { ++pausePoints; };
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    // Of the 25 targets, the eight whose number divides by three are clean and the other seventeen
    // have one error, so the pages hold a mix of both. The third target page is left partly
    // filled.
    for (int i = 1; i <= 25; ++i) {
        std::u16string url = u"https://example.com/p" + QString::number(i).toStdU16String() + u".html";
        if (i % 3 == 0)
            run.target(url, 0, 0);
        else
            run.target(url, 1, 0, oneError(u"Unclosed element <b>.", 3, 9), kSource);
    }
    // The query's ampersand and the angle brackets make the golden page for important messages
    // show how such a line is escaped.
    run.important.push_back(StrStore(u"Could not fetch https://example.com/x?a=1&b=2 <now>."));
    EXPECT_EQ(run.compile(), 0);
    // The count of 4 is the three target pages plus the root page. The page of important messages
    // and the manifest are written too, but are not part of this number, nor of the progress total
    // checked below.
    EXPECT_EQ(run.report->reportPageCount(), 4);
    const QStringList pages = {"r.html", "r.html.manifest", "r1.html", "r2.html", "r3.html", "r_imsgs.html"};
    EXPECT_EQ(run.files(), pages);
    const std::vector<StrStore> &order = run.report->writtenFiles();
    // Guards the index below and demands at least one more file after the root. Positions 0 to 2
    // are the three target pages, so the root is at position 3.
    ASSERT_GE(order.size(), 5u);
    EXPECT_TRUE(toQString(order[3]).endsWith("/r.html")) << "the root page is written after page 3";
    EXPECT_TRUE(run.hasLine("Report file(s) successfully written."));
    // The page loop offers a pause before each page and tells the window how far it is.
    EXPECT_EQ(pausePoints, 4);
    int64_t done = 0, total = 0;
    // The values are taken out of the progress object, as the window would do it. A false result
    // would mean that no page progress was ever posted, and done and total would still be 0.
    ASSERT_TRUE(run.progress.takeReportPages(done, total));
    EXPECT_EQ(done, 4);
    EXPECT_EQ(total, 4);
    expectGoldens(run, "plan25");
}

// The files this process holds open in a folder (a spool may have no name
// there at all), with their modes.
std::vector<mode_t> openFilesIn(const QString &folder)
{
    std::vector<mode_t> modes;
    // Each entry here is a link to an open descriptor, so this works on Linux. The System filter
    // is needed because the link of a file that has lost its name points nowhere, and Qt does not
    // list such a link as a plain file.
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fd.filePath());
        struct stat sb;
        // For a file without a name the kernel still gives its former path with a suffix, so a
        // prefix match finds it. The slash keeps a sibling folder with a longer name out. Calling
        // stat through the descriptor's link reaches the open file itself, name or not. The mask
        // drops the file type and keeps the permission bits.
        if (target.startsWith(folder + u'/') && ::stat(QFile::encodeName(fd.filePath()).constData(), &sb) == 0)
            modes.push_back(sb.st_mode & 07777);
    }
    return modes;
}

// Sections past the memory bound wait for their page in a spool file: in
// this user's private temporary folder, readable by the owner only, gone
// with the report.
TEST(BatchReport, SectionsWaitInAPrivateSpoolFileRemovedWithTheReport)
{
    StrStore temp;
    ASSERT_TRUE(GlobalConfigClass::getTempPath(temp));
    const QString folder = toQString(temp);
    struct stat sb;
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &sb), 0);
    // The mask 077 covers group and others, so any right given to them on the folder fails here.
    EXPECT_EQ(sb.st_mode & 077, 0u);
    // Other code in this process may already hold files in the same folder, so the test compares
    // against this count rather than against zero.
    const size_t before = openFilesIn(folder).size();
    BatchReport::Settings s = ReportRun::defaults();
    // With no memory allowed for sections, even the single small section below has to go to the
    // spool.
    s.sectionMemory = 0;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    run.target(u"https://example.com/a.html", 1, 0, oneError(u"Unclosed element <b>.", 3, 9), kSource);
    // Taken between the handing over of the section and compile, while the section is waiting in
    // the spool.
    const std::vector<mode_t> open = openFilesIn(folder);
    ASSERT_EQ(open.size(), before + 1);
    for (mode_t m : open)
        EXPECT_EQ(m & 077, 0u);
    EXPECT_EQ(run.compile(), 0);
    EXPECT_TRUE(run.read("r.html").contains("Unclosed element &lt;b&gt;.")) << "the section came back from the spool";
    // Destroys the report alone while the rest of the run lives on, so the drop in the count below
    // is due to the report's own cleaning up and not to the end of the test.
    run.report.reset();
    EXPECT_EQ(openFilesIn(folder).size(), before);
    // Looks for a named spool as well, hidden ones included, for the case that the spool was
    // created with a name in the folder.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("qvreport-spool-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// Engine workers spool their sections at once, each into the place it took:
// the pages are the same bytes as from sections handed over one at a time,
// in order, over more than one read window of the spool; and the same when
// some or all sections are held in memory instead.
TEST(BatchReport, SectionsSpooledFromManyThreadsMakeTheSamePages)
{
    constexpr int kTargets = 240, kThreads = 8;
    // One source line of 3007 characters. The messages below point to different places in it, so
    // their excerpts make the sections large enough to fill several read windows.
    const std::u16string longLine = u"<p>" + std::u16string(3000, u'x') + u"</p>";
    // Builds one complete report from the same 240 documents. The arguments choose who hands the
    // sections over (eight threads, or this one in order) and how many bytes of sections may stay
    // in memory. The run is returned so that its files can still be read.
    auto runWith = [&](bool threads, int64_t memory) {
        BatchReport::Settings s = ReportRun::defaults();
        s.optionFlags |= B::F40_MULTIPAGE | B::F40_GRAND_TOTALS;
        s.globalFlags40 = s.optionFlags;
        s.sectionMemory = memory;
        auto run = std::make_unique<ReportRun>(s);
        EXPECT_TRUE(run->setUp());
        std::vector<std::pair<T *, StubSource>> handed;
        for (int i = 0; i < kTargets; ++i) {
            const std::u16string n = QString::number(i).toStdU16String();
            // The target is made here by hand instead of through run.target, so that making it and
            // handing its section to the report are two steps, and the second can be left to
            // worker threads.
            T *t = T::getNewTarget(nullptr, (u"https://example.com/p" + n + u".html").c_str(), nullptr,
                                   T::NEW_URL | T::NEW_NO_ROW);
            run->owned.emplace_back(t);
            t->IdText = StrStore(u"t") << uint64_t(i + 1);
            // This is the target's place among all targets, counted from 1, and not a page number:
            // it runs to 240 while there are 24 target pages. It is fixed before any thread
            // starts, so the page order does not depend on which worker finishes first.
            t->ReportPage = i + 1;
            t->TargetFlags |= T::FLAG_PROCESSED;
            t->ErrorCount = 12;
            StubSource src;
            for (int m = 0; m < 12; ++m)
                src.msgs.push_back(
                    oneError(u"Message " + n + u"." + QString::number(m).toStdU16String(), 1, 100 * m + 7)[0]);
            src.lines = {longLine};
            src.noteText = u"note";
            handed.emplace_back(t, std::move(src));
            // The totals are kept on this thread as the targets are made, since nothing else adds
            // them up in this path. The workers do not touch them.
            run->totals.docCount++;
            run->totals.errorTotal += 12;
            run->totals.docsWithErrors++;
        }
        if (threads) {
            // The shared counter deals out the work: the increment is atomic, so two workers can't
            // get the same index, and a worker stops once its index reaches 240.
            std::atomic<size_t> next{0};
            std::vector<std::thread> workers;
            for (int w = 0; w < kThreads; ++w)
                workers.emplace_back([&] {
                    // From the back, so the spool's order is not the pages' order.
                    for (size_t k; (k = next++) < handed.size();) {
                        // Index 0 maps to the last target, index 1 to the one before it, and so
                        // on. Each pair is used by one worker, so the references into the vector
                        // need no lock; the vector itself is not changed while the threads run.
                        auto &[t, src] = handed[handed.size() - 1 - k];
                        run->report->report_MessageTable(*t, src);
                    }
                });
            // All workers must be joined before compile runs, because the pages can be put
            // together only when every section has been handed over.
            for (std::thread &w : workers)
                w.join();
        } else {
            for (auto &[t, src] : handed)
                run->report->report_MessageTable(*t, src);
        }
        EXPECT_EQ(run->compile(), 0);
        return run;
    };
    // The reference: sections handed over in page order by one thread, all through the spool.
    const auto serial = runWith(false, 0);
    QStringList files = serial->files();
    // The manifest holds file times, which differ from run to run, so it can't be compared byte
    // for byte.
    files.removeIf([](const QString &f) { return f.endsWith(QStringLiteral(".manifest")); });
    // 240 targets at ten to a page give 24 target pages, and the root page makes 25.
    ASSERT_EQ(files.size(), kTargets / 10 + 1);
    int64_t bytes = 0;
    for (const QString &f : files)
        bytes += serial->read(f).toUtf8().size();
    // Keeps the test meaningful: with less output than two windows, the reading of sections that
    // lie across a window's edge might never happen.
    EXPECT_GT(bytes, 2 * BatchReport::Impl::kSpoolWindow);
    // All spooled, about half held (the rest spooled), all held.
    for (const int64_t memory : {int64_t(0), bytes / 2, int64_t(1) << 30}) {
        const auto parallel = runWith(true, memory);
        for (const QString &f : files)
            EXPECT_EQ(masked(parallel->read(f)).toStdString(), masked(serial->read(f)).toStdString())
                << f.toStdString() << " with " << memory << " bytes held";
    }
    // The last message of the last target must be on the last target page. Without this, two runs
    // that both lost the same sections would still compare equal.
    EXPECT_TRUE(serial->read(QStringLiteral("r24.html")).contains(QStringLiteral("Message 239.11")));
}

// The name builder without writing a page: where the number or the suffix goes when the report
// name has no extension, when a page has no name at all, and what becomes of an .xml name.
TEST(BatchReport, NamesWithoutExtensionAndFromXml)
{
    ReportRun run(ReportRun::defaults(), QStringLiteral("rep"));
    run.settings().optionFlags |= B::F40_MULTIPAGE;
    run.settings().optionFlags2 = B::F2_DUP_TITLES;
    ASSERT_TRUE(run.setUp());
    StrStore name;
    // With NAME_LINK the result is the bare file name for use in a link; with 0, as below, it is
    // the full path in the report's folder. Without an extension the page number simply ends the
    // name.
    EXPECT_EQ(toQString(run.report->getReportPage_Work(name, 3, true, BatchReport::NAME_LINK)), "rep3");
    EXPECT_EQ(toQString(run.report->getReportPage_Work(name, BatchReport::PAGE_DUP_TITLES, true, 0)),
              run.folder + "/rep_DPT");
    // An empty name stands for a page that this run does not have, here because link checking is
    // off in these settings.
    EXPECT_EQ(toQString(run.report->getReportPage_Work(name, BatchReport::PAGE_MASTER_LINKS, true, 0)), "")
        << "no master link page without link checking";

    ReportRun xml(ReportRun::defaults(), QStringLiteral("r.xml"));
    ASSERT_TRUE(xml.setUp());
    EXPECT_TRUE(toQString(xml.report->reportFileName()).endsWith("/r.html"));
}

// ---- navigation bar ------------------------------------------------------------------------------------------

TEST(BatchReport, NavigationBarTable)
{
    // The rows rest on ten targets to a page, so 1000 targets make 100 pages. Page 50 with a
    // spread of 3 shows 47 to 53, and 23 and 77 lie about half way to either end. On page 1 the
    // run can't reach to the left, so it extends to the right and stays seven numbers long, 1 to
    // 7. A spread of -1 leaves just the current page and the jumps.
    struct Case {
        int64_t targets;
        int32_t spread;
        int64_t page;
        const char *expected; // page links, "[n]" for the page without link, then jumps as "<n>"
    };
    // Rendered compactly: each item as P (Prev), S, F, numbers, L(n), N, with "*" for a link.
    const Case cases[] = {
        {25, 3, 2, "3: *P *S *F *1 2 *3 *L3 *N"},
        {1000, 3, 50, "100: *P *S *F *23 *47 *48 *49 50 *51 *52 *53 *77 *L100 *N"},
        {1000, 3, 1, "100: *P *S F 1 *2 *3 *4 *5 *6 *7 *54 *L100 *N"},
        {1000, 3, 100, "100: *P *S *F *47 *94 *95 *96 *97 *98 *99 100 L100 N"},
        {1000, 3, 0, "100: P S *F *1 *2 *3 *4 *5 *6 *7 *54 *L100 *N"},
        {100, -1, 5, "10: *P *S *F 5 *8 *L10 *N"},
        {100, -1, 0, "10: P S *F *1 *6 *L10 *N"},
        {0, 3, 0, "0 page"},
        {25, 3, BatchReport::PAGE_BY_MESSAGE, "3: P *S *F *1 *2 *3 *L3 *N"},
        {25, 3, BatchReport::PAGE_MASTER_LINKS, "3: P *S *F *1 *2 *3 *L3 N"},
    };
    for (const Case &c : cases) {
        BatchReport::Settings s = ReportRun::defaults();
        s.optionFlags |= B::F40_MULTIPAGE;
        s.navSpread = c.spread;
        s.reportsPerPage = 10;
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        // Setting the count directly is enough for the bar, which works from the number of pages
        // and needs no sections. 25 targets become 3 pages this way.
        run.report->setReportedTargetCount(uint64_t(c.targets));
        StrStore bar;
        const QString html = toQString(run.report->reports_CompileNavBar_HTML(bar, c.page));
        // Compact rendering of the bar's items.
        QString compact;
        if (html.contains("summary page only")) {
            compact = "0 page";
        } else {
            // The second word of the bar, cut at blanks, is the rest of the opening tag followed
            // by the page count. With the tag's part removed, the count remains, such as "3:".
            compact = html.section(' ', 1, 1).remove("class=\"navbar\">") + ":";
            // Group 1 is the link around an item and is empty when there is none, group 3 is the
            // "no" in the class of an item without link, and group 4 is the visible text.
            static const QRegularExpression item(
                QStringLiteral("(<a href=\"([^\"]*)\">)?<span class=\"navbar(no)?link\">([^<]*)</span>"));
            for (auto it = item.globalMatch(html); it.hasNext();) {
                const auto m = it.next();
                QString text = m.captured(4);
                text.replace("&laquo;&nbsp;Prev", "P").replace("Next&nbsp;&raquo;", "N").replace("Summary", "S");
                text.replace("First", "F").replace("Last&nbsp;(", "L").remove(')');
                // An item is either a link with the link class or has neither. So one of the
                // groups 1 and 3 must be empty and the other filled; if both are empty or both
                // filled, the look of the item contradicts what it does.
                if (m.captured(1).isEmpty() == m.captured(3).isEmpty()) ADD_FAILURE() << "link and class disagree";
                compact += " " + QString(m.captured(1).isEmpty() ? "" : "*") + text;
            }
        }
        const QString expected = QString::fromLatin1(c.expected);
        // The special pages form a chain after the last target page: from the by-message page,
        // Next leads to the page of duplicate descriptions. In the table, the master link page is
        // the one whose Next is no link.
        if (c.page == BatchReport::PAGE_BY_MESSAGE) {
            EXPECT_TRUE(html.contains("href=\"r_DMD.html\"")) << "Next";
        }
        EXPECT_EQ(compact.toStdString(), expected.toStdString()) << c.targets << " page " << c.page;
        if (c.targets == 25 && c.page == 2) {
            EXPECT_TRUE(html.contains("<a href=\"r.html#top\"><span class=\"navbarlink\">Summary"));
            // The bar of this case has eight items (Prev, Summary, First, 1, 2, 3, Last, Next), so
            // there are seven separators between them and none at the ends.
            EXPECT_EQ(html.count("&#x2009;&bull;&#x2009;"), 7);
        }
    }
}

// ---- sections and excerpts -----------------------------------------------------------------------------------

// Message rows of every kind of text, with message ids: markup characters,
// addresses that become links (any case), non-ASCII and invalid UTF-16,
// details, the note, repeats, and excerpts that mark blanks, nothing, or a
// place past their line.
TEST(BatchReport, MessageRowsGolden)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.globalFlags2 |= B::F2_MESSAGE_IDS;
    s.optionFlags2 |= B::F2_BY_MESSAGE;
    // A small spread, so that the line with the 40-letter runs on both sides of its mark is cut at
    // both ends.
    s.sourceSpread = 12;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    std::u16string invalid = u"half ";
    // The surrogate without a partner is appended as a number because a string literal can't
    // contain one. The control character after it is likewise not allowed in an HTML page.
    invalid += char16_t(0xD800);
    invalid += u" and ";
    invalid += char16_t(0x1);
    invalid += u" control";
    const std::u16string texts[] = {u"Plain text.",
                                    u"Unclosed <b> & \"quoted\" 'text' > here.",
                                    u"See https://example.com/a?b=1&c=2 for more.",
                                    u"HTTP://EXAMPLE.COM/UPPER and http:// alone",
                                    u"Caf\u00e9 \u2014 na\u00efve <\u00e9>",
                                    invalid,
                                    u"",
                                    u"Ends with an address: http://example.org"};
    const std::vector<std::u16string> source = {
        u"<!DOCTYPE html>", u"  \t  <p>text  \t ", u"<p>Caf\u00e9 <b>x</i> end",
        u"<p>" + std::u16string(40, u'y') + u" <i>mark</i> " + std::u16string(40, u'z') + u"</p>", invalid};
    std::vector<Msg> msgs;
    // Sixteen messages, each text twice. Type, line, length, repeats and detail run in cycles of
    // different lengths, so the second use of a text comes with other values than the first.
    for (size_t i = 0; i < std::size(texts) * 2; ++i) {
        Msg m;
        m.type = int32_t(i % 5); // 0 is no known type
        m.text = texts[i % std::size(texts)];
        m.id = i % 3 == 0 ? -1 : int64_t(100 + i);
        m.line = int64_t(i % 6);
        m.col = int64_t((i * 7) % 50);
        // The length runs from -1 to 2, so it covers a message without a length, an empty mark and
        // real marks.
        m.len = int64_t(i % 4) - 1;
        m.repeats = int64_t(i % 3);
        m.flags = i % 2 ? 0x40 : 0;
        m.detail = i % 4 == 1 ? u"CSS <x> \u00e9" : u"";
        msgs.push_back(m);
    }
    T *t = run.target(u"https://example.com/rows.html", 3, 3, msgs, source);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(run.compile(), 0);
    expectGoldens(run, "messagerows");
}

// Cuts one excerpt at a time and compares it with the exact markup, then makes a report from the
// same lines and looks for the same excerpts in its pages.
TEST(BatchReport, SourceExcerptTable)
{
    const std::u16string longLine = std::u16string(1000, u'a');
    // 249 letters, ten blanks and 741 letters, 1000 in all. For column 400 and a spread of 150 the
    // part before the mark starts at column 250, which is the first blank. The blanks at the start
    // of the cut are dropped, so 140 letters remain in front of the mark instead of 150.
    std::u16string spaced = std::u16string(249, u'b') + std::u16string(10, u' ') + std::u16string(741, u'c');
    struct Case {
        std::u16string line;
        int64_t col, len;
        int32_t spread;
        // The expected three parts of the excerpt, already escaped for HTML and with the dots that
        // show a cut.
        std::u16string before, mark, after;
    };
    // Columns count from 1, so column 4 of the first line is the "a" after the tag. A mark that
    // runs past the line is clipped (column 3 with length 10 marks "c"), a length of -1 marks one
    // character, and a column past the end shows the last part of the line with no mark.
    const Case cases[] = {
        {u"<p>a & b</p>", 4, 5, 150, u"&lt;p&gt;", u"a &amp; b", u"&lt;/p&gt;"},
        {longLine, 400, 1, 150, u"..." + std::u16string(150, u'a'), u"a", std::u16string(150, u'a') + u"..."},
        {longLine, 1200, 1, 150, u"..." + std::u16string(150, u'a'), u"", u""},
        {spaced, 400, 1, 150, u"..." + std::u16string(140, u'c'), u"c", std::u16string(150, u'c') + u"..."},
        {u"abc", 3, 10, 150, u"ab", u"c", u""},
        {u"abc", 2, -1, 150, u"a", u"b", u"c"},
        // A highlight of nothing is left out; one of blanks shows them as no-break spaces.
        {u"abc", 2, 0, 150, u"a", u"", u"bc"},
        {u"a b", 2, 1, 150, u"a", u"&nbsp;", u"b"},
        {u"abc \t", 4, 2, 150, u"abc", u"&nbsp;&nbsp;", u""},
        {u"abc ", 4, 1, 150, u"abc", u"&nbsp;", u""},
        {u"abc", 4, 1, 150, u"abc", u"", u""},
    };
    for (const Case &c : cases) {
        QByteArray out;
        BatchReport::getExcerpt_HTML(out, c.line.c_str(), int64_t(c.line.size()), c.col, c.len, c.spread);
        std::u16string expected = u"<p class=\"docsource htmlsource\">" + c.before;
        // An empty mark must leave no empty span behind, so the span is expected only when there
        // is something in it.
        if (!c.mark.empty())
            expected += u"<span class=\"docsourcehighlight htmlsourcehighlight\">" + c.mark + u"</span>";
        expected += c.after;
        expected += u"<br>&nbsp;</p>";
        EXPECT_EQ(QString::fromUtf8(out).toStdU16String(), expected) << c.col;
    }

    // Each message of a page quotes its own line at its own place, also with
    // blanks, markup, non-ASCII and a lone surrogate at a part's end, and
    // the page stays valid UTF-8.
    std::vector<std::tuple<std::u16string, int64_t, int64_t>> lines;
    for (const Case &c : cases)
        lines.emplace_back(c.line, c.col, c.len);
    // Fifteen characters with blanks at both ends, a wide blank, markup and a low surrogate
    // without a partner. Each column from 1 to 16 is tried with three lengths, so every cut
    // between two neighbouring characters is made at least once.
    std::u16string odd = u" \t\u00e9<b> \u2003";
    odd += char16_t(0xDC00);
    odd += u" & \u00e9 \t";
    for (int64_t col = 1; col <= int64_t(odd.size()) + 1; ++col)
        for (int64_t len : {0, 1, 3})
            lines.emplace_back(odd, col, len);
    BatchReport::Settings s = ReportRun::defaults();
    // Must be the same spread as in the direct calls at the end of the test, or the excerpts of
    // the pages would be cut elsewhere and not be found.
    s.sourceSpread = 150;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    // A document of its own for each case, with that one line as its whole source, which is why
    // the message's line is 1 throughout.
    for (size_t i = 0; i < lines.size(); ++i) {
        Msg m;
        m.line = 1;
        m.col = std::get<1>(lines[i]);
        m.len = std::get<2>(lines[i]);
        m.text = u"E";
        run.target(u"https://example.com/" + QString::number(i).toStdU16String(), 1, 0, {m}, {std::get<0>(lines[i])});
    }
    run.compile();
    QString pages;
    for (const QString &f : run.files())
        pages += run.read(f);
    for (const QString &f : run.files()) {
        QFile page(run.folder + u'/' + f);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        // The raw bytes are decoded again here, since the strings gathered above have already been
        // through a decoder, which would hide a broken sequence. A lone surrogate has no UTF-8
        // form, so it must have been replaced before the page was written.
        QStringDecoder utf8(QStringConverter::Utf8);
        const QString text = utf8.decode(page.readAll());
        EXPECT_FALSE(utf8.hasError() || text.isEmpty()) << f.toStdString();
    }
    // The direct call gives the excerpt for this case, and the pages must contain it unchanged.
    // This ties the page's way of quoting to the function tested by the table.
    for (const auto &[line, col, len] : lines) {
        QByteArray out;
        BatchReport::getExcerpt_HTML(out, line.c_str(), int64_t(line.size()), col, len, 150);
        EXPECT_TRUE(pages.contains(QString::fromUtf8(out)))
            << col << " " << len << " " << QString::fromStdU16String(line).toStdString();
    }
}

TEST(BatchReport, SummaryCases)
{
    // 40 documents, 10 with errors, sections only for problems, good ones not listed.
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_REPORT_ONLY_WITH_PROBLEMS | B::F40_GRAND_TOTALS;
    s.globalFlags40 = s.optionFlags;
    s.optionFlags2 = B::F2_BY_MESSAGE;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    // The first ten documents have one error each, and the first of them a warning as well. The
    // other thirty are clean and therefore get no section of their own.
    for (int i = 1; i <= 40; ++i) {
        const std::u16string url = u"https://example.com/s" + QString::number(i).toStdU16String() + u".html";
        if (i <= 10) {
            std::vector<Msg> msgs = oneError(u"Missing alt.", 2, 3);
            if (i == 1) {
                Msg w;
                w.type = 2;
                // A message without a place in the source: its location cell must hold just a
                // no-break space, as checked below.
                w.line = 0;
                w.text = u"Empty title.";
                // Repeats count the further occurrences after the first, so 2 is shown as "x3".
                w.repeats = 2;
                msgs.push_back(w);
            }
            run.target(url, 1, i == 1 ? 1 : 0, msgs, kSource);
        } else {
            run.target(url, 0, 0);
        }
    }
    EXPECT_EQ(run.compile(), 0);
    const QString page = run.read("r.html");
    // The heading counts the documents that are listed, here none, while the line under it
    // accounts for the thirty that were left out.
    EXPECT_TRUE(page.contains("3. Documents with no errors or warnings (0 listed)"));
    EXPECT_TRUE(page.contains("<li>30 documents not listed here because the reporting option to do so was not "
                              "enabled.</li>"));
    EXPECT_TRUE(page.contains("(1), [and 1 warning]"));
    EXPECT_TRUE(page.contains("&nbsp;(x3)"));
    EXPECT_TRUE(page.contains("<td class=\"locationcell\">&nbsp;</td>"));
    expectGoldens(run, "summary40");
}

// The link checker's and the spelling checker's summary lists: which list
// each document goes to, in which order, with which counts.
TEST(BatchReport, SummaryListsOfTheLinkAndSpellingTools)
{
    // The lists are given as one string from the first heading to the blank lines after the last
    // list, so the order of the lists, their numbering and the mix of line ends are fixed along
    // with the entries.
    struct Case {
        int32_t tool;
        int64_t listGoodDocs;
        const char *lists;
    };
    const Case cases[] = {
        {B::TOOL_LINK_CHECK, 0,
         "<h3><a id=\"docswithbadlinks\">1. Documents with bad links (2 listed)</a></h3>\n\r\n<ul>\r\n"
         "<li><a href=\"#t1\">https://example.com/a</a> (2)</li>\r\n"
         "<li><a href=\"#t3\">https://example.com/c</a> (1)</li>\r\n</ul>\r\n"
         "\n<h3><a id=\"docswithnobadlinks\">2. Documents that do not have bad links</a></h3>\n\r\n<ul>\r\n"
         "<li>1 document not listed here because the reporting option to do so was not enabled.</li>\r\n</ul>\r\n"
         "\r\n"},
        {B::TOOL_SPELL_CHECK, 1,
         "<h3><a id=\"docswithwarnings\">1. Documents with possible misspellings</a></h3>\n\r\n<ul>\r\n"
         "<li><a href=\"#t1\">https://example.com/a</a> (1 unique misspelling, 0 repeated words)</li>\r\n"
         "<li><a href=\"#t3\">https://example.com/c</a> (0 unique misspellings, 2 repeated words)</li>\r\n</ul>\r\n"
         "\n<h3><a id=\"docswithnoerrorsorwarnings\">2. Documents with no found possible misspellings</a></h3>\n\r\n"
         "<ul>\r\n<li><a href=\"#t2\">https://example.com/b</a></li>\r\n</ul>\r\n"
         "\n<h3><a id=\"docswithbadlinks\">3. Documents with bad links</a></h3>\n\r\n<ul>\r\n"
         "<li><a href=\"#t1\">https://example.com/a</a> (2)</li>\r\n"
         "<li><a href=\"#t3\">https://example.com/c</a> (1)</li>\r\n</ul>\r\n\r\n"},
    };
    for (const Case &c : cases) {
        BatchReport::Settings s = ReportRun::defaults();
        s.tool = c.tool;
        s.linkCheck = true;
        s.listGoodDocs = c.listGoodDocs;
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        // The columns are the documents a, b and c. For the spelling tool, a is listed for its
        // misspelling and c for its two repeated words although it has no misspelling. The -1 of b
        // counts as none, so b goes to the list of good documents.
        const int64_t badLinks[] = {2, 0, 1}, misspellings[] = {1, 0, 0}, repeated[] = {0, -1, 2};
        for (int i = 0; i < 3; ++i) {
            T *t = run.target(u"https://example.com/" + std::u16string(1, char16_t(u'a' + i)), 0, 0);
            // The counts are set after the target has been given to the run. The lists are put
            // together in compile, which reads them from the targets at that time.
            t->BadLinkCount = badLinks[i];
            t->MessageCount = misspellings[i];
            t->Count6020 = repeated[i];
        }
        run.compile();
        EXPECT_TRUE(run.read("r.html").contains(QString::fromUtf8(c.lists))) << c.tool;
    }
}

// The summary at the top of a target page covers that page's documents alone and says whether that
// is all of them.
TEST(BatchReport, PartialSummaryOnATargetPage)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE | B::F40_SUMMARY;
    s.globalFlags40 = s.optionFlags;
    s.optionFlags2 = B::F2_IMPORTANT_REPORT;
    s.reportsPerPage = 2;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    // Two documents to a page: q1 and q2, then q3 and q4, then q5. The clean one, q3, is on page
    // 2.
    for (int i = 1; i <= 5; ++i)
        run.target(u"https://example.com/q" + QString::number(i).toStdU16String(), i == 3 ? 0 : 1, 0,
                   i == 3 ? std::vector<Msg>{} : oneError(u"E"));
    run.compile();
    const QString page2 = run.read("r2.html");
    EXPECT_TRUE(page2.contains("Summary Report (Partial)"));
    // The links to the other reports belong to a complete summary, so they are expected on the
    // root page and not on a partial one.
    EXPECT_FALSE(page2.contains("Other Reports"));
    EXPECT_TRUE(page2.contains(">https://example.com/q3</a></li>")) << "a good document with a section is listed";
    EXPECT_FALSE(page2.contains("q5")) << "only page 2's documents";
    EXPECT_TRUE(run.read("r.html").contains("Other Reports"));

    // One target page: it is complete.
    BatchReport::Settings one = s;
    one.reportsPerPage = 10;
    ReportRun single(one);
    ASSERT_TRUE(single.setUp());
    single.target(u"https://example.com/only", 1, 0, oneError(u"E"));
    single.compile();
    EXPECT_TRUE(single.read("r1.html").contains("Summary Report (Complete)"));
    EXPECT_TRUE(single.read("r1.html").contains("Other Reports"));
}

// The by-message report groups by message, not by occurrence, and cuts the list of documents under
// a message at 100.
TEST(BatchReport, OneMessageInOneHundredFiftyDocuments)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags2 = B::F2_BY_MESSAGE;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    for (int i = 1; i <= 150; ++i) {
        std::vector<Msg> msgs = oneError(u"Element <font> is obsolete.");
        // The same id and text in all the documents make this one message to the report, hence the
        // counts of 1 below.
        msgs[0].id = 42;
        // If this second occurrence were counted as another document, the note below would say 151
        // targets.
        if (i == 1) msgs.push_back(msgs[0]); // twice in one document: counted once
        run.target(u"https://example.com/m" + QString::number(i).toStdU16String(), int64_t(msgs.size()), 0, msgs);
    }
    run.compile();
    const QString page = run.read("r.html");
    EXPECT_TRUE(page.contains("Note: This list limited to the first 100 of 150 targets."));
    EXPECT_TRUE(page.contains("Errors (1)"));
    EXPECT_TRUE(page.contains("By Message Report (1)"));
}

// Run once ignoring case and once respecting it. What counts as a duplicate must follow from the
// same comparison that sorts the texts.
TEST(BatchReport, DuplicateTitlesGroupExactlyWhenTheySortEqual)
{
    for (int sensitive = 0; sensitive < 2; ++sensitive) {
        BatchReport::Settings s = ReportRun::defaults();
        s.optionFlags |= B::F40_MULTIPAGE;
        s.optionFlags2 = B::F2_DUP_TITLES | B::F2_DUP_DESCRIPTIONS;
        s.dupTitlesCaseSensitive = sensitive;
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        // Ignoring case, these make two groups: the three spellings of Home, and Straße with
        // STRASSE, because ß folds to ss. Respecting case, no two are equal. The last document has
        // no title, so five were extracted.
        const char16_t *titles[] = {u"Home", u"home", u"HOME", u"Straße", u"STRASSE", nullptr};
        // É and é are one group in both runs, as the check for a single group below shows: the
        // case option applies to titles and not to descriptions.
        const char16_t *descs[] = {u"É", u"é", u"x", nullptr, nullptr, nullptr};
        for (int i = 0; i < 6; ++i) {
            T *t = run.target(u"https://example.com/d" + QString::number(i).toStdU16String(), 1, 0, oneError(u"E"));
            StrStore title(titles[i] ? titles[i] : u""), desc(descs[i] ? descs[i] : u"");
            // A null pointer says that the document has no such text. It is kept apart from an
            // empty text, which would be a value of its own.
            run.report->setPageVariables(*t, titles[i] ? &title : nullptr, descs[i] ? &desc : nullptr);
        }
        // A document reached twice counts once.
        T *again = run.target(u"https://example.com/d0", 1, 0, oneError(u"E"));
        StrStore home(u"Home");
        run.report->setPageVariables(*again, &home, nullptr);
        run.compile();
        const QString titlesPage = run.read("r_DPT.html");
        EXPECT_EQ(titlesPage.contains("Duplicate Page Titles (2)"), sensitive == 0) << titlesPage.toStdString();
        EXPECT_EQ(titlesPage.contains("No duplicate page titles to report (out of 5 titles extracted)"),
                  sensitive == 1);
        EXPECT_TRUE(run.read("r_DMD.html").contains("Duplicate Meta Descriptions (1)"));
        // Both runs would be compared with the same golden files, and their pages differ, so only
        // the run that ignores case is compared.
        if (sensitive == 0) expectGoldens(run, "duplicates");
    }
}

// Sorting with an order that contradicts itself is undefined, and grouping of neighbours works
// only if equality is consistent too. So the rules of a strict weak order are checked over all
// combinations of the texts.
TEST(BatchReport, OrderingsAreStrictWeakOrders)
{
    const std::vector<std::u16string> texts = {u"Home", u"home", u"HOME", u"Straße", u"STRASSE", u"É", u"é",
                                               u"e",    u"E",    u"",     u"a",      u"b",       u"ß", u"ss"};
    std::vector<StrStore> values;
    for (const auto &t : texts)
        values.emplace_back(t.c_str());
    for (int cs = 0; cs < 2; ++cs) {
        // Compares by index, where the index one past the last text is passed as a null pointer,
        // so that a document without a text takes part in the order.
        auto cmp = [&](size_t a, size_t b) {
            return a == values.size() || b == values.size()
                       ? BatchReport::compareDupText(a == values.size() ? nullptr : &values[a],
                                                     b == values.size() ? nullptr : &values[b], cs != 0)
                       : BatchReport::compareDupText(&values[a], &values[b], cs != 0);
        };
        // Fourteen texts and the missing one make fifteen values, and so 3375 triples in the inner
        // loop.
        const size_t n = values.size() + 1; // the last index stands for "no text"
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b) {
                // Swapping the arguments must give the exact negative, so the size of a result has
                // to be the same in both directions. For a value compared with itself, this can
                // hold only if the result is 0.
                EXPECT_EQ(cmp(a, b), -cmp(b, a));
                for (size_t c = 0; c < n; ++c) {
                    if (cmp(a, b) < 0 && cmp(b, c) < 0) {
                        EXPECT_LT(cmp(a, c), 0);
                    }
                    // Equality must carry over as well. Otherwise a group of duplicates could
                    // depend on which of its members happen to stand next to each other after
                    // sorting.
                    if (cmp(a, b) == 0 && cmp(b, c) == 0) {
                        EXPECT_EQ(cmp(a, c), 0);
                    }
                }
            }
        // The indexes refer to the list at the top of the test: 3 and 4 are the two spellings of
        // the street, 5 and 6 the accented letters, and 7 the plain e.
        EXPECT_EQ(cmp(3, 4) == 0, cs == 0) << "Straße and STRASSE";
        EXPECT_EQ(cmp(5, 6) == 0, cs == 0) << "É and é";
        EXPECT_NE(cmp(5, 7), 0) << "an accent always counts";
    }
    // The order of the master link report takes values and not pointers, so there is no case for a
    // missing text here.
    for (const StrStore &a : values)
        for (const StrStore &b : values) {
            EXPECT_EQ(BatchReport::compareMasterLinkRecord(a, b), -BatchReport::compareMasterLinkRecord(b, a));
            for (const StrStore &c : values)
                if (BatchReport::compareMasterLinkRecord(a, b) < 0 && BatchReport::compareMasterLinkRecord(b, c) < 0) {
                    EXPECT_LT(BatchReport::compareMasterLinkRecord(a, c), 0);
                }
        }
}

// Texts go into pages through a shortcut for plain ASCII; every text must
// give the bytes the escaper, the validity pass and the page's encoder give.
TEST(BatchReport, PageBytesAreTheEscapersBytes)
{
    std::vector<std::u16string> texts = {u"",
                                         u"plain text",
                                         u"a&b <c> \"d\" 'e'",
                                         u"&amp; already",
                                         u"tab\tline\nreturn\r",
                                         u"control \x01\x1f\x7f",
                                         u"caf\u00e9 & \u00fc",
                                         u"\U0001F600 pair",
                                         u"\uFDD0 non-character \uFFFE"};
    // The lone surrogates are pushed one by one, because a literal can't hold them. The high one
    // is followed by a blank and the low one ends its text.
    std::u16string lone = u"lone ";
    lone.push_back(char16_t(0xD800));
    lone += u" high <";
    texts.push_back(lone);
    std::u16string low = u"low ";
    low.push_back(char16_t(0xDC00));
    texts.push_back(low);
    // The null is pushed so that it lies inside the text, and the length is passed on explicitly
    // below. The escaped forms end before it, while the plain lines checked at the end of the loop
    // keep it and what follows.
    std::u16string nul = u"before";
    nul.push_back(u'\0');
    nul += u"<after>";
    texts.push_back(nul); // the escaper ends at the null
    // Stateless, so each call stands alone and nothing left over from one text can get into the
    // bytes of the next.
    QStringEncoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    for (const std::u16string &t : texts) {
        StrStore text;
        text.setStringAndStringLength(t.data(), int64_t(t.size()));
        // All four combinations, since escaping for an attribute differs from escaping for text,
        // and the pass for valid UTF-16 runs after the escaping when asked for.
        for (const bool attribute : {false, true})
            for (const bool valid : {false, true}) {
                StrStore esc;
                if (attribute)
                    BatchReportDetail::escAttr(esc, text);
                else
                    BatchReportDetail::escText(esc, text);
                if (valid) KyUnicode::convertToValidUTF16(esc);
                const QByteArray expected = "x" +
                                            QByteArray(utf8.encode(QStringView(esc.c_str(), qsizetype(esc.length()))));
                // The shortcut has to add to bytes that are already there. The leading "x" would
                // be lost if it replaced them.
                QByteArray got = "x";
                BatchReportDetail::appendEscaped(got, text, attribute, valid);
                EXPECT_EQ(got, expected) << QString::fromStdU16String(t).toStdString() << " attribute " << attribute
                                         << " valid " << valid;
            }
        // Lines are written as they are, without escaping, and each ends with a carriage return
        // and a line feed.
        BatchReportLines lines;
        lines.add(text);
        EXPECT_EQ(lines.bytes(), QByteArray(utf8.encode(QStringView(t.data(), qsizetype(t.size())))) + "\r\n");
    }
}

// ---- single file with link checking ------------------------------------------------------------------------

// The same run as one file and as pages: the master link report is a section
// of the one file, and a page of its own (r_MLR.html) beside the others.
TEST(BatchReport, LinkCheckingAndMasterLinksInOneFileAndOnPages)
{
    for (const bool multi : {false, true}) {
        SCOPED_TRACE(multi ? "pages" : "one file");
        BatchReport::Settings s = ReportRun::defaults();
        s.linkCheck = true;
        s.optionFlags |= B::F40_LINK_CHECK | B::F40_LINKS_AS_HYPERLINKS | B::F40_GRAND_TOTALS;
        if (multi) s.optionFlags |= B::F40_MULTIPAGE;
        s.globalFlags40 = s.optionFlags;
        s.globalFlags2 |= B::F2_COL_ORDER | B::F2_COL_LINE_CHAR | B::F2_COL_BYTES | B::F2_COL_RESPONSE_TIME |
                          B::F2_COL_CONTENT_TYPE;
        s.optionFlags2 = B::F2_MASTER_LINKS | B::F2_IMPORTANT_REPORT;
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        T *a = run.target(u"https://example.com/a.html", 1, 0, oneError(u"See https://example.com/help?a=1&b=2 now."),
                          kSource);
        a->BadLinkCount = 1;
        BatchReportTargetLinks links;
        // The same address three times, which the master link report must fold into one entry for
        // this document with the count 3. The javascript address has to appear as text and must
        // not become a link.
        links.links = {link(u"https://example.com/gone", 3, 1, 2), link(u"https://example.com/gone", 3, 1, 5),
                       link(u"https://example.com/gone", 3, 1, 9), link(u"https://example.com/ok", 2, 2),
                       link(u"javascript:alert(1)", 4, 3),         link(u"https://example.com/moved", 4, 4)};
        links.good = 1;
        links.notChecked = 0;
        // The links are given after the target, and moved, so the local object must not be used
        // afterwards.
        run.report->setTargetLinks(*a, std::move(links));
        T *b = run.target(u"https://example.com/b.html", 0, 0);
        BatchReportTargetLinks none;
        none.links = {link(u"https://example.com/fine", 2, 5)};
        run.report->setTargetLinks(*b, std::move(none));
        // No link checker runs here, so the totals for the summary are set by hand before compile
        // reads them.
        run.totals.badLinkTotal = 3;
        run.totals.docsWithBadLinks = 1;
        EXPECT_EQ(run.compile(), 0);
        const QString page = run.read(multi ? "r_MLR.html" : "r.html");
        EXPECT_TRUE(page.contains("(linked from <a href=\"https://example.com/a.html\">https://example.com/a.html</a>) "
                                  "(3)</span>"))
            << "a link three times in one document";
        if (!multi) {
            EXPECT_TRUE(page.contains("<a id=\"masterlinkreport\">"));
        }
        const QString tables = multi ? run.read("r1.html") : page;
        EXPECT_FALSE(tables.contains("href=\"javascript:")) << "only http, https and file become links";
        // The status text comes with angle brackets from the fixture, so this shows that the table
        // escapes what a server answered.
        EXPECT_TRUE(tables.contains("301 &lt;Moved&gt;"));
        expectGoldens(run, multi ? "multilinks" : "singlelinks");
    }
}

// ---- safety ------------------------------------------------------------------------------------------------

// Every element and attribute of a page, by walking its parsed tree.
struct Parsed {
    // A multiset, because the tests need the number of elements of a kind and not just whether
    // there is one.
    std::multiset<std::string> elements;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::set<std::string> ids;
    // Targets of both href and src, so that scripts and style sheets are followed like ordinary
    // links.
    std::vector<std::string> hrefs;
};

void walk(const GumboNode *node, Parsed &p)
{
    // Text, comments and blanks carry no attributes and no children, so the walk goes down through
    // elements alone.
    if (node->type != GUMBO_NODE_ELEMENT) return;
    const GumboElement &e = node->v.element;
    p.elements.insert(gumbo_normalized_tagname(e.tag));
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[i]);
        p.attributes.emplace_back(a->name, a->value);
        if (std::string(a->name) == "id") p.ids.insert(a->value);
        if (std::string(a->name) == "href" || std::string(a->name) == "src") p.hrefs.push_back(a->value);
    }
    for (unsigned i = 0; i < e.children.length; ++i)
        walk(static_cast<const GumboNode *>(e.children.data[i]), p);
}

// Judges a page as a browser would build it, with the same repair of broken markup, instead of
// searching for strings. A harmful text may well appear in the page, as long as it remains text.
Parsed parse(const QString &page)
{
    // The parser's tree points into these bytes, so they must live until the output is destroyed.
    // The walk copies names and values into strings, so the result can be used after that.
    const QByteArray bytes = page.toUtf8();
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.constData(), size_t(bytes.size()));
    Parsed p;
    walk(out->root, p);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return p;
}

// Puts markup into each kind of text a report takes in (messages, details, source, file names,
// addresses, link columns, titles, descriptions, the list file's name) and inspects the elements
// and attributes of the finished pages, as one file and as many.
TEST(BatchReport, HostileTextsMakeNoElementOrAttribute)
{
    for (int multi = 0; multi < 2; ++multi) {
        BatchReport::Settings s = ReportRun::defaults();
        s.linkCheck = true;
        s.optionFlags |= B::F40_LINK_CHECK | B::F40_LINKS_AS_HYPERLINKS | B::F40_GRAND_TOTALS | B::F40_SUMMARY |
                         (multi ? B::F40_MULTIPAGE : 0);
        s.globalFlags40 = s.optionFlags;
        s.globalFlags2 |= B::F2_COL_CONTENT_TYPE | B::F2_MESSAGE_IDS;
        s.optionFlags2 = B::F2_MASTER_LINKS | B::F2_IMPORTANT_REPORT | B::F2_BY_MESSAGE | B::F2_DUP_TITLES |
                         B::F2_DUP_DESCRIPTIONS;
        s.listFileName = u"list<script>x</script>.lst";
        s.scripts = u"(default)";
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        // Tries to open an element directly, then to close a quoted attribute and its tag first.
        // The entity at the end would show a text that is taken as already escaped.
        const std::u16string evil = u"<script>alert(1)</script>\"><img src=x onerror=alert(2)>&amp;'";
        std::u16string surrogate = u"lone ";
        surrogate.push_back(char16_t(0xD800));
        surrogate += u" half";
        Msg m;
        m.type = 1;
        m.line = 1;
        m.col = 2;
        m.len = 30;
        m.text = evil + surrogate;
        m.detail = evil;
        m.flags = 0x40;
        const std::u16string fileName = run.folder.toStdU16String() + u"/evil\n\"><img src=x onerror=y>.html";
        // The file is really created, so that the target is an existing document. Its name has a
        // line feed, a quote and angle brackets, all allowed on Linux, and no slash, so it remains
        // one name.
        QFile(QString::fromStdU16String(fileName)).open(QIODevice::WriteOnly);
        T *t1 = run.target(fileName, 1, 0, {m}, {evil + surrogate});
        T *t2 = run.target(u"https://example.com/\"><script>alert(3)</script>", 1, 0, {m}, {evil});
        for (T *t : {t1, t2}) {
            t->BadLinkCount = 1;
            BatchReportTargetLinks links;
            BatchReportLink l = link(u"javascript:alert(4)\"><img src=x onerror=z>", 3, 1);
            // These four are shown in the link table's cells and come from outside, so they get
            // the same texts as the messages.
            l.status = evil.c_str();
            l.type = evil.c_str();
            l.contentType = evil.c_str();
            l.comment = surrogate.c_str();
            links.links = {l, link(u"data:text/html,<script>alert(5)</script>", 3, 2)};
            run.report->setTargetLinks(*t, std::move(links));
            StrStore title(evil.c_str()), desc(surrogate.c_str());
            run.report->setPageVariables(*t, &title, &desc);
        }
        run.important.push_back(StrStore(evil.c_str()));
        run.compile();
        for (const QString &f : run.files()) {
            // Leaves out the manifest, the script and the hostile document, whose name starts with
            // another letter. What remains are the report's own pages.
            if (!f.endsWith(".html") || !f.startsWith("r")) continue;
            const QString page = run.read(f);
            const Parsed p = parse(page);
            EXPECT_EQ(p.elements.count("img"), 0u) << f.toStdString();
            // Exactly one, since the settings ask for the default script. None would mean that the
            // page lost it, and two that a text became an element.
            EXPECT_EQ(p.elements.count("script"), 1u) << f.toStdString() << ": only our bundled script";
            for (const auto &[name, value] : p.attributes) {
                // The search is bound to position 0, so it finds names that start with "on", the
                // form of all event handlers.
                EXPECT_NE(name.rfind("on", 0), 0u) << f.toStdString() << ": " << name;
                if (name == "href" || name == "src") {
                    const QString v = QString::fromStdString(value);
                    EXPECT_FALSE(v.startsWith("javascript:", Qt::CaseInsensitive) ||
                                 v.startsWith("data:", Qt::CaseInsensitive))
                        << value;
                }
            }
            EXPECT_TRUE(page.contains("<script src=\"standardoptions.js\"></script>"));
        }
        EXPECT_TRUE(run.files().contains("standardoptions.js"));
    }
}

// Follows each link of each page to its file and, where it names a place, to an element with that
// id.
TEST(BatchReport, EveryLinkReachesAWrittenFileAndId)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE | B::F40_SUMMARY | B::F40_GRAND_TOTALS | B::F40_LINKS_AS_HYPERLINKS;
    s.globalFlags40 = s.optionFlags;
    s.optionFlags2 = B::F2_IMPORTANT_REPORT | B::F2_BY_MESSAGE | B::F2_DUP_TITLES | B::F2_DUP_DESCRIPTIONS;
    s.reportsPerPage = 2;
    s.cssTemplate = StrStore(QStringLiteral(QV_FIXTURES_DIR "/../../data/report/batchreporttemplate.css"));
    // The hash would start a fragment and the blank and the umlaut need percent codes, so a link
    // made from the raw name would miss its file. The documents below have such names too.
    ReportRun run(s, QStringLiteral("r #1 & ü.html"));
    ASSERT_TRUE(run.setUp());
    for (int i = 1; i <= 5; ++i) {
        const QString file = run.folder + QStringLiteral("/doc %1 #ü.html").arg(i);
        QFile(file).open(QIODevice::WriteOnly);
        T *t = run.target(file.toStdU16String(), i % 2, 0, i % 2 ? oneError(u"E") : std::vector<Msg>{});
        // One title for all five documents, so that the page of duplicate titles has a group and
        // with it links to check.
        StrStore title(u"Same");
        run.report->setPageVariables(*t, &title, nullptr);
    }
    run.compile();
    std::map<QString, Parsed> pages;
    // The files starting with "doc" are the reported documents, not pages of the report.
    for (const QString &f : run.files())
        if (f.endsWith(".html") && !f.startsWith("doc ")) pages[f] = parse(run.read(f));
    ASSERT_EQ(pages.size(), 8u); // root, three target pages, four special pages
    for (const auto &[file, p] : pages)
        for (const std::string &href : p.hrefs) {
            const QUrl url = QUrl(QString::fromStdString(href));
            if (url.scheme() == "https") continue; // the product's own pages
            // Both ways give a decoded path, so the codes of the link are turned back into the
            // name on disk. A link without a scheme is relative to the report's folder.
            const QString target = url.isLocalFile() ? url.toLocalFile() : run.folder + u'/' + url.path();
            // A link that consists of a fragment alone stays on its page, so its id is looked up
            // there.
            if (!url.isLocalFile() && url.path().isEmpty()) {
                EXPECT_TRUE(p.ids.count(url.fragment().toStdString())) << file.toStdString() << " " << href;
                continue;
            }
            EXPECT_TRUE(QFileInfo::exists(target)) << file.toStdString() << ": " << href;
            const QString name = QFileInfo(target).fileName();
            // Ids are checked for the report's own pages; the linked documents and the style sheet
            // were not parsed.
            if (url.hasFragment() && pages.count(name)) {
                EXPECT_TRUE(pages[name].ids.count(url.fragment().toStdString())) << file.toStdString() << " " << href;
            }
        }
}

// ---- files --------------------------------------------------------------------------------------------------

TEST(BatchReport, OldPagesGoOnlyWhenTheManifestListsThemUnchanged)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE;
    s.optionFlags2 = B::F2_IMPORTANT_REPORT | B::F2_DELETE_OLD_REPORT;
    // One target to a page, so the eight targets below leave the pages b1.html to b8.html.
    s.reportsPerPage = 1;
    ReportRun first(s, QStringLiteral("b.html"));
    ASSERT_TRUE(first.setUp());
    EXPECT_TRUE(first.hasLine("No report manifest was found")) << "no manifest: nothing is deleted";
    for (int i = 0; i < 8; ++i)
        first.target(u"https://example.com/" + QString::number(i).toStdU16String(), 1, 0, oneError(u"E"));
    first.compile();
    ASSERT_TRUE(QFileInfo::exists(first.folder + "/b8.html"));
    // The user's own files of every shape the name rule matches, and a page they edited.
    const QStringList mine = {"b9.html", "b_DMD.html", "b_bymsg.html"};
    // These names fit the pattern of page names, but the manifest does not list them, so a
    // cleaning up that went by names would delete them.
    for (const QString &f : mine) {
        QFile file(first.folder + u'/' + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    {
        // Appending changes the size and the time that the manifest noted for this page, which
        // marks it as changed by someone else.
        QFile edited(first.folder + "/b7.html");
        ASSERT_TRUE(edited.open(QIODevice::Append));
        edited.write("<!-- my note -->");
    }
    QFile(first.folder + "/b7x.html").open(QIODevice::WriteOnly);
    QFile(first.folder + "/b1.HTML").open(QIODevice::WriteOnly);

    // Second run in the same folder: one target page.  The old pages stay
    // until its report is in; then those it did not write go.
    BatchReport::Settings s2 = s;
    s2.reportsPerPage = 10;
    // The second run has no page of important messages, so the first run's page of that kind is
    // among the old ones.
    s2.optionFlags2 &= ~B::F2_IMPORTANT_REPORT;
    auto second = std::make_unique<ReportRun>(s2, QStringLiteral("b.html"));
    // Points the second run to the first one's folder. This must happen before its setUp, which
    // looks for the manifest of the earlier report there.
    second->folder = first.folder;
    second->name = first.name;
    ASSERT_TRUE(second->setUp());
    // The old report stays complete until the new one has its pages, so there is something to read
    // in the folder for the whole time of the job.
    for (const char *f : {"b.html", "b1.html", "b8.html", "b_imsgs.html"})
        EXPECT_TRUE(QFileInfo::exists(first.folder + u'/' + QLatin1String(f))) << f << " is kept while the job runs";
    EXPECT_FALSE(second->hasLine("Deleting old report files"));
    second->target(u"https://example.com/new", 1, 0, oneError(u"E"));
    second->compile();
    EXPECT_TRUE(second->hasLine("Deleting old report files"));
    for (const QString &f : mine)
        EXPECT_TRUE(QFileInfo::exists(first.folder + u'/' + f)) << f.toStdString();
    EXPECT_TRUE(QFileInfo::exists(first.folder + "/b7.html")) << "a page changed since is kept";
    EXPECT_TRUE(QFileInfo::exists(first.folder + "/b7x.html"));
    EXPECT_TRUE(QFileInfo::exists(first.folder + "/b1.HTML"));
    // These are listed in the manifest, unchanged, and not written again by the second run. The
    // first page is not among them because the new report replaced it.
    for (const char *f : {"b2.html", "b6.html", "b8.html", "b_imsgs.html"})
        EXPECT_FALSE(QFileInfo::exists(first.folder + u'/' + QLatin1String(f))) << f;
    EXPECT_TRUE(second->read("b1.html").contains("https://example.com/new")) << "the new page 1";
    EXPECT_TRUE(second->read("b.html").contains("example.com/new"));
}

// Temporary report files of a process that has ended are removed when the
// next report starts; those of a live process, and names of another shape, stay.
TEST(BatchReport, TemporariesOfEndedRunsAreSweptAtTheStart)
{
    // Gives a process number that did exist and no longer does. The child leaves with _exit, so it
    // does not run the exit handlers or flush the buffers it shares with the test.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // Until the parent has waited for it, an ended child still occupies its number and would pass
    // for a live process.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ReportRun run;
    const QString dead = QStringLiteral(".qvreport-%1-7.tmp").arg(child);
    // The process that started this test is alive while the test runs, so its file must be taken
    // for one in use.
    const QString live = QStringLiteral(".qvreport-%1-9.tmp").arg(::getppid());
    const QStringList others = {live, QStringLiteral(".qvreport-abc.tmp"), QStringLiteral(".qvreport-1-x.tmp"),
                                QStringLiteral("qvreport-%1-7.tmp").arg(child)};
    QStringList all = others;
    all << dead;
    for (const QString &name : all) {
        QFile f(run.folder + u'/' + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The files were created before this call because the sweep is part of starting a report.
    ASSERT_TRUE(run.setUp());
    EXPECT_FALSE(QFileInfo::exists(run.folder + u'/' + dead));
    for (const QString &name : others)
        EXPECT_TRUE(QFileInfo::exists(run.folder + u'/' + name)) << name.toStdString();
}

// A path longer than the system allows is said to be too long.
TEST(BatchReport, AReportPathTooLongSaysSo)
{
    // The file name comes to 305 characters, more than the 255 bytes that common Linux file
    // systems allow for one name.
    ReportRun run(ReportRun::defaults(), QString(300, u'r') + QStringLiteral(".html"));
    EXPECT_FALSE(run.setUp());
    EXPECT_TRUE(run.hasLine("The path is longer than the system allows."));
    EXPECT_FALSE(run.hasLine("Does the folder path exist?"));
}

// The manifest decides later which files may be deleted, so its names, sizes and times must match
// the disk exactly, also for names that need escaping in JSON.
TEST(BatchReport, TheManifestNamesEveryFileExactlyAsWritten)
{
    // Quotes, a backslash and a control character in the name are escaped in the manifest.
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE;
    s.reportsPerPage = 1;
    const QString report = QStringLiteral("r \"q\" \\ \t\u00fc.html");
    ReportRun run(s, report);
    ASSERT_TRUE(run.setUp());
    run.target(u"https://example.com/1", 1, 0, oneError(u"E"));
    run.target(u"https://example.com/2", 1, 0, oneError(u"E"));
    run.compile();
    QFile file(run.name + ".manifest");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    EXPECT_EQ(root.value("report").toString(), report);
    QStringList listed;
    for (const QJsonValue &v : root.value("files").toArray()) {
        const QJsonObject o = v.toObject();
        const QFileInfo info(run.folder + u'/' + o.value("name").toString());
        ASSERT_TRUE(info.isFile()) << o.value("name").toString().toStdString();
        // JSON numbers arrive as doubles, which are exact for whole numbers up to 2 to the power
        // of 53, far above any size or time in milliseconds here.
        EXPECT_EQ(int64_t(o.value("size").toDouble()), info.size());
        EXPECT_EQ(int64_t(o.value("mtime").toDouble()), info.lastModified().toMSecsSinceEpoch());
        listed << info.fileName();
    }
    EXPECT_TRUE(listed.contains(report));
    // The page number goes in front of the extension and the escaped characters are kept as they
    // were.
    EXPECT_TRUE(listed.contains(QStringLiteral("r \"q\" \\ \t\u00fc1.html")));
}

// The report refuses a name that would overwrite a file of the user, or that is a web address, and
// says why.
TEST(BatchReport, AReportNameNeverReplacesAFileThatIsNotOurs)
{
    ReportRun run;
    QFile profile(run.name);
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("export PATH=/usr/bin\n");
    // Closed before setUp so that the content is on disk when the report examines the file.
    profile.close();
    EXPECT_FALSE(run.setUp());
    EXPECT_TRUE(run.hasLine("Cannot write to the report file"));
    EXPECT_TRUE(run.hasLine("was not written as a report by this program"));
    QFile check(run.name);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    // The refusal must come before anything is opened for writing, or the file would be empty by
    // now.
    EXPECT_EQ(check.readAll(), QByteArray("export PATH=/usr/bin\n"));

    ReportRun web(ReportRun::defaults(), QStringLiteral("x.html"));
    EXPECT_FALSE(web.report->process_InitializePart1_ReportFilename(StrStore(u"https://example.com/r.html")));
    // The message is still queued at the host, since the name check was called directly. It has to
    // be moved to the progress object before it can be found there.
    web.host.drain(&web.progress);
    EXPECT_TRUE(web.hasLine("It cannot be an HTTP/HTTPS link."));
}

// Failures in writing are told by the result of compile and by the end line, and an incomplete
// report is not opened although the option asks for it.
TEST(BatchReport, FailedWritesAreCountedAndTheRootIsNotOpened)
{
    BatchReport::Settings s = ReportRun::defaults();
    s.optionFlags |= B::F40_MULTIPAGE | B::F40_OPEN_REPORT;
    s.globalFlags40 = s.optionFlags;
    s.reportsPerPage = 1;
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    run.target(u"https://example.com/1", 1, 0, oneError(u"E"));
    run.target(u"https://example.com/2", 1, 0, oneError(u"E"));
    // A folder where page 2 and the root page go: their renames fail.
    QDir().mkpath(run.folder + "/r2.html/x");
    // A file can't be renamed onto a folder, so the page is written under its temporary name but
    // can't be put in place. The folders are made after setUp, which would otherwise refuse the
    // report's name.
    QDir().mkpath(run.folder + "/r.html/x");
    EXPECT_EQ(run.compile(), 2);
    EXPECT_FALSE(run.hasLine("successfully written"));
    EXPECT_TRUE(run.hasLine("2 report files could not be written"));
    EXPECT_TRUE(run.opened.empty());
    // A failed page does not undo the others: the first page is in place.
    EXPECT_TRUE(QFileInfo(run.folder + "/r1.html").isFile());
    for (const QString &f : run.files())
        EXPECT_FALSE(f.contains(".qvreport") || f.contains("~")) << "no temporary file is left: " << f.toStdString();
}

// Pages are written on a thread of their own while the next is made: each
// page's bytes arrive whole and in order however they were cut, a dropped page
// leaves nothing, and what became of each page comes back in page order.
TEST(BatchReport, PagesWrittenBesideTheirMakingArriveWholeAndInOrder)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    // The calls for a page go begin, any number of append, then commit or cancel. The writing
    // itself goes on in the background until the results are asked for.
    BatchReportPageWriter writer;
    auto path = [&](const char *name) { return StrStore(folder + u'/' + QLatin1String(name)); };

    // Larger than the bytes the writer may hold back, in pieces of every size.
    QByteArray big;
    writer.begin(path("big.html"), 1);
    // Just over 3 MiB in pieces that grow with the counter. Each piece is destroyed at the end of
    // its round, so the writer has to be done with the bytes or have its own copy when append
    // returns.
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) {
        const QByteArray piece = QByteArray::number(i).repeated(1 + i % 9000) + "\r\n";
        big += piece;
        writer.append(piece.constData(), piece.size());
    }
    writer.commit();
    writer.begin(path("dropped.html"), 2);
    writer.append("x", 1);
    writer.cancel();
    // The folder does not exist, so this page can't even be opened. The error must not disturb the
    // page that follows it.
    writer.begin(path("no/such/folder/p.html"), 4);
    writer.commit();
    writer.begin(path("small.html"), 0);
    writer.append("<p>", 3);
    writer.commit();

    const std::vector<BatchReportPageWriter::Result> results = writer.results(true);
    // Four pages were begun, but the cancelled one gives no result.
    ASSERT_EQ(results.size(), 3u);
    struct Expect {
        int64_t page;
        bool opened, ok;
    };
    // The results come in the order the pages were begun, not by page number: 1, then 4, then 0
    // for the root page.
    const Expect expected[] = {{1, true, true}, {4, false, false}, {0, true, true}};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].page, expected[i].page) << i;
        EXPECT_EQ(results[i].opened, expected[i].opened) << i;
        EXPECT_EQ(results[i].ok, expected[i].ok) << i;
    }
    EXPECT_EQ(results[1].error, ENOENT);
    // Written pages wait under their temporary names until they are put in.
    EXPECT_FALSE(QFileInfo::exists(folder + "/big.html"));
    for (const BatchReportPageWriter::Result &page : results)
        if (page.ok) {
            // Putting a page in place is left to the caller, who can so decide about it when the
            // outcome is known. The page that failed has no file to publish.
            ASSERT_TRUE(BatchReportFileWriter::publish(page.temp, page.path));
        }
    QFile bigFile(folder + "/big.html");
    ASSERT_TRUE(bigFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(bigFile.readAll() == "\xEF\xBB\xBF" + big);
    // The size includes the three bytes of the byte order mark that the writer puts in front of
    // every page.
    EXPECT_EQ(results[0].size, 3 + big.size());
    // The time was noted while the file still had its temporary name. Renaming does not change it,
    // so it also holds for the published page.
    EXPECT_EQ(results[0].mtimeMs, QFileInfo(folder + "/big.html").lastModified().toMSecsSinceEpoch());
    QFile small(folder + "/small.html");
    ASSERT_TRUE(small.open(QIODevice::ReadOnly));
    EXPECT_EQ(small.readAll(), QByteArray("\xEF\xBB\xBF<p>"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/dropped.html"));
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a temporary file left by the cancelled or the failed page
    // would show up here.
    EXPECT_EQ(left, QStringList({QStringLiteral("big.html"), QStringLiteral("small.html")}));
    // Results are handed out once; asking again gives none until further pages have been written.
    EXPECT_TRUE(writer.results(true).empty());
}

TEST(BatchReport, OpeningFollowsTheOptionAndTheHook)
{
    struct Case {
        bool option;
        int hook; // -2: no hook, -1: failed, else its answer
        bool opened;
    };
    // An answer of 0 or 1 from the hook overrules the option in both directions. A failed hook
    // (-1) or none at all leaves the decision to the option.
    const Case cases[] = {{false, -2, false}, {true, -2, true}, {false, 1, true},
                          {true, 0, false},   {true, -1, true}, {false, -1, false}};
    for (const Case &c : cases) {
        BatchReport::Settings s = ReportRun::defaults();
        // The bit is set or cleared explicitly, so the case does not depend on what the defaults
        // contain.
        s.globalFlags40 = c.option ? (s.globalFlags40 | B::F40_OPEN_REPORT) : (s.globalFlags40 & ~B::F40_OPEN_REPORT);
        if (c.hook != -2) s.onBeforeReportOpen = [&c](bool) { return c.hook; };
        ReportRun run(s);
        ASSERT_TRUE(run.setUp());
        run.target(u"https://example.com/1", 1, 0, oneError(u"E"));
        run.compile();
        EXPECT_EQ(!run.opened.empty(), c.opened) << c.option << " " << c.hook;
        // The line appears whenever the report is not opened, also when the option is on and the
        // hook refused.
        EXPECT_EQ(run.hasLine("The option to automatically open the report is not enabled."), !c.opened);
    }
}

TEST(BatchReport, ScriptsAndFooterOptions)
{
    BatchReport::Settings s = ReportRun::defaults();
    // The list is split at semicolons. The blank entry gives no element, the order is kept, and
    // the script from another site is left out with a message.
    s.scripts = u"a.js; ;b.js;https://cdn.example.com/x.js";
    s.footerFile = u"/nonexistent/footer.html";
    ReportRun run(s);
    ASSERT_TRUE(run.setUp());
    run.target(u"https://example.com/1", 1, 0, oneError(u"E"));
    run.compile();
    const QString page = run.read("r.html");
    EXPECT_TRUE(page.contains("<script src=\"a.js\"></script>\n<script src=\"b.js\"></script>\n\r\n"));
    EXPECT_FALSE(page.contains("cdn.example.com"));
    EXPECT_TRUE(run.hasLine("is on another site and is left out"));
    EXPECT_TRUE(run.hasLine("External footer file \"/nonexistent/footer.html\" cannot be opened."));
    // A footer file that can't be read is reported, and the default footer takes its place.
    EXPECT_TRUE(page.contains("Begin default footer"));
    EXPECT_TRUE(run.hasLine("External CSS file \"\" cannot be accessed."));

    // Open documents: "(default)" gives no script; an empty footer stays empty.
    BatchReport::Settings d = ReportRun::defaults();
    d.openDocuments = true;
    d.defaultScripts = u"(default)";
    d.onReportFooterLoaded = [](std::optional<StrStore> &footer, StrStore &footer2) {
        // The optional now holds a value, though an empty one, so it counts as a footer that was
        // given and the default one is not put in. The second text is added to the page on its
        // own.
        footer = StrStore();
        footer2 = u"<p>extra</p>";
    };
    ReportRun docs(d);
    ASSERT_TRUE(docs.setUp());
    docs.target(u"https://example.com/1", 1, 0, oneError(u"E"));
    docs.compile();
    const QString docsPage = docs.read("r.html");
    EXPECT_FALSE(docsPage.contains("<script"));
    EXPECT_FALSE(docsPage.contains("Begin default footer"));
    EXPECT_TRUE(docsPage.contains("<p>extra</p>"));
}

} // namespace
