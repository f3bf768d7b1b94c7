// The floor of the start-up benchmark: a bare QsciScintilla with QsciLexerHTML
// showing a page; prints the milliseconds from process start to its first
// paint.
//   minimal_qsci <page>
#include <QApplication>
#include <QFile>
#include <QTimer>

#include <Qsci/qscilexerhtml.h>
#include <Qsci/qsciscintilla.h>

#include <cstdio>
#include <unistd.h>

namespace {

qint64 sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
    const QByteArray s = stat.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();
    const double up = uptime.readAll().split(' ').value(0).toDouble();
    return qint64((up - startTicks / double(sysconf(_SC_CLK_TCK))) * 1000.0);
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !done) {
            done = true;
            std::printf("%lld\n", static_cast<long long>(sinceProcessStart()));
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
    bool done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QsciScintilla view;
    view.setLexer(new QsciLexerHTML(&view));
    QFile f(app.arguments().value(1));
    if (f.open(QIODevice::ReadOnly)) view.setText(QString::fromUtf8(f.readAll()));
    FirstPaint probe;
    view.viewport()->installEventFilter(&probe);
    view.resize(1200, 800);
    view.show();
    return QApplication::exec();
}
