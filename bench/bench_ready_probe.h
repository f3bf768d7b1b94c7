#pragma once
// The start-up benchmark's probe for its reference editors, reporting as the
// program does: the next pass of the loop after the watched viewport's first
// paint writes the report and ends.
#include <QEvent>
#include <QTimer>

#include "app/startup/KyBenchReady.h"

class BenchReadyProbe : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_paintedAt == 0) {
            m_paintedAt = KyBenchReady::monotonicNs();
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { KyBenchReady::reportAndExit(m_paintedAt); });
        }
        return false;
    }

private:
    int64_t m_paintedAt = 0;
};
