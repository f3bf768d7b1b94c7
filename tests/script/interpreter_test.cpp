// Loading user-function files and running functions by name: file lists,
// load and run errors with their places, every definition of a name, nested
// calls, return, the announcement line and the engine's option word.
#include <gtest/gtest.h>

#include "base/text/FileStore.h"
#include "qv_test_env.h"
#include "script/ScriptErrors.h"
#include "script_test_support.h"

namespace {

// Gives the full path of a fixture; tests use the same text to load the file and to build the
// expected error place, so they hold wherever the fixtures lie.
StrStore fixture(const char *name) { return StrStore(qvFixture(QString::fromUtf8(name))); }

TEST(Loading, JoinsTheListedFilesAndRunsEveryDefinitionInOrder)
{
    InterpreterW in;
    ErrorStore2 errors;
    StrStore list = fixture("script/first.txt");
    // The doubled and the closing semicolon leave empty entries in the list; they must be passed
    // over, not reported as files that cannot be opened.
    list << u";;" << fixture("script/second.txt") << u";";
    in.setFunctionProgram(errors, list.c_str(), nullptr, InterpreterW::LOAD_FILE_LIST);
    ASSERT_EQ(errors.number, 0);
    // Variables belong to the interpreter, not to the program, so a value set here after loading
    // is seen by the run.
    in.variables.getVar_WithCreate(u"order")->setValue(u"");
    // The first file ends in a comment line: the second file's first definition still exists.
    const RunOutcome run = runFunction(in, u"onStart");
    EXPECT_EQ(run.status, InterpreterW::RUN_DONE);
    EXPECT_EQ(run.error, 0) << utf8(run.errorText);
    EXPECT_EQ(var(in, u"order"), "s:ab");
}

TEST(Loading, RunErrorsNameFileLineAndColumn)
{
    InterpreterW in;
    ErrorStore2 errors;
    StrStore list = fixture("script/first.txt");
    list << u";" << fixture("script/second.txt");
    in.setFunctionProgram(errors, list.c_str(), nullptr, InterpreterW::LOAD_FILE_LIST);
    ASSERT_EQ(errors.number, 0);
    const RunOutcome run = runFunction(in, u"broken");
    EXPECT_EQ(run.error, ScriptError::BadToken);
    StrStore place(u"bad token '*' where expression or function expected in ");
    // The place names the second file by its own path, not the list or the first file.
    place << fixture("script/second.txt") << u", line 5, column 13 (source: ...";
    // Only the start is compared, since an excerpt of the source follows.
    EXPECT_EQ(run.errorText.substr(0, place.length()), u16(place));
}

TEST(Loading, LoadErrorsNameTheirPlace)
{
    InterpreterW in;
    ErrorStore2 errors;
    const StrStore path = fixture("script/unclosed.txt");
    // With flags 0 the argument is one path, not a list.
    in.setFunctionProgram(errors, path.c_str(), nullptr, 0);
    EXPECT_EQ(errors.number, ScriptError::UnclosedString);
    StrStore expected(u"missing closing quotation mark for a string in ");
    expected << path << u", line 2, column 10";
    // The full text is compared: a load error ends at the column, without the source excerpt that
    // run errors carry.
    EXPECT_EQ(u16(*errors.text), u16(expected));
}

// Columns count UTF-16 units (a character outside the BMP is two); an error in
// eval'd text is placed at the eval call.
TEST(Loading, PlacesCountUtf16UnitsAndEvalErrorsNameTheCall)
{
    InterpreterW in;
    ErrorStore2 errors;
    const StrStore path = fixture("script/places.txt");
    in.setFunctionProgram(errors, path.c_str(), nullptr, 0);
    ASSERT_EQ(errors.number, 0);
    struct Case {
        const char16_t *function;
        int32_t error;
        const char *place;
    } const cases[] = {
        {u"wide", ScriptError::BadToken, ", line 2, column 24"},
        {u"evaluated", ScriptError::EvalRunError, ", line 5, column 11"},
    };
    // Both cases run on one loaded program, so the error of the first must not leak into the
    // second.
    for (const Case &c : cases) {
        const RunOutcome run = runFunction(in, c.function);
        EXPECT_EQ(run.error, c.error);
        EXPECT_NE(utf8(run.errorText).find(" in " + utf8(u16(path)) + c.place), std::string::npos)
            << utf8(run.errorText);
    }
}

TEST(Loading, AMissingFileLeavesNoProgram)
{
    InterpreterW in;
    ErrorStore2 errors;
    in.setFunctionProgram(errors, u"/nonexistent/quorvale/none.txt", nullptr, InterpreterW::LOAD_FILE_LIST);
    EXPECT_EQ(errors.number, FileStore::ErrorCannotOpen);
    // After a failed load the program pointer stays null, and a run must answer with its own
    // status instead of reaching through it.
    EXPECT_EQ(in.program, nullptr);
    EXPECT_EQ(runFunction(in, u"onStart").status, InterpreterW::RUN_NO_PROGRAM);
}

TEST(Calls, AHookWithoutDefinitionIsNoErrorForTheJob)
{
    auto in = interpreterFor(u"function other() { }");
    // The flags decide what a missing name means. With 0x03 the status is RUN_NO_DEFINITION and
    // the error 0; with 0 the same name gives RUN_DONE with UndefinedFunction. So RUN_DONE alone
    // does not mean success: callers must look at the error too.
    const RunOutcome hook = runFunction(*in, u"onStart", 0x03);
    EXPECT_EQ(hook.status, InterpreterW::RUN_NO_DEFINITION);
    EXPECT_EQ(hook.error, 0);
    const RunOutcome call = runFunction(*in, u"onStart", 0);
    EXPECT_EQ(call.status, InterpreterW::RUN_DONE);
    EXPECT_EQ(call.error, ScriptError::UndefinedFunction);
}

TEST(Calls, ADefinitionWithAParameterStopsTheRun)
{
    // The parameter is met only when the definition is run, and the error stops the whole run: the
    // second, well-formed definition is not reached, so $y is missing as well as $x.
    auto in = interpreterFor(u"function f($a) { $x = 1; } function f() { $y = 1; }");
    const RunOutcome run = runFunction(*in, u"f");
    EXPECT_EQ(run.error, ScriptError::RightParExpected);
    EXPECT_NE(run.errorText.find(u" for function definition"), std::u16string::npos);
    EXPECT_EQ(var(*in, u"x"), "missing");
    EXPECT_EQ(var(*in, u"y"), "missing");
}

TEST(Calls, NestedCallsShareVariablesAndReturnEndsOnlyTheCallee)
{
    // The return leaves the while and the if at once and skips $after, yet main goes on with its
    // next statement. $seen, set in the callee, is visible there: 5 + 1 gives 6.
    auto in = interpreterFor(u"function callee() { $seen = 1; if (1) { while (1) { return 5; } } $after = 1; }\n"
                             u"function main() { $v = callee(); $next = $v + $seen; }");
    const RunOutcome run = runFunction(*in, u"main");
    EXPECT_EQ(run.error, 0) << utf8(run.errorText);
    EXPECT_EQ(var(*in, u"v"), "i:5");
    EXPECT_EQ(var(*in, u"next"), "i:6");
    EXPECT_EQ(var(*in, u"after"), "missing");
}

TEST(Calls, EachDefinitionOfANameEndsOnlyItself)
{
    auto in = interpreterFor(u"function h() { $a = 1; return 7; $skipped = 1; }\n"
                             u"function h() { $b = 2; return 8; }");
    const RunOutcome run = runFunction(*in, u"h");
    EXPECT_EQ(run.error, 0);
    EXPECT_EQ(var(*in, u"a"), "i:1");
    EXPECT_EQ(var(*in, u"b"), "i:2");
    EXPECT_EQ(var(*in, u"skipped"), "missing");
    // Both definitions return a value and the last one wins: 7 from the first is replaced by 8.
    EXPECT_EQ(show(run.result), "i:8");
}

TEST(Calls, AnnouncedHooksWriteTheirLine)
{
    FakeHost host;
    auto in = interpreterFor(u"function onStart() { }", &host);
    runFunction(*in, u"onStart", 0x13);
    runFunction(*in, u"onMissing", 0x13);
    // Both calls carry the same flags, but a name without a definition is not announced, so one
    // line is left.
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0], u"Executing user function onStart()...");
}

TEST(Calls, TheCallersErrorStoreIsNotKeptAfterTheRun)
{
    auto in = interpreterFor(u"function bad() { $x = $undefinedOne; } function good() { $y = 3; }");
    {
        ErrorStore2 first;
        VariableStore result;
        // Called directly rather than through runFunction, so that the test owns the error store
        // and can compare its address afterwards.
        in->processUserFunctionRP(result, &first, StrStore(u"bad"), -1, 0x03);
        EXPECT_EQ(first.number, ScriptError::UndefinedVariableFast);
        // The program must let go of the caller's store before the call returns; otherwise the
        // pointer would dangle once this block ends.
        EXPECT_NE(in->program->errorStore, &first);
    }
    // The first store is gone; a later run and an error outside any run must not reach it.
    const RunOutcome second = runFunction(*in, u"good");
    EXPECT_EQ(second.error, 0);
    EXPECT_EQ(var(*in, u"y"), "i:3");
    // Reading a token and setting an error with no run active both work on the store the program
    // holds now. Had it kept the first one, these lines would write to a destroyed object.
    in->program->getToken_IfHasFlag(0);
    in->program->setErrorWithSource(1, StrStore(u"outside a run"));
    EXPECT_TRUE(in->program->isError());
}

TEST(Calls, DestructiveFunctionsFollowTheEngineFlag)
{
    FakeEngine engine;
    InterpreterW in;
    in.engine = &engine;
    engine.word = 1;
    in.initializeFromConfig(42);
    EXPECT_TRUE(in.isDestructiveFunctionsEnabled());
    EXPECT_EQ(engine.askedHandle, 42);
    EXPECT_EQ(engine.askedId, InterpreterW::EngineFlagDestructiveFunctions);
    // The engine word is still 1 here, so the switch goes off because of the handle -1 alone; an
    // earlier "on" does not stick.
    in.initializeFromConfig(-1);
    EXPECT_FALSE(in.isDestructiveFunctionsEnabled());
    engine.word = 0;
    in.initializeFromConfig(42);
    EXPECT_FALSE(in.isDestructiveFunctionsEnabled());
}

} // namespace

namespace {

TEST(Calls, CachedVariableReferencesFollowTheJobsOwnChanges)
{
    // The function reads $x in three forms: a plain copy, a copy into an array element and an
    // operand of a sum. Each must find the current variable.
    auto in = interpreterFor(u"function copy() { $y = $x; $z[0] = $x; $w = $x + 0; }");
    // getVar_WithCreate returns a pointer, so the operator is called by name; a plain = would try
    // to assign to the pointer.
    in->variables.getVar_WithCreate(u"x")->operator=(1);
    EXPECT_EQ(runFunction(*in, u"copy").error, 0);
    EXPECT_EQ(var(*in, u"w"), "i:1");
    // The job removes and recreates variables between hook calls.
    in->variables.deleteSymbol(u"x");
    in->variables.deleteSymbol(u"z");
    // The new $x may lie at another address than the deleted one, so a reference kept from the
    // first run must not be used again. 5 instead of 1 tells the new value from the old.
    in->variables.getVar_WithCreate(u"x")->operator=(5);
    EXPECT_EQ(runFunction(*in, u"copy").error, 0);
    EXPECT_EQ(var(*in, u"y"), "i:5");
    EXPECT_EQ(var(*in, u"z"), "a:[i:5]");
    EXPECT_EQ(var(*in, u"w"), "i:5");
    in->variables.reset();
    // After the reset the read of $x must fail as undefined, not yield the 5 it held before.
    EXPECT_EQ(runFunction(*in, u"copy").error, ScriptError::UndefinedVariableFast);
}

} // namespace
