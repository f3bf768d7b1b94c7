// The main window at rest with 20 documents open (19 of 20 KB, one of
// 50 MB), on warm settings: 70 s of settling once they are open, 60 s measured from the
// outside: the main thread's wake-ups (voluntary context switches in
// /proc/<pid>/task/<tid>/status) and the CPU time of all threads.  Cases, run
// at the same time in child processes: not active; active with the caret in
// a document; the peer, bench/minimal_editor showing a 20 KB file (the goal
// on the median of six windows).  Then one idle pass with the 50 MB document
// current against a 1 KB one (median of 200 passes each, the ratio the
// median of three processes').
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   idle_bench [--settle S] [--measure S]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/edit/KyEditView.h"
#include "bench_process.h"
#include "bench_program.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kSmallDocuments = 19;
constexpr qint64 kSmallBytes = 20 * 1024, kBigBytes = 50LL * 1024 * 1024, kTinyBytes = 1024;
constexpr int kPasses = 200;
constexpr int kWindows = 6;  // of the measured time
constexpr int kPassRuns = 3; // processes measuring the idle pass

struct Sample {
    qint64 wakeUps = 0;
    qint64 cpuTicks = 0;
};

// The main thread's voluntary context switches and the process's CPU ticks.
Sample sample(qint64 pid)
{
    Sample s;
    QFile status(QStringLiteral("/proc/%1/task/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:")) s.wakeUps = line.mid(24).trimmed().toLongLong();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray all = stat.readAll();
        const QList<QByteArray> f = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12) s.cpuTicks = f[11].toLongLong() + f[12].toLongLong(); // utime, stime
    }
    return s;
}

QStringList makeDocuments(const QString &folder)
{
    QStringList files;
    for (int i = 0; i < kSmallDocuments; ++i) {
        files << folder + QStringLiteral("/page%1.html").arg(i);
        bench::writePage(files.last(), kSmallBytes);
    }
    files << folder + QStringLiteral("/big.html");
    bench::writePage(files.last(), kBigBytes);
    files << folder + QStringLiteral("/tiny.html");
    bench::writePage(files.last(), kTinyBytes);
    return files;
}

// The window with the documents open; settings live in home.
struct Program {
    explicit Program(const QString &home) : record(home)
    {
        window = std::make_unique<TQVLMWForm>();
        window->resize(1200, 800);
        window->show();
        window->ApplicationEvents1Idle();
    }
    fileinfoclass *open(const QString &path)
    {
        AddNewFileTabArgsClass args;
        args.set_filename(StrStore(path.toStdU16String().c_str()));
        window->addNewFileTab(args);
        return window->getActiveFileInfoClassPtr();
    }
    BenchProgram record;
    std::unique_ptr<TQVLMWForm> window;
};

// Stays open until killed: the parent measures from outside.
int childRest(const QString &home, const QStringList &files, bool active)
{
    Program p(home);
    for (const QString &f : files)
        if (!f.endsWith(QLatin1String("tiny.html"))) p.open(f);
    if (active) {
        p.window->activateWindow();
        p.window->LMDEdit1->setFocus();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}

// Median microseconds of one idle pass with the document current.
qint64 passTime(Program &p, const QString &file)
{
    p.open(file);
    std::vector<qint64> us;
    for (int i = 0; i < kPasses; ++i) {
        QElapsedTimer t;
        t.start();
        p.window->ApplicationEvents1Idle();
        us.push_back(t.nsecsElapsed() / 1000);
    }
    return bench::median(us);
}

int childPass(const QString &home, const QString &big, const QString &tiny)
{
    Program p(home);
    for (int i = 0; i < 60; ++i) // past the staged start-up passes
        p.window->ApplicationEvents1Idle();
    const qint64 bigUs = passTime(p, big), tinyUs = passTime(p, tiny);
    std::printf("%lld %lld\n", static_cast<long long>(bigUs), static_cast<long long>(tinyUs));
    return 0;
}

struct Rest {
    const char *name = "";
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    Sample start, end;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child")) {
        const QString mode = args.value(2), home = args.value(3);
        if (mode == QLatin1String("pass")) return childPass(home, args.value(4), args.value(5));
        return childRest(home, args.mid(4), mode == QLatin1String("active"));
    }
    int settle = 70, measure = 60;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--settle")) settle = args[i + 1].toInt();
        if (args[i] == QLatin1String("--measure")) measure = args[i + 1].toInt();
    }
    QTemporaryDir dir, home;
    const QStringList files = makeDocuments(dir.path());
    std::printf("platform %s, %d documents, settle %d s, measure %d s\n", qPrintable(QGuiApplication::platformName()),
                kSmallDocuments + 1, settle, measure);
    // Warm settings: one run writes them first.
    {
        QProcess warm;
        warm.start(app.applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("pass"), home.path(),
                                               files[kSmallDocuments + 1], files[kSmallDocuments + 1]});
        warm.waitForFinished(600000);
    }
    Rest rests[3];
    rests[0].name = "not active";
    rests[1].name = "active";
    rests[2].name = "peer (minimal_editor)";
    QStringList documents = files;
    documents.removeLast();
    rests[0].process->start(app.applicationFilePath(),
                            QStringList{QStringLiteral("--child"), QStringLiteral("rest"), home.path()} + documents);
    rests[1].process->start(app.applicationFilePath(),
                            QStringList{QStringLiteral("--child"), QStringLiteral("active"), home.path()} + documents);
    rests[2].process->start(QStringLiteral(QV_MINIMAL_EDITOR), {files.first()});
    for (Rest &r : rests)
        r.process->waitForStarted();
    // Settling counts from the documents being open: on a loaded machine
    // opening them can take as long as the settling itself.
    for (int i = 0; i < 2; ++i)
        while (!rests[i].process->readAllStandardOutput().contains("ready") &&
               rests[i].process->state() == QProcess::Running)
            rests[i].process->waitForReadyRead(1000);
    QThread::sleep(settle);
    // The measure is cut into windows: a stray wake-up in one window (the
    // machine is shared) moves the median of the windows less than a total.
    const int windows = std::max(1, std::min(kWindows, measure));
    const double windowS = double(measure) / windows;
    std::vector<double> overPeer;
    for (Rest &r : rests)
        r.start = sample(r.process->processId());
    Sample windowStart[2] = {rests[0].start, rests[2].start};
    for (int w = 0; w < windows; ++w) {
        QThread::msleep(static_cast<unsigned long>(windowS * 1000));
        const Sample ours = sample(rests[0].process->processId()), peer = sample(rests[2].process->processId());
        overPeer.push_back(double((ours.wakeUps - windowStart[0].wakeUps) - (peer.wakeUps - windowStart[1].wakeUps)) /
                           windowS);
        windowStart[0] = ours;
        windowStart[1] = peer;
    }
    for (Rest &r : rests)
        r.end = sample(r.process->processId());
    const double hz = double(sysconf(_SC_CLK_TCK));
    for (Rest &r : rests) {
        const double wakes = double(r.end.wakeUps - r.start.wakeUps) / measure;
        const double cpu = 100.0 * double(r.end.cpuTicks - r.start.cpuTicks) / hz / measure;
        std::printf("%-22s %.2f main-thread wake-ups/s, %.3f %% of a core\n", r.name, wakes, cpu);
        r.process->kill();
        r.process->waitForFinished();
    }
    const double over = bench::median(overPeer);
    bench::goalLine(over <= 0.2,
                    "not active over the peer: %+.2f wake-ups/s, median of %d windows of %.0f s (goal <= 0.2, under "
                    "0.05 %% of a core)\n",
                    over, windows, windowS);

    // The pass ratio, the median of a few processes' (each a median of passes).
    struct Pass {
        double ratio, big, tiny;
    };
    std::vector<Pass> passes;
    for (int run = 0; run < kPassRuns; ++run) {
        QProcess pass;
        pass.start(app.applicationFilePath(), {QStringLiteral("--child"), QStringLiteral("pass"), home.path(),
                                               files[kSmallDocuments], files[kSmallDocuments + 1]});
        pass.waitForFinished(600000);
        const QList<QByteArray> f = pass.readAllStandardOutput().trimmed().split(' ');
        if (f.size() < 2) continue;
        const double big = f[0].toDouble(), tiny = f[1].toDouble();
        passes.push_back({big / std::max(1.0, tiny), big, tiny});
    }
    if (passes.empty()) {
        std::printf("MISSED: one idle pass: the pass measure did not report\n");
    } else {
        std::sort(passes.begin(), passes.end(), [](const Pass &x, const Pass &y) { return x.ratio < y.ratio; });
        const Pass &m = passes[passes.size() / 2];
        bench::goalLine(m.ratio <= 1.2,
                        "one idle pass: 50 MB current %.0f us, 1 KB current %.0f us, ratio %.2f, the median of %zu "
                        "processes (goal <= 1.2)\n",
                        m.big, m.tiny, m.ratio, passes.size());
    }
    return 0;
}
