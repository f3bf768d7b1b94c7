#pragma once
// KyEditView: an edit view, a QsciScintilla that knows the KyEditDocument it
// shows (null when it shows its own private text).  Every conversion between
// the program's UTF-16 offsets and Scintilla's UTF-8 positions happens here,
// through the document's UTF-16 line index: a line lookup, a line start and a
// walk inside one line, never a scan of the text.
//
// One hidden view (made on first use, UI thread only) serves documents that
// no view shows.
#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

#include <Qsci/qsciscintilla.h>

#include <cstdint>

class KyEditDocument;
class KyEditRuler;
class parserclass;

class KyEditView : public QsciScintilla {
    Q_OBJECT
public:
    // The indicator that draws highlights (the first one Scintilla leaves to
    // containers).
    static constexpr int kHighlightIndicator = 8;
    // The indicator that marks misspelled words (live spelling).
    static constexpr int kSpellIndicator = 11;
    // The indicators that colour the text of marked lines (light on the error
    // and message styles, dark on the warning style).
    static constexpr int kWhiteTextIndicator = 9, kBlackTextIndicator = 10;

    explicit KyEditView(QWidget *parent = nullptr);
    ~KyEditView() override;

    KyEditDocument *editDocument() const { return m_doc; }
    // Shows the document (null: an empty text of the view's own).
    void setEditDocument(KyEditDocument *doc);
    // Read-only belongs to the shown document.
    void setReadOnly(bool readOnly) override;

    // --- syntax schemes ---------------------------------------------------------
    // Shows the text with the row's lexer, its styles in the colours of the
    // document's colour scheme ("default" without a document); null, a row
    // whose scheme is not loaded, or one without a lexer: plain text.
    // Scintilla keeps style colours in the view, so each view applies them;
    // attaching a document applies its scheme by itself.
    void applyScheme(const parserclass *scheme);
    // Applies the shown document's syntax scheme (KyEditDocument::syntaxScheme).
    void applyDocumentScheme();
    // The view's own font, text colour and paper: with a lexer they become
    // the lexer's (Scintilla ignores them otherwise), and scheme colours
    // are drawn over them.
    void setFont(const QFont &font);
    void setColor(const QColor &color) override;
    void setPaper(const QColor &color) override;
    // Restyles the range at once, except while a lexer is being set: then
    // Scintilla styles what it draws, which keeps large documents quick.
    void recolor(int start = 0, int end = -1) override;

    // The view that works on documents no view shows.
    static KyEditView &hiddenEditor();
    static KyEditView *existingHiddenEditor();
    static KyEditView &hiddenEditorFor(KyEditDocument *doc);

    // --- offsets (UTF-16 units) and lines, 0-based ------------------------------
    int64_t positionFromOffset(int64_t offset) const;
    int64_t offsetFromPosition(int64_t position) const;
    int64_t lineFromOffset(int64_t offset) const;
    int64_t lineStartOffset(int64_t line) const;
    // The offset just past the line's last character (its line break starts there).
    int64_t lineEndOffset(int64_t line) const;
    int64_t characterCount() const;
    int64_t caretOffset() const;
    // Read from Scintilla itself (QsciScintilla learns of changes later).
    bool hasSelection() const { return SendScintilla(SCI_GETSELECTIONEMPTY) == 0; }
    QString selectionText() const
    {
        return textBetween(SendScintilla(SCI_GETSELECTIONSTART), SendScintilla(SCI_GETSELECTIONEND));
    }
    // The text between two Scintilla positions.
    QString textBetween(int64_t fromPosition, int64_t toPosition) const;
    // Inserts UTF-16 text at the caret; the caret moves behind it.
    void insertAtCaret(const char16_t *text, size_t length);

    // --- what the view draws that Scintilla has no setting for ------------------
    // The special-character glyphs chosen for the view's font (drawn with
    // Scintilla's own white-space marks; kept for the options and the tests).
    struct Glyphs {
        QString tabTail, tabHead, space;
    };
    Glyphs glyphs;
    // False: Tab and Backtab move the focus instead of reaching the text.
    bool tabKeyAllowed = true;
    // Off: blanks and tabs at the end of a line edited with the caret on it
    // are removed as the caret leaves that line.  Lines only passed over
    // keep theirs, so reading a document never changes it.
    void setKeepTrailingBlanks(bool keep);
    bool keepTrailingBlanks() const { return m_keepBlanks; }
    // A column ruler above the text and a line ruler left of it; null when off.
    void setRulers(bool horizontal, bool vertical);
    KyEditRuler *horizontalRuler() const { return m_rulers[0]; }
    KyEditRuler *verticalRuler() const { return m_rulers[1]; }

    // --- the caret line ---------------------------------------------------------
    // Scintilla paints the caret line over a line style's background, which
    // would put a styled line's forced text colour (white on an error line)
    // on the pale caret line: on a line with a drawn style the caret line
    // gives way, whenever the caret or the marks change.
    void setCaretLineWanted(bool wanted);
    bool caretLineWanted() const { return m_caretLineWanted; }
    void updateCaretLineShade();

protected:
    bool event(QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    friend class KyEditDocument;
    void applyDocumentDefaults();
    void showScintillaDocument(KyEditDocument *doc);
    void applySyntaxScheme(const QString &name);
    void styleLexer(QsciLexer *lexer);
    QString colorSchemeName() const;
    // Gives the shown Scintilla document the view's lexer when it carries
    // another (or none); the view's styles are left as they are.
    void bindDocumentLexer();
    // The scheme whose lexer the shown Scintilla document carries.
    QString &lexerSchemeOfShownText();

    void *m_ownSciDoc; // the Scintilla document the view shows without a KyEditDocument
    KyEditDocument *m_doc = nullptr;
    QString m_syntaxScheme;   // the scheme the lexer shows; empty when plain
    QString m_colorScheme;    // the colour scheme the lexer's styles were made in
    QString m_ownLexerScheme; // the scheme whose lexer the view's own text carries
    bool m_settingLexer = false;
    void trimEditedLine(int caretLine);
    void placeRulers();
    // The colours stop at the document's longest line to colour: text past
    // it on a longer line is drawn plain (the shown lines, before each paint).
    void limitLineStyles();
    KyEditRuler *m_rulers[2] = {nullptr, nullptr};
    bool m_keepBlanks = true;
    bool m_typing = false; // a key press or input method event is being handled
    int m_editedLine = -1; // the caret line last edited, until the caret leaves it
    bool m_caretLineWanted = false;
    bool m_shadePending = false;
    void scheduleCaretLineShade();
    QFont m_baseFont;
    QColor m_baseColor, m_basePaper;
};
