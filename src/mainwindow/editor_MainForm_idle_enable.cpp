// The idle host's per-pass work after the command queue: the facts the
// enabling table reads and its items (the table is the idle controller's,
// mainwindow/controllers/KyIdleController), the results line count, the
// long-line tip, and the live-spelling re-check.  A pass must not grow with
// the document: emptiness is found by scanning to the first non-blank
// character, line counts are Scintilla's stored ones, and the long-line
// answer is cached by the document until its text changes.
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

#include <cstring>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/fileinfoclass.h"
#include "app/interfaceclass.h"
#include "app/tips/KyTips.h"
#include "documents/KyDocuments.h"
#include "mainwindow/KySpellingView.h"
#include "mainwindow/editor_MainForm.h"
#include "mainwindow/editor_MainForm_idlehost.h"
#include "mainwindow/editor_MainForm_menus.h"
#include "results/KyResultsWindow.h"

namespace {

// TipFlags: the long-line tip is still wanted.
constexpr uint32_t TIP_LONG_LINES = 0x400000;
// The results refresh an idle pass asks for when the document's line count moved.
constexpr unsigned kResultsLineRefresh = KyResultsWindow::UPDATE_LINES_TO_MARKS | KyResultsWindow::UPDATE_FORCE | 0x4 |
                                         KyResultsWindow::UPDATE_LINK_MODE3;
static_assert(kResultsLineRefresh == 39);
// Passes between the live-spelling re-checks.
constexpr uint64_t kLiveSpellPasses = 50;

using F = TQVLMWForm;

// A menu-table row without a handler stays disabled; items made elsewhere
// (not in the table) belong to whoever made them and follow the rule.
bool mayEnable(const char *name)
{
    size_t n = 0;
    const KyMenuItemDef *table = F::menuTable(&n);
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return table[i].handler != nullptr || table[i].kind == KyMenuItemDef::Submenu;
    return true;
}

// What Copy and Cut would act on in a focused control that is no document
// view: a text selection, or a selected row (Copy only).
void otherSelection(const QWidget *w, bool &copy, bool &cut)
{
    copy = cut = false;
    if (const auto *line = qobject_cast<const QLineEdit *>(w)) {
        copy = line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
        cut = copy && !line->isReadOnly();
    } else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w)) {
        copy = plain->textCursor().hasSelection();
        cut = copy && !plain->isReadOnly();
    } else if (const auto *rich = qobject_cast<const QTextEdit *>(w)) {
        copy = rich->textCursor().hasSelection();
        cut = copy && !rich->isReadOnly();
    } else if (const auto *items = qobject_cast<const QAbstractItemView *>(w)) {
        copy = items->selectionModel() && items->selectionModel()->hasSelection();
    } else if (const auto *edit = qobject_cast<const QsciScintilla *>(w)) {
        copy = edit->hasSelectedText();
        cut = copy && !edit->isReadOnly();
    }
}

} // namespace

QAction *KyWindowHosts::WindowIdleHost::enablingItem(const char *name)
{
    if (!mayEnable(name)) return nullptr;
    if (QAction *a = w.action(name)) return a;
    auto *menu = w.findChild<QMenu *>(QLatin1String(name));
    return menu ? menu->menuAction() : nullptr;
}

KyIdleHost::Facts KyWindowHosts::WindowIdleHost::facts(KyEditView *view, fileinfoclass *doc)
{
    KyIdleHost::Facts f;
    auto *focused = qobject_cast<KyEditView *>(w.focusWidget());
    f.focusElsewhere = focused == nullptr;
    if (f.focusElsewhere) otherSelection(w.focusWidget(), f.otherCanCopy, f.otherCanCut);
    f.viewIsActive = view == w.m_activeEditView;
    if (view) {
        f.selection = view->hasSelection();
        f.hasText = !KyEdit::isEmpty(view);
        f.writable = view->editDocument() && !view->isReadOnly();
    }
    f.inEditor = focused && (focused == w.LMDEdit1 || focused == w.LMDEdit2);
    f.saveAll = shiftKeyDown() || (prg && !fileinfoclass::areAllFilesSaved(prg->vol.openDocuments));
    f.docHasText = doc && doc->editDocument && !KyEdit::isEmpty(&doc->editDocument->editor());
    KyEditView *spellView = KySpellingView(w);
    f.spell = spellView && spellView->editDocument() && !spellView->isReadOnly() && !KyEdit::isEmpty(spellView);
    if (f.viewIsActive) {
        f.redo = (view && view->isRedoAvailable()) || (doc && doc->redoSnapshot);
        f.undo = (view && view->isUndoAvailable()) || (doc && doc->undoSnapshot);
    } else if (focused && !focused->isReadOnly()) {
        f.redo = focused->isRedoAvailable();
        f.undo = focused->isUndoAvailable();
    }
    f.haveDoc = doc != nullptr;
    if (doc) {
        f.canReload = KyDocuments::canReload(*doc);
        f.canSave = KyDocuments::canSave(*doc);
    }
    f.pasteChecks = w.controllers().edit().pasteChecks();
    return f;
}

void KyWindowHosts::WindowIdleHost::refreshResultsLineCount(fileinfoclass *doc)
{
    if (!doc || !w.ResultsPageControl || w.ResultsPageControl->currentWidget() != w.MessagesSheet) return;
    const int64_t lines = doc->editDocument ? doc->editDocument->lineCount() : 0;
    if (lines == doc->messageListState) return;
    doc->messageListState = lines;
    if (!prg->vol.firstIdle.load()) return;
    w.updateResults(nullptr, kResultsLineRefresh, 0);
    if (w.m_activeEditView && w.m_activeEditView->isVisible()) w.m_activeEditView->setFocus();
}

void KyWindowHosts::WindowIdleHost::showLongLineTip(fileinfoclass *doc)
{
    interfaceclass *i = prg ? prg->iface : nullptr;
    if (!doc || !i || !(i->TipFlags & TIP_LONG_LINES)) return;
    bool now = false;
    uint64_t length = 0, line = 0;
    if (!KyDocuments::hasLongLines(*doc, &now, &length, &line) || !now) return;
    StrStore name;
    KyDocuments::getFileName2(*doc, name, fileinfoclass::NAME2_QUOTED);
    const QString text =
        QStringLiteral("*** IMPORTANT! ***\n\nThe current document (%1) contains line lengths that exceed the maximum "
                       "line length that the syntax highlighter parses.\n\nThis may result in problems with syntax "
                       "highlighting and spell checking with lines that exceed the maximum parse length.\n\nThe "
                       "current setting is %2 characters and this document contains at least one line (line #%3) "
                       "that is %4 characters.\n\nAny text on a line after the limit will appear as black text and "
                       "will not be syntax highlighted.\n\nTo increase or change the maximum line length to parse, "
                       "please see the 'Editor->Other Editor' options page in the Editor Options.\n\nNote: This "
                       "limit exists to increase editor performance.")
            .arg(QString::fromUtf16(name.c_str(), qsizetype(name.length())))
            .arg(uint32_t(i->EditorMaxLineLengthToParse))
            .arg(line)
            .arg(length);
    showTipOnForm(nullptr, text.toStdU16String().c_str(), &i->TipFlags, TIP_LONG_LINES, 0);
}

void KyWindowHosts::WindowIdleHost::recheckLiveSpelling(uint64_t pass)
{
    if (pass % kLiveSpellPasses != 0 || !(w.mwFlags & TQVLMWForm::MW_LIVE_SPELL_RECHECK)) return;
    KyEditView *view = w.m_activeEditView;
    KyEditDocument *d = view ? view->editDocument() : nullptr;
    if (!d || !prg || !prg->iface) return;
    // Back on only once the caret has left the last line.
    if (view->lineFromOffset(view->caretOffset()) + 1 >= d->lineCount()) return;
    w.controllers().spell().setLiveSpelling(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    w.mwFlags &= ~TQVLMWForm::MW_LIVE_SPELL_RECHECK;
}
