// The host of the outside viewer, the outside editor and the program
// information (mainwindow/controllers/KyOutsideProgramsController).
#include "app/dialogs/KyTaskDialog.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

// Answers the outside programs controller's questions about the window: its current tab bar and
// document, its message box, and whether it has a spell checker. Both ways of saving lead to the
// documents controller, so this host writes nothing itself. outsidePrograms() passes the window to
// the host that the controller works through.
class KyWindowHosts::WindowOutsideProgramsHost : public HostBase<KyOutsideProgramsHost> {
public:
    using HostBase::HostBase;
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    fileinfoclass *currentDocument() override { return w.getActiveFileInfoClassPtr(); }
    void saveCurrentDocument() override { w.controllers().documents().FileSaveClick(); }
    void saveBeforeViewing(fileinfoclass *doc, const char16_t *reason) override
    {
        w.controllers().documents().saveBeforeViewing(doc, reason);
    }
    int displayMessageWithInfo(const char16_t *text, const char16_t *caption, unsigned kind,
                               const char16_t *instruction, KyTDInfo *info) override
    {
        return w.displayMessage(text, caption, kind, instruction, info);
    }
    // Only the presence is told; the controller gets no pointer to the checker.
    bool hasSpellChecker() const override { return w.spellChecker() != nullptr; }
};

KyOutsideProgramsController &KyWindowControllers::outsidePrograms()
{
    return m_outsidePrograms.make<KyWindowHosts::WindowOutsideProgramsHost>(m_window);
}
