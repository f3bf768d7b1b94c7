// Progress lines of a batch job, and the headless window.
#include "batchwizard/wiz_BatchJobProgress.h"

#include <QDateTime>

#include <algorithm>
#include <iterator>
#include <utility>

#include "app/engine/KyEngineCalls.h"
#include "platform/KyCrt.h"

// Collects the text lines and the bar, status and page requests of a job's threads until a window
// takes them. A line passes the verbosity filter, enters the cache under one mutex, and, if marked
// important or an error, is also copied to a second list that the closing summary repeats.
// Requests sit in overwritable slots under another mutex; a status also records how many lines
// must be taken before it may be handed out. The window is called only after these locks are
// released, because it may take lines or requests back on the same thread, as the headless host at
// the end does.
BatchJobProgress::BatchJobProgress(KyBatchWizardWindow *window, uint32_t flags40, uint32_t flags2)
    : m_window(window), m_flags40(flags40), m_flags2(flags2)
{
    // Started here because addLine reads elapsed() on its first line, and a QElapsedTimer that was
    // never started gives no defined value.
    m_sinceNotice.start();
}

// The two flag words act independently: flags2 with 0x1000 and flags40 without 0x200 leaves just
// TYPE_ALWAYS. An unknown type, such as 0 or 4, is not shown.
bool BatchJobProgress::displayVerbosity(uint32_t type) const
{
    if (type == TYPE_ALWAYS) return true;
    if (type == TYPE_MODERATE) return !(m_flags2 & 0x1000);
    if (type == TYPE_VERBOSE) return (m_flags40 & 0x200) != 0;
    return false;
}

void BatchJobProgress::addLine(uint32_t type, const char16_t *text, uint32_t flags)
{
    if (!text && !(flags & LINE_ABORT)) return;
    if (flags & LINE_ABORT) {
        // The atomic exchange lets one thread through, so the abort line appears once however many
        // threads report the stop.
        if (m_abortWritten.exchange(true)) return;
        text = kAbortLine;
        type = TYPE_ALWAYS;
        // Replaces the caller's flags, so a hidden or unimportant mark cannot suppress the abort
        // line, and it counts as an important error.
        flags = LINE_ERROR;
    }
    // A line filtered out here also stays off the important list, even when it carries LINE_ERROR.
    if ((flags & LINE_HIDDEN) || !displayVerbosity(type)) return;
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    bool notice = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A percent line overwrites its predecessor only while that one is still the newest in the
        // cache; once the window has taken it, the new line is simply appended. The pop and the
        // push leave the size as it was, so a status waiting for a given line total still comes
        // due.
        if ((flags & LINE_REPLACE_PERCENT) && !m_cache.empty()) {
            const Line &last = m_cache.back();
            if ((last.flags & LINE_REPLACE_PERCENT) &&
                KyStuff::getStringStartIndexNoCase(last.text.c_str(), u"% complete") >= 0)
                m_cache.pop_back();
        }
        m_cache.push_back({StrStore(text), type, flags, now});
        if (m_cache.size() > kMaxCachedLines) {
            m_cache.pop_front();
            ++m_leftOut;
            m_taken.fetch_add(1, std::memory_order_acq_rel); // a status after it need not wait for it
        }
        m_count.store(int(m_cache.size()), std::memory_order_release);
        // From the 30th cached line on, each further line gives a notice until the window takes
        // some. The timer is shared by the writing threads and is therefore touched only under
        // m_mutex.
        if ((flags & LINE_FLUSH) || int(m_cache.size()) >= kFlushAt || m_sinceNotice.elapsed() >= kNoticeIntervalMs) {
            notice = true;
            m_sinceNotice.restart();
        }
    }
    if ((flags & (LINE_IMPORTANT | LINE_ERROR)) && !(flags & LINE_NOT_IMPORTANT)) {
        std::lock_guard<std::mutex> lock(m_importantMutex);
        m_important.emplace_back(text);
        if (flags & LINE_ERROR) ++m_importantErrors;
    }
    // Told after the lock is released: the window may take the lines at once.
    if (notice && m_window) m_window->progressWaiting(this, (flags & LINE_FLUSH) != 0);
}

// m_taken grows under the same lock that empties the cache, so requestStatus, which adds the two
// under that lock, cannot count a line twice or miss one.
std::vector<BatchJobProgress::Line> BatchJobProgress::takeLines(uint64_t *leftOut)
{
    std::vector<Line> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (leftOut) *leftOut = std::exchange(m_leftOut, 0);
    out.assign(std::make_move_iterator(m_cache.begin()), std::make_move_iterator(m_cache.end()));
    m_taken.fetch_add(out.size(), std::memory_order_acq_rel);
    m_cache.clear();
    m_count.store(0, std::memory_order_release);
    return out;
}

bool BatchJobProgress::tryTakeLines(std::vector<Line> &out, size_t max, uint64_t *leftOut)
{
    out.clear();
    if (leftOut) *leftOut = 0;
    std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
    // When the lock is busy the left-out count is not consumed; it stays in m_leftOut for the next
    // successful take.
    if (!lock.owns_lock()) return false;
    if (leftOut) *leftOut = std::exchange(m_leftOut, 0);
    // Clipped to the cache size, so the default SIZE_MAX means all lines; what remains keeps its
    // order for the next call.
    const auto end = m_cache.begin() + std::ptrdiff_t(std::min(max, m_cache.size()));
    out.assign(std::make_move_iterator(m_cache.begin()), std::make_move_iterator(end));
    m_taken.fetch_add(out.size(), std::memory_order_acq_rel);
    m_cache.erase(m_cache.begin(), end);
    m_count.store(int(m_cache.size()), std::memory_order_release);
    return true;
}

void BatchJobProgress::requestBar(uint32_t mode, int32_t value)
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_barSet = true;
        m_barMode = mode;
        m_barValue = value;
    }
    if (m_window) m_window->requestsWaiting(this);
}

void BatchJobProgress::requestStatus(uint32_t code)
{
    uint64_t after = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The running number of the newest cached line: with 40 lines taken and 3 cached the
        // status waits until m_taken reaches 43. The cache lock is released before the request
        // lock is taken, so the two are never nested here.
        after = m_taken.load(std::memory_order_acquire) + m_cache.size();
    }
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_statusSet = true;
        m_status = code;
        m_statusAfter = after;
    }
    if (m_window) m_window->requestsWaiting(this);
}

void BatchJobProgress::requestReportPages(int64_t done, int64_t total)
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_pagesSet = true;
        m_pagesDone = done;
        m_pagesTotal = total;
    }
    if (m_window) m_window->requestsWaiting(this);
}

// Leaves done and total untouched when no request is pending.
bool BatchJobProgress::takeReportPages(int64_t &done, int64_t &total)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (!m_pagesSet) return false;
    m_pagesSet = false;
    done = m_pagesDone;
    total = m_pagesTotal;
    return true;
}

bool BatchJobProgress::takeBar(uint32_t &mode, int32_t &value)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    if (!m_barSet) return false;
    m_barSet = false;
    mode = m_barMode;
    value = m_barValue;
    return true;
}

bool BatchJobProgress::takeStatus(uint32_t &code)
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    // A status that is not yet due keeps its slot, so the caller can ask again after taking more
    // lines.
    if (!m_statusSet || m_taken.load(std::memory_order_acquire) < m_statusAfter) return false;
    m_statusSet = false;
    code = m_status;
    return true;
}

std::vector<StrStore> BatchJobProgress::importantLines() const
{
    std::lock_guard<std::mutex> lock(m_importantMutex);
    return m_important;
}

int64_t BatchJobProgress::importantErrorCount() const
{
    std::lock_guard<std::mutex> lock(m_importantMutex);
    return m_importantErrors;
}

void BatchJobProgress::outputImportantMessages()
{
    // Works on a copy, so the important list is not locked while the summary is written line by
    // line through addLine.
    const std::vector<StrStore> lines = importantLines();
    const int64_t errors = importantErrorCount();
    const uint64_t n = lines.size();
    // Written as not important: the summary must not add to what it repeats.
    constexpr uint32_t plain = LINE_PLAIN | LINE_NOT_IMPORTANT;
    addLine(TYPE_ALWAYS, u"-----------", plain);
    if (n == 0) {
        addLine(TYPE_ALWAYS, u"No important messages or errors were generated for this job.", plain);
    } else {
        StrStore line(u"Error messages: ");
        line << uint64_t(errors) << u" (out of " << n << (n == 1 ? u" important message)" : u" important messages)");
        // With 5 important lines of which 2 are errors this reads "Error messages: 2 (out of 5
        // important messages)" and is marked as an error; with no errors it is an ordinary line.
        addLine(TYPE_ALWAYS, line, errors > 0 ? LINE_ERROR | LINE_NOT_IMPORTANT : LINE_NOT_IMPORTANT);
        if (n == 1) {
            addLine(TYPE_ALWAYS, u"The following is a repeat of the 1 important message (or error) that was generated:",
                    plain);
        } else {
            line = u"The following is a repeat of the ";
            line << n << u" important messages and errors that were generated:";
            addLine(TYPE_ALWAYS, line, plain);
        }
        for (uint64_t i = 0; i < n; ++i) {
            line.reset();
            line << (i + 1) << u": " << lines[i];
            addLine(TYPE_ALWAYS, line, plain);
        }
        if (n == 1) {
            addLine(TYPE_ALWAYS, u"The above is a repeat of the 1 important message (or error) that was generated.",
                    plain);
        } else {
            line = u"The above is a repeat of ";
            line << n << u" important messages and errors that were generated.";
            addLine(TYPE_ALWAYS, line, plain);
        }
    }
    addLine(TYPE_ALWAYS, u"-----------", plain);
}

// ---- headless window ----------------------------------------------------------------------

void KyHeadlessBatchHost::progressWaiting(BatchJobProgress *progress, bool) { drain(progress); }

void KyHeadlessBatchHost::drain(BatchJobProgress *progress)
{
    // Held while the sink runs, so batches drained by several job threads reach it whole and in
    // cache order. The sink must not write progress lines itself: a notice from that would come
    // back here and wait for this same mutex.
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    // Lines are taken even without a sink; otherwise the cache would fill and waiting statuses
    // would never come due.
    for (const Line &line : progress->takeLines())
        if (m_sink) m_sink(line);
}

void KyHeadlessBatchHost::requestsWaiting(BatchJobProgress *progress)
{
    drain(progress); // a status follows the lines written before it
    uint32_t mode = 0, code = 0;
    int32_t value = 0;
    if (progress->takeBar(mode, value)) {
        lastBarMode = mode;
        lastBarValue = value;
    }
    if (progress->takeStatus(code)) lastStatus = code;
}

void KyHeadlessBatchHost::TransferValResults_SyncMe(fileinfoclass *, int64_t resultHandle)
{
    // No documents here: the handle is freed.
    if (resultHandle >= 0) KyEngineCalls::freeAndResetHandle(resultHandle, 0);
}
