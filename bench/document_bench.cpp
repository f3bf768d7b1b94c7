// A document's two costly roads against their floors:
// - a 50 MB HTML file into a record (detect, check, hash, decode, into the
//   edit document) against QFile::readAll + QString::fromUtf8 +
//   QsciScintilla::setText;
// - a 20 KB document validated to its message records and counters against
//   the same lines sent through the engine's exports alone.
// Compare the pairs' times in one run.  The two loads also report their
// resident-memory peak above where they started (peak_MB).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <Qsci/qsciscintilla.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "bench_memory.h"
#include "bench_pages.h"
#include "documents/KyDocuments.h"

namespace {

struct Setup {
    QApplication *app;
    prgclass *program;
    QTemporaryDir dir;
    QString bigFile;
    std::vector<std::u16string> lines;
    fileinfoclass *small = nullptr;
    Setup()
    {
        static int argc = 1;
        static char name[] = "document_bench";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = new QApplication(argc, argv);
        KyDocuments::install();
        program = new prgclass(prg);
        program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0);
        program->cfghandle();
        // About 500,000 lines, 50 MB, mostly ASCII with some UTF-8.
        bigFile = dir.path() + QStringLiteral("/big.html");
        QFile f(bigFile);
        f.open(QIODevice::WriteOnly);
        // Declared UTF-8, as the baseline reads it: undeclared text would be read
        // in the system code page.
        QByteArray block("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n");
        for (int i = 0; block.size() < (50 << 20); ++i)
            block += (i % 10 == 0 ? QByteArray("<p class=\"row\">Caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 line ")
                                  : QByteArray("<p class=\"row\">An ordinary line of text number ")) +
                     QByteArray::number(i) + "</p>\n";
        f.write(block);
        f.close();

        small = new fileinfoclass();
        lines = benchPage20K();
        for (const std::u16string &l : lines)
            KyEdit::addLine(small->editDocument, l.c_str());
    }
};

// A field of /proc/self/status in bytes (VmRSS now, VmHWM the peak); 0 when unreadable.
size_t statusBytes(const char *field) { return size_t(std::max<int64_t>(0, benchStatusKb(field))) * 1024; }

// The resident peak of one piece of work above the resident size before it:
// freed memory goes back first, and the kernel's peak is reset to now.
class PeakProbe {
public:
    void start()
    {
        malloc_trim(0);
        benchResetPeak();
        m_base = statusBytes("VmRSS");
    }
    void stop() { m_peak = std::max(m_peak, statusBytes("VmHWM") - std::min(m_base, statusBytes("VmHWM"))); }
    double megabytes() const { return double(m_peak) / (1 << 20); }

private:
    size_t m_base = 0, m_peak = 0;
};

Setup &setup()
{
    static Setup *s = new Setup();
    return *s;
}

void BM_loadIntoRecord(benchmark::State &state)
{
    Setup &s = setup();
    const std::u16string path = s.bigFile.toStdU16String();
    PeakProbe peak;
    for (auto _ : state) {
        state.PauseTiming();
        peak.start();
        state.ResumeTiming();
        {
            fileinfoclass doc;
            KyDocuments::setFileName(doc, StrStore(path.c_str()));
            fileinfoclass::LoadArgsClass args;
            args.path = path.c_str();
            if (KyDocuments::load(doc, args) != 0) state.SkipWithError("load failed");
            benchmark::DoNotOptimize(doc.editDocument->lineCount());
            state.PauseTiming();
            peak.stop();
            state.ResumeTiming();
        }
    }
    state.counters["peak_MB"] = peak.megabytes();
}

void BM_readAllFromUtf8SetText(benchmark::State &state)
{
    Setup &s = setup();
    PeakProbe peak;
    for (auto _ : state) {
        state.PauseTiming();
        peak.start();
        state.ResumeTiming();
        {
            QsciScintilla editor;
            QFile f(s.bigFile);
            f.open(QIODevice::ReadOnly);
            editor.setText(QString::fromUtf8(f.readAll()));
            benchmark::DoNotOptimize(editor.lines());
            state.PauseTiming();
            peak.stop();
            state.ResumeTiming();
        }
    }
    state.counters["peak_MB"] = peak.megabytes();
}

void BM_validateToRecords(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        if (runValidation(s.small, 0, KyJobRunner::QUIET) != 0) state.SkipWithError("validation failed");
        KyDocuments::update_msginfoarray(*s.small);
        benchmark::DoNotOptimize(KyDocuments::getInteger(*s.small, 9));
        KyDocuments::reset_Handles(*s.small, 1);
    }
}

void BM_engineExportsOnly(benchmark::State &state)
{
    Setup &s = setup();
    using namespace KyEngine;
    const int64_t cfg = s.program->cfghandle();
    for (auto _ : state) {
        const int64_t job = PMQGetNewHandle(QVE_KIND_JOB);
        PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
        for (const std::u16string &l : s.lines)
            PMQSetStringW(job, QVE_JOB_LINE, l.c_str());
        const int64_t result = PMQRunJob(nullptr, cfg, job, 0);
        PMQFreeHandle(job, 0);
        PMQFreeHandle(result, 0);
    }
}

} // namespace

BENCHMARK(BM_loadIntoRecord)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_readAllFromUtf8SetText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_validateToRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_engineExportsOnly)->Unit(benchmark::kMillisecond);
