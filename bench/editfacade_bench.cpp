// The edit facade and the job runner, each figure the best of a few runs next
// to its baseline, printed as ratios in one run:
//   runValidation of a 20 KB document vs the same text sent through the exports
// and on a 50 MB HTML file:
//   KyEdit::set (FileStore lines)     vs QsciScintilla::setText (one QString)
//   KyEdit::saveDocToJob into a job   vs pre-split lines sent by PMQSetStringW
//   KyLoadDocFromResult (1M lines)    vs KyEdit::set of the same lines
//   1M random offset -> position      vs 1M SCI_LINEFROMPOSITION calls
// and the peak memory added while KyEdit::set runs, against the file size.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "base/text/FileStore.h"
#include "bench_goal.h"
#include "bench_memory.h"
#include "bench_pages.h"
#include "engine/include/qv_engine_abi.h"

namespace {

using Sci = QsciScintillaBase;
constexpr size_t kSize = 50u * 1024 * 1024;
constexpr int kRuns = 3;
constexpr int kConversions = 1000000;
constexpr int64_t kResultLines = 1000000;
constexpr int kValidationRuns = 20;

// Markup, mostly ASCII as web pages are, with an accented word or a CJK pair
// now and then (about one word in twenty).
std::string makeHtml()
{
    static const char *words[] = {"<p>",     "the ",
                                  "quick ",  "brown ",
                                  "fox ",    "jumps ",
                                  "over ",   "lazy ",
                                  "dog ",    "and ",
                                  "</p>\n",  "<td class=\"x\">",
                                  "</td>\n", "<a href=\"#top\">",
                                  "</a> "};
    std::string s = "<!DOCTYPE html>\n<html><head><title>t</title></head><body>\n";
    s.reserve(kSize + 64);
    unsigned x = 12345;
    while (s.size() < kSize) {
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 15];
        if ((x >> 8) % 40 == 0) s += "caf\xC3\xA9 ";
        if ((x >> 8) % 40 == 1) s += "\xE6\xBC\xA2\xE5\xAD\x97 ";
    }
    s += "</body></html>\n";
    return s;
}

// Best wall time of kRuns, in milliseconds; prepare runs untimed before each.
// first, when given, gets the first run's time.
double bestMs(const std::function<void()> &prepare, const std::function<void()> &timed, double *first = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare) prepare();
        QElapsedTimer t;
        t.start();
        timed();
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (i == 0 && first) *first = ms;
        best = std::min(best, ms);
    }
    return best;
}

struct Engine {
    void *module = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    template <class F>
    F sym(const char *name) const
    {
        return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
    }
};

// runValidation of the 20 KB page against the calls it makes, sent directly.
std::pair<double, double> validationTimes(prgclass &program)
{
    fileinfoclass doc;
    const std::vector<std::u16string> lines = benchPage20K();
    for (const std::u16string &l : lines)
        KyEdit::addLine(doc.editDocument, l.c_str());
    const int64_t cfg = program.cfghandle();
    double ours = 1e300, direct = 1e300;
    for (int i = 0; i < kValidationRuns; ++i) {
        QElapsedTimer t;
        t.start();
        runValidation(&doc, 0, KyJobRunner::QUIET);
        ours = std::min(ours, double(t.nsecsElapsed()) / 1e6);
        KyEngineCalls::freeAndResetHandle(doc.resultHandle, 0);

        using namespace KyEngine;
        t.restart();
        const int64_t job = PMQGetNewHandle(QVE_KIND_JOB);
        PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
        PMQSetInteger(job, QVE_JOB_SUBTYPE, 0);
        PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED | QVE_IN_8000, 1);
        PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
        PMQSetInteger(job, QVE_JOB_EOL_TYPE, 3);
        for (const std::u16string &l : lines)
            PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
        PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_2000, 1);
        PMQSetStringW(job, QVE_JOB_NAME, u"Not Available");
        const int64_t result = PMQRunJob(nullptr, cfg, job, 0);
        PMQFreeHandle(job, 0);
        direct = std::min(direct, double(t.nsecsElapsed()) / 1e6);
        if (result >= 0) PMQFreeHandle(result, 0);
    }
    return {ours, direct};
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char *what, double ours, double base, double goal)
{
    bench::goalLine(ours <= goal * base, "%-44s %9.1f ms vs %9.1f ms  ratio %.2fx (goal %.1fx)\n", what, ours, base,
                    ours / base, goal);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The program object reads and writes settings: a private home keeps the user's own untouched.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    prgclass program(prg);
    if (program.vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0) < 0) return 1;
    const auto [validateMs, directMs] = validationTimes(program);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/big.html");
    {
        const std::string html = makeHtml();
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(html.data(), qint64(html.size())) != qint64(html.size())) return 1;
    }
    const double fileBytes = double(QFile(path).size());
    FileStore store;
    if (store.loadFileEx(reinterpret_cast<const char16_t *>(path.utf16()), "rb", 65001) < 0) return 1;
    store.wholeText.reset();
    QString whole;
    for (uint64_t i = 0; i < store.size(); ++i) {
        if (i) whole += QLatin1Char('\n');
        whole += QString(reinterpret_cast<const QChar *>(store.at(i)->c_str()), qsizetype(store.at(i)->length()));
    }
    std::printf("file: %.1f MB, %llu lines\n", fileBytes / 1048576.0, (unsigned long long)store.size());
    if (argc > 1 && std::strcmp(argv[1], "--set-only") == 0) {
        // For profiling: setting the text and its baseline alone, with the
        // thread's processor time beside the wall time (the machine is shared).
        for (int i = 0; i < kRuns; ++i) {
            auto doc = std::make_unique<KyEditDocument>();
            double cpu = threadCpuMs();
            QElapsedTimer t;
            t.start();
            KyEdit::set(doc.get(), store);
            const double setWall = double(t.nsecsElapsed()) / 1e6, setCpu = threadCpuMs() - cpu;
            doc.reset();
            auto plain = std::make_unique<QsciScintilla>();
            cpu = threadCpuMs();
            t.restart();
            plain->setText(whole);
            const double textWall = double(t.nsecsElapsed()) / 1e6, textCpu = threadCpuMs() - cpu;
            plain.reset();
            std::printf("set %.0f ms (cpu %.0f) vs setText %.0f ms (cpu %.0f): %.2fx (cpu %.2fx)\n", setWall, setCpu,
                        textWall, textCpu, setWall / textWall, setCpu / textCpu);
        }
        return 0;
    }

    // Peak memory first, before the other measurements leave memory behind.
    double peakRatio = 0;
    {
        KyEditDocument doc;
        const int64_t before = benchStatusKb("VmRSS");
        benchResetPeak();
        KyEdit::set(&doc, store);
        peakRatio = double(benchStatusKb("VmHWM") - before) * 1024.0 / fileBytes;
    }

    std::unique_ptr<KyEditDocument> doc;
    const double setMs = bestMs([&] { doc = std::make_unique<KyEditDocument>(); },
                                [&] { KyEdit::set(doc.get(), store); });
    std::unique_ptr<QsciScintilla> plain;
    const double setTextMs = bestMs([&] { plain = std::make_unique<QsciScintilla>(); }, [&] { plain->setText(whole); });
    plain.reset();

    // Text hand-over into engine jobs.
    Engine engine;
    auto newHandle = engine.sym<PFN_PMQGetNewHandle>("PMQGetNewHandle");
    auto freeHandle = engine.sym<PFN_PMQFreeHandle>("PMQFreeHandle");
    const KyEdit::JobCalls calls{engine.sym<PFN_PMQSetInteger>("PMQSetInteger"),
                                 engine.sym<PFN_PMQSetStringW>("PMQSetStringW")};
    double saveMs = 0, splitMs = 0, loadMs = 0, loadSetMs = 0;
    int64_t resultLineCount = 0;
    if (newHandle && freeHandle && calls.setInteger && calls.setStringW) {
        std::vector<std::u16string> lines;
        lines.reserve(store.size());
        for (uint64_t i = 0; i < store.size(); ++i)
            lines.emplace_back(store.at(i)->c_str(), store.at(i)->length());
        int64_t job = -1;
        const auto freshJob = [&] {
            if (job > 0) freeHandle(job, 0);
            job = newHandle(QVE_KIND_JOB);
        };
        saveMs = bestMs(freshJob, [&] { KyEdit::saveDocToJob(doc.get(), nullptr, job, nullptr, 0, calls); });
        splitMs = bestMs(freshJob, [&] {
            calls.setInteger(job, QVE_JOB_INPUT_RESET, 0);
            for (const std::u16string &l : lines)
                calls.setStringW(job, QVE_JOB_LINE, l.c_str());
        });
        freeHandle(job, 0);

        // A tool's output of as many lines, loaded into a document, against setting them.
        FileStore firstLines;
        for (uint64_t i = 0; i < store.size() && int64_t(i) < kResultLines; ++i)
            firstLines.addLine(*store.at(i));
        resultLineCount = int64_t(firstLines.size());
        const int64_t toolJob = newHandle(QVE_KIND_JOB);
        calls.setInteger(toolJob, QVE_JOB_TYPE, QVE_TOOL_TEMPLATE);
        calls.setInteger(toolJob, QVE_JOB_INPUT_RESET, 0);
        for (uint64_t i = 0; i < firstLines.size(); ++i)
            calls.setStringW(toolJob, QVE_JOB_LINE, firstLines.at(i)->c_str());
        const int64_t result = KyEngine::PMQRunJob(nullptr, program.cfghandle(), toolJob, 0);
        freeHandle(toolJob, 0);
        std::unique_ptr<KyEditDocument> target;
        if (result >= 0) {
            loadMs = bestMs([&] { target = std::make_unique<KyEditDocument>(); },
                            [&] { KyLoadDocFromResult(target.get(), nullptr, result); });
            loadSetMs = bestMs([&] { target = std::make_unique<KyEditDocument>(); },
                               [&] { KyEdit::set(target.get(), firstLines); });
            freeHandle(result, 0);
        }
    } else {
        std::printf("engine library not loaded: %s\n", dlerror());
    }

    // Offset conversions against plain line lookups on the same text.
    KyEditView &e = doc->editor();
    const int64_t units = e.characterCount();
    const long bytes = e.SendScintilla(Sci::SCI_GETLENGTH);
    std::mt19937_64 rng(42);
    std::vector<int64_t> offsets(kConversions), positions(kConversions);
    for (int i = 0; i < kConversions; ++i) {
        offsets[size_t(i)] = int64_t(rng() % uint64_t(units));
        positions[size_t(i)] = int64_t(rng() % uint64_t(bytes));
    }
    volatile int64_t sink = 0;
    double firstConvMs = 0; // the document copies its line starts during the first run
    const double convMs = bestMs(
        nullptr,
        [&] {
            int64_t sum = 0;
            for (int64_t o : offsets)
                sum += e.positionFromOffset(o);
            sink = sum;
        },
        &firstConvMs);
    const double lineMs = bestMs(nullptr, [&] {
        int64_t sum = 0;
        for (int64_t p : positions)
            sum += e.SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)p);
        sink = sum;
    });
    (void)sink;

    report("runValidation (20 KB) vs direct exports", validateMs, directMs, 1.1);
    report("KyEdit::set vs QsciScintilla::setText", setMs, setTextMs, 1.3);
    if (splitMs > 0) report("saveDocToJob vs pre-split PMQSetStringW", saveMs, splitMs, 1.2);
    if (loadSetMs > 0) {
        std::printf("(%lld result lines)\n", (long long)resultLineCount);
        report("KyLoadDocFromResult vs KyEdit::set", loadMs, loadSetMs, 1.3);
    }
    report("1M offset conversions vs SCI_LINEFROMPOSITION", convMs, lineMs, 2.0);
    report("  the same, first run (line starts copied)", firstConvMs, lineMs, 2.0);
    bench::goalLine(peakRatio < 4, "%-44s %.2fx the file size (goal under 4x)\n", "peak memory added while setting",
                    peakRatio);
    doc.reset();
    return 0;
}
