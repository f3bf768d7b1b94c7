// The shell windows' handlers: each hands its command to the shell
// controller (mainwindow/controllers/KyShellController), which the window
// serves as its host.
#include <QDockWidget>
#include <QMenu>
#include <QSplitter>

#include "app/startup/KyStartup.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowShellHost : public HostBase<KyShellHost> {
public:
    using HostBase::HostBase;
    bool isPanelVisible(unsigned which) const override
    {
        // The panel's own state: the exit hides the whole window first, and a
        // panel behind another dock's tab is still shown.
        return !(which == 2 ? w.Shell2DockablePanelSPX : w.Shell1DockablePanelSPX)->isHidden();
    }
    QSplitter *splitter(unsigned which) override { return which == 2 ? w.Shell2Splitter : w.Shell1Splitter; }
    void popupListMenu(const QPoint &at) override { w.ShellListPopupMenu->popup(at); }
    void setSplashStatus(const char16_t *text) override { ::setSplashStatus(text); }
    int scaled(int pixels) const override { return w.scaled(pixels); }
    void openFile(const StrStore &path) override { w.addNewFileTab(path); }
    void updateView() override { w.updateView(0); }
};

KyShellController &KyWindowControllers::shell() { return m_shell.make<KyWindowHosts::WindowShellHost>(m_window); }

QString TQVLMWForm::shellTreeFolder() const
{
    const KyShellController *shell = m_controllers->shellIfMade();
    return shell ? shell->treeFolder() : QString();
}

void TQVLMWForm::initShellWindows()
{
    for (unsigned which : {1u, 2u}) {
        QDockWidget *panel = which == 2 ? Shell2DockablePanelSPX : Shell1DockablePanelSPX;
        QSplitter *splitter = which == 2 ? Shell2Splitter : Shell1Splitter;
        connect(panel, &QDockWidget::visibilityChanged, this,
                [this, which](bool) { controllers().shell().panelVisibilityChanged(which); });
        connect(splitter, &QSplitter::splitterMoved, this,
                [this, which] { controllers().shell().splitterMoved(which); });
    }
}
