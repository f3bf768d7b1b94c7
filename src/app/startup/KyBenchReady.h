#pragma once
// The start-up benchmark's probe.  When QUORVALE_BENCH_READY names a file
// (inert otherwise), the program writes to it the CLOCK_MONOTONIC time in ns
// at the editor's first paint, the time at the first idle pass after it and
// its peak memory in KiB, one per line, then ends at once with _exit(0): the
// benchmark measures the start, not the exit.
class QWidget;

namespace KyBenchReady {
// Watches the editor's first paint; does nothing without the variable.
void watch(QWidget *editor);
// Called after each idle pass: after the first paint it reports and exits.
void idlePass();
} // namespace KyBenchReady
