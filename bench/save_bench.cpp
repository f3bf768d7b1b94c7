// Saving a generated 50 MB HTML page from the main window, each case in a
// child process of its own, median of three:
//   save   the page opened (untimed), then File > Save (Ctrl+S): its time
//          and what it adds to the peak resident size; then Ctrl+End, timed
//          to the repaint
//   end    the same without the save: Ctrl+End after the open
// Both once as opened and once with a character typed at the start (the
// editor's gap at the top, and the colouring to do again from there, as
// after an edit).  Goals: a save adds at most the size of the encoded file
// to the peak, and Ctrl+End after a save costs what it costs without one
// (within 1.2x, or 50 ms for small figures).  Each goal is said on a line of
// its own, starting "MET:" or "MISSED:".
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   save_bench [--size MB]
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "app/edit/KyEditView.h"
#include "bench_goal.h"
#include "bench_memory.h"
#include "bench_process.h"
#include "bench_program.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kRuns = 3;

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void press(QWidget *w, int key, Qt::KeyboardModifiers modifiers, const QString &text = QString())
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &down);
    QApplication::sendEvent(w, &up);
}

// Prints: save ms, peak added KiB, Ctrl+End ms, file bytes.
int child(const QString &page, bool save, bool typed)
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
    KyEditView *view = window.LMDEdit1;
    view->setFocus();
    if (typed) {
        press(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        bench::waitForPaint(view);
        settle(500);
    }
    malloc_trim(0);
    benchResetPeak();
    const int64_t before = benchStatusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    if (save) window.controllers().documents().FileSaveClick();
    const qint64 saveMs = t.elapsed();
    const int64_t peak = benchStatusKb("VmHWM");
    fileinfoclass *doc = window.getActiveFileInfoClassPtr();
    if (save && (!doc || !doc->isFileSaved())) return 1;
    bench::waitForPaint(view);
    settle(500);
    t.restart();
    press(view, Qt::Key_End, Qt::ControlModifier);
    bench::waitForPaint(view);
    const qint64 endMs = t.elapsed();
    std::printf("%lld %lld %lld %lld\n", static_cast<long long>(saveMs), static_cast<long long>(peak - before),
                static_cast<long long>(endMs), static_cast<long long>(QFileInfo(page).size()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child"))
        return child(args.value(3), args.value(2).startsWith(QLatin1String("save")),
                     args.value(2).endsWith(QLatin1String("typed")));
    qint64 mb = 50;
    if (args.value(1) == QLatin1String("--size")) mb = args.value(2).toLongLong();
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.html"));
    bench::writePage(big, mb * 1024 * 1024);
    std::printf("platform %s, page %lld MB, load %s\n", qPrintable(QGuiApplication::platformName()),
                static_cast<long long>(mb), bench::loadAverages().c_str());
    for (const bool typed : {false, true}) {
        const QString save = typed ? QStringLiteral("save-typed") : QStringLiteral("save");
        const QString end = typed ? QStringLiteral("end-typed") : QStringLiteral("end");
        const char *how = typed ? "after typing" : "as opened";
        std::vector<qint64> saveMs, addedKb, endAfterSave, endAlone;
        qint64 fileBytes = 0;
        for (int i = 0; i < kRuns; ++i) {
            const std::vector<qint64> s = bench::runChild({QStringLiteral("--child"), save, big});
            const std::vector<qint64> e = bench::runChild({QStringLiteral("--child"), end, big});
            if (s.size() < 4 || e.size() < 4) {
                std::printf("a run failed\n");
                return 1;
            }
            saveMs.push_back(s[0]);
            addedKb.push_back(s[1]);
            endAfterSave.push_back(s[2]);
            fileBytes = s[3];
            endAlone.push_back(e[2]);
        }
        const qint64 added = bench::median(addedKb) / 1024, file = fileBytes / (1024 * 1024);
        std::printf("%ssave %s %lld ms, peak added %lld MB (goal <= the encoded file, %lld MB)\n",
                    added <= file ? "MET: " : "MISSED: ", how, static_cast<long long>(bench::median(saveMs)),
                    static_cast<long long>(added), static_cast<long long>(file));
        const qint64 after = bench::median(endAfterSave), alone = bench::median(endAlone);
        const bool endMet = after <= std::max<qint64>(alone * 12 / 10, alone + 50);
        std::printf("%sCtrl+End %s: after a save %lld ms, without one %lld ms (goal: within 1.2x or 50 ms)\n",
                    endMet ? "MET: " : "MISSED: ", how, static_cast<long long>(after), static_cast<long long>(alone));
    }
    std::printf("load after: %s\n", bench::loadAverages().c_str());
    return 0;
}
