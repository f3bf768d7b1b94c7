// Bookmarks, folding, duplicate line and Go To Line on an edit view.
#include "editor/edittools/KyEditCommands.h"

#include <QPoint>
#include <QVariant>

#include <algorithm>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "editor/KyEditorWindow.h"
#include "editor/edittools/KyEditTools.h"

namespace KyEditCommands {
namespace {

using Sci = QsciScintillaBase;

// The bookmark's marker handle and column live on the document as a property.
QByteArray propertyName(int n) { return "kyBookmark" + QByteArray::number(n); }

// Marker definitions belong to a view, while the markers themselves belong to the document. Each
// view therefore needs these ten definitions before it can draw the digits; toggleBookmark repeats
// them on every call, which changes nothing for a view that already has them.
void defineMarkers(KyEditView *view)
{
    for (int n = 0; n < kBookmarkCount; ++n)
        view->SendScintilla(Sci::SCI_MARKERDEFINE, uintptr_t(kFirstBookmarkMarker + n),
                            intptr_t(Sci::SC_MARK_CHARACTER + '0' + n));
}

bool validDigit(int n) { return n >= 0 && n < kBookmarkCount; }

// (handle, column) or (-1, 0).
QPoint stored(KyEditDocument *doc, int n)
{
    // The property holds a QPoint used as a pair: x is the Scintilla marker handle and y the
    // UTF-16 column. A property that was never set gives x = -1, which callers test as "no
    // bookmark".
    const QVariant v = doc->property(propertyName(n).constData());
    return v.isValid() ? v.toPoint() : QPoint(-1, 0);
}

bool isHeader(KyEditView *view, int64_t line)
{
    return view->SendScintilla(Sci::SCI_GETFOLDLEVEL, uintptr_t(line)) & Sci::SC_FOLDLEVELHEADERFLAG;
}

// The mask strips the header and blank-line flags that share the value with the level, so that two
// levels can be compared as plain numbers.
int levelOf(KyEditView *view, int64_t line)
{
    return int(view->SendScintilla(Sci::SCI_GETFOLDLEVEL, uintptr_t(line)) & Sci::SC_FOLDLEVELNUMBERMASK);
}

} // namespace

// Works the offset out afresh on each call instead of storing it: the marker handle follows its
// line while text is edited, and only the column is fixed. The result is -1 for a null document, a
// digit outside 0 to 9, a bookmark never set, or a handle Scintilla no longer finds.
int64_t bookmarkOffset(KyEditDocument *doc, int n)
{
    if (!doc || !validDigit(n)) return -1;
    const QPoint h = stored(doc, n);
    if (h.x() < 0) return -1;
    KyEditView &ed = doc->editor();
    const int64_t line = ed.SendScintilla(Sci::SCI_MARKERLINEFROMHANDLE, uintptr_t(h.x()));
    if (line < 0) return -1;
    const int64_t start = ed.lineStartOffset(line);
    // The line may have become shorter since the bookmark was set. With column 20 on a line that
    // now has 12 characters, the result is the line's end, not a place in a following line.
    return std::min(start + h.y(), ed.lineEndOffset(line));
}

bool hasBookmark(KyEditDocument *doc, int n) { return bookmarkOffset(doc, n) >= 0; }

// Always ends with bookmark n at the caret, even when the old one was on the same line; it never
// just removes. gotoBookmark and hasBookmark later read the property written here.
void toggleBookmark(KyEditorWindow &window, KyEditView *view, int n)
{
    if (!view || !view->editDocument() || !validDigit(n)) return;
    KyEditDocument *doc = view->editDocument();
    // Every view on the document shares its markers, so each one must know how to draw the digit,
    // not only the view that has the caret.
    for (KyEditView *v : doc->views())
        defineMarkers(v);
    defineMarkers(view);
    const QPoint old = stored(doc, n);
    // The stored handle can outlive its marker. Asking for its line first keeps the status text
    // for cases where a marker is really deleted.
    if (old.x() >= 0 && view->SendScintilla(Sci::SCI_MARKERLINEFROMHANDLE, uintptr_t(old.x())) >= 0) {
        view->SendScintilla(Sci::SCI_MARKERDELETEHANDLE, uintptr_t(old.x()));
        window.setStatusBarText(QStringLiteral("Deleted old bookmark."), KyEditTools::KIND_PLAIN);
    }
    const int64_t caret = view->caretOffset();
    const int64_t line = view->lineFromOffset(caret);
    const int64_t handle = view->SendScintilla(Sci::SCI_MARKERADD, uintptr_t(line), intptr_t(kFirstBookmarkMarker + n));
    // Handle and column are saved together, replacing the old pair. The column is relative to the
    // line start, so edits in earlier lines do not make it wrong.
    doc->setProperty(propertyName(n).constData(), QPoint(int(handle), int(caret - view->lineStartOffset(line))));
}

bool gotoBookmark(KyEditView *view, int n)
{
    if (!view) return false;
    const int64_t at = bookmarkOffset(view->editDocument(), n);
    if (at < 0) return false;
    KyEdit::setCursorOffset(view, at, 0);
    view->SendScintilla(Sci::SCI_SCROLLCARET);
    return true;
}

// Folds line by line over a range, except when the whole text is wanted at all levels, which
// Scintilla does in one call. The header at parentLine keeps its own state; only headers below it
// are changed.
void foldIn(KyEditView *view, int64_t parentLine, FoldScope scope, bool fold)
{
    if (!view) return;
    const int action = fold ? Sci::SC_FOLDACTION_CONTRACT : Sci::SC_FOLDACTION_EXPAND;
    const int64_t lines = view->SendScintilla(Sci::SCI_GETLINECOUNT);
    // Make sure the lexer has set the levels of the whole text.
    view->SendScintilla(Sci::SCI_COLOURISE, 0, intptr_t(-1));
    if (parentLine < 0 && scope == FoldScope::AllFolds) {
        view->SendScintilla(Sci::SCI_FOLDALL, uintptr_t(action));
        return;
    }
    // For the whole text, the outermost folds are the headers at SC_FOLDLEVELBASE.
    int64_t first = 0, last = lines - 1;
    int topLevel = Sci::SC_FOLDLEVELBASE;
    if (parentLine >= 0) {
        first = parentLine + 1;
        // A level of -1 makes Scintilla use the parent's own level. A parent without children
        // gives its own line back, so last is below first and the loop does not run.
        last = view->SendScintilla(Sci::SCI_GETLASTCHILD, uintptr_t(parentLine), intptr_t(-1));
        topLevel = levelOf(view, parentLine) + 1;
    }
    for (int64_t line = first; line <= last; ++line) {
        if (!isHeader(view, line)) continue;
        if (scope == FoldScope::TopFolds && levelOf(view, line) != topLevel) continue;
        view->SendScintilla(Sci::SCI_FOLDLINE, uintptr_t(line), intptr_t(action));
    }
}

// The levels are brought up to date first, since the parent is found from them. With the caret on
// a header line, the result is the fold around that header, not the header itself.
int64_t caretFoldParent(KyEditView *view)
{
    if (!view) return -1;
    view->SendScintilla(Sci::SCI_COLOURISE, 0, intptr_t(-1));
    const int64_t line = view->lineFromOffset(view->caretOffset());
    return view->SendScintilla(Sci::SCI_GETFOLDPARENT, uintptr_t(line));
}

void duplicateLine(KyEditView *view)
{
    if (!view || !view->editDocument()) return;
    const int64_t line = view->lineFromOffset(view->caretOffset());
    const QString text = view->editDocument()->lineText(line) + KyEditTools::documentEol(view);
    const QByteArray utf8 = text.toUtf8();
    // Scintilla positions are UTF-8 byte positions, unlike the UTF-16 offsets of the view's own
    // methods, so both the position and the inserted text are in Scintilla's units here.
    const int64_t at = view->SendScintilla(Sci::SCI_POSITIONFROMLINE, uintptr_t(line));
    view->beginUndoAction();
    view->SendScintilla(Sci::SCI_INSERTTEXT, uintptr_t(at), utf8.constData());
    view->endUndoAction();
}

void clearHighlights(KyEditView *view)
{
    if (!view) return;
    view->SendScintilla(Sci::SCI_SETINDICATORCURRENT, KyEditView::kHighlightIndicator);
    view->SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0, view->SendScintilla(Sci::SCI_GETLENGTH));
}

// The two fields are checked separately, so both flags can be set at once. A valid character field
// still gives a target when the line field is empty or invalid: it is then counted on the caret's
// line.
GoToLineResult resolveGoToLine(KyEditView *view, const QString &lineField, const QString &charField)
{
    GoToLineResult r;
    if (!view || !view->editDocument()) return r;
    const int64_t lines = view->editDocument()->lineCount();
    int64_t line = -1;
    if (!lineField.isEmpty()) {
        bool ok = false;
        const qlonglong l = lineField.toLongLong(&ok);
        if (!ok || l < 1 || l > lines)
            r.lineInvalid = true;
        else
            line = l - 1;
    }
    // Line alone goes to the line's start; a valid character field below overwrites this.
    if (line >= 0) r.target = view->lineStartOffset(line);
    if (!charField.isEmpty()) {
        bool ok = false;
        const qlonglong c = charField.toLongLong(&ok);
        if (!ok || c <= 0) {
            r.charInvalid = true;
        } else {
            const int64_t targetLine = line >= 0 ? line : view->lineFromOffset(view->caretOffset());
            const int64_t start = view->lineStartOffset(targetLine);
            const int64_t length = view->lineEndOffset(targetLine) - start;
            // Characters count from 1. On a line of 5 characters, 1 gives the start, 5 the place
            // before the last character, and 99 is cut to 6, which gives start + 5, just after the
            // last one.
            r.target = start + std::min<int64_t>(c, length + 1) - 1;
        }
    }
    return r;
}

} // namespace KyEditCommands
