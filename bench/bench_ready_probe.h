#pragma once
// The start-up benchmark's probe for its reference editors, reporting as the
// program does: the next pass of the loop after the watched viewport's first
// paint writes the report and ends.  Inert without QUORVALE_BENCH_READY, as
// the program's own probe is, so other benchmarks can keep a reference
// editor open as an idle peer.
#include <QEvent>
#include <QTimer>

#include "app/startup/KyBenchReady.h"

class BenchReadyProbe : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_paintedAt == 0 && !m_inert) {
            m_paintedAt = KyBenchReady::monotonicNs();
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { KyBenchReady::reportAndExit(m_paintedAt); });
        }
        return false;
    }

private:
    const bool m_inert = qEnvironmentVariableIsEmpty("QUORVALE_BENCH_READY");
    int64_t m_paintedAt = 0;
};
