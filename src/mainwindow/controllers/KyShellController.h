#pragma once
// The two shell windows: a folder tree beside a file list filtered by the
// chosen file types, made the first time their panel shows.  The controller
// owns both windows' views (the host's splitters parent them) and keeps the
// interface settings they use (selected folders, filters, splitter
// positions, visibility bits) in step.  Double-clicking opens a file or
// enters a folder; New Folder makes "New Folder" (numbered when taken) and
// starts renaming it.  Nothing else is editable, and the views accept no
// drop, so no file is ever moved from here.  UI thread only.
#include <QObject>
#include <QString>

#include "mainwindow/controllers/KyWindowHost.h"

class QComboBox;
class QFileSystemModel;
class QModelIndex;
class QPoint;
class QSplitter;
class QTreeView;
class StrStore;

// What the shell windows need of the main window: their panels and splitters.
class KyShellHost : public KyWindowHost {
public:
    // Whether shell window 1 or 2's dockable panel is visible.
    virtual bool isPanelVisible(unsigned which) const = 0;
    // The splitter that holds window 1 or 2's tree and list.
    virtual QSplitter *splitter(unsigned which) = 0;
    // The lists' popup menu, at a global position.
    virtual void popupListMenu(const QPoint &at) = 0;
    virtual void setSplashStatus(const char16_t *text) = 0;
    // Pixels at 96 DPI to the window's screen.
    virtual int scaled(int pixels) const = 0;
    virtual void openFile(const StrStore &path) = 0;
    // The view after a visibility bit changed.
    virtual void updateView() = 0;
};

class KyShellController {
public:
    // One shell window's views, made the first time its panel shows.
    struct Window {
        QTreeView *tree = nullptr;
        QTreeView *list = nullptr;
        QFileSystemModel *treeModel = nullptr;
        QFileSystemModel *listModel = nullptr;
        QComboBox *filter = nullptr;
    };
    // LoadShellListFileFilterCombo flags: use the filters in memory, read nothing from the settings.
    static constexpr unsigned FILTERS_IN_MEMORY = 0x1;
    // The pixel height of a tree item at 96 DPI.
    static constexpr int kTreeItemHeight = 21;

    explicit KyShellController(KyShellHost &host);
    ~KyShellController();
    KyShellController(const KyShellController &) = delete;
    KyShellController &operator=(const KyShellController &) = delete;

    // Window 1 or 2 (any other number: 1).
    Window &window(unsigned which) { return which == 2 ? m_shell2 : m_shell1; }
    // Makes the views of every visible window that has none.
    void createShells();
    void createShellAux(unsigned which);
    // The folder selected in window 1's tree; empty without one.
    QString treeFolder() const;
    void showFolder(unsigned which, const QString &folder);
    // Window 1 or 2's tree goes up one folder; false when the window has no views.
    bool goUpOneFolder(unsigned which);
    // Fills both filter boxes, once per run.
    void LoadShellListFileFilterCombo(unsigned flags);
    void ShellListFileFilterComboChange(unsigned which);
    // Both windows read their folders again.
    void ViewRefreshShellWindowsClick();
    // The windows follow changes in their folders only while the option says
    // so; otherwise they show what Refresh read last.
    void updateShellWatching();
    void ShellListNewFolderClick();
    void ShellTreeChange(unsigned which, const QModelIndex &current);
    void ShellListDblClickOpen(unsigned which, const QModelIndex &index);
    // View > Shell 1 / Shell 2.
    void toggleWindow(unsigned which);
    void ViewShell1Click() { toggleWindow(1); }
    void ViewShell2Click() { toggleWindow(2); }
    // A panel was shown or hidden; a splitter moved to these sizes.
    void panelVisibilityChanged(unsigned which);
    void splitterMoved(unsigned which);
    // Puts the splitter at its stored share; the tree keeps 10 % to 90 % of the window.
    void placeSplitter(unsigned which);
    static constexpr int kSplitMinPercent = 10, kSplitMaxPercent = 90;

private:
    void connectTree(unsigned which);

    KyShellHost &m_host;
    Window m_shell1, m_shell2;
    bool m_filtersLoaded = false;
    // The context of the views' connections: they end with the controller.
    QObject m_context;
};
