// Another program on the same display: it puts the text of its argument on
// the clipboard, says "owned" on its output, and keeps owning it until its
// input closes.
#include <QClipboard>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) return 2;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[1]));
    std::printf("owned\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char c;
        if (read(STDIN_FILENO, &c, 1) <= 0) QCoreApplication::quit();
    });
    return app.exec();
}
