/*
 * Turns a piece of script into plain strings and numbers that a test can compare. interpreterFor
 * tokenizes the text into a new interpreter, runFunction calls one function in it and copies the
 * outcome into a RunOutcome, and var() passes a variable left behind to show(). runBody chains the
 * first two for a bare list of statements and keeps its interpreter, so that the variables can
 * still be read. The fakes answer from public fields that a test fills in before the run, and they
 * note what they were asked.
 */
#pragma once
// Helpers of the script tests: a fake host, loading a program from text and
// running a function, and a readable form of values.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/strings/ErrorStore2.h"
#include "base/strings/KyException.h"
#include "base/values/VariableStore.h"
#include "script/InterpreterW.h"

// stop and polls are atomic and the recorded lines have a mutex, so these may be used while a
// script runs on another thread. The other fields are plain and need to be set before such a run
// starts.
class FakeHost : public ScriptHost {
public:
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    std::u16string target;
    bool hasTarget = false;
    bool verbose = true;
    std::mutex linesMutex;
    std::vector<std::u16string> lines;
    std::vector<std::pair<int, unsigned>> lineKinds; // type and flags of each line
    // Called after the mutex is released, so the callback may lock linesMutex and read the lines.
    std::function<void()> onProgress;
    int64_t resultHandle = -1;
    int64_t jobHandle = -1;
    int64_t lastResult = -1;

    bool getCurrentTarget(StrStore &out, bool withRedirect) override
    {
        // Leaves the out text untouched; the false result alone tells the caller that there is no
        // target.
        if (!hasTarget) return false;
        out = target.c_str();
        if (withRedirect) out << u"/redirected";
        return true;
    }
    bool displayProgressLineVerbosity(int) override { return verbose; }
    void progress_AddLine(int type, const KyStuff::StringBase &text, unsigned flags) override
    {
        {
            // Both vectors grow under one lock, so lines[i] and lineKinds[i] describe the same
            // line.
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.emplace_back(text.c_str(), text.length());
            lineKinds.emplace_back(type, flags);
        }
        if (onProgress) onProgress();
    }
    bool isStopRequested() override
    {
        polls.fetch_add(1, std::memory_order_relaxed);
        // Relaxed order is enough, as the flag publishes no other data.
        return stop.load(std::memory_order_relaxed);
    }
    int64_t currentTargetResultHandle() override { return resultHandle; }
    int64_t currentTargetJobHandle() override { return jobHandle; }
    int64_t lastResultHandle() override { return lastResult; }
};

class FakeEngine : public ScriptEngineAccess {
public:
    int32_t word = 0;
    int64_t askedHandle = -1;
    int32_t askedId = 0;
    // What the fake answers, and what it was asked.
    std::map<int32_t, int64_t> counts; // getIntegerEZ by id
    std::u16string documentName;       // getStringW 8000
    bool hasDocumentName = false;
    std::map<std::u16string, ScriptEngineVar> engineVars;
    std::u16string engineVarText; // text of a kind-2 variable
    int64_t engineVarHandle = -2;
    // With 2, the first two calls return -1 and the third returns 0. The count goes on below zero,
    // which still means success.
    int refusals = 0; // setInteger3 fails this many times first
    std::vector<std::string> calls;

    // Returns the whole word whatever id or mask is given; picking out bits is left to the caller.
    int32_t getFlag(int64_t handle, int32_t id, uint32_t) override
    {
        askedHandle = handle;
        askedId = id;
        return word;
    }
    void getEngineVar(int64_t handle, const char16_t *name, ScriptEngineVar &out) override
    {
        engineVarHandle = handle;
        // Notes the kind that came in, before the stored variable overwrites it.
        calls.push_back("getEngineVar kind " + std::to_string(out.kind));
        const auto it = engineVars.find(name);
        // An unknown name leaves the caller's variable as it came.
        if (it == engineVars.end()) return;
        out = it->second;
        if (out.kind == ScriptEngineVar::KindText) out.text = engineVarText.c_str();
    }
    int64_t getIntegerEZ(int64_t handle, int32_t id) override
    {
        calls.push_back("getIntegerEZ " + std::to_string(handle) + " " + std::to_string(id));
        const auto it = counts.find(id);
        return it == counts.end() ? -1 : it->second;
    }
    const char16_t *getStringW(int64_t handle, int32_t id) override
    {
        calls.push_back("getStringW " + std::to_string(handle) + " " + std::to_string(id));
        // The pointer belongs to documentName and is valid only until that string changes.
        return hasDocumentName ? documentName.c_str() : nullptr;
    }
    int32_t setCookie(const char16_t *cookie, const char16_t *url) override
    {
        // Records whether a cookie text was given, not the text itself.
        calls.push_back(std::string("setCookie ") + (cookie ? "text" : "null") + " " + utf8Of(url));
        return 0;
    }
    int32_t setFlag2(int32_t id, uint32_t mask, int32_t set) override
    {
        calls.push_back("setFlag2 " + std::to_string(id) + " " + std::to_string(mask) + " " + std::to_string(set));
        return 0;
    }
    int32_t setInteger3(int32_t id, int64_t value) override
    {
        calls.push_back("setInteger3 " + std::to_string(id) + " " + std::to_string(value));
        return refusals-- > 0 ? -1 : 0;
    }
    bool lookupThrows = false; // getInteger5W raises a framework exception
    int64_t lookupGiven = -1;  // the out value getInteger5W found: it writes none
    int32_t getInteger5W(int32_t, const char16_t *, int64_t &out) override
    {
        // Taken before the throw, so the incoming value is known on both ways out.
        lookupGiven = out;
        if (lookupThrows) throw Exception(u"lookup failed");
        return -1;
    }

private:
    // Accepts null and gives an empty string for it.
    static std::string utf8Of(const char16_t *s)
    {
        std::string out;
        for (; s && *s; ++s)
            out += *s < 0x80 ? char(*s) : '?';
        return out;
    }
};

inline std::u16string u16(const KyStuff::StringBase &s) { return std::u16string(s.c_str(), s.length()); }

inline std::string utf8(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// "i:5", "f:2.5", "s:text", "u" (undefined), "a:[...]", "fn".
inline std::string show(const VariableStore &v)
{
    switch (v.dataType) {
    case VariableStore::DATATYPE_UNDEFINED: return "u";
    case VariableStore::DATATYPE_INT: return "i:" + std::to_string(v.getInt());
    case VariableStore::DATATYPE_FLOAT: {
        char buf[64];
        // %g keeps six significant digits and drops trailing zeros: 3.0 shows as "f:3".
        std::snprintf(buf, sizeof buf, "f:%g", v.getFloat());
        return buf;
    }
    case VariableStore::DATATYPE_STRING: return "s:" + (v.text ? utf8(u16(*v.text)) : std::string());
    case VariableStore::DATATYPE_ARRAY: {
        std::string out = "a:[";
        for (uint64_t i = 0; i < v.arrayLength(); ++i) {
            if (i) out += ",";
            const VariableStore *m = v.getVarAtIndex(i);
            // "-" marks a position without a stored member; a stored but undefined one shows as
            // "u".
            out += m ? show(*m) : "-";
        }
        return out + "]";
    }
    case VariableStore::DATATYPE_FUNCTION: return "fn";
    default: return "kind:" + std::to_string(v.dataType);
    }
}

// An interpreter with a program tokenized from text (no files, so errors carry no file place).
inline std::unique_ptr<InterpreterW> interpreterFor(const std::u16string &text, ScriptHost *host = nullptr)
{
    auto in = std::make_unique<InterpreterW>();
    in->host = host;
    in->program = std::make_unique<KyProgramStore>();
    // A tokenizing error is not reported here. It stays with the program, where a test can ask
    // isError().
    in->program->tokenize(StrStore(text.c_str()), KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
    return in;
}

struct RunOutcome {
    int status = 0;
    int32_t error = 0;
    std::u16string errorText;
    VariableStore result;
};

// Variables stay in the interpreter between calls, so a second run starts from what the first one
// left.
inline RunOutcome runFunction(InterpreterW &in, const char16_t *name, unsigned flags = 0x03)
{
    RunOutcome out;
    ErrorStore2 errors;
    out.status = in.processUserFunctionRP(out.result, &errors, StrStore(name), -1, flags);
    out.error = errors.number;
    if (errors.text) out.errorText = u16(*errors.text);
    return out;
}

// Runs "function main() { body }" and gives the outcome.
inline RunOutcome runBody(const std::u16string &body, InterpreterW **keep = nullptr)
{
    // The next runBody on this thread destroys the previous interpreter, and with it any pointer
    // handed out through keep.
    static thread_local std::unique_ptr<InterpreterW> last;
    // inc() counts its calls in $calls, which lets a test see whether an operand was evaluated.
    last = interpreterFor(u"function main() {\n" + body + u"\n}\nfunction inc() { $calls++; return 1; }\n");
    if (keep) *keep = last.get();
    return runFunction(*last, u"main");
}

inline std::string var(InterpreterW &in, const char16_t *name)
{
    const VariableStore *v = in.variables.getVar(name);
    return v ? show(*v) : "missing";
}
