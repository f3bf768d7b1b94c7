// A whole batch job, list to results, over the shared corpus of generated
// pages: the built engine on one worker and on eight, the engine's own calls
// on one thread (the job's overhead per target is the difference), the tidy
// program over the same files in one process, and how long a stop takes with
// eight busy workers.  Prints one line per figure and the ratios.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "bench_corpus.h"

extern char **environ;

namespace {

constexpr int kPages = 2000;

struct Corpus {
    QTemporaryDir dir;
    std::vector<std::string> files;
    Corpus()
    {
        for (int i = 0; i < kPages; ++i) {
            const std::string text = benchCorpusPage(i);
            const QString path = dir.filePath(QStringLiteral("page%1.html").arg(i, 4, 10, QLatin1Char('0')));
            QFile f(path);
            if (f.open(QIODevice::WriteOnly)) f.write(text.data(), qint64(text.size()));
            files.push_back(path.toStdString());
        }
    }
};

double jobSeconds(const Corpus &c, int workers, uint64_t *docs, int stopAfterMs = -1, double *stopSeconds = nullptr)
{
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, c.dir.path().toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    BatchWizClass options;
    options.TargetListLimit = 100000; // the folder target counts too
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(workers);
    QElapsedTimer stopTimer;
    std::thread stopper;
    if (stopAfterMs >= 0)
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            stopTimer.start();
            host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
            job.controlChanged();
        });
    QElapsedTimer t;
    t.start();
    job.run();
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (stopper.joinable()) stopper.join();
    if (stopSeconds) *stopSeconds = double(stopTimer.nsecsElapsed()) / 1e9;
    if (docs) *docs = job.docCount;
    return s;
}

// The engine's calls alone, as the job makes them for a file, on one thread.
double engineSeconds(const Corpus &c, int64_t cfg)
{
    QElapsedTimer t;
    t.start();
    for (const std::string &file : c.files) {
        const int64_t job = KyEngine::PMQGetNewHandle(2);
        KyEngine::PMQSetInteger(job, QVE_JOB_TYPE, 6);
        KyEngine::PMQSetInteger(job, QVE_JOB_INPUT_KIND, 1);
        const std::u16string path = QString::fromStdString(file).toStdU16String();
        KyEngine::PMQSetStringW(job, QVE_JOB_NAME, path.c_str());
        const int64_t res = KyEngine::PMQRunJob(nullptr, cfg, job, 0);
        KyEngine::PMQGetIntegerEZ(res, QVE_RES_ERRORS);
        KyEngine::PMQFreeHandle(res, 0);
        KyEngine::PMQFreeHandle(job, 0);
    }
    return double(t.nsecsElapsed()) / 1e9;
}

double tidySeconds(Corpus &c) { return benchTidySeconds(c.files); }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    prgclass *program = new prgclass(prg);
    if (program->vol.loadDLLFrom(QStringLiteral(QV_ENGINE_DIR).toStdU16String(), nullptr, 0) != 0) {
        std::fprintf(stderr, "engine library not loaded\n");
        return 1;
    }
    Corpus corpus;
    std::printf("nproc %d, %d files\n", QThread::idealThreadCount(), kPages);
    uint64_t docs1 = 0, docs8 = 0;
    const double direct = engineSeconds(corpus, program->cfghandle());
    const double one = jobSeconds(corpus, 1, &docs1);
    const double eight = jobSeconds(corpus, 8, &docs8);
    const double tidy = tidySeconds(corpus);
    double stop = 0;
    jobSeconds(corpus, 8, nullptr, 1000, &stop);
    std::printf("engine calls alone, 1 thread: %.1f files/s\n", kPages / direct);
    std::printf("job, 1 worker:  %.1f files/s (%llu validated)\n", kPages / one, (unsigned long long)docs1);
    std::printf("job, 8 workers: %.1f files/s (%llu validated)\n", kPages / eight, (unsigned long long)docs8);
    if (tidy > 0) std::printf("tidy -e -q, one process: %.1f files/s\n", kPages / tidy);
    std::printf("job overhead per target: %.1f%% of the engine's time\n", (one - direct) / direct * 100.0);
    if (tidy > 0) std::printf("8 workers / tidy: %.2fx (goal 5x)\n", (kPages / eight) / (kPages / tidy));
    std::printf("stop to end with 8 busy workers: %.3f s (goal under 1 s)\n", stop);
    delete program;
    return 0;
}
