// Engine and host built-ins: engine variables and counts of the current
// target's run, the local clock, progress lines, cookies, the link cache and
// the version check.  Without an engine every engine call behaves as a
// failing one: -1 counts, empty texts, undefined values.
#include <ctime>
#include <sys/time.h>

#include "base/url/KyURL.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

using Lease = KyStackClassT<StrStore>::Lease;
using ValueLease = KyStackClassT<VariableStore>::Lease;

// Engine ids.
constexpr int32_t EngineErrorCount = 6000;
constexpr int32_t EngineWarningCount = 6001;
constexpr int32_t EngineMessageCount = 6007;
constexpr int32_t EngineCommentCount = 6008;
constexpr int32_t EngineDocumentName = 8000;
constexpr int32_t EngineLinkCacheFlag = 26000;
constexpr int32_t EngineLinkCacheReset = 16001;

// ProgressMessage: the caller's flag bits that pass, and the user-line bit.
constexpr unsigned ProgressPassingFlags = 0x1442;
constexpr unsigned ProgressUserLine = 0x800;
constexpr int ProgressDefaultType = 1;

// Pause between link-cache attempts.
constexpr int64_t LinkCacheRetryMilliseconds = 1000;

// The program's version number, as checkVersion compares it.
constexpr double ProgramVersion = 21.04;

// getValueString ids.
constexpr int32_t ValueDocumentName = 5;
constexpr int32_t ValueDocumentAddress = 70;

} // namespace

// Reads the one id argument shared by the getValue built-ins. A false ok means that reading
// failed, and the 0 returned with it is no id. The bound case returns without reading a token.
int32_t InterpreterW::readValueId(KyProgramStore &p, const KyTokenClass &t, bool &ok)
{
    ok = true;
    // A single constant argument was bound at load time.
    if ((t.flags & TF_IntParamList) && t.intList() && t.intList()->size() == 1) return (*t.intList())[0];
    if (!openArguments(p, t)) {
        ok = false;
        return 0;
    }
    const int32_t id = getInteger(p);
    if (p.isError()) {
        ok = false;
        return 0;
    }
    // ok stays true here even if ")" is missing; the caller goes on, and dispatchBuiltIn discards
    // an integer result once p holds an error.
    expectRightPar(p, t);
    return id;
}

// Ids 1 to 4 are counts of the current target's run, 5 and 13 are constants, and 100 to 107 are
// parts of the local time. Any other id gives -1, the same answer as a count without a host,
// engine or target.
int64_t InterpreterW::builtIn_getValueInt(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    bool ok = true;
    const int32_t id = readValueId(p, t, ok);
    if (!ok) return 0;
    int32_t countId = 0;
    switch (id) {
    case 1: countId = EngineErrorCount; break;
    case 2: countId = EngineWarningCount; break;
    case 3: countId = EngineMessageCount; break;
    case 4: countId = EngineCommentCount; break;
    case 5: return 1;
    case 13: return 0;
    default: break;
    }
    // 0 means the id named no count.
    if (countId) {
        const int64_t handle = host ? host->currentTargetResultHandle() : -1;
        if (handle < 0 || !engine) return -1;
        return int32_t(engine->getIntegerEZ(handle, countId));
    }
    if (id >= 100 && id <= 107) {
        // One clock reading serves one call only: a script that asks for seconds and then
        // milliseconds gets them from two different moments.
        timeval now{};
        gettimeofday(&now, nullptr);
        std::tm local{};
        const time_t seconds = now.tv_sec;
        localtime_r(&seconds, &local);
        switch (id) {
        // The C library counts years from 1900 and months from 0, so a tm_year of 125 is returned
        // as 2025 and a tm_mon of 0 as 1.
        case 100: return local.tm_year + 1900;
        case 101: return local.tm_mon + 1;
        case 102: return local.tm_mday;
        case 103: return local.tm_hour;
        case 104: return local.tm_min;
        case 105: return local.tm_sec;
        // Whole milliseconds within the second: 345678 microseconds give 345.
        case 106: return now.tv_usec / 1000;
        // Id 107, the weekday, with Sunday as 0.
        default: return local.tm_wday;
        }
    }
    return -1;
}

int64_t InterpreterW::builtIn_getValueString(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    bool ok = true;
    const int32_t id = readValueId(p, t, ok);
    // Relies on the buffer that dispatchBuiltIn makes for the String kind before the call.
    StrStore &out = *result.text;
    out.reset();
    // An unknown id gives the empty text and sets no error.
    if (!ok || (id != ValueDocumentName && id != ValueDocumentAddress)) return 0;
    const int64_t handle = host ? host->currentTargetJobHandle() : -1;
    if (handle < 0 || !engine) return 0;
    if (const char16_t *name = engine->getStringW(handle, EngineDocumentName)) out = name;
    // Only the address id rewrites the name, and only for http and https: it is parsed and written
    // again without its fragment. Other names, and addresses that do not parse, are returned as
    // the engine gave them.
    if (id == ValueDocumentAddress &&
        (out.beginsWithNoCase(StrStore(u"http:")) || out.beginsWithNoCase(StrStore(u"https:")))) {
        KyURL url;
        if (url.parse(out.c_str()) && !(url.errors && url.errors->isError())) {
            Lease serialized(stringPool);
            serialized->reset();
            url.serialize(*serialized, KyURL::SERIALIZE_NO_FRAGMENT);
            out = *serialized;
        }
    }
    return 0;
}

// The argument is evaluated so that the cursor moves past it and its errors show; the value
// returned does not depend on it.
int64_t InterpreterW::builtIn_getValueFloat(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    getInteger(p);
    if (p.isError()) return 0;
    expectRightPar(p, t);
    return 0;
}

// The try covers the whole body, argument evaluation included, so an Exception from any step is
// raised again under this built-in's number.
int64_t InterpreterW::builtIn_getEngineVar(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
try {
    // Each early return below then leaves an undefined value.
    result.reset();
    if (!openArguments(p, t)) return 0;
    Lease name(stringPool);
    getString(*name, p);
    if (p.isError()) return 0;
    expectRightPar(p, t);
    // Tested after the arguments are read, so a script's syntax errors show up without an engine
    // as well.
    if (!engine || !host) return 0;
    // Cleared first: an engine that writes nothing leaves no value.
    ScriptEngineVar record;
    engine->getEngineVar(host->lastResultHandle(), name->c_str(), record);
    switch (record.kind) {
    // A text record without a pointer becomes an empty string, not an undefined value.
    case ScriptEngineVar::KindText: result.setValue(record.text ? record.text : u""); break;
    case ScriptEngineVar::KindInteger: result = int(record.intValue); break;
    case ScriptEngineVar::KindFloat: result = double(record.floatValue); break;
    default: result.reset(); break;
    }
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::GetEngineVarRethrow, e);
}

int64_t InterpreterW::builtIn_ProgressMessage(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    // Both extra arguments are optional, but the type can be given only after the flags.
    int32_t flags = 0;
    int32_t type = ProgressDefaultType;
    if (p.checkForComma2()) {
        flags = getInteger(p);
        if (p.isError()) return 0;
        if (p.checkForComma2()) {
            type = getInteger(p);
            if (p.isError()) return 0;
        }
    }
    // Nothing is sent to the host unless the call is complete.
    if (!expectRightPar(p, t)) return 0;
    // Bits outside the mask are dropped and the user-line bit is set regardless of the caller:
    // flags of 0xC03 become 0x402 and then 0xC02, and -1 becomes 0x1C42.
    if (host) host->progress_AddLine(type, *text, (unsigned(flags) & ProgressPassingFlags) | ProgressUserLine);
    return 0;
}

int64_t InterpreterW::builtIn_addTarget(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    // Only the argument is checked: no target is added.
    if (!openArguments(p, t)) return 0;
    // Requires a variable at the cursor, so an expression that merely yields an array is refused.
    if (!p.checkForVar()) {
        p.setErrorWithSource(ScriptError::AddTargetNeedsVariable,
                             StrStore(u"variable array reference required for addTarget()"));
        return 0;
    }
    Lease name(stringPool);
    name->reset();
    const VariableStore *v = processVariable_GetRef(*name, p, false);
    // An error from the lookup is kept; the message below would otherwise take its place.
    if (p.isError()) return 0;
    if (!v || !v->isArray()) {
        p.setErrorWithSource(ScriptError::AddTargetNeedsArray,
                             StrStore(u"valid variable array reference required for addTarget()"));
        return 0;
    }
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_clearCookies(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    expectRightPar(p, t);
    // A call without its ")" must not clear anything.
    if (p.isError()) return 0;
    if (engine) engine->setCookie(nullptr, u"*");
    return 0;
}

// Returns 1 on success and 0 when tries is negative, there is no engine, each attempt failed or
// the wait was interrupted. With tries at 0 only the flag is set, and that counts as success.
int64_t InterpreterW::builtIn_resetLinkCache(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t tries = getInteger(p);
    if (p.isError()) return 0;
    expectRightPar(p, t);
    if (tries < 0 || !engine) return 0;
    engine->setFlag2(EngineLinkCacheFlag, 1, 1);
    if (tries == 0) return 1;
    for (int32_t attempt = 1; attempt <= tries; ++attempt) {
        if (engine->setInteger3(EngineLinkCacheReset, 0) >= 0) return 1;
        // Pauses only between attempts: 3 tries wait at most twice, and a failed last try returns
        // at once.
        if (attempt < tries && !waitInterruptible(p, LinkCacheRetryMilliseconds)) return 0;
    }
    return 0;
}

// Checks its argument and leaves the result undefined whatever the number is.
int64_t InterpreterW::builtIn_getSourceLine(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    result.reset();
    if (!openArguments(p, t)) return 0;
    getInteger(p);
    if (p.isError()) return 0;
    expectRightPar(p, t);
    return 0;
}

// Tells whether the program is at least the given version. The argument is a number, and any other
// type, a string such as "21" included, gives 0.
int64_t InterpreterW::builtIn_checkVersion(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
try {
    if (!openArguments(p, t)) return 0;
    ValueLease version(valuePool);
    version->reset();
    getVar(*version, p, true);
    if (p.isError()) return 0;
    if (!expectRightPar(p, t)) return 0;
    // The integer is compared as a double, so 21 passes against 21.04 and 22 does not.
    if (version->isInt()) return double(version->getInt()) <= ProgramVersion;
    if (version->isFloat()) return version->getFloat() <= ProgramVersion;
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::CheckVersionRethrow, e);
}
