// The interpreter object: loading the user-function files, running functions
// by name, and the guards of a run (nesting, steps, stop requests, waits).
#include "script/InterpreterW.h"

#include <pthread.h>

#include <chrono>
#include <new>
#include <thread>

#include "base/strings/KyException.h"
#include "base/strings/StrStoreLimit.h"
#include "platform/KyCrt.h"
#include "platform/KyCrtRegEx.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Instrumented frames are several times larger.
constexpr uintptr_t StackReserve = 256 * 1024;
#else
// Room below the deepest getVar() for a built-in's own work (the JSON reader
// nests up to 512 levels, the regular expression engine its own frames).
constexpr uintptr_t StackReserve = 128 * 1024;
#endif
// Assumed stack below the run's entry when the thread's bounds are unknown.
constexpr uintptr_t FallbackStack = 512 * 1024;

// The lowest address of the running thread's stack, or 0 when unknown; read
// once per thread.
uintptr_t threadStackLow()
{
    thread_local bool known = false;
    thread_local uintptr_t low = 0;
    if (!known) {
        known = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void *addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) low = reinterpret_cast<uintptr_t>(addr);
            pthread_attr_destroy(&attr);
        }
    }
    return low;
}

// Reads a leading decimal number of an exception text; the rest after ": " is its text.
int32_t splitNumberedMessage(const char16_t *message, const char16_t *&text)
{
    int64_t v = 0;
    const char16_t *p = message;
    while (*p >= u'0' && *p <= u'9' && v < 10000000000LL)
        v = v * 10 + (*p++ - u'0');
    if (p == message || v > INT32_MAX) {
        text = message;
        return ScriptError::InternalFault;
    }
    if (*p == u':') ++p;
    if (*p == u' ') ++p;
    text = p;
    return int32_t(v);
}

bool isPlain(const KyTokenClass *t, int32_t type) { return t && t->type == type && !t->isQuoted(); }

} // namespace

InterpreterW::InterpreterW() { registerScriptLibrary(); }

InterpreterW::~InterpreterW() = default;

void InterpreterW::initializeFromConfig(int64_t configHandle)
{
    if (configHandle < 0 || !engine) {
        optionFlags = 0;
        return;
    }
    optionFlags = uint32_t(engine->getFlag(configHandle, EngineFlagDestructiveFunctions, 0));
}

// ---- loading ---------------------------------------------------------------------

void InterpreterW::setFunctionProgram(ErrorStore2 &errorStore, const char16_t *files, const FileStore *extraText,
                                      unsigned flags)
{
    program.reset();
    errorStore.setError(0, static_cast<const char16_t *>(nullptr));
    std::vector<StrStore> paths;
    const char16_t *list = files ? files : u"";
    if (flags & LOAD_FILE_LIST) {
        const char16_t *start = list;
        for (const char16_t *p = list;; ++p) {
            if (*p == u';' || *p == 0) {
                if (p > start) paths.emplace_back(start, p - 1, flags_t(0)); // the end is inclusive
                if (*p == 0) break;
                start = p + 1;
            }
        }
    } else {
        paths.emplace_back(list);
    }

    StrStore text;
    auto map = std::make_shared<KyProgramStore::SourceMap>();
    auto appendLines = [&text](const FileStore &lines) {
        for (uint64_t i = 0; i < lines.size(); ++i) {
            if (const StrStore *line = lines.at(i)) text << *line;
            // Every line ends with a line feed, so a file's last line never runs into the next file.
            text << u'\n';
        }
    };
    for (const StrStore &path : paths) {
        FileStore lines;
        if (lines.loadFileEx(path.c_str(), "rb", 65001, 0) < 0) {
            if (lines.error && lines.error->isError())
                errorStore = *lines.error;
            else
                errorStore.setError(FileStore::ErrorCannotOpen, StrStore(u"can't open \"") << path << u"\"");
            return;
        }
        map->push_back({path, int64_t(text.length())});
        appendLines(lines);
    }
    if (extraText) {
        map->push_back({StrStore(u"(extra text)"), int64_t(text.length())});
        appendLines(*extraText);
    }

    program = std::make_unique<KyProgramStore>();
    program->sourceMap = map;
    program->tokenize(text, KyProgramStore::TOKENIZE_WITH_FUNCTION_INDEX);
    if (program->isError()) errorStore = *program->errorStore;
}

// ---- running functions by name -----------------------------------------------------

void InterpreterW::startTopLevelRun()
{
    m_steps = 0;
    m_memoryEstimate = 0;
    m_depth = 0;
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t low = threadStackLow();
    if (low == 0 || low >= here) low = here > FallbackStack ? here - FallbackStack : 0;
    m_stackLimit = low + StackReserve;
}

int InterpreterW::processUserFunctionRP(VariableStore &result, ErrorStore2 *errorStore, const KyStuff::StringBase &name,
                                        int64_t startIndex, unsigned flags)
{
    if (!program) return RUN_NO_PROGRAM;
    KyProgramStore &p = *program;
    if (startIndex == -1) startIndex = p.getFunctionStartIndex(name, 0);
    ErrorStore2 *store = errorStore ? errorStore : p.ownErrorStore();
    if (!(flags & RUN_KEEP_ERROR_STORE)) store->setError(0, static_cast<const char16_t *>(nullptr));
    if (m_runDepth == 0) startTopLevelRun();

    // The caller's error store serves this run only: the program points back at
    // its own when the run ends, also when an exception passes.
    struct Restore {
        KyProgramStore &p;
        ErrorStore2 *previousStore;
        int64_t cursor;
        int &runDepth;
        ~Restore()
        {
            p.currentTokenIndex = cursor;
            p.stopState = false;
            p.errorStore = previousStore;
            --runDepth;
        }
    } restore{p, p.errorStore, p.currentTokenIndex, m_runDepth};
    p.errorStore = store;
    ++m_runDepth;

    if ((flags & RUN_ANNOUNCE) && startIndex >= 0 && host && host->displayProgressLineVerbosity(ProgressTypeAnnounce)) {
        StrStore line(u"Executing user function ");
        line << name << u"()...";
        host->progress_AddLine(ProgressTypeAnnounce, line, ProgressFlagAnnounce);
    }

    int ran = 0;
    bool checkFailed = false;
    if (m_runDepth == 1) {
        // The top of a run: whatever escapes becomes the run's recorded error.
        prepareOutOfMemoryTexts();
        struct StringCeiling {
            size_t previous = KyStuff::threadStringLimit();
            explicit StringCeiling(int64_t bytes) { KyStuff::setThreadStringLimit(size_t(bytes)); }
            ~StringCeiling() { KyStuff::setThreadStringLimit(previous); }
        } ceiling(m_memoryLimit);
        try {
            runDefinitions(result, p, name, startIndex, ran, checkFailed);
        } catch (const EOutOfMemoryError &) {
            recordOutOfMemory(p, KyStuff::threadStringLimitReached());
        } catch (const std::bad_alloc &) {
            recordOutOfMemory(p, KyStuff::threadStringLimitReached());
        } catch (const Exception &e) {
            const char16_t *text = nullptr;
            const int32_t number = splitNumberedMessage(e.message(), text);
            recordException(p, number, text);
        } catch (const std::exception &e) {
            recordException(p, ScriptError::InternalFault, kycrt::ansiToWide(e.what()).c_str());
        }
    } else {
        runDefinitions(result, p, name, startIndex, ran, checkFailed);
    }
    if (checkFailed || ran > 0 || store->isError()) return RUN_DONE;
    if (flags & RUN_UNDEFINED_IS_NO_ERROR) return RUN_NO_DEFINITION;
    p.currentTokenIndex = restore.cursor;
    StrStore msg(u"call to undefined function '");
    msg << name << u"()'";
    p.setErrorWithSource(ScriptError::UndefinedFunction, msg);
    return RUN_DONE;
}

void InterpreterW::runDefinitions(VariableStore &result, KyProgramStore &p, const KyStuff::StringBase &name,
                                  int64_t start, int &ran, bool &checkFailed, bool startIsNamed)
{
    // The chain of same-name entries serves once start is known to be an entry of name.
    const std::vector<int64_t> *chain = p.functionNext.get();
    const bool chained = chain && p.functionIndex && chain->size() == p.functionIndex->size() && start >= 0 &&
                         (startIsNamed || p.getFunctionStartIndex(name, start) == start);
    for (int64_t e = start; e >= 0; e = chained ? (*chain)[size_t(e)] : p.getFunctionStartIndex(name, e + 1)) {
        p.setCurrentTokenIndex(p.getFunctionTokenIndexFast(e));
        // "()" after the name, checked in place; the checks below word the error.
        const int64_t at = p.currentTokenIndex;
        if (at + 1 < p.tokenCount && !p.isError() && isPlain(p.tokenAt(at), TT_LeftPar) &&
            isPlain(p.tokenAt(at + 1), TT_RightPar)) {
            p.currentTokenIndex = at + 2;
        } else if (!p.checkForLeftPar(u" for function definition") ||
                   !p.checkForRightPar(u" for function definition")) {
            checkFailed = true;
            return;
        }
        if (!countStep(p)) return;
        result.reset();
        ++ran;
        processProgramStatement(result, p, false);
        // A return ends only the definition that ran it.
        p.stopState = false;
        if (p.isError()) return;
    }
}

void InterpreterW::recordException(KyProgramStore &p, int32_t number, const char16_t *message)
{
    p.setErrorAtToken(number, StrStore(message ? message : u""), p.tokenBeforeCursor(), true);
}

void InterpreterW::processUserFunction(VariableStore &result, KyProgramStore &p, const KyTokenClass &nameToken)
{
    if (!countStep(p)) return;
    int outcome = RUN_NO_PROGRAM;
    if (program) {
        // A call from a function value or eval text runs the loaded program on
        // the caller's error store, which the program must give back after.
        // The loaded program never changes: the first definition is looked up once per call site.
        const void *index = program->functionIndex.get();
        if (nameToken.cachedFunctionIndex != index) {
            nameToken.cachedFunctionEntry = program->getFunctionStartIndex(nameToken.text, 0);
            nameToken.cachedFunctionIndex = index;
            nameToken.cachedFunctionBody = -2;
        }
        if (m_compiledForms && &p == program.get() && m_runDepth > 0 && nameToken.cachedFunctionEntry >= 0) {
            if (!callBlockBody(result, p, nameToken)) callWithinRun(result, p, nameToken);
            outcome = RUN_DONE;
        } else {
            outcome = processUserFunctionRP(result, p.errorStore, nameToken.text, nameToken.cachedFunctionEntry,
                                            RUN_KEEP_ERROR_STORE | RUN_UNDEFINED_IS_NO_ERROR);
        }
    }
    if (p.isError()) return;
    if (outcome != RUN_DONE) {
        StrStore msg(u"call to undefined function '");
        msg << nameToken.text << u"()'";
        p.setErrorWithSource(ScriptError::UndefinedFunction, msg);
        return;
    }
    const int64_t at = p.currentTokenIndex;
    if (at + 1 < p.tokenCount && isPlain(p.tokens->at_Fast(uint64_t(at)), TT_LeftPar) &&
        isPlain(p.tokens->at_Fast(uint64_t(at + 1)), TT_RightPar)) {
        p.currentTokenIndex = at + 2;
        return;
    }
    if (!p.checkForLeftPar(u" for function call")) return;
    p.checkForRightPar(u" for function call");
}

void InterpreterW::callWithinRun(VariableStore &result, KyProgramStore &p, const KyTokenClass &nameToken)
{
    // A call from the loaded program inside a run: the run already uses the
    // caller's error store, so only the cursor and the stop state are kept.
    struct Restore {
        KyProgramStore &p;
        int64_t cursor;
        int &runDepth;
        ~Restore()
        {
            p.currentTokenIndex = cursor;
            p.stopState = false;
            --runDepth;
        }
    } restore{p, p.currentTokenIndex, m_runDepth};
    ++m_runDepth;
    int ran = 0;
    bool checkFailed = false;
    // The entry was looked up by this name in this program's index.
    runDefinitions(result, p, nameToken.text, nameToken.cachedFunctionEntry, ran, checkFailed, true);
}

namespace {

// The "{" of the block body of entry when it is the one definition of its
// name with "()" after the name; -1 for any other.
int64_t blockBodyOf(const KyProgramStore &p, int64_t entry)
{
    const std::vector<int64_t> *chain = p.functionNext.get();
    if (!chain || !p.functionIndex || chain->size() != p.functionIndex->size() || (*chain)[size_t(entry)] >= 0)
        return -1;
    const int64_t at = p.getFunctionTokenIndexFast(entry);
    if (at < 0 || at + 2 >= p.tokenCount) return -1;
    const KyTokenClass *brace = p.tokens->at_Fast(uint64_t(at + 2));
    if (!isPlain(p.tokens->at_Fast(uint64_t(at)), TT_LeftPar) ||
        !isPlain(p.tokens->at_Fast(uint64_t(at + 1)), TT_RightPar) || !isPlain(brace, TT_LeftBrace) ||
        !(brace->flags & TF_Partner))
        return -1;
    return at + 2;
}

} // namespace

bool InterpreterW::callBlockBody(VariableStore &result, KyProgramStore &p, const KyTokenClass &nameToken)
{
    // The one definition of its name whose body is a block, "()" after the
    // name: callWithinRun() through runDefinitions() and
    // processProgramStatement() run it this way.
    if (nameToken.cachedFunctionBody == -2)
        nameToken.cachedFunctionBody = blockBodyOf(p, nameToken.cachedFunctionEntry);
    const int64_t body = nameToken.cachedFunctionBody;
    if (body < 0 || p.isError() || p.stopState) return false;
    const KyTokenClass *brace = p.tokens->at_Fast(uint64_t(body));
    const int64_t cursor = p.currentTokenIndex;
    ++m_runDepth;
    p.currentTokenIndex = body;
    if (countStep(p)) {
        // As reset() leaves it: a kind without a heap payload changes only its tag.
        if (result.dataType <= VariableStore::DATATYPE_100)
            result.dataType = VariableStore::DATATYPE_UNDEFINED;
        else
            result.reset();
        NestingGuard guard(*this);
        if (!guard.ok) {
            nestingError(p);
        } else {
            ++p.currentTokenIndex;
            // A body whose statement list runs to its return needs nothing
            // more of processBlock(): the cursor is put back below.
            if (brace->blockState == KyTokenClass::CompileDone) runCompiledBlock(result, p, *brace);
            if (!p.stopState && !p.isError()) processBlock(result, p, *brace, false);
        }
    }
    p.currentTokenIndex = cursor;
    p.stopState = false;
    --m_runDepth;
    return true;
}

// ---- guards ------------------------------------------------------------------------

bool InterpreterW::countStepSlow(KyProgramStore &p)
{
    if (m_steps > m_stepLimit) {
        StrStore msg(u"step limit reached: the run took more than ");
        msg << kycrt::formatInt64(m_stepLimit).c_str() << u" loop iterations and function calls";
        p.setErrorWithSource(ScriptError::StepLimitReached, msg);
        return false;
    }
    if ((m_steps & StopPollMask) == 0 && host && host->isStopRequested()) {
        p.setErrorWithSource(ScriptError::StopRequested, StrStore(u"stopped: the job asked the script to stop"));
        return false;
    }
    return true;
}

bool InterpreterW::waitInterruptible(KyProgramStore &p, int64_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
    for (;;) {
        if (host && host->isStopRequested()) {
            p.setErrorWithSource(ScriptError::StopRequested, StrStore(u"stopped: the job asked the script to stop"));
            return false;
        }
        const auto now = Clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(end - now, std::chrono::milliseconds(WaitSliceMilliseconds)));
    }
}

void InterpreterW::nestingError(KyProgramStore &p)
{
    StrStore msg(u"nesting too deep: expressions, blocks and calls nest deeper than ");
    msg << kycrt::formatInt32(m_depthLimit).c_str() << u" levels or than the thread's stack allows";
    p.setErrorAtToken(ScriptError::NestingTooDeep, msg, p.peekToken() ? p.peekToken() : p.tokenBeforeCursor(), true);
}
