#include "app/controls/KyBrowserWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// One pass of the event loop: what is waiting, or up to half a second for something to arrive.
void waitForInput()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(500);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

} // namespace

void KyWBWait(KyBrowserWaitable *browser, unsigned flags)
{
    if (!browser || QCoreApplication::closingDown()) return;
    // A page that never stops loading must not hold its caller.
    QElapsedTimer clock;
    clock.start();
    if (flags & KY_WB_STOP) {
        QCoreApplication::processEvents();
        if (browser->isBusy()) browser->stop();
        while (browser->isBusy() && clock.elapsed() < kWBWaitTimeoutMs)
            waitForInput();
    } else if (flags & KY_WB_WAIT_IDLE) {
        for (;;) {
            QCoreApplication::processEvents();
            if (!browser->isBusy() || clock.elapsed() >= kWBWaitTimeoutMs) break;
            waitForInput();
        }
    }
}

void KyWBWaitReadyState(KyBrowserWaitable *&browser, bool &out)
{
    out = false;
    if (!browser) return;
    QElapsedTimer clock;
    clock.start();
    while (!browser->isComplete()) {
        if (clock.elapsed() >= kWBReadyStateTimeoutMs) return;
        waitForInput();
        if (!browser) return;
    }
    out = true;
}
