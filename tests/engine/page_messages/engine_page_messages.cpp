// Checks the HTML files named, one after another in this process, and writes
// each one's messages after a line "file N" (N from 1).
#include <cstdio>

#include <QString>

#include "engine_page_messages.h"

int main(int argc, char **argv)
{
    EngineApi &a = engineApi();
    if (!a.module || !a.missing.empty()) {
        std::fprintf(stderr, "the engine could not be loaded\n");
        return 2;
    }
    const int64_t cfg = a.PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    for (int f = 1; f < argc; ++f) {
        const QString path = QString::fromLocal8Bit(argv[f]);
        const std::u16string p(reinterpret_cast<const char16_t *>(path.utf16()), size_t(path.size()));
        std::printf("file %d\n%s", f, pageMessages(a, cfg, p).c_str());
    }
    a.PMQFreeHandle(cfg, 0);
    return 0;
}
