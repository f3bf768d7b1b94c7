#pragma once
// KyFindTagClass: a line-at-a-time scanner over an edit document that finds
// the tag, bracket or quote-like character at the caret and walks forwards or
// backwards to other tags or characters.  It holds one line, decoded from
// Scintilla's buffer into one reused UTF-16 buffer, and reads further lines
// only as a scan crosses line ends; it never changes the document.
//
// A caller makes one on the stack with the document, the line and the column
// (UTF-16, 0-based) and calls the search operations.  Positions (cur,
// tagStartPos, ...) are indexes into the held line; cur may be -1 (before the
// line) or the line's length (past it).
#include <cstdint>
#include <string>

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

    bool findTagInTag(unsigned options);
    bool findForwards_Tag();
    bool findBackwards_Tag();
    bool goToGT();
    bool findForwards_Punc();
    bool findBackwards_Punc();
    bool findForwards_Other();
    void setPunc_Left(char16_t c);
    void setPunc_Right(char16_t c);
    bool gotoNextLine();
    bool gotoPreviousLine();

    std::u16string text; // the held line
    std::u16string tagName;
    int cur = 0;
    int nameEnd = 0;
    int nameStart = 0;
    KyEditDocument *doc;
    int column;
    int64_t line;
    int tagStartPos = 0;
    int flags = 0;
    int tagEndPos = 0;
    int nameEndPos = 0;
    char16_t puncLeft = 0;
    char16_t puncRight = 0;

    static bool isNameChar(char16_t c);
    static bool isQuoteLike(char16_t c);

private:
    void ensureLoaded();
    bool loadLine(int64_t index);
    char16_t at(int i) const { return i >= 0 && i < int(text.size()) ? text[size_t(i)] : u'\0'; }
    int len() const { return int(text.size()); }
    void takeName(int from);
    // Moves cur past the next needle, across lines; false at the document's end.
    bool skipForwardPast(const char16_t *needle);
    // Moves cur before the previous needle that starts at or before cur, across lines.
    bool skipBackwardBefore(const char16_t *needle);
    bool looksLikeComment_DoubleSlash() const;

    KyEditView *m_editor = nullptr;
    int64_t m_lineCount = 0;
};
