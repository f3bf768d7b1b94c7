// The Open Documents panel's list (a click switches documents, a context menu
// closes, saves or copies the path of its row) and the two commands on a
// document's location, copying its full path or address and opening its
// folder in the file manager, which the documents controller answers.
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QTabBar>
#include <QTreeView>

#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"
#include "results/KyResultsSmallModels.h"

namespace {

// selectTab flag of a click in the list.
constexpr unsigned kSelectFromList = 0x2;

} // namespace

void TQVLMWForm::initOpenDocuments()
{
    OpenedListView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(OpenedListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        OpenedListView->setCurrentIndex(OpenedListView->indexAt(at));
        OpenDocsPopupPopup();
        OpenDocsPopup->popup(OpenedListView->viewport()->mapToGlobal(at));
    });
    connect(OpenedListView, &QTreeView::clicked, this, [this] { OpenedListViewClick(); });
    const struct {
        const char *name, *hint;
    } hints[] = {
        {"OpenedClose", "Close this document."},
        {"OpenedSave", "Save this document."},
        {"OpenedCopyPath", "Copy the full path of the selected document to the clipboard."},
        {"FileCopyPathToClipboard", "Copy full file/URL path to the clipboard for pasting elsewhere."},
        {"FileOpenFileLocation", "Open the current document's location."},
    };
    for (const auto &h : hints)
        if (QAction *a = action(h.name)) a->setStatusTip(QLatin1String(h.hint));
    if (QMenu *file = findChild<QMenu *>(QStringLiteral("FileMenu")))
        connect(file, &QMenu::aboutToShow, this, &TQVLMWForm::MainFileSubmenuPopup);
}

fileinfoclass *TQVLMWForm::openedSelection() const
{
    auto *model = qobject_cast<KyOpenedDocsModel *>(OpenedListView->model());
    const QModelIndex at = OpenedListView->currentIndex();
    if (!model || !at.isValid() || !OpenedListView->selectionModel()->isSelected(at)) return nullptr;
    return model->document(at.row());
}

QTabBar *TQVLMWForm::tabControlOf(fileinfoclass *doc) const
{
    for (QTabBar *tabs : {LMDTabControl1, LMDTabControl2})
        if (doc && fileinfoclass::getFileInfoClassIndex(tabs, doc) >= 0) return tabs;
    return nullptr;
}

void TQVLMWForm::OpenedListViewClick()
{
    fileinfoclass *doc = openedSelection();
    if (!doc || isShuttingDown()) return;
    tabChangeEnabled = false;
    selectTab(tabControlOf(doc), doc, kSelectFromList, nullptr);
    if (m_activeEditView) m_activeEditView->setFocus();
    tabChangeEnabled = true;
}

void TQVLMWForm::OpenDocsPopupPopup()
{
    fileinfoclass *doc = openedSelection();
    for (const char *name : {"OpenedClose", "OpenedCopyPath"})
        if (QAction *a = action(name)) a->setEnabled(doc != nullptr);
    if (QAction *a = action("OpenedSave")) a->setEnabled(doc && KyDocuments::canSave(*doc));
}

void TQVLMWForm::OpenedCloseClick()
{
    if (fileinfoclass *doc = openedSelection()) closeFileTab(tabControlOf(doc), doc, 0);
}

void TQVLMWForm::OpenedSaveClick()
{
    if (fileinfoclass *doc = openedSelection()) saveFileTab(tabControlOf(doc), doc, nullptr, 0);
}

void TQVLMWForm::OpenedCopyPathClick() { controllers().documents().copyPath(openedSelection()); }

void TQVLMWForm::OpenedAutoSizeClick()
{
    QHeaderView *header = OpenedListView->header();
    for (int c = 0; c < header->count(); ++c) {
        // Fit the rows and the caption, then keep that as a fixed width.
        OpenedListView->resizeColumnToContents(c);
        const int width = std::max(OpenedListView->columnWidth(c), header->sectionSizeHint(c));
        if (width > 0) OpenedListView->setColumnWidth(c, width);
    }
    OpenedListView->viewport()->update();
}

void TQVLMWForm::OpenedRefreshClick()
{
    if (auto *model = qobject_cast<KyOpenedDocsModel *>(OpenedListView->model()); model && prg)
        model->rebuild(&prg->vol.openDocuments);
    if (m_activeEditView) m_activeEditView->setFocus();
}

void TQVLMWForm::MainFileSubmenuPopup()
{
    if (QAction *a = action("FileOpenFileLocation"))
        a->setEnabled(KyDocumentsController::hasFileLocation(getActiveFileInfoClassPtr()));
}
