// Markup insertion.  Offsets are UTF-16 units throughout; Scintilla
// positions appear only where the view is told a selection.
#include "editor/inserters/KyInsertHTMLText.h"

#include <QStringList>

#include <algorithm>
#include <string>

#include "app/InserterClass.h"
#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditSetup.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyEditView.h"
#include "app/editor_classdefs.h"
#include "app/prgconfigclass.h"
#include "editor/edittools/KyQuietChanges.h"
#include "editor/inserters/KyInserterHost.h"
#include "platform/KyCrt.h"

namespace {

using Sci = QsciScintillaBase;

const char16_t *utf16(const QString &s) { return reinterpret_cast<const char16_t *>(s.utf16()); }

// One undo step with backspace-unindent on, for the scope of one insertion:
// an exception on the way never leaves the step open or the setting changed.
// The editors on the document hear of the changes when it ends (each small
// insert near the end of a large document would otherwise cost a count over
// the whole text).
class InsertionScope {
public:
    explicit InsertionScope(KyEditView *view) : m_quiet(view), m_view(view)
    {
        m_unindents = view->SendScintilla(Sci::SCI_GETBACKSPACEUNINDENTS);
        view->SendScintilla(Sci::SCI_SETBACKSPACEUNINDENTS, 1UL);
        view->SendScintilla(Sci::SCI_BEGINUNDOACTION);
    }
    ~InsertionScope()
    {
        m_view->SendScintilla(Sci::SCI_ENDUNDOACTION);
        m_view->SendScintilla(Sci::SCI_SETBACKSPACEUNINDENTS, (unsigned long)m_unindents);
    }
    InsertionScope(const InsertionScope &) = delete;
    InsertionScope &operator=(const InsertionScope &) = delete;

private:
    KyQuietChanges m_quiet; // first in, last out: publishes after the step ends
    KyEditView *m_view;
    long m_unindents;
};

void selectOffsets(KyEditView *view, int64_t anchor, int64_t caret)
{
    view->SendScintilla(Sci::SCI_SETSEL, (unsigned long)view->positionFromOffset(anchor),
                        (long)view->positionFromOffset(caret));
}

// A rectangular or multiple selection becomes its main range.
void reduceToMainRange(KyEditView *view)
{
    const long count = view->SendScintilla(Sci::SCI_GETSELECTIONS);
    const long mode = view->SendScintilla(Sci::SCI_GETSELECTIONMODE);
    if (count <= 1 && mode == Sci::SC_SEL_STREAM) return;
    const long main = view->SendScintilla(Sci::SCI_GETMAINSELECTION);
    const long anchor = view->SendScintilla(Sci::SCI_GETSELECTIONNANCHOR, (unsigned long)main);
    const long caret = view->SendScintilla(Sci::SCI_GETSELECTIONNCARET, (unsigned long)main);
    view->SendScintilla(Sci::SCI_SETSELECTIONMODE, (unsigned long)Sci::SC_SEL_STREAM);
    view->SendScintilla(Sci::SCI_SETSEL, (unsigned long)anchor, caret);
}

void deleteSelection(KyEditView *view) { view->SendScintilla(Sci::SCI_REPLACESEL, ""); }

int64_t lineBreakLengthAtEnd(const QString &text)
{
    if (text.endsWith(QLatin1String("\r\n"))) return 2;
    if (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) return 1;
    return 0;
}

} // namespace

namespace KyInsert {

bool upperCaseOption()
{
    return prg && prg->config && (prg->config->Flags40 & prgconfigclass::Flags40Bits::INSERT_UPPERCASE);
}

QString toUpper(const QString &text)
{
    QString out = text;
    kycrt::CharUpperBuffW(reinterpret_cast<char16_t *>(out.data()), size_t(out.size()));
    return out;
}

} // namespace KyInsert

namespace {

// The text of one insertion on its way to Scintilla.  Each insertion or
// command Scintilla runs costs a few line lookups whose price grows with the
// document, so neighbouring plain runs (a per-line text, the line, the next
// per-line text) go in as one insertion; the control characters run the
// editor's commands as KyEdit::insertText_Basic runs them.
class PendingText {
public:
    explicit PendingText(KyEditView *view) : m_view(view) {}
    PendingText(const PendingText &) = delete;
    PendingText &operator=(const PendingText &) = delete;

    // The selection is deleted by the next run's insertion.
    void replaceSelection() { m_replace = true; }
    void plain(const QString &text) { m_run.append(utf16(text), size_t(text.size())); }
    // Character 8 runs backspace-or-unindent, 9 the tab command, a carriage
    // return (with an optional line feed) the new-line command.
    void typed(const char16_t *text)
    {
        if (!text) return;
        for (const char16_t *p = text; *p; ++p) {
            const char16_t c = *p;
            if (c == 8) {
                command(Sci::SCI_DELETEBACK);
            } else if (c == 9) {
                command(Sci::SCI_TAB);
            } else if (c == 13) {
                command(Sci::SCI_NEWLINE);
                if (p[1] == 10) ++p;
            } else {
                m_run.push_back(c);
            }
        }
    }
    void command(unsigned message)
    {
        flush();
        m_view->SendScintilla(message);
    }
    // Everything gathered is in the text and the caret behind it.
    void flush()
    {
        if (m_replace) {
            m_replace = false;
            // The selection and the run in one message, unless the run holds
            // a character that would end the message's text.
            if (m_run.find(u'\0') == std::u16string::npos) {
                const std::string bytes = KyEditText::toUtf8(m_run.data(), m_run.size());
                m_view->SendScintilla(Sci::SCI_REPLACESEL, bytes.c_str());
                m_run.clear();
                return;
            }
            deleteSelection(m_view);
        }
        m_view->insertAtCaret(m_run.data(), m_run.size());
        m_run.clear();
    }

private:
    KyEditView *m_view;
    std::u16string m_run;
    bool m_replace = false;
};

// The enclosed text at the caret, line by line when the item has per-line
// texts (KyInsertHTMLTextEx_Aux); gathered, not yet flushed.
int insertEnclosed(PendingText &out, const QString &text, const ticlass *item)
{
    if (!item || !item->hasPerLineText() || text.isEmpty()) {
        out.plain(text);
        return 0;
    }
    QString body = text;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const bool endedWithLineFeed = body.endsWith(QLatin1Char('\n'));
    if (endedWithLineFeed) body.chop(1);
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = body.split(QLatin1Char('\n'));
    const StrStore &prepend = item->extras->prependeachline, &append = item->extras->appendeachline;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (!line.isEmpty()) {
            out.typed(prepend.c_str());
            out.plain(line);
            out.typed(append.c_str());
        }
        // Every line break of the text comes back, the final one included.
        if (i + 1 < lines.size() || endedWithLineFeed) out.command(Sci::SCI_NEWLINE);
    }
    return 1;
}

} // namespace

int KyInsertHTMLTextEx_Aux(KyEditView *view, const QString &text, const ticlass *item)
{
    PendingText out(view);
    const int result = insertEnclosed(out, text, item);
    out.flush();
    return result;
}

void KyInsertHTMLTextEx_View(KyEditView *view, const QString &startText, const QString &endText, const ticlass *item,
                             unsigned flags)
{
    if (!view || !view->editDocument()) return;
    view->editDocument()->editor(); // waiting lines in first
    InsertionScope scope(view);
    reduceToMainRange(view);
    const bool perLine = item && item->hasPerLineText();

    // A single text replaces the selection.
    if (endText.isEmpty() && view->hasSelection() && !perLine) deleteSelection(view);

    QString selected;
    bool caretAtEnd = true;
    if (view->hasSelection()) {
        const long anchorPos = view->SendScintilla(Sci::SCI_GETANCHOR);
        const long caretPos = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
        caretAtEnd = anchorPos < caretPos;
        const long startPos = std::min(anchorPos, caretPos), endPos = std::max(anchorPos, caretPos);
        KyLMDNormalizeSelection(view);
        // The ends as offsets, read only when one of them moves.
        int64_t start = -1, end = -1;
        const auto readEnds = [&] {
            if (start >= 0) return;
            start = view->offsetFromPosition(startPos);
            end = view->offsetFromPosition(endPos);
        };
        selected = view->selectionText();
        // A final line break stays outside an enclosure whose end text breaks the line.
        if (endText.contains(QLatin1Char('\r'))) {
            if (const int64_t n = lineBreakLengthAtEnd(selected)) {
                readEnds();
                end -= n;
                selectOffsets(view, start, end);
                selected = view->selectionText();
            }
        }
        // So do leading blanks when the start text breaks the line.
        if (startText.contains(QLatin1Char('\r')) && !selected.isEmpty() && kycrt::iswspace(selected[0].unicode())) {
            qsizetype n = 0;
            while (n < selected.size() && kycrt::iswspace(selected[n].unicode()))
                ++n;
            readEnds();
            start += n;
            selectOffsets(view, start, end);
            selected = view->selectionText();
        }
    }

    const bool enclosed = (!selected.isEmpty() && !endText.isEmpty()) || perLine;
    PendingText out(view);
    if (enclosed) {
        out.replaceSelection();
        out.typed(utf16(startText));
        out.flush();
    } else {
        KyEdit::insertText_Basic(view, utf16(startText),
                                 (flags & KyInsert::BLANK_BEFORE) ? KyEdit::INSERT_BLANK_BEFORE : 0);
    }
    const int64_t a = view->caretOffset();
    int64_t b = a;
    bool lineByLine = false;
    if (enclosed) {
        lineByLine = insertEnclosed(out, selected, item) == 1;
        out.flush();
        b = view->caretOffset();
    }
    out.typed(utf16(endText));
    out.flush();

    KyEdit::setCursorOffset(view, a, 0);
    if (flags & (KyInsert::NEWLINE_AFTER | KyInsert::BACKSPACE_AFTER)) {
        const int64_t before = view->characterCount();
        if (flags & KyInsert::NEWLINE_AFTER) view->SendScintilla(Sci::SCI_NEWLINE);
        if (flags & KyInsert::BACKSPACE_AFTER) view->SendScintilla(Sci::SCI_DELETEBACK);
        // The commands above edit at A, in front of the enclosed text.
        b += view->characterCount() - before;
    }

    if (enclosed) {
        const int64_t caret = caretAtEnd ? b : a;
        if (lineByLine)
            KyEdit::setCursorOffset(view, caret, 0);
        else
            selectOffsets(view, caretAtEnd ? a : b, caret);
    }
}

void KyInsertHTMLTextEx(const char16_t *startText, const char16_t *endText, const ticlass *item, unsigned flags)
{
    QString start = startText ? QString::fromUtf16(startText) : QString();
    QString end = endText ? QString::fromUtf16(endText) : QString();
    if (!(flags & KyInsert::KEEP_CASE) && KyInsert::upperCaseOption()) {
        start = KyInsert::toUpper(start);
        end = KyInsert::toUpper(end);
    }
    KyInserterHost *host = gInserterHost;
    KyEditView *view = host ? host->activeEditView() : nullptr;
    if (!view || !view->editDocument()) return;
    if (KyEdit::isReadOnly(view)) {
        host->displayMessage(KyInsert::kReadOnlyText, KyInsert::kReadOnlyCaption, KyInserterHost::MESSAGE_ERROR,
                             KyInsert::kReadOnlyInstruction);
        return;
    }
    KyInsertHTMLTextEx_View(view, start, end, item, flags);
}

void KyInsertHTMLText(QObject *sender, const char16_t *startText, const char16_t *endText, unsigned flags)
{
    KyInsertHTMLTextEx(startText, endText, nullptr, flags);
    if (RepeatLastClass *record = KyRepeatLast()) record->record(sender, RepeatLastClass::KIND_MENU_ITEM);
}
