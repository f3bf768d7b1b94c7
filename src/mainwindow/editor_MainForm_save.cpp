// Saving and closing documents: Save, Save As, Close, Close All with the
// question whether to save the changes, and the marks that keep a document's
// saved state, its tab and the status bar in step.  The bytes are written by
// the document record (through an atomic replace): a failed write leaves the
// old file as it was and the document marked changed.
#include <QApplication>
#include <QFileInfo>
#include <QTabBar>
#include <QTabWidget>

#include "app/controls/KyControlFunctions.h"
#include "app/dialogs/KyTaskDialog.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/interfaceclass.h"
#include "base/strings/KyException.h"
#include "mainwindow/editor_MainForm.h"

namespace {

QString qs(const StrStore &s) { return QString::fromUtf16(s.c_str(), qsizetype(s.length())); }
StrStore ss(const QString &s) { return StrStore(s.toStdU16String().c_str()); }

bool ready() { return prg && prg->vol.firstIdle.load(); }

// The buttons of the save question: Save and Don't Save come first.
constexpr int kSaveButton = IDCUSTOMBUTTON;
constexpr int kSaveAllButton = IDCUSTOMBUTTON + 2;

} // namespace

// ---------------------------------------------------------------------------
// saved marks

void TQVLMWForm::setFileSaved(fileinfoclass *doc)
{
    if (!doc) doc = getActiveFileInfoClassPtr();
    if (!doc) throw Exception(u"TQVLMWForm::setFileSaved(): file is nullptr");
    if (!doc->editDocument || !doc->editDocument->isModified()) return;
    doc->setSaved(true);
    if (doc == getActiveFileInfoClassPtr()) updateStatusBar(SB_SAVED_STATE, 1, doc->editDocument->isReadOnly() ? 1 : 0);
}

void TQVLMWForm::setFileChanged(fileinfoclass *doc)
{
    if (!doc) doc = getActiveFileInfoClassPtr();
    if (!doc) throw Exception(u"TQVLMWForm::setFileChanged(): file is nullptr");
    if (!doc->editDocument || doc->editDocument->isModified()) return;
    doc->setSaved(false);
    if (doc == getActiveFileInfoClassPtr()) updateStatusBar(SB_SAVED_STATE, 0, doc->editDocument->isReadOnly() ? 1 : 0);
}

int TQVLMWForm::setActiveFileChanged()
{
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc) return -1;
    KyEditDocument *e = doc->editDocument;
    const bool saved = !e || !e->isModified();
    updateStatusBar(SB_SAVED_STATE, saved ? 1 : 0, (e && e->isReadOnly()) ? 1 : 0);
    return saved ? 1 : 0;
}

void TQVLMWForm::LMDDocChanged(KyEditDocument *document)
{
    if (isShuttingDown() || !m_activeEditView || m_activeEditView->editDocument() != document) return;
    fileinfoclass *doc = getActiveFileInfoClassPtr();
    if (!doc || doc->editDocument != document) return;
    setActiveFileChanged();
    doc->updateForFileSavedStatusChange();
    updateCaption(nullptr, nullptr);
    if ((doc->docFlags & fileinfoclass::DOC_UNTITLED_PLACEHOLDER) && document->isModified())
        doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
}

// ---------------------------------------------------------------------------
// saving

int TQVLMWForm::saveFileTabWithIndex(QTabBar *tabs, int index, const char16_t *folder, unsigned flags)
{
    if (!tabs) tabs = getCurrentTabControl();
    if (!tabs) return PMQError(-3, u"saveFileTab", u"cannot get TabControl");
    if (index < 0) index = tabs->currentIndex();
    return saveFileTab(tabs, index < 0 ? nullptr : fileinfoclass::getFileInfoClassPtr(tabs, index), folder, flags);
}

int TQVLMWForm::saveFileTab(QTabBar *tabs, fileinfoclass *doc, const char16_t *folder, unsigned flags)
{
    if (isShuttingDown()) return SAVE_SHUTTING_DOWN;
    if (!tabs) tabs = getCurrentTabControl();
    if (!tabs) return PMQError(-3, u"saveFileTab", u"cannot get TabControl");
    if (!doc) doc = fileinfoclass::getFileInfoClassPtr(tabs, -1);
    if (!doc) return PMQError(-1, u"saveFileTab", u"ficptr is nullptr, bad index?");
    interfaceclass *i = prg->iface;
    // The encoding dialog comes with Save with Encoding; Shift alone asks for it too.
    if ((flags & SAVE_WITH_ENCODING) || (QApplication::queryKeyboardModifiers() & Qt::ShiftModifier))
        displayshiftencodingtip = false;
    if (folder && *folder && i) i->LastSaveFileFolder = StrStore(folder);
    if (fileinfoclass::getFileInfoClassIndex(tabs, doc) < 0) return PMQError(-7, u"saveFileTab", u"tabindex<0");
    if (!tabRecord(tabs)) return PMQError(-4, u"saveFileTab", u"tabinfo is nullptr");
    const bool skip = ((flags & SAVE_IF_NEEDED) && doc->isFile && doc->isFileSaved() && !(flags & SAVE_ALL_ENCODING)) ||
                      ((flags & SAVE_SKIP_READ_ONLY) && doc->isReadOnly());
    if (skip) return afterSave(tabs, doc, flags, SAVED);
    // Changed on disk since it was loaded or saved.
    unsigned saveMode = 0;
    if (!(flags & (SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_COPY)) && doc->isFile && doc->fileExists() &&
        doc->hasFileTimeChanged()) {
        StrStore name;
        doc->getFileName2(name, fileinfoclass::NAME_FILE);
        name
            << u" has changed on disk. Are you sure that you want to save this file and overwrite the changes on disk?";
        KyTDInfo info;
        info.flags |= KyTDInfo::SAVE_BUTTONS | KyTDInfo::NO_CANCEL;
        if (KyTaskDialogMBW(this, name, u"Quorvale: Overwrite Changes?", MB_ICONWARNING | MB_SETFOREGROUND,
                            u"Overwrite changes on disk?", &info) != kSaveButton)
            return SAVE_CANCELED;
        saveMode |= fileinfoclass::SAVE_OVERWRITE;
    }
    if (!(flags & (SAVE_AS | SAVE_COPY)) && doc->isFile) {
        int result = SAVED;
        if (doc->saveToFileNormal(saveMode) == 0) {
            setFileSaved(doc);
            doc->docFlags &= ~fileinfoclass::DOC_UNTITLED_PLACEHOLDER;
            StrStore text(u"Saved \""), part;
            doc->getFileName(part, fileinfoclass::NAME_FILE);
            text << part << u"\"";
            doc->getSourceCodePageString(part, fileinfoclass::CPSTRING_STATUS);
            text << part;
            setStatusBarTextEx(text.c_str(), ST_NOTICE);
            updateCaption(nullptr, nullptr);
        } else {
            doc->setSaved(false);
            StrStore display, text;
            doc->getFileName2(display, fileinfoclass::NAME_FILE);
            KyTDInfo info;
            KySetSaveErrorMessage(text, display.c_str(), info,
                                  doc->hasExceptionText() ? doc->getExceptionText().c_str() : nullptr);
            displayMessage(text.c_str(), u"Quorvale: Error", DM_ERROR, u"Can't save document.", &info);
            result = SAVE_WRITE_FAILED;
        }
        return afterSave(tabs, doc, flags, result);
    }
    return afterSave(tabs, doc, flags, saveAsLoop(tabs, doc, flags));
}

int TQVLMWForm::afterSave(QTabBar *tabs, fileinfoclass *doc, unsigned flags, int result)
{
    if (!(flags & (SAVE_COPY | SAVE_WRITE_COPY)) && updateTab(tabs, doc) != 0) result = SAVE_TAB_FAILED;
    if (result == SAVED && !(flags & (SAVE_COPY | SAVE_WRITE_COPY | SAVE_NO_BROWSER))) WBAfterSave(doc);
    if (result == SAVE_CANCELED) setStatusBarTextEx(u"Save canceled.", ST_NOTICE);
    return result;
}

int TQVLMWForm::saveAsLoop(QTabBar *tabs, fileinfoclass *doc, unsigned flags)
{
    interfaceclass *i = prg->iface;
    selectTabEx(tabs, doc, SEL_IF_SELECTED_RETURN, nullptr);
    KyFileDialogRequest request;
    request.save = true;
    request.title = QStringLiteral("Save As");
    request.filter = QStringLiteral("All Files (*)");
    if (doc->isFile) {
        StrStore part;
        doc->getFileName(part, fileinfoclass::NAME_FILE);
        request.fileName = qs(part);
        request.folder = QFileInfo(qs(doc->rawFileName)).path();
    } else if (i) {
        request.folder = qs(i->LastSaveFileFolder);
    }
    for (;;) {
        const KyFileDialogAnswer answer = runFileDialog(request);
        if (!answer.accepted) return SAVE_CANCELED;
        doc->dialogFilterIndex = answer.filterIndex;
        if (answer.files.isEmpty() || answer.files.first().isEmpty()) continue;
        StrStore name = ss(answer.files.first());
        const StrStore ext = doc->getExtension_Default();
        name = StrStore::appendDefaultFileExtension(name.c_str(), ext.c_str(), 1);
        QTabBar *otherTabs = nullptr;
        fileinfoclass *other = getFileInfoClassForFileName(name, &otherTabs);
        if (other && other != doc) {
            KyTDInfo info;
            info.setFooterInfo(u"Please choose another filename or first close the open document with the same "
                               u"filename.",
                               0);
            info.flags |= KyTDInfo::ADD_CANCEL;
            const QString text =
                QStringLiteral("Cannot save as \"%1\" because that document is open in the editor.").arg(qs(name));
            const int r = displayMessage(text.toStdU16String().c_str(), u"Quorvale: Cannot Save",
                                         DM_ERROR | DM_RETURN_BUTTON, u"Can't save document.", &info);
            if (r == IDCANCEL) return SAVE_CANCELED;
            continue;
        }
        const bool sameFile = doc->isFile && qs(doc->rawFileName).compare(qs(name), Qt::CaseInsensitive) == 0;
        if (QFileInfo::exists(qs(name)) && !sameFile) {
            KyTDInfo info;
            info.setFooterWarning(u"If overwritten, then the contents of the overwritten file will be lost.", 0);
            info.flags |= KyTDInfo::ADD_CANCEL;
            const QString text = QStringLiteral("Document \"%1\" already exists.\n\nOverwrite it?").arg(qs(name));
            const int r = displayMessage(text.toStdU16String().c_str(), u"Quorvale: Document Already Exists",
                                         DM_RETURN_BUTTON | DM_QUESTION | DM_WARNING, u"Overwrite document?", &info);
            if (r == IDCANCEL) return SAVE_CANCELED;
            if (r != IDYES) continue;
        }
        doc->setFileName(name);
        doc->isFile = true;
        if (i) i->LastSaveFileFolder = ss(QFileInfo(qs(name)).path());
        // The chosen file is written whatever was on disk under that name.
        const int r = saveFileTab(tabs, doc, nullptr,
                                  (flags & ~(SAVE_AS | SAVE_NO_DISK_CHECK | SAVE_WITH_ENCODING | SAVE_NO_BROWSER)) |
                                      SAVE_NO_BROWSER | SAVE_NO_DISK_CHECK);
        doc->update();
        updateCaption(nullptr, nullptr);
        return r < 0 ? r : SAVED;
    }
}

// ---------------------------------------------------------------------------
// closing

int TQVLMWForm::closeFileTabWithIndex(QTabBar *tabs, int index, unsigned flags)
{
    if (!tabs) tabs = getCurrentTabControl();
    if (!tabs) return PMQError(-1, u"closeFileTab", 1);
    if (index < 0) index = tabs->currentIndex();
    return closeFileTab(tabs, index < 0 ? nullptr : fileinfoclass::getFileInfoClassPtr(tabs, index), flags);
}

int TQVLMWForm::closeFileTab(QTabBar *tabs, fileinfoclass *doc, unsigned flags)
{
    if (isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    if (!tabs) tabs = getCurrentTabControl();
    if (!tabs) return PMQError(-1, u"closeFileTab", 1);
    if (!doc) return PMQError(-2, u"closeFileTab", u"ficptr is nullptr");
    int idx = int(fileinfoclass::getFileInfoClassIndex(tabs, doc));
    if (idx < 0) idx = tabs->currentIndex();
    if (idx < 0) return PMQError(-7, u"closeFileTab", u"tabindextoclose<0");
    const int reselect = idx == tabs->currentIndex() ? idx : -1;
    const unsigned s = ((flags & CLOSE_NO_FOCUS) ? SEL_NO_FOCUS : 0) | (flags & CLOSE_QUIET) |
                       ((flags & CLOSE_NO_PREVIEW) ? SEL_NO_PREVIEW : 0);
    int result = CLOSED;
    if (doc->editDocument && doc->editDocument->isModified() && !(flags & CLOSE_DISCARD)) {
        bool save = flags & CLOSE_SAVE_UNASKED;
        bool saveAll = false;
        if (!save) {
            selectTabEx(tabs, doc, s | ((flags & CLOSE_NO_RESELECT) ? 0 : SEL_IF_SELECTED_RETURN) | SEL_TEST_ONLY,
                        nullptr);
            StrStore instruction(u"Save changes to "), name;
            doc->getFileName2(name, fileinfoclass::NAME_FILE);
            instruction << name << u"?";
            KyTDInfo info;
            info.setFooterWarning(KyTDInfo::FOOTER_PRESET_CHANGES_LOST);
            info.flags |= KyTDInfo::SAVE_BUTTONS | ((flags & CLOSE_OFFER_CANCEL) ? 0 : KyTDInfo::NO_CANCEL);
            if (flags & CLOSE_OFFER_SAVE_ALL) info.addButton_Custom(u"Save &All");
            const int r = KyTaskDialogMBW(this, u"", u"Quorvale: Save Changes?",
                                          MB_ICONQUESTION | MB_TOPMOST | MB_SETFOREGROUND, instruction.c_str(), &info);
            if (r == IDCANCEL) return CLOSE_CANCELED;
            save = r == kSaveButton || r == kSaveAllButton;
            saveAll = r == kSaveAllButton;
        }
        if (save) {
            const int r = saveFileTab(tabs, doc, nullptr, 0);
            if (r == SAVE_CANCELED) return CLOSE_CANCELED;
            if (r < 0) return CLOSE_SAVE_FAILED;
            if (saveAll) result = CLOSED_SAVE_ALL;
        }
    }
    if (flags & CLOSE_ASK_ONLY) return result;
    StrStore status(u"Closed \""), name;
    doc->getFileName(name, fileinfoclass::NAME_FILE);
    status << name << u"\".";
    // The views stop showing the document before its record goes.
    for (KyEditView *v : {LMDEdit1, LMDEdit2}) {
        if (v->editDocument() == doc->editDocument) v->setEditDocument(MasterEditDocument);
    }
    tabinfoclass::deleteTab(&prg->vol.tabInfos, doc, &prg->vol.openDocuments,
                            (flags & CLOSE_QUIET) | ((flags & CLOSE_NO_PREVIEW) ? 0x4 : 0) |
                                ((flags & CLOSE_NO_RESELECT) ? tabinfoclass::DELETE_NO_SELECT : 0) |
                                tabinfoclass::DELETE_DESTROY_DOCUMENT);
    if (!(flags & CLOSE_NO_RESELECT) && reselect >= 0 && tabs->count() > 0)
        selectTabWithIndexEx(tabs, reselect, s | SEL_CHANGED, nullptr);
    if (!(flags & (CLOSE_QUIET | 0x4))) setStatusBarTextEx(status.c_str(), ST_NOTICE);
    if (!(flags & CLOSE_NO_TAB_REFRESH)) updateTabControls();
    updateView_OpenCaption();
    return result;
}

int TQVLMWForm::closeAllTabFiles(QTabBar *tabs, unsigned h)
{
    if (isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    tabinfoclass *rec = tabRecord(tabs);
    if (!rec) return PMQError(-1, u"CloseAllTabFiles", u"tabinfo is nullptr");
    if (!rec->documents) return PMQError(-2, u"CloseAllTabFiles", u"filearray is nullptr");
    constexpr unsigned H_NO_REFRESH = 0x1, H_DISCARD = 0x4, H_ASK_ONLY = 0x10;
    const uint64_t n = rec->documents->size();
    unsigned c = CLOSE_OFFER_SAVE_ALL | CLOSE_NO_RESELECT | CLOSE_OFFER_CANCEL |
                 ((h & H_NO_REFRESH) ? CLOSE_NO_TAB_REFRESH : 0) | ((h & H_DISCARD) ? CLOSE_DISCARD : 0) |
                 ((h & H_ASK_ONLY) ? CLOSE_ASK_ONLY : 0);
    if (n == 1) c &= ~(CLOSE_OFFER_SAVE_ALL | CLOSE_SAVE_UNASKED);
    int result = 0;
    for (int64_t i = int64_t(n) - 1; i >= 0; --i) {
        const int r = closeFileTabWithIndex(tabs, int(i), c | CLOSE_NO_TAB_REFRESH);
        if (r == CLOSE_CANCELED) {
            result = 1;
            break;
        }
        if (r < 0) {
            result = -3;
            break;
        }
        if (r == CLOSED_SAVE_ALL) c |= CLOSE_SAVE_UNASKED;
    }
    if (!(h & H_NO_REFRESH)) updateTabControls();
    return result;
}

int TQVLMWForm::closeALLFiles(unsigned g)
{
    if (isShuttingDown()) return CLOSE_SHUTTING_DOWN;
    if (prg->iface && (prg->iface->Flags40 & interfaceclass::Flags40Bits::RESULTS_WINDOW))
        ResultsPageControl->setCurrentWidget(MessagesSheet);
    if (prg->vol.tabInfos.size() == 0) return PMQError(-1, u"closeALLFiles", u"tabinfoarray is nullptr");
    int result = 0;
    try {
        const unsigned h = (g & CLOSEALL_ASK_ONLY) | ((g & CLOSEALL_DISCARD) ? 0x4 : 0) |
                           ((g & CLOSEALL_NO_TAB_REFRESH) ? 0x1 : 0);
        const int r = closeAllTabFiles(prg->vol.tabInfos.at(uint64_t(0))->tabControl, h);
        result = (r == 1 || r < 0) ? 1 : 0;
    } catch (const Exception &e) {
        StrStore text(u"2021061200: ");
        text << e.message();
        setStatusBarTextEx(text.c_str(), ST_ERROR);
        result = 1;
    }
    if (!(g & CLOSEALL_NO_TAB_REFRESH)) updateTabControls();
    return result;
}

// ---------------------------------------------------------------------------
// commands

void TQVLMWForm::FileSaveClick()
{
    if (!ready()) return;
    saveFileTab(getCurrentTabControl(), getActiveFileInfoClassPtr(), nullptr, 0);
}

void TQVLMWForm::FileSaveWithEncodingClick()
{
    if (!ready()) return;
    saveFileTab(getCurrentTabControl(), getActiveFileInfoClassPtr(), nullptr, SAVE_WITH_ENCODING);
}

void TQVLMWForm::FileSaveAsClick()
{
    if (!ready()) return;
    saveFileTab(getCurrentTabControl(), getActiveFileInfoClassPtr(), nullptr, SAVE_AS);
}

void TQVLMWForm::FileCloseClick()
{
    if (!ready() || !m_activeEditView) return;
    closeFileTabWithIndex(getCurrentTabControl(), -1, CLOSE_OFFER_CANCEL);
}

void TQVLMWForm::FileCloseAllClick()
{
    if (!ready()) return;
    closeALLFiles(0);
}
