// Check functions: one table of texts per built-in, from attribute values a
// page may hold, with the detail variables a message is built from; and the
// argument rules the array checks add.
#include <gtest/gtest.h>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

// One row of a check table: a script call, the text its result must have, and optionally one
// variable the call sets on the side. expectCases turns each row into a small program, runs it in
// an interpreter of its own and compares what the variables hold afterwards.
struct CheckCase {
    // Pasted in front of the assignment to $r, so each statement here must end with its own
    // semicolon. Empty when the call needs nothing but literals.
    std::u16string setup; // statements before the call
    // An expression without a closing semicolon, since expectCases adds "$r = " before it and ";"
    // after it.
    std::u16string call;
    // Written the way var() shows a value: the kind, a colon, then the value, so "i:1" is the
    // integer 1. A call that returned the text "1" would not match.
    std::string result;
    // Named without the dollar sign. Null means that only the result is compared. The pointer is
    // not owned, so it must outlive the row, as the string literals in the tables do.
    const char16_t *detail; // a detail variable, and its value
    // Read only when detail is set. "missing" demands that the variable does not exist after the
    // call, which differs from "s:", a variable holding an empty text.
    std::string detailValue;
    // The two defaults let a row stop after its result. A row that names a detail variable must
    // also give its value, because the default is an empty string and not "missing".
    CheckCase(std::u16string s, std::u16string c, std::string r, const char16_t *d = nullptr, std::string v = {})
        : setup(std::move(s)), call(std::move(c)), result(std::move(r)), detail(d), detailValue(std::move(v))
    {}
};

// Runs the rows in order, each in a new interpreter, so a detail variable set by one row cannot
// satisfy the next. For setup "$a[] = 1;" and call "checkArray(0, 9, $a)" the body of main becomes
// "$a[] = 1; $r = checkArray(0, 9, $a);". The function has to return void, as ASSERT_EQ leaves it
// with a plain return.
void expectCases(const std::vector<CheckCase> &cases)
{
    for (const CheckCase &c : cases) {
        auto in = interpreterFor(u"function main() {\n" + c.setup + u" $r = " + c.call + u";\n}\n");
        const RunOutcome out = runFunction(*in, u"main");
        // All rows fail on the same source lines, so the message needs the script text to tell
        // which row it was.
        const std::string where = utf8(c.setup + u" " + c.call);
        // With an error there may be no $r to compare. ASSERT_EQ ends this function, so the rows
        // after a failing program are not run, while a mere wrong value below lets the table go
        // on.
        ASSERT_EQ(out.error, 0) << where << ": " << utf8(out.errorText);
        EXPECT_EQ(var(*in, u"r"), c.result) << where;
        if (c.detail) {
            EXPECT_EQ(var(*in, c.detail), c.detailValue) << where;
        }
    }
}

// The first argument of checkString is a sum of bits, each asking for one test, and most rows set
// a single bit. Sums show how tests combine: 6 is 4 + 2, and "a.b.xyz " gives 1 although bit 4
// alone gives 0 for "a.b.xyz". 1572864 is 1048576 + 524288, and "x" gives 0 although 524288 alone
// gives 1 for it.
TEST(CheckBuiltIns, CheckStringBits)
{
    // The domain detail keeps the letters as the text has them ("ORG"), though the comparison
    // ignores case. The path rows use single-quoted script strings: the doubled backslash is C++
    // escaping, and the script sees one.
    expectCases({
        {u"", u"checkString(4, \"a.b.com/x\")", "i:1", u"checkstring4domain", "s:com"},
        {u"", u"checkString(4, \"a.b.ORG\")", "i:1", u"checkstring4domain", "s:ORG"},
        {u"", u"checkString(4, \"page.html\")", "i:0", u"checkstring4domain", "missing"},
        {u"", u"checkString(4, \"a.b.xyz\")", "i:0"},
        {u"", u"checkString(6, \"a.b.xyz \")", "i:1"}, // the domain test leaves it to the other bits
        {u"", u"checkString(4, \"nodot\")", "i:0"},
        {u"", u"checkString(4, \"x.com\")", "i:1"},
        {u"", u"checkString(1, \" a\")", "i:1"},
        {u"", u"checkString(2, \"a\")", "i:0"},
        {u"", u"checkString(16, \"\u00e9t\u00e9\")", "i:1"},
        {u"", u"checkString(16, \"1a\")", "i:0"},
        {u"", u"checkString(64, \"page# \")", "i:1"},
        {u"", u"checkString(64, \"a#b#\")", "i:0"},
        {u"", u"checkString(128, \"a #b\")", "i:1"},
        {u"", u"checkString(256, \"  #top\")", "i:1"},
        {u"", u"checkString(256, \"#\")", "i:0"},
        {u"", u"checkString(2048, \"a b\")", "i:1"},
        {u"", u"checkString(4096, \"a%2x\")", "i:1"},
        {u"", u"checkString(4096, \"a%20\")", "i:0"},
        {u"", u"checkString(8192, 'c:\\dir\\file.txt')", "i:1"},
        {u"", u"checkString(8192, 'C:\\dir\\file.txt')", "i:1"},
        {u"", u"checkString(8192, 'Dir\\file')", "i:0"},
        {u"", u"checkString(8192, \"a.b.c\")", "i:0"},
        {u"", u"checkString(8193, \"\")", "i:1"},
        {u"", u"checkString(16384, \"ab_1.x\")", "i:1"},
        {u"", u"checkString(16384, \"a:b\")", "i:0"},
        {u"", u"checkString(131072, \" _x\")", "i:0"},
        {u"", u"checkString(131072, \" x\")", "i:1"},
        {u"", u"checkString(524288, \" \t\")", "i:0"},
        {u"", u"checkString(524288, \"x\")", "i:1"},
        {u"", u"checkString(1048576, \" 00 ;\")", "i:1"},
        {u"", u"checkString(1572864, \"x\")", "i:0"}, // the zeros test decides
        {u"", u"checkString(262144, \"x\")", "i:0"},  // no engine
    });
}

// The lookup's out value is cleared before the call: an engine that writes
// nothing gives 0, not what the variable held.
TEST(CheckBuiltIns, AnEngineLookupThatWritesNothingGivesZero)
{
    // Declared before the interpreter, which is given its address, so that it is destroyed after
    // it.
    FakeEngine engine;
    auto in = interpreterFor(u"function main() {\n $r = checkString(262144, \"x\");\n}\n");
    in->engine = &engine;
    const RunOutcome out = runFunction(*in, u"main");
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    // Looks at what the lookup was handed, not only at the result, so the clearing itself is
    // pinned.
    EXPECT_EQ(engine.lookupGiven, 0);
    EXPECT_EQ(var(*in, u"r"), "i:0");
}

TEST(CheckBuiltIns, AFrameworkExceptionNamesTheCheckItCameThrough)
{
    FakeEngine engine;
    // Must be set before the run, since the lookup happens inside it.
    engine.lookupThrows = true;
    auto in = interpreterFor(u"function main() {\n $r = checkString(262144, \"x\");\n}\n");
    in->engine = &engine;
    const RunOutcome out = runFunction(*in, u"main");
    EXPECT_EQ(out.error, ScriptError::CheckStringRethrow);
    // rfind with position 0 can match only at the start, so this is a "begins with" test that
    // leaves the rest of the message free.
    EXPECT_EQ(utf8(out.errorText).rfind("lookup failed", 0), 0u) << utf8(out.errorText);
}

// A framework exception raised inside a built-in's arguments (here: an
// engine lookup that fails) reaches the run's error with the numbers of every
// built-in and statement it came through, outermost first.
TEST(CheckBuiltIns, AFrameworkExceptionNamesEachBuiltInItCameThrough)
{
    // The "@" in the statements marks where the failing lookup goes, so one call can be tried in
    // many positions.
    struct Case {
        // Needs exactly one "@": only the first is replaced, and with none the replace would throw
        // std::out_of_range.
        const char16_t *statements;
        // The number of the outermost built-in or statement, which ends up as the run's error.
        int32_t number;
        // The start of the error text: the numbers of the inner levels, then the exception's own
        // message. In the setToVar row two numbers stand before the message and the third is the
        // run's error.
        const char *text;
    };
    const char16_t *failing = u"checkString(262144, \"x\")";
    const Case cases[] = {
        {u"$r = toStringF(\"%f\", @);", ScriptError::ToStringFRethrow, "2011041224: lookup failed"},
        {u"$r = dissect(@, \"a\");", ScriptError::DissectRethrow, "2011041224: lookup failed"},
        {u"$r = matchRegEx(@, 0, \"x\");", ScriptError::RegExFailed, "2011041224: lookup failed"},
        {u"$r = matchRegEx(\"x\", 0, \"y\", @);", ScriptError::RegExFailed, "2011041224: lookup failed"},
        {u"$r = replaceRegEx(\"x\", @, \"y\");", ScriptError::RegExFailed, "2011041224: lookup failed"},
        {u"$r = getEngineVar(@);", ScriptError::GetEngineVarRethrow, "2011041224: lookup failed"},
        {u"$r = checkVersion(@);", ScriptError::CheckVersionRethrow, "2011041224: lookup failed"},
        {u"$r = json_encode($a[@]);", ScriptError::JsonEncodeRethrow, "2011041224: lookup failed"},
        {u"if (@) { $r = 1; }", ScriptError::IfRethrow, "2011041224: lookup failed"},
        {u"if (1) { $r = @; }", ScriptError::IfRethrow, "2011041224: lookup failed"},
        {u"$r = 1; $r.setToVar($a[@]);", ScriptError::DotFunctionRethrow, "2013012802: 2011041224: lookup failed"},
    };
    for (const Case &c : cases) {
        std::u16string statements = c.statements;
        statements.replace(statements.find(u'@'), 1, failing);
        FakeEngine engine;
        engine.lookupThrows = true;
        // $a is made an array first because some rows put the failing call in its index.
        auto in = interpreterFor(u"function main() {\n $a[] = 1; " + statements + u"\n}\n");
        in->engine = &engine;
        const RunOutcome out = runFunction(*in, u"main");
        EXPECT_EQ(out.error, c.number) << utf8(statements);
        EXPECT_EQ(utf8(out.errorText).rfind(c.text, 0), 0u) << utf8(statements) << ": " << utf8(out.errorText);
    }
}

// The arguments are an option number, the number of the test and the text. What the option does
// depends on the test: for test 12, option 1 adds a recommended URL that option 0 leaves unset.
// For test 78 it is a sum of bits, so 18 is 16 + 2 and 31 sets five of them. Test numbers such as
// 5 and 999 give 0 and no error.
TEST(CheckBuiltIns, CheckStringExTests)
{
    // Results are not just 0 or 1. In test 4 with option 3, a leading space raises 9 to 13, and
    // test 18 gives 3 for the three commas of "a,b,,". Test 8 splits "a, b ,A,,c," at the commas:
    // "A" repeats "a" when case is ignored and is listed in its later spelling, and the gaps
    // between ",," and after the last comma make two empty words.
    expectCases({
        {u"", u"checkStringEx(0, 2, \"a, \")", "i:1"},
        {u"", u"checkStringEx(0, 4, \"#top\")", "i:1"},
        {u"", u"checkStringEx(0, 4, \"a#b\")", "i:0"},
        {u"", u"checkStringEx(1, 4, \"x# \")", "i:6"},
        {u"", u"checkStringEx(3, 4, \" #:~:text=a\")", "i:13"},
        {u"", u"checkStringEx(3, 4, \"#:~:text=a\")", "i:9"},
        {u"", u"checkStringEx(0, 6, \"a-- \")", "i:1"},
        {u"", u"checkStringEx(0, 6, \"a--\")", "i:0"},
        {u"", u"checkStringEx(0, 7, \" a b  c\")", "i:3"},
        {u"", u"checkStringEx(0, 8, \"a, b ,A,,c,\")", "i:1", u"repeatedlist", "s:\"A\" (2x)"},
        {u"", u"checkStringEx(0, 8, \"a, b ,A,,c,\")", "i:1", u"numemptywords", "i:2"},
        {u"", u"checkStringEx(0, 8, \"  \")", "i:0", u"numemptywords", "i:0"},
        {u"", u"checkStringEx(0, 9, \"50%\")", "i:1"},
        {u"", u"checkStringEx(0, 9, \" 50% \")", "i:1"},
        {u"", u"checkStringEx(0, 9, \"\\t50%\\n\")", "i:1"},
        {u"", u"checkStringEx(0, 9, \"5 0%\")", "i:0"},
        {u"", u"checkStringEx(0, 9, \" % \")", "i:0"},
        {u"", u"checkStringEx(0, 11, \"  \")", "i:1"},
        {u"", u"checkStringEx(0, 11, \"\")", "i:0"},
        {u"", u"checkStringEx(1, 12, \"docs/Index.HTML\")", "i:1", u"checkstringex12docname", "s:index.html"},
        {u"", u"checkStringEx(1, 12, \"docs/Index.HTML\")", "i:1", u"checkstringex12recommendedurl", "s:docs/"},
        {u"", u"checkStringEx(1, 12, \"myindex.html\")", "i:0", u"checkstringex12docname", "missing"},
        {u"", u"checkStringEx(1, 12, \"index.htm\")", "i:1", u"checkstringex12recommendedurl", "s:./"},
        {u"", u"checkStringEx(0, 12, \"index.htm\")", "i:1", u"checkstringex12recommendedurl", "missing"},
        {u"", u"checkStringEx(0, 13, \"Ann ann@example.com; Bob bob@example.org\")", "i:1"},
        {u"", u"checkStringEx(0, 13, \"ann@example.com, bob@example.org\")", "i:0"},
        {u"", u"checkStringEx(0, 13, \"?to=ann@example.com;bob@example.org\")", "i:0"},
        {u"", u"checkStringEx(0, 13, \"x?to=ann@example.com;bob@example.org\")", "i:0"},
        {u"", u"checkStringEx(0, 14, \"10 px\")", "i:1", u"checkstringex14unit", "s:px"},
        {u"", u"checkStringEx(0, 14, \"10.5px\")", "i:0"},
        {u"", u"checkStringEx(0, 14, \"12pxx\")", "i:1"},
        {u"", u"checkStringEx(0, 15, 'say \"hi')", "i:1"},
        {u"", u"checkStringEx(0, 15, \"'it\\\\'s'\")", "i:0"},
        {u"", u"checkStringEx(0, 15, \"it's\")", "i:1"},
        {u"", u"checkStringEx(0, 16, 'C:\\x')", "i:0"},
        {u"", u"checkStringEx(0, 16, 'dir\\x')", "i:1"},
        {u"", u"checkStringEx(0, 16, 'javascript:a\\b')", "i:0"},
        {u"", u"checkStringEx(0, 17, \"http://a.example/x//y\")", "i:1"},
        {u"", u"checkStringEx(0, 17, \"http://a.example/x?u=http://b//c\")", "i:0"},
        {u"", u"checkStringEx(0, 17, \"file:///home//x\")", "i:1"},
        {u"", u"checkStringEx(0, 18, \"a,b,,\")", "i:3"},
        {u"", u"checkStringEx(0, 23, \" HTTPS://x\")", "i:1"},
        {u"", u"checkStringEx(0, 30, \"a\nb\")", "i:1"},
        {u"", u"checkStringEx(0, 31, \"a b\")", "i:1"},
        {u"", u"checkStringEx(0, 31, \" a \")", "i:0"},
        {u"", u"checkStringEx(0, 33, \"\")", "i:1"},
        {u"", u"checkStringEx(0, 35, \"ab\")", "i:1"},
        {u"", u"checkStringEx(0, 35, \"a\tb\")", "i:0"},
        {u"", u"checkStringEx(0, 36, \"a-1_b\")", "i:1"},
        {u"", u"checkStringEx(0, 36, \"1a\")", "i:0"},
        {u"", u"checkStringEx(0, 37, \"16x16 32X32\")", "i:1"},
        {u"", u"checkStringEx(0, 37, \"any\")", "i:1"},
        {u"", u"checkStringEx(0, 37, \"16x16 016x16\")", "i:0", u"checkstringex37badlist", "s:\"016x16\""},
        {u"", u"checkStringEx(0, 37, \"16x16 16X16\")", "i:0", u"checkstringex37badlist",
         "s:1 duplicate size; each size should be unique"},
        {u"", u"checkStringEx(0, 38, \"document.write(x)\")", "i:1"},
        {u"", u"checkStringEx(0, 38, \"Document.write(x)\")", "i:0"},
        {u"", u"checkStringEx(0, 42, \" \u00a0\")", "i:1"},
        {u"", u"checkStringEx(0, 43, \"Text/HTML; charset=utf-8\")", "i:1"},
        {u"", u"checkStringEx(0, 43, \"text/html;charset=\")", "i:0"},
        {u"", u"checkStringEx(0, 44, \"5\")", "i:1", u"checkstringex44time", "i:5"},
        {u"", u"checkStringEx(0, 44, \"5;URL=a\")", "i:0", u"checkstringex44details",
         "s:missing one or more space characters after the semicolon"},
        {u"", u"checkStringEx(0, 44, \"5; URL='a'\")", "i:0", u"checkstringex44details",
         "s:URL appears to be in quotes when it must not be"},
        {u"", u"checkStringEx(0, 44, \"x\")", "i:0", u"checkstringex44details", "s:missing or invalid time interval"},
        {u"", u"checkStringEx(0, 44, \"5,URL=a\")", "i:0", u"checkstringex44details", "s:missing semicolon"},
        {u"", u"checkStringEx(0, 44, \"5; u=a\")", "i:0", u"checkstringex44details", "s:missing \"URL=\" string"},
        {u"", u"checkStringEx(0, 44, \"5; url= \")", "i:0", u"checkstringex44details",
         "s:missing URL after \"URL=\" string"},
        {u"", u"checkStringEx(0, 64, \"Googlebot-Image\")", "i:1"},
        {u"", u"checkStringEx(1, 64, \"slurp\")", "i:0"},
        {u"", u"checkStringEx(0, 64, \"slurp\")", "i:1"},
        {u"", u"checkStringEx(0, 68, \"anything\")", "i:1"},
        {u"", u"checkStringEx(0, 87, \"\")", "i:1"},
        {u"", u"checkStringEx(0, 5, \"x\")", "i:0"},
        {u"", u"checkStringEx(0, 999, \"x\")", "i:0"},
        {u"", u"checkStringEx(0, 73, \"IE=edge\")", "i:1"},
        {u"", u"checkStringEx(0, 73, \"IE=6\")", "i:0"},
        {u"", u"checkStringEx(0, 74, \"a+b{2,}(?<=b)c|d\")", "i:1"},
        {u"", u"checkStringEx(0, 74, \"(a\")", "i:0", u"checkstringex74details", "s:missing closing parenthesis"},
        {u"", u"checkStringEx(0, 74, \"(?P<n>a)\")", "i:0", u"checkstringex74details", "s:"},
        {u"", u"checkStringEx(18, 78, \"http://example.com/\")", "i:0", u"checkstringex78details", "s:not https"},
        {u"", u"checkStringEx(2, 78, \"ftp://example.com/\")", "i:0", u"checkstringex78details", "s:not http or https"},
        {u"", u"checkStringEx(4, 78, \"https://a.example/?q\")", "i:0", u"checkstringex78details",
         "s:contains a query string"},
        {u"", u"checkStringEx(8, 78, \"https://a.example/#\")", "i:0", u"checkstringex78details",
         "s:contains a fragment identifier"},
        {u"", u"checkStringEx(31, 78, \" https://a.example/ \")", "i:1", u"checkstringex78details", "missing"},
        {u"", u"checkStringEx(0, 90, \"@abc_1\")", "i:1"},
        {u"", u"checkStringEx(0, 90, \"@\")", "i:0"},
        {u"", u"checkStringEx(0, 90, \"@abcdefghijklmnop\")", "i:0"},
        {u"", u"checkStringEx(0, 91, \"123\")", "i:1"},
        {u"", u"checkStringEx(0, 91, \"12a\")", "i:0"},
    });
}

// Test 1 looks for duplicates. With a, B, b, A and option 0, case is ignored, so two values repeat
// and are listed in their first spelling; option 1 compares case and finds none. Test 14 takes the
// permitted values after the array and names a bad value once, even if it occurs twice.
TEST(CheckBuiltIns, CheckArrayTests)
{
    // For checkArrayKeys the listed names are the permitted keys, compared without case, and the
    // number key made by "$k[] = 2" does not count against them. With option 6 two more values, 7
    // and 8, stand before the array. The resetArray row needs its first assignment so that $a is
    // an array, only an empty one.
    expectCases({
        {u"$a[] = \"reversed\"; $a[] = \"3\";", u"checkArray(0, 12, $a)", "i:1"},
        {u"$a[] = \"3\"; $a[] = \"4\";", u"checkArray(0, 12, $a)", "i:0"},
        {u"$a[] = \"a\"; $a[] = \"B\"; $a[] = \"b\"; $a[] = \"A\";", u"checkArray(0, 1, $a)", "i:0",
         u"checkarray1duplist", "s:\"a\" and \"B\""},
        {u"$a[] = \"a\"; $a[] = \"B\"; $a[] = \"b\"; $a[] = \"A\";", u"checkArray(0, 1, $a)", "i:0",
         u"checkarray1duplistnum", "i:2"},
        {u"$a[] = \"a\"; $a[] = \"B\"; $a[] = \"b\"; $a[] = \"A\";", u"checkArray(1, 1, $a)", "i:1"},
        {u"$a[] = \"x\"; $a[] = \"X\"; $a[] = \"y\";", u"checkArray(0, 9, $a)", "i:0", u"checkarray9badlist",
         "s:\"x\" and \"y\""},
        {u"$a[] = 1;", u"checkArray(0, 9, $a)", "i:1"},
        {u"$a[] = \"section-a\"; $a[] = \"shipping\"; $a[] = \"home\"; $a[] = \"tel\";", u"checkArray(0, 11, $a)",
         "i:1", u"checkarray11narrowfield", "i:0"},
        {u"$a[] = \"given-name\";", u"checkArray(0, 11, $a)", "i:1", u"checkarray11narrowfield", "i:1"},
        {u"$a[] = \"section-\";", u"checkArray(0, 11, $a)", "i:0", u"checkarray11details",
         "s:missing section name in token \"section-\""},
        {u"$a[] = \"billing\";", u"checkArray(0, 11, $a)", "i:0", u"checkarray11details",
         "s:missing or bad token after \"billing\""},
        {u"$a[] = \"home\"; $a[] = \"name\";", u"checkArray(0, 11, $a)", "i:0", u"checkarray11details",
         "s:bad token \"name\""},
        {u"$a[] = \"name\"; $a[] = \"x\";", u"checkArray(0, 11, $a)", "i:0", u"checkarray11details",
         "s:too many autofill tokens starting with token \"x\""},
        {u"$a[] = 1; $a.resetArray();", u"checkArray(0, 11, $a)", "i:0", u"checkarray11details",
         "s:no autofill detail tokens"},
        {u"$a[] = \"1\"; $a[] = \"-2.5\";", u"checkArray(0, 13, $a)", "i:1"},
        {u"$a[] = \"1\"; $a[] = \"x\";", u"checkArray(0, 13, $a)", "i:0"},
        {u"$a[] = \"A\"; $a[] = \"c\"; $a[] = \"c\";", u"checkArray(0, 14, $a, \"a\", \"b\")", "i:0",
         u"checkarray14badlist", "s:\"c\""},
        {u"$a[] = \"A\";", u"checkArray(0, 14, $a, \"a\", \"b\")", "i:1"},
        {u"$k[\"a\"] = 1; $k[] = 2; $k[\"B\"] = 3;", u"checkArrayKeys(0, 1, $k, \"A\", \"b\")", "i:1"},
        {u"$k[\"a\"] = 1; $k[\"B\"] = 3;", u"checkArrayKeys(0, 1, $k, \"a\")", "i:0"},
        {u"$k[\"a\"] = 1;", u"checkArrayKeys(6, 1, 7, 8, $k, \"a\")", "i:1"},
        {u"$k[\"a\"] = 1;", u"checkArrayKeys(0, 2, $k, \"a\")", "i:0"},
        {u"$k = \"a\";", u"checkArrayKeys(0, 1, $k, \"a\")", "i:0"},
    });
}

// This cannot go through expectCases, which demands a run without an error. Here the second call
// must fail, while the first has already left its results.
TEST(CheckBuiltIns, DetailsKeepTheirOldValuesAndArraysAreRequired)
{
    // "10q" has no known unit, so the check gives 0 and must not touch the variable set just
    // before. The checkArray call comes last because its text argument ends the run.
    auto in = interpreterFor(u"function main() { $checkstringex14unit = \"old\"; $r = checkStringEx(0, 14, \"10q\"); "
                             u"$s = \"x\"; $q = checkArray(0, 1, $s); }");
    const RunOutcome out = runFunction(*in, u"main");
    // checkArray treats a text in place of the array as an error, unlike checkArrayKeys, which
    // gives 0 for it in the table above.
    EXPECT_EQ(out.error, ScriptError::CheckArrayNotArray);
    // Variables assigned before the error keep their values and can still be read after the run.
    EXPECT_EQ(var(*in, u"r"), "i:0");
    EXPECT_EQ(var(*in, u"checkstringex14unit"), "s:old");
}

} // namespace
