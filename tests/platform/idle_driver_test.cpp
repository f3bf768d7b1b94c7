// The idle driver: a pass after real events, none for housekeeping alone, and
// a request from another thread wakes the loop by itself.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

#include "platform/KyIdleDriver.h"

namespace {

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "idle_driver_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return a;
}

// Runs the loop until the handler quits it or the guard timer fires.
bool runUntilPass(QEventLoop &loop, int guardMs)
{
    bool timedOut = false;
    QTimer::singleShot(guardMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    loop.exec();
    return !timedOut;
}

} // namespace

TEST(IdleDriver, RunsAPassAfterRealEventsAndNoneWhileNothingHappens)
{
    app();
    KyIdleDriver &idle = KyIdleDriver::instance();
    int passes = 0;
    idle.setHandler([&] { ++passes; });
    idle.runIdlePass();
    EXPECT_EQ(passes, 1);

    // A repeating timer (a blinking caret) alone makes no pass.
    QEventLoop loop;
    QTimer blink;
    blink.start(10);
    passes = 0;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(passes, 0);

    // A posted call is a real event: a pass follows it.
    idle.setHandler([&] {
        ++passes;
        loop.quit();
    });
    QMetaObject::invokeMethod(
        &loop, [] {}, Qt::QueuedConnection);
    EXPECT_TRUE(runUntilPass(loop, 10000));
    EXPECT_EQ(passes, 1);
    idle.setHandler({});
}

TEST(IdleDriver, ARequestFromAnotherThreadWakesTheLoop)
{
    app();
    KyIdleDriver &idle = KyIdleDriver::instance();
    QEventLoop loop;
    bool ran = false;
    idle.setHandler([&] {
        ran = true;
        loop.quit();
    });
    std::thread worker([] { KyIdleDriver::requestPass(); });
    EXPECT_TRUE(runUntilPass(loop, 10000));
    worker.join();
    EXPECT_TRUE(ran);
    idle.setHandler({});
}
