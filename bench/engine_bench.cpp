// Validating a corpus of generated pages through the engine's exports, the
// way the program does, against the tidy program checking the same files in
// one process.  Reports files per second of both, their ratio, and the peak
// memory of this process (the engine's side).  A third case times libtidy's
// clean-and-repair step alone, which the check path runs for its messages.
#include <benchmark/benchmark.h>
#include <tidy/tidy.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "engine/include/qv_engine_abi.h"

extern char **environ;

namespace {

constexpr int kPages = 2000;

struct Corpus {
    QTemporaryDir dir;
    std::vector<std::string> files;
    size_t bytes = 0;
    Corpus()
    {
        for (int i = 0; i < kPages; ++i) {
            const std::string text = benchCorpusPage(i);
            const QString path = dir.filePath(QStringLiteral("page%1.html").arg(i, 4, 10, QLatin1Char('0')));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(text.data(), qint64(text.size()));
            files.push_back(path.toStdString());
            bytes += text.size();
        }
    }
};

Corpus &corpus()
{
    static Corpus c;
    return c;
}

struct Api {
#define QVE_MEMBER(name, ret, params) PFN_##name name = nullptr;
    QV_ENGINE_EXPORTS(QVE_MEMBER)
#undef QVE_MEMBER
    bool ok = false;
};

Api &api()
{
    static Api a = [] {
        Api x;
        void *m = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!m) return x;
        x.ok = true;
#define QVE_BIND(name, ret, params)                         \
    x.name = reinterpret_cast<PFN_##name>(dlsym(m, #name)); \
    if (!x.name) x.ok = false;
        QV_ENGINE_EXPORTS(QVE_BIND)
#undef QVE_BIND
        return x;
    }();
    return a;
}

double secondsOf(const std::chrono::steady_clock::time_point &t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double gEngineRate = 0, gTidyRate = 0;

// The program's road: a job per file, the file named by path, the counts and
// the link arrays read back, then the result freed.
void BM_EngineValidateCorpus(benchmark::State &state)
{
    Api &a = api();
    if (!a.ok) {
        state.SkipWithError("engine library not loaded");
        return;
    }
    Corpus &c = corpus();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    int64_t messages = 0, links = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const std::string &file : c.files) {
            const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
            a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
            a.PMQSetInteger(job, QVE_JOB_INPUT_KIND, 1);
            const QString path = QString::fromStdString(file);
            a.PMQSetStringW(job, QVE_JOB_NAME, reinterpret_cast<const char16_t *>(path.utf16()));
            const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
            messages += a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
            const int64_t idx = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
            links += a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, idx);
            a.PMQFreeHandle(res, 0);
            a.PMQFreeHandle(job, 0);
        }
        const double s = secondsOf(t0);
        gEngineRate = double(c.files.size()) / s;
        state.SetIterationTime(s);
    }
    a.PMQFreeHandle(cfg, 0);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["files_per_s"] = gEngineRate;
    state.counters["messages"] = double(messages);
    state.counters["links"] = double(links);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
    state.counters["corpus_MB"] = double(c.bytes) / 1e6;
}

void BM_TidyProgramCorpus(benchmark::State &state)
{
    Corpus &c = corpus();
    for (auto _ : state) {
        const double s = benchTidySeconds(c.files);
        if (s < 0) {
            state.SkipWithError("tidy could not be started");
            break;
        }
        gTidyRate = double(c.files.size()) / s;
        state.SetIterationTime(s);
    }
    state.counters["files_per_s"] = gTidyRate;
    if (gEngineRate > 0 && gTidyRate > 0) state.counters["engine_to_tidy"] = gEngineRate / gTidyRate;
}

Bool TIDY_CALL dropMessage(TidyMessage) { return no; }

// libtidy with the check path's options over the corpus in memory, with and
// without the repair step, alternating file by file so that both see the same
// machine load.  The difference is the repair step's share of a check.
void BM_TidyRepairStepAlone(benchmark::State &state)
{
    Corpus &c = corpus();
    std::vector<std::string> texts;
    for (const std::string &f : c.files) {
        QFile in(QString::fromStdString(f));
        if (in.open(QIODevice::ReadOnly)) texts.push_back(in.readAll().toStdString());
    }
    tidySetLanguage("en");
    auto check = [](const std::string &text, bool repair) {
        const auto t0 = std::chrono::steady_clock::now();
        TidyDoc d = tidyCreate();
        tidySetMessageCallback(d, dropMessage);
        tidySetInCharEncoding(d, "utf8");
        tidyOptSetBool(d, TidyQuiet, yes);
        tidyOptSetInt(d, TidyShowErrors, 1000000);
        tidyOptSetInt(d, TidyTabSize, 1);
        if (tidyParseString(d, text.c_str()) >= 0 && (!repair || tidyCleanAndRepair(d) >= 0)) tidyRunDiagnostics(d);
        tidyRelease(d);
        return secondsOf(t0);
    };
    double without = 0, with = 0;
    for (auto _ : state) {
        for (const std::string &t : texts) {
            without += check(t, false);
            with += check(t, true);
        }
        state.SetIterationTime(with - without);
    }
    const double n = double(texts.size());
    state.counters["check_ms_per_file"] = without / n * 1e3;
    state.counters["repair_ms_per_file"] = (with - without) / n * 1e3;
    state.counters["repair_share_of_tidy"] = without > 0 ? (with - without) / without : 0;
    if (gEngineRate > 0) state.counters["repair_share_of_engine"] = (with - without) / n * gEngineRate;
}

} // namespace

BENCHMARK(BM_EngineValidateCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyProgramCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyRepairStepAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
