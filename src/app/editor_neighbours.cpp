/*
 * Holds the program-wide window pointers and shared rule tables, and keeps a list of flashing
 * lines to one live entry per view and offset; adding an entry also sweeps finished ones out of
 * the list.
 */
#include "app/editor_neighbours.h"

#include <QTabBar>
#include <QVariantMap>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/engine/KyEngineCalls.h"

KyMainWindowServices *gMainForm = nullptr;
KyBatchWizardServices *gBatchWizardForm = nullptr;

StringArrayStoreEx BatchWizTargetTables::mfllimitto;
StringArrayStoreEx BatchWizTargetTables::mflextensions;
StringArrayStoreEx BatchWizTargetTables::mflmimetypes;
StringArrayStoreEx BatchWizTargetTables::mflextensions_nofollow;

void FlashLineClass::add(PointerArrayManagerT<FlashLineClass> &list, FlashLineClass *entry)
{
    if (!entry) return;
    // Repeats until no match is left, since each lookup returns a single entry.
    while (FlashLineClass *old = getEditWithOffset(list, entry->view, entry->offset))
        list.remove(old);
    list.add(entry);
}

FlashLineClass *FlashLineClass::getEditWithOffset(PointerArrayManagerT<FlashLineClass> &list, const QObject *view,
                                                  int64_t offset)
{
    for (uint64_t i = 0; i < list.size();) {
        FlashLineClass *e = list.at(i);
        if (!e || e->done) {
            // The index stays put after a removal because the next entry moves into this slot.
            list.removePointerAtIndex(i);
            continue;
        }
        if (e->view == view && e->offset == offset) return e;
        ++i;
    }
    return nullptr;
}

void KyMainWindowServices::retireEditDocument(KyEditDocument *document) { delete document; }
