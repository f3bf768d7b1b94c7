// Validating a generated 50 MB HTML page in the main window (F6), each case in
// a child process of its own, median of three.  The page is the benchmarks'
// 20 KB page over and over, each time with an unknown element and an unclosed
// one (some thousands of messages to show):
//   background  F6 as the user presses it: the run on its worker thread
//   given       the page validated as a reload validates a document that
//               is not the current tab's (its results kept, not shown)
// For each: the longest time the GUI thread did not turn its event loop
// (a 1 ms timer's longest gap) from F6 until a second after the results are
// shown, the time until they are shown, and the peak resident size the
// validation added over the editor with the page open.  The tidy program
// (/usr/bin/tidy -q -e: messages only, as F6 asks of libtidy) is run on the
// same page in the same run, for its peak resident size.  Goals: responsive
// within 100 ms; the peak added at most 1.2 times the tidy program's peak.
// Each goal is said on a line of its own, starting "MET:" or "MISSED:".
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   validate_bench [--size MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "app/edit/KyEditView.h"
#include "app/engine/KyJobRunner.h"
#include "bench_goal.h"
#include "bench_memory.h"
#include "bench_process.h"
#include "bench_program.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kRuns = 3;
constexpr int kTickMs = 1;
// After the results are shown, the views fill and paint: watched this long.
constexpr qint64 kAfterMs = 1000;
constexpr qint64 kGuardMs = 600000;

void writePageWithErrors(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    const std::vector<std::u16string> lines = benchPage20K();
    QByteArray body;
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        body += QString::fromStdU16String(lines[i]).toUtf8() + '\n';
    body += "<p><foo>unknown</foo> and <b>unclosed</p>\n";
    f.write("<!DOCTYPE html><html lang=en><head><title>bench</title></head><body>\n");
    for (qint64 written = 0; written < bytes; written += body.size())
        f.write(body);
    f.write("</body></html>\n");
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int child(const QString &page, bool background)
{
    BenchProgram program;
    TQVLMWForm window;
    window.resize(1200, 800);
    window.show();
    window.ApplicationEvents1Idle();
    bench::waitForPaint(window.LMDEdit1);
    AddNewFileTabArgsClass args;
    args.set_filename(StrStore(page.toStdU16String().c_str()));
    if (window.addNewFileTab(args) != KyDocumentsController::OPEN_OK) return 1;
    bench::waitForPaint(window.LMDEdit1);
    settle(2000);
    fileinfoclass *doc = window.getActiveFileInfoClassPtr();
    if (!doc) return 1;
    malloc_trim(0);
    benchResetPeak();
    const int64_t before = benchStatusKb("VmRSS");

    QElapsedTimer clock;
    qint64 last = -1, longest = 0, shownAt = -1;
    QTimer tick;
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
        if (shownAt < 0 && doc->resultHandle >= 0 && !KyBackgroundValidation::running()) shownAt = now;
        if ((shownAt >= 0 && now - shownAt > kAfterMs) || now > kGuardMs) QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0; // the command's own time counts as the first gap
        tick.start();
        if (background)
            window.ToolsValidateClick();
        else
            window.controllers().validation().ValidateIt(
                nullptr, doc, -1, KyValidationController::VAL_GIVEN | KyValidationController::VAL_OTHER_DOCUMENT);
    });
    QCoreApplication::exec();
    const int64_t peak = benchStatusKb("VmHWM");
    std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(longest), static_cast<long long>(shownAt),
                static_cast<long long>(before), static_cast<long long>(peak),
                static_cast<long long>(KyDocuments::getInteger(*doc, 1) + KyDocuments::getInteger(*doc, 2)));
    return 0;
}

struct Figures {
    std::vector<qint64> stall, shown, added, messages;
};

// The peak resident size (KiB) of the tidy program reporting on the page;
// -1 when it is not installed or did not run.
long tidyPeakKb(const QString &page)
{
    const char *tidy = "/usr/bin/tidy";
    if (!QFileInfo::exists(QString::fromLatin1(tidy))) return -1;
    const QByteArray path = QFile::encodeName(page);
    char *argv[] = {const_cast<char *>("tidy"), const_cast<char *>("-q"), const_cast<char *>("-e"),
                    const_cast<char *>(path.constData()), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tidy, &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 2) return -1;
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child"))
        return child(args.value(3), args.value(2) == QLatin1String("background"));
    qint64 mb = 50;
    if (args.value(1) == QLatin1String("--size")) mb = args.value(2).toLongLong();
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.html"));
    writePageWithErrors(big, mb * 1024 * 1024);
    const qint64 textMb = QFileInfo(big).size() / (1024 * 1024);
    std::printf("platform %s, page %lld MB, load %s\n", qPrintable(QGuiApplication::platformName()),
                static_cast<long long>(textMb), bench::loadAverages().c_str());
    Figures figures[2];
    for (int i = 0; i < kRuns; ++i) {
        for (int mode = 0; mode < 2; ++mode) {
            const std::vector<qint64> f = bench::runChild(
                {QStringLiteral("--child"), mode == 0 ? QStringLiteral("background") : QStringLiteral("given"), big});
            if (f.size() < 5) {
                std::printf("a %s run failed\n", mode == 0 ? "background" : "given");
                return 1;
            }
            figures[mode].stall.push_back(f[0]);
            figures[mode].shown.push_back(f[1]);
            figures[mode].added.push_back((f[3] - f[2]) / 1024);
            figures[mode].messages.push_back(f[4]);
        }
    }
    std::vector<qint64> tidyKb;
    for (int i = 0; i < kRuns; ++i)
        tidyKb.push_back(tidyPeakKb(big));
    const qint64 tidyMb = bench::median(tidyKb) / 1024;
    if (tidyMb < 0)
        std::printf("the tidy program (/usr/bin/tidy) is not installed: the memory goal is not measured\n");
    else
        std::printf("tidy program (-q -e) peak %lld MB\n", static_cast<long long>(tidyMb));
    for (int mode = 0; mode < 2; ++mode) {
        const Figures &f = figures[mode];
        const char *name = mode == 0 ? "background" : "given";
        const qint64 stall = bench::median(f.stall), added = bench::median(f.added);
        std::printf("%-10s longest GUI stall %lld ms, results shown after %lld ms, peak added %lld MB, %lld errors "
                    "and warnings\n",
                    name, static_cast<long long>(stall), static_cast<long long>(bench::median(f.shown)),
                    static_cast<long long>(added), static_cast<long long>(bench::median(f.messages)));
        std::printf("%s%s longest GUI stall %lld ms (goal <= 100)\n", stall > 100 ? "MISSED: " : "MET: ", name,
                    static_cast<long long>(stall));
        if (tidyMb >= 0) {
            const double ratio = double(added) / double(std::max<qint64>(1, tidyMb));
            std::printf("%s%s peak added %lld MB, %.2fx the tidy program's %lld MB (goal <= 1.2x)\n",
                        ratio > 1.2 ? "MISSED: " : "MET: ", name, static_cast<long long>(added), ratio,
                        static_cast<long long>(tidyMb));
        }
    }
    std::printf("load after: %s\n", bench::loadAverages().c_str());
    return 0;
}
