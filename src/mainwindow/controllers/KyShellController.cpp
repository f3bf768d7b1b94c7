// The shell windows over KyShellHost.  The file-system models read folders
// on their own thread.
#include "mainwindow/controllers/KyShellController.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "app/controls/KyControlSetup.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "base/text/TextBridge.h"
#include "platform/KyRegistry.h"

namespace {

using B4 = interfaceclass::Flags4Bits;

// Null until both the program object and its settings exist, so each caller tests the result
// before using it.
interfaceclass *ifc() { return prg ? prg->iface : nullptr; }
// Until firstIdle is set, the refresh, new folder and toggle commands and splitter moves do
// nothing, and a panel that is hidden does not clear its setting bit.
bool ready() { return prg && prg->vol.firstIdle.load(); }
// Any value other than 2 counts as window 1, as in the other choices by number here.
uint32_t visibilityBit(unsigned which) { return which == 2 ? B4::SHELL2_WINDOW : B4::SHELL1_WINDOW; }
// Also false when there are no settings. The models take the opposite value, because their option
// is named DontWatchForChanges.
bool watching() { return ifc() && (ifc()->Flags2V45 & interfaceclass::Flags2V45Bits::SHELL_AUTO_REFRESH); }

// The patterns of a filter entry "Name (*.a,*.b)": the text between the first
// "(" and a closing ")"; empty when there is none.
QStringList filterPatterns(const QString &entry)
{
    // For example "Code (*.cpp, *.h)" leaves "*.cpp, *.h)" after the cut, then "*.cpp, *.h"
    // without the bracket, and the split and trim give "*.cpp" and "*.h".
    const qsizetype open = entry.indexOf(QLatin1Char('('));
    if (open < 0) return {};
    QString inside = entry.mid(open + 1).trimmed();
    if (!inside.endsWith(QLatin1Char(')'))) return {};
    inside.chop(1);
    // Empty parts are skipped, so "Name ()" gives an empty list, just like an entry without
    // brackets.
    QStringList out;
    for (const QString &p : inside.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts))
        out << interfaceclass::toQtNamePattern(p.trimmed());
    return out;
}

} // namespace

// No widget is made here; createShells builds each window once its panel is visible.
KyShellController::KyShellController(KyShellHost &host) : m_host(host) {}

// Nothing is deleted by hand: the views and models are children of the splitter or of a panel
// inside it, and Qt deletes children with their parent. The connections use m_context as their
// context object and end with it.
KyShellController::~KyShellController() = default;

// Answers for window 1 only. An empty result means either that the window was not built or that no
// folder is selected.
QString KyShellController::treeFolder() const
{
    if (!m_shell1.tree || !m_shell1.treeModel || !m_shell1.tree->currentIndex().isValid()) return QString();
    return m_shell1.treeModel->filePath(m_shell1.tree->currentIndex());
}

// Can be called repeatedly: a window is built only if its panel is visible and it has no tree yet.
// toggleWindow and panelVisibilityChanged rely on this to build a window the first time it is
// shown.
void KyShellController::createShells()
{
    interfaceclass *i = ifc();
    if (!i || m_host.isShuttingDown()) return;
    try {
        if (m_host.isPanelVisible(1) && !m_shell1.tree) {
            m_host.setSplashStatus(u"Creating and initializing Shell Window(s)...");
            // A saved folder that no longer exists is cleared, so createShellAux starts in the
            // home folder instead.
            if (!i->SelectedFolder.isEmpty() && !QFileInfo(toQString(i->SelectedFolder)).isDir())
                i->SelectedFolder.reset();
            createShellAux(1);
        }
        if (m_host.isPanelVisible(2) && !m_shell2.tree) {
            m_host.setSplashStatus(u"Creating and initializing Shell Window(s)...");
            if (!i->SelectedFolder2.isEmpty() && !QFileInfo(toQString(i->SelectedFolder2)).isDir())
                i->SelectedFolder2.reset();
            createShellAux(2);
        }
    } catch (...) {
        // A folder that breaks the views is not tried again at the next start.
        i->SelectedFolder.reset();
        // Both folders are cleared because the one try block covers both windows and does not tell
        // which of them failed.
        i->SelectedFolder2.reset();
    }
    for (Window *w : {&m_shell1, &m_shell2}) {
        if (w->tree)
            w->tree->setStyleSheet(
                QStringLiteral("QTreeView::item { height: %1px; }").arg(m_host.scaled(kTreeItemHeight)));
    }
}

// A selection model belongs to one item model, so this must run again after each setModel on the
// tree; otherwise a selection would no longer reach ShellTreeChange.
void KyShellController::connectTree(unsigned which)
{
    QObject::connect(window(which).tree->selectionModel(), &QItemSelectionModel::currentChanged, &m_context,
                     [this, which](const QModelIndex &current) { ShellTreeChange(which, current); });
}

// Builds one window in a fixed order: models and views, then connections, then the filter, and the
// start folder last, so that selecting it already runs through the connected handlers.
void KyShellController::createShellAux(unsigned which)
{
    Window &w = window(which);
    QSplitter *splitter = m_host.splitter(which);
    // Returns without building while the main form is under construction. w.tree then stays null,
    // so a later createShells tries again.
    if (w.tree || !splitter || !ifc() || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) return;
    interfaceclass &i = *ifc();
    const char16_t *name = which == 2 ? u"Shell 2" : u"Shell 1";
    StrStore status(u"Creating shell objects for '");
    status << name << u"' window...";
    m_host.setStatusText(status.c_str(), KyWindowHost::STATUS_PLAIN);

    w.treeModel = new QFileSystemModel(splitter);
    w.treeModel->setReadOnly(true);
    w.treeModel->setOption(QFileSystemModel::DontWatchForChanges, !watching());
    w.tree = new QTreeView(splitter);
    w.tree->setObjectName(which == 2 ? QStringLiteral("shellTree2") : QStringLiteral("shellTree1"));
    KyInitializeShellTree(w.tree, w.treeModel);
    w.tree->setDragDropMode(QAbstractItemView::DragOnly);
    w.tree->setAcceptDrops(false);

    // The filter box and the list share one panel, so the splitter has just two parts to divide.
    auto *listPanel = new QWidget(splitter);
    listPanel->setObjectName(which == 2 ? QStringLiteral("ShellList2Panel") : QStringLiteral("ShellList1Panel"));
    auto *layout = new QVBoxLayout(listPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    w.filter = new QComboBox(listPanel);
    w.filter->setObjectName(which == 2 ? QStringLiteral("ShellListFileFilterCombo2")
                                       : QStringLiteral("ShellListFileFilterCombo"));
    layout->addWidget(w.filter);
    w.listModel = new QFileSystemModel(splitter);
    w.listModel->setOption(QFileSystemModel::DontWatchForChanges, !watching());
    // Editable only so that a new folder can be named; the view starts no edit by itself.
    w.listModel->setReadOnly(false);
    // Files that do not match the filter are hidden rather than shown greyed out.
    w.listModel->setNameFilterDisables(false);
    w.list = new QTreeView(listPanel);
    w.list->setObjectName(which == 2 ? QStringLiteral("shellList2") : QStringLiteral("shellList1"));
    KyInitializeShellList(w.list, w.listModel);
    w.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.list->setDragDropMode(QAbstractItemView::DragOnly);
    w.list->setAcceptDrops(false);
    layout->addWidget(w.list, 1);
    // The tree must come first and the panel second: splitterMoved and placeSplitter read size 0
    // as the tree and size 1 as the panel.
    splitter->addWidget(w.tree);
    splitter->addWidget(listPanel);

    connectTree(which);
    QObject::connect(w.list, &QAbstractItemView::doubleClicked, &m_context,
                     [this, which](const QModelIndex &index) { ShellListDblClickOpen(which, index); });
    // For a scroll area this signal gives the point in viewport coordinates, so it is mapped
    // through the viewport and not through the list itself.
    QObject::connect(w.list, &QWidget::customContextMenuRequested, &m_context, [this, which](const QPoint &at) {
        m_host.popupListMenu(window(which).list->viewport()->mapToGlobal(at));
    });
    LoadShellListFileFilterCombo(FILTERS_IN_MEMORY);
    // The saved index may come from a longer filter list: with 5 entries, a saved 9 becomes 4. The
    // inner max keeps the upper bound from falling to -1 when the box is empty, since clamp needs
    // ordered bounds.
    w.filter->setCurrentIndex(std::clamp(int(which == 2 ? i.ShellListFileFilter2 : i.ShellListFileFilter), 0,
                                         std::max(0, w.filter->count() - 1)));
    // Connected only after the saved index is restored. The direct call below then applies the
    // filter once, even if the index did not change and no signal would have come.
    QObject::connect(w.filter, &QComboBox::currentIndexChanged, &m_context,
                     [this, which] { ShellListFileFilterComboChange(which); });
    ShellListFileFilterComboChange(which);

    const StrStore &folder = which == 2 ? i.SelectedFolder2 : i.SelectedFolder;
    const QString start = folder.isEmpty() ? QDir::homePath() : toQString(folder);
    // The tree is rooted at the top of the file system, not at the start folder, so that
    // goUpOneFolder can leave the start folder.
    w.treeModel->setRootPath(QStringLiteral("/"));
    const QModelIndex at = w.treeModel->index(start);
    w.tree->setCurrentIndex(at);
    w.tree->scrollTo(at);
    // The tree's change handler normally shows the folder already; this call also covers a start
    // folder for which the tree reports no change.
    showFolder(which, start);
    KyShellListLoadSettings(w.list, which == 2 ? i.ShellList2ColumnWidths : i.ShellList1ColumnWidths);
    StrStore done(u"Done creating shell objects for '");
    done << name << u"' window...";
    m_host.setStatusText(done.c_str(), KyWindowHost::STATUS_PLAIN);
}

void KyShellController::showFolder(unsigned which, const QString &folder)
{
    Window &w = window(which);
    if (!w.list) return;
    // setRootPath makes the model load the folder and returns its index, which the list needs as
    // its root.
    w.list->setRootIndex(w.listModel->setRootPath(folder));
}

// False only when the window has no tree. At the top level the parent is invalid, nothing moves,
// and the result is still true.
bool KyShellController::goUpOneFolder(unsigned which)
{
    Window &w = window(which);
    if (!w.tree) return false;
    // The tree's change shows the folder in the list.
    const QModelIndex up = w.tree->currentIndex().parent();
    if (up.isValid()) w.tree->setCurrentIndex(up);
    return true;
}

void KyShellController::LoadShellListFileFilterCombo(unsigned flags)
{
    interfaceclass *i = ifc();
    if (!i || (!m_shell1.filter && !m_shell2.filter)) return;
    // Read once per run; a window made later still gets its box filled.
    const bool firstLoad = !m_filtersLoaded;
    // Set even when FILTERS_IN_MEMORY skips the registry, so the first call that gets this far
    // decides for the whole run whether the registry is read.
    m_filtersLoaded = true;
    if (firstLoad && !(flags & FILTERS_IN_MEMORY)) {
        if (KyRegistryExW *store = prg->registry()) {
            i->fileFilters.readFromRegistry(store, KyReg::Root::CurrentUser, interfaceclass::kFileFiltersKey, -1, 0);
            store->CloseKey();
        }
    }
    QStringList entries;
    i->fileFilters.saveTo(entries);
    for (QComboBox *box : {m_shell1.filter, m_shell2.filter}) {
        // A box that already has entries is left alone, so building the second window does not
        // reset the choice in the first.
        if (!box || box->count() > 0) continue;
        // Without the blocker, filling a box that is already connected would run
        // ShellListFileFilterComboChange and overwrite the saved filter index with 0.
        QSignalBlocker quiet(box);
        box->addItems(entries);
        if (!entries.isEmpty()) box->setCurrentIndex(0);
    }
}

void KyShellController::ShellListFileFilterComboChange(unsigned which)
{
    Window &w = window(which);
    if (!w.list || !w.filter || !ifc()) return;
    const QStringList patterns = filterPatterns(w.filter->currentText());
    // An entry without patterns changes neither the list's filter nor the saved index.
    if (patterns.isEmpty()) return;
    w.listModel->setNameFilters(patterns);
    (which == 2 ? ifc()->ShellListFileFilter2 : ifc()->ShellListFileFilter) = w.filter->currentIndex();
}

// Gives each built window new models and carries over folder, name filters, filter flags and tree
// selection. The views themselves stay, and so do the connections made to the list.
void KyShellController::ViewRefreshShellWindowsClick()
{
    if (m_host.isShuttingDown() || !ready()) return;
    for (unsigned which : {1u, 2u}) {
        Window &w = window(which);
        if (!w.tree) continue;
        QObject *owner = w.listModel->parent();
        // A model of its own reads its folder again: the others keep theirs.
        const QString folder = w.listModel->rootPath();
        const QStringList filters = w.listModel->nameFilters();
        auto *fresh = new QFileSystemModel(owner);
        fresh->setOption(QFileSystemModel::DontWatchForChanges, !watching());
        fresh->setReadOnly(false);
        fresh->setNameFilterDisables(false);
        fresh->setFilter(w.listModel->filter());
        fresh->setNameFilters(filters);
        // The view moves to the new model before the old one is released, and deleteLater leaves
        // the old one alive until control returns to the event loop.
        w.list->setModel(fresh);
        w.listModel->deleteLater();
        // Must be set before showFolder, which takes its model from the window. The call is needed
        // because setModel resets the list's root.
        w.listModel = fresh;
        showFolder(which, folder);
        // Read before the swap, because the current index belongs to the old model and means
        // nothing to the new one.
        const QString treeFolder = w.treeModel->filePath(w.tree->currentIndex());
        auto *tree = new QFileSystemModel(owner);
        tree->setOption(QFileSystemModel::DontWatchForChanges, !watching());
        tree->setReadOnly(true);
        tree->setFilter(w.treeModel->filter());
        tree->setRootPath(QStringLiteral("/"));
        w.tree->setModel(tree);
        // A new model brings its columns back, so all but the name column are hidden again.
        for (int c = 1; c < tree->columnCount(); ++c)
            w.tree->hideColumn(c);
        w.treeModel->deleteLater();
        w.treeModel = tree;
        connectTree(which);
        const QModelIndex at = tree->index(treeFolder.isEmpty() ? folder : treeFolder);
        // Blocked so that restoring the selection does not run ShellTreeChange, which would set
        // the list's folder, the status text and the saved folder again.
        QSignalBlocker quiet(w.tree->selectionModel());
        w.tree->setCurrentIndex(at);
    }
}

void KyShellController::updateShellWatching()
{
    // A model watches the folders it reads after the switch only: fresh
    // models read everything again under the new setting.
    for (unsigned which : {1u, 2u}) {
        Window &w = window(which);
        // Equal values mean a mismatch, since the option is the negative of the setting: true on
        // both sides is a model that does not watch although watching is on. One refresh renews
        // both windows, hence the return.
        if (w.listModel && w.listModel->testOption(QFileSystemModel::DontWatchForChanges) == watching()) {
            ViewRefreshShellWindowsClick();
            return;
        }
    }
}

// Acts on the visible list that has the keyboard focus, and does nothing when neither has it.
void KyShellController::ShellListNewFolderClick()
{
    if (m_host.isShuttingDown() || !ready()) return;
    Window *w = nullptr;
    if (m_shell1.list && m_host.isPanelVisible(1) && m_shell1.list->hasFocus())
        w = &m_shell1;
    else if (m_shell2.list && m_host.isPanelVisible(2) && m_shell2.list->hasFocus())
        w = &m_shell2;
    if (!w) return;
    const QString folder = w->listModel->rootPath();
    QString name = QStringLiteral("New Folder");
    // The name is tested before it is used: if "New Folder" and "New Folder (2)" exist, the loop
    // ends with "New Folder (3)".
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("New Folder (%1)").arg(n);
    const QModelIndex made = w->listModel->mkdir(w->list->rootIndex(), name);
    if (!made.isValid()) {
        m_host.setStatusText(u"Could not create a new folder here.", KyWindowHost::STATUS_ERROR);
        return;
    }
    w->list->setCurrentIndex(made);
    // An explicit edit call opens the name editor although the list's edit triggers are off; it
    // works because the list model is not read-only.
    w->list->edit(made);
}

// The central step of navigation: a new current folder in the tree is shown in the list, written
// to the status bar and saved as the start folder for the next time the window is built.
void KyShellController::ShellTreeChange(unsigned which, const QModelIndex &current)
{
    Window &w = window(which);
    if (!w.tree || m_host.isShuttingDown()) return;
    const QString path = w.treeModel->filePath(current);
    // A cleared selection has no path; the list and the saved folder then stay as they are.
    if (path.isEmpty()) return;
    showFolder(which, path);
    const StrStore text = StrStore(path);
    m_host.setStatusText(text.c_str(), KyWindowHost::STATUS_PLAIN);
    if (interfaceclass *i = ifc()) (which == 2 ? i->SelectedFolder2 : i->SelectedFolder) = text;
}

void KyShellController::ShellListDblClickOpen(unsigned which, const QModelIndex &index)
{
    Window &w = window(which);
    if (!w.list || m_host.isShuttingDown()) return;
    const QString path = w.listModel->filePath(index);
    if (w.listModel->isDir(index)) {
        // The two views have separate models, so the folder passes between them as a path and not
        // as an index.
        const QModelIndex at = w.treeModel->index(path);
        w.tree->setCurrentIndex(at);
        w.tree->scrollTo(at);
        // Needed when the folder is already current in the tree, since no change is then
        // signalled.
        showFolder(which, path);
        return;
    }
    m_host.openFile(StrStore(path));
}

void KyShellController::toggleWindow(unsigned which)
{
    if (m_host.isShuttingDown() || !ready() || !ifc()) return;
    // The bit is flipped first, then the view updated, and createShells comes last because it asks
    // whether the panel is visible.
    ifc()->Flags4 ^= visibilityBit(which);
    m_host.updateView();
    createShells();
}

void KyShellController::panelVisibilityChanged(unsigned which)
{
    if (m_host.isShuttingDown() || !ifc() || (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING)) return;
    // Kept for comparison, so that a panel change that only confirms the bit, such as one
    // following toggleWindow, causes no further updateView.
    const uint32_t before = ifc()->Flags4;
    if (m_host.isPanelVisible(which)) {
        ifc()->Flags4 |= visibilityBit(which);
        createShells();
    } else if (ready()) {
        // Reached only after the first idle, so a panel hidden during startup keeps its saved
        // visibility.
        ifc()->Flags4 &= ~visibilityBit(which);
    }
    // The View item and the toolbar button follow a window the user closed or showed.
    if (ifc()->Flags4 != before) m_host.updateView();
}

void KyShellController::splitterMoved(unsigned which)
{
    QSplitter *splitter = m_host.splitter(which);
    if (m_host.isShuttingDown() || !ready() || !splitter || !ifc()) return;
    const QList<int> sizes = splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    // Missing or collapsed parts count as 0; with both at 0 there is no ratio, and the division
    // below would fail.
    if (total <= 0) return;
    // Integer division rounds down: sizes 299 and 701 give 29.
    const int percent = sizes.value(0) * 100 / total;
    (which == 2 ? ifc()->HorzSplit2Position2V16 : ifc()->HorzSplit2PositionV16) = std::clamp(percent, kSplitMinPercent,
                                                                                             kSplitMaxPercent);
    // Dragged past a limit: back to it.
    if (percent < kSplitMinPercent || percent > kSplitMaxPercent) placeSplitter(which);
}

void KyShellController::placeSplitter(unsigned which)
{
    QSplitter *splitter = m_host.splitter(which);
    if (!splitter || !ifc()) return;
    // The saved value is clamped again here, as it need not have come from splitterMoved.
    const int percent = std::clamp(which == 2 ? ifc()->HorzSplit2Position2V16 : ifc()->HorzSplit2PositionV16,
                                   kSplitMinPercent, kSplitMaxPercent);
    const QList<int> sizes = splitter->sizes();
    // At least 100, so that a splitter not yet laid out still gets a usable ratio and one pixel
    // never counts for more than one percent.
    const int total = std::max(sizes.value(0) + sizes.value(1), 100);
    // For example, a total of 333 at 30 percent gives 100, which reads back as 30; rounded down it
    // would be 99 and read back as 29.
    const int first = (total * percent + 99) / 100; // up: read back, it gives the percent again
    splitter->setSizes({first, total - first});
}
