// The Help menu's host: its topics, web pages and update checks are the help
// controller's handlers (mainwindow/controllers/KyHelpController), which the
// window serves as its host.
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

class KyWindowHosts::WindowHelpHost : public HostBase<KyHelpHost> {
public:
    using HostBase::HostBase;
    QAction *action(const char *name) const override { return w.action(name); }
};

static_assert(KyHelpHost::STATUS_STRIP_TAGS == TQVLMWForm::ST_STRIP_TAGS &&
              KyHelpHost::STATUS_UPDATE_NOTICE == TQVLMWForm::ST_UPDATE_NOTICE &&
              KyHelpHost::STATUS_UPDATE_NOTICE_BOX == TQVLMWForm::ST_UPDATE_NOTICE_BOX);

KyHelpController &KyWindowControllers::help() { return m_help.make<KyWindowHosts::WindowHelpHost>(m_window); }
