// The generic forms of the facade: each picks the control kind and hands over
// to the form for that kind, or throws the operation's code.
#include "app/edit/KyEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <algorithm>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "base/strings/KyException.h"
#include "base/strings/StrStore.h"
#include "platform/KyCrt.h"

namespace {

// Being noreturn, it lets the value-returning forms end in a raise without a return statement.
[[noreturn]] void raise(const char16_t *code) { throw Exception(code); }

// These casts give null for a null object as well as for another kind, so a form without its own
// null test raises its code for null.
KyEditView *asView(QObject *o) { return qobject_cast<KyEditView *>(o); }
KyEditDocument *asDoc(QObject *o) { return qobject_cast<KyEditDocument *>(o); }
KyMemo *asMemo(QObject *o) { return qobject_cast<KyMemo *>(o); }

bool isBlank(const QString &text)
{
    // An empty text has no character to fail the test and counts as blank.
    for (const QChar c : text)
        if (!kycrt::iswspace(c.unicode())) return false;
    return true;
}

// The same over a view's text read in place, stopping at the first character
// that is not white space: a document's emptiness is asked on every idle
// pass and must not cost a copy of its text.
bool isBlankView(KyEditView *v)
{
    using Sci = QsciScintillaBase;
    // Reading in chunks limits how much text each range request must make contiguous: 70000 bytes
    // are read as 65536 and then 4464.
    constexpr long kChunk = 1 << 16;
    const long n = v->SendScintilla(Sci::SCI_GETLENGTH);
    for (long pos = 0; pos < n; pos += kChunk) {
        const long len = std::min(kChunk, n - pos);
        const auto *p = reinterpret_cast<const unsigned char *>(
            v->SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)pos, len));
        for (long i = 0; i < len; ++i) {
            // Bytes below 0x80 are whole characters in UTF-8 and can be tested directly without
            // building a string.
            if (p[i] < 0x80) {
                if (!kycrt::iswspace(p[i])) return false;
                continue;
            }
            // A character of several bytes: Unicode spaces count as blank.
            const long end = v->SendScintilla(Sci::SCI_POSITIONAFTER, (unsigned long)(pos + i));
            if (!isBlank(v->textBetween(pos + i, end))) return false;
            // Leaves i on the character's last byte so that the loop's ++i reaches the next one:
            // with pos 0, a three-byte space at i = 10 ends at 13, i becomes 12 and the loop goes
            // on at 13.
            i = end - pos - 1;
            p = reinterpret_cast<const unsigned char *>(
                v->SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)pos, len)); // the gap may have moved
        }
    }
    return true;
}

// Runs a clipboard slot on the control when it has one (a window without it
// ignores the message).
void clipboardCommand(QObject *object, const char *slot)
{
    // Documents are not controls and are passed over in silence. For the rest the slot is looked
    // up by name at run time, so a line edit is served as well as a view or memo without a cast
    // for each kind.
    if (!object || asDoc(object)) return;
    QMetaObject::invokeMethod(object, slot);
}

} // namespace

namespace KyEdit {

bool isLMDEdit(const QObject *object) { return qobject_cast<const KyEditView *>(object) != nullptr; }

void addLine(QObject *object, const char16_t *text)
{
    // The typed pointer selects the overload for that kind, so this does not call itself again;
    // the other forms that forward a cast pointer rely on the same rule.
    if (KyEditView *v = asView(object)) return addLine(v, text);
    if (KyEditDocument *d = asDoc(object)) return addLine(d, text);
    if (KyMemo *m = asMemo(object)) {
        // A null text appends an empty line to a memo, whereas the document overload for the same
        // text type ignores null.
        m->appendPlainText(text ? QString::fromUtf16(text) : QString());
        return;
    }
    raise(Code::AddLine);
}

void beginUpdate(QObject *object)
{
    // The view's document may be null; the document overload accepts that and does nothing.
    // endUpdate mirrors this, so a begin and end pair stays harmless on such a view.
    if (KyEditView *v = asView(object)) return beginUpdate(v->editDocument());
    if (KyEditDocument *d = asDoc(object)) return beginUpdate(d);
    if (KyMemo *m = asMemo(object)) return m->beginUpdate();
    raise(Code::BeginUpdate);
}

void endUpdate(QObject *object)
{
    if (KyEditView *v = asView(object)) return endUpdate(v->editDocument());
    if (KyEditDocument *d = asDoc(object)) return endUpdate(d);
    if (KyMemo *m = asMemo(object)) return m->endUpdate();
    raise(Code::EndUpdate);
}

bool canRedo(QObject *control)
{
    if (KyEditView *v = asView(control)) return v->isRedoAvailable();
    if (KyMemo *m = asMemo(control)) return m->document()->isRedoAvailable();
    raise(Code::CanRedo);
}

bool canUndo(QObject *control)
{
    if (KyEditView *v = asView(control)) return v->isUndoAvailable();
    if (KyMemo *m = asMemo(control)) return m->document()->isUndoAvailable();
    raise(Code::CanUndo);
}

void redo(QObject *control)
{
    if (KyEditView *v = asView(control)) return v->redo();
    if (KyMemo *m = asMemo(control)) return m->redo();
    raise(Code::Redo);
}

void undo(QObject *control)
{
    if (KyEditView *v = asView(control)) return v->undo();
    if (KyMemo *m = asMemo(control)) return m->undo();
    raise(Code::Undo);
}

void copyToClipboard(QObject *object) { clipboardCommand(object, "copy"); }
void cutToClipboard(QObject *object) { clipboardCommand(object, "cut"); }
void pasteFromClipboard(QObject *object) { clipboardCommand(object, "paste"); }

void selectAll(QObject *object)
{
    if (KyEditView *v = asView(object)) return v->selectAll(true);
    if (KyMemo *m = asMemo(object)) return m->selectAll();
    // Only an editable combo box has a line edit. Unlike most forms, this one ignores an
    // unsupported kind instead of raising.
    if (auto *combo = qobject_cast<QComboBox *>(object))
        if (combo->lineEdit()) combo->lineEdit()->selectAll();
}

void reset(QObject *object)
{
    if (KyEditView *v = asView(object)) {
        // A view is emptied through its document; without one there is nothing to clear and no
        // exception is raised.
        if (v->editDocument()) v->editDocument()->clear();
        return;
    }
    if (KyEditDocument *d = asDoc(object)) return d->clear();
    if (KyMemo *m = asMemo(object)) return m->clear();
    raise(Code::Reset);
}

QString getLine(QObject *object, int64_t index)
{
    // A view without a document yields an empty string, which the caller cannot tell from an empty
    // line.
    if (KyEditView *v = asView(object)) return v->editDocument() ? v->editDocument()->lineText(index) : QString();
    if (KyMemo *m = asMemo(object)) return m->rowText(index);
    raise(Code::GetLine);
}

QString getSelection(QObject *object)
{
    if (KyEditView *v = asView(object)) return v->selectionText();
    raise(Code::GetSelection);
}

KyEditDocument *getSource(QObject *object)
{
    if (KyEditView *v = asView(object)) return v->editDocument();
    raise(Code::GetSource);
}

bool isEmpty(QObject *object)
{
    // Null counts as empty here, while isReadOnly and isTextSelected raise for it. A document
    // passed directly is not handled and raises, so callers need to pass its view.
    if (!object) return true;
    if (KyEditView *v = asView(object)) {
        // While an update is open the text is taken from the document, which costs a copy;
        // otherwise the view is scanned in place.
        KyEditDocument *d = v->editDocument();
        if (!d) return true;
        // Lines still gathered by an update are not in the view yet.
        return d->updateNesting() > 0 ? isBlank(d->text()) : isBlankView(v);
    }
    if (KyMemo *m = asMemo(object)) return isBlank(m->toPlainText());
    raise(Code::IsEmpty);
}

bool isReadOnly(QObject *object)
{
    if (KyEditView *v = asView(object)) return v->isReadOnly();
    if (KyEditDocument *d = asDoc(object)) return d->isReadOnly();
    if (KyMemo *m = asMemo(object)) return m->isReadOnly();
    raise(Code::IsReadOnly);
}

bool isTextSelected(QObject *object)
{
    if (KyEditView *v = asView(object)) return v->hasSelection();
    if (KyMemo *m = asMemo(object)) return m->textCursor().hasSelection();
    raise(Code::IsTextSelected);
}

QPoint getCursorTPoint(QObject *object)
{
    if (KyEditView *v = asView(object)) return getCursorTPoint(v);
    if (KyMemo *m = asMemo(object)) return getCursorTPoint(m);
    raise(Code::GetCursorTPoint);
}

void setCursor(QObject *object, int64_t line, int64_t column, unsigned flags)
{
    if (KyEditView *v = asView(object)) return setCursor(v, line, column, flags);
    if (KyMemo *m = asMemo(object)) return setCursor(m, line, column, flags);
    raise(Code::SetCursor);
}

// ---------------------------------------------------------------------------
// documents

void addLine(KyEditDocument *doc, const char16_t *text, unsigned)
{
    // Null adds nothing, but an empty string adds an empty line. The length is found by scanning,
    // so the text must end in a zero unit. The unnamed options argument has no effect in the
    // document overloads.
    if (!doc || !text) return;
    doc->appendLine(text, std::char_traits<char16_t>::length(text));
}

void addLine(KyEditDocument *doc, const KyStuff::StringBase *text, unsigned)
{
    if (!doc) return;
    // Here a null string still adds an empty line, unlike the raw pointer overload above.
    if (text)
        doc->appendLine(text->c_str(), text->length());
    else
        doc->appendLine(u"", 0);
}

void addLine(KyEditDocument *doc, const QString &text, unsigned)
{
    if (!doc) return;
    // QString holds UTF-16 units, so the cast changes only the pointer type and size() is already
    // the length in units. A null or empty QString adds an empty line.
    doc->appendLine(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()));
}

void beginUpdate(KyEditDocument *doc)
{
    if (doc) doc->beginUpdate();
}

void endUpdate(KyEditDocument *doc)
{
    if (doc) doc->endUpdate();
}

int64_t getLineSegmentStart(KyEditDocument *doc, int64_t line)
{
    // With 10 lines, 0 to 9 are valid and 10 gives -1, a value no real offset can take, so callers
    // can test for it.
    if (!doc || line < 0 || line >= doc->lineCount()) return -1;
    return doc->editor().lineStartOffset(line);
}

// A null document reads the same as a line without a mark.
int getLineStyle(KyEditDocument *marks, int64_t line) { return marks ? marks->lineMarkStyle(line) : 0; }

} // namespace KyEdit
