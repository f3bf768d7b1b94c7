// The two shell windows: a folder tree beside a file list filtered by the
// chosen file types, made the first time their panel shows.  The file-system
// models read folders on their own thread.  Double-clicking opens a file or
// enters a folder; New Folder makes "New Folder" (numbered when taken) and
// starts renaming it.  Nothing else is editable, and the views accept no drop,
// so no file is ever moved from here.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/controls/KyControlSetup.h"
#include "app/interfaceclass.h"
#include "app/startup/KyStartup.h"
#include "mainwindow/editor_MainForm.h"
#include "platform/KyRegistry.h"

namespace {

using B4 = interfaceclass::Flags4Bits;

interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }
StrStore ss(const QString &s) { return StrStore(s.toStdU16String().c_str()); }

constexpr int kTreeItemHeight = 21;
// LoadShellListFileFilterCombo flags: use the filters in memory, read nothing from the settings.
constexpr unsigned kFiltersInMemory = 0x1;

// The patterns of a filter entry "Name (*.a,*.b)": the text between the first
// "(" and a closing ")"; empty when there is none.
QStringList filterPatterns(const QString &entry)
{
    const qsizetype open = entry.indexOf(QLatin1Char('('));
    if (open < 0) return {};
    QString inside = entry.mid(open + 1).trimmed();
    if (!inside.endsWith(QLatin1Char(')'))) return {};
    inside.chop(1);
    QStringList out;
    for (const QString &p : inside.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        out << p.trimmed();
    return out;
}

} // namespace

TQVLMWForm::ShellWindow &TQVLMWForm::shell(unsigned which) { return which == 2 ? m_shell2 : m_shell1; }

QTreeView *TQVLMWForm::GetShellTree(unsigned flags) const { return (flags & SHELL_TREE_1) ? m_shell1.tree : nullptr; }

QString TQVLMWForm::shellTreeFolder() const
{
    QTreeView *tree = GetShellTree(SHELL_TREE_1);
    if (!tree || !m_shell1.treeModel || !tree->currentIndex().isValid()) return QString();
    return m_shell1.treeModel->filePath(tree->currentIndex());
}

void TQVLMWForm::createShells()
{
    interfaceclass *i = ifc();
    if (!i || isShuttingDown()) return;
    try {
        if (Shell1DockablePanelSPX->isVisible() && !m_shell1.tree) {
            setSplashStatus(u"Creating and initializing Shell Window(s)...");
            if (!i->SelectedFolder.isEmpty() && !QFileInfo(qs(i->SelectedFolder)).isDir()) i->SelectedFolder.reset();
            createShellAux(1);
        }
        if (Shell2DockablePanelSPX->isVisible() && !m_shell2.tree) {
            setSplashStatus(u"Creating and initializing Shell Window(s)...");
            if (!i->SelectedFolder2.isEmpty() && !QFileInfo(qs(i->SelectedFolder2)).isDir()) i->SelectedFolder2.reset();
            createShellAux(2);
        }
    } catch (...) {
        // A folder that breaks the views is not tried again at the next start.
        i->SelectedFolder.reset();
        i->SelectedFolder2.reset();
    }
    for (ShellWindow *w : {&m_shell1, &m_shell2}) {
        if (w->tree)
            w->tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(scaled(kTreeItemHeight)));
    }
}

void TQVLMWForm::createShellAux(unsigned which)
{
    ShellWindow &w = shell(which);
    if (w.tree || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) return;
    interfaceclass &i = *ifc();
    const char16_t *name = which == 2 ? u"Shell 2" : u"Shell 1";
    StrStore status(u"Creating shell objects for '");
    status << name << u"' window...";
    setStatusBarText(status.c_str(), 0);
    QSplitter *splitter = which == 2 ? Shell2Splitter : Shell1Splitter;

    w.treeModel = new QFileSystemModel(this);
    w.treeModel->setReadOnly(true);
    w.tree = new QTreeView(splitter);
    w.tree->setObjectName(which == 2 ? QStringLiteral("shellTree2") : QStringLiteral("shellTree1"));
    KyInitializeShellTree(w.tree, w.treeModel);
    w.tree->setDragDropMode(QAbstractItemView::DragOnly);
    w.tree->setAcceptDrops(false);

    auto *listPanel = new QWidget(splitter);
    listPanel->setObjectName(which == 2 ? QStringLiteral("ShellList2Panel") : QStringLiteral("ShellList1Panel"));
    auto *layout = new QVBoxLayout(listPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    w.filter = new QComboBox(listPanel);
    w.filter->setObjectName(which == 2 ? QStringLiteral("ShellListFileFilterCombo2")
                                       : QStringLiteral("ShellListFileFilterCombo"));
    layout->addWidget(w.filter);
    w.listModel = new QFileSystemModel(this);
    // Editable only so that a new folder can be named; the view starts no edit by itself.
    w.listModel->setReadOnly(false);
    w.listModel->setNameFilterDisables(false);
    w.list = new QTreeView(listPanel);
    w.list->setObjectName(which == 2 ? QStringLiteral("shellList2") : QStringLiteral("shellList1"));
    KyInitializeShellList(w.list, w.listModel);
    w.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.list->setDragDropMode(QAbstractItemView::DragOnly);
    w.list->setAcceptDrops(false);
    layout->addWidget(w.list, 1);
    splitter->addWidget(w.tree);
    splitter->addWidget(listPanel);

    connect(w.tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, which](const QModelIndex &current) { ShellTreeChange(which, current); });
    connect(w.list, &QAbstractItemView::doubleClicked, this,
            [this, which](const QModelIndex &index) { ShellListDblClickOpen(which, index); });
    connect(w.list, &QWidget::customContextMenuRequested, this, [this, which](const QPoint &at) {
        ShellWindow &s = shell(which);
        ShellListPopupMenu->popup(s.list->viewport()->mapToGlobal(at));
    });
    LoadShellListFileFilterCombo(kFiltersInMemory);
    w.filter->setCurrentIndex(std::clamp(int(which == 2 ? i.ShellListFileFilter2 : i.ShellListFileFilter), 0,
                                         std::max(0, w.filter->count() - 1)));
    connect(w.filter, &QComboBox::currentIndexChanged, this, [this, which] { ShellListFileFilterComboChange(which); });
    ShellListFileFilterComboChange(which);

    const StrStore &folder = which == 2 ? i.SelectedFolder2 : i.SelectedFolder;
    const QString start = folder.isEmpty() ? QDir::homePath() : qs(folder);
    w.treeModel->setRootPath(QStringLiteral("/"));
    const QModelIndex at = w.treeModel->index(start);
    w.tree->setCurrentIndex(at);
    w.tree->scrollTo(at);
    showShellFolder(which, start);
    KyShellListLoadSettings(w.list, which == 2 ? i.ShellList2ColumnWidths : i.ShellList1ColumnWidths);
    StrStore done(u"Done creating shell objects for '");
    done << name << u"' window...";
    setStatusBarText(done.c_str(), 0);
}

void TQVLMWForm::showShellFolder(unsigned which, const QString &folder)
{
    ShellWindow &w = shell(which);
    if (!w.list) return;
    w.list->setRootIndex(w.listModel->setRootPath(folder));
}

void TQVLMWForm::LoadShellListFileFilterCombo(unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || shellFiltersLoaded) return;
    if (!m_shell1.filter && !m_shell2.filter) return;
    shellFiltersLoaded = true;
    if (!(flags & kFiltersInMemory)) {
        if (KyRegistryExW *store = prg->registry()) {
            i->fileFilters.readFromRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kFileFiltersKey, -1, 0);
            store->CloseKey();
        }
    }
    QStringList entries;
    i->fileFilters.saveTo(entries);
    for (QComboBox *box : {m_shell1.filter, m_shell2.filter}) {
        if (!box || box->count() > 0) continue;
        QSignalBlocker quiet(box);
        box->addItems(entries);
        if (!entries.isEmpty()) box->setCurrentIndex(0);
    }
}

void TQVLMWForm::ShellListFileFilterComboChange(unsigned which)
{
    ShellWindow &w = shell(which);
    if (!w.list || !w.filter || !ifc()) return;
    const QStringList patterns = filterPatterns(w.filter->currentText());
    if (patterns.isEmpty()) return;
    w.listModel->setNameFilters(patterns);
    (which == 2 ? ifc()->ShellListFileFilter2 : ifc()->ShellListFileFilter) = w.filter->currentIndex();
}

void TQVLMWForm::ViewRefreshShellWindowsClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    for (unsigned which : {1u, 2u}) {
        ShellWindow &w = shell(which);
        if (!w.tree) continue;
        // A model of its own reads its folder again: the others keep theirs.
        const QString folder = w.listModel->rootPath();
        const QStringList filters = w.listModel->nameFilters();
        auto *fresh = new QFileSystemModel(this);
        fresh->setReadOnly(false);
        fresh->setNameFilterDisables(false);
        fresh->setFilter(w.listModel->filter());
        fresh->setNameFilters(filters);
        w.list->setModel(fresh);
        w.listModel->deleteLater();
        w.listModel = fresh;
        showShellFolder(which, folder);
        const QString treeFolder = w.treeModel->filePath(w.tree->currentIndex());
        auto *tree = new QFileSystemModel(this);
        tree->setReadOnly(true);
        tree->setFilter(w.treeModel->filter());
        tree->setRootPath(QStringLiteral("/"));
        w.tree->setModel(tree);
        for (int c = 1; c < tree->columnCount(); ++c)
            w.tree->hideColumn(c);
        w.treeModel->deleteLater();
        w.treeModel = tree;
        connect(w.tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, which](const QModelIndex &current) { ShellTreeChange(which, current); });
        const QModelIndex at = tree->index(treeFolder.isEmpty() ? folder : treeFolder);
        QSignalBlocker quiet(w.tree->selectionModel());
        w.tree->setCurrentIndex(at);
    }
}

void TQVLMWForm::ShellListNewFolderClick()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ShellWindow *w = nullptr;
    if (m_shell1.list && Shell1DockablePanelSPX->isVisible() && m_shell1.list->hasFocus())
        w = &m_shell1;
    else if (m_shell2.list && Shell2DockablePanelSPX->isVisible() && m_shell2.list->hasFocus())
        w = &m_shell2;
    if (!w) return;
    const QString folder = w->listModel->rootPath();
    QString name = QStringLiteral("New Folder");
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    const QModelIndex made = w->listModel->mkdir(w->list->rootIndex(), name);
    if (!made.isValid()) {
        setStatusBarTextEx(u"Could not create a new folder here.", ST_ERROR);
        return;
    }
    w->list->setCurrentIndex(made);
    w->list->edit(made);
}

void TQVLMWForm::ShellTreeChange(unsigned which, const QModelIndex &current)
{
    ShellWindow &w = shell(which);
    if (!w.tree || isShuttingDown()) return;
    const QString path = w.treeModel->filePath(current);
    if (path.isEmpty()) return;
    showShellFolder(which, path);
    const StrStore text = ss(path);
    setStatusBarText(text.c_str(), 0);
    (which == 2 ? ifc()->SelectedFolder2 : ifc()->SelectedFolder) = text;
}

void TQVLMWForm::ShellListDblClickOpen(unsigned which, const QModelIndex &index)
{
    ShellWindow &w = shell(which);
    if (!w.list || isShuttingDown()) return;
    const QString path = w.listModel->filePath(index);
    if (w.listModel->isDir(index)) {
        const QModelIndex at = w.treeModel->index(path);
        w.tree->setCurrentIndex(at);
        w.tree->scrollTo(at);
        showShellFolder(which, path);
        return;
    }
    addNewFileTab(ss(path));
}

void TQVLMWForm::ViewShell1Click()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ifc()->Flags4 ^= B4::SHELL1_WINDOW;
    updateView(0);
    createShells();
}

void TQVLMWForm::ViewShell2Click()
{
    if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
    ifc()->Flags4 ^= B4::SHELL2_WINDOW;
    updateView(0);
    createShells();
}

void TQVLMWForm::initShellWindows()
{
    for (unsigned which : {1u, 2u}) {
        QDockWidget *panel = which == 2 ? Shell2DockablePanelSPX : Shell1DockablePanelSPX;
        QSplitter *splitter = which == 2 ? Shell2Splitter : Shell1Splitter;
        connect(panel, &QDockWidget::visibilityChanged, this, [this, which, panel](bool) {
            if (isShuttingDown() || !ifc() || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) return;
            const uint32_t bit = which == 2 ? B4::SHELL2_WINDOW : B4::SHELL1_WINDOW;
            if (panel->isVisible()) {
                ifc()->Flags4 |= bit;
                createShells();
            } else if (!panel->isVisible() && prg->vol.firstIdle.load()) {
                ifc()->Flags4 &= ~bit;
            }
        });
        connect(splitter, &QSplitter::splitterMoved, this, [this, which, splitter] {
            if (isShuttingDown() || !prg->vol.firstIdle.load()) return;
            const QList<int> sizes = splitter->sizes();
            const int total = sizes.value(0) + sizes.value(1);
            if (total <= 0) return;
            (which == 2 ? ifc()->HorzSplit2Position2V16 : ifc()->HorzSplit2PositionV16) = sizes.value(0) * 100 / total;
        });
    }
}
