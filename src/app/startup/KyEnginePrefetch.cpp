/*
 * Loads a library on a worker thread and, after joining it, drops the reference that load took.
 */
#include "app/startup/KyEnginePrefetch.h"

#include "app/startup/KyStartupThread.h"
#include "platform/KyLibrary.h"

namespace {

KyStartupThread gLoader;
void *gModule = nullptr; // written by the loader, read after the join

} // namespace

void KyEnginePrefetch::start(const std::u16string &folder, const std::u16string &name)
{
    // Both strings are copied, so the caller's may go before the thread runs.
    gLoader.start([folder, name] { gModule = KyLibrary::load(folder, name); });
}

void KyEnginePrefetch::finish()
{
    if (!gLoader.running()) return;
    gLoader.join();
    KyLibrary::unload(gModule);
    gModule = nullptr;
}
