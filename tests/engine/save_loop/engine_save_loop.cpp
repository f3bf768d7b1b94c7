// Saves one file through the engine for ever, for a test that kills it: the
// file is turned to upper case, then back to lower case, and so on, each
// turn a real save of the engine's file mode.  "ready N" on stdout says the
// first save is done and took N microseconds; the program never ends by itself.
#include <chrono>
#include <cstdio>
#include <string>

#include <QString>

#include "engine_loader.h"

namespace {

// The tools whose saves alternate.
constexpr int kTools[] = {QVE_TOOL_UPPERCASE, QVE_TOOL_LOWERCASE};

bool save(EngineApi &a, int64_t cfg, int tool, const std::u16string &path)
{
    const int64_t job = a.PMQGetNewHandle(QVE_KIND_JOB);
    if (job < 0) return false;
    a.PMQSetInteger(job, QVE_JOB_TYPE, tool);
    a.PMQSetStringW(job, QVE_JOB_NAME, path.c_str());
    a.PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_FILE_BY_PATH, 1);
    const int64_t res = a.PMQRunJob(nullptr, cfg, job, 0);
    a.PMQFreeHandle(job, 0);
    if (res <= 0) return false;
    const bool failed = a.PMQGetFlag(res, QVE_RES_TOOL_ERROR, QVE_TOOL_FAILED) == 1;
    a.PMQFreeHandle(res, 0);
    return !failed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_save_loop FILE\n");
        return 2;
    }
    EngineApi &a = engineApi();
    if (!a.module || !a.missing.empty()) {
        std::fprintf(stderr, "cannot load the engine: %s\n", dlerror());
        return 3;
    }
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    const std::u16string path = QString::fromLocal8Bit(argv[1]).toStdU16String();
    const auto started = std::chrono::steady_clock::now();
    for (unsigned long turn = 0;; ++turn) {
        if (!save(a, cfg, kTools[turn % 2], path)) {
            std::fprintf(stderr, "a save failed\n");
            return 4;
        }
        if (turn == 0) {
            const auto took = std::chrono::steady_clock::now() - started;
            std::printf("ready %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
            std::fflush(stdout);
        }
    }
}
