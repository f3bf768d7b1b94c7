// A stand-in engine for the results tests: every result handle answers one
// table of message rows the test sets (any size), the XML and CSV export
// lines, a tag-count table and the structure-line map; the configuration
// calls behind the results popup (type override, enabled IDs and texts, the
// numbered flag set) keep what they are told.  Every export not named below
// answers 0 (or null).  Line changes the program reports (15001) are kept in
// the table and logged.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/include/qv_engine_abi.h"

namespace {

// Read straight from the caller's memory, so its layout is an agreement with the StubRow of the
// test fixture.
struct StubRow {
    int32_t type;
    int64_t line;
    int32_t column;
    int32_t length;
    uint32_t flags;
    const char16_t *text;
    const char16_t *category;
    int32_t messageId;
    int32_t flag1, flag2;
};
// The stub's own copy of a row. Its strings own their text, so the pointers rowText hands out stay
// good until the table is next changed.
struct Row {
    int32_t type;
    int64_t line;
    int32_t column, length;
    uint32_t flags;
    std::u16string text, category;
    int32_t messageId, flag1, flag2;
};
struct TagRow {
    std::u16string name;
    int64_t used, start, end;
};

std::vector<Row> gRows;
std::vector<std::u16string> gXml, gCsv;
std::vector<TagRow> gTags;
std::map<int64_t, std::pair<int64_t, int64_t>> gStructure; // structure line -> source line, column
// A missing key means that nothing was set: the readers below then answer 5 for the type and 1,
// enabled, for an ID or a text.
std::map<int64_t, int64_t> gTypeOverride, gIdEnabled;
std::map<std::u16string, int64_t> gTextEnabled;
std::set<uint32_t> gFlagsOn;
std::string gLog;
// QVResultsStubReset leaves this running on, so a handle number is not given out twice while the
// library stays loaded.
int64_t gNextHandle = 100;

// The closing ";" lets a test search for a whole entry: "77=2;" cannot match inside "77=25;".
void note(const std::string &s) { gLog += s + ";"; }

// Message rows count from 1: 1 is gRows[0], while 0 and size + 1 give null.
const Row *row(int64_t i) { return i >= 1 && i <= int64_t(gRows.size()) ? &gRows[size_t(i - 1)] : nullptr; }

int64_t count(int32_t id)
{
    int64_t n = 0;
    // The condition adds 1 when it is true. Types 1 and 2 count as errors and warnings, and an id
    // not named here gives 0.
    for (const Row &r : gRows)
        n += id == QVE_RES_MESSAGES || (id == QVE_RES_ERRORS && r.type == 1) || (id == QVE_RES_WARNINGS && r.type == 2);
    return n;
}

int64_t rowInteger(int32_t id, int64_t i)
{
    // These are keyed by message ID, tag index or structure line, not by row number, so they must
    // be answered before the row lookup: ID 77 would find no row in a table of three and get -1.
    switch (id) {
    case QVE_CFG_MESSAGE_TYPE_OVERRIDE: return gTypeOverride.count(i) ? gTypeOverride[i] : 5;
    case QVE_CFG_MESSAGE_ENABLED: return gIdEnabled.count(i) ? gIdEnabled[i] : 1;
    case QVE_RES_TAG_USED: return i >= 0 && i < int64_t(gTags.size()) ? gTags[size_t(i)].used : -1;
    case QVE_RES_TAG_START: return i >= 0 && i < int64_t(gTags.size()) ? gTags[size_t(i)].start : -1;
    case QVE_RES_TAG_END: return i >= 0 && i < int64_t(gTags.size()) ? gTags[size_t(i)].end : -1;
    case QVE_RES_STRUCTURE_SOURCE_LINE: return gStructure.count(i) ? gStructure[i].first : 0;
    case QVE_RES_STRUCTURE_SOURCE_COLUMN: return gStructure.count(i) ? gStructure[i].second : 0;
    default: break;
    }
    const Row *m = row(i);
    if (!m) return -1;
    switch (id) {
    case QVE_MSG_TYPE: return m->type;
    case QVE_MSG_LINE: return m->line;
    case QVE_MSG_COLUMN: return m->column;
    case QVE_MSG_LENGTH: return m->length;
    case QVE_MSG_FLAGS: return m->flags;
    case QVE_MSG_ID: return m->messageId;
    case QVE_MSG_FLAG_NUMBER1: return m->flag1;
    case QVE_MSG_FLAG_NUMBER2: return m->flag2;
    case QVE_MSG_CAN_DISABLE: return 1;
    default: return -1;
    }
}

const char16_t *rowText(int32_t id, int64_t i)
{
    // Export lines count from 0, unlike message rows. Past the last one the answer is null, not an
    // empty string.
    auto line = [i](const std::vector<std::u16string> &v) {
        return i >= 0 && i < int64_t(v.size()) ? v[size_t(i)].c_str() : nullptr;
    };
    switch (id) {
    case QVE_RES_XML_LINE: return line(gXml);
    case QVE_RES_CSV_LINE: return line(gCsv);
    case QVE_RES_TAG_NAME: return i >= 0 && i < int64_t(gTags.size()) ? gTags[size_t(i)].name.c_str() : nullptr;
    case 11004: return u"";
    default: break;
    }
    const Row *m = row(i);
    if (!m) return nullptr;
    if (id == QVE_MSG_TEXT) return m->text.c_str();
    if (id == QVE_MSG_CATEGORY) return m->category.c_str();
    return nullptr;
}

const char16_t *typeName(int64_t type)
{
    static const char16_t *const names[] = {u"Error", u"Warning", u"Comment", u"Message"};
    return type >= 1 && type <= 4 ? names[type - 1] : u"Unknown";
}

template <typename T>
T answer()
{
    if constexpr (!std::is_void_v<T>) return T{};
}

std::string narrow(const char16_t *t)
{
    std::string s;
    // Keeps the log plain ASCII: other units become "?", so "été" is logged as "?t?". A null text
    // gives an empty string.
    for (; t && *t; ++t)
        s += *t < 128 ? char(*t) : '?';
    return s;
}

} // namespace

// A STUB_SPECIAL_ macro replaces the default body of the export it is named after. It expands to a
// filler, a comma and the body in parentheses, which keep commas inside the body from splitting
// it. The bodies use the export's own parameter names, such as id and i, so they depend on the
// names in the ABI header's list.
#define STUB_SPECIAL_PMQGetInteger3EZ ~, (return id == QVE_ENGINE_VERSION ? 210400 : 0;)
#define STUB_SPECIAL_PMQGetNewHandle ~, (return gNextHandle++;)
#define STUB_SPECIAL_PMQGetIntegerEZ                                                                            \
    ~, (if (id == QVE_CFG_MESSAGE_ID_STATE) return 1; if (id == QVE_RES_TAG_ROWS) return int64_t(gTags.size()); \
        return count(id);)
#define STUB_SPECIAL_PMQGetInteger2EZ ~, (return rowInteger(id, i);)
#define STUB_SPECIAL_PMQGetString2W ~, (return rowText(id, i);)
#define STUB_SPECIAL_PMQGetString6W ~, (return id == QVE_NAME_MESSAGE_TYPE ? typeName(i) : nullptr;)
#define STUB_SPECIAL_PMQGetInteger4EZW                                                                    \
    ~, (if (id == QVE_CFG_MESSAGE_TEXT_ENABLED) return gTextEnabled.count(name) ? gTextEnabled[name] : 1; \
        return id == QVE_CFG_MODE_BY_NAME ? 3 : -1;)
// The call is logged whatever its setting, before anything is stored: giving ID 77 the type 2 adds
// "set2 13000 77=2;". A new line number for a row that does not exist is logged but not kept.
#define STUB_SPECIAL_PMQSetInteger2                                                                        \
    ~, (note("set2 " + std::to_string(id) + " " + std::to_string(i) + "=" + std::to_string(value));        \
        if (id == QVE_MSG_LINE && i >= 1 && i <= int64_t(gRows.size())) gRows[size_t(i - 1)].line = value; \
        if (id == QVE_CFG_MESSAGE_TYPE_OVERRIDE) gTypeOverride[i] = value;                                 \
        if (id == QVE_CFG_MESSAGE_ENABLED) gIdEnabled[i] = value; return 0;)
#define STUB_SPECIAL_PMQSetInteger4W                                                           \
    ~, (note("set4 " + std::to_string(id) + " " + narrow(text) + "=" + std::to_string(value)); \
        if (id == QVE_CFG_MESSAGE_TEXT_ENABLED) gTextEnabled[text] = value; return 0;)
// mask is used as a flag number, not as bits; count on a set gives 0 or 1.
#define STUB_SPECIAL_PMQGetFlag ~, (return id == QVE_CFG_FLAG_SET ? int32_t(gFlagsOn.count(mask)) : 0;)
#define STUB_SPECIAL_PMQSetFlag                                                                      \
    ~, (note("flag " + std::to_string(id) + " " + std::to_string(mask) + "=" + std::to_string(set)); \
        if (id == QVE_CFG_FLAG_SET) {                                                                \
            if (set)                                                                                 \
                gFlagsOn.insert(mask);                                                               \
            else                                                                                     \
                gFlagsOn.erase(mask);                                                                \
        } return 0;)

#define STUB_SECOND_(a, b, ...) b
// The extra step expands the arguments first, so that "~, (body)" has become two arguments by the
// time the second is picked.
#define STUB_SECOND(...) STUB_SECOND_(__VA_ARGS__)
#define STUB_UNPAREN_(...) __VA_ARGS__
#define STUB_UNPAREN(x) STUB_UNPAREN_ x
// With a special, the second argument is its body. Without one, STUB_SPECIAL_ and the name stay a
// single word, and the second argument is the default return. The visibility attribute keeps the
// names open to dlsym even if the library is built with hidden symbols.
#define STUB_DEFINE(name, ret, params)                                             \
    extern "C" __attribute__((visibility("default"))) ret name params              \
    {                                                                              \
        STUB_UNPAREN(STUB_SECOND(STUB_SPECIAL_##name, (return answer<ret>();), ~)) \
    }
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Applies STUB_DEFINE to each export in the header's list, so one added there gets a default body
// with no change here. The specials have to be defined above this line to take effect.
QV_ENGINE_EXPORTS(STUB_DEFINE)

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

// Test hooks.
STUB_EXPORT void QVResultsStubSetRows(const StubRow *rows, int64_t n)
{
    gRows.clear();
    gRows.reserve(size_t(n));
    for (int64_t i = 0; i < n; ++i) {
        const StubRow &r = rows[i];
        gRows.push_back(Row{r.type, r.line, r.column, r.length, r.flags, r.text ? r.text : u"",
                            r.category ? r.category : u"", r.messageId, r.flag1, r.flag2});
    }
}
// kind 1: XML lines, 2: CSV lines.
STUB_EXPORT void QVResultsStubSetLines(int kind, const char16_t *const *lines, int64_t n)
{
    // Any kind other than 1 goes to the CSV lines.
    std::vector<std::u16string> &v = kind == 1 ? gXml : gCsv;
    v.assign(lines, lines + n);
}
STUB_EXPORT void QVResultsStubAddTag(const char16_t *name, int64_t used, int64_t start, int64_t end)
{
    // Tags are answered by their place in the order added, counting from 0.
    gTags.push_back(TagRow{name, used, start, end});
}
STUB_EXPORT void QVResultsStubMapStructure(int64_t structureLine, int64_t line, int64_t column)
{
    gStructure[structureLine] = {line, column};
}
STUB_EXPORT void QVResultsStubReset()
{
    gRows.clear(), gXml.clear(), gCsv.clear(), gTags.clear(), gStructure.clear();
    gTypeOverride.clear(), gIdEnabled.clear(), gTextEnabled.clear(), gFlagsOn.clear(), gLog.clear();
}
// The pointer is good until the log next changes; the fixture's stubLog copies the text at once.
STUB_EXPORT const char *QVResultsStubLog() { return gLog.c_str(); }
