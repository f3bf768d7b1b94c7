// A stand-in engine for the link tests: one result whose named link arrays
// the test sets, absolute URLs from a table (or the lookup text itself when
// it is absolute), a link cache the test fills (read from a fixture), the
// media-type classes, and a link queue and job calls that answer as told and
// write what they were given into a log.  Every export not named below
// answers 0 (or null).
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/include/qv_engine_abi.h"

namespace {

// numeric decides which vectors are used: numbers, or texts with present beside it. present has
// one entry per text and separates an element without text from an empty one.
struct NamedArray {
    std::u16string name;
    bool numeric = false;
    std::vector<std::u16string> texts;
    std::vector<bool> present;
    std::vector<int64_t> numbers;
};
// The defaults of -1 stand for no status and no measured time, matching what the lookups answer
// for an unknown key.
struct CacheRow {
    int64_t status = -1, size = 0, ms = -1;
    std::u16string statusText, comment, contentType;
};

// An array's position here is the number the engine calls use for it. The array answers ignore the
// result handle, so each handle sees the same arrays.
std::vector<NamedArray> gArrays;
std::map<std::u16string, std::u16string> gAbsolute;
std::map<std::u16string, CacheRow> gCache;
std::set<std::u16string> gRefused;
std::u16string gExplanation, gBase;
std::string gLog;
int64_t gRunning = 0, gNextItem = 1, gNextHandle = 100, gRunResult = 0, gNewHandle = 0, gSetTypeResult = 0;
uint32_t gState = 0;
bool gOnlyBadFlag = false;

// For the log only: a character outside ASCII becomes '?', and null gives an empty text.
std::string narrow(const char16_t *t)
{
    std::string s;
    for (; t && *t; ++t)
        s += *t < 128 ? char(*t) : '?';
    return s;
}
void note(const std::string &s) { gLog += s + "\n"; }

// Bounds check for the array numbers callers pass in; the -1 that arrayIndex gives for an unknown
// name ends up as null here.
const NamedArray *array(int64_t i) { return i >= 0 && i < int64_t(gArrays.size()) ? &gArrays[size_t(i)] : nullptr; }

// A letter has to come first; digits, '+', '-' and '.' count only after it. So "svg+x:y" has a
// scheme, while "1a:b", ":x" and "/a:b" have none.
bool hasScheme(const std::u16string &t)
{
    size_t i = 0;
    while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= 'A' && t[i] <= 'Z') ||
                            (i > 0 && ((t[i] >= '0' && t[i] <= '9') || t[i] == '+' || t[i] == '-' || t[i] == '.'))))
        ++i;
    return i > 0 && i < t.size() && t[i] == ':';
}

// The table is asked first, so a test can override the answer even for a text that is already
// absolute. With no entry, no scheme and no base the answer is an empty text, not null.
const char16_t *absoluteUrl(const char16_t *lookup)
{
    // Static so that the returned pointer outlives the call; the next lookup that writes to it
    // replaces the text.
    static std::u16string out;
    const std::u16string t = lookup ? lookup : u"";
    auto it = gAbsolute.find(t);
    if (it != gAbsolute.end()) return it->second.c_str();
    if (hasScheme(t)) return (out = t).c_str();
    if (gBase.empty() || t.empty()) return u"";
    out = gBase.substr(0, gBase.rfind(u'/') + 1) + t;
    return out.c_str();
}

// Folds ASCII letters only, which is enough for media types.
std::u16string lower(const char16_t *t)
{
    std::u16string s;
    for (; t && *t; ++t)
        s += (*t >= 'A' && *t <= 'Z') ? char16_t(*t + 32) : *t;
    return s;
}

bool startsWith(const std::u16string &s, const std::u16string &p) { return s.compare(0, p.size(), p) == 0; }
// The size test has to come first: for a shorter s the unsigned subtraction would wrap round.
bool endsWith(const std::u16string &s, const std::u16string &p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Answers 1 or 0 for the whole text without regard to case; parameters are not cut off, so
// "text/css; charset=utf-8" is not CSS here. A type may belong to several classes:
// "application/ogg" is audio and video, "image/svg+xml" is image and XML.
int64_t mediaTest(int32_t id, const char16_t *text)
{
    const std::u16string t = lower(text);
    const bool js = t == u"text/javascript" || t == u"application/javascript" || t == u"application/x-javascript" ||
                    t == u"text/ecmascript";
    switch (id) {
    case QVE_MEDIA_JAVASCRIPT: return js;
    case QVE_MEDIA_CSS: return t == u"text/css";
    case QVE_MEDIA_IMAGE: return startsWith(t, u"image/");
    case QVE_MEDIA_AUDIO: return startsWith(t, u"audio/") || t == u"application/ogg";
    case QVE_MEDIA_VIDEO: return startsWith(t, u"video/") || t == u"application/ogg";
    case QVE_MEDIA_JSON: return t == u"application/json" || t == u"text/json" || endsWith(t, u"+json");
    case QVE_MEDIA_XML: return t == u"application/xml" || t == u"text/xml" || endsWith(t, u"+xml");
    case QVE_MEDIA_PNG: return t == u"image/png";
    case QVE_MEDIA_FONT: return startsWith(t, u"font/") || t == u"application/font-woff";
    // Of the equivalent types only the JavaScript spellings are modelled.
    case QVE_MEDIA_EQUIVALENT: return js;
    default: return 0;
    }
}

const CacheRow *cached(const char16_t *key)
{
    auto it = gCache.find(key ? key : u"");
    return it == gCache.end() ? nullptr : &it->second;
}

// Two results: the return value tells whether the key is cached, and out gets the number. An
// unknown key gives -1 in both. An id other than size and status returns 0 but leaves -1 in out.
int32_t cacheInteger(int32_t id, const char16_t *key, int64_t *out)
{
    const CacheRow *r = cached(key);
    if (!out) return -1;
    *out = -1;
    if (!r) return -1;
    if (id == QVE_CACHE_SIZE) *out = r->size;
    if (id == QVE_CACHE_STATUS) *out = r->status;
    return 0;
}

// Null means that the key is not cached; a cached row without a text gives an empty one. The
// pointer goes into the row and is good until that row is replaced or the cache is cleared.
const char16_t *cacheText(int32_t id, const char16_t *key)
{
    const CacheRow *r = cached(key);
    if (!r) return nullptr;
    switch (id) {
    case QVE_CACHE_STATUS_TEXT: return r->statusText.c_str();
    case QVE_CACHE_COMMENT: return r->comment.c_str();
    case QVE_CACHE_CONTENT_TYPE: return r->contentType.c_str();
    default: return nullptr;
    }
}

// One export serves two kinds of question, so text is a cache key for the response time and a
// media type for the other ids.
int64_t integer5(int32_t id, const char16_t *text)
{
    if (id == QVE_CACHE_RESPONSE_MS) {
        const CacheRow *r = cached(text);
        return r ? r->ms : -1;
    }
    return mediaTest(id, text);
}

// The first array with the name wins, even if a later one has the same name.
int64_t arrayIndex(const char16_t *name)
{
    for (size_t i = 0; i < gArrays.size(); ++i)
        if (gArrays[i].name == (name ? name : u"")) return int64_t(i);
    return -1;
}

int64_t arrayLength(int64_t i)
{
    const NamedArray *a = array(i);
    return a ? int64_t(a->numeric ? a->numbers.size() : a->texts.size()) : -1;
}

// Null covers a bad index, a numeric array and an element set without text, so a caller cannot
// tell these apart.
const char16_t *arrayText(int64_t a, int64_t i)
{
    const NamedArray *n = array(a);
    if (!n || n->numeric || i < 0 || i >= int64_t(n->texts.size()) || !n->present[size_t(i)]) return nullptr;
    return n->texts[size_t(i)].c_str();
}

// A stored -1 looks the same as a missing number.
int64_t arrayNumber(int64_t a, int64_t i)
{
    const NamedArray *n = array(a);
    if (!n || !n->numeric || i < 0 || i >= int64_t(n->numbers.size())) return -1;
    return n->numbers[size_t(i)];
}

// A refused text gets -1 and uses up no item number: accepted, refused, accepted answers 1, -1, 2.
// Both outcomes are logged. Other ids answer 0 and leave no trace in the log.
int64_t queue(int32_t id, const char16_t *text)
{
    if (id != QVE_ENGINE_QUEUE_LINK && id != QVE_ENGINE_QUEUE_HOST) return 0;
    const bool refused = gRefused.count(text ? text : u"") != 0;
    note("queue " + std::to_string(id) + " " + narrow(text) + (refused ? " refused" : ""));
    return refused ? -1 : gNextItem++;
}

template <typename T>
T answer()
{
    // if constexpr drops the return for void exports; a plain if would not compile there.
    if constexpr (!std::is_void_v<T>) return T{};
}

} // namespace

// Each STUB_SPECIAL macro gives the body of one export, written with the parameter names of the
// ABI header. The "~," in front moves the body into second place, where STUB_SECOND picks it up,
// and the parentheses keep its commas together.
#define STUB_SPECIAL_PMQGetInteger3EZ \
    ~, (return id == QVE_ENGINE_VERSION ? 210400 : id == QVE_ENGINE_LINKCHECKS_RUNNING ? gRunning : 0;)
// A negative gNewHandle is passed on as the answer; with any other value the next unused handle is
// given out.
#define STUB_SPECIAL_PMQGetNewHandle ~, (return gNewHandle < 0 ? gNewHandle : gNextHandle++;)
#define STUB_SPECIAL_PMQGetInteger4EZW ~, (return id == QVE_RES_ARRAY_INDEX ? arrayIndex(name) : -1;)
#define STUB_SPECIAL_PMQGetInteger2EZ ~, (return id == QVE_RES_ARRAY_LENGTH ? arrayLength(i) : -1;)
#define STUB_SPECIAL_PMQGetString4W ~, (return id == QVE_RES_ARRAY_TEXT ? arrayText(array, i) : nullptr;)
#define STUB_SPECIAL_PMQGetInteger7EZ ~, (return id == QVE_RES_ARRAY_NUMBER ? arrayNumber(array, i) : -1;)
#define STUB_SPECIAL_PMQGetString8W ~, (return id == QVE_RES_ABSOLUTE_URL ? absoluteUrl(text) : nullptr;)
// An explanation that is not set is answered with null, not with an empty text.
#define STUB_SPECIAL_PMQGetStringW \
    ~, (return id == QVE_RES_ABSOLUTE_EXPLANATION && !gExplanation.empty() ? gExplanation.c_str() : nullptr;)
#define STUB_SPECIAL_PMQGetInteger5W ~, (return cacheInteger(id, url, out);)
#define STUB_SPECIAL_PMQGetString5W ~, (return cacheText(id, url);)
#define STUB_SPECIAL_PMQGetInteger5EZW ~, (return integer5(id, text);)
#define STUB_SPECIAL_PMQSetString3W ~, (return int32_t(queue(id, text));)
#define STUB_SPECIAL_PMQSetString7W \
    ~, (note("item " + std::to_string(entry) + " " + std::to_string(id) + "=" + narrow(text)); return 0;)
#define STUB_SPECIAL_PMQSetFlag6 \
    ~, (note("itemflag " + std::to_string(entry) + " " + std::to_string(mask) + "=" + std::to_string(set)); return 0;)
#define STUB_SPECIAL_PMQGetFlag2 ~, (return id == QVE_ENGINE_STATE ? int32_t(gState & mask) : 0;)
// Only the engine state is stored, setting or clearing just the bits of mask; the call is logged
// whatever the id.
#define STUB_SPECIAL_PMQSetFlag2                                                       \
    ~, (if (id == QVE_ENGINE_STATE) gState = set ? (gState | mask) : (gState & ~mask); \
        note("state " + std::to_string(mask) + "=" + std::to_string(set)); return 0;)
// Answers 1 only when the id matches, mask includes bit 32 and the test switched the flag on.
#define STUB_SPECIAL_PMQGetFlag ~, (return id == QVE_CFG_FLAGS_1033 && (mask & 32) && gOnlyBadFlag ? 1 : 0;)
#define STUB_SPECIAL_PMQSetFlag                                                                          \
    ~, (note("flag " + std::to_string(h) + " " + std::to_string(id) + " " + std::to_string(mask) + "=" + \
             std::to_string(set));                                                                       \
        return 0;)
// Logged first, so that a call that is told to fail also shows up in the log.
#define STUB_SPECIAL_PMQSetInteger                                                                 \
    ~, (note("int " + std::to_string(h) + " " + std::to_string(id) + "=" + std::to_string(value)); \
        return id == QVE_JOB_TYPE ? int32_t(gSetTypeResult) : 0;)
// Setting QVE_ENGINE_LINKS to 0 empties the cache and raises bit 0x200 in the state, which
// PMQGetFlag2 then reports.
#define STUB_SPECIAL_PMQSetInteger3                                                                                   \
    ~, (note("int3 " + std::to_string(id) + "=" + std::to_string(value)); if (id == QVE_ENGINE_LINKS && value == 0) { \
        gCache.clear();                                                                                               \
        gState |= 0x200;                                                                                              \
    } return 0;)
// The base address is kept for absoluteUrl, one for all handles; null clears it.
#define STUB_SPECIAL_PMQSetStringW                                 \
    ~, (if (id == QVE_RES_BASE_ADDRESS) gBase = text ? text : u""; \
        note("str " + std::to_string(h) + " " + std::to_string(id) + "=" + narrow(text)); return 0;)
#define STUB_SPECIAL_PMQRunJob ~, (note("run " + std::to_string(job) + " " + std::to_string(flags)); return gRunResult;)

// Picks the special body or the default. With a special macro the arguments become "~, (body),
// (default), ~" and the second is the body. Without one the unexpanded name is the first argument,
// so the second is the default. The last "~" keeps the variable part from being empty.
#define STUB_SECOND_(a, b, ...) b
// The extra step expands the STUB_SPECIAL macro first, so that its comma counts as an argument
// separator.
#define STUB_SECOND(...) STUB_SECOND_(__VA_ARGS__)
#define STUB_UNPAREN_(...) __VA_ARGS__
// Strips the parentheses by using them as the argument list of STUB_UNPAREN_.
#define STUB_UNPAREN(x) STUB_UNPAREN_ x
#define STUB_DEFINE(name, ret, params)                                             \
    extern "C" __attribute__((visibility("default"))) ret name params              \
    {                                                                              \
        STUB_UNPAREN(STUB_SECOND(STUB_SPECIAL_##name, (return answer<ret>();), ~)) \
    }
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Defines a function for each export the ABI header lists, so an export added there gets the zero
// answer without a change here. Most bodies ignore their parameters, hence the silenced warning.
QV_ENGINE_EXPORTS(STUB_DEFINE)

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// Test hooks.  A null text in a text array is an element without text.
STUB_EXPORT void QVLinksStubSetTexts(const char16_t *name, const char16_t *const *texts, int64_t n)
{
    NamedArray a;
    a.name = name;
    for (int64_t i = 0; i < n; ++i) {
        // An element without text still takes a place with an empty string, so that texts and
        // present keep the same indexes.
        a.texts.push_back(texts[i] ? texts[i] : u"");
        a.present.push_back(texts[i] != nullptr);
    }
    gArrays.push_back(std::move(a));
}
STUB_EXPORT void QVLinksStubSetNumbers(const char16_t *name, const int64_t *numbers, int64_t n)
{
    NamedArray a;
    a.name = name;
    a.numeric = true;
    a.numbers.assign(numbers, numbers + n);
    gArrays.push_back(std::move(a));
}
STUB_EXPORT void QVLinksStubSetAbsolute(const char16_t *lookup, const char16_t *absolute)
{
    gAbsolute[lookup] = absolute;
}
STUB_EXPORT void QVLinksStubSetCache(const char16_t *key, int64_t status, const char16_t *statusText,
                                     const char16_t *comment, const char16_t *contentType, int64_t size, int64_t ms)
{
    // Replaces the whole row if the key was already there.
    gCache[key] = CacheRow{
        status, size, ms, statusText ? statusText : u"", comment ? comment : u"", contentType ? contentType : u""};
}
// Matched against the queued text as it stands, including case.
STUB_EXPORT void QVLinksStubRefuse(const char16_t *text) { gRefused.insert(text); }
STUB_EXPORT void QVLinksStubSetExplanation(const char16_t *text) { gExplanation = text ? text : u""; }
// 16002, the PMQGetNewHandle answer (0: a fresh handle), the job-type answer,
// the run answer and engine option 1033 bit 32.
STUB_EXPORT void QVLinksStubSetJob(int64_t running, int64_t newHandle, int64_t setTypeResult, int64_t runResult,
                                   int onlyBad)
{
    gRunning = running, gNewHandle = newHandle, gSetTypeResult = setTypeResult, gRunResult = runResult;
    gOnlyBadFlag = onlyBad != 0;
}
STUB_EXPORT void QVLinksStubReset()
{
    gArrays.clear(), gAbsolute.clear(), gCache.clear(), gRefused.clear();
    gExplanation.clear(), gBase.clear(), gLog.clear();
    // gNextHandle is not set back, so handle numbers keep rising and one from before the reset is
    // not given out again.
    gRunning = 0, gNextItem = 1, gRunResult = 0, gNewHandle = 0, gSetTypeResult = 0, gState = 0;
    gOnlyBadFlag = false;
}
// Points into the live log and is valid only until the next logged call, so callers should copy
// it.
STUB_EXPORT const char *QVLinksStubLog() { return gLog.c_str(); }
// Empties the log alone; item numbers, cache and arrays stay, so a test can look at just the calls
// of its next step.
STUB_EXPORT void QVLinksStubClearLog() { gLog.clear(); }
