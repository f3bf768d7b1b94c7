// Loads the built engine library the way the program does: dlopen by path and
// every one of the 60 exports looked up by name.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "engine/include/qv_engine_abi.h"

struct EngineApi {
#define QVE_MEMBER(name, ret, params) PFN_##name name = nullptr;
    QV_ENGINE_EXPORTS(QVE_MEMBER)
#undef QVE_MEMBER
    void *module = nullptr;
    std::vector<std::string> missing;
};

inline std::vector<std::string> engineExportNames()
{
    std::vector<std::string> names;
#define QVE_NAME(name, ret, params) names.push_back(#name);
    QV_ENGINE_EXPORTS(QVE_NAME)
#undef QVE_NAME
    return names;
}

// One loaded library per test program.
inline EngineApi &engineApi()
{
    static EngineApi api = [] {
        EngineApi a;
        a.module = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!a.module) return a;
#define QVE_BIND(name, ret, params)                                \
    a.name = reinterpret_cast<PFN_##name>(dlsym(a.module, #name)); \
    if (!a.name) a.missing.push_back(#name);
        QV_ENGINE_EXPORTS(QVE_BIND)
#undef QVE_BIND
        return a;
    }();
    return api;
}

inline std::u16string engineText(const char16_t *t) { return t ? std::u16string(t) : std::u16string(); }
