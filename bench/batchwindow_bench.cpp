// The batch window's two loads, one run each, under Xvfb when a display is
// set (xvfb-run) or else offscreen:
//  1. A 30,000-target list shown in TargetListView (the model filled and the
//     first paint) and sorted by each column both ways to the repaint, against
//     a QStandardItemModel of five items a row with the same texts and icons
//     in a QTreeView (also by column); and the model's bytes per row.
//  2. A job thread writing 200,000 progress lines of mixed flags as fast as it
//     can: the longest lateness of a 5 ms main-thread timer, the main thread's
//     CPU share, and lines shown per second against appending the same lines
//     in batches to a bare QPlainTextEdit.
//  3. The progress of a 2,000,000-target job (two lines a target, an error
//     line every 97th) written by a job thread as fast as it can, then the
//     job's end: from the start until the window is ready again, the peak
//     memory, the longest GUI-thread block (a 5 ms timer's lateness) and how
//     soon a quit signal's self-pipe is read, against their goals.
// "--list" runs the first alone; "--big" the third alone.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <QSocketNotifier>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/BatchWizClass.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/settings/KySettingsIO.h"
#include "batchwizard/wiz_BatchWizardForm.h"
#include "batchwizard/wiz_BatchWizardForm_model.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "bench_goal.h"
#include "bench_memory.h"

namespace {

using T = BatchWizTargetClass;
using M = TBatchTargetModel;

constexpr int kTargets = 30000;
constexpr int kLines = 200000;

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

// Counts bytes in allocated blocks, so the difference of two calls is what the code between them
// still holds, without what it freed again.
size_t heapInUse() { return mallinfo2().uordblks; }

// User plus system time of the calling thread alone. Called on the main thread, it leaves out the
// writer thread's work, so the CPU share printed later is the window's own.
double threadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1000.0 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1000.0;
}

// Writes a target list file that names files without creating them. Every tenth target is a web
// address with flags 0x14; the others are paths under 97 folder names, with flags 0x12 at
// multiples of 33 and 0x11 elsewhere. For i = 33 the path ends in /site/d33/f33.php with flags
// 0x12, and for i = 330 the test for 10 comes first, so it is a web address with 0x14.
QString makeList(const QTemporaryDir &dir)
{
    static const char *const suffixes[] = {"html", "css", "js", "php", "htm"};
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<pmqbatchwizardtargetlist version=\"8\">\n";
    for (int i = 0; i < kTargets; ++i) {
        const QByteArray target = i % 10 == 0 ? "https://example.org/site/" + QByteArray::number(i) + "/page.html"
                                              : dir.path().toUtf8() + "/site/d" + QByteArray::number(i % 97) + "/f" +
                                                    QByteArray::number(i) + "." + suffixes[i % 5];
        const int flags = i % 10 == 0 ? 0x14 : (i % 33 == 0 ? 0x12 : 0x11);
        xml += "<target flags=\"" + QByteArray::number(flags) + "\" target=\"" + target + "\"/>\n";
    }
    xml += "</pmqbatchwizardtargetlist>\n";
    const QString path = dir.filePath(QStringLiteral("big.lst"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(xml);
    // The file is flushed and closed when f goes out of scope here, so the caller can open the
    // path at once.
    return path;
}

// Handles the waiting events first, so that pending layout is done, then draws at once instead of
// queuing a paint. A clock read after this call therefore includes the drawing.
void paint(QTreeView *view)
{
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

// Times three things in turn: the list file opened through the form, the form's model refilled
// from the list already in memory, and an item model filled with the same rows. The sorts come
// last and need both views filled. Each timed part ends with a paint.
void listBench(TBatchWizardForm &w, const QTemporaryDir &dir)
{
    const QString list = makeList(dir);
    QElapsedTimer t;
    t.start();
    w.openFileAux(nullptr, list.toStdU16String().c_str(), TBatchWizardForm::OPEN_PATH);
    paint(w.TargetListView);
    const double openMs = ms(t);

    // The model alone: from the loaded list to the first paint.
    M *model = w.model();
    // Emptied and painted before the baseline is taken, so the cost of emptying is not timed. The
    // targets themselves stay loaded in the form, which keeps them out of the model's bytes per
    // row.
    model->setList(nullptr);
    paint(w.TargetListView);
    const size_t before = heapInUse();
    t.start();
    model->setList(&w.targetList());
    model->rebuild(prg->batchWiz->TargetSortState);
    model->rowOf(model->target(0)); // the row index, as the first row refresh makes it
    paint(w.TargetListView);
    const double oursShow = ms(t);
    const double oursBytes = double(heapInUse() - before) / kTargets;

    // The same rows as items.
    QTreeView plain;
    // The same size as the form's view, so that both have a like area to paint. It is shown before
    // the clock starts, which leaves the window's creation out of the figure.
    plain.resize(w.TargetListView->size());
    plain.show();
    const size_t before2 = heapInUse();
    t.start();
    auto *items = new QStandardItemModel(0, M::kColumns, &plain);
    for (int c = 0; c < M::kColumns; ++c)
        items->setHeaderData(c, Qt::Horizontal, model->headerData(c, Qt::Horizontal, Qt::DisplayRole));
    // All rows are made in one step, so the setItem calls below fill existing rows instead of
    // growing the model one row at a time.
    items->setRowCount(kTargets);
    for (int r = 0; r < kTargets; ++r) {
        T *target = model->target(r);
        for (int c = 0; c < M::kColumns; ++c) {
            auto *item = new QStandardItem(M::columnText(target, c));
            if (c == 0) item->setIcon(model->data(model->index(r, 0), Qt::DecorationRole).value<QIcon>());
            // The model takes ownership of the item, and the model is itself a child of the view,
            // so everything is freed when plain goes out of scope.
            items->setItem(r, c, item);
        }
    }
    // Attached only once it is full, so the view does not have to follow 150,000 single item
    // changes.
    plain.setModel(items);
    paint(&plain);
    const double itemsShow = ms(t);
    const double itemsBytes = double(heapInUse() - before2) / kTargets;

    double oursSort = 0, itemsSort = 0;
    double oursColumn[M::kColumns] = {}, itemsColumn[M::kColumns] = {};
    int64_t sortKept = 0; // what the model keeps from its sorts
    for (int c = 0; c < M::kColumns; ++c) {
        // The form gets the same call on both passes, while the item view is told its direction:
        // ascending on the first pass, descending on the second. Each column's figure is the sum
        // of its two passes.
        for (int way = 0; way < 2; ++way) {
            const size_t heapBefore = heapInUse();
            t.start();
            w.sortListView(c, 1);
            paint(w.TargetListView);
            oursColumn[c] += ms(t);
            // Signed, because a sort can leave the heap smaller than it found it, and an unsigned
            // difference would then wrap to a huge number.
            sortKept += int64_t(heapInUse()) - int64_t(heapBefore);
            t.start();
            plain.sortByColumn(c, way ? Qt::DescendingOrder : Qt::AscendingOrder);
            paint(&plain);
            itemsColumn[c] += ms(t);
        }
        oursSort += oursColumn[c];
        itemsSort += itemsColumn[c];
    }
    std::printf("1. %d targets: list file opened and shown in %.1f ms\n", kTargets, openMs);
    bench::goalLine(itemsShow >= 3 * oursShow,
                    "shown: model %.1f ms, QStandardItemModel %.1f ms: %.1fx faster (goal 3x)\n", oursShow, itemsShow,
                    itemsShow / oursShow);
    bench::goalLine(itemsSort >= 5 * oursSort,
                    "10 sorts (5 columns, both ways) to the repaint: model %.1f ms, QStandardItemModel %.1f ms: "
                    "%.1fx faster (goal 5x)\n",
                    oursSort, itemsSort, itemsSort / oursSort);
    std::printf("   by column, both ways:");
    for (int c = 0; c < M::kColumns; ++c)
        std::printf(" %s %.1f/%.1f ms %.1fx%s",
                    qPrintable(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()), oursColumn[c],
                    itemsColumn[c], itemsColumn[c] / oursColumn[c], c + 1 < M::kColumns ? ";" : "\n");
    // What the sorts kept is spread over the rows and added to the first figure: 240,000 bytes
    // kept over 30,000 rows would add 8 bytes to each.
    std::printf("   bytes per row: model %.0f (%.0f after sorting every column), QStandardItemModel %.0f\n", oursBytes,
                oursBytes + double(sortKept) / kTargets, itemsBytes);
}

// Plays a running job without running one: the job object only supplies the progress queue, a
// plain thread fills it, and the form is told through its job pointer and FLAG_PROCESSING that
// work is under way. This thread keeps the event loop turning and measures how late it gets.
void progressBench(TBatchWizardForm &w, bool wrap)
{
    w.FileNewClick();
    // Word wrap (on by default) makes the view lay out every line it is given.
    if (wrap)
        prg->batchWiz->Flags40 |= BatchWizClass::F40_WORD_WRAP;
    else
        prg->batchWiz->Flags40 &= ~BatchWizClass::F40_WORD_WRAP;
    w.KyUpdateWindowState(0);
    BatchWizardJob job(&w, *prg->batchWiz, nullptr, &w.targetList());
    w.job = &job;
    w.flags |= KyBatchWizardServices::FLAG_PROCESSING;
    {
        // The block ends the write scope before the writer thread starts.
        KyEditWriteScope scope(w.BatchProgressEditDocument->editor());
        w.BatchProgressEditDocument->clear();
    }
    std::atomic<bool> done{false};
    int64_t worstLateMs = 0;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setInterval(5);
    // The timer can fire only when the main thread is back in its event loop, so the time beyond
    // the 5 ms interval is how long it was held up. A tick 62 ms after the last one counts as 57
    // ms late; a tick that comes early gives a negative value, which max drops.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstLateMs = std::max<int64_t>(worstLateMs, sinceTick.elapsed() - 5);
        sinceTick.restart();
    });
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    sinceTick.start();
    probe.start();
    std::thread writer([&] {
        for (int i = 0; i < kLines; ++i) {
            StrStore text(u"Validating: \"/site/page");
            text << uint64_t(i) << u".html\"...";
            unsigned flags = BatchJobProgress::LINE_PLAIN;
            if (i % 97 == 0) flags = BatchJobProgress::LINE_ERROR | BatchJobProgress::LINE_NOT_IMPORTANT;
            if (i % 89 == 0) flags |= BatchJobProgress::LINE_HIGHLIGHT;
            if (i % 1000 == 0) flags |= BatchJobProgress::LINE_STATUS_BAR;
            job.progress().addLine(BatchJobProgress::TYPE_ALWAYS, text, flags);
        }
        // Set after the last addLine, so once the main thread sees it, no more lines can come and
        // only the cache is left to empty.
        done = true;
    });
    while (!done || job.progress().cachedCount() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // While the writer runs, lines reach the view only through the event loop, as in real use.
        // After that the cache is emptied from here as well, so the loop can end.
        if (done) w.progress_DumpCache_SyncMe();
    }
    writer.join();
    probe.stop();
    const double wallMs = ms(wall);
    // A share of one core: 800 ms of CPU time in 1000 ms of wall time prints as 80%.
    const double cpuShare = (threadCpuMs() - cpu0) / wallMs;
    // The job is a local object, so the form must drop its pointer before this function returns.
    w.job = nullptr;
    w.flags &= ~KyBatchWizardServices::FLAG_PROCESSING;

    // The same lines appended in batches of 30 to a bare QPlainTextEdit.
    QPlainTextEdit bare;
    // The same line limit as the window's view, so both throw away old lines and neither has to
    // hold all 200,000.
    bare.setMaximumBlockCount(int(TBatchWizardForm::kMaxProgressLines));
    bare.show();
    QElapsedTimer t;
    t.start();
    QStringList batch;
    for (int i = 0; i < kLines; ++i) {
        batch << QStringLiteral("Validating: \"/site/page%1.html\"...").arg(i);
        // The second test sends the last short batch: 200,000 lines make 6,666 batches of 30 and
        // one of 20.
        if (batch.size() == 30 || i + 1 == kLines) {
            bare.appendPlainText(batch.join(QLatin1Char('\n')));
            batch.clear();
            QCoreApplication::processEvents();
        }
    }
    const double bareMs = ms(t);
    std::printf("2. %d progress lines, word wrap %s\n", kLines, wrap ? "on" : "off");
    bench::goalLine(worstLateMs <= 50, "longest main-thread stall %lld ms (goal <= 50), main thread CPU %.0f%%\n",
                    static_cast<long long>(worstLateMs), cpuShare * 100.0);
    std::printf("   lines shown per second: window %.0f, bare QPlainTextEdit %.0f (%.2fx); view holds %lld lines\n",
                kLines / (wallMs / 1000.0), kLines / (bareMs / 1000.0), bareMs / wallMs,
                static_cast<long long>(w.BatchProgressEditDocument->lineCount()));
}

// Plays a whole job, its end included. The writer thread queues the lines and sends a byte through
// the socket pair now and then; this thread runs the event loop, where the probe timer and the
// socket notifier take their measurements. The clock stops when the window no longer reports
// itself as running, not when the last line is written.
void bigJobBench(TBatchWizardForm &w)
{
    constexpr int kBigTargets = 2000000;
    constexpr double kMemoryGoalMb = 1024;
    constexpr int64_t kBlockGoalMs = 100;
    constexpr int64_t kQuitGoalMs = 1000;
    w.FileNewClick();
    prg->batchWiz->Flags40 |= BatchWizClass::F40_WORD_WRAP; // the default, and the slower view
    w.KyUpdateWindowState(0);
    // Whether the peak could be reset decides how the memory figure is worked out and worded at
    // the end.
    const bool peakReset = benchResetPeak();
    const int64_t rssBeforeKb = benchStatusKb("VmRSS");
    // The form gets a plain pointer, so the job is held here until the loop below has ended.
    auto job = std::make_unique<BatchWizardJob>(&w, *prg->batchWiz, nullptr, &w.targetList());
    w.job = job.get();
    w.flags |= KyBatchWizardServices::FLAG_PROCESSING;
    {
        KyEditWriteScope scope(w.BatchProgressEditDocument->editor());
        w.BatchProgressEditDocument->clear();
    }
    // A quit signal's self-pipe, written every 250 ms by the job thread.
    int pipe[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe) != 0) std::abort();
    // Time on the wall clock at which the byte under way was sent, or -1 when none is. Both
    // threads use it, hence the atomic.
    std::atomic<int64_t> signalled{-1};
    int64_t worstQuitMs = 0;
    QElapsedTimer wall;
    QSocketNotifier notifier(pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c;
        // The byte has to be taken out, or the notifier would fire again at once for the same
        // signal.
        [[maybe_unused]] const ssize_t n = ::read(pipe[0], &c, 1);
        worstQuitMs = std::max<int64_t>(worstQuitMs, wall.elapsed() - signalled.load());
        signalled = -1; // the next signal may come
    });
    int64_t worstLateMs = 0;
    QElapsedTimer sinceTick;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        worstLateMs = std::max<int64_t>(worstLateMs, sinceTick.elapsed() - 5);
        sinceTick.restart();
    });
    std::atomic<bool> done{false};
    // Started before the writer thread, which reads this clock too.
    wall.start();
    sinceTick.start();
    probe.start();
    std::thread writer([&] {
        BatchJobProgress &p = w.job->progress();
        int64_t lastSignal = 0;
        for (int i = 0; i < kBigTargets; ++i) {
            StrStore text(u"Validating: \"/site/d");
            text << uint64_t(i % 97) << u"/page" << uint64_t(i) << u".html\"...";
            p.addLine(BatchJobProgress::TYPE_ALWAYS, text, BatchJobProgress::LINE_PLAIN);
            text = u"  0 errors, 2 warnings.";
            p.addLine(BatchJobProgress::TYPE_ALWAYS, text,
                      i % 97 == 0 ? BatchJobProgress::LINE_ERROR : BatchJobProgress::LINE_PLAIN);
            // At most one signal is under way, and two are at least 250 ms apart. When the main
            // thread is slow to read one, the next waits, so each delay is measured on its own.
            if (wall.elapsed() - lastSignal >= 250 && signalled.load() < 0) {
                lastSignal = wall.elapsed();
                // Stored before the write, so the reader finds the sending time and not -1. A byte
                // sent at 1250 ms and read at 1290 ms counts as 40 ms.
                signalled = lastSignal;
                const char c = 1;
                [[maybe_unused]] const ssize_t n = ::write(pipe[1], &c, 1);
            }
        }
        // The closing steps are queued from the job's thread, and done is set after them, so the
        // main thread cannot call jobEnded() before they are in.
        p.outputImportantMessages();
        p.requestBar(BatchJobProgress::BAR_FULL, 0);
        p.requestStatus(TBatchWizardForm::STATUS_COMPLETE);
        p.addLine(BatchJobProgress::TYPE_ALWAYS, u"Processing complete.", BatchJobProgress::LINE_FLUSH);
        done = true;
    });
    bool ended = false;
    // Goes on after the writer has finished, because the window may still have lines to show and
    // ending work to do.
    while (!done || w.isRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The ended flag lets this run once only: a second join() on the same thread would throw.
        // The join hardly waits, as setting done is the writer's last step.
        if (done && !ended) {
            writer.join();
            ended = true;
            w.jobEnded(); // as when the job's thread ends
        }
    }
    const double wallMs = ms(wall);
    probe.stop();
    ::close(pipe[0]);
    ::close(pipe[1]);
    // With the peak reset, memory in use beforehand is taken off: a peak of 716,800 KB over
    // 204,800 KB gives 500 MB. Without the reset, the figure is the whole process's peak since its
    // start, and "added" is left out of the text.
    const double peakMb = double(benchStatusKb("VmHWM") - (peakReset ? rssBeforeKb : 0)) / 1024.0;
    job.reset();
    std::printf("3. a %d-target job's progress (%d lines) and its end, word wrap on: ready again after %.1f s; view "
                "holds %lld lines\n",
                kBigTargets, 2 * kBigTargets, wallMs / 1000.0,
                static_cast<long long>(w.BatchProgressEditDocument->lineCount()));
    bench::goalLine(peakMb < kMemoryGoalMb, "peak memory %s%.0f MB (goal under %.0f MB)\n", peakReset ? "added " : "",
                    peakMb, kMemoryGoalMb);
    bench::goalLine(worstLateMs <= kBlockGoalMs, "longest GUI-thread block %lld ms (goal: none over %lld ms)\n",
                    static_cast<long long>(worstLateMs), static_cast<long long>(kBlockGoalMs));
    bench::goalLine(worstQuitMs <= kQuitGoalMs, "quit signal read within %lld ms at worst (goal %lld ms)\n",
                    static_cast<long long>(worstQuitMs), static_cast<long long>(kQuitGoalMs));
}

} // namespace

int main(int argc, char **argv)
{
    const bool display = qEnvironmentVariableIsSet("DISPLAY");
    // Set before QApplication is made, which is when Qt picks its platform. The last argument of 0
    // keeps a value the user has already set.
    if (!display) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir home;
    // Points the settings, data and state folders at a temporary directory before
    // ReadRegistryInfo() runs, so the benchmark neither depends on the user's own settings nor
    // changes them.
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(v, home.path().toLocal8Bit());
    QApplication app(argc, argv);
    std::printf("batchwindow_bench on the %s platform\n", qPrintable(QGuiApplication::platformName()));
    // Declared before the form, and so destroyed after it; the temporary directory, declared
    // earlier still, goes last.
    prgclass program(prg);
    ReadRegistryInfo();
    program.vol.firstIdle = true;
    TBatchWizardForm w(nullptr);
    w.flags |= TBatchWizardForm::RUN_NO_FIRST_QUESTION;
    w.resize(900, 700);
    w.show();
    QCoreApplication::processEvents();
    // Tested before "--list", so with both arguments only the big job runs.
    if (app.arguments().contains(QStringLiteral("--big"))) {
        bigJobBench(w);
        return 0;
    }
    listBench(w, home);
    if (app.arguments().contains(QStringLiteral("--list"))) return 0;
    progressBench(w, true);
    progressBench(w, false);
    bigJobBench(w);
    return 0;
}
