#pragma once
// Set-up helpers that give the windows' panels and shell views one look and
// behaviour.  UI thread only; a null control is left alone.
#include "base/text/StrStoreEx.h"

class QDockWidget;
class QFileSystemModel;
class QTreeView;

// Keeps a dockable panel's floating and docked sizes within the desktop and
// its floating size at least 200 pixels where it had collapsed below 100.
void KyInitializeDockablePanel(QDockWidget *panel);
void KyInitializeListView(QTreeView *list);
// The shell views: a file list and a folder tree over a file-system model.
void KyInitializeShellList(QTreeView *list, QFileSystemModel *model);
void KyInitializeShellTree(QTreeView *tree, QFileSystemModel *model);
// [sort column (negative: descending), -1, -1, width of column 0, ...] as an integer-list text.
void KyShellListSaveSettings(const QTreeView *list, StrStoreEx &out);
void KyShellListLoadSettings(QTreeView *list, const StrStoreEx &settings);
