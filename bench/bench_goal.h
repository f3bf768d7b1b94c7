#pragma once
// Goal lines.  Every line that states a goal starts with its verdict, "MET: "
// or "MISSED: ", decided from the figure on that line; scripts/bench ends with
// the missed ones.  A figure that crosses its goal from run to run is the
// median of several runs (this machine's counters may not count instructions).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// The load averages (1, 5 and 15 minutes), as uptime shows them: a figure is
// read beside the load it was taken under.
inline std::string loadAverages()
{
    double load[3];
    if (getloadavg(load, 3) != 3) return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f, %.2f, %.2f", load[0], load[1], load[2]);
    return text;
}

inline const char *verdict(bool met) { return met ? "MET: " : "MISSED: "; }

// Prints one goal line: the verdict, then the text (which ends with "\n").
__attribute__((format(printf, 2, 3))) inline void goalLine(bool met, const char *format, ...)
{
    std::fputs(verdict(met), stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

// The middle of the values (the upper middle of an even count).
template <typename T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

// The median of `runs` results of measure().
template <typename F>
auto medianOf(int runs, F measure)
{
    std::vector<decltype(measure())> values;
    for (int i = 0; i < runs; ++i)
        values.push_back(measure());
    return median(std::move(values));
}

} // namespace bench
