#include "app/editor_neighbours.h"

#include <QTabBar>
#include <QVariantMap>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineCalls.h"

KyMainWindowServices *gMainForm = nullptr;
KyBatchWizardServices *gBatchWizardForm = nullptr;

StringArrayStoreEx BatchWizTargetClass::mfllimitto;
StringArrayStoreEx BatchWizTargetClass::mflextensions;
StringArrayStoreEx BatchWizTargetClass::mflmimetypes;
StringArrayStoreEx BatchWizTargetClass::mflextensions_nofollow;
StringArrayStoreEx fileinfoextraclass::magentarray;
StringArrayStoreEx fileinfoextraclass::mmimetypearray;

namespace {
// Each tab carries its document and its image index in its data.
const QString kDocument = QStringLiteral("document");
const QString kImage = QStringLiteral("image");

QVariantMap tabData(const QTabBar *tabs, int index) { return tabs->tabData(index).toMap(); }
} // namespace

void fileinfoclass::getFileName(StrStore &out, unsigned form) const
{
    out.reset();
    if (!hasFileName || rawFileName.isEmpty()) return;
    if (form == NAME_TAB_CAPTION) {
        // The caption is the name without its folder.
        const int64_t slash = rawFileName.getCharIndex_FromEnd(u'/');
        out.setStringAndStringLength(rawFileName.c_str() + (slash >= 0 ? slash + 1 : 0));
        return;
    }
    out = rawFileName;
}

bool fileinfoclass::areAllFilesSaved(const PointerArrayManagerT<fileinfoclass> &list)
{
    for (uint64_t i = 0; i < list.size(); ++i) {
        const fileinfoclass *d = list.at(i);
        if (d && !d->saved) return false;
    }
    return true;
}

int64_t fileinfoclass::getFileInfoClassIndex(const QTabBar *tabs, const fileinfoclass *doc)
{
    if (!tabs) return -1;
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
    return reinterpret_cast<fileinfoclass *>(tabData(tabs, int(index)).value(kDocument).value<quintptr>());
}

void fileinfoclass::setTabDocument(QTabBar *tabs, int index, fileinfoclass *doc)
{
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
    return v.isValid() ? v.toInt() : -1;
}

void FlashLineClass::add(PointerArrayManagerT<FlashLineClass> &list, FlashLineClass *entry)
{
    if (!entry) return;
    for (uint64_t i = list.size(); i-- > 0;) {
        const FlashLineClass *e = list.at(i);
        if (e && e->view == entry->view && e->offset == entry->offset) list.removePointerAtIndex(i);
    }
    list.add(entry);
}

// ---------------------------------------------------------------------------
// fileinfoclass: engine work

fileinfoclass::~fileinfoclass() { setHandle_ValResults(-1, 0); }

void fileinfoclass::setPMQJobStuff(int64_t job) { KyEngineCalls::setPMQJobStuff_SourceCodePage(job, codePage); }

void fileinfoclass::saveEditToJob(int64_t job, bool selectionOnly)
{
    auto *doc = static_cast<KyEditDocument *>(editDocument);
    auto *view = qobject_cast<KyEditView *>(editView);
    selectionHanded = selectionOnly && view && view->hasSelectedText();
    KyEdit::saveDocToJob(doc, view, job, this, selectionOnly ? KyEdit::JOB_SELECTION_ONLY : 0);
}

void fileinfoclass::setHandle_ValResults(int64_t result, unsigned)
{
    if (valResults >= 0 && valResults != result) KyEngineCalls::freeHandle(valResults, 0);
    valResults = result;
}
