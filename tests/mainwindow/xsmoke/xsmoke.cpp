// The program on a real X server: started with an HTML page, its window must
// show text with pixels in the colour of HTML tags within 15 seconds, and a
// second start handing over "-Quit" must end it with status 0.
//   xsmoke <program> <page>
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

namespace {

constexpr int kLimitMs = 15000;
// The colour HTML tags are drawn in, and how near a pixel must be.
const QColor kTagColor(0x00, 0x00, 0x80);
constexpr int kNear = 48;
// Enough pixels of each kind to be text rather than noise.
constexpr int kMinTagPixels = 20;
constexpr int kMinTextPixels = 200;

bool near(QRgb p, const QColor &c)
{
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) <= kNear;
}

// Tag-coloured pixels and dark (text) pixels on a light background, such as
// the editor's (the empty screen around the window is black).
void count(const QImage &img, int &tag, int &text)
{
    constexpr int kGap = 2;
    tag = text = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = kGap; x + kGap < img.width(); ++x) {
            const bool onLight = qGray(line[x - kGap]) > 230 || qGray(line[x + kGap]) > 230;
            if (!onLight) continue;
            if (near(line[x], kTagColor)) ++tag;
            if (qGray(line[x]) < 96) ++text;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: xsmoke <program> <page>\n");
        return 2;
    }
    const QString program = QString::fromLocal8Bit(argv[1]);
    const QString page = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"config", "data", "runtime"}) {
        QDir().mkpath(home.filePath(QLatin1String(sub)));
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QUORVALE_TEST_ANSWERS"), QStringLiteral("2,2,2,2"));
    QProcess editor;
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(program, {page});
    if (!editor.waitForStarted()) {
        std::fprintf(stderr, "xsmoke: the program did not start\n");
        return 1;
    }
    QElapsedTimer t;
    t.start();
    bool shown = false;
    int tag = 0, text = 0;
    while (t.elapsed() < kLimitMs && editor.state() == QProcess::Running) {
        QThread::msleep(250);
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen) continue;
        count(screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32), tag, text);
        if (tag >= kMinTagPixels && text >= kMinTextPixels) {
            shown = true;
            break;
        }
    }
    std::fprintf(stderr, "xsmoke: %d tag-coloured and %d dark pixels after %lld ms\n", tag, text,
                 static_cast<long long>(t.elapsed()));
    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(program, {QStringLiteral("-Quit")});
    quit.waitForFinished(kLimitMs);
    if (!editor.waitForFinished(kLimitMs)) {
        std::fprintf(stderr, "xsmoke: the program did not end after -Quit\n");
        editor.kill();
        editor.waitForFinished();
        return 1;
    }
    if (!shown) return 1;
    if (editor.exitStatus() != QProcess::NormalExit || editor.exitCode() != 0) {
        std::fprintf(stderr, "xsmoke: the program ended with status %d\n", editor.exitCode());
        return 1;
    }
    return 0;
}
