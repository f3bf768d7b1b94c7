#pragma once
// Set-up helpers that give the windows' panels and shell views one look and
// behaviour.  UI thread only; a null control is left alone.
#include <cstdint>

#include "base/text/StrStoreEx.h"

class QDockWidget;
class QFileSystemModel;
class QObject;
class QTabBar;
class QTabWidget;
class QToolBar;
class QTreeView;
class QWidget;

// KyInitializePageControl flags: the results pages and the main pages.
constexpr unsigned PAGES_RESULTS = 0x8;
constexpr unsigned PAGES_MAIN = 0x10;
// KyInitializeTabControl flags: a document tab bar (implies the second), and its colours and rows.
constexpr unsigned TABS_DOCUMENTS = 0x1;
constexpr unsigned TABS_LOOK = 0x2;
// KyInitializeToolbar flags: either makes a menu bar.
constexpr unsigned TOOLBAR_MENU_BAR = 0x1 | 0x2;
// KyInitializeTreeViewNew flags.
constexpr unsigned TREE_RESULTS = 0x1;
constexpr unsigned TREE_STYLE_MESSAGES = 0x2;
constexpr unsigned TREE_MONOSPACED = 0x4;
constexpr unsigned TREE_ACCESSIBILITY = 0x8;
constexpr unsigned TREE_ALL_RESULTS = 0x10;

// The main window's popup of that name becomes the control's context menu,
// and its handler of that name is attached (both through its services).
// Opening it puts the control into the menu's kPopupComponentProperty.
void KyAttachPopup(QWidget *control, const char16_t *name);
constexpr const char *kPopupComponentProperty = "popupComponent";
// Attaches the main window's handler of that name once per control: a
// control that already has one for that slot keeps it.
void KyAttachHandlerOnce(QObject *control, const char *slot, const char16_t *handler);

// Keeps a dockable panel's floating and docked sizes within the desktop and
// its floating size at least 200 pixels where it had collapsed below 100.
void KyInitializeDockablePanel(QDockWidget *panel);
void KyInitializeListView(QTreeView *list);
void KyInitializePageControl(QTabWidget *pages, unsigned flags);
void KyInitializeTabControl(QTabBar *tabs, unsigned flags);
void KyInitializeToolbar(QToolBar *toolbar, unsigned flags);
// 0, or -1 for a null tree (with TREE_ALL_RESULTS the main window's three results trees).
int KyInitializeTreeViewNew(QTreeView *tree, unsigned flags, int itemHeight);
// The shell views: a file list and a folder tree over a file-system model.
void KyInitializeShellList(QTreeView *list, QFileSystemModel *model);
void KyInitializeShellTree(QTreeView *tree, QFileSystemModel *model);
// [sort column (negative: descending), -1, -1, width of column 0, ...] as an integer-list text.
void KyShellListSaveSettings(const QTreeView *list, StrStoreEx &out);
void KyShellListLoadSettings(QTreeView *list, const StrStoreEx &settings);
