// fileinfoclass, the record: construction and destruction of what this layer
// owns, copying, the saved state, the snapshots of major changes, the
// numeric and string queries, the capabilities and the request descriptor.
#include <QCoreApplication>
#include <QFile>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyEngineBinding.h"
#include "base/text/FileStore.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "documents/fileinfoclass_internal.h"
#include "documents/fileinfoextraclass.h"
#include "documents/links/EditorLinkStore.h"
#include "documents/links/KyLinksModel.h"
#include "documents/msginfoclass.h"

using namespace KyDocDetail;

namespace {

using Messages = PointerArrayManagerExT<msginfoclass>;
using Categories = PointerArrayManagerT<StrStoreEx_WithIntOptions_Unlimited>;

void construct(fileinfoclass &d)
{
    // The store begins with a single zero entry and is no use for counting yet. The first reading
    // in update_msginfoarray() deletes it and puts a full set of counters in its place.
    d.messages = new Messages();
    d.messages->options = new IntStoreW(1, 0);
    d.messageCategories = new Categories(true);
    // The same setting and the same two values answer code 0x8000 in getInteger(), so a change
    // here has to be made there too.
    d.messageSortOrder = (flags2V45() & interfaceclass::Flags2V45Bits::SORT_BY_TYPE) ? 7 : 0;
    d.tabColor = buttonFace();
}

void deleteCopyFile(StrStore &path)
{
    // An empty path means that no copy was made. The path is emptied afterwards, so a second call
    // does nothing; a file that can't be removed is left without a report.
    if (path.isNotEmpty()) QFile::remove(toQString(path));
    path.reset();
}

// The order matters. The main window is told while the record is still whole, and reset_Handles()
// runs before the deletes because it still reaches into the messages, the link records and the
// edit document.
void destruct(fileinfoclass &d)
{
    if (gMainForm) gMainForm->updateOpenDocuments(&d, nullptr, 2);
    // The record owns both snapshots, and a snapshot can own further ones, so this takes down the
    // whole chain of earlier and later states.
    delete d.undoSnapshot;
    delete d.redoSnapshot;
    d.undoSnapshot = d.redoSnapshot = nullptr;
    // A record on its way out has no tab left to redraw.
    d.documentList = nullptr;
    // Only the document on show has result views worth filling again. For another record the
    // results are dropped without that refresh.
    const bool shown = gMainForm && gMainForm->activeDocument() == &d;
    KyDocuments::reset_Handles(d, shown ? fileinfoclass::RESET_RESULTS | fileinfoclass::RESET_REFRESH_VIEWS
                                        : fileinfoclass::RESET_RESULTS);
    fileinfoclass::deleteEditDoc(d.outputDocument);
    // The link records are released first and the array that held them is deleted after, as
    // copyFrom() does too.
    KyLinksModel::releaseRecordsOf(d.linkOccurrences);
    delete d.linkOccurrences;
    d.linkOccurrences = nullptr;
    delete d.linkSupport; // after the records that point into it
    d.linkSupport = nullptr;
    delete d.requestDescriptor;
    d.requestDescriptor = nullptr;
    delete d.messages;
    d.messages = nullptr;
    delete d.messageCategories;
    d.messageCategories = nullptr;
    // The validation and preview copies are files on disk that belong to this record, so they go
    // with it.
    deleteCopyFile(d.validationCopyPath);
    deleteCopyFile(d.previewCopyPath);
}

void getFileNameHook(const fileinfoclass &d, StrStore &out, unsigned flags)
{
    KyDocuments::getFileNameWork(d, out, flags);
}
void updateHook(fileinfoclass &d) { KyDocuments::updateWork(d); }
void setHandleHook(fileinfoclass &d, int64_t handle, unsigned flags);
// A job can only be noted in a request descriptor. For a record without one, such as a plain file,
// the call does nothing.
void descriptorJobStuff(fileinfoclass &d, int64_t job)
{
    if (d.requestDescriptor) d.requestDescriptor->setPMQJobStuff(job);
}

} // namespace

// Defined with the results.
void KyDocumentsSetHandle(fileinfoclass &d, int64_t handle, unsigned flags);

namespace {
void setHandleHook(fileinfoclass &d, int64_t handle, unsigned flags) { KyDocumentsSetHandle(d, handle, flags); }

// Makes the record that follows a tool run. The new record takes over from the old one, loads the
// tool's text and then owns the old one as its undo snapshot, so the caller must not delete d
// afterwards.
fileinfoclass *toolVersionHook(fileinfoclass &d, int64_t result, unsigned parts, const StrStore &undoName)
{
    auto *next = new fileinfoclass();
    // Unless parts holds COPY_KEEP_OWN_RESULT, this moves the result handle out of d. It also
    // deletes the request descriptor of d, so anything needed from it must be read earlier.
    KyDocuments::copyFrom(*next, &d, parts);
    // The new version starts as the old text, and the tool's output replaces
    // it as one undo step: the editor's own undo takes a tool run back too.
    if (next->editDocument && d.editDocument) {
        const QByteArray before = d.editDocument->utf8Text();
        // These are starting values. When the copied sourceCodePage is zero or more,
        // loadEditFromResult() sets the code page again and changes the mark bit of the preamble
        // to match sourceHadBom.
        next->editDocument->codePage = d.editDocument->codePage;
        next->editDocument->preambleFlags = d.editDocument->preambleFlags;
        next->editDocument->setUtf8Text(before.constData(), size_t(before.size()), false);
    }
    // Undoing the tool's step gives the old text back, saved or changed as
    // it was: a saved text's clean point is the new version's start, a
    // changed one has none.
    const bool wasModified = d.editDocument && d.editDocument->isModified();
    // LOAD_KEEP_UNDO is what keeps the old text set above reachable as an undo step. The modified
    // mark is set after the text has been loaded.
    KyDocuments::loadEditFromResult(
        *next, result, (wasModified ? fileinfoclass::LOAD_MARK_MODIFIED : 0u) | fileinfoclass::LOAD_KEEP_UNDO);
    // This comes last because it moves the document list from d to the new record. The tab then
    // belongs to the new version, even when parts held COPY_NO_LIST and copyFrom() gave it no
    // list.
    KyDocuments::setMajorUndo(*next, &d, &undoName);
    return next;
}
} // namespace

// The hook functions have internal linkage, so this table is how fileinfoclass reaches them. A new
// hook needs an entry here as well as a function above.
void KyDocuments::install()
{
    fileinfoclass::Hooks h;
    h.construct = construct;
    h.destruct = destruct;
    h.getFileName = getFileNameHook;
    h.update = updateHook;
    h.setHandle_ValResults = setHandleHook;
    h.setPMQJobStuff = descriptorJobStuff;
    h.toolVersion = toolVersionHook;
    fileinfoclass::installHooks(h);
}

namespace KyDocDetail {

// The defaults are made only when there is no program object: making them
// writes the file filters to no settings store, whose failure queues "-Quit"
// on their own state and tells a running window so.
const interfaceclass &iface()
{
    // The program's own settings are looked up at each call. A caller that came before they
    // existed got the defaults and should not hold on to that reference.
    if (prg && prg->iface) return *prg->iface;
    // The state is declared before the defaults because they are built on it. Statics are
    // destroyed in reverse order, so it also outlives them.
    static volatileclass state;
    static const interfaceclass defaults(nullptr, state);
    return defaults;
}

const prgconfigclass &config()
{
    if (prg && prg->config) return *prg->config;
    static const prgconfigclass defaults;
    return defaults;
}

StrStore temporaryFolder()
{
    // A folder set for the program wins over the system's. The answer is a copy, so later changes
    // to the setting don't reach a caller that kept it.
    if (prg && prg->vol.tempFolder.isNotEmpty()) return prg->vol.tempFolder;
    StrStore out;
    GlobalConfigClass::getTempPath(out);
    return out;
}

} // namespace KyDocDetail

// ---------------------------------------------------------------------------
// copying and snapshots

void KyDocuments::copyFrom(fileinfoclass &doc, fileinfoclass *other, unsigned flags)
{
    // Made for a target that is still fresh, as in toolVersionHook(). Some pointers and the handle
    // of the target are overwritten below without being freed, so a record in use must not be
    // passed as doc. The source changes too: it loses its request descriptor and, by default, its
    // result.
    if (!other) return;
    // A tool's copy reads its own result: the old links go first.
    KyLinksModel::releaseRecordsOf(doc.linkOccurrences);
    delete doc.linkOccurrences;
    doc.linkOccurrences = nullptr;
    doc.forcedFileType = other->forcedFileType;
    doc.basehref = other->basehref;
    doc.copyCodePage = other->copyCodePage;
    doc.copyUsesBom = other->copyUsesBom;
    doc.copyPath = other->copyPath;
    // Only the two schemes are carried between the editors. The text is left to the caller, and
    // toolVersionHook() copies it separately.
    if (doc.editDocument && other->editDocument) {
        doc.editDocument->colorScheme = other->editDocument->colorScheme;
        doc.editDocument->syntaxScheme = other->editDocument->syntaxScheme;
    }
    // Neither record has a descriptor after this. Whether they can be reloaded then rests on
    // isWBSource() and isFile, as canReload() shows.
    delete doc.requestDescriptor;
    doc.requestDescriptor = nullptr;
    delete other->requestDescriptor;
    other->requestDescriptor = nullptr;
    doc.rawFileName = other->rawFileName;
    doc.isFile = other->isFile;
    doc.fileTime = other->fileTime;
    doc.fileTimeKnown = other->fileTimeKnown;
    doc.fileHash = other->fileHash;
    doc.fileType = other->fileType;
    doc.stateFlags = other->stateFlags;
    doc.docFlags = other->docFlags;
    doc.longLinesCache = other->longLinesCache;
    doc.jobsubtype = other->jobsubtype;
    doc.lastFileCheckTick = other->lastFileCheckTick;
    doc.messageListState = other->messageListState;
    doc.fileSize = other->fileSize;
    doc.resultsLineListView = other->resultsLineListView;
    doc.linksListView = other->linksListView;
    doc.linkSortOrder = other->linkSortOrder;
    doc.resultsListView = other->resultsListView;
    doc.messageSortOrder = other->messageSortOrder;
    doc.findCount = other->findCount;
    doc.selectionView = other->selectionView;
    doc.bomFlags = other->bomFlags;
    doc.sourceCodePage = other->sourceCodePage;
    doc.sourceHadBom = other->sourceHadBom;
    doc.resultFlags = other->resultFlags;
    doc.tabColor = other->tabColor;
    doc.tagCountListView = other->tagCountListView;
    doc.tagCountSortOrder = other->tagCountSortOrder;
    // The current message belongs to the other record's message array, so pointing at it from here
    // would leave a dangling pointer once that array is emptied.
    doc.currentMessage = nullptr;
    // The snapshot pointers are cleared, not deleted: the chain stays with the other record, and
    // the target must not own one at this point.
    doc.undoSnapshot = nullptr;
    doc.redoSnapshot = nullptr;
    // The target's own copy files are removed and the other record's paths are not taken over. Two
    // records sharing a path would each delete the same file.
    deleteCopyFile(doc.validationCopyPath);
    deleteCopyFile(doc.previewCopyPath);
    doc.documentList = (flags & fileinfoclass::COPY_NO_LIST) ? nullptr : other->documentList;
    // A handle has one owner. Either it moves from other to doc, or other keeps it and doc ends up
    // with none.
    if (!(flags & fileinfoclass::COPY_KEEP_OWN_RESULT)) {
        // The result moves here; the other record forgets it without freeing it.
        doc.resultHandle = other->resultHandle;
        doc.jobsubtype = other->jobsubtype;
        doc.linkCheckMark = other->linkCheckMark;
        // RESET_KEEP_HANDLE sets the other handle to -1 without freeing the result that doc now
        // holds. The link check mark has to be copied before this call, since the reset sets it to
        // true.
        KyDocuments::reset_Handles(*other, fileinfoclass::RESET_RESULTS | fileinfoclass::RESET_KEEP_HANDLE);
    } else {
        // Frees a result that doc may hold and clears the output-built bit just copied from other,
        // which described the other record's output document.
        reset_Handles(doc, fileinfoclass::RESET_RESULTS);
    }
    // The counters go together with the messages they counted. With no store in place, counter()
    // answers -1 until a reading makes a new one.
    if (doc.messages) {
        doc.messages->clear();
        delete doc.messages->options;
        doc.messages->options = nullptr;
    }
    if (doc.messageCategories) doc.messageCategories->clear();
}

void KyDocuments::setMajorUndo(fileinfoclass &doc, fileinfoclass *snapshot, const StrStore *text)
{
    // The old snapshot is deleted before the new one is stored, so passing the snapshot that doc
    // already holds would store a freed pointer. A null snapshot just clears the undo state.
    delete doc.undoSnapshot;
    doc.undoSnapshot = snapshot;
    if (!snapshot) return;
    // The list moves to the record that is now current. The snapshot is left without one, and
    // updateTab() then draws nothing for it.
    doc.documentList = snapshot->documentList;
    snapshot->documentList = nullptr;
    // On a redo the snapshot may still hold doc as its redo state. Left in place, the two records
    // would own each other and each would be deleted by the other.
    if (snapshot->redoSnapshot == &doc) snapshot->redoSnapshot = nullptr;
    // An explicit text wins, then the text waiting in doc. With neither, the snapshot keeps the
    // text it came with.
    if (text)
        snapshot->majorChangeText = *text;
    else if (doc.majorChangeText.isNotEmpty())
        snapshot->majorChangeText = doc.majorChangeText;
    doc.majorChangeText.reset();
    // At most three snapshots: the fourth goes with everything it owns.
    fileinfoclass *third = snapshot->undoSnapshot ? snapshot->undoSnapshot->undoSnapshot : nullptr;
    // Take doc with the chain A, B, C, D, where A is the new snapshot. The third is C, so D is
    // deleted and A, B and C remain. With only A, B and C, nothing is removed.
    if (third && third->undoSnapshot) {
        delete third->undoSnapshot;
        third->undoSnapshot = nullptr;
        delete third->redoSnapshot;
        third->redoSnapshot = nullptr;
    }
}

void KyDocuments::setMajorRedo(fileinfoclass &doc, fileinfoclass *snapshot)
{
    // The mirror of setMajorUndo(), with the same rule against passing the snapshot already held.
    // It takes no text of its own and sets no limit on the length of the chain.
    delete doc.redoSnapshot;
    doc.redoSnapshot = snapshot;
    if (!snapshot) return;
    doc.documentList = snapshot->documentList;
    snapshot->documentList = nullptr;
    if (snapshot->undoSnapshot == &doc) snapshot->undoSnapshot = nullptr;
    if (doc.majorChangeText.isNotEmpty()) {
        snapshot->majorChangeText = doc.majorChangeText;
        doc.majorChangeText.reset();
    }
}

// ---------------------------------------------------------------------------
// saved state

void KyDocuments::setSaved(fileinfoclass &doc, bool saved)
{
    // The editor's modified flag is set first because the update that follows asks the record for
    // its saved state and compares it with what is shown.
    if (doc.editDocument) doc.editDocument->setModified(!saved);
    updateForFileSavedStatusChange(doc);
}

void KyDocuments::updateForFileSavedStatusChange(fileinfoclass &doc)
{
    const int now = doc.isFileSaved() ? 1 : 0;
    // A value of -1 means that nothing has been shown yet, so the first call draws in either
    // state. Later calls redraw only on a change, which keeps repeated calls during typing cheap.
    if (doc.savedStateShown != -1 && doc.savedStateShown == now) return;
    // The shift in updateTab() turns this 2 into a 1 for the tab functions, whereas a call with 0
    // hands them a 0.
    updateTab(doc, 1 << 1);
    if (gMainForm) gMainForm->updateOpenDocuments(&doc, nullptr, 4);
    doc.savedStateShown = now;
}

void KyDocuments::setDocChanged2(fileinfoclass &doc)
{
    // The bit stays until KyDocumentsSetHandle() attaches a new result; dropping a result doesn't
    // clear it.
    doc.docFlags |= fileinfoclass::DOC_CHANGED_SINCE_RESULTS;
    updateTab(doc, 0);
}

unsigned KyDocuments::updateTab(fileinfoclass &doc, unsigned flags)
{
    // Without a list there is no tab. This is how snapshots and records being destroyed pass
    // through here without drawing.
    if (!doc.documentList) return flags;
    if (gMainForm) gMainForm->updateDocumentTabs(&doc, (flags >> 1) & 1);
    if (prg) return unsigned(tabinfoclass::updateTab(&prg->vol.tabInfos, &doc, doc.documentList, (flags >> 1) & 1));
    return 0;
}

// ---------------------------------------------------------------------------
// queries

namespace {

int64_t engineInt(int64_t handle, int32_t id)
{
    // The engine may not be bound, and asking it then is avoided here. The callers get -1, the
    // same answer as for a record without a result.
    return handle >= 0 && KyEngine::isBound() ? KyEngine::PMQGetIntegerEZ(handle, id) : -1;
}

int64_t linksLength(int64_t handle)
{
    if (handle < 0 || !KyEngine::isBound()) return 0;
    // The array is found by name first, and its index then gives the length. A result without that
    // array counts as zero links, not as an error.
    const int64_t index = KyEngine::PMQGetInteger4EZW(handle, QVE_RES_ARRAY_INDEX, u"links");
    if (index < 0) return 0;
    return KyEngine::PMQGetInteger2EZ(handle, QVE_RES_ARRAY_LENGTH, index);
}

// A counter of the message store (after reading the messages); -1 without one.
int64_t counter(fileinfoclass &d, std::initializer_list<int> entries)
{
    if (!d.messages) return -1;
    // The reading is done once per result, so asking for several counters in a row costs little
    // after the first.
    KyDocuments::update_msginfoarray(d);
    const IntStoreW *c = d.messages->options;
    int64_t sum = 0;
    for (int e : entries) {
        // One entry out of range makes the whole answer -1, not a partial sum. With entries 5 and
        // 6 holding 2 and 3 the sum is 5.
        if (!c || uint64_t(e) >= c->size()) return -1;
        sum += (*c)[uint64_t(e)];
    }
    return sum;
}

// A link counter of the occurrence array, built and counted first; -1 without one.
int64_t linkCounter(fileinfoclass &d, int entry)
{
    if (!d.linkOccurrences) return -1;
    const IntStoreW *c = d.linkOccurrences->options;
    // Entry 0 is zero while the array has not been built for the present result, which is the
    // state reset_Handles() puts it in.
    if (!c || c->size() == 0 || (*c)[0] == 0) KyDocuments::update2(d, 0x21);
    // The build may have replaced the array or its counters, so the pointer is fetched again
    // before use.
    c = d.linkOccurrences ? d.linkOccurrences->options : nullptr;
    if (!c || uint64_t(entry) >= c->size()) return -1;
    // Entry 4 at zero calls for the counting pass. The same pointer is read afterwards, so
    // updateLinkArray() has to write its counts into this store and not swap it for another.
    if ((*c)[4] == 0) KyDocuments::updateLinkArray(d.linkOccurrences, 1);
    return (*c)[uint64_t(entry)];
}

} // namespace

int64_t KyDocuments::getInteger(fileinfoclass &doc, int code)
{
    // Without a result most codes answer -1, so a caller can tell "not checked" from a count of
    // zero. Codes 4 and 8192 answer 0 instead.
    const bool has = doc.resultHandle >= 0;
    switch (code) {
    case 1: return has ? int32_t(engineInt(doc.resultHandle, QVE_RES_ERRORS)) : -1;
    case 2: return has ? int32_t(engineInt(doc.resultHandle, QVE_RES_WARNINGS)) : -1;
    case 4: return linksLength(doc.resultHandle);
    case 8: return has ? engineInt(doc.resultHandle, QVE_RES_MESSAGES) : -1;
    case 9: return counter(doc, {17});
    case 10: return counter(doc, {18});
    case 11: return counter(doc, {20});
    case 12: return counter(doc, {19});
    case 24: {
        // The same count as code 8, but the user is told when there is nothing to show. That
        // includes the -1 of a record without a result.
        const int64_t n = has ? engineInt(doc.resultHandle, QVE_RES_MESSAGES) : -1;
        if (n < 1 && gMainForm) gMainForm->displayMessageAux(0x1); // "There are no messages available."
        return n;
    }
    case 32: return linkCounter(doc, 1);
    case 64: return linkCounter(doc, 2);
    case 128: return linkCounter(doc, 3);
    case 256: return has ? engineInt(doc.resultHandle, QVE_RES_COMMENTS) : -1;
    case 512: return doc.linkCheckMark ? 1 : 0;
    case 1024: return linkCounter(doc, 5);
    case 2048: return has ? engineInt(doc.resultHandle, QVE_RES_INFO_MESSAGES) : -1;
    case 4096:
        // This total covers the whole result. Code 8192 below adds only the errors and warnings
        // that are placed on the main page, so the two can differ.
        return has ? int32_t(engineInt(doc.resultHandle, QVE_RES_ERRORS) +
                             engineInt(doc.resultHandle, QVE_RES_WARNINGS))
                   : -1;
    case 8192: return getNumErrorsAndWarnings_MainListView(doc);
    case 0x4000: return counter(doc, {5, 6});
    case 0x8000: return (flags2V45() & interfaceclass::Flags2V45Bits::SORT_BY_TYPE) ? 7 : 0;
    case 0x10000: return counter(doc, {9, 10});
    case 0x20000: return counter(doc, {13, 14});
    default: break;
    }
    // An unknown code is a programming error. It is shown to the user with its number, and the
    // caller gets -1.
    StrStore text(u"Error in call to fileinfoclass::getInteger(); bad getwhat value ");
    text << StrStore(int32_t(code)) << u".";
    KyTaskDialogMBW(nullptr, text, u"Quorvale: Error", MB_ICONERROR | MB_SETFOREGROUND, u"Error!", nullptr);
    return -1;
}

int64_t KyDocuments::getIntegerStatic(int64_t handle, unsigned flags)
{
    // For callers that hold a handle but no record. The link count is the one question answered
    // here.
    if (!(flags & fileinfoclass::INT_LINK_COUNT)) return -1;
    return linksLength(handle);
}

int64_t KyDocuments::getInteger2(fileinfoclass &doc, int structureLine, unsigned flags)
{
    if (doc.resultHandle < 0 || !KyEngine::isBound()) return -1;
    // With both flags set, the line is answered and the column is not.
    if (flags & fileinfoclass::STRUCTURE_SOURCE_LINE)
        return KyEngine::PMQGetInteger2EZ(doc.resultHandle, QVE_RES_STRUCTURE_SOURCE_LINE, structureLine);
    if (flags & fileinfoclass::STRUCTURE_SOURCE_COLUMN)
        return KyEngine::PMQGetInteger2EZ(doc.resultHandle, QVE_RES_STRUCTURE_SOURCE_COLUMN, structureLine);
    return -1;
}

int64_t KyDocuments::getInteger3(fileinfoclass &doc, int code)
{
    switch (code) {
    case fileinfoclass::INT3_STATE_FLAGS:
        // The XHTML bit is worked out anew from the text at each request, so it can't go stale.
        // update2() calls this for that side effect alone and drops the answer.
        if (isXHTML(doc.editDocument))
            doc.stateFlags |= fileinfoclass::STATE_XHTML;
        else
            doc.stateFlags &= ~fileinfoclass::STATE_XHTML;
        return doc.stateFlags;
    case fileinfoclass::INT3_LINE_COUNT: return doc.editDocument ? doc.editDocument->lineCount() : 0;
    case fileinfoclass::INT3_HAS_RESULT: return doc.resultHandle >= 0 ? 1 : 0;
    case fileinfoclass::INT3_JOB_SUBTYPE: return doc.jobsubtype;
    default: return -1;
    }
}

int KyDocuments::setInteger(fileinfoclass &doc, int value, unsigned flags)
{
    if (flags & fileinfoclass::SET_LINK_CHECK_MARK) doc.linkCheckMark = value != 0;
    return 0;
}

const char16_t *KyDocuments::getString(fileinfoclass &doc, unsigned flags)
{
    // The answer can point into this buffer, so a string from an earlier call must be used or
    // copied before the next call for the same record.
    doc.stringBuffer.reset();
    if (flags & fileinfoclass::STRING_BASEHREF) {
        // An empty base address gives null here even when STRING_EMPTY_NOT_NULL is set.
        if (doc.basehref.isEmpty()) return nullptr;
        doc.stringBuffer = doc.basehref;
        return doc.stringBuffer.c_str();
    }
    const StrStore *answer = nullptr;
    if (flags & fileinfoclass::STRING_OPEN_DOCS_TEXT) answer = &KyDocuments::getOpenDocs_Results(doc, doc.stringBuffer);
    if (doc.requestDescriptor) {
        // Each later flag overrides an earlier one: with both the user name and the URL asked for,
        // the URL is returned. Without a descriptor these flags are passed over.
        if (flags & fileinfoclass::STRING_USERNAME) answer = &doc.requestDescriptor->getUsername();
        if (flags & fileinfoclass::STRING_PASSWORD) answer = &doc.requestDescriptor->getPassword();
        if (flags & fileinfoclass::STRING_URL) answer = &doc.requestDescriptor->url;
    }
    if (answer) return answer->c_str();
    return (flags & fileinfoclass::STRING_EMPTY_NOT_NULL) ? u"" : nullptr;
}

int KyDocuments::getEOLType(const fileinfoclass &doc) { return int(KyEdit::kJobEolType); }

void KyDocuments::loadFileStoreFromEditSource(fileinfoclass &doc, FileStore &store, unsigned flags)
{
    KyEdit::setFileStoreFromEditArgsClass args;
    args.document = doc.editDocument;
    args.target = &store;
    args.flags = flags;
    KyEdit::setFileStoreFromEdit(args);
}

// ---------------------------------------------------------------------------
// capabilities

bool KyDocuments::canReload(const fileinfoclass &doc)
{
    // The order decides: a WB source can be reloaded even if it is also marked as a detached page,
    // and a detached page can't be even if it has a file or a URL.
    if (doc.isWBSource()) return true;
    if (doc.docFlags & fileinfoclass::DOC_DETACHED_PAGE) return false;
    return doc.isFile || (doc.requestDescriptor && doc.requestDescriptor->url.isNotEmpty());
}

bool KyDocuments::canSave(const fileinfoclass &doc) { return doc.editDocument && !doc.editDocument->isReadOnly(); }

bool KyDocuments::canValidate(const fileinfoclass &doc)
{
    // A document of another type still qualifies while it holds a result.
    const int t = doc.getFileType();
    return t == fileinfoclass::FILETYPE_HTML || t == fileinfoclass::FILETYPE_CSS ||
           t == fileinfoclass::FILETYPE_JAVASCRIPT || t == fileinfoclass::FILETYPE_PHP ||
           t == fileinfoclass::FILETYPE_JSON || doc.resultHandle >= 0;
}

bool KyDocuments::canWBPreview(const fileinfoclass &doc)
{
    return !doc.isWBSource() && doc.editDocument && doc.editDocument->lineCount() >= 1;
}

// ---------------------------------------------------------------------------
// request descriptor

void KyDocuments::setExtraInfoPointer_Takes(fileinfoclass &doc, fileinfoextraclass *descriptor, unsigned flags)
{
    // The record owns the descriptor from here on, so passing the one it already holds would leave
    // a freed pointer. Null only drops the old one: the base address, code page and flag stay as
    // they were.
    delete doc.requestDescriptor;
    doc.requestDescriptor = descriptor;
    if (!descriptor) return;
    if (flags & fileinfoclass::EXTRA_URL_AS_BASEHREF) doc.basehref = descriptor->url;
    // loadEditFromResult() later gives this code page to the editor when it is zero or more.
    if (!(flags & fileinfoclass::EXTRA_KEEP_CODEPAGE)) doc.sourceCodePage = descriptor->getCodePage();
    if (descriptor->flags & fileinfoextraclass::FLAG_HTTPS)
        doc.docFlags |= fileinfoclass::DOC_DESCRIPTOR_FLAG20;
    else
        doc.docFlags &= ~fileinfoclass::DOC_DESCRIPTOR_FLAG20;
}

void KyDocuments::setUrl(fileinfoclass &doc, const KyStuff::StringBase &url)
{
    // An existing descriptor is emptied before reuse, so no user name or other detail of the
    // previous request goes along with the new URL. The base address is not changed.
    if (doc.requestDescriptor)
        doc.requestDescriptor->reset();
    else
        doc.requestDescriptor = new fileinfoextraclass();
    doc.requestDescriptor->url = url;
}
