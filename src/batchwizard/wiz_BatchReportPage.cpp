// The report's page plan and the parts every page shares: page assignment,
// the page loop that streams each page to its file, the head with its
// default style, the navigation bar, the jump-link line, the foot with its
// scripts, the grand totals and the summary.
#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include "app/BatchWizClass.h"
#include "app/KyShippedData.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "base/values/TimeDateClassW.h"
#include "batchwizard/wiz_BatchReportImpl.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "platform/KyCrt.h"

using namespace BatchReportDetail;
using T = BatchWizTargetClass;
using B = BatchWizClass;

namespace {
// Targets in either state have no place in the report.
constexpr uint32_t kStateNotReported = T::STATE_DOWNLOAD_200 | T::STATE_ENGINE_FAILED;
// Counts buffered lines, not bytes. compilePage checks it once after each target, so the buffer
// can run past the limit by a whole section before it goes to the writer. summary() flushes by
// byte size instead.
constexpr uint64_t kFlushLines = 1001;

// getReportHead writes each entry as "selector { declarations }", so neither string carries braces
// of its own.
struct CssRule {
    const char16_t *selector, *declarations;
};
// The order is part of the style: between selectors of equal weight the later rule wins. An
// element with both span.rtime and span.rtime_fast is dark green because rule 57 follows rule 56.
// The numbers at the line ends count from 1 and are what kGapAfter refers to, so adding or
// removing a rule in the middle shifts the entries there.
const CssRule kRules[] = {
    {u"body",
     u"background-color: white; font-family: arial, helvetica, sans-serif; font-size: small; color: black;"}, // 1
    {u"a:link:hover, a:visited:hover", u"color: red;"},                                                       // 2
    {u"*.reportfooter", u"text-align: right;"},                                                               // 3
    {u"h1", u"font-weight: bold; font-size: x-large;"},                                                       // 4
    {u"h1.title", u"font-weight: bold; font-size: x-large; color: #202070;"},                                 // 5
    {u"h2", u"font-size: large;"},                                                                            // 6
    {u"h3", u"font-size: medium;"},                                                                           // 7
    {u"h3.target, a.target", u"color: #202070; text-decoration: none;"},                                      // 8
    {u"th", u"padding: .3em; background-color: navy; color: white; font-weight: bold; text-align: left; font-size: "
            u"1.1em;"},                                                                     // 9
    {u"td", u"padding: .3em; background-color: #f2f2fd; color: black;"},                    // 10
    {u"td.grandtotaldata1", u"padding-right: .5em; text-align: right;"},                    // 11
    {u"td.grandtotaldata2", u"padding-right: .5em; text-align: right; font-weight: bold;"}, // 12
    {u"table.validatormsgs", u"width: 100%;"},                                              // 13
    {u"table.linkcheck", u"margin-top: 10px; width: 100%;"},                                // 14
    {u"*.msgdescription", u"color: black;"},                                                // 15
    {u"*.docsource",
     u"margin-bottom: .1em; font-family: consolas, \"courier new\", monospace; color: blue; font-size:1.1em;"}, // 16
    {u"*.docsourcehighlight", u"padding: .1em; background-color: black; color: #88ff88; font-weight: bold;"},   // 17
    {u"th.locationcell", u"width: 5em;"},                                                                       // 18
    {u"th.msgtypecell", u"width: 12em;"},                                                                       // 19
    {u"td.locationcell", u"text-align: center; font-weight: bold;"},                                            // 20
    {u"td.msgdesccell", u"vertical-align: top;"},                                                               // 21
    {u"td.msgtypecell", u"text-align: center; vertical-align: top;"},                                           // 22
    {u"td.linkordercell", u"text-align: center;"},                                                              // 23
    {u"td.linkloc", u"text-align: center;"},                                                                    // 24
    {u"td.linksummary", u"font-weight: bold;"},                                                                 // 25
    {u"span[class=\"mlr_status\"]", u"font-weight: bold"},                                                      // 26
    {u"ul[class=\"mlr_errors\"] li span[class=\"mlr_status\"]", u"color: maroon;"},                             // 27
    {u"ul[class=\"mlr_warnings\"] li span[class=\"mlr_status\"]", u"color: black;"},                            // 28
    {u"*.linkstatus",
     u"display: block; padding: .1em .2em; margin: .1em; font-weight: bold; font-size: 1em; text-align: center;"}, // 29
    {u"*.badlinkstatus", u"color: white; background-color: maroon; border: 1px solid black;"},                     // 30
    {u"*.warninglinkstatus", u"color: black; background-color: yellow; border: 1px solid #bfbf00;"},               // 31
    {u"*.notcheckedlinkstatus", u"color: white; background-color: navy; border: 1px solid black;"},                // 32
    {u"*.oklinkstatus", u"color: white; background-color: darkgreen; border: 1px solid black;"},                   // 33
    {u"*.msgtype", u"display: block; padding: .3em .5em; margin: .1em 0 .3em; font-weight: bold; font-size: 1.1em; "
                   u"text-align: center;"},                                                             // 34
    {u"*.errormsgtype", u"color: white; background-color: maroon; border: 1px solid black;"},           // 35
    {u"*.warningmsgtype", u"color: black; background-color: yellow; border: 1px solid #bfbf00;"},       // 36
    {u"*.messagemsgtype", u"color: white; background-color: navy; border: 1px solid black;"},           // 37
    {u"*.commentmsgtype", u"color: white; background-color: darkgreen; border: 1px solid black;"},      // 38
    {u"p.cloud", u"font-family: consolas, arial, helvetica, sans-serif; margin: .8em 0; color: navy;"}, // 39
    {u"span.cloudword", u"padding: .1em .2em;"},                                                        // 40
    {u"span.cloudword:hover", u"background-color: black; color: yellow;"},                              // 41
    {u"p.navbar", u"font-weight: bold; background: #e6f6e6; padding: .3em .4em; line-height: 2;"},      // 42
    {u"p.navbar a, p.navbar a:link", u"text-decoration: none;"},                                        // 43
    {u"*.navbarlink",
     u"padding: .15em .4em; margin: 0em; color: navy; background-color: white; border: 1px solid #c4c4cc;"}, // 44
    {u"*.navbarlink:hover",
     u"padding: .15em .4em; margin: 0em; color: black; background-color: #fdfdbf; border: 1px solid #bbbb89;"}, // 45
    {u"*.navbarnolink",
     u"padding: .15em .4em; margin: 0em; color: white; background-color: #444444; border: 1px solid black;"}, // 46
    {u"*.footer", u"font-family: tahoma, verdana, sans-serif; font-size: small;"},                            // 47
    {u"div.note", u"background-color: #EEEEEE; max-width: 50em; padding: 0 1em; border: 3px #36648B solid; box-shadow: "
                  u".1em .2em .5em #aaaaaa;"},                                 // 48
    {u"span.dpt_title, span.dmd_desc", u"color: navy; font-weight: bold;"},    // 49
    {u"li", u"margin: .5em 0;"},                                               // 50
    {u"th.status", u"min-width: 9em; text-align: center;"},                    // 51
    {u"th.bytes", u"min-width: 4em; padding-right: .5em; text-align: right;"}, // 52
    {u"th.rtime", u"min-width: 4em; text-align: center;"},                     // 53
    {u"td.bytes", u"padding-right: .5em; text-align: right;"},                 // 54
    {u"td.rtime", u"text-align: center; font-size: 1em;"},                     // 55
    {u"span.rtime", u"color: black; background-color: yellow; border: 1px solid #bfbf00; display: block; padding: .1em "
                    u".2em; margin: .1em; font-weight: bold;"},                                   // 56
    {u"span.rtime_fast", u"color: white; background-color: darkgreen; border: 1px solid black;"}, // 57
    {u"span.rtime_slow", u"color: white; background-color: maroon; border: 1px solid black;"},    // 58
};
// An empty line follows these rules.
const int kGapAfter[] = {2, 3, 8, 10, 12, 14, 17, 25, 28, 33, 38, 41, 46, 47};

// This is wall-clock time, so the difference between two readings also moves when the system clock
// is set. Callers limit the difference before passing it on as a 32-bit number.
int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

StrStore num(int64_t v) { return StrStore(v); }

// One decimal place is kept: 1 of 3 documents gives "33.3%". With no documents the result is "-",
// which avoids a division by zero and keeps a "nan" out of the table.
StrStore percent(int64_t part, uint64_t docs)
{
    if (docs == 0) return StrStore(u"-");
    StrStore s(kycrt::format(u"%.1f", {double(part) / double(docs) * 100.0}).c_str());
    s << u"%";
    return s;
}
} // namespace

// ---- the style sheet the report ships --------------------------------------------------------------

// ---- construction -------------------------------------------------------------------------------

BatchReport::BatchReport(BatchJobProgress &progress, Settings settings)
    : m_progress(progress), m_settings(std::move(settings)), m_impl(std::make_unique<Impl>(*this))
{}

// Defined here and not in the class, because destroying m_impl needs the complete Impl type.
BatchReport::~BatchReport() = default;

// ---- page plan ------------------------------------------------------------------------------------

namespace {
// The table keeps only the low bits of the hash, and those hardly vary in aligned addresses, so
// the address is spread first. Addresses differ between runs, so the order of the cells must not
// decide anything in the report; that is what queueOrder is for.
size_t planHash(const void *p) { return size_t(spreadHash(uint64_t(reinterpret_cast<uintptr_t>(p)))); }
} // namespace

// Finds a target's cell in an open-addressing table with linear probing, and with add set makes
// one if there is none. The size is a power of two, so "& mask" can replace a modulo, and a null
// target marks a free cell. The target passed in must therefore not be null. A returned pointer
// holds only until the table next grows or is refilled.
BatchReport::Impl::PlanSlot *BatchReport::Impl::planSlot(const BatchWizTargetClass *t, bool add)
{
    // The table is kept at most half full, which keeps the probe runs short and guarantees a free
    // cell. With 1024 cells, the 513th target makes 513 * 2 = 1026 and doubles the table to 2048.
    // The check runs before the lookup, so it can trigger even when the target is already present.
    if (add && (planCount + 1) * 2 > plan.size()) {
        std::vector<PlanSlot> old(std::max<size_t>(1024, plan.size() * 2));
        // After the swap plan holds the new empty cells and old the filled ones. Each entry has to
        // be placed again, as its position depends on the mask.
        old.swap(plan);
        const size_t mask = plan.size() - 1;
        for (const PlanSlot &s : old) {
            if (!s.target) continue;
            size_t i = planHash(s.target) & mask;
            while (plan[i].target)
                i = (i + 1) & mask;
            plan[i] = s;
        }
    }
    // Before the first add there are no cells. Without this return the mask would wrap around to
    // the largest value and the loop would index an empty vector.
    if (plan.empty()) return nullptr;
    const size_t mask = plan.size() - 1;
    // The loop has no end condition of its own: it stops at the target or at the first free cell,
    // and the half-full limit ensures there is one. Entries are not removed one by one, so a free
    // cell proves that the target is absent.
    for (size_t i = planHash(t) & mask;; i = (i + 1) & mask) {
        PlanSlot &s = plan[i];
        if (s.target == t) return &s;
        if (s.target) continue;
        if (!add) return nullptr;
        // Only the key is set here. The caller fills in data and page, as assignPages does in two
        // separate passes.
        s.target = t;
        ++planCount;
        return &s;
    }
}

// With add false the lookup changes nothing in the table, which is why casting away const is
// acceptable here.
const BatchReport::Impl::PlanSlot *BatchReport::Impl::planSlot(const BatchWizTargetClass *t) const
{
    return const_cast<Impl *>(this)->planSlot(t, false);
}

// The plan's slot answers without a map search. The map is asked when there is no slot yet, or
// when the slot has no data because the map had no entry at the time assignPages ran. The result
// is null if neither knows the target; find() does not create an entry.
BatchReportTargetData *BatchReport::Impl::dataOf(const BatchWizTargetClass &t) const
{
    if (const PlanSlot *slot = planSlot(&t); slot && slot->data) return slot->data;
    auto &map = const_cast<Impl *>(this)->targetData;
    const auto it = map.find(&t);
    return it == map.end() ? nullptr : &it->second;
}

// Gives -1 for a target that is not in the plan. Callers use the sign to tell whether there is a
// page to link to.
int64_t BatchReport::Impl::pageOf(const BatchWizTargetClass &t) const
{
    const PlanSlot *slot = planSlot(&t);
    return slot ? slot->page : -1;
}

// Works in three passes: enter each target with its data in the plan, sort by queue order and pick
// those that get a section, then number these and spread them over the pages. The numbering must
// follow the selection, because only selected targets use up places on a page.
void BatchReport::Impl::assignPages()
{
    // Each target's material is found once for the phase (the map's entries
    // stay where they are).
    plan.clear();
    planCount = 0;
    // Sized once for the list (growing it step by step touched twice the memory).
    size_t cells = 1024;
    // Room for twice the targets plus two means the half-full check in planSlot cannot trigger
    // here: with n targets entered it compares (n + 1) * 2 with a size at least that large.
    // Doubling from 1024 also keeps the size a power of two, which the mask needs.
    while (cells < targets.size() * 2 + 2)
        cells *= 2;
    plan.resize(cells);
    queueOrder.clear();
    queueOrder.reserve(targets.size());
    for (T *t : targets) {
        // Null entries are dropped here, so queueOrder and everything made from it hold real
        // targets. Other loops walk the raw list and repeat this check.
        if (!t) continue;
        const auto it = targetData.find(t);
        BatchReportTargetData *data = it == targetData.end() ? nullptr : &it->second;
        // The result is null for a target without collected data. Such a target still gets a slot,
        // so that later lookups find it.
        planSlot(t, true)->data = data;
        queueOrder.emplace_back(t, data);
    }
    // Pages follow the order in which targets were queued (kept in
    // ReportPage until now), so the plan does not depend on how many
    // engine workers finished first.
    std::stable_sort(queueOrder.begin(), queueOrder.end(),
                     [](const auto &a, const auto &b) { return a.first->ReportPage < b.first->ReportPage; });
    // A target gets a place if its section is ready. With link checking on, it also gets one if it
    // has link material and either a bad link or the option to report links in every case.
    std::vector<T *> wanted;
    for (const auto &[t, data] : queueOrder) {
        bool want = (t->TargetState & T::STATE_SECTION_READY) != 0;
        if (!want && r.m_settings.linkCheck) {
            want = data && data->links &&
                   (t->BadLinkCount > 0 || (r.m_settings.optionFlags & B::F40_LINK_REPORT_ALWAYS));
        }
        if (want) wanted.push_back(t);
    }
    const bool multi = r.m_settings.optionFlags & B::F40_MULTIPAGE;
    const int64_t per = r.m_settings.reportsPerPage;
    for (T *t : wanted) {
        const uint64_t n = reportedTargetCount++;
        // With 10 reports a page, the targets numbered 0 to 9 go to page 1 and number 10 opens
        // page 2. Page 0 is the summary page in a multi-page report, so numbering starts at 1;
        // without multiple pages every target gets 0.
        const int64_t page = multi && per > 0 ? int64_t(n) / per + 1 : 0;
        planSlot(t, true)->page = page;
        pageMap[page].push_back(t);
    }
    // Falling back to 1 avoids a division by zero. The count includes the summary page: 25 targets
    // at 10 a page give 24 / 10 + 2 = 4, three target pages and the summary. With no targets only
    // the summary remains. reports_CompileNavBar_HTML uses the same formula, and the two must
    // agree.
    const int64_t perPage = per > 0 ? per : 1;
    r.m_reportPageCount = reportedTargetCount == 0 ? 1 : int64_t(reportedTargetCount - 1) / perPage + 2;
}

// Decides whether a processed target gets a section on its page. The first test excludes two
// states and, under the problems-only option, targets without errors, warnings or bad links. A
// target refused there can still get in below: in a spell check by its findings, and with link
// checking on by its link material.
bool BatchReport::Impl::shouldAddReport(const BatchWizTargetClass &t) const
{
    const Settings &s = r.m_settings;
    bool ok = !(t.TargetState & kStateNotReported);
    // With the problems-only option, a target with no errors and no warnings but 2 bad links
    // passes, while the same target with 0 bad links does not. An excluded state stays excluded
    // either way, since the result is combined with "ok &&".
    if ((s.globalFlags40 & B::F40_REPORT_ONLY_WITH_PROBLEMS) && t.ErrorCount <= 0 && !BatchReport::hasWarnings(t))
        ok = ok && t.BadLinkCount > 0;
    if (ok) return true;
    if (s.tool == B::TOOL_SPELL_CHECK) return t.MessageCount > 0 || t.Count6020 > 0;
    if (s.linkCheck) {
        const BatchReportTargetData *data = dataOf(t);
        if (data && data->links && (t.BadLinkCount > 0 || (s.optionFlags & B::F40_LINK_REPORT_ALWAYS))) return true;
    }
    return false;
}

// Makes each page's link text once and keeps it, as the same few links recur in every section and
// bar. The page number is the index, so negative special pages must not come here. The returned
// reference is invalid once a call for a higher page enlarges the vector, so use or copy it at
// once.
const StrStore &BatchReport::Impl::pageLink(int64_t page)
{
    Q_ASSERT(page >= 0);
    if (size_t(page) >= pageLinks.size()) pageLinks.resize(size_t(page) + 1);
    std::optional<StrStore> &link = pageLinks[size_t(page)];
    if (!link) {
        link.emplace();
        r.getReportPage_Work(*link, page, true, NAME_LINK);
    }
    return *link;
}

// On the single page, or when the target is on the page being written, the link is just "#" and
// the target's id. From another page the file's link goes in front. The text in outText is
// replaced, not added to.
StrStore &BatchReport::Impl::sectionLink(StrStore &outText, const BatchWizTargetClass &t)
{
    const int64_t page = pageOf(t);
    if (currentPage == PAGE_SINGLE || currentPage == page) {
        outText.reset();
    } else if (page >= 0) {
        // This copies the cached link, because the "#id" added below must not end up in the cache.
        outText = pageLink(page);
    } else {
        r.getReportPage_Work(outText, page, true, NAME_LINK);
    }
    StrStore id;
    outText << u'#' << escAttr(id, t.IdText);
    return outText;
}

// ---- the report phase ---------------------------------------------------------------------------------

int64_t BatchReport::reports_Compile_All(const std::vector<BatchWizTargetClass *> &targets, const Totals &totals,
                                         const std::vector<StrStore> &importantLines)
{
    // Runs the whole report phase: clear what the last run cached, plan the pages, compile them,
    // wait for the writes, publish, then offer the report for opening. The cached links and footer
    // lines contain page names, so they have to be dropped before the first page is made. The
    // return value is the number of report files that could not be written.
    Impl &d = *m_impl;
    d.targets = targets;
    d.pageLinks.clear();
    d.targetFooter.clear();
    d.footMade = false;
    d.headMade = false;
    d.totals = totals;
    d.important = importantLines;
    d.compiledTargetCount = 0;
    // Whether links were checked is known only now (the Link check tool, or a
    // user function's _JOB.linkcheck), so the master link report is decided here.
    d.mlrOn = m_settings.linkCheck && (m_settings.optionFlags2 & B::F2_MASTER_LINKS);
    d.addLine(P::TYPE_ALWAYS, StrStore(u"Creating report (this could take awhile for large jobs)..."), 0x181);
    // Taken before the planning, so that the time told at the end includes it.
    d.reportStartMs = nowMs();
    d.assignPages();
    const Settings &s = m_settings;
    const bool validator = s.tool == B::TOOL_VALIDATE;
    // Compiles one special report into its own file. An exception ends here: the page in progress
    // is cancelled and the failure is logged, but the caller goes on with the next page.
    auto compileSpecial = [&](int64_t page, const char16_t *failure) {
        d.currentPage = page;
        getReportPage_Work(d.fileName, page, true, 0);
        try {
            d.compilePage();
        } catch (const std::exception &) {
            d.writer.cancel();
            d.addLine(P::TYPE_ALWAYS, StrStore(failure), 0x3);
        }
    };
    // The duplicate reports come before the target pages. Those pages hand each processed target
    // to releaseTarget, and the summary on the root page prints the duplicate counts if they are
    // known by then.
    if (s.optionFlags & B::F40_MULTIPAGE) {
        if (validator && (s.optionFlags2 & B::F2_DUP_DESCRIPTIONS))
            compileSpecial(PAGE_DUP_DESCRIPTIONS, u"reports_Compile2() failed, aborting further report compilation.");
        if (validator && (s.optionFlags2 & B::F2_DUP_TITLES))
            compileSpecial(PAGE_DUP_TITLES, u"reports_Compile2() failed, aborting further report compilation.");
        // The conditions repeat those under which the special reports are compiled, and a new
        // special report needs its line here too. The number only feeds the progress text, which
        // counts these reports as done from the start. With 4 pages and 1 extra, the lines run
        // from (1 + 1) / 5 = 40.0% to 100.0%.
        int64_t extra = 0;
        if (s.optionFlags2 & B::F2_IMPORTANT_REPORT) ++extra;
        if (validator && (s.optionFlags2 & B::F2_DUP_DESCRIPTIONS)) ++extra;
        if (validator && (s.optionFlags2 & B::F2_DUP_TITLES)) ++extra;
        if (d.mlrOn) ++extra;
        if (validator && (s.optionFlags2 & B::F2_BY_MESSAGE)) ++extra;
        const int64_t n = m_reportPageCount;
        const int64_t total = n + extra;
        // Progress is told at the first page, then at every 5th or 10th after it, and at the last.
        // With a step of 5 that is pages 1, 6, 11 and so on.
        const int64_t step = total >= 100 ? 10 : 5;
        for (int64_t i = 0; i < n; ++i) {
            if (s.pausePoint) s.pausePoint();
            const int64_t c = i + 1;
            // The root page is compiled last, in the place of page n: with n = 4 the order is 1,
            // 2, 3, root. With n = 1 only the root page is made.
            d.currentPage = c == n ? PAGE_ROOT : c;
            // The name is left empty because compilePage sets it itself, for a numbered page only
            // once a target turns out to have a section.
            d.fileName.reset();
            try {
                d.compilePage();
            } catch (const std::exception &) {
                // Unlike a failed special report, a failure here ends the loop, so the pages after
                // it are not compiled, and the root page, being last, is among them.
                d.writer.cancel();
                d.addLine(P::TYPE_ALWAYS, StrStore(u"reports_Compile2() failed, aborting further report compilation."),
                          0x3);
                break;
            }
            if (i % step == 0 || c == n) {
                StrStore line(u"Report pages are ");
                line << kycrt::format(u"%.1f", {double(c + extra) / double(total) * 100.0}).c_str() << u"% complete ["
                     << uint64_t(c) << u"<>" << uint64_t(n) << u"]...";
                d.addLine(P::TYPE_ALWAYS, line, 0x19);
                m_progress.requestReportPages(c, n);
            }
        }
        if (validator && (s.optionFlags2 & B::F2_BY_MESSAGE))
            compileSpecial(PAGE_BY_MESSAGE, u"reports_Compile2() failed on the 'by message' report, aborting further "
                                            u"report compilation.");
        if (s.optionFlags2 & B::F2_IMPORTANT_REPORT)
            compileSpecial(PAGE_IMPORTANT, u"reports_Compile2() failed on the important messages report, aborting "
                                           u"further report compilation.");
        if (d.mlrOn)
            compileSpecial(PAGE_MASTER_LINKS, u"reports_Compile2() failed on the master link report, aborting "
                                              u"further report compilation.");
    } else {
        // Everything goes into one file under the report's own name. The special reports are then
        // added by compilePage itself instead of getting files of their own.
        d.currentPage = PAGE_SINGLE;
        d.fileName = m_reportFileName;
        try {
            d.compilePage();
        } catch (const std::exception &) {
            d.writer.cancel();
            d.addLine(P::TYPE_ALWAYS, StrStore(u"reports_Compile2() failed, aborting further report compilation."),
                      0x3);
        }
    }
    // The pages go in together once all are written. The manifest is part
    // of the report (it keeps the report's files ours for the next run):
    // written before the time is told.
    d.takeWriteResults(true);
    // By now the wait above has turned each finished page into either a staged file or a counted
    // failure, so publishing works from a complete set.
    d.publish();
    d.writeManifest();
    if (d.compiledTargetCount > 0) {
        StrStore line(u"Report created in ");
        StrStore time;
        // getTimeString takes 32 bits of milliseconds, about 24.8 days. The limit keeps a longer
        // run from overflowing the conversion.
        TimeDateClassW::getTimeString(time, int32_t(std::min<int64_t>(nowMs() - d.reportStartMs, INT32_MAX)));
        line << time << u".";
        d.addLine(P::TYPE_ALWAYS, line, P::LINE_PLAIN);
    }
    reports_OpenReport();
    if (d.compiledTargetCount == 0) d.addLine(P::TYPE_ALWAYS, StrStore(u"No targets were processed."), P::LINE_PLAIN);
    return m_failedWrites;
}

// Reports failed writes first, then decides whether to open the report. Nothing is opened when the
// option is off, when the callback refuses, or when the root page was not written.
void BatchReport::reports_OpenReport()
{
    Impl &d = *m_impl;
    if (m_failedWrites > 0) {
        StrStore line(u"*** ");
        line << uint64_t(m_failedWrites)
             << (m_failedWrites == 1 ? u" report file could not be written" : u" report files could not be written")
             << u"; see the errors above. ***";
        d.addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
    }
    bool open = m_settings.globalFlags40 & B::F40_OPEN_REPORT;
    // The callback sees the current choice and can overrule it: 0 means do not open, a positive
    // answer means open, and a negative one leaves the option as it stands.
    if (m_settings.onBeforeReportOpen) {
        const int answer = m_settings.onBeforeReportOpen(open);
        if (answer >= 0) open = answer != 0;
    }
    if (!open) {
        // After a failed write this line is left out, as it would contradict the error line above
        // it.
        if (m_failedWrites == 0)
            d.addLine(P::TYPE_ALWAYS,
                      StrStore(u"Report file(s) successfully written. The option to automatically open the report is "
                               u"not enabled."),
                      P::LINE_PLAIN);
        return;
    }
    if (!d.rootWritten) return; // a root page that failed is not opened
    if (!(m_settings.globalFlags2 & B::F2_VERBOSITY_MIN))
        d.addLine(P::TYPE_MODERATE, StrStore(u"Opening HTML report file..."), P::LINE_PLAIN);
    // A caller can supply its own way to open the file. Its result is read like that of the
    // built-in one, and only OPEN_NO_DESKTOP leads to a message.
    const int result = m_settings.openFile ? m_settings.openFile(m_reportFileName)
                                           : reports_OpenReportFile(m_reportFileName);
    if (result == OPEN_NO_DESKTOP)
        d.addLine(P::TYPE_MODERATE, StrStore(u"The report was not opened: there is no desktop session to show it in."),
                  P::LINE_PLAIN);
}

// ---- one page ---------------------------------------------------------------------------------------------

bool BatchReport::Impl::flushOut()
{
    // With nothing buffered the answer is true, whatever the state of the writer. Otherwise the
    // bytes are handed over, the buffer is emptied for reuse, and the result tells whether the
    // writer is still open.
    if (out.size() == 0) return true;
    writer.append(out.bytes().constData(), out.bytes().size());
    out.reset();
    return writer.isOpen();
}

// The last lines must be flushed before commit, or the page would lose its end. Results are then
// collected without waiting, so writes still under way are picked up after a later page or by the
// final waiting call in reports_Compile_All.
void BatchReport::Impl::finishPage()
{
    if (!writer.isOpen()) return;
    flushOut();
    writer.commit();
    takeWriteResults(false);
}

// Turns the writer's results into staged files or error lines. A written page is staged under its
// temporary name together with its final path. A failed one is counted for the return value of
// reports_Compile_All and marks the staging as failed.
void BatchReport::Impl::takeWriteResults(bool wait)
{
    for (BatchReportPageWriter::Result &page : writer.results(wait)) {
        // Either kind of main page counts as root, because that is the file the user gets to see.
        // If it fails, rootWritten is cleared and reports_OpenReport leaves it closed.
        const bool root = page.page == PAGE_ROOT || page.page == PAGE_SINGLE;
        if (page.ok) {
            stage({std::move(page.temp), page.path, root, page.size, page.mtimeMs});
            continue;
        }
        stagingFailed = true;
        ++r.m_failedWrites;
        StrStore line(u"*** Error writing report file \"");
        line << page.path << u"\". ***";
        // An error number of 0 means there is no system reason to tell, so the line ends after the
        // file name. strerror gives text in the local 8-bit encoding, hence the conversion.
        if (page.error != 0) line << u" " << QString::fromLocal8Bit(std::strerror(page.error)) << u".";
        addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
        if (root) rootWritten = false;
    }
}

// Starts a page: head, navigation bar, grand totals, then the writer. It does its work once a
// page, so compilePage can call it from several places; the prepared flag is cleared at the start
// of each page. fileName must be set before the call.
void BatchReport::Impl::prepareHead()
{
    if (prepared) return;
    static const char16_t *const kPrefixes[] = {u"[Master Link Report] ", u"[Important Messages Report] ",
                                                u"[Duplicate Page Titles Report] ",
                                                u"[Duplicate Meta Descriptions Report] ", u"[By Message Report] "};
    titlePrefix.reset();
    if (currentPage == PAGE_ROOT)
        titlePrefix = u"[Summary Page] ";
    else if (currentPage > 0)
        titlePrefix << u"[Page " << uint64_t(currentPage) << u"] ";
    else if (currentPage <= PAGE_MASTER_LINKS)
        titlePrefix = kPrefixes[-currentPage - 2];
    StrStore &text = headText;
    if (!headMade) {
        // The head is the same on every page but for the title's prefix:
        // encoded once, either side of it.
        StrStore plain;
        if (r.m_settings.listFileName.isNotEmpty()) plain << r.m_settings.listFileName << u" - ";
        plain << u"Vidar Ozidov Report by Quorvale";
        escText(title, plain);
        StrStore after;
        getReportHead(text, after);
        headStart.resize(0);
        appendUtf8(headStart, QStringView(text.c_str(), qsizetype(text.length())));
        headEnd.resize(0);
        appendUtf8(headEnd, QStringView(after.c_str(), qsizetype(after.length())));
        headMade = true;
    }
    // The head is put together from bytes: the fixed start, this page's prefix, the fixed end.
    // Only the prefix is encoded anew for each page. Since the pieces go straight into the buffer,
    // endLine has to close the line afterwards.
    out.reset();
    QByteArray &head = out.bytes();
    head.append(headStart.constData(), headStart.size());
    appendUtf8(head, QStringView(titlePrefix.c_str(), qsizetype(titlePrefix.length())));
    head.append(headEnd.constData(), headEnd.size());
    out.endLine();
    r.reports_CompileNavBar_HTML(navBar, currentPage);
    if (navBar.isNotEmpty()) addRaw(out, navBar);
    grandTotals(text);
    if (text.isNotEmpty()) addRaw(out, text);
    prepared = true;
    // The file is started only here, after the head has been built. A page that never calls
    // prepareHead therefore produces no file.
    writer.begin(fileName, currentPage);
    flushOut();
}

// Builds the page named by currentPage and sends it to the writer. Special pages are one head and
// one report. The default branch covers numbered pages and the single page, both of which walk
// their targets. The state of the last page is cleared first, above all prepared, without which no
// head would be written.
void BatchReport::Impl::compilePage()
{
    const Settings &s = r.m_settings;
    out.reset();
    titlePrefix.reset();
    navBar.reset();
    title.reset();
    prepared = false;
    const bool validator = s.tool == B::TOOL_VALIDATE;
    switch (currentPage) {
    case PAGE_ROOT:
        // The loop in reports_Compile_All clears the name, so it has to be set here before
        // prepareHead passes it to the writer.
        r.getReportPage_Work(fileName, PAGE_ROOT, true, 0);
        prepareHead();
        summary();
        break;
    case PAGE_BY_MESSAGE:
        prepareHead();
        byMessage();
        break;
    case PAGE_DUP_DESCRIPTIONS:
        prepareHead();
        duplicates(2);
        break;
    case PAGE_DUP_TITLES:
        prepareHead();
        duplicates(1);
        break;
    case PAGE_IMPORTANT:
        prepareHead();
        importantMessages();
        break;
    case PAGE_MASTER_LINKS:
        prepareHead();
        masterLinks();
        break;
    default: {
        const bool single = currentPage == PAGE_SINGLE;
        const std::vector<T *> *list = &targets;
        // A numbered page takes its targets from the plan, in queue order. The single page walks
        // the list as it was passed in. A page number without an entry gets the shared empty list.
        if (!single) {
            const auto it = pageMap.find(currentPage);
            static const std::vector<T *> none;
            list = it == pageMap.end() ? &none : &it->second;
        }
        bool headerWritten = false;
        for (T *t : *list) {
            if (!t) continue;
            // The target's slot, found once for its section.
            const PlanSlot *slot = planSlot(t);
            // Targets that were never processed are skipped on both kinds of page. A numbered page
            // also checks the plan's page number again, and a target without a slot counts as -1
            // and does not match.
            if ((!single && (slot ? slot->page : -1) != currentPage) || !(t->TargetFlags & T::FLAG_PROCESSED)) continue;
            BatchReportTargetData *data = slot && slot->data ? slot->data : dataOf(*t);
            // Counts processed targets, including those that get no section. reports_Compile_All
            // reads 0 as "No targets were processed."
            ++compiledTargetCount;
            if (shouldAddReport(*t)) {
                // The head and the heading are written with the first target that has something to
                // show, not before the loop. A numbered page on which no target qualifies thus
                // remains without a file.
                if (!headerWritten) {
                    if (!single) r.getReportPage_Work(fileName, currentPage, true, 0);
                    prepareHead();
                    if (s.globalFlags40 & B::F40_SUMMARY) summary();
                    if (validator)
                        addRaw(out, u"\n<h2><a id=\"validationreports\">Validation Reports</a></h2>\n\n");
                    else if (s.tool == B::TOOL_LINK_CHECK)
                        addRaw(out, u"\n<h2><a id=\"linkreports\">Link Reports</a></h2>\n\n");
                    else if (s.tool == B::TOOL_SPELL_CHECK)
                        addRaw(out, u"\n<h2><a id=\"spellcheckreports\">Spell Check Reports</a></h2>\n\n");
                    flushOut();
                    headerWritten = true;
                }
                // A spooled section goes to the page as its bytes; the rest follows it.
                writeSpooledSection(data);
                // Emptied for each target, so that a table left from the previous one cannot be
                // added below to a target that makes none.
                linkTableBytes.resize(0);
                if (t->TargetState & T::STATE_SECTION_READY) {
                    // The section's lines (none when spooled) and an empty line.
                    if (s.linkCheck) reportLink(*t, data);
                    if (t->ReportSection) appendLines(out, *t->ReportSection);
                    out.endLine();
                } else {
                    // A target without a prepared section (listed for its links)
                    // gets its heading from reportLink, which starts the section afresh.
                    if (!t->ReportSection) t->ReportSection = std::make_unique<FileStore>();
                    addRaw(*t->ReportSection, u"");
                    if (s.linkCheck) reportLink(*t, data);
                    appendLines(out, *t->ReportSection);
                }
                // The link table is added after the section's own lines and before the jump links,
                // in both branches.
                if (!linkTableBytes.isEmpty()) out.addEncodedLine(linkTableBytes);
                addFooterLine(out, 0);
            }
            // Called for each processed target, with or without a section. Whatever this page
            // needs from the target has to be used before this point.
            releaseTarget(*t, data);
            if (out.size() >= kFlushLines) flushOut();
        }
        // The single page must exist even if no target had a section. prepareHead does nothing if
        // the head is already out, and the summary is written here only if the loop has not
        // already written it with the first section.
        if (single) {
            prepareHead();
            if (!headerWritten && (s.globalFlags40 & B::F40_SUMMARY)) summary();
            if (validator && (s.optionFlags2 & B::F2_BY_MESSAGE)) byMessage();
            if (mlrOn) masterLinks();
            if (validator && (s.optionFlags2 & B::F2_DUP_DESCRIPTIONS)) duplicates(2);
            if (validator && (s.optionFlags2 & B::F2_DUP_TITLES)) duplicates(1);
            if (s.optionFlags2 & B::F2_IMPORTANT_REPORT) importantMessages();
        }
        if (!prepared) return; // a page none of whose targets has a section: no file
        break;
    }
    }
    // The foot repeats the bar that prepareHead stored in navBar, so it can only follow a prepared
    // page.
    getReportFoot();
    finishPage();
}

// ---- head, bar and foot -----------------------------------------------------------------------------------

void BatchReport::Impl::getReportHead(StrStore &h, StrStore &after)
{
    // Gives the head in two parts, h and after, cut inside the h1 heading between the "top" anchor
    // and the report's name. prepareHead puts the page's prefix into that gap. The title element
    // lies in the first part, so it is the same on every page.
    h.reset();
    h << u"<!DOCTYPE html>\n\n<!-- Created by Quorvale 2021 (v21.0400). Visit " << kHomePage
      << u" for more information. -->\n\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" << title
      << u"</title>\n";
    if (useExternalCSS) {
        // Percent-encoding also turns "/" into "%2F", so cssLink has to be a plain file name
        // beside the report. The attribute escaping comes second, on the finished link.
        StrStore href, link(QString::fromLatin1(QUrl::toPercentEncoding(toQString(cssLink))));
        h << u"<link rel=\"stylesheet\" href=\"" << escAttr(href, link) << u"\" type=\"text/css\">\n";
    } else {
        // The style text is assembled once and kept for later heads.
        if (defaultStyle.isEmpty()) {
            defaultStyle << u"<style type=\"text/css\">\n";
            // Counts from 1 to match kGapAfter, not the array index. Rule 2 is thus the second
            // entry, and an empty line follows it.
            int number = 1;
            for (const CssRule &rule : kRules) {
                defaultStyle << rule.selector << u" { " << rule.declarations << u" }\n";
                if (std::find(std::begin(kGapAfter), std::end(kGapAfter), number) != std::end(kGapAfter))
                    defaultStyle << u"\n";
                ++number;
            }
            defaultStyle << u"  </style>\n";
        }
        h << defaultStyle;
    }
    h << u"</head>\n<body>\n<h1 class=\"title\"><a id=\"top\">";
    after = u"Vidar Ozidov Report</a></h1>\n\n<div id=\"customareatop\"><!-- user customization area --></div>\n";
}

// The navigation bar derives its page count from this number and the reports a page, so a caller
// can have a bar made without assignPages having run.
void BatchReport::setReportedTargetCount(uint64_t n) { m_impl->reportedTargetCount = n; }

// Writes the bar for page cur: previous, summary, first, a window of page numbers around cur, last
// and next, with a jump link on either side of the window when pages are far off. cur is 0 on the
// summary page and negative on special pages. The result is empty in a single-page report. The
// call also updates m_reportPageCount.
StrStore &BatchReport::reports_CompileNavBar_HTML(StrStore &o, int64_t cur)
{
    o.reset();
    if (!(m_settings.optionFlags & B::F40_MULTIPAGE)) return o;
    const int64_t per = m_settings.reportsPerPage > 0 ? m_settings.reportsPerPage : 1;
    const uint64_t reported = m_impl->reportedTargetCount;
    const int64_t n = reported == 0 ? 1 : int64_t(reported - 1) / per + 2;
    m_reportPageCount = n;
    if (n == 1) {
        o << u"<p class=\"navbar\">0 page report (summary page only)</p>";
        return o;
    }
    o << u"<p class=\"navbar\">" << uint64_t(n - 1) << u" page report: ";
    const int64_t last = n - 1;
    const int64_t s = std::max<int64_t>(0, m_settings.navSpread);
    // The window reaches s pages to either side of cur and is then widened on one side if it met
    // an end. With s = 3 and 20 pages, page 10 shows 7 to 13, page 1 shows 1 to 7 instead of 1 to
    // 4, and page 20 shows 14 to 20. For a negative cur it starts at page 1.
    int64_t lo = std::max<int64_t>(1, cur - s);
    int64_t hi = std::min<int64_t>(last, cur + s);
    if (hi - lo < 2 * s) {
        if (lo == 1)
            hi = std::min<int64_t>(last, 2 * s + 1);
        else if (hi == last)
            lo = std::max<int64_t>(1, last - 2 * s);
    }
    const char16_t *sep = u"&#x2009;&bull;&#x2009;";
    StrStore link;
    // pageLink indexes a vector and cannot take negative pages, so those are built anew in the
    // local link. That reference holds only until the next negative page is asked for.
    auto linkTo = [&](int64_t p) -> const StrStore & {
        return p >= 0 ? m_impl->pageLink(p) : getReportPage_Work(link, p, true, NAME_LINK);
    };
    auto item = [&](int64_t p, const StrStore &text, bool noLink, const char16_t *anchor = u"") {
        if (noLink) {
            o << u"<span class=\"navbarnolink\">" << text << u"</span>";
        } else {
            o << u"<a href=\"" << linkTo(p) << anchor << u"\"><span class=\"navbarlink\">" << text << u"</span></a>";
        }
    };
    // On page 1 the previous page is 0, the summary. On the summary and on special pages cur - 1
    // is negative, so the item is shown without a link.
    item(cur - 1, StrStore(u"&laquo;&nbsp;Prev"), cur - 1 < 0);
    o << sep;
    item(0, StrStore(u"Summary"), cur == 0, u"#top");
    o << sep;
    item(1, StrStore(u"First"), cur == 1);
    o << sep;
    // A jump link halfway between the start and the window is added only when the gap is wide
    // enough: a window starting at 14 gives page 7.
    if (lo >= 6) {
        const int64_t j = lo / 2;
        item(j, num(j), false);
        o << sep;
    }
    for (int64_t p = lo; p <= hi; ++p) {
        item(p, num(p), p == cur);
        o << sep;
    }
    // The same on the far side: with n = 21 and a window ending at 7, the jump goes to 7 + 14 / 2
    // = 14. The limit keeps the jump short of the last page, which has its own item.
    if (n - hi > 5) {
        const int64_t j = hi + (n - hi) / 2;
        item(j, num(j), false);
        o << sep;
    }
    StrStore lastText(u"Last&nbsp;(");
    lastText << uint64_t(last) << u")";
    item(last, lastText, cur == last);
    o << sep;
    // The tests run from left to right, so a link is only asked for when the page number can
    // exist. From one special page the next is another negative number, whose link may be empty.
    // The master link report is ruled out by name, because the number after it is not a page of a
    // multi-page report.
    const bool nextNoLink = cur == PAGE_MASTER_LINKS || cur + 1 >= n || linkTo(cur + 1).isEmpty();
    item(cur + 1, StrStore(u"Next&nbsp;&raquo;"), nextNoLink);
    o << u"</p>";
    return o;
}

// Writes the line of jump links that ends a section. Flags add links to reports on the same page.
// The form without flags is the same for every target, so its bytes are kept in targetFooter;
// reports_Compile_All clears them, as they contain the summary page's link.
void BatchReport::Impl::addFooterLine(BatchReportLines &store, unsigned flags)
{
    // Every section ends with the same line: encoded once a run.
    const bool plain = flags == 0;
    if (plain && !targetFooter.isEmpty()) {
        store.addEncodedLine(targetFooter);
        return;
    }
    StrStore line(u"\n<p class=\"reportfooter\">");
    if (r.m_settings.optionFlags & B::F40_MULTIPAGE) {
        line << u"[ <a href=\"" << pageLink(PAGE_ROOT) << u"#top\">Summary</a> ] ";
    }
    if (flags & FOOT_MASTER_LINKS) line << u"[ <a href=\"#masterlinkreport\">Master Link Report</a> ] ";
    if (flags & FOOT_IMPORTANT) line << u"[ <a href=\"#importantmsgs\">Important Messages Report</a> ] ";
    if (flags & FOOT_BY_MESSAGE) line << u"[ <a href=\"#bymessagereport\">By Message Report</a> ] ";
    line << u"[ <a href=\"#top\">To the top</a> ]</p>\n\n";
    if (plain) {
        // The line goes through a store of its own so that targetFooter holds the encoded bytes in
        // the form addEncodedLine takes.
        BatchReportLines encoded;
        encoded.add(line);
        targetFooter = encoded.bytes();
        store.addEncodedLine(targetFooter);
        return;
    }
    addRaw(store, line);
}

// Fetches the job's start texts again and returns true only if they differ from the stored ones.
// getReportFoot uses that to decide whether its cached foot is out of date. Without a callback the
// stored texts stay and the answer is false.
bool BatchReport::Settings::refreshJobStart()
{
    if (!jobStartTexts) return false;
    StrStore date, time;
    jobStartTexts(date, time);
    const auto same = [](const StrStore &a, const StrStore &b) {
        return a.length() == b.length() && a.matchCase(b.c_str());
    };
    if (same(date, startDate) && same(time, startTime)) return false;
    startDate = std::move(date);
    startTime = std::move(time);
    return true;
}

void BatchReport::Impl::getReportFoot()
{
    // The bar differs from page to page, so it is written directly and is not part of the cached
    // foot.
    addRaw(out, navBar);
    // The start texts as the user functions left them by this page.
    if (r.m_settings.refreshJobStart()) footMade = false;
    // The footer texts as the user functions left them by this page.
    if (r.m_settings.jobText) {
        // The optional keeps two cases apart: no footer set, which brings the default footer, and
        // a footer set to empty text, which replaces it with nothing. footer2 needs no such
        // distinction, since an empty one is simply left out.
        std::optional<StrStore> now;
        StrStore text, now2;
        if (r.m_settings.jobText(u"footer", text)) now = std::move(text);
        r.m_settings.jobText(u"footer2", now2);
        const auto same = [](const StrStore &a, const StrStore &b) {
            return a.length() == b.length() && a.matchCase(b.c_str());
        };
        // The cached foot is thrown away only when one of the texts has changed, including a
        // footer being set or withdrawn. Otherwise each page would build the same lines again.
        if (now.has_value() != footer.has_value() || (now && !same(*now, *footer)) || !same(now2, footer2)) {
            footer = std::move(now);
            footer2 = std::move(now2);
            footMade = false;
        }
    }
    // What follows the bar is the same on every page: made once.
    if (footMade) {
        appendLines(out, foot);
        return;
    }
    footMade = true;
    // This is a reference: the lines built below stay in foot for the next page and are copied to
    // this page at the end.
    BatchReportLines &lines = foot;
    lines.reset();
    if (footer) {
        addRaw(lines, *footer);
    } else {
        StrStore f(u"\n<!-- Begin default footer (can be changed in the Vidar Ozidov Options) -->\n<p "
                   u"class=\"footer\">Report created by <a target=\"_blank\" title=\"Open Quorvale home page in a new "
                   u"window.\" href=\"");
        f << kHomePage << u"\">Quorvale 2021 (v21.0400)</a>.<br>\n";
        if (r.m_settings.listFileName.isNotEmpty()) {
            StrStore name;
            f << u"  Target list: " << escText(name, r.m_settings.listFileName) << u"<br>\n";
        }
        StrStore date, time;
        f << u"  Created " << escText(date, r.m_settings.startDate) << u" at " << escText(time, r.m_settings.startTime)
          << u".</p>\n<!-- End default footer -->\n";
        addRaw(lines, f);
    }
    // The second footer is added after whichever footer came first, the user's or the default, and
    // before the scripts.
    if (footer2.isNotEmpty()) {
        addRaw(lines, u"\n");
        addRaw(lines, footer2);
    }
    const StrStore &scripts = getScripts();
    if (scripts.isNotEmpty()) {
        addRaw(lines, u"\n");
        addRaw(lines, scripts);
    }
    addRaw(lines, u"\n</body>\n</html>");
    appendLines(out, lines);
}

// Builds the script elements once, on first use, and copies local scripts beside the report on the
// way. An empty result is kept as well, so the copying and the log lines are not repeated for each
// page.
const StrStore &BatchReport::Impl::getScripts()
{
    if (scriptsHtml) return *scriptsHtml;
    scriptsHtml = std::make_unique<StrStore>();
    const Settings &s = r.m_settings;
    // For opened documents the default scripts are the only source. Otherwise the user's setting
    // counts, and "(default)" in it stands for the default list. If the default list itself is
    // "(default)", there is nothing left to put in its place, and no scripts are used.
    StrStore source = s.openDocuments ? s.defaultScripts : s.scripts;
    if (source.isEmpty()) return *scriptsHtml;
    if (source.length() == 9 && source.matchCase(u"(default)")) {
        if (s.openDocuments) return *scriptsHtml;
        source = s.defaultScripts;
    }
    StringArrayStore pieces;
    pieces.setArrayFromString_Append(source.c_str(), u';',
                                     StringArrayStore::SPLIT_SKIP_EMPTY | StringArrayStore::SPLIT_TRIM);
    // Copies go to the report's own folder, so the page can load them by file name alone.
    const QString folder = QFileInfo(toQString(r.m_reportFileName)).absolutePath();
    for (uint64_t i = 0; i < pieces.size(); ++i) {
        const StrStore &piece = *pieces.at(i);
        const QString text = toQString(piece);
        QString src;
        // This test has to come before the general one for http and https, which leaves such
        // addresses out. Here the address only serves to recognise the default; the file is copied
        // from the shipped data. If the copy fails, src is cleared and the entry is skipped
        // further down.
        if (text.endsWith(QStringLiteral("/wizard/js/standardoptions.js")) &&
            (text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
             text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))) {
            // The shipped default: our bundled script, beside the report.
            src = QString::fromUtf16(kBundledScript);
            const StrStore to(folder + u'/' + src);
            if (!copyBeside(KyShippedDataPath(QStringLiteral("report/standardoptions.js")), to)) src.clear();
        } else if (text.startsWith(QStringLiteral("http:"), Qt::CaseInsensitive) ||
                   text.startsWith(QStringLiteral("https:"), Qt::CaseInsensitive)) {
            StrStore line(u"The report script \"");
            line << piece << u"\" is on another site and is left out: the report loads no remote scripts.";
            addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
            continue;
        } else {
            QString local = text;
            // A file: address is turned into a path first, so that it takes the same way as a path
            // typed directly.
            if (text.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)) local = QUrl(text).toLocalFile();
            if (local.startsWith(u'/')) {
                // A local script is copied beside the report and loaded by its name.
                src = QFileInfo(local).fileName();
                if (!QFileInfo(local).isFile() || !copyBeside(local, StrStore(folder + u'/' + src))) {
                    StrStore line(u"The report script \"");
                    line << piece << u"\" could not be copied beside the report and is left out.";
                    addLine(P::TYPE_ALWAYS, line, LINE_ERROR_FLAGS);
                    continue;
                }
                // Encoded only after the copy, because the file on disk has the plain name and
                // only the link needs the encoded one: "my script.js" becomes "my%20script.js".
                src = QString::fromLatin1(QUrl::toPercentEncoding(src));
            } else {
                // Such a name is taken as written: it is neither copied nor checked, and the
                // browser resolves it against the report's folder.
                src = text; // a name relative to the report
            }
        }
        if (src.isEmpty()) continue;
        StrStore attr;
        escAttr(attr, StrStore(src));
        *scriptsHtml << u"<script src=\"" << attr << u"\"></script>\n";
    }
    return *scriptsHtml;
}

// ---- grand totals and summary ---------------------------------------------------------------------------------

void BatchReport::Impl::grandTotals(StrStore &g)
{
    // The text stays empty on pages other than the root and single page, or with the option off.
    // prepareHead checks for that and adds nothing.
    g.reset();
    const Settings &s = r.m_settings;
    if (!(s.optionFlags & B::F40_GRAND_TOTALS) || (currentPage != PAGE_ROOT && currentPage != PAGE_SINGLE)) return;
    const Totals &t = totals;
    // These tools normally have no errors or warnings to count, so their rows appear only when
    // there is something in them. For the validator the first three rows are always there.
    const bool linkTool = s.tool == B::TOOL_LINK_CHECK || s.tool == B::TOOL_SPELL_CHECK;
    g << u"\n<h2><a id=\"grandtotalsreport\">Grand Totals Report</a></h2>\n\n<table class=\"grandtotal\">\n"
      << u"<tr><th scope=\"col\">&nbsp;</th><th scope=\"col\"># of docs with</th><th scope=\"col\">% of docs "
         u"with</th><th scope=\"col\">Total number of</th></tr>\n";
    // The anchor is the id of a heading that summary() writes on the same page. If an id is
    // renamed there, it must be renamed here too, or the row's link leads nowhere.
    auto row = [&](const char16_t *anchor, const char16_t *label, const StrStore &docs, const StrStore &pct,
                   const StrStore &total) {
        g << u"<tr><td><a href=\"#" << anchor << u"\">" << label << u"</a></td><td class=\"grandtotaldata1\">" << docs
          << u"</td><td class=\"grandtotaldata1\">" << pct << u"</td><td class=\"grandtotaldata1\">" << total
          << u"</td></tr>\n";
    };
    if (!linkTool || t.errorTotal > 0)
        row(u"docswitherrors", u"Errors", num(t.docsWithErrors), percent(t.docsWithErrors, t.docCount),
            num(t.errorTotal));
    if (!linkTool || t.warningTotal > 0) {
        StrStore total = num(t.warningTotal);
        if (t.hiddenWarningTotal > 0) total << u", " << num(t.hiddenWarningTotal) << u" hidden";
        row(u"docswithwarnings", u"Warnings", num(t.docsWithWarnings), percent(t.docsWithWarnings, t.docCount), total);
    }
    if (!linkTool || uint64_t(t.docsNoProblems) != t.docCount)
        row(u"docswithnoerrorsorwarnings", u"No errors or warnings", StrStore(uint64_t(t.docsNoProblems)),
            percent(t.docsNoProblems, t.docCount), StrStore(u"-"));
    if (s.linkCheck || t.badLinkTotal > 0)
        row(u"docswithbadlinks", u"Bad links", num(t.docsWithBadLinks), percent(t.docsWithBadLinks, t.docCount),
            num(t.badLinkTotal));
    StrStore time, date, clock;
    r.m_settings.refreshJobStart();
    // The lower limit covers a system clock set back during the job, which would make the
    // difference negative. The upper one fits the 32-bit parameter.
    TimeDateClassW::getTimeString(time, int32_t(std::clamp<int64_t>(nowMs() - s.startMs, 0, INT32_MAX)));
    g << u"<tr><td>Total documents processed</td><td class=\"grandtotaldata2\" colspan=\"3\">" << t.docCount
      << (t.docCount == 1 ? u" document" : u" documents") << u" in " << time << u"</td></tr>\n"
      << u"<tr><td>Report created</td><td class=\"grandtotaldata2\" colspan=\"3\">" << escText(date, s.startDate)
      << u" at " << escText(clock, s.startTime) << u"</td></tr>\n</table>\n";
}

// Writes the list of other reports and then the lists of documents by result. On the root or
// single page it covers all targets, on a numbered page only that page's own. The targets are
// walked once to count, for the headings, and again for each list that is written.
void BatchReport::Impl::summary()
{
    const Settings &s = r.m_settings;
    const int64_t p = currentPage;
    // Page 1 also counts as complete when the report has just two pages, since it then holds every
    // target that got a place.
    const bool complete = p <= 0 || (p == 1 && r.m_reportPageCount == 2);
    const bool validator = s.tool == B::TOOL_VALIDATE;
    BatchReportLines &entries = summaryEntries;
    entries.reset();
    if (complete) {
        StrStore link, e;
        if (validator && (s.optionFlags2 & B::F2_BY_MESSAGE)) {
            // The groups must be built before their number can be shown in the entry below.
            buildByMsg();
            e.reset();
            e << u"<li><a href=\"" << r.getReportPage_Work(link, PAGE_BY_MESSAGE, true, NAME_LINK | NAME_ANCHOR)
              << u"\">By Message Report (" << uint64_t(byMsg.size()) << u")</a></li>";
            addRaw(entries, e);
        }
        if (validator && (s.optionFlags2 & B::F2_DUP_DESCRIPTIONS)) {
            e.reset();
            e << u"<li><a href=\"" << r.getReportPage_Work(link, PAGE_DUP_DESCRIPTIONS, true, NAME_LINK | NAME_ANCHOR)
              << u"\">Duplicate Meta Descriptions Report";
            // A negative count means the number is not known, and the entry is then written
            // without one.
            if (dupMetaCount >= 0) e << u" (" << uint64_t(dupMetaCount) << u")";
            e << u"</a></li>";
            addRaw(entries, e);
        }
        if (validator && (s.optionFlags2 & B::F2_DUP_TITLES)) {
            e.reset();
            e << u"<li><a href=\"" << r.getReportPage_Work(link, PAGE_DUP_TITLES, true, NAME_LINK | NAME_ANCHOR)
              << u"\">Duplicate Page Titles Report";
            if (dupTitleCount >= 0) e << u" (" << uint64_t(dupTitleCount) << u")";
            e << u"</a></li>";
            addRaw(entries, e);
        }
        if (mlrOn) {
            e.reset();
            e << u"<li><a href=\"" << r.getReportPage_Work(link, PAGE_MASTER_LINKS, true, NAME_LINK | NAME_ANCHOR)
              << u"\">Master Link Report</a></li>";
            addRaw(entries, e);
        }
        if (s.optionFlags2 & B::F2_IMPORTANT_REPORT) {
            e.reset();
            e << u"<li><a href=\"" << r.getReportPage_Work(link, PAGE_IMPORTANT, true, NAME_LINK | NAME_ANCHOR)
              << u"\">Important Messages/Errors From Job Run (" << uint64_t(important.size()) << u")</a></li>";
            addRaw(entries, e);
        }
        // The entries are collected apart, so that the heading and the empty list are left out
        // when no other report is enabled.
        if (entries.size() > 0) {
            addRaw(out, u"\n<h2><a id=\"otherreports\">Other Reports</a></h2>\n");
            addRaw(out, u"<ul>");
            appendLines(out, entries);
            addRaw(out, u"</ul>");
        }
    }
    StrStore heading(u"\n<h2><a id=\"summaryreport\">Summary Report ");
    heading << (complete ? u"(Complete)" : u"(Partial)") << u"</a></h2>\n\n";
    addRaw(out, heading);

    const std::vector<T *> *set = &targets;
    static const std::vector<T *> none;
    if (p > 0) {
        const auto it = pageMap.find(p);
        set = it == pageMap.end() ? &none : &it->second;
    }
    // Tells whether documents without problems have sections at all. They do unless only problems
    // are reported, and even then when link reports are always made. The answer decides below
    // whether their entries become links.
    const bool linkSectionsAlways = s.linkCheck && (s.optionFlags & B::F40_LINK_REPORT_ALWAYS);
    const bool goodHasSection = !(s.optionFlags & B::F40_REPORT_ONLY_WITH_PROBLEMS) || linkSectionsAlways;
    // The job's own setting overrides the option. A partial summary lists good documents anyway if
    // they have sections, because it serves as the contents list of its page.
    const bool goodListed = jobInt(u"list_good_docs_in_summary", s.listGoodDocs) != 0 || (p > 0 && goodHasSection);
    // The lists go straight to the page, one walk over the targets a list
    // (a first walk counts them for the headings): the summary page's lists
    // hold every target, and gathering them apart cost fresh memory for each.
    enum List { NONE = -1, ERRORS, WARNINGS, GOOD, NOT_LISTED, BAD, LISTS };
    // Folders, unprocessed targets and the two unreported states are left out of both the counts
    // and the lists. Both walks use this same test, which keeps the number in a heading equal to
    // the entries below it.
    auto listed = [&](const T &t) {
        return (p <= 0 || pageOf(t) == p) && (t.TargetFlags & T::FLAG_PROCESSED) && !(t.TargetFlags & T::FLAG_FOLDER) &&
               !(t.TargetState & kStateNotReported);
    };
    // The list of a listed target besides the bad-link list (NONE: none).
    auto listOf = [&](const T &t) -> List {
        // Each document falls into one list here, errors before warnings: one with 2 errors and 5
        // warnings is listed under errors only. Bad links are counted separately, so the same
        // document can also appear in that list. Good documents become NOT_LISTED when the option
        // is off and are then only counted.
        const List good = goodListed ? GOOD : NOT_LISTED;
        if (s.tool == B::TOOL_LINK_CHECK) return t.BadLinkCount <= 0 ? good : NONE;
        if (s.tool == B::TOOL_SPELL_CHECK) return t.MessageCount > 0 || t.Count6020 > 0 ? WARNINGS : good;
        return t.ErrorCount > 0 ? ERRORS : BatchReport::hasWarnings(t) ? WARNINGS : good;
    };
    uint64_t counts[LISTS] = {};
    uint64_t hiddenWarnings = 0; // of the listed documents
    for (const T *tp : *set) {
        if (!tp || !listed(*tp)) continue;
        // NONE is -1 and must not be used as an index into counts.
        if (const List l = listOf(*tp); l != NONE) ++counts[l];
        if (tp->BadLinkCount > 0) ++counts[BAD];
        if (tp->HiddenWarningCount > 0) hiddenWarnings += uint64_t(tp->HiddenWarningCount);
    }
    // What the validation mode left out, said as the results window says it.
    auto hiddenPart = [](QByteArray &b, const T &t) {
        // Adds for example ", 3 hidden" inside the brackets the caller has open, and nothing if no
        // warning was hidden.
        if (t.HiddenWarningCount <= 0) return;
        appendAscii(b, ", ");
        appendNumber(b, uint64_t(t.HiddenWarningCount));
        appendAscii(b, " hidden");
    };
    const uint64_t notListed = counts[NOT_LISTED];
    StrStore link, full, hidden;
    QByteArray linkBytes, nameBytes;
    // Fills linkBytes and nameBytes for one target; linked() and the cases below read them. The
    // buffers are shared by all entries and resized to 0 rather than freed, so they must be used
    // before the next call.
    auto names = [&](const T &t) {
        sectionLink(link, t);
        linkBytes.resize(0);
        appendUtf8(linkBytes, QStringView(link.c_str(), qsizetype(link.length())));
        t.getFullTarget(full);
        nameBytes.resize(0);
        appendEscaped(nameBytes, shownAddress(full, hidden), false, false);
    };
    // Ends with an open bracket. Each case that uses it writes its numbers and closes the bracket
    // itself.
    auto linked = [&](QByteArray &b) {
        appendAscii(b, "<li><a href=\"");
        b.append(linkBytes.constData(), linkBytes.size());
        appendAscii(b, "\">");
        b.append(nameBytes.constData(), nameBytes.size());
        appendAscii(b, "</a> (");
    };
    // Writes one entry directly into the page's bytes. An error entry with 4 errors, 1 warning and
    // 2 hidden ones ends in "(4), [and 1 warning, 2 hidden]". As the bytes bypass the line
    // functions, endLine has to follow every entry.
    auto line = [&](List which, const T &t) {
        names(t);
        QByteArray &b = out.bytes();
        switch (which) {
        case BAD:
            linked(b);
            appendSigned(b, t.BadLinkCount);
            appendAscii(b, ")</li>");
            break;
        case WARNINGS:
            linked(b);
            if (s.tool == B::TOOL_SPELL_CHECK) {
                // A count below zero is shown as 0 here, since it would become a huge number when
                // converted to unsigned.
                const int64_t m = std::max<int64_t>(0, t.MessageCount);
                appendNumber(b, uint64_t(m));
                b.append(m == 1 ? " unique misspelling" : " unique misspellings");
                if (t.Count6020 >= 0) {
                    appendAscii(b, ", ");
                    appendNumber(b, uint64_t(t.Count6020));
                    b.append(t.Count6020 == 1 ? " repeated word" : " repeated words");
                }
            } else {
                appendSigned(b, t.WarningCount);
                hiddenPart(b, t);
            }
            appendAscii(b, ")</li>");
            break;
        case ERRORS:
            linked(b);
            appendSigned(b, t.ErrorCount);
            appendAscii(b, "), [and ");
            appendNumber(b, uint64_t(std::max<int64_t>(0, t.WarningCount)));
            b.append(t.WarningCount == 1 ? " warning" : " warnings");
            hiddenPart(b, t);
            appendAscii(b, "]</li>");
            break;
        default:
            appendAscii(b, "<li>");
            // A good document gets a link only if it has a section and a page in the plan.
            // Otherwise only its address is shown, as the link would have no target.
            if (goodHasSection && pageOf(t) >= 0) {
                appendAscii(b, "<a href=\"");
                b.append(linkBytes.constData(), linkBytes.size());
                appendAscii(b, "\">");
                b.append(nameBytes.constData(), nameBytes.size());
                appendAscii(b, "</a>");
            } else {
                b.append(nameBytes.constData(), nameBytes.size());
            }
            appendAscii(b, "</li>");
            break;
        }
        out.endLine();
        // The limit is in bytes because a summary can list every target of a large job. Flushing
        // on the way keeps the buffer small however many entries there are.
        if (out.bytes().size() >= BatchReportFileWriter::kWriteChunk) flushOut();
    };
    // Writes nothing, not even an empty list element, when no document belongs to it. The
    // exception is the good list with its entries switched off, which then consists of one line
    // telling how many were left out.
    auto list = [&](List which) {
        const bool notListedLine = which == GOOD && notListed > 0;
        if (counts[which] == 0 && !notListedLine) return;
        addRaw(out, u"<ul>");
        for (const T *tp : *set) {
            if (!tp || !listed(*tp)) continue;
            // Bad links are tested directly because listOf does not know that list. For the others
            // the same function that counted them picks them.
            if (which == BAD ? tp->BadLinkCount > 0 : listOf(*tp) == which) line(which, *tp);
        }
        if (notListedLine) {
            StrStore item(u"<li>");
            item << notListed << (notListed == 1 ? u" document" : u" documents")
                 << u" not listed here because the reporting option to do so was not enabled.</li>";
            addRaw(out, item);
        }
        addRaw(out, u"</ul>");
    };
    StrStore h;
    // Each tool has its own headings and numbering, but all use the list function above. The ids
    // are the jump targets of the grand totals rows.
    if (s.tool == B::TOOL_LINK_CHECK) {
        h = u"<h3><a id=\"docswithbadlinks\">1. Documents with bad links (";
        h << counts[BAD] << u" listed)</a></h3>\n";
        addRaw(out, h);
        list(BAD);
        addRaw(out, u"\n<h3><a id=\"docswithnobadlinks\">2. Documents that do not have bad links</a></h3>\n");
        list(GOOD);
        addRaw(out, u"");
    } else if (s.tool == B::TOOL_SPELL_CHECK) {
        addRaw(out, s.repeatedWords
                        ? u"<h3><a id=\"docswithwarnings\">1. Documents with possible misspellings or repeated "
                          u"words</a></h3>\n"
                        : u"<h3><a id=\"docswithwarnings\">1. Documents with possible misspellings</a></h3>\n");
        list(WARNINGS);
        addRaw(out, s.repeatedWords ? u"\n<h3><a id=\"docswithnoerrorsorwarnings\">2. Documents with no found "
                                      u"possible misspellings or repeated words</a></h3>\n"
                                    : u"\n<h3><a id=\"docswithnoerrorsorwarnings\">2. Documents with no found "
                                      u"possible misspellings</a></h3>\n");
        list(GOOD);
        if (s.linkCheck) {
            addRaw(out, u"\n<h3><a id=\"docswithbadlinks\">3. Documents with bad links</a></h3>\n");
            list(BAD);
            addRaw(out, u"");
        }
    } else {
        h = u"<h3><a id=\"docswitherrors\">1. Documents with errors (";
        h << counts[ERRORS] << u" listed)</a></h3>\n";
        addRaw(out, h);
        list(ERRORS);
        h = u"<h3><a id=\"docswithwarnings\">2. Documents with warnings (";
        h << counts[WARNINGS] << u" listed)</a></h3>";
        addRaw(out, h);
        // The note is written only if a listed document has hidden warnings. The sum covers
        // documents in any list, not just those under this heading.
        if (hiddenWarnings > 0) {
            h = u"<p>";
            h << hiddenWarnings << (hiddenWarnings == 1 ? u" warning is" : u" warnings are")
              << u" hidden by the validation mode; choose Full validation in the Vidar Ozidov Options to see "
                 u"them.</p>";
            addRaw(out, h);
        }
        list(WARNINGS);
        h = u"\n<h3><a id=\"docswithnoerrorsorwarnings\">3. Documents with no errors or warnings (";
        h << counts[GOOD] << u" listed)</a></h3>\n";
        addRaw(out, h);
        list(GOOD);
        if (s.linkCheck) {
            h = u"\n<h3><a id=\"docswithbadlinks\">4. Documents with bad links (";
            h << counts[BAD] << u" listed)</a></h3>\n";
            addRaw(out, h);
            list(BAD);
        }
        addRaw(out, u"");
    }
}
