// The Open Documents list's commands over the window's list.
#include "mainwindow/controllers/KyOpenDocumentsController.h"

#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

#include "app/editor_classdefs.h"
#include "documents/KyDocuments.h"
#include "mainwindow/controllers/KyDocumentsController.h"
#include "results/KyResultsSmallModels.h"

KyOpenDocumentsController::KyOpenDocumentsController(KyOpenDocumentsHost &host) : m_host(host) {}

fileinfoclass *KyOpenDocumentsController::openedSelection() const
{
    QTreeView *list = m_host.openedList();
    auto *model = qobject_cast<KyOpenedDocsModel *>(list->model());
    const QModelIndex at = list->currentIndex();
    // Qt can keep a current index after its row is deselected, so the row must also be in the
    // selection. The row commands take null to mean no row.
    if (!model || !at.isValid() || !list->selectionModel()->isSelected(at)) return nullptr;
    return model->document(at.row());
}

void KyOpenDocumentsController::OpenedListViewClick()
{
    fileinfoclass *doc = openedSelection();
    if (!doc || m_host.isShuttingDown()) return;
    m_host.selectFromList(m_host.tabControlOf(doc), doc);
}

void KyOpenDocumentsController::OpenDocsPopupPopup()
{
    fileinfoclass *doc = openedSelection();
    for (const char *name : {"OpenedClose", "OpenedCopyPath"})
        m_host.setItemEnabled(name, doc != nullptr);
    // canSave takes a reference, so it is asked only after doc is known not to be null; without a
    // row Save is disabled like the other two.
    m_host.setItemEnabled("OpenedSave", doc && KyDocuments::canSave(*doc));
}

void KyOpenDocumentsController::OpenedCloseClick()
{
    if (fileinfoclass *doc = openedSelection()) m_host.closeDocument(m_host.tabControlOf(doc), doc);
}

void KyOpenDocumentsController::OpenedSaveClick()
{
    if (fileinfoclass *doc = openedSelection()) m_host.saveDocument(m_host.tabControlOf(doc), doc);
}

void KyOpenDocumentsController::OpenedCopyPathClick() { m_host.copyPath(openedSelection()); }

void KyOpenDocumentsController::OpenedAutoSizeClick()
{
    QTreeView *list = m_host.openedList();
    QHeaderView *header = list->header();
    for (int c = 0; c < header->count(); ++c) {
        // Fit the rows and the caption, then keep that as a fixed width.
        list->resizeColumnToContents(c);
        // The larger of the two wins: rows that fit in 80 pixels under a caption that needs 120
        // give a column of 120.
        const int width = std::max(list->columnWidth(c), header->sectionSizeHint(c));
        // A hidden column measures 0 both ways and is skipped, so this call never sets a zero
        // width.
        if (width > 0) list->setColumnWidth(c, width);
    }
    list->viewport()->update();
}

void KyOpenDocumentsController::OpenedRefreshClick()
{
    if (auto *model = qobject_cast<KyOpenedDocsModel *>(m_host.openedList()->model()); model && prg)
        model->rebuild(&prg->vol.openDocuments);
    // The keyboard goes back to the editor even when there was no model or program state to
    // rebuild from.
    m_host.focusEditor();
}

void KyOpenDocumentsController::MainFileSubmenuPopup()
{
    // This asks about the window's current document, not the row selected in the list.
    m_host.setItemEnabled("FileOpenFileLocation", KyDocumentsController::hasFileLocation(m_host.currentDocument()));
}
