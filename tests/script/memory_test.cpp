// The memory limit of a run: strings and arrays that grow without bound end
// the run with the memory-limit error before they take the memory; values
// that are built and dropped again do not add up; and running out of memory
// is recorded without allocating.
#include <gtest/gtest.h>

#include <atomic>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

constexpr int64_t SmallLimit = int64_t(1) << 20;

struct GrowthCase {
    const char *kind;
    const char16_t *body;
};

void PrintTo(const GrowthCase &c, std::ostream *os) { *os << c.kind; }

class Growth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(Growth, EndsAtTheMemoryLimit)
{
    auto in = interpreterFor(u"function main() {\n" + std::u16string(GetParam().body) + u"\n}\n");
    ASSERT_FALSE(in->program->isError());
    in->setMemoryLimit(SmallLimit);
    const RunOutcome run = runFunction(*in, u"main");
    EXPECT_EQ(run.error, ScriptError::MemoryLimitReached) << utf8(run.errorText);
    EXPECT_NE(run.errorText.find(u"script memory limit reached"), std::u16string::npos) << utf8(run.errorText);
    EXPECT_NE(run.errorText.find(u"1 MiB"), std::u16string::npos) << utf8(run.errorText);
    // What the variables hold stays near the limit: the growth that would pass it was not made.
    int64_t held = 0;
    for (const auto &bucket : in->variables.buckets)
        for (uint64_t i = 0; i < bucket.size(); ++i)
            if (const VariableStore *v = bucket.at(i)) held += InterpreterW::valueBytes(*v);
    EXPECT_LE(held, 2 * SmallLimit);
    // The interpreter goes on working: the next run starts from what is held now.
    in->variables.reset();
    auto next = interpreterFor(u"function ok() { $r = \"a\" + 1; }");
    next->setMemoryLimit(SmallLimit);
    EXPECT_EQ(runFunction(*next, u"ok").error, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Script, Growth,
    ::testing::Values(
        GrowthCase{"string doubled in place", u"$s = \"x\"; while (1) { $s += $s; }"},
        GrowthCase{"string doubled by a sum", u"$s = \"x\"; while (1) { $s = $s + $s; }"},
        GrowthCase{"number before a doubled text", u"$s = \"x\"; while (1) { $s = 1 + $s + $s; }"},
        GrowthCase{"array appended to itself", u"$a[] = 1; while (1) { $a[] = $a; }"},
        GrowthCase{"array copied into a member", u"$a[] = \"abc\"; while (1) { $a[\"k\" + $a.arrayLength()] = $a; }"},
        GrowthCase{"array of numbers", u"$i = 0; $a[] = 0; while (1) { $a[] = $i; $i++; }"},
        GrowthCase{"array of keys", u"$i = 0; while (1) { $m[\"key\" + $i] = $i; $i++; }"},
        GrowthCase{"far position", u"$a[10000000] = 1;"},
        GrowthCase{"strings in many variables",
                   u"$s = \"0123456789\"; $j = 0; while ($j < 12) { $s += $s; $j++; } $i = 0; "
                   u"while (1) { $v[$i] = $s + \"\"; $i++; }"},
        GrowthCase{"text made by a built-in",
                   u"$s = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"; $b = $s; $j = 0; "
                   u"while ($j < 8) { $b += $b; $j++; } $r = replaceStringCase($s + $s + $s, \"a\", $b);"}));

TEST(Memory, ValuesBuiltAndDroppedDoNotAddUp)
{
    // Each round builds an 80 KB text and drops it; together they pass the limit many times over.
    auto in = interpreterFor(u"function main() { for ($i = 0; $i < 300; $i++) { $s = \"0123456789\"; $j = 0; "
                             u"while ($j < 12) { $s += $s; $j++; } $a = 0; $a[] = $s; $a[] = $s; } }");
    in->setMemoryLimit(SmallLimit);
    const RunOutcome run = runFunction(*in, u"main");
    EXPECT_EQ(run.error, 0) << utf8(run.errorText);
    EXPECT_EQ(var(*in, u"i"), "i:300");
}

TEST(Memory, TheDefaultLimitHoldsTheUsualWork)
{
    InterpreterW in;
    EXPECT_EQ(in.memoryLimit(), InterpreterW::DefaultMemoryLimit);
    EXPECT_EQ(InterpreterW::DefaultMemoryLimit, int64_t(256) << 20);
    in.setMemoryLimit(0);
    EXPECT_EQ(in.memoryLimit(), InterpreterW::DefaultMemoryLimit);
}

// Refuses every string allocation of a megabyte or more, and every
// allocation at all once one was refused.
std::atomic<bool> g_refusedOnce{false};
bool refuseOnceBig(size_t bytes)
{
    if (g_refusedOnce.load()) return false;
    if (bytes < (size_t(1) << 20)) return true;
    g_refusedOnce = true;
    return false;
}

TEST(Memory, RunningOutOfMemoryIsRecordedWithoutAllocating)
{
    auto in = interpreterFor(u"function main() { $s = \"x\"; while (1) { $s += $s; } }");
    in->setMemoryLimit(int64_t(1) << 30); // the system runs out first
    ErrorStore2 errors;
    VariableStore result;
    const StrStore name(u"main");
    g_refusedOnce = false;
    KyStuff::setAllocationGate(refuseOnceBig);
    in->processUserFunctionRP(result, &errors, name, -1, 0x03);
    KyStuff::setAllocationGate(nullptr);
    EXPECT_TRUE(g_refusedOnce.load());
    EXPECT_EQ(errors.number, ScriptError::OutOfMemory);
    ASSERT_NE(errors.text, nullptr);
    EXPECT_NE(u16(*errors.text).find(u"out of memory"), std::u16string::npos);
    // Ready again for the next run, which makes its texts anew.
    VariableStore again;
    ErrorStore2 second;
    auto ok = interpreterFor(u"function main() { $r = 1; }");
    ok->processUserFunctionRP(again, &second, name, -1, 0x03);
    EXPECT_EQ(second.number, 0);
    in->setMemoryLimit(SmallLimit);
    in->processUserFunctionRP(again, &second, name, -1, 0x03);
    EXPECT_EQ(second.number, ScriptError::MemoryLimitReached);
}

} // namespace
