// The library's exported calls: each checks its arguments, finds its handle
// and answers from the engine state.  Every export catches everything:
// callers see -1 or null, never an exception.
#include <QFile>
#include <QString>
#include <iterator>
#include <optional>

#include "engine/EngineConfigFiles.h"
#include "engine/EngineCss.h"
#include "engine/EngineDialogs.h"
#include "engine/EngineExportWriters.h"
#include "engine/EngineLinkCheck.h"
#include "engine/EngineLinkCheckConfig.h"
#include "engine/EngineLog.h"
#include "engine/EngineMediaTypes.h"
#include "engine/EnginePathMapping.h"
#include "engine/EngineRules.h"
#include "engine/EngineSpelling.h"
#include "engine/EngineState.h"
#include "engine/EngineUrls.h"

// C linkage keeps the names unmangled and default visibility puts them in the library's symbol
// table, which is what lets the program bind them by name.
#define QVE_EXPORT extern "C" __attribute__((visibility("default")))

using namespace qve;

namespace {

// The same version in two forms: the number answers PMQGetInteger3EZ and the text PMQGetString3W.
// They must change together.
constexpr int64_t kEngineVersion = 210400;
constexpr const char16_t *kEngineVersionText = u"21.0400";

// An option that is not set and one set to an empty text both come back empty; callers here treat
// the two alike.
u16 textOf(const OptionSet &o, int id)
{
    const auto it = o.texts.find(id);
    return it == o.texts.end() ? u16() : it->second;
}

// A run borrows the job's lines and gives them back as it ends: a second run
// and every call that reads or changes the lines wait for it.  False when the
// run is this thread's own (a dialog it shows calling back into the engine),
// which would wait for ever.
bool waitForRun(std::unique_lock<std::mutex> &lock, JobObject &j)
{
    // The wait gives up the job's mutex while it sleeps, so whatever the caller read from the job
    // before this call may have changed after it. For the runner's own thread the condition holds
    // at once, and the return value then reports the run still going.
    j.idle.wait(lock, [&] { return !j.running || j.runner == std::this_thread::get_id(); });
    return !j.running;
}

// Marks the job running for the time of a run.
class RunningJob {
public:
    // Takes no lock: the caller must already hold the job's mutex, or two threads could both find
    // the job idle and start.
    explicit RunningJob(JobObject &j) : j_(j)
    {
        j_.running = true;
        j_.runner = std::this_thread::get_id();
    }
    // Runs on each way out of a run, an exception included, so waiting threads are not left
    // asleep. It locks the mutex itself and would deadlock if its owner still held it.
    ~RunningJob()
    {
        {
            std::lock_guard<std::mutex> lock(j_.m);
            j_.running = false;
            j_.runner = {};
        }
        // Woken after the mutex is free, so the waiters can take it straight away. All are woken,
        // as several calls may be waiting for the same lines.
        j_.idle.notify_all();
    }
    // A copy would end the running mark when it is destroyed, while the run itself is still going.
    RunningJob(const RunningJob &) = delete;
    RunningJob &operator=(const RunningJob &) = delete;

private:
    JobObject &j_;
};

} // namespace

// ---- handles --------------------------------------------------------------

QVE_EXPORT int32_t PMQFreeHandle(int64_t h, uint32_t flags)
{
    // Handle 0 with QVE_FREE_ALL takes down the engine's whole state; handle 0 without that flag
    // is a failure like any negative handle. For one handle, -1 also means it is not known, so
    // freeing it twice is noticed.
    return guarded(-1, [&]() -> int32_t {
        Engine &e = engine();
        if (h == 0 && (flags & QVE_FREE_ALL)) {
            // The link check is given up and the engine's threads joined before any state is
            // emptied. In the reverse order a check still at work would lose its queue underneath
            // it.
            abandonLinkCheck();
            joinEngineThreads();
            std::unordered_map<int64_t, std::shared_ptr<Object>> gone;
            {
                std::lock_guard<std::shared_mutex> lock(e.handlesMutex);
                // Swapping takes no time under the lock. The objects are destroyed when gone
                // leaves its scope, after the handle lock has been released, so a destructor does
                // not run with the handle table locked.
                gone.swap(e.handles);
            }
            {
                std::lock_guard<std::mutex> lock(e.m);
                e.cookies.clear();
                e.queue.clear();
            }
            releaseTidyPool();
            stopJsChecker();
            return 0;
        }
        if (h <= 0) return -1;
        // Declared outside the locked block so that the object, if this was its last owner, is
        // destroyed after the lock is released. A call on another thread that holds its own shared
        // pointer keeps the object alive until it ends.
        std::shared_ptr<Object> o;
        {
            std::lock_guard<std::shared_mutex> lock(e.handlesMutex);
            const auto it = e.handles.find(h);
            if (it == e.handles.end()) return -1;
            o = std::move(it->second);
            e.handles.erase(it);
        }
        return 0;
    });
}

QVE_EXPORT int64_t PMQGetNewHandle(int32_t kind)
{
    return guarded(-1, [&]() -> int64_t {
        // Results have no case here: PMQRunJob makes them and hands out their handles.
        switch (kind) {
        case QVE_KIND_CONFIGURATION: return newHandle(std::make_shared<ConfigObject>(Kind::Configuration));
        case QVE_KIND_BATCH_CONFIGURATION: return newHandle(std::make_shared<ConfigObject>(Kind::BatchConfiguration));
        case QVE_KIND_JOB: return newHandle(std::make_shared<JobObject>());
        default: return -1;
        }
    });
}

QVE_EXPORT void PMQFreeObject(void *object)
{
    // The call returns nothing, so there is no failure value to report and exceptions are simply
    // swallowed. It is the counterpart of PMQGetCookies, whose text belongs to the cookie store
    // until it is released here.
    try {
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        e.cookies.release(object); // frees only what the engine handed out
    } catch (...) {}
}

// ---- flags ----------------------------------------------------------------

QVE_EXPORT int32_t PMQGetFlag(int64_t h, int32_t id, uint32_t mask)
{
    // The kind of the handle decides which flags are meant, and each kind has its own range of
    // ids. A mask of 0 asks for the whole word; any other mask gives 1 when at least one of its
    // bits is set, else 0.
    return guarded(-1, [&]() -> int32_t {
        uint32_t word = 0;
        if (auto c = findConfig(h)) {
            // A shared snapshot of constant options: it needs no lock while it is read, and an
            // edit made meanwhile does not show in it.
            const auto o = c->options();
            // Here the mask is a flag's number and not a set of bits: the answer is whether that
            // number is in the set.
            if (id == QVE_CFG_FLAG_SET) return o->numberedFlags.count(mask) ? 1 : 0;
            if (!between(id, QVE_CFG_FLAGS_FIRST, QVE_CFG_FLAGS_LAST)) return -1;
            // This mask asks about the machine and not about the options, so the stored flag word
            // is not looked at.
            if (mask == QVE_OUTSIDE_CHECKER_FOUND &&
                (id == QVE_CFG_FLAGS_1030 || id == QVE_CFG_FLAGS_1037 || id == QVE_CFG_FLAGS_1042))
                return outsideCheckerAvailable(id) ? 1 : 0;
            const auto it = o->flags.find(id);
            word = it == o->flags.end() ? 0 : it->second;
        } else if (auto r = findResult(h)) {
            std::lock_guard<std::mutex> lock(r->m);
            if (!between(id, QVE_RES_TOOL_FLAGS, QVE_RES_FLAGS)) return -1;
            // The subscript adds a zero word for a flag that was not set yet, so even this read
            // changes the map and needs the lock.
            word = r->flags[id];
        } else if (auto j = findJob(h)) {
            std::lock_guard<std::mutex> lock(j->m);
            if (!between(id, QVE_JOB_INPUT_FLAGS, QVE_JOB_BUFFER_FLAGS)) return -1;
            word = j->flags[id];
        } else {
            return -1;
        }
        if (mask == 0) return int32_t(word);
        return (word & mask) ? 1 : 0;
    });
}

QVE_EXPORT int32_t PMQSetFlag(int64_t h, int32_t id, uint32_t mask, int32_t set)
{
    // Results have no branch here, so their flags can be read through PMQGetFlag but a set answers
    // -1.
    return guarded(-1, [&]() -> int32_t {
        if (auto c = findConfig(h)) {
            if (id == QVE_CFG_FLAG_SET) {
                c->edit([&](OptionSet &o) {
                    if (set)
                        o.numberedFlags.insert(mask);
                    else
                        o.numberedFlags.erase(mask);
                });
                return 0;
            }
            if (!between(id, QVE_CFG_FLAGS_FIRST, QVE_CFG_FLAGS_LAST)) return -1;
            c->edit([&](OptionSet &o) {
                uint32_t &w = o.flags[id];
                // With the word 5 (binary 101) and the mask 3 (011), setting gives 7 (111) and
                // clearing gives 4 (100); bits outside the mask keep their value. The other flag
                // setters below work the same way.
                w = set ? (w | mask) : (w & ~mask);
            });
            return 0;
        }
        if (auto j = findJob(h)) {
            std::lock_guard<std::mutex> lock(j->m);
            if (!between(id, QVE_JOB_INPUT_FLAGS, QVE_JOB_BUFFER_FLAGS)) return -1;
            uint32_t &w = j->flags[id];
            w = set ? (w | mask) : (w & ~mask);
            return 0;
        }
        return -1;
    });
}

QVE_EXPORT int32_t PMQGetFlag2(int32_t id, uint32_t mask)
{
    return guarded(-1, [&]() -> int32_t {
        if (!between(id, QVE_ENGINE_STATE, QVE_ENGINE_STATE_26002)) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        const uint32_t w = e.stateFlags[id];
        // The top bit is dropped so that a whole state word cannot come back negative and be taken
        // for the failure value.
        if (mask == 0) return int32_t(w & 0x7FFFFFFF);
        return (w & mask) ? 1 : 0;
    });
}

QVE_EXPORT int32_t PMQSetFlag2(int32_t id, uint32_t mask, int32_t set)
{
    return guarded(-1, [&]() -> int32_t {
        if (!between(id, QVE_ENGINE_STATE, QVE_ENGINE_STATE_26002)) return -1;
        Engine &e = engine();
        // The lock covers both the change of the word and the question whether a link check is
        // running, so a run cannot end between the two.
        std::lock_guard<std::mutex> lock(e.m);
        uint32_t &w = e.stateFlags[id];
        w = set ? (w | mask) : (w & ~mask);
        // A stop request ends with the link-check run, which clears it; with none running it is done at once.
        if (id == QVE_ENGINE_STATE && !linkCheckRunningLocked())
            w &= ~uint32_t(QVE_STATE_STOP | QVE_STATE_STOP_AT_EXIT);
        return 0;
    });
}

QVE_EXPORT int32_t PMQSetFlag6(int32_t id, int64_t entry, uint32_t mask, int32_t set)
{
    return guarded(-1, [&]() -> int32_t {
        if (id != QVE_QUEUE_FLAGS) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        // The pointer leads into the queue and is good just as long as the engine's mutex is held.
        // An entry number the queue does not know gives -1.
        QueuedLink *q = e.queue.entry(entry);
        if (!q) return -1;
        uint32_t &w = q->flags;
        w = set ? (w | mask) : (w & ~mask);
        return 0;
    });
}

// ---- numbers --------------------------------------------------------------

QVE_EXPORT int64_t PMQGetIntegerEZ(int64_t h, int32_t id)
{
    // Configurations, results and jobs are tried in turn. A number inside its range that was not
    // set reads as 0; an id outside the range gives -1.
    return guarded(-1, [&]() -> int64_t {
        if (auto c = findConfig(h)) {
            if (id == QVE_CFG_MODE_COUNT) return int64_t(validationModes().size());
            if (id == QVE_CFG_MESSAGE_ID_STATE) return 1;
            const auto o = c->options();
            if (id == QVE_CFG_SPELL_IGNORE_ALL_CAPITALS) return o->spellIgnoreAllCapitals ? 1 : 0;
            if (!between(id, QVE_CFG_VALUES_FIRST, QVE_CFG_VALUES_LAST)) return -1;
            const auto it = o->values.find(id);
            return it == o->values.end() ? 0 : it->second;
        }
        if (auto r = findResult(h)) {
            std::lock_guard<std::mutex> lock(r->m);
            switch (id) {
            case QVE_RES_OUTPUT_LINES: return int64_t(r->output.size());
            case QVE_RES_STRUCTURE_LINES: return int64_t(r->structure.size());
            // The rows are made on demand, so they must be built before they are counted. Building
            // changes the result, which is why its mutex is held.
            case QVE_RES_TAG_ROWS: buildTagRows(*r); return int64_t(r->tagRows.size());
            case QVE_RES_OUTPUT_CODEPAGE: return r->outputCodePage;
            case QVE_RES_OUTPUT_BOM: return r->outputBom;
            default: break;
            }
            if (!between(id, 6000, 6024)) return -1;
            const auto it = r->counts.find(id);
            return it == r->counts.end() ? 0 : it->second;
        }
        if (auto j = findJob(h)) {
            std::lock_guard<std::mutex> lock(j->m);
            if (!between(id, 5000, 5014)) return -1;
            const auto it = j->ints.find(id);
            return it == j->ints.end() ? 0 : it->second;
        }
        return -1;
    });
}

QVE_EXPORT int32_t PMQSetInteger(int64_t h, int32_t id, int64_t value)
{
    return guarded(-1, [&]() -> int32_t {
        if (auto c = findConfig(h)) {
            // The getter works out these two itself, so a stored value would not be seen; the call
            // refuses them instead.
            if (!between(id, QVE_CFG_VALUES_FIRST, QVE_CFG_VALUES_LAST) || id == QVE_CFG_MODE_COUNT ||
                id == QVE_CFG_MESSAGE_ID_STATE)
                return -1;
            c->edit([&](OptionSet &o) { o.values[id] = value; });
            return 0;
        }
        if (auto j = findJob(h)) {
            std::unique_lock<std::mutex> lock(j->m);
            if (!between(id, 5000, 5014)) return -1;
            // Just these two requests touch the job's lines, so just they wait for a run to give
            // the lines back. Other numbers may be set during a run: it copied its input numbers
            // at the start, and a new value counts for the next run.
            const bool lines = (id == QVE_JOB_INPUT_RESET && value == 0) || id == QVE_JOB_TRIM;
            if (lines && !waitForRun(lock, *j)) return -1;
            if (id == QVE_JOB_INPUT_RESET && value == 0) {
                j->lines.clear();
                // A run hands back both the lines and the page they came from, so emptying the
                // input has to drop both.
                j->linesPage.reset();
            }
            if (id == QVE_JOB_TRIM) jobLines(*j).shrink_to_fit();
            // The number is stored for the two requests on the lines as well, so PMQGetIntegerEZ
            // gives back the last value set.
            j->ints[id] = value;
            return 0;
        }
        if (auto r = findResult(h)) {
            std::lock_guard<std::mutex> lock(r->m);
            if (id == QVE_RES_BUILD_TAG_ROWS) {
                // Asks for the rows ahead of their first use; a value of 0 does nothing and still
                // succeeds.
                if (value) buildTagRows(*r);
                return 0;
            }
            if (id == QVE_RES_TRIM) {
                r->xmlLines.clear();
                r->csvLines.clear();
                // Must fall together with the lines: if it stayed up, buildExports would return at
                // once and later requests would find empty lists.
                r->exportsBuilt = false;
                r->xmlLines.shrink_to_fit();
                r->csvLines.shrink_to_fit();
                return 0;
            }
            return -1;
        }
        return -1;
    });
}

QVE_EXPORT int64_t PMQGetInteger2EZ(int64_t h, int32_t id, int64_t i)
{
    return guarded(-1, [&]() -> int64_t {
        if (auto c = findConfig(h)) {
            const auto o = c->options();
            if (id == QVE_CFG_MESSAGE_TYPE_OVERRIDE) {
                const auto it = o->typeOverride.find(i);
                // QVE_MSG_DEFAULT means that no override is stored for this message id.
                return it == o->typeOverride.end() ? QVE_MSG_DEFAULT : it->second;
            }
            // The set holds the ids switched off, so an id nobody has touched, even an unknown
            // one, counts as enabled.
            if (id == QVE_CFG_MESSAGE_ENABLED) return o->disabledIds.count(i) ? 0 : 1;
            return -1;
        }
        auto r = findResult(h);
        if (!r) return -1;
        std::lock_guard<std::mutex> lock(r->m);
        switch (id) {
        case QVE_RES_ARRAY_LENGTH:
            return (i >= 0 && size_t(i) < r->arrays.size()) ? int64_t(r->arrays[size_t(i)].size()) : -1;
        // A single value and not a list, so index 0 is the one it accepts.
        case QVE_RES_QUOTED: return i == 0 ? r->quoted : -1;
        case QVE_RES_STRUCTURE_SOURCE_LINE:
        case QVE_RES_STRUCTURE_SOURCE_COLUMN:
            // Structure rows count from 0, as do the tag rows and arrays below and above, while
            // PMQSetInteger2 counts messages from 1.
            if (i < 0 || size_t(i) >= r->structure.size()) return -1;
            return id == QVE_RES_STRUCTURE_SOURCE_LINE ? r->structure.line(size_t(i)) : r->structure.column(size_t(i));
        case QVE_RES_TAG_START:
        case QVE_RES_TAG_END:
        case QVE_RES_TAG_USED: {
            // Comes before the range check, as the list may still be empty until it has been
            // built.
            buildTagRows(*r);
            if (i < 0 || size_t(i) >= r->tagRows.size()) return -1;
            const TagRow &t = r->tagRows[size_t(i)];
            return id == QVE_RES_TAG_START ? t.start : id == QVE_RES_TAG_END ? t.end : t.used;
        }
        default: break;
        }
        // Ids not answered above concern one message. messageAt finds it and gives nothing for an
        // index it does not accept.
        const auto m = messageAt(*r, i);
        if (!m) return -1;
        switch (id) {
        case QVE_MSG_TYPE: return m->type;
        case QVE_MSG_LINE: return m->line;
        case QVE_MSG_COLUMN: return m->column;
        case QVE_MSG_LENGTH: return m->length;
        case QVE_MSG_FLAG_NUMBER1: return m->flagNumber;
        case QVE_MSG_FLAG_NUMBER2: return 0;
        case QVE_MSG_FLAGS: return m->flags;
        case QVE_MSG_ID: return m->id;
        case QVE_MSG_CAN_DISABLE: return 1;
        case QVE_MSG_REPEATS: return m->repeats;
        default: return -1;
        }
    });
}

QVE_EXPORT int32_t PMQSetInteger2(int64_t h, int32_t id, int64_t i, int64_t value)
{
    return guarded(-1, [&]() -> int32_t {
        if (auto c = findConfig(h)) {
            if (id == QVE_CFG_MESSAGE_TYPE_OVERRIDE) {
                c->edit([&](OptionSet &o) {
                    // A value outside the span from error to message takes the override away, and
                    // the getter answers QVE_MSG_DEFAULT again.
                    if (value >= QVE_MSG_ERROR && value <= QVE_MSG_MESSAGE)
                        o.typeOverride[i] = int(value);
                    else
                        o.typeOverride.erase(i);
                });
                return 0;
            }
            if (id == QVE_CFG_MESSAGE_ENABLED) {
                c->edit([&](OptionSet &o) {
                    // Enabling takes the id out of the set of disabled ones, so a configuration
                    // stores just its exceptions.
                    if (value)
                        o.disabledIds.erase(i);
                    else
                        o.disabledIds.insert(i);
                });
                return 0;
            }
            return -1;
        }
        if (auto r = findResult(h)) {
            std::lock_guard<std::mutex> lock(r->m);
            // Messages are numbered from 1 here: with three messages, i may be 1 to 3, and i = 1
            // changes the stored message 0.
            if (id != QVE_MSG_LINE || i < 1 || size_t(i) > r->messages.size()) return -1;
            r->messages.setLine(size_t(i - 1), value);
            return 0;
        }
        return -1;
    });
}

QVE_EXPORT int64_t PMQGetInteger3EZ(int32_t id)
{
    return guarded(-1, [&]() -> int64_t {
        switch (id) {
        // The ids answered in this switch are worked out on request and are not looked up in the
        // stored values. Other ids from 16000 to 16036 read as 0 until they are set.
        case QVE_ENGINE_VERSION: return kEngineVersion;
        case QVE_ENGINE_LINKCHECKS_RUNNING:
        case QVE_ENGINE_LINKS:
        case QVE_ENGINE_LINKS_CHECKED: return linkCheckValue(id);
        case QVE_ENGINE_SECURE_REQUESTS: return 1;
        default: break;
        }
        if (!between(id, 16000, 16036)) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        const auto it = e.values.find(id);
        return it == e.values.end() ? 0 : it->second;
    });
}

QVE_EXPORT int32_t PMQGetInteger3(int32_t id, int64_t *out)
{
    return guarded(-1, [&]() -> int32_t {
        if (!out) return -1;
        // Success depends on the id's range and not on the value, because -1 may well be a stored
        // value. With an id out of range, out is left as it was.
        const int64_t v = PMQGetInteger3EZ(id);
        if (!between(id, 16000, 16036)) return -1;
        *out = v;
        return 0;
    });
}

QVE_EXPORT int32_t PMQSetInteger3(int32_t id, int64_t value)
{
    return guarded(-1, [&]() -> int32_t {
        // The version is fixed in the code, so it can be read but not set.
        if (!between(id, 16000, 16036) || id == QVE_ENGINE_VERSION) return -1;
        if (id == QVE_ENGINE_LINKS) {
            // 0 is the one value accepted, and it is a command to empty the link cache; nothing is
            // stored.
            if (value != 0) return -1;
            resetLinkCache(); // also sets the "cache cleared" bit of 26000
            return 0;
        }
        // This and the cache reset above are called before this call takes the engine's mutex.
        // That mutex cannot be locked twice by one thread, so the calls must not move below the
        // lock if they take it themselves. The value 0 is then stored as well.
        if (id == QVE_ENGINE_16031 && value == 0) clearLinkCheckCounts();
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        e.values[id] = value;
        return 0;
    });
}

QVE_EXPORT int64_t PMQGetInteger4EZW(int64_t h, int32_t id, const char16_t *name)
{
    return guarded(-1, [&]() -> int64_t {
        if (!name) return -1;
        if (auto r = findResult(h)) {
            if (id != QVE_RES_ARRAY_INDEX) return -1;
            std::lock_guard<std::mutex> lock(r->m);
            // The index found here is what PMQGetInteger7EZ, PMQGetString4W and
            // QVE_RES_ARRAY_LENGTH take as the array's number.
            return r->arrayIndex(toUtf8(name));
        }
        if (auto c = findConfig(h)) {
            // Texts switched off are kept as whole strings, so a text counts as enabled unless it
            // equals one of them.
            if (id == QVE_CFG_MESSAGE_TEXT_ENABLED) return c->options()->disabledTexts.count(name) ? 0 : 1;
            switch (id) {
            case QVE_CFG_ELEMENT_HAS_END_TAG: return htmlElementHasEndTag(name) ? 1 : 0;
            case QVE_CFG_CSS_PROPERTY_KNOWN: return cssPropertyKnown(name) ? 1 : 0;
            case QVE_CFG_ELEMENT_KNOWN: return htmlElementKnown(name) ? 1 : 0;
            case QVE_CFG_MEDIA_FEATURE_KNOWN: return cssMediaFeatureKnown(name) ? 1 : 0;
            case QVE_CFG_CSS_FUNCTION_KNOWN: return cssFunctionKnown(name) ? 1 : 0;
            default: break;
            }
            if (id == QVE_CFG_MODE_BY_NAME) {
                // Spaces around the name and the case of its letters do not matter. The answer is
                // the mode's index, the same one PMQGetString2W takes with QVE_CFG_MODE_NAME.
                const QString n = toQ(name).trimmed();
                const auto &modes = validationModes();
                for (size_t i = 0; i < modes.size(); ++i)
                    if (n.compare(QLatin1String(modes[i].name), Qt::CaseInsensitive) == 0) return int64_t(i);
                return -1;
            }
        }
        return -1;
    });
}

QVE_EXPORT int32_t PMQSetInteger4W(int64_t h, int32_t id, const char16_t *text, int64_t value)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(h);
        // One condition covers a handle that is no configuration, a missing text and any other id.
        // The text may be any string; it is not checked against the known messages.
        if (!c || !text || id != QVE_CFG_MESSAGE_TEXT_ENABLED) return -1;
        c->edit([&](OptionSet &o) {
            if (value)
                o.disabledTexts.erase(text);
            else
                o.disabledTexts.insert(text);
        });
        return 0;
    });
}

QVE_EXPORT int32_t PMQGetInteger5W(int32_t id, const char16_t *url, int64_t *out)
{
    return guarded(-1, [&]() -> int32_t {
        if (!url || !out) return -1;
        if (id != QVE_CACHE_STATUS && id != QVE_CACHE_SIZE && id != QVE_CACHE_25012) return -1;
        // An address without a cached number is still a successful call: it returns 0 and puts 0
        // in out for the size, or -1 for the two other ids.
        if (linkCacheNumber(id, url, *out)) return 0;
        *out = id == QVE_CACHE_SIZE ? 0 : -1; // not checked (yet)
        return 0;
    });
}

QVE_EXPORT int64_t PMQGetInteger5EZW(int32_t id, const char16_t *text)
{
    return guarded(-1, [&]() -> int64_t {
        if (!text) return -1;
        if (id == QVE_CACHE_RESPONSE_MS) {
            // Here -1 stands for an address with no response time in the cache.
            int64_t ms = -1;
            return linkCacheNumber(id, text, ms) ? ms : -1;
        }
        // Ids other than the response time are questions about the text itself and go to the media
        // type tests.
        return mediaTest(id, text);
    });
}

QVE_EXPORT int64_t PMQGetInteger7EZ(int64_t h, int32_t id, int64_t array, int64_t i)
{
    return guarded(-1, [&]() -> int64_t {
        auto r = findResult(h);
        if (!r || id != QVE_RES_ARRAY_NUMBER) return -1;
        std::lock_guard<std::mutex> lock(r->m);
        if (array < 0 || size_t(array) >= r->arrays.size()) return -1;
        const NamedArray &a = r->arrays[size_t(array)];
        // An array holds either numbers or texts. A text array gives -1 here; PMQGetString4W reads
        // both sorts.
        if (!a.numeric || i < 0 || size_t(i) >= a.numbers.size()) return -1;
        return a.numbers[size_t(i)];
    });
}

// ---- texts ----------------------------------------------------------------

QVE_EXPORT const char16_t *PMQGetStringW(int64_t h, int32_t id)
{
    // The caller gets a bare pointer, and the text is often a temporary, so keep() stores it in
    // sGetString for the pointer to outlive the return. The other text getters each use a slot of
    // their own.
    return guarded(nullptr, [&]() -> const char16_t * {
        if (auto c = findConfig(h)) {
            if (!between(id, QVE_CFG_TEXTS_FIRST, QVE_CFG_TEXTS_LAST)) return nullptr;
            const auto o = c->options();
            // The password has its own store: it is read from there here, and PMQSetStringW writes
            // it there, so it is not taken from the options' texts.
            if (id == QVE_CFG_PROXY_7007) return keep(sGetString, readProxyPassword(*o));
            const auto it = o->texts.find(id);
            // Without a file of the user's own, the answer is the path of the default link-check
            // configuration and not an empty text.
            if (id == QVE_CFG_LINKCHECK_FILE && (it == o->texts.end() || it->second.empty()))
                return keep(sGetString, fromQ(linkCheckConfigPath()));
            if (id == QVE_CFG_LOG_FILE) return keep(sGetString, fromQ(logPath(*o)));
            // The two files a user edits exist once they are asked for (made
            // by one caller at a time).
            if (id == QVE_CFG_TIDY_PROFILES_FILE) {
                std::lock_guard<std::mutex> making(c->m);
                currentTidyProfiles(*o);
                return keep(sGetString, fromQ(tidyProfilesPath(*o)));
            }
            if (id == QVE_CFG_MESSAGE_ID_FILE) {
                std::lock_guard<std::mutex> making(c->m);
                // Null says that the file could not be made, so the caller does not get a path
                // that leads nowhere.
                return ensureMessageIdsFile(*o) ? keep(sGetString, fromQ(messageIdsPath(*o))) : nullptr;
            }
            return keep(sGetString, it == o->texts.end() ? u16() : it->second);
        }
        if (auto j = findJob(h)) {
            std::lock_guard<std::mutex> lock(j->m);
            // Written by the engine and kept apart from the job's texts: a run clears it as it
            // starts and fills it when it fails. PMQSetStringW refuses this id.
            if (id == QVE_JOB_ERROR_TEXT) return keep(sGetString, j->error);
            if (!between(id, 8000, 8009)) return nullptr;
            const auto it = j->texts.find(id);
            return keep(sGetString, it == j->texts.end() ? u16() : it->second);
        }
        if (auto r = findResult(h)) {
            std::lock_guard<std::mutex> lock(r->m);
            switch (id) {
            case QVE_RES_BASE_ADDRESS: return keep(sGetString, r->baseAddress);
            case QVE_RES_NOTE: return keep(sGetString, r->note);
            case QVE_RES_ABSOLUTE_EXPLANATION: return keep(sGetString, r->explanation);
            default: return nullptr;
            }
        }
        return nullptr;
    });
}

QVE_EXPORT int32_t PMQSetStringW(int64_t h, int32_t id, const char16_t *text)
{
    return guarded(-1, [&]() -> int32_t {
        const u16 t = str(text);
        if (auto c = findConfig(h)) {
            if (!between(id, QVE_CFG_TEXTS_FIRST, QVE_CFG_TEXTS_LAST)) return -1;
            if (id == QVE_CFG_IMPORT_FILE) {
                return c->edit([&](OptionSet &o) {
                    // The import works on a copy, so a missing or damaged file changes nothing.
                    // Copy and replacement happen within one edit, so no other edit falls between
                    // them.
                    OptionSet imported = o;
                    if (importOptionsFile(toQ(t), imported) != 0) return -1;
                    // The configuration keeps its own name; the one in the imported file would
                    // otherwise rename it.
                    imported.texts[QVE_CFG_NAME] = o.texts[QVE_CFG_NAME];
                    o = std::move(imported);
                    return 0;
                });
            }
            // Goes to the password store and leaves the options untouched, so a later export of
            // the options does not write it out.
            if (id == QVE_CFG_PROXY_7007) return storeProxyPassword(*c->options(), t.c_str()) ? 0 : -1;
            c->edit([&](OptionSet &o) { o.texts[id] = t; });
            return 0;
        }
        if (auto j = findJob(h)) {
            std::unique_lock<std::mutex> lock(j->m);
            if (!between(id, 8000, 8009) || id == QVE_JOB_ERROR_TEXT) return -1;
            if (id == QVE_JOB_LINE) {
                // During a run the job's lines are lent out, so a line added then would be
                // overwritten when they come back. On the run's own thread the call fails instead
                // of waiting.
                if (!waitForRun(lock, *j)) return -1;
                jobLines(*j).push_back(t);
                return 0;
            }
            // Headers set one after the other collect into one text: "A: 1" and then "B: 2" give
            // "A: 1", a line break and "B: 2". Any other text replaces the one before it.
            if (id == QVE_JOB_RESPONSE_HEADER && !j->texts[id].empty())
                j->texts[id] += u"\n" + t;
            else
                j->texts[id] = t;
            return 0;
        }
        if (auto r = findResult(h)) {
            if (id != QVE_RES_BASE_ADDRESS) return -1;
            std::lock_guard<std::mutex> lock(r->m);
            r->baseAddress = t;
            return 0;
        }
        return -1;
    });
}

QVE_EXPORT const char16_t *PMQGetString2W(int64_t h, int32_t id, int64_t i)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        // One look-up of the handle: a result's lines are read a call a line.
        const std::shared_ptr<Object> any = findAny(h);
        if (!any) return nullptr;
        // The cast below does not check the type at run time, so each branch must test the kind
        // before it casts.
        if (any->kind == Kind::Job) {
            const auto j = std::static_pointer_cast<JobObject>(any);
            std::unique_lock<std::mutex> lock(j->m);
            // The order of the tests counts. A wrong id or a negative index is refused before any
            // waiting, and the size is asked after it, since the lines are away during a run.
            // j->lines is read below just after jobLines has been called for the job.
            if (id != QVE_JOB_INPUT_LINE || i < 0 || !waitForRun(lock, *j) || size_t(i) >= jobLines(*j).size())
                return nullptr;
            return keep(sGetString2, j->lines[size_t(i)]);
        }
        if (any->kind == Kind::Configuration || any->kind == Kind::BatchConfiguration) {
            const auto c = std::static_pointer_cast<ConfigObject>(any);
            if (id == QVE_CFG_MODE_NAME) {
                const auto &m = validationModes();
                return (i >= 0 && size_t(i) < m.size()) ? keep(sGetString2, lit(m[size_t(i)].name)) : nullptr;
            }
            if (id == QVE_CFG_TIDY_PROFILE_NAME || id == QVE_CFG_TIDY_PROFILE_HINT) {
                const auto o = c->options();
                std::vector<TidyProfileEntry> p;
                {
                    std::lock_guard<std::mutex> making(c->m);
                    // The list is made afresh for each call, so an index fits the profiles as they
                    // are now. It is copied out, and the lock that guards the making of the file
                    // is released before the text is picked.
                    p = currentTidyProfiles(*o);
                }
                if (i < 0 || size_t(i) >= p.size()) return nullptr;
                return keep(sGetString2, id == QVE_CFG_TIDY_PROFILE_NAME ? p[size_t(i)].name : p[size_t(i)].hint);
            }
            if (id == QVE_CFG_FLAG_DESCRIPTION) {
                const u16 d = numberedFlagDescription(i);
                return d.empty() ? nullptr : keep(sGetString2, d);
            }
            if (id == QVE_CFG_SPELL_DICTIONARY || id == QVE_CFG_SPELL_IGNORED_WORD) {
                const auto o = c->options();
                // There is one spelling language, so index 0 is the one that answers.
                if (id == QVE_CFG_SPELL_DICTIONARY) return i == 0 ? keep(sGetString2, o->spellLanguage) : nullptr;
                if (i < 0 || size_t(i) >= o->spellIgnored.size()) return nullptr;
                // The index follows the container's own order, so adding or removing a word can
                // move the others.
                return keep(sGetString2, *std::next(o->spellIgnored.begin(), i));
            }
            return nullptr;
        }
        if (any->kind != Kind::Result) return nullptr;
        const auto r = std::static_pointer_cast<ResultObject>(any);
        std::lock_guard<std::mutex> lock(r->m);
        // Shared by the three lists of finished lines. Null past the end lets a caller read on
        // from 0 until there is nothing more.
        auto line = [&](const std::vector<u16> &v) -> const char16_t * {
            return (i >= 0 && size_t(i) < v.size()) ? keep(sGetString2, v[size_t(i)]) : nullptr;
        };
        switch (id) {
        case QVE_RES_OUTPUT_LINE: return line(r->output);
        case QVE_RES_STRUCTURE_LINE:
            return (i >= 0 && size_t(i) < r->structure.size())
                       ? keep(sGetString2,
                              structureRowText(r->structure.text(size_t(i)), r->structure.depth(size_t(i))))
                       : nullptr;
        case QVE_RES_TAG_NAME:
            buildTagRows(*r);
            return (i >= 0 && size_t(i) < r->tagRows.size()) ? keep(sGetString2, r->tagRows[size_t(i)].name) : nullptr;
        // The first request for an XML or CSV line builds both lists. buildExports takes no lock,
        // so it relies on the result's mutex held here.
        case QVE_RES_XML_LINE: buildExports(*r); return line(r->xmlLines);
        case QVE_RES_CSV_LINE: buildExports(*r); return line(r->csvLines);
        default: break;
        }
        const auto m = messageAt(*r, i);
        if (!m) return nullptr;
        switch (id) {
        case QVE_MSG_TEXT: return keep(sGetString2, u16(m->text));
        case QVE_MSG_CATEGORY: return keep(sGetString2, u16(m->category));
        // Null for a message without extra text, unlike the other message texts, which come back
        // even when empty.
        case QVE_MSG_EXTRA_TEXT: return m->extra.empty() ? nullptr : keep(sGetString2, u16(m->extra));
        case QVE_MSG_KEY: return keep(sGetString2, u16(m->key));
        default: return nullptr;
        }
    });
}

QVE_EXPORT const char16_t *PMQGetString3W(int32_t id)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        if (id == QVE_ENGINE_VERSION_TEXT) return keep(sGetString3, kEngineVersionText);
        if (!between(id, 17000, 17018)) return nullptr;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        const auto it = e.texts.find(id);
        // A text that was not set comes back empty; null is kept for ids out of range.
        return keep(sGetString3, it == e.texts.end() ? u16() : it->second);
    });
}

QVE_EXPORT int32_t PMQSetString3W(int32_t id, const char16_t *text)
{
    return guarded(-1, [&]() -> int32_t {
        if (!between(id, 17000, 17018) || id == QVE_ENGINE_VERSION_TEXT) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        // These two ids are commands: the text goes into the link queue, is not stored among the
        // engine's texts, and the caller gets the queue's own answer in place of 0.
        if (id == QVE_ENGINE_QUEUE_LINK || id == QVE_ENGINE_QUEUE_HOST) {
            // An empty address or host must not become a queue entry.
            if (!text || !*text) return -1;
            return e.queue.add(text, id == QVE_ENGINE_QUEUE_HOST);
        }
        e.texts[id] = str(text);
        return 0;
    });
}

QVE_EXPORT const char16_t *PMQGetString4W(int64_t h, int32_t id, int64_t array, int64_t i)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        auto r = findResult(h);
        if (!r || id != QVE_RES_ARRAY_TEXT) return nullptr;
        std::lock_guard<std::mutex> lock(r->m);
        if (array < 0 || size_t(array) >= r->arrays.size()) return nullptr;
        const NamedArray &a = r->arrays[size_t(array)];
        if (i < 0 || size_t(i) >= a.size()) return nullptr;
        // Numbers are written out in decimal digits, so a caller can read any array as texts
        // without asking its sort first.
        return keep(sGetString4, a.numeric ? num(a.numbers[size_t(i)]) : u16(a.texts[size_t(i)]));
    });
}

QVE_EXPORT const char16_t *PMQGetString5W(int32_t id, const char16_t *url)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        if (!url) return nullptr;
        if (id == QVE_LOOKUP_MAPPED_ADDRESS) return keep(sGetString5, mappedAddress(programPathMappings(), url));
        if (id == QVE_LOOKUP_SITE_ROOT) {
            u16 root;
            // Null says that no mapping covers the address, while an empty root would still come
            // back as a text.
            return mappedSiteRoot(programPathMappings(), url, root) ? keep(sGetString5, root) : nullptr;
        }
        u16 found;
        switch (id) {
        case QVE_LOOKUP_CSS_PROPERTY: found = cssPropertyDescription(url); break;
        case QVE_LOOKUP_ELEMENT: found = htmlElementDescription(url); break;
        case QVE_LOOKUP_CSS_FUNCTION: found = cssFunctionDescription(url); break;
        case QVE_LOOKUP_COLOR: found = cssColorHex(url); break;
        case QVE_LOOKUP_CSS_FUNCTION_INTRO: found = cssFunctionIntro(url); break;
        case QVE_LOOKUP_CSS_PROPERTY_INTRO: found = cssPropertyIntro(url); break;
        default: break;
        }
        // Separates a look-up answered above that found nothing, which gives null, from an id that
        // belongs to the link cache below. The test relies on the look-up ids lying in one
        // unbroken range.
        if (id >= QVE_LOOKUP_CSS_PROPERTY && id <= QVE_LOOKUP_CSS_PROPERTY_INTRO && id != QVE_LOOKUP_SITE_ROOT)
            return found.empty() ? nullptr : keep(sGetString5, found);
        u16 text;
        // Null means that the cache has no such text for the address; a text that is there but
        // empty is returned as it is.
        if (!linkCacheText(id, url, text)) return nullptr;
        return keep(sGetString5, text);
    });
}

QVE_EXPORT const char16_t *PMQGetString6W(int32_t id, int64_t i)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        switch (id) {
        case QVE_NAME_MESSAGE_TYPE: {
            // The index is itself the message type. Types without a name give null here, where the
            // exports write "Other".
            const char *n = typeName(int(i));
            return n ? keep(sGetString6, lit(n)) : nullptr;
        }
        case QVE_NAME_TOOL: {
            const char *n = nullptr;
            switch (i) {
            case QVE_TOOL_LOWERCASE: n = "Lowercase Tags and Attributes"; break;
            case QVE_TOOL_UPPERCASE: n = "Uppercase Tags and Attributes"; break;
            case QVE_TOOL_STRIP: n = "Strip Tags"; break;
            case QVE_TOOL_TEMPLATE: n = "Template"; break;
            case QVE_TOOL_CONVERT: n = "Convert to UTF-8"; break;
            case QVE_TOOL_QUOTE: n = "Quote Attribute Values"; break;
            case QVE_TOOL_TIDY: n = "HTML Tidy"; break;
            case QVE_TOOL_TIDY2: n = "HTML Tidy (Current Profile)"; break;
            case QVE_TOOL_SAVE: n = "Save Processing"; break;
            default: break;
            }
            return n ? keep(sGetString6, lit(n)) : nullptr;
        }
        case QVE_NAME_MESSAGE_FLAGS: {
            // i holds flag bits here and is no index. Both bits give "CSS Access", the second
            // alone gives "Access" without a leading space, and neither gives an empty text and
            // not null.
            u16 label;
            if (i & QVE_MSGF_CSS) label = u"CSS";
            if (i & QVE_MSGF_ACCESSIBILITY) label += label.empty() ? u"Access" : u" Access";
            return keep(sGetString6, label);
        }
        default: return nullptr;
        }
    });
}

QVE_EXPORT const char16_t *PMQGetString8W(int64_t h, int32_t id, const char16_t *text)
{
    return guarded(nullptr, [&]() -> const char16_t * {
        auto r = findResult(h);
        if (!r || !text || id != QVE_RES_ABSOLUTE_URL) return nullptr;
        std::lock_guard<std::mutex> lock(r->m);
        return keep(sGetString8, absoluteUrl(*r, text));
    });
}

// ---- configuration --------------------------------------------------------

QVE_EXPORT int32_t PMQReadFromRegistry(int64_t cfg, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(cfg);
        if (!c) return -1;
        const auto current = c->options();
        // Starts from the defaults and not from the options in use, so an option the file leaves
        // out goes back to its default. The name is the one thing carried over.
        OptionSet loaded = defaultOptions();
        const u16 name = textOf(*current, QVE_CFG_NAME);
        const QString file = optionsFileOf(*current);
        const int rc = importOptionsFile(file, loaded);
        // A negative code means a damaged file. Any other code, a missing file included, goes on,
        // so a first start without a file ends with the defaults.
        if (rc < 0) {
            // The defaults stay in use; the damaged file is kept aside rather than overwritten on the next write.
            const QString aside = file + QStringLiteral(".damaged");
            // QFile::rename does not overwrite, so a copy set aside earlier has to go first or the
            // rename would fail.
            QFile::remove(aside);
            QFile::rename(file, aside);
            return -1;
        }
        loaded.texts[QVE_CFG_NAME] = name;
        // A password an older options file held in clear moves to the secret store.
        if (auto pw = loaded.texts.find(QVE_CFG_PROXY_7007); pw != loaded.texts.end()) {
            if (!pw->second.empty()) storeProxyPassword(loaded, pw->second.c_str());
            // Erasing alone would release the memory with the password still in it, so its
            // characters are overwritten first.
            std::fill(pw->second.begin(), pw->second.end(), u'\0');
            loaded.texts.erase(pw);
        }
        // The new set takes over as a whole. Runs that started earlier keep the snapshot they
        // took.
        c->replace(std::move(loaded));
        return 0;
    });
}

QVE_EXPORT int32_t PMQWriteToRegistry(void *wnd, int64_t cfg, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(cfg);
        if (!c) return -1;
        // One snapshot serves both for finding the file and for writing it, so an edit on another
        // thread cannot mix two states in the file.
        const auto o = c->options();
        return exportOptionsFile(optionsFileOf(*o), *o) ? 0 : -1;
    });
}

namespace {

// The options of a configuration, copied out to be changed (by a dialog) and
// put back with setOptions.
OptionSet optionsOf(ConfigObject &c) { return *c.options(); }

// Replaces every option and not just those changed since the copy was taken. To change one option,
// use edit, as saveConfiguration does.
void setOptions(ConfigObject &c, OptionSet o) { c.replace(std::move(o)); }

// Loads the options file at path over the configuration; -1 when it is
// missing or damaged, and then nothing changes.
int32_t loadConfiguration(ConfigObject &c, const u16 &path)
{
    OptionSet loaded = optionsOf(c);
    if (importOptionsFile(toQ(path), loaded) != 0) return -1;
    // Set after the import, so that a path recorded inside the file does not take the place of the
    // path it was really read from.
    loaded.texts[QVE_CFG_CONFIG_FILE] = path;
    setOptions(c, std::move(loaded));
    return 0;
}

int32_t saveConfiguration(ConfigObject &c, const u16 &path)
{
    OptionSet o = optionsOf(c);
    // The path goes into the copy first, so the file itself records where it was saved.
    o.texts[QVE_CFG_CONFIG_FILE] = path;
    if (!exportOptionsFile(toQ(path), o)) return -1;
    // Reached just when the file was written, so a failed save leaves the old path in use. Only
    // the path is put back: other options may have changed since the copy, and they stay.
    c.edit([&](OptionSet &now) { now.texts[QVE_CFG_CONFIG_FILE] = path; });
    return 0;
}

int32_t saveConfigurationAs(void *wnd, ConfigObject &c)
{
    // Without a GUI the answer is 0, the same as when the user cancels the file dialog.
    if (!dialogsAvailable()) return 0;
    const QString path = chooseConfigurationToSave(dialogParent(wnd), toQ(textOf(*c.options(), QVE_CFG_CONFIG_FILE)));
    return path.isEmpty() ? 0 : saveConfiguration(c, fromQ(path));
}

} // namespace

QVE_EXPORT int32_t PMQHTMLConfiguration(void *wnd, int64_t cfg, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(cfg);
        if (!c) return -1;
        // The flags are compared whole, as one command number; they are not bits to combine. Apart
        // from the reset, which answers 1, a command that was done and one that was cancelled both
        // give 0.
        switch (flags) {
        case QVE_CONFIG_APPLY: {
            // The order gives precedence: for a batch configuration the options file is read
            // second, and over the outcome of the first, so it wins where both set the same
            // option.
            for (int id : {int(QVE_CFG_CONFIG_FILE), int(QVE_CFG_OPTIONS_FILE)}) {
                if (id == QVE_CFG_OPTIONS_FILE && c->kind != Kind::BatchConfiguration) continue;
                OptionSet loaded = optionsOf(*c);
                const u16 path = textOf(loaded, id);
                if (path.empty()) continue;
                const int rc = importOptionsFile(toQ(path), loaded);
                // A damaged file stops here, while a missing one, which has a positive code, is
                // passed over. What an earlier file brought in stays in force.
                if (rc < 0) return -1;
                if (rc == 0) {
                    loaded.texts[id] = path;
                    setOptions(*c, std::move(loaded));
                }
            }
            return 0;
        }
        case QVE_CONFIG_EXIT: return 0;
        case QVE_CONFIG_LOAD_FILE: {
            if (!dialogsAvailable()) return 0;
            const QString path = chooseConfigurationToLoad(dialogParent(wnd),
                                                           toQ(textOf(*c->options(), QVE_CFG_CONFIG_FILE)));
            return path.isEmpty() ? 0 : loadConfiguration(*c, fromQ(path));
        }
        case QVE_CONFIG_SAVE: {
            const u16 path = textOf(*c->options(), QVE_CFG_CONFIG_FILE);
            // A configuration that has no file yet goes through the file dialog, as Save As does.
            return path.empty() ? saveConfigurationAs(wnd, *c) : saveConfiguration(*c, path);
        }
        case QVE_CONFIG_SAVE_AS: return saveConfigurationAs(wnd, *c);
        case QVE_CONFIG_RESET: {
            // Without a GUI nobody can be asked and the reset is carried out at once. Where the
            // question can be put, anything but yes leaves the options alone and answers 0.
            if (dialogsAvailable() && !askYesNo(dialogParent(wnd), QStringLiteral("Reset Configuration"),
                                                QStringLiteral("Reset every validator engine option to its default?")))
                return 0;
            setOptions(*c, defaultOptions());
            return 1;
        }
        case QVE_CONFIG_RELOAD_TIDY_PROFILES: return reloadTidyProfiles(*c->options());
        case QVE_CONFIG_RELOAD_MESSAGE_IDS: {
            OptionSet o = optionsOf(*c);
            if (reloadMessageIds(o) < 0) return -1;
            // The reload worked on a copy, outside the edit. Just the two sets it is about are
            // moved back, so other options changed meanwhile are kept.
            c->edit([&](OptionSet &now) {
                now.typeOverride = std::move(o.typeOverride);
                now.disabledIds = std::move(o.disabledIds);
            });
            return 0;
        }
        case QVE_CONFIG_CLEAN: return 0;
        default: return 0; // the program-list commands have nothing to export or import here
        }
    });
}

QVE_EXPORT int32_t PMQOpenConfigurationEditor(void *wnd, int64_t cfg, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(cfg);
        if (!c) return -1;
        if (!dialogsAvailable()) return 0;
        OptionSet o = optionsOf(*c);
        if (configurationEditor(dialogParent(wnd), o) != 1) return 0;
        // The accepted options take effect before the file is written. When the writing fails the
        // answer is -1, yet the new options stay in use.
        setOptions(*c, o);
        const u16 file = textOf(o, QVE_CFG_CONFIG_FILE);
        if (!file.empty() && !exportOptionsFile(toQ(file), o)) return -1;
        return 1;
    });
}

namespace {

// The options dialog over a configuration: 1 accepted and written, 0 cancelled.
int32_t openOptions(void *wnd, ConfigObject &c, uint32_t section)
{
    // The dialog works on a copy, so cancelling needs nothing to be undone.
    OptionSet o = optionsOf(c);
    if (optionsDialog(dialogParent(wnd), o, section) != 1) return 0;
    setOptions(c, o);
    const auto now = c.options();
    // -1 means that the options were accepted and are in force but could not be written.
    // PMQSpellCheckW depends on the difference between this and the 0 of a cancelled dialog.
    return exportOptionsFile(optionsFileOf(*now), *now) ? 1 : -1;
}

} // namespace

QVE_EXPORT int32_t PMQOpenValidatorOptions(void *wnd, int64_t cfg, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        auto c = findConfig(cfg);
        if (!c) return -1;
        if (!dialogsAvailable()) return 0;
        // The flags are passed on unchanged as the section the dialog should open at.
        return openOptions(wnd, *c, flags);
    });
}

// ---- running --------------------------------------------------------------

namespace {

constexpr const char16_t *kAlreadyRunning =
    u"The job is already running on this thread: it cannot run again before that run ends.";

// Takes the job's mutex itself, so it must be called without it. A job whose type was not set is
// no link check; PMQRunJob treats it as HTML.
bool isLinkCheckJob(JobObject &j)
{
    std::lock_guard<std::mutex> lock(j.m);
    const auto it = j.ints.find(QVE_JOB_TYPE);
    return it != j.ints.end() && it->second == QVE_JOB_LINKCHECK_RUN;
}

// A link-check job starts a run and is done: the engine frees its handle, and
// no result handle comes back.
int64_t runLinkCheckJob(const OptionSet &opt, int64_t job, JobObject &j)
{
    std::vector<u16> lines;
    {
        std::unique_lock<std::mutex> lock(j.m);
        if (!waitForRun(lock, j)) {
            j.error = kAlreadyRunning;
            return -1;
        }
        // The lines are copied and not lent: a check that starts goes on after this call, and one
        // that fails to start leaves the job complete for another try.
        lines = jobLines(j);
        j.error.clear();
    }
    u16 error;
    // Called with the job's mutex released, so that starting the check does not block other calls
    // on the job.
    if (startLinkCheckRun(opt, lines, error) < 0) {
        std::lock_guard<std::mutex> lock(j.m);
        j.error = error;
        return -1;
    }
    Engine &e = engine();
    std::lock_guard<std::shared_mutex> lock(e.handlesMutex);
    // Just the handle goes. The caller still holds a shared pointer, so j stays valid until
    // PMQRunJob returns.
    e.handles.erase(job);
    return 0;
}

} // namespace

QVE_EXPORT int64_t PMQRunJob(void *wnd, int64_t cfg, int64_t job, uint32_t flags)
{
    return guarded(-1, [&]() -> int64_t {
        auto c = findConfig(cfg);
        auto j = findJob(job);
        if (!c || !j) return -1;
        // The options as the job starts: changes made while it runs are the next job's.
        std::shared_ptr<const OptionSet> opt = c->options();
        // Branches off before the job is marked as running, because a link check neither borrows
        // the lines nor gives a result.
        if (isLinkCheckJob(*j)) return runLinkCheckJob(*opt, job, *j);
        JobInput in;
        // Declared outside the locked block, so the job stays marked while the mutex is free.
        // Locals end in reverse order, so at each return any later lock on the job is released
        // before this destructor locks the mutex again.
        std::optional<RunningJob> running;
        {
            std::unique_lock<std::mutex> lock(j->m);
            // On another thread this waits its turn; on the run's own thread it fails, and the
            // reason can be read as QVE_JOB_ERROR_TEXT.
            if (!waitForRun(lock, *j)) {
                j->error = kAlreadyRunning;
                return -1;
            }
            running.emplace(*j);
            // Numbers that were not set fall back to the default given: a fresh job is an HTML job
            // with subtype 0, source code page -1 and its input taken from the lines.
            auto intOf = [&](int id, int64_t def) {
                const auto it = j->ints.find(id);
                return it == j->ints.end() ? def : it->second;
            };
            in.type = int(intOf(QVE_JOB_TYPE, QVE_JOB_HTML));
            in.subtype = intOf(QVE_JOB_SUBTYPE, 0);
            in.sourceCodePage = intOf(QVE_JOB_SOURCE_CODEPAGE, -1);
            in.inputFlags = j->flags[QVE_JOB_INPUT_FLAGS];
            in.runFlags = j->flags[QVE_JOB_RUN_FLAGS];
            // Either of two settings makes it a file: the input kind 1, or the named-file bit in
            // the input flags.
            in.fromFile = intOf(QVE_JOB_INPUT_KIND, 0) == 1 || (in.inputFlags & QVE_IN_NAMED_FILE);
            in.name = j->texts[QVE_JOB_NAME];
            in.address = j->texts[QVE_JOB_ADDRESS];
            // Lent to the run, which gives them back as they were: the page
            // is not held twice.
            if (!in.fromFile) in.lines = std::move(jobLines(*j));
            j->error.clear();
        }
        auto res = std::make_shared<ResultObject>();
        if (in.type == QVE_TOOL_TIDY && dialogsAvailable()) {
            // The tidy tool with its dialog: the profile first; cancelled, the document stays as it is.
            u16 profile = textOf(*opt, QVE_CFG_TIDY_PROFILE);
            // The dialog is shown without the job's mutex but with the job marked as running, so
            // calls it makes back into the engine can lock the job and are refused where they need
            // the lines.
            if (!offerTidyProfile(dialogParent(wnd), *opt, profile)) {
                // Cancelling is no failure: the caller gets an ordinary result whose flags say
                // that there is no output and nothing changed.
                res->flags[QVE_RES_TOOL_FLAGS] = QVE_TOOL_NO_OUTPUT | QVE_TOOL_UNCHANGED;
                std::lock_guard<std::mutex> lock(j->m);
                // The lines were moved out above and must go back on this way out too, or the job
                // would end up empty.
                if (!in.fromFile) j->lines = std::move(in.lines);
                return newHandle(std::move(res));
            }
            // The profile chosen is this run's and the configuration's from now on.
            auto chosen = std::make_shared<OptionSet>(*opt);
            chosen->texts[QVE_CFG_TIDY_PROFILE] = profile;
            // The snapshot is constant and shared, so the run gets a changed copy of its own.
            opt = std::move(chosen);
            // Writes just the profile into the live configuration, which may have changed in other
            // ways while the dialog was open.
            c->edit([&](OptionSet &o) { o.texts[QVE_CFG_TIDY_PROFILE] = profile; });
        }
        u16 error;
        const bool ok = runJob(*opt, in, *res, error);
        // A failed run is logged too, with null in place of its result.
        logRun(*opt, in, ok ? res.get() : nullptr);
        // The job still counts as running here, so threads waiting for the lines see them after
        // they are back in place.
        std::lock_guard<std::mutex> lock(j->m);
        // A file's lines as read; else the lent lines back.
        if (ok || !in.fromFile) {
            // A file that could not be read brings no lines, and what the job held before is then
            // left as it was.
            j->lines = std::move(in.lines);
            j->linesPage = std::move(in.linesPage);
            j->linesPageMark = !in.fromFile && in.hadBom;
        }
        // (a run this one's dialog refused meanwhile left its error here)
        j->error = ok ? u16() : error;
        // The lines and the error text are back in the job by now, so after a failure the caller
        // can read the reason and run the same job again.
        if (!ok) return -1;
        return newHandle(std::move(res));
    });
}

// ---- engine variables -----------------------------------------------------

QVE_EXPORT void QVLGetEngineVar_BatchWizard(int64_t h, const char16_t *name, QVEngineVar *out)
{
    try {
        if (!out) return;
        // Set first, so that each early return below leaves a variable of kind 0, which stands for
        // "not there".
        out->kind = 0;
        auto r = findResult(h);
        if (!r || !name) return;
        std::lock_guard<std::mutex> lock(r->m);
        const auto it = r->vars.find(toUtf8(name));
        // Kinds below 2 carry no value for the caller and are treated like a name that was not
        // found.
        if (it == r->vars.end() || it->second.kind < 2) return;
        const EngineVar &v = it->second;
        // Just kind 2 has a text. For the others the pointer is null and the caller reads one of
        // the two numbers.
        out->text = v.kind == 2 ? keep(sVar, v.text) : nullptr;
        out->intValue = v.i;
        out->floatValue = v.f;
        // Written last, so out does not claim a value before its other fields are filled; if
        // storing the text throws, the handler sets the kind back to 0.
        out->kind = v.kind;
    } catch (...) {
        if (out) out->kind = 0;
    }
}

// ---- cookies --------------------------------------------------------------

QVE_EXPORT int32_t PMQSetCookie(const char16_t *cookie, const char16_t *url)
{
    return guarded(-1, [&]() -> int32_t {
        if (!url) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        return e.cookies.set(cookie, url) ? 0 : -1;
    });
}

QVE_EXPORT void *PMQGetCookies(const char16_t *url)
{
    return guarded(nullptr, [&]() -> void * {
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        // The text returned stays on the cookie store's books. The caller gives it back through
        // PMQFreeObject; a PMQFreeHandle with QVE_FREE_ALL clears the store as a whole.
        return e.cookies.header(url);
    });
}

// ---- requests and dialogs -------------------------------------------------

QVE_EXPORT int32_t PMQDisplayHelpW(void *wnd, int32_t command, const char16_t *text, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        if (command == QVE_REQUEST_OPEN_ADDRESS) return openThroughDesktop(text) ? 0 : -1;
        if (command == QVE_REQUEST_HELP_TOPIC) {
            // The program's help viewer shows its own document; without it nothing changes.
            QVEHelpCallback viewer = nullptr;
            {
                Engine &e = engine();
                std::lock_guard<std::mutex> lock(e.m);
                // The callback table starts with the spelling callback, so an id's place is its
                // distance from QVE_CALLBACK_SPELL, the same sum as in PMQSetPointer.
                viewer = reinterpret_cast<QVEHelpCallback>(e.callbacks[QVE_CALLBACK_HELP - QVE_CALLBACK_SPELL]);
            }
            // Called after the engine's mutex is released, so the viewer may call back into the
            // engine. It is given an empty text and not null.
            return viewer ? viewer(wnd, text ? text : u"") : 0;
        }
        return -1;
    });
}

QVE_EXPORT int32_t PMQDisplayHelp(void *wnd, int32_t command, int32_t i, uint32_t flags)
{
    return guarded(-1, [&]() -> int32_t {
        if (command != QVE_REQUEST_FLAG_HELP) return -1;
        // Without a GUI nothing is shown, and the call still succeeds.
        if (dialogsAvailable()) flagHelpBox(dialogParent(wnd), i, numberedFlagDescription(i));
        return 0;
    });
}

QVE_EXPORT int32_t PMQDisplayMessage(void *wnd, int32_t id, int32_t i)
{
    return guarded(-1, [&]() -> int32_t {
        // Checked before the GUI test, so a wrong id is a failure even where no dialog can be
        // shown. It also leaves just the tidy question for the default branch below.
        if (id != QVE_REQUEST_QUICK_HELP && id != QVE_REQUEST_ABOUT && id != QVE_REQUEST_TIDY_QUESTION) return -1;
        // Without a GUI the answers mean "nothing to do".
        if (!dialogsAvailable()) return 0;
        QWidget *parent = dialogParent(wnd);
        switch (id) {
        case QVE_REQUEST_QUICK_HELP: quickHelpBox(parent); return 0;
        case QVE_REQUEST_ABOUT: return aboutBox(parent);
        default:
            return askYesNo(parent, QStringLiteral("Pretty Print/Fix"),
                            QStringLiteral("This document may not be ready for HTML Tidy: it can change or lose "
                                           "parts of it.\n\nRun the tool anyway?"))
                       ? 1
                       : 0;
        }
    });
}

QVE_EXPORT int32_t PMQSetPointer(int32_t id, void *function)
{
    return guarded(-1, [&]() -> int32_t {
        // Keeps the index into the callback table within its bounds; the ids from the first to the
        // last callback must stay consecutive.
        if (id < QVE_CALLBACK_SPELL || id > QVE_CALLBACK_HELP) return -1;
        Engine &e = engine();
        // A command call still running ends before its callback is replaced.
        std::unique_lock<std::mutex> calling(e.commandCallbackMutex, std::defer_lock);
        // The order matters: the callback mutex first, then the engine's. Waiting for a running
        // callback while holding the engine's mutex would deadlock as soon as that callback called
        // into the engine.
        if (id == QVE_CALLBACK_COMMAND) calling.lock();
        std::lock_guard<std::mutex> lock(e.m);
        // A null function takes the callback away; the calls in this file that use the table test
        // for null first.
        e.callbacks[id - QVE_CALLBACK_SPELL] = function;
        return 0;
    });
}

QVE_EXPORT int32_t PMQSpellCheckW(int32_t id)
{
    return guarded(-1, [&]() -> int32_t {
        if (id != QVE_REQUEST_SPELL_OPTIONS) return -1;
        auto c = programConfig();
        if (!c || !dialogsAvailable()) return 0;
        // The answer has three values: 1 accepted and written, 0 cancelled, -1 accepted but not
        // written. There is no window to pass, so the dialog is given a null owner.
        const int32_t accepted = openOptions(nullptr, *c, kSectionSpelling);
        // Options taken (even when their file could not be written) are the
        // program's to read again; no engine lock is held while it does.
        if (accepted != 0) {
            QVESpellCallback callback = nullptr;
            {
                Engine &e = engine();
                std::lock_guard<std::mutex> lock(e.m);
                callback = reinterpret_cast<QVESpellCallback>(e.callbacks[QVE_CALLBACK_SPELL - QVE_CALLBACK_SPELL]);
            }
            if (callback) callback(u"", QVE_SPELL_SETUP_AGAIN, 0, 0);
        }
        // Accepted and cancelled both answer 0; the program learns of new options through the
        // callback and not from this value.
        return accepted < 0 ? -1 : 0;
    });
}

QVE_EXPORT int32_t PMQSetString7W(int32_t id, int64_t entry, const char16_t *text)
{
    return guarded(-1, [&]() -> int32_t {
        // The queue's text ids run from QVE_QUEUE_USER to QVE_QUEUE_TYPE. An entry the queue
        // refuses gives -1 as well.
        if (!between(id, QVE_QUEUE_USER, QVE_QUEUE_TYPE)) return -1;
        Engine &e = engine();
        std::lock_guard<std::mutex> lock(e.m);
        return e.queue.setText(entry, id, text) ? 0 : -1;
    });
}

// ---- bound by the program but never called: they answer failure ---------

QVE_EXPORT int32_t PMQHandle(int64_t, int32_t) { return -1; }
// The parameters have no names because they are not read. Calls with an out pointer do not write
// to it, so the caller has to go by the returned value.
QVE_EXPORT int64_t PMQGetInteger4W(int64_t, int32_t, const char16_t *, int64_t) { return -1; }
QVE_EXPORT int32_t PMQGetInteger(int64_t, int32_t, int64_t *) { return -1; }
QVE_EXPORT int32_t PMQGetInteger2(int64_t, int32_t, int64_t, int64_t *) { return -1; }
QVE_EXPORT int32_t PMQGetInteger6(int32_t, int64_t, int64_t *) { return -1; }
QVE_EXPORT int64_t PMQGetInteger6EZ(int32_t, int64_t) { return -1; }
QVE_EXPORT int32_t PMQGetInteger7(int64_t, int32_t, int64_t, int64_t, int64_t *) { return -1; }
QVE_EXPORT int64_t PMQGetNumberOfHandles(void) { return -1; }
// The failure value follows the return type: null for a text, -1 for the numbers.
QVE_EXPORT const char16_t *PMQGetString9W(int64_t, int32_t, const char16_t *, int64_t) { return nullptr; }
QVE_EXPORT int32_t PMQSetInteger6(int32_t, int64_t, int64_t) { return -1; }
QVE_EXPORT int32_t PMQSetString2W(int64_t, int32_t, int64_t, const char16_t *) { return -1; }
QVE_EXPORT int32_t PMQSetString8W(int64_t, int32_t, const char16_t *, const char16_t *) { return -1; }
QVE_EXPORT int32_t PMQSpellCheck(int32_t, const char *) { return -1; }
QVE_EXPORT int32_t PMQSpellCheck2(int32_t, const char *, int64_t) { return -1; }
QVE_EXPORT int32_t PMQSpellCheck2W(int32_t, const char16_t *, int64_t) { return -1; }
QVE_EXPORT int32_t PMQSpellCheck3W(int32_t, const char16_t *, const char16_t *) { return -1; }

// Every export must match the shape the program binds.
#define QVE_CHECK_SHAPE(name, ret, params) \
    static_assert(std::is_same_v<decltype(&name), PFN_##name>, #name " does not match its call shape");
// Goes through the list of exports and compares each function's type with its PFN_ type. A changed
// parameter then stops the build; the program binds by name, where C linkage carries no types and
// the mismatch would first show at run time.
QV_ENGINE_EXPORTS(QVE_CHECK_SHAPE)
