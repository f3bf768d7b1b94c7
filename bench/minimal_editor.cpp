// The start-up benchmark's reference: one QPlainTextEdit showing a file read
// with QFile, reporting its first paint and first idle as the program does.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

#include "bench_ready_probe.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QPlainTextEdit editor;
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly)) editor.setPlainText(QString::fromUtf8(file.readAll()));
    }
    BenchReadyProbe probe;
    editor.viewport()->installEventFilter(&probe);
    editor.resize(900, 700);
    editor.show();
    return app.exec();
}
