// The built-ins and dot-functions: one table of values per family, one table
// of argument errors across them, and the formats, patterns and nested
// values that must end as a clean error rather than a fault.
#include <gtest/gtest.h>

#include "qv_locale.h"
#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

// One script and the value it must leave in a variable. The expected text starts with the kind of
// value: "i:" for an integer, "s:" for a string, "a:[...]" for an array with its members in order,
// and a bare "u" for a member without a value.
struct ValueCase {
    std::u16string body;
    const char16_t *variable;
    std::string expected;
};

// GoogleTest finds this overload through the namespace of ValueCase and prints the script itself
// when a case fails, so it has to stay in the same namespace as the type.
void PrintTo(const ValueCase &c, std::ostream *os) { *os << utf8(c.body); }

class BuiltInValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(BuiltInValues, LeaveTheExpectedValue)
{
    InterpreterW *in = nullptr;
    const RunOutcome out = runBody(GetParam().body, &in);
    // The error is checked with ASSERT because a script that broke off may not have reached the
    // assignment, and comparing the variable would then only hide the real message.
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    EXPECT_EQ(var(*in, GetParam().variable), GetParam().expected);
}

// hasValue answers the matching argument's position from 1 and stops there, so undefinedCall()
// after the match is never run. It compares kinds too: the string "7" does not match the integer
// 7. trim() and toUpper() change the variable itself, as $w shows. unset leaves the name defined
// while unDefine removes it, and isSet on a missing array must not create it. isEmpty2 accepts
// blanks as empty; isEmpty does not.
INSTANTIATE_TEST_SUITE_P(
    DotFunctionsAndVariables, BuiltInValues,
    ::testing::Values(
        ValueCase{u"$a[] = 1; $a[] = 2; $r = $a.arrayLength();", u"r", "i:2"},
        ValueCase{u"$a = 5; $r = $a.lastIndex();", u"r", "i:-1"},
        ValueCase{u"$s = \"abc\"; $r = $s.stringLength();", u"r", "i:3"},
        ValueCase{u"$s = \"  word  \"; $r = $s.trim().toUpper().isEmpty(); $w = $s;", u"w", "s:WORD"},
        ValueCase{u"$s = \"  word  \"; $r = $s.trim().toUpper().isEmpty();", u"r", "i:0"},
        ValueCase{u"$s = \" \\t\"; $r = $s.isEmpty2();", u"r", "i:1"},
        ValueCase{u"$s = \" \"; $r = $s.isEmpty();", u"r", "i:0"}, ValueCase{u"$a = 0; $r = $a.isZero();", u"r", "i:1"},
        ValueCase{u"$a = \"00\"; $r = $a.isZero();", u"r", "i:1"},
        ValueCase{u"$a[] = \"x\"; $a[] = \"y\"; $r = $a.hasValue(\"q\", \"y\", undefinedCall());", u"r", "i:2"},
        ValueCase{u"$a[] = \"Y\"; $r = $a.hasValue(\"y\");", u"r", "i:0"},
        ValueCase{u"$a[] = \"Y\"; $r = $a.hasValueNoCase(\"y\");", u"r", "i:1"},
        ValueCase{u"$s = \"y\"; $r = $s.hasValue(\"y\");", u"r", "i:0"},
        ValueCase{u"$a[] = \"7\"; $n = 7; $r = $a.hasValue($n);", u"r", "i:0"},
        ValueCase{u"$set.resetStringSetNoCase(); $set.insert(\"Ab\"); $r = $set.hasValue(\"aB\");", u"r", "i:1"},
        ValueCase{u"$set.resetStringSetCase(); $set.insert(\"Ab\"); $r = $set.hasValue(\"aB\");", u"r", "i:0"},
        ValueCase{u"$b = \"v\"; $a.setToVar($b); $r = $a;", u"r", "s:v"},
        ValueCase{u"$a = \"12\"; $a.toInt(); $r = $a + 1;", u"r", "i:13"},
        ValueCase{u"$a = 5; $a.resetArray(); $r = $a.isArray();", u"r", "i:1"},
        ValueCase{u"$a = \"x\"; $a.resetInt(); $r = $a;", u"r", "i:0"},
        ValueCase{u"$x = 1; unset($x); $r = isDefined(\"x\");", u"r", "i:1"},
        ValueCase{u"$x = 1; unDefine(\"x\"); $r = isDefined(\"x\");", u"r", "i:0"},
        ValueCase{u"$x = 1; $r = isSet($x, $nothere);", u"r", "i:0"},
        ValueCase{u"$r = isSet($gone[3]); $r2 = isDefined(\"gone\");", u"r2", "i:0"},
        ValueCase{u"$x = 1; $r = isSetAny($x, $nothere);", u"r", "i:1"},
        ValueCase{u"$r = json_encode($missing);", u"r", "s:null"},
        ValueCase{u"$a[\"k\"] = 1; $a[\"s\"] = \"t\"; $r = json_encode($a);", u"r", "s:{\"k\":1,\"s\":\"t\"}"},
        ValueCase{u"$r = json_decode(\"[1,\\\"a\\\"]\");", u"r", "a:[i:1,s:a]"}));

// toStringF(0.1, "%.9f") gives 0.100000001 because the value passes through single precision.
// getMidString with start -2 and length 4 covers positions -2 to 1, of which "ab" exists; length
// -1 means the rest. dissect kind 1 skips the empty piece in "a=1&&b=&c", gives b an empty string
// and c no value, while kind 3 keeps empty pieces and kind 2 drops them. In kind 4 a repeated key
// overwrites, so " a=1 , a=2" leaves one member, 2.
INSTANTIATE_TEST_SUITE_P(
    Strings, BuiltInValues,
    ::testing::Values(
        ValueCase{u"$r = strlen(12345);", u"r", "i:5"}, ValueCase{u"$r = strpos(\"abc\", \"d\");", u"r", "i:-1"},
        ValueCase{u"$r = stripos(\"ABC\", \"b\");", u"r", "i:1"},
        ValueCase{u"$r = strncmp(\"abcd\", \"abxx\", 2);", u"r", "i:0"},
        // a negative count is no limit, as the library's unsigned count reads it; 0 compares nothing
        ValueCase{u"$r = (strncmp(\"abc\", \"abd\", -1) < 0);", u"r", "i:1"},
        ValueCase{u"$r = (strnicmp(\"ABC\", \"abd\", -1) < 0);", u"r", "i:1"},
        ValueCase{u"$r = strnicmp(\"ABC\", \"abd\", 0);", u"r", "i:0"},
        ValueCase{u"$r = (strcmp(\"a\", \"b\") < 0);", u"r", "i:1"},
        ValueCase{u"$r = stricmp(\"ABC\", \"abc\");", u"r", "i:0"},
        ValueCase{u"$r = beginsWithNoCase(\"Hello\", \"x\", \"he\", undefinedCall());", u"r", "i:2"},
        ValueCase{u"$r = beginsWithNoCase(\"Hello\");", u"r", "i:0"},
        ValueCase{u"$r = endsWithCase(\"file.HTML\", \".html\", \".HTML\");", u"r", "i:2"},
        ValueCase{u"$r = matchNoCase(\"Abc\", \"ab\", \"ABC\");", u"r", "i:2"},
        ValueCase{u"$r = matchNumber(3, 1, 2, 3);", u"r", "i:3"}, ValueCase{u"$r = trim(\" a \");", u"r", "s:a"},
        ValueCase{u"$r = ltrim(\" a \");", u"r", "s:a "}, ValueCase{u"$r = rtrim(\" a \");", u"r", "s: a"},
        ValueCase{u"$a[] = \" x \"; $a[] = 3; $a[2][] = \" y\"; $r = trim($a);", u"r", "a:[s:x,i:3,a:[s:y]]"},
        ValueCase{u"$r = toUpper(5);", u"r", "i:5"}, ValueCase{u"$r = toLower(\"AbC\");", u"r", "s:abc"},
        ValueCase{u"$r = toString(7);", u"r", "s:7"}, ValueCase{u"$r = toInt(\"42x\");", u"r", "i:42"},
        ValueCase{u"$r = toStringF(0.1, \"%.9f\");", u"r", "s:0.100000001"},
        ValueCase{u"$r = toStringF(\"abc\");", u"r", "s:0.00"},
        ValueCase{u"$r = toStringF(2, \"%10.3e\");", u"r", "s: 2.000e+00"},
        ValueCase{u"$r = toStringF(5, \"100%% %.1f\");", u"r", "s:100% 5.0"},
        ValueCase{u"$r = getMidString(\"abcdef\", -2, 4);", u"r", "s:ab"},
        ValueCase{u"$r = getMidString(\"abcdef\", 2, -1);", u"r", "s:cdef"},
        ValueCase{u"$r = getStringBetween(\"x[ab]y\", \"[\", \"]\");", u"r", "s:ab"},
        ValueCase{u"$r = replaceStringNoCase(\"aXbx\", \"x\", \"-\");", u"r", "s:a-b-"},
        ValueCase{u"$r = replaceStringCase(\"aXbx\", \"x\", \"-\");", u"r", "s:aXb-"},
        ValueCase{u"$r = pluralize(\"class\", 2);", u"r", "s:classes"},
        ValueCase{u"$r = pluralize(\"box\", 2);", u"r", "s:boxs"},
        ValueCase{u"$r = pluralize(\"entr\", 1, 1);", u"r", "s:entry"},
        ValueCase{u"$r = pluralize(\"item\", 1);", u"r", "s:item"},
        ValueCase{u"$r = pluralize(\"item\", 2, 5);", u"r", "s:item"},
        ValueCase{u"$r = htmlspecialchars(0, \"a<b & 'c'\");", u"r", "s:a&lt;b &amp; &#39;c&#39;"},
        ValueCase{u"$r = htmlspecialchars(6, \"<'&\");", u"r", "s:<'&amp;"},
        ValueCase{u"$r = htmlspecialchars(32, \"'\");", u"r", "s:&apos;"},
        ValueCase{u"$r = encodeUrl(\"a b/c\");", u"r", "s:a+b%2Fc"},
        ValueCase{u"$r = decodeUrl(\"a+b%2Fc\");", u"r", "s:a b/c"},
        ValueCase{u"$r = decodeUrl(\"100%\");", u"r", "s:100%"},
        ValueCase{u"$r = convertString(4, \"text/html; Charset=UTF-8\");", u"r", "s:UTF-8"},
        ValueCase{u"$r = convertString(2, \"x\");", u"r", "s:"},
        ValueCase{u"$r = convertStringEx(4, \"ALL\");", u"r", "s:, like style=\"clear: both\""},
        ValueCase{u"$r = convertStringEx(4, \"Left\");", u"r", "s:, like style=\"clear: left\""},
        ValueCase{u"$r = convertStringEx(5, \"a,b?c\");", u"r", "s:a"},
        ValueCase{u"$r = convertStringEx(3, \"page.HTML?x=1#y\");", u"r", "s:HTML"},
        ValueCase{u"$r = dissect(1, \"a=1&&b=&c\");", u"r", "a:[s:1,s:,u]"},
        ValueCase{u"$d = dissect(1, \"a=1&&b=&c\"); $r = $d[\"a\"] + $d.lastIndex();", u"r", "s:12"},
        ValueCase{u"$r = dissect(3, \"a,,b\");", u"r", "a:[s:a,s:,s:b]"},
        ValueCase{u"$r = dissect(3, \"a,\");", u"r", "a:[s:a,s:]"},
        ValueCase{u"$r = dissect(3, \"\");", u"r", "a:[s:]"},
        ValueCase{u"$r = dissect(2, \"  a  b \");", u"r", "a:[s:a,s:b]"},
        ValueCase{u"$r = dissect(2, \"\");", u"r", "a:[]"},
        ValueCase{u"$r = dissect(4, \" a=1 , a=2\");", u"r", "a:[s:2]"},
        ValueCase{u"$d = dissect(4, \"a = 1\"); $r = $d[\"a \"];", u"r", "s: 1"},
        ValueCase{u"$r = dissect(7, \"x|y\", \"|\");", u"r", "a:[s:x,s:y]"},
        ValueCase{u"$r = dissect(9, \"a\");", u"r", "a:[]"},
        // A replaced array's members are reused by the next dissect: nothing of it shows.
        ValueCase{u"$r = dissect(3, \"a,b,c,d\"); $r = dissect(3, \"e\"); $r = dissect(3, \"x,y\");", u"r",
                  "a:[s:x,s:y]"},
        ValueCase{u"$r[] = 1; $r[] = 2; $r[] = 3; $r = dissect(3, \"p\"); $s = dissect(3, \"q\");", u"s", "a:[s:q]"},
        ValueCase{u"$r = dissect(3, \"a,b\"); $r = dissect(3, \"c\"); $s = dissect(9, \"z\");", u"s", "a:[]"},
        ValueCase{u"$r = dissect(3, \"a,b,c\"); $r = dissect(3, \"e\"); $r = dissect(1, \"k=v\"); $s = $r[\"k\"] + "
                  u"$r.arrayLength();",
                  u"s", "s:v1"},
        ValueCase{u"$r = matchRegEx(\"^a\", 1, \"xA\", \"Ab\");", u"r", "i:2"},
        ValueCase{u"$r = matchRegEx(\"(\", 0, \"(\");", u"r", "i:0"},
        ValueCase{u"$r = replaceRegEx(\"a1b2\", \"[0-9]\", \"#\");", u"r", "s:a#b#"},
        // A built-in inside another's arguments, and a dot-function after a call.
        ValueCase{u"$r = strlen(trim(toUpper(\"  ab  \")));", u"r", "i:2"},
        ValueCase{u"$r = trim(\" ab \").toUpper();", u"r", "s:AB"}));

// Argument errors: the number, and the built-in named in the text.
struct ArgumentErrorCase {
    // The script is expected to fail; error is the number it must report, and named is a piece of
    // text that the message has to contain.
    std::u16string body;
    int32_t error;
    const char *named;
};

void PrintTo(const ArgumentErrorCase &c, std::ostream *os) { *os << utf8(c.body); }

class ArgumentErrors : public ::testing::TestWithParam<ArgumentErrorCase> {};

TEST_P(ArgumentErrors, RecordNumberAndName)
{
    const RunOutcome out = runBody(GetParam().body);
    EXPECT_EQ(out.error, GetParam().error) << utf8(out.errorText);
    // Only a part of the message is compared, so its wording can change as long as the name stays
    // in it.
    EXPECT_NE(utf8(out.errorText).find(GetParam().named), std::string::npos) << utf8(out.errorText);
}

// The name in the message is not always the one called: strcmp reports "str[ni]cmp()" and
// convertString "process_convertString()", so changing those texts breaks these cases. isSet and
// unset share one error number, and only the text tells them apart. The last case has correct
// arguments and fails later, when the pattern "(" is compiled.
INSTANTIATE_TEST_SUITE_P(
    AcrossBuiltIns, ArgumentErrors,
    ::testing::Values(
        ArgumentErrorCase{u"$r = strlen \"a\";", ScriptError::LeftParExpected, "strlen()"},
        ArgumentErrorCase{u"$r = strpos(\"a\" \"b\");", ScriptError::CommaExpected, "strpos()"},
        ArgumentErrorCase{u"$r = strpos(\"a\", \"b\" \"c\");", ScriptError::RightParExpected, "strpos()"},
        ArgumentErrorCase{u"$r = strcmp(\"a\" 1);", ScriptError::CommaExpected, "str[ni]cmp()"},
        ArgumentErrorCase{u"$r = beginsWithCase(\"a\", \"b\" \"c\");", ScriptError::RightParExpected, "beginsWith()"},
        ArgumentErrorCase{u"$r = replaceStringCase(\"a\", \"b\" \"c\");", ScriptError::CommaExpected,
                          "replaceString[No]Case()"},
        ArgumentErrorCase{u"$r = convertString(1 \"a\");", ScriptError::CommaExpected, "process_convertString()"},
        ArgumentErrorCase{u"$r = pluralize(\"a\" 2);", ScriptError::CommaExpected, "comma"},
        ArgumentErrorCase{u"$a[] = 1; $r = $a.hasValue(\"x\" \"y\");", ScriptError::RightParExpected, "for hasValue"},
        ArgumentErrorCase{u"$r = isSet(1);", ScriptError::IsSetNeedsVariable, "isSet()"},
        ArgumentErrorCase{u"$r = isSetAny(1);", ScriptError::IsSetAnyNeedsVariable, "isSetAny()"},
        ArgumentErrorCase{u"unset(1);", ScriptError::IsSetNeedsVariable, "unset()"},
        ArgumentErrorCase{u"$r = json_encode(1);", ScriptError::JsonEncodeNeedsVariable, "json_encode()"},
        ArgumentErrorCase{u"$r = replaceRegEx(\"a\", \"(\", \"b\");", ScriptError::RegExFailed,
                          "invalid regular expression"}));

// A script's formatted numbers keep their decimal point under a locale whose
// separator is a comma (the program runs under the user's locale).
TEST(BuiltInFormats, ToStringFWritesADecimalPointInEveryLocale)
{
    QvLocaleScope german("de_DE.UTF-8", LC_ALL);
    // Without the locale the decimal separator would be a point anyway and the test would pass
    // without proving anything, so it is skipped.
    if (!german.ok()) GTEST_SKIP() << "de_DE.UTF-8 is not generated (scripts/install-deps generates it)";
    InterpreterW *in = nullptr;
    const RunOutcome out = runBody(u"$r = toStringF(1.5, \"%.2f\"); $j = 2.25; $s = json_encode($j);", &in);
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    // With the German separator this would read "1,50". Both 1.5 and 2.25 are exact in binary, so
    // rounding cannot blur the result.
    EXPECT_EQ(var(*in, u"r"), "s:1.50");
    // json_encode writes its number by itself, without a format from the script, so it needs its
    // own check; a comma there would also make the JSON invalid.
    EXPECT_EQ(var(*in, u"s"), "s:2.25");
}

// toStringF never hands the script's format to a formatted print: anything
// but text with one floating conversion is refused, quoted.
TEST(ToStringF, RefusesFormatsWithoutExactlyOneFloatingConversion)
{
    // Each format breaks the rule differently: "%s%n" and "%d" have no floating conversion, "%*f"
    // would take its width from an argument that is not passed, "%f %f" needs two values, "none"
    // has no conversion, and the last two ask for a huge precision or width. A doubled percent
    // sign does not count as a conversion, as "100%% %.1f" in the table above shows.
    for (const char16_t *format : {u"%s%n", u"%d", u"%*f", u"%f %f", u"none", u"%.9999f", u"%99999f"}) {
        const RunOutcome out = runBody(u"$r = toStringF(1.5, \"" + std::u16string(format) + u"\");");
        EXPECT_EQ(out.error, ScriptError::BadNumberFormat) << utf8(format);
        // The refused format has to appear in the message as written, so that the script's author
        // can find it.
        EXPECT_NE(out.errorText.find(format), std::u16string::npos) << utf8(out.errorText);
    }
}

TEST(RegularExpressions, CatastrophicPatternEndsWithoutHanging)
{
    // The final "b" keeps "$" from matching after the run of 30 letters. The nested "+" can split
    // that run in 2^29 ways, over 500 million, and a plain backtracking search would try them all
    // before failing.
    const std::u16string subject = std::u16string(30, u'a') + u"b";
    InterpreterW *in = nullptr;
    const RunOutcome match = runBody(u"$r = matchRegEx(\"(a+)+$\", 0, \"" + subject + u"\");", &in);
    // For matchRegEx a search that gives up counts as no match: the result is 0 and the script
    // goes on without an error.
    EXPECT_EQ(match.error, 0) << utf8(match.errorText);
    EXPECT_EQ(var(*in, u"r"), "i:0");
    // Half a replacement would pass for a whole one: the engine giving up is an error.
    const RunOutcome replace = runBody(u"$r = replaceRegEx(\"" + subject + u"\", \"(a+)+$\", \"x\");");
    EXPECT_EQ(replace.error, ScriptError::RegExFailed) << utf8(replace.errorText);
    // The text differs from the "invalid regular expression" of a pattern that does not compile,
    // so the two causes sharing RegExFailed can be told apart.
    EXPECT_NE(utf8(replace.errorText).find("regular expression failed on"), std::string::npos);
}

// Arrays nested deeper than the JSON reader's limit end json_encode and trim
// with an error instead of unbounded recursion.
TEST(NestedValues, DeepArraysStopAtTheJsonDepth)
{
    // The three calls are tried separately, as each has to stop at the limit: the encoder, trim as
    // a function that returns a new value, and trim as a dot-function that works on the variable
    // itself.
    for (const char16_t *call : {u"$r = json_encode($deep);", u"$r = trim($deep);", u"$deep.trim();"}) {
        auto in = interpreterFor(u"function main() { " + std::u16string(call) + u" }");
        // The variable is put into the interpreter before main runs, so the script finds $deep
        // already built and needs no 2000 nested brackets in its source.
        VariableStore *v = in->variables.getVar_WithCreate(u"deep");
        for (int level = 0; level < 2000; ++level) {
            // The value must be made an array before its member 0 is created; v then moves down to
            // that member, so each round adds one level and the leaf ends up 2000 levels deep.
            v->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
            v = v->getVarAtIndex_WithCreate(int64_t(0));
        }
        *v = u"leaf";
        const RunOutcome out = runFunction(*in, u"main");
        EXPECT_EQ(out.error, ScriptError::ValueNestedTooDeep) << utf8(call);
    }
    // Within the limit both work.
    InterpreterW *in = nullptr;
    // The order inside the script matters: json_encode runs before trim, so $r still has the
    // blanks around x, while $w, read afterwards, shows that the dot-function reached the
    // innermost member.
    const RunOutcome fine = runBody(u"$a[0][0][0] = \" x \"; $r = json_encode($a); $a.trim(); $w = $a[0][0][0];", &in);
    EXPECT_EQ(fine.error, 0) << utf8(fine.errorText);
    EXPECT_EQ(var(*in, u"r"), "s:[[[\" x \"]]]");
    EXPECT_EQ(var(*in, u"w"), "s:x");
}

// Temporaries go back to the pools on every exit, errors included.
TEST(Pools, TemporariesReturnAfterCallsAndErrors)
{
    InterpreterW *in = nullptr;
    // Each round nests three string built-ins and adds the length of a temporary array: "B" is at
    // position 1 in "AB" and the array has 2 members, so $r is 3.
    runBody(u"for ($i = 0; $i < 50; $i++) { $r = strpos(trim(toUpper(\" ab \")), \"B\") + dissect(3, "
            u"\"a,b\").arrayLength(); }",
            &in);
    // A count above 0 after the run means that some path took a temporary from the pool and did
    // not give it back.
    EXPECT_EQ(in->stringPool.inUse, 0);
    EXPECT_EQ(in->valuePool.inUse, 0);
    const int64_t created = in->stringPool.created;
    // Fifty rounds with several temporaries each stay below 16 strings created, which holds only
    // if returned strings are used again. The bound leaves some room, but a leak of one string per
    // round would exceed it.
    EXPECT_LT(created, 16);
    // The missing comma ends the call after its first argument has been read, so the temporaries
    // held at that moment must be returned on the error path too.
    runBody(u"$r = strpos(\"a\" \"b\");", &in);
    EXPECT_EQ(in->stringPool.inUse, 0);
    EXPECT_EQ(in->valuePool.inUse, 0);

    // Out of memory inside a built-in that sits in another's arguments.
    auto grown = interpreterFor(u"function main() { $s = \"0123456789\"; while (1) { $n = strpos(replaceStringCase($s, "
                                u"\"0\", \"" +
                                std::u16string(20, u'0') + u"\"), \"x\"); $s += $s; } }");
    // The gate refuses any single block of 8 MiB or more. $s doubles each round, and the
    // replacement turns every 10 characters into 29. Counting the text alone at two bytes a
    // character, after 18 doublings $s takes 5,242,880 bytes and still fits, while its replaced
    // copy needs 15,204,352. The refusal therefore comes in the inner built-in, while strpos is
    // still collecting its arguments.
    KyStuff::setAllocationGate([](size_t bytes) { return bytes < 8 * 1024 * 1024; });
    const RunOutcome out = runFunction(*grown, u"main");
    // The gate is not tied to one interpreter, so it is removed before the checks; left in place,
    // it would go on refusing large blocks in later tests.
    KyStuff::setAllocationGate(nullptr);
    EXPECT_EQ(out.error, ScriptError::OutOfMemory) << utf8(out.errorText);
    // Running out of memory leaves two calls at once, the inner replacement and the strpos around
    // it, and both must hand back what they took.
    EXPECT_EQ(grown->stringPool.inUse, 0);
    EXPECT_EQ(grown->valuePool.inUse, 0);
}

} // namespace
