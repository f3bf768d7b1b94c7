#pragma once
// The program's side of the validation engine: one table of 60 function
// pointers, filled once by name from the library's exports, through which
// every caller reaches the engine (KyEngine::PMQRunJob (...)).  The library is
// loaded by volatileclass::loadDLL, only from the program's own library
// folder.  The pointers are written on the main thread before any other
// thread exists and only read afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/include/qv_engine_abi.h"

namespace KyEngine {

#define QV_ENGINE_POINTER(name, ret, params) extern PFN_##name name;
QV_ENGINE_EXPORTS(QV_ENGINE_POINTER)
#undef QV_ENGINE_POINTER

// The caller code the editor announces first after binding (id 16025).
constexpr int32_t kCallerCode = 0x51564544;
// The program version the engine is told (id 17006), and as a number x 10000.
constexpr const char16_t *kProgramVersionText = u"21.0400";
// Engines up to this version (x 10000) are too old for this program.
constexpr int64_t kNewestRefusedVersion = 210349;

// Looks every export up by name, always all of them; -1 when any is missing
// (their names go to missing when given), else 0.
int PMQInitializeDLLPointers(void *module, std::vector<const char *> *missing = nullptr);
// How many of the pointers are bound.
int boundCount();
// Forgets every pointer (before the library is unloaded).
void resetPointers();
inline bool isBound() { return PMQFreeHandle != nullptr; }

// The engine's link checker hands "-LinkCheckMessage N" through this (id
// 30004): queued like a command from the hand-over window while the program
// lives and is not shutting down, else -1.  Any thread.
int32_t commandCallback(const char16_t *command);

} // namespace KyEngine
