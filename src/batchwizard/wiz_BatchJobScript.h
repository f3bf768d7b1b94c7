#pragma once
// BatchJobScript: a batch job's user functions and its job variables.  The
// job owns one; it loads the list's function files into its interpreter,
// calls the hooks (functions of fixed names) at fixed points of the run and
// keeps the `_JOB` variables that the job and the functions share.  It is the
// interpreter's host: the functions reach the job's current target, its
// progress lines and its stop request through it.
//
// Threads: hooks are called from the control thread and the engine workers.
// One mutex (the hook lock, second in the job's lock order) serialises every
// hook call and every access to the interpreter's variables; a caller that
// sets a hook's inputs and reads its answers holds it across the three steps.
// A hook's host calls arrive on the thread running it, under that lock.
#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "app/engine/KyScriptEngineAccess.h"
#include "base/strings/ErrorStore2.h"
#include "base/strings/StrStore.h"
#include "base/values/VariableStore.h"
#include "batchwizard/wiz_BatchJobProgress.h"
#include "script/InterpreterW.h"

class BatchWizTargetClass;

class BatchJobScript final : public ScriptHost {
public:
    // The hooks whose function position is looked up once per run.
    enum CachedHook : int {
        HOOK_COOKIE_RECEIVED,
        HOOK_COOKIE_SENDING,
        HOOK_LINK_REPORT_ADDING,
        HOOK_TARGET_CAN_ADD,
        HOOK_LINK_CAN_LINK_CHECK,
        HOOK_TARGET_EXPAND_FOLDER,
        HOOK_TARGET_PROCESSED,
        HOOK_REPORT_PREPARE,
        CACHED_HOOK_COUNT
    };
    static constexpr int64_t kNotLookedUp = -2;
    static constexpr int64_t kAbsent = -1;
    // call flags
    static constexpr unsigned CALL_KEEP_TARGET = 0x1; // the current target stays as it is
    static constexpr unsigned CALL_ANNOUNCE = 0x10;   // "Executing user function ..." at maximum verbosity
    // A hook that begins after the stop request (the end steps still call
    // theirs) runs this long before the stop reaches it too.
    static constexpr int64_t kEndHookGraceMs = 2000;

    // aborted: the job's stop request.
    BatchJobScript(BatchJobProgress &progress, std::function<bool()> aborted, int64_t configHandle);
    ~BatchJobScript() override;
    BatchJobScript(const BatchJobScript &) = delete;
    BatchJobScript &operator=(const BatchJobScript &) = delete;

    // Loads the ";"-separated function files; on success hooks are called
    // from then on.  False with the reason in error.
    bool load(const StrStore &files, ErrorStore2 &error);
    bool active() const { return m_active.load(); }
    void deactivate() { m_active = false; }
    // The job's own engine configuration replaces the program's.
    void useConfiguration(int64_t handle);
    std::mutex &mutex() { return m_mutex; }

    // One hook call by name (start -1: the interpreter finds the function);
    // false when functions are not active or the call failed (its error line
    // is written).  call() takes the lock; callLocked() expects it held.
    bool call(const char16_t *name, int64_t start, BatchWizTargetClass *target, unsigned flags);
    bool callLocked(const char16_t *name, int64_t start, BatchWizTargetClass *target, unsigned flags);
    // The cached position of a hook's function (kAbsent when there is none);
    // the lock is held.
    int64_t cachedIndex(CachedHook hook, const char16_t *name);
    // The current position of a function, looked up now; the lock is held.
    int64_t functionIndex(const char16_t *name);
    void printError_InUserFunction(const char16_t *name, const ErrorStore2 *error);

    // --- hook variables (globals of the interpreter); the lock is held ----------------------------
    void setVar(const char16_t *name, const StrStore &text);
    void setVar(const char16_t *name, int32_t value);
    void undefineVar(const char16_t *name);
    // null when the variable does not exist
    VariableStore *var(const char16_t *name);
    // The answer rule of every hook: missing (or undefined) gives the
    // default; a string reads as a base-10 integer, a double truncates, an
    // int is itself, any other kind is 0.
    int32_t answerInt(const char16_t *name, int32_t missing);
    // A value's text: a string as it is, a number in its text form, else empty.
    static void textOf(const VariableStore &v, StrStore &out);
    // The text of a string variable; false when it is missing or not a string.
    bool answerString(const char16_t *name, StrStore &out);

    // --- job variables: keys under `_JOB`; each takes the lock -------------------------------------
    using Path = std::initializer_list<const char16_t *>;
    void setJobVar(Path path, const StrStore &text);
    void setJobVar(Path path, int32_t value);
    // The member's text (a string as it is, any other kind through its
    // string form); false when a step is not an array or a key is absent.
    bool getJobVar(Path path, StrStore &out);
    bool isJobVarDefined(Path path);
    // The member read by the answer rule (0 when missing).
    int32_t getJobVarInt(Path path);
    // The truth rule of the job's switches: a string read as a decimal
    // integer, a double truncated, an int; anything else is false.
    bool jobVarTruth(Path path);
    // `_JOB.openineditor`: its non-empty string members in order, and the member count.
    std::vector<StrStore> openInEditorFiles(uint64_t &members);
    // A member under `_JOB` for a caller that holds the lock; null when a
    // step is missing (create: every step is made).
    VariableStore *jobMember(Path path, bool create);
    // `_JOB.linkcheck`'s truth as of the last hook or job change, for any thread.
    bool linkCheck() const { return m_linkCheck.load(); }

    // The engine result handle of the most recent target run (-1 before the
    // first); set with the lock held, by the hook call that reads it.
    void setLastResultHandle(int64_t handle) { m_lastResult = handle; }
    // The result is being freed: it is no longer the last one (takes the lock).
    void forgetResultHandle(int64_t handle)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        int64_t h = handle;
        m_lastResult.compare_exchange_strong(h, -1);
    }

    // --- ScriptHost ------------------------------------------------------------------------------
    bool getCurrentTarget(StrStore &out, bool withRedirect) override;
    bool displayProgressLineVerbosity(int type) override;
    void progress_AddLine(int type, const KyStuff::StringBase &text, unsigned flags) override;
    bool isStopRequested() override;
    int64_t currentTargetResultHandle() override;
    int64_t currentTargetJobHandle() override;
    int64_t lastResultHandle() override { return m_lastResult.load(); }

private:
    void refreshLinkCheck();

    BatchJobProgress &m_progress;
    std::function<bool()> m_aborted;
    KyScriptEngineAccess m_engine;
    InterpreterW m_interp;
    std::mutex m_mutex;
    std::atomic<bool> m_active{false};
    std::atomic<int64_t> m_lastResult{-1};
    std::atomic<bool> m_linkCheck{false};
    int64_t m_index[CACHED_HOOK_COUNT];
    ErrorStore2 m_lastError;
    VariableStore m_hookResult;
    BatchWizTargetClass *m_currentTarget = nullptr;
    // Of the running call (the thread holding the lock).
    bool m_stoppedAtStart = false;
    QElapsedTimer m_callTimer;
};
