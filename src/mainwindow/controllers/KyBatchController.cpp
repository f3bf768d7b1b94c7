// Opening the batch checker and handing it open documents.
#include "mainwindow/controllers/KyBatchController.h"

#include <QAction>

#include <vector>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/KyException.h"
#include "documents/KyDocuments.h"

namespace {

// GoProcess flag: the jobs are open documents, not the target list.
constexpr unsigned kGoDocuments = 0x1;

// A null record, a record without an edit document and a document of zero characters all count as
// having no text, so the host's null current document may be passed straight in.
bool hasText(const fileinfoclass *d) { return d && d->editDocument && d->editDocument->characterCount() > 0; }

} // namespace

KyBatchController::KyBatchController(KyBatchHost &host) : m_host(host) {}

void KyBatchController::ToolsBatchWizardClick() { showBatchWizard(nullptr, 0); }

void KyBatchController::ToolsBatchWizardMenuClick() { showBatchWizard(m_host.action("ToolsBatchWizard"), 0); }

void KyBatchController::ToolsValidateWithBatchWizardClick()
{
    processWithBatchWizard(m_host.action("ToolsValidateWithBatchWizard"), BATCH_CURRENT_DOCUMENT);
}

void KyBatchController::ToolsValidateAllWithBatchWizardClick()
{
    processWithBatchWizard(m_host.action("ToolsValidateAllWithBatchWizard"), BATCH_ALL_DOCUMENTS);
}

int KyBatchController::processWithBatchWizard(QObject *sender, unsigned flags)
{
    // Neither bit set is a caller's error and throws before anything is gathered. With both set
    // (0x3) the test for BATCH_CURRENT_DOCUMENT comes first, so just the current document goes
    // over.
    if (!(flags & (BATCH_CURRENT_DOCUMENT | BATCH_ALL_DOCUMENTS))) throw Exception(u"2019010700");
    std::vector<fileinfoclass *> documents;
    if (flags & BATCH_CURRENT_DOCUMENT) {
        fileinfoclass *d = m_host.currentDocument();
        if (hasText(d)) documents.push_back(d);
    } else {
        const PointerArrayManagerT<fileinfoclass> &open = prg->vol.openDocuments;
        for (uint64_t i = 0; i < open.size(); ++i) {
            fileinfoclass *d = open.at(i);
            // The null test must stay in front, as canValidate is given the dereferenced record.
            // The current document above is asked for text but not for canValidate.
            if (d && KyDocuments::canValidate(*d) && hasText(d)) documents.push_back(d);
        }
    }
    if (!documents.empty()) {
        showBatchWizard(sender, KY_BATCH_NO_REOPEN);
        // The form can still be null after showBatchWizard; then nothing is handed over, yet the
        // results are refreshed all the same. The list is a local, so its address is good only
        // until this method returns.
        if (gBatchWizardForm) gBatchWizardForm->GoProcess(sender, &documents, kGoDocuments);
        return m_host.updateCurrentResults();
    }
    KyTDInfo info;
    info.addButton_Custom(u"Vidar Ozidov &Help");
    info.verifyText = new StrStore(u"Open 'File Types' options page");
    const int answer = KyTaskDialogMBW(
        m_host.dialogParent(),
        u"Normally, checkable documents are determined by the file extension and must not be empty.\n\nYou may need "
        u"to save a document with an appropriate extension or use the 'File Types' options page in the Editor "
        u"Options to specify additional file extensions so that a document is recognized as a checkable document.",
        u"Quorvale: No Checkable Document Types", MB_ICONINFORMATION, u"No checkable documents", &info);
    if (answer == BATCH_NO_DOCUMENTS_HELP && KyEngine::isBound())
        KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, u"wizard_main.htm", 0);
    // The check box counts whichever button closed the box: its bit is tested apart from the
    // answer, so one answer can ask for both the help topic and the options page.
    if (info.verifyState & 0x1) prg->vol.addCommand(u"-EditorOptionsOpenFileTypesPage", 0);
    return answer;
}
