// runValidation of a 20 KB document against the same text sent through the
// engine's exports directly: what the job runner and the text hand-over add.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "bench_pages.h"

namespace {

// The state both benchmarks share: the application, the loaded engine and one document holding the
// page. The page is also kept as lines, so that the direct calls send the same strings.
struct Setup {
    QApplication *app;
    prgclass *program;
    KyEditDocument *edit;
    fileinfoclass *doc = nullptr;
    std::vector<std::u16string> lines;
    Setup()
    {
        // QApplication keeps a reference to argc and uses argv as long as it lives, so these are
        // static rather than locals of the constructor.
        static int argc = 1;
        static char name[] = "jobrunner_bench";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        program = new prgclass(prg);
        program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
        doc = new fileinfoclass();
        edit = doc->editDocument;
        lines = benchPage20K();
        for (const std::u16string &l : lines)
            KyEdit::addLine(edit, l.c_str());
        // The result is dropped: calling it here keeps whatever a first call costs out of the
        // timings.
        program->cfghandle();
    }
};

// Built on the first call and never deleted, so the engine and application stay up until the
// process ends.
Setup &setup()
{
    static Setup *s = new Setup();
    return *s;
}

void BM_runValidation(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        if (runValidation(s.doc, 0, KyJobRunner::QUIET) != 0) state.SkipWithError("validation failed");
        // Each run leaves a result handle in the document; it is freed inside the timed loop, as
        // the direct variant does with its own.
        KyEngineCalls::freeAndResetHandle(s.doc->resultHandle, 0);
    }
}

void BM_directExports(benchmark::State &state)
{
    Setup &s = setup();
    using namespace KyEngine;
    const int64_t cfg = s.program->cfghandle();
    for (auto _ : state) {
        // A fresh job per iteration, filled line by line, so creating, filling and freeing it are
        // all timed.
        const int64_t job = PMQGetNewHandle(QVE_KIND_JOB);
        PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
        PMQSetInteger(job, QVE_JOB_SUBTYPE, 0);
        PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_NAMED | QVE_IN_8000, 1);
        PMQSetInteger(job, QVE_JOB_INPUT_RESET, 0);
        PMQSetInteger(job, QVE_JOB_EOL_TYPE, 3);
        for (const std::u16string &l : s.lines)
            PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
        PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_2000, 1);
        PMQSetStringW(job, QVE_JOB_NAME, u"Not Available");
        const int64_t result = PMQRunJob(nullptr, cfg, job, 0);
        PMQFreeHandle(job, 0);
        // A negative value means failure, so there is a result handle to free only in the other
        // case; the job has been freed by then either way.
        if (result < 0)
            state.SkipWithError("run failed");
        else
            PMQFreeHandle(result, 0);
    }
}

} // namespace

BENCHMARK(BM_runValidation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_directExports)->Unit(benchmark::kMillisecond);
