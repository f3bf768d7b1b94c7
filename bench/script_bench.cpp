// The script interpreter against Lua 5.4 and QJSEngine on five workloads: a
// counting loop, recursive fib(27) by return values (the language has no
// parameters or local variables, so the value kept across the second call
// goes on an explicit stack),
// building a 1,000,000-character string from 100,000 pieces, arrays and maps
// (1,000,000 appends summed by position, 100,000 keys set and read), a
// function called 1,000,000 times that joins strings, and the shapes user
// functions take: one called 1,000,000 times that joins two string globals
// set just before the call and returns the length, and fib(27) keeping its
// values on global arrays and returning them.  The goal is every
// workload within 3x of idiomatic Lua by median time and by the instructions
// the thread retires (the processor's counter, where the machine has one).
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
// A million keys: 1,000,000 appends, then 1,000,000 keyed inserts and
// lookups in one run, each peer in a child process of its own: the peak
// resident memory, the bytes a keyed member takes, and the goal of under 100
// bytes a keyed member with the workload inside the default memory limit.
//
// Run: build/bench/script_bench   (the thread's processor time, median of
// several turns; prints ratios)
#include <linux/perf_event.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench_goal.h"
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

// Instructions this thread retires in user space, by the processor's counter;
// unlike the clock, the count hardly changes with the machine's load.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        m_fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (m_fd >= 0) close(m_fd);
    }
    InstructionCounter(const InstructionCounter &) = delete;
    InstructionCounter &operator=(const InstructionCounter &) = delete;
    bool available() const { return m_fd >= 0; }
    // The instructions run() takes; 0 when the counter is not available.
    uint64_t count(const std::function<void()> &run)
    {
        if (m_fd < 0) {
            run();
            return 0;
        }
        ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
        ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
        run();
        ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t n = 0;
        if (read(m_fd, &n, sizeof n) != ssize_t(sizeof n)) return 0;
        return n;
    }

private:
    int m_fd = -1;
};

template <class T>
T median(std::vector<T> v)
{
    if (v.empty()) return T();
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int32_t low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

constexpr int WorkloadCount = 7;
const char *const WorkloadNames[WorkloadCount] = {
    "sum 0..9,999,999",         "fib(27) with a stack",  "1,000,000-char string",   "arrays and maps",
    "1,000,000 calls, strings", "1,000,000 calls, join", "fib(27) on global arrays"};

// Expected values (low 32 bits where the script's integers wrap).
const int32_t ExpectedSum = low32(49999995000000LL);
constexpr int32_t ExpectedFib = 196418;
constexpr int64_t ExpectedLength = 1000000;
const int32_t ExpectedArraySum = low32(499999500000LL);
const int32_t ExpectedMapSum = low32(4999950000LL);
constexpr int64_t ExpectedGreeted = 13000000; // "Hello, world!" a million times
constexpr int64_t ExpectedJoined = 11000000;  // "helloworld!" a million times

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
function slen() { return strlen($a + $b); }
function w6() { $total = 0; for ($i = 0; $i < 1000000; $i++) { $a = "hello"; $b = "world!"; $total += slen(); } }
function fibs() {
    if ($n < 2) { return $n; }
    $sp++; $st[$sp] = $n;
    $n = $st[$sp] - 1; $st2[$sp] = fibs();
    $n = $st[$sp] - 2; $r = fibs() + $st2[$sp];
    $sp--; return $r;
}
function w7() { $sp = 0; $st = 0; $st[0] = 0; $st2 = 0; $st2[0] = 0; $n = 27; $r = fibs(); }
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
function slen() return #(a .. b) end
function w6() total = 0; for i = 0, 999999 do a = "hello"; b = "world!"; total = total + slen() end end
function fibs()
    if n < 2 then return n end
    sp = sp + 1; st[sp] = n
    n = st[sp] - 1; st2[sp] = fibs()
    n = st[sp] - 2; r = fibs() + st2[sp]
    sp = sp - 1; return r
end
function w7() sp = 0; st = {}; st2 = {}; n = 27; r = fibs() end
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
local function slen(a, b) return #(a .. b) end
function i6()
    local t = 0
    for i = 0, 999999 do local a, b = "hello", "world!"; t = t + slen(a, b) end
    return t
end
function i7() return f(27) end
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
function slen() { return (a + b).length; }
function w6() { total = 0; for (i = 0; i < 1000000; i++) { a = "hello"; b = "world!"; total += slen(); } }
function fibs() {
    if (n < 2) { return n; }
    sp++; st[sp] = n;
    n = st[sp] - 1; st2[sp] = fibs();
    n = st[sp] - 2; r = fibs() + st2[sp];
    sp--; return r;
}
function w7() { sp = 0; st = [0]; st2 = [0]; n = 27; r = fibs(); }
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

// ---- a million keys ------------------------------------------------------------------

constexpr int KeyCount = 1000000;
const int32_t ExpectedKeySum = low32(499999500000LL);

// One run of keys() is the workload; dropping the keyed array afterwards
// shows the live bytes it held.
const char16_t *const ScriptKeys = uR"(
function keys() {
    $a = 0; for ($i = 0; $i < 1000000; $i++) { $a[] = $i; }
    $m = 0; for ($i = 0; $i < 1000000; $i++) { $m["k" + $i] = $i; }
    $msum = 0; for ($i = 0; $i < 1000000; $i++) { $msum += $m["k" + $i]; }
}
function drop() { $m = 0; }
)";

const char *const LuaKeys = R"(
function keys()
    a = {}; for i = 0, 999999 do a[#a + 1] = i end
    m = {}; for i = 0, 999999 do m["k" .. i] = i end
    msum = 0; for i = 0, 999999 do msum = msum + m["k" .. i] end
end
function drop() m = nil end
)";

// What a child process measured of the workload.
struct KeysFigures {
    double peakBytes = 0;   // resident memory above the start, at its highest
    double keyedBytes = 0;  // live bytes the keyed array added, per member
    double seconds = 0;     // processor time of the three steps
    bool completed = false; // no error and the right sum
};

long residentKilobytes(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
    std::fclose(f);
    return kb;
}

// Runs one peer's workload in a child process of its own, so that its peak
// resident memory is its own: the peak is reset at the start (clear_refs 5).
KeysFigures measureKeys(const std::function<KeysFigures()> &work)
{
    int fds[2];
    KeysFigures figures;
    if (pipe(fds) != 0) return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", f);
            std::fclose(f);
        }
        const long start = residentKilobytes("VmRSS:");
        KeysFigures got = work();
        got.peakBytes = double(residentKilobytes("VmHWM:") - start) * 1024.0;
        ssize_t written = write(fds[1], &got, sizeof got);
        _exit(written == ssize_t(sizeof got) ? 0 : 1);
    }
    close(fds[1]);
    if (child > 0) {
        if (read(fds[0], &figures, sizeof figures) != ssize_t(sizeof figures)) figures = KeysFigures();
        int status = 0;
        waitpid(child, &status, 0);
    }
    close(fds[0]);
    return figures;
}

void keysBench()
{
    const KeysFigures script = measureKeys([] {
        KeysFigures f;
        ScriptPeer sp(ScriptKeys);
        ErrorStore2 errors;
        VariableStore result;
        const double start = threadSeconds();
        sp.in.processUserFunctionRP(result, &errors, StrStore(u"keys"), -1, 0x03);
        f.seconds = threadSeconds() - start;
        if (errors.isError()) {
            StrStore text;
            errors.getError(text);
            std::fprintf(stderr, "a million keys: %s\n", QString::fromUtf16(text.c_str()).toUtf8().constData());
        }
        f.completed = !errors.isError() && sp.integer(u"msum") == ExpectedKeySum;
        const size_t held = liveHeapBytes();
        sp.run(u"drop");
        f.keyedBytes = (double(held) - double(liveHeapBytes())) / KeyCount;
        return f;
    });
    KeysFigures lua;
#ifdef QV_HAVE_LUA
    lua = measureKeys([] {
        KeysFigures f;
        LuaPeer peer(LuaKeys);
        f.seconds = secondsOf([&] { peer.run("keys"); }, 1);
        f.completed = low32(peer.integer("msum")) == ExpectedKeySum;
        const double held = peer.kilobytes();
        peer.run("drop");
        f.keyedBytes = (held - peer.kilobytes()) * 1024.0 / KeyCount;
        return f;
    });
#endif
    const double mib = 1048576.0;
    std::printf("\na million keys (1,000,000 appends, then 1,000,000 keyed inserts and lookups):\n");
    std::printf("  script: peak %.1f MiB, %.1f bytes a keyed member, %.3f s, %s\n", script.peakBytes / mib,
                script.keyedBytes, script.seconds, script.completed ? "completed" : "DID NOT COMPLETE");
    std::printf("  Lua 5.4: peak %.1f MiB, %.1f bytes a keyed member, %.3f s, %s\n", lua.peakBytes / mib,
                lua.keyedBytes, lua.seconds, lua.completed ? "completed" : "DID NOT COMPLETE");
    const bool met = script.completed && script.keyedBytes < 100;
    std::printf("%s: a keyed member takes %.1f bytes (goal under 100) and the workload %s inside the default %lld MiB "
                "limit\n",
                met ? "MET" : "MISSED", script.keyedBytes, script.completed ? "completes" : "does not complete",
                (long long)(InterpreterW::DefaultMemoryLimit >> 20));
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
    bool agree[WorkloadCount] = {true, true, true, true, true, true, true};

    // Each repeat runs every peer once in turn, so that a change of the
    // machine's load touches all of them alike; the median time of each
    // counts, and the median of the script's and idiomatic Lua's instruction
    // counts.  "--quick": three turns and the workload table only.
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const int Repeats = quick ? 3 : 9;
    // "--script N": only the script's workload N (1 to 7), three times, for a profiler.
    if (argc > 2 && std::string(argv[1]) == "--script") {
        const int w = std::atoi(argv[2]) - 1;
        if (w < 0 || w >= WorkloadCount) return 2;
        ScriptPeer only;
        const char16_t *const onlyNames[WorkloadCount] = {u"w1", u"w2", u"w3", u"w4", u"w5", u"w6", u"w7"};
        std::printf("%s: %.3f s\n", WorkloadNames[w], secondsOf([&] { only.run(onlyNames[w]); }, 3));
        return 0;
    }
#ifdef QV_HAVE_LUA
    // "--lua N": only idiomatic Lua's workload N, three times, for the same.
    if (argc > 2 && std::string(argv[1]) == "--lua") {
        const int w = std::atoi(argv[2]) - 1;
        if (w < 0 || w >= WorkloadCount) return 2;
        LuaPeer only(LuaIdiomatic);
        const char *const onlyNames[WorkloadCount] = {"i1", "i2", "i3", "i4", "i5", "i6", "i7"};
        std::printf("%s: %.3f s\n", WorkloadNames[w], secondsOf([&] { only.call(onlyNames[w]); }, 3));
        return 0;
    }
#endif
    // "--keys": only the million-keys workload.
    if (argc > 1 && std::string(argv[1]) == "--keys") {
        keysBench();
        return 0;
    }
    // First, while the heap is fresh: the children's peaks would otherwise
    // reuse memory this process freed and kept.
    if (!quick) keysBench();
    auto keepBest = [](double &best, double seconds) { best = best > 0 ? std::min(best, seconds) : seconds; };
    ScriptPeer sp;
    const char16_t *names[WorkloadCount] = {u"w1", u"w2", u"w3", u"w4", u"w5", u"w6", u"w7"};
#ifdef QV_HAVE_LUA
    LuaPeer g(LuaGlobals);
    LuaPeer idiom(LuaIdiomatic);
    const char *luaNames[WorkloadCount] = {"w1", "w2", "w3", "w4", "w5", "w6", "w7"};
    const char *idiomatic[WorkloadCount] = {"i1", "i2", "i3", "i4", "i5", "i6", "i7"};
    int64_t values[WorkloadCount] = {};
#endif
#ifdef QV_HAVE_QJS
    QJSEngine engine;
    engine.evaluate(QString::fromUtf8(JsGlobals));
    const char *jsNames[WorkloadCount] = {"w1", "w2", "w3", "w4", "w5", "w6", "w7"};
#endif
    InstructionCounter counter;
    uint64_t scriptInstructions[WorkloadCount] = {};
    uint64_t idiomInstructions[WorkloadCount] = {};
    for (int w = 0; w < WorkloadCount; ++w) {
        std::vector<double> times[4];
        std::vector<uint64_t> counts[2];
        auto measure = [&](int peer, const std::function<void()> &run) {
            const double start = threadSeconds();
            const uint64_t n = counter.count(run);
            times[peer].push_back(threadSeconds() - start);
            if (peer < 2) counts[peer].push_back(n);
        };
        for (int r = 0; r < Repeats; ++r) {
            measure(0, [&] { sp.run(names[w]); });
#ifdef QV_HAVE_LUA
            measure(1, [&] { values[w] = idiom.call(idiomatic[w]); });
            measure(2, [&] { g.run(luaNames[w]); });
#endif
#ifdef QV_HAVE_QJS
            QJSValue fn = engine.globalObject().property(QString::fromLatin1(jsNames[w]));
            measure(3, [&] { fn.call(); });
#endif
        }
        script[w] = median(times[0]);
        luaIdiomatic[w] = median(times[1]);
        lua[w] = median(times[2]);
        js[w] = median(times[3]);
        scriptInstructions[w] = median(counts[0]);
        idiomInstructions[w] = median(counts[1]);
    }
    agree[1] = sp.integer(u"r") == ExpectedFib;
    agree[2] = sp.length(u"s") == ExpectedLength;
    agree[3] = sp.integer(u"sum") == ExpectedArraySum && sp.integer(u"msum") == ExpectedMapSum;
    agree[4] = sp.integer(u"len") == ExpectedGreeted;
    agree[5] = sp.integer(u"total") == ExpectedJoined;
    agree[6] = sp.integer(u"r") == ExpectedFib;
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
        agree[5] = agree[5] && g.integer("total") == ExpectedJoined && values[5] == ExpectedJoined;
        agree[6] = agree[6] && g.integer("r") == ExpectedFib && values[6] == ExpectedFib;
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
        agree[5] = agree[5] && number("total") == ExpectedJoined;
        agree[6] = agree[6] && number("r") == ExpectedFib;
        QJSValue w3 = engine.globalObject().property(QStringLiteral("w3"));
        w3.call();
        agree[2] = agree[2] && engine.globalObject().property(QStringLiteral("s")).toString().size() == ExpectedLength;
    }
#endif

    std::printf("median times of %d turns; instructions in millions (user space)\n", Repeats);
    std::printf("%-24s %10s %10s %8s %10s %8s %10s %8s %9s %9s %8s  %s\n", "workload", "script s", "Lua s", "ratio",
                "JS s", "ratio", "Lua idiom", "ratio", "script Mi", "idiom Mi", "ratio", "results");
    auto insRatio = [&](int w) {
        return idiomInstructions[w] ? double(scriptInstructions[w]) / double(idiomInstructions[w]) : 0.0;
    };
    for (int w = 0; w < WorkloadCount; ++w) {
        auto ratio = [&](double peer) { return peer > 0 ? script[w] / peer : 0.0; };
        std::printf("%-24s %10.3f %10.3f %8.2f %10.3f %8.2f %10.3f %8.2f ", WorkloadNames[w], script[w], lua[w],
                    ratio(lua[w]), js[w], ratio(js[w]), luaIdiomatic[w], ratio(luaIdiomatic[w]));
        if (counter.available())
            std::printf("%9.1f %9.1f %8.2f", double(scriptInstructions[w]) / 1e6, double(idiomInstructions[w]) / 1e6,
                        insRatio(w));
        else
            std::printf("%9s %9s %8s", "-", "-", "-");
        std::printf("  %s\n", check(agree[w]));
    }

    // The goal: every workload within 3x of idiomatic Lua, by median time
    // and by instruction count.
#ifdef QV_HAVE_LUA
    if (!counter.available())
        std::printf("instruction counts are not available here (perf_event_open refused): times only\n");
    for (int w = 0; w < WorkloadCount; ++w) {
        const double byTime = luaIdiomatic[w] > 0 ? script[w] / luaIdiomatic[w] : 0.0;
        const bool timeMet = luaIdiomatic[w] > 0 && byTime <= 3.0;
        const bool countMet = !counter.available() || (idiomInstructions[w] && insRatio(w) <= 3.0);
        std::printf("%s: %s: %.2fx idiomatic Lua 5.4 by median time", timeMet && countMet ? "MET" : "MISSED",
                    WorkloadNames[w], byTime);
        if (counter.available()) std::printf(", %.2fx by instructions", insRatio(w));
        std::printf(" (goal at most 3x by both; load %s)\n", bench::loadAverages().c_str());
    }
#else
    std::printf("MISSED: Lua 5.4 is not built in: the workloads cannot be compared with it\n");
#endif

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
