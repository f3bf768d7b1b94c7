// A folder of 10,000 files shown in the shell list, each case in a child
// process of its own, alternating, median of five:
//   ours       the main window with Shell 1 shown (untimed), then
//              the shell controller showing the folder, to the list's first paint with the folder's rows
//   baseline   a bare QFileSystemModel in a QTreeView (shown, untimed), then
//              setRootPath and setRootIndex to the same paint
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   shell_bench [--files N]
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "bench_process.h"
#include "bench_program.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/controllers/KyShellController.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kRuns = 5;

// Runs the loop until the model has read the folder, then until the view's
// next paint.
void waitForRows(QFileSystemModel *model, QTreeView *view, const QString &folder)
{
    QEventLoop loop;
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString &path) {
        if (path == folder) loop.quit();
    });
    loop.exec();
    bench::waitForPaint(view->viewport());
}

int childOurs(const QString &folder)
{
    BenchProgram program;
    TQVLMWForm window;
    window.resize(1200, 800);
    window.show();
    window.ApplicationEvents1Idle();
    if (!window.Shell1DockablePanelSPX->isVisible()) window.controllers().shell().ViewShell1Click();
    QTreeView *list = window.findChild<QTreeView *>(QStringLiteral("shellList1"));
    if (!list) return 1;
    bench::waitForPaint(list->viewport());
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    if (!model) return 1;
    QElapsedTimer t;
    t.start();
    window.controllers().shell().showFolder(1, folder);
    waitForRows(model, list, folder);
    const qint64 ms = t.elapsed();
    std::printf("%lld %d\n", static_cast<long long>(ms), model->rowCount(list->rootIndex()));
    return 0;
}

int childBaseline(const QString &folder)
{
    QFileSystemModel model;
    QTreeView view;
    view.setModel(&model);
    view.resize(800, 600);
    view.show();
    bench::waitForPaint(view.viewport());
    QElapsedTimer t;
    t.start();
    view.setRootIndex(model.setRootPath(folder));
    waitForRows(&model, &view, folder);
    const qint64 ms = t.elapsed();
    std::printf("%lld %d\n", static_cast<long long>(ms), model.rowCount(view.rootIndex()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child"))
        return args.value(2) == QLatin1String("ours") ? childOurs(args.value(3)) : childBaseline(args.value(3));
    int files = 10000;
    if (args.value(1) == QLatin1String("--files")) files = args.value(2).toInt();
    QTemporaryDir dir;
    for (int i = 0; i < files; ++i) {
        QFile f(dir.filePath(QStringLiteral("page%1.html").arg(i, 5, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly)) return 1;
    }
    std::printf("platform %s, %d files\n", qPrintable(QGuiApplication::platformName()), files);
    std::vector<qint64> ours, base;
    qint64 rowsOurs = 0, rowsBase = 0;
    for (int i = 0; i < kRuns; ++i) {
        const std::vector<qint64> o = bench::runChild({QStringLiteral("--child"), QStringLiteral("ours"), dir.path()});
        const std::vector<qint64> b = bench::runChild(
            {QStringLiteral("--child"), QStringLiteral("baseline"), dir.path()});
        if (o.size() < 2 || b.size() < 2) return 1;
        ours.push_back(o[0]);
        base.push_back(b[0]);
        rowsOurs = o[1];
        rowsBase = b[1];
    }
    const double ratio = double(bench::median(ours)) / double(std::max<qint64>(1, bench::median(base)));
    bench::goalLine(
        ratio <= 1.1,
        "shell list %lld ms (%lld rows), bare QFileSystemModel %lld ms (%lld rows), ratio %.2f (goal <= 1.1)\n",
        static_cast<long long>(bench::median(ours)), static_cast<long long>(rowsOurs),
        static_cast<long long>(bench::median(base)), static_cast<long long>(rowsBase), ratio);
    return 0;
}
