// Saving and closing documents: the window's seams for the Shift key and the
// encoding dialog, and its handlers, which hand the commands to the documents
// controller (mainwindow/controllers/KyDocumentsController).
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

#include "app/dialogs/FileEncodingDialog.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

// ---------------------------------------------------------------------------
// seams

std::function<bool()> TQVLMWForm::shiftKeySource;

// A source set in shiftKeySource replaces the keyboard entirely; the real key is read only when
// none is set.
bool TQVLMWForm::shiftKeyDown()
{
    if (shiftKeySource) return shiftKeySource();
    // queryKeyboardModifiers asks for the keys held right now, while keyboardModifiers would give
    // the state as of the last events received.
    return QApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}

namespace {
// One answerer for the whole process, shared by all windows; while it is empty, runEncodingDialog
// shows the real dialog.
KyEncodingAnswerer gEncodingAnswerer;
}

void TQVLMWForm::setEncodingAnswerer(KyEncodingAnswerer answerer) { gEncodingAnswerer = std::move(answerer); }

bool TQVLMWForm::hasEncodingAnswerer() { return bool(gEncodingAnswerer); }

// With an answerer set, its reply is returned as it is and no dialog is built.
KyEncodingAnswer TQVLMWForm::runEncodingDialog(const KyEncodingRequest &request)
{
    if (gEncodingAnswerer) return gEncodingAnswerer(request);
    // The dialog is built once and reused, and only a reused one is moved to the window's centre.
    // For a window at (100,100) sized 800x600 and a 400x200 dialog, (499,399) minus (199,99) puts
    // its corner at (300,300).
    if (!m_encodingDialog)
        m_encodingDialog = new TFileEncodingDlg(this);
    else
        m_encodingDialog->move(geometry().center() - m_encodingDialog->rect().center());
    // Title, path and read-only state are set on every call, since a reused dialog still holds
    // those of its last run.
    m_encodingDialog->setWindowTitle(request.title);
    m_encodingDialog->edPath->setReadOnly(false);
    m_encodingDialog->edPath->setText(request.path);
    QFileDialog dialog(this, request.title, QFileInfo(request.path).path());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    KyEncodingAnswer answer;
    // The request's values seed the answer before ExecuteSave is handed these fields.
    answer.codePage = request.codePage;
    answer.bom = request.bom;
    answer.accepted = m_encodingDialog->ExecuteSave(&dialog, answer.codePage, answer.bom, &request.text);
    // The path is read back even when the dialog was not accepted, so callers must test accepted
    // before using it.
    answer.path = m_encodingDialog->edPath->text();
    return answer;
}

// ---------------------------------------------------------------------------
// saved marks

void TQVLMWForm::LMDDocChanged(KyEditDocument *document) { controllers().documents().modifiedChanged(document); }

// ---------------------------------------------------------------------------
// saving and closing

int TQVLMWForm::saveFileTab(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags)
{
    return controllers().documents().saveFileTab(tabs, doc, folder, flags);
}

int TQVLMWForm::closeFileTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags)
{
    return controllers().documents().closeFileTab(tabs, doc, flags);
}

int TQVLMWForm::closeALLFiles(unsigned flags) { return controllers().documents().closeALLFiles(flags); }

// ---------------------------------------------------------------------------
// commands
