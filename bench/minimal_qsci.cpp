// The start-up benchmark's editor reference: one QsciScintilla with
// QsciLexerHTML showing a file read with QFile, reporting its first paint and
// first idle as the program does.
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t gPaintedAt = 0;

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && gPaintedAt == 0) {
            gPaintedAt = monotonicNs();
            watched->removeEventFilter(this);
            // The first pass of the loop with nothing left to do.
            QTimer::singleShot(0, [] { report(); });
        }
        return false;
    }
    static void report()
    {
        const int64_t idleAt = monotonicNs();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        QFile out(qEnvironmentVariable("QUORVALE_BENCH_READY"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(qlonglong(gPaintedAt)) + '\n' + QByteArray::number(qlonglong(idleAt)) + '\n' +
                      QByteArray::number(qlonglong(usage.ru_maxrss)) + '\n');
        out.close();
        ::_exit(0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QsciScintilla editor;
    editor.setLexer(new QsciLexerHTML(&editor));
    if (argc > 1) {
        QFile file(QString::fromLocal8Bit(argv[1]));
        if (file.open(QIODevice::ReadOnly)) editor.setText(QString::fromUtf8(file.readAll()));
    }
    FirstPaint probe;
    editor.viewport()->installEventFilter(&probe);
    editor.resize(900, 700);
    editor.show();
    return app.exec();
}
