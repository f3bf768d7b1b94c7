// The batch checker hand-off's host (mainwindow/controllers/KyBatchController).
#include <QAction>

#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

namespace {

// updateResults flag of the refresh after a hand-off.
constexpr unsigned kResultsAfterHandOff = 0x4;

} // namespace

// Connects the batch controller to the main window: the window's click handler passes straight to
// the controller, which reaches back through this host for named actions, the active document and
// a results refresh, all forwarded to the window without state kept here.
class KyWindowHosts::WindowBatchHost : public HostBase<KyBatchHost> {
public:
    using HostBase::HostBase;
    QAction *action(const char *name) const override { return w.action(name); }
    fileinfoclass *currentDocument() override { return w.activeDocument(); }
    // The flag is fixed here, so the controller cannot choose the kind of refresh; it gets the
    // window's own return value unchanged.
    int updateCurrentResults() override { return w.updateResults(nullptr, kResultsAfterHandOff, 0); }
};

KyBatchController &KyWindowControllers::batch() { return m_batch.make<KyWindowHosts::WindowBatchHost>(m_window); }

void TQVLMWForm::ToolsBatchWizardClick() { controllers().batch().ToolsBatchWizardClick(); }
