// The clipboard watch's host: watching is the clipboard controller's
// (mainwindow/controllers/KyClipboardController), which the window serves as
// its host.
#include <QApplication>

#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowClipboardHost : public HostBase<KyClipboardHost> {
public:
    using HostBase::HostBase;
    bool takesClipboardChanges() override { return w.isEnabled() && !QApplication::activeModalWidget(); }
    void openDocument(AddNewFileTabArgsClass &args) override { w.addNewFileTab(args); }
    void comeForward() override
    {
        w.raise();
        w.activateWindow();
        // Where the window system refuses the focus, the task bar asks for attention.
        if (!w.isActiveWindow()) QApplication::alert(&w);
    }
};

KyClipboardController &KyWindowControllers::clipboard()
{
    return m_clipboard.make<KyWindowHosts::WindowClipboardHost>(m_window);
}
