#pragma once
// The batch checker's HTML report: the public entry points.  A job owns one
// BatchReport; it sets the report's names when the job starts
// (process_InitializePart1_*), hands each target's section material to it
// while targets are processed, and calls reports_Compile_All at its end.  The
// batch window reaches only the free functions at the bottom (the names of
// the last report and opening it again).
//
// Every page, style-sheet copy and script copy is written to a temporary
// file in the report's folder; once the whole report is written they are
// renamed over their names together, and only then do
// the old pages it no longer has go.  So the previous report stays whole and
// readable until the new one is complete: a run killed, failing or stopped
// by a full disk before that leaves it as it was (the next run removes the
// temporary files such a run left).  The manifest beside the root page
// lists what the report wrote; old pages are deleted, and existing files
// replaced, only when the manifest (or, for a page, the head comment every
// page starts with) shows them to be ours.
//
// Texts from documents, servers, target lists, the engine and file names are
// escaped for their place; only http, https and file addresses become links.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/strings/StrStore.h"
#include "base/text/FileStore.h"

class BatchWizTargetClass;
class QByteArray;
class BatchJobProgress;

// What the report reads of one message of a target's results.  The job's
// implementation reads the engine's result and job handles; tests give
// scripted values.
class BatchReportMessageSource {
public:
    virtual ~BatchReportMessageSource() = default;
    virtual int64_t messageCount() = 0;                          // result 6003
    virtual int64_t integer(int32_t id, int64_t i) = 0;          // 15000.. of message i (1-based)
    virtual const char16_t *text(int32_t id, int64_t i) = 0;     // 12001, 12004, 12008 of message i
    virtual const char16_t *note() = 0;                          // result 9005
    virtual const char16_t *sourceLine(int64_t index) = 0;       // the document's line, 0-based (10000)
    virtual const char16_t *name(int32_t id, int64_t value) = 0; // 27000 type names, 27003 flag labels
    // The local file these results were read from, when they were (null
    // when not known): it exists, so the section's heading links it
    // without asking the file system again.
    virtual const char16_t *fileRead() { return nullptr; }
};

// The engine's side: a target's result handle and job handle.
class BatchReportEngineSource : public BatchReportMessageSource {
public:
    // fileRead: the local file the engine read for these results (empty when none).
    BatchReportEngineSource(int64_t resultHandle, int64_t jobHandle, StrStore fileRead = StrStore())
        : m_result(resultHandle), m_job(jobHandle), m_fileRead(std::move(fileRead))
    {}
    int64_t messageCount() override;
    int64_t integer(int32_t id, int64_t i) override;
    const char16_t *text(int32_t id, int64_t i) override;
    const char16_t *note() override;
    const char16_t *sourceLine(int64_t index) override;
    const char16_t *name(int32_t id, int64_t value) override;
    const char16_t *fileRead() override;

private:
    int64_t m_result, m_job;
    StrStore m_fileRead;
};

// A text of a link occurrence.  The job points it at its link record's own
// text (a link's occurrences share one record, which outlives the report
// phase), so an occurrence costs no copy and no free; a text assigned to it
// is a copy it owns.
class BatchReportText {
public:
    BatchReportText() = default;
    BatchReportText(const BatchReportText &other) { *this = other; }
    BatchReportText(BatchReportText &&) noexcept = default;
    BatchReportText &operator=(const BatchReportText &other)
    {
        if (this == &other) return *this;
        m_own = other.m_own ? std::make_unique<StrStore>(*other.m_own) : nullptr;
        m_ref = m_own ? m_own.get() : other.m_ref;
        return *this;
    }
    BatchReportText &operator=(BatchReportText &&) noexcept = default;
    BatchReportText &operator=(const char16_t *text)
    {
        m_own = std::make_unique<StrStore>(text ? text : u"");
        m_ref = m_own.get();
        return *this;
    }
    BatchReportText &operator=(const KyStuff::StringBase &text)
    {
        m_own = std::make_unique<StrStore>(text);
        m_ref = m_own.get();
        return *this;
    }
    // Refers to text, which must outlive every use (null: empty).
    void refer(const StrStore *text)
    {
        m_own.reset();
        m_ref = text;
    }
    const StrStore &str() const { return m_ref ? *m_ref : empty(); }
    operator const StrStore &() const { return str(); }
    bool isEmpty() const { return !m_ref || m_ref->isEmpty(); }
    bool isNotEmpty() const { return !isEmpty(); }

private:
    static const StrStore &empty();
    const StrStore *m_ref = nullptr;
    std::unique_ptr<StrStore> m_own;
};

// One occurrence of a link in a target, with the result of its check.
struct BatchReportLink {
    BatchReportText link;        // the absolute address
    BatchReportText type;        // "a href", ...
    BatchReportText status;      // status text
    BatchReportText contentType; // from the response
    BatchReportText comment, comment2;
    uint64_t bytes = 0;
    int32_t responseMs = -1; // negative: unknown
    int64_t line = 0, character = 0;
    uint64_t recordId = 0;   // occurrences of one distinct link share it
    uint8_t statusClass = 1; // 1 not checked, 2 good, 3 bad, 4 warning
    bool canCheck = true;    // admitted to link checking
    bool hasRecord = true;
};

struct BatchReportTargetLinks {
    std::vector<BatchReportLink> links;
    int64_t good = -1, notChecked = -1; // the list's counters (-1: none)
};

class BatchReport {
public:
    // --- page numbers ----------------------------------------------------------------------
    static constexpr int64_t PAGE_ROOT = 0;
    static constexpr int64_t PAGE_SINGLE = -1;
    static constexpr int64_t PAGE_MASTER_LINKS = -2;
    static constexpr int64_t PAGE_IMPORTANT = -3;
    static constexpr int64_t PAGE_DUP_TITLES = -4;
    static constexpr int64_t PAGE_DUP_DESCRIPTIONS = -5;
    static constexpr int64_t PAGE_BY_MESSAGE = -6;
    // --- getReportPage_Work flags ------------------------------------------------------------
    static constexpr unsigned NAME_LINK = 0x1;     // the name without its folder, percent-encoded
    static constexpr unsigned NAME_WILDCARD = 0x2; // "*" for the page part
    static constexpr unsigned NAME_ANCHOR = 0x4;   // special pages of the single-file report: their anchor
    // --- report_AddFooter_HTML flags ---------------------------------------------------------
    static constexpr unsigned FOOT_MASTER_LINKS = 0x1, FOOT_IMPORTANT = 0x2, FOOT_BY_MESSAGE = 0x4;
    // --- progress line flags used here ---------------------------------------------------------
    static constexpr uint32_t LINE_ERROR_FLAGS = 0x2;
    // --- results of reports_OpenReportFile ----------------------------------------------------
    static constexpr int OPEN_DONE = 0, OPEN_NO_FILE = -1, OPEN_NO_DESKTOP = -2, OPEN_NO_ENGINE = -3;
    // The name of the manifest beside a report, and the comment every page starts with.
    static constexpr const char16_t *kManifestSuffix = u".manifest";
    static constexpr const char16_t *kHomePage = u"https://www.trinavel.com/quorvale/";
    static constexpr const char16_t *kF25 = u"https://www.w3.org/TR/WCAG20-TECHS/F25.html";
    // The script list's shipped default, and our bundled stand-in for it.
    static constexpr const char16_t *kBundledScript = u"standardoptions.js";

    // An address as the report and the job's lines show it: without its user
    // information, so never with a password (a report is made to be
    // published).  text itself when it has none, else scratch holding the rest.
    static const StrStore &shownAddress(const StrStore &text, StrStore &scratch);

    // The engine's note on code it left unchecked (a script or style sheet
    // past its checkers' bounds) comes as a plain message; the batch counts
    // and shows it as a warning, so that such a page is never listed among
    // those without problems.
    static bool isNotCheckedNote(BatchReportMessageSource &src, int64_t i);
    // How many such notes the results hold.
    static int64_t notCheckedNotes(BatchReportMessageSource &src);

    // What the report needs of the job's options and run, copied when the job starts.
    struct Settings {
        int32_t tool = 1;           // 1 validate, 7 link check, 8 spell check
        uint32_t optionFlags = 0;   // the job's copy of Flags40 (with what the tool adds)
        uint32_t optionFlags2 = 0;  // the job's copy of Flags2
        uint32_t globalFlags40 = 0; // the global options' words
        uint32_t globalFlags2 = 0;
        int32_t reportsPerPage = 10;
        int32_t navSpread = 3;
        int32_t sourceSpread = 150;
        bool linkCheck = false;        // link checking on for the job
        bool openDocuments = false;    // a job over the editor's open documents
        bool repeatedWords = false;    // the engine checks repeated words (spell check)
        StrStore cssTemplate;          // the style sheet option (list's or global)
        StrStore footerFile;           // the footer option (list's or global)
        StrStore scripts;              // the script list option (list's or global)
        StrStore defaultScripts;       // DefaultHTMLScriptsV210
        StrStore listFileName;         // without folder; empty when none
        StrStore startDate, startTime; // when the job started
        int64_t startMs = 0;           // the job's start (milliseconds since the epoch)
        int64_t listGoodDocs = 0;      // list documents without problems in the summary
        int64_t dupTitlesCaseSensitive = 0;
        int64_t fastMs = 0, slowMs = 0; // the engine's response-time limits (4017, 4018)
        // Bytes of finished sections held in memory until their page is
        // written; the rest wait in a spool file.
        int64_t sectionMemory = 32 << 20;
        // Hooks (user functions); unset when none.  onReportPrepare returns
        // true when it ran and fills the extra HTML; onLinkReportAdding
        // returns the row's truth (-1: the hook failed); onBeforeReportOpen
        // returns -1 when it failed, else the truth of its answer.
        std::function<bool(BatchWizTargetClass &target, const StrStore &address, StrStore &html)> onReportPrepare;
        std::function<int(BatchWizTargetClass &target, const BatchReportLink &link)> onLinkReportAdding;
        std::function<void(std::optional<StrStore> &footer, StrStore &footer2)> onReportFooterLoaded;
        std::function<int(bool open)> onBeforeReportOpen;
        // The job variables under `_JOB.report`, read when the page that uses
        // them is written (user functions change them up to then).  Unset:
        // the values copied above.  jobText is false when the variable is missing.
        std::function<int64_t(const char16_t *key, int64_t missing)> jobInt;
        std::function<bool(const char16_t *key, StrStore &out)> jobText;
        // `_JOB.startdate` and `_JOB.starttime` as they are now (empty when
        // missing); unset: startDate and startTime stay as copied.
        std::function<void(StrStore &date, StrStore &time)> jobStartTexts;
        // Takes the start texts above into startDate and startTime; true when they changed.
        bool refreshJobStart();
        // Opening (tests catch it); unset: the engine's 35001 request.
        std::function<int(const StrStore &fileName)> openFile;
        // Between pages: holds the report while the user has paused the job.
        std::function<void()> pausePoint;
    };
    // The run's totals.
    struct Totals {
        uint64_t docCount = 0;
        int64_t docsNoProblems = 0, errorTotal = 0, docsWithErrors = 0, warningTotal = 0, docsWithWarnings = 0,
                badLinkTotal = 0, docsWithBadLinks = 0;
        int64_t hiddenWarningTotal = 0; // warnings the validation mode left out
    };
    // Warnings: those shown, and those the validation mode left out (a
    // document with either is one with warnings).
    static bool hasWarnings(const BatchWizTargetClass &t);

    BatchReport(BatchJobProgress &progress, Settings settings);
    ~BatchReport();
    BatchReport(const BatchReport &) = delete;
    BatchReport &operator=(const BatchReport &) = delete;
    const Settings &settings() const { return m_settings; }
    Settings &settings() { return m_settings; }

    // --- set-up when the job starts ----------------------------------------------------------
    // Report name, write check, old pages, style sheet and footer, in order;
    // false when the run must stop (the reason is on a progress line).
    bool process_InitializePart1_ReportFilename(const StrStore &name);
    bool process_InitializePart1_CheckReportFile(const StrStore &name);
    void setReportFilename(const StrStore &name);
    void process_InitializePart1_DeleteOldReportFiles_Work(unsigned mode);
    void process_InitializePart1_CSS();
    void process_InitializePart1_GetFooter();

    // --- names -----------------------------------------------------------------------------------
    StrStore &getReportPage_Work(StrStore &out, int64_t page, bool withExtension, unsigned flags) const;
    const StrStore &reportFileName() const { return m_reportFileName; }
    const StrStore &reportBasePath() const { return m_reportBasePath; }
    int64_t reportPageCount() const { return m_reportPageCount; }

    // --- material of the run (any job thread) ------------------------------------------------
    // The target's message table, read from the engine's results right after
    // its engine work (an engine worker thread).
    void report_MessageTable(BatchWizTargetClass &target, BatchReportMessageSource &source);
    // Prepares the target's section once (heading and the hook's HTML).
    // fileRead: a local file known to exist (BatchReportMessageSource::fileRead).
    void report_Prepare(BatchWizTargetClass &target, const char16_t *fileRead = nullptr);
    void setTargetLinks(BatchWizTargetClass &target, BatchReportTargetLinks links);
    void setPageVariables(BatchWizTargetClass &target, const StrStore *title, const StrStore *description);

    // --- the report phase (job thread) --------------------------------------------------------
    // targets: the job's whole list; their section material is released as
    // pages are written.  Returns the number of files that failed to write.
    int64_t reports_Compile_All(const std::vector<BatchWizTargetClass *> &targets, const Totals &totals,
                                const std::vector<StrStore> &importantLines);
    // The files this report wrote (full paths, in order), and those that failed.
    // Opens the root page (or the single file) when the options or the hook say so.
    void reports_OpenReport();
    const std::vector<StrStore> &writtenFiles() const { return m_written; }
    int64_t failedWrites() const { return m_failedWrites; }
    // Why the report file was refused by the set-up (empty when it was not).
    const StrStore &setUpError() const { return m_setUpError; }

    // --- pieces, public for the tests ----------------------------------------------------------
    StrStore &reports_CompileNavBar_HTML(StrStore &out, int64_t page);
    void setReportedTargetCount(uint64_t n);
    // Appends the source excerpt of a message at (character, length) of a
    // line of n characters, as the message table quotes it (UTF-8).
    static void getExcerpt_HTML(QByteArray &to, const char16_t *line, int64_t n, int64_t character, int64_t length,
                                int32_t spread);
    // The order of the duplicate pages: negative, 0 or positive (ICU, root
    // locale; nulls last).  Equal exactly when the texts group together.
    static int compareDupText(const StrStore *a, const StrStore *b, bool caseSensitive);
    // The master link report's order: case ignored, the exact text last.
    static int compareMasterLinkRecord(const StrStore &a, const StrStore &b);

    struct Impl;

private:
    BatchJobProgress &m_progress;
    Settings m_settings;
    StrStore m_reportFileName, m_reportBasePath, m_reportBaseName, m_reportExt;
    int64_t m_reportPageCount = 1;
    std::vector<StrStore> m_written;
    int64_t m_failedWrites = 0;
    StrStore m_setUpError;
    std::unique_ptr<Impl> m_impl;
    friend struct Impl;
};

// --- for the batch window -------------------------------------------------------------------
// The name of the last report written (the options' LastReportFile); empty when none.
StrStore reports_GetLastReportFilename();
// Opens a report file for viewing through the engine (request 35001).
// OPEN_NO_FILE when it does not exist, OPEN_NO_DESKTOP without a GUI
// application, OPEN_NO_ENGINE when the engine is not loaded.
int reports_OpenReportFile(const StrStore &fileName);
