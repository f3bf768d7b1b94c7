// StrStore: words and tokens, command-line arguments, tag attributes, CSV
// quoting and message words.
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include <cstring>
#include <string>

using namespace kycrt;

namespace {

const char16_t *skipSpace(const char16_t *p)
{
    while (*p && iswspace(*p))
        ++p;
    return p;
}

const char16_t *skipHtmlSpace(const char16_t *p)
{
    // No separate test for the end is needed: the terminating zero is not HTML white space, so the
    // loop stops on it.
    while (isSpace_HTML5(*p))
        ++p;
    return p;
}

bool startsWithNoCase(const char16_t *text, const char16_t *prefix, size_t n)
{
    return _wcsnicmp(text, prefix, n) == 0;
}

// Replaces the string's text by what follows p (p points into it).
void keepFrom(StrStore &s, const char16_t *p, bool dropSpace)
{
    if (dropSpace) p = skipSpace(p);
    // The kept text is copied into a string of its own first, because p points into the buffer
    // that the assignment replaces.
    StrStore rest(p);
    s = std::move(rest);
}

void setRange(StrStore &out, const char16_t *start, size_t n)
{
    if (n == 0)
        out.reset();
    else
        out.setStringAndStringLength_NoTerminatingNull(start, n);
}

} // namespace

// ------------------------------------------------------------- words, tokens

void StrStore::getNextWord(StrStore &output, StrStore &source, flags_t flags)
{
    // Takes the first word of source, which stays trimmed even without WORD_CONSUME. With
    // WORD_QUOTES_GROUP white space between quotes does not end the word: "a b" c gives "a b" with
    // its quotes, and WORD_INSIDE_QUOTES then cuts that to a b. output and source must be
    // different strings, since output is emptied before source is read.
    output.reset();
    source.trim();
    const char16_t *start = source.c_str();
    const char16_t *p = start;
    bool quoted = false;
    for (; *p; ++p) {
        if ((flags & WORD_QUOTES_GROUP) && *p == u'"') {
            if (quoted) {
                ++p; // the closing quote belongs to the word and ends it
                break;
            }
            quoted = true;
            continue;
        }
        if (!quoted && iswspace(*p)) break;
    }
    const char16_t *wordStart = start;
    size_t n = size_t(p - start);
    // The cut needs a second quote inside the word. Without grouping, "a b" already ends at the
    // space, so the word "a keeps its quote.
    if ((flags & WORD_INSIDE_QUOTES) && n >= 2 && start[0] == u'"') {
        const char16_t *close = start + 1;
        while (close < p && *close != u'"')
            ++close;
        if (close < p) {
            wordStart = start + 1;
            n = size_t(close - wordStart);
        }
    }
    // The word must be copied before source is shortened, because wordStart points into source.
    // What remains may begin with white space, which the next call trims.
    setRange(output, wordStart, n);
    if (flags & WORD_CONSUME) keepFrom(source, p, false);
}

int StrStore::getStringToken(const char16_t **cursor, const char16_t **tokenEnd, const char16_t **next)
{
    // Returns 0 for a plain token, 1 for a quoted one, 2 for a quote that is not closed and -1
    // when nothing is left. The cursor moves to the token's first character, inside any quote. For
    // 'ab' c the cursor ends on a, tokenEnd on b and next on the space after the closing quote.
    if (!cursor || !*cursor) return -1;
    const char16_t *p = skipSpace(*cursor);
    if (!*p) {
        *cursor = p;
        return -1;
    }
    if (*p == u'\'' || *p == u'"') {
        const char16_t quote = *p;
        const char16_t *inside = p + 1;
        const char16_t *close = inside;
        while (*close && *close != quote)
            ++close;
        *cursor = inside;
        if (!*close) {
            // tokenEnd is the last character, not the place past it. An empty quoted token has
            // none and gets the cursor's own position, so the length has to be worked out from
            // next, as extractDashStringOption does.
            if (tokenEnd) *tokenEnd = close > inside ? close - 1 : inside;
            if (next) *next = close;
            return 2;
        }
        if (tokenEnd) *tokenEnd = close > inside ? close - 1 : inside;
        if (next) *next = close + 1;
        return 1;
    }
    const char16_t *e = p;
    while (*e && !iswspace(*e))
        ++e;
    *cursor = p;
    if (tokenEnd) *tokenEnd = e - 1;
    if (next) *next = e;
    return 0;
}

int StrStore::getWord(const char16_t **cursor, const char16_t **wordEnd, flags_t flags)
{
    // Returns 1 for a word, 2 for an address with one of the schemes below and -1 at the end;
    // without GETWORD_READ it returns 0 and moves nothing. Unlike in getStringToken, wordEnd lies
    // past the last character. The cursor stays at the start of the word, so the caller has to
    // continue from wordEnd.
    if (!cursor || !*cursor) return -1;
    if (!(flags & GETWORD_READ)) return 0;
    const char16_t *p = skipSpace(*cursor);
    *cursor = p;
    if (!*p) {
        if (wordEnd) *wordEnd = p;
        return -1;
    }
    static const char16_t *const schemes[] = {u"http", u"https", u"ftp", u"news"};
    for (const char16_t *scheme : schemes) {
        size_t n = wcslen(scheme);
        // The colon decides: https: fails against http, because an s is found in the colon's
        // place, and matches the next entry.
        if (startsWithNoCase(p, scheme, n) && p[n] == u':') {
            const char16_t *e = p;
            while (*e && !iswspace(*e))
                ++e;
            if (wordEnd) *wordEnd = e;
            return 2;
        }
    }
    const char16_t *e = p;
    if (*e == u'&') ++e;
    for (;;) {
        if (iswalnum(*e)) {
            ++e;
        } else if (*e == u'\'' && e > p && iswalpha(e[1])) {
            // An apostrophe counts when a letter follows: don't is one word, while dogs' ends
            // before the apostrophe. The letter test also keeps this step of two from passing the
            // terminator.
            e += 2;
        } else {
            break;
        }
    }
    // A character that can start no word is a word of its own, so that
    // callers always move on.
    if (e == p) ++e;
    if (wordEnd) *wordEnd = e;
    return 1;
}

int64_t StrStore::getNumWords(const char16_t *text)
{
    int64_t n = 0;
    for (const char16_t *p = text; p && *p;) {
        p = skipSpace(p);
        if (!*p) break;
        ++n;
        while (*p && !iswspace(*p))
            ++p;
    }
    return n;
}

char16_t StrStore::getLastNonWhitespaceChar() const
{
    // The index is unsigned, so it is tested before it is decremented; an empty or blank string
    // gives 0.
    for (size_t i = length(); i-- > 0;)
        if (!iswspace(c_str()[i])) return c_str()[i];
    return 0;
}

bool StrStore::isFunction_AppearsToBe(const char16_t *name, size_t n) const
{
    if (!name) return false;
    // A length of 0 means the whole of name. With name f, both f(1) and f (1) match, but fn(1)
    // does not, because n is found where the parenthesis must be.
    if (n == 0) n = wcslen(name);
    const char16_t *p = skipHtmlSpace(c_str());
    if (wcsncmp(p, name, n) != 0 || wcslen(p) < n) return false;
    p = skipHtmlSpace(p + n);
    return *p == u'(';
}

bool StrStore::isCFVar(const char16_t *text)
{
    if (!text || text[0] != u'#' || !iswalpha(text[1])) return false;
    // The second # must be the last character: #name# passes, #a#b does not.
    const char16_t *second = wcschr(text + 1, u'#');
    return second && second[1] == 0;
}

// ------------------------------------------------------ command-line arguments

int StrStore::extractDashStringOption(StrStore &name, StrStore &value, KyStuff::WordList names, flags_t flags)
{
    // Reads an option from the start of this string and removes it, or returns 0 and leaves this
    // string as it was. names ends with an empty string. The first entry that fits wins, so a
    // longer name must come before its own prefix: with a listed before ab, -ab x gives name a and
    // value b.
    name.reset();
    value.reset();
    const char16_t *p = skipSpace(c_str());
    if (*p != u'-' || !names) return 0;
    ++p;
    for (KyStuff::WordList n = names; **n; ++n) {
        size_t len = wcslen(*n);
        if (!startsWithNoCase(p, *n, len)) continue;
        name.setString(*n);
        const char16_t *cursor = p + len;
        const char16_t *tokenEnd = nullptr, *next = nullptr;
        int r = getStringToken(&cursor, &tokenEnd, &next);
        // The option is the last thing in the text. It still counts as found, with an empty value.
        if (r < 0) {
            keepFrom(*this, cursor, flags & ARG_DROP_SPACE);
            return 1;
        }
        // next lies past a closing quote, which is not part of the value: "x y" gives 4 - 1 = 3
        // characters. The copy must be made before keepFrom replaces the buffer.
        setRange(value, cursor, size_t(next - cursor) - (r == 1 ? 1 : 0));
        keepFrom(*this, next, flags & ARG_DROP_SPACE);
        return 1;
    }
    return 0;
}

int StrStore::extractDashLetter(StrStore &out, const char16_t *letters, flags_t flags)
{
    out.reset();
    const char16_t *p = skipSpace(c_str());
    // wcschr also finds the terminating zero of letters, so p[1] is tested for zero first;
    // otherwise a lone dash would pass as an option.
    if (*p != u'-' || !letters || !p[1] || !wcschr(letters, p[1])) return 0;
    if ((flags & ARG_DIGIT_NEXT) && !(p[2] >= u'0' && p[2] <= u'9')) return 0;
    const char16_t *e = p + 2;
    while (iswalnum(*e) || *e == u'_')
        ++e;
    setRange(out, p, size_t(e - p));
    keepFrom(*this, e, flags & ARG_DROP_SPACE);
    return 1;
}

bool StrStore::getArgValue(StrStore &out, const char16_t *argument) const
{
    // The value is the word after the one in which argument was found, or the text inside double
    // quotes: -size 10 x gives 10. True means that argument was found; out is still empty when
    // nothing follows it.
    out.reset();
    if (!argument || !*argument) return false;
    int64_t at = KyStuff::getStringStartIndexNoCase(c_str(), argument);
    if (at < 0) return false;
    const char16_t *p = c_str() + at;
    while (*p && !iswspace(*p))
        ++p;
    p = skipSpace(p);
    if (*p == u'"') {
        const char16_t *start = p + 1;
        const char16_t *close = start;
        while (*close && *close != u'"')
            ++close;
        setRange(out, start, size_t(close - start));
    } else {
        const char16_t *e = p;
        while (*e && !iswspace(*e))
            ++e;
        setRange(out, p, size_t(e - p));
    }
    return true;
}

int StrStore::removeArg(const char16_t *argument, flags_t flags)
{
    if (!argument || !*argument) return 1;
    int64_t at = KyStuff::getStringStartIndexNoCase(c_str(), argument);
    if (at < 0) return 1;
    const char16_t *t = c_str();
    size_t start = size_t(at);
    if (start > 0 && t[start - 1] == u'"') --start;
    const char16_t *p = t + at;
    while (*p && !iswspace(*p))
        ++p;
    p = skipSpace(p);
    if (!(flags & ARG_KEEP_VALUE)) {
        if (*p == u'"') {
            const char16_t *close = p + 1;
            while (*close && *close != u'"')
                ++close;
            p = *close ? close + 1 : close;
        } else {
            while (*p && !iswspace(*p))
                ++p;
        }
        // If white space already precedes the cut, the white space after it is dropped, so a -x 1
        // b becomes a b with a single space.
        if (start == 0 || iswspace(t[start - 1])) p = skipSpace(p);
    }
    // The result is built apart because t and p point into this string's buffer.
    StrStore result;
    result.append(t, int64_t(start));
    result << p;
    *this = std::move(result);
    return 2;
}

int StrStore::addBoolArg(const char16_t *argument, bool value, bool defaultValue)
{
    // The old entry goes first, so a default value is expressed by leaving the argument out.
    // Returns 1 for a default of true, 2 for a default of false and 3 when the argument was
    // written, as in -v 1.
    removeArg(argument, 0);
    if (value == defaultValue) return value ? 1 : 2;
    if (isNotEmpty()) *this << u' ';
    *this << argument << (value ? u" 1" : u" 0");
    return 3;
}

// ------------------------------------------------------------- tag attributes

bool StrStore::getAttributeNameAndValue(const char16_t **cursor, StrStore &name, StrStore &value, int *endOfTag)
{
    // Meant for a loop in which the cursor passes one attribute per call. endOfTag is set to 1 at
    // the closing bracket but not cleared here, so the caller has to set it to 0 beforehand. A
    // name without = gives true and an empty value; an unquoted value gives false, with the cursor
    // left on that value.
    name.reset();
    value.reset();
    if (!cursor || !*cursor) return false;
    const char16_t *p = skipHtmlSpace(*cursor);
    if (*p == u'>') {
        if (endOfTag) *endOfTag = 1;
        *cursor = p + 1;
        return false;
    }
    if (!*p) {
        *cursor = p;
        return false;
    }
    const char16_t *start = p;
    while (*p && !isSpace_HTML5(*p) && *p != u'=' && *p != u'>')
        ++p;
    setRange(name, start, size_t(p - start));
    p = skipHtmlSpace(p);
    if (*p != u'=') {
        *cursor = p;
        return name.isNotEmpty();
    }
    p = skipHtmlSpace(p + 1);
    if (*p != u'"' && *p != u'\'') {
        *cursor = p;
        return false;
    }
    const char16_t quote = *p;
    const char16_t *inside = p + 1;
    const char16_t *close = wcschr(inside, quote);
    if (!close) {
        *cursor = inside + wcslen(inside);
        return false;
    }
    setRange(value, inside, size_t(close - inside));
    *cursor = close + 1;
    return true;
}

int StrStore::getAttValue(const char16_t **cursor, StrStore &name, StrStore &value) const
{
    // Returns 0 for an attribute, 1 at the end of the tag, and a negative number that tells where
    // the form broke, from -2 (text ends after the name) to -5 (no closing quote). A negative
    // result leaves the cursor in its old place, so a caller that goes on has to move it.
    name.reset();
    value.reset();
    if (!cursor || !*cursor || *cursor < c_str() || *cursor > c_str() + length()) return -10;
    const char16_t *p = skipHtmlSpace(*cursor);
    if (!*p || *p == u'/' || *p == u'>') {
        *cursor = p;
        return 1;
    }
    const char16_t *start = p;
    while (*p && !isSpace_HTML5(*p) && *p != u'=' && *p != u'>')
        ++p;
    setRange(name, start, size_t(p - start));
    if (!*p) return -2;
    p = skipHtmlSpace(p);
    if (*p != u'=') return -3;
    p = skipHtmlSpace(p + 1);
    if (*p != u'"' && *p != u'\'') return -4;
    const char16_t quote = *p;
    const char16_t *inside = p + 1;
    const char16_t *close = wcschr(inside, quote);
    if (!close) return -5;
    setRange(value, inside, size_t(close - inside));
    // Done after the closing quote was found in the raw text, so a quote written as a reference
    // cannot end the value early.
    value.replaceCharacterReferences(0);
    *cursor = close + 1;
    return 0;
}

int StrStore::getTag(const char16_t **cursor, StrStore &name, flags_t flags) const
{
    // Returns 0 for a tag, 1 for a comment, which leaves name empty, 2 at the end and a negative
    // number otherwise. After 0 the cursor is right behind the name, where getAttValue can go on.
    // A closing tag's name includes its slash.
    name.reset();
    if (!cursor || (!*cursor && !(flags & TAG_FROM_START))) return -3;
    const char16_t *p = (flags & TAG_FROM_START) ? c_str() : *cursor;
    if (p < c_str() || p > c_str() + length()) return -10;
    p = skipSpace(p);
    if (!*p) {
        *cursor = p;
        return 2;
    }
    const char16_t *lt = wcschr(p, u'<');
    if (!lt) return -1;
    if (!lt[1]) {
        *cursor = lt + 1;
        return -2;
    }
    if (wcsncmp(lt, u"<!--", 4) == 0) {
        const char16_t *close = wcsstr(lt + 4, u"-->");
        if (!close) {
            *cursor = lt + wcslen(lt);
            return 1;
        }
        const char16_t *gt = wcschr(close, u'>');
        *cursor = gt ? gt + 1 : close + 3;
        return 1;
    }
    const char16_t *start = lt + 1;
    const char16_t *e = start;
    while (*e && !iswspace(*e) && *e != u'>')
        ++e;
    setRange(name, start, size_t(e - start));
    name.replaceCharacterReferences(0);
    *cursor = e;
    return 0;
}

// ----------------------------------------------------------- CSV, message words

const char16_t *StrStore::getCSVPointer(StrStore &target, const char16_t *source)
{
    // Doubles each quote, so a"b becomes a""b; enclosing quotes are not added. Without a quote,
    // source itself is returned and target is untouched, so the result lives as long as the string
    // it points into.
    if (!source) return nullptr;
    if (!wcschr(source, u'"')) return source;
    target.reset();
    const char16_t *mark = source;
    for (const char16_t *p = source; *p; ++p) {
        if (*p != u'"') continue;
        target.append(mark, p - mark + 1);
        target << u'"';
        mark = p + 1;
    }
    target << mark;
    return target.c_str();
}

StrStore StrStore::pluralize(const char16_t *word, int64_t count)
{
    StrStore out(word);
    if (count != 1) out << u"s";
    return out;
}

StrStore StrStore::pluralize2(const char16_t *stem, int64_t count)
{
    StrStore out(stem);
    // The stem lacks its ending: entr gives entry for 1 and entries for 0 or 2.
    out << (count == 1 ? u"y" : u"ies");
    return out;
}

const char16_t *StrStore::getAOrAn(const char16_t *text)
{
    if (!text) return u"a";
    for (const char16_t *p = text; *p; ++p) {
        // Characters that are not letters are skipped, so 8 eggs is decided by its e and gives an.
        if (!iswalpha(*p)) continue;
        switch (towlower(*p)) {
        case u'a':
        case u'e':
        case u'i':
        case u'o':
        case u'u': return u"an";
        default: return u"a";
        }
    }
    return u"a";
}

void StrStore::getKyMatchValueGetArray(uint32_t histogram[256], const char16_t *text)
{
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    for (const char16_t *p = text; p && *p; ++p)
        if (*p < 0x100) ++histogram[*p];
}

int64_t StrStore::getKyMatchValue(const uint32_t reference[256], const char16_t *text)
{
    uint32_t counts[256];
    getKyMatchValueGetArray(counts, text);
    int64_t score = 0;
    for (int i = 0; i < 256; ++i) {
        int64_t c = counts[i], r = reference[i];
        // Each character code adds the shared count minus the difference: 3 against 1 gives 1 - 2
        // = -1, and 2 against 2 gives 2. Codes from 0x100 up have no place in the table and do not
        // affect the score.
        score += std::min(c, r) - (r > c ? r - c : c - r);
    }
    return score;
}

StrStore KyStuff::getFunctionName(const char16_t *text)
{
    StrStore out;
    if (!text) return out;
    const char16_t *paren = wcschr(text, u'(');
    if (paren) setRange(out, text, size_t(paren - text));
    return out;
}
