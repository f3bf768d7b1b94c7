// The start-up benchmark's editor reference: one QsciScintilla with
// QsciLexerHTML showing a file read with QFile, reporting its first paint and
// first idle as the program does.
#include <QApplication>
#include <QFile>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include "bench_ready_probe.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QsciScintilla editor;
    editor.setLexer(new QsciLexerHTML(&editor));
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly)) editor.setText(QString::fromUtf8(file.readAll()));
    }
    BenchReadyProbe probe;
    editor.viewport()->installEventFilter(&probe);
    editor.resize(900, 700);
    editor.show();
    return app.exec();
}
