#pragma once
// The script interpreter's way to the validation engine, over the program's
// engine binding.  When the binding is not loaded every call behaves as a
// failing engine call: -1 counts, null texts, no variable values.
#include "script/ScriptHost.h"

class KyScriptEngineAccess : public ScriptEngineAccess {
public:
    int32_t getFlag(int64_t handle, int32_t id, uint32_t mask) override;
    void getEngineVar(int64_t resultHandle, const char16_t *name, ScriptEngineVar &out) override;
    int64_t getIntegerEZ(int64_t handle, int32_t id) override;
    const char16_t *getStringW(int64_t handle, int32_t id) override;
    int32_t setCookie(const char16_t *cookie, const char16_t *url) override;
    int32_t setFlag2(int32_t id, uint32_t mask, int32_t set) override;
    int32_t setInteger3(int32_t id, int64_t value) override;
    int32_t getInteger5W(int32_t id, const char16_t *url, int64_t &out) override;
};
