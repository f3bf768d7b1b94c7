// Start-up read of a full settings tree: every value read with its default
// and write-back flags, as the settings reader does.  With a read batch the
// whole tree is one database transaction; without, each value is its own.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "base/settings/KyRegistryExW.h"

namespace {

// One key and how many values it holds. The value names are not stored: they follow from the
// counts, Int0 and String0 upwards, in each key anew.
struct Tree {
    std::u16string key;
    int integers;
    int strings;
};

// Roughly the shape of the program's tree: a few hundred values in a dozen keys.
const Tree kTree[] = {
    {u"Software\\Trinavel\\Pelmorin v4", 3, 3},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor", 4, 2},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\Interface", 60, 40},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\Options", 30, 25},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\BatchWizard", 25, 25},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\Tools", 4, 4},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\Shell\\FileFilters", 3, 20},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\Reopen", 3, 15},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReopenFolders", 3, 15},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\SearchStrings", 3, 30},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\ReplaceStrings", 3, 30},
    {u"Software\\Trinavel\\Pelmorin v4\\Editor\\LastOpenFiles", 3, 20},
};

// Copying char by char into char16_t is enough because to_string yields only ASCII digits and a
// minus sign. Writer and reader both build names here, so they match: prefix Int with 12 gives
// Int12.
std::u16string name(const char16_t *prefix, int i)
{
    const std::string n = std::to_string(i);
    return prefix + std::u16string(n.begin(), n.end());
}

// Non-null also means that the tree has been written. The folder has to outlast both benchmarks,
// which share one database.
QTemporaryDir *gDir = nullptr;
int gValues = 0;

// Fills the database once, outside the timed loops. Both benchmarks call it, so either can run
// alone through a filter. Without the early return a second call would open the database again and
// double gValues, which ends at 373 for the tree above (144 integers and 229 strings).
void setUp()
{
    if (gDir) return;
    gDir = new QTemporaryDir();
    const std::string path = gDir->path().toStdString() + "/registry.db";
    KyReg::Database::setCurrentUser(KyReg::Database::open(path, false));
    KyReg::Database::setDefaultUser(nullptr, true);
    KyRegistryExW r(0);
    for (const Tree &t : kTree) {
        r.CloseKey();
        r.OpenKey(t.key, true);
        // Stored integers are multiples of 7 from 0 up, so none equals the -1 that readTree starts
        // from.
        for (int i = 0; i < t.integers; ++i)
            r.WriteInteger(name(u"Int", i), i * 7);
        for (int i = 0; i < t.strings; ++i)
            r.WriteString(name(u"String", i), u"C:/some/stored/path/value.html");
        gValues += t.integers + t.strings;
    }
    r.done();
}

// One full pass, reading back just what setUp wrote. It neither opens nor checks for a batch: the
// caller decides that, which keeps the work of the two benchmarks otherwise identical.
void readTree()
{
    KyRegistryExW r(1);
    r.reset(true);
    for (const Tree &t : kTree) {
        r.CloseKey();
        r.OpenKey(t.key, true);
        for (int i = 0; i < t.integers; ++i) {
            int32_t v = -1;
            r.ReadInteger(name(u"Int", i), v, 1);
            // Keeps the compiler from discarding a value that nothing else uses.
            benchmark::DoNotOptimize(v);
        }
        for (int i = 0; i < t.strings; ++i) {
            std::u16string s;
            r.ReadString(name(u"String", i), s, 3);
            benchmark::DoNotOptimize(s);
        }
    }
    r.done();
}

// Times the pass inside a batch. setUp must come first, since it installs the database whose
// transactions are counted here.
void BM_StartupRead_OneTransaction(benchmark::State &state)
{
    setUp();
    auto db = KyReg::Database::currentUser();
    uint64_t transactions = 0;
    for (auto _ : state) {
        // The database keeps a running total, so the difference gives one pass's share: from 10 to
        // 11 is 1. It is overwritten each time, so the counter shows the last pass, not a sum.
        const uint64_t before = db->transactionCount();
        {
            // The inner braces end the batch before the total is read again, and inside the timed
            // iteration, so the cost of closing it is measured too.
            KyRegistryExW::ReadBatch batch;
            readTree();
        }
        transactions = db->transactionCount() - before;
    }
    state.counters["values"] = gValues;
    state.counters["transactions"] = double(transactions);
}
BENCHMARK(BM_StartupRead_OneTransaction)->Unit(benchmark::kMillisecond);

// The same pass with no batch around it, so the gap between the two results is the batch's effect.
void BM_StartupRead_PerValue(benchmark::State &state)
{
    setUp();
    auto db = KyReg::Database::currentUser();
    uint64_t transactions = 0;
    for (auto _ : state) {
        const uint64_t before = db->transactionCount();
        readTree();
        transactions = db->transactionCount() - before;
    }
    // Plain counters are reported as they stand, not divided by time or iterations.
    state.counters["values"] = gValues;
    state.counters["transactions"] = double(transactions);
}
BENCHMARK(BM_StartupRead_PerValue)->Unit(benchmark::kMillisecond);

} // namespace
