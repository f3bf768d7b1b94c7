// Validating a corpus of generated pages through the engine's exports, the
// way the program does, against the tidy program checking the same files in
// one process.  Reports files per second of both, their ratio, and the peak
// memory of this process (the engine's side).  A third case times libtidy's
// clean-and-repair step alone, which the check path runs for its messages,
// and a fourth what a new tidy document a page costs against one reused.
// The inline variant gives every page a style sheet, a style attribute and a
// script, checked by the embedded CSS and JavaScript checks, and counts the
// engine's child processes after the run (the script checkers are a few
// long-lived processes the threads share, never one a page) and the CPU they
// took a file beside the engine's own; it runs with every check, with the HTML check
// alone, and on eight threads, each set against the tidy program's rate on the
// same files and the eight threads against one.  The threaded case runs eight jobs at a time
// on eight threads of one configuration, as the batch checker does, against
// the tidy program's single-process rate; every case records the machine's
// load average beside its figures, and the goals are said on lines starting
// "MET:" or "MISSED:"; the HTML check's line also says the most any check
// that runs libtidy could reach against the tidy program.  The inline pages
// share one script and handler, as a site's pages do, and a repeated script
// is answered without the checker; a variant whose pages each have their own
// runs on one and on eight threads for the figure without that.  A last case hashes every message of the
// pages with scripts and styles, to show that a faster build says the same.  A case after it takes the one-thread
// ratios again with the engine and the tidy program taking turns over slices
// of the pages, against a machine whose speed drifts between runs.
// QV_BENCH_ENGINE names another build's engine library to run instead.
#include <benchmark/benchmark.h>
#include <tidy/tidy.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_corpus.h"
#include "engine/include/qv_engine_abi.h"

extern char **environ;

namespace {

constexpr int kPages = 2000;

// A corpus page with embedded style and script: the same script and handler
// on every page, as a site's pages share them, or (`salt` 1-9) a script and a
// handler of each page's own, which no earlier page's answer serves, nor a
// page of a corpus of another salt.
std::string inlinePage(int n, int salt = 0)
{
    const bool ownScripts = salt > 0;
    const std::string own = std::to_string(n) + ", " + std::to_string(salt);
    std::string p = benchCorpusPage(n);
    const std::string items = ownScripts ? "[1, " + own + "]" : "[1, 2, 3]";
    const std::string head = "<style>\nmain p { margin: 0 auto; color: #333; }\n.note:hover { color: rgb(0 0 0 / 50%); "
                             "}\n</style>\n<script>\nconst items = " +
                             items +
                             ";\nfunction total() { return "
                             "items.reduce((a, b) => a + b, 0); }\n</script>\n</head>";
    if (const size_t at = p.find("</head>"); at != std::string::npos) p.replace(at, 7, head);
    const std::string handler = ownScripts ? "total(" + own + ")" : "total()";
    if (const size_t at = p.find("<p>"); at != std::string::npos)
        p.replace(at, 3, "<p style=\"padding: 2px 4px; font-weight: bold\" onclick=\"" + handler + "\">");
    return p;
}

// A corpus page with PHP blocks, as a template of a PHP site.
std::string phpPage(int n)
{
    std::string p = benchCorpusPage(n);
    if (const size_t at = p.find("<body>"); at != std::string::npos)
        p.insert(at + 6, "\n<?php $title = 'Page " + std::to_string(n) +
                             "'; require_once __DIR__ . '/lib.php'; ?>\n<?php if ($user) { ?><p>Hello, <?= "
                             "htmlspecialchars($user->name) ?></p><?php } ?>\n");
    return p;
}

enum class PageKind { Plain, Inline, InlineOwnScripts, Php };

struct Corpus {
    QTemporaryDir dir;
    std::vector<std::string> files;
    size_t bytes = 0;
    explicit Corpus(PageKind kind = PageKind::Plain, int pages = kPages, int salt = 0)
    {
        for (int i = 0; i < pages; ++i) {
            const std::string text = kind == PageKind::Inline             ? inlinePage(i)
                                     : kind == PageKind::InlineOwnScripts ? inlinePage(i, salt)
                                     : kind == PageKind::Php              ? phpPage(i)
                                                                          : benchCorpusPage(i);
            const QString path = dir.filePath(
                QStringLiteral("page%1.%2")
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(kind == PageKind::Php ? QStringLiteral("php") : QStringLiteral("html")));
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

Corpus &inlineCorpus()
{
    static Corpus c(PageKind::Inline);
    return c;
}

// Pages with scripts of their own: one corpus for one thread, another for
// eight, so that the second's scripts are not answered from the first's, and
// a few pages to warm the checker on before either.
Corpus &ownScriptsCorpus(int threads)
{
    static Corpus one(PageKind::InlineOwnScripts, kPages, 1), eight(PageKind::InlineOwnScripts, kPages, 2);
    return threads == 1 ? one : eight;
}
Corpus &checkerWarmUpCorpus()
{
    static Corpus c(PageKind::InlineOwnScripts, 300, 3);
    return c;
}

Corpus &phpCorpus()
{
    static Corpus c(PageKind::Php, 200);
    return c;
}

// Live child processes of this process, over all its threads.
int childProcesses()
{
    int n = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (f.open(QIODevice::ReadOnly)) n += int(f.readAll().split(' ').count() - 1);
    }
    return n;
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
        // another build's engine may be named, to set two builds side by side
        const char *other = std::getenv("QV_BENCH_ENGINE");
        void *m = dlopen(other && *other ? other : QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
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

// CPU time of the whole process, all threads.
double processCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU time of the checker processes this process started: those still
// running, from /proc, and those already ended and waited for.
double checkerCpuSeconds()
{
    static const double tick = double(sysconf(_SC_CLK_TCK));
    double ticks = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &pid : f.readAll().split(' ')) {
            if (pid.trimmed().isEmpty()) continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (!stat.open(QIODevice::ReadOnly)) continue;
            const QByteArray text = stat.readAll();
            // the fields after the command's closing parenthesis; utime and stime are the 12th and 13th
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12) ticks += fields[11].toDouble() + fields[12].toDouble();
        }
    }
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ticks / tick + double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Times the process's threads gave up the CPU to wait (a lock, a read) and
// times the scheduler took it from them.
std::pair<double, double> processSwitches()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return {double(ru.ru_nvcsw), double(ru.ru_nivcsw)};
}

double gEngineRate = 0, gInlineRate = 0, gTidyRate = 0, gThreadedRate = 0, gInlineTidyRate = 0;
constexpr int kThreads = 8;

void loadAverage(benchmark::State &state)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3) {
        state.counters["load_1min"] = load[0];
        state.counters["load_5min"] = load[1];
    }
    state.counters["nproc"] = double(std::thread::hardware_concurrency());
}

// A job for one file named by path, run: the job and its result, both for the
// caller to free.
std::pair<int64_t, int64_t> runFileJob(Api &a, int64_t cfg, const std::string &file)
{
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    a.PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
    a.PMQSetInteger(job, QVE_JOB_INPUT_KIND, 1);
    const QString path = QString::fromStdString(file);
    a.PMQSetStringW(job, QVE_JOB_NAME, reinterpret_cast<const char16_t *>(path.utf16()));
    return {job, a.PMQRunJob(nullptr, cfg, job, 0)};
}

// The program's road for one file: a job, the file named by path, the counts
// and the link arrays read back, then the result freed.
void validateFile(Api &a, int64_t cfg, const std::string &file, int64_t &messages, int64_t &links)
{
    const auto [job, res] = runFileJob(a, cfg, file);
    messages += a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
    const int64_t idx = a.PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
    links += a.PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, idx);
    a.PMQFreeHandle(res, 0);
    a.PMQFreeHandle(job, 0);
}

// The corpus on `threads` threads taking the next file as each finishes one.
void validateCorpus(benchmark::State &state, Corpus &c, double &rate, int threads = 1, bool htmlOnly = false,
                    bool php = true)
{
    Api &a = api();
    if (!a.ok) {
        state.SkipWithError("engine library not loaded");
        return;
    }
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    if (htmlOnly) {
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING, 0);
        a.PMQSetFlag(cfg, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS, 0);
    }
    if (!php) a.PMQSetFlag(cfg, QVE_CFG_FLAGS_PHP, QVE_PHP_CHECKING, 0);
    std::atomic<int64_t> messages{0}, links{0};
    for (auto _ : state) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            int64_t m = 0, l = 0;
            for (size_t i = next++; i < c.files.size(); i = next++)
                validateFile(a, cfg, c.files[i], m, l);
            messages += m;
            links += l;
        };
        const auto t0 = std::chrono::steady_clock::now();
        const double cpu0 = processCpuSeconds();
        const double checkerCpu0 = checkerCpuSeconds();
        const auto switches0 = processSwitches();
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread &t : pool)
            t.join();
        const double s = secondsOf(t0);
        rate = double(c.files.size()) / s;
        state.SetIterationTime(s);
        // On a machine others load, threads may get less than a core each;
        // files per CPU second staying level shows they do not wait on each other.
        const double cpu = processCpuSeconds() - cpu0;
        state.counters["cores_used"] = cpu / s;
        state.counters["files_per_cpu_s"] = cpu > 0 ? double(c.files.size()) / cpu : 0;
        // what the checkers cost beside: on a loaded machine the CPU a file
        // takes, all processes counted, says whether threads add work
        const double checkerCpu = checkerCpuSeconds() - checkerCpu0;
        state.counters["checker_cpu_ms_per_file"] = checkerCpu * 1e3 / double(c.files.size());
        state.counters["all_cpu_ms_per_file"] = (cpu + checkerCpu) * 1e3 / double(c.files.size());
        const auto switches = processSwitches();
        state.counters["waits_per_file"] = (switches.first - switches0.first) / double(c.files.size());
        state.counters["preemptions_per_file"] = (switches.second - switches0.second) / double(c.files.size());
    }
    state.counters["child_processes"] = childProcesses();
    a.PMQFreeHandle(cfg, 0);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["files_per_s"] = rate;
    state.counters["messages"] = double(messages);
    state.counters["links"] = double(links);
    state.counters["peak_rss_MB"] = double(ru.ru_maxrss) / 1024.0;
    state.counters["corpus_MB"] = double(c.bytes) / 1e6;
    loadAverage(state);
}

void BM_EngineValidateCorpus(benchmark::State &state) { validateCorpus(state, corpus(), gEngineRate); }
// Default options: CSS (1022 0x1) and JavaScript (1032 0x10000) in pages are checked.
// All processes' CPU a file of the pages with scripts and styles on one
// thread, for the eight threads' line.
double gInlineCpuMs = 0;
void BM_EngineValidateInlineCorpus(benchmark::State &state)
{
    validateCorpus(state, inlineCorpus(), gInlineRate);
    gInlineCpuMs = state.counters["all_cpu_ms_per_file"];
}
// Runs after the tidy program's case, whose rate it is set against.
void BM_EngineValidateCorpusEightThreads(benchmark::State &state)
{
    validateCorpus(state, corpus(), gThreadedRate, kThreads);
    if (gTidyRate > 0) state.counters["engine_to_tidy"] = gThreadedRate / gTidyRate;
    if (gEngineRate > 0) state.counters["speedup_over_one_thread"] = gThreadedRate / gEngineRate;
}

void tidyCorpus(benchmark::State &state, Corpus &c, double engineRate, double *tidyRate = nullptr)
{
    double rate = 0;
    for (auto _ : state) {
        const double s = benchTidySeconds(c.files);
        if (s < 0) {
            state.SkipWithError("tidy could not be started");
            break;
        }
        rate = double(c.files.size()) / s;
        state.SetIterationTime(s);
    }
    state.counters["files_per_s"] = rate;
    if (engineRate > 0 && rate > 0) state.counters["engine_to_tidy"] = engineRate / rate;
    if (tidyRate) *tidyRate = rate;
    loadAverage(state);
}

void BM_TidyProgramCorpus(benchmark::State &state) { tidyCorpus(state, corpus(), gEngineRate, &gTidyRate); }
void BM_TidyProgramInlineCorpus(benchmark::State &state)
{
    tidyCorpus(state, inlineCorpus(), gInlineRate, &gInlineTidyRate);
    if (gInlineRate > 0 && gInlineTidyRate > 0) {
        const double ratio = gInlineRate / gInlineTidyRate;
        std::printf("%s: pages with scripts and styles, every check, one thread: %.2fx tidy -e -q (goal 1x)\n",
                    ratio >= 1 ? "MET" : "MISSED", ratio);
    }
}
Bool TIDY_CALL dropMessage(TidyMessage) { return no; }

// Seconds libtidy takes over one text with the check path's options:
// the parse, the clean-and-repair step (or not) and the diagnostics.
double libtidySeconds(const std::string &text, bool repair, const char *encoding = "utf8")
{
    const auto t0 = std::chrono::steady_clock::now();
    TidyDoc d = tidyCreate();
    tidySetMessageCallback(d, dropMessage);
    tidySetInCharEncoding(d, encoding);
    tidyOptSetBool(d, TidyQuiet, yes);
    tidyOptSetInt(d, TidyShowErrors, 1000000);
    tidyOptSetInt(d, TidyTabSize, 1);
    if (tidyParseString(d, text.c_str()) >= 0 && (!repair || tidyCleanAndRepair(d) >= 0)) tidyRunDiagnostics(d);
    tidyRelease(d);
    return secondsOf(t0);
}

bool isAscii(const std::string &t)
{
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string> corpusTexts(const Corpus &c)
{
    std::vector<std::string> texts;
    for (const std::string &f : c.files) {
        QFile in(QString::fromStdString(f));
        if (in.open(QIODevice::ReadOnly)) texts.push_back(in.readAll().toStdString());
    }
    return texts;
}

// The pages with scripts and styles, their CSS and JavaScript not checked.
// The engine's HTML check is libtidy's parse and repair plus the engine's own
// work, and the tidy program's is the same parse plus reading the files and
// writing the messages: the ratio cannot pass the tidy program's time over
// libtidy's alone, which is measured here over the same pages, in this
// process, right after the engine's run.
void BM_EngineValidateInlineCorpusHtmlOnly(benchmark::State &state)
{
    double rate = 0;
    validateCorpus(state, inlineCorpus(), rate, 1, true);
    if (gInlineTidyRate <= 0 || rate <= 0) return;
    const double ratio = rate / gInlineTidyRate;
    state.counters["engine_to_tidy"] = ratio;
    tidySetLanguage("en");
    double libtidy = 0;
    const std::vector<std::string> texts = corpusTexts(inlineCorpus());
    // read as the engine reads it: a page of ASCII alone as ASCII
    for (const std::string &t : texts)
        libtidy += libtidySeconds(t, true, isAscii(t) ? "ascii" : "utf8");
    const double libtidyMs = libtidy / double(texts.size()) * 1e3;
    const double tidyProgramMs = 1e3 / gInlineTidyRate;
    state.counters["libtidy_ms_per_file"] = libtidyMs;
    state.counters["libtidy_share_of_tidy_program"] = libtidyMs / tidyProgramMs;
    state.counters["libtidy_share_of_engine"] = libtidyMs * rate / 1e3;
    std::printf("%s: HTML check alone, one thread: %.2fx tidy -e -q (goal 2x); libtidy's parse and repair alone take "
                "%.3f ms a page, %.0f%% of the tidy program's %.3f ms, so no check that runs them can pass %.2fx\n",
                ratio >= 2 ? "MET" : "MISSED", ratio, libtidyMs, 100 * libtidyMs / tidyProgramMs, tidyProgramMs,
                tidyProgramMs / libtidyMs);
}
void BM_EngineValidateInlineCorpusEightThreads(benchmark::State &state)
{
    double rate = 0;
    validateCorpus(state, inlineCorpus(), rate, kThreads);
    if (gInlineTidyRate > 0) state.counters["engine_to_tidy"] = rate / gInlineTidyRate;
    if (gInlineRate > 0) {
        const double speedup = rate / gInlineRate;
        state.counters["speedup_over_one_thread"] = speedup;
        // on a loaded machine the rate follows the cores others leave free;
        // the CPU a file, checkers counted, says whether threads add work
        std::printf("%s: pages with scripts and styles, every check, eight threads: %.2fx one thread (goal 6x); "
                    "all processes' CPU a file %.2f ms against %.2f ms on one thread\n",
                    speedup >= 6 ? "MET" : "MISSED", speedup, double(state.counters["all_cpu_ms_per_file"]),
                    gInlineCpuMs);
    }
}

// The pages with a script and a handler of their own, on one thread and on
// eight: every script goes to the checker, none is answered from an earlier
// page's.
double gOwnScriptsRate = 0, gOwnScriptsCpuMs = 0;
void BM_EngineValidateOwnScriptsCorpus(benchmark::State &state)
{
    // when the shared pages' scripts were answered from earlier checks, the
    // checker is still cold: it is warmed first, as after the shared pages
    // without those answers
    Api &a = api();
    if (a.ok) {
        const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
        int64_t messages = 0, links = 0;
        for (const std::string &file : checkerWarmUpCorpus().files)
            validateFile(a, cfg, file, messages, links);
        a.PMQFreeHandle(cfg, 0);
    }
    validateCorpus(state, ownScriptsCorpus(1), gOwnScriptsRate);
    gOwnScriptsCpuMs = state.counters["all_cpu_ms_per_file"];
}
void BM_EngineValidateOwnScriptsCorpusEightThreads(benchmark::State &state)
{
    double rate = 0;
    validateCorpus(state, ownScriptsCorpus(kThreads), rate, kThreads);
    if (gOwnScriptsRate <= 0) return;
    const double speedup = rate / gOwnScriptsRate;
    state.counters["speedup_over_one_thread"] = speedup;
    std::printf("pages with scripts of their own, every check, eight threads: %.2fx one thread; all processes' CPU "
                "a file %.2f ms against %.2f ms on one thread\n",
                speedup, double(state.counters["all_cpu_ms_per_file"]), gOwnScriptsCpuMs);
}

// libtidy with the check path's options over the corpus in memory, with and
// without the repair step, alternating file by file so that both see the same
// machine load.  The difference is the repair step's share of a check.
void BM_TidyRepairStepAlone(benchmark::State &state)
{
    const std::vector<std::string> texts = corpusTexts(corpus());
    tidySetLanguage("en");
    double without = 0, with = 0;
    for (auto _ : state) {
        for (const std::string &t : texts) {
            without += libtidySeconds(t, false);
            with += libtidySeconds(t, true);
        }
        state.SetIterationTime(with - without);
    }
    const double n = double(texts.size());
    state.counters["check_ms_per_file"] = without / n * 1e3;
    state.counters["repair_ms_per_file"] = (with - without) / n * 1e3;
    state.counters["repair_share_of_tidy"] = without > 0 ? (with - without) / without : 0;
    if (gEngineRate > 0) state.counters["repair_share_of_engine"] = (with - without) / n * gEngineRate;
}

// libtidy with the check path's options over the corpus in memory: one
// document reused for every page, as a pool of documents would, against a
// new document a page, as the engine makes them (a reused document keeps what
// libtidy set while reading the pages before), page by page in turns.  The
// difference is what a new document a page costs.
void BM_TidyNewDocumentAPage(benchmark::State &state)
{
    const std::vector<std::string> texts = corpusTexts(corpus());
    tidySetLanguage("en");
    double reusedS = 0, newS = 0;
    for (auto _ : state) {
        TidyDoc reused = tidyCreate();
        tidySetMessageCallback(reused, dropMessage);
        for (const std::string &t : texts) {
            const char *encoding = isAscii(t) ? "ascii" : "utf8";
            const auto t0 = std::chrono::steady_clock::now();
            tidySetInCharEncoding(reused, encoding);
            tidyOptSetBool(reused, TidyQuiet, yes);
            tidyOptSetInt(reused, TidyShowErrors, 1000000);
            tidyOptSetInt(reused, TidyTabSize, 1);
            if (tidyParseString(reused, t.c_str()) >= 0 && tidyCleanAndRepair(reused) >= 0) tidyRunDiagnostics(reused);
            reusedS += secondsOf(t0);
            newS += libtidySeconds(t, true, encoding);
        }
        tidyRelease(reused);
        state.SetIterationTime(newS);
    }
    const double n = double(texts.size());
    state.counters["reused_document_ms_per_file"] = reusedS / n * 1e3;
    state.counters["new_document_ms_per_file"] = newS / n * 1e3;
    state.counters["new_document_cost_ms_per_file"] = (newS - reusedS) / n * 1e3;
    if (gEngineRate > 0) state.counters["new_document_share_of_engine"] = (newS - reusedS) / n * gEngineRate;
    std::printf("a new tidy document a page costs %.3f ms a page, %.1f%% of libtidy's check with a reused one\n",
                (newS - reusedS) / n * 1e3, reusedS > 0 ? 100 * (newS - reusedS) / reusedS : 0);
}

// FNV-1a over the bytes given, from `h`.
uint64_t fnv(uint64_t h, const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Every message of one file as the program reads them: type, place, id and text.
uint64_t messageHashOf(Api &a, int64_t cfg, const std::string &file)
{
    const auto [job, res] = runFileJob(a, cfg, file);
    uint64_t h = 14695981039346656037ull;
    const int64_t n = a.PMQGetIntegerEZ(res, QVE_RES_MESSAGES);
    for (int64_t i = 1; i <= n; ++i) {
        for (int id : {QVE_MSG_TYPE, QVE_MSG_LINE, QVE_MSG_COLUMN, QVE_MSG_ID}) {
            const int64_t v = a.PMQGetInteger2EZ(res, id, i);
            h = fnv(h, &v, sizeof v);
        }
        const char16_t *text = a.PMQGetString2W(res, QVE_MSG_TEXT, i);
        const std::u16string t = text ? std::u16string(text) : std::u16string();
        h = fnv(h, t.data(), t.size() * sizeof(char16_t));
    }
    a.PMQFreeHandle(res, 0);
    a.PMQFreeHandle(job, 0);
    return h;
}

// The messages of the pages with scripts and styles, every check on: one
// hash over all of them in page order, to compare between builds (a faster
// check must say the same), and whether eight threads give the same as one.
void BM_EngineInlineMessageHash(benchmark::State &state)
{
    Api &a = api();
    if (!a.ok) {
        state.SkipWithError("engine library not loaded");
        return;
    }
    Corpus &c = inlineCorpus();
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    auto hashOn = [&](int threads) {
        std::vector<uint64_t> perFile(c.files.size());
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < c.files.size(); i = next++)
                perFile[i] = messageHashOf(a, cfg, c.files[i]);
        };
        std::vector<std::thread> pool;
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work);
        work();
        for (std::thread &t : pool)
            t.join();
        return fnv(14695981039346656037ull, perFile.data(), perFile.size() * sizeof(uint64_t));
    };
    uint64_t one = 0, eight = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        one = hashOn(1);
        eight = hashOn(kThreads);
        state.SetIterationTime(secondsOf(t0));
    }
    a.PMQFreeHandle(cfg, 0);
    char hex[32];
    std::snprintf(hex, sizeof hex, "messages %016llx", static_cast<unsigned long long>(one));
    state.SetLabel(hex);
    state.counters["same_on_eight_threads"] = one == eight ? 1 : 0;
}

// The one-thread goals again with the runs taking turns: every check, the
// HTML check alone, the tidy program and libtidy's parse and repair alone
// (in this process) each take a tenth of the pages with scripts and styles in
// turn, their order rotating, so that a machine whose speed drifts over
// seconds weighs on all of them alike.  The runs above each take the whole
// corpus at once, seconds apart.
void BM_EngineAgainstTidyInTurns(benchmark::State &state)
{
    Api &a = api();
    if (!a.ok) {
        state.SkipWithError("engine library not loaded");
        return;
    }
    const int64_t every = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    const int64_t htmlOnly = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    a.PMQSetFlag(htmlOnly, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING, 0);
    a.PMQSetFlag(htmlOnly, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS, 0);
    tidySetLanguage("en");
    const std::vector<std::string> &files = inlineCorpus().files;
    const std::vector<std::string> texts = corpusTexts(inlineCorpus());
    constexpr size_t kTurns = 10, kRuns = 4;
    double everyS = 0, htmlS = 0, tidyS = 0, libtidyS = 0;
    int64_t messages = 0, links = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < kTurns && tidyS >= 0; ++k) {
            const size_t from = files.size() * k / kTurns, to = files.size() * (k + 1) / kTurns;
            auto engine = [&](int64_t cfg) {
                const auto t0 = std::chrono::steady_clock::now();
                for (size_t i = from; i < to; ++i)
                    validateFile(a, cfg, files[i], messages, links);
                return secondsOf(t0);
            };
            for (size_t run = 0; run < kRuns; ++run) {
                switch ((run + k) % kRuns) {
                case 0: everyS += engine(every); break;
                case 1: htmlS += engine(htmlOnly); break;
                case 2:
                    for (size_t i = from; i < to && i < texts.size(); ++i)
                        libtidyS += libtidySeconds(texts[i], true, isAscii(texts[i]) ? "ascii" : "utf8");
                    break;
                default: {
                    const double t = benchTidySeconds({files.begin() + long(from), files.begin() + long(to)});
                    tidyS = t < 0 ? -1 : tidyS + t;
                }
                }
            }
        }
        if (tidyS < 0) {
            state.SkipWithError("tidy could not be started");
            break;
        }
        state.SetIterationTime(everyS + htmlS + tidyS + libtidyS);
    }
    a.PMQFreeHandle(every, 0);
    a.PMQFreeHandle(htmlOnly, 0);
    if (tidyS <= 0 || everyS <= 0 || htmlS <= 0 || libtidyS <= 0) return;
    const double n = double(files.size());
    state.counters["every_check_ms_per_file"] = everyS * 1e3 / n;
    state.counters["html_check_ms_per_file"] = htmlS * 1e3 / n;
    state.counters["tidy_ms_per_file"] = tidyS * 1e3 / n;
    state.counters["libtidy_ms_per_file"] = libtidyS * 1e3 / n;
    loadAverage(state);
    std::printf("%s: in turns, pages with scripts and styles, every check, one thread: %.2fx tidy -e -q (goal 1x)\n",
                tidyS >= everyS ? "MET" : "MISSED", tidyS / everyS);
    std::printf("%s: in turns, HTML check alone, one thread: %.2fx tidy -e -q (goal 2x); libtidy's parse and repair "
                "alone, in the same turns: %.2fx\n",
                tidyS >= 2 * htmlS ? "MET" : "MISSED", tidyS / htmlS, tidyS / libtidyS);
}

} // namespace

BENCHMARK(BM_EngineValidateCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyProgramCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateCorpusEightThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateInlineCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyProgramInlineCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// PHP pages with and without the PHP check: what it costs a page.
double gPhpOffRate = 0;
void BM_EnginePhpPagesPhpOff(benchmark::State &state)
{
    validateCorpus(state, phpCorpus(), gPhpOffRate, 1, false, false);
}
void BM_EnginePhpPagesPhpOn(benchmark::State &state)
{
    double rate = 0;
    validateCorpus(state, phpCorpus(), rate);
    if (rate > 0 && gPhpOffRate > 0) {
        const double ms = 1000.0 / rate - 1000.0 / gPhpOffRate;
        state.counters["php_ms_per_page"] = ms;
        std::printf("%s: the PHP check costs %.2f ms a page (goal 5)\n", ms <= 5 ? "MET" : "MISSED", ms);
    }
}
BENCHMARK(BM_EnginePhpPagesPhpOff)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePhpPagesPhpOn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateInlineCorpusHtmlOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateInlineCorpusEightThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateOwnScriptsCorpus)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineValidateOwnScriptsCorpusEightThreads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyRepairStepAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TidyNewDocumentAPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineInlineMessageHash)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineAgainstTidyInTurns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
