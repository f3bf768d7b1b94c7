/*
 * Appends a name and a monotonic time to a log file named by the environment, one line per call.
 */
#include "platform/KyPhaseLog.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

int openLog()
{
    const char *path = std::getenv("QUORVALE_PHASES");
    if (!path || !*path) return -1;
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

} // namespace

void KyPhaseLog::mark(const char *name)
{
    // Initialised once, thread-safely, by the first call: later changes of the variable have no
    // effect, and the descriptor stays open until exit.
    static const int fd = openLog();
    if (fd < 0) return;
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%s %lld\n", name,
                                static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec);
    if (n <= 0) return;
    // One write a line: O_APPEND keeps lines of several threads whole.
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size_t(n < int(sizeof line) ? n : int(sizeof line) - 1));
}
