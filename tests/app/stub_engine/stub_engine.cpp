// A stand-in engine for the binding and job-runner tests, built from the
// export list once per variant:
//   QV_STUB_VERSION=n        the engine version x 10000 (id 16000)
//   QV_STUB_MISSING_EXPORT   PMQGetString9W is not exported
//   QV_STUB_RUN_RESULT=n     what PMQRunJob returns (8007 then holds a text)
// Every export not named below answers 0 (or null).  The stub records what
// the program told it in a log that the tests read through QVStubLog.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/include/qv_engine_abi.h"

#ifndef QV_STUB_VERSION
// With the x 10000 scale, 210400 stands for version 21.04.
#define QV_STUB_VERSION 210400
#endif
#ifndef QV_STUB_RUN_RESULT
#define QV_STUB_RUN_RESULT 1000
#endif

namespace {

// Grows for as long as the library is loaded, since nothing here clears it. Each entry ends in
// ';', so setting integer 5 to 7 through PMQSetInteger3 adds "set3 5=7;".
std::string gLog;
QVECommandCallback gCommand = nullptr;
// Handles count up from 100 and are not reused, because PMQFreeHandle only logs the call.
int64_t gNextHandle = 100;

// Formats with a single conversion simply ignore b. An entry longer than 95 characters is cut by
// snprintf rather than overrunning buf.
void note(const char *fmt, long long a, long long b = 0)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    gLog += buf;
    gLog += ';';
}

// A null text gives an empty string. Every UTF-16 unit from 128 up becomes one '?', so a surrogate
// pair shows as two.
std::string narrow(const char16_t *t)
{
    std::string s;
    for (; t && *t; ++t)
        s += *t < 128 ? char(*t) : '?';
    return s;
}

// Leaves a mark file (named by QV_STUB_FREE_ALL_MARK) when everything is
// freed, so that a test can see it after the library was unloaded.
void freedAll()
{
    if (const char *mark = std::getenv("QV_STUB_FREE_ALL_MARK")) {
        if (FILE *f = std::fopen(mark, "w")) std::fclose(f);
    }
}

// Scripted result rows (QVStubSetMessages): every result handle answers them.
struct StubMessage {
    int32_t type;
    int64_t line;
    int32_t column;
    uint32_t flags;
    const char16_t *text;
    const char16_t *category;
};
// Own copies of the row texts, index for index with gRows, whose text and category pointers still
// belong to the caller of QVStubSetMessages.
std::u16string gTexts[64], gCategories[64];
StubMessage gRows[64];
int gRowCount = 0;
uint32_t gResultFlags = 0;

int64_t resultCount(int32_t id)
{
    int64_t n = 0;
    // A row adds 1 when the id asks for all messages or for the row's own type. With types 1, 1, 2
    // the messages count is 3, errors 2 and comments 0; an unknown id gives 0.
    for (int i = 0; i < gRowCount; ++i)
        n += (id == QVE_RES_MESSAGES) || (id == QVE_RES_ERRORS && gRows[i].type == 1) ||
             (id == QVE_RES_WARNINGS && gRows[i].type == 2) || (id == QVE_RES_COMMENTS && gRows[i].type == 3) ||
             (id == QVE_RES_INFO_MESSAGES && gRows[i].type == 4);
    return n;
}

int64_t rowInteger(int32_t id, int64_t i)
{
    // Rows are numbered from 1, so with three rows 1 to 3 are valid, while 0 and 4 give -1.
    if (i < 1 || i > gRowCount) return -1;
    const StubMessage &m = gRows[i - 1];
    switch (id) {
    case QVE_MSG_TYPE: return m.type;
    case QVE_MSG_LINE: return m.line;
    case QVE_MSG_COLUMN: return m.column;
    case QVE_MSG_FLAGS: return m.flags;
    case QVE_MSG_CAN_DISABLE: return 1;
    default: return -1;
    }
}

const char16_t *rowText(int32_t id, int64_t i)
{
    if (i < 1 || i > gRowCount) return nullptr;
    // The pointer leads into gTexts and holds only until the next QVStubSetMessages call.
    if (id == QVE_MSG_TEXT) return gTexts[i - 1].c_str();
    if (id == QVE_MSG_CATEGORY) return gCategories[i - 1].c_str();
    return nullptr;
}

template <typename T>
T answer()
{
    // T{} is 0 for integers and null for pointers. The branch must be discarded at compile time
    // for void, which has no value to return.
    if constexpr (!std::is_void_v<T>) return T{};
}

} // namespace

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// Exports with behaviour of their own: STUB_SPECIAL_<name> holds "~, (body)".
#define STUB_SPECIAL_PMQGetInteger3EZ ~, (return id == QVE_ENGINE_VERSION ? QV_STUB_VERSION : 0;)
#define STUB_SPECIAL_PMQSetInteger3 ~, (note("set3 %lld=%lld", id, value); return 0;)
#define STUB_SPECIAL_PMQSetString3W ~, (gLog += "str3 " + std::to_string(id) + "=" + narrow(text) + ";"; return 0;)
// The sign of the mask tells setting from clearing: setting mask 4 logs 4, clearing it logs
// fffffffffffffffc.
#define STUB_SPECIAL_PMQSetFlag2 ~, (note("flag2 %lld:%llx", id, (long long)mask * (set ? 1 : -1)); return 0;)
// The callback is kept for QVStubSendCommand; registering null removes it again.
#define STUB_SPECIAL_PMQSetPointer \
    ~, (note("pointer %lld", id); if (id == QVE_CALLBACK_COMMAND) gCommand = QVECommandCallback(function); return 0;)
#define STUB_SPECIAL_PMQFreeHandle \
    ~, (note("free %lld,%lld", h, flags); if (h == 0 && flags == QVE_FREE_ALL) freedAll(); return 0;)
#define STUB_SPECIAL_PMQGetNewHandle ~, (note("new %lld", kind); return gNextHandle++;)
// Returns at once with the fixed result and does not call the command callback.
#define STUB_SPECIAL_PMQRunJob ~, (note("run %lld", job); return QV_STUB_RUN_RESULT;)
#define STUB_SPECIAL_PMQSetInteger ~, (note("setint %lld=%lld", int64_t(id), value); return 0;)
#define STUB_SPECIAL_PMQSetFlag ~, (note("setflag %lld:%llx", id, (long long)mask * (set ? 1 : -1)); return 0;)
#define STUB_SPECIAL_PMQSetStringW ~, (gLog += "setstr " + std::to_string(id) + "=" + narrow(text) + ";"; return 0;)
#define STUB_SPECIAL_PMQGetIntegerEZ ~, (return resultCount(id);)
#define STUB_SPECIAL_PMQGetInteger2EZ ~, (return rowInteger(id, i);)
#define STUB_SPECIAL_PMQGetString2W ~, (return rowText(id, i);)
#define STUB_SPECIAL_PMQGetFlag ~, (return id == QVE_RES_FLAGS ? int32_t(gResultFlags) : 0;)
#define STUB_SPECIAL_PMQGetString6W ~, (return id == 27000 ? (i == 1 ? u"Error" : u"Other") : nullptr;)
#define STUB_SPECIAL_PMQGetInteger4EZW ~, (return id == QVE_CFG_MODE_BY_NAME ? 3 : 0;)
#define STUB_SPECIAL_PMQGetStringW ~, (return id == QVE_JOB_ERROR_TEXT ? u"The stub could not run the job." : u"";)
#ifdef QV_STUB_MISSING_EXPORT
#define STUB_HIDDEN_PMQGetString9W ~, hidden
#endif

// Picks the second argument. A defined STUB_SPECIAL_<name> expands to "~, (body)", which pushes
// its body into second place; an undefined one stays a single token, and the default after it is
// taken.
#define STUB_SECOND_(a, b, ...) b
// This extra level lets the argument expand first, so that the comma inside it separates
// arguments.
#define STUB_SECOND(...) STUB_SECOND_(__VA_ARGS__)
#define STUB_UNPAREN_(...) __VA_ARGS__
#define STUB_UNPAREN(x) STUB_UNPAREN_ x
#define STUB_VISIBILITY(name) __attribute__((visibility(STUB_STR(STUB_SECOND(STUB_HIDDEN_##name, default, ~)))))
#define STUB_STR_(x) #x
#define STUB_STR(x) STUB_STR_(x)

// The bodies use parameter names such as id, value and mask, which must match those in the export
// list's params.
#define STUB_DEFINE(name, ret, params)                                             \
    extern "C" STUB_VISIBILITY(name) ret name params                               \
    {                                                                              \
        STUB_UNPAREN(STUB_SECOND(STUB_SPECIAL_##name, (return answer<ret>();), ~)) \
    }
#pragma GCC diagnostic ignored "-Wunused-parameter"
QV_ENGINE_EXPORTS(STUB_DEFINE)

// Test hooks.
STUB_EXPORT void QVStubSetMessages(const StubMessage *rows, int count, uint32_t resultFlags)
{
    // Rows past the 64th are dropped.
    gRowCount = count < 64 ? count : 64;
    gResultFlags = resultFlags;
    for (int i = 0; i < gRowCount; ++i) {
        gRows[i] = rows[i];
        // A null text is stored as empty, so rowText answers an empty string for a valid row, not
        // null.
        gTexts[i] = rows[i].text ? rows[i].text : u"";
        gCategories[i] = rows[i].category ? rows[i].category : u"";
    }
}
// The pointer can go stale as soon as another call adds to the log, so copy the text before going
// on.
STUB_EXPORT const char *QVStubLog() { return gLog.c_str(); }
// Answers -100 when no callback is registered.
STUB_EXPORT int32_t QVStubSendCommand(const char16_t *command) { return gCommand ? gCommand(command) : -100; }
