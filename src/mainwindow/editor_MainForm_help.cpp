// Dynamic help's host: the item, its timer and its look-ups are the dynamic
// help controller's (mainwindow/controllers/KyDynamicHelpController), which
// the window serves as its host.
#include <QAction>
#include <QMenuBar>

#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowDynamicHelpHost : public HostBase<KyDynamicHelpHost> {
public:
    using HostBase::HostBase;
    QAction *addMenuBarItem(const QString &caption) override
    {
        QAction *item = w.EditorMainMenuSPX->addAction(caption);
        w.addAction(item);
        return item;
    }
    KyEditView *activeEditView() const override { return w.m_activeEditView; }
    KyEditView *documentView(int index) const override
    {
        return index == 0 ? w.LMDEdit1 : index == 1 ? w.LMDEdit2 : nullptr;
    }
    void updateCheckedMenuItems() override { w.updateCheckedMenuItems(); }
};

KyDynamicHelpController &KyWindowControllers::dynamicHelp()
{
    return m_dynamicHelp.make<KyWindowHosts::WindowDynamicHelpHost>(m_window);
}
