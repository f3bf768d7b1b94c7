// The window as the documents controller's host (its tabs, views, status
// bar, dialogs and the browser's preview), and the handlers of documents
// changed on disk by other programs, which the controller
// (mainwindow/controllers/KyDocumentsController) answers.
#include <QFileDialog>
#include <QTabBar>
#include <QTabWidget>

#include "app/dialogs/FileEncodingDialog.h"
#include "app/edit/KyEditView.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_hosts.h"

// ---------------------------------------------------------------------------
// the documents controller's host

class KyWindowHosts::WindowDocumentsHost : public HostBase<KyDocumentsHost> {
public:
    using HostBase::HostBase;
    fileinfoclass *activeDocument() override { return w.getActiveFileInfoClassPtr(); }
    KyEditView *activeEditView() override { return w.m_activeEditView; }
    fileinfoclass *documentOfView(QWidget *view) override
    {
        // The comparison comes before the cast: only these two widgets are known to be editor
        // views, and another widget gives null.
        if (view != w.LMDEdit1 && view != w.LMDEdit2) return nullptr;
        return w.getFileInfoClassForEdit(static_cast<KyEditView *>(view));
    }
    QTabBar *currentTabControl() override { return w.getCurrentTabControl(); }
    tabinfoclass *tabRecord(QTabBar *tabs) override { return w.tabRecord(tabs); }
    int selectTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags, unsigned *status) override
    {
        return w.selectTabEx(tabs, doc, flags, status);
    }
    int selectTabWithIndex(QTabBar *tabs, int index, unsigned flags, unsigned *status) override
    {
        return w.selectTabWithIndexEx(tabs, index, flags, status);
    }
    int updateTab(QTabBar *tabs, fileinfoclass *doc) override { return w.updateTab(tabs, doc); }
    void updateTabControls() override { w.updateTabControls(); }
    void updateOpenCaption() override { w.updateView_OpenCaption(); }
    void updateCaption() override { w.updateCaption(nullptr, nullptr); }
    void showSavedState(bool saved, bool readOnly) override
    {
        // The status bar takes numbers: an unsaved, read-only document sends 0 and 1.
        w.updateStatusBar(SB_SAVED_STATE, saved ? 1 : 0, readOnly ? 1 : 0);
    }
    int showMessage(const char16_t *text, const char16_t *caption, unsigned kind, const char16_t *instruction,
                    KyTDInfo *info) override
    {
        return w.displayMessage(text, caption, kind, instruction, info);
    }
    // This is the timer that deleteTimers stops at exit.
    QTimer *browserReloadTimer() override { return w.webBrowserAux; }
    // The result can be null, which holdDynamicHelpTimer and deleteTimers also test for.
    QTimer *dynamicHelpTimer() override { return w.controllers().dynamicHelp().timer(); }
    void browserAfterSave(fileinfoclass *doc) override { w.controllers().preview().WBAfterSave(doc); }
    QString shellFolder() override { return w.shellTreeFolder(); }
    KyFileDialogAnswer runFileDialog(const KyFileDialogRequest &request) override { return w.runFileDialog(request); }
    KyEncodingAnswer runEncodingDialog(const KyEncodingRequest &request) override
    {
        return w.runEncodingDialog(request);
    }
    // The flag is static, so it is cleared for the whole class and not for one document.
    void clearShiftEncodingTip() override { TQVLMWForm::displayshiftencodingtip = false; }
    // The search controller is told only if it exists already, so closing a document does not
    // create one.
    void documentClosing(fileinfoclass *doc) override
    {
        // A find in all documents that began here has nowhere to return to,
        // and the preview forgets it: a later document may reuse the record's
        // address.
        if (KySearchController *search = w.controllers().searchIfMade()) search->documentClosing(doc);
        w.controllers().preview().documentClosing(doc);
        // Either view, or both, may still show the closing document. Each one that does gets the
        // master document, so that it keeps no pointer to an edit document that is going away.
        for (KyEditView *v : {w.LMDEdit1, w.LMDEdit2}) {
            if (v->editDocument() == doc->editDocument) v->setEditDocument(w.MasterEditDocument);
        }
    }
    void showMessagesPage() override { w.ResultsPageControl->setCurrentWidget(w.MessagesSheet); }
    // This is the window's own flag, not a counter: one call with true undoes any number of calls
    // with false.
    void setTabChangeEnabled(bool on) override { w.tabChangeEnabled = on; }
    bool tabChangeEnabled() override { return w.tabChangeEnabled; }
    void focusEditor() override
    {
        if (w.m_activeEditView && w.isVisible()) w.m_activeEditView->setFocus();
    }
    void bringToFront() override
    {
        // A hidden window is left alone. Activation comes before the focus, because Qt gives a
        // widget the keyboard only in the active window.
        if (!w.isVisible()) return;
        w.activateWindow();
        if (w.m_activeEditView) w.m_activeEditView->setFocus();
    }
    // Unlike bringToFront, this neither tests for a hidden window nor moves the focus to the
    // editor.
    void activate() override { w.activateWindow(); }
    void repaint() override { w.repaint(); }
    void setWindowTitle(const QString &title) override { w.setWindowTitle(title); }
    void bringEditorPageForward() override { w.bringEditorPageForward(); }
    void attachResultsViews(fileinfoclass *doc) override
    {
        // The document gets pointers to the window's own lists, not lists of its own, so the
        // documents attached here share the same four.
        doc->resultsListView = w.ResultsListView;
        doc->resultsLineListView = w.ResultsLineListView;
        doc->tagCountListView = w.TagCountListView;
        doc->linksListView = w.LinksListView;
    }
    int openWebStep(AddNewFileTabArgsClass &args) override { return w.addNewFileTabWebStep(args); }
    void showOpenDocumentsWindow() override { w.updateView_Window_OpenDocuments(); }
    KyEncodingAnswer runOpenEncodingDialog(const KyEncodingRequest &request, const KyFileDialogRequest &files) override
    {
        // With an answerer installed the request goes to runEncodingDialog, and the file dialog's
        // title and folder are not used.
        if (TQVLMWForm::hasEncodingAnswerer()) return w.runEncodingDialog(request);
        // The encoding dialog runs its own file dialog.
        if (!w.m_encodingDialog) w.m_encodingDialog = new TFileEncodingDlg(&w);
        // The dialog is kept between calls, so the title is set each time.
        w.m_encodingDialog->setWindowTitle(request.title);
        QString path = request.path;
        int32_t cp = request.codePage;
        // A negative code page stands for autodetection on the way in and out. A request with -1
        // starts with autodetect true; if it is still true afterwards the answer is -1 again,
        // whatever cp holds. A request with 1252 starts with it false.
        bool autodetect = cp < 0;
        QFileDialog dialog(&w, files.title, files.folder);
        KyEncodingAnswer answer;
        answer.accepted = w.m_encodingDialog->ExecuteOpen(&dialog, path, cp, autodetect);
        // Quotes are taken out wherever they stand, so "a b.txt" in quotes comes back without
        // them. Path and code page are filled in after a cancel too, so the caller must look at
        // accepted first.
        answer.path = path.remove(QLatin1Char('"'));
        answer.codePage = autodetect ? -1 : cp;
        return answer;
    }
    void refreshBrowser() override { w.controllers().preview().WBRefreshBtnClick(); }
    void browserAfterReload(fileinfoclass *doc) override { w.controllers().preview().WBAfterReload(doc); }
    void validate(fileinfoclass *doc, bool otherDocument) override
    {
        // VAL_GIVEN goes with every call, as the document is named here; the second bit is added
        // only when the caller says it is another document.
        w.controllers().validation().ValidateIt(nullptr, doc, -1,
                                                KyValidationController::VAL_GIVEN |
                                                    (otherDocument ? KyValidationController::VAL_OTHER_DOCUMENT : 0));
    }
    QMenu *recentFilesMenu() override { return w.FileRecentFiles; }
    QMenu *openButtonMenu() override { return w.FileOpenBtnMenu; }
    // Any number but 0 gives the second tab bar, so a wrong index does not show up as null.
    QTabBar *tabControl(int which) override { return which == 0 ? w.LMDTabControl1 : w.LMDTabControl2; }
    bool shiftKeyDown() override { return TQVLMWForm::shiftKeyDown(); }
    void updateView2(unsigned bits) override { w.updateView2Int(bits); }
};

// The documents controller is made at once, with the window's controllers. Its host needs
// m_window, which is bound before the constructor's body runs.
KyWindowControllers::KyWindowControllers(TQVLMWForm &window) : m_window(window) { documents(); }

KyDocumentsController &KyWindowControllers::documents()
{
    return m_documents.make<KyWindowHosts::WindowDocumentsHost>(m_window);
}

namespace {
using D = KyDocumentsController;
using F = TQVLMWForm;
// selectTab and selectTabWithIndex hand flags and status between controller and window as plain
// numbers, without translation. The two sets of constants must therefore agree, and a change to
// one side alone stops the build here.
static_assert(D::SEL_TEST_ONLY == F::SEL_TEST_ONLY && D::SEL_IF_SELECTED_RETURN == F::SEL_IF_SELECTED_RETURN &&
              D::SEL_NO_PREVIEW == F::SEL_NO_PREVIEW && D::SEL_NO_FOCUS == F::SEL_NO_FOCUS &&
              D::SEL_NESTED_OK == F::SEL_NESTED_OK && D::SEL_CHANGED == F::SEL_CHANGED &&
              D::SEL_CHANGE_FOUND == F::SEL_CHANGE_FOUND && D::SEL_ALREADY == F::SEL_ALREADY);
// A close's quiet bit is passed on to the selection as it is.
static_assert(D::CLOSE_QUIET == F::SEL_QUIET);
// showMessage passes its kind on unchanged, so the box constants must agree as well.
static_assert(D::BOX_WARNING == F::DM_WARNING && D::BOX_RETURN_BUTTON == F::DM_RETURN_BUTTON);
static_assert(D::CHK_TEST_ONLY == KyDocumentsController::CHK_TEST_ONLY);
// updateView2 forwards its bits as they are, so the controller's one constant has to equal the
// window's two bits together.
static_assert(D::VIEW2_AFTER_REOPEN == (F::V2_SECONDARY_FULL | F::V2_EDITOR_SETTINGS));
static_assert(D::VIEW2_TAB_CONTROLS == F::V2_TAB_CONTROLS);
} // namespace

// ---------------------------------------------------------------------------
// outside changes

int TQVLMWForm::checkForFileTimeChange(unsigned flags, unsigned *status)
{
    // Flags and status pointer go through untouched, so the caller sees exactly what the
    // controller reports.
    return controllers().documents().checkForFileTimeChange(flags, status);
}
