/*
 * Runs the batch report without an engine or a window and lets tests inspect what it wrote. A test
 * builds a ReportRun, calls setUp() to give the report its file name, CSS and footer, adds targets
 * with target(), and finishes with compile(). Each target's messages pass through a StubSource
 * into the report's message table, while its counts add up in the totals that compile() hands
 * over. Progress lines reach the run only when the host is drained, which setUp() and compile() do
 * at their end. The results are then read from the folder or compared with the goldens.
 */
#pragma once
// Shared by the report tests: scripted engine results of a target (a stub in
// place of the engine), one report run in a temporary folder, and the
// goldens under tests/fixtures/batchreport/ (durations masked;
// QV_UPDATE_GOLDENS=1 rewrites them after a deliberate change).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "app/BatchWizClass.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchJobProgress.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "engine/include/qv_engine_abi.h"

namespace reporttest {

using T = BatchWizTargetClass;
using B = BatchWizClass;

// By default an error of length 1 with no repeats and id -1. The same text serves as both message
// and key.
struct Msg {
    int32_t type = 1;
    int64_t line = 0, col = 0, len = 1;
    std::u16string text;
    int64_t id = -1;
    int64_t repeats = 0;
    int64_t flags = 0;
    std::u16string detail;
};

// Scripted results of one target, as the engine would hand them.
class StubSource : public BatchReportMessageSource {
public:
    std::vector<Msg> msgs;
    std::vector<std::u16string> lines;
    std::u16string noteText;
    int64_t messageCount() override { return int64_t(msgs.size()); }
    int64_t integer(int32_t id, int64_t i) override
    {
        // Message numbers start at 1, so 1 reads msgs[0]. A 0 wraps to a huge index and at()
        // throws instead of reading out of bounds.
        const Msg &m = msgs.at(size_t(i - 1));
        switch (id) {
        case QVE_MSG_TYPE: return m.type;
        case QVE_MSG_LINE: return m.line;
        case QVE_MSG_COLUMN: return m.col;
        case QVE_MSG_LENGTH: return m.len;
        case QVE_MSG_REPEATS: return m.repeats;
        case QVE_MSG_ID: return m.id;
        case QVE_MSG_FLAGS: return m.flags;
        default: return 0;
        }
    }
    // The pointers lead into msgs, so they hold only while the stub lives and its messages stay
    // unchanged.
    const char16_t *text(int32_t id, int64_t i) override
    {
        const Msg &m = msgs.at(size_t(i - 1));
        if (id == QVE_MSG_CATEGORY) return m.detail.c_str();
        return m.text.c_str(); // 12001 and the key 12008
    }
    const char16_t *note() override { return noteText.c_str(); }
    const char16_t *sourceLine(int64_t index) override
    {
        // Unlike messages, source lines count from 0. A negative index is rejected before the cast
        // to size_t, and an index outside the list gives null.
        return index >= 0 && size_t(index) < lines.size() ? lines[size_t(index)].c_str() : nullptr;
    }
    // Types 1 to 4 index the table, whose slot 0 is a filler. For other name ids, bit 0x40 selects
    // a name with angle brackets, which would appear as markup in a page that did not escape it.
    const char16_t *name(int32_t id, int64_t value) override
    {
        static const char16_t *const types[] = {u"", u"Error", u"Warning", u"Comment", u"Message"};
        if (id == QVE_NAME_MESSAGE_TYPE) return value >= 1 && value <= 4 ? types[value] : nullptr;
        return (value & 0x40) ? u"Access<ibility>" : u"";
    }
};

// One report run over scripted targets in a temporary folder.
class ReportRun {
public:
    // The callbacks capture this, so a ReportRun has to stay where it was built. Clearing the
    // minimum verbosity bit lets lines beyond type 1 reach the host.
    explicit ReportRun(BatchReport::Settings s = defaults(), const QString &reportName = QStringLiteral("r.html"))
        : host([this](const KyHeadlessBatchHost::Line &l) {
              lines.push_back({toQString(l.text), l.type, l.flags});
          }),
          progress(&host, B::kDefaultFlags40, B::kDefaultFlags2 & ~B::F2_VERBOSITY_MIN)
    {
        // The space in the folder name makes paths go through whatever quoting or encoding the
        // report applies.
        folder = dir.path() + QStringLiteral("/out folder");
        QDir().mkpath(folder);
        name = folder + u'/' + reportName;
        // Records the file and reports success, so no viewer opens during a test. It must be set
        // before s is moved into the report.
        s.openFile = [this](const StrStore &f) {
            opened.push_back(toQString(f));
            return 0;
        };
        report = std::make_unique<BatchReport>(progress, std::move(s));
    }
    static BatchReport::Settings defaults()
    {
        BatchReport::Settings s;
        s.tool = B::TOOL_VALIDATE;
        s.optionFlags = B::F40_SOURCE_ERRORS | B::F40_SOURCE_WARNINGS | B::F40_SOURCE_MESSAGES | B::F40_SUMMARY |
                        B::F40_LINKS_UNCHECKED | B::F40_LINKS_PASSED | B::F40_LINKS_ERRORS | B::F40_LINKS_WARNINGS;
        s.optionFlags2 = 0;
        s.globalFlags40 = s.optionFlags;
        s.globalFlags2 = B::kDefaultFlags2 & ~(B::F2_MESSAGE_IDS | B::F2_VERBOSITY_MIN);
        // A fixed date and time keep the pages identical from run to run.
        s.startDate = u"2026-01-02";
        s.startTime = u"03:04:05";
        s.scripts = u"";
        s.defaultScripts = u"https://www.trinavel.com/quorvale/wizard/js/standardoptions.js";
        // The times used by link() fall on either side of these limits: 12 ms is under 300 and
        // 5000 ms is over 3000.
        s.fastMs = 300;
        s.slowMs = 3000;
        return s;
    }
    BatchReport::Settings &settings() { return report->settings(); }

    // The counts are taken as given and not derived from msgs, so a caller that needs them to
    // agree must pass matching values. The returned pointer belongs to owned and stays valid as
    // that vector grows.
    T *target(const std::u16string &text, int64_t errors, int64_t warnings, const std::vector<Msg> &msgs = {},
              const std::vector<std::u16string> &source = {})
    {
        const bool url = text.rfind(u"http", 0) == 0;
        T *t = T::getNewTarget(nullptr, text.c_str(), nullptr, (url ? T::NEW_URL : T::NEW_FILE) | T::NEW_NO_ROW);
        owned.emplace_back(t);
        t->IdText = u"t";
        t->IdText << uint64_t(owned.size());
        t->ReportPage = int64_t(owned.size()); // queue order
        t->TargetFlags |= T::FLAG_PROCESSED;
        t->ErrorCount = errors;
        t->WarningCount = warnings;
        // The stub ends with this call, so the report has to read all it needs inside
        // report_MessageTable.
        StubSource src;
        src.msgs = msgs;
        src.lines = source;
        src.noteText = u"See <the> note.";
        report->report_MessageTable(*t, src);
        totals.docCount++;
        // A target can count under both errors and warnings. With targets of (2, 1) and (0, 0),
        // docCount is 2 while docsWithErrors, docsWithWarnings and docsNoProblems are 1 each, so
        // the three can add up to more than docCount.
        if (errors > 0) {
            totals.errorTotal += errors;
            ++totals.docsWithErrors;
        }
        if (warnings > 0) {
            totals.warningTotal += warnings;
            ++totals.docsWithWarnings;
        }
        if (errors == 0 && warnings == 0) ++totals.docsNoProblems;
        return t;
    }

    bool setUp()
    {
        const bool ok = report->process_InitializePart1_ReportFilename(StrStore(name));
        if (ok) {
            report->process_InitializePart1_CSS();
            report->process_InitializePart1_GetFooter();
        }
        // Drained on failure too, so a test can look at the lines that explain it.
        host.drain(&progress);
        return ok;
    }
    int64_t compile()
    {
        std::vector<T *> list;
        for (auto &t : owned)
            list.push_back(t.get());
        // Targets go to the report in the order the test scripted them, as a job hands over its sorted list.
        const int64_t failed = report->reports_Compile_All(list, totals, important);
        host.drain(&progress);
        return failed;
    }
    QStringList files() const
    {
        QStringList out = QDir(folder).entryList(QDir::Files, QDir::Name);
        return out;
    }
    // A missing file and an empty one both give an empty string; files() tells them apart.
    QString read(const QString &file) const
    {
        QFile f(folder + u'/' + file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Sees only lines already drained from the progress cache.
    bool hasLine(const QString &part) const
    {
        for (const auto &l : lines)
            if (l.text.contains(part)) return true;
        return false;
    }

    struct Line {
        QString text;
        uint32_t type, flags;
    };
    // Member order matters: progress keeps a pointer to host, whose callback fills lines, and
    // report uses progress. Destruction runs in reverse, so each goes before what it depends on,
    // and the temporary folder is removed last.
    QTemporaryDir dir;
    QString folder, name;
    std::vector<Line> lines;
    std::vector<QString> opened;
    KyHeadlessBatchHost host;
    BatchJobProgress progress;
    std::unique_ptr<BatchReport> report;
    std::vector<std::unique_ptr<T>> owned;
    BatchReport::Totals totals;
    std::vector<StrStore> important;
};

inline QString masked(QString page)
{
    // Turns "2 documents in 1.5 s</td>" into "2 documents in #DURATION#</td>". The match stops at
    // the next tag, so the rest of the page is still compared.
    static const QRegularExpression duration(QStringLiteral("( documents? in )[^<]*(</td>)"));
    page.replace(duration, QStringLiteral("\\1#DURATION#\\2"));
    return page;
}

// Compares every written file (the manifest aside) with its golden.
inline void expectGoldens(const ReportRun &run, const QString &caseName)
{
    const QString goldenDir = QStringLiteral(QV_FIXTURES_DIR "/batchreport/") + caseName;
    // Only whether the variable is set counts, so a value of 0 also rewrites the goldens.
    const bool update = qEnvironmentVariableIsSet("QV_UPDATE_GOLDENS");
    QStringList written = run.files();
    written.removeIf([](const QString &f) { return f.endsWith(QStringLiteral(".manifest")); });
    if (update) {
        // Clears the whole case folder so that goldens of files no longer written disappear.
        // caseName must not be empty, or this would be the folder of all cases.
        QDir(goldenDir).removeRecursively();
        QDir().mkpath(goldenDir);
        for (const QString &f : written) {
            QFile out(goldenDir + u'/' + f);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(masked(run.read(f)).toUtf8());
        }
        return;
    }
    QStringList golden = QDir(goldenDir).entryList(QDir::Files, QDir::Name);
    // Both lists are sorted by name, so an extra or missing file fails here. The loop still runs
    // afterwards, and a missing file then compares as empty.
    EXPECT_EQ(written, golden) << caseName.toStdString();
    for (const QString &f : golden) {
        QFile g(goldenDir + u'/' + f);
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        // Goldens were masked when written, so only the fresh page needs masking.
        EXPECT_EQ(masked(run.read(f)).toStdString(), QString::fromUtf8(g.readAll()).toStdString())
            << caseName.toStdString() << "/" << f.toStdString();
    }
}

inline std::vector<Msg> oneError(const std::u16string &text, int64_t line = 3, int64_t col = 5)
{
    Msg m;
    m.type = 1;
    m.line = line;
    m.col = col;
    m.len = 4;
    m.text = text;
    return {m};
}

// The mismatched b and i tags, quotes and angle brackets give the source excerpts something to
// escape.
const std::vector<std::u16string> kSource = {u"<!DOCTYPE html>", u"<html lang=\"en\">", u"<p>Some <b>bold</i> text"};

// Status 3 is the slow 404, 4 a redirect whose text contains brackets, and any other value gives
// 200 OK. Only status 2 has a size.
inline BatchReportLink link(const char16_t *url, uint8_t status, uint64_t record, int64_t line = 1)
{
    BatchReportLink l;
    l.link = url;
    l.type = u"a href";
    l.status = status == 3 ? u"404 Not Found" : status == 4 ? u"301 <Moved>" : u"200 OK";
    l.statusClass = status;
    l.recordId = record;
    l.line = line;
    l.character = 4;
    l.bytes = status == 2 ? 1234 : 0;
    l.responseMs = status == 3 ? 5000 : 12;
    l.contentType = u"text/html";
    return l;
}

} // namespace reporttest
