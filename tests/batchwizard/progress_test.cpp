// A job's progress lines: when the window is told, what the cache keeps,
// the verbosity filter, the abort line, the important list and its summary,
// and many threads writing while a window takes lines (no thread waits for
// the window).
#include <gtest/gtest.h>

#include <QString>

#include <thread>
#include <vector>

#include "app/BatchWizClass.h"
#include "batchwizard/wiz_BatchJobProgress.h"

namespace {

using P = BatchJobProgress;
std::u16string str(const StrStore &s) { return std::u16string(s.c_str(), s.length()); }

// Counts notices without taking the lines, so the cache can be inspected.
class CountingWindow : public KyHeadlessBatchHost {
public:
    void progressWaiting(BatchJobProgress *, bool) override { ++notices; }
    void requestsWaiting(BatchJobProgress *) override {}
    std::atomic<int> notices{0};
};

constexpr uint32_t kModerate = BatchWizClass::kDefaultFlags40 & ~BatchWizClass::F40_VERBOSITY_MAX;
constexpr uint32_t kFlags2Moderate = BatchWizClass::kDefaultFlags2 & ~BatchWizClass::F2_VERBOSITY_MIN;

TEST(Progress, ThirtiethLineOrFlushFlagTellsTheWindow)
{
    CountingWindow w;
    P p(&w, kModerate, kFlags2Moderate);
    for (int i = 0; i < 29; ++i)
        p.addLine(1, u"line", 1);
    const int early = w.notices; // at most the first line's (the interval had passed)
    EXPECT_LE(early, 1);
    EXPECT_EQ(p.cachedCount(), 29);
    p.addLine(1, u"thirtieth", 1);
    EXPECT_EQ(w.notices, early + 1);
    EXPECT_EQ(p.takeLines().size(), 30u);
    p.addLine(1, u"now", P::LINE_FLUSH | 1);
    EXPECT_EQ(w.notices, early + 2);
}

TEST(Progress, BoundedTakeLeavesTheNewestLinesInOrder)
{
    CountingWindow w;
    P p(&w, kModerate, kFlags2Moderate);
    for (int i = 0; i < 100; ++i)
        p.addLine(1, StrStore(QString::number(i)), 1);
    std::vector<P::Line> first, rest;
    ASSERT_TRUE(p.tryTakeLines(first, 40));
    EXPECT_EQ(p.cachedCount(), 60);
    ASSERT_TRUE(p.tryTakeLines(rest, 1000));
    EXPECT_EQ(p.cachedCount(), 0);
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(rest.size(), 60u);
    EXPECT_EQ(str(first.front().text), u"0");
    EXPECT_EQ(str(first.back().text), u"39");
    EXPECT_EQ(str(rest.front().text), u"40");
    EXPECT_EQ(str(rest.back().text), u"99");
}

// A window that takes lines slower than the job writes them: the cache keeps
// the newest lines, counts those it left out (handed over with the next take)
// and a status still waits only for the lines cached before it.
TEST(Progress, AFullCacheLeavesOutItsOldestLinesAndCountsThem)
{
    CountingWindow w;
    P p(&w, kModerate, kFlags2Moderate);
    const int n = int(P::kMaxCachedLines) + 250;
    for (int i = 0; i < n - 1; ++i)
        p.addLine(1, StrStore(QString::number(i)), 1);
    p.requestStatus(4);
    p.addLine(1, StrStore(QString::number(n - 1)), 1);
    EXPECT_EQ(p.cachedCount(), int(P::kMaxCachedLines));
    std::vector<P::Line> first, rest;
    uint64_t leftOut = 0, leftOutLater = 7;
    uint32_t status = 0;
    ASSERT_TRUE(p.tryTakeLines(first, 100, &leftOut));
    EXPECT_EQ(leftOut, 250u);
    ASSERT_EQ(first.size(), 100u);
    EXPECT_EQ(str(first.front().text), u"250");
    EXPECT_FALSE(p.takeStatus(status)) << "lines cached before the status are still waiting";
    ASSERT_TRUE(p.tryTakeLines(rest, SIZE_MAX, &leftOutLater));
    EXPECT_EQ(leftOutLater, 0u);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(str(rest.back().text), QString::number(n - 1).toStdU16String());
    EXPECT_TRUE(p.takeStatus(status));
    EXPECT_EQ(status, 4u);
}

TEST(Progress, CacheFilterAndAbortLine)
{
    CountingWindow w;
    P minimum(&w, kModerate, 0xFFFE);
    minimum.addLine(2, u"moderate", 1);
    minimum.addLine(3, u"verbose", 1);
    minimum.addLine(1, u"hidden", P::LINE_HIDDEN | 1);
    minimum.addLine(1, static_cast<const char16_t *>(nullptr), 1);
    EXPECT_EQ(minimum.cachedCount(), 0);

    P p(&w, kModerate | 0x200, kFlags2Moderate);
    p.addLine(2, u"10% complete", P::LINE_REPLACE_PERCENT | 1);
    p.addLine(2, u"20% complete", P::LINE_REPLACE_PERCENT | 1);
    p.addLine(3, u"verbose", 1);
    p.addLine(1, u"ignored", P::LINE_ABORT);
    p.addLine(1, u"ignored", P::LINE_ABORT);
    const auto lines = p.takeLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(str(lines[0].text), u"20% complete");
    EXPECT_EQ(str(lines[1].text), u"verbose");
    EXPECT_EQ(str(lines[2].text), P::kAbortLine);
    EXPECT_EQ(lines[2].flags, P::LINE_ERROR);
    EXPECT_GT(lines[0].msecsSinceEpoch, 0);
}

TEST(Progress, ImportantLinesAndTheirSummary)
{
    std::vector<std::u16string> shown;
    KyHeadlessBatchHost w([&](const KyHeadlessBatchHost::Line &l) { shown.push_back(str(l.text)); });
    P p(&w, kModerate, kFlags2Moderate);
    p.addLine(1, u"an error", 3);
    p.addLine(1, u"error, not important", 0x43);
    p.addLine(1, u"important", 0x1401);
    p.addLine(3, u"important but not shown", 0x401); // filtered out: not important either
    p.addLine(1, u"plain", 1);
    EXPECT_EQ(p.importantLines().size(), 2u);
    EXPECT_EQ(p.importantErrorCount(), 1);
    p.outputImportantMessages();
    w.drain(&p);
    const std::vector<std::u16string> tail(shown.end() - 7, shown.end());
    EXPECT_EQ(tail,
              (std::vector<std::u16string>{
                  u"-----------", u"Error messages: 1 (out of 2 important messages)",
                  u"The following is a repeat of the 2 important messages and errors that were generated:",
                  u"1: an error", u"2: important",
                  u"The above is a repeat of 2 important messages and errors that were generated.", u"-----------"}));
    EXPECT_EQ(p.importantLines().size(), 2u); // the summary added nothing
}

TEST(Progress, RequestsKeepTheLatestValue)
{
    CountingWindow w;
    P p(&w, kModerate, kFlags2Moderate);
    p.requestBar(P::BAR_SET, 10);
    p.requestBar(P::BAR_FULL, 0);
    p.requestStatus(4);
    uint32_t mode = 0, code = 0;
    int32_t value = -1;
    ASSERT_TRUE(p.takeBar(mode, value));
    EXPECT_EQ(mode, P::BAR_FULL);
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(p.takeBar(mode, value));
    ASSERT_TRUE(p.takeStatus(code));
    EXPECT_EQ(code, 4u);
}

// A line that also sets the status text must not overwrite a status asked
// for after it, however late the window takes the lines.
TEST(Progress, AStatusRequestWaitsForTheLinesCachedBeforeIt)
{
    CountingWindow w;
    P p(&w, kModerate, kFlags2Moderate);
    p.addLine(1, u"Creating report...", P::LINE_STATUS_BAR | 1);
    p.addLine(1, u"Report created.", 1);
    p.requestStatus(4);
    p.addLine(1, u"Processing complete.", 1);
    uint32_t code = 0;
    EXPECT_FALSE(p.takeStatus(code));
    std::vector<P::Line> lines;
    ASSERT_TRUE(p.tryTakeLines(lines, 1));
    EXPECT_FALSE(p.takeStatus(code));
    ASSERT_TRUE(p.tryTakeLines(lines, 1));
    ASSERT_TRUE(p.takeStatus(code)); // the line after it need not be taken
    EXPECT_EQ(code, 4u);

    // The headless host shows the lines before it reads the status.
    std::vector<std::u16string> shown;
    KyHeadlessBatchHost host([&](const KyHeadlessBatchHost::Line &l) { shown.push_back(str(l.text)); });
    P q(&host, kModerate, kFlags2Moderate);
    q.addLine(1, u"Creating report...", P::LINE_STATUS_BAR | 1);
    q.requestStatus(4);
    EXPECT_EQ(host.lastStatus, 4);
    EXPECT_EQ(shown, std::vector<std::u16string>{u"Creating report..."});
}

TEST(Progress, ManyWritersAndATakingWindowLoseNothing)
{
    std::atomic<int> received{0};
    KyHeadlessBatchHost w([&](const KyHeadlessBatchHost::Line &) { ++received; });
    P p(&w, kModerate, kFlags2Moderate);
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 10000 / 8; ++i)
                p.addLine(1, u"hook line", i % 97 == 0 ? 0x81 : 1);
        });
    std::atomic<bool> done{false};
    std::thread window([&] {
        while (!done)
            w.drain(&p);
    });
    for (auto &t : writers)
        t.join();
    done = true;
    window.join();
    w.drain(&p);
    EXPECT_EQ(received, 8 * (10000 / 8));
}

} // namespace
