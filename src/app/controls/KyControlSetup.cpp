#include "app/controls/KyControlSetup.h"

#include <QAbstractItemModel>
#include <QDockWidget>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>

#include "app/settings/KyFormPlacement.h"
#include "base/strings/IntStoreW.h"

namespace {

constexpr int kCollapsedSize = 99; // a floating size at or below this is restored
constexpr int kRestoredSize = 200;
constexpr double kDesktopShare = 0.9;
// Saved column widths outside (5, 1024) at 96 DPI are not applied.
constexpr int kMinColumnWidth = 5, kMaxColumnWidth = 1024;
// The two reserved slots after the sort column in the saved list.
constexpr uint64_t kFirstWidthSlot = 3;

int fitted(int size, int desktop)
{
    if (size > desktop) return int(desktop * kDesktopShare);
    return size;
}

} // namespace

void KyInitializeDockablePanel(QDockWidget *panel)
{
    if (!panel) return;
    const QScreen *screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->availableGeometry();
    QSize size = panel->size();
    size.setHeight(fitted(size.height(), desk.height()));
    size.setWidth(fitted(size.width(), desk.width()));
    if (panel->isFloating()) {
        if (size.height() <= kCollapsedSize) size.setHeight(kRestoredSize);
        if (size.width() <= kCollapsedSize) size.setWidth(kRestoredSize);
        QPoint at = panel->pos();
        at.setX(std::max(at.x(), desk.left()));
        at.setY(std::max(at.y(), desk.top()));
        panel->move(at);
    }
    panel->resize(size);
}

void KyInitializeListView(QTreeView *list)
{
    if (!list) return;
    if (auto *m = list->model()) m->removeRows(0, m->rowCount());
    list->setMouseTracking(false);
}

void KyInitializeShellList(QTreeView *list, QFileSystemModel *model)
{
    if (!list) return;
    if (model) {
        model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        list->setModel(model);
    }
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setSortingEnabled(true);
    list->setDragEnabled(true);
    list->setAcceptDrops(true);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setFocusPolicy(Qt::ClickFocus);
}

void KyInitializeShellTree(QTreeView *tree, QFileSystemModel *model)
{
    if (!tree) return;
    if (model) {
        model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
        tree->setModel(model);
        for (int c = 1; c < model->columnCount(); ++c)
            tree->hideColumn(c);
    }
    tree->setFrameShape(QFrame::NoFrame);
    tree->setHeaderHidden(true);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setFocusPolicy(Qt::ClickFocus);
}

void KyShellListSaveSettings(const QTreeView *list, StrStoreEx &out)
{
    if (!list) return;
    const QHeaderView *h = list->header();
    IntStoreW values;
    const int sort = h->sortIndicatorSection();
    values.addInt(h->sortIndicatorOrder() == Qt::DescendingOrder ? -sort : sort);
    values.addInt(-1);
    values.addInt(-1);
    for (int c = 0; c < h->count(); ++c)
        values.addInt(h->sectionSize(c));
    out.setString(values);
}

void KyShellListLoadSettings(QTreeView *list, const StrStoreEx &settings)
{
    if (!list) return;
    IntStoreW values;
    settings.setIntStoreFromString(values);
    QHeaderView *h = list->header();
    const int columns = h->count();
    if (values.size() <= 4 || columns <= 3) return;
    const int sort = values[0];
    if (sort != 0 && sort > -columns && sort < columns)
        list->sortByColumn(std::abs(sort), sort < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    const int low = KyDPI::scale(list, kMinColumnWidth), high = KyDPI::scale(list, kMaxColumnWidth);
    for (uint64_t i = kFirstWidthSlot; i < values.size(); ++i) {
        const int column = int(i - kFirstWidthSlot), width = values[i];
        if (column < columns && width > low && width < high) h->resizeSection(column, width);
    }
}
