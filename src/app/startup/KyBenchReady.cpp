/*
 * Records when the editor's first paint begins, through an event filter, and at the next idle pass
 * hands that time to reportAndExit, which ends the process.
 */
#include "app/startup/KyBenchReady.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QWidget>

#include "app/startup/KyStartupThread.h"
#include "platform/KyRegistry.h"

namespace {

QString readyFile() { return qEnvironmentVariable("QUORVALE_BENCH_READY"); }

int64_t gPaintedAt = 0;

class FirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && gPaintedAt == 0) {
            // Filters run before the receiver's own handler, so the paint has not been drawn yet
            // at this time.
            gPaintedAt = KyBenchReady::monotonicNs();
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

void KyBenchReady::watch(QWidget *editor)
{
    if (!editor || readyFile().isEmpty()) return;
    // A scroll area paints in its viewport.
    auto *area = qobject_cast<QAbstractScrollArea *>(editor);
    QWidget *target = area ? area->viewport() : editor;
    target->installEventFilter(new FirstPaint(target));
}

void KyBenchReady::idlePass()
{
    if (gPaintedAt == 0 || readyFile().isEmpty()) return;
    const auto settings = KyReg::Database::currentUser();
    // A count of -1 leaves the fourth line out of the report.
    reportAndExit(gPaintedAt, settings ? int64_t(settings->transactionCount()) : -1, KyStartupThread::joinAll);
}
