// A whole batch job, list to results, over the shared corpus of generated
// pages: the built engine on one worker and on eight, the engine's own calls
// on one thread (the job's overhead per target is the difference), the tidy
// program over the same files in one process, and how long a stop takes with
// eight busy workers.  Then a crawl of a generated loopback site from one URL
// target (requests a second, link checking off and on), the memory a target
// costs in a folder of 100,000 small files, and how long a stop takes with
// downloads in flight and a user function that never returns; the job with
// its report on, and wget's crawl of the same site.  Then both again end to
// end, as a user runs them: "quorvale -b1 list.lst" with no display, from
// the start to the exit, with its phases, against tidy and wget run as
// many times (the medians).  Prints one line per figure and the ratios.
// "--whole [runs]" runs the end-to-end part alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "bench_corpus.h"
#include "bench_goal.h"
#include "bench_memory.h"
#include "http/qv_test_http_server.h"

extern char **environ;

namespace {

constexpr int kPages = 2000;

// CPU seconds (user and system) of this process, or of its waited-for children.
double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

// reportPhase: the seconds from the report phase's first line to the job's
// end (the part of the report that runs after the targets are checked).
double jobSeconds(const Corpus &c, int workers, uint64_t *docs, int stopAfterMs = -1, double *stopSeconds = nullptr,
                  const QString &report = {}, double *cpu = nullptr, double *reportPhase = nullptr)
{
    const double cpu0 = cpuSeconds();
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, c.dir.path().toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    BatchWizClass options;
    options.TargetListLimit = 100000; // the folder target counts too
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    if (!report.isEmpty()) {
        QDir().mkpath(QFileInfo(report).path());
        options.DefaultReportFileV210 = StrStore(report);
        options.DefaultCSSFileV210 = StrStore(QFileInfo(report).path() + QStringLiteral("/style/report.css"));
    }
    std::atomic<int64_t> reportStartMs{0};
    KyHeadlessBatchHost host([&reportStartMs](const KyHeadlessBatchHost::Line &line) {
        if (line.text.beginsWithCase(StrStore(u"Creating report"))) reportStartMs = line.msecsSinceEpoch;
    });
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(workers);
    QElapsedTimer t;
    t.start();
    // When the stop was asked, on t's clock; -1 until then.
    std::atomic<int64_t> stopAtNs{-1};
    std::thread stopper;
    if (stopAfterMs >= 0)
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
            stopAtNs = t.nsecsElapsed();
            host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
            job.controlChanged();
        });
    job.run();
    const int64_t endNs = t.nsecsElapsed();
    const double s = double(endNs) / 1e9;
    host.drain(&job.progress());
    if (reportPhase)
        *reportPhase = reportStartMs > 0 ? double(QDateTime::currentMSecsSinceEpoch() - reportStartMs) / 1000.0 : 0.0;
    if (stopper.joinable()) stopper.join();
    // A job that ended before the stop was asked tells nothing of the stop: -1.
    if (stopSeconds) {
        const int64_t at = stopAtNs;
        *stopSeconds = at >= 0 && at < endNs ? double(endNs - at) / 1e9 : -1.0;
    }
    if (docs) *docs = job.docCount;
    if (cpu) *cpu = cpuSeconds() - cpu0;
    return s;
}

// The engine's calls alone, as the job makes them for a file, on one thread.
double engineSeconds(const Corpus &c, int64_t cfg, double *cpu)
{
    const double cpu0 = cpuSeconds();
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
    *cpu = cpuSeconds() - cpu0;
    return double(t.nsecsElapsed()) / 1e9;
}

double tidySeconds(Corpus &c, double *cpu)
{
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const double s = benchTidySeconds(c.files);
    *cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    return s;
}

// The generated site: pages /p0.html to /p{pages-1}.html of 20 links each,
// to further pages directly and through a 302, and to pages that are missing.
constexpr int kSitePages = 1000, kSiteLinks = 20, kBigSitePages = 20000;

std::function<std::optional<qvtest::HttpRoute>(const qvtest::HttpRequest &)> site(int pages)
{
    return [pages](const qvtest::HttpRequest &r) -> std::optional<qvtest::HttpRoute> {
        const QByteArray path = r.path;
        if (path.startsWith("/r")) return qvtest::HttpRoute::redirect(302, "/p" + path.mid(2));
        if (!path.startsWith("/p")) return std::nullopt; // 404
        const int n = path.mid(2, path.indexOf('.') - 2).toInt();
        QByteArray body = "<!DOCTYPE html>\n<html lang=\"en\"><head><title>p" + QByteArray::number(n) +
                          "</title></head><body><p>";
        for (int k = 0; k < kSiteLinks; ++k) {
            const int to = (n * 7 + k * 53 + 1) % pages;
            const char *kind = k % 10 == 9 ? "/gone" : k % 5 == 4 ? "/r" : "/p";
            body += "<a href=\"" + QByteArray(kind) + QByteArray::number(to) + ".html\">l</a> ";
        }
        return qvtest::HttpRoute::ok(body + "</p></body></html>\n");
    };
}

struct Crawl {
    double seconds = 0;
    int requests = 0;
    uint64_t docs = 0;
};

Crawl crawl(qvtest::LoopbackHttpServer &server, bool linkCheck)
{
    server.clearRequests();
    const int before = server.requestCount();
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, server.url("/p0.html").toStdU16String().c_str(), BatchWizardJob::ADD_URL);
    list.at(0)->setTargetFlag(BatchWizTargetClass::FLAG_FOLLOW_LINKS, true, 0);
    BatchWizClass options;
    options.TargetListLimit = 100000;
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    if (linkCheck)
        options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    else
        options.Flags40 &= ~BatchWizClass::F40_LINK_CHECK;
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(QThread::idealThreadCount());
    QElapsedTimer t;
    t.start();
    job.run();
    Crawl c;
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.requests = server.requestCount() - before;
    c.docs = job.docCount;
    return c;
}

// wget's own crawl of the same site (one page at a time): seconds and requests.
Crawl wgetCrawl(qvtest::LoopbackHttpServer &server)
{
    Crawl c;
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    if (wget.isEmpty()) return c;
    const int before = server.requestCount();
    QTemporaryDir scratch;
    QProcess p;
    p.setWorkingDirectory(scratch.path());
    QElapsedTimer t;
    t.start();
    p.start(wget, {QStringLiteral("--spider"), QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("inf"),
                   QStringLiteral("-nd"), QStringLiteral("-q"), QStringLiteral("--no-proxy"), server.url("/p0.html")});
    p.waitForFinished(600000);
    c.seconds = double(t.nsecsElapsed()) / 1e9;
    c.requests = server.requestCount() - before;
    return c;
}

// Peak memory of a job over a folder of small files: the engine's work on
// each is tiny and freed, so the slope is the job's own cost per target.
int64_t folderPeakKb(const QString &folder, bool linkCheck)
{
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, folder.toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    BatchWizClass options;
    options.TargetListLimit = 200000;
    options.Flags40 &= ~(BatchWizClass::F40_OPEN_REPORT | BatchWizClass::F40_LINK_CHECK);
    if (linkCheck) options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
    benchResetPeak();
    const int64_t base = benchStatusKb("VmRSS");
    {
        KyHeadlessBatchHost host;
        BatchWizardJob job(&host, options, nullptr, &list);
        job.setWorkerCount(QThread::idealThreadCount());
        job.run();
        host.drain(&job.progress());
    }
    return benchStatusKb("VmHWM") - base;
}

void writeSmallFiles(const QString &folder, int from, int to)
{
    QDir().mkpath(folder);
    for (int i = from; i < to; ++i) {
        QFile f(folder + QStringLiteral("/f%1.html").arg(i, 6, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly)) f.write("<!DOCTYPE html>\n<title>t</title>\n");
    }
}

// Stop with requests in flight to a server that never answers, the corpus
// on the workers and a user function that loops for ever.
double stopWithDownloadsAndHook(const Corpus &c, qvtest::LoopbackHttpServer &silent, const QString &scratch)
{
    const QString functions = scratch + "/functions.txt";
    {
        QFile f(functions);
        if (f.open(QIODevice::WriteOnly)) f.write("function onTargetProcessed() { while (1) { $spin++; } }\n");
    }
    batchwizclass2 listOptions;
    listOptions.functionsFile = StrStore(functions);
    BatchWizTargetArray list;
    for (int i = 0; i < 16; ++i)
        BatchWizardJob::addTarget(nullptr, list,
                                  silent.url(QStringLiteral("/s%1.html").arg(i)).toStdU16String().c_str(),
                                  BatchWizardJob::ADD_URL);
    BatchWizardJob::addTarget(nullptr, list, c.dir.path().toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    BatchWizClass options;
    options.TargetListLimit = 100000;
    options.Flags40 &= ~BatchWizClass::F40_OPEN_REPORT;
    KyHeadlessBatchHost host;
    BatchWizardJob job(&host, options, &listOptions, &list);
    job.setWorkerCount(8);
    QElapsedTimer stopTimer;
    std::thread stopper([&] {
        silent.waitForRequests(8, 60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        stopTimer.start();
        host.jobControl |= KyBatchWizardWindow::CONTROL_STOP;
        job.controlChanged();
    });
    job.run();
    const double s = double(stopTimer.nsecsElapsed()) / 1e9;
    stopper.join();
    return s;
}

// One run of the program as cron runs it: no display, private folders.  The
// program writes its phases' times to QUORVALE_PHASES; they are kept here as
// seconds since the process was started.
struct WholeRun {
    double total = 0; // the process has ended
    int status = -1;
    std::vector<std::pair<std::string, double>> phases;
};

int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

WholeRun wholeRun(const QString &list, const QString &report)
{
    WholeRun r;
    QTemporaryDir home;
    for (const char *d : {"cfg", "data", "state", "run"})
        QDir(home.path()).mkpath(QString::fromLatin1(d));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString phases = home.filePath(QStringLiteral("phases"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(v));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("cfg")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QUORVALE_PHASES"), phases);
    QFile::remove(report);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    const int64_t t0 = monotonicNs();
    p.start(QStringLiteral(QV_PROGRAM), {QStringLiteral("-b1"), list});
    if (!p.waitForStarted(10000)) return r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.total = double(monotonicNs() - t0) / 1e9;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    QFile f(phases);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QList<QByteArray> w = line.split(' ');
            if (w.size() == 2) r.phases.emplace_back(w[0].toStdString(), double(w[1].toLongLong() - t0) / 1e9);
        }
    return r;
}

QString writeList(const QString &path, const QByteArray &options, const QByteArray &targets)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n<options " +
            options + "/>\n" + targets + "</pmqbatchwizardtargetlist>\n");
    return path;
}

int gWholeRuns = 5;

// The median of the runs (after one that makes the settings).
WholeRun medianWholeRun(const QString &list, const QString &report)
{
    wholeRun(list, report);
    std::vector<WholeRun> runs;
    for (int i = 0; i < gWholeRuns; ++i)
        runs.push_back(wholeRun(list, report));
    std::sort(runs.begin(), runs.end(), [](const WholeRun &a, const WholeRun &b) { return a.total < b.total; });
    return runs[runs.size() / 2];
}

void printWholeRun(const char *what, const WholeRun &r)
{
    std::printf("end to end, %s: %.3f s (median of %d), status %d; load %s\n", what, r.total, gWholeRuns, r.status,
                bench::loadAverages().c_str());
    std::string line = "   phases (s from the start):";
    for (const auto &[name, at] : r.phases) {
        char t[96];
        std::snprintf(t, sizeof t, " %s %.3f", name.c_str(), at);
        line += t;
    }
    std::printf("%s; exit %.3f\n", line.c_str(), r.total);
}

template <typename F>
double medianSeconds(int runs, F &&run)
{
    std::vector<double> s;
    for (int i = 0; i < runs; ++i)
        s.push_back(run());
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
}

void wholeBench(Corpus &corpus)
{
    double tidyCpu = 0;
    const double tidy = medianSeconds(gWholeRuns, [&] { return tidySeconds(corpus, &tidyCpu); });
    std::printf("tidy -e -q over the 2000 files, one process: %.3f s (median of %d); load %s\n", tidy, gWholeRuns,
                bench::loadAverages().c_str());
    QTemporaryDir scratch;
    const QString report = scratch.filePath(QStringLiteral("r/report.html"));
    QDir().mkpath(scratch.filePath(QStringLiteral("r")));
    const QByteArray options = "htmlreportfilename=\"" + report.toUtf8() + "\"";
    QByteArray targets;
    for (const std::string &file : corpus.files)
        targets += "<target flags=\"17\" target=\"" + QByteArray::fromStdString(file) + "\"/>\n";
    const WholeRun files = medianWholeRun(writeList(scratch.filePath(QStringLiteral("files.lst")), options, targets),
                                          report);
    printWholeRun("quorvale -b1 over the 2000 files with the report", files);
    if (tidy > 0 && files.status == 0) {
        const double ratio = tidy / files.total;
        std::printf("%s end to end / tidy -e -q, one process (%.3f s): %.2fx (goal 4x)\n",
                    ratio >= 4.0 ? "MET:" : "MISSED:", tidy, ratio);
    }
    qvtest::LoopbackHttpServer server;
    if (!server.ok()) return;
    server.setRecording(false);
    server.setHandler(site(kSitePages));
    const QByteArray url = server.url("/p0.html").toUtf8();
    const int requestsBefore = server.requestCount();
    const WholeRun crawl = medianWholeRun(
        writeList(scratch.filePath(QStringLiteral("site.lst")), options,
                  "<target flags=\"148\" target=\"" + url + "\"><fiec url=\"" + url + "\"/></target>\n"),
        report);
    printWholeRun("quorvale -b1 crawling the 1000-page site with the report", crawl);
    std::printf("   %d requests a run\n", (server.requestCount() - requestsBefore) / (gWholeRuns + 1));
    int wgetRequests = 0;
    const double wget = medianSeconds(gWholeRuns, [&] {
        const Crawl w = wgetCrawl(server);
        wgetRequests = w.requests;
        return w.seconds;
    });
    std::printf("wget --spider -r over the same site: %.3f s (median of %d), %d requests; load %s\n", wget, gWholeRuns,
                wgetRequests, bench::loadAverages().c_str());
    if (wgetRequests > 0 && crawl.status == 0) {
        const double ratio = wget / crawl.total;
        std::printf("%s end to end / wget --spider -r (%.3f s), pages a second: %.2fx (goal 1.5x)\n",
                    ratio >= 1.5 ? "MET:" : "MISSED:", wget, ratio);
    }
}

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
    if (argc > 2 && std::strcmp(argv[1], "--job-only") == 0) {
        // For profiling: the whole job on the given number of workers, three
        // times; "report" as a third argument writes the report too.
        const int workers = std::atoi(argv[2]);
        QTemporaryDir reports;
        const QString report = argc > 3 && std::strcmp(argv[3], "report") == 0 ? reports.filePath("r/report.html")
                                                                               : QString();
        for (int i = 0; i < 3; ++i)
            std::printf("job, %d workers: %.1f files/s\n", workers,
                        kPages / jobSeconds(corpus, workers, nullptr, -1, nullptr, report));
        delete program;
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--whole") == 0) {
        // "--whole [runs]": the end-to-end part alone, the median of the runs (5 when none).
        if (argc > 2) gWholeRuns = std::max(1, std::atoi(argv[2]));
        wholeBench(corpus);
        delete program;
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--report-only") == 0) {
        // The report's share alone: eight workers without and with the report,
        // turn about, the given number of rounds (3 when none); the least of each.
        const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
        QTemporaryDir reports;
        double eight = 1e9, eightReport = 1e9, eightCpu = 1e9, reportCpu = 1e9, phase = 1e9;
        for (int round = 0; round < rounds; ++round) {
            double cpu = 0, p = 0;
            eight = std::min(eight, jobSeconds(corpus, 8, nullptr, -1, nullptr, {}, &cpu));
            eightCpu = std::min(eightCpu, cpu);
            eightReport = std::min(
                eightReport, jobSeconds(corpus, 8, nullptr, -1, nullptr, reports.filePath("r/report.html"), &cpu, &p));
            reportCpu = std::min(reportCpu, cpu);
            phase = std::min(phase, p);
        }
        std::printf("load %s; job, 8 workers: %.3f s, %.2f s CPU; report on: %.3f s, %.2f s CPU; the report %.1f%% "
                    "of the job's time, %.1f%% of its CPU; report phase %.3f s\n",
                    bench::loadAverages().c_str(), eight, eightCpu, eightReport, reportCpu,
                    std::max(0.0, (eightReport - eight) / eightReport * 100.0),
                    std::max(0.0, (reportCpu - eightCpu) / reportCpu * 100.0), phase);
        delete program;
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--crawl-only") == 0) {
        // For profiling: the crawl without link checking, three times, and wget's.
        qvtest::LoopbackHttpServer server;
        if (!server.ok()) return 1;
        server.setRecording(false);
        server.setHandler(site(kSitePages));
        for (int i = 0; i < 3; ++i) {
            const Crawl c = crawl(server, false);
            std::printf("crawl: %d requests in %.2f s (%llu validated)\n", c.requests, c.seconds,
                        (unsigned long long)c.docs);
        }
        const Crawl w = wgetCrawl(server);
        std::printf("wget: %d requests in %.2f s\n", w.requests, w.seconds);
        delete program;
        return 0;
    }
    uint64_t docs1 = 0, docs8 = 0;
    double directCpu = 0, oneCpu = 0, eightCpu = 0, reportCpu = 0, tidyCpu = 0;
    const std::string load0 = bench::loadAverages();
    // The engine alone and the job on one worker, turn about, three times:
    // the least of each, as a busy machine only ever adds.
    double direct = 1e9, one = 1e9;
    directCpu = oneCpu = 1e9;
    for (int round = 0; round < 3; ++round) {
        double cpu = 0;
        direct = std::min(direct, engineSeconds(corpus, program->cfghandle(), &cpu));
        directCpu = std::min(directCpu, cpu);
        one = std::min(one, jobSeconds(corpus, 1, &docs1, -1, nullptr, {}, &cpu));
        oneCpu = std::min(oneCpu, cpu);
    }
    // Eight workers without and with the report, turn about, five times: the
    // least of each, as for one worker.  The report's share is a difference of
    // two wall times that use every core, so it takes more rounds.
    QTemporaryDir reports;
    uint64_t docsReport = 0;
    double eight = 1e9, eightReport = 1e9, reportPhase = 1e9;
    eightCpu = reportCpu = 1e9;
    for (int round = 0; round < 5; ++round) {
        double cpu = 0, phase = 0;
        eight = std::min(eight, jobSeconds(corpus, 8, &docs8, -1, nullptr, {}, &cpu));
        eightCpu = std::min(eightCpu, cpu);
        eightReport = std::min(eightReport, jobSeconds(corpus, 8, &docsReport, -1, nullptr,
                                                       reports.filePath("r/report.html"), &cpu, &phase));
        reportCpu = std::min(reportCpu, cpu);
        reportPhase = std::min(reportPhase, phase);
    }
    const double tidy = tidySeconds(corpus, &tidyCpu);
    // The stop comes early in the job (eight workers take about half a second).
    double stop = -1;
    jobSeconds(corpus, 8, nullptr, 100, &stop);
    // Per file in microseconds of CPU: the machine's load changes the wall
    // figures (a busy machine gives the process fewer cores), far less these.
    auto us = [](double cpu) { return cpu / kPages * 1e6; };
    std::printf("load average at the start %s, at the end %s\n", load0.c_str(), bench::loadAverages().c_str());
    std::printf("engine calls alone, 1 thread: %.1f files/s, %.0f us CPU a file\n", kPages / direct, us(directCpu));
    std::printf("job, 1 worker:  %.1f files/s (%llu validated), %.0f us CPU a file\n", kPages / one,
                (unsigned long long)docs1, us(oneCpu));
    std::printf("job overhead per file above the engine: %.0f us CPU (%.1f%% of the engine's %.0f us); wall %.1f%%\n",
                us(oneCpu - directCpu), (oneCpu - directCpu) / directCpu * 100.0, us(directCpu),
                (one - direct) / direct * 100.0);
    std::printf("job, 8 workers: %.1f files/s (%llu validated), %.0f us CPU a file, %.1f cores busy on average\n",
                kPages / eight, (unsigned long long)docs8, us(eightCpu), eightCpu / eight);
    const double reportShare = std::max(0.0, (eightReport - eight) / eightReport * 100.0);
    std::printf("job, 8 workers, report on: %.1f files/s (%llu validated), %.0f us CPU a file; the report %.1f%% of "
                "the job's time, %.1f%% of its CPU\n",
                kPages / eightReport, (unsigned long long)docsReport, us(reportCpu), reportShare,
                std::max(0.0, (reportCpu - eightCpu) / reportCpu * 100.0));
    std::printf("the report phase after the targets are checked: %.3f s, %.1f%% of the job with the report\n",
                reportPhase, reportPhase / eightReport * 100.0);
    bench::goalLine(reportShare <= 10.0, "the report is %.1f%% of the job (goal 10%%)\n", reportShare);
    if (tidy > 0) {
        std::printf("tidy -e -q, one process: %.1f files/s, %.0f us CPU a file\n", kPages / tidy, us(tidyCpu));
        const double ratio = (kPages / eight) / (kPages / tidy), ratioReport = (kPages / eightReport) / (kPages / tidy);
        std::printf("8 workers / tidy: %.2fx; with the report %.2fx\n", ratio, ratioReport);
        // What 8 idle cores could give at most: files a CPU-second against tidy's, times 8.
        std::printf("files a CPU-second, job with report / tidy: %.2f; on 8 idle cores at most %.1fx; the engine "
                    "alone %.2f, at most %.1fx\n",
                    tidyCpu / reportCpu, 8 * tidyCpu / reportCpu, tidyCpu / directCpu, 8 * tidyCpu / directCpu);
        bench::goalLine(ratioReport >= 5.0,
                        "8 workers with the report run %.2fx tidy's files/s (goal 5x; %.1f cores busy)\n", ratioReport,
                        reportCpu / eightReport);
    }
    if (stop >= 0)
        bench::goalLine(stop < 1.0, "stop to end with 8 busy workers: %.3f s (goal under 1 s)\n", stop);
    else
        bench::goalLine(false, "stop to end with 8 busy workers: the job ended before the stop (goal under 1 s)\n");

    qvtest::LoopbackHttpServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "loopback server not started\n");
        return 1;
    }
    server.setRecording(false);
    server.setHandler(site(kSitePages));
    // Each crawl three times, ours and wget's turn about: the median time of each.
    constexpr int kCrawlRuns = 3;
    Crawl ours;
    for (const bool check : {false, true}) {
        std::vector<Crawl> runs;
        for (int i = 0; i < kCrawlRuns; ++i)
            runs.push_back(crawl(server, check));
        std::sort(runs.begin(), runs.end(), [](const Crawl &a, const Crawl &b) { return a.seconds < b.seconds; });
        const Crawl c = runs[runs.size() / 2];
        if (!check) ours = c;
        const double perSecond = double(c.requests) / c.seconds;
        bench::goalLine(perSecond >= 436,
                        "crawl of %d pages x %d links, link checking %s: %d requests in %.2f s (median of %d), "
                        "%.0f requests/s (%llu validated; goal 436)\n",
                        kSitePages, kSiteLinks, check ? "on" : "off", c.requests, c.seconds, kCrawlRuns, perSecond,
                        (unsigned long long)c.docs);
    }
    std::vector<Crawl> wgetRuns;
    for (int i = 0; i < kCrawlRuns; ++i)
        wgetRuns.push_back(wgetCrawl(server));
    std::sort(wgetRuns.begin(), wgetRuns.end(), [](const Crawl &a, const Crawl &b) { return a.seconds < b.seconds; });
    const Crawl w = wgetRuns[wgetRuns.size() / 2];
    if (w.requests > 0) {
        std::printf("wget --spider -r over the same site: %d requests in %.2f s (median of %d), %.0f requests/s\n",
                    w.requests, w.seconds, kCrawlRuns, double(w.requests) / w.seconds);
        // Both crawl every page of the same site: the pages/s ratio is the inverse of the times'.
        const double ratio = w.seconds / ours.seconds;
        std::printf("crawl / wget, requests a second %.2fx\n",
                    (double(ours.requests) / ours.seconds) / (double(w.requests) / w.seconds));
        bench::goalLine(ratio >= 2.0, "the crawl runs %.2fx wget's pages/s over the same %d pages (goal 2x)\n", ratio,
                        kSitePages);
    }

    // Memory stays bounded on a big crawl: the process's peak, reset first.
    server.setHandler(site(kBigSitePages));
    const bool reset = benchResetPeak();
    const Crawl big = crawl(server, false);
    const double bigPeakMb = double(benchStatusKb("VmHWM")) / 1024.0;
    bench::goalLine(bigPeakMb < 300.0,
                    "crawl of %d pages: %d requests in %.1f s (%llu validated); peak memory %.1f MB (goal under "
                    "300)%s\n",
                    kBigSitePages, big.requests, big.seconds, (unsigned long long)big.docs, bigPeakMb,
                    reset ? "" : " (peak counted from the process start)");

    QTemporaryDir scratch;
    const QString folder = scratch.filePath("small");
    writeSmallFiles(folder, 0, 10000);
    const int64_t peak10k = folderPeakKb(folder, false);
    writeSmallFiles(folder, 10000, 100000);
    const int64_t peak100k = folderPeakKb(folder, false);
    const int64_t peak100kLinks = folderPeakKb(folder, true);
    const double perTarget = double(peak100k - peak10k) * 1024.0 / 90000.0;
    bench::goalLine(perTarget <= 2048,
                    "folder of small files, no engine: peak %.1f MB at 10,000, %.1f MB at 100,000: %.0f bytes per "
                    "target (goal 2048); with link checking %.1f MB\n",
                    double(peak10k) / 1024.0, double(peak100k) / 1024.0, perTarget, double(peak100kLinks) / 1024.0);

    qvtest::LoopbackHttpServer silent;
    qvtest::HttpRoute never;
    never.neverAnswer = true;
    silent.setHandler([never](const qvtest::HttpRequest &) { return std::optional<qvtest::HttpRoute>(never); });
    const double stopped = stopWithDownloadsAndHook(corpus, silent, scratch.path());
    bench::goalLine(stopped < 1.0,
                    "stop to end with downloads in flight and a looping user function: %.3f s (goal under 1 s)\n",
                    stopped);
    wholeBench(corpus);
    delete program;
    return 0;
}
