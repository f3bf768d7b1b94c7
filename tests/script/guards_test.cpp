// The guards of a run: nesting of every kind ends with a numbered error, never
// a stack overflow (on the main thread and on a thread with a small stack);
// endless loops end at the step limit or on a stop request; waits stop early;
// interpreters run on several threads without locks of their own.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

constexpr int Deep = 100000;

std::u16string repeat(const char16_t *piece, int n)
{
    std::u16string out;
    const std::u16string p(piece);
    out.reserve(p.size() * size_t(n));
    for (int i = 0; i < n; ++i)
        out += p;
    return out;
}

struct DeepCase {
    const char *kind;
    std::u16string program; // defines main()
};

std::vector<DeepCase> deepCases()
{
    return {
        {"parentheses", u"function main() { $r = " + repeat(u"(", Deep) + u"1" + repeat(u")", Deep) + u"; }"},
        {"blocks", u"function main() " + repeat(u"{", Deep) + repeat(u"}", Deep)},
        {"not", u"function main() { $r = " + repeat(u"! ", Deep) + u"1; }"},
        {"unary minus", u"function main() { $r = " + repeat(u"- ", Deep) + u"1; }"},
        {"operator chain", u"function main() { $r = 1" + repeat(u" + 1", Deep) + u"; }"},
        {"user functions", u"function main() { main(); }"},
        {"function values", u"function main() { $fn = function() { $fn(); }; $fn(); }"},
        {"eval", u"function main() { eval(\"main();\"); }"},
    };
}

// The race checker records the whole call stack at every allocation, so a
// run thousands of levels deep costs it time by the square of the depth; under
// it the same forms meet the same guard at a lower limit.
#ifdef __SANITIZE_THREAD__
constexpr int CheckedDepthLimit = 300;
#else
constexpr int CheckedDepthLimit = InterpreterW::DefaultDepthLimit;
#endif

// Runs every deep form; each must end with the nesting error (an eval wraps it).
void runDeepForms()
{
    for (const DeepCase &c : deepCases()) {
        auto in = interpreterFor(c.program);
        ASSERT_FALSE(in->program->isError()) << c.kind;
        in->setDepthLimit(CheckedDepthLimit);
        const RunOutcome run = runFunction(*in, u"main");
        if (std::string(c.kind) == "eval") {
            // Wrapped by the eval, or raised before the eval when the stack runs out there.
            EXPECT_TRUE(run.error == ScriptError::EvalRunError || run.error == ScriptError::NestingTooDeep) << c.kind;
        } else {
            EXPECT_EQ(run.error, ScriptError::NestingTooDeep) << c.kind;
        }
        EXPECT_NE(run.errorText.find(u"nesting too deep"), std::u16string::npos) << c.kind;
    }
}

TEST(Guards, DeepNestingEndsWithAnErrorOnTheMainThread) { runDeepForms(); }

TEST(Guards, DeepNestingEndsWithAnErrorOnASmallStack)
{
    std::atomic<bool> finished{false};
    QThread *thread = QThread::create([&finished] {
        runDeepForms();
        finished.store(true, std::memory_order_release);
    });
    thread->setStackSize(512 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
    EXPECT_TRUE(finished.load(std::memory_order_acquire));
    delete thread;
}

TEST(Guards, TheDepthLimitIsTheOwnersToSet)
{
    auto in = interpreterFor(u"function main() { $r = ((((1)))); } function deeper() { $r = (((((1))))); }");
    in->setDepthLimit(7);
    EXPECT_EQ(runFunction(*in, u"main").error, 0);
    EXPECT_EQ(runFunction(*in, u"deeper").error, ScriptError::NestingTooDeep);
}

TEST(Guards, EndlessWorkStopsAtTheStepLimit)
{
    auto in = interpreterFor(u"function loop() { while (1) { } }\n"
                             u"function forever() { for ($i = 0; 1; $i++) { } }\n"
                             u"function again() { do { } while (1); }\n"
                             u"function count() { $n = 0; while ($n < 50) { $n++; } }\n"
                             u"function counting() { $s = 0; $n = 2000000000; for ($i = 0; $i < $n; $i++) { $s++; } }");
    in->setStepLimit(10000);
    for (const char16_t *name : {u"loop", u"forever", u"again", u"counting"})
        EXPECT_EQ(runFunction(*in, name).error, ScriptError::StepLimitReached) << utf8(name);
    // Each top-level run counts afresh.
    EXPECT_EQ(runFunction(*in, u"count").error, 0);
    EXPECT_EQ(runFunction(*in, u"count").error, 0);
    // The counting loop ran as many bodies as the limit let it, no more.
    runFunction(*in, u"counting");
    EXPECT_EQ(var(*in, u"s"), "i:9999");
}

TEST(Guards, AStopRequestEndsACountingLoop)
{
    FakeHost host;
    auto in = interpreterFor(u"function spin() { $s = 0; for ($i = 0; $i < 2000000000; $i++) { $s += 2; } }", &host);
    RunOutcome run;
    std::thread runner([&] { run = runFunction(*in, u"spin"); });
    while (host.polls < 10)
        std::this_thread::yield();
    host.stop = true;
    runner.join();
    EXPECT_EQ(run.error, ScriptError::StopRequested);
}

TEST(Guards, AStopRequestEndsARunningLoop)
{
    FakeHost host;
    auto in = interpreterFor(u"function spin() { while (1) { $x = 1; } }", &host);
    RunOutcome run;
    std::thread runner([&] { run = runFunction(*in, u"spin"); });
    while (host.polls < 10)
        std::this_thread::yield();
    host.stop = true;
    runner.join();
    EXPECT_EQ(run.error, ScriptError::StopRequested);
}

TEST(Guards, WaitsAreInterruptible)
{
    FakeHost host;
    auto in = interpreterFor(u"function f() { }", &host);
    in->program->useErrorStore(nullptr);
    EXPECT_TRUE(in->waitInterruptible(*in->program, 1));
    bool waited = true;
    std::thread waiter([&] { waited = in->waitInterruptible(*in->program, 600000); });
    host.stop = true;
    waiter.join();
    EXPECT_FALSE(waited);
    EXPECT_EQ(in->program->errorStore->number, ScriptError::StopRequested);
}

TEST(Guards, InterpretersOnTwoThreadsMeetInsideHostCalls)
{
    std::barrier meeting(2);
    FakeHost hosts[2];
    std::unique_ptr<InterpreterW> ins[2];
    for (int i = 0; i < 2; ++i) {
        hosts[i].onProgress = [&meeting] { meeting.arrive_and_wait(); };
        ins[i] = interpreterFor(u"function onStart() { $n = 0; while ($n < 100) { $n++; } }", &hosts[i]);
    }
    RunOutcome runs[2];
    std::thread a([&] { runs[0] = runFunction(*ins[0], u"onStart", 0x13); });
    std::thread b([&] { runs[1] = runFunction(*ins[1], u"onStart", 0x13); });
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(runs[i].error, 0);
        EXPECT_EQ(var(*ins[i], u"n"), "i:100");
    }
}

TEST(Guards, OneInterpreterTakenInTurnByTwoThreads)
{
    auto in = interpreterFor(u"function bump() { $n++; $fn = function() { return 1; }; $s = $s + $fn(); }");
    in->variables.getVar_WithCreate(u"s")->setValue(u"");
    std::mutex hookLock;
    auto worker = [&] {
        for (int i = 0; i < 100; ++i) {
            std::lock_guard<std::mutex> lock(hookLock);
            EXPECT_EQ(runFunction(*in, u"bump").error, 0);
        }
    };
    std::thread a(worker);
    std::thread b(worker);
    a.join();
    b.join();
    EXPECT_EQ(var(*in, u"n"), "i:200");
}

} // namespace
