/*
 * Gives the windows shared helpers for window state and focus, for opening the batch window, and
 * for saving, sorting and listing text. The helpers reach the program through the globals prg,
 * gMainForm and gBatchWizardForm, which can be null and are tested before use. The batch window is
 * made and driven only through the registered hooks, and its pointer is kept for later calls.
 * Scratch pads are written by KySaveToFile, whose exceptions are caught for each pad so that one
 * failure does not stop the other.
 */
#include "app/windowfuncs/KyWindowFunctions.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QWidget>

#include "app/controls/KyControlFunctions.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "base/strings/KyException.h"
#include "base/text/FileStore.h"
#include "base/text/StrStoreEx.h"
#include "base/text/TextBridge.h"
#include "platform/KyCrt.h"

KyBatchWizardWindowHooks gBatchWizardWindowHooks;

namespace {

// A missing prg counts as shutting down, whereas focusHeld treats it as not holding focus. Callers
// test this first.
bool shuttingDown() { return !prg || prg->vol.shutdown.load(); }

bool focusHeld() { return prg && (prg->vol.flags.load() & volatileclass::FLAG_MAIN_FORM_BUILDING) != 0; }

QWidget *mainWindow() { return dynamic_cast<QWidget *>(gMainForm); }

QWidget *batchWizardWindow() { return dynamic_cast<QWidget *>(gBatchWizardForm); }

// The line break of an editor's end-of-line mode.
const char16_t *eolChars(long mode)
{
    // A mode other than CRLF and CR falls through to a bare line feed.
    return mode == QsciScintillaBase::SC_EOL_CRLF ? u"\r\n" : mode == QsciScintillaBase::SC_EOL_CR ? u"\r" : u"\n";
}

// The order of the template list. The search and the insert must both use it, or the binary search
// would miss entries.
int compareNoCase(const void *key, const void *element)
{
    return kycrt::_wcsicmp(static_cast<const StrStore *>(key)->c_str(),
                           static_cast<const StrStore *>(element)->c_str());
}

// Clears only the minimised bit, so a window that was maximised before comes back maximised.
void restoreForm(QWidget *form) { form->setWindowState(form->windowState() & ~Qt::WindowMinimized); }

} // namespace

// The steps run in a fixed order: the main window is restored before the form, and the form is
// shown before it is raised or focused. PRESET does not include ACTIVATE. PRESET with
// NO_RESTORE_APP, 0x81, grows to 0xAF, which lacks RESTORE_APP (0x40); an explicit RESTORE_APP is
// still obeyed.
void FormStateStuff(QWidget *form, unsigned flags)
{
    using namespace KyFormState;
    if (!form || (prg && prg->vol.windowsUnseen)) return;
    if (flags & PRESET) {
        flags |= SHOW | FOCUS | FOREGROUND | RESTORE_FORM;
        if (!(flags & NO_RESTORE_APP)) flags |= RESTORE_APP;
    }
    if (flags & RESTORE_APP) {
        if (QWidget *main = mainWindow(); main && main->isMinimized()) restoreForm(main);
    }
    if ((flags & RESTORE_FORM) && form->isMinimized() && !shuttingDown()) restoreForm(form);
    if (flags & SHOW) form->show();
    if (flags & FOREGROUND) form->raise();
    if (flags & FOCUS) form->setFocus();
    if (flags & ACTIVATE) form->activateWindow();
}

int KyWindowState(QWidget *form, Qt::WindowState state)
{
    // Tested before the null check, so a null form during shutdown gives 0 and not -1.
    if (shuttingDown()) return 0;
    if (!form) return -1;
    if (!form->isVisible()) {
        // Both size states are removed before the new one is added, so minimised and maximised
        // never combine; other bits, such as full screen, survive. The show functions used below
        // would make the hidden window appear.
        const Qt::WindowStates kept = form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
        form->setWindowState(state == Qt::WindowNoState ? kept : kept | state);
        return 0;
    }
    switch (state) {
    case Qt::WindowNoState:
        // A window that is neither minimised nor maximised is left alone, so one that is only full
        // screen stays so.
        if (form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) form->showNormal();
        break;
    case Qt::WindowMinimized: form->showMinimized(); break;
    case Qt::WindowMaximized: form->showMaximized(); break;
    default: form->setWindowState(state); break;
    }
    return 0;
}

void KySetFocus(QWidget *control)
{
    if (shuttingDown() || focusHeld()) return;
    KySetFocus_Pure(control);
}

// True means the focus was requested, not that the control has it yet: in an inactive window Qt
// gives it once that window becomes active. isVisible and isEnabled also fail when a parent is
// hidden or disabled. The form is tested for null and not otherwise used.
bool KySetActiveControl(QWidget *form, QWidget *control)
{
    if (!form || !control || shuttingDown() || QCoreApplication::closingDown() || focusHeld()) return false;
    if (!control->isVisible() || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus) return false;
    control->setFocus();
    return true;
}

// Calls do not nest: after two calls with false, a single call with true enables both windows
// again.
void KyEnableForms(bool enable)
{
    if (QWidget *main = mainWindow()) main->setEnabled(enable);
    if (QWidget *wizard = batchWizardWindow()) wizard->setEnabled(enable);
}

QWidget *KyGetHandle(QObject *sender, unsigned flags)
{
    if (!(flags & KY_HANDLE_WANTED)) return nullptr;
    QWidget *wizard = batchWizardWindow();
    if (wizard && sender && sender->objectName() == QLatin1String("HelpAbout")) {
        // The object name alone does not tell which window the item is in, so the parents are
        // climbed. An item whose parents never reach the batch window gets the main window.
        for (QObject *o = sender->parent(); o; o = o->parent())
            if (o == wizard) return wizard;
    }
    return mainWindow();
}

// The first call makes the window, shows it and may reopen the last list. Later calls only set the
// mark, update the state and bring the window forward, so a list in use is not replaced.
void showBatchWizard(QObject *sender, unsigned flags)
{
    bool made = false;
    if (!gBatchWizardForm) {
        if (!gBatchWizardWindowHooks.create) return;
        if (prg && (prg->configFlags & GlobalConfigClass::CONFIG_DEBUG_LOG))
            prg->DebugLog(u"ShowBatchWizard(): attempting to create Vidar Ozidov form");
        gBatchWizardForm = gBatchWizardWindowHooks.create(mainWindow());
        // The global stays null after a failed creation, so the next call tries again.
        if (!gBatchWizardForm) return;
        made = true;
    }
    KyBatchWizardServices *wizard = gBatchWizardForm;
    if (flags & (KY_BATCH_NO_REOPEN | KY_BATCH_MARK)) wizard->flags |= KY_BATCH_WINDOW_FLAG_MARK;
    if (gBatchWizardWindowHooks.updateWindowState) gBatchWizardWindowHooks.updateWindowState(wizard, 1);
    // With windowsUnseen set, w is null: the window is still made and its last list still opened,
    // but nothing is shown.
    QWidget *w = prg && prg->vol.windowsUnseen ? nullptr : batchWizardWindow();
    if (!made) {
        // Chosen again: the window comes to the front, wherever it was.
        if (w) {
            w->show();
            w->raise();
            w->activateWindow();
        }
        return;
    }
    if (w) {
        if (prg && prg->vol.isStartMinimized()) {
            w->showMinimized();
        } else {
            w->show();
            w->raise();
            w->activateWindow();
        }
    }
    if (!(flags & KY_BATCH_NO_REOPEN) && gBatchWizardWindowHooks.openLastList)
        gBatchWizardWindowHooks.openLastList(wizard, sender);
}

void KySaveToFile(KyEditDocument *doc, const char16_t *path, codepage_t codePage, bool useSignature, unsigned *outFlags)
{
    if (!doc) throw Exception(u"KySaveToFile(): source is nullptr");
    unsigned markFlags = 0;
    if (useSignature) FileStore::setBOMOutFlagsForCodePage(codePage, markFlags);
    if (outFlags) *outFlags = markFlags;

    bool mark = useSignature;
    // A negative code page takes both the encoding and the mark from the document, so useSignature
    // no longer decides what is written. KySaveScratchPads passes -1 and false, yet a document
    // with PREAMBLE_MARK keeps its mark.
    if (codePage < 0) {
        codePage = doc->codePage;
        mark = (doc->preambleFlags & KyEditDocument::PREAMBLE_MARK) != 0;
    }
    KyEditView &e = doc->editor();
    const char16_t *lineEnd = eolChars(e.SendScintilla(QsciScintillaBase::SCI_GETEOLMODE));
    // Holds no text: it serves as the writer and keeps the error, while the text comes piece by
    // piece from the document.
    FileStore lines;
    if (lines.writePieces(path, codePage, mark, lineEnd, FileStore::WriteNoFinalLineEnd,
                          KyEdit::textPieces(doc, false)) != 0) {
        StrStore text(u"KySaveToFile(): ");
        if (lines.error) lines.error->getError_Append(text);
        throw Exception(std::u16string(text.c_str(), text.length()));
    }
    // Reached only after a successful write; a failed one throws above and the document keeps its
    // modified state.
    doc->setModified(false);
}

void KySaveScratchPads()
{
    if (!prg || !prg->config || !gMainForm) return;
    if (!(prg->config->Flags40 & prgconfigclass::Flags40Bits::SCRATCH_PADS)) return;
    // Until the pads are loaded, their text does not stand for what is in their files, so nothing
    // may be written.
    if (!(prg->vol.flags.load() & volatileclass::FLAG_SCRATCH_PADS_LOADED)) return;
    const struct {
        const char16_t *document;
        const StrStore &file;
    } pads[] = {{u"LMDScratchPad1EditDoc", prg->config->ScratchPad1FileV210},
                {u"LMDScratchPad2EditDoc", prg->config->ScratchPad2FileV210}};
    for (const auto &pad : pads) {
        auto *doc = qobject_cast<KyEditDocument *>(gMainForm->formComponent(pad.document));
        if (!doc || pad.file.isEmpty()) continue;
        // An unchanged pad is skipped, so its file is not rewritten.
        if (doc->editor().SendScintilla(QsciScintillaBase::SCI_GETMODIFY) == 0) continue;
        // A pad that cannot be saved keeps its text for the next try; the
        // other is still saved.
        try {
            KySaveToFile(doc, pad.file.c_str(), -1, false);
        } catch (const std::exception &) {}
    }
}

// Replaces the selection with its lines in sorted order; without a selection nothing happens. For
// "b", "a" with a break after each, the result is "a", "b", again with a break after each.
void KySortEditLines(KyEditView *view, unsigned flags)
{
    if (!view || !view->hasSelection()) return;
    const QString selected = view->selectionText();
    // The lines are joined again with the document's own line break: a
    // document with bare line feeds keeps them, and a selection that ended
    // with a break still does.
    const char16_t *lineBreak = eolChars(view->SendScintilla(QsciScintillaBase::SCI_GETEOLMODE));
    const bool endsWithBreak = selected.endsWith(u'\n') || selected.endsWith(u'\r');

    FileStore lines;
    StrStore text;
    text << selected;
    lines.loadString(text);
    // An empty entry after the final break is not a line of the selection. Left in, it would be
    // sorted among the others and counted in the status text.
    if (endsWithBreak && lines.size() > 0) {
        const StrStore *last = lines.at(lines.size() - 1);
        if (!last || last->isEmpty()) lines.removePointerAtIndex(lines.size() - 1);
    }
    const bool withCase = flags & KY_SORT_CASE, descending = flags & KY_SORT_DESCENDING;
    if (withCase)
        descending ? lines.sortCaseDescend() : lines.sortCase();
    else
        descending ? lines.sortNoCaseDescend() : lines.sortNoCase();

    StrStore joined;
    for (uint64_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined << lineBreak;
        if (const StrStore *line = lines.at(i)) joined << *line;
    }
    // Puts back the final break, which the loop does not write because it only sets breaks between
    // lines.
    if (endsWithBreak) joined << lineBreak;
    view->replaceSelectedText(QString::fromUtf16(joined.c_str(), qsizetype(joined.length())));

    if (gMainForm) {
        StrStore status;
        status << uint64_t(lines.size()) << StrStore::pluralize(u" line", int64_t(lines.size())) << u" sorted.";
        gMainForm->setStatusBarText(status.c_str(), KyMainWindowServices::STATUS_NORMAL);
    }
}

void KyLoadTemplatesFromFile(PointerArrayManagerT<StrStoreEx> &list, const char16_t *pattern)
{
    const QString full = toQString(pattern);
    const qsizetype slash = full.lastIndexOf(u'/');
    const QDir folder(slash < 0 ? QStringLiteral(".") : full.left(slash + 1));
    const QString mask = slash < 0 ? full : full.mid(slash + 1);
    bool robotsTaken = false;
    const auto entries = folder.entryInfoList({mask}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                              QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // The suffix is checked even though the mask may already ask for it, because the next line
        // cuts four characters unconditionally.
        if (entry.isDir() || !name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) continue;
        const QString stem = name.left(name.size() - 4);
        // "robots.txt" and "robots.txt.txt" count as the same template: the first one found in
        // this call is taken and the other skipped.
        const bool robots = stem.compare(QLatin1String("robots"), Qt::CaseInsensitive) == 0 ||
                            stem.compare(QLatin1String("robots.txt"), Qt::CaseInsensitive) == 0;
        if (robots && robotsTaken) continue;
        robotsTaken = robotsTaken || robots;
        auto item = std::make_unique<StrStoreEx>();
        item->setStringAndStringLength(reinterpret_cast<const char16_t *>(stem.utf16()), stem.size());
        // The index alone does not prove a match, so the entry found there is compared again. With
        // "Letter.txt" and "letter.TXT" in one folder, the second is skipped and its item freed by
        // the unique_ptr.
        const int64_t at = list.searchBinary(item.get(), compareNoCase);
        if (at < 0) continue;
        const StrStoreEx *there = list.at(at);
        if (there && kycrt::_wcsicmp(there->c_str(), item->c_str()) == 0) continue;
        list.addPointer(item.release(), compareNoCase);
    }
}

void KyPanelControl(QWidget *panel, unsigned flags)
{
    // Replaces the panel passed in, even with null when no such widget is found; the call then
    // does nothing.
    if ((flags & KY_PANEL_MESSAGES) && gMainForm)
        panel = qobject_cast<QWidget *>(gMainForm->formComponent(u"MessagesPanel"));
    if (!panel) return;
    const QString text = (flags & KY_PANEL_PROBLEM) ? QStringLiteral("A problem occurred.")
                                                    : QStringLiteral("Validating...");
    if (auto *label = qobject_cast<QLabel *>(panel))
        label->setText(text);
    else
        panel->setProperty("text", text);
    // Paints at once instead of queuing an update, so the text appears even if the caller keeps
    // the UI thread busy afterwards.
    panel->repaint();
}

// The item stays off until other code both enables it and makes it visible again.
void UpdateForAux(QAction *item)
{
    if (!item) return;
    item->setEnabled(false);
    item->setVisible(false);
}

void KyGetFromListItem(StrStore &out, const QModelIndex &item, unsigned flags)
{
    // On this return out keeps its old text, so a caller that needs an empty result must clear it
    // first.
    if (!(flags & KY_LIST_ITEM_SUBITEM) || !item.isValid()) return;
    // Columns count from 0, and the item may lie in any column of the row.
    const QString text = item.sibling(item.row(), 2).data(Qt::DisplayRole).toString();
    out.setStringAndStringLength(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
}
