// The main window's side of the Editor Options dialog: made on first use and
// kept, shown modally, and after OK the settings saved and every editor,
// document and the results window brought in step with them.
#include <QAction>

#include "app/commands/CommandArgumentStuff.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/settings/KyFormPlacement.h"
#include "app/settings/KySettingsIO.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "documents/KyDocuments.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm/TEditorOptionsForm.h"

// Opens the Editor Options dialog for the command hooks and the window's own menu items, which all
// meet in OptionsEditorOptionsClickWork and differ only in the flags that choose a page.
// editorOptionsForm makes the dialog once and gives it callbacks for live spelling. After OK the
// settings are stored first, and then the documents, the view and the results follow. The hooks
// hold a pointer to the window, so doneEditorOptions must clear them before it goes.
void TQVLMWForm::initEditorOptions()
{
    gCommandHooks.openEditorOptions = [this] { OptionsEditorOptionsClickWork(nullptr, 0); };
    gCommandHooks.openEditorOptionsFileTypes = [this] {
        OptionsEditorOptionsClickWork(nullptr, EDITOR_OPTIONS_FILE_TYPES);
    };
}

void TQVLMWForm::doneEditorOptions()
{
    gCommandHooks.openEditorOptions = nullptr;
    gCommandHooks.openEditorOptionsFileTypes = nullptr;
}

void TQVLMWForm::OptionsEditorOptionsClick() { OptionsEditorOptionsClickWork(nullptr, 0); }

void TQVLMWForm::SpTBXItem9Click() { OptionsEditorOptionsClickWork(nullptr, EDITOR_OPTIONS_RESULTS_WINDOW); }

TEditorOptionsForm *TQVLMWForm::editorOptionsForm()
{
    if (!EditorOptionsForm) {
        EditorOptionsForm = new TEditorOptionsForm(this);
        // Live spelling is the Flags3 bit; the window applies it (updateView2's live-spelling step).
        EditorOptionsForm->liveSpellingState = [] {
            return prg && prg->iface && (prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
        };
        // The bit and the view change as soon as the dialog calls this; storing the settings is
        // left to writeToRegistry after OK.
        EditorOptionsForm->setLiveSpellingState = [this](bool on) {
            if (!prg || !prg->iface) return;
            TEditorOptionsForm::SetFlag(prg->iface->Flags3, interfaceclass::Flags3Bits::LIVE_SPELLING, on);
            updateView2Int(V2_LIVE_SPELLING);
        };
    }
    return EditorOptionsForm;
}

int TQVLMWForm::OptionsEditorOptionsClickWork(QObject *, unsigned flags)
{
    // Before the first idle and during shutdown the request is refused, and no form is made for
    // it.
    if (isShuttingDown() || !prg || !prg->vol.firstIdle) return EDITOR_OPTIONS_NOT_SHOWN;
    TEditorOptionsForm *form = editorOptionsForm();
    // A hook can ask again while the dialog is open. The open one comes forward, and the new
    // request's page is ignored.
    if (form->isVisible()) {
        form->raise();
        form->activateWindow();
        return EDITOR_OPTIONS_NOT_SHOWN;
    }
    KyCheckFormPlacement(form);
    // With both bits set the file types win; with neither, pageToOpen is left as it is.
    if (flags & EDITOR_OPTIONS_FILE_TYPES)
        form->pageToOpen = TEditorOptionsForm::OPEN_FILE_TYPES;
    else if (flags & EDITOR_OPTIONS_RESULTS_WINDOW)
        form->pageToOpen = TEditorOptionsForm::OPEN_RESULTS_WINDOW;
    if (form->exec() != QDialog::Accepted) return EDITOR_OPTIONS_CANCELED;
    writeToRegistry();
    // These three are updated by name, as updateAll is given only the list of open documents.
    for (KyEditDocument *d : {LMDScratchPad1EditDoc, LMDScratchPad2EditDoc, ProgressDoc})
        KyDocuments::updateEditDocument(d, fileinfoclass::EDITDOC_MAX_LINE_LENGTH);
    KyDocuments::updateAll(&prg->vol.openDocuments, 0);
    updateView(UV_ALSO_VIEW2 | UV_NO_DOCUMENT);
    if (prg->vol.firstIdle) {
        updateResults(nullptr, kResultsAfterOptions, 0);
        if (m_activeEditView) KySetFocus(m_activeEditView);
    }
    return EDITOR_OPTIONS_SAVED;
}
