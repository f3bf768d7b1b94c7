#include "app/startup/KyBenchReady.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QFile>
#include <QWidget>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace {

QString readyFile() { return qEnvironmentVariable("QUORVALE_BENCH_READY"); }

int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t gPaintedAt = 0;

class FirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && gPaintedAt == 0) {
            gPaintedAt = monotonicNs();
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

void KyBenchReady::watch(QWidget *editor)
{
    if (!editor || readyFile().isEmpty()) return;
    // A scroll area paints in its viewport.
    auto *area = qobject_cast<QAbstractScrollArea *>(editor);
    QWidget *target = area ? area->viewport() : editor;
    target->installEventFilter(new FirstPaint(target));
}

void KyBenchReady::idlePass()
{
    if (gPaintedAt == 0) return;
    const QString path = readyFile();
    if (path.isEmpty()) return;
    const int64_t idleAt = monotonicNs();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::number(qlonglong(gPaintedAt)) + '\n' + QByteArray::number(qlonglong(idleAt)) + '\n' +
                  QByteArray::number(qlonglong(usage.ru_maxrss)) + '\n');
    out.close();
    ::_exit(0);
}
