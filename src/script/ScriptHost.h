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
};

class ScriptEngineAccess {
public:
    virtual ~ScriptEngineAccess() = default;

    // The engine's flag word or bit of a configuration (mask 0: the whole word).
    virtual int32_t getFlag(int64_t handle, int32_t id, uint32_t mask) = 0;
};
