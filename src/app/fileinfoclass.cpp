// The members of fileinfoclass that this layer calls, and the tab lookups.
// Each forwards to the documents layer's hook when it is installed and does
// the least a plain record needs without it.
#include "app/fileinfoclass.h"

#include <QTabBar>
#include <QVariantMap>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditView.h"
#include "app/editor_neighbours.h"
#include "app/engine/KyEngineBinding.h"
#include "app/engine/KyEngineCalls.h"
#include "app/engine/KyJobRunner.h"

StringArrayStoreEx KyRequestTables::magentarray;
StringArrayStoreEx KyRequestTables::mmimetypearray;
StringArrayStoreEx KyRequestTables::mencodingarray;

namespace {
// One table serves all records; its pointers start null and are tested one by one, so a partly
// filled table works.
fileinfoclass::Hooks gHooks;

// Each tab carries its document and its image index in its data.
const QString kDocument = QStringLiteral("document");
const QString kImage = QStringLiteral("image");

// A tab without data yields an empty map, which the lookups below turn into a null document or
// image -1.
QVariantMap tabData(const QTabBar *tabs, int index) { return tabs->tabData(index).toMap(); }
} // namespace

void fileinfoclass::installHooks(const Hooks &hooks) { gHooks = hooks; }
const fileinfoclass::Hooks &fileinfoclass::hooks() { return gHooks; }

// The construct hook runs last, so it finds the edit document already made and initialized.
fileinfoclass::fileinfoclass(List *list) : documentList(list), tabColor(QColor(0xF0, 0xF0, 0xF0))
{
    editDocument = new KyEditDocument();
    KyInitializeEditDoc(editDocument, EDITDOC_CHANGE_HANDLER);
    if (gHooks.construct) gHooks.construct(*this);
}

// The background run is told first, so that a result arriving later is not handed to a dead
// record. The destruct hook must then release and null the upper layer's pointers, which the
// assertion checks. Snapshots are records too, so deleting one runs this destructor for its own
// snapshots as well.
fileinfoclass::~fileinfoclass()
{
    KyBackgroundValidation::forget(this);
    if (gHooks.destruct) gHooks.destruct(*this);
    // Without the documents layer nothing above this layer was made.
    Q_ASSERT(!messages && !messageCategories && !requestDescriptor && !linkOccurrences && !linkSupport);
    delete undoSnapshot;
    delete redoSnapshot;
    if (resultHandle >= 0) KyEngineCalls::freeHandle(resultHandle, 0);
    resultHandle = -1;
    deleteEditDoc(outputDocument);
    deleteEditDoc(editDocument);
}

// Takes the pointer by reference so that the caller's field is nulled and a second call does
// nothing.
void fileinfoclass::deleteEditDoc(KyEditDocument *&document)
{
    if (!document) return;
    // Detached from its Qt parent, which would otherwise delete the document along with its other
    // children.
    document->setParent(nullptr);
    if (gMainForm)
        gMainForm->retireEditDocument(document);
    else
        delete document;
    document = nullptr;
}

int fileinfoclass::getFileType() const
{
    // The forced type only replaces FILETYPE_UNKNOWN, and 0 means none is forced. Stored 7 with
    // forced 11 gives 11; stored 1 with forced 11 stays 1.
    return (fileType == FILETYPE_UNKNOWN && forcedFileType != 0) ? forcedFileType : fileType;
}

int fileinfoclass::getFileType(unsigned flags)
{
    // Tests the stored type, not the forced one, so an unknown type is worked out again even when
    // a forced type would hide it.
    if (((flags & TYPE_UPDATE_UNDETERMINED) && fileType == FILETYPE_UNDETERMINED) ||
        ((flags & TYPE_UPDATE_UNKNOWN) && fileType == FILETYPE_UNKNOWN))
        update();
    return getFileType();
}

StrStore &fileinfoclass::getFileName(StrStore &out, unsigned flags) const
{
    Q_ASSERT(!isFile || rawFileName.isNotEmpty());
    if (gHooks.getFileName) {
        gHooks.getFileName(*this, out, flags);
        return out;
    }
    out.reset();
    if (rawFileName.isEmpty()) {
        // NAME_PATH alone gives the placeholder for an unnamed record, while NAME_FULL_PATH (1026)
        // leaves the name empty.
        if ((flags & NAME_PATH) && !(flags & NAME_NO_UNTITLED)) out = StrStore(u"[Untitled]");
        return out;
    }
    if (flags & (NAME_FILE | NAME_SHORT)) {
        const int64_t slash = rawFileName.getCharIndex_FromEnd(u'/');
        // For "/home/a/page.html" the last slash is at 7, so the copy starts at 8 and gives
        // "page.html"; without a slash it starts at 0.
        out.setStringAndStringLength(rawFileName.c_str() + (slash >= 0 ? slash + 1 : 0));
        return out;
    }
    out = rawFileName;
    return out;
}

void fileinfoclass::setPMQJobStuff(int64_t job)
{
    if (job < 0) return;
    KyEngineCalls::setPMQJobStuff_SourceCodePage(job, sourceCodePage);
    bool unicode = false;
    if (editDocument) {
        const codepage_t cp = editDocument->codePage;
        unicode = cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001 || cp == 65000 || cp == 65001;
    }
    // Written as 0 or 1 either way, from the edit document's present code page, which can differ
    // from the sourceCodePage passed above.
    KyEngine::PMQSetFlag(job, QVE_JOB_INPUT_FLAGS, QVE_IN_UNICODE, unicode ? 1 : 0);
    if (bomFlags != 0) KyEngine::PMQSetInteger(job, QVE_JOB_BOM_FLAGS, bomFlags);
    if (docFlags & DOC_DESCRIPTOR_FLAG20) KyEngine::PMQSetFlag(job, QVE_JOB_BUFFER_FLAGS, QVE_BUFFER_FROM_WEB, 1);
    // The hook is called only with a descriptor present, so it may rely on that pointer.
    if (requestDescriptor && gHooks.setPMQJobStuff) gHooks.setPMQJobStuff(*this, job);
}

void fileinfoclass::saveEditToJob(int64_t job, unsigned flags, QByteArray *later)
{
    // JOB_WHOLE wins when both flags are given.
    if (flags & JOB_WHOLE) {
        KyEdit::saveDocToJob(editDocument, nullptr, job, this, 0, KyEdit::gJobCalls, later);
        return;
    }
    selectionView = nullptr;
    if ((flags & JOB_SELECTION) && gMainForm) {
        KyEditView *active = gMainForm->activeEditView();
        // The active view counts only if it shows this record's document; otherwise another
        // document's selection would be used.
        if (active && active->editDocument() == editDocument) selectionView = active;
    }
    KyEdit::saveDocToJob(editDocument, selectionView, job, this, selectionView ? KyEdit::JOB_SELECTION_ONLY : 0,
                         KyEdit::gJobCalls, later);
    // Having a view is not enough: the mark needs a real selection, and is cleared otherwise so
    // that an earlier job's mark does not linger.
    if (selectionView && selectionView->hasSelection())
        docFlags |= DOC_SELECTION_HANDED;
    else
        docFlags &= ~DOC_SELECTION_HANDED;
}

// Takes ownership of the handle: it is either stored or freed here. With 5 stored and 9 passed, 5
// is freed and 9 kept; under RESULT_KEEP_OLD 9 is freed and 5 stays.
void fileinfoclass::setHandle_ValResults(int64_t handle, unsigned flags)
{
    if (gHooks.setHandle_ValResults) return gHooks.setHandle_ValResults(*this, handle, flags);
    // Passing the stored handle again must do nothing, or it would be freed below and then kept as
    // the current result.
    if (handle < 0 || handle == resultHandle) return;
    if ((flags & RESULT_KEEP_OLD) && resultHandle >= 0) {
        KyEngineCalls::freeHandle(handle, 0);
        return;
    }
    if (resultHandle >= 0) KyEngineCalls::freeHandle(resultHandle, 0);
    resultHandle = handle;
}

void fileinfoclass::update()
{
    if (gHooks.update) gHooks.update(*this);
}

bool fileinfoclass::isFileSaved() const { return !editDocument || !editDocument->isModified(); }

bool fileinfoclass::areAllFilesSaved(const List *list)
{
    // A missing list counts as not saved, but an empty one as saved.
    if (!list) return false;
    for (uint64_t i = 0; i < list->size(); ++i) {
        const fileinfoclass *d = list->at(i);
        if (d && !d->isFileSaved()) return false;
    }
    return true;
}

bool fileinfoclass::canTidy() const
{
    // Uses the resolved type, so an unknown document forced to CSS is refused.
    const int t = getFileType();
    return t == FILETYPE_HTML || t == FILETYPE_UNKNOWN || t == FILETYPE_PHP;
}

bool fileinfoclass::isReadOnly() const { return editDocument && editDocument->isReadOnly(); }

void fileinfoclass::setReadOnly(bool readOnly)
{
    if (editDocument) editDocument->setReadOnly(readOnly);
}

void fileinfoclass::clearAllMajorUndoRedo(List *list)
{
    if (!list) return;
    for (uint64_t i = 0; i < list->size(); ++i) {
        fileinfoclass *d = list->at(i);
        if (!d) continue;
        delete d->undoSnapshot;
        delete d->redoSnapshot;
        // Nulled because the record lives on and its destructor deletes both snapshots again.
        d->undoSnapshot = d->redoSnapshot = nullptr;
    }
}

// ---------------------------------------------------------------------------
// lookups

int64_t fileinfoclass::getFileInfoClassIndex(const QTabBar *tabs, const fileinfoclass *doc)
{
    if (!tabs) return -1;
    // No document asks for the current tab, which Qt reports as -1 when there is none.
    if (!doc) return tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        if (getFileInfoClassPtr(tabs, i) == doc) return i;
    }
    return -1;
}

fileinfoclass *fileinfoclass::getFileInfoClassPtr(const QTabBar *tabs, int64_t index)
{
    if (!tabs || tabs->count() == 0) return nullptr;
    if (index == -1) index = tabs->currentIndex();
    if (index < 0 || index >= tabs->count()) return nullptr;
    // The tab holds the record's address as a plain integer and does not own it, so a tab must not
    // outlast its record with this data. A missing entry converts to 0 and so to null.
    return reinterpret_cast<fileinfoclass *>(tabData(tabs, int(index)).value(kDocument).value<quintptr>());
}

fileinfoclass *fileinfoclass::getFileInfoClassPtr(const List *list, const QObject *editDocument)
{
    // Null is refused here, as it would otherwise match a record without an edit document.
    if (!list || !editDocument) return nullptr;
    for (uint64_t i = 0; i < list->size(); ++i) {
        fileinfoclass *d = list->at(i);
        if (d && d->editDocument == editDocument) return d;
    }
    return nullptr;
}

int64_t fileinfoclass::getEditSourceIndex(const List *list, const KyEditDocument *editDocument)
{
    if (!list) return -1;
    for (uint64_t i = 0; i < list->size(); ++i) {
        const fileinfoclass *d = list->at(i);
        // Null entries are skipped but keep their place: in a list of null and A, A's document
        // gives 1.
        if (d && d->editDocument == editDocument) return int64_t(i);
    }
    return -1;
}

void fileinfoclass::setTabDocument(QTabBar *tabs, int index, fileinfoclass *doc)
{
    // The map is read, changed and written back whole, since setTabData replaces all of the tab's
    // data and would drop the image index.
    QVariantMap m = tabData(tabs, index);
    m.insert(kDocument, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(doc)));
    tabs->setTabData(index, m);
}

void fileinfoclass::setTabImage(QTabBar *tabs, int index, int image)
{
    QVariantMap m = tabData(tabs, index);
    m.insert(kImage, image);
    tabs->setTabData(index, m);
}

int fileinfoclass::getTabImage(const QTabBar *tabs, int index)
{
    const QVariant v = tabData(tabs, index).value(kImage);
    // An unset image must give -1, because toInt on an invalid value returns 0, which is a
    // possible index.
    return v.isValid() ? v.toInt() : -1;
}
