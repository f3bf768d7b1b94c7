// The main window's side of the batch checker: opening its window and
// handing open documents to it.  The window itself lives in a layer above
// this one; the main window reaches it through KyBatchWizardServices.
#include <vector>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/editor_classdefs.h"
#include "app/engine/KyEngineBinding.h"
#include "app/fileinfoclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/KyException.h"
#include "documents/KyDocuments.h"
#include "mainwindow/editor_MainForm.h"

namespace {

constexpr unsigned kGoDocuments = 0x1;

bool hasText(const fileinfoclass *d) { return d && d->editDocument && d->editDocument->characterCount() > 0; }

} // namespace

void TQVLMWForm::ToolsBatchWizardClick() { showBatchWizard(nullptr, 0); }

void TQVLMWForm::ToolsBatchWizardMenuClick() { showBatchWizard(action("ToolsBatchWizard"), 0); }

void TQVLMWForm::ToolsValidateWithBatchWizardClick()
{
    processWithBatchWizard(action("ToolsValidateWithBatchWizard"), BATCH_CURRENT_DOCUMENT);
}

void TQVLMWForm::ToolsValidateAllWithBatchWizardClick()
{
    processWithBatchWizard(action("ToolsValidateAllWithBatchWizard"), BATCH_ALL_DOCUMENTS);
}

int TQVLMWForm::processWithBatchWizard(QObject *sender, unsigned flags)
{
    if (!(flags & (BATCH_CURRENT_DOCUMENT | BATCH_ALL_DOCUMENTS))) throw Exception(u"2019010700");
    // The list does not own its records: they stay the open documents'.
    std::vector<fileinfoclass *> documents;
    if (flags & BATCH_CURRENT_DOCUMENT) {
        fileinfoclass *d = activeDocument();
        if (hasText(d)) documents.push_back(d);
    } else {
        const PointerArrayManagerT<fileinfoclass> &open = prg->vol.openDocuments;
        for (uint64_t i = 0; i < open.size(); ++i) {
            fileinfoclass *d = open.at(i);
            if (d && KyDocuments::canValidate(*d) && hasText(d)) documents.push_back(d);
        }
    }
    if (!documents.empty()) {
        showBatchWizard(sender, KY_BATCH_NO_REOPEN);
        if (gBatchWizardForm) gBatchWizardForm->GoProcess(sender, &documents, kGoDocuments);
        return updateResults(nullptr, 4, 0);
    }
    KyTDInfo info;
    info.addButton_Custom(u"Vidar Ozidov &Help");
    info.verifyText = new StrStore(u"Open 'File Types' options page");
    const int answer = KyTaskDialogMBW(
        this,
        u"Normally, checkable documents are determined by the file extension and must not be empty.\n\nYou may need "
        u"to save a document with an appropriate extension or use the 'File Types' options page in the Editor "
        u"Options to specify additional file extensions so that a document is recognized as a checkable document.",
        u"Quorvale: No Checkable Document Types", MB_ICONINFORMATION, u"No checkable documents", &info);
    if (answer == BATCH_NO_DOCUMENTS_HELP && KyEngine::isBound())
        KyEngine::PMQDisplayHelpW(nullptr, QVE_REQUEST_HELP_TOPIC, u"wizard_main.htm", 0);
    if (info.verifyState & 0x1) prg->vol.addCommand(u"-EditorOptionsOpenFileTypesPage", 0);
    return answer;
}
