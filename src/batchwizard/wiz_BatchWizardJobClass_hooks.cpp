// The batch job's side of its user functions: loading them, each hook with
// its input and answer variables, the job variables the run reads, the
// engine-options file, and the documents a function asks to open at the end.
#include <QFileInfo>

#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "base/text/TextBridge.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "documents/links/EditorLinkStore.h"
#include "engine/include/qv_engine_abi.h"

namespace {
using T = BatchWizTargetClass;
using P = BatchJobProgress;
using S = BatchJobScript;
} // namespace

// A failed load does not come back as a return value: it sets bits in the window's control word,
// so later steps learn of it from there. m_functionsActive doubles as the licence to read
// m_listOptions, which is dereferenced with no test of its own and so must be set whenever the
// flag is.
void BatchWizardJob::process_InitializePart1_UserFunctions()
{
    if (!m_functionsActive) return;
    ErrorStore2 error;
    const StrStore &files = m_listOptions->functionsFile;
    if (!m_script->load(files, error)) {
        StrStore line(u"Cannot properly initialize the user functions file(s) \"");
        line << files << u"\". Aborting...";
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_ERROR);
        StrStore why(u"ERROR: ");
        error.getError_Append(why);
        m_progress.addLine(P::TYPE_ALWAYS, why, P::LINE_ERROR);
        // The append changes the line already shown, so the recorded failure holds both the file
        // name and the script's own reason. noteFailure keeps it only when no earlier reason
        // stands.
        noteFailure(line << u" " << why);
        // Both bits go in with one atomic operation, so a thread that sees the stop also sees that
        // it was a failure. The wake must come after it, or a waiting thread could check the old
        // word and go back to waiting.
        control() |= KyBatchWizardWindow::CONTROL_STOP | KyBatchWizardWindow::CONTROL_FAILED;
        m_functionsActive = false;
        wake();
        return;
    }
    if (m_progress.displayVerbosity(P::TYPE_VERBOSE)) {
        StrStore line(u"Successfully loaded the functions file \"");
        line << files << u"\".";
        m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
    }
    // The script's mutex is not held here, hence call; the hooks below lock it themselves and go
    // through callLocked.
    m_script->call(u"onFunctionsLoad", -1, nullptr, S::CALL_ANNOUNCE);
}

// The new configuration stays in a local handle until every step has worked. On failure
// engineHandle keeps its value, an error line is written and the run continues.
void BatchWizardJob::useEngineOptionsFile()
{
    StrStore file;
    if (!m_script->getJobVar({u"veofile"}, file) || file.isEmpty() || !KyEngine::isBound()) return;
    if (m_progress.displayVerbosity(P::TYPE_MODERATE)) {
        StrStore line(u"Using VEO file \"");
        line << file << u"\".";
        m_progress.addLine(P::TYPE_MODERATE, line, P::LINE_PLAIN);
    }
    // The engine takes a file that is not there for "no options of its own":
    // the run would go on with the program's options, never saying the
    // list's were not used.
    const QFileInfo named(toQString(file));
    // A missing or unreadable file gives -1, the same as a failed handle request, so both end in
    // the one failure branch below.
    const int64_t h = named.isFile() && named.isReadable() ? KyEngine::PMQGetNewHandle(QVE_KIND_BATCH_CONFIGURATION)
                                                           : -1;
    bool ok = h >= 0;
    if (ok) {
        KyEngine::PMQSetStringW(h, QVE_CFG_NAME, u"PMQBatchWizard");
        KyEngine::PMQReadFromRegistry(h, 0);
        // A negative return means failure. The configuration is applied only if the engine
        // accepted the file name, so a refused name never reaches the apply step.
        ok = KyEngine::PMQSetStringW(h, QVE_CFG_OPTIONS_FILE, file.c_str()) >= 0 &&
             KyEngine::PMQHTMLConfiguration(nullptr, h, QVE_CONFIG_APPLY) >= 0;
    }
    if (!ok) {
        // Nothing else knows this handle yet, so it has to be freed here; -1 means there is none
        // to free.
        if (h >= 0) KyEngine::PMQFreeHandle(h, 0);
        StrStore line(u"Failed to use/load VEO file \"");
        line << file << u"\" so not using it.";
        m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_ERROR);
        return;
    }
    engineHandle = h;
    m_script->useConfiguration(h);
}

// ---- hooks ---------------------------------------------------------------------------------------

bool BatchWizardJob::hookTargetCanAdd(const StrStore &address, bool admitted, bool noFollow)
{
    // The hooks share one pattern: without loaded functions, without this function or after a
    // failed call, the job's own decision is returned unchanged.
    if (!m_script->active()) return admitted;
    // The lock spans lookup, inputs, call and answer. The variables have fixed names shared by the
    // threads, so a second caller between setVar and answerInt would replace this address or its
    // answer.
    std::lock_guard<std::mutex> lock(m_script->mutex());
    const int64_t at = m_script->cachedIndex(S::HOOK_TARGET_CAN_ADD, u"onTargetCanAdd");
    if (at < 0) return admitted;
    m_script->setVar(u"otca_target", address);
    m_script->setVar(u"otca_add", int32_t(admitted));
    m_script->setVar(u"otca_flags", int32_t(noFollow));
    if (!m_script->callLocked(u"onTargetCanAdd", at, nullptr, 0)) return admitted;
    // The answer overrules the job in both directions: with admitted false, a function that sets
    // otca_add to 1 still gets the address in. One that leaves the variable alone hands back the
    // value set above.
    return m_script->answerInt(u"otca_add", 1) != 0;
}

void BatchWizardJob::hookTargetExpandFolder(BatchWizTargetClass *folderTarget, StrStore &folder)
{
    if (!m_script->active()) return;
    std::lock_guard<std::mutex> lock(m_script->mutex());
    const int64_t at = m_script->cachedIndex(S::HOOK_TARGET_EXPAND_FOLDER, u"onTargetExpandFolder");
    if (at < 0) return;
    m_script->setVar(u"otef_folder", folder);
    if (!m_script->callLocked(u"onTargetExpandFolder", at, folderTarget, 0)) return;
    StrStore answer; // stays empty unless the answer is a text
    // The return value is ignored on purpose of the rule that a non-text answer empties the
    // folder; the cookie hooks instead test it and keep the old text.
    m_script->answerString(u"otef_folder", answer);
    folder = answer;
}

bool BatchWizardJob::hookLinkCanLinkCheck(EditorLinkStore_Main &link, bool admitted)
{
    if (!m_script->active()) return admitted;
    std::lock_guard<std::mutex> lock(m_script->mutex());
    const int64_t at = m_script->cachedIndex(S::HOOK_LINK_CAN_LINK_CHECK, u"onLinkCanLinkCheck");
    if (at < 0) return admitted;
    // The variable outlives a call, so without this the settings array made for one link would
    // also be applied to the next link whose function sets none.
    m_script->undefineVar(u"olclc");
    m_script->setVar(u"olclc_link", link.getLink());
    m_script->setVar(u"olclc_check", int32_t(admitted));
    if (!m_script->callLocked(u"onLinkCanLinkCheck", at, nullptr, 0)) return admitted;
    if (m_script->answerInt(u"olclc_check", 1) == 0) return false;
    // The settings are read only for a link that will be checked, and while the lock still keeps
    // other hooks from changing the variable. Anything but an array, such as a plain number, is
    // passed on as null and the link is still checked.
    VariableStore *settings = m_script->var(u"olclc");
    link.setVars_LinkCheck_Move(settings && settings->isArray() ? settings : nullptr);
    return true;
}

void BatchWizardJob::hookTargetProcessed(BatchWizTargetClass *t)
{
    if (!m_script->active()) return;
    // The result handle is set under the hook's own lock: "getEngineVar" in
    // this call reads this target's result, whatever another thread runs.
    std::lock_guard<std::mutex> lock(m_script->mutex());
    // This comes before the lookup, so the handle moves on to this target even when no
    // onTargetProcessed is defined.
    m_script->setLastResultHandle(t->ResultHandle);
    const int64_t at = m_script->cachedIndex(S::HOOK_TARGET_PROCESSED, u"onTargetProcessed");
    if (at >= 0) m_script->callLocked(u"onTargetProcessed", at, t, 0);
}

bool BatchWizardJob::hookCookieSending(BatchWizTargetClass *t, StrStore &cookie, const StrStore &url)
{
    if (!m_script->active()) return true;
    std::lock_guard<std::mutex> lock(m_script->mutex());
    const int64_t at = m_script->cachedIndex(S::HOOK_COOKIE_SENDING, u"onCookieSending");
    if (at < 0) return true;
    // Presetting 1 clears a refusal left by an earlier cookie, so a function that only edits the
    // data need not accept explicitly.
    m_script->setVar(u"ocs_accept", int32_t(1));
    m_script->setVar(u"ocs_data", cookie);
    m_script->setVar(u"ocs_url", url);
    if (!m_script->callLocked(u"onCookieSending", at, t, 0)) return true;
    // A refusal returns before the data is read back, so the caller's cookie text is untouched
    // when the result is false. The address is input only here: a changed ocs_url is not read.
    if (m_script->answerInt(u"ocs_accept", 1) == 0) return false;
    StrStore data;
    if (m_script->answerString(u"ocs_data", data)) cookie = data;
    return true;
}

bool BatchWizardJob::hookCookieReceived(BatchWizTargetClass *t, StrStore &cookie, StrStore &url)
{
    if (!m_script->active()) return true;
    std::lock_guard<std::mutex> lock(m_script->mutex());
    const int64_t at = m_script->cachedIndex(S::HOOK_COOKIE_RECEIVED, u"onCookieReceived");
    if (at < 0) return true;
    m_script->setVar(u"ocr_accept", int32_t(1));
    m_script->setVar(u"ocr_data", cookie);
    m_script->setVar(u"ocr_url", url);
    if (!m_script->callLocked(u"onCookieReceived", at, t, 0)) return true;
    if (m_script->answerInt(u"ocr_accept", 1) == 0) return false;
    StrStore data;
    // Cookie and address are taken over independently, each only when its answer is a text. The
    // shared buffer is therefore never copied to the address while it still holds the cookie.
    if (m_script->answerString(u"ocr_data", data)) cookie = data;
    // The function may store the cookie for another address.
    if (m_script->answerString(u"ocr_url", data)) url = data;
    return true;
}

// The callbacks capture this job, so the settings must not be used after it is gone. Each one
// locks the script's mutex, which is not recursive: calling one with that mutex already held would
// deadlock.
void BatchWizardJob::setReportHooks(BatchReport::Settings &s)
{
    if (!m_script->active()) return;
    s.jobInt = [this](const char16_t *key, int64_t missing) -> int64_t {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        const VariableStore *v = m_script->jobMember({u"report", key}, false);
        // An absent member and an undefined one count alike, and the caller's fallback is returned
        // for both.
        return v && !v->isUndefined() ? v->intReading() : missing;
    };
    s.jobText = [this](const char16_t *key, StrStore &out) {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        const VariableStore *v = m_script->jobMember({u"report", key}, false);
        if (!v || v->isUndefined()) return false;
        S::textOf(*v, out);
        return true;
    };
    s.jobStartTexts = [this](StrStore &date, StrStore &time) {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        // Each text is filled on its own; if only the start date is defined, the time keeps what
        // the caller put there.
        for (auto [key, out] : {std::pair{u"startdate", &date}, std::pair{u"starttime", &time}})
            if (const VariableStore *v = m_script->jobMember({key}, false); v && !v->isUndefined()) S::textOf(*v, *out);
    };
    s.onReportFooterLoaded = [this](std::optional<StrStore> &footer, StrStore &footer2) {
        // The footer texts are job variables while the hook runs; it may change either.
        std::lock_guard<std::mutex> lock(m_script->mutex());
        // An unset footer is not written to the job variable, yet the hook can still supply one,
        // since the variable is read back below either way.
        if (footer) m_script->jobMember({u"report", u"footer"}, true)->setValue(&*footer);
        m_script->jobMember({u"report", u"footer2"}, true)->setValue(&footer2);
        if (!m_script->callLocked(u"onReportFooterLoaded", -1, nullptr, S::CALL_ANNOUNCE)) return;
        if (const VariableStore *f = m_script->jobMember({u"report", u"footer"}, false); f && !f->isUndefined()) {
            footer.emplace();
            S::textOf(*f, *footer);
        }
        // The second footer is cleared first, so a function that removes the variable removes the
        // text. The first footer differs: when its variable is absent or undefined, the caller's
        // value stays.
        footer2 = StrStore();
        if (const VariableStore *f2 = m_script->jobMember({u"report", u"footer2"}, false)) S::textOf(*f2, footer2);
    };
    s.onReportPrepare = [this](T &target, const StrStore &address, StrStore &html) {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        const int64_t at = m_script->cachedIndex(S::HOOK_REPORT_PREPARE, u"onReportPrepare");
        if (at < 0) return false;
        m_script->setVar(u"orp_target", address);
        // Starting from an empty text keeps the markup made for the previous target out of this
        // one.
        m_script->setVar(u"orp_html", StrStore());
        if (!m_script->callLocked(u"onReportPrepare", at, &target, 0)) return false;
        // True means the function ran, even if it gave no text; the caller then gets empty markup.
        // On false the caller's text is left as it was.
        html = StrStore();
        m_script->answerString(u"orp_html", html);
        return true;
    };
    // The result has three values: 1 adds the link, 0 leaves it out, and -1 reports a failed call.
    // An undefined function counts as 1, not as a failure.
    s.onLinkReportAdding = [this](T &target, const BatchReportLink &link) {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        const int64_t at = m_script->cachedIndex(S::HOOK_LINK_REPORT_ADDING, u"onLinkReportAdding");
        if (at < 0) return 1;
        m_script->setVar(u"olra_add", int32_t(1));
        m_script->setVar(u"olra_link", link.link.str());
        if (link.comment.isNotEmpty()) m_script->setVar(u"olra_comment", link.comment.str());
        if (link.type.isNotEmpty()) m_script->setVar(u"olra_linktype", link.type.str());
        if (link.status.isNotEmpty()) m_script->setVar(u"olra_statusstring", link.status.str());
        if (!m_script->callLocked(u"onLinkReportAdding", at, &target, 0)) return -1;
        return m_script->answerInt(u"olra_add", 1) != 0 ? 1 : 0;
    };
    s.onBeforeReportOpen = [this](bool open) {
        std::lock_guard<std::mutex> lock(m_script->mutex());
        // Here an undefined function and a failed call both give -1, which keeps "no answer" apart
        // from a plain 0 or 1. Any nonzero answer becomes 1.
        if (m_script->functionIndex(u"onBeforeReportOpen") < 0) return -1;
        m_script->setVar(u"obro_open", int32_t(open));
        if (!m_script->callLocked(u"onBeforeReportOpen", -1, nullptr, S::CALL_ANNOUNCE)) return -1;
        return m_script->answerInt(u"obro_open", 1) != 0 ? 1 : 0;
    };
}

// ---- the end of a run -------------------------------------------------------------------------------

void BatchWizardJob::openRequestedDocuments()
{
    uint64_t members = 0;
    const std::vector<StrStore> files = m_script->openInEditorFiles(members);
    uint64_t k = 0;
    for (const StrStore &file : files) {
        // Each entry is a file name, never a command: only an existing
        // regular file is handed to the editor.
        const QFileInfo info(QString::fromUtf16(file.c_str(), qsizetype(file.length())));
        if (!info.isFile()) {
            StrStore line(u"Not opening \"");
            line << file << u"\" in the editor: it is not an existing file.";
            m_progress.addLine(P::TYPE_ALWAYS, line, P::LINE_ERROR);
            continue;
        }
        // Only existing files advance the number, while the total stays as the script gave it.
        // With three entries and the second missing, the lines read #1 of 3 and #2 of 3.
        ++k;
        if (m_progress.displayVerbosity(P::TYPE_VERBOSE)) {
            StrStore line(u"Opening in editor (#");
            line << k << u" of " << members << u"): \"" << file << u"\"";
            m_progress.addLine(P::TYPE_VERBOSE, line, P::LINE_PLAIN);
        }
        // The absolute path is fixed now, so a relative name does not depend on the current
        // directory at the time the request is handled. Without a program object no request is
        // queued.
        if (prg) prg->vol.addOpenFileRequest(StrStore(info.absoluteFilePath()));
    }
}
