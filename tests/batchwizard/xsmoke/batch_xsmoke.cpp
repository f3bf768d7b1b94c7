// The batch checker on a real X server: "quorvale -b1 list.lst" must show a
// window (grabbed pixels that are not all one colour) within 30 seconds; the
// window stays once the job and its report are done (someone can see it),
// and a "-Quit" handed over by a second start ends it with status 0.
//   batch_xsmoke <program>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <set>

namespace {

constexpr int kShowLimitMs = 30000;
// This limit is used three times: for the wait on the report, counted from the same timer as the
// window check, then for the second start, and then for the end of the program itself.
constexpr int kEndLimitMs = 120000;
// A screen with a window on it has many colours; an empty one has one.
constexpr size_t kMinColours = 8;

// Samples every fifth pixel of every seventh row and collects the distinct values. It stops at 64,
// because the caller only asks whether kMinColours is reached. The rows are read as QRgb, so the
// image must have 32-bit pixels.
size_t colours(const QImage &img)
{
    std::set<QRgb> seen;
    for (int y = 0; y < img.height() && seen.size() < 64; y += 7) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width() && seen.size() < 64; x += 5)
            seen.insert(line[x]);
    }
    return seen.size();
}

} // namespace

int main(int argc, char **argv)
{
    // Qt takes its own options out of argv here, so argc is tested afterwards.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: batch_xsmoke <program>\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    // All the XDG folders lie inside the temporary folder, so the run neither sees nor changes the
    // user's settings and everything goes away with home.
    for (const char *sub : {"config", "data", "runtime", "state", "site"})
        QDir().mkpath(home.filePath(QLatin1String(sub)));
    // A runtime folder has to belong to its owner alone (mode 0700), as the XDG rules ask.
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QByteArray list;
    for (int i = 0; i < 20; ++i) {
        const QString page = home.filePath(QStringLiteral("site/p%1.html").arg(i));
        QFile f(page);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        // The <b> is left open in each page, so the checker has something to report.
        f.write("<!DOCTYPE html>\n<html lang=\"en\"><head><title>t</title></head><body><p><b>x</p></body></html>\n");
        list += "File: " + page.toUtf8() + "\n";
    }
    const QString listFile = home.filePath(QStringLiteral("list.lst"));
    {
        // The block closes the file, and so flushes it, before the program reads it.
        QFile f(listFile);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(list);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    // Forces X11 on the started program, even where the session would offer Wayland.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QUORVALE_TEST_ANSWERS"), QStringLiteral("2,2,2,2"));
    QProcess quorvale;
    quorvale.setProcessEnvironment(env);
    quorvale.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    quorvale.start(program, {QStringLiteral("-b1"), listFile});
    if (!quorvale.waitForStarted()) {
        std::fprintf(stderr, "batch_xsmoke: the program did not start\n");
        return 1;
    }
    QElapsedTimer t;
    t.start();
    bool shown = false;
    size_t n = 0;
    while (t.elapsed() < kShowLimitMs && quorvale.state() == QProcess::Running) {
        QThread::msleep(250);
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen) continue;
        // Window 0 stands for the whole screen, so the test needs no window id. The conversion
        // gives the 32-bit pixels that colours() reads.
        n = colours(screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32));
        if (n >= kMinColours) {
            shown = true;
            break;
        }
    }
    std::fprintf(stderr, "batch_xsmoke: %zu colours after %lld ms\n", n, static_cast<long long>(t.elapsed()));
    const QString report = home.filePath(QStringLiteral("data/Trinavel/Quorvale/21/batchreport.html"));
    while (t.elapsed() < kEndLimitMs && !QFile::exists(report) && quorvale.state() == QProcess::Running)
        QThread::msleep(100);
    QThread::msleep(3000); // the end of the job and what follows it
    const bool stayed = quorvale.state() == QProcess::Running;
    if (!stayed) std::fprintf(stderr, "batch_xsmoke: the program ended after its job although it has a display\n");
    QProcess quit;
    // The same environment gives both starts the same runtime and data folders.
    quit.setProcessEnvironment(env);
    quit.start(program, {QStringLiteral("-Quit")});
    quit.waitForFinished(kEndLimitMs);
    if (!quorvale.waitForFinished(kEndLimitMs)) {
        std::fprintf(stderr, "batch_xsmoke: the program did not end after -Quit\n");
        quorvale.kill();
        // Waits for the killed process, so that none is left when the QProcess and the temporary
        // folder are destroyed.
        quorvale.waitForFinished();
        return 1;
    }
    // Judged only now, so that a failed check still lets the program be ended first.
    if (!shown || !stayed) return 1;
    // An exit code means something only after a normal exit, so both are tested.
    if (quorvale.exitStatus() != QProcess::NormalExit || quorvale.exitCode() != 0) {
        std::fprintf(stderr, "batch_xsmoke: the program ended with status %d\n", quorvale.exitCode());
        return 1;
    }
    return 0;
}
