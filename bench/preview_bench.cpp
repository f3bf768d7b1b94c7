// The browser's preview of an edited document, against a bare QWebEngineView,
// for a 20 KB and a 1 MB HTML page, each in child processes of their own:
//   ours       the main window with the page open and the browser on in
//              preview mode (untimed); then, 20 times: one keystroke, and the
//              refresh as Refresh and the timer do it (the copy written, the
//              same address reloaded) until loadFinished and the view's next
//              paint
//   baseline   a bare QWebEngineView: setHtml of the edited text with the
//              page's folder as base (20 KB), load of a copy written before
//              the clock starts (1 MB: setHtml takes at most 2 MB encoded)
// Medians of 20 in each process, and of three processes each way; also the browser's first creation in the window (switch on
// to its first loadFinished) and the resident memory it adds.
// Runs on the display it is given (Xvfb through scripts/bench when present).
//   preview_bench [KB ...]    (the sizes to run; 20 and 1024 when none given)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/settings/KySettingsIO.h"
#include "bench_memory.h"
#include "bench_process.h"
#include "bench_program.h"
#include "browser/KyBrowserView.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr int kEdits = 20;
constexpr int kProcessRuns = 3; // each way, alternating
// A load and its frame that take longer than this count as a failure.
constexpr int kLoadWaitMs = 30000;

// Runs the loop until the view finished a load, then until the page drew
// its next frame: the second animation frame after the load has the first
// one on screen, and the page says so through its title (no widget paint
// event reaches the program for the page's own pixels).  start runs after
// the watch is set: a refresh may wait for its own load before it returns.
bool waitForLoadAndFrame(QWebEngineView *view, const std::function<void()> &start = {})
{
    static int frame = 0;
    QEventLoop loop;
    bool ok = false, loaded = false, framed = false;
    const QString mark = QStringLiteral("frame-%1").arg(++frame);
    const QMetaObject::Connection c1 = QObject::connect(view, &QWebEngineView::loadFinished, &loop, [&](bool done) {
        ok = done;
        loaded = true;
        if (!ok) {
            framed = true;
            loop.quit();
            return;
        }
        view->page()->runJavaScript(
            QStringLiteral(
                "requestAnimationFrame(function(){requestAnimationFrame(function(){document.title='%1';});});")
                .arg(mark),
            QWebEngineScript::ApplicationWorld);
    });
    const QMetaObject::Connection c2 = QObject::connect(view, &QWebEngineView::titleChanged, &loop,
                                                        [&](const QString &title) {
                                                            if (!loaded || title != mark) return;
                                                            framed = true;
                                                            loop.quit();
                                                        });
    QTimer::singleShot(kLoadWaitMs, &loop, [&] {
        ok = false;
        framed = true;
        loop.quit();
    });
    if (start) start();
    if (!framed) loop.exec();
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return ok;
}

QWebEngineView *viewOf(TQVLMWForm &window)
{
    return window.webBrowser ? qobject_cast<QWebEngineView *>(window.webBrowser->widget()) : nullptr;
}

qint64 median(std::vector<qint64> v) { return bench::median(std::move(v)); }

int childOurs(const QString &page)
{
    BenchProgram program;
    TQVLMWForm::wbModuleFolder = QStringLiteral(QV_ENGINE_DIR).toStdU16String();
    program->iface->Flags2V45 |= interfaceclass::Flags2V45Bits::BROWSER_PREVIEW_MODE;
    TQVLMWForm window;
    window.resize(1400, 900);
    window.show();
    window.ApplicationEvents1Idle();
    window.addNewFileTab(StrStore(page.toStdU16String().c_str()));
    bench::waitForPaint(window.LMDEdit1);
    const int64_t before = benchStatusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    window.controllers().browser().ViewWebBrowserClick();
    // The first load is under way when the view is made.
    if (!viewOf(window) || !waitForLoadAndFrame(viewOf(window))) return 1;
    const qint64 created = t.elapsed();
    const int64_t added = benchStatusKb("VmRSS") - before;
    std::vector<qint64> ms;
    for (int i = 0; i < kEdits; ++i) {
        window.LMDEdit1->setFocus();
        window.LMDEdit1->insertAtCaret(u"x", 1);
        t.restart();
        if (!waitForLoadAndFrame(viewOf(window), [&] { window.controllers().preview().WBRefreshBtnClick(); })) return 1;
        ms.push_back(t.elapsed());
    }
    std::printf("%lld %lld %lld\n", static_cast<long long>(median(ms)), static_cast<long long>(created),
                static_cast<long long>(added));
    return 0;
}

int childBaseline(const QString &page, bool setHtml)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly)) return 1;
    QString text = QString::fromUtf8(f.readAll());
    const QUrl base = QUrl::fromLocalFile(QFileInfo(page).absolutePath() + QLatin1Char('/'));
    const QString copy = QFileInfo(page).absolutePath() + QStringLiteral("/copy.html");
    QWebEngineView view;
    view.resize(700, 900);
    view.show();
    view.load(QUrl::fromLocalFile(page));
    if (!waitForLoadAndFrame(&view)) return 1;
    std::vector<qint64> ms;
    QElapsedTimer t;
    for (int i = 0; i < kEdits; ++i) {
        text.insert(text.size() / 2, QLatin1Char('x'));
        if (setHtml) {
            t.start();
            view.setHtml(text, base);
        } else {
            QFile out(copy);
            if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) return 1;
            out.close();
            t.start();
            view.load(QUrl::fromLocalFile(copy));
        }
        if (!waitForLoadAndFrame(&view)) return 1;
        ms.push_back(t.elapsed());
    }
    std::printf("%lld\n", static_cast<long long>(median(ms)));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Chromium refuses its sandbox to root, in the bare view as in the program.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--child")) {
        const QString mode = args.value(2), page = args.value(3);
        if (mode == QLatin1String("ours")) return childOurs(page);
        return childBaseline(page, mode == QLatin1String("sethtml"));
    }
    QTemporaryDir dir;
    std::printf("platform %s, median of %d edits\n", qPrintable(QGuiApplication::platformName()), kEdits);
    std::vector<qint64> sizes;
    for (const QString &a : args.mid(1))
        if (a.toLongLong() > 0) sizes.push_back(a.toLongLong());
    if (sizes.empty()) sizes = {20, 1024};
    for (const qint64 kb : sizes) {
        const QString folder = dir.filePath(QStringLiteral("p%1").arg(kb));
        QDir().mkpath(folder);
        const QString page = folder + QStringLiteral("/page.html");
        bench::writePage(page, kb * 1024);
        // The pair alternates a few times: one process's median still crosses the goal from run to run.
        std::vector<qint64> ours, base, made, added;
        for (int run = 0; run < kProcessRuns; ++run) {
            const std::vector<qint64> o = bench::runChild({QStringLiteral("--child"), QStringLiteral("ours"), page});
            const std::vector<qint64> b = bench::runChild(
                {QStringLiteral("--child"), kb < 1024 ? QStringLiteral("sethtml") : QStringLiteral("load"), page});
            if (o.size() < 3 || b.empty()) continue;
            ours.push_back(o[0]);
            base.push_back(b[0]);
            made.push_back(o[1]);
            added.push_back(o[2]);
        }
        if (ours.empty()) {
            std::printf("MISSED: %lld KB: every preview case failed\n", static_cast<long long>(kb));
            continue;
        }
        const qint64 o = bench::median(ours), b = bench::median(base);
        const double ratio = double(o) / double(std::max<qint64>(1, b));
        bench::goalLine(ratio <= 1.2,
                        "%5lld KB: preview refresh %lld ms, bare view (%s) %lld ms, ratio %.2f, medians of %zu "
                        "processes (goal <= 1.2); browser made in %lld ms, adding %ld MB\n",
                        static_cast<long long>(kb), static_cast<long long>(o), kb < 1024 ? "setHtml" : "load",
                        static_cast<long long>(b), ratio, ours.size(), static_cast<long long>(bench::median(made)),
                        long(bench::median(added) / 1024));
    }
    return 0;
}
