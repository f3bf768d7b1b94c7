#pragma once
// Resident memory as the kernel reports it, for the benches that print what
// a piece of work adds to the peak: read a field of /proc/self/status, and
// reset the peak (VmHWM) to the resident size now, so that the peak read
// after the work is the work's own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// A field of /proc/self/status in KiB ("VmRSS" now, "VmHWM" the peak since
// the last reset); -1 when the file or the field is missing.
inline int64_t benchStatusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int64_t kb = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = std::strtoll(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// Sets the peak (VmHWM) back to the resident size now; false when the
// kernel does not allow it (the peak then counts from the process start).
inline bool benchResetPeak()
{
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}
