// Engine and host built-ins against a fake job and a fake engine: counts and
// names of the current target's run, engine variables, progress lines,
// cookies, the link cache, argument checks of addTarget and the version test;
// and how they behave with no engine at all.
#include <gtest/gtest.h>

#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

// One host and one engine serve all runs of a test, so the call log and the settings carry over
// from run to run, while each run gets a new interpreter and thus new script variables. The
// interpreter holds pointers to both fakes; being declared last, it is destroyed before them.
struct Fixture {
    FakeHost host;
    FakeEngine engine;
    std::unique_ptr<InterpreterW> in;
    RunOutcome run(const std::u16string &body, bool withEngine = true)
    {
        in = interpreterFor(u"function main() {\n" + body + u"\n}\n", &host);
        if (withEngine) in->engine = &engine;
        return runFunction(*in, u"main");
    }
    // Gives a variable of the latest run as text with a type mark, such as "i:3", "s:" or "u" for
    // an unset one. Call it only after a run: until then there is no interpreter to read from.
    std::string operator[](const char16_t *name) const { return var(*in, name); }
};

TEST(HostBuiltIns, CountsAndNamesOfTheCurrentTarget)
{
    Fixture f;
    // No current target: -1 counts and empty names, the engine is not asked.
    ASSERT_EQ(
        f.run(u"$e = getValueInt(1); $n = getValueString(5); $one = getValueInt(5); $other = getValueInt(8);").error,
        0);
    EXPECT_EQ(f[u"e"], "i:-1");
    EXPECT_EQ(f[u"n"], "s:");
    EXPECT_EQ(f[u"one"], "i:1");
    EXPECT_EQ(f[u"other"], "i:-1");
    EXPECT_TRUE(f.engine.calls.empty());

    // The two handles differ so that a mix-up shows: the log line checked below must carry 7, the
    // result handle, not 9.
    f.host.resultHandle = 7;
    f.host.jobHandle = 9;
    // Selectors 1 to 4 read engine ids 6000, 6001, 6007 and 6008. Each has its own count, so two
    // swapped ids would fail the checks.
    f.engine.counts = {{6000, 3}, {6001, 4}, {6007, 5}, {6008, 6}};
    f.engine.hasDocumentName = true;
    f.engine.documentName = u"HTTP://Example.COM";
    const RunOutcome out = f.run(u"$i = 2; $e = getValueInt(1); $w = getValueInt($i); $m = getValueInt(3);"
                                 u"$c = getValueInt(4); $n = getValueString(5); $u = getValueString(70);"
                                 u"$fl = getValueFloat(1); $ms = getValueInt(106);");
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    EXPECT_EQ(f[u"e"], "i:3");
    EXPECT_EQ(f[u"w"], "i:4");
    EXPECT_EQ(f[u"m"], "i:5");
    EXPECT_EQ(f[u"c"], "i:6");
    EXPECT_EQ(f[u"n"], "s:HTTP://Example.COM");
    // Selector 5 returns the name as the engine gave it; selector 70 puts scheme and host in lower
    // case and adds the closing slash.
    EXPECT_EQ(f[u"u"], "s:http://example.com/");
    EXPECT_EQ(f[u"fl"], "f:-1");
    // The fixture does not fix this value, so only its range is checked, after cutting off the two
    // characters of the type mark.
    const int ms = std::stoi(f[u"ms"].substr(2));
    EXPECT_TRUE(ms >= 0 && ms < 1000);
    // The first run left the log empty, so its front entry belongs to the first statement of this
    // run.
    EXPECT_EQ(f.engine.calls.front(), "getIntegerEZ 7 6000");

    // A path that is no web address comes back as it is.
    f.engine.documentName = u"/home/u/Page.HTML";
    ASSERT_EQ(f.run(u"$u = getValueString(70);").error, 0);
    EXPECT_EQ(f[u"u"], "s:/home/u/Page.HTML");
}

TEST(HostBuiltIns, EngineVariablesByKind)
{
    Fixture f;
    f.host.lastResult = 11;
    f.engine.engineVarText = u"The Title";
    f.engine.engineVars[u"document_title"] = ScriptEngineVar{ScriptEngineVar::KindText, nullptr, 0, 0};
    f.engine.engineVars[u"count"] = ScriptEngineVar{ScriptEngineVar::KindInteger, nullptr, 42, 0};
    f.engine.engineVars[u"ratio"] = ScriptEngineVar{ScriptEngineVar::KindFloat, nullptr, 0, 0.5f};
    const RunOutcome out = f.run(u"$a = getEngineVar(\"document_title\"); $b = getEngineVar(\"count\");"
                                 u"$c = getEngineVar(\"ratio\"); $d = getEngineVar(\"unknown\");");
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    EXPECT_EQ(f[u"a"], "s:The Title");
    EXPECT_EQ(f[u"b"], "i:42");
    EXPECT_EQ(f[u"c"], "f:0.5");
    // An unknown name leaves the variable unset and raises no run error.
    EXPECT_EQ(f[u"d"], "u");
    EXPECT_EQ(f.engine.engineVarHandle, 11);
    // The record arrives cleared, whatever the engine writes.
    for (const std::string &call : f.engine.calls)
        EXPECT_EQ(call, "getEngineVar kind 0");
}

TEST(HostBuiltIns, ProgressLinesPassOnlyTheirFlags)
{
    Fixture f;
    ASSERT_EQ(f.run(u"ProgressMessage(\"plain\"); ProgressMessage(\"abort bit\", 4); "
                    u"ProgressMessage(\"important\", 0x1402, 3);")
                  .error,
              0);
    ASSERT_EQ(f.host.lines.size(), 3u);
    EXPECT_EQ(f.host.lines[2], u"important");
    // Without a kind argument the line gets kind 1, and 0x800 is added to the flags of each line.
    // Bit 4 is dropped, so the second line looks like the first; for the third, 0x1402 | 0x800
    // gives 0x1C02.
    EXPECT_EQ(f.host.lineKinds[0], std::make_pair(1, 0x800u));
    EXPECT_EQ(f.host.lineKinds[1], std::make_pair(1, 0x800u));
    EXPECT_EQ(f.host.lineKinds[2], std::make_pair(3, 0x1C02u));
}

TEST(HostBuiltIns, CookiesLinkCacheVersionAndAddTarget)
{
    Fixture f;
    f.engine.refusals = 1;
    const RunOutcome out = f.run(
        u"clearCookies(); $neg = resetLinkCache(-1); $zero = resetLinkCache(0); $two = resetLinkCache(2);"
        u"$v1 = checkVersion(21); $v2 = checkVersion(21.04); $v3 = checkVersion(21.05); $v4 = checkVersion(\"21\");"
        u"$a[] = 1; addTarget($a); addTarget_ASync($a); $s = getSourceLine(3);");
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    EXPECT_EQ(f[u"neg"], "i:0");
    EXPECT_EQ(f[u"zero"], "i:1");
    EXPECT_EQ(f[u"two"], "i:1");
    EXPECT_EQ(f[u"v1"], "i:1");
    // 21.04 still passes and 21.05 does not, so the limit lies between them. The text "21" fails
    // although the number 21 passes: the argument's type counts.
    EXPECT_EQ(f[u"v2"], "i:1");
    EXPECT_EQ(f[u"v3"], "i:0");
    EXPECT_EQ(f[u"v4"], "i:0");
    EXPECT_EQ(f[u"s"], "u");
    const std::vector<std::string> expected = {"setCookie null *", "setFlag2 26000 1 1", "setFlag2 26000 1 1",
                                               "setInteger3 16001 0", "setInteger3 16001 0"};
    // The whole log is compared, so an extra, missing or reordered engine call fails here.
    EXPECT_EQ(f.engine.calls, expected);

    // A variable holding text and a literal fail with different errors: the first is no array, the
    // second no variable at all.
    EXPECT_EQ(f.run(u"$s = \"x\"; addTarget($s);").error, ScriptError::AddTargetNeedsArray);
    EXPECT_EQ(f.run(u"addTarget(1);").error, ScriptError::AddTargetNeedsVariable);
}

TEST(HostBuiltIns, NoEngineBehavesAsAFailingOne)
{
    Fixture f;
    // With the handles set, the -1 below comes from the absent engine and not from the lack of a
    // current target.
    f.host.resultHandle = 1;
    f.host.jobHandle = 1;
    const RunOutcome out = f.run(u"$e = getValueInt(1); $n = getValueString(5); $v = getEngineVar(\"x\");"
                                 u"$r = resetLinkCache(3); clearCookies();",
                                 false);
    ASSERT_EQ(out.error, 0) << utf8(out.errorText);
    EXPECT_EQ(f[u"e"], "i:-1");
    EXPECT_EQ(f[u"n"], "s:");
    EXPECT_EQ(f[u"v"], "u");
    EXPECT_EQ(f[u"r"], "i:0");
}

} // namespace
