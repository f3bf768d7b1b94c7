#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QString>

// The private folder every test program's XDG folders live in.
QString qvTestHome();

// Fixture files shipped with the tests.
inline QString qvFixture(const QString &relative) { return QStringLiteral(QV_FIXTURES_DIR "/") + relative; }

// Runs the event loop, deferred deletes included, until cond holds or guardMs
// pass (a guard ends a wait that hangs); cond's last answer.
template <class F>
bool qvSpinUntil(F cond, int guardMs = 15000)
{
    QEventLoop loop;
    const QDeadlineTimer guard(guardMs);
    while (!cond() && !guard.hasExpired()) {
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return cond();
}
