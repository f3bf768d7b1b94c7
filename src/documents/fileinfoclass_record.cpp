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
    d.messages = new Messages();
    d.messages->options = new IntStoreW(1, 0);
    d.messageCategories = new Categories(true);
    d.messageSortOrder = (flags2V45() & interfaceclass::Flags2V45Bits::SORT_BY_TYPE) ? 7 : 0;
    d.tabColor = buttonFace();
}

void deleteCopyFile(StrStore &path)
{
    if (path.isNotEmpty()) QFile::remove(toQString(path));
    path.reset();
}

void destruct(fileinfoclass &d)
{
    if (gMainForm) gMainForm->updateOpenDocuments(&d, nullptr, 2);
    delete d.undoSnapshot;
    delete d.redoSnapshot;
    d.undoSnapshot = d.redoSnapshot = nullptr;
    // A record on its way out has no tab left to redraw.
    d.documentList = nullptr;
    const bool shown = gMainForm && gMainForm->activeDocument() == &d;
    d.reset_Handles(shown ? fileinfoclass::RESET_RESULTS | fileinfoclass::RESET_REFRESH_VIEWS
                          : fileinfoclass::RESET_RESULTS);
    fileinfoclass::deleteEditDoc(d.outputDocument);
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
    deleteCopyFile(d.validationCopyPath);
    deleteCopyFile(d.previewCopyPath);
}

void getFileNameHook(const fileinfoclass &d, StrStore &out, unsigned flags) { d.getFileNameWork(out, flags); }
void updateHook(fileinfoclass &d) { d.updateWork(); }
void setHandleHook(fileinfoclass &d, int64_t handle, unsigned flags);
void descriptorJobStuff(fileinfoclass &d, int64_t job)
{
    if (d.requestDescriptor) d.requestDescriptor->setPMQJobStuff(job);
}

} // namespace

// Defined with the results.
void KyDocumentsSetHandle(fileinfoclass &d, int64_t handle, unsigned flags);

namespace {
void setHandleHook(fileinfoclass &d, int64_t handle, unsigned flags) { KyDocumentsSetHandle(d, handle, flags); }

fileinfoclass *toolVersionHook(fileinfoclass &d, int64_t result, unsigned parts, const StrStore &undoName)
{
    auto *next = new fileinfoclass();
    next->copyFrom(&d, parts);
    // The new version starts as the old text, and the tool's output replaces
    // it as one undo step: the editor's own undo takes a tool run back too.
    if (next->editDocument && d.editDocument) {
        const QByteArray before = d.editDocument->utf8Text();
        next->editDocument->codePage = d.editDocument->codePage;
        next->editDocument->preambleFlags = d.editDocument->preambleFlags;
        next->editDocument->setUtf8Text(before.constData(), size_t(before.size()), false);
    }
    next->loadEditFromResult(result, fileinfoclass::LOAD_MARK_MODIFIED | fileinfoclass::LOAD_KEEP_UNDO);
    next->setMajorUndo(&d, &undoName);
    return next;
}
} // namespace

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
    if (prg && prg->iface) return *prg->iface;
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
    if (prg && prg->vol.tempFolder.isNotEmpty()) return prg->vol.tempFolder;
    StrStore out;
    GlobalConfigClass::getTempPath(out);
    return out;
}

} // namespace KyDocDetail

// ---------------------------------------------------------------------------
// copying and snapshots

void fileinfoclass::copyFrom(fileinfoclass *other, unsigned flags)
{
    if (!other) return;
    // A tool's copy reads its own result: the old links go first.
    KyLinksModel::releaseRecordsOf(linkOccurrences);
    delete linkOccurrences;
    linkOccurrences = nullptr;
    forcedFileType = other->forcedFileType;
    basehref = other->basehref;
    copyCodePage = other->copyCodePage;
    copyUsesBom = other->copyUsesBom;
    copyPath = other->copyPath;
    if (editDocument && other->editDocument) {
        editDocument->colorScheme = other->editDocument->colorScheme;
        editDocument->syntaxScheme = other->editDocument->syntaxScheme;
    }
    delete requestDescriptor;
    requestDescriptor = nullptr;
    delete other->requestDescriptor;
    other->requestDescriptor = nullptr;
    rawFileName = other->rawFileName;
    isFile = other->isFile;
    fileTime = other->fileTime;
    fileTimeKnown = other->fileTimeKnown;
    fileHash = other->fileHash;
    fileType = other->fileType;
    stateFlags = other->stateFlags;
    docFlags = other->docFlags;
    longLinesCache = other->longLinesCache;
    jobsubtype = other->jobsubtype;
    lastFileCheckTick = other->lastFileCheckTick;
    messageListState = other->messageListState;
    fileSize = other->fileSize;
    resultsLineListView = other->resultsLineListView;
    linksListView = other->linksListView;
    linkSortOrder = other->linkSortOrder;
    resultsListView = other->resultsListView;
    messageSortOrder = other->messageSortOrder;
    findCount = other->findCount;
    selectionView = other->selectionView;
    bomFlags = other->bomFlags;
    sourceCodePage = other->sourceCodePage;
    sourceHadBom = other->sourceHadBom;
    resultFlags = other->resultFlags;
    tabColor = other->tabColor;
    tagCountListView = other->tagCountListView;
    tagCountSortOrder = other->tagCountSortOrder;
    currentMessage = nullptr;
    undoSnapshot = nullptr;
    redoSnapshot = nullptr;
    deleteCopyFile(validationCopyPath);
    deleteCopyFile(previewCopyPath);
    documentList = (flags & COPY_NO_LIST) ? nullptr : other->documentList;
    if (!(flags & COPY_KEEP_OWN_RESULT)) {
        // The result moves here; the other record forgets it without freeing it.
        resultHandle = other->resultHandle;
        jobsubtype = other->jobsubtype;
        linkCheckMark = other->linkCheckMark;
        other->reset_Handles(RESET_RESULTS | RESET_KEEP_HANDLE);
    } else {
        reset_Handles(RESET_RESULTS);
    }
    if (messages) {
        messages->clear();
        delete messages->options;
        messages->options = nullptr;
    }
    if (messageCategories) messageCategories->clear();
}

void fileinfoclass::setMajorUndo(fileinfoclass *snapshot, const StrStore *text)
{
    delete undoSnapshot;
    undoSnapshot = snapshot;
    if (!snapshot) return;
    documentList = snapshot->documentList;
    snapshot->documentList = nullptr;
    if (snapshot->redoSnapshot == this) snapshot->redoSnapshot = nullptr;
    if (text)
        snapshot->majorChangeText = *text;
    else if (majorChangeText.isNotEmpty())
        snapshot->majorChangeText = majorChangeText;
    majorChangeText.reset();
    // At most three snapshots: the fourth goes with everything it owns.
    fileinfoclass *third = snapshot->undoSnapshot ? snapshot->undoSnapshot->undoSnapshot : nullptr;
    if (third && third->undoSnapshot) {
        delete third->undoSnapshot;
        third->undoSnapshot = nullptr;
        delete third->redoSnapshot;
        third->redoSnapshot = nullptr;
    }
}

void fileinfoclass::setMajorRedo(fileinfoclass *snapshot)
{
    delete redoSnapshot;
    redoSnapshot = snapshot;
    if (!snapshot) return;
    documentList = snapshot->documentList;
    snapshot->documentList = nullptr;
    if (snapshot->undoSnapshot == this) snapshot->undoSnapshot = nullptr;
    if (majorChangeText.isNotEmpty()) {
        snapshot->majorChangeText = majorChangeText;
        majorChangeText.reset();
    }
}

// ---------------------------------------------------------------------------
// saved state

void fileinfoclass::setSaved(bool saved)
{
    if (editDocument) editDocument->setModified(!saved);
    updateForFileSavedStatusChange();
}

void fileinfoclass::updateForFileSavedStatusChange()
{
    const int now = isFileSaved() ? 1 : 0;
    if (savedStateShown != -1 && savedStateShown == now) return;
    updateTab(1 << 1);
    if (gMainForm) gMainForm->updateOpenDocuments(this, nullptr, 4);
    savedStateShown = now;
}

void fileinfoclass::setDocChanged2()
{
    docFlags |= DOC_CHANGED_SINCE_RESULTS;
    updateTab(0);
}

unsigned fileinfoclass::updateTab(unsigned flags)
{
    if (!documentList) return flags;
    if (gMainForm) gMainForm->updateDocumentTabs(this, (flags >> 1) & 1);
    if (prg) return unsigned(tabinfoclass::updateTab(&prg->vol.tabInfos, this, documentList, (flags >> 1) & 1));
    return 0;
}

// ---------------------------------------------------------------------------
// queries

namespace {

int64_t engineInt(int64_t handle, int32_t id)
{
    return handle >= 0 && KyEngine::isBound() ? KyEngine::PMQGetIntegerEZ(handle, id) : -1;
}

int64_t linksLength(int64_t handle)
{
    if (handle < 0 || !KyEngine::isBound()) return 0;
    const int64_t index = KyEngine::PMQGetInteger4EZW(handle, QVE_RES_ARRAY_INDEX, u"links");
    if (index < 0) return 0;
    return KyEngine::PMQGetInteger2EZ(handle, QVE_RES_ARRAY_LENGTH, index);
}

// A counter of the message store (after reading the messages); -1 without one.
int64_t counter(fileinfoclass &d, std::initializer_list<int> entries)
{
    if (!d.messages) return -1;
    d.update_msginfoarray();
    const IntStoreW *c = d.messages->options;
    int64_t sum = 0;
    for (int e : entries) {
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
    if (!c || c->size() == 0 || (*c)[0] == 0) d.update2(0x21);
    c = d.linkOccurrences ? d.linkOccurrences->options : nullptr;
    if (!c || uint64_t(entry) >= c->size()) return -1;
    if ((*c)[4] == 0) fileinfoclass::updateLinkArray(d.linkOccurrences, 1);
    return (*c)[uint64_t(entry)];
}

} // namespace

int64_t fileinfoclass::getInteger(int code)
{
    const bool has = resultHandle >= 0;
    switch (code) {
    case 1: return has ? int32_t(engineInt(resultHandle, QVE_RES_ERRORS)) : -1;
    case 2: return has ? int32_t(engineInt(resultHandle, QVE_RES_WARNINGS)) : -1;
    case 4: return linksLength(resultHandle);
    case 8: return has ? engineInt(resultHandle, QVE_RES_MESSAGES) : -1;
    case 9: return counter(*this, {17});
    case 10: return counter(*this, {18});
    case 11: return counter(*this, {20});
    case 12: return counter(*this, {19});
    case 24: {
        const int64_t n = has ? engineInt(resultHandle, QVE_RES_MESSAGES) : -1;
        if (n < 1 && gMainForm) gMainForm->displayMessage(u"There are no messages available.", 1);
        return n;
    }
    case 32: return linkCounter(*this, 1);
    case 64: return linkCounter(*this, 2);
    case 128: return linkCounter(*this, 3);
    case 256: return has ? engineInt(resultHandle, QVE_RES_COMMENTS) : -1;
    case 512: return linkCheckMark ? 1 : 0;
    case 1024: return linkCounter(*this, 5);
    case 2048: return has ? engineInt(resultHandle, QVE_RES_INFO_MESSAGES) : -1;
    case 4096:
        return has ? int32_t(engineInt(resultHandle, QVE_RES_ERRORS) + engineInt(resultHandle, QVE_RES_WARNINGS)) : -1;
    case 8192: return getNumErrorsAndWarnings_MainListView();
    case 0x4000: return counter(*this, {5, 6});
    case 0x8000: return (flags2V45() & interfaceclass::Flags2V45Bits::SORT_BY_TYPE) ? 7 : 0;
    case 0x10000: return counter(*this, {9, 10});
    case 0x20000: return counter(*this, {13, 14});
    default: break;
    }
    StrStore text(u"Error in call to fileinfoclass::getInteger(); bad getwhat value ");
    text << StrStore(int32_t(code)) << u".";
    KyTaskDialogMBW(nullptr, text, u"Quorvale: Error", MB_ICONERROR | MB_SETFOREGROUND, u"Error!", nullptr);
    return -1;
}

int64_t fileinfoclass::getIntegerStatic(int64_t handle, unsigned flags)
{
    if (!(flags & INT_LINK_COUNT)) return -1;
    return linksLength(handle);
}

int64_t fileinfoclass::getInteger2(int structureLine, unsigned flags)
{
    if (resultHandle < 0 || !KyEngine::isBound()) return -1;
    if (flags & STRUCTURE_SOURCE_LINE)
        return KyEngine::PMQGetInteger2EZ(resultHandle, QVE_RES_STRUCTURE_SOURCE_LINE, structureLine);
    if (flags & STRUCTURE_SOURCE_COLUMN)
        return KyEngine::PMQGetInteger2EZ(resultHandle, QVE_RES_STRUCTURE_SOURCE_COLUMN, structureLine);
    return -1;
}

int64_t fileinfoclass::getInteger3(int code)
{
    switch (code) {
    case INT3_STATE_FLAGS:
        if (isXHTML(editDocument))
            stateFlags |= STATE_XHTML;
        else
            stateFlags &= ~STATE_XHTML;
        return stateFlags;
    case INT3_LINE_COUNT: return editDocument ? editDocument->lineCount() : 0;
    case INT3_HAS_RESULT: return resultHandle >= 0 ? 1 : 0;
    case INT3_JOB_SUBTYPE: return jobsubtype;
    default: return -1;
    }
}

int fileinfoclass::setInteger(int value, unsigned flags)
{
    if (flags & SET_LINK_CHECK_MARK) linkCheckMark = value != 0;
    return 0;
}

const char16_t *fileinfoclass::getString(unsigned flags)
{
    stringBuffer.reset();
    if (flags & STRING_BASEHREF) {
        if (basehref.isEmpty()) return nullptr;
        stringBuffer = basehref;
        return stringBuffer.c_str();
    }
    const StrStore *answer = nullptr;
    if (flags & STRING_OPEN_DOCS_TEXT) answer = &KyDocuments::getOpenDocs_Results(*this, stringBuffer);
    if (requestDescriptor) {
        if (flags & STRING_USERNAME) answer = &requestDescriptor->getUsername();
        if (flags & STRING_PASSWORD) answer = &requestDescriptor->getPassword();
        if (flags & STRING_URL) answer = &requestDescriptor->url;
    }
    if (answer) return answer->c_str();
    return (flags & STRING_EMPTY_NOT_NULL) ? u"" : nullptr;
}

int fileinfoclass::getEOLType() const { return int(KyEdit::kJobEolType); }

void fileinfoclass::loadFileStoreFromEditSource(FileStore &store, unsigned flags)
{
    KyEdit::setFileStoreFromEditArgsClass args;
    args.document = editDocument;
    args.target = &store;
    args.flags = flags;
    KyEdit::setFileStoreFromEdit(args);
}

// ---------------------------------------------------------------------------
// capabilities

bool fileinfoclass::canReload() const
{
    if (isWBSource()) return true;
    if (docFlags & DOC_DETACHED_PAGE) return false;
    return isFile || (requestDescriptor && requestDescriptor->url.isNotEmpty());
}

bool fileinfoclass::canSave() const { return editDocument && !editDocument->isReadOnly(); }

bool fileinfoclass::canValidate() const
{
    const int t = getFileType();
    return t == FILETYPE_HTML || t == FILETYPE_CSS || t == FILETYPE_JAVASCRIPT || t == FILETYPE_PHP ||
           t == FILETYPE_JSON || resultHandle >= 0;
}

bool fileinfoclass::canWBPreview() const { return !isWBSource() && editDocument && editDocument->lineCount() >= 1; }

// ---------------------------------------------------------------------------
// request descriptor

void fileinfoclass::setExtraInfoPointer_Takes(fileinfoextraclass *descriptor, unsigned flags)
{
    delete requestDescriptor;
    requestDescriptor = descriptor;
    if (!descriptor) return;
    if (flags & EXTRA_URL_AS_BASEHREF) basehref = descriptor->url;
    if (!(flags & EXTRA_KEEP_CODEPAGE)) sourceCodePage = descriptor->getCodePage();
    if (descriptor->flags & fileinfoextraclass::FLAG_HTTPS)
        docFlags |= DOC_DESCRIPTOR_FLAG20;
    else
        docFlags &= ~DOC_DESCRIPTOR_FLAG20;
}

void fileinfoclass::setUrl(const KyStuff::StringBase &url)
{
    if (requestDescriptor)
        requestDescriptor->reset();
    else
        requestDescriptor = new fileinfoextraclass();
    requestDescriptor->url = url;
}
