// Runs one HTML job over one file through the engine's exports, as the
// program does, and exits: the stress benchmark runs it once per input to
// measure the time and peak memory of that job alone.
//   engine_run_one [--html-only] FILE...
//   engine_run_one --measure PROGRAM ARGS...
// Several files run one after another in the same process, so that a profiler
// sees the engine's work a page rather than its start.
// The second form runs a program and prints its seconds and peak memory (KB).
// A child's peak memory counts the memory of the process it was started from,
// so the measuring process must itself stay small: this one is.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/include/qv_engine_abi.h"

int measure(char **argv)
{
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        // only the measurement goes to standard output
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return 2;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %ld %d\n", seconds, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--measure") == 0) return measure(argv + 2);
    // --html-only: the HTML check without the CSS and JavaScript checks of the page
    const bool htmlOnly = argc >= 3 && std::strcmp(argv[1], "--html-only") == 0;
    if (htmlOnly) ++argv, --argc;
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_run_one [--html-only] FILE...\n");
        return 2;
    }
    void *m = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!m) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
#define QVE_BIND(name, ret, params) auto name = reinterpret_cast<PFN_##name>(dlsym(m, #name));
    QV_ENGINE_EXPORTS(QVE_BIND)
#undef QVE_BIND
    const int64_t cfg = PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    if (htmlOnly) {
        PMQSetFlag(cfg, QVE_CFG_FLAGS_CSS, QVE_CSS_CHECKING, 0);
        PMQSetFlag(cfg, QVE_CFG_FLAGS_1032, QVE_CFG1032_EMBEDDED_JS, 0);
    }
    for (int f = 1; f < argc; ++f) {
        std::u16string path;
        for (const char *p = argv[f]; *p; ++p)
            path += char16_t(static_cast<unsigned char>(*p)); // generated ASCII names
        const int64_t job = PMQGetNewHandle(QVE_KIND_JOB);
        PMQSetInteger(job, QVE_JOB_TYPE, QVE_JOB_HTML);
        PMQSetInteger(job, QVE_JOB_INPUT_KIND, 1);
        PMQSetStringW(job, QVE_JOB_NAME, path.c_str());
        const int64_t res = PMQRunJob(nullptr, cfg, job, 0);
        if (res < 0) {
            std::string why;
            for (const char16_t *w = PMQGetStringW(job, QVE_JOB_ERROR_TEXT); w && *w; ++w)
                why += *w < 0x80 ? char(*w) : '?';
            std::fprintf(stderr, "job failed (%lld): %s\n", static_cast<long long>(res), why.c_str());
            return 1;
        }
        const int64_t idx = PMQGetInteger4EZW(res, QVE_RES_ARRAY_INDEX, u"links");
        std::printf("messages %lld links %lld structure %lld\n",
                    static_cast<long long>(PMQGetIntegerEZ(res, QVE_RES_MESSAGES)),
                    static_cast<long long>(PMQGetInteger2EZ(res, QVE_RES_ARRAY_LENGTH, idx)),
                    static_cast<long long>(PMQGetIntegerEZ(res, QVE_RES_STRUCTURE_LINES)));
        PMQFreeHandle(res, 0);
        PMQFreeHandle(job, 0);
    }
    PMQFreeHandle(cfg, 0);
    PMQFreeHandle(0, QVE_FREE_ALL);
    return 0;
}
