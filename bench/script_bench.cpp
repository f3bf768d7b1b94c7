// The script interpreter against Lua 5.4 and QJSEngine on five workloads: a
// counting loop, recursive fib(27) by return values (the language has no
// parameters or local variables, so the value kept across the second call
// goes on an explicit stack),
// building a 1,000,000-character string from 100,000 pieces, arrays and maps
// (1,000,000 appends summed by position, 100,000 keys set and read), and a
// function called 1,000,000 times that joins strings.  The goal is every
// workload within 3x of idiomatic Lua (the last ratio column).
// Each peer runs the same program with global variables (the script language
// has no others), timed after loading; idiomatic Lua (locals, a parameter) is
// shown for reference.  The results of every peer are checked against each
// other.  Also: live bytes of the array workload's data, and the load time of
// a 1 MB program against luaL_loadbuffer of a Lua program of the same size.
//
// A text workload over 100,000 generated CSV lines (split at commas, trim each
// field, find a word, replace a character, upper-case the line, match a
// simple pattern) runs against the same steps with Lua's string library, and
// counts the heap allocations of the warm loop per built-in call.
//
// Run: build/bench/script_bench   (the thread's processor time, best of
// several turns; prints ratios)
#include <malloc.h>

#include <atomic>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "script/InterpreterW.h"

#ifdef QV_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif
#ifdef QV_HAVE_QJS
#include <QCoreApplication>
#include <QJSEngine>
#endif

// Every malloc, calloc and realloc while counting is on (glibc's own entry
// points do the work), so the text workload's warm loop shows what it allocates.
namespace {
std::atomic<bool> gCounting{false};
std::atomic<uint64_t> gAllocations{0};
} // namespace
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n)
{
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t size)
{
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t n)
{
    if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
}

namespace {

// The running thread's processor time: on a machine shared with other work
// it varies far less than the wall clock, and every peer runs on this thread.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double secondsOf(const std::function<void()> &run, int repeats)
{
    double best = 1e100;
    for (int i = 0; i < repeats; ++i) {
        const double start = threadSeconds();
        run();
        best = std::min(best, threadSeconds() - start);
    }
    return best;
}

int32_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

constexpr int WorkloadCount = 5;
const char *const WorkloadNames[WorkloadCount] = {"sum 0..9,999,999", "fib(27) with a stack", "1,000,000-char string",
                                                  "arrays and maps", "1,000,000 calls, strings"};

// Expected values (low 32 bits where the script's integers wrap).
const int32_t ExpectedSum = low32(49999995000000LL);
constexpr int32_t ExpectedFib = 196418;
constexpr int64_t ExpectedLength = 1000000;
const int32_t ExpectedArraySum = low32(499999500000LL);
const int32_t ExpectedMapSum = low32(4999950000LL);
constexpr int64_t ExpectedGreeted = 13000000; // "Hello, world!" a million times

const char16_t *const ScriptProgram = uR"(
function w1() { $s = 0; for ($i = 0; $i < 10000000; $i++) { $s += $i; } }
function fib() {
    if ($n < 2) { return $n; }
    $n--; $stack[$sp] = fib(); $sp++;
    $n--; $b = fib(); $n += 2;
    $sp--; return $stack[$sp] + $b;
}
function w2() { $sp = 0; $stack = 0; $n = 27; $r = fib(); }
function w3() { $s = ""; for ($i = 0; $i < 100000; $i++) { $s += "0123456789"; } }
function w4() {
    $a = 0; for ($i = 0; $i < 1000000; $i++) { $a[] = $i; }
    $sum = 0; for ($i = 0; $i < 1000000; $i++) { $sum += $a[$i]; }
    $m = 0; for ($i = 0; $i < 100000; $i++) { $m["k" + $i] = $i; }
    $msum = 0; for ($i = 0; $i < 100000; $i++) { $msum += $m["k" + $i]; }
}
function greet() { $g = "Hello, " + $name + "!"; $len += strlen($g); }
function w5() { $len = 0; $name = "world"; for ($i = 0; $i < 1000000; $i++) { greet(); } }
)";

const char *const LuaGlobals = R"(
function w1() s = 0; for i = 0, 9999999 do s = s + i end end
function fib()
    if n < 2 then return n end
    n = n - 1; v = fib(); stack[sp] = v; sp = sp + 1
    n = n - 1; b = fib(); n = n + 2
    sp = sp - 1; return stack[sp] + b
end
function w2() sp = 0; stack = {}; n = 27; r = fib() end
function w3() parts = {}; for i = 1, 100000 do parts[#parts + 1] = "0123456789" end; s = table.concat(parts) end
function w4()
    a = {}; for i = 0, 999999 do a[#a + 1] = i end
    sum = 0; for i = 1, 1000000 do sum = sum + a[i] end
    m = {}; for i = 0, 99999 do m["k" .. i] = i end
    msum = 0; for i = 0, 99999 do msum = msum + m["k" .. i] end
end
function greet() g = "Hello, " .. name .. "!"; len = len + #g end
function w5() len = 0; name = "world"; for i = 0, 999999 do greet() end end
)";

const char *const LuaIdiomatic = R"(
function i1() local s = 0; for i = 0, 9999999 do s = s + i end; return s end
local function f(n) if n < 2 then return n end return f(n - 1) + f(n - 2) end
function i2() return f(27) end
function i3() local parts = {}; for i = 1, 100000 do parts[i] = "0123456789" end; return #table.concat(parts) end
function i4()
    local a = {}; for i = 0, 999999 do a[i + 1] = i end
    local sum = 0; for i = 1, 1000000 do sum = sum + a[i] end
    local m = {}; for i = 0, 99999 do m["k" .. i] = i end
    local msum = 0; for i = 0, 99999 do msum = msum + m["k" .. i] end
    return msum
end
local function greet(name) local g = "Hello, " .. name .. "!"; return #g end
function i5() local len = 0; for i = 0, 999999 do len = len + greet("world") end; return len end
)";

const char *const JsGlobals = R"(
function w1() { s = 0; for (i = 0; i < 10000000; i++) { s += i; } }
function fib() {
    if (n < 2) { return n; }
    n--; v = fib(); stack[sp] = v; sp++;
    n--; b = fib(); n += 2;
    sp--; return stack[sp] + b;
}
function w2() { sp = 0; stack = []; n = 27; r = fib(); }
function w3() { s = ""; for (i = 0; i < 100000; i++) { s += "0123456789"; } }
function w4() {
    a = []; for (i = 0; i < 1000000; i++) { a[a.length] = i; }
    sum = 0; for (i = 0; i < 1000000; i++) { sum += a[i]; }
    m = {}; for (i = 0; i < 100000; i++) { m["k" + i] = i; }
    msum = 0; for (i = 0; i < 100000; i++) { msum += m["k" + i]; }
}
function greet() { g = "Hello, " + name + "!"; len += g.length; }
function w5() { len = 0; name = "world"; for (i = 0; i < 1000000; i++) { greet(); } }
)";

size_t liveHeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// ---- the script language ------------------------------------------------------------

struct ScriptPeer {
    InterpreterW in;
    explicit ScriptPeer(const char16_t *program = ScriptProgram)
    {
        in.program = std::make_unique<KyProgramStore>();
        in.program->tokenize(StrStore(program), KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
        if (in.program->isError()) std::fprintf(stderr, "script program does not load\n");
    }
    void run(const char16_t *name)
    {
        ErrorStore2 errors;
        VariableStore result;
        in.processUserFunctionRP(result, &errors, StrStore(name), -1, 0x03);
        if (errors.isError()) {
            StrStore text;
            errors.getError(text);
            std::fprintf(stderr, "script error: %s\n", QString::fromUtf16(text.c_str()).toUtf8().constData());
        }
    }
    int64_t integer(const char16_t *name)
    {
        const VariableStore *v = in.variables.getVar(name);
        return v && v->isInt() ? v->getInt() : INT64_MIN;
    }
    int64_t length(const char16_t *name)
    {
        const VariableStore *v = in.variables.getVar(name);
        return v && v->isString() && v->text ? int64_t(v->text->length()) : -1;
    }
};

#ifdef QV_HAVE_LUA
struct LuaPeer {
    lua_State *L = luaL_newstate();
    explicit LuaPeer(const char *program)
    {
        luaL_openlibs(L);
        if (luaL_dostring(L, program) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    }
    ~LuaPeer() { lua_close(L); }
    void run(const char *name)
    {
        lua_getglobal(L, name);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
    }
    int64_t call(const char *name)
    {
        lua_getglobal(L, name);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) return INT64_MIN;
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    int64_t integer(const char *name)
    {
        lua_getglobal(L, name);
        const int64_t v = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return v;
    }
    int64_t length(const char *name)
    {
        lua_getglobal(L, name);
        size_t n = 0;
        lua_tolstring(L, -1, &n);
        lua_pop(L, 1);
        return int64_t(n);
    }
    double kilobytes()
    {
        lua_gc(L, LUA_GCCOLLECT);
        return lua_gc(L, LUA_GCCOUNT) + lua_gc(L, LUA_GCCOUNTB) / 1024.0;
    }
};
#endif

const char *check(bool ok) { return ok ? "ok" : "MISMATCH"; }

// ---- the text workload ------------------------------------------------------------------

constexpr int TextLines = 100000;
// Calls of built-ins per line besides one trim per field: dissect, strpos,
// replaceStringCase, toUpper, matchRegEx and three strlen.
constexpr int TextCallsPerLine = 8;
constexpr int TextFieldsPerLine = 6;

std::vector<std::string> textLines()
{
    static const char *const words[] = {"alpha", "Running", "beta", "looking", "gamma", "size", "delta", "thing"};
    std::vector<std::string> lines;
    lines.reserve(TextLines);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < TextLines; ++i) {
        std::string line = "  " + std::to_string(i) + " , " + words[next() % 8] + " " + words[next() % 8];
        line += " ,  " + std::to_string(next() % 64 + 1) + "x" + std::to_string(next() % 64 + 1) + "  , ";
        line += words[next() % 8];
        line += (next() % 3 == 0) ? " ,, end " : " , x, end";
        lines.push_back(line);
    }
    return lines;
}

const char16_t *const ScriptText = uR"script(
function text() {
    $fields = 0; $total = 0; $found = 0; $replaced = 0; $upper = 0; $matched = 0;
    for ($i = 0; $i < $count; $i++) {
        $line = $lines[$i];
        $d = dissect(3, $line);
        $n = $d.arrayLength();
        for ($j = 0; $j < $n; $j++) { $total += strlen(trim($d[$j])); }
        $fields += $n;
        if (strpos($line, "ing") >= 0) { $found++; }
        $replaced += strlen(replaceStringCase($line, ",", ";"));
        $upper += strlen(toUpper($line));
        if (matchRegEx("[0-9]+x[0-9]+", 0, $line)) { $matched++; }
    }
}
)script";

const char *const LuaText = R"lua(
function text()
    fields = 0; total = 0; found = 0; replaced = 0; upper = 0; matched = 0
    for i = 1, count do
        line = lines[i]
        for f in string.gmatch(line, "([^,]*)") do
            total = total + #string.match(f, "^%s*(.-)%s*$"); fields = fields + 1
        end
        if string.find(line, "ing", 1, true) then found = found + 1 end
        replaced = replaced + #(string.gsub(line, ",", ";"))
        upper = upper + #string.upper(line)
        if string.find(line, "%d+x%d+") then matched = matched + 1 end
    end
end
)lua";

const char16_t *const TextNames[] = {u"fields", u"total", u"found", u"replaced", u"upper", u"matched"};
const char *const LuaTextNames[] = {"fields", "total", "found", "replaced", "upper", "matched"};
constexpr int TextResults = 6;

void textBench()
{
    const std::vector<std::string> lines = textLines();
    ScriptPeer sp(ScriptText);
    VariableStore *array = sp.in.variables.getVar_WithCreate(u"lines");
    array->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
    for (const std::string &line : lines)
        array->appendValueToArray(StrStore(std::u16string(line.begin(), line.end()).c_str()));
    *sp.in.variables.getVar_WithCreate(u"count") = int(lines.size());
    sp.run(u"text"); // first round: pools and buffers grow to size
    gAllocations = 0;
    gCounting = true;
    sp.run(u"text");
    gCounting = false;
    const uint64_t allocations = gAllocations;

    double script = 0;
    double lua = 0;
    bool agree = true;
    auto keepBest = [](double &best, double seconds) { best = best > 0 ? std::min(best, seconds) : seconds; };
#ifdef QV_HAVE_LUA
    LuaPeer peer(LuaText);
    lua_createtable(peer.L, int(lines.size()), 0);
    for (size_t i = 0; i < lines.size(); ++i) {
        lua_pushlstring(peer.L, lines[i].data(), lines[i].size());
        lua_rawseti(peer.L, -2, lua_Integer(i + 1));
    }
    lua_setglobal(peer.L, "lines");
    lua_pushinteger(peer.L, lua_Integer(lines.size()));
    lua_setglobal(peer.L, "count");
#endif
    // Turn about, as the workloads above.
    for (int r = 0; r < 5; ++r) {
        keepBest(script, secondsOf([&] { sp.run(u"text"); }, 1));
#ifdef QV_HAVE_LUA
        keepBest(lua, secondsOf([&] { peer.run("text"); }, 1));
#endif
    }
    int64_t ours[TextResults];
    for (int k = 0; k < TextResults; ++k)
        ours[k] = sp.integer(TextNames[k]);
#ifdef QV_HAVE_LUA
    for (int k = 0; k < TextResults; ++k) {
        const int64_t theirs = peer.integer(LuaTextNames[k]);
        if (theirs != ours[k]) {
            agree = false;
            std::fprintf(stderr, "text %s: script %lld, Lua %lld\n", LuaTextNames[k], (long long)ours[k],
                         (long long)theirs);
        }
    }
#endif
    const double calls = double(TextLines) * (TextCallsPerLine + TextFieldsPerLine);
    std::printf("\ntext workload, %d CSV lines: script %.3f s, Lua %.3f s, ratio %.2f  %s\n", TextLines, script, lua,
                lua > 0 ? script / lua : 0.0, check(agree));
    std::printf("warm loop: %llu heap allocations, %.3f per built-in call\n", (unsigned long long)allocations,
                double(allocations) / calls);
}

} // namespace

int main(int argc, char **argv)
{
    // Freed memory stays with the process: a repeat then times the peer, not
    // the kernel handing the same pages over again (the same for every peer).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
#ifdef QV_HAVE_QJS
    QCoreApplication app(argc, argv);
#endif
    double script[WorkloadCount] = {};
    double lua[WorkloadCount] = {};
    double luaIdiomatic[WorkloadCount] = {};
    double js[WorkloadCount] = {};
    bool agree[WorkloadCount] = {true, true, true, true, true};

    // Each repeat runs every peer once in turn, so that a change of the
    // machine's load touches all of them alike; the best time of each counts.
    // "--quick": two turns and the workload table only.
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int Repeats = quick ? 2 : 7;
    // "--script N": only the script's workload N (1 to 5), three times, for a profiler.
    if (argc > 2 && std::string(argv[1]) == "--script") {
        const int w = std::atoi(argv[2]) - 1;
        if (w < 0 || w >= WorkloadCount) return 2;
        ScriptPeer only;
        const char16_t *const onlyNames[WorkloadCount] = {u"w1", u"w2", u"w3", u"w4", u"w5"};
        std::printf("%s: %.3f s\n", WorkloadNames[w], secondsOf([&] { only.run(onlyNames[w]); }, 3));
        return 0;
    }
    auto keepBest = [](double &best, double seconds) { best = best > 0 ? std::min(best, seconds) : seconds; };
    ScriptPeer sp;
    const char16_t *names[WorkloadCount] = {u"w1", u"w2", u"w3", u"w4", u"w5"};
#ifdef QV_HAVE_LUA
    LuaPeer g(LuaGlobals);
    LuaPeer idiom(LuaIdiomatic);
    const char *luaNames[WorkloadCount] = {"w1", "w2", "w3", "w4", "w5"};
    const char *idiomatic[WorkloadCount] = {"i1", "i2", "i3", "i4", "i5"};
    int64_t values[WorkloadCount] = {};
#endif
#ifdef QV_HAVE_QJS
    QJSEngine engine;
    engine.evaluate(QString::fromUtf8(JsGlobals));
    const char *jsNames[WorkloadCount] = {"w1", "w2", "w3", "w4", "w5"};
#endif
    for (int w = 0; w < WorkloadCount; ++w) {
        for (int r = 0; r < Repeats; ++r) {
            keepBest(script[w], secondsOf([&] { sp.run(names[w]); }, 1));
#ifdef QV_HAVE_LUA
            keepBest(lua[w], secondsOf([&] { g.run(luaNames[w]); }, 1));
            keepBest(luaIdiomatic[w], secondsOf([&] { values[w] = idiom.call(idiomatic[w]); }, 1));
#endif
#ifdef QV_HAVE_QJS
            QJSValue fn = engine.globalObject().property(QString::fromLatin1(jsNames[w]));
            keepBest(js[w], secondsOf([&] { fn.call(); }, 1));
#endif
        }
    }
    agree[1] = sp.integer(u"r") == ExpectedFib;
    agree[2] = sp.length(u"s") == ExpectedLength;
    agree[3] = sp.integer(u"sum") == ExpectedArraySum && sp.integer(u"msum") == ExpectedMapSum;
    agree[4] = sp.integer(u"len") == ExpectedGreeted;
    sp.run(u"w1"); // $s back to the sum for the agreement check below
    const int32_t scriptSum = int32_t(sp.integer(u"s"));
    agree[0] = scriptSum == ExpectedSum;

    // Live bytes of the array workload's data (small blocks and mapped ones):
    // a fresh interpreter before and after.
    size_t scriptBytes = 0;
    {
        ScriptPeer fresh;
        const size_t before = liveHeapBytes();
        fresh.run(u"w4");
        scriptBytes = liveHeapBytes() - before;
    }

#ifdef QV_HAVE_LUA
    double luaKilobytes = 0;
    {
        agree[2] = agree[2] && g.length("s") == ExpectedLength;
        g.run("w1"); // s back to the sum
        agree[0] = agree[0] && low32(g.integer("s")) == scriptSum;
        agree[1] = agree[1] && g.integer("r") == ExpectedFib;
        agree[3] = agree[3] && low32(g.integer("sum")) == ExpectedArraySum &&
                   low32(g.integer("msum")) == ExpectedMapSum;
        LuaPeer fresh(LuaGlobals);
        const double before = fresh.kilobytes();
        fresh.run("w4");
        luaKilobytes = fresh.kilobytes() - before;
        agree[1] = agree[1] && values[1] == ExpectedFib;
        agree[4] = agree[4] && g.integer("len") == ExpectedGreeted && values[4] == ExpectedGreeted;
    }
#endif
#ifdef QV_HAVE_QJS
    {
        auto number = [&](const char *name) {
            return int64_t(engine.globalObject().property(QString::fromLatin1(name)).toNumber());
        };
        engine.globalObject().property(QStringLiteral("w1")).call(); // s back to the sum
        agree[0] = agree[0] && low32(number("s")) == ExpectedSum;
        agree[1] = agree[1] && number("r") == ExpectedFib;
        agree[3] = agree[3] && low32(number("sum")) == ExpectedArraySum && low32(number("msum")) == ExpectedMapSum;
        agree[4] = agree[4] && number("len") == ExpectedGreeted;
        QJSValue w3 = engine.globalObject().property(QStringLiteral("w3"));
        w3.call();
        agree[2] = agree[2] && engine.globalObject().property(QStringLiteral("s")).toString().size() == ExpectedLength;
    }
#endif

    std::printf("%-24s %10s %10s %8s %10s %8s %10s %8s  %s\n", "workload", "script s", "Lua s", "ratio", "JS s",
                "ratio", "Lua idiom", "ratio", "results");
    for (int w = 0; w < WorkloadCount; ++w) {
        auto ratio = [&](double peer) { return peer > 0 ? script[w] / peer : 0.0; };
        std::printf("%-24s %10.3f %10.3f %8.2f %10.3f %8.2f %10.3f %8.2f  %s\n", WorkloadNames[w], script[w], lua[w],
                    ratio(lua[w]), js[w], ratio(js[w]), luaIdiomatic[w], ratio(luaIdiomatic[w]), check(agree[w]));
    }

    // The goal: every workload within 3x of idiomatic Lua.
    for (int w = 0; w < WorkloadCount; ++w) {
        if (luaIdiomatic[w] > 0 && script[w] > 3 * luaIdiomatic[w])
            std::printf("MISSED: %s: %.2fx idiomatic Lua 5.4 (goal 3x)\n", WorkloadNames[w],
                        script[w] / luaIdiomatic[w]);
    }

    if (quick) return 0;
    std::printf("\nlive bytes of the arrays-and-maps data: script %.1f MB", scriptBytes / 1048576.0);
#ifdef QV_HAVE_LUA
    std::printf(", Lua %.1f MB, ratio %.2f", luaKilobytes / 1024.0,
                luaKilobytes > 0 ? scriptBytes / (luaKilobytes * 1024.0) : 0.0);
#endif
    std::printf("\n");

    // Loading: a generated program of about 1 MB (and 2 MB, to show the growth).
    for (int megabytes : {1, 2}) {
        const size_t size = size_t(megabytes) * 1000000;
        std::u16string text;
        std::string luaText;
        for (int i = 0; text.size() < size; ++i) {
            const std::string n = std::to_string(i);
            const std::string line = "function f" + n + "() { $x = $x + " + n +
                                     "; if ($x > 5) { $y = \"abc\"; } else { $y = \"def\"; } }\n";
            text.append(line.begin(), line.end());
        }
        for (int i = 0; luaText.size() < size; ++i) {
            const std::string n = std::to_string(i);
            luaText += "function f" + n + "() x = x + " + n + "; if x > 5 then y = \"abc\" else y = \"def\" end end\n";
        }
        const StrStore source(text.c_str());
        double load = 0;
        double luaLoad = 0;
        for (int r = 0; r < 3; ++r) {
            keepBest(load, secondsOf(
                               [&] {
                                   KyProgramStore p;
                                   p.tokenize(source, KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
                               },
                               1));
#ifdef QV_HAVE_LUA
            keepBest(luaLoad, secondsOf(
                                  [&] {
                                      lua_State *L = luaL_newstate();
                                      luaL_loadbuffer(L, luaText.data(), luaText.size(), "bench");
                                      lua_close(L);
                                  },
                                  1));
#endif
        }
        std::printf("load %d MB program: script %.3f s, luaL_loadbuffer %.3f s, ratio %.2f\n", megabytes, load, luaLoad,
                    luaLoad > 0 ? load / luaLoad : 0.0);
    }
    textBench();
    return 0;
}
