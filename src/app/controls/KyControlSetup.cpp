/*
 * Gives panels, tabs, toolbars and trees their look and ties them by name to popups and handlers
 * of the main window, gMainForm. Look and behaviour are set straight on the widget; the parts that
 * need gMainForm are skipped while it is null. No state is kept here between calls: what has to be
 * remembered, such as an attached move handler, lies in dynamic properties on the widget itself. A
 * shell list needs its model before its saved settings are loaded, because loading checks them
 * against the header's columns.
 */
#include "app/controls/KyControlSetup.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDockWidget>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>

#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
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

// Results trees: rows of at least this height, indented by this much.
constexpr int kDefaultItemHeight = 16;
constexpr int kTreeIndent = 19;

// A size that just fits is kept; a larger one drops to nine tenths of the desktop rather than to
// its full extent. On a desktop 1000 pixels wide, 950 stays 950 and 1200 becomes 900.
int fitted(int size, int desktop)
{
    if (size > desktop) return int(desktop * kDesktopShare);
    return size;
}

// The colour of a control's face and of its hot-tracked or highlighted parts.
void setFaceColours(QWidget *w)
{
    // Both new colours come from the widget's own palette, so the tabs follow the active theme
    // instead of fixed colours.
    QPalette p = w->palette();
    p.setColor(QPalette::Button, p.color(QPalette::Light));
    p.setColor(QPalette::Highlight, p.color(QPalette::Link));
    w->setPalette(p);
}

// Null when there is no main window, or when the named component is missing or is not a tree.
// KyInitializeTreeViewNew accepts that null and answers -1.
QTreeView *formTree(const char16_t *name)
{
    return gMainForm ? qobject_cast<QTreeView *>(gMainForm->formComponent(name)) : nullptr;
}

} // namespace

void KyAttachPopup(QWidget *control, const char16_t *name)
{
    if (!control) return;
    control->setProperty("popupMenu", QString::fromUtf16(name));
    if (!gMainForm) return;
    gMainForm->attachHandler(control, name);
    auto *menu = qobject_cast<QMenu *>(gMainForm->formComponent(name));
    if (!menu) return;
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // Drops every earlier connection of this signal, whoever made it, so that attaching again
    // replaces the old menu instead of opening two.
    QObject::disconnect(control, &QWidget::customContextMenuRequested, nullptr, nullptr);
    // The menu is the connection's context object: when it is destroyed Qt ends the connection,
    // and the lambda cannot run with a dangling menu pointer.
    QObject::connect(control, &QWidget::customContextMenuRequested, menu, [control, menu](const QPoint &p) {
        // A menu shared by several controls acts on the one it opened on.
        menu->setProperty(kPopupComponentProperty, QVariant::fromValue(static_cast<QObject *>(control)));
        menu->popup(control->mapToGlobal(p));
    });
}

// The dynamic property named by slot doubles as the "already attached" mark. Panels and toolbars
// both use "moveHandler", so setting one up again does not attach SPXToolbarMove a second time.
void KyAttachHandlerOnce(QObject *control, const char *slot, const char16_t *handler)
{
    if (!control || control->property(slot).isValid()) return;
    control->setProperty(slot, QString::fromUtf16(handler));
    if (gMainForm) gMainForm->attachHandler(control, handler);
}

void KyInitializeDockablePanel(QDockWidget *panel)
{
    if (!panel) return;
    // Uses the panel's own screen, so a panel on a second monitor is measured against that one.
    // With no screen at all the panel is left as it is, and no handler is attached.
    const QScreen *screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->availableGeometry();
    QSize size = panel->size();
    size.setHeight(fitted(size.height(), desk.height()));
    size.setWidth(fitted(size.width(), desk.width()));
    if (panel->isFloating()) {
        // Runs after the fit to the desktop, so the restored size has the last word. A floating
        // height of 99 becomes 200, while 100 is kept. Docked panels skip this, as the main
        // window's layout governs them.
        if (size.height() <= kCollapsedSize) size.setHeight(kRestoredSize);
        if (size.width() <= kCollapsedSize) size.setWidth(kRestoredSize);
        QPoint at = panel->pos();
        // Desktop edges need not be 0: a monitor to the left of the primary one has negative
        // coordinates, so the position is compared with the available area's own left and top.
        at.setX(std::max(at.x(), desk.left()));
        at.setY(std::max(at.y(), desk.top()));
        panel->move(at);
    }
    panel->resize(size);
    KyAttachHandlerOnce(panel, "moveHandler", u"SPXToolbarMove");
}

void KyInitializeListView(QTreeView *list)
{
    if (!list) return;
    // The rows are removed from the model itself, so any other view on the same model loses them
    // too.
    if (auto *m = list->model()) m->removeRows(0, m->rowCount());
    list->setMouseTracking(false);
}

void KyInitializePageControl(QTabWidget *pages, unsigned flags)
{
    if (!pages) return;
    if (flags & PAGES_RESULTS) pages->setTabPosition(QTabWidget::North);
    // The tabs' look only: the pages keep the colours of what they hold.
    if (flags & (PAGES_RESULTS | PAGES_MAIN)) setFaceColours(pages->tabBar());
}

void KyInitializeTabControl(QTabBar *tabs, unsigned flags)
{
    if (!tabs) return;
    if (flags & TABS_DOCUMENTS) {
        // Adds the second flag to the local copy so that the block below also runs for a document
        // bar.
        flags |= TABS_LOOK;
        while (tabs->count() > 0)
            tabs->removeTab(tabs->count() - 1);
        // Clicking a tab must not take the keyboard focus away from the widget that has it.
        tabs->setFocusPolicy(Qt::NoFocus);
        tabs->setToolTip(QString());
        tabs->setUsesScrollButtons(true);
        // Together with the scroll buttons this keeps captions whole: when the tabs do not fit,
        // the bar scrolls instead of shortening them.
        tabs->setElideMode(Qt::ElideNone);
        tabs->setDocumentMode(false);
        KyAttachPopup(tabs, u"EditorPopupMenu");
        if (gMainForm) {
            gMainForm->attachHandler(tabs, u"TabControlChange");
            gMainForm->attachHandler(tabs, u"RzTabControl1MouseDown");
        }
    }
    if (flags & TABS_LOOK) {
        setFaceColours(tabs);
        // A tab bar has one row; the main window lays out more when asked.
        const interfaceclass *i = prg ? prg->iface : nullptr;
        // Worked out at the time of the call, so the bar must be set up again after the number of
        // open documents changes. With a limit of 20, the twentieth document still allows several
        // rows and the twenty-first does not.
        const bool several = i && (i->Flags5 & interfaceclass::Flags5Bits::MULTI_LINE_TABS) &&
                             int64_t(prg->vol.openDocuments.size()) <= i->MaxDocsWithMultilineTabs;
        tabs->setProperty("multiLine", several);
    }
}

void KyInitializeToolbar(QToolBar *toolbar, unsigned flags)
{
    if (!toolbar) return;
    toolbar->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    if (flags & TOOLBAR_MENU_BAR) {
        toolbar->setProperty("menuBar", true);
        toolbar->setFloatable(false);
        toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    KyAttachHandlerOnce(toolbar, "moveHandler", u"SPXToolbarMove");
}

int KyInitializeTreeViewNew(QTreeView *tree, unsigned flags, int itemHeight)
{
    // Calls itself once for each results tree and ignores the tree argument and the other flags. A
    // tree that is not found is passed over, and the answer is still 0.
    if (flags & TREE_ALL_RESULTS) {
        KyInitializeTreeViewNew(formTree(u"ResultsTreeViewNew"), TREE_RESULTS, itemHeight);
        KyInitializeTreeViewNew(formTree(u"StyleMessagesTreeView"), TREE_STYLE_MESSAGES, itemHeight);
        KyInitializeTreeViewNew(formTree(u"AccessibilityTreeView"), TREE_ACCESSIBILITY, itemHeight);
        return 0;
    }
    if (!tree) return -1;
    tree->setFrameShape(QFrame::StyledPanel);
    tree->setLineWidth(1);
    tree->setToolTip(QString());
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setAllColumnsShowFocus(true);
    // Leaves the double click to the handlers; otherwise Qt would also open or close the node.
    tree->setExpandsOnDoubleClick(false);
    tree->setAutoExpandDelay(-1);
    tree->setMouseTracking(false);
    tree->setIndentation(kTreeIndent);
    // Lets Qt measure one row and use its height for all, which keeps long result lists fast. It
    // holds because the style sheet below gives every item the same height.
    tree->setUniformRowHeights(true);
    tree->setStyleSheet(
        QStringLiteral("QTreeView::item { height: %1px; }").arg(itemHeight > 0 ? itemHeight : kDefaultItemHeight));
    // The selection stays visible, in the face colour, while the tree has no focus.
    QPalette p = tree->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Button));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    tree->setPalette(p);
    if (flags & (TREE_RESULTS | TREE_STYLE_MESSAGES | TREE_ACCESSIBILITY)) {
        KyAttachPopup(tree, u"ResultsPopupMenu");
        if (gMainForm)
            for (const char16_t *h : {u"ResultsTreeViewChange", u"ResultsTreeViewClick", u"ResultsTreeViewNewDblClick"})
                gMainForm->attachHandler(tree, h);
    }
    if (flags & TREE_MONOSPACED) {
        tree->setRootIsDecorated(false);
        QFont f(QStringLiteral("Courier New"));
        f.setStyleHint(QFont::Monospace);
        // The point size comes from the interface settings; before those exist the font keeps its
        // default size.
        if (prg && prg->iface) f.setPointSize(prg->iface->getResultsWindow_PageControlFontSize());
        tree->setFont(f);
        // Continues with the palette p from above, so the colours of the unfocused selection
        // survive this second setPalette.
        p.setColor(QPalette::Text, QColor(Qt::darkBlue));
        tree->setPalette(p);
    }
    return 0;
}

void KyInitializeShellList(QTreeView *list, QFileSystemModel *model)
{
    if (!list) return;
    if (model) {
        // The file filter chooses files: every folder stays in the list.
        model->setFilter(QDir::AllEntries | QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        // The view does not take ownership, so the caller must keep the model alive. It is set
        // before sorting is switched on below, because that call sorts at once by the header's
        // current column.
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
    // The main window opens its popup and files itself: it knows which shell window it is.
    if (gMainForm)
        for (const char16_t *h : {u"ShellListPopupMenu", u"ShellListDblClickOpen"})
            gMainForm->attachHandler(list, h);
}

void KyInitializeShellTree(QTreeView *tree, QFileSystemModel *model)
{
    if (!tree) return;
    if (model) {
        model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
        tree->setModel(model);
        // Column 0, the name, stays visible. This has to follow setModel, since the columns to
        // hide come from the model.
        for (int c = 1; c < model->columnCount(); ++c)
            tree->hideColumn(c);
    }
    tree->setFrameShape(QFrame::NoFrame);
    tree->setHeaderHidden(true);
    tree->setDragEnabled(true);
    tree->setAcceptDrops(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setFocusPolicy(Qt::ClickFocus);
    if (gMainForm) gMainForm->attachHandler(tree, u"ShellTreeChange");
}

// Sorted descending by column 2 with widths 200, 80, 120 and 90, the text holds -2, -1, -1, 200,
// 80, 120, 90. Widths are stored in pixels as shown.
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
    // Fewer than five values, or a header of three columns or fewer, changes nothing. The list
    // therefore needs its model first.
    if (values.size() <= 4 || columns <= 3) return;
    const int sort = values[0];
    // The sign carries the direction: -2 sorts column 2 descending. A 0 has no sign and leaves the
    // sorting as it is, as does a column the header lacks.
    if (sort != 0 && sort > -columns && sort < columns)
        list->sortByColumn(std::abs(sort), sort < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    const int low = KyDPI::scale(list, kMinColumnWidth), high = KyDPI::scale(list, kMaxColumnWidth);
    for (uint64_t i = kFirstWidthSlot; i < values.size(); ++i) {
        // Slot 3 belongs to column 0 and slot 5 to column 2. Widths beyond the last column, or at
        // or outside the scaled limits, are skipped one by one, and the others still apply.
        const int column = int(i - kFirstWidthSlot), width = values[i];
        if (column < columns && width > low && width < high) h->resizeSection(column, width);
    }
}
