// The idle pass's per-pass work after the command queue: the enabled state of
// the file, edit, search, validation and spelling commands, the results line
// count, the long-line tip, and the live-spelling re-check.  A pass must not
// grow with the document: emptiness is found by scanning to the first
// non-blank character, line counts are Scintilla's stored ones, the long-line
// answer is cached by the document until its text changes, and the clipboard
// is asked about only after it changed and only when the answer matters.
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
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
#include "mainwindow/editor_MainForm.h"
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

// What enables a command, by the idle pass's table.
enum Rule : uint8_t {
    SAVE_ALL,   // some document unsaved, or Shift down
    PASTE,      // (clipboard text and writable) or focus elsewhere or fewer than three pastes
    CUT,        // focus elsewhere or (selection and writable)
    COPY,       // focus elsewhere or selection
    POPUP_CUT,  // selection and writable
    SELECTION,  // selection
    WRITABLE,   // the view's document is writable
    IN_EDITOR,  // the focus is in a document view
    HAS_TEXT,   // the view holds non-blank text
    SELECT_ALL, // focus elsewhere or text
    EXTERNAL,   // text; only when the view is the active one
    REPLACE,    // writable and text
    VALIDATE,   // the current document holds non-blank text
    SPELL,      // the spelling view is writable and holds text
    REDO,       // redo state (see undoState)
    UNDO,       //
    RELOAD,     // the current document can reload (only with one)
    SAVE,       // the current document can save (only with one)
};

struct Row {
    const char *name;
    Rule rule;
};

constexpr Row kRows[] = {
    {"FileSaveAll", SAVE_ALL},
    {"FileSaveAllBtn", SAVE_ALL},
    {"EditPaste", PASTE},
    {"EditPasteBtn", PASTE},
    {"EditCut", CUT},
    {"EditCutBtn", CUT},
    {"EditCopy", COPY},
    {"EditCopyBtn", COPY},
    {"EditorPopupCut", POPUP_CUT},
    {"EditorPopupCopy", SELECTION},
    {"EditorPopupSelection", SELECTION},
    {"UnindentBtn", WRITABLE},
    {"IndentBtn", WRITABLE},
    {"TagsMenu", WRITABLE},
    {"HiddenUnindent2Item", IN_EDITOR},
    {"FilePrintBtn", HAS_TEXT},
    {"FilePrint", HAS_TEXT},
    {"EditSelectAll", SELECT_ALL},
    {"ViewExternalBtn", EXTERNAL},
    {"ViewExternalViewer", EXTERNAL},
    {"SearchFindAgain", HAS_TEXT},
    {"SearchFind", HAS_TEXT},
    {"SearchFindBtn", HAS_TEXT},
    {"SearchFindMatchingTag", HAS_TEXT},
    {"ResultsPopupValidateHTML", HAS_TEXT},
    {"SearchReplace", REPLACE},
    {"SearchReplaceBtn", REPLACE},
    {"ValidateBtn", VALIDATE},
    {"ValidateBigBtn", VALIDATE},
    {"TidyBtn", VALIDATE},
    {"SpellCheckBtnItem", SPELL},
    {"SpellCheckSmallBtn", SPELL},
    {"EditRedo", REDO},
    {"EditRedoBtn", REDO},
    {"EditUndo", UNDO},
    {"EditUndoBtn", UNDO},
    {"FileReload", RELOAD},
    {"EditorPopupReload", RELOAD},
    {"FileSave", SAVE},
    {"FileSaveBtn", SAVE},
};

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

// The facts of one pass that the rules read.
struct Facts {
    bool focusElsewhere = true;
    bool selection = false, hasText = false, writable = false, inEditor = false;
    bool viewIsActive = false;
    bool saveAll = false, docHasText = false, spell = false;
    bool redo = false, undo = false;
    bool haveDoc = false, canReload = false, canSave = false;
    int pasteChecks = 0;
    bool clipboardText = false; // looked up only when PASTE needs it
    // Focus elsewhere: the focused control holds something to copy, or to cut.
    bool otherCanCopy = false, otherCanCut = false;
};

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

QAction *TQVLMWForm::idleItem(size_t row)
{
    constexpr size_t kCount = sizeof(kRows) / sizeof(kRows[0]);
    if (m_idleItems.empty()) {
        m_idleItems.resize(kCount, nullptr);
        for (size_t i = 0; i < kCount; ++i) {
            if (!mayEnable(kRows[i].name)) continue;
            QAction *a = action(kRows[i].name);
            if (!a)
                if (auto *menu = findChild<QMenu *>(QLatin1String(kRows[i].name))) a = menu->menuAction();
            m_idleItems[i] = a;
        }
    }
    return row < m_idleItems.size() ? m_idleItems[row] : nullptr;
}

bool TQVLMWForm::clipboardHoldsText()
{
    // Asking the clipboard is a round trip to its owner: once per change.
    if (m_clipboardTextKnown < 0) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!m_clipboardWatchConnected) {
            connect(clipboard, &QClipboard::dataChanged, this, [this] { m_clipboardTextKnown = -1; });
            m_clipboardWatchConnected = true;
        }
        const QMimeData *data = clipboard->mimeData();
        m_clipboardTextKnown = data && data->hasText() ? 1 : 0;
    }
    return m_clipboardTextKnown == 1;
}

void TQVLMWForm::updateCommandStates(KyEditView *view, fileinfoclass *doc)
{
    Facts f;
    auto *focused = qobject_cast<KyEditView *>(focusWidget());
    f.focusElsewhere = focused == nullptr;
    if (f.focusElsewhere) otherSelection(focusWidget(), f.otherCanCopy, f.otherCanCut);
    f.viewIsActive = view == m_activeEditView;
    if (view) {
        f.selection = view->hasSelection();
        f.hasText = !KyEdit::isEmpty(view);
        f.writable = view->editDocument() && !view->isReadOnly();
    }
    f.inEditor = focused && (focused == LMDEdit1 || focused == LMDEdit2);
    f.saveAll = shiftKeyDown() || (prg && !fileinfoclass::areAllFilesSaved(prg->vol.openDocuments));
    f.docHasText = doc && doc->editDocument && !KyEdit::isEmpty(&doc->editDocument->editor());
    // The spelling view: the focused document view unless it is read-only.
    KyEditView *spellView = focused && !focused->isReadOnly() ? focused : m_activeEditView;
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
        f.canReload = doc->canReload();
        f.canSave = doc->canSave();
    }
    f.pasteChecks = pasteChecks;

    auto enabled = [&](Rule r, bool &skip) {
        skip = false;
        switch (r) {
        case SAVE_ALL: return f.saveAll;
        case PASTE:
            if (f.focusElsewhere || f.pasteChecks < 3) return true;
            return f.writable && clipboardHoldsText();
        case CUT: return f.focusElsewhere ? f.otherCanCut : f.selection && f.writable;
        case COPY: return f.focusElsewhere ? f.otherCanCopy : f.selection;
        case POPUP_CUT: return f.selection && f.writable;
        case SELECTION: return f.selection;
        case WRITABLE: return f.writable;
        case IN_EDITOR: return f.inEditor;
        case HAS_TEXT: return f.hasText;
        case SELECT_ALL: return f.focusElsewhere || f.hasText;
        case EXTERNAL: skip = !f.viewIsActive; return f.hasText;
        case REPLACE: return f.writable && f.hasText;
        case VALIDATE: return f.docHasText;
        case SPELL: return f.spell;
        case REDO: return f.redo;
        case UNDO: return f.undo;
        case RELOAD: skip = !f.haveDoc; return f.canReload;
        case SAVE: skip = !f.haveDoc; return f.canSave;
        }
        return false;
    };
    for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
        QAction *a = idleItem(i);
        if (!a) continue;
        bool skip = false;
        const bool on = enabled(kRows[i].rule, skip);
        if (!skip && a->isEnabled() != on) a->setEnabled(on);
    }
    updateLinkCheckButtons();
    if (validateCurrentItem && validateCurrentItem->isEnabled() != f.docHasText)
        validateCurrentItem->setEnabled(f.docHasText);
}

void TQVLMWForm::refreshResultsLineCount(fileinfoclass *doc)
{
    if (!doc || !ResultsPageControl || ResultsPageControl->currentWidget() != MessagesSheet) return;
    const int64_t lines = doc->editDocument ? doc->editDocument->lineCount() : 0;
    if (lines == doc->messageListState) return;
    doc->messageListState = lines;
    if (!prg->vol.firstIdle.load()) return;
    updateResults(nullptr, kResultsLineRefresh, 0);
    if (m_activeEditView && m_activeEditView->isVisible()) m_activeEditView->setFocus();
}

void TQVLMWForm::showLongLineTip(fileinfoclass *doc)
{
    interfaceclass *i = prg ? prg->iface : nullptr;
    if (!doc || !i || !(i->TipFlags & TIP_LONG_LINES)) return;
    bool now = false;
    uint64_t length = 0, line = 0;
    if (!doc->hasLongLines(&now, &length, &line) || !now) return;
    StrStore name;
    doc->getFileName2(name, fileinfoclass::NAME2_QUOTED);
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

void TQVLMWForm::recheckLiveSpelling(uint64_t pass)
{
    if (pass % kLiveSpellPasses != 0 || !(mwFlags & MW_LIVE_SPELL_RECHECK)) return;
    KyEditView *view = m_activeEditView;
    KyEditDocument *d = view ? view->editDocument() : nullptr;
    if (!d || !prg || !prg->iface) return;
    // Back on only once the caret has left the last line.
    if (view->lineFromOffset(view->caretOffset()) + 1 >= d->lineCount()) return;
    setLiveSpelling(prg->iface->Flags3 & interfaceclass::Flags3Bits::LIVE_SPELLING);
    mwFlags &= ~MW_LIVE_SPELL_RECHECK;
}
