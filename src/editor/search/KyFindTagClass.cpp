// The matching-tag scanner: bytes read in place from Scintilla's buffer.
// Everything it looks for ('<', '>', quotes, brackets, "<!--", "//") is ASCII
// and holds no line break, so a search over the whole buffer finds what a
// search line by line would; lines matter only for the "//" rules of the
// bracket scans, which find their line ends from the bytes.
#include "editor/search/KyFindTagClass.h"

#include <QChar>

#include <cstring>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditView.h"

namespace {

using Sci = QsciScintillaBase;

// The code point of the UTF-8 sequence at p and its length in bytes; 0 for a
// malformed sequence (overlong forms and surrogates included).
int decodeUtf8(const unsigned char *p, int64_t available, char32_t *cp)
{
    const unsigned char lead = p[0];
    int length;
    char32_t value, least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (available < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

bool isAsciiLetter(unsigned char c) { return unsigned((c | 0x20) - 'a') < 26u; }
bool isAsciiAlnum(unsigned char c) { return isAsciiLetter(c) || unsigned(c - '0') < 10u; }

// Like the tests on UTF-16 text: a character outside the BMP is a surrogate
// pair there, which is neither a letter nor a digit.
bool isBmpLetterOrNumber(char32_t cp) { return cp <= 0xFFFF && QChar(char16_t(cp)).isLetterOrNumber(); }

} // namespace

KyFindTagClass::KyFindTagClass(KyEditDocument *doc) : m_editor(doc ? &doc->editor() : nullptr)
{
    if (!m_editor) return;
    m_length = m_editor->SendScintilla(Sci::SCI_GETLENGTH);
    // The gap moves to the end once; the pointer holds while the text is unchanged.
    m_text = m_length ? reinterpret_cast<const char *>(m_editor->SendScintilla(Sci::SCI_GETCHARACTERPOINTER)) : "";
    if (!m_text) {
        m_length = 0;
        m_text = "";
    }
}

KyFindTagClass::KyFindTagClass(KyEditDocument *doc, int64_t line, int column) : KyFindTagClass(doc)
{
    if (!m_editor || line < 0 || line >= m_editor->SendScintilla(Sci::SCI_GETLINECOUNT)) return;
    flags |= FT_LOADED;
    const int64_t start = m_editor->SendScintilla(Sci::SCI_POSITIONFROMLINE, uintptr_t(line));
    const int64_t end = m_editor->SendScintilla(Sci::SCI_GETLINEENDPOSITION, uintptr_t(line));
    int64_t units = column;
    if (column < 0) units = m_editor->SendScintilla(Sci::SCI_COUNTCODEUNITS, uintptr_t(start), intptr_t(end)) - 1;
    // Walk the column's UTF-16 units; a column between the halves of a
    // surrogate pair lands inside its character, where no byte matches.
    int64_t i = start;
    while (i < end && units > 0) {
        char32_t cp;
        const int n = static_cast<unsigned char>(m_text[i]) < 0x80
                          ? 1
                          : decodeUtf8(reinterpret_cast<const unsigned char *>(m_text + i), end - i, &cp);
        const int width = n == 4 ? 2 : 1;
        if (units < width) {
            i += 2;
            units = 0;
            break;
        }
        units -= width;
        i += n ? n : 1;
    }
    if (units < 0) {
        cur = start - 1; // an empty line's last character: before it
    } else {
        cur = i;
        m_pastLineEnd = i >= end;
    }
}

KyFindTagClass KyFindTagClass::startingBefore(KyEditDocument *doc, int64_t position)
{
    KyFindTagClass s(doc);
    s.flags |= FT_LOADED;
    s.cur = position - 1;
    // At a line's start: the line above from its last character, which its
    // own "//" does not cut.
    if (s.isEol(s.cur)) s.cur -= s.at(s.cur) == '\n' && s.at(s.cur - 1) == '\r' ? 2 : 1;
    return s;
}

KyFindTagClass KyFindTagClass::startingAt(KyEditDocument *doc, int64_t position)
{
    KyFindTagClass s(doc);
    s.flags |= FT_LOADED;
    s.cur = position;
    return s;
}

int64_t KyFindTagClass::offsetOf(int64_t position) const { return m_editor->offsetFromPosition(position); }

int64_t KyFindTagClass::unitsBetween(int64_t from, int64_t to) const
{
    return to <= from ? 0 : m_editor->SendScintilla(Sci::SCI_COUNTCODEUNITS, uintptr_t(from), intptr_t(to));
}

bool KyFindTagClass::isQuoteLike(char c)
{
    return c == '"' || c == '\'' || c == ',' || c == '.' || c == ';' || c == '=';
}

bool KyFindTagClass::isNameCharAt(int64_t i, int *length) const
{
    *length = 1;
    if (i < 0 || i >= m_length) return false;
    const auto c = static_cast<unsigned char>(m_text[i]);
    if (c < 0x80) return c == '-' || c == ':' || isAsciiAlnum(c);
    char32_t cp;
    *length = decodeUtf8(reinterpret_cast<const unsigned char *>(m_text + i), m_length - i, &cp);
    if (!*length) {
        *length = 1;
        return false;
    }
    return isBmpLetterOrNumber(cp);
}

bool KyFindTagClass::isLetterAt(int64_t i) const
{
    if (i < 0 || i >= m_length) return false;
    const auto c = static_cast<unsigned char>(m_text[i]);
    if (c < 0x80) return isAsciiLetter(c);
    char32_t cp;
    return decodeUtf8(reinterpret_cast<const unsigned char *>(m_text + i), m_length - i, &cp) && cp <= 0xFFFF &&
           QChar(char16_t(cp)).isLetter();
}

void KyFindTagClass::takeName(int64_t from)
{
    int64_t end = from;
    int n;
    bool ascii = true;
    while (isNameCharAt(end, &n)) {
        ascii = ascii && n == 1;
        end += n;
    }
    tagName = std::string_view(m_text + from, size_t(end - from));
    tagNameAscii = ascii;
    nameStart = from;
    nameEnd = end;
}

int64_t KyFindTagClass::lineEndFrom(int64_t i) const
{
    while (i < m_length && !isEol(i))
        ++i;
    return i;
}

void KyFindTagClass::stepInsideLine()
{
    if (m_pastLineEnd) --cur;
    m_pastLineEnd = false;
    if (cur >= m_length) cur = m_length - 1;
}

bool KyFindTagClass::skipForwardPast(std::string_view needle)
{
    const size_t at = std::string_view(m_text, size_t(m_length)).find(needle, size_t(cur < 0 ? 0 : cur));
    if (at == std::string_view::npos) return false;
    cur = int64_t(at + needle.size());
    return true;
}

bool KyFindTagClass::skipBackwardBefore(std::string_view needle)
{
    auto matches = [&](int64_t p) {
        return p + int64_t(needle.size()) <= m_length && std::memcmp(m_text + p, needle.data(), needle.size()) == 0;
    };
    if (!(flags & FT_PUNC)) {
        while (cur >= 0) {
            const void *hit = memrchr(m_text, needle[0], size_t(cur + 1));
            if (!hit) break;
            const int64_t p = static_cast<const char *>(hit) - m_text;
            cur = p - 1;
            if (matches(p)) return true;
        }
        return false;
    }
    // A bracket scan: lines above are read only up to their "//".
    while (cur >= 0) {
        if (isEol(cur)) {
            enterLineAbove();
            continue;
        }
        if (matches(cur)) {
            --cur;
            return true;
        }
        --cur;
    }
    return false;
}

void KyFindTagClass::enterLineAbove()
{
    const int64_t end = at(cur) == '\n' && at(cur - 1) == '\r' ? cur - 1 : cur;
    cur = end - 1;
    if (!(flags & FT_PUNC)) return;
    int64_t start = end;
    while (start > 0 && !isEol(start - 1))
        --start;
    const size_t slashes = std::string_view(m_text + start, size_t(end - start)).find("//");
    // A line that starts with "//" has nothing to scan: cur goes to the line break above.
    if (slashes != std::string_view::npos) cur = start + int64_t(slashes) - 1;
}

bool KyFindTagClass::looksLikeComment_DoubleSlash() const
{
    const char before = at(cur - 1);
    return before != ':' && before != '\\';
}

bool KyFindTagClass::findTagInTag(unsigned options)
{
    if (!(flags & FT_LOADED)) return false;
    auto bracket = [this](int64_t i) {
        const char c = at(i);
        if (c == '(' || c == '[' || c == '{') {
            flags |= FT_PUNC | FT_LEFT;
            tagEndPos = i;
            puncLeft = c;
        } else if (c == ')' || c == ']' || c == '}') {
            flags |= FT_PUNC | FT_RIGHT;
            tagStartPos = i;
            puncRight = c;
        } else {
            return false;
        }
        cur = i;
        m_pastLineEnd = false;
        return true;
    };
    auto quote = [this](int64_t i) {
        const char c = at(i);
        if (!c || !isQuoteLike(c)) return false;
        flags |= FT_QUOTE;
        tagEndPos = i;
        puncLeft = c;
        cur = i;
        m_pastLineEnd = false;
        return true;
    };
    // On a line break without being past the line's end, cur stands before
    // an empty line's start: nothing before it is on its line.
    const bool afterLineStart = cur > 0 && (m_pastLineEnd || !isEol(cur));
    if (bracket(cur) || (afterLineStart && bracket(cur - 1))) return true;
    if (quote(cur) || (afterLineStart && quote(cur - 1))) return true;

    // Back to the '<' that opens the tag around the caret.
    const int64_t savedCur = cur;
    stepInsideLine();
    for (int64_t i = cur; i >= 0; --i) {
        const char c = m_text[i];
        if (c == '>' && (options & TAG_NOT_PAST_GT)) break;
        if (c == '<' && (at(i + 1) == '/' || isLetterAt(i + 1))) {
            tagStartPos = i;
            cur = i;
            int64_t from = i + 1;
            if (at(from) == '/') {
                flags |= FT_END_TAG;
                ++from;
            }
            takeName(from);
            return true;
        }
    }
    cur = savedCur;
    return false;
}

bool KyFindTagClass::findForwards_Tag()
{
    if (!(flags & FT_LOADED)) return false;
    for (;;) {
        if (cur < 0) cur = 0;
        if (cur >= m_length) return false;
        const void *hit = std::memchr(m_text + cur, '<', size_t(m_length - cur));
        if (!hit) {
            cur = m_length;
            return false;
        }
        cur = static_cast<const char *>(hit) - m_text;
        if (at(cur + 1) == '!' && at(cur + 2) == '-' && at(cur + 3) == '-') {
            cur += 4;
            if (!skipForwardPast("-->")) return false;
            continue;
        }
        flags &= ~(FT_END_TAG | FT_SELF_CLOSED);
        tagStartPos = cur;
        int64_t from = cur + 1;
        if (at(from) == '/') {
            flags |= FT_END_TAG;
            ++from;
        }
        takeName(from);
        cur = tagStartPos + 1;
        return true;
    }
}

bool KyFindTagClass::findBackwards_Tag()
{
    if (!(flags & FT_LOADED)) return false;
    stepInsideLine();
    bool inTag = false;
    char quote = 0;
    while (cur >= 0) {
        if (inTag && quote) {
            const void *hit = memrchr(m_text, quote, size_t(cur + 1));
            if (!hit) return false;
            cur = static_cast<const char *>(hit) - m_text - 1;
            quote = 0;
            continue;
        }
        // Only '<', '>' and, inside a tag, quotes stop the walk.
        int64_t i = cur;
        if (inTag) {
            while (i >= 0 && m_text[i] != '<' && m_text[i] != '>' && m_text[i] != '"' && m_text[i] != '\'')
                --i;
        } else {
            while (i >= 0 && m_text[i] != '<' && m_text[i] != '>')
                --i;
        }
        cur = i;
        if (cur < 0) return false;
        const char c = m_text[cur];
        if (c == '"' || c == '\'') {
            quote = c;
            --cur;
            continue;
        }
        if (c == '>') {
            if (at(cur - 1) == '-' && at(cur - 2) == '-') {
                cur -= 3;
                if (!skipBackwardBefore("<!--")) return false;
                continue;
            }
            inTag = true;
            int64_t k = cur - 1;
            while (at(k) == ' ' || at(k) == '\t')
                --k;
            if (at(k) == '/')
                flags |= FT_SELF_CLOSED;
            else
                flags &= ~FT_SELF_CLOSED;
            --cur;
            continue;
        }
        // c == '<'
        const char next = at(cur + 1);
        int n;
        if (next == '/' || isNameCharAt(cur + 1, &n)) {
            tagStartPos = cur;
            if (next == '/') {
                flags |= FT_END_TAG;
                takeName(cur + 2);
            } else {
                flags &= ~FT_END_TAG;
                takeName(cur + 1);
            }
            --cur;
            return true;
        }
        inTag = false;
        --cur;
    }
    return false;
}

bool KyFindTagClass::goToGT(int64_t position)
{
    if (!(flags & FT_LOADED)) return false;
    char quote = 0;
    for (cur = position < 0 ? 0 : position; cur < m_length; ++cur) {
        const char c = m_text[cur];
        if (quote) {
            const void *hit = std::memchr(m_text + cur, quote, size_t(m_length - cur));
            if (!hit) break;
            cur = static_cast<const char *>(hit) - m_text;
            quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tagEndPos = cur;
            int64_t k = cur - 1;
            while (at(k) == ' ' || at(k) == '\t')
                --k;
            if (at(k) == '/') flags |= FT_SELF_CLOSED;
            ++cur;
            return true;
        }
    }
    cur = m_length;
    return false;
}

void KyFindTagClass::setPunc_Left(char c)
{
    flags |= FT_PUNC;
    puncLeft = c;
    if (c == '(')
        puncRight = ')';
    else if (c == '[')
        puncRight = ']';
    else if (c == '{')
        puncRight = '}';
    else if (isQuoteLike(c))
        puncRight = c;
}

void KyFindTagClass::setPunc_Right(char c)
{
    flags |= FT_PUNC;
    puncRight = c;
    if (c == '}')
        puncLeft = '{';
    else if (c == ']')
        puncLeft = '[';
    else if (c == ')')
        puncLeft = '(';
}

bool KyFindTagClass::findForwards_Punc()
{
    flags &= ~(FT_LEFT | FT_RIGHT);
    if (!(flags & FT_LOADED)) return false;
    for (cur = cur < 0 ? 0 : cur; cur < m_length; ++cur) {
        const char c = m_text[cur];
        if (c == '/') {
            const char next = at(cur + 1);
            if (next == '/' && looksLikeComment_DoubleSlash()) {
                cur = lineEndFrom(cur);
            } else if (next == '*') {
                cur += 2;
                if (!skipForwardPast("*/")) return false;
                --cur; // the loop steps past
            }
        } else if (c == puncRight) {
            flags |= FT_RIGHT;
            ++cur;
            return true;
        } else if (c == puncLeft) {
            flags |= FT_LEFT;
            ++cur;
            return true;
        }
    }
    return false;
}

bool KyFindTagClass::findBackwards_Punc()
{
    flags &= ~(FT_LEFT | FT_RIGHT);
    if (!(flags & FT_LOADED)) return false;
    stepInsideLine();
    while (cur >= 0) {
        const char c = m_text[cur];
        if (isEol(cur)) {
            enterLineAbove();
            continue;
        }
        if (c == '/' && at(cur - 1) == '*') {
            cur -= 2;
            if (!skipBackwardBefore("/*")) return false;
            continue;
        }
        if (c == puncRight) {
            flags |= FT_RIGHT;
            --cur;
            return true;
        }
        if (c == puncLeft) {
            flags |= FT_LEFT;
            --cur;
            return true;
        }
        --cur;
    }
    return false;
}

bool KyFindTagClass::findForwards_Other()
{
    if (!(flags & FT_LOADED)) return false;
    if (cur < 0) cur = 0;
    const void *hit = cur < m_length ? std::memchr(m_text + cur, puncLeft, size_t(m_length - cur)) : nullptr;
    if (!hit) return false;
    flags |= FT_QUOTE;
    cur = static_cast<const char *>(hit) - m_text + 1;
    return true;
}
