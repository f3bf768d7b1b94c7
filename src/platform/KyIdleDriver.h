#pragma once
// The idle driver: one pass of the program's idle handler after each burst of
// real events, none while nothing happens.  Qt has no idle event, so the
// driver watches the GUI thread's event loop: events delivered (other than
// timers, painting and layout housekeeping, which an idle window produces by
// itself, e.g. a blinking caret) mark a pass due, and the pass runs when the
// loop is about to wait for more.  Events caused while the pass runs do not
// make another.  requestPass() may be called from any thread: it wakes the
// loop at once, so work queued from a worker is picked up within one pass.
// Tests step the handler with runIdlePass().
#include <QObject>

#include <atomic>
#include <functional>

class QAbstractEventDispatcher;

class KyIdleDriver : public QObject {
    Q_OBJECT
public:
    // The driver of the application's thread; made on first use (GUI thread).
    static KyIdleDriver &instance();
    // Null when none was made (any thread).
    static KyIdleDriver *existing();

    // The idle handler; an empty handler stops the passes.
    void setHandler(std::function<void()> handler);
    // Runs one pass now (not re-entered while a pass runs).
    void runIdlePass();
    // Marks a pass due and wakes the loop; any thread, also before the driver exists.
    static void requestPass();
    uint64_t passCount() const { return m_passes; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    KyIdleDriver();
    void onAboutToBlock();

    std::function<void()> m_handler;
    std::atomic<bool> m_due{false};
    QAbstractEventDispatcher *m_dispatcher = nullptr; // the application thread's
    bool m_inPass = false;
    uint64_t m_passes = 0;
};
