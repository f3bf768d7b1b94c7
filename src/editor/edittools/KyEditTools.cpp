// Selection tools on an edit view: read, transform, put back as one undo step.
#include "editor/edittools/KyEditTools.h"

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "app/windowfuncs/KyWindowFunctions.h"
#include "base/strings/StrStore.h"
#include "editor/KyEditorWindow.h"

namespace KyEditTools {
namespace {

// Records the sender for the repeat command. A null sender or one that is a document view is left
// out, so such calls do not replace what was recorded before. The tools call this only once they
// know there is a selection.
void recordIfMenu(KyEditorWindow &window, QObject *sender)
{
    if (sender && !window.isDocumentView(sender)) window.recordRepeatLast(sender);
}

// Joins the number, the word and the rest without adding spaces, so word and rest must bring their
// own leading space. The count is passed to pluralize to choose the form of the word.
QString countedNote(uint64_t n, const char16_t *word, const char16_t *rest)
{
    StrStore s;
    s << n << StrStore::pluralize(word, int64_t(n)) << rest;
    return QString::fromUtf16(s.c_str(), qsizetype(s.length()));
}

// Controls the edit facade does not know count as not writable.
bool readOnly(QObject *control)
{
    if (!qobject_cast<KyEditView *>(control) && !qobject_cast<QPlainTextEdit *>(control)) return true;
    return KyEdit::isReadOnly(control);
}

} // namespace

QString documentEol(const KyEditView *view)
{
    if (!view) return QStringLiteral("\n");
    switch (view->eolMode()) {
    case QsciScintilla::EolWindows: return QStringLiteral("\r\n");
    case QsciScintilla::EolMac: return QStringLiteral("\r");
    default: return QStringLiteral("\n");
    }
}

// The selection start is read before the change because replacing the text moves the selection.
// Afterwards the caret stands behind the new text, and the two positions select exactly what was
// put in. The view must not be null; callers check it.
void replaceSelection(KyEditView *view, const QString &text)
{
    const int64_t start = view->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART);
    view->beginUndoAction();
    view->replaceSelectedText(text);
    view->endUndoAction();
    const int64_t end = view->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    view->SendScintilla(QsciScintilla::SCI_SETSEL, uintptr_t(start), intptr_t(end));
}

void runTextTool(KyEditorWindow &window, KyTextTools::Tool tool, QObject *sender)
{
    KyEditView *view = window.lastEditView();
    if (!view) return;
    // The URL tools go on without a selection: apply then gets an empty text and can still answer
    // with a note. The other tools stop silently.
    const bool urlTool = tool == KyTextTools::Tool::UrlEncode || tool == KyTextTools::Tool::UrlDecode;
    if (!view->hasSelection() && !urlTool) return;
    if (view->hasSelection()) recordIfMenu(window, sender);
    const KyTextTools::Outcome o = KyTextTools::apply(tool, view->selectionText());
    // Replacing and reporting are independent: a tool may give a note and leave the text alone,
    // and then no undo step is made.
    if (o.replace) replaceSelection(view, o.text);
    if (!o.note.isEmpty()) window.setStatusBarText(o.note, o.kind);
}

// Each tool returns new text and a count; the count only shapes the note, while the comparison of
// texts decides whether the view is changed.
void runBreakTool(KyEditorWindow &window, BreakTool tool, QObject *sender)
{
    KyEditView *view = window.lastEditView();
    if (!view || !view->hasSelection()) return;
    recordIfMenu(window, sender);
    const QString selection = view->selectionText();
    const QString eol = documentEol(view);
    KyLineTools::Result r;
    QString note;
    switch (tool) {
    case BreakTool::JoinLines:
        r = KyLineTools::joinLines(selection);
        note = r.count ? countedNote(r.count, u" line break", u" removed (changed to spaces).")
                       : QStringLiteral("No line breaks removed.");
        break;
    case BreakTool::ExtraBlankLines:
    case BreakTool::AllBlankLines:
    case BreakTool::DoubleLineBreaks:
        // Only the double-break tool needs the document's line end, which it writes in place of CR
        // CR LF. The two blank-line tools reuse breaks found in the selection.
        r = tool == BreakTool::ExtraBlankLines ? KyLineTools::removeExtraBlankLines(selection)
            : tool == BreakTool::AllBlankLines ? KyLineTools::removeAllBlankLines(selection)
                                               : KyLineTools::removeDoubleLineBreaks(selection, eol);
        note = r.count ? countedNote(r.count, u" blank line", u" removed.") : QStringLiteral("No blank lines removed.");
        break;
    case BreakTool::DuplicateLines:
        r = KyLineTools::removeDuplicateLines(selection, eol);
        note = countedNote(r.count, u" duplicate line", u" removed.");
        break;
    }
    // Unchanged text is not written back, which spares the user an empty undo step. Duplicate
    // removal is always written back, even with a count of 0; its lines are joined again with the
    // document's line end.
    if (r.text != selection || tool == BreakTool::DuplicateLines) replaceSelection(view, r.text);
    window.setStatusBarText(note, KIND_NOTE);
}

// Collects what the line rewriting needs from the window, the settings and the document, then lets
// linesCommand do the work. Unlike the break tools it writes the result back without comparing,
// and it records nothing for the repeat command.
void invokeEditorLinesCommand(KyEditorWindow &window, KyEditView *view, const QString &text, unsigned flags)
{
    if (!view) view = window.lastEditView();
    if (!view || !view->hasSelection()) return;
    KyLineTools::LinesArgs args;
    args.tag = text;
    args.flags = flags;
    // Only the line-end command writes a tag whose form depends on XHTML, so the window is asked
    // only for that one.
    args.xhtml = (flags & KyLineTools::LINES_LINE_END) && window.isXHTMLView(view);
    args.tabWidth = prg && prg->config ? prg->config->TabWidth : 4;
    args.eol = documentEol(view);
    const KyLineTools::LinesResult r = KyLineTools::linesCommand(view->selectionText(), args);
    replaceSelection(view, r.text);
    // The total includes empty lines, which are never counted as changed: five selected lines of
    // which two are empty give at most 3 out of 5.
    StrStore note;
    note << r.count << u" out of " << r.lines << StrStore::pluralize(u" line", int64_t(r.lines))
         << ((flags & (KyLineTools::LINES_UNINDENT | KyLineTools::LINES_PREFIX | KyLineTools::LINES_LINE_END))
                 ? u" affected."
                 : u" enclosed.");
    window.setStatusBarText(QString::fromUtf16(note.c_str(), qsizetype(note.length())), KIND_NOTE);
}

// control is a reference, so the caller's pointer is changed to the last used view when that view
// takes over, and it stays changed even when the result is false. It becomes null when there is no
// such view.
bool checkEditNotReadOnly2(KyEditorWindow &window, QObject *&control, unsigned flags)
{
    // Two passes are enough: the first may swap a read-only control for the last used view, and
    // the second then stops because control is that view. Whether the view itself can be written
    // is decided after the loop.
    for (int guard = 0; guard < 2; ++guard) {
        if (!control) return false;
        if (!readOnly(control) || control == window.lastEditView()) break;
        KyEditView *last = window.lastEditView();
        control = last;
        if (!last) return false;
        // The focus moves only when the target was swapped, so that the user sees where the edit
        // will go.
        if (!(flags & CHECK_NO_FOCUS)) KySetFocus(last);
    }
    if (readOnly(control)) {
        window.setStatusBarText(QStringLiteral("Cannot do this with a read-only document or view."), KIND_ERROR_BEEP);
        return false;
    }
    return true;
}

} // namespace KyEditTools
