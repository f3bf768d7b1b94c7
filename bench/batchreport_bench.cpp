// The batch report's cost in a whole job: 10,000 generated pages of the
// shared corpus through the built engine with every report option on, as a
// multi-page report (10 targets a page) and as one file, then multi-page
// again with link checking against a generated site on the loopback server
// (the pages' remote links point there, one address in eight answers 404),
// which adds the link tables and a master link report.  Prints the report
// phase against the whole job, report writing against writing the same
// bytes with a plain buffered file, the peak memory the report phase adds,
// and the bytes per target and per message.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/editor_classdefs.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "bench_corpus.h"
#include "bench_memory.h"
#include "http/qv_test_http_server.h"

namespace {

constexpr int kPages = 10000;

// CPU time of the calling thread: the report phase runs on the job's thread
// (here the main thread), and on a loaded machine its CPU time is a fairer
// figure than the wall clock; both are printed.
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Figures {
    double jobSeconds = 0, reportSeconds = 0, plainSeconds = 0, plainFilesSeconds = 0;
    double reportCpu = 0, plainCpu = 0, plainFilesCpu = 0;
    int64_t reportBytes = 0, files = 0, messages = 0, addedPeakKb = 0;
    uint64_t docs = 0;
    int64_t masterLinkRecords = -1; // -1: no master link report
};

Figures runJob(const QString &corpus, const QString &reportFolder, bool multi, bool linkCheck = false)
{
    QDir().mkpath(reportFolder);
    BatchWizTargetArray list;
    BatchWizardJob::addTarget(nullptr, list, corpus.toStdU16String().c_str(), BatchWizardJob::ADD_FOLDER);
    BatchWizClass options;
    options.TargetListLimit = 100000;
    options.Flags40 = (options.Flags40 | BatchWizClass::F40_GRAND_TOTALS | BatchWizClass::F40_SUMMARY) &
                      ~(BatchWizClass::F40_OPEN_REPORT | BatchWizClass::F40_REPORT_ONLY_WITH_PROBLEMS |
                        BatchWizClass::F40_LINK_CHECK);
    if (linkCheck) {
        options.Flags40 |= BatchWizClass::F40_LINK_CHECK;
        options.Flags2 |= BatchWizClass::F2_MASTER_LINKS;
    }
    if (multi)
        options.Flags40 |= BatchWizClass::F40_MULTIPAGE;
    else
        options.Flags40 &= ~BatchWizClass::F40_MULTIPAGE;
    options.Flags2 |= BatchWizClass::F2_IMPORTANT_REPORT | BatchWizClass::F2_BY_MESSAGE | BatchWizClass::F2_DUP_TITLES |
                      BatchWizClass::F2_DUP_DESCRIPTIONS | BatchWizClass::F2_MESSAGE_IDS;
    options.ReportsPerPage = 10;
    options.DefaultReportFileV210 = StrStore(reportFolder + "/report.html");
    Figures f;
    std::atomic<int64_t> reportStart{0}, reportEnd{0}, baseKb{0};
    double cpuStart = 0, cpuEnd = 0; // the sink runs on the job's thread for these lines
    QElapsedTimer clock;
    clock.start();
    KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) {
        const QString text = QString::fromUtf16(l.text.c_str(), qsizetype(l.text.length()));
        if (text.startsWith("Creating report")) {
            // The peak from here on is the report phase's own.
            benchResetPeak();
            baseKb = benchStatusKb("VmRSS");
            reportStart = l.msecsSinceEpoch; // when the line was written, not when it was shown
            cpuStart = threadCpuSeconds();
        } else if (text.startsWith("Report created in") || text.startsWith("Report file(s)")) {
            if (!reportEnd) {
                reportEnd = l.msecsSinceEpoch;
                cpuEnd = threadCpuSeconds();
            }
        }
    });
    BatchWizardJob job(&host, options, nullptr, &list);
    job.setWorkerCount(QThread::idealThreadCount());
    job.run();
    host.drain(&job.progress());
    f.jobSeconds = double(clock.elapsed()) / 1000.0;
    f.reportSeconds = double(reportEnd - reportStart) / 1000.0;
    f.reportCpu = cpuEnd - cpuStart;
    f.addedPeakKb = benchStatusKb("VmHWM") - baseKb;
    f.docs = job.docCount;
    f.messages = job.errorTotal + job.warningTotal;
    // The same bytes through a plain buffered file.
    QByteArray all;
    std::vector<std::pair<QString, QByteArray>> pages;
    for (const QString &name : QDir(reportFolder).entryList(QDir::Files)) {
        QFile in(reportFolder + u'/' + name);
        if (in.open(QIODevice::ReadOnly)) pages.emplace_back(name, in.readAll());
        all += pages.back().second;
        ++f.files;
    }
    if (linkCheck) f.masterLinkRecords = all.count("<span class=\"mlr_status\">");
    f.reportBytes = all.size();
    // The plain baselines, best of three (on a loaded machine the best is the fairest).
    auto best = [](const std::function<void()> &write, double &wall, double &cpu) {
        wall = cpu = 1e9;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer t;
            t.start();
            const double c = threadCpuSeconds();
            write();
            cpu = std::min(cpu, threadCpuSeconds() - c);
            wall = std::min(wall, double(t.nsecsElapsed()) / 1e9);
        }
    };
    best(
        [&] {
            if (FILE *out = std::fopen((reportFolder + "/plain.bin").toLocal8Bit().constData(), "wb")) {
                for (qsizetype at = 0; at < all.size(); at += 512)
                    std::fwrite(all.constData() + at, 1, size_t(std::min<qsizetype>(512, all.size() - at)), out);
                std::fclose(out);
            }
        },
        f.plainSeconds, f.plainCpu);
    // The same files, each through its own plain buffered file.
    const QString copies = reportFolder + "/plain";
    QDir().mkpath(copies);
    best(
        [&] {
            for (const auto &[name, bytes] : pages) {
                if (FILE *out = std::fopen((copies + u'/' + name).toLocal8Bit().constData(), "wb")) {
                    for (qsizetype at = 0; at < bytes.size(); at += 512)
                        std::fwrite(bytes.constData() + at, 1, size_t(std::min<qsizetype>(512, bytes.size() - at)),
                                    out);
                    std::fclose(out);
                }
            }
        },
        f.plainFilesSeconds, f.plainFilesCpu);
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("%s: %llu documents, %lld messages, %lld files, %lld report bytes\n", what, (unsigned long long)f.docs,
                (long long)f.messages, (long long)f.files, (long long)f.reportBytes);
    std::printf("  job %.2f s, report phase %.3f s (%.1f%% of the job)\n", f.jobSeconds, f.reportSeconds,
                100.0 * f.reportSeconds / f.jobSeconds);
    std::printf("  plain buffered write of the same bytes %.3f s; report phase / plain write = %.1fx\n", f.plainSeconds,
                f.reportSeconds / std::max(f.plainSeconds, 1e-9));
    std::printf("  the same %lld files each written plainly %.3f s; report phase / plain files = %.1fx\n",
                (long long)f.files, f.plainFilesSeconds, f.reportSeconds / std::max(f.plainFilesSeconds, 1e-9));
    std::printf("  thread CPU: report phase %.3f s, plain write %.3f s (%.1fx), plain files %.3f s (%.1fx)\n",
                f.reportCpu, f.plainCpu, f.reportCpu / std::max(f.plainCpu, 1e-9), f.plainFilesCpu,
                f.reportCpu / std::max(f.plainFilesCpu, 1e-9));
    std::printf("  peak memory added by the report phase: %.1f MB\n", double(f.addedPeakKb) / 1024.0);
    std::printf("  %.0f bytes per target, %.0f bytes per message\n", double(f.reportBytes) / double(f.docs),
                double(f.reportBytes) / double(std::max<int64_t>(1, f.messages)));
    if (f.masterLinkRecords >= 0) std::printf("  %lld master link records\n", (long long)f.masterLinkRecords);
}

// The corpus again with its remote links on the loopback site, and the local
// files its pages name, so that the bad links are the site's 404s.
void writeLinkCorpus(const QString &folder, const QString &site)
{
    QDir().mkpath(folder + "/css");
    QDir().mkpath(folder + "/js");
    QDir().mkpath(folder + "/img");
    auto put = [](const QString &name, const QByteArray &text) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly)) f.write(text);
    };
    put(folder + "/css/site.css", "p { margin: 0; }\n");
    put(folder + "/js/app.js", "\n");
    for (int i = 0; i < 8; ++i)
        put(folder + QStringLiteral("/section%1.html").arg(i),
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>s</title></head>"
            "<body><p>s</p></body></html>\n");
    for (int i = 0; i < 3; ++i)
        put(folder + QStringLiteral("/img/%1.png").arg(i), "PNG");
    for (int i = 0; i < 64; ++i)
        put(folder + QStringLiteral("/img/photo%1.jpg").arg(i), "JPG");
    const std::string remote = "https://example.com/", local = (site + "/").toStdString();
    for (int i = 0; i < kPages; ++i) {
        std::string text = benchCorpusPage(i);
        for (size_t at = text.find(remote); at != std::string::npos; at = text.find(remote, at + local.size()))
            text.replace(at, remote.size(), local);
        put(folder + QStringLiteral("/page%1.html").arg(i, 5, 10, QLatin1Char('0')),
            QByteArray(text.data(), qsizetype(text.size())));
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
    QTemporaryDir dir;
    const QString corpus = dir.filePath("corpus");
    QDir().mkpath(corpus);
    for (int i = 0; i < kPages; ++i) {
        const std::string text = benchCorpusPage(i);
        QFile f(corpus + QStringLiteral("/page%1.html").arg(i, 5, 10, QLatin1Char('0')));
        if (f.open(QIODevice::WriteOnly)) f.write(text.data(), qint64(text.size()));
    }
    std::printf("nproc %d, %d files\n", QThread::idealThreadCount(), kPages);
    print("multi-page, 10 a page", runJob(corpus, dir.filePath("multi"), true));
    print("single file", runJob(corpus, dir.filePath("single"), false));
    qvtest::LoopbackHttpServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "loopback server not started\n");
        return 1;
    }
    server.setRecording(false);
    server.setHandler([](const qvtest::HttpRequest &r) -> std::optional<qvtest::HttpRoute> {
        if (r.path.mid(1).toInt() % 8 == 0) return qvtest::HttpRoute::withStatus(404);
        return qvtest::HttpRoute::ok("<!DOCTYPE html><title>x</title>");
    });
    const QString linked = dir.filePath("linked");
    writeLinkCorpus(linked, server.url(QString()));
    print("multi-page with link checking", runJob(linked, dir.filePath("multilinks"), true, true));
    std::printf("  %d requests to the loopback site\n", server.requestCount());
    delete program;
    return 0;
}
