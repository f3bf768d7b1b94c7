// The matching-tag scanner: one held line, decoded straight from Scintilla's
// buffer (no copy of the document).
#include "editor/search/KyFindTagClass.h"

#include <QChar>

#include <cstring>

#include "app/edit/KyEditDocument.h"
#include "app/edit/KyEditText.h"
#include "app/edit/KyEditView.h"

KyFindTagClass::KyFindTagClass(KyEditDocument *doc, int64_t line, int column) : doc(doc), column(column), line(line)
{
    if (!doc) return;
    m_editor = &doc->editor();
    m_lineCount = m_editor->SendScintilla(QsciScintilla::SCI_GETLINECOUNT);
}

bool KyFindTagClass::isNameChar(char16_t c) { return c == u'-' || c == u':' || QChar(c).isLetterOrNumber(); }

bool KyFindTagClass::isQuoteLike(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u',' || c == u'.' || c == u';' || c == u'=';
}

bool KyFindTagClass::loadLine(int64_t index)
{
    if (!m_editor || index < 0 || index >= m_lineCount) return false;
    const int64_t start = m_editor->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, uintptr_t(index));
    const int64_t end = m_editor->SendScintilla(QsciScintilla::SCI_GETLINEENDPOSITION, uintptr_t(index));
    // The gap moves to the end once; later calls return the same buffer.
    const char *bytes = reinterpret_cast<const char *>(m_editor->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
    KyEditText::toUtf16(text, bytes + start, size_t(end - start));
    line = index;
    flags |= FT_LOADED;
    return true;
}

void KyFindTagClass::ensureLoaded()
{
    if (flags & FT_LOADED) return;
    if (!loadLine(line)) {
        text.clear();
        cur = 0;
        return;
    }
    cur = column < 0 ? len() - 1 : (column > len() ? len() : column);
}

bool KyFindTagClass::gotoNextLine()
{
    if (line + 1 >= m_lineCount || !loadLine(line + 1)) return false;
    cur = 0;
    return true;
}

bool KyFindTagClass::gotoPreviousLine()
{
    for (;;) {
        if (line <= 0 || !loadLine(line - 1)) return false;
        cur = len() - 1;
        if (!(flags & FT_PUNC)) return true;
        // A "//" comment ends the line for a bracket scan.
        const size_t slashes = text.find(u"//");
        if (slashes == std::u16string::npos) return true;
        if (slashes > 0) {
            cur = int(slashes) - 1;
            return true;
        }
    }
}

void KyFindTagClass::takeName(int from)
{
    int end = from;
    while (end < len() && isNameChar(text[size_t(end)]))
        ++end;
    tagName.assign(text, size_t(from), size_t(end - from));
    nameStart = from;
    nameEnd = end;
    nameEndPos = end;
}

bool KyFindTagClass::skipForwardPast(const char16_t *needle)
{
    const size_t n = std::char_traits<char16_t>::length(needle);
    for (;;) {
        const size_t at = cur < len() ? text.find(needle, size_t(cur < 0 ? 0 : cur)) : std::u16string::npos;
        if (at != std::u16string::npos) {
            cur = int(at + n);
            return true;
        }
        if (!gotoNextLine()) return false;
    }
}

bool KyFindTagClass::skipBackwardBefore(const char16_t *needle)
{
    for (;;) {
        const size_t at = cur >= 0 ? text.rfind(needle, size_t(cur)) : std::u16string::npos;
        if (at != std::u16string::npos) {
            cur = int(at) - 1;
            return true;
        }
        if (!gotoPreviousLine()) return false;
    }
}

bool KyFindTagClass::looksLikeComment_DoubleSlash() const
{
    if (cur <= 0) return true;
    const char16_t before = text[size_t(cur - 1)];
    return before != u':' && before != u'\\';
}

bool KyFindTagClass::findTagInTag(unsigned options)
{
    ensureLoaded();
    auto bracket = [this](int i) {
        const char16_t c = at(i);
        if (c == u'(' || c == u'[' || c == u'{') {
            flags |= FT_PUNC | FT_LEFT;
            tagEndPos = i;
            puncLeft = c;
        } else if (c == u')' || c == u']' || c == u'}') {
            flags |= FT_PUNC | FT_RIGHT;
            tagStartPos = i;
            puncRight = c;
        } else {
            return false;
        }
        cur = i;
        return true;
    };
    auto quote = [this](int i) {
        const char16_t c = at(i);
        if (!c || !isQuoteLike(c)) return false;
        flags |= FT_QUOTE;
        tagEndPos = i;
        puncLeft = c;
        cur = i;
        return true;
    };
    if (bracket(cur) || (cur > 0 && bracket(cur - 1))) return true;
    if (quote(cur) || (cur > 0 && quote(cur - 1))) return true;

    // Back to the '<' that opens the tag around the caret.
    const int64_t savedLine = line;
    const int savedCur = cur;
    int i = cur >= len() ? len() - 1 : cur;
    for (;;) {
        if (i < 0) {
            if (!gotoPreviousLine()) break;
            i = cur;
            continue;
        }
        const char16_t c = text[size_t(i)];
        if (c == u'>' && (options & TAG_NOT_PAST_GT)) break;
        if (c == u'<' && (at(i + 1) == u'/' || QChar(at(i + 1)).isLetter())) {
            tagStartPos = i;
            cur = i;
            int from = i + 1;
            if (at(from) == u'/') {
                flags |= FT_END_TAG;
                ++from;
            }
            takeName(from);
            return true;
        }
        --i;
    }
    if (line != savedLine) loadLine(savedLine);
    cur = savedCur;
    return false;
}

bool KyFindTagClass::findForwards_Tag()
{
    ensureLoaded();
    for (;;) {
        if (cur < 0) cur = 0;
        if (cur >= len()) {
            if (!gotoNextLine()) return false;
            continue;
        }
        if (text[size_t(cur)] != u'<') {
            const size_t next = text.find(u'<', size_t(cur));
            cur = next == std::u16string::npos ? len() : int(next);
            continue;
        }
        if (text.compare(size_t(cur) + 1, 3, u"!--") == 0) {
            cur += 4;
            if (!skipForwardPast(u"-->")) return false;
            continue;
        }
        flags &= ~(FT_END_TAG | FT_SELF_CLOSED);
        tagStartPos = cur;
        int from = cur + 1;
        if (at(from) == u'/') {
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
    ensureLoaded();
    bool inTag = false;
    char16_t quote = 0;
    for (;;) {
        if (cur >= len()) cur = len() - 1;
        if (cur < 0) {
            if (!gotoPreviousLine()) return false;
            continue;
        }
        const char16_t c = text[size_t(cur)];
        if (inTag && quote) {
            if (c == quote) quote = 0;
            --cur;
            continue;
        }
        if (inTag && (c == u'"' || c == u'\'')) {
            quote = c;
            --cur;
            continue;
        }
        if (c == u'>') {
            if (at(cur - 1) == u'-' && at(cur - 2) == u'-') {
                cur -= 3;
                if (!skipBackwardBefore(u"<!--")) return false;
                continue;
            }
            inTag = true;
            int k = cur - 1;
            while (k >= 0 && (text[size_t(k)] == u' ' || text[size_t(k)] == u'\t'))
                --k;
            if (at(k) == u'/')
                flags |= FT_SELF_CLOSED;
            else
                flags &= ~FT_SELF_CLOSED;
            --cur;
            continue;
        }
        if (c == u'<') {
            const char16_t next = at(cur + 1);
            if (next == u'/' || (next && isNameChar(next))) {
                tagStartPos = cur;
                if (next == u'/') {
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
        }
        --cur;
    }
}

bool KyFindTagClass::goToGT()
{
    ensureLoaded();
    cur = column <= len() ? (column < 0 ? 0 : column) : len();
    char16_t quote = 0;
    for (;;) {
        for (; cur < len(); ++cur) {
            const char16_t c = text[size_t(cur)];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                tagEndPos = cur;
                int k = cur - 1;
                while (k >= 0 && (text[size_t(k)] == u' ' || text[size_t(k)] == u'\t'))
                    --k;
                if (at(k) == u'/') flags |= FT_SELF_CLOSED;
                ++cur;
                return true;
            }
        }
        if (!gotoNextLine()) return false;
    }
}

void KyFindTagClass::setPunc_Left(char16_t c)
{
    flags |= FT_PUNC;
    puncLeft = c;
    if (c == u'(')
        puncRight = u')';
    else if (c == u'[')
        puncRight = u']';
    else if (c == u'{')
        puncRight = u'}';
    else if (isQuoteLike(c))
        puncRight = c;
}

void KyFindTagClass::setPunc_Right(char16_t c)
{
    flags |= FT_PUNC;
    puncRight = c;
    if (c == u'}')
        puncLeft = u'{';
    else if (c == u']')
        puncLeft = u'[';
    else if (c == u')')
        puncLeft = u'(';
}

bool KyFindTagClass::findForwards_Punc()
{
    flags &= ~(FT_LEFT | FT_RIGHT);
    ensureLoaded();
    for (;;) {
        if (cur < 0) cur = 0;
        if (cur >= len()) {
            if (!gotoNextLine()) return false;
            continue;
        }
        const char16_t c = text[size_t(cur)];
        if (c == u'/') {
            const char16_t next = at(cur + 1);
            if (next == u'/' && looksLikeComment_DoubleSlash()) {
                cur = len();
                continue;
            }
            if (next == u'*') {
                cur += 2;
                if (!skipForwardPast(u"*/")) return false;
                continue;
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
        ++cur;
    }
}

bool KyFindTagClass::findBackwards_Punc()
{
    flags &= ~(FT_LEFT | FT_RIGHT);
    ensureLoaded();
    for (;;) {
        if (cur >= len()) cur = len() - 1;
        if (cur < 0) {
            if (!gotoPreviousLine()) return false;
            continue;
        }
        const char16_t c = text[size_t(cur)];
        if (c == u'/' && at(cur - 1) == u'*') {
            cur -= 2;
            if (!skipBackwardBefore(u"/*")) return false;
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
}

bool KyFindTagClass::findForwards_Other()
{
    ensureLoaded();
    for (;;) {
        if (cur < 0) cur = 0;
        const size_t at = cur < len() ? text.find(puncLeft, size_t(cur)) : std::u16string::npos;
        if (at != std::u16string::npos) {
            flags |= FT_QUOTE;
            cur = int(at) + 1;
            return true;
        }
        if (!gotoNextLine()) return false;
    }
}
