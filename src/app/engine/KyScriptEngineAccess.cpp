/*
 * Passes the script interpreter's calls straight to the engine's function pointers, with no state
 * kept between calls. Each method tests its own pointer before the call, so a missing entry point
 * gives a fixed answer instead of a jump through null. The two methods with an out parameter also
 * reset it first.
 */
#include "app/engine/KyScriptEngineAccess.h"

#include "app/engine/KyEngineBinding.h"

namespace {

constexpr int32_t Failed = -1;

} // namespace

int32_t KyScriptEngineAccess::getFlag(int64_t handle, int32_t id, uint32_t mask)
{
    // Zero instead of Failed: -1 has all bits set and would read as a set flag in a test for
    // non-zero.
    return KyEngine::PMQGetFlag ? KyEngine::PMQGetFlag(handle, id, mask) : 0;
}

void KyScriptEngineAccess::getEngineVar(int64_t resultHandle, const char16_t *name, ScriptEngineVar &out)
{
    out = ScriptEngineVar();
    if (!KyEngine::QVLGetEngineVar_BatchWizard || !name) return;
    // Cleared first: an engine that writes nothing must not leave a stale
    // kind or text pointer behind.
    QVEngineVar record{};
    KyEngine::QVLGetEngineVar_BatchWizard(resultHandle, name, &record);
    out.kind = record.kind;
    out.text = record.text;
    out.intValue = record.intValue;
    out.floatValue = record.floatValue;
    // A text kind without a pointer becomes kind 0, so a caller that goes by the kind does not
    // read through null.
    if (out.kind == ScriptEngineVar::KindText && !out.text) out.kind = 0;
}

int64_t KyScriptEngineAccess::getIntegerEZ(int64_t handle, int32_t id)
{
    return KyEngine::PMQGetIntegerEZ ? KyEngine::PMQGetIntegerEZ(handle, id) : Failed;
}

const char16_t *KyScriptEngineAccess::getStringW(int64_t handle, int32_t id)
{
    return KyEngine::PMQGetStringW ? KyEngine::PMQGetStringW(handle, id) : nullptr;
}

int32_t KyScriptEngineAccess::setCookie(const char16_t *cookie, const char16_t *url)
{
    return KyEngine::PMQSetCookie ? KyEngine::PMQSetCookie(cookie, url) : Failed;
}

int32_t KyScriptEngineAccess::setFlag2(int32_t id, uint32_t mask, int32_t set)
{
    return KyEngine::PMQSetFlag2 ? KyEngine::PMQSetFlag2(id, mask, set) : Failed;
}

int32_t KyScriptEngineAccess::setInteger3(int32_t id, int64_t value)
{
    return KyEngine::PMQSetInteger3 ? KyEngine::PMQSetInteger3(id, value) : Failed;
}

int32_t KyScriptEngineAccess::getInteger5W(int32_t id, const char16_t *url, int64_t &out)
{
    out = 0;
    return KyEngine::PMQGetInteger5W ? KyEngine::PMQGetInteger5W(id, url, &out) : Failed;
}
