#include "app/edit/KyEditView.h"

#include <algorithm>
#include <cstring>

#include <QCoreApplication>
#include <QKeyEvent>

#include <Qsci/qscilexer.h>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditRuler.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyLineColours.h"
#include "app/edit/KyWrapPause.h"
#include "app/schemes/KySchemeTable.h"
#include "app/schemes/parserclass.h"

namespace {
KyEditView *gHiddenEditor = nullptr;

void deleteHiddenEditor()
{
    delete gHiddenEditor;
    gHiddenEditor = nullptr;
}

// Scintilla's keyword sets, numbered from 0; lexers number theirs from 1.
constexpr int kKeywordSets = 9;

// Marker colours of the three line-mark styles.
const QColor kLineMarkColors[] = {QColor(0xFF, 0xE0, 0xE0), QColor(0xFF, 0xF4, 0xC0), QColor(0xE0, 0xF0, 0xFF)};

} // namespace

KyEditView::KyEditView(QWidget *parent)
    : QsciScintilla(parent), m_ownSciDoc(reinterpret_cast<void *>(SendScintilla(SCI_GETDOCPOINTER)))
{
    applyDocumentDefaults();
    // A far jump in a large text (Ctrl+End) would colour every line before
    // it before the view may paint: past a short time the colouring goes on
    // in idle time, and the text shows at once and takes its colours as they
    // come.  A small text is coloured within that time, as before.
    SendScintilla(SCI_SETIDLESTYLING, SC_IDLESTYLING_TOVISIBLE);
    m_baseFont = QsciScintilla::font();
    m_baseColor = color();
    m_basePaper = paper();
    SendScintilla(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    SendScintilla(SCI_INDICSETSTYLE, kHighlightIndicator, INDIC_FULLBOX);
    // Translucent (QScintilla takes the fill's alpha from the colour): a
    // highlight on a coloured line keeps that line's text readable.
    setIndicatorForegroundColor(KyLineColours::searchMark(), kHighlightIndicator);
    SendScintilla(SCI_INDICSETUNDER, kHighlightIndicator, 1L); // under the text, which keeps its colour
    // Selected text in black or white, whichever reads better on the style's
    // highlight: some styles pair a mid blue with white, too faint to read.
    const QColor selection = palette().color(QPalette::Active, QPalette::Highlight);
    setSelectionBackgroundColor(selection);
    setSelectionForegroundColor(KyLineColours::selectionText(selection));
    for (int style = KyEditDocument::kFirstLineMarkStyle; style <= KyEditDocument::kLastLineMarkStyle; ++style) {
        markerDefine(Background, style);
        setMarkerBackgroundColor(kLineMarkColors[style - KyEditDocument::kFirstLineMarkStyle], style);
    }
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this] { updateCaretLineShade(); });
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int, int, int, int, int token, int) {
                if (m_doc) m_doc->noteModified(this, position, type, length, text);
                if (!m_keepBlanks && m_typing && (type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT))) {
                    // Another view of the same text sees the change too: only
                    // the one whose caret is on the changed line tracks it.
                    const int line = int(SendScintilla(SCI_LINEFROMPOSITION, long(position)));
                    if (line == int(SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS))))
                        m_editedLine = line;
                }
                if (type & SC_MOD_CHANGEMARKER) scheduleCaretLineShade();
                // A whole text put back or replaced again: Scintilla leaves the caret
                // at the end of what it inserted; it goes back to where it stood.
                if ((type & SC_MOD_CONTAINER) && (type & (SC_PERFORMED_UNDO | SC_PERFORMED_REDO)))
                    QMetaObject::invokeMethod(
                        this,
                        [this, token] {
                            const long end = SendScintilla(SCI_GETLENGTH);
                            long at = std::clamp(long(token), 0L, end);
                            // the start of the character it falls in (a redone text may differ)
                            if (at < end) at = SendScintilla(SCI_POSITIONBEFORE, SendScintilla(SCI_POSITIONAFTER, at));
                            SendScintilla(SCI_GOTOPOS, at);
                        },
                        Qt::QueuedConnection);
            });
    connect(this, &QsciScintilla::cursorPositionChanged, this, [this](int line, int) { trimEditedLine(line); });
    // Scrolling, a new font and zooming all reach the rulers here.
    auto repaintRulers = [this] {
        for (KyEditRuler *r : m_rulers)
            if (r) r->update();
    };
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, repaintRulers);
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, repaintRulers);
}

void KyEditView::setRulers(bool horizontal, bool vertical)
{
    const bool wanted[2] = {horizontal, vertical};
    bool changed = false;
    for (int k = 0; k < 2; ++k) {
        if (wanted[k] == (m_rulers[k] != nullptr)) continue;
        changed = true;
        if (wanted[k]) {
            m_rulers[k] = new KyEditRuler(this, k == 0 ? Qt::Horizontal : Qt::Vertical, this);
            m_rulers[k]->show();
        } else {
            delete m_rulers[k];
            m_rulers[k] = nullptr;
        }
    }
    if (changed) placeRulers();
}

void KyEditView::placeRulers()
{
    const int top = m_rulers[0] ? m_rulers[0]->breadth() : 0;
    const int left = m_rulers[1] ? m_rulers[1]->breadth() : 0;
    setViewportMargins(left, top, 0, 0);
    const QRect area = viewport()->geometry();
    if (m_rulers[0]) m_rulers[0]->setGeometry(area.left(), area.top() - top, area.width(), top);
    if (m_rulers[1]) m_rulers[1]->setGeometry(area.left() - left, area.top(), left, area.height());
    for (KyEditRuler *r : m_rulers)
        if (r) r->update();
}

void KyEditView::paintEvent(QPaintEvent *e)
{
    limitLineStyles();
    QsciScintilla::paintEvent(e);
}

void KyEditView::limitLineStyles()
{
    const int64_t limit = m_doc ? m_doc->maxLineLengthToParse : 0;
    if (limit <= 0 || !lexer()) return;
    using UL = unsigned long;
    // A lexer's style 0 is its plain text.
    constexpr long kPlain = 0;
    const long first = SendScintilla(SCI_DOCLINEFROMVISIBLE, UL(SendScintilla(SCI_GETFIRSTVISIBLELINE)));
    const long last = std::min(SendScintilla(SCI_GETLINECOUNT) - 1, first + SendScintilla(SCI_LINESONSCREEN) + 1);
    for (long line = first; line <= last; ++line) {
        const long start = SendScintilla(SCI_POSITIONFROMLINE, UL(line));
        const long end = SendScintilla(SCI_GETLINEENDPOSITION, UL(line));
        // A line's bytes are at least its characters: most lines end here.
        if (end - start <= limit) continue;
        const long cut = SendScintilla(SCI_POSITIONRELATIVE, UL(start), long(limit));
        if (cut <= start || cut >= end) continue;
        const long styled = SendScintilla(SCI_GETENDSTYLED);
        if (styled < end) SendScintilla(SCI_COLOURISE, UL(styled), end);
        if (SendScintilla(SCI_GETSTYLEAT, UL(cut)) == kPlain && SendScintilla(SCI_GETSTYLEAT, UL(end - 1)) == kPlain)
            continue;
        SendScintilla(SCI_STARTSTYLING, UL(cut));
        SendScintilla(SCI_SETSTYLING, UL(end - cut), kPlain);
        // The line end keeps its style and the styled end moves past it, so
        // the next paint's lexing starts at the next line, not on this one.
        const long next = SendScintilla(SCI_POSITIONFROMLINE, UL(line + 1));
        if (next > end) SendScintilla(SCI_SETSTYLING, UL(next - end), SendScintilla(SCI_GETSTYLEAT, UL(end)));
    }
}

void KyEditView::resizeEvent(QResizeEvent *e)
{
    QsciScintilla::resizeEvent(e);
    if (m_rulers[0] || m_rulers[1]) placeRulers();
}

void KyEditView::setKeepTrailingBlanks(bool keep)
{
    m_keepBlanks = keep;
    m_editedLine = -1;
}

void KyEditView::trimEditedLine(int caretLine)
{
    const int line = m_editedLine;
    if (line < 0 || line == caretLine) return;
    m_editedLine = -1;
    if (m_keepBlanks || isReadOnly() || line >= int(SendScintilla(SCI_GETLINECOUNT))) return;
    const long start = SendScintilla(SCI_POSITIONFROMLINE, long(line));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, long(line));
    long from = end;
    while (from > start) {
        const long c = SendScintilla(SCI_GETCHARAT, from - 1);
        if (c != ' ' && c != '\t') break;
        --from;
    }
    if (from == end) return;
    // Left by the keyboard, the trim would count as typing on this line.
    const bool typing = m_typing;
    m_typing = false;
    SendScintilla(SCI_SETTARGETRANGE, from, end);
    SendScintilla(SCI_REPLACETARGET, 0UL, "");
    m_typing = typing;
}

void KyEditView::setCaretLineWanted(bool wanted)
{
    m_caretLineWanted = wanted;
    updateCaretLineShade();
}

void KyEditView::updateCaretLineShade()
{
    m_shadePending = false;
    bool styled = false;
    if (m_caretLineWanted && m_doc) {
        const long line = SendScintilla(SCI_LINEFROMPOSITION, SendScintilla(SCI_GETCURRENTPOS));
        const int style = m_doc->lineMarkStyle(line);
        styled = style != 0 && SendScintilla(SCI_MARKERSYMBOLDEFINED, (unsigned long)style) == SC_MARK_BACKGROUND;
    }
    const bool visible = m_caretLineWanted && !styled;
    if (SendScintilla(SCI_GETCARETLINEVISIBLE) != long(visible)) setCaretLineVisible(visible);
}

void KyEditView::scheduleCaretLineShade()
{
    // Marks come a line at a time: the caret line is looked at once they are in.
    if (m_shadePending) return;
    m_shadePending = true;
    QMetaObject::invokeMethod(
        this, [this] { updateCaretLineShade(); }, Qt::QueuedConnection);
}

KyEditView::~KyEditView()
{
    // QsciScintilla's own bookkeeping expects its own text back.
    if (this == gHiddenEditor)
        showScintillaDocument(nullptr);
    else
        setEditDocument(nullptr);
}

void KyEditView::showScintillaDocument(KyEditDocument *doc)
{
    void *const current = reinterpret_cast<void *>(SendScintilla(SCI_GETDOCPOINTER));
    void *const wanted = doc ? doc->m_sciDoc : m_ownSciDoc;
    if (current == wanted) return;
    // Switching documents by pointer keeps Scintilla's reference counts
    // exact: the view's own text is held while another is shown.
    if (current == m_ownSciDoc) SendScintilla(SCI_ADDREFDOCUMENT, 0UL, m_ownSciDoc);
    SendScintilla(SCI_SETDOCPOINTER, 0UL, wanted);
    if (wanted == m_ownSciDoc) SendScintilla(SCI_RELEASEDOCUMENT, 0UL, m_ownSciDoc);
}

bool KyEditView::event(QEvent *e)
{
    if (!tabKeyAllowed && e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
            focusNextPrevChild(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    // Only what the user types counts as editing a line: a reload or a
    // command that rewrites text leaves its blanks alone.
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::InputMethod) {
        const bool outer = !m_typing;
        m_typing = true;
        const bool done = QsciScintilla::event(e);
        if (outer) m_typing = false;
        return done;
    }
    return QsciScintilla::event(e);
}

void KyEditView::applyDocumentDefaults()
{
    SendScintilla(SCI_SETCODEPAGE, SC_CP_UTF8);
    SendScintilla(SCI_SETEOLMODE, SC_EOL_LF);
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, 1);
}

void KyEditView::setEditDocument(KyEditDocument *doc)
{
    Q_ASSERT(this != gHiddenEditor);
    if (doc == m_doc) return;
    const bool wasModified = m_doc && m_doc->isModified();
    if (m_doc) m_doc->detachView(this);
    m_editedLine = -1;
    // Scintilla keeps these with the document; in this program they are the view's.
    const long tabWidth = SendScintilla(SCI_GETTABWIDTH);
    const long indent = SendScintilla(SCI_GETINDENT);
    const long useTabs = SendScintilla(SCI_GETUSETABS);
    const long unindents = SendScintilla(SCI_GETBACKSPACEUNINDENTS);
    const long eolMode = SendScintilla(SCI_GETEOLMODE);
    // The styles change while the view shows its own text, so a large
    // document is laid out once, in the styles it is drawn with.
    showScintillaDocument(nullptr);
    m_doc = doc;
    applyDocumentScheme();
    if (doc) doc->flushPendingLines();
    // Showing a document and giving it a lexer wraps all its lines at once.
    const KyWrapPause wrapPause({this});
    showScintillaDocument(doc);
    if (doc) doc->attachView(this);
    SendScintilla(SCI_SETEOLMODE, (unsigned long)eolMode);
    SendScintilla(SCI_SETTABWIDTH, (unsigned long)tabWidth);
    SendScintilla(SCI_SETINDENT, (unsigned long)indent);
    SendScintilla(SCI_SETUSETABS, (unsigned long)useTabs);
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, (unsigned long)unindents);
    // The lexer lives in the Scintilla document: a newly shown one may lack it.
    bindDocumentLexer();
    // Scintilla says nothing of the saved state when the view changes
    // documents: whoever shows the view's state hears of it here.
    if (doc && doc->isModified() != wasModified) emit modificationChanged(!wasModified);
}

void KyEditView::setReadOnly(bool readOnly)
{
    if (m_doc) m_doc->m_readOnly = readOnly;
    QsciScintilla::setReadOnly(readOnly);
}

// ---------------------------------------------------------------------------
// syntax schemes

void KyEditView::applyScheme(const parserclass *scheme)
{
    applySyntaxScheme(scheme && !scheme->isColorScheme()
                          ? QString::fromUtf16(scheme->shortName.c_str(), qsizetype(scheme->shortName.length()))
                          : QString());
}

void KyEditView::applyDocumentScheme() { applySyntaxScheme(m_doc ? m_doc->syntaxScheme : QString()); }

QString KyEditView::colorSchemeName() const
{
    return m_doc && !m_doc->colorScheme.isEmpty() ? m_doc->colorScheme : QStringLiteral("default");
}

void KyEditView::applySyntaxScheme(const QString &name)
{
    const KySyntaxScheme *syntax = name.isEmpty() ? nullptr : KySchemes::table().syntaxScheme(name);
    QsciLexer *old = lexer();
    // Restyling the view lays out its whole text again: the same scheme in
    // the same colours keeps the styles it has.
    if (old && syntax && syntax->name == m_syntaxScheme && colorSchemeName() == m_colorScheme) {
        bindDocumentLexer();
        return;
    }
    QsciLexer *next = syntax ? KySchemes::createLexer(syntax->lexer, this) : nullptr;
    m_syntaxScheme = next ? syntax->name : QString();
    if (!next && !old) {
        bindDocumentLexer();
        return;
    }
    // Styled before it is set: setting it then draws once.
    if (next) styleLexer(next);
    m_settingLexer = true;
    QsciScintilla::setLexer(next);
    m_settingLexer = false;
    if (!next) {
        // Back to the view's own font and colours.
        QsciScintilla::setFont(m_baseFont);
        QsciScintilla::setColor(m_baseColor);
        QsciScintilla::setPaper(m_basePaper);
    }
    lexerSchemeOfShownText() = m_syntaxScheme;
    if (old && old->parent() == this) delete old;
}

QString &KyEditView::lexerSchemeOfShownText()
{
    const void *shown = reinterpret_cast<void *>(SendScintilla(SCI_GETDOCPOINTER));
    return m_doc && shown == m_doc->m_sciDoc ? m_doc->m_lexerScheme : m_ownLexerScheme;
}

void KyEditView::bindDocumentLexer()
{
    QString &carried = lexerSchemeOfShownText();
    QsciLexer *lex = lexer();
    if (!lex) {
        // A document another view styled keeps its lexer until told.
        SendScintilla(SCI_SETLEXER, SCLEX_CONTAINER);
        carried.clear();
        return;
    }
    if (carried == m_syntaxScheme) return;
    // What the lexer keeps in the document (the view's style colours stay):
    // its language, keywords and properties; the old lexer's styles go.
    SendScintilla(SCI_CLEARDOCUMENTSTYLE);
    if (lex->lexer())
        SendScintilla(SCI_SETLEXERLANGUAGE, lex->lexer());
    else
        SendScintilla(SCI_SETLEXER, (unsigned long)lex->lexerId());
    SendScintilla(SCI_SETPROPERTY, "fold", "1");
    SendScintilla(SCI_SETPROPERTY, "fold.html", "1");
    for (int set = 0; set < kKeywordSets; ++set) {
        const char *words = lex->keywords(set + 1);
        SendScintilla(SCI_SETKEYWORDS, (unsigned long)set, words ? words : "");
    }
    lex->refreshProperties();
    carried = m_syntaxScheme;
}

void KyEditView::styleLexer(QsciLexer *lex)
{
    lex->setDefaultFont(m_baseFont);
    lex->setDefaultColor(m_baseColor);
    lex->setDefaultPaper(m_basePaper);
    lex->setFont(m_baseFont, -1);
    lex->setColor(m_baseColor, -1);
    lex->setPaper(m_basePaper, -1);
    const KySyntaxScheme *syntax = KySchemes::table().syntaxScheme(m_syntaxScheme);
    m_colorScheme = colorSchemeName();
    const KyColorScheme *colors = KySchemes::table().colorScheme(m_colorScheme);
    if (!syntax || !colors) return;
    for (const auto &[style, tokenClass] : syntax->styles) {
        const KyColorScheme::Entry &e = colors->entry(tokenClass);
        if (!e.set) continue;
        lex->setColor(e.color, style);
        if (e.background.isValid()) lex->setPaper(e.background, style);
        if (e.bold || e.italic) {
            QFont f(m_baseFont);
            f.setBold(e.bold);
            f.setItalic(e.italic);
            lex->setFont(f, style);
        }
    }
}

void KyEditView::recolor(int start, int end)
{
    if (!m_settingLexer) QsciScintilla::recolor(start, end);
}

void KyEditView::setFont(const QFont &font)
{
    m_baseFont = font;
    QsciScintilla::setFont(font);
    if (QsciLexer *lex = lexer()) styleLexer(lex);
    if (m_rulers[0] || m_rulers[1]) placeRulers();
}

void KyEditView::setColor(const QColor &color)
{
    m_baseColor = color;
    QsciScintilla::setColor(color);
    if (QsciLexer *lex = lexer()) styleLexer(lex);
}

void KyEditView::setPaper(const QColor &color)
{
    m_basePaper = color;
    QsciScintilla::setPaper(color);
    if (QsciLexer *lex = lexer()) styleLexer(lex);
}

KyEditView &KyEditView::hiddenEditor()
{
    if (!gHiddenEditor) {
        Q_ASSERT(QCoreApplication::instance());
        gHiddenEditor = new KyEditView();
        gHiddenEditor->setObjectName(QStringLiteral("KyHiddenEditView"));
        qAddPostRoutine(deleteHiddenEditor);
    }
    return *gHiddenEditor;
}

KyEditView *KyEditView::existingHiddenEditor() { return gHiddenEditor; }

KyEditView &KyEditView::hiddenEditorFor(KyEditDocument *doc)
{
    KyEditView &h = hiddenEditor();
    if (h.m_doc != doc) {
        h.m_doc = doc;
        h.showScintillaDocument(doc);
    }
    return h;
}

// ---------------------------------------------------------------------------
// offsets: the one place UTF-16 units and Scintilla positions meet

namespace {
// The length of the UTF-8 sequence at p[i]; a byte that starts no valid
// sequence stands alone, as in Scintilla's index.
int sequenceLength(const unsigned char *p, size_t i, size_t n)
{
    const unsigned char b = p[i];
    if (b < 0x80) return 1;
    const int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    if (len == 1 || i + size_t(len) > n) return 1;
    for (int k = 1; k < len; ++k)
        if ((p[i + size_t(k)] & 0xC0) != 0x80) return 1;
    return len;
}
} // namespace

int64_t KyEditView::positionFromOffset(int64_t offset) const
{
    if (m_doc) m_doc->syncUtf16Index(*this);
    int64_t lineStart = 0, lineStart16 = 0, lineEnd = 0, lineEnd16 = 0;
    if (!m_doc || !m_doc->m_lineIndex.find(*this, offset, lineStart, lineStart16, lineEnd, lineEnd16)) {
        const long line = SendScintilla(SCI_LINEFROMINDEXPOSITION, (unsigned long)offset, SC_LINECHARACTERINDEX_UTF16);
        lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
        lineStart16 = SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SC_LINECHARACTERINDEX_UTF16);
        if (offset <= lineStart16) return lineStart;
        lineEnd = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)(line + 1));
        lineEnd16 = SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)(line + 1), SC_LINECHARACTERINDEX_UTF16);
    }
    const int64_t units = offset - lineStart16;
    if (units <= 0) return lineStart;
    // A line of one byte per unit needs no walk.
    if (lineEnd - lineStart == lineEnd16 - lineStart16) return lineStart + units;
    // Else the line's bytes are read in place.  Scintilla moves its gap only
    // when the line straddles it, and then within the line: reading stays cheap.
    const size_t n = size_t(lineEnd - lineStart);
    const auto *p = reinterpret_cast<const unsigned char *>(
        SendScintilla(SCI_GETRANGEPOINTER, (unsigned long)lineStart, long(n)));
    size_t i = 0;
    int64_t counted = 0;
    while (counted < units && i < n) {
        // Runs of ASCII go eight bytes at a time; most of a line is ASCII.
        if (units - counted >= 8 && n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, p + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                counted += 8;
                continue;
            }
        }
        if (p[i] < 0x80) {
            ++i;
            ++counted;
            continue;
        }
        const int len = sequenceLength(p, i, n);
        counted += len == 4 ? 2 : 1;
        i += size_t(len);
    }
    return lineStart + long(i);
}

int64_t KyEditView::offsetFromPosition(int64_t position) const
{
    if (m_doc) m_doc->syncUtf16Index(*this);
    const long line = SendScintilla(SCI_LINEFROMPOSITION, (unsigned long)position);
    const long lineStart = SendScintilla(SCI_POSITIONFROMLINE, (unsigned long)line);
    const long lineStart16 = SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SC_LINECHARACTERINDEX_UTF16);
    if (position == lineStart) return lineStart16;
    return lineStart16 + SendScintilla(SCI_COUNTCODEUNITS, (unsigned long)lineStart, long(position));
}

int64_t KyEditView::lineFromOffset(int64_t offset) const
{
    if (m_doc) m_doc->syncUtf16Index(*this);
    return SendScintilla(SCI_LINEFROMINDEXPOSITION, (unsigned long)offset, SC_LINECHARACTERINDEX_UTF16);
}

int64_t KyEditView::lineStartOffset(int64_t line) const
{
    if (m_doc) m_doc->syncUtf16Index(*this);
    return SendScintilla(SCI_INDEXPOSITIONFROMLINE, (unsigned long)line, SC_LINECHARACTERINDEX_UTF16);
}

int64_t KyEditView::lineEndOffset(int64_t line) const
{
    return offsetFromPosition(SendScintilla(SCI_GETLINEENDPOSITION, (unsigned long)line));
}

int64_t KyEditView::characterCount() const { return lineStartOffset(SendScintilla(SCI_GETLINECOUNT)); }

int64_t KyEditView::caretOffset() const { return offsetFromPosition(SendScintilla(SCI_GETCURRENTPOS)); }

QString KyEditView::textBetween(int64_t fromPosition, int64_t toPosition) const
{
    if (toPosition <= fromPosition) return QString();
    const auto *bytes = reinterpret_cast<const char *>(
        SendScintilla(SCI_GETRANGEPOINTER, (unsigned long)fromPosition, long(toPosition - fromPosition)));
    return KyEditText::toQString(bytes, size_t(toPosition - fromPosition));
}

void KyEditView::insertAtCaret(const char16_t *text, size_t length)
{
    if (!length) return;
    const std::string bytes = KyEditText::toUtf8(text, length);
    SendScintilla(SCI_ADDTEXT, (unsigned long)bytes.size(), bytes.data());
}
