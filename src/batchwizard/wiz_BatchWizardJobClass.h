#pragma once
// BatchWizardJob: one run of the batch checker.  A control thread (a QThread
// with its own event loop) builds the job's own target list from the window's
// list, expands folder targets, and feeds ready targets through a FIFO queue
// to N engine workers (the core count; one while user functions are loaded,
// so hooks keep one worker's order).  The window reaches the job only through
// KyBatchWizardWindow and the job's progress.
//
// Threads and locks: the control thread owns the passes; workers touch a
// target only between taking it from the queue and finishing its engine work.
// Every wait wakes on its condition and on stop, pause and resume (control
// word changes reach the job through controlChanged); periods only bound the
// periodic checks.  Lock order, as in wiz_BatchJobProgress.h: followed
// targets, master links, hook, ready queue, progress, important.  No job thread waits for
// the main thread.
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/BatchWizClass.h"
#include "base/strings/StringArrayStore.h"
#include "batchwizard/wiz_BatchJobProgress.h"
#include "batchwizard/wiz_BatchJobScript.h"
#include "batchwizard/wiz_BatchReport.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "batchwizard/wiz_BatchWizardWindow.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/LinkCheckJobInterface.h"

class BatchJobDownloads;
class Exception;

// Lives on the control thread while the workers run.  A worker asks it to
// nudge the wait for downloads by emitting the signal: Qt queues the call
// itself, so nothing the worker built crosses to the control thread.
class BatchJobControlContext : public QObject {
    Q_OBJECT
signals:
    void nudgeRequested();
};

class BatchWizardJob : public LinkCheckJobInterface {
    friend class BatchJobDownloads; // the URL downloads of the control thread
public:
    // --- runFlags ----------------------------------------------------------------------------
    static constexpr uint32_t RUN_ANOTHER_PASS = 0x2;
    static constexpr uint32_t RUN_MAIN_PHASE = 0x4;
    static constexpr uint32_t RUN_STOP_ENGINE_WORK = 0x8;
    static constexpr uint32_t RUN_QUEUE_EMPTY = 0x10;
    static constexpr uint32_t RUN_WORKER_PAUSED = 0x20;
    // --- stateFlags ----------------------------------------------------------------------------
    static constexpr uint32_t STATE_ALL_CI = 0x2;
    static constexpr uint32_t STATE_NONE_CI = 0x4;
    static constexpr uint32_t STATE_LINK_CHECK_STARTED = 0x40;
    // --- startFlags ----------------------------------------------------------------------------
    static constexpr uint32_t START_OPEN_DOCUMENTS = 0x1;
    // --- process_SingleTarget / go_Validate statuses ------------------------------------------
    static constexpr int GO_OK = 0;
    static constexpr int GO_NO_HANDLE = -1;
    static constexpr int GO_SETTING_FAILED = -2;
    static constexpr int GO_RUN_FAILED = -3;
    static constexpr int GO_NOT_BUILT = -6;
    static constexpr int GO_TOOL_FAILED = -7;
    static constexpr int GO_NO_NAME = -8;
    static constexpr int GO_NO_REQUEST = -9;
    static constexpr int GO_NO_DATA = -10;
    static constexpr int GO_BAD_ENCODING = -12;
    // go_Tool's out flags
    static constexpr unsigned TOOL_OUT_UNCHANGED = 0x1;
    // --- addTarget flags ------------------------------------------------------------------------
    static constexpr unsigned ADD_DUPLICATE_CHECK = 0x1;
    static constexpr unsigned ADD_PATH = 0x2;
    static constexpr unsigned ADD_ASK = 0x4;
    static constexpr unsigned ADD_FILE = 0x8;
    static constexpr unsigned ADD_FOLDER = 0x10;
    static constexpr unsigned ADD_URL = 0x20;
    static constexpr unsigned ADD_SUBFOLDERS = 0x40;
    static constexpr unsigned ADD_RETURN_TARGET = 0x80;
    static constexpr unsigned ADD_NO_ROW = 0x100;
    static constexpr unsigned ADD_FOLDER_DEFAULTS = 0x200;
    static constexpr unsigned ADD_TELL_EXISTS = 0x400;
    static constexpr unsigned ADD_DIALOG = 0x800;
    static constexpr unsigned ADD_ALWAYS = 0x1000;
    static constexpr int ADD_ADDED = 0, ADD_PRESENT = 1, ADD_DISCARDED = 2;
    static constexpr int ADD_NO_LIST = -1, ADD_NO_TEXT = -2, ADD_NO_TARGET = -3;
    // Engine workers get this stack: the engine's deepest recursion (markup
    // nesting is refused beyond its limit) fits with room to spare.
    static constexpr uint32_t kWorkerStack = 64u << 20;
    static constexpr int kPollMs = 250;
    // The ready queue's bounds: above kQueueHigh targets the control thread
    // rests between passes; the throttle rests it 1 s above kQueueSlow, 3 s
    // above kQueueSlower, and takes a break above kQueueBreak (until
    // kQueueResume) or above kQueueBytesHigh downloaded bytes.  Its rests end
    // early once the workers have brought the queue back to kQueueSlow.
    static constexpr int kQueueHigh = 20;
    static constexpr int64_t kQueueSlow = 100, kQueueSlower = 200, kQueueBreak = 300, kQueueResume = 275;
    static constexpr int64_t kQueueBytesHigh = 25000000;
    static constexpr int kThrottleStepMs = 500;

    // The window (or a headless host), the options as they are when the job
    // starts (copied), the list options (copied; null when none) and the
    // window's list (read on the control thread while the job initialises).
    BatchWizardJob(KyBatchWizardWindow *window, const BatchWizClass &options, const batchwizclass2 *listOptions,
                   BatchWizTargetArray *sourceTargets, unsigned startFlags = 0);
    ~BatchWizardJob() override;

    // --- what the link records and the link check ask of the job --------------------------
    // The list's link filters: the check-only strings (when any) must match
    // and no exclude string may.
    bool canLinkCheck(EditorLinkStore_Main *link) override;
    const BatchWizardAuthInfo *getAuthInfoForLink(const EditorLinkStore_Main *link) override;
    bool displayProgressLineVerbosity(int level) override { return m_progress.displayVerbosity(uint32_t(level)); }
    void progress_AddLine(int level, const char16_t *text, unsigned flags) override
    {
        m_progress.addLine(uint32_t(level), text, flags);
    }
    uint32_t batch2() const override { return m_listOptions ? uint32_t(m_listOptions->optionflags) : 0; }

    // The whole run, on the calling thread (the control thread).
    void run();
    // The results back to the window's list (the end of run(), or the
    // window's own thread after it when the window takesResultsBack()).
    void updateOriginalList();
    // The window changed the control word: waits re-check it.
    void controlChanged();
    bool isAborted() const { return (control().load() & KyBatchWizardWindow::CONTROL_STOP) != 0; }
    bool isPaused() const { return (control().load() & KyBatchWizardWindow::CONTROL_PAUSE) != 0; }

    // Workers: the core count, or 1 while user functions are loaded.
    static int workerCount(bool functionsActive);
    // At most n workers; one while user functions are loaded, whichever road
    // started the job (hooks run in the order the targets are processed).
    void setWorkerCount(int n) { m_workerCount = m_functionsActive ? 1 : n < 1 ? 1 : n; }
    int workers() const { return m_workerCount; }
    // The size the memory test asks to be free for the next target.
    int getMemTestSize() const;
    bool isLowMem() const;
    // Memory ran out: said once, and the engine work stops; the run goes on to its report.
    void MemoryLimitReached();
    // The engine workers' thread name (tests find them by it).
    static constexpr const char *kWorkerThreadName = "TBatchJobThreadForDLLWork";

    // --- targets ------------------------------------------------------------------------------
    // linkNoFollow: the address comes from a link marked no-follow.
    bool canAdd(const StrStore &address, const BatchWizTargetClass *target, bool linkNoFollow = false);
    bool canAdd(const BatchWizTargetClass &target);
    bool isTargetCI(const StrStore &address) const;
    void setString(int list, const char16_t *text);
    static intptr_t addTarget(BatchWizardJob *job, BatchWizTargetArray &list, const char16_t *text, unsigned flags,
                              KyBatchWizardWindow *window = nullptr, uint32_t flags40 = BatchWizClass::kDefaultFlags40);

    // --- credentials -----------------------------------------------------------------------------
    // Records the target's credentials for its folder (once per folder).
    void addUsernamePasswordPath(const BatchWizTargetClass &target);
    void addUsernamePasswordPath(const StrStore &user, const StrStore &password, const BatchWizTargetClass &target);
    // The credentials for a link: the first entry whose prefix has the link's
    // origin (scheme, host, port) and whose path begins the link's path.  A
    // prefix that is empty or does not parse matches nothing, so a password
    // goes only where its target lives.
    const BatchWizardAuthInfo *getAuthInfoForLink(const StrStore &link) const;

    // --- links to follow ------------------------------------------------------------------------
    // What the follow rules read of one link found in a target.
    struct FollowLink {
        StrStore type;            // "a href", "img src", ...
        StrStore localPath;       // for a "file:" link, its path; else empty
        StrStore decodedAbsolute; // the decoded absolute address
        StrStore absolute;        // the absolute address as written
        bool noFollow = false;    // rel="nofollow"
    };
    static constexpr unsigned FOLLOW_CHECK_MEDIA_TYPE = 0x1;
    // Whether a link of the target is followed (out: FOLLOW_CHECK_MEDIA_TYPE
    // when its media type decides once its response header arrives; opened:
    // the path or address the decision was made on, which the new target names).
    bool followDecision(const BatchWizTargetClass &from, const FollowLink &link, unsigned &outFlags,
                        StrStore *opened = nullptr);
    // Adds the followed links of a target to the followed list (worker
    // thread); -1 when it has none, 1 at the target limit, else 0.
    int addFLLinks(BatchWizTargetClass &from, const std::vector<FollowLink> &links);
    // Moves the followed targets into the run's list (control thread).
    void moveFollowedLinksToMainArray();
    // Any thread: followed targets wait, so the control thread's waits end
    // (its condition wait, and its wait for the downloads' events).
    void nudgeControlThread();
    uint64_t followedCount();

    // --- user functions (hooks) -----------------------------------------------------------------
    // Each hook runs only when user functions are loaded and define it; a
    // failing hook writes its error line and leaves the job's own answer.
    BatchJobScript &script() { return *m_script; }
    bool hookTargetCanAdd(const StrStore &address, bool admitted, bool noFollow);
    // The folder to expand; emptied when the hook answers anything but a text.
    void hookTargetExpandFolder(BatchWizTargetClass *folderTarget, StrStore &folder);
    bool hookLinkCanLinkCheck(EditorLinkStore_Main &link, bool admitted);
    void hookTargetProcessed(BatchWizTargetClass *t);
    // Before a request of a URL target: false sends no cookie; the hook may change it.
    bool hookCookieSending(BatchWizTargetClass *t, StrStore &cookie, const StrStore &url);
    // For a cookie a response sets: false drops it; the hook may change it.
    bool hookCookieReceived(BatchWizTargetClass *t, StrStore &cookie, StrStore &url);
    // `_JOB.linkcheck`: links are checked this run.
    bool linkCheckOn() const { return m_script->linkCheck(); }

    // --- link checking -----------------------------------------------------------------------
    // Starts (or restarts) the engine's link checker for the links handed
    // over so far; without force at most once a minute.  Any job thread: the
    // checker runs on the engine's own thread, so nothing waits for the
    // main thread.
    static constexpr int64_t kLinkCheckRestartMs = 60000;
    static constexpr int kLinkCheckWaitMs = 300, kLinkCheckPollMs = 600;
    void go_LinkCheckAux(bool force);
    // The link-check phase after the main phase (control thread): waits for
    // the checker, then pulls every link's result into the targets.
    void processArrayLinkCheck();
    // Distinct link records of the run (null before the first link).
    uint64_t masterLinkCount();

    BatchJobProgress &progress() { return m_progress; }
    // Why the job could not run or its report could not be written (the
    // first reason); empty when it could.  Set on the job's threads, read by
    // the window after the job thread has ended.
    const StrStore &failure() const { return m_failure; }
    void noteFailure(const StrStore &why)
    {
        if (m_failure.isEmpty()) m_failure = why;
    }
    const BatchWizTargetArray &targetList() const { return targets; }
    // The run's report; null for tools that write none, or while no report file is named.
    BatchReport *report() { return m_report.get(); }

    // --- open documents (START_OPEN_DOCUMENTS) --------------------------------------------
    // Takes the documents the job checks (GUI thread, before the run): each
    // one's name, address and engine input with its text as the editor holds it.
    void setOpenDocuments(const std::vector<fileinfoclass *> &documents);
    static BatchWizOpenDocument takeOpenDocument(fileinfoclass *document);
    uint64_t openDocumentCount() const { return m_openDocuments.size(); }

    // --- the run's copies and totals ------------------------------------------------------------
    int32_t jobType;
    uint32_t optionFlags;
    uint32_t optionFlags2;
    uint32_t startFlags;
    uint64_t targetLimit;
    int32_t sourceSpread;
    int32_t jobSubtypeIndex;
    std::atomic<uint32_t> runFlags{0};
    std::atomic<uint32_t> stateFlags{0};
    std::atomic<bool> morePasses{true};
    std::atomic<bool> limitReached{false};
    std::atomic<int32_t> processedCount{0};
    std::atomic<uint64_t> listedCount{0};     // the run's list size, for the window's progress bar
    std::atomic<uint64_t> followedWaiting{0}; // followed targets not yet in the list, for the same
    std::atomic<uint64_t> docCount{0};
    std::atomic<int64_t> errorTotal{0}, warningTotal{0}, docsWithErrors{0}, docsWithWarnings{0}, docsNoProblems{0};
    std::atomic<int64_t> badLinkTotal{0}, docsWithBadLinks{0};
    std::atomic<int64_t> hiddenWarningTotal{0};
    std::atomic<uint64_t> queueSerial{0}; // order in which targets were queued
    // Targets in the ready queue and the downloaded bytes they hold (changed
    // under the queue's mutex, read without it).
    std::atomic<int64_t> readyCount{0}, readyBytes{0};
    int64_t engineHandle = -1; // the job's own configuration; -1 when none
    int64_t configHandle = -1; // the configuration the engine runs with

private:
    std::atomic<uint32_t> &control() const { return m_window->jobControl; }
    // Waits up to ms or until woken (stop, pause, resume, queue change); true when woken early.
    bool waitMs(int ms);
    void wake();

    void initializePart1();
    void initializePart2();
    void expandDirectories();
    bool expandFolder(BatchWizTargetClass *folder, int64_t &added, int64_t &excluded);
    // False when the run has taken the local file already under another
    // spelling (compared by canonical path); control thread.
    bool takeLocalFileOnce(const StrStore &path);
    void mainStart();
    void readyForMainProcessing();
    // throttle: the control thread's own queueing, which the throttle may rest.
    void queueTarget(BatchWizTargetClass *target, bool throttle = false);
    BatchWizTargetClass *takeTarget();
    // Rests the control thread while the queue is long (control thread only).
    void slowDownControlThread();
    // Rests up to ms, handling the downloads' events, until enough() or the
    // engine work ends.  A worker that takes the queue down to wakeAt targets
    // ends the rest at once: the queue must not run dry while the control
    // thread sleeps out its slice.
    void restControlThread(int64_t ms, int64_t wakeAt, const std::function<bool()> &enough);
    bool engineWorkGoesOn();
    // A worker's pause: the first to pause tells how much waits in the queue.
    void pauseWorker();
    void setStopDLLProcessing();
    bool isIdle();
    void setTargetListLimitReached();
    // The control thread's pause, said once, until the window resumes or stops.
    void checkForPause();
    // Steps after the run's own work: they run also when that work failed.
    void endSteps();
    void reportJobException(const std::exception &e);
    void workerLoop();
    void workerTargets();
    void mainPhase();
    void initializeReport();
    void compileReport();
    // After the report: lines, the important-message summary, the engine's link-check flag.
    void process_Finalize();
    void finalLines();
    void process_InitializePart1_UserFunctions();
    void useEngineOptionsFile();
    void setReportHooks(BatchReport::Settings &settings);
    void openRequestedDocuments();
    // The documents' targets, in their order (control thread, initialisation).
    void takeOpenDocuments();
    // Each document's engine result goes back to it through the window (the end of a run).
    void TransferValResults();

    // Starts the URL downloads a pass needs and waits for them (control thread).
    void runDownloads();

    void process_SingleTarget(BatchWizTargetClass *t);
    // A framework exception in a step of go_Validate or processValResults is
    // told with the step's number (tellStepFault) and passed on to
    // process_SingleTarget; one in processValResults also marks the target failed.
    int go_Validate(BatchWizTargetClass *t);
    int validateSteps(BatchWizTargetClass *t, const char16_t *&step);
    int go_Tool(BatchWizTargetClass *t, int32_t engineJobType, unsigned *outFlags);
    void processValResults(BatchWizTargetClass *t);
    void readValResults(BatchWizTargetClass *t);
    void tellStepFault(const char16_t *code, const char16_t *function, const Exception &e);
    void collectPageVariables(BatchWizTargetClass *t);
    // The target's links from its engine result: built when links are
    // checked or followed, and followed links chosen.  True when the links
    // go on to the link checker (through the master store).
    bool processTargetLinks(BatchWizTargetClass *t);
    void mergeLinkArrayWithMaster(BatchWizTargetClass *t);
    // The report's copy of each target's checked links (after the link-check phase).
    void feedReportLinks();
    void releaseLinkRecords();

    KyBatchWizardWindow *m_window;
    BatchWizClass m_options;
    std::unique_ptr<batchwizclass2> m_listOptions;
    BatchWizTargetArray *m_sourceTargets;
    BatchJobProgress m_progress;
    std::unique_ptr<BatchJobScript> m_script;
    BatchWizTargetArray targets;
    int m_workerCount;
    bool m_functionsActive = false;
    // The program's option "send usernames and passwords when only domains
    // match": credentials apply to the whole site, not only the target's folder.
    bool m_siteWideCredentials = false;

    std::mutex m_queueMutex;
    struct Ready {
        BatchWizTargetClass *target;
        int64_t bytes; // its downloaded body
    };
    std::deque<Ready> m_ready; // FIFO
    int m_inFlight = 0;        // taken and not yet finished (under m_queueMutex)
    std::atomic<int> m_workersPaused{0};
    std::atomic<int64_t> m_restWakeAt{-1}; // the queue length that ends the control thread's rest; -1: none
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    uint64_t m_wakeSerial = 0;
    std::vector<std::unique_ptr<QThread>> m_workers;
    std::atomic<int> m_workersRunning{0};

    StringArrayStore excludeStrings, processOnlyStrings, excludeLinkStrings, checkOnlyLinkStrings;
    std::vector<StrStore> ciTargetStrings;
    std::mutex m_followedMutex; // first in the lock order
    // The run's distinct link records (owned), sorted by the link order; the
    // support's interning tables lock themselves.  Its lock comes after the
    // followed targets' and before the hook's: a link filter may run a hook.
    std::mutex m_linkMutex;
    EditorLinkStoreSupport *m_linkSupport = nullptr;
    std::unique_ptr<EditorLinkMainArray> m_masterLinks;
    // Records no master store holds whose texts the report reads (feedReportLinks).
    std::vector<std::unique_ptr<EditorLinkStore_Main>> m_reportLinkRecords;
    std::atomic<int64_t> m_linkCheckStartMs{0};
    BatchWizTargetArray m_followed;
    // Made before the workers start and dropped after they end.
    std::unique_ptr<BatchJobControlContext> m_controlContext;
    std::atomic<uint64_t> mediaTypeRefusedCount{0};
    // Written while the job initialises (control thread), read after.
    std::vector<std::unique_ptr<BatchWizardAuthInfo>> authEntries;
    int64_t m_startMs = 0;
    std::unique_ptr<BatchReport> m_report;
    StrStore m_failure;
    std::unique_ptr<BatchJobDownloads> m_downloads; // made and used on the control thread
    // Taken on the GUI thread before the run; the targets take them over.
    std::vector<BatchWizOpenDocument> m_openDocuments;
    // The canonical paths of the local files the run has taken.
    std::unordered_set<std::u16string> m_localFiles;
};

// The control thread: runs the job, then lets the window know (finished()).
// The job lives until the thread object is deleted, after the window has let
// go of it.
class BatchJobThread : public QThread {
public:
    explicit BatchJobThread(std::unique_ptr<BatchWizardJob> job) : m_job(std::move(job)) {}
    ~BatchJobThread() override { settle(); }
    BatchWizardJob *job() const { return m_job.get(); }
    // Waits for the run to end; what it left is then seen whole by the caller
    // (the run holds a lock that this takes: QThread::wait alone orders
    // nothing for the race checker).
    void settle()
    {
        wait();
        const std::lock_guard<std::mutex> lock(m_running);
    }

protected:
    void run() override;

private:
    std::unique_ptr<BatchWizardJob> m_job;
    std::mutex m_running;
};
