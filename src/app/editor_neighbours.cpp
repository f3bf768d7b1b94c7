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
    for (uint64_t i = list.size(); i-- > 0;) {
        const FlashLineClass *e = list.at(i);
        if (e && e->view == entry->view && e->offset == entry->offset) list.removePointerAtIndex(i);
    }
    list.add(entry);
}

void KyMainWindowServices::retireEditDocument(KyEditDocument *document) { delete document; }
