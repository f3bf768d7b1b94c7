#pragma once
// What the whole-process benchmarks share: each case runs in a child process
// of its own (the program itself with "--child ..."), which prints its
// figures on one line; the parent takes medians.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "bench_goal.h"
#include "bench_pages.h"

namespace bench {

// CPU time of this process in milliseconds.
inline qint64 cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

inline long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Runs the loop until the widget has painted once after now.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *w) { w->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        }
        return false;
    }
};

inline void waitForPaint(QWidget *w)
{
    FirstPaint probe(w);
    w->update();
    QCoreApplication::exec();
}

inline void writePage(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    std::vector<std::u16string> lines = benchPage20K();
    f.write("<!DOCTYPE html><html lang=en><head><title>bench</title></head><body>\n");
    qint64 written = 0;
    while (written < bytes) {
        for (size_t i = 1; i + 1 < lines.size() && written < bytes; ++i) {
            const QByteArray l = QString::fromStdU16String(lines[i]).toUtf8() + '\n';
            f.write(l);
            written += l.size();
        }
    }
    f.write("</body></html>\n");
}

// Runs the program again with args and returns the numbers of the one line it prints.
inline std::vector<qint64> runChild(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(600000);
    std::vector<qint64> out;
    for (const QByteArray &f : p.readAllStandardOutput().trimmed().split(' '))
        out.push_back(f.toLongLong());
    return out;
}

} // namespace bench
