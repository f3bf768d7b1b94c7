#pragma once
// InterpreterW: the script language's run-time, one per job.  It loads the
// user-function files into one KyProgramStore and runs every definition of a
// named function in program order; all variables live in one table for the
// interpreter's lifetime.  getVar() is the one evaluator: statements,
// expressions and variable expressions all go through it.
//
// Guards of a run: every recursion of the evaluator passes getVar(), which
// checks one nesting guard (a depth limit and the stack left on the running
// thread); loop iterations and calls count against a step limit and poll the
// host's stop request.  Errors and exceptions end a run as a recorded error in
// the caller's error store, which the interpreter uses only for that run.
//
// Not safe for concurrent use: the owner serialises runs.  The interpreter
// holds no lock of its own and process-wide tables are immutable.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/strings/ErrorStore2.h"
#include "base/text/FileStore.h"
#include "base/values/SymbolValueStoreW.h"
#include "base/values/VariableStore.h"
#include "script/KyCompiledExpr.h"
#include "script/KyProgramStore.h"
#include "script/KyStackClassT.h"
#include "script/ScriptHost.h"

class QRegularExpression;
namespace kycrt {
class RegExMatcher;
}
class StringArrayStore;

class InterpreterW {
public:
    // option flags
    static constexpr uint32_t OPT_DESTRUCTIVE_FUNCTIONS = 0x1;
    // engine flag word read by initializeFromConfig
    static constexpr int32_t EngineFlagDestructiveFunctions = 1039;
    // setFunctionProgram flags
    static constexpr unsigned LOAD_FILE_LIST = 0x1;
    // processUserFunctionRP flags
    static constexpr unsigned RUN_UNDEFINED_IS_NO_ERROR = 0x01;
    static constexpr unsigned RUN_KEEP_ERROR_STORE = 0x02;
    static constexpr unsigned RUN_ANNOUNCE = 0x10;
    // processUserFunctionRP results
    static constexpr int RUN_DONE = 0;
    static constexpr int RUN_NO_DEFINITION = 1;
    static constexpr int RUN_NO_PROGRAM = 2;
    // progress line type of the announcement
    static constexpr int ProgressTypeAnnounce = 3;
    static constexpr unsigned ProgressFlagAnnounce = 1;
    // processBlockLoop modes
    static constexpr unsigned BLOCK_ONE_STATEMENT = 0x1;
    static constexpr unsigned BLOCK_WANT_VALUE = 0x2;

    // Loop iterations and calls of one top-level run; well above the largest
    // benchmark loop (10,000,000 iterations) times 100.
    static constexpr int64_t DefaultStepLimit = 2'000'000'000;
    // Nesting levels of getVar; the stack check usually ends deep nesting first.
    static constexpr int DefaultDepthLimit = 10'000;
    // Bytes the script's strings and arrays may hold during a run.
    static constexpr int64_t DefaultMemoryLimit = int64_t(256) << 20;
    // Longest wait of sleep() unless the owner sets another.
    static constexpr int64_t DefaultSleepLimit = 3'600'000;
    // Slice of the interruptible wait.
    static constexpr int WaitSliceMilliseconds = 10;

    ScriptHost *host = nullptr;
    ScriptEngineAccess *engine = nullptr;
    std::unique_ptr<KyProgramStore> program;
    uint32_t optionFlags = 0;
    SymbolValueStoreW variables;
    KyStackClassT<StrStore> stringPool;
    KyStackClassT<VariableStore> valuePool;
    StrStore scratchErrorText;

    InterpreterW();
    ~InterpreterW();
    InterpreterW(const InterpreterW &) = delete;
    InterpreterW &operator=(const InterpreterW &) = delete;

    void initializeFromConfig(int64_t configHandle);
    bool isDestructiveFunctionsEnabled() const { return optionFlags & OPT_DESTRUCTIVE_FUNCTIONS; }
    void setFunctionProgram(ErrorStore2 &errorStore, const char16_t *files, const FileStore *extraText, unsigned flags);
    int processUserFunctionRP(VariableStore &result, ErrorStore2 *errorStore, const KyStuff::StringBase &name,
                              int64_t startIndex, unsigned flags);

    void setStepLimit(int64_t limit) { m_stepLimit = limit; }
    int64_t stepLimit() const { return m_stepLimit; }
    void setDepthLimit(int limit) { m_depthLimit = limit; }
    // Longest wait of sleep(); longer requests wait this long.
    void setSleepLimit(int64_t milliseconds) { m_sleepLimit = milliseconds < 0 ? 0 : milliseconds; }
    int depthLimit() const { return m_depthLimit; }
    // Passing it ends a run with "script memory limit reached"; 0 or less: the default.
    void setMemoryLimit(int64_t bytes);
    int64_t memoryLimit() const { return m_memoryLimit; }
    // Compiled forms of expressions and statements, and the direct paths of
    // blocks and calls; off, every program is walked token by token (the
    // same results, more slowly: for comparing the two).
    void setCompiledForms(bool on) { m_compiledForms = on; }
    // Steps counted in the current (or last) top-level run.
    int64_t stepsTaken() const { return m_steps; }

    // --- the evaluator ------------------------------------------------------
    void getVar(VariableStore &result, KyProgramStore &p, bool wantValue);
    int32_t getInteger(KyProgramStore &p);
    static int32_t integerView(const VariableStore &v);
    static bool truthOf(const VariableStore &v);

    // --- statements ---------------------------------------------------------
    void processProgramStatement(VariableStore &result, KyProgramStore &p, bool wantValue);
    void processProgramStatement(KyProgramStore &p);
    void processBlockLoop(VariableStore &result, KyProgramStore &p, unsigned mode);
    void processBlock(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &brace, bool wantValue);
    bool skipStatement(KyProgramStore &p);
    // The statements take the function's result so that a "return" inside
    // them hands its value to the call.
    void process_if(VariableStore &result, KyProgramStore &p);
    void process_for(VariableStore &result, KyProgramStore &p);
    void processWhile(VariableStore &result, KyProgramStore &p);
    void process_do(VariableStore &result, KyProgramStore &p);
    void process_return(VariableStore &result, KyProgramStore &p);

    // --- calls and function values -------------------------------------------
    void processUserFunction(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &nameToken);
    void process_function(VariableStore &result, KyProgramStore &p);
    void processVariable_Function(VariableStore &result, KyProgramStore &p, const VariableStore &functionValue);
    void process_eval(VariableStore &result, KyProgramStore &p);
    // Copies the block that starts at the cursor into a new function value's token list.
    static void copyFunctionBody(KyProgramStore &into, const KyProgramStore &from, int64_t first, int64_t last);

    // --- variables --------------------------------------------------------------
    void processVariable(VariableStore &result, KyProgramStore &p, bool wantValue);
    VariableStore *processVariable_GetRef(StrStore &name, KyProgramStore &p, bool create);
    VariableStore *processVariable_GetName(StrStore &name, KyProgramStore &p, bool create);
    VariableStore *processVariable_ProcessIndex(VariableStore *value, KyProgramStore &p, bool create);
    bool processVariable_DotFunction(VariableStore &result, KyProgramStore &p, VariableStore &value,
                                     const KyToken::KyTokenClass &nameToken);
    void processVariable_VarUndefined(KyProgramStore &p);
    // The variable a name token names, through the token's cache.
    VariableStoreWithName *lookupVariable(const KyToken::KyTokenClass &name, bool create)
    {
        if (name.cachedVariable && name.cachedTable == &variables && name.cachedGeneration == variables.generation)
            return static_cast<VariableStoreWithName *>(name.cachedVariable);
        return lookupVariableSlow(name, create);
    }

    // --- guards ---------------------------------------------------------------
    // Counts one loop iteration or call; false (with the error recorded) when
    // the step limit is passed or the host asked to stop.
    bool countStep(KyProgramStore &p)
    {
        ++m_steps;
        if (m_steps <= m_stepLimit && (m_steps & StopPollMask) != 0) return true;
        return countStepSlow(p);
    }
    // Counts bytes values are about to grow by; false (with the error
    // recorded, the growth not to be made) past the memory limit.
    bool chargeMemory(KyProgramStore &p, int64_t bytes)
    {
        m_memoryEstimate += bytes;
        if (m_memoryEstimate <= m_memoryLimit) return true;
        return chargeMemorySlow(p, bytes);
    }
    // Whether values may surely grow by `bytes` without passing the limit
    // (false says only that they might not).
    bool memoryMayGrowBy(int64_t bytes) const { return bytes <= m_memoryLimit - m_memoryEstimate; }
    // The same for a copy of v, for appending right to left, and for new array members.
    bool chargeCopy(KyProgramStore &p, const VariableStore &v);
    bool chargeAppend(KyProgramStore &p, const VariableStore &left, const VariableStore &right);
    bool chargeNewMembers(KyProgramStore &p, uint64_t before, uint64_t after);
    // Heap bytes a value holds with its members (an estimate).
    static int64_t valueBytes(const VariableStore &v);
    // Waits up to milliseconds in slices that poll the stop request; false
    // (with the stop error recorded) when stopped.
    bool waitInterruptible(KyProgramStore &p, int64_t milliseconds);

    // Built-ins and dot-functions: handlers by token code, filled by the
    // built-in sources.  A handler reads its own arguments at the cursor.
    enum class ResultKind : uint8_t { NotBuiltIn, Integer, String, WritesResult, FloatMinusOne, Unchanged };
    using BuiltInHandler = int64_t (InterpreterW::*)(VariableStore &result, KyProgramStore &p,
                                                     const KyToken::KyTokenClass &nameToken);
    // true when the handler produced the expression's value in result
    using DotFunctionHandler = bool (InterpreterW::*)(VariableStore &result, KyProgramStore &p, VariableStore &value,
                                                      const KyToken::KyTokenClass &nameToken);
    static ResultKind builtInResultKind(int32_t code);
    static BuiltInHandler builtInHandler(int32_t code);
    static DotFunctionHandler dotFunctionHandler(int32_t code);

    // --- argument readers (shared by every built-in) -----------------------------
    // Evaluates one expression and copies its string form into out (empty for
    // values that have none).
    void getString(StrStore &out, KyProgramStore &p);
    // The text of a string variable read as a whole argument, read in place
    // (the cursor moves past it); null, nothing read, for anything else.
    const StrStore *stringVariableArgument(KyProgramStore &p);
    // The length of "$a + $b" of two string variables read as a whole
    // argument, the cursor moved past it; false, nothing read, for anything
    // else.  True with an error recorded when the charge for it fails.
    bool joinedLength(KyProgramStore &p, int64_t &length);
    // " for name()" of a built-in's argument errors.
    const char16_t *argumentName(const KyToken::KyTokenClass &t);
    // The "(" of a built-in, unless the loader removed it.
    bool openArguments(KyProgramStore &p, const KyToken::KyTokenClass &t);
    bool expectComma(KyProgramStore &p, const KyToken::KyTokenClass &t);
    bool expectRightPar(KyProgramStore &p, const KyToken::KyTokenClass &t);
    // An optional ", integer" argument: value is left as it is when no comma
    // follows.  False on a reading error.
    bool optionalInteger(KyProgramStore &p, int32_t &value);
    // One candidate of a list: a literal ending its argument as written,
    // anything else evaluated into out.
    bool readCandidate(StrStore &out, const StrStore *&text, KyProgramStore &p);
    // Skips the rest of an argument list through its ")", unevaluated.
    bool skipRestOfArguments(KyProgramStore &p);
    // Arrays nested deeper than the JSON reader's limit: the error is recorded.
    bool exceedsNesting(KyProgramStore &p, const VariableStore &v, const char16_t *what);
    bool trimArray(KyProgramStore &p, VariableStore &value);
    // The id of getValueInt/getValueString: a constant bound at load time or
    // "(" expression ")".
    int32_t readValueId(KyProgramStore &p, const KyToken::KyTokenClass &t, bool &ok);

    // --- dot-functions -----------------------------------------------------------
    bool dotQuery(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyToken::KyTokenClass &name);
    bool dotModify(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyToken::KyTokenClass &name);
    bool dotHasValue(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyToken::KyTokenClass &name);
    bool dotInsert(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyToken::KyTokenClass &name);
    bool dotSetToVar(VariableStore &result, KyProgramStore &p, VariableStore &value, const KyToken::KyTokenClass &name);
    void skipDotParentheses(KyProgramStore &p, const KyToken::KyTokenClass &name);

    // --- built-ins (BuiltInHandler) --------------------------------------------------
#define QV_SCRIPT_BUILTIN(name) \
    int64_t builtIn_##name(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &t)
    QV_SCRIPT_BUILTIN(isDefined);
    QV_SCRIPT_BUILTIN(isSet);
    QV_SCRIPT_BUILTIN(unDefine);
    QV_SCRIPT_BUILTIN(unset);
    QV_SCRIPT_BUILTIN(json_decode);
    QV_SCRIPT_BUILTIN(json_encode);
    QV_SCRIPT_BUILTIN(strlen);
    QV_SCRIPT_BUILTIN(strpos);
    QV_SCRIPT_BUILTIN(strcmp);
    QV_SCRIPT_BUILTIN(candidates);
    QV_SCRIPT_BUILTIN(matchNumber);
    QV_SCRIPT_BUILTIN(valueConversion);
    QV_SCRIPT_BUILTIN(toStringF);
    QV_SCRIPT_BUILTIN(getMidString);
    QV_SCRIPT_BUILTIN(getStringBetween);
    QV_SCRIPT_BUILTIN(replaceString);
    QV_SCRIPT_BUILTIN(pluralize);
    QV_SCRIPT_BUILTIN(urlCoding);
    QV_SCRIPT_BUILTIN(htmlspecialchars);
    QV_SCRIPT_BUILTIN(convertString);
    QV_SCRIPT_BUILTIN(convertStringEx);
    QV_SCRIPT_BUILTIN(dissect);
    QV_SCRIPT_BUILTIN(matchRegEx);
    QV_SCRIPT_BUILTIN(replaceRegEx);
    QV_SCRIPT_BUILTIN(dateTime);
    QV_SCRIPT_BUILTIN(exists);
    QV_SCRIPT_BUILTIN(getFileInfo);
    QV_SCRIPT_BUILTIN(deleteFile);
    QV_SCRIPT_BUILTIN(readFile);
    QV_SCRIPT_BUILTIN(writeFile);
    QV_SCRIPT_BUILTIN(ShellExecute);
    QV_SCRIPT_BUILTIN(playSound);
    QV_SCRIPT_BUILTIN(random);
    QV_SCRIPT_BUILTIN(setPriority);
    QV_SCRIPT_BUILTIN(sleep);
    QV_SCRIPT_BUILTIN(setInt);
    QV_SCRIPT_BUILTIN(getValueInt);
    QV_SCRIPT_BUILTIN(getValueString);
    QV_SCRIPT_BUILTIN(getValueFloat);
    QV_SCRIPT_BUILTIN(getEngineVar);
    QV_SCRIPT_BUILTIN(ProgressMessage);
    QV_SCRIPT_BUILTIN(addTarget);
    QV_SCRIPT_BUILTIN(clearCookies);
    QV_SCRIPT_BUILTIN(resetLinkCache);
    QV_SCRIPT_BUILTIN(getSourceLine);
    QV_SCRIPT_BUILTIN(checkVersion);
    QV_SCRIPT_BUILTIN(checkString);
    QV_SCRIPT_BUILTIN(checkStringEx);
    QV_SCRIPT_BUILTIN(checkArray);
    QV_SCRIPT_BUILTIN(checkArrayKeys);
#undef QV_SCRIPT_BUILTIN

    // --- check functions ---------------------------------------------------------
    int64_t checkStringRP(int32_t flags, const StrStore &text);
    int64_t checkStringExRP(int32_t flags, int32_t check, const StrStore &text);
    // Records 2006051203 for a value that is not an array.
    int64_t checkArrayRP(KyProgramStore &p, int32_t flags, int32_t check, const VariableStore &array,
                         const StringArrayStore &allowed);

private:
    friend class NestingGuard;
    // The stop request is polled every this many steps (plus one).
    static constexpr int64_t StopPollMask = 15;
    bool countStepSlow(KyProgramStore &p);
    bool chargeMemorySlow(KyProgramStore &p, int64_t bytes);
    // Bytes held by the variables and the scratch pools.
    int64_t measureValues() const;
    const StrStore &memoryLimitText();
    // Made before a run, so that recording running out of memory allocates nothing.
    void prepareOutOfMemoryTexts();
    void recordOutOfMemory(KyProgramStore &p, bool limitReached);
    int64_t m_memoryLimit = DefaultMemoryLimit;
    int64_t m_memoryEstimate = 0;
    std::unique_ptr<StrStore> m_limitText;
    std::unique_ptr<StrStore> m_systemOutOfMemoryText;
    VariableStoreWithName *lookupVariableSlow(const KyToken::KyTokenClass &name, bool create);
    StrStore m_argumentName;
    bool m_compiledForms = true;
    int64_t m_stepLimit = DefaultStepLimit;
    int m_depthLimit = DefaultDepthLimit;
    int64_t m_sleepLimit = DefaultSleepLimit;
    int64_t m_steps = 0;
    int m_depth = 0;
    int m_runDepth = 0;
    uintptr_t m_stackLimit = 0;
    // The regular-expression test's meta-pattern, compiled on first use.
    std::shared_ptr<const QRegularExpression> m_regexMetaPattern;
    // matchRegEx's pattern, kept compiled while a loop repeats it.
    std::unique_ptr<kycrt::RegExMatcher> m_regexMatcher;
    // Arrays up to this many members are kept for reuse once replaced.
    static constexpr uint64_t SpareArrayLimit = 64;
    // The last replaced small array: its members and their text buffers are
    // reused by the next array a built-in makes, so a loop splitting text
    // allocates nothing once warm.
    VariableStore m_spareArray;
    void setCheckDetail(const char16_t *name, const KyStuff::StringBase &text);
    void setCheckDetail(const char16_t *name, int64_t number);
    int64_t checkRepeatedItems(const StrStore &text);
    int64_t checkIndexDocument(int32_t flags, const StrStore &text);
    int64_t checkLengthUnit(const StrStore &text);
    int64_t checkSizeList(const StrStore &text);
    int64_t checkRefresh(const StrStore &text);
    int64_t checkRegularExpression(const StrStore &text);
    int64_t checkUrl(int32_t flags, const StrStore &text);
    // Keys of the variable expressions being evaluated, innermost last.
    KyStackClassT<VariableStore> m_pathKeys;

    // One index step; with name, the container is found again from the name
    // and the keys above pathBase after an index expression that can run code.
    VariableStore *processIndexStep(VariableStore *value, KyProgramStore &p, bool create, VariableStore &resolved,
                                    const StrStore *name, size_t pathBase,
                                    const KyToken::KyTokenClass *nameToken = nullptr);
    VariableStore *rewalk(const StrStore &name, const KyToken::KyTokenClass *nameToken, size_t from, bool create);
    void operatorChain(VariableStore &result, KyProgramStore &p);
    // Reads a constant right operand that ends the expression without a
    // nested evaluation; false (nothing read) for anything else.
    bool literalOperand(VariableStore &value, KyProgramStore &p);
    // The defined number a fast-read operand names, read in place; null
    // (nothing read) otherwise.
    const VariableStore *scalarVariableOperand(KyProgramStore &p, const VariableStore *target);
    // A loop's body: a block runs directly, anything else as one statement.
    void processLoopBody(VariableStore &result, KyProgramStore &p);
    void fastRead(VariableStore &result, KyProgramStore &p, bool wantValue);
    // The integer expression at the cursor through its compiled form (made
    // on first use); false (nothing read) when it has none or the values are
    // not what the form assumes.
    bool compiledInteger(KyProgramStore &p, int32_t &value);
    // The compiled form at the cursor, made on first use; null when there is
    // none or the token walk would not have room for its nesting here.
    const KyCompiledExpr *compiledAt(const KyProgramStore &p) const
    {
        if (p.currentTokenIndex >= p.tokenCount) return nullptr;
        const KyToken::KyTokenClass &t = *p.tokens->at_Fast(uint64_t(p.currentTokenIndex));
        if (t.compileState == KyToken::KyTokenClass::CompileNone) return nullptr;
        if (t.compileState == KyToken::KyTokenClass::CompileDone) {
            // Only where the token walk would have room for all its levels.
            const KyCompiledExpr &e = *t.compiled;
            const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
            if (m_depth + e.depth > m_depthLimit || frame < m_stackLimit + uintptr_t(e.depth) * CompiledStackPerLevel)
                return nullptr;
            return &e;
        }
        return compiledAtSlow(p, t);
    }
    // Stack a nesting level of the token walk may take, at most: a compiled
    // form runs only where the walk would have had room for all its levels.
    static constexpr uintptr_t CompiledStackPerLevel = 4096;
    const KyCompiledExpr *compiledAtSlow(const KyProgramStore &p, const KyToken::KyTokenClass &t) const;
    // Whether the token at the cursor may start a compiled form (none tried yet, or one made).
    bool mayBeCompiledAt(const KyProgramStore &p) const
    {
        return m_compiledForms && p.currentTokenIndex < p.tokenCount &&
               p.tokens->at_Fast(uint64_t(p.currentTokenIndex))->compileState != KyToken::KyTokenClass::CompileNone;
    }
    bool evalCompiled(const KyCompiledExpr &e, int32_t &value);
    // The same for a list of any shape, node by node.
    bool evalNodes(const KyCompiledExpr &e, int32_t &value);
    // "$name = expression" or "return [expression]" at the cursor through its
    // compiled form, as processProgramStatement would run it up to its ";";
    // false (nothing done) otherwise.
    bool compiledStatement(VariableStore &result, KyProgramStore &p, bool wantValue);
    // The same for a form whose room for its nesting was checked.
    bool runForm(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    // The value of a statement form, walked from the cursor as getVar() does,
    // or only its user-function call when that is all it is.
    void formValue(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p);
    // Runs the statements of the block whose "{" was just read through the
    // block's statement list, as far as it goes; the cursor is left at the
    // first statement it did not run.
    void runCompiledBlock(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &brace);
    const KyCompiledBlock *compiledBlock(const KyProgramStore &p, const KyToken::KyTokenClass &brace) const
    {
        if (brace.blockState == KyToken::KyTokenClass::CompileDone) return brace.block.get();
        return compiledBlockSlow(p, brace);
    }
    const KyCompiledBlock *compiledBlockSlow(const KyProgramStore &p, const KyToken::KyTokenClass &brace) const;
    // An "if" or a call of the list as quickStatement() runs it; false
    // (nothing done) where the walk has to run it.
    bool compiledIf(const KyCompiledBlock::Statement &s, VariableStore &result, KyProgramStore &p);
    bool compiledCall(const KyCompiledBlock::Statement &s, VariableStore &result, KyProgramStore &p);
    // One statement of a block whose value is not wanted, by the first
    // token's kind: a compiled statement, a short integer statement or a
    // user-function call, as processProgramStatement() would run it; false
    // (nothing done) for every other statement.
    bool quickStatement(VariableStore &result, KyProgramStore &p);
    bool memberAssign(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    // The same for an integer value that runs no code; false (nothing done) when it declines.
    bool memberAssignInteger(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    bool assignText(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    // After the call of "$x = f() op expression;": the operator and its operand on the call's result.
    void operandAfterCall(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p);
    bool appendText(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    bool joinStatement(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    bool walkedValueStatement(const KyCompiledExpr &e, VariableStore &result, KyProgramStore &p, bool wantValue);
    // v op= operand as a compound assignment computes it; false with the error recorded.
    bool compoundAssign(VariableStore &v, const VariableStore &operand, int32_t type, const KyToken::KyTokenClass &op,
                        KyProgramStore &p);
    // A short integer expression at a "$" ("$a++", "$a += $b", "$a < 10" ...)
    // worked out in place; false (nothing read) when it takes the general way.
    static constexpr int SHORT_NONE = 0;     // not a short form: nothing read
    static constexpr int SHORT_VALUE = 1;    // value is the expression's
    static constexpr int SHORT_ASSIGNED = 2; // a compound assignment stored value
    int shortInteger(KyProgramStore &p, const KyToken::KyTokenClass &marker, int32_t &value);
    // A "for" loop made only of short integer forms, run on its variables
    // directly; false (nothing done) for any other loop.
    struct LoopOp {
        VariableStoreWithName *v = nullptr;
        const VariableStoreWithName *r = nullptr; // the right variable, or null for the constant
        int32_t constant = 0;
        int32_t type = 0;
        bool value = false; // a statement whose value the general way leaves in the result ("$a++")
    };
    bool compileLoopOp(KyProgramStore &p, int64_t marker, bool condition, LoopOp &op, int64_t &next);
    bool integerLoop(VariableStore &result, KyProgramStore &p, int64_t conditionAt, int64_t stepAt, int64_t bodyAt,
                     int32_t running);
    // The condition and step of a "for" loop as two short integer forms
    // (ops[0], ops[1]); false when either is another form.
    bool loopControl(KyProgramStore &p, int64_t conditionAt, int64_t stepAt, int64_t bodyAt, LoopOp *ops);
    // Runs the step, then the condition, on their variables; false (the step
    // not made) when a variable no longer holds an integer.
    bool stepAndTest(const LoopOp *ops, int32_t &running) const;
    // The same at the cursor, when it stands on a "$" and no stop is pending.
    int shortStatement(KyProgramStore &p, int32_t &value);
    // A condition "($a op b)" of that kind; false (nothing read) otherwise.
    bool shortCondition(KyProgramStore &p, int32_t &value);
    bool shortIntegerExpression(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &marker,
                                bool wantValue);
    void fastAssign(VariableStore &result, KyProgramStore &p, bool wantValue);
    // to = from, leaving from undefined; a string hands its old buffer back to
    // from, so that a loop assigning strings reuses the same two buffers, and
    // a small array without keys is kept for the next array a built-in makes.
    void storeMoving(VariableStore &to, VariableStore &from);
    // result becomes an empty array, on the kept array's members when there
    // is one: fill them through reusedMember and end with endReusedArray.
    void beginReusedArray(VariableStore &result);
    static VariableStore *reusedMember(VariableStore &result, uint64_t index);
    static void endReusedArray(VariableStore &result, uint64_t count);
    void currentTarget(VariableStore &result, bool withRedirect);
    void combine(VariableStore &left, const VariableStore &right, const KyToken::KyTokenClass &op, KyProgramStore &p);
    void dispatchBuiltIn(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &t);
    // A user-function call from the loaded program during a run, by the
    // call site's cached function-index entry.
    void callWithinRun(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &nameToken);
    // The same for a function of one definition whose body is a block; false
    // (nothing done) for any other.
    bool callBlockBody(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &nameToken);
    void callAtSite(VariableStore &result, KyProgramStore &p, const KyToken::KyTokenClass &nameToken);
    void runDefinitions(VariableStore &result, KyProgramStore &p, const KyStuff::StringBase &name, int64_t start,
                        int &ran, bool &checkFailed, bool startIsNamed = false);
    void recordException(KyProgramStore &p, int32_t number, const char16_t *message);
    void startTopLevelRun();
    void nestingError(KyProgramStore &p);
};

// Held by getVar(): one nesting level, refused past the depth limit or when
// the stack left on this thread falls below the reserve.
class NestingGuard {
public:
    explicit NestingGuard(InterpreterW &in) : m_in(in)
    {
        ++m_in.m_depth;
        const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        ok = m_in.m_depth <= m_in.m_depthLimit && frame > m_in.m_stackLimit;
    }
    ~NestingGuard() { --m_in.m_depth; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    bool ok = true;

private:
    InterpreterW &m_in;
};
