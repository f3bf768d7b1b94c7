// The batch checker over the editor's open documents: what a job takes of
// each document before it runs, the targets bound to the documents, and each
// document's engine result handed back to it at the end.
//
// A document (its record and its edit document) is touched only on the GUI
// thread.  The job therefore reads what it needs when the window makes it:
// names, address, request and an engine job already holding the document's
// settings and whole text, unsaved edits included.  The main window stays
// disabled while the job runs, so that text is the one the user sees.  The
// results go back through the window, which posts them to the GUI thread.
#include <utility>

#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "batchwizard/wiz_BatchWizTargetClass.h"
#include "batchwizard/wiz_BatchWizardJobClass.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoextraclass.h"
#include "engine/include/qv_engine_abi.h"

namespace {
using T = BatchWizTargetClass;
using P = BatchJobProgress;

// getNewHandle's kind for a document job.
constexpr int32_t kNewDocumentJob = 2;

StrStore counted(uint64_t n, const char16_t *one, const char16_t *many)
{
    StrStore s;
    s << n << (n == 1 ? one : many);
    return s;
}
} // namespace

// ---- the record ----------------------------------------------------------------------------

BatchWizOpenDocument::BatchWizOpenDocument() = default;

BatchWizOpenDocument::BatchWizOpenDocument(BatchWizOpenDocument &&other) noexcept { *this = std::move(other); }

BatchWizOpenDocument &BatchWizOpenDocument::operator=(BatchWizOpenDocument &&other) noexcept
{
    if (this == &other) return *this;
    if (input >= 0) KyEngineCalls::freeAndResetHandle(input, 0);
    document = other.document;
    name = std::move(other.name);
    address = std::move(other.address);
    base = std::move(other.base);
    request = std::move(other.request);
    fileType = other.fileType;
    subtype = other.subtype;
    jobType = other.jobType;
    input = std::exchange(other.input, -1);
    return *this;
}

BatchWizOpenDocument::~BatchWizOpenDocument()
{
    if (input >= 0) KyEngineCalls::freeAndResetHandle(input, 0);
}

void BatchWizTargetClass::copyArray(LinkCheckJobInterface *job, BatchWizTargetArray &list,
                                    std::vector<BatchWizOpenDocument> &documents)
{
    for (BatchWizOpenDocument &d : documents) {
        auto t = std::make_unique<T>(job);
        t->Document = d.document;
        t->Target = d.address;
        t->JobHandle = std::exchange(d.input, -1);
        t->DocumentTaken = std::make_unique<BatchWizOpenDocument>(std::move(d));
        list.addPointer(t.release()); // appended: the documents' own order
    }
    documents.clear();
}

// ---- the job --------------------------------------------------------------------------------

BatchWizOpenDocument BatchWizardJob::takeOpenDocument(fileinfoclass *document)
{
    BatchWizOpenDocument d;
    d.document = document;
    if (!document) return d;
    document->getFileName(d.name, fileinfoclass::NAME_STATUS);
    d.address = KyDocuments::getFullTarget_WithRedirect(*document);
    document->getFileName(d.base, fileinfoclass::NAME_PATH | fileinfoclass::NAME_URL | fileinfoclass::NAME_REDIRECT);
    if (document->requestDescriptor) {
        d.request = std::make_unique<fileinfoextraclass>();
        *d.request = *document->requestDescriptor;
    }
    d.fileType = document->getFileType();
    // Checked as F6 checks it: a JSON or plain-text document is not taken for HTML.
    d.jobType = validationJobType(document);
    // A document without a mode of its own is checked in the editor's default
    // mode, as F6 checks it: its results page then shows the same messages.
    d.subtype = int32_t(KyDocuments::getInteger3(*document, fileinfoclass::INT3_JOB_SUBTYPE));
    if (d.subtype < 0 && prg && prg->iface) d.subtype = prg->iface->getDefaultJobSubtype_AsInt();
    if (!KyEngine::isBound()) return d;
    const int64_t job = KyEngine::PMQGetNewHandle(kNewDocumentJob);
    if (job < 0) return d;
    d.input = job;
    document->setPMQJobStuff(job);
    document->saveEditToJob(job, fileinfoclass::JOB_WHOLE);
    return d;
}

void BatchWizardJob::setOpenDocuments(const std::vector<fileinfoclass *> &documents)
{
    m_openDocuments.clear();
    m_openDocuments.reserve(documents.size());
    for (fileinfoclass *d : documents)
        if (d) m_openDocuments.push_back(takeOpenDocument(d));
}

// The temporary list of a job over open documents (control thread).
void BatchWizardJob::takeOpenDocuments()
{
    const uint64_t n = m_openDocuments.size();
    m_progress.addLine(P::TYPE_ALWAYS, counted(n, u" initial target to process.", u" initial targets to process."),
                       P::LINE_PLAIN);
    m_progress.addLine(P::TYPE_VERBOSE, u"Generating a temporary list of targets to process...", P::LINE_PLAIN);
    T::copyArray(this, targets, m_openDocuments);
    m_progress.addLine(P::TYPE_MODERATE,
                       counted(targets.size(), u" active target added to the temporary list.",
                               u" active targets added to the temporary list."),
                       P::LINE_PLAIN);
}

void BatchWizardJob::TransferValResults()
{
    if (!(startFlags & START_OPEN_DOCUMENTS)) return;
    for (uint64_t i = 0; i < targets.size(); ++i) {
        T *t = targets.at(i);
        if (!t || !t->Document || t->ResultHandle < 0) continue;
        m_window->TransferValResults_SyncMe(t->Document, std::exchange(t->ResultHandle, -1));
    }
}
