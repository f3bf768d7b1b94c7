#pragma once
// KyEditDocument: one edit document, a Scintilla document plus what Scintilla keeps
// nowhere: the code page the text was read in, the preamble (byte-order mark)
// flags, nested updates, the named line marks and a read-only state that
// program writes may pass.
//
// Invariants: the Scintilla document always exists (made at construction on
// the hidden editor), holds UTF-8 with LF line ends for what the program adds,
// and keeps a UTF-16 line index allocated for its whole life, so that offsets
// convert without scanning.  Lines added inside an update wait in a buffer and
// go in as one insertion when the outermost update ends; every other
// operation flushes them first, so readers never see a stale text.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/edit/KyLineIndex.h"
#include "platform/KyCodePage.h"

class FileStore;
class KyEditView;

class KyEditDocument : public QObject {
    Q_OBJECT
public:
    // Line marks use these marker numbers; a mark's style is its marker number.
    static constexpr int kFirstLineMarkStyle = 1;
    static constexpr int kLastLineMarkStyle = 3;

    explicit KyEditDocument(QObject *parent = nullptr);
    ~KyEditDocument() override;
    KyEditDocument(const KyEditDocument &) = delete;
    KyEditDocument &operator=(const KyEditDocument &) = delete;

    // The editor that works on this document: its first view, else the hidden
    // editor with this document attached.  Pending lines are flushed first.
    KyEditView &editor();
    const std::vector<KyEditView *> &views() const { return m_views; }

    codepage_t codePage = 65001;
    // preambleFlags: the text was read with, and writes, a byte-order mark.
    static constexpr uint32_t PREAMBLE_MARK = 0x1;
    uint32_t preambleFlags = 0;
    // The schemes the document is shown with (views take the syntax scheme's
    // lexer), its word delimiters and the longest line its lexer styles.
    QString colorScheme, syntaxScheme, wordDelimiters;
    int64_t maxLineLengthToParse = 0;

    // --- updates: nest; lines added inside go in as one insertion ------------
    void beginUpdate();
    void endUpdate();
    int updateNesting() const { return m_updateNesting; }

    // --- text -----------------------------------------------------------------
    // Appends one line: a line break goes before it unless the document has
    // no lines yet.
    void appendLine(const char16_t *text, size_t length);
    void clear();
    // Replaces every line by the store's, as one undo step.
    void replaceAllLines(const FileStore &lines);
    // The same from count lines that lineAt gives (its text and length; a
    // null text is an empty line), each asked for once and in order.  When
    // the UTF-8 size is known, reserveBytes sizes the buffer once.
    using LineSource = std::function<const char16_t *(uint64_t index, size_t &length)>;
    // keepUndo false: the replacement is not recorded and the undo history is emptied.
    void replaceAllLines(uint64_t count, const LineSource &lineAt, size_t reserveBytes = 0, bool keepUndo = true);
    // Replaces the whole text by UTF-8 bytes kept as they are, line ends
    // included, in one insertion.  New lines take the first line end found
    // (LF when there is none).  Without keepUndo (a fresh load) the undo
    // history is forgotten; with it (a reload) the replacement is one step.
    void setUtf8Text(const char *bytes, size_t length, bool keepUndo);
    // The same from bytes the document may spend (empty afterwards): the
    // pages of the bytes already taken in go back to the system as the text
    // goes in, so that the bytes are never held beside the whole text (nor,
    // with keepUndo, beside the undo step's own copy of it).
    void setUtf8Text(QByteArray &&bytes, bool keepUndo);
    // The whole text as Scintilla holds it (UTF-8, its own line ends).
    QByteArray utf8Text();

    // --- saved state: Scintilla's save point, or marked modified by the program
    bool isModified();
    // Grows with every change of the text (never goes back, also on undo).
    uint64_t textChanges() const { return m_textChanges; }
    void setModified(bool modified);
    // 0 for a document that never got a line; Scintilla counts one.
    int64_t lineCount();
    int64_t characterCount();
    QString lineText(int64_t line);
    QString text();

    // --- read-only: program writes pass it, the user's edits do not ----------
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // --- line marks named "line<n>", moving with edits ------------------------
    void setLineMark(int64_t line, int style);
    int lineMarkStyle(int64_t line);
    void clearLineMarks();
    // Removes the message highlights (an indicator of the text, so of every view).
    void clearHighlights();
    int64_t lineMarkCount() const { return m_lineMarks.size(); }
    // A marked line's text is drawn in its style's text colour through an
    // indicator (KyEditView::kWhiteTextIndicator or kBlackTextIndicator; 0
    // for an unmarked line).  paintLineMarkText clears it everywhere and
    // paints it over the given lines; after that every edit repaints the
    // lines it touched, so text typed, split or joined onto a marked line
    // takes that line's colour at once.
    static int lineMarkTextIndicator(int style);
    void paintLineMarkText(const std::vector<int64_t> &lines);

    // --- message marks "mark<n>": character-precise, moving with edits -------
    // Scintilla's markers are per line, so these are kept here: positions
    // moved by the document's modification notifications (an insertion moves
    // the marks at or after it; a deletion moves those inside it to its
    // start), with work in proportion to the marks after the change.
    // Adds a mark at a UTF-16 offset; returns its number n (0, 1, ...), or -1
    // when the offset is outside the text.
    int64_t addMessageMark(int64_t offset);
    void clearMessageMarks();
    void deleteMessageMark(int64_t n);
    int64_t messageMarkCount() const { return int64_t(m_markPos.size()); }
    // The mark's UTF-16 offset and 0-based line; -1 for no such valid mark.
    int64_t messageMarkOffset(int64_t n);
    int64_t messageMarkLine(int64_t n);

private:
    friend class KyEditView;
    friend class KyEditWriteScope;
    void attachView(KyEditView *view);
    void detachView(KyEditView *view);
    void flushPendingLines();
    // Starts a whole-text replacement's undo step with the caret to restore.
    void markCaretForUndo(KyEditView &e);
    // Stops recording and empties the history (until the caller records again).
    static void forgetUndo(KyEditView &e);
    // setUtf8Text's work; with spend, the taken pages of bytes are let go.
    void replaceUtf8Text(char *bytes, size_t length, bool keepUndo, bool spend);
    // A text change seen by a view (positions in bytes); only the document's
    // first view, or the hidden editor when it has none, passes it on.
    void noteModified(const KyEditView *from, int64_t position, int type, int64_t length, const char *text);
    // Scintilla's UTF-16 line index goes wrong when a change parts or joins
    // the halves of a CR LF pair: such a change is noted, and the index is
    // made again before the next conversion.
    void noteLineBreakPairChange(const KyEditView &view, int64_t position, int type, int64_t length, const char *text);
    // Scintilla announces an insertion without its text: its ends are read
    // once it is in, at the next change or conversion.
    void checkInsertedEnds(const KyEditView &view);
    void refreshUtf16Index(const KyEditView &view);
    void syncUtf16Index(const KyEditView &view)
    {
        if (m_unreadInsertLength) checkInsertedEnds(view);
        if (m_utf16IndexStale) refreshUtf16Index(view);
    }
    void sortMessageMarks();
    // The text colour of the lines from first to last follows their marks.
    void paintLineMarkText(const KyEditView &view, const std::vector<int64_t> &lines);
    void repaintLineMarkText(const KyEditView &view, int64_t first, int64_t last);

    // Created here and held by one reference of ours; views add their own.
    // (Switching QsciDocuments in and out of a view keeps a reference per
    // switch, which would keep closed documents alive.)
    void *m_sciDoc = nullptr;
    // The syntax scheme whose lexer the Scintilla document carries (set by
    // the views that show it); empty: none.
    QString m_lexerScheme;
    std::vector<KyEditView *> m_views;
    int m_updateNesting = 0;
    std::string m_pending; // UTF-8 lines added inside an update, with their breaks
    // An empty text holds one empty line once a line was added: Scintilla
    // cannot tell "no lines" from "one empty line".
    bool m_hasLines = false;
    bool m_readOnly = false;
    bool m_markedModified = false;
    uint64_t m_textChanges = 0;
    QHash<QString, int> m_lineMarks; // name -> Scintilla marker handle
    // Message marks: byte positions by mark number, whether each was deleted, and the
    // mark numbers in position order (sorted lazily after additions; edits
    // keep the order).
    std::vector<int64_t> m_markPos;
    std::vector<int64_t> m_markOrder;
    std::vector<bool> m_markDeleted;
    bool m_markOrderStale = false;
    // Line starts for offset conversions, dropped at every change of the text.
    KyLineIndex m_lineIndex;
    bool m_utf16IndexStale = false;
    int64_t m_unreadInsertPos = 0, m_unreadInsertLength = 0;
};

// Lifts the document's read-only state for a program write and restores it.
class KyEditWriteScope {
public:
    explicit KyEditWriteScope(KyEditView &editor);
    ~KyEditWriteScope();
    KyEditWriteScope(const KyEditWriteScope &) = delete;
    KyEditWriteScope &operator=(const KyEditWriteScope &) = delete;

private:
    KyEditView &m_editor;
    bool m_wasReadOnly;
};
