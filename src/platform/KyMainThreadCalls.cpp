#include "platform/KyMainThreadCalls.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <mutex>
#include <new>
#include <vector>

namespace {

struct Call {
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void()> run;
};

// Lives on the application's thread; Qt makes and frees the wake-up call
// itself (a call by name), so nothing of ours crosses without the lock.
class Runner : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void runQueued();
};

struct Queue {
    std::mutex lock;
    std::vector<Call> calls;
    bool wakePending = false;
    // Made in place, never destroyed: a wake-up may still be queued at exit.
    // (Static storage, not the heap: the application's thread reads the
    // object through Qt, and Qt's handover of the wake-up, which orders that
    // read after the making, is not visible to the race checker.)
    Runner *runner = nullptr;
    alignas(Runner) unsigned char runnerStorage[sizeof(Runner)];
};

Queue &queue()
{
    static Queue q;
    return q;
}

void Runner::runQueued()
{
    std::vector<Call> calls;
    {
        Queue &q = queue();
        std::lock_guard<std::mutex> g(q.lock);
        calls.swap(q.calls);
        q.wakePending = false;
    }
    for (Call &c : calls)
        if (!c.hasContext || c.context) c.run();
}

} // namespace

bool KyMainThreadCalls::post(QObject *context, std::function<void()> call)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !call) return false;
    Queue &q = queue();
    Runner *wake = nullptr;
    {
        std::lock_guard<std::mutex> g(q.lock);
        if (!q.runner) {
            // Made on whichever thread hands over first, then given to the
            // application's thread (allowed from the thread that made it).
            q.runner = new (q.runnerStorage) Runner;
            q.runner->moveToThread(app->thread());
        }
        q.calls.push_back(Call{QPointer<QObject>(context), context != nullptr, std::move(call)});
        if (!q.wakePending) {
            q.wakePending = true;
            wake = q.runner;
        }
    }
    if (wake) QMetaObject::invokeMethod(wake, "runQueued", Qt::QueuedConnection);
    return true;
}

#include "KyMainThreadCalls.moc"
