// libFuzzer target: the validation engine through its exports, as the program
// calls it: the HTML job, the links-only job, the JSON job and the tag and
// tidy tools, with every message, link and outline row read back.
//
// Input: a mode byte, a repeat byte, then the document.  A repeat byte of
// 240 and more repeats the document up to 2^15 times (at most 16 K units),
// so that short inputs reach deep nesting and long lines; most inputs stay
// short and quick.  The cap keeps every input well inside the per-input time
// limit: tidy's checking and repair of 13,000 nested elements (64 K units)
// took 7 to 12 s of the sanitizer build's time, and nesting up to and past
// the engine's limit is tested on its own (engine_limits_test).
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/include/qv_engine_abi.h"

namespace {

struct Api {
#define QVE_MEMBER(name, ret, params) PFN_##name name = nullptr;
    QV_ENGINE_EXPORTS(QVE_MEMBER)
#undef QVE_MEMBER
    int64_t cfg = -1;
};

const Api &api()
{
    static const Api a = [] {
        Api x;
        void *m = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m) std::abort();
#define QVE_BIND(name, ret, params)                         \
    x.name = reinterpret_cast<PFN_##name>(dlsym(m, #name)); \
    if (!x.name) std::abort();
        QV_ENGINE_EXPORTS(QVE_BIND)
#undef QVE_BIND
        x.cfg = x.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
        return x;
    }();
    return a;
}

// Lenient UTF-8: every invalid byte becomes U+FFFD.
std::u16string decodeUtf8(const uint8_t *p, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k) {
            if (i + size_t(k) >= n || (p[i + size_t(k)] & 0xC0) != 0x80) {
                len = 0;
                break;
            }
            cp = (cp << 6) | (p[i + size_t(k)] & 0x3F);
        }
        if (len == 0 || cp > 0x10FFFF) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += size_t(len);
    }
    return out;
}

// Raw UTF-16 units, two bytes each: lone surrogates and U+0000 included.
std::u16string decodeUnits(const uint8_t *p, size_t n)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < n; i += 2)
        out += char16_t(p[i] | (p[i + 1] << 8));
    return out;
}

std::vector<std::u16string> splitLines(const std::u16string &t)
{
    std::vector<std::u16string> lines(1);
    for (char16_t c : t) {
        if (c == u'\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

// Reads every part of a result; a check's message off the page (a line
// outside it, a column outside its line) is a failure.  Line and column 0
// together mark a message about the whole document.
void readBack(const Api &a, int64_t res, const std::vector<std::u16string> &lines, bool check)
{
    volatile size_t sink = 0;
    auto text = [&](const char16_t *t) {
        for (; t && *t; ++t)
            sink = sink + *t;
    };
    const int64_t n = a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
    for (int64_t i = 1; i <= n; ++i) {
        const int64_t line = a.PMQGetInteger2EZ(res, QVE_MSG_LINE, i);
        const int64_t column = a.PMQGetInteger2EZ(res, QVE_MSG_COLUMN, i);
        if (check && !(line == 0 && column == 0) &&
            (line < 1 || line > int64_t(lines.size()) || column < 1 ||
             column > int64_t(lines[size_t(line - 1)].size()) + 1))
            __builtin_trap();
        sink = sink + size_t(line + column + a.PMQGetInteger2EZ(res, QVE_MSG_LENGTH, i));
        text(a.PMQGetString2W(res, QVE_MSG_TEXT, i));
    }
    for (const char16_t *name : {u"links", u"links_char", u"links_line", u"linkstypes"}) {
        const int64_t idx = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, name);
        const int64_t len = a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, idx);
        for (int64_t i = 0; i < len; ++i) {
            text(a.PMQGetString4W(res, QVE_RES_ARRAY_TEXT, idx, i));
            sink = sink + size_t(a.PMQGetInteger7EZ(res, QVE_RES_ARRAY_NUMBER, idx, i));
        }
    }
    const int64_t rows = a.PMQGetIntegerEZ(res, QVE_RES_STRUCTURE_LINES);
    for (int64_t i = 0; i < rows; ++i) {
        text(a.PMQGetString2W(res, QVE_RES_STRUCTURE_LINE, i));
        sink = sink + size_t(a.PMQGetInteger2EZ(res, QVE_RES_STRUCTURE_SOURCE_COLUMN, i));
    }
    const int64_t out = a.PMQGetIntegerEZ(res, QVE_RES_OUTPUT_LINES);
    for (int64_t i = 0; i < out; ++i)
        text(a.PMQGetString2W(res, QVE_RES_OUTPUT_LINE, i));
}

const int kJobTypes[] = {QVE_JOB_HTML,   QVE_JOB_LINKS_ONLY, QVE_JOB_JSON,  QVE_TOOL_LOWERCASE, QVE_TOOL_UPPERCASE,
                         QVE_TOOL_STRIP, QVE_TOOL_QUOTE,     QVE_TOOL_TIDY, QVE_JOB_SPELLING};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 1 << 16) return 0;
    const Api &a = api();
    const uint8_t mode = data[0];
    const int type = kJobTypes[mode % (sizeof kJobTypes / sizeof *kJobTypes)];
    const bool units = mode & 0x80;
    const std::u16string once = units ? decodeUnits(data + 2, size - 2) : decodeUtf8(data + 2, size - 2);
    std::u16string text;
    const size_t repeats = data[1] >= 240 ? size_t(1) << (data[1] - 240) : 1;
    constexpr size_t kRepeatedUnitsMax = size_t(1) << 14;
    for (size_t i = 0; i < repeats && text.size() < kRepeatedUnitsMax; ++i)
        text += once;

    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetInteger(job, QVE_JOB_TYPE, type);
    a.PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
    const std::vector<std::u16string> lines = splitLines(text);
    for (const std::u16string &line : lines)
        a.PMQSetStringW(job, QVE_JOB_LINE, line.c_str());
    const int64_t res = a.PMQRunJob(nullptr, a.cfg, job, 0);
    // A check always gives a result; a tool may refuse.
    const bool check = type == QVE_JOB_HTML || type == QVE_JOB_LINKS_ONLY || type == QVE_JOB_JSON ||
                       type == QVE_JOB_SPELLING;
    if (res < 0 && check) __builtin_trap();
    if (res >= 0) {
        readBack(a, res, lines, check);
        a.PMQFreeHandle(res, 0);
    }
    a.PMQFreeHandle(job, 0);
    return 0;
}
