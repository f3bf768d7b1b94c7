// Caret, scrolling, highlights and typed insertion on edit views and memos.
// Errors from the editor inside the caret, scroll and highlight operations
// become their neutral results; an offset inside a line break always moves
// to the next line's start, whatever the break is.
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextBlock>

#include <exception>

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "app/editor_classdefs.h"
#include "app/interfaceclass.h"
#include "app/prgconfigclass.h"
#include "platform/KyCrt.h"

namespace {

using Sci = QsciScintillaBase;

constexpr uint32_t kFlashSecondColor = 0xFFFFFF;

// The view's document with any waiting lines flushed; null without one.
KyEditDocument *shownDocument(KyEditView *view)
{
    if (!view || !view->editDocument()) return nullptr;
    view->editDocument()->editor(); // flushes
    return view->editDocument();
}

// Qt remembers setFocus on a hidden widget and gives it the focus once it is shown, so a control
// that can't take the focus now is not asked at all.
void focusControl(QWidget *control)
{
    if (control && control->isVisible() && control->isEnabled()) control->setFocus(Qt::OtherFocusReason);
}

// The offset moved out of a line break to the next line's start.
int64_t normalizedOffset(const KyEditView &e, int64_t offset)
{
    // An offset at the line's end, before its break, stays put; only one beyond it moves. In
    // "ab\r\ncd" offset 2 stays 2, while 3, between CR and LF, becomes 4.
    const int64_t line = e.lineFromOffset(offset);
    if (offset > e.lineEndOffset(line)) return e.lineStartOffset(line + 1);
    return offset;
}

// Call only after lineFlashWanted() has said yes: the list behind prg->vol.flashLines is
// dereferenced here unchecked. The repaint() at the end draws the flash at once instead of waiting
// for the event loop.
void flashLine(KyEditView *view, int64_t offset, uint32_t color)
{
    auto *entry = new FlashLineClass(nullptr, view, view->editDocument(), color, kFlashSecondColor, offset, false,
                                     true);
    FlashLineClass::add(*prg->vol.flashLines, entry);
    view->viewport()->update();
    view->viewport()->repaint();
}

// Besides the user's flag this checks the pointers that flashLine and its caller go on to use, so
// the tests must stay ahead of the flag and of any flash.
bool lineFlashWanted()
{
    return prg && prg->iface && prg->config && prg->vol.flashLines &&
           (prg->iface->Flags4 & interfaceclass::Flags4Bits::FLASH_FOCUS_LINE) != 0;
}

} // namespace

namespace KyEdit {

// ---------------------------------------------------------------------------
// views: lines and caret

static void caretToLastLine(KyEditView *view)
{
    // Scintilla counts at least one line, even in an empty document, so lines - 1 never drops
    // below 0. SCI_GOTOLINE also scrolls the caret into view and drops the selection.
    const long lines = view->SendScintilla(Sci::SCI_GETLINECOUNT);
    view->SendScintilla(Sci::SCI_GOTOLINE, (unsigned long)(lines - 1));
}

void addLine(KyEditView *view, const char16_t *text, unsigned options)
{
    if (!view || !text || !view->editDocument()) return;
    addLine(view->editDocument(), text, options);
    if (options & ADDLINE_CARET_TO_LAST_LINE) caretToLastLine(view);
}

void addLine(KyEditView *view, const KyStuff::StringBase *text, unsigned options)
{
    if (!view || !view->editDocument()) return;
    addLine(view->editDocument(), text, options);
    if (options & ADDLINE_CARET_TO_LAST_LINE) caretToLastLine(view);
}

void addLine(KyEditView *view, const QString &text, unsigned options)
{
    if (!view || !view->editDocument()) return;
    addLine(view->editDocument(), text, options);
    if (options & ADDLINE_CARET_TO_LAST_LINE) caretToLastLine(view);
}

void scrollToEnd(KyEditView *view)
{
    // The check also flushes the waiting lines, without which the last line found below would be
    // the last one already in Scintilla.
    if (!shownDocument(view)) return;
    caretToLastLine(view);
}

QPoint getCursorTPoint(KyEditView *view)
{
    if (!shownDocument(view)) return QPoint(0, 0);
    int64_t line = 0;
    // x is the column within the line and y the line, both from 0. The line is kept outside the
    // try so that a failure while working out the column still reports the line, with column 0.
    try {
        const int64_t caret = view->caretOffset();
        line = view->lineFromOffset(caret);
        return QPoint(int(caret - view->lineStartOffset(line)), int(line));
    } catch (const std::exception &) {
        return QPoint(0, int(line));
    }
}

int64_t getCursorLineNumber(KyEditView *view)
{
    if (!shownDocument(view)) return 0;
    try {
        return view->SendScintilla(Sci::SCI_LINEFROMPOSITION,
                                   (unsigned long)view->SendScintilla(Sci::SCI_GETCURRENTPOS));
    } catch (const std::exception &) {
        return 0;
    }
}

// Unlike getCursorLineNumber, this gives -1 without a document, so that setCursor can tell "no
// line" from the first line, and it lets errors through.
int64_t getPLine(KyEditView *view)
{
    if (!shownDocument(view)) return -1;
    return view->SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)view->SendScintilla(Sci::SCI_GETCURRENTPOS));
}

// The out value is written before any check, so a refused offset comes back unchanged. One inside
// a break also gives false, but out then holds the usable offset: for 3 in "ab\r\ncd" it is 4.
bool isCursorOffsetGood(KyEditDocument *doc, int64_t offset, int64_t *out)
{
    if (out) *out = offset;
    if (!doc || offset < 0) return false;
    KyEditView &e = doc->editor();
    if (offset > e.characterCount()) return false;
    const int64_t good = normalizedOffset(e, offset);
    if (out) *out = good;
    return good == offset;
}

bool setCursorOffset(KyEditView *view, int64_t offset, unsigned flags)
{
    if (!shownDocument(view) || offset < 0 || offset > view->characterCount()) return false;
    try {
        offset = normalizedOffset(*view, offset);
        // Offsets count UTF-16 units and Scintilla's positions count UTF-8 bytes, so the two part
        // after the first non-ASCII character: past a leading "é" the offset is 1 and the position
        // 2.
        const int64_t pos = view->positionFromOffset(offset);
        // Unfolds the caret's line when it is folded away.  Scintilla wraps
        // every pending line first, so a line already shown is left alone.
        const long line = view->SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)pos);
        if (!view->SendScintilla(Sci::SCI_GETLINEVISIBLE, (unsigned long)line))
            view->SendScintilla(Sci::SCI_ENSUREVISIBLE, (unsigned long)line);
        // Scintilla's caret is one end of the selection: moving it drops the
        // selection, so OFFSET_CLEAR_SELECTION changes nothing here.
        view->SendScintilla(Sci::SCI_SETEMPTYSELECTION, (unsigned long)pos);
    } catch (const std::exception &) {
        return false;
    }
    // The caret has already moved by now, so the flash stands outside the first try: its failure
    // is swallowed and the result stays true.
    if ((flags & OFFSET_FLASH) && lineFlashWanted()) {
        try {
            flashLine(view, offset, prg->config->EditorFocusLineBgColor);
        } catch (const std::exception &) {}
    }
    return true;
}

void setCursor(KyEditView *view, int64_t line, int64_t column, unsigned flags)
{
    if (!shownDocument(view)) return;
    if (line < 0) line = getPLine(view);
    if (line < 0 || line >= view->editDocument()->lineCount()) return;
    int64_t offset = view->lineStartOffset(line);
    // A negative column leaves the caret at the line's start, and one too large stops at its end:
    // with a line from offset 10 to 14, column 9 gives 10 + min(9, 4) = 14.
    if (column >= 0) offset += std::min(column, view->lineEndOffset(line) - offset);
    // setCursorOffset tests this bit as OFFSET_FLASH, so flashing from here relies on both flags
    // sharing it.
    setCursorOffset(view, offset, flags & CURSOR_FLASH);
    // SCI_SETEMPTYSELECTION moves the caret without scrolling, so bringing it into view is a step
    // of its own.
    if (!(flags & CURSOR_NO_SCROLL)) view->SendScintilla(Sci::SCI_SCROLLCARET);
    if (!(flags & CURSOR_NO_FOCUS)) focusControl(view);
}

bool setCursorTPoint(KyEditView *view, QPoint point, unsigned flags)
{
    if (!view) return false;
    try {
        setCursor(view, point.y(), point.x(), flags);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

bool setTopLinePhysical(KyEditView *view, int64_t line)
{
    if (!view || line < 0) return false;
    view->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE,
                        (unsigned long)view->SendScintilla(Sci::SCI_VISIBLEFROMDOCLINE, (unsigned long)line));
    return true;
}

bool setTopLineScroll(KyEditView *view, int64_t line)
{
    if (!view || line < 0) return false;
    view->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, (unsigned long)line);
    return true;
}

// The screen line and column of one offset: a wrapped line's sub-lines are
// found from where Scintilla lays the offset out.
static bool scrollPos(KyEditView *view, int64_t offset, QPoint &out)
{
    if (offset < 0 || offset > view->characterCount()) return false;
    const long pos = long(view->positionFromOffset(offset));
    const long line = view->SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)pos);
    const long lineStart = view->SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
    const long firstScreenLine = view->SendScintilla(Sci::SCI_VISIBLEFROMDOCLINE, (unsigned long)line);
    // A line on a single row needs no layout questions: its column is simply the distance from the
    // line's start.
    if (view->SendScintilla(Sci::SCI_WRAPCOUNT, (unsigned long)line) <= 1) {
        out = QPoint(int(offset - view->lineStartOffset(line)), int(firstScreenLine));
        return true;
    }
    const long height = std::max(1L, view->SendScintilla(Sci::SCI_TEXTHEIGHT, (unsigned long)line));
    const long y0 = view->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, lineStart);
    const long y = view->SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0UL, pos);
    const long x0 = view->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, lineStart);
    // The row within the wrapped line comes from the vertical distance to the line's start: 32
    // pixels at a height of 16 give sub 2. The height is held to at least 1 above to keep this
    // division valid.
    const long sub = (y - y0) / height;
    // Asking at the left edge and half a row down lands inside the row rather than on its border.
    // An answer outside the line's start and pos is dropped, and the column then counts from the
    // line's start.
    long subStart = view->SendScintilla(Sci::SCI_POSITIONFROMPOINT, (unsigned long)x0, y0 + sub * height + height / 2);
    if (subStart < lineStart || subStart > pos) subStart = lineStart;
    out = QPoint(int(offset - view->offsetFromPosition(subStart)), int(firstScreenLine + sub));
    return true;
}

QPoint getOffsetToScrollPos(KyEditView *view, int64_t offset)
{
    QPoint p(0, 0);
    if (!shownDocument(view)) return p;
    // The second try answers an offset one past the end as the end itself; anything further out
    // gives (0, 0).
    if (scrollPos(view, offset, p) || scrollPos(view, offset - 1, p)) return p;
    return QPoint(0, 0);
}

bool addHighlight(KyEditView *view, int64_t offset, int64_t length, unsigned)
{
    if (!shownDocument(view) || offset < 0 || offset > view->characterCount()) return false;
    try {
        offset = normalizedOffset(*view, offset);
        const int64_t count = view->characterCount();
        const int64_t pos = view->positionFromOffset(offset);
        // A negative length counts as 0 and the end stops at the text's end: offset 8 with length
        // 10 in 12 characters ends at 12. An empty range still moves the caret and returns true,
        // but fills nothing.
        const int64_t end = view->positionFromOffset(
            std::clamp<int64_t>(offset + std::max<int64_t>(length, 0), offset, count));
        view->SendScintilla(Sci::SCI_SETEMPTYSELECTION, (unsigned long)pos);
        view->SendScintilla(Sci::SCI_SETINDICATORCURRENT, KyEditView::kHighlightIndicator);
        if (end > pos) view->SendScintilla(Sci::SCI_INDICATORFILLRANGE, (unsigned long)pos, long(end - pos));
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// typed insertion: 8, 9 and 13 run the editor's own commands

void insertText_Basic(KyEditView *view, const char16_t *text, unsigned options)
{
    if (!shownDocument(view) || !text) return;
    if (options & INSERT_BLANK_BEFORE) {
        const int64_t caret = view->caretOffset();
        const int64_t line = view->lineFromOffset(caret);
        const int64_t lineStart = view->lineStartOffset(line);
        // At a line's start no blank is needed, and there is no earlier character on the line to
        // look at.
        if (caret > lineStart) {
            const long pos = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
            const long before = view->SendScintilla(Sci::SCI_POSITIONBEFORE, (unsigned long)pos);
            const QString prev = view->textBetween(before, pos);
            // A caret between CR and LF has whitespace before it, yet still gets the blank, which
            // is why this is tested apart from prev.
            const bool pastText = caret > view->lineEndOffset(line);
            if (pastText || prev.isEmpty() || !kycrt::iswspace(prev.at(prev.size() - 1).unicode()))
                view->insertAtCaret(u" ", 1);
        }
    }
    const char16_t *piece = text;
    // Plain runs go in whole between the control characters: "ab\tcd\r\n" inserts "ab", runs the
    // tab, inserts "cd", runs one new line and ends on an empty piece. The terminator is handled
    // like a control character so that the last run goes in before the loop ends.
    for (const char16_t *p = text;; ++p) {
        const char16_t c = *p;
        if (c != 0 && c != 8 && c != 9 && c != 13) continue;
        view->insertAtCaret(piece, size_t(p - piece));
        if (c == 0) break;
        if (c == 8)
            view->SendScintilla(Sci::SCI_DELETEBACK);
        else if (c == 9)
            view->SendScintilla(Sci::SCI_TAB);
        else {
            view->SendScintilla(Sci::SCI_NEWLINE);
            // An LF after the CR belongs to the same break and is skipped; a lone LF stays in its
            // piece as ordinary text. Reading p[1] is within the string, since c is not the
            // terminator.
            if (p[1] == 10) ++p;
        }
        piece = p + 1;
    }
}

// ---------------------------------------------------------------------------
// memos

QPoint getCursorTPoint(KyMemo *memo)
{
    if (!memo) return QPoint(0, 0);
    const QTextCursor c = memo->textCursor();
    return QPoint(c.positionInBlock(), c.blockNumber());
}

static bool setMemoCaret(KyMemo *memo, int64_t row, int64_t column, bool keepAnchor)
{
    if (row < 0 || row >= memo->rowCount()) return false;
    QTextCursor c = memo->textCursor();
    // Only the lower bound of the column is set here; rowPosition gets the column otherwise as
    // given.
    const int64_t pos = memo->rowPosition(row, std::max<int64_t>(column, 0));
    c.setPosition(int(pos), keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    // textCursor() hands out a copy, so the move takes effect only when it is set back.
    memo->setTextCursor(c);
    return true;
}

void setCursor(KyMemo *memo, int64_t row, int64_t column, unsigned flags)
{
    if (!memo) return;
    // The result is ignored: a row out of range leaves the caret where it is, and the memo may
    // still take the focus.
    setMemoCaret(memo, row, column, false);
    if (!(flags & CURSOR_NO_FOCUS)) focusControl(memo);
}

bool setCursorOffset(KyMemo *memo, int64_t row, int64_t column, unsigned flags)
{
    if (!memo) return false;
    // Keeping the anchor stretches an existing selection to the new caret. Without a selection the
    // anchor moves along, so that none is started.
    const bool keep = !(flags & OFFSET_CLEAR_SELECTION) && memo->textCursor().hasSelection();
    return setMemoCaret(memo, row, column, keep);
}

QString getDefaultFontName_Memo()
{
    // The order is the preference: the first name installed wins, whatever its case.
    static const char *const names[] = {"Consolas", "Noto Sans Mono", "Ubuntu Mono", "Noto Mono"};
    const QStringList families = QFontDatabase::families();
    for (const char *n : names)
        if (families.contains(QLatin1String(n), Qt::CaseInsensitive)) return QLatin1String(n);
    // No fixed-width font of ours is installed: the system's own stands in.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

void initialize(QPlainTextEdit *memo)
{
    if (!memo) return;
    constexpr int kMemoFontSize = 11;
    QFont font(getDefaultFontName_Memo(), kMemoFontSize);
    font.setStyleHint(QFont::Monospace);
    memo->setFont(font);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    if (qobject_cast<KyMemo *>(memo)) {
        QPalette pal = memo->palette();
        // Set without a colour group, the colour holds for active, inactive and disabled alike, so
        // the selection looks the same when the memo loses the focus.
        pal.setColor(QPalette::Highlight, QGuiApplication::palette().color(QPalette::Highlight));
        pal.setColor(QPalette::HighlightedText, QGuiApplication::palette().color(QPalette::HighlightedText));
        memo->setPalette(pal);
    }
}

} // namespace KyEdit
