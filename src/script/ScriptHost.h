#pragma once
// What the script interpreter needs from the job that owns it (the host) and
// from the validation engine.  Both are abstract here: the job and the engine
// bridge implement them above this layer, tests with fakes.
//
// Threading: host calls arrive in the middle of a hook run, on the thread that
// runs the hook, while the job holds its hook lock.  A host must therefore not
// wait inside these calls for another thread that may itself be waiting for
// the hook lock (for example a blocking hand-over to the window's thread).
#include <cstdint>

#include "base/strings/StrStore.h"

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // The current target's full address, with or without its redirect; false
    // when the job has no current target.
    virtual bool getCurrentTarget(StrStore &out, bool withRedirect) = 0;
    // Whether progress lines of a type are shown at the job's verbosity.
    virtual bool displayProgressLineVerbosity(int type) = 0;
    virtual void progress_AddLine(int type, const KyStuff::StringBase &text, unsigned flags) = 0;
    // Polled at loop iterations, calls and waits; must be cheap and safe to
    // call from the thread running the script while another thread requests
    // the stop.
    virtual bool isStopRequested() = 0;
    // The engine handles of the current target's last run (negative when
    // there is no current target or it has not run) and the job's result
    // handle of its most recent run (negative before the first).
    virtual int64_t currentTargetResultHandle() = 0;
    virtual int64_t currentTargetJobHandle() = 0;
    virtual int64_t lastResultHandle() = 0;
};

// A named engine variable's value as the engine gives it.
struct ScriptEngineVar {
    static constexpr int32_t KindText = 2;
    static constexpr int32_t KindInteger = 3;
    static constexpr int32_t KindFloat = 4;
    int32_t kind = 0;               // any other kind: no value
    const char16_t *text = nullptr; // owned by the engine; read at once
    int32_t intValue = 0;
    float floatValue = 0.0f;
};

class ScriptEngineAccess {
public:
    virtual ~ScriptEngineAccess() = default;

    // The engine's flag word or bit of a configuration (mask 0: the whole word).
    virtual int32_t getFlag(int64_t handle, int32_t id, uint32_t mask) = 0;
    // out arrives cleared (kind 0) and stays so when the engine writes nothing.
    virtual void getEngineVar(int64_t resultHandle, const char16_t *name, ScriptEngineVar &out) = 0;
    // A result count; negative on failure.
    virtual int64_t getIntegerEZ(int64_t handle, int32_t id) = 0;
    // A text of a job, or null; the caller copies it at once.
    virtual const char16_t *getStringW(int64_t handle, int32_t id) = 0;
    virtual int32_t setCookie(const char16_t *cookie, const char16_t *url) = 0;
    virtual int32_t setFlag2(int32_t id, uint32_t mask, int32_t set) = 0;
    virtual int32_t setInteger3(int32_t id, int64_t value) = 0;
    // out arrives as 0.
    virtual int32_t getInteger5W(int32_t id, const char16_t *url, int64_t &out) = 0;
};
