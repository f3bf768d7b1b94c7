/*
 * Runs fontconfig's FcInit on one file-local thread object, which start() launches and finish()
 * joins.
 */
#include "app/startup/KyFontWarmUp.h"

#include <fontconfig/fontconfig.h>

#include "app/startup/KyStartupThread.h"

namespace {

KyStartupThread gReader;

} // namespace

void KyFontWarmUp::start()
{
    gReader.start([] { FcInit(); });
}

void KyFontWarmUp::finish() { gReader.join(); }
