#pragma once
// KyFindTagClass: a scanner over an edit document that finds the tag, bracket
// or quote-like character at the caret and walks forwards or backwards to
// other tags or characters.  It reads Scintilla's UTF-8 buffer in place (one
// contiguous pointer, no copy of the document) and never changes the
// document; the markup it looks for is ASCII, so it scans bytes and decodes
// only the characters a name or a letter test needs.
//
// A caller makes one on the stack with the document, the line and the column
// (UTF-16, 0-based) and calls the search operations.  Positions (cur,
// tagStartPos, ...) are byte positions in the document; cur may be -1 or the
// document's length.  tagName views the document's bytes: it is valid while
// the document is unchanged.
#include <QString>

#include <cstdint>
#include <string_view>

class KyEditDocument;
class KyEditView;

class KyFindTagClass {
public:
    // flags
    static constexpr int FT_LOADED = 0x1;
    static constexpr int FT_END_TAG = 0x2;
    static constexpr int FT_SELF_CLOSED = 0x4;
    static constexpr int FT_PUNC = 0x8;
    static constexpr int FT_LEFT = 0x10;
    static constexpr int FT_RIGHT = 0x20;
    static constexpr int FT_QUOTE = 0x40;
    // findTagInTag option: give up at a '>' met before a '<'.
    static constexpr unsigned TAG_NOT_PAST_GT = 0x1;
    // A column that starts at the line's last character.
    static constexpr int kLastColumn = -1;

    KyFindTagClass(KyEditDocument *doc, int64_t line, int column);
    // A scanner that starts one character before position: at the end of the
    // line above when position starts a line, with nothing to scan at the
    // document's start.
    static KyFindTagClass startingBefore(KyEditDocument *doc, int64_t position);
    // A scanner that starts at a byte position.
    static KyFindTagClass startingAt(KyEditDocument *doc, int64_t position);

    bool findTagInTag(unsigned options);
    bool findForwards_Tag();
    bool findBackwards_Tag();
    // From position, past quoted values, to the tag's '>' (tagEndPos).
    bool goToGT(int64_t position);
    bool findForwards_Punc();
    bool findBackwards_Punc();
    bool findForwards_Other();
    void setPunc_Left(char c);
    void setPunc_Right(char c);

    // The UTF-16 document offset of a byte position.
    int64_t offsetOf(int64_t position) const;
    // UTF-16 units between two byte positions.
    int64_t unitsBetween(int64_t from, int64_t to) const;
    QString name() const { return QString::fromUtf8(tagName.data(), qsizetype(tagName.size())); }

    std::string_view tagName; // the name's bytes, empty when none
    bool tagNameAscii = true;
    int64_t cur = 0;
    int64_t nameStart = 0;
    int64_t nameEnd = 0;
    int64_t tagStartPos = 0;
    int64_t tagEndPos = 0;
    int flags = 0;
    char puncLeft = 0;
    char puncRight = 0;

    static bool isQuoteLike(char c);

private:
    explicit KyFindTagClass(KyEditDocument *doc);
    // A caret column past the line's end reads as its last character in a
    // backward scan: the first backward step moves cur there.
    void stepInsideLine();
    char at(int64_t i) const { return i >= 0 && i < m_length ? m_text[i] : '\0'; }
    bool isEol(int64_t i) const { return at(i) == '\n' || at(i) == '\r'; }
    // Whether the character at i continues a name, or is a letter; the
    // character's byte length through length.
    bool isNameCharAt(int64_t i, int *length) const;
    bool isLetterAt(int64_t i) const;
    void takeName(int64_t from);
    int64_t lineEndFrom(int64_t i) const;
    // Moves cur past the next needle; false at the document's end.
    bool skipForwardPast(std::string_view needle);
    // Moves cur before the previous needle that starts at or before cur.
    bool skipBackwardBefore(std::string_view needle);
    // cur is on a line break going backwards: moves it to the line above's
    // last character, or before a "//" there in a bracket scan.
    void enterLineAbove();
    bool looksLikeComment_DoubleSlash() const;

    KyEditView *m_editor = nullptr;
    const char *m_text = nullptr;
    int64_t m_length = 0;
    bool m_pastLineEnd = false;
};
