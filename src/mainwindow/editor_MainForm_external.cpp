// "View with Browser/External Viewer": the current document opens outside
// the program, in the browser the user chose (the BROWSER environment value,
// as other programs of the desktop read it) or, without one, in the
// desktop's viewer for the file's type.  A document whose text is not on disk
// is saved first (asked, or at once with the option), or shown from its
// preview copy when the user does not want it saved.  Programs start from an
// argument list, never through a shell.
#include <QFileInfo>
#include <QProcess>
#include <QTabBar>

#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/engine/KyEngineBinding.h"
#include "app/prgconfigclass.h"
#include "base/text/TextBridge.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KyWindowControllers.h"
#include "mainwindow/editor_MainForm.h"

std::function<QString()> TQVLMWForm::externalBrowserSource;

namespace {

using O40 = prgconfigclass::Flags40Bits;

constexpr int kSaveNow = IDCUSTOMBUTTON, kDontSave = IDCUSTOMBUTTON + 1;

// The document's file; empty when its text is not what a file on disk holds.
QString savedLocalFile(const fileinfoclass *doc)
{
    if (!doc->isFile || (doc->editDocument && doc->editDocument->isModified())) return QString();
    StrStore name;
    doc->getFileName(name, fileinfoclass::NAME_PATH);
    return toQString(name);
}

} // namespace

QString TQVLMWForm::externalBrowser()
{
    return externalBrowserSource ? externalBrowserSource() : qEnvironmentVariable("BROWSER");
}

bool TQVLMWForm::openInExternalViewer(const QString &path)
{
    // BROWSER may list several programs (':' between them); the first that starts is used.
    const QStringList choices = externalBrowser().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &choice : choices) {
        QStringList args = QProcess::splitCommand(choice);
        if (args.isEmpty()) continue;
        const QString program = args.takeFirst();
        bool placed = false;
        for (QString &a : args) {
            if (a.contains(QLatin1String("%s"))) {
                a.replace(QLatin1String("%s"), path);
                placed = true;
            }
        }
        if (!placed) args << path;
        if (QProcess::startDetached(program, args)) return true;
    }
    if (!choices.isEmpty()) {
        setStatusBarTextEx(u"The browser named by BROWSER could not be started; using the desktop's viewer.", ST_ERROR);
    }
    return KyEngine::isBound() && KyEngine::PMQDisplayHelpW &&
           KyEngine::PMQDisplayHelpW(this, QVE_REQUEST_OPEN_ADDRESS, path.toStdU16String().c_str(), 16) >= 0;
}

void TQVLMWForm::ViewExternalBtnClick()
{
    if (isShuttingDown() || !prg || !prg->vol.firstIdle.load()) return;
    QTabBar *tabs = getCurrentTabControl();
    if (!tabs) {
        PMQError(0, u"getCurrentTabControl", u"retval is nullptr");
        return;
    }
    fileinfoclass *doc = fileinfoclass::getFileInfoClassPtr(tabs, -1);
    if (!doc) return;
    if (savedLocalFile(doc).isEmpty()) {
        prgconfigclass *c = prg->config;
        if (c && (c->Flags40 & O40::AUTO_SAVE_BEFORE_VIEWING)) {
            controllers().documents().FileSaveClick();
        } else {
            StrStore text;
            KyDocuments::getFileName2(*doc, text, fileinfoclass::NAME2_QUOTED);
            text << u" must be saved before viewing.\n\nDo you want to save this document now?";
            KyTDInfo info;
            info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
            info.verifyText = new StrStore(u"Enable automatic saving and don't ask again");
            const int r = KyTaskDialogMBW(this, text, u"Quorvale: Save Document Now?",
                                          MB_SETFOREGROUND | MB_ICONQUESTION, u"Save document now?", &info);
            if ((info.verifyState & 0x1) && c) c->Flags40 |= O40::AUTO_SAVE_BEFORE_VIEWING;
            if (r == kDontSave) {
                // Not saved: the viewer shows the text as it stands, from the preview copy.
                if (KyDocuments::saveToFileEx(*doc, nullptr, doc->sourceCodePage, doc->sourceHadBom,
                                              fileinfoclass::SAVE_COPY_PREVIEW) == 0)
                    viewExternally(toQString(doc->previewCopyPath));
                else
                    setStatusBarTextEx(u"Error writing the preview copy.", ST_ERROR);
                return;
            }
            if (r != kSaveNow) return;
            controllers().documents().FileSaveClick();
        }
        // The document may have closed while the save asked its questions.
        if (fileinfoclass::getFileInfoClassIndex(tabs, doc) < 0) return;
    }
    const QString path = savedLocalFile(doc);
    if (path.isEmpty()) return; // the save was cancelled or failed (and said so)
    if (QFileInfo(path).suffix().isEmpty()) {
        displayMessage(u"This file must have a file extension before Windows knows how to view it with an external "
                       u"viewer.",
                       u"Quorvale: File Extension Required", DM_INFO, u"A file extension is required.");
        return;
    }
    viewExternally(path);
}

void TQVLMWForm::viewExternally(const QString &path)
{
    if (openInExternalViewer(path)) return;
    setStatusBarTextEx(QStringLiteral("Can't open \"%1\" with a browser or viewer.").arg(path).toStdU16String().c_str(),
                       ST_ERROR | ST_BEEP);
}
