#pragma once
// BatchJobProgress: the progress lines of one batch job, from every job
// thread to the window.  Lines are cached under one mutex and the window is
// told (never waited for): at 30 cached lines or a line that asks to be shown
// now, at once; otherwise at most ten notices a second.  The window takes the
// lines on its own thread.  Bar and status requests are latest-value slots:
// a newer request replaces an older one, none is lost to a busy lock.  A
// status request keeps its place among the lines: it is handed out only
// once the lines cached before it have been taken, so a line that also sets
// the status text ("Creating report ...") cannot overwrite a later status.
//
// The list of important lines is filled here as lines are cached, so that no
// important line depends on the window getting a lock in time.
//
// The cache holds at most as many lines as the window's view shows: when
// the job writes faster than the window takes, the oldest cached lines are
// left out and counted (the view would have dropped them anyway), so that
// neither the cache nor the window's work grows with the job.
//
// Lock order of a job (a thread holding one may take only those after it):
// followed targets, master links, hook, ready queue, progress, important.  No lock is held
// across a wait for another thread.
#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "base/strings/StrStore.h"
#include "batchwizard/wiz_BatchWizardWindow.h"

class BatchJobProgress {
public:
    // --- line flags ----------------------------------------------------------------------
    static constexpr uint32_t LINE_PLAIN = 0x1;
    static constexpr uint32_t LINE_ERROR = 0x2;
    static constexpr uint32_t LINE_ABORT = 0x4;
    static constexpr uint32_t LINE_REPLACE_PERCENT = 0x8;
    static constexpr uint32_t LINE_PERCENT_MARK = 0x10;
    static constexpr uint32_t LINE_HIDDEN = 0x20;
    static constexpr uint32_t LINE_NOT_IMPORTANT = 0x40;
    static constexpr uint32_t LINE_FLUSH = 0x80;
    static constexpr uint32_t LINE_STATUS_BAR = 0x100;
    static constexpr uint32_t LINE_NO_SCROLL = 0x200;
    static constexpr uint32_t LINE_IMPORTANT = 0x400;
    static constexpr uint32_t LINE_USER = 0x800;
    static constexpr uint32_t LINE_HIGHLIGHT = 0x1000;
    // --- verbosity levels (line types) -----------------------------------------------------
    static constexpr uint32_t TYPE_ALWAYS = 1, TYPE_MODERATE = 2, TYPE_VERBOSE = 3;
    static constexpr int kFlushAt = 30;
    static constexpr int kNoticeIntervalMs = 100;
    static constexpr size_t kMaxCachedLines = 11000;
    static constexpr const char16_t *kAbortLine = u"*** Processing aborted due to problem or by user request. ***";

    using Line = KyHeadlessBatchHost::Line;

    // The flag words decide the verbosity (maximum: flags40 0x200; minimum:
    // flags2 0x1000).
    BatchJobProgress(KyBatchWizardWindow *window, uint32_t flags40, uint32_t flags2);

    void addLine(uint32_t type, const char16_t *text, uint32_t flags);
    void addLine(uint32_t type, const StrStore &text, uint32_t flags) { addLine(type, text.c_str(), flags); }
    bool displayVerbosity(uint32_t type) const;

    // The window's side: the cached lines, oldest first (the cache is then
    // empty); leftOut (when given) gets the lines left out before them.
    std::vector<Line> takeLines(uint64_t *leftOut = nullptr);
    // The same without waiting, at most max of the oldest lines: false when
    // the cache is busy this moment.
    bool tryTakeLines(std::vector<Line> &out, size_t max = SIZE_MAX, uint64_t *leftOut = nullptr);
    int cachedCount() const { return m_count.load(std::memory_order_acquire); }

    // Bar (mode, value) and status requests: latest value wins.
    static constexpr uint32_t BAR_SET = 0x1, BAR_FULL = 0x8;
    void requestBar(uint32_t mode, int32_t value);
    void requestStatus(uint32_t code);
    // The report phase's pages written of total (latest value wins).
    void requestReportPages(int64_t done, int64_t total);
    // The pending requests (false when none); taking clears them.  A status
    // request is pending only once the lines cached before it were taken:
    // take the lines, show them, then the status.
    bool takeBar(uint32_t &mode, int32_t &value);
    bool takeStatus(uint32_t &code);
    bool takeReportPages(int64_t &done, int64_t &total);

    // Important lines, in the order they were written, and the error count.
    std::vector<StrStore> importantLines() const;
    int64_t importantErrorCount() const;
    // Writes the summary of the important lines.
    void outputImportantMessages();

private:
    KyBatchWizardWindow *m_window;
    uint32_t m_flags40, m_flags2;
    std::mutex m_mutex; // the cache
    std::deque<Line> m_cache;
    std::atomic<int> m_count{0};
    std::atomic<uint64_t> m_taken{0}; // lines taken from the cache (or left out) so far
    uint64_t m_leftOut = 0;           // lines left out since the window last took some
    std::atomic<bool> m_abortWritten{false};
    QElapsedTimer m_sinceNotice;
    std::mutex m_requestMutex;
    bool m_barSet = false, m_statusSet = false, m_pagesSet = false;
    int64_t m_pagesDone = 0, m_pagesTotal = 0;
    uint32_t m_barMode = 0, m_status = 0;
    uint64_t m_statusAfter = 0; // the lines that must be taken before the status
    int32_t m_barValue = 0;
    mutable std::mutex m_importantMutex;
    std::vector<StrStore> m_important;
    int64_t m_importantErrors = 0;
};
