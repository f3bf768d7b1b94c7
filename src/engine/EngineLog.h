// The validation log: one line per job run when logging is on.
#pragma once

#include <QString>

#include "engine/EngineInternal.h"

namespace qve {

// The log file of a configuration: its 7008 text, else the default.
QString logPath(const OptionSet &opt);
QString defaultLogPath();
// Appends the run's line (time, job, name without user information, counts,
// or "failed" when `res` is null) when the configuration logs.
void logRun(const OptionSet &opt, const JobInput &in, const ResultObject *res);

} // namespace qve
