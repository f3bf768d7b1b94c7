// The Open Documents panel's list: its wiring and the host of its commands
// (mainwindow/controllers/KyOpenDocumentsController).
#include <QAction>
#include <QMenu>
#include <QTabBar>
#include <QTreeView>

#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/KyWindowHosts.h"
#include "mainwindow/editor_MainForm.h"

namespace {

// selectTab flag of a click in the list.
constexpr unsigned kSelectFromList = 0x2;

} // namespace

// Wires the list, its popup and the File menu to the open documents controller. The lambdas ask
// controllers() for it when a signal arrives, not here. Call this once, after the list, popup and
// actions exist: a second call would connect everything twice and run each handler twice.
void TQVLMWForm::initOpenDocuments()
{
    OpenedListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The row under the pointer becomes current before the popup handler runs, so the menu's
    // states and commands go by the row clicked. Over empty space indexAt gives an invalid index,
    // which leaves no current row. The position is in viewport coordinates, hence the mapping
    // through viewport().
    connect(OpenedListView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        OpenedListView->setCurrentIndex(OpenedListView->indexAt(at));
        controllers().openDocuments().OpenDocsPopupPopup();
        OpenDocsPopup->popup(OpenedListView->viewport()->mapToGlobal(at));
    });
    connect(OpenedListView, &QTreeView::clicked, this, [this] { controllers().openDocuments().OpenedListViewClick(); });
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
        connect(file, &QMenu::aboutToShow, this, [this] { controllers().openDocuments().MainFileSubmenuPopup(); });
}

class KyWindowHosts::WindowOpenDocumentsHost : public KyOpenDocumentsHost {
public:
    explicit WindowOpenDocumentsHost(TQVLMWForm &window) : w(window) {}
    QTreeView *openedList() override { return w.OpenedListView; }
    fileinfoclass *currentDocument() override { return w.getActiveFileInfoClassPtr(); }
    // The first tab bar is asked before the second, and index 0 counts as found. A null doc, or
    // one in neither bar, gives null.
    QTabBar *tabControlOf(fileinfoclass *doc) override
    {
        for (QTabBar *tabs : {w.LMDTabControl1, w.LMDTabControl2})
            if (doc && fileinfoclass::getFileInfoClassIndex(tabs, doc) >= 0) return tabs;
        return nullptr;
    }
    // tabChangeEnabled stays off across both the selection and the focus change, and is on when
    // this returns. Focus comes last because focusEditor reads m_activeEditView at that moment,
    // after selectTab has run.
    void selectFromList(QTabBar *tabs, fileinfoclass *doc) override
    {
        w.tabChangeEnabled = false;
        w.selectTab(tabs, doc, kSelectFromList, nullptr);
        focusEditor();
        w.tabChangeEnabled = true;
    }
    void closeDocument(QTabBar *tabs, fileinfoclass *doc) override { w.closeFileTab(tabs, doc, 0); }
    void saveDocument(QTabBar *tabs, fileinfoclass *doc) override { w.saveFileTab(tabs, doc, nullptr, 0); }
    void copyPath(fileinfoclass *doc) override { w.controllers().documents().copyPath(doc); }
    void focusEditor() override
    {
        if (w.m_activeEditView) w.m_activeEditView->setFocus();
    }
    void setItemEnabled(const char *name, bool on) override
    {
        if (QAction *a = w.action(name)) a->setEnabled(on);
    }
    bool isShuttingDown() const override { return w.isShuttingDown(); }

private:
    // Held by reference, so the window must outlive this host.
    TQVLMWForm &w;
};

KyOpenDocumentsController &KyWindowControllers::openDocuments()
{
    return m_openDocuments.make<KyWindowHosts::WindowOpenDocumentsHost>(m_window);
}
