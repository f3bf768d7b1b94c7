// Reloading a generated 50 MB HTML page that another process rewrote (same
// size, other bytes), each case in a child process of its own, alternating,
// median of five:
//   reload   the page open in the main window (untimed), rewritten by a child
//            process, then reloadFile to LMDEdit1's repaint
//   open     the first open of the same page: addNewFileTab to the first paint
// Peak resident size of both: a reload may hold the old text once more over
// the first load's.  The file's bytes go back to the system slice by slice
// as the text goes in; a page this big is no undo step (which would keep the
// old text and a copy of the new one), so its old text goes as the new one
// comes in.
// Each goal is said on a line of its own, starting "MET:" or "MISSED:".
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   reload_bench [--size MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "app/edit/KyEditView.h"
#include "bench_process.h"
#include "bench_program.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kRuns = 5;

// Swaps two letters all through the file: the same size, other bytes.
int childRewrite(const QString &page)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadWrite)) return 1;
    QByteArray bytes = f.readAll();
    for (char &c : bytes)
        c = c == 'a' ? 'e' : c == 'e' ? 'a' : c;
    f.seek(0);
    return f.write(bytes) == bytes.size() ? 0 : 1;
}

int childWindow(const QString &page, bool reload)
{
    BenchProgram program;
    TQVLMWForm window;
    window.resize(1200, 800);
    window.show();
    window.ApplicationEvents1Idle();
    bench::waitForPaint(window.LMDEdit1);
    AddNewFileTabArgsClass args;
    args.set_filename(StrStore(page.toStdU16String().c_str()));
    QElapsedTimer t;
    t.start();
    window.addNewFileTab(args);
    bench::waitForPaint(window.LMDEdit1);
    qint64 ms = t.elapsed();
    if (reload) {
        // Another process changes the file on disk.
        const std::vector<qint64> r = bench::runChild({QStringLiteral("--child"), QStringLiteral("rewrite"), page});
        (void)r;
        fileinfoclass *doc = window.getActiveFileInfoClassPtr();
        t.restart();
        const int result = window.controllers().documents().reloadFile(doc, 0);
        bench::waitForPaint(window.LMDEdit1);
        ms = result == KyDocumentsController::RELOADED ? t.elapsed() : -1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(ms), bench::peakRssKb());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child")) {
        const QString mode = args.value(2), page = args.value(3);
        if (mode == QLatin1String("rewrite")) return childRewrite(page);
        return childWindow(page, mode == QLatin1String("reload"));
    }
    qint64 mb = 50;
    if (args.value(1) == QLatin1String("--size")) mb = args.value(2).toLongLong();
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.html"));
    bench::writePage(big, mb * 1024 * 1024);
    std::printf("platform %s, page %lld MB\n", qPrintable(QGuiApplication::platformName()), static_cast<long long>(mb));

    std::vector<qint64> reload, open;
    long rssReload = 0, rssOpen = 0;
    for (int i = 0; i < kRuns; ++i) {
        const std::vector<qint64> r = bench::runChild({QStringLiteral("--child"), QStringLiteral("reload"), big});
        const std::vector<qint64> o = bench::runChild({QStringLiteral("--child"), QStringLiteral("open"), big});
        if (r.size() < 2 || o.size() < 2) return 1;
        reload.push_back(r[0]);
        open.push_back(o[0]);
        rssReload = std::max(rssReload, long(r[1]));
        rssOpen = std::max(rssOpen, long(o[1]));
    }
    const double ratio = double(bench::median(reload)) / double(std::max<qint64>(1, bench::median(open)));
    std::printf("%sreload to repaint %lld ms, first open to first paint %lld ms, ratio %.2f (goal <= 1.2)\n",
                ratio > 1.2 ? "MISSED: " : "MET: ", static_cast<long long>(bench::median(reload)),
                static_cast<long long>(bench::median(open)), ratio);
    std::printf("%speak RSS: reload %ld MB, first open %ld MB, page %lld MB (goal: reload <= open + the old text)\n",
                rssReload / 1024 > rssOpen / 1024 + mb ? "MISSED: " : "MET: ", rssReload / 1024, rssOpen / 1024,
                static_cast<long long>(mb));
    std::printf("  over the first open: %ld MB\n", (rssReload - rssOpen) / 1024);
    return 0;
}
