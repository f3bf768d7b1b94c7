#include "app/edit/KyEditDocument.h"

#include <QAccessible>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/edit/KyDocumentEditors.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyEditView.h"
#include "app/edit/KyWrapPause.h"
#include "base/text/FileStore.h"
#include "platform/KyCodePage.h"

KyEditDocument::KyEditDocument(QObject *parent) : QObject(parent)
{
    KyEditView &h = KyEditView::hiddenEditor();
    m_sciDoc = reinterpret_cast<void *>(h.SendScintilla(QsciScintillaBase::SCI_CREATEDOCUMENT));
    // The line index lives with the document until its last reference goes.
    KyEditView::hiddenEditorFor(this).applyDocumentDefaults();
    h.SendScintilla(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
}

KyEditDocument::~KyEditDocument()
{
    const std::vector<KyEditView *> views = m_views;
    for (KyEditView *v : views)
        v->setEditDocument(nullptr);
    // The hidden editor may be gone already (the application is ending).
    if (KyEditView *h = KyEditView::existingHiddenEditor()) {
        if (h->m_doc == this) KyEditView::hiddenEditorFor(nullptr);
        h->SendScintilla(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0UL, m_sciDoc);
    }
}

void KyEditDocument::attachView(KyEditView *view)
{
    if (std::find(m_views.begin(), m_views.end(), view) == m_views.end()) m_views.push_back(view);
    if (m_updateNesting > 0) view->setUpdatesEnabled(false);
}

void KyEditDocument::detachView(KyEditView *view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
    if (m_updateNesting > 0) view->setUpdatesEnabled(true);
}

KyEditView &KyEditDocument::editor()
{
    flushPendingLines();
    return m_views.empty() ? KyEditView::hiddenEditorFor(this) : *m_views.front();
}

// ---------------------------------------------------------------------------
// updates

void KyEditDocument::beginUpdate()
{
    if (m_updateNesting++ == 0)
        for (KyEditView *v : m_views)
            v->setUpdatesEnabled(false);
}

void KyEditDocument::endUpdate()
{
    if (m_updateNesting == 0) return; // an unpaired end changes nothing
    if (--m_updateNesting > 0) return;
    flushPendingLines();
    for (KyEditView *v : m_views)
        v->setUpdatesEnabled(true); // one repaint for the whole update
}

void KyEditDocument::flushPendingLines()
{
    if (m_pending.empty()) return;
    KyEditView &e = m_views.empty() ? KyEditView::hiddenEditorFor(this) : *m_views.front();
    KyEditWriteScope scope(e);
    e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)m_pending.size(), m_pending.data());
    std::string().swap(m_pending);
}

// ---------------------------------------------------------------------------
// text

void KyEditDocument::appendLine(const char16_t *text, size_t length)
{
    const bool needBreak = !m_pending.empty() || m_hasLines ||
                           (m_views.empty() ? KyEditView::hiddenEditorFor(this) : *m_views.front())
                                   .SendScintilla(QsciScintillaBase::SCI_GETLENGTH) > 0;
    m_hasLines = true;
    if (m_updateNesting > 0) {
        if (needBreak) m_pending += '\n';
        KyEditText::appendUtf8(m_pending, text, length);
        return;
    }
    std::string bytes;
    if (needBreak) bytes += '\n';
    KyEditText::appendUtf8(bytes, text, length);
    if (bytes.empty()) return;
    KyEditView &e = editor();
    KyEditWriteScope scope(e);
    e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)bytes.size(), bytes.data());
}

void KyEditDocument::clear()
{
    std::string().swap(m_pending);
    m_hasLines = false;
    m_lineMarks.clear();
    KyEditView &e = editor();
    KyEditWriteScope scope(e);
    e.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
}

namespace {
// The UTF-8 length of the lines joined by single breaks.
size_t utf8Length(const FileStore &lines)
{
    size_t bytes = lines.size() ? lines.size() - 1 : 0;
    for (uint64_t i = 0; i < lines.size(); ++i)
        if (const StrStore *line = lines.at(i)) bytes += KyCodePage::utf8Length(line->c_str(), line->length());
    return bytes;
}
} // namespace

void KyEditDocument::replaceAllLines(const FileStore &lines)
{
    replaceAllLines(
        lines.size(),
        [&lines](uint64_t i, size_t &length) -> const char16_t * {
            const StrStore *line = lines.at(i);
            length = line ? line->length() : 0;
            return line ? line->c_str() : nullptr;
        },
        utf8Length(lines) + 1);
}

namespace {

// Scintilla keeps the UTF-16 line index up to date line by line while text
// goes in; building it once afterwards costs a fraction of that.  The
// document's own reference is let go for a bulk insertion and taken again.
class Utf16IndexPause {
public:
    explicit Utf16IndexPause(KyEditView &e) : m_e(e)
    {
        m_e.SendScintilla(QsciScintillaBase::SCI_RELEASELINECHARACTERINDEX,
                          QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    ~Utf16IndexPause()
    {
        m_e.SendScintilla(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
                          QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    Utf16IndexPause(const Utf16IndexPause &) = delete;
    Utf16IndexPause &operator=(const Utf16IndexPause &) = delete;

private:
    KyEditView &m_e;
};

// Scintilla tells the parent of every insertion: QScintilla's handler copies
// the inserted text and converts it to UTF-16 for accessibility, and every
// listener hears each slice of the text as it is appended.  While the whole
// text is replaced every editor of the document stays silent, and each then
// hears one deletion and one insertion of the whole, in the kinds its mask
// asks for.  With an accessibility client listening, the changes are told as
// they happen.
class WholeTextQuiet {
public:
    WholeTextQuiet(KyEditView &e, const std::vector<KyEditView *> &views)
    {
        if (QAccessible::isActive()) return;
        for (KyEditView *v : KyEditorsOnDocument(e, views)) {
            m_editors.push_back({v, v->SendScintilla(Sci::SCI_GETMODEVENTMASK)});
            v->SendScintilla(Sci::SCI_SETMODEVENTMASK, 0UL);
        }
        m_removed = e.SendScintilla(Sci::SCI_GETLENGTH);
        m_removedLines = e.SendScintilla(Sci::SCI_GETLINECOUNT) - 1;
        m_e = &e;
    }
    ~WholeTextQuiet()
    {
        if (!m_e) return;
        for (const Quiet &q : m_editors)
            q.editor->SendScintilla(Sci::SCI_SETMODEVENTMASK, (unsigned long)q.mask);
        const long inserted = m_e->SendScintilla(Sci::SCI_GETLENGTH);
        const long insertedLines = m_e->SendScintilla(Sci::SCI_GETLINECOUNT) - 1;
        try {
            for (const Quiet &q : m_editors) {
                const auto tell = [&q](int kind, long length, long lines) {
                    if ((q.mask & kind) && length > 0)
                        emit q.editor->SCN_MODIFIED(0, kind | Sci::SC_PERFORMED_USER, nullptr, int(length), int(lines),
                                                    0, 0, 0, 0, 0);
                };
                tell(Sci::SC_MOD_BEFOREDELETE, m_removed, 0);
                tell(Sci::SC_MOD_DELETETEXT, m_removed, -m_removedLines);
                tell(Sci::SC_MOD_BEFOREINSERT, inserted, 0);
                tell(Sci::SC_MOD_INSERTTEXT, inserted, insertedLines);
            }
        } catch (...) {
            // A listener's failure never escapes the replacement.
        }
    }
    WholeTextQuiet(const WholeTextQuiet &) = delete;
    WholeTextQuiet &operator=(const WholeTextQuiet &) = delete;

private:
    using Sci = QsciScintillaBase;
    struct Quiet {
        KyEditView *editor;
        long mask;
    };
    KyEditView *m_e = nullptr;
    std::vector<Quiet> m_editors;
    long m_removed = 0, m_removedLines = 0;
};

// Scintilla tells its views of the save point only when an insertion or
// deletion leaves or reaches it; a whole-text replacement that starts with
// the caret's undo record, or a mark of the program's, passes it silently.
// The views hear of every change of the document's saved state here, so
// whatever shows that state follows the one the document keeps.
class SavedStateWatch {
public:
    SavedStateWatch(KyEditDocument &doc, const std::vector<KyEditView *> &views)
        : m_doc(doc), m_views(views), m_before(doc.isModified())
    {}
    ~SavedStateWatch()
    {
        const bool now = m_doc.isModified();
        if (now == m_before) return;
        const std::vector<KyEditView *> views = m_views;
        for (KyEditView *v : views)
            emit v->modificationChanged(now);
    }
    SavedStateWatch(const SavedStateWatch &) = delete;
    SavedStateWatch &operator=(const SavedStateWatch &) = delete;

private:
    KyEditDocument &m_doc;
    const std::vector<KyEditView *> &m_views;
    bool m_before;
};

} // namespace

void KyEditDocument::markCaretForUndo(KyEditView &e)
{
    // The caret of the view the user works in (the focused one, else the
    // first), carried by the undo step so that undo and redo put it back.
    const KyEditView *from = m_views.empty() ? nullptr : m_views.front();
    for (const KyEditView *v : m_views)
        if (v->hasFocus()) from = v;
    const long caret = from ? from->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) : 0;
    e.SendScintilla(QsciScintillaBase::SCI_ADDUNDOACTION, (unsigned long)caret, 0L);
}

void KyEditDocument::forgetUndo(KyEditView &e)
{
    e.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    e.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
}

void KyEditDocument::replaceAllLines(uint64_t count, const LineSource &lineAt, size_t reserveBytes, bool keepUndo)
{
    // The text goes in by slices, so that setting a large file never holds a
    // second whole copy of it besides the document and its undo record; the
    // slices are large because every insertion costs Scintilla's notifications
    // in proportion to where it lands.  Lines are encoded straight into the
    // slice (no zero-filled room per line).
    constexpr size_t kSliceBytes = size_t(8) << 20;
    std::string().swap(m_pending); // the replaced text's pending lines go unread
    const SavedStateWatch watch(*this, m_views);
    m_lineMarks.clear();
    KyEditView &e = editor();
    KyEditWriteScope scope(e);
    const KyWrapPause wrapPause(m_views);
    Utf16IndexPause pause(e);
    // A replacement no one can undo is not copied into the undo history, and
    // the history goes before the new text comes in.
    if (!keepUndo) forgetUndo(e);
    WholeTextQuiet quiet(e, m_views);
    e.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    if (keepUndo) markCaretForUndo(e);
    e.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    if (reserveBytes) e.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, (unsigned long)reserveBytes);
    const std::unique_ptr<char[]> slice(new char[kSliceBytes]);
    size_t used = 0;
    uint64_t linesIn = 0; // lines before the slice
    const auto flush = [&](uint64_t next) {
        if (!used) return;
        if (!reserveBytes && linesIn == 0 && next < count) {
            // Unknown size: the first slice's bytes per line, an eighth over,
            // give the room for the rest, so that the buffer is not grown
            // (and copied) slice after slice.
            reserveBytes = size_t(double(used) / double(next) * double(count) * 1.125) + 1;
            e.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, (unsigned long)reserveBytes);
        }
        e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)used, slice.get());
        linesIn = next;
        used = 0;
    };
    for (uint64_t i = 0; i < count; ++i) {
        size_t length = 0;
        const char16_t *text = lineAt(i, length);
        if (!text) length = 0;
        const size_t bound = KyCodePage::utf8Bound(length) + 1;
        if (used + bound > kSliceBytes) flush(i);
        if (bound > kSliceBytes) {
            // A line longer than a slice goes in alone.
            std::string line(i ? "\n" : "");
            KyEditText::appendUtf8(line, text, length);
            e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)line.size(), line.data());
            continue;
        }
        if (i) slice[used++] = '\n';
        size_t invalid = 0; // lone surrogates become U+FFFD
        if (length) used += KyCodePage::encodeUtf8(text, length, slice.get() + used, invalid);
    }
    flush(count);
    e.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    if (!keepUndo) {
        e.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
        e.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    m_hasLines = count > 0;
}

void KyEditDocument::setUtf8Text(const char *bytes, size_t length, bool keepUndo)
{
    replaceUtf8Text(const_cast<char *>(bytes), length, keepUndo, false);
}

void KyEditDocument::setUtf8Text(QByteArray &&bytes, bool keepUndo)
{
    QByteArray held = std::move(bytes);
    replaceUtf8Text(held.data(), size_t(held.size()), keepUndo, true); // data() makes the bytes ours alone
}

namespace {

// Gives the whole pages inside [from, to) back to the system: they read as
// zeros afterwards, and the block stays the caller's to free.
void releasePages(char *from, char *to)
{
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
}

} // namespace

void KyEditDocument::replaceUtf8Text(char *bytes, size_t length, bool keepUndo, bool spend)
{
    // Slices let a spent buffer go as its text goes in; appended at the end,
    // where the gap is, they cost Scintilla no more than one insertion.
    constexpr size_t kSliceBytes = size_t(4) << 20;
    std::string().swap(m_pending); // the replaced text's pending lines go unread
    const SavedStateWatch watch(*this, m_views);
    m_lineMarks.clear();
    KyEditView &e = editor();
    KyEditWriteScope scope(e);
    const KyWrapPause wrapPause(m_views);
    int eol = QsciScintillaBase::SC_EOL_LF;
    if (const void *hit = std::memchr(bytes, '\n', length)) {
        const char *lf = static_cast<const char *>(hit);
        const char *cr = static_cast<const char *>(std::memchr(bytes, '\r', size_t(lf - bytes)));
        if (cr) eol = cr + 1 == lf ? QsciScintillaBase::SC_EOL_CRLF : QsciScintillaBase::SC_EOL_CR;
    } else if (std::memchr(bytes, '\r', length)) {
        eol = QsciScintillaBase::SC_EOL_CR;
    }
    e.SendScintilla(QsciScintillaBase::SCI_SETEOLMODE, (unsigned long)eol);
    if (!keepUndo) forgetUndo(e);
    // The old text's index goes before the undo step copies it, and the new
    // one is built once the bytes are spent.
    Utf16IndexPause pause(e);
    WholeTextQuiet quiet(e, m_views);
    e.SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    if (keepUndo) markCaretForUndo(e);
    e.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    e.SendScintilla(QsciScintillaBase::SCI_ALLOCATE, (unsigned long)length + 1);
    for (size_t at = 0; at < length;) {
        // A slice parts no character: Scintilla counts what it takes in.
        size_t n = std::min(kSliceBytes, length - at);
        while (at + n < length && n > 1 && (static_cast<unsigned char>(bytes[at + n]) & 0xC0) == 0x80)
            --n;
        e.SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, (unsigned long)n, bytes + at);
        at += n;
        if (spend) releasePages(bytes, bytes + at);
    }
    e.SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    if (!keepUndo) {
        e.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
        e.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    }
    m_hasLines = length > 0;
}

QByteArray KyEditDocument::utf8Text()
{
    KyEditView &e = editor();
    const long n = e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const char *p = reinterpret_cast<const char *>(e.SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QByteArray(p, n);
}

bool KyEditDocument::isModified()
{
    return m_markedModified || editor().SendScintilla(QsciScintillaBase::SCI_GETMODIFY) != 0;
}

// The program's mark stands where the text has no clean point (its file
// changed or is gone, or it never had one): it lasts through undo until the
// next save point.
void KyEditDocument::setModified(bool modified)
{
    const SavedStateWatch watch(*this, m_views);
    m_markedModified = modified;
    if (!modified) editor().SendScintilla(QsciScintillaBase::SCI_SETSAVEPOINT);
}

int64_t KyEditDocument::lineCount()
{
    KyEditView &e = editor();
    if (e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH) == 0) return m_hasLines ? 1 : 0;
    return e.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
}

int64_t KyEditDocument::characterCount() { return editor().characterCount(); }

QString KyEditDocument::lineText(int64_t line)
{
    KyEditView &e = editor();
    if (line < 0 || line >= e.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT)) return QString();
    return e.textBetween(e.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, (unsigned long)line),
                         e.SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, (unsigned long)line));
}

QString KyEditDocument::text()
{
    KyEditView &e = editor();
    return e.textBetween(0, e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

void KyEditDocument::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    editor().SendScintilla(QsciScintillaBase::SCI_SETREADONLY, readOnly ? 1 : 0);
}

// ---------------------------------------------------------------------------
// line marks

void KyEditDocument::setLineMark(int64_t line, int style)
{
    KyEditView &e = editor();
    const QString name = QStringLiteral("line%1").arg(line);
    const auto it = m_lineMarks.find(name);
    if (it != m_lineMarks.end()) {
        e.SendScintilla(QsciScintillaBase::SCI_MARKERDELETEHANDLE, (unsigned long)it.value());
        m_lineMarks.erase(it);
    }
    if (style < kFirstLineMarkStyle || style > kLastLineMarkStyle) return;
    if (line < 0 || line >= e.SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT)) return;
    const long handle = e.SendScintilla(QsciScintillaBase::SCI_MARKERADD, (unsigned long)line, long(style));
    if (handle >= 0) m_lineMarks.insert(name, int(handle));
}

void KyEditDocument::clearLineMarks()
{
    if (m_lineMarks.isEmpty()) return;
    KyEditView &e = editor();
    // The style markers carry nothing else: one pass over the lines per style
    // instead of a search for each mark's handle.
    for (int style = kFirstLineMarkStyle; style <= kLastLineMarkStyle; ++style)
        e.SendScintilla(QsciScintillaBase::SCI_MARKERDELETEALL, (unsigned long)style);
    m_lineMarks.clear();
    // The text colour of a marked line goes with its mark: white text left on
    // a plain background would hide the line.
    paintLineMarkText(e, {});
}

void KyEditDocument::clearHighlights()
{
    KyEditView &e = editor();
    e.SendScintilla(QsciScintillaBase::SCI_SETINDICATORCURRENT, KyEditView::kHighlightIndicator);
    e.SendScintilla(QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0UL, e.SendScintilla(QsciScintillaBase::SCI_GETLENGTH));
}

namespace {

int markStyleIn(const KyEditView &view, int64_t line)
{
    const long mask = view.SendScintilla(QsciScintillaBase::SCI_MARKERGET, (unsigned long)line);
    for (int style = KyEditDocument::kFirstLineMarkStyle; style <= KyEditDocument::kLastLineMarkStyle; ++style)
        if (mask & (1L << style)) return style;
    return 0;
}

} // namespace

int KyEditDocument::lineMarkStyle(int64_t line) { return markStyleIn(editor(), line); }

int KyEditDocument::lineMarkTextIndicator(int style)
{
    if (style < kFirstLineMarkStyle || style > kLastLineMarkStyle) return 0;
    return style == 2 ? KyEditView::kBlackTextIndicator : KyEditView::kWhiteTextIndicator;
}

void KyEditDocument::paintLineMarkText(const std::vector<int64_t> &lines) { paintLineMarkText(editor(), lines); }

void KyEditDocument::paintLineMarkText(const KyEditView &e, const std::vector<int64_t> &lines)
{
    using Sci = QsciScintillaBase;
    const long length = e.SendScintilla(Sci::SCI_GETLENGTH);
    for (int indicator : {KyEditView::kWhiteTextIndicator, KyEditView::kBlackTextIndicator}) {
        e.SendScintilla(Sci::SCI_SETINDICATORCURRENT, (unsigned long)indicator);
        e.SendScintilla(Sci::SCI_INDICATORCLEARRANGE, 0UL, length);
    }
    // Neighbouring lines of one indicator are filled as one range (the line
    // ends between them take no colour that shows).
    for (size_t i = 0; i < lines.size();) {
        const int indicator = lineMarkTextIndicator(markStyleIn(e, lines[i]));
        size_t j = i + 1;
        while (j < lines.size() && lines[j] == lines[j - 1] + 1 &&
               lineMarkTextIndicator(markStyleIn(e, lines[j])) == indicator)
            ++j;
        if (indicator) {
            e.SendScintilla(Sci::SCI_SETINDICATORCURRENT, (unsigned long)indicator);
            const long start = e.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)lines[i]);
            const long end = e.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)lines[j - 1]);
            if (end > start) e.SendScintilla(Sci::SCI_INDICATORFILLRANGE, (unsigned long)start, end - start);
        }
        i = j;
    }
}

void KyEditDocument::repaintLineMarkText(const KyEditView &view, int64_t first, int64_t last)
{
    using Sci = QsciScintillaBase;
    // An indicator grows only with text inserted inside it: text typed at a
    // marked line's start or end would keep the plain colour on the line's
    // background, and lines split off a marked one would keep its colour.
    const long lines = view.SendScintilla(Sci::SCI_GETLINECOUNT);
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, lines - 1);
    if (first > last) return;
    const long current = view.SendScintilla(Sci::SCI_GETINDICATORCURRENT);
    const long from = view.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)first);
    const long to = view.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)last);
    for (int indicator : {KyEditView::kWhiteTextIndicator, KyEditView::kBlackTextIndicator}) {
        view.SendScintilla(Sci::SCI_SETINDICATORCURRENT, (unsigned long)indicator);
        view.SendScintilla(Sci::SCI_INDICATORCLEARRANGE, (unsigned long)from, to - from);
    }
    long mask = 0;
    for (int style = kFirstLineMarkStyle; style <= kLastLineMarkStyle; ++style)
        mask |= 1L << style;
    for (long line = view.SendScintilla(Sci::SCI_MARKERNEXT, (unsigned long)first, mask); line >= 0 && line <= last;
         line = view.SendScintilla(Sci::SCI_MARKERNEXT, (unsigned long)line + 1, mask)) {
        const long start = view.SendScintilla(Sci::SCI_POSITIONFROMLINE, (unsigned long)line);
        const long end = view.SendScintilla(Sci::SCI_GETLINEENDPOSITION, (unsigned long)line);
        if (end <= start) continue;
        view.SendScintilla(Sci::SCI_SETINDICATORCURRENT, (unsigned long)lineMarkTextIndicator(markStyleIn(view, line)));
        view.SendScintilla(Sci::SCI_INDICATORFILLRANGE, (unsigned long)start, end - start);
    }
    view.SendScintilla(Sci::SCI_SETINDICATORCURRENT, (unsigned long)current);
}

// ---------------------------------------------------------------------------
// message marks

int64_t KyEditDocument::addMessageMark(int64_t offset)
{
    KyEditView &e = editor();
    if (offset < 0 || offset > e.characterCount()) return -1;
    m_markPos.push_back(e.positionFromOffset(offset));
    m_markDeleted.push_back(false);
    m_markOrder.push_back(int64_t(m_markPos.size()) - 1);
    m_markOrderStale = true;
    return int64_t(m_markPos.size()) - 1;
}

void KyEditDocument::clearMessageMarks()
{
    std::vector<int64_t>().swap(m_markPos);
    std::vector<int64_t>().swap(m_markOrder);
    std::vector<bool>().swap(m_markDeleted);
    m_markOrderStale = false;
}

void KyEditDocument::deleteMessageMark(int64_t n)
{
    if (n >= 0 && n < int64_t(m_markPos.size())) m_markDeleted[size_t(n)] = true;
}

int64_t KyEditDocument::messageMarkOffset(int64_t n)
{
    if (n < 0 || n >= int64_t(m_markPos.size()) || m_markDeleted[size_t(n)]) return -1;
    return editor().offsetFromPosition(m_markPos[size_t(n)]);
}

int64_t KyEditDocument::messageMarkLine(int64_t n)
{
    if (n < 0 || n >= int64_t(m_markPos.size()) || m_markDeleted[size_t(n)]) return -1;
    return editor().SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, (unsigned long)m_markPos[size_t(n)]);
}

void KyEditDocument::sortMessageMarks()
{
    if (!m_markOrderStale) return;
    std::stable_sort(m_markOrder.begin(), m_markOrder.end(),
                     [this](int64_t a, int64_t b) { return m_markPos[size_t(a)] < m_markPos[size_t(b)]; });
    m_markOrderStale = false;
}

void KyEditDocument::noteModified(const KyEditView *from, int64_t position, int type, int64_t length, const char *text)
{
    // Before and after: a quiet run of changes reports only the "before" kinds.
    constexpr int kTextChange = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT |
                                QsciScintillaBase::SC_MOD_BEFOREINSERT | QsciScintillaBase::SC_MOD_BEFOREDELETE;
    if (!(type & kTextChange) || length <= 0) return;
    m_lineIndex.drop();
    // Every view of the document hears the change: one of them applies it.
    const KyEditView *designated = m_views.empty() ? KyEditView::existingHiddenEditor() : m_views.front();
    if (from != designated) return;
    ++m_textChanges;
    if (m_unreadInsertLength) checkInsertedEnds(*from);
    // A change published after a quiet run comes without its text, at a
    // position the later changes of the run may have moved: its "before"
    // form was checked when it was made.
    constexpr int kAfterChange = QsciScintillaBase::SC_MOD_INSERTTEXT | QsciScintillaBase::SC_MOD_DELETETEXT;
    const bool published = (type & kAfterChange) && !text;
    if (!m_utf16IndexStale && !published) noteLineBreakPairChange(*from, position, type, length, text);
    if (!m_lineMarks.isEmpty() && (type & kAfterChange)) {
        // A published change's position may be stale: every line is looked at.
        using Sci = QsciScintillaBase;
        const auto lineAt = [from](int64_t pos) {
            return int64_t(from->SendScintilla(Sci::SCI_LINEFROMPOSITION, (unsigned long)pos));
        };
        if (published) {
            std::vector<int64_t> marked;
            for (const int handle : std::as_const(m_lineMarks))
                marked.push_back(from->SendScintilla(Sci::SCI_MARKERLINEFROMHANDLE, (unsigned long)handle));
            std::sort(marked.begin(), marked.end());
            paintLineMarkText(*from, marked);
        } else {
            const bool inserted = type & Sci::SC_MOD_INSERTTEXT;
            repaintLineMarkText(*from, lineAt(position), lineAt(inserted ? position + length : position));
        }
    }
    if (m_markPos.empty()) return;
    const bool insert = type & QsciScintillaBase::SC_MOD_INSERTTEXT;
    const bool remove = type & QsciScintillaBase::SC_MOD_DELETETEXT;
    if (!insert && !remove) return;
    sortMessageMarks();
    // The first mark at or after the change; the order never changes below.
    auto it = std::lower_bound(m_markOrder.begin(), m_markOrder.end(), position,
                               [this](int64_t n, int64_t pos) { return m_markPos[size_t(n)] < pos; });
    for (; it != m_markOrder.end(); ++it) {
        int64_t &p = m_markPos[size_t(*it)];
        if (insert)
            p += length;
        else
            p = p < position + length ? position : p - length;
    }
}

void KyEditDocument::noteLineBreakPairChange(const KyEditView &view, int64_t position, int type, int64_t length,
                                             const char *text)
{
    using Sci = QsciScintillaBase;
    const auto at = [&view](int64_t pos) {
        return pos < 0 ? '\0' : char(view.SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)pos));
    };
    const char before = at(position - 1);
    // Before an insertion and after a deletion the changed bytes are not in
    // the text at position (Scintilla passes them apart, when it does);
    // before a deletion and after an insertion they are, up to position + length.
    if ((type & Sci::SC_MOD_BEFOREINSERT) && !text) {
        // Parting a pair is known now; a CR before or an LF after can join
        // the inserted ends, read once they are in.
        const char after = at(position);
        if (before == '\r' && after == '\n') {
            m_utf16IndexStale = true;
        } else if (before == '\r' || after == '\n') {
            m_unreadInsertPos = position;
            m_unreadInsertLength = length;
        }
    } else if (type & (Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_DELETETEXT)) {
        const char after = at(position);
        const bool firstLf = !text || text[0] == '\n', lastCr = !text || text[length - 1] == '\r';
        m_utf16IndexStale = (before == '\r' && (after == '\n' || firstLf)) || (after == '\n' && lastCr);
    } else if (type & (Sci::SC_MOD_BEFOREDELETE | Sci::SC_MOD_INSERTTEXT)) {
        const char after = at(position + length);
        m_utf16IndexStale = (before == '\r' && (at(position) == '\n' || after == '\n')) ||
                            (at(position + length - 1) == '\r' && after == '\n');
    }
}

void KyEditDocument::checkInsertedEnds(const KyEditView &view)
{
    using Sci = QsciScintillaBase;
    const auto at = [&view](int64_t pos) {
        return pos < 0 ? '\0' : char(view.SendScintilla(Sci::SCI_GETCHARAT, (unsigned long)pos));
    };
    const int64_t position = m_unreadInsertPos, end = m_unreadInsertPos + m_unreadInsertLength;
    m_unreadInsertLength = 0;
    if ((at(position - 1) == '\r' && at(position) == '\n') || (at(end - 1) == '\r' && at(end) == '\n'))
        m_utf16IndexStale = true;
}

void KyEditDocument::refreshUtf16Index(const KyEditView &view)
{
    using Sci = QsciScintillaBase;
    m_utf16IndexStale = false;
    m_lineIndex.drop();
    // Every reference is let go, so that the index is dropped, then taken again.
    int references = 0;
    while (view.SendScintilla(Sci::SCI_GETLINECHARACTERINDEX) & Sci::SC_LINECHARACTERINDEX_UTF16) {
        view.SendScintilla(Sci::SCI_RELEASELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
        ++references;
    }
    for (int i = 0; i < std::max(references, 1); ++i)
        view.SendScintilla(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
}

// ---------------------------------------------------------------------------

KyEditWriteScope::KyEditWriteScope(KyEditView &editor)
    : m_editor(editor), m_wasReadOnly(editor.SendScintilla(QsciScintillaBase::SCI_GETREADONLY) != 0)
{
    if (m_wasReadOnly) m_editor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 0);
}

KyEditWriteScope::~KyEditWriteScope()
{
    if (m_wasReadOnly) m_editor.SendScintilla(QsciScintillaBase::SCI_SETREADONLY, 1);
}
