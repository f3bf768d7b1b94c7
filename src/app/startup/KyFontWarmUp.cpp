#include "app/startup/KyFontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include <thread>

namespace {

// Never destroyed: a process that ends with exit() before finish() must not
// meet a joinable thread's destructor.
std::thread *gReader = nullptr;
bool gStarted = false;

} // namespace

void KyFontWarmUp::start()
{
    if (gStarted) return;
    gStarted = true;
    gReader = new std::thread([] { FcInit(); });
}

void KyFontWarmUp::finish()
{
    if (!gReader) return;
    gReader->join();
    delete gReader;
    gReader = nullptr;
}
