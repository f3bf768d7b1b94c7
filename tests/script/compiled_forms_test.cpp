// Compiled expressions and statements against the token walk: each program
// runs twice, with the compiled forms and walked token by token, and must
// leave the same variables, the same value of the function and the same error.
// The cases mix integers (where compiled forms run) with values of other
// kinds, undefined variables and errors (where they must give way midway).
#include <gtest/gtest.h>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

struct Twin {
    const char16_t *name;
    const char16_t *program; // defines main() and what it calls
    std::vector<const char16_t *> variables;
};

void PrintTo(const Twin &c, std::ostream *os) { *os << utf8(c.name); }

struct Outcome {
    int32_t error = 0;
    std::u16string errorText;
    std::string result;
    std::vector<std::string> values;
};

Outcome runTwice(const Twin &c, bool compiled)
{
    auto in = interpreterFor(c.program);
    in->setCompiledForms(compiled);
    Outcome out;
    // Twice over, so that the second run finds every form already made.
    for (int round = 0; round < 2; ++round) {
        RunOutcome run = runFunction(*in, u"main");
        out.error = run.error;
        out.errorText = run.errorText;
        out.result += show(run.result) + ";";
    }
    for (const char16_t *name : c.variables)
        out.values.push_back(var(*in, name));
    return out;
}

class CompiledForms : public ::testing::TestWithParam<Twin> {};

TEST_P(CompiledForms, LeaveWhatTheTokenWalkLeaves)
{
    const Outcome walked = runTwice(GetParam(), false);
    const Outcome compiled = runTwice(GetParam(), true);
    EXPECT_EQ(compiled.error, walked.error) << utf8(compiled.errorText) << " / " << utf8(walked.errorText);
    EXPECT_EQ(utf8(compiled.errorText), utf8(walked.errorText));
    EXPECT_EQ(compiled.result, walked.result);
    EXPECT_EQ(compiled.values, walked.values);
}

INSTANTIATE_TEST_SUITE_P(
    Script, CompiledForms,
    ::testing::Values(
        // no precedence, wrap-around, the quotient and remainder edges
        Twin{u"Chain",
             u"function main() { $a = 7; $r = 10 - $a - 3; $q = -$a + 5; $n = !$a && 0; }",
             {u"r", u"q", u"n"}},
        Twin{u"Parentheses", u"function main() { $a = 3; $r = ($a * 2) + 1; $s = (($a)) << 31 >> 30; }", {u"r", u"s"}},
        Twin{u"Wrap", u"function main() { $r = 2147483647; $r += 1; $m = $r * $r; $n = -$r; }", {u"r", u"m", u"n"}},
        Twin{u"QuotientEdges",
             u"function main() { $d = -1; $r = (-2147483647 - 1) / $d; $m = 7 % $d; $s = 33; $t = 1 << $s; }",
             {u"r", u"m", u"t"}},
        Twin{u"DivisionByZero", u"function main() { $z = 0; $r = 1; $r = 7 / $z; }", {u"r"}},
        Twin{u"ModuloByZero", u"function main() { $z = 0; $r = 7 % ($z * 3); }", {u"r"}},
        Twin{u"Comparisons",
             u"function main() { $a = 1; $r = $a === 1; $s = $a !== 1; $t = $a <> 2; $u = $a >= 1 || 0; }",
             {u"r", u"s", u"t", u"u"}},
        // other kinds make the compiled forms give way
        Twin{u"Strings",
             u"function main() { $a = \"5\"; $r = $a + 2; $b = 2; $s = $b + \"5\"; $c = $a == 5; }",
             {u"r", u"s", u"c"}},
        Twin{u"Floats",
             u"function main() { $f = 1.5; $r = $f * 2; $g = 2; $s = $g * $f; $f += 1; }",
             {u"r", u"s", u"f"}},
        Twin{u"UndefinedOperand", u"function main() { $r = 1; $r = $r + $nothing; }", {u"r", u"nothing"}},
        Twin{u"UndefinedTarget", u"function main() { $u += 2; }", {u"u"}},
        Twin{u"KindChangesInALoop",
             u"function main() { $x = 1; $y = 0; for ($i = 0; $i < 4; $i++) { if ($i == 2) { $x = \"s\"; } "
             u"$y = $x + 1; $z += $i; } }",
             {u"x", u"y", u"z"}},
        // statement forms and the value a function is left with
        Twin{u"StepAndCompound",
             u"function main() { $x = 5; $x--; $s = \"7\"; $s++; $c = 3; $c += $c * 2; $c *= 1 + 1; $c -= -$c; }",
             {u"x", u"s", u"c"}},
        Twin{u"LeftoverValue",
             u"function f() { $x = 5; } function g() { $y = 1; $y += 2; } function h() { $y++; } "
             u"function main() { $a = f(); $b = g(); $c = h(); $d = k(); } function k() { $w[] = 1; $w[0] = 4; }",
             {u"a", u"b", u"c", u"d"}},
        Twin{u"Returns",
             u"function f() { if ($n < 2) { return $n; } return; } function main() { $n = 1; $a = f(); $n = 5; "
             u"$b = f(); return $a + 10; }",
             {u"a", u"b"}},
        // members: positions compiled, values walked
        Twin{u"Members",
             u"function main() { $a[] = 4; $a[] = 5; $i = 1; $r = $a[$i] * $a[$i - 1]; $a[$i + 1] = 7 + 1; "
             u"$a[0] = \"x\"; $s = $a[0] + 1; $t = $a[9] + 1; }",
             {u"a", u"r", u"s", u"t"}},
        Twin{u"MemberValueReshapesTheArray",
             u"function g() { $a = 5; return 9; } function h() { $a.resetArray(); return 3; } "
             u"function main() { $a[] = 0; $a[0] = g(); $b[] = 0; $b[] = 1; $j = 1; $b[$j] = h(); $a[1] = $j; }",
             {u"a", u"b"}},
        Twin{u"MemberValueFails", u"function main() { $a[] = 0; $a[0] = 1 / 0; }", {u"a"}},
        // calls: recursion with a stack, and the direct call paths
        Twin{u"FibWithAStack",
             u"function fib() { if ($n < 2) { return $n; } $n--; $stack[$sp] = fib(); $sp++; $n--; $b = fib(); "
             u"$n += 2; $sp--; return $stack[$sp] + $b; } function main() { $sp = 0; $stack = 0; $n = 15; "
             u"$r = fib(); }",
             {u"r", u"n", u"sp"}},
        Twin{u"FibThroughGlobals",
             u"function fib() { if ($n < 2) { $r = $n; return; } $stack[$sp] = $n; $sp++; $n = $n - 1; fib(); "
             u"$sp--; $tmp = $stack[$sp]; $stack[$sp] = $r; $sp++; $n = $tmp - 2; fib(); $sp--; "
             u"$r = $r + $stack[$sp]; } function main() { $sp = 0; $stack = 0; $n = 12; fib(); }",
             {u"r", u"sp"}},
        Twin{u"FibOnGlobalArrays",
             u"function fibs() { if ($n < 2) { return $n; } $sp++; $st[$sp] = $n; $n = $st[$sp] - 1; "
             u"$st2[$sp] = fibs(); $n = $st[$sp] - 2; $r = fibs() + $st2[$sp]; $sp--; return $r; } "
             u"function main() { $sp = 0; $st = 0; $st[0] = 0; $st2 = 0; $st2[0] = 0; $n = 12; $f = fibs(); }",
             {u"f", u"r", u"n", u"sp", u"st", u"st2"}},
        // members set from integer values that run no code, and from values that give way
        Twin{u"MemberIntegerValues",
             u"function k() { $w[] = 1; $w[0] = $w[0] + 3; } function main() { $a[] = 0; $n = 3; $a[0] = $n; "
             u"$a[1] = $n * 2; $s = \"x\"; $a[2] = $s; $a[0] = $a[0] + 1; $a[3] = $a[3]; $a[2] = $n; "
             u"$f = 1.5; $a[1] = $f; $a[5] = $n; $a[-1] = $n; $b = 4; $b[0] = $n; $c = k(); }",
             {u"a", u"b", u"c"}},
        Twin{
            u"MemberIntegerValueFails", u"function main() { $a[] = 0; $z = 0; $a[0] = 5 / $z; $x = 1; }", {u"a", u"x"}},
        Twin{u"MemberIntegerValueUndefined", u"function main() { $a[] = 0; $a[0] = $nothing; $x = 1; }", {u"a", u"x"}},
        // "$x = f() op expression;": the call's result and the operand
        Twin{u"CallThenOperand",
             u"function g() { return 4; } function s() { return \"ab\"; } function u() { $q = 1; } "
             u"function main() { $a[] = 2; $i = 0; $x = g() + $a[$i]; $y = s() + $a[$i]; $v = g() - 1 - 1; "
             u"$w = g() * $i; $t = u() + 1; $a[0] = \"z\"; $r = g() + $a[$i]; $e = g() == 4; }",
             {u"x", u"y", u"v", u"w", u"t", u"r", u"e"}},
        Twin{u"CallThenOperandFails",
             u"function g() { return 4; } function main() { $z = 0; $x = 1; $x = g() / $z; $y = 2; }",
             {u"x", u"y"}},
        Twin{u"CallThatFailsThenOperand",
             u"function bad() { $q = 1 / 0; } function main() { $x = 1; $x = bad() + 1; $y = 2; }",
             {u"x", u"y"}},
        Twin{u"CallThenUndefinedOperand",
             u"function g() { return 4; } function main() { $x = 1; $x = g() + $nothing; }",
             {u"x"}},
        // "$x = "text";" into targets of every kind, and the value it leaves
        Twin{u"TextAssignments",
             u"function f() { $d = \"v\"; } function main() { $a = \"x\"; $a = \"y\"; $b = 5; $b = \"t\"; "
             u"$c[] = 1; $c = \"u\"; $e = \"\"; $r = f(); $g = $h = \"w\"; }",
             {u"a", u"b", u"c", u"e", u"r", u"d", u"g", u"h"}},
        // strlen of a join: two strings without the join, other kinds walked
        Twin{u"LengthOfAJoin",
             u"function main() { $a = \"ab\"; $b = \"cde\"; $n = strlen($a + $b); $i = 5; $m = strlen($a + $i); "
             u"$k = strlen($i + $a); $j = strlen($a + $a); $e = \"\"; $l = strlen($e + $e); }",
             {u"n", u"m", u"k", u"j", u"l"}},
        Twin{u"LengthOfAJoinWithAnUndefinedVariable",
             u"function main() { $a = \"ab\"; $n = strlen($a + $nothing); $x = 1; }",
             {u"n", u"x"}},
        // string joins: literals and string variables joined, other kinds walked
        Twin{u"Joins",
             u"function main() { $n = \"world\"; $g = \"Hello, \" + $n + \"!\"; $h = $n + \"\" + $n + \"b\"; "
             u"$s = \"x\"; $s = \"a\" + $s + \"b\"; $k = \"x\" + \"y\"; $e = \"\"; $f = $e + $e + \"\"; }",
             {u"g", u"h", u"s", u"k", u"f"}},
        Twin{u"JoinsOfOtherKinds",
             u"function main() { $i = 5; $a = \"n=\" + $i + \"!\"; $d = 1.5; $b = \"d\" + $d + \"\"; "
             u"$c = $i + \"7\"; $x[] = 1; $y = \"x\" + $x + \"!\"; }",
             {u"a", u"b", u"c", u"y"}},
        Twin{u"JoinOfAnUndefinedVariable", u"function main() { $g = \"a\" + $nothing + \"!\"; }", {u"g", u"nothing"}},
        Twin{u"JoinKindChangesInALoop",
             u"function main() { $n = \"s\"; for ($i = 0; $i < 4; $i++) { if ($i == 2) { $n = $i; } "
             u"$g = \"<\" + $n + \">\"; $t += strlen($g); } }",
             {u"g", u"t", u"n"}},
        Twin{u"JoinOfACall",
             u"function mk() { $n = 3; return \"m\"; } function main() { $n = \"a\"; $g = \"<\" + mk() + $n + \">\"; }",
             {u"g", u"n"}},
        // assignments whose value starts with a call: the call walked
        Twin{u"ValueOfACall",
             u"function s() { return \"ab\"; } function z() { return 0; } function main() { $a = 7; $a += "
             u"strlen(\"xyz\"); "
             u"$b = \"x\"; $b += s(); $c = 6; $c *= s(); $d = s(); $e = strlen($d) + 1; $f = 12; $f >>= z() + 2; "
             u"$g = 5; $g -= s(); $h = z(); }",
             {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"}},
        Twin{u"CallDividesByZero",
             u"function z() { return 0; } function main() { $a = 7; $a /= z(); $b = 1; }",
             {u"a", u"b"}},
        Twin{u"CallOnAnUndefinedTarget", u"function z() { return 1; } function main() { $u += z(); }", {u"u"}},
        Twin{u"CallRemovesTheTarget",
             u"function k() { unset($x); return 4; } function main() { $x = 1; $x += k(); $y = 2; $y = k() + $x; }",
             {u"x", u"y"}},
        Twin{u"CallThatFails", u"function main() { $x = 1; $x = nothing(); $x += 2; }", {u"x"}},
        // "$x = f();" and "$a[...] = f();" run in the statement list: values of
        // every kind into targets of every kind, callees that fail
        Twin{u"CallResultsIntoTargets",
             u"function i() { return 4; } function s() { return \"t\"; } function u() { $q = 1; } "
             u"function main() { $a = \"x\"; $a = i(); $b[] = 1; $b = i(); $c = 2; $c = s(); $d = 3; $d = u(); "
             u"$e = 1.5; $e = i(); $m[] = \"x\"; $m[] = 2; $m[0] = i(); $m[1] = s(); $m[2] = i(); $m[1] = u(); "
             u"$j = 1; $m[$j + 1] = s(); }",
             {u"a", u"b", u"c", u"d", u"e", u"m"}},
        Twin{u"MemberCallsThatGiveWay",
             u"function i() { return 4; } function main() { $m[] = 0; $m[5] = i(); $m[-1] = i(); $k = \"a\"; "
             u"$m[$k] = i(); $n = 7; $n[0] = i(); $z[0] = i(); $w = \"s\"; $w[0] = i(); }",
             {u"m", u"n", u"z", u"w"}},
        Twin{u"CallResultsThatFail",
             u"function bad() { $q = 1 / 0; } function main() { $m[] = 0; $x = 1; $x = bad(); $m[0] = 3; }",
             {u"x", u"m"}},
        Twin{u"MemberCallThatFails", u"function main() { $m[] = 0; $m[0] = nothing(); $x = 2; }", {u"m", u"x"}},
        Twin{u"UndefinedCallee", u"function main() { $x = 1; nothing(); $x = 2; }", {u"x"}},
        // blocks run through their statement lists: statements that give way
        // midway, "if" with and without "else", calls as statements and values
        Twin{u"BlockGivesWayMidway",
             u"function f() { $k = 1; if ($c < 2) { $k = 2; } $k++; $c; $k += 3; } function main() { $c = 1; f(); "
             u"$x = $k; $c = \"x\"; f(); $y = $k; $c = 5; f(); if ($c) { $k = 9; } else { $k = 8; } "
             u"if ($c > 9) { $k = 7; } elseif ($c > 1) { $k = 6; } }",
             {u"k", u"x", u"y"}},
        Twin{u"ReturnsFromNestedBlocks",
             u"function f() { if ($a > 0) { if ($a > 5) { return 1; } $a--; if ($a == 2) { return; } } return 0; } "
             u"function main() { $a = 9; $r = f(); $a = 3; $s = f(); $a = 1; $t = f(); $a = \"z\"; $u = f(); }",
             {u"r", u"s", u"t", u"u", u"a"}},
        Twin{u"CallStatementsAndValues",
             u"function g() { $n++; return 5; } function main() { $n = 0; g(); g(); $x = g(); $y[0] = g(); "
             u"$y[1] = g(); $z = 1; $z += g(); $w = g() + 1; nothing(); $n = 99; }",
             {u"n", u"x", u"y", u"z", u"w"}},
        Twin{u"TwoDefinitionsOfAName",
             u"function f() { $a++; } function f() { $a += 10; return $a; } function main() { $a = 0; f(); "
             u"$b = f(); }",
             {u"a", u"b"}},
        Twin{u"ErrorInsideAnIfBlock",
             u"function main() { $a = 1; if ($a) { $b = 1 / ($a - 1); } $c = 2; }",
             {u"b", u"c"}},
        Twin{u"TextAppends",
             u"function main() { $s = \"a\"; for ($i = 0; $i < 3; $i++) { $s += \"bc\"; } $n = 5; $n += \"7\"; "
             u"$f = 1.5; $f += \"x\"; $a[] = 1; $a += \"y\"; $e = \"\"; $e += \"\"; $u += \"z\"; }",
             {u"s", u"n", u"f", u"a", u"e", u"u"}},
        Twin{u"DeepParentheses",
             u"function main() { $a = 1; $r = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
             u"$a)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))) + 1; }",
             {u"r"}}));

// Statements in a block run directly still take their nesting levels: nested
// "if" blocks and calls end at the same limit, with the same error, either way.
TEST(CompiledFormsGuards, NestedStatementsReachTheSameLimit)
{
    for (const int limit : {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 100}) {
        RunOutcome walked, compiled;
        for (const bool on : {false, true}) {
            auto in = interpreterFor(
                u"function down() { if ($n > 0) { $n--; if (1) { $d = down(); $m[0] = down(); } } return $n; } "
                u"function main() { $n = 3; if ($n) { if (1) { $r = down(); } } }");
            in->setCompiledForms(on);
            in->setDepthLimit(limit);
            (on ? compiled : walked) = runFunction(*in, u"main");
        }
        EXPECT_EQ(compiled.error, walked.error) << limit;
        EXPECT_EQ(utf8(compiled.errorText), utf8(walked.errorText)) << limit;
        if (limit == 3) {
            EXPECT_EQ(walked.error, ScriptError::NestingTooDeep);
        }
        if (limit == 100) {
            EXPECT_EQ(walked.error, 0) << utf8(walked.errorText);
        }
    }
}

// Calls and loop iterations count the same steps either way: every step
// limit ends the recursion at the same point with the same error.
TEST(CompiledFormsGuards, StepLimitEndsAtTheSameStep)
{
    const char16_t *program =
        u"function fib() { if ($n < 2) { return $n; } $n--; $stack[$sp] = fib(); $sp++; $n--; $b = fib(); "
        u"$n += 2; $sp--; return $stack[$sp] + $b; } function main() { $sp = 0; $stack = 0; $n = 6; $r = fib(); "
        u"for ($i = 0; $i < 3; $i++) { fib(); } }";
    for (const int64_t limit : {1, 2, 3, 7, 8, 20, 25, 40, 1000}) {
        RunOutcome walked, compiled;
        int64_t steps[2] = {};
        std::string r[2];
        for (const bool on : {false, true}) {
            auto in = interpreterFor(program);
            in->setCompiledForms(on);
            in->setStepLimit(limit);
            (on ? compiled : walked) = runFunction(*in, u"main");
            steps[on] = in->stepsTaken();
            r[on] = var(*in, u"n");
        }
        EXPECT_EQ(compiled.error, walked.error) << limit;
        EXPECT_EQ(utf8(compiled.errorText), utf8(walked.errorText)) << limit;
        EXPECT_EQ(steps[1], steps[0]) << limit;
        EXPECT_EQ(r[1], r[0]) << limit;
        if (limit == 7) {
            EXPECT_EQ(walked.error, ScriptError::StepLimitReached);
        }
        if (limit == 1000) {
            EXPECT_EQ(walked.error, 0) << utf8(walked.errorText);
        }
    }
}

// Text appended in a loop reaches the memory limit at the same step either way.
TEST(CompiledFormsGuards, AppendsReachTheMemoryLimitAtTheSameStep)
{
    int64_t steps[2] = {};
    RunOutcome out[2];
    for (const bool on : {false, true}) {
        auto in = interpreterFor(u"function main() { $s = \"\"; while (1) { $s += \"0123456789abcdef\"; } }");
        in->setCompiledForms(on);
        in->setMemoryLimit(int64_t(1) << 18);
        out[on] = runFunction(*in, u"main");
        steps[on] = in->stepsTaken();
    }
    EXPECT_EQ(out[0].error, ScriptError::MemoryLimitReached) << utf8(out[0].errorText);
    EXPECT_EQ(out[1].error, out[0].error);
    EXPECT_EQ(utf8(out[1].errorText), utf8(out[0].errorText));
    EXPECT_EQ(steps[1], steps[0]);
}

// The nesting limit ends deep expressions the same way with compiled forms.
TEST(CompiledFormsGuards, NestingLimitStillApplies)
{
    for (const bool compiled : {false, true}) {
        auto in = interpreterFor(u"function main() { $a = 1; $r = ((($a + 1) * 2) - 3) + (($a)); }");
        in->setCompiledForms(compiled);
        in->setDepthLimit(3);
        const RunOutcome run = runFunction(*in, u"main");
        EXPECT_EQ(run.error, ScriptError::NestingTooDeep) << compiled;
    }
}

// A string join built in one buffer charges the memory limit for what it
// holds: a run that grows a text by joins ends with the same error as the
// walked operators (whose nested copies hold more, so the walk may stop a
// step sooner), never later than the text's growth allows.
TEST(CompiledFormsGuards, JoinsReachTheMemoryLimit)
{
    struct Run {
        int32_t error;
        std::u16string errorText;
        int64_t steps;
        size_t length;
    };
    constexpr int64_t Limit = int64_t(1) << 20;
    auto run = [](bool compiled) {
        auto in = interpreterFor(u"function main() { $s = \"x\"; $m = \"0123456789\"; "
                                 u"while (1) { $s = \"ab\" + $s + $m + $s + \"c\"; $u = $m + \"!\"; } }");
        in->setCompiledForms(compiled);
        in->setMemoryLimit(Limit);
        const RunOutcome out = runFunction(*in, u"main");
        return Run{out.error, out.errorText, in->stepsTaken(), var(*in, u"s").size()};
    };
    const Run walked = run(false);
    const Run compiled = run(true);
    EXPECT_EQ(walked.error, ScriptError::MemoryLimitReached) << utf8(walked.errorText);
    EXPECT_EQ(compiled.error, walked.error);
    EXPECT_EQ(utf8(compiled.errorText), utf8(walked.errorText));
    // The text doubles each step: one more step is all the smaller charge can allow.
    EXPECT_GE(compiled.steps, walked.steps);
    EXPECT_LE(compiled.steps, walked.steps + 1);
    EXPECT_LE(int64_t(compiled.length) * 2, Limit);
}

} // namespace
