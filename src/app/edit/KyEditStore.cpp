// Texts in and out of edit controls: replacing a control's lines by a
// FileStore, copying a document or its selection into one, and handing a
// document to an engine job line by line.
#include <QPlainTextEdit>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/edit/KyEdit.h"
#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyMemo.h"
#include "base/text/FileStore.h"

namespace {

using Sci = QsciScintillaBase;

QString joinedLines(const FileStore &store)
{
    QString text;
    const uint64_t n = store.size();
    for (uint64_t i = 0; i < n; ++i) {
        if (i) text += QLatin1Char('\n');
        if (const StrStore *line = store.at(i))
            text += QString(reinterpret_cast<const QChar *>(line->c_str()), qsizetype(line->length()));
    }
    return text;
}

// The first CR or LF in [p, end), or end.  Lines are short and many: eight
// units are tested at a time.
const char16_t *findLineBreak(const char16_t *p, const char16_t *end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi16(u'\n'), cr = _mm_set1_epi16(u'\r');
    while (end - p >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, lf), _mm_cmpeq_epi16(v, cr)));
        if (hits) return p + __builtin_ctz(unsigned(hits)) / 2;
        p += 8;
    }
#endif
    while (p < end && *p != u'\n' && *p != u'\r')
        ++p;
    return p;
}

// Adds [from, to) as a line, NULs and all.
void addStoreLine(FileStore &lines, const char16_t *from, const char16_t *to)
{
    auto line = std::make_unique<StrStore>();
    line->setStringAndStringLength(from, int64_t(to - from));
    lines.add(line.get());
    line.release(); // the store owns it now
}

// The lower end of the selection as an offset.
int64_t selectionStartOffset(KyEditView &view)
{
    const long a = view.SendScintilla(Sci::SCI_GETSELECTIONSTART);
    const long b = view.SendScintilla(Sci::SCI_GETSELECTIONEND);
    return view.offsetFromPosition(std::min(a, b));
}

} // namespace

namespace KyEdit {

JobCalls gJobCalls;

void set(QObject *control, const FileStore &store)
{
    if (auto *doc = qobject_cast<KyEditDocument *>(control)) return doc->replaceAllLines(store);
    if (auto *memo = qobject_cast<KyMemo *>(control)) {
        memo->beginUpdate();
        memo->setPlainText(joinedLines(store));
        memo->endUpdate();
        return;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(control)) plain->setPlainText(joinedLines(store));
}

void setFileStoreFromEdit(setFileStoreFromEditArgsClass &args)
{
    args.firstLine = 0;
    if (!args.target) return;
    FileStore &out = *args.target;
    out.reset();
    KyEditDocument *doc = args.document;
    if (!doc) return;
    KyEditView &e = doc->editor();
    if ((args.flags & STORE_SELECTION) && args.view) {
        KyEditView &v = *args.view;
        const int64_t start = selectionStartOffset(v);
        const int64_t line = v.lineFromOffset(start);
        if (line > 0) {
            args.firstLine = line;
            out.reset_EmptyTo(uint64_t(line), 0);
        }
        const int64_t column = start - v.lineStartOffset(line);
        if (column > 0) {
            const std::u16string blanks(size_t(column), u' ');
            constexpr flags_t kUnfinishedLine = 0x1;
            out.addLine(blanks.c_str(), kUnfinishedLine);
        }
        const QString selected = v.selectionText();
        out.addLine(reinterpret_cast<const char16_t *>(selected.utf16()), 0);
        return;
    }
    int64_t lines = doc->lineCount();
    if (args.flags & STORE_FIRST_25_LINES) lines = std::min(lines, kStoreLineLimit);
    for (int64_t i = 0; i < lines; ++i) {
        const QString text = e.textBetween(e.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)i),
                                           e.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)i));
        const auto *p = reinterpret_cast<const char16_t *>(text.utf16());
        out.add(new StrStore(p, p + text.size(), 0));
    }
}

void saveDocToJob(KyEditDocument *doc, KyEditView *view, int64_t job, const fileinfoclass *record, unsigned flags,
                  const JobCalls &calls, QByteArray *later)
{
    if (!doc || !calls.setInteger || !calls.setStringW) return;
    calls.setInteger(job, QVE_JOB_INPUT_RESET, 0);
    if (record) calls.setInteger(job, QVE_JOB_EOL_TYPE, kJobEolType);
    if (view && (flags & JOB_SELECTION_MASK) == JOB_SELECTION_ONLY && view->hasSelection()) {
        FileStore store;
        setFileStoreFromEditArgsClass args;
        args.document = doc;
        args.view = view;
        args.target = &store;
        args.flags = STORE_SELECTION;
        setFileStoreFromEdit(args);
        for (uint64_t i = 0; i < store.size(); ++i) {
            const StrStore *line = store.at(i);
            calls.setStringW(job, QVE_JOB_LINE, line ? line->c_str() : u"");
        }
        if (args.firstLine != 0) calls.setInteger(job, QVE_JOB_FIRST_LINE, args.firstLine);
        return;
    }
    KyEditView &e = doc->editor();
    const long length = e.SendScintilla(Sci::SCI_GETLENGTH);
    if (length == 0) {
        // An empty document has no line, or one empty line once it had some.
        if (doc->lineCount() > 0) calls.setStringW(job, QVE_JOB_LINE, u"");
        return;
    }
    if (later) return; // the caller copies the text (copyDocText) and hands it over
    const auto *text = reinterpret_cast<const char *>(e.SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    saveTextToJob(text, size_t(length), job, calls);
}

void copyDocText(KyEditDocument *doc, QByteArray &into)
{
    into.resize(0); // keeps the room it has
    if (!doc) return;
    KyEditView &e = doc->editor();
    const long length = e.SendScintilla(Sci::SCI_GETLENGTH);
    if (length <= 0) return;
    // The text on both sides of Scintilla's gap, read where it lies: closing
    // the gap would move (or even grow) the whole buffer.
    const long gap = e.SendScintilla(Sci::SCI_GETGAPPOSITION);
    auto range = [&e](long from, long bytes) {
        return bytes > 0 ? reinterpret_cast<const char *>(
                               e.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)from, bytes))
                         : nullptr;
    };
    into.resize(qsizetype(length));
    if (const char *before = range(0, gap)) std::memcpy(into.data(), before, size_t(gap));
    if (const char *after = range(gap, length - gap)) std::memcpy(into.data() + gap, after, size_t(length - gap));
}

void saveTextToJob(const char *text, size_t length, int64_t job, const JobCalls &calls)
{
    if (!calls.setStringW || length == 0) return;
    // Lines decoded a batch at a time, each batch ending just after a line
    // break (CR, LF or CR LF, as Scintilla counts lines), so that no batch
    // cuts a line or a character; the part after the last break is the last
    // line, empty when the text ends with a break.
    constexpr size_t kBatchBytes = size_t(1) << 20;
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    std::u16string batch;
    size_t start = 0;
    for (;;) {
        size_t end = std::min(length, start + kBatchBytes);
        while (end < length && !isBreak(text[end - 1]))
            ++end;
        if (end < length && text[end - 1] == '\r' && text[end] == '\n') ++end;
        const size_t bytes = end - start;
        // The buffer only grows (never more units than bytes).
        if (batch.size() < bytes + 1) batch.resize(bytes + 1);
        const size_t units = KyEditText::toUtf16(batch.data(), text + start, bytes);
        batch[units] = 0;
        char16_t *p = batch.data();
        char16_t *const batchEnd = p + units;
        for (;;) {
            auto *q = const_cast<char16_t *>(findLineBreak(p, batchEnd));
            if (q == batchEnd) break;
            char16_t *next = q + ((*q == u'\r' && q + 1 < batchEnd && q[1] == u'\n') ? 2 : 1);
            *q = 0;
            calls.setStringW(job, QVE_JOB_LINE, p);
            p = next;
        }
        start = end;
        if (start >= length) {
            calls.setStringW(job, QVE_JOB_LINE, p); // the last line
            return;
        }
    }
}

FileStore::PieceSource textPieces(KyEditDocument *doc, bool keepEnds, size_t sliceBytes)
{
    struct State {
        int64_t at = 0;
        std::u16string units; // one slice decoded; it only grows
    };
    auto state = std::make_shared<State>();
    sliceBytes = std::max<size_t>(sliceBytes, 1);
    return [doc, keepEnds, sliceBytes, state](FileStore &lines, FileStore::Piece &shape) {
        if (!doc) {
            shape.last = true;
            return true;
        }
        KyEditView &e = doc->editor();
        const int64_t length = e.SendScintilla(Sci::SCI_GETLENGTH);
        const auto byteAt = [&e](int64_t pos) {
            return static_cast<unsigned char>(e.SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)pos));
        };
        const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
        const int64_t from = state->at;
        int64_t end = std::min<int64_t>(length, from + int64_t(sliceBytes));
        if (end < length) {
            // Back to the first byte of a character (a sequence is at most
            // four bytes); a slice too small for one character takes it whole.
            int64_t back = end;
            for (int k = 0; k < 3 && back > from && continuation(byteAt(back)); ++k)
                --back;
            if (back > from && !continuation(byteAt(back))) {
                end = back;
            } else {
                for (int k = 0; k < 3 && end < length && continuation(byteAt(end)); ++k)
                    ++end;
            }
            if (end < length && byteAt(end - 1) == '\r' && byteAt(end) == '\n') ++end;
        }
        state->at = end;
        shape.last = end >= length;
        const size_t bytes = size_t(end - from);
        if (bytes == 0) return true;
        // A slice across the gap moves it, by at most the slice.
        const auto *p = reinterpret_cast<const char *>(
            e.SendScintilla(Sci::SCI_GETRANGEPOINTER, (unsigned long)from, long(bytes)));
        if (!p) return false;
        if (state->units.size() < bytes) state->units.resize(bytes);
        const size_t n = KyEditText::toUtf16(state->units.data(), p, bytes);
        const char16_t *t = state->units.data(), *const stop = t + n;
        while (t < stop) {
            const char16_t *q = findLineBreak(t, stop);
            if (q == stop) break;
            const char16_t *next = q + ((*q == u'\r' && q + 1 < stop && q[1] == u'\n') ? 2 : 1);
            addStoreLine(lines, t, keepEnds ? next : q);
            t = next;
        }
        // What follows the last break: the rest of a line the next slice
        // goes on with, or the last line.
        if (t < stop || (!keepEnds && shape.last)) {
            addStoreLine(lines, t, stop);
            shape.unfinished = !shape.last;
        }
        return true;
    };
}

} // namespace KyEdit
