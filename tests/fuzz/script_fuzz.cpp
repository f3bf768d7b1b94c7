// libFuzzer target: the script tokenizer and interpreter.  The input is
// loaded as one file; when it loads, each definition runs with low step and
// depth limits, a host that never stops, no engine and the destructive
// functions off, and no program on PATH.  Big allocations fail as they would when memory runs out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "base/strings/StrStore.h"
#include "script/InterpreterW.h"

// A budget for everything the run allocates with new: scripts can grow
// values without bound (an array appended to itself doubles each time), and
// the run must end with its out-of-memory error instead of exhausting the
// machine.
namespace {
constexpr size_t MemoryBudget = size_t(1) << 30;
constexpr size_t Header = alignof(std::max_align_t);
std::atomic<size_t> gLiveBytes{0};

void *budgetedNew(size_t n)
{
    if (gLiveBytes.load(std::memory_order_relaxed) + n > MemoryBudget) throw std::bad_alloc();
    auto *p = static_cast<unsigned char *>(std::malloc(n + Header));
    if (!p) throw std::bad_alloc();
    *reinterpret_cast<size_t *>(p) = n;
    gLiveBytes.fetch_add(n, std::memory_order_relaxed);
    return p + Header;
}

void budgetedDelete(void *q) noexcept
{
    if (!q) return;
    auto *p = static_cast<unsigned char *>(q) - Header;
    gLiveBytes.fetch_sub(*reinterpret_cast<size_t *>(p), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void *operator new(size_t n) { return budgetedNew(n); }
void *operator new[](size_t n) { return budgetedNew(n); }
void operator delete(void *p) noexcept { budgetedDelete(p); }
void operator delete[](void *p) noexcept { budgetedDelete(p); }
void operator delete(void *p, size_t) noexcept { budgetedDelete(p); }
void operator delete[](void *p, size_t) noexcept { budgetedDelete(p); }
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    try {
        return budgetedNew(n);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept
{
    try {
        return budgetedNew(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p, const std::nothrow_t &) noexcept { budgetedDelete(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { budgetedDelete(p); }

namespace {

class QuietHost : public ScriptHost {
public:
    bool getCurrentTarget(StrStore &out, bool) override
    {
        out = u"http://127.0.0.1/fuzz.html";
        return true;
    }
    bool displayProgressLineVerbosity(int) override { return true; }
    void progress_AddLine(int, const KyStuff::StringBase &, unsigned) override {}
    bool isStopRequested() override { return false; }
    int64_t currentTargetResultHandle() override { return -1; }
    int64_t currentTargetJobHandle() override { return -1; }
    int64_t lastResultHandle() override { return -1; }
};

// Bytes below 0x80 are characters; a byte from 0x80 joins the next one into
// any UTF-16 unit, surrogates included.
std::u16string decode(const uint8_t *data, size_t size)
{
    std::u16string text;
    text.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80) {
            text += char16_t(data[i]);
        } else if (i + 1 < size) {
            text += char16_t(((data[i] & 0x7F) << 8) | data[i + 1]);
            ++i;
        }
    }
    return text;
}

} // namespace

// No sound player or program can be found: scripts run with an empty PATH.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("PATH", "", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16) return 0;
    KyStuff::setAllocationGate([](size_t bytes) { return bytes < size_t(64) * 1024 * 1024; });
    const std::u16string text = decode(data, size);
    QuietHost host;
    InterpreterW in;
    in.host = &host;
    in.setStepLimit(2000);
    in.setDepthLimit(300);
    in.setSleepLimit(0);
    in.program = std::make_unique<KyProgramStore>();
    auto map = std::make_shared<KyProgramStore::SourceMap>();
    map->push_back({StrStore(u"fuzz.txt"), 0});
    in.program->sourceMap = map;
    in.program->tokenize(StrStore(text.c_str()), KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
    if (in.program->isError() || !in.program->functionIndex) return 0;
    const int64_t definitions = int64_t(in.program->functionIndex->size());
    for (int64_t e = 0; e < definitions && e < 64; ++e) {
        const StrStore name(*in.program->functionIndex->at_Fast(uint64_t(e)));
        ErrorStore2 errors;
        VariableStore result;
        in.processUserFunctionRP(result, &errors, name, e, 0x03);
    }
    return 0;
}
