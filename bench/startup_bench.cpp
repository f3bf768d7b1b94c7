// Start-up time: the program against a minimal Qt editor and a minimal
// QScintilla editor with the HTML lexer (the goal's reference), all showing
// the same 20 KB HTML file, started alternately 20 times each with warm settings.
// Each process reports (QUORVALE_BENCH_READY) the CLOCK_MONOTONIC time of its
// editor's first paint and of its first idle pass after it, and its peak
// memory, then ends; the time before starting it is noted here.  Runs under
// Xvfb when the server is installed, else on the offscreen platform.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/startup/KyBenchReady.h"
#include "app/startup/KyHandOver.h"
#include "bench_goal.h"
#include "bench_pages.h"

namespace {

struct Start {
    double paintMs = -1, idleMs = -1;
    long peakKiB = 0;
    long transactions = -1; // settings transactions up to the first idle (the program only)
};

Start runOnce(const QString &program, const QStringList &arguments, QProcessEnvironment env, const QString &ready)
{
    QFile::remove(ready);
    env.insert(QStringLiteral("QUORVALE_BENCH_READY"), ready);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    const int64_t startedAt = KyBenchReady::monotonicNs();
    p.start(program, arguments);
    Start s;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return s;
    }
    QFile f(ready);
    if (!f.open(QIODevice::ReadOnly)) return s;
    const QList<QByteArray> lines = f.readAll().split('\n');
    if (lines.size() < 3) return s;
    s.paintMs = double(lines[0].toLongLong() - startedAt) / 1e6;
    s.idleMs = double(lines[1].toLongLong() - startedAt) / 1e6;
    s.peakKiB = lines[2].toLong();
    if (lines.size() > 3 && !lines[3].isEmpty()) s.transactions = lines[3].toLong();
    return s;
}

double median(const std::vector<double> &v) { return v.empty() ? -1 : bench::median(v); }

// A running instance (no ready file, so it stays), handed the page again
// `runs` times by new processes (each ends with 7 once it is queued), then
// "-Quit": the median sender time and how long the instance took to end.
struct HandOver {
    double senderMs = -1, exitMs = -1;
    int exitCode = -1;
};

HandOver handOver(const QString &program, const QString &page, QProcessEnvironment env, int runs)
{
    HandOver h;
    env.remove(QStringLiteral("QUORVALE_BENCH_READY"));
    const QString name = QStringLiteral("startup-bench-live");
    QProcess instance;
    instance.setProcessEnvironment(env);
    instance.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    instance.setStandardOutputFile(QProcess::nullDevice());
    instance.start(program, {QStringLiteral("-msgwindow"), name, page});
    const QString socket = KyHandOver::socketPath(name);
    for (int i = 0; i < 1200 && !KyHandOver::isLive(socket); ++i)
        QThread::msleep(50);
    const auto send = [&](const QStringList &arguments) {
        QProcess sender;
        sender.setProcessEnvironment(env);
        sender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sender.setStandardOutputFile(QProcess::nullDevice());
        const int64_t at = KyBenchReady::monotonicNs();
        sender.start(program, arguments);
        const bool done = sender.waitForFinished(120000) && sender.exitCode() == 7;
        return done ? double(KyBenchReady::monotonicNs() - at) / 1e6 : -1.0;
    };
    if (KyHandOver::isLive(socket)) {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
            times.push_back(send({QStringLiteral("-msgwindow"), name, page}));
        h.senderMs = *std::min_element(times.begin(), times.end()) < 0 ? -1 : median(times);
        const int64_t quitAt = KyBenchReady::monotonicNs();
        if (send({QStringLiteral("-msgwindow"), name, QStringLiteral("-Quit")}) >= 0 &&
            instance.waitForFinished(120000)) {
            h.exitMs = double(KyBenchReady::monotonicNs() - quitAt) / 1e6;
            h.exitCode = instance.exitCode();
        }
    }
    if (instance.state() != QProcess::NotRunning) {
        instance.kill();
        instance.waitForFinished();
    }
    return h;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.html"));
    {
        QFile f(page);
        f.open(QIODevice::WriteOnly);
        for (const std::u16string &line : benchPage20K())
            f.write(QString::fromStdU16String(line).toUtf8() + '\n');
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString d = dir.filePath(QString::fromLatin1(v));
        QDir().mkpath(d);
        env.insert(QString::fromLatin1(v), d);
        qputenv(v, QFile::encodeName(d)); // this process finds the hand-over socket there too
    }
    QFile::setPermissions(dir.filePath(QStringLiteral("XDG_RUNTIME_DIR")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); // no keyring prompt in a benchmark
    // A display of our own when Xvfb is there.
    QProcess xvfb;
    QString platform = QStringLiteral("offscreen");
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!server.isEmpty()) {
        // The server picks a free display and writes its number once it
        // accepts clients (other benchmarks may run their own servers).  It
        // must not reset when its last client leaves, as a desktop's server
        // never does: each start would wait for the reset after the one before.
        xvfb.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QByteArray number;
        while (xvfb.waitForReadyRead(10000)) {
            number += xvfb.readAllStandardOutput();
            if (number.contains('\n')) break;
        }
        if (!number.trimmed().isEmpty()) {
            const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
            env.insert(QStringLiteral("DISPLAY"), display);
            platform = QStringLiteral("xcb under Xvfb");
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
    }
    if (!platform.startsWith(u'x')) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString ready = dir.filePath(QStringLiteral("ready"));
    // The name keeps a running instance of the user's from receiving the file.
    const QStringList ours{QStringLiteral("-msgwindow"), QStringLiteral("startup-bench"), page};
    const QStringList theirs{page};

    const Start cold = runOnce(QStringLiteral(QV_PROGRAM), ours, env, ready);
    std::vector<double> paintOurs, paintTheirs, idleOurs, idleTheirs, paintQsci;
    long peakOurs = 0, peakTheirs = 0, transactions = -1;
    for (int i = 0; i < runs; ++i) {
        const Start a = runOnce(QStringLiteral(QV_PROGRAM), ours, env, ready);
        const Start b = runOnce(QStringLiteral(QV_MINIMAL_EDITOR), theirs, env, ready);
        const Start c = runOnce(QStringLiteral(QV_MINIMAL_QSCI), theirs, env, ready);
        if (a.paintMs < 0 || b.paintMs < 0 || c.paintMs < 0) {
            std::fprintf(stderr, "startup_bench: a start did not report (run %d)\n", i);
            return 1;
        }
        paintOurs.push_back(a.paintMs);
        idleOurs.push_back(a.idleMs);
        paintTheirs.push_back(b.paintMs);
        paintQsci.push_back(c.paintMs);
        idleTheirs.push_back(b.idleMs);
        peakOurs = std::max(peakOurs, a.peakKiB);
        transactions = std::max(transactions, a.transactions);
        peakTheirs = std::max(peakTheirs, b.peakKiB);
    }
    const HandOver h = handOver(QStringLiteral(QV_PROGRAM), page, env, std::max(3, runs / 2));
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished();
    }
    const double p1 = median(paintOurs), p2 = median(paintTheirs), i1 = median(idleOurs), i2 = median(idleTheirs);
    std::printf("startup_bench (%s, %d starts each, 20 KB HTML)\n", qPrintable(platform), runs);
    // Against the bare QPlainTextEdit the figure is told, not judged: it
    // loads no Scintilla and no lexer.  The QScintilla reference is the
    // like-for-like one.
    std::printf("  first paint: program %.1f ms, minimal editor %.1f ms, ratio %.2f\n", p1, p2, p1 / p2);
    const double p3 = median(paintQsci);
    bench::goalLine(p1 <= 1.5 * p3,
                    "first paint: program %.1f ms, minimal QScintilla with HTML lexer %.1f ms, ratio %.2f (goal <= "
                    "1.5)\n",
                    p1, p3, p1 / p3);
    std::printf("  first idle:  program %.1f ms, minimal editor %.1f ms, ratio %.2f\n", i1, i2, i1 / i2);
    std::printf("  peak memory: program %ld KiB, minimal editor %ld KiB\n", peakOurs, peakTheirs);
    std::printf("  first start on empty settings: first paint %.1f ms\n", cold.paintMs);
    std::printf(
        "  settings transactions up to the first idle: warm start %ld (most of any start), empty settings %ld\n",
        transactions, cold.transactions);
    std::printf("  hand-over: a new process handing a file to the running instance %.1f ms (median, start to exit 7)\n",
                h.senderMs);
    std::printf("  exit: the instance ended %.1f ms after \"-Quit\" was queued (settings written), exit code %d\n",
                h.exitMs, h.exitCode);
    return 0;
}
