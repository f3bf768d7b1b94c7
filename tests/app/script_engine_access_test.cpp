// The script interpreter reading a real engine run through the program's
// binding: counts, the document name and an engine variable, as a user
// function sees them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyScriptEngineAccess.h"
#include "script/InterpreterW.h"

namespace {

// Runs a small script against handles from a finished engine job and compares what the script
// stored with what the engine itself returns. The stub host supplies only the result and job
// handles, both -1 until the test fills them in after the run. The interpreter keeps plain
// pointers to the host and the engine access, so both are declared before it and outlive it.
class TargetHost : public ScriptHost {
public:
    int64_t result = -1;
    int64_t job = -1;
    bool getCurrentTarget(StrStore &, bool) override { return false; }
    bool displayProgressLineVerbosity(int) override { return false; }
    void progress_AddLine(int, const KyStuff::StringBase &, unsigned) override {}
    bool isStopRequested() override { return false; }
    int64_t currentTargetResultHandle() override { return result; }
    int64_t currentTargetJobHandle() override { return job; }
    int64_t lastResultHandle() override { return result; }
};

TEST(ScriptEngineAccess, BuiltInsReadTheEnginesRun)
{
    // RTLD_NOW resolves the library's symbols at load time, so a missing one fails here with a
    // dlerror text and not in the middle of a later call.
    void *module = dlopen(QV_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    ASSERT_EQ(KyEngine::PMQInitializeDLLPointers(module), 0);
    const int64_t cfg = KyEngine::PMQGetNewHandle(QVE_KIND_CONFIGURATION);
    const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
    ASSERT_EQ(KyEngine::PMQSetStringW(job, QVE_JOB_NAME, u"fixture.html"), 0);
    ASSERT_EQ(KyEngine::PMQSetStringW(job, QVE_JOB_LINE, u"<!DOCTYPE html><title>Fixture Title</title><p>a<b>b</p>"),
              0);
    const int64_t res = KyEngine::PMQRunJob(nullptr, cfg, job, 0);
    ASSERT_GT(res, 0);

    TargetHost host;
    host.result = res;
    host.job = job;
    KyScriptEngineAccess access;
    InterpreterW in;
    in.host = &host;
    in.engine = &access;
    in.program = std::make_unique<KyProgramStore>();
    in.program->tokenize(
        StrStore(u"function main() { $e = getValueInt(1); $w = getValueInt(2); $m = getValueInt(3);"
                 u" $c = getValueInt(4); $n = getValueString(5); $title = getEngineVar(\"document_title\"); }"),
        KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
    ErrorStore2 errors;
    VariableStore result;
    in.processUserFunctionRP(result, &errors, StrStore(u"main"), -1, 0x03);
    ASSERT_FALSE(errors.isError());

    // Names and ids pair up by index: at i = 1 the script's $w, filled by getValueInt(2), is
    // compared with id 6001. The expected numbers are read from the same result, so no error count
    // is fixed here.
    const char16_t *names[] = {u"e", u"w", u"m", u"c"};
    const int32_t ids[] = {QVE_RES_ERRORS, 6001, 6007, 6008};
    for (int i = 0; i < 4; ++i) {
        const VariableStore *v = in.variables.getVar(names[i]);
        ASSERT_TRUE(v && v->isInt());
        EXPECT_EQ(v->getInt(), int32_t(KyEngine::PMQGetIntegerEZ(res, ids[i])));
    }
    const VariableStore *name = in.variables.getVar(u"n");
    ASSERT_TRUE(name && name->isString());
    EXPECT_EQ(std::u16string(name->text->c_str()), u"fixture.html");
    const VariableStore *title = in.variables.getVar(u"title");
    ASSERT_TRUE(title && title->isString());
    EXPECT_EQ(std::u16string(title->text->c_str()), u"Fixture Title");

    // The handles are freed through the binding, so this has to come before resetPointers.
    KyEngine::PMQFreeHandle(res, 0);
    KyEngine::PMQFreeHandle(job, 0);
    KyEngine::PMQFreeHandle(cfg, 0);
    KyEngine::resetPointers();
}

} // namespace
