#include "app/startup/KyEnginePrefetch.h"

#include <thread>

#include "platform/KyLibrary.h"

namespace {

// Never destroyed: a process that ends with exit() before finish() must not
// meet a joinable thread's destructor.
std::thread *gLoader = nullptr;
void *gModule = nullptr; // written by the loader, read after the join

} // namespace

void KyEnginePrefetch::start(const std::u16string &folder, const std::u16string &name)
{
    if (gLoader) return;
    gLoader = new std::thread([folder, name] { gModule = KyLibrary::load(folder, name); });
}

void KyEnginePrefetch::finish()
{
    if (!gLoader) return;
    gLoader->join();
    delete gLoader;
    gLoader = nullptr;
    KyLibrary::unload(gModule);
    gModule = nullptr;
}
