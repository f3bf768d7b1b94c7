// Reading a target list of 2,000,000 targets in random order, in the XML
// form lists are saved in and in the old line form (which also drops
// duplicates).  The read gathers the targets and sorts them once, so its
// time grows with the list, not with its square.  QV_BENCH_TARGETS sets
// another size (a quick look at 200000, say).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "batchwizard/wiz_BatchWizTargetClass.h"

namespace {

const int kTargets = qEnvironmentVariableIntValue("QV_BENCH_TARGETS") > 0
                         ? qEnvironmentVariableIntValue("QV_BENCH_TARGETS")
                         : 2000000;

// The target names in a fixed random order.
std::vector<QByteArray> names()
{
    std::vector<QByteArray> v;
    v.reserve(kTargets);
    for (int i = 0; i < kTargets; ++i)
        v.push_back("/srv/site/section" + QByteArray::number(i % 997) + "/page" + QByteArray::number(i) + ".html");
    std::shuffle(v.begin(), v.end(), std::mt19937(20261216));
    return v;
}

QString writeList(const QTemporaryDir &dir, bool xml)
{
    const QString path = dir.filePath(xml ? "big.lst" : "big-lines.lst");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    if (xml) f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n");
    for (const QByteArray &n : names())
        f.write(xml ? "<target target=\"" + n + "\" flags=\"17\"/>\n" : "File: " + n + "\n");
    if (xml) f.write("</pmqbatchwizardtargetlist>\n");
    return path;
}

void read(benchmark::State &state, bool xml)
{
    QTemporaryDir dir;
    const std::u16string path = writeList(dir, xml).toStdU16String();
    for (auto _ : state) {
        auto list = std::make_unique<BatchWizTargetArray>();
        BatchWizTargetClass::ListRead r;
        if (BatchWizTargetClass::loadArrayAux(*list, path.c_str(), r) != BatchWizTargetClass::LIST_OK ||
            list->size() != uint64_t(kTargets)) {
            state.SkipWithError("the list was not read whole");
            break;
        }
        // Freeing the list is not reading it: the array itself too, whose
        // release makes the allocator tidy the millions of targets' blocks.
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["targets"] = kTargets;
}

void BM_ReadXmlList(benchmark::State &state) { read(state, true); }
void BM_ReadLineList(benchmark::State &state) { read(state, false); }

} // namespace

BENCHMARK(BM_ReadXmlList)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLineList)->Iterations(1)->Unit(benchmark::kMillisecond);
