// Opening a generated 50 MB HTML page, each case in a child process of its
// own, alternating, median of five:
//   ours       the main window built (untimed), addNewFileTab to LMDEdit1's first paint
//   baseline   QFile::readAll, QString::fromUtf8 and setText on a bare QsciScintilla
//              with QsciLexerHTML, to its first paint
// For ours, with word wrap on (the default) and off: the time from first paint
// until the process idles (under 1 % of a core over 500 ms, looked for during
// 5 s) and the peak resident size.  (The start-up to a shown 20 KB page is
// startup_bench's, against bench/minimal_qsci.)
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   open_bench [--size MB]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

#include "app/edit/KyEditView.h"
#include "bench_process.h"
#include "bench_program.h"
#include "mainwindow/editor_MainForm.h"

namespace {

using bench::cpuMs;
using bench::peakRssKb;
using bench::waitForPaint;
using bench::writePage;

constexpr int kRuns = 5;
constexpr qint64 kIdleWindowMs = 500;
constexpr double kIdleShare = 0.01;
constexpr qint64 kIdleLimitMs = 5000;

// Milliseconds after now until a 500 ms window uses under 1 % of a core; -1
// when that does not happen within 5 s.
qint64 timeToIdle()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < kIdleLimitMs) {
        const qint64 cpu0 = cpuMs(), t0 = t.elapsed();
        // The loop waits for events: polling for them would be the work measured.
        QEventLoop window;
        QTimer::singleShot(kIdleWindowMs, &window, &QEventLoop::quit);
        window.exec();
        if (double(cpuMs() - cpu0) < kIdleShare * double(kIdleWindowMs)) return t0;
    }
    return -1;
}

int childOurs(const QString &page, bool wrap)
{
    BenchProgram program;
    if (wrap)
        program->iface->Flags40 |= interfaceclass::Flags40Bits::WORD_WRAP;
    else
        program->iface->Flags40 &= ~interfaceclass::Flags40Bits::WORD_WRAP;
    TQVLMWForm window;
    window.resize(1200, 800);
    window.show();
    window.ApplicationEvents1Idle();
    waitForPaint(window.LMDEdit1);
    QElapsedTimer t;
    t.start();
    AddNewFileTabArgsClass args;
    args.set_filename(StrStore(page.toStdU16String().c_str()));
    window.addNewFileTab(args);
    waitForPaint(window.LMDEdit1);
    const qint64 ms = t.elapsed();
    const qint64 idle = timeToIdle();
    std::printf("%lld %lld %ld\n", static_cast<long long>(ms), static_cast<long long>(idle), peakRssKb());
    return 0;
}

int childBaseline(const QString &page)
{
    QsciScintilla view;
    view.setLexer(new QsciLexerHTML(&view));
    view.resize(1200, 800);
    view.show();
    waitForPaint(view.viewport());
    QElapsedTimer t;
    t.start();
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    view.setText(QString::fromUtf8(f.readAll()));
    waitForPaint(view.viewport());
    const qint64 ms = t.elapsed();
    std::printf("%lld 0 %ld\n", static_cast<long long>(ms), peakRssKb());
    return 0;
}

struct Result {
    qint64 ms = -1, idle = -1;
    long rssKb = 0;
};

Result runChild(const QStringList &args)
{
    const std::vector<qint64> f = bench::runChild(args);
    Result r;
    if (f.size() >= 3) {
        r.ms = f[0];
        r.idle = f[1];
        r.rssKb = long(f[2]);
    }
    return r;
}

} // namespace

using bench::median;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child")) {
        const QString mode = args.value(2), page = args.value(3);
        if (mode == QLatin1String("baseline")) return childBaseline(page);
        return childOurs(page, mode != QLatin1String("ours-nowrap"));
    }
    qint64 mb = 50;
    if (args.value(1) == QLatin1String("--size")) mb = args.value(2).toLongLong();
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.html"));
    writePage(big, mb * 1024 * 1024);
    std::printf("platform %s, page %lld MB\n", qPrintable(QGuiApplication::platformName()), static_cast<long long>(mb));

    std::vector<qint64> ours, base, idleWrap, idleNoWrap;
    long rss = 0, rssNoWrap = 0;
    for (int i = 0; i < kRuns; ++i) {
        const Result o = runChild({QStringLiteral("--child"), QStringLiteral("ours"), big});
        const Result b = runChild({QStringLiteral("--child"), QStringLiteral("baseline"), big});
        const Result n = runChild({QStringLiteral("--child"), QStringLiteral("ours-nowrap"), big});
        ours.push_back(o.ms);
        base.push_back(b.ms);
        idleWrap.push_back(o.idle);
        idleNoWrap.push_back(n.idle);
        rss = std::max(rss, o.rssKb);
        rssNoWrap = std::max(rssNoWrap, n.rssKb);
    }
    const double ratio = double(median(ours)) / double(std::max<qint64>(1, median(base)));
    bench::goalLine(ratio <= 1.3, "open to first paint: ours %lld ms, baseline %lld ms, ratio %.2f (goal <= 1.3)\n",
                    static_cast<long long>(median(ours)), static_cast<long long>(median(base)), ratio);
    std::printf("idle after first paint: wrap on %lld ms, wrap off %lld ms (-1: not within 5 s)\n",
                static_cast<long long>(median(idleWrap)), static_cast<long long>(median(idleNoWrap)));
    bench::goalLine(std::max(rss, rssNoWrap) < 512 * 1024, "peak RSS: wrap on %ld MB, wrap off %ld MB (goal < 512)\n",
                    rss / 1024, rssNoWrap / 1024);
    return 0;
}
