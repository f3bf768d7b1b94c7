#pragma once
// What the browser waits need of an embedded browser: whether it is busy,
// stopping it, and whether its page is complete.  The main window's browser
// view implements it (KyWebEngineWaitable).
class KyBrowserWaitable {
public:
    virtual ~KyBrowserWaitable() = default;
    virtual bool isBusy() const = 0;
    virtual void stop() = 0;
    virtual bool isComplete() const = 0;
};

// KyWBWait flags.
constexpr unsigned KY_WB_STOP = 0x1;      // stop the browser, then wait until it is idle
constexpr unsigned KY_WB_WAIT_IDLE = 0x2; // wait until it is idle
// How long KyWBWaitReadyState waits for a page to complete.
constexpr int kWBReadyStateTimeoutMs = 2000;

// The longest KyWBWait waits for a busy browser.
constexpr int kWBWaitTimeoutMs = 2000;

// Runs the event loop until the browser is idle, at most kWBWaitTimeoutMs
// (handlers may run meanwhile).
void KyWBWait(KyBrowserWaitable *browser, unsigned flags);
// Waits up to about two seconds for the page to complete; out tells whether it did.
// The pointer is read again after every pass, so a browser that goes away ends the wait.
void KyWBWaitReadyState(KyBrowserWaitable *&browser, bool &out);
