// Calls handed to the application's thread: they run there, in the order they
// were handed over from any number of threads, and not once their context is
// gone.  (Under the race checker, the values they carry cross cleanly.)
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

#include "platform/KyMainThreadCalls.h"
#include "qv_test_env.h"

namespace {

QCoreApplication *app()
{
    static int argc = 1;
    static char name[] = "main_thread_calls_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *a = new QCoreApplication(argc, argv);
    return a;
}

} // namespace

TEST(MainThreadCalls, CallsFromManyThreadsRunOnTheApplicationThreadInTheirOrder)
{
    QCoreApplication *a = app();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    int offThread = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The call owns what it carries; it is freed on the other side.
                auto value = std::make_shared<std::vector<int>>(1, i);
                ASSERT_TRUE(KyMainThreadCalls::post(nullptr, [&, t, value] {
                    offThread += QThread::currentThread() != a->thread();
                    seen[t].push_back(value->front());
                }));
            }
        });
    for (auto &th : threads)
        th.join();
    ASSERT_TRUE(qvSpinUntil([&] {
        for (const auto &s : seen)
            if (s.size() < size_t(kEach)) return false;
        return true;
    }));
    EXPECT_EQ(offThread, 0);
    for (const auto &s : seen) {
        ASSERT_EQ(s.size(), size_t(kEach));
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(s[i], i);
    }
}

TEST(MainThreadCalls, ACallWhoseContextIsGoneIsDropped)
{
    app();
    auto *context = new QObject;
    bool dropped = true, kept = false;
    std::thread([&] {
        KyMainThreadCalls::post(context, [&] { dropped = false; });
        KyMainThreadCalls::post(nullptr, [&] { kept = true; });
    }).join();
    delete context;
    ASSERT_TRUE(qvSpinUntil([&] { return kept; }));
    EXPECT_TRUE(dropped);
}
