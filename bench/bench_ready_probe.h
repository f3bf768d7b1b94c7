#pragma once
// The start-up benchmark's probe for its reference editors, reporting as the
// program does: when the watched viewport first paints, the next pass of the
// loop writes the paint time, that pass's time (CLOCK_MONOTONIC, ns) and the
// peak memory (KiB) to the file QUORVALE_BENCH_READY names, then ends.
#include <QEvent>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

class BenchReadyProbe : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_paintedAt == 0) {
            m_paintedAt = monotonicNs();
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    static int64_t monotonicNs()
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
    void report()
    {
        const int64_t idleAt = monotonicNs();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        QFile out(qEnvironmentVariable("QUORVALE_BENCH_READY"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QByteArray::number(qlonglong(m_paintedAt)) + '\n' + QByteArray::number(qlonglong(idleAt)) + '\n' +
                      QByteArray::number(qlonglong(usage.ru_maxrss)) + '\n');
        out.close();
        ::_exit(0);
    }
    int64_t m_paintedAt = 0;
};
