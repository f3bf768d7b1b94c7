#pragma once
// What a running batch job needs of the batch window, as one interface: the
// window implements it, and KyHeadlessBatchHost implements it without widgets,
// writing the job's lines to a sink, so a job also runs with no display (tests,
// benchmarks, list runs under a QCoreApplication).
//
// The rule that keeps a job from deadlocking with the window: no job thread
// ever waits for the main thread.  Every call below that a job thread makes
// returns at once (a notice the window handles later on its own thread); the
// window takes the lines and requests from the job when it gets to them.  The
// main thread never blocks on a job thread either: it only try-locks or reads
// atomics.
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/strings/StrStore.h"

class BatchJobProgress;
class BatchWizTargetClass;
class fileinfoclass;

class KyBatchWizardWindow {
public:
    // --- control word bits (the window sets them, the job reads them) ---------------
    static constexpr uint32_t CONTROL_STOP = 0x1;
    static constexpr uint32_t CONTROL_FAILED = 0x2; // with STOP: no report
    static constexpr uint32_t CONTROL_REBUILD_VIEW = 0x4;
    static constexpr uint32_t CONTROL_PAUSE = 0x8;
    static constexpr uint32_t CONTROL_LINK_CHECK = 0x10;

    virtual ~KyBatchWizardWindow() = default;

    // Lines are waiting in the job's progress (scroll: a line asked to be
    // shown at once).  Any thread; must return at once.
    virtual void progressWaiting(BatchJobProgress *progress, bool scroll) = 0;
    // A bar or status request changed; the latest values wait in the job's
    // progress.  Any thread; must return at once.
    virtual void requestsWaiting(BatchJobProgress *progress) = 0;
    // Hands an open document's result back (posted: a document that closed in
    // the meantime frees the handle instead).
    virtual void TransferValResults_SyncMe(fileinfoclass *document, int64_t resultHandle) = 0;
    // The target dialog (main thread only: the window's own adding of targets).
    virtual int WizardPopupShow(BatchWizTargetClass *target, int mode) = 0;
    // Sizes the list view's columns (main thread only).
    virtual void WizardPopupAutoSizeClickAux(int flags) = 0;
    // The target the user tried to add is in the list already (main thread only).
    virtual void tellTargetExists(const StrStore &target) { (void)target; }
    // A target's row changed (posted).
    virtual void refreshRow(BatchWizTargetClass *target, unsigned flags) = 0;
    // A job thread ended on an error no target explains: the window shows it
    // in an error box (posted).  Any thread; must return at once.
    virtual void showJobException(const StrStore &caption, const StrStore &text)
    {
        (void)caption;
        (void)text;
    }
    // True when the window takes the run's results back into its list itself,
    // on its own thread once the job thread has ended (its list is on screen);
    // otherwise the job does it at its end.
    virtual bool takesResultsBack() const { return false; }

    // The control word; the window clears it before a job thread starts.
    std::atomic<uint32_t> jobControl{0};
    // The window's run flag (0x1: a job is being processed).
    static constexpr uint32_t RUN_PROCESSING = 0x1;
    std::atomic<uint32_t> runFlags{0};
};

// A window without a display: progress lines go to a sink as they arrive
// (on the thread that notices them), requests and rows are remembered.
class KyHeadlessBatchHost : public KyBatchWizardWindow {
public:
    struct Line {
        StrStore text;
        uint32_t type = 1;
        uint32_t flags = 0;
        int64_t msecsSinceEpoch = 0;
    };
    using Sink = std::function<void(const Line &)>;
    explicit KyHeadlessBatchHost(Sink sink = {}) : m_sink(std::move(sink)) {}

    void progressWaiting(BatchJobProgress *progress, bool scroll) override;
    void requestsWaiting(BatchJobProgress *progress) override;
    void TransferValResults_SyncMe(fileinfoclass *document, int64_t resultHandle) override;
    int WizardPopupShow(BatchWizTargetClass *, int) override { return 0; }
    void WizardPopupAutoSizeClickAux(int) override {}
    void refreshRow(BatchWizTargetClass *, unsigned) override {}

    // Takes what is still waiting (the end of a run).
    void drain(BatchJobProgress *progress);
    // The last bar request (mode, value) and status code seen; -1 when none.
    int64_t lastBarMode = -1, lastBarValue = -1, lastStatus = -1;

private:
    Sink m_sink;
    std::mutex m_sinkMutex; // one drain at a time keeps the lines in order
};
