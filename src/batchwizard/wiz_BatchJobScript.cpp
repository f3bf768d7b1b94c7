// A batch job's user functions: loading, hook calls under the hook lock,
// the hook and job variables, and the interpreter's host.
#include "batchwizard/wiz_BatchJobScript.h"

#include "batchwizard/wiz_BatchWizTargetClass.h"

namespace {
using P = BatchJobProgress;
// Runs a batch job's user functions in one interpreter and keeps the variables they share with the
// job, including the _JOB array. A call goes through the hook lock, records the target and the
// stop state, runs the function, then refreshes the cached link-check flag and reports an error as
// a progress line. The job variable methods take the same lock, so they wait for a running hook.
// The host methods at the end are the interpreter's way back into the job; they run inside a call
// and so must not take that lock again.
constexpr const char16_t *kJob = u"_JOB";
} // namespace

BatchJobScript::BatchJobScript(BatchJobProgress &progress, std::function<bool()> aborted, int64_t configHandle)
    : m_progress(progress), m_aborted(std::move(aborted))
{
    // Marks each hook as not yet searched for, which cachedIndex tells apart from a search that
    // found nothing.
    for (int64_t &i : m_index)
        i = kNotLookedUp;
    // The host must be set before any function runs, since the interpreter asks it for the current
    // target, progress output and the stop state.
    m_interp.host = this;
    m_interp.engine = &m_engine;
    m_interp.initializeFromConfig(configHandle);
    // The job's variables exist from the start, also without user functions.
    setJobVar({u"report", u"filenameext"}, StrStore());
    // Locked only now because setJobVar above takes m_mutex itself; holding it earlier would
    // deadlock. jobMember does no locking and relies on its caller.
    std::lock_guard<std::mutex> lock(m_mutex);
    jobMember({u"report", u"filenames"}, true);
    jobMember({u"linkcheck"}, true);
    jobMember({u"veofile"}, true);
}

BatchJobScript::~BatchJobScript() = default;

bool BatchJobScript::load(const StrStore &files, ErrorStore2 &error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    error.setError(0, static_cast<const char16_t *>(nullptr));
    m_interp.setFunctionProgram(error, files.c_str(), nullptr, InterpreterW::LOAD_FILE_LIST);
    m_active = !error.isError() && m_interp.program;
    // A load without an error but also without a program still counts as failed, so a false return
    // always comes with an error set.
    if (!m_active && !error.isError()) error.setError(1, u"no functions were loaded");
    return m_active;
}

void BatchJobScript::useConfiguration(int64_t handle)
{
    // Waits for a running hook to end, so the settings do not change under it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interp.initializeFromConfig(handle);
}

// ---- calls ------------------------------------------------------------------------------------------

bool BatchJobScript::call(const char16_t *name, int64_t start, BatchWizTargetClass *target, unsigned flags)
{
    if (!m_active) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return callLocked(name, start, target, flags);
}

bool BatchJobScript::callLocked(const char16_t *name, int64_t start, BatchWizTargetClass *target, unsigned flags)
{
    // The caller must hold m_mutex. False means either that no functions are loaded or that the
    // function failed; only the second prints a line.
    if (!m_active) return false;
    m_lastError.setError(0, static_cast<const char16_t *>(nullptr));
    // With CALL_KEEP_TARGET the host methods go on answering for the target of the previous call;
    // without it a null target makes them answer that there is none.
    if (!(flags & CALL_KEEP_TARGET)) m_currentTarget = target;
    // Remembered for isStopRequested, which treats a hook begun after a stop differently from one
    // that a stop interrupts.
    m_stoppedAtStart = m_aborted();
    m_callTimer.start();
    constexpr unsigned base = InterpreterW::RUN_UNDEFINED_IS_NO_ERROR | InterpreterW::RUN_KEEP_ERROR_STORE;
    m_interp.processUserFunctionRP(m_hookResult, &m_lastError, StrStore(name), start,
                                   (flags & CALL_ANNOUNCE) ? base | InterpreterW::RUN_ANNOUNCE : base);
    // Done before the error check, because a function that failed midway may already have changed
    // the link-check variable.
    refreshLinkCheck();
    if (!m_lastError.isError()) return true;
    printError_InUserFunction(name, nullptr);
    return false;
}

// Must follow whatever can change the variable: a hook run and both setJobVar forms. A missing
// variable counts as off.
void BatchJobScript::refreshLinkCheck()
{
    const VariableStore *v = jobMember({u"linkcheck"}, false);
    m_linkCheck = v && v->intReading() != 0;
}

int64_t BatchJobScript::cachedIndex(CachedHook hook, const char16_t *name)
{
    int64_t &slot = m_index[hook];
    // The first answer is kept, also when the function is absent, and load does not clear it; so
    // look hooks up only after loading.
    if (slot == kNotLookedUp) slot = functionIndex(name);
    return slot;
}

int64_t BatchJobScript::functionIndex(const char16_t *name)
{
    if (!m_active || !m_interp.program) return kAbsent;
    return m_interp.program->getFunctionStartIndex(StrStore(name), 0);
}

void BatchJobScript::printError_InUserFunction(const char16_t *name, const ErrorStore2 *error)
{
    StrStore line(u"An error occurred in the ");
    // Without an error of its own the caller gets m_lastError, the result of the latest call.
    // LINE_ERROR also puts the message on the job's important list.
    line << name << u"() user function: ";
    (error ? *error : m_lastError).getError_Append(line);
    m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_ERROR);
}

// ---- hook variables ---------------------------------------------------------------------------------

void BatchJobScript::setVar(const char16_t *name, const StrStore &text)
{
    m_interp.variables.getVar_WithCreate(name)->setValue(&text);
}

void BatchJobScript::setVar(const char16_t *name, int32_t value)
{
    *m_interp.variables.getVar_WithCreate(name) = int(value);
}

void BatchJobScript::undefineVar(const char16_t *name)
{
    // Does not create the variable; one that does not exist already reads as undefined.
    if (VariableStore *v = m_interp.variables.getVar(name)) v->reset();
}

VariableStore *BatchJobScript::var(const char16_t *name) { return m_interp.variables.getVar(name); }

int32_t BatchJobScript::answerInt(const char16_t *name, int32_t missing)
{
    const VariableStore *v = var(name);
    // Lets the caller tell a hook that answered 0 from one that gave no answer: with missing as -1
    // the results are 0 and -1.
    if (!v || v->isUndefined()) return missing;
    return v->intReading();
}

bool BatchJobScript::answerString(const char16_t *name, StrStore &out)
{
    VariableStore *v = var(name);
    // Numbers are not converted here: anything but a string gives false and leaves out untouched.
    if (!v || !v->isString()) return false;
    out = v->text ? *v->text : StrStore();
    return true;
}

void BatchJobScript::textOf(const VariableStore &v, StrStore &out)
{
    if (v.isString()) {
        out = v.text ? *v.text : StrStore();
    } else if (v.isInt() || v.isFloat()) {
        VariableStore number(v); // the text form is written into the value's own scratch
        out = number.getValueString2();
    } else {
        out = StrStore();
    }
}

// ---- job variables ------------------------------------------------------------------------------------

VariableStore *BatchJobScript::jobMember(Path path, bool create)
{
    // Walks from _JOB one key at a time: {report, filenames} goes to the report member, then to
    // filenames within it. With create, missing steps are made on the way; without it, the first
    // missing key or non-array value ends the walk with null and nothing is changed.
    VariableStore *v = create ? m_interp.variables.getVar_WithCreate(kJob) : m_interp.variables.getVar(kJob);
    for (const char16_t *key : path) {
        if (!v) return nullptr;
        if (create) {
            VariableStore k;
            k.setValue(key);
            v = v->getVarAtIndex_WithCreate_WithKey(k, 0);
            continue;
        }
        VariableStore::ArrayData *a = v->isArray() ? v->getArrayData() : nullptr;
        uint64_t index = 0;
        if (!a || !a->getArrayIndex(index, key, std::char_traits<char16_t>::length(key))) return nullptr;
        v = a->members->at(index);
    }
    return v;
}

void BatchJobScript::setJobVar(Path path, const StrStore &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (VariableStore *v = jobMember(path, true)) v->setValue(&text);
    refreshLinkCheck();
}

void BatchJobScript::setJobVar(Path path, int32_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (VariableStore *v = jobMember(path, true)) *v = int(value);
    refreshLinkCheck();
}

bool BatchJobScript::getJobVar(Path path, StrStore &out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // False only when the member does not exist; one that exists but is undefined gives true and
    // an empty text. isJobVarDefined tells those two apart.
    VariableStore *v = jobMember(path, false);
    if (!v) return false;
    textOf(*v, out);
    return true;
}

bool BatchJobScript::isJobVarDefined(Path path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const VariableStore *v = jobMember(path, false);
    return v && !v->isUndefined();
}

int32_t BatchJobScript::getJobVarInt(Path path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const VariableStore *v = jobMember(path, false);
    // A missing member and a stored 0 both give 0.
    return v ? v->intReading() : 0;
}

bool BatchJobScript::jobVarTruth(Path path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const VariableStore *v = jobMember(path, false);
    return v && v->intReading() != 0;
}

std::vector<StrStore> BatchJobScript::openInEditorFiles(uint64_t &members)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<StrStore> files;
    members = 0;
    const VariableStore *list = jobMember({u"openineditor"}, false);
    if (!list || !list->isArray()) return files;
    // Counts all entries, also those skipped below: a list of one file name, a number and an empty
    // string gives members 3 and one file, so the caller can notice the difference.
    members = list->arrayLength();
    for (uint64_t i = 0; i < members; ++i) {
        const VariableStore *m = list->getVarAtIndex(i);
        if (m && m->isString() && m->text && m->text->isNotEmpty()) files.push_back(*m->text);
    }
    return files;
}

// ---- the interpreter's host ---------------------------------------------------------------------------

bool BatchJobScript::getCurrentTarget(StrStore &out, bool withRedirect)
{
    if (!m_currentTarget) return false;
    if (withRedirect)
        m_currentTarget->getFullTarget_WithRedirect(out);
    else
        m_currentTarget->getFullTarget(out);
    return true;
}

bool BatchJobScript::displayProgressLineVerbosity(int type)
{
    // Tested before the cast, so a negative type is never turned into a large unsigned one.
    return type > 0 && m_progress.displayVerbosity(uint32_t(type));
}

void BatchJobScript::progress_AddLine(int type, const KyStuff::StringBase &text, unsigned flags)
{
    // Takes the progress lock while the hook lock is held, which is the permitted order; code
    // holding the progress lock must not call a hook.
    m_progress.addLine(uint32_t(type), StrStore(text), flags);
}

// A stop that arrives during a hook is reported at once. If the stop was there before the hook
// began, the answer stays false until the call has run longer than kEndHookGraceMs, and then turns
// true so that the hook cannot hold up the end of the job.
bool BatchJobScript::isStopRequested()
{
    if (!m_aborted()) return false;
    // A hook of the end steps (begun after the stop) still gets its turn.
    return !m_stoppedAtStart || m_callTimer.elapsed() > kEndHookGraceMs;
}

// Without a current target both handle methods give -1.
int64_t BatchJobScript::currentTargetResultHandle() { return m_currentTarget ? m_currentTarget->ResultHandle : -1; }

int64_t BatchJobScript::currentTargetJobHandle() { return m_currentTarget ? m_currentTarget->JobHandle : -1; }
