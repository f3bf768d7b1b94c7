// Statements, expressions and variable expressions, as tables of small
// function bodies and the values or errors they leave.
#include <gtest/gtest.h>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

// One row of the value table. The body is wrapped into main by runBody, the named variable is read
// from the interpreter after the run, and its show() form must equal the expected text.
struct ValueCase {
    const char16_t *body;
    // The name is written without the dollar sign, since var() looks it up directly in the
    // interpreter's variables.
    const char16_t *variable;
    // The prefix tells the kind as well as the value: "i:2" and "f:2" are different results. A
    // variable that does not exist reads as "missing", while one that exists without a value reads
    // as "u".
    const char *expected;
};

// GoogleTest finds this overload through the argument's type and prints the script body for a
// failing row. Without it the row would show up as raw bytes.
void PrintTo(const ValueCase &c, std::ostream *os) { *os << utf8(c.body); }

class Values : public ::testing::TestWithParam<ValueCase> {};

// Every row gets a new interpreter from runBody, so no variable left by one row can change the
// result of another.
TEST_P(Values, LeaveTheExpectedValue)
{
    // Borrowed, not owned: runBody keeps the interpreter alive until its next call on this thread.
    InterpreterW *in = nullptr;
    const RunOutcome run = runBody(GetParam().body, &in);
    // An assertion rather than an expectation, because after a failed run the variable's value
    // would say little about the rule under test.
    ASSERT_EQ(run.error, 0) << utf8(run.errorText);
    EXPECT_EQ(var(*in, GetParam().variable), GetParam().expected);
}

// To trace a row, take everything right of an operator as its right operand. 10 - 4 - 3 is 10 - (4
// - 3) = 9, !5 - 5 is !(5 - 5) = 1, and 6 & 3 | 8 is 6 & 11 = 2. An integer on the left truncates
// a float on the right, so 2 * 1.5 is 2 * 1 = 2, while 1.5 * 2 stays a float. A text on the left
// compares as text, so "9" < 10 is false. $n++ yields the new value, and a for loop with an empty
// condition does not run its body.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Values,
    ::testing::Values(
        // no precedence: an operator takes the rest of the expression
        ValueCase{u"$r = 10 - 4 - 3;", u"r", "i:9"}, ValueCase{u"$r = 2 * 3 + 4;", u"r", "i:14"},
        ValueCase{u"$r = (2 * 3) + 4;", u"r", "i:10"}, ValueCase{u"$r = !5 - 5;", u"r", "i:1"},
        ValueCase{u"$a = 1; $b = 0; $r = !$a && $b;", u"r", "i:1"},
        // addition follows the left value's kind
        ValueCase{u"$r = \"5\" + 2;", u"r", "s:52"}, ValueCase{u"$r = 2 + \"5\";", u"r", "s:25"},
        ValueCase{u"$r = 2 + 2.7;", u"r", "i:4"}, ValueCase{u"$r = 1.5 * 2;", u"r", "f:3"},
        ValueCase{u"$r = 2 * 1.5;", u"r", "i:2"}, ValueCase{u"$r = 7 / 2;", u"r", "i:3"},
        ValueCase{u"$r = 7.0 / 2;", u"r", "f:3.5"}, ValueCase{u"$r = 5 % 3;", u"r", "i:2"},
        ValueCase{u"$r = 1 << 33;", u"r", "i:2"}, ValueCase{u"$r = (-8) >> 1;", u"r", "i:-4"},
        ValueCase{u"$r = 6 & 3 | 8;", u"r", "i:2"}, ValueCase{u"$r = 6 ^ 3;", u"r", "i:5"},
        // wrap-around without overflow
        ValueCase{u"$r = (-2147483647 - 2);", u"r", "i:2147483647"},
        ValueCase{u"$r = -(-2147483647 - 1);", u"r", "i:-2147483648"},
        ValueCase{u"$r = 2147483647 + 1;", u"r", "i:-2147483648"},
        // comparisons
        ValueCase{u"$r = \"abc\" == \"ABC\";", u"r", "i:1"},
        ValueCase{u"$s = \"Yes\"; $r = ($s == \"yes\");", u"r", "i:1"},
        ValueCase{u"$s = \"Yes\"; $r = ($s != \"YES\");", u"r", "i:0"}, ValueCase{u"$r = (3 != \"3\");", u"r", "i:0"},
        ValueCase{u"$r = 1 === \"1\";", u"r", "i:0"}, ValueCase{u"$r = 1 === 1;", u"r", "i:1"},
        ValueCase{u"$r = 1 !== \"1\";", u"r", "i:1"}, ValueCase{u"$r = 3 > 2;", u"r", "i:1"},
        ValueCase{u"$r = \"b\" < \"a\";", u"r", "i:0"}, ValueCase{u"$r = 0 || 2;", u"r", "i:1"},
        ValueCase{u"$r = isDestructiveFunctionsEnabled;", u"r", "i:0"},
        // a marker before a constant is dropped: $t, #t and $f are 1, 1 and 0
        ValueCase{u"$r = $t + #t + $f + #false + $TRUE;", u"r", "i:3"}, ValueCase{u"$r = $f;", u"r", "i:0"},
        // a float appended to a text is written with six decimals
        ValueCase{u"$r = \"a\" + 1.5;", u"r", "s:a1.500000"},
        ValueCase{u"$r = \"a\"; $r += 0.25;", u"r", "s:a0.250000"},
        // modifiers that leave the value undefined end a statement
        ValueCase{u"$x = 5; $x.reset(); $r = isSet($x);", u"r", "i:0"},
        ValueCase{u"$x = 5; $x.unset(); $r = isDefined(\"x\");", u"r", "i:1"},
        ValueCase{u"$a[0] = 1; $a[0].reset(); $r = $a.arrayLength();", u"r", "i:1"},
        // both operands of && and || run
        ValueCase{u"$a = 0; $r = $a && inc(); $r = $a && inc();", u"calls", "i:2"},
        // statements
        ValueCase{u"if (\"0.9\") $r = 1; else $r = 2;", u"r", "i:2"},
        ValueCase{u"if (0.9) { $r = 1; } else { $r = 2; }", u"r", "i:2"},
        ValueCase{u"if (1.2) { $r = 1; } else { $r = 2; }", u"r", "i:1"},
        ValueCase{u"$arr[] = 1; if ($arr) { $r = 1; } else { $r = 2; }", u"r", "i:2"},
        ValueCase{u"if (\"12abc\") $r = 1; else $r = 2;", u"r", "i:1"},
        ValueCase{u"$r = 0; if (1) { $r = 1; } elseif ($never) { $r = 2; } elseif (inc()) { } else { $r = 3; }", u"r",
                  "i:1"},
        ValueCase{u"$r = 0; if (0) { $r = 1; } elseif (0) { $r = 2; } elseif (1) { $r = 3; } else { $r = 4; }", u"r",
                  "i:3"},
        ValueCase{u"$r = 0; if (0) { $r = 1; } elseif (0) { $r = 2; } else { $r = 4; }", u"r", "i:4"},
        ValueCase{u"$r = 0; while (0) { $r = 1; }", u"r", "i:0"},
        ValueCase{u"$r = 0; do { $r = $r + 1; } while (0);", u"r", "i:1"},
        ValueCase{u"$r = 0; do $r++; while ($r < 4);", u"r", "i:4"},
        // counting loops of integer forms, and the same loops when a variable holds something else
        ValueCase{u"$s = 0; $n = 0; $m = 0; for ($i = 0; $i < 5; $i++) { $s += $i; $n++; $m -= 2; } $r = $s + $n + $m;",
                  u"r", "i:5"},
        ValueCase{u"$s = 0; $n = 0; for ($i = 0; $i < 5; $i++) { $s += $i; $n++; } $r = $i * 100 + $s;", u"r", "i:550"},
        ValueCase{u"$n = 4; $r = 0; for ($i = 0; $i < $n; $i++) { $r += $n; $r *= 1; }", u"r", "i:16"},
        ValueCase{u"$r = 0; for ($i = 5; $i > 0; $i--) $r += 2;", u"r", "i:10"},
        ValueCase{u"$r = 2147483647; for ($i = 0; $i < 2; $i++) { $r += 1; }", u"r", "i:-2147483647"},
        ValueCase{u"$r = 7; for ($i = 5; $i < 3; $i++) { $r += 1; }", u"r", "i:7"},
        ValueCase{u"$r = 0; for ($i = 0; $i <= 9; $i += 3) { $r++; }", u"r", "i:4"},
        ValueCase{u"$r = \"1\"; for ($i = 0; $i < 3; $i++) { $r += $i; }", u"r", "s:1012"},
        ValueCase{u"$r = 0.5; for ($i = 0; $i < 3; $i++) { $r += $i; }", u"r", "f:3.5"},
        ValueCase{u"$r = 0; $n = \"3\"; for ($i = 0; $i < $n; $i++) { $r++; }", u"r", "i:3"},
        ValueCase{u"for ($i = 0; $i < 3; $i++) $n++;", u"n", "i:3"},
        ValueCase{u"for ($i = 0; $i < 3; $i++) $n++;", u"i", "i:3"},
        ValueCase{u"$i = 9; for (; ; $i++) { $r = 1; }", u"r", "missing"},
        ValueCase{u"$i = 0; while ($i < 5) { $i++; if ($i == 3) { return; } } ", u"i", "i:3"},
        // variables
        ValueCase{u"$s = \"x\"; $s.key = 5;", u"s", "a:[i:5]"},
        ValueCase{u"$a[] = 1; $a[] = 2; $a[] = 3;", u"a", "a:[i:1,i:2,i:3]"},
        ValueCase{u"$a[] = 1; $a[5] = 6;", u"a", "a:[i:1,-,-,-,-,i:6]"},
        ValueCase{u"$m[\"k\"] = 1; $m.k2 = 2; $r = $m[\"k2\"] + $m[0];", u"r", "i:3"},
        ValueCase{u"$m.k.j = 1; $m[\"k\"][\"j\"] += 4;", u"m", "a:[a:[i:5]]"},
        ValueCase{u"$(\"dyn\" + \"x\") = 4;", u"dynx", "i:4"}, ValueCase{u"$v = \"7\"; $v++;", u"v", "i:8"},
        ValueCase{u"$v--;", u"v", "i:-1"}, ValueCase{u"$s = \"ab\"; $s += \"cd\";", u"s", "s:abcd"},
        ValueCase{u"$n = 10; $n -= 3; $n *= 2; $n /= 7; $n %= 3; $n <<= 4; $n >>= 1; $n |= 1; $n &= 7; $n ^= 2;", u"n",
                  "i:3"},
        ValueCase{u"$a[0] = 1; $a[0] = $a = 5;", u"a", "a:[i:5]"},
        // short integer forms and the kinds that take the general way
        ValueCase{u"$i = 2147483647; $i++;", u"i", "i:-2147483648"},
        ValueCase{u"$i = 2147483647; $i += 1;", u"i", "i:-2147483648"},
        ValueCase{u"$a = 65536; $r = $a * 65536;", u"r", "i:0"}, ValueCase{u"$a = 3; $a += $a;", u"a", "i:6"},
        ValueCase{u"$n = 3; $r = $n++;", u"r", "i:4"}, ValueCase{u"$a = 5; $b = 7; $r = $a >= $b;", u"r", "i:0"},
        ValueCase{u"$s = \"9\"; $r = $s < 10;", u"r", "i:0"}, ValueCase{u"$x = 1.5; $r = $x + 1;", u"r", "f:2.5"},
        ValueCase{u"$s = \"ab\"; $s += 3;", u"s", "s:ab3"}, ValueCase{u"$a = 4; $x = 0.5; $a -= $x;", u"a", "i:4"},
        ValueCase{u"$a = 1; $b = 2; $r = $a + $b; unDefine($b); $b = 10; $r = $a + $b;", u"r", "i:11"},
        ValueCase{u"$a[] = 5; $i = 0; $r = $a[$i];", u"r", "i:5"},
        ValueCase{u"$a[] = \"x\"; $i = 0; $r = $a[$i];", u"r", "s:x"},
        ValueCase{u"$a[] = 1; $v = \"s\"; $i = 1; $a[$i] = $v; $a[] = $i; $i = 0; $a[$i] = $i;", u"a",
                  "a:[i:0,s:s,i:1]"},
        ValueCase{u"$a[] = 1; $i = 3; $v = 2; $a[$i] = $v;", u"a", "a:[i:1,-,-,i:2]"},
        ValueCase{u"$a = 5; $v = 2; $a[] = $v;", u"a", "a:[i:2]"},
        ValueCase{u"$a[] = 1; $i = 0; $v = 4; $r = $a[$i] = $v;", u"r", "i:4"},
        ValueCase{u"$n = 1; if ($n < 2) { $r = 1; } else { $r = 2; }", u"r", "i:1"},
        ValueCase{u"$s = \"9\"; if ($s < 10) { $r = 1; } else { $r = 2; }", u"r", "i:2"},
        ValueCase{u"$a[0][0] = 1; $a[0][$a = \"gone\"] = 2;", u"a", "a:[a:[i:2]]"},
        // function values and eval
        ValueCase{u"$fn = function() { $count++; return $count * 10; }; $r = $fn(); $r = $fn();", u"r", "i:20"},
        ValueCase{u"$fn = function() { return 1; }; $x = $fn(); $after = 2;", u"after", "i:2"},
        ValueCase{u"$o.run = function() { return 3; }; $r = $o.run();", u"r", "i:3"},
        ValueCase{u"eval(\"$e = 5;\"); $r = $e;", u"r", "i:5"}, ValueCase{u"$r = eval(\"return 6;\");", u"r", "i:6"}));

// One row of the error table. The number is what the run must record. Two rows for a zero divisor
// give it as a plain number, the others through a ScriptError name.
struct ErrorCase {
    const char16_t *body;
    int32_t number;
    // With null only the number is checked, for rows whose wording is not part of what they test.
    const char16_t *excerpt; // a part of the error text, or null
};

void PrintTo(const ErrorCase &c, std::ostream *os) { *os << utf8(c.body); }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// The interpreter is not kept here, because the number and text in RunOutcome are copies that need
// nothing from it.
TEST_P(Errors, RecordTheirNumber)
{
    const RunOutcome run = runBody(GetParam().body);
    // An expectation, so that a wrong number still lets the text be compared and both differences
    // show in one run.
    EXPECT_EQ(run.error, GetParam().number) << utf8(run.errorText);
    if (GetParam().excerpt) {
        // A substring search that respects case, so a row can quote just the telling part of a
        // longer message.
        EXPECT_NE(run.errorText.find(GetParam().excerpt), std::u16string::npos) << utf8(run.errorText);
    }
}

// The same mistake has different numbers depending on where it is met. An undefined variable gives
// UndefinedVariableFast when it is the whole right side, UndefinedVariable as the left operand of
// a sum, and UndefinedVariableCompound as the target of +=. A failure inside eval records the eval
// number, and the inner number, such as 98012904, goes into the text. The last row puts "%s%n%x"
// into a token to pin that a script's text reaches the message as data and is not taken as a
// format.
INSTANTIATE_TEST_SUITE_P(
    Expressions, Errors,
    ::testing::Values(
        ErrorCase{u"$x = 7 / 0;", 2012051803, u"division by 0"}, ErrorCase{u"$x = 7 % 0;", 2018062101, u"modulo by 0"},
        ErrorCase{u"$n = 7; $n /= 0;", 2012051803, nullptr},
        ErrorCase{u"else { }", ScriptError::BadToken, u"bad token 'else'"},
        ErrorCase{u"bareword;", ScriptError::BadToken, u"bad token 'bareword'"},
        ErrorCase{u"{ ] }", ScriptError::BadToken, u"bad token ']'"},
        ErrorCase{u"while (1) ];", ScriptError::BadToken, u"bad token ']'"},
        ErrorCase{u"$r = $nope;", ScriptError::UndefinedVariableFast, u"undefined variable '$nope'"},
        ErrorCase{u"$r = $nope + 1;", ScriptError::UndefinedVariable, u"undefined variable '$nope'"},
        ErrorCase{u"$a[] = 1; $r = $a[4] + 1;", ScriptError::UndefinedVariable, u"'$a[4]'"},
        ErrorCase{u"$u += 1;", ScriptError::UndefinedVariableCompound, nullptr},
        ErrorCase{u"$n = 1; $n -= $u;", ScriptError::UndefinedVariableFast, u"'$u'"},
        ErrorCase{u"$n = 1; $r = $n < $u;", ScriptError::UndefinedVariableFast, u"'$u'"},
        ErrorCase{u"$a[] = 1; $i = 3; $r = $a[$i];", ScriptError::UndefinedVariable, nullptr},
        ErrorCase{u"$a[-1] = 1;", ScriptError::BadIndexValue, u"bad array index -1; must be"},
        ErrorCase{u"$a[2000000000] = 1;", ScriptError::BadIndexValue, nullptr},
        ErrorCase{u"$a[1.5] = 1;", ScriptError::BadIndexKind, nullptr},
        ErrorCase{u"$a[1 = 1;", ScriptError::EndBracketExpected, u" for array index"},
        ErrorCase{u"$fl = 1.5; $fl++;", ScriptError::IncrementBadKind, nullptr},
        ErrorCase{u"$n = 5; $n();", ScriptError::CallOfNonFunction, nullptr},
        ErrorCase{u"$r = CurrentTarget();", ScriptError::CallOfNonFunction, nullptr},
        ErrorCase{u"$o[0] = 1; $o.nothing();", ScriptError::UnknownDotFunction, u"'nothing()'"},
        ErrorCase{u"missing();", ScriptError::UndefinedFunction, u"call to undefined function 'missing()'"},
        ErrorCase{u"eval(\"$e = 'x\"); $after = 1;", ScriptError::EvalLoadError,
                  u"eval() tokenize/syntax error: 98012904: missing closing quotation mark"},
        ErrorCase{u"eval(\"$q = $nothing;\");", ScriptError::EvalRunError, u"eval() execute error: 2013101801"},
        ErrorCase{u"do { $r = 1; } until (1);", ScriptError::WhileExpected,
                  u"found token 'until' where while expected in do/while loop"},
        ErrorCase{u"for { }", ScriptError::LeftParExpected, u" for for loop"},
        ErrorCase{u"for ($i = 0; $i < 1) { }", ScriptError::SemicolonExpected, nullptr},
        ErrorCase{u"$x = (1 + 2 3);", ScriptError::RightParExpected, u" for expression"},
        ErrorCase{u"do { } \"%s%n%x\";", ScriptError::WhileExpected, u"found token '%s%n%x' where while"}));

// Runs one interpreter twice with a changed host in between, which shows that the target is asked
// for on each run and not remembered from the first.
TEST(Expressions, CurrentTargetReadsTheHost)
{
    // Declared before the interpreter, which holds a pointer to it. Locals are destroyed in
    // reverse order, so the host outlives its user.
    FakeHost host;
    auto in = interpreterFor(u"function main() { $a = CurrentTarget; $b = CurrentTargetWithRedirect; }", &host);
    runFunction(*in, u"main");
    // The host answered false, and the assignment still created the variable, without a value.
    // That is why this is "u" and not "missing".
    EXPECT_EQ(var(*in, u"a"), "u");
    host.hasTarget = true;
    host.target = u"http://127.0.0.1/x";
    runFunction(*in, u"main");
    EXPECT_EQ(var(*in, u"a"), "s:http://127.0.0.1/x");
    // The suffix comes from FakeHost, which adds it when asked with withRedirect. It proves that
    // the second name passes that argument as true.
    EXPECT_EQ(var(*in, u"b"), "s:http://127.0.0.1/x/redirected");
}

// Reading position 3 of a one-member array fails, yet it leaves a trace: the array grows to length
// 4, and the position that was read now holds an undefined member.
TEST(Expressions, ReadingAMissingMemberCreatesItUndefined)
{
    InterpreterW *in = nullptr;
    const RunOutcome run = runBody(u"$a[] = 1; $r = $a[3];", &in);
    EXPECT_EQ(run.error, ScriptError::UndefinedVariable);
    // Positions 1 and 2 show "-", as no member is stored there. Position 3 shows "u", a stored
    // member without a value.
    EXPECT_EQ(var(*in, u"a"), "a:[i:1,-,-,u]");
}

// The text starts with ten characters and doubles each round. At two bytes a character, 20 * 2^19
// = 10,485,760 bytes, so the nineteenth doubling at the latest asks for more than the gate's 8
// MiB.
TEST(Expressions, RunningOutOfMemoryIsARecordedError)
{
    auto in = interpreterFor(u"function main() { $s = \"0123456789\"; while (1) { $s += $s; } }");
    // Set after the program is tokenized, so the gate bears on the run alone. Its 8 MiB lie well
    // below the default script memory limit, so the refused allocation comes first and the error
    // is OutOfMemory, not MemoryLimitReached.
    KyStuff::setAllocationGate([](size_t bytes) { return bytes < 8 * 1024 * 1024; });
    const RunOutcome run = runFunction(*in, u"main");
    // Taken away before the check. The gate belongs to the string library and not to this
    // interpreter, so leaving it in place would reach the tests that follow.
    KyStuff::setAllocationGate(nullptr);
    EXPECT_EQ(run.error, ScriptError::OutOfMemory) << utf8(run.errorText);
}

} // namespace
