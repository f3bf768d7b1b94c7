// Appending, searching and short-key construction of the program's strings,
// each next to std::u16string (and QString for case-insensitive search).
// Text sizes are in bytes of UTF-16: 1 MB = 524,288 units, 100 MB = 52,428,800.
#include <benchmark/benchmark.h>

#include <QString>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings/KyStuffString.h"
#include "base/strings/StrStore.h"

namespace {

// Pairs of benchmark functions do the same work on the program's strings and on the standard or Qt
// ones, so that their rates can be compared. The search benchmarks take their text from haystack()
// and the short-key ones their table from keys(); both are cached and fetched before the timed
// loop. The argument registered through SIZES arrives as state.range(0), a count of UTF-16 units,
// which is doubled wherever bytes are reported.
constexpr int64_t MB = 1024 * 1024 / 2; // UTF-16 units per megabyte

// Mixed-case prose without the needle, then the needle at the very end.
const std::u16string &haystack(int64_t units)
{
    // Google Benchmark may call a function several times while it settles the iteration count, so
    // the text is kept and rebuilt only when its slot holds another size. A rebuild changes the
    // text behind references handed out earlier. units must be at least 11, the needle's length.
    static std::u16string small, large;
    std::u16string &h = units <= MB ? small : large;
    if (h.size() != size_t(units)) {
        static const char16_t *words[] = {u"Lorem ",      u"ipsum ", u"Dolor ", u"sit ", u"AMET, ",   u"consectetur ",
                                          u"adipiscing ", u"Elit; ", u"sed ",   u"do ",  u"eiusmod ", u"tempor "};
        h.clear();
        h.reserve(size_t(units));
        // 7 and 12 share no factor, so the order 0, 7, 2, 9, 4, ... visits all twelve words before
        // it repeats.
        for (size_t i = 0; h.size() + 20 < size_t(units); ++i)
            h += words[(i * 7) % 12];
        // The loop ends with units - 20 to units - 9 units, as the longest word has 12. This cuts
        // up to 2 or pads up to 9, and the 11-unit needle then makes the length exactly units.
        h.resize(size_t(units) - 11, u' ');
        h += u"Needle-Text";
    }
    return h;
}

const char16_t *const needleExact = u"Needle-Text";
// Every letter has the opposite case, so only a search that ignores case finds it in the text.
const char16_t *const needleOtherCase = u"nEEDLE-tEXT";

// --- appending characters ---------------------------------------------------------

void BM_AppendChar_StrStore(benchmark::State &state)
{
    for (auto _ : state) {
        // Created inside the timed loop and without reserving, so growing the buffer is part of
        // the figure.
        StrStore s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s << char16_t(u'a' + (i & 15));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AppendChar_StdU16(benchmark::State &state)
{
    for (auto _ : state) {
        std::u16string s;
        for (int64_t i = 0; i < state.range(0); ++i)
            s += char16_t(u'a' + (i & 15));
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// --- appending short texts -----------------------------------------------------------

void BM_AppendText_StrStore(benchmark::State &state)
{
    static const char16_t *parts[] = {u"<td>", u"value", u"</td>", u"\r\n"};
    for (auto _ : state) {
        StrStore s;
        int64_t i = 0;
        // One round of parts adds 4 + 5 + 5 + 2 = 16 units. Both registered sizes are multiples of
        // 16 (524,288 is 32,768 rounds), so the text ends exactly at the requested length and the
        // byte count below is exact.
        while (int64_t(s.length()) < state.range(0))
            s << parts[i++ & 3];
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_AppendText_StdU16(benchmark::State &state)
{
    static const char16_t *parts[] = {u"<td>", u"value", u"</td>", u"\r\n"};
    for (auto _ : state) {
        std::u16string s;
        int64_t i = 0;
        while (int64_t(s.size()) < state.range(0))
            s += parts[i++ & 3];
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// --- case-sensitive search -------------------------------------------------------------

void BM_FindCase_StrStore(benchmark::State &state)
{
    // Copied before the loop, so only the search is timed. The needle stands at the end, which
    // makes a forward search cross the whole text.
    StrStore s(haystack(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(s.getStringStartIndex(needleExact, 0));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_FindCase_StdU16(benchmark::State &state)
{
    const std::u16string &h = haystack(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(h.find(needleExact));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// --- case-insensitive search --------------------------------------------------------------

void BM_FindNoCase_StrStore(benchmark::State &state)
{
    StrStore s(haystack(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(KyStuff::getStringStartIndexNoCase(s.c_str(), needleOtherCase));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_FindNoCaseFlags_StrStore(benchmark::State &state)
{
    StrStore s(haystack(state.range(0)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(s.getStringStartIndex(needleOtherCase, 4));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_FindNoCase_QString(benchmark::State &state)
{
    const std::u16string &h = haystack(state.range(0));
    // This constructor copies the text; doing it here, like the needle's conversion, keeps both
    // costs out of the loop.
    QString q(reinterpret_cast<const QChar *>(h.data()), qsizetype(h.size()));
    QString needle = QString::fromUtf16(needleOtherCase);
    for (auto _ : state)
        benchmark::DoNotOptimize(q.indexOf(needle, 0, Qt::CaseInsensitive));
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_FindNoCase_StdU16(benchmark::State &state)
{
    const std::u16string &h = haystack(state.range(0));
    std::u16string needle(needleOtherCase);
    // Folds ASCII letters only, 'N' (78) to 'n' (110), which is enough for this text; the hyphen
    // passes unchanged.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (auto _ : state) {
        auto it = std::search(h.begin(), h.end(), needle.begin(), needle.end(),
                              [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
        benchmark::DoNotOptimize(it);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

// --- short keys -----------------------------------------------------------------------------

const std::vector<std::u16string> &keys()
{
    static std::vector<std::u16string> k = [] {
        std::vector<std::u16string> v;
        // Keys are 4 to 15 units long: i = 13 gives "key", one x and 'n', so "keyxn".
        for (int i = 0; i < 1024; ++i)
            v.push_back(u"key" + std::u16string(size_t(i % 12), u'x') + char16_t(u'a' + i % 26));
        return v;
    }();
    return k;
}

void BM_ShortKey_KyString(benchmark::State &state)
{
    const auto &k = keys();
    size_t i = 0;
    for (auto _ : state) {
        // The mask works as i % 1024 because the table has 1024 entries; a new table size must be
        // a power of two and change the mask too.
        KyStuff::String s(k[i++ & 1023].c_str());
        benchmark::DoNotOptimize(s.c_str());
    }
}

void BM_ShortKey_StdU16(benchmark::State &state)
{
    const auto &k = keys();
    size_t i = 0;
    for (auto _ : state) {
        std::u16string s(k[i++ & 1023].c_str());
        benchmark::DoNotOptimize(s.c_str());
    }
}

} // namespace

// Both sizes have their own slot in haystack(). Another size above 1 MB would share the large one
// and force rebuilds.
#define SIZES Arg(MB)->Arg(100 * MB)->Unit(benchmark::kMillisecond)

BENCHMARK(BM_AppendChar_StrStore)->SIZES;
BENCHMARK(BM_AppendChar_StdU16)->SIZES;
BENCHMARK(BM_AppendText_StrStore)->SIZES;
BENCHMARK(BM_AppendText_StdU16)->SIZES;
BENCHMARK(BM_FindCase_StrStore)->SIZES;
BENCHMARK(BM_FindCase_StdU16)->SIZES;
BENCHMARK(BM_FindNoCase_StrStore)->SIZES;
BENCHMARK(BM_FindNoCaseFlags_StrStore)->SIZES;
BENCHMARK(BM_FindNoCase_QString)->SIZES;
BENCHMARK(BM_FindNoCase_StdU16)->SIZES;
BENCHMARK(BM_ShortKey_KyString);
BENCHMARK(BM_ShortKey_StdU16);
