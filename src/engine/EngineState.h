// The engine's process-wide state behind the exports: the handle table, the
// engine-wide values, flags and texts, the cookie jar, the link queue and the
// threads the engine started.  One mutex guards all of it but the handle
// table, which has its own; handles are numbered from 1 and never reused, so
// a stale handle finds nothing.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "engine/EngineCookies.h"
#include "engine/EngineInternal.h"
#include "engine/EngineLinkQueue.h"

class QString;

namespace qve {

struct Engine {
    std::mutex m;
    // The handle table has a lock of its own, shared by lookups: every export
    // looks its handle up, and jobs on several threads would otherwise queue
    // for the engine's lock call by call.
    std::shared_mutex handlesMutex;
    std::unordered_map<int64_t, std::shared_ptr<Object>> handles;
    int64_t next = 1;
    std::map<int, uint32_t> stateFlags; // 26000-26002
    std::map<int, int64_t> values;      // 16000-16036
    std::map<int, u16> texts;           // 17000-17018
    CookieJar cookies;
    // 30002, 30003 spelling; 30004 the program's command queue; 30005 its help viewer
    void *callbacks[4] = {nullptr, nullptr, nullptr, nullptr};
    // Held while the command callback runs and while it is replaced, so that a
    // program that clears it knows no call is still running (taken before m).
    std::mutex commandCallbackMutex;
    LinkQueue queue; // links handed over for the next link check
    std::mutex threadsMutex;
    std::vector<std::thread> threads;
};

Engine &engine();

int64_t newHandle(std::shared_ptr<Object> o);
std::shared_ptr<Object> findAny(int64_t h);
std::shared_ptr<ConfigObject> findConfig(int64_t h);
std::shared_ptr<JobObject> findJob(int64_t h);
std::shared_ptr<ResultObject> findResult(int64_t h);
// The program's configuration: the oldest configuration handle still open
// (calls that take no handle answer by it).
std::shared_ptr<ConfigObject> programConfig();

// Returned texts live in per-thread buffers, one per export, until that
// export is called again on the same thread.
enum Slot { sGetString, sGetString2, sGetString3, sGetString4, sGetString5, sGetString6, sGetString8, sVar, sCount };
const char16_t *keep(Slot s, u16 &&text);
const char16_t *keep(Slot s, const u16 &text);

inline u16 str(const char16_t *t) { return t ? u16(t) : u16(); }
inline bool between(int id, int lo, int hi) { return id >= lo && id <= hi; }

// The file a configuration's options are kept in, named after the configuration.
QString optionsFileOf(const OptionSet &o);
// Message i of a result, counted from 1; null when there is none.
std::optional<MessageView> messageAt(const ResultObject &r, int64_t i);
// Publishes the tag rows gathered by the run, once.
void buildTagRows(ResultObject &r);

// Runs an export's body: callers see the failure answer (-1 or null), never
// an exception.
template <typename F>
std::invoke_result_t<F> guarded(std::invoke_result_t<F> onFailure, F &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

} // namespace qve
