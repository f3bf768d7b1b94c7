#pragma once
// Timestamps of a run's phases, for measuring where a run's time goes (the
// batch benchmark reads them).  When QUORVALE_PHASES names a file, mark()
// appends "name nanoseconds" (CLOCK_MONOTONIC) to it as one line; without
// the variable it does nothing.  Any thread.
namespace KyPhaseLog {

void mark(const char *name);

} // namespace KyPhaseLog
