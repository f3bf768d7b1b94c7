// The print commands' handlers: each hands its command to the print
// controller (mainwindow/controllers/KyPrintController), which the window
// serves as its host.
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

// Answers the print controller's questions about the window from its live state: which pane a
// widget is, where the focus lies, which document a view shows. Nothing is cached, so each answer
// holds only for the moment of the call.
class KyWindowHosts::WindowPrintHost : public HostBase<KyPrintHost> {
public:
    using HostBase::HostBase;
    View viewKind(const QWidget *view) const override
    {
        // Null goes first because the panes are compared by pointer: a null view would otherwise
        // match a pane pointer that is itself null.
        if (!view) return View::Other;
        if (view == w.LMDScratchPad1Edit) return View::ScratchPad1;
        if (view == w.LMDScratchPad2Edit) return View::ScratchPad2;
        if (view == w.ResultsMessageEdit) return View::Messages;
        // Both structure views give one kind, so the answer does not tell them apart.
        if (view == w.LMDStructureEdit || view == w.LMDStructureEdit2) return View::Structure;
        if (view == w.ResultsProgressEdit) return View::Progress;
        // The document views LMDEdit1 and LMDEdit2 end here too.
        return View::Other;
    }
    QWidget *focusedWidget() const override { return w.focusWidget(); }
    KyMemo *messagesView() const override { return w.ResultsMessageEdit; }
    fileinfoclass *documentOf(KyEditView *view) const override { return w.getFileInfoClassForEdit(view); }
    bool hasTabs() const override { return w.getCurrentTabControl() != nullptr; }
    fileinfoclass *activeDocument() const override { return w.getActiveFileInfoClassPtr(); }
    void suspendBrowserRefresh() override { w.controllers().browser().disableWBRefresh(); }
    void resumeBrowserRefresh() override { w.controllers().browser().enableWBRefresh(); }
};

KyPrintController &KyWindowControllers::print() { return m_print.make<KyWindowHosts::WindowPrintHost>(m_window); }
