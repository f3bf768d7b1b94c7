#pragma once
// The start-up benchmark's probe.  When QUORVALE_BENCH_READY names a file
// (inert otherwise), the program writes to it the CLOCK_MONOTONIC time in ns
// at the editor's first paint, the time at the first idle pass after it and
// its peak memory in KiB (and the program its settings transactions so far),
// one per line, then ends at once with _exit(0): the
// benchmark measures the start, not the exit.  The clock and the report are
// inline, so the benchmark and its reference editors share them without
// linking the program.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

class QWidget;

namespace KyBenchReady {

inline int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Writes the report for a first paint at paintedAt, now as the idle time;
// the settings transactions so far as a fourth line when known.  beforeExit
// runs once the report is written (the program joins its threads there).
[[noreturn]] inline void reportAndExit(int64_t paintedAt, int64_t transactions = -1, void (*beforeExit)() = nullptr)
{
    const int64_t idleAt = monotonicNs();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    QFile out(qEnvironmentVariable("QUORVALE_BENCH_READY"));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::number(qlonglong(paintedAt)) + '\n' + QByteArray::number(qlonglong(idleAt)) + '\n' +
                  QByteArray::number(qlonglong(usage.ru_maxrss)) + '\n' +
                  (transactions >= 0 ? QByteArray::number(qlonglong(transactions)) + '\n' : QByteArray()));
    out.close();
    if (beforeExit) beforeExit();
    ::_exit(0);
}

// Watches the editor's first paint; does nothing without the variable.
void watch(QWidget *editor);
// Called after each idle pass: after the first paint it reports and exits.
void idlePass();

} // namespace KyBenchReady
