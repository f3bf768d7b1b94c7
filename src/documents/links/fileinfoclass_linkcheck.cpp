// Handing a document's links to the engine's link queue, and starting a
// link-check job without a notify window (the batch checker's).
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/fileinfoclass.h"
#include "base/url/KyURL.h"
#include "documents/KyDocuments.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/LinkCheckJobInterface.h"

using Main = EditorLinkStore_Main;

namespace {

// go_LinkCheck flags and job options (2000).
constexpr unsigned GO_JOB_OPTION_80000 = 0x8;
constexpr unsigned GO_JOB_OPTION_10000 = 0x20;
// An inverted switch: setting it removes run flag 0x1, which is otherwise on.
constexpr unsigned GO_NO_RUN_FLAG_1 = 0x10;
constexpr unsigned GO_RUN_FLAGS_PASSED = 0x2 | 0x4;

// Turns an absent string into an empty one, so the engine call gets a valid pointer either way.
const char16_t *textOrEmpty(const StrStore *s) { return s ? s->c_str() : u""; }

int64_t configHandle() { return prg ? prg->cfghandle() : -1; }

// Queues one record; false when nothing was queued.
void queueRecord(Main &m, LinkCheckJobInterface *job)
{
    // Several occurrences can lead to one record; this mark makes sure it is queued once.
    if (m.flags & Main::FLAG_QUEUED) {
        // No address: the job's filter still counts it.
        if (job && (m.flags & Main::FLAG_NO_ABSOLUTE_URL)) job->canLinkCheck(&m);
        return;
    }
    // Set before the filter is asked, so a link the job refuses is not put to the filter again for
    // its next occurrence.
    m.flags |= Main::FLAG_QUEUED;
    if (job && !job->canLinkCheck(&m)) return;

    int64_t item = -1;
    bool hostOnly = false;
    // Only the host is queued here. If the link does not parse cleanly or has no host, hostOnly
    // stays false and the whole link is queued below instead.
    if (m.flags & Main::FLAG_DNS_PREFETCH) {
        KyURL url;
        if (url.parse(m.link.c_str()) && !url.errors && url.host && url.host->isNotEmpty()) {
            item = KyEngineCalls::SetString3(QVE_ENGINE_QUEUE_HOST, url.host->c_str());
            // The record owns its own copy of the host, because url is gone at the end of this
            // block.
            m.checkKey = std::make_unique<StrStore>(*url.host);
            hostOnly = true;
            if (item >= 0) KyEngine::PMQSetFlag6(QVE_QUEUE_FLAGS, item, QVE_QUEUE_HOST_ONLY, 1);
        }
    }
    if (!hostOnly) item = KyEngineCalls::SetString3(QVE_ENGINE_QUEUE_LINK, m.link.c_str());
    if (item < 0) return; // stays marked: not retried before a cache reset
    if (!hostOnly) {
        if (const char16_t *agent = m.getAgent_ForLinkCheck()) KyEngine::PMQSetString7W(QVE_QUEUE_AGENT, item, agent);
        KyEngine::PMQSetString7W(QVE_QUEUE_LANGUAGE, item, textOrEmpty(m.acceptLanguage.get()));
        // A job's stored credentials replace the record's own, which are not consulted even when
        // the job has none for the link. The user name is set in every branch, empty if there is
        // none, while a password is sent only when one exists.
        if (job) {
            const BatchWizardAuthInfo *auth = job->getAuthInfoForLink(&m);
            KyEngine::PMQSetString7W(QVE_QUEUE_USER, item, auth ? auth->userName.c_str() : u"");
            if (auth) KyEngine::PMQSetString7W(QVE_QUEUE_PASSWORD, item, auth->password.c_str());
        } else if (m.flags & Main::FLAG_CREDENTIALS) {
            KyEngine::PMQSetString7W(QVE_QUEUE_USER, item, textOrEmpty(m.userName.get()));
            if (m.password) KyEngine::PMQSetString7W(QVE_QUEUE_PASSWORD, item, m.password->c_str());
        } else {
            KyEngine::PMQSetString7W(QVE_QUEUE_USER, item, u"");
        }
        if (m.linkType && m.linkType->matchNoCase(u"html manifest"))
            KyEngine::PMQSetString7W(QVE_QUEUE_TYPE, item, m.linkType->c_str());
    }
    // Cleared last, after the agent, language, credentials and type have been set, so the item is
    // not released half configured.
    KyEngine::PMQSetFlag6(QVE_QUEUE_FLAGS, item, QVE_QUEUE_HOLD, 0);
}

} // namespace

void KyDocuments::loadLinkArrayIntoValidator(fileinfoclass::LinkLocArray *array, LinkCheckJobInterface *job)
{
    if (!array || array->size() == 0 || !KyEngine::isBound()) return;
    // Only done without a job; a batch job leaves this configuration value as it is.
    if (!job) KyEngineCalls::setInteger(configHandle(), QVE_CFG_LINKCHECK_4016, 0);
    for (uint64_t i = 0, n = array->size(); i < n; ++i) {
        EditorLinkStore_Loc *loc = array->at(i);
        // Records that already have statusInResult set are passed over, as are gaps in the array.
        if (!loc || !loc->main || loc->main->statusInResult) continue;
        queueRecord(*loc->main, job);
    }
}

int32_t KyDocuments::go_LinkCheck(unsigned flags)
{
    // The result tells how far it got: 2 means a check is already running and nothing was started,
    // -1 no job handle, -2 the job type was not accepted, -3 the run failed, 0 started.
    if (KyEngine::PMQGetInteger3EZ(QVE_ENGINE_LINKCHECKS_RUNNING) > 0) return 2;
    const int64_t job = KyEngine::PMQGetNewHandle(QVE_KIND_JOB);
    if (job < 0) return -1;
    if (KyEngineCalls::setInteger(job, QVE_JOB_TYPE, QVE_JOB_LINKCHECK_RUN) < 0) return -2;
    if (flags & GO_JOB_OPTION_80000) KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_80000, 1);
    if (flags & GO_JOB_OPTION_10000) KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_10000, 1);
    // Flags 0x6 give run flags 0x7; flags 0x16 give 0x6, since 0x10 takes away the 0x1.
    uint32_t runFlags = (flags & GO_NO_RUN_FLAG_1) ? 0 : 0x1;
    runFlags |= flags & GO_RUN_FLAGS_PASSED;
    if (KyEngineCalls::runJob(nullptr, configHandle(), job, runFlags) < 0) return -3;
    return 0;
}
