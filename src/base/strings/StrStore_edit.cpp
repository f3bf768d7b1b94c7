// Editing: trimming, cutting, extracting, replacing and removing.
#include "base/strings/KyStuffText.h"
#include "base/strings/StrReplace.h"
#include "base/strings/StrStore.h"

#include <cstdint>
#include <cstring>

#include <QtGlobal>

#include "base/strings/KyException.h"

using namespace kycrt;

namespace {
bool isSpaceOrTab(char16_t c) { return c == u' ' || c == u'\t'; }
bool isCrtSpace(char16_t c) { return iswspace(c); }

// Trimmed range [b, e) of text by the given class.
template <typename Pred>
void trimmedRange(const char16_t *t, size_t n, int type, Pred space, size_t &b, size_t &e)
{
    // Leading characters go whatever type is; only type 0 trims the tail as well. "  ab " with
    // type 0 gives b = 2 and e = 4. In an all-blank text b runs up to n, so the tail loop stops at
    // once and the range is empty.
    b = 0;
    e = n;
    while (b < e && space(t[b]))
        ++b;
    if (type == 0)
        while (e > b && space(t[e - 1]))
            --e;
}
} // namespace

// Common trimming, in place: the kept text moves to the buffer's start.
template <typename Pred>
static bool chopBy(StrStore &s, int type, Pred space)
{
    // The result tells whether the string changed, which chopSpaces_HTML5 hands on to its caller.
    if (s.isEmpty()) return false;
    size_t b, e;
    trimmedRange(s.c_str(), s.length(), type, space, b, e);
    if (b == 0 && e == s.length()) return false;
    // The source pointer lies inside the string's own buffer, so this setter has to cope with
    // overlapping source and target.
    s.setStringAndStringLength_NoTerminatingNull(s.c_str() + b, e - b);
    return true;
}

void StrStore::chopSpaces(ChopType type) { chopBy(*this, type, isCrtSpace); }
void StrStore::trim() { chopSpaces(ChopBoth); }
bool StrStore::chopSpaces_HTML5(ChopType type) { return chopBy(*this, type, isSpace_HTML5); }
void StrStore::trim_SpacesAndTabs(ChopType type) { chopBy(*this, type, isSpaceOrTab); }

void StrStore::rtrim()
{
    // Works on the length alone and keeps the buffer. The null is written once, after the loop,
    // and only if there is a buffer: an empty string may have a null m_text.
    while (m_length && iswspace(m_text[m_length - 1]))
        --m_length;
    if (m_text) m_text[m_length] = 0;
}

bool StrStore::rtrim_HTML5()
{
    // The old length is kept because the loop itself leaves no trace of whether it cut something.
    size_t old = m_length;
    while (m_length && isSpace_HTML5(m_text[m_length - 1]))
        --m_length;
    if (m_text) m_text[m_length] = 0;
    return old != m_length;
}

void StrStore::rtrim_SpacesAndTabs()
{
    while (m_length && isSpaceOrTab(m_text[m_length - 1]))
        --m_length;
    if (m_text) m_text[m_length] = 0;
}

// --- trimmed ranges without changing the string -----------------------------------

template <typename Pred>
static bool auxRange(const KyStuff::StringBase &s, int type, Pred space, const char16_t **begin, const char16_t **end)
{
    const char16_t *t = s.c_str();
    size_t n = s.length();
    size_t b, e;
    trimmedRange(t, n, type, space, b, e);
    // Both pointers are optional and are set even when the result is false, so a caller can use
    // the range without checking whether trimming was needed. For " ab" begin points at 'a' and
    // end at 'b'.
    if (begin) *begin = t + b;
    if (end) *end = t + e - 1; // last character kept; one before begin when nothing is left
    if (n == 0) return false;
    return b != 0 || e != n;
}

bool KyStuff::StringBase::chopSpacesAux(ChopType type, const char16_t **begin, const char16_t **end) const
{
    return auxRange(*this, type, isCrtSpace, begin, end);
}

bool KyStuff::StringBase::chopSpaces_HTML5Aux(ChopType type, const char16_t **begin, const char16_t **end) const
{
    return auxRange(*this, type, isSpace_HTML5, begin, end);
}

// --- cutting --------------------------------------------------------------------------

int64_t StrStore::chopIfExists(const char16_t *text) { return text ? chopIfExists_WithLength(text, wcslen(text)) : 0; }

int64_t StrStore::chopIfExists(const KyStuff::StringBase &text)
{
    return chopIfExists_WithLength(text.c_str(), text.length());
}

int64_t StrStore::chopIfExists_WithLength(const char16_t *text, size_t n)
{
    // The check against m_length must come first: the next line subtracts n from it, and an
    // unsigned wrap would point far outside the buffer.
    if (!text || n == 0 || n > m_length) return 0;
    // Compares only the last n characters and ignores case, so "File.TXT" loses ".txt" and 4 is
    // returned.
    if (_wcsnicmp(m_text + (m_length - n), text, n) != 0) return 0;
    m_length -= n;
    m_text[m_length] = 0;
    return int64_t(n);
}

int64_t StrStore::chopIfExistsCase(char16_t c)
{
    // Unlike the text variants above, this one compares the character exactly.
    if (!m_length || m_text[m_length - 1] != c) return 0;
    m_text[--m_length] = 0;
    return 1;
}

int64_t StrStore::chopFromBeginning(const char16_t *text, int64_t n)
{
    if (!text || !*text) return 0;
    // A negative n means that text is null-terminated and is to be measured here; otherwise only
    // its first n characters have to match, ignoring case.
    size_t count = n < 0 ? wcslen(text) : size_t(n);
    if (count == 0 || count > m_length || _wcsnicmp(m_text, text, count) != 0) return 0;
    return chopCharacters(int64_t(count), CHOP_FROM_START);
}

int64_t StrStore::chopCharacters(int64_t n, flags_t flags)
{
    // n must be at least 1 even for CHOP_LEAD_BARS, which makes no other use of it. The flags are
    // tested in the order start, end, bars, and the first one set decides. The result is the
    // number of characters really removed, which can be less than n.
    if (n < 1 || m_length == 0) return 0;
    if (flags & CHOP_FROM_START) {
        // Asking for the whole text or more empties the string. This also keeps the subtraction
        // below from wrapping.
        if (size_t(n) >= m_length) {
            size_t removed = m_length;
            reset();
            return int64_t(removed);
        }
        // The remainder is copied to a new buffer of at least 32 characters, which then replaces
        // the old one, so pointers into the old text must not be used afterwards. "abcdef" with n
        // = 2 leaves "cdef" and returns 2.
        size_t rest = m_length - size_t(n);
        StrStore temp(0, std::max<size_t>(rest + 1, 32));
        temp.append(m_text + n, int64_t(rest));
        takeOver(temp);
        return n;
    }
    if (flags & CHOP_FROM_END) {
        if (size_t(n) >= m_length) {
            size_t removed = m_length;
            reset();
            return int64_t(removed);
        }
        // Cutting at the end needs no copy: a shorter length and a new null are enough.
        m_length -= size_t(n);
        m_text[m_length] = 0;
        return n;
    }
    if (flags & CHOP_LEAD_BARS) {
        // Counts the leading run of spaces and bars in any mix: for " | |x" the run is 4 and "x"
        // remains.
        size_t run = 0;
        while (run < m_length && (m_text[run] == u' ' || m_text[run] == u'|'))
            ++run;
        if (!run) return 0;
        size_t rest = m_length - run;
        StrStore temp(0, std::max<size_t>(rest + 1, 32));
        temp.append(m_text + run, int64_t(rest));
        takeOver(temp);
        return int64_t(run);
    }
    return 0;
}

int64_t StrStore::chopAfterChar(char16_t c)
{
    // Cuts at the first c and drops c itself too. The result is the new length, so 0 means that c
    // came first, and -1 that it was not found. "a;b;c" cut at ';' becomes "a" and returns 1.
    if (!m_text) return -1;
    for (size_t i = 0; i < m_length; ++i)
        if (m_text[i] == c) {
            m_length = i;
            m_text[i] = 0;
            return int64_t(i);
        }
    return -1;
}

bool StrStore::chopSection(int64_t start, int64_t end)
{
    if (start < 0 || size_t(start) > m_length) return false;
    // The section is half-open, [start, end). A negative or too large end means the end of the
    // text, whereas a bad start is refused above.
    size_t e = (end < 0 || size_t(end) > m_length) ? m_length : size_t(end);
    if (e < size_t(start)) return false;
    // An empty section counts as success but touches nothing, which also covers a string without a
    // buffer.
    if (e > size_t(start)) {
        // The extra character moved is the terminating null. Cutting 1 to 3 from "abcdef" moves 6
        // - 3 + 1 = 4 characters and leaves "adef".
        std::memmove(m_text + start, m_text + e, (m_length - e + 1) * sizeof(char16_t));
        m_length -= e - size_t(start);
    }
    return true;
}

static bool isQuote(char16_t c) { return c == u'"' || c == u'\''; }

bool StrStore::chopQuotes()
{
    // Each end is handled by itself and the two quotes need not match, so "abc' with a double
    // quote in front also becomes abc.
    bool changed = false;
    if (m_length && isQuote(m_text[0])) {
        // Moving m_length characters from index 1 takes the null along. The length is tested again
        // below because a lone quote leaves nothing.
        std::memmove(m_text, m_text + 1, m_length * sizeof(char16_t));
        --m_length;
        changed = true;
    }
    if (m_length && isQuote(m_text[m_length - 1])) {
        m_text[--m_length] = 0;
        changed = true;
    }
    return changed;
}

bool StrStore::chopQuotes_IfMatch()
{
    // Needs two characters, or a single quote mark would be matched with itself and m_length - 2
    // would wrap.
    if (m_length < 2 || !isQuote(m_text[0]) || m_text[m_length - 1] != m_text[0]) return false;
    // Only the inner text moves, without the closing quote, so the null has to be written
    // afterwards.
    std::memmove(m_text, m_text + 1, (m_length - 2) * sizeof(char16_t));
    m_length -= 2;
    m_text[m_length] = 0;
    return true;
}

bool StrStore::stripQuotes()
{
    // Only double quotes count here. The text between the first and the next one is kept and
    // everything behind it is dropped: "a b" c becomes a b. Without a closing quote the string
    // stays as it is.
    if (!m_length || m_text[0] != u'"') return false;
    for (size_t i = 1; i < m_length; ++i)
        if (m_text[i] == u'"') {
            std::memmove(m_text, m_text + 1, (i - 1) * sizeof(char16_t));
            m_length = i - 1;
            m_text[m_length] = 0;
            return true;
        }
    return false;
}

// Paths are POSIX here: the file name follows the last '/'.
bool StrStore::chopFileNameEx(flags_t flags)
{
    // In "/a/b.txt" the last slash is at index 2: with CHOP_FILE_AND_SLASH the length becomes 2
    // and "/a" remains, otherwise it becomes 3 and "/a/" remains. Without a slash nothing is cut.
    int64_t i = getCharIndex_FromEnd(u'/');
    if (i < 0) return false;
    m_length = size_t(i) + ((flags & CHOP_FILE_AND_SLASH) ? 0 : 1);
    m_text[m_length] = 0;
    return true;
}

bool StrStore::chopFileNameEx(char16_t *text, flags_t flags)
{
    if (!text) return false;
    // The same cut on a caller's writable buffer. The cast only undoes the const that the search
    // adds to a pointer into that buffer.
    char16_t *p = const_cast<char16_t *>(wcsrchr(text, u'/'));
    if (!p) return false;
    p[(flags & CHOP_FILE_AND_SLASH) ? 0 : 1] = 0;
    return true;
}

// --- extracting -----------------------------------------------------------------------

void KyStuff::getMidString(StrStore &out, const char16_t *source, int64_t start, int64_t end)
{
    size_t n = source ? wcslen(source) : 0;
    // Both indexes are inclusive, and a negative end stands for the last character. Ranges outside
    // the text are not clamped but give an empty result: 1 to 3 of "abcdef" is "bcd", 1 to 6 is
    // empty.
    if (end < 0) end = int64_t(n) - 1;
    if (!source || start < 0 || size_t(start) >= n || end < start || size_t(end) >= n) {
        out.reset();
        return;
    }
    // When the source lies in out's own buffer, the piece is copied out first, since writing to
    // out would change the text still being read.
    if (source >= out.c_str() && source <= out.c_str() + out.length()) {
        StrStore temp(source + start, source + end, 0);
        out = std::move(temp);
        return;
    }
    out.setStringAndStringLength_NoTerminatingNull(source + start, size_t(end - start + 1));
}

void KyStuff::StringBase::getMidString(StrStore &out, int64_t start, int64_t end) const
{
    // Same inclusive range as the static version, but measured by the stored length instead of a
    // search for the null.
    if (end < 0) end = int64_t(m_length) - 1;
    if (start < 0 || size_t(start) >= m_length || end < start || size_t(end) >= m_length) {
        out.reset();
        return;
    }
    if (static_cast<const StringBase *>(&out) == this) {
        // Extracting from a string into itself goes through a copy; its size is the end - start +
        // 1 characters plus the null.
        StrStore temp(0, size_t(end - start + 2));
        temp.append(c_str() + start, end - start + 1);
        out = std::move(temp);
        return;
    }
    out.setStringAndStringLength_NoTerminatingNull(c_str() + start, size_t(end - start + 1));
}

void KyStuff::StringBase::getMidString_WithLength(StrStore &out, int64_t start, int64_t count, int lineEndMode) const
{
    if (start < 0) {
        // The part of the range before the text is cut off the count: start -30 with count 40
        // becomes start 0 with count 10. The count must stop at 0, because a negative one means
        // "up to the end" further down.
        if (count >= 0) {
            count += start;
            if (count < 0) count = 0;
        }
        start = 0;
    }
    // Built apart from out, which may be this very string.
    StrStore result(0, size_t(0));
    if (size_t(start) < m_length && count != 0) {
        size_t rest = m_length - size_t(start);
        size_t n = (count < 0 || size_t(count) > rest) ? rest : size_t(count);
        const char16_t *p = c_str() + start;
        // Line end handling can only shorten the text, so n characters plus the null are enough
        // for the direct writes below.
        result.reserve(n + 1);
        char16_t *o = result.data();
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            char16_t c = p[i];
            // Mode 1 drops line end characters; mode 2 turns each line end into one space, taking
            // "\r\n" as a single one. Any other mode copies them as they are.
            if (lineEndMode == 1 && (c == u'\r' || c == u'\n')) continue;
            if (lineEndMode == 2 && (c == u'\r' || c == u'\n')) {
                // The test against n keeps the look-ahead inside the requested range.
                if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
                c = u' ';
            }
            o[k++] = c; // room reserved above
        }
        result.setStringAndStringLength_NoTerminatingNull(o, k);
    }
    out = std::move(result);
}

bool StrStore::getStringBetween(StrStore &out, const char16_t *startText, const char16_t *endText, flags_t flags) const
{
    StrStore result(0, size_t(0));
    bool found = false;
    if (startText && endText && *startText && *endText) {
        size_t sn = wcslen(startText), en = wcslen(endText);
        int64_t s = (flags & BETWEEN_NO_CASE) ? KyStuff::getStringStartIndexNoCase(c_str(), startText)
                                              : KyStuff::getStringStartIndexCase(c_str(), startText);
        if (s >= 0) {
            // The search for the end marker begins behind the start marker, so both may be the
            // same text. In "a[b]c" the start is found at 1, from is 2, the end is found at 3, and
            // "b" is the result.
            size_t from = size_t(s) + sn;
            int64_t e = (flags & BETWEEN_NO_CASE)
                            ? KyStuff::getStringStartIndexNoCase(c_str(), endText, int64_t(from), en)
                            : KyStuff::getStringStartIndexCase(c_str(), endText, int64_t(from), en);
            if (e >= 0) {
                result.setStringAndStringLength_NoTerminatingNull(c_str() + from, size_t(e) - from);
                // Set apart from the text because adjacent markers are a hit with an empty result.
                found = true;
            }
        }
    }
    // out is written on failure too and is then empty. Nothing is read after this, so out may be
    // this string.
    out = std::move(result);
    return found;
}

void StrStore::compileSourceString(StrStore &out, int64_t index, int64_t count) const
{
    StrStore result, part(0, size_t(0));
    // Up to 40 characters of context before the excerpt; near the start of the text
    // getMidString_WithLength shortens this part. Mode 2 makes line breaks into spaces, so that
    // words do not run together when removeNonprintable later drops control characters.
    getMidString_WithLength(part, index - 40, 40, 2);
    result << part << u" [[[ ";
    getMidString_WithLength(part, index, count, 2);
    result << part << u" ]]] ";
    getMidString_WithLength(part, index + (count > 0 ? count : 0), 40, 2);
    result << part;
    result.removeNonprintable();
    out = std::move(result);
}

void StrStore::compileSourceString2(StrStore &out, int64_t start, int64_t end) const
{
    StrStore result(0, size_t(0));
    // Takes an inclusive range, and line breaks reach the filter unchanged, so it removes them
    // without leaving a space.
    getMidString(result, start, end);
    result.removeNonprintable();
    out = std::move(result);
}

StrStore &StrStore::getStringToEOL(const char16_t *text)
{
    if (!text) {
        reset();
        return *this;
    }
    size_t n = 0;
    while (text[n] && text[n] != u'\r' && text[n] != u'\n')
        ++n;
    // Copied through a temporary because text may point into this string's own buffer.
    StrStore temp(0, n + 1);
    temp.setStringAndStringLength_NoTerminatingNull(text, n);
    *this = temp;
    return *this;
}

// --- replacing --------------------------------------------------------------------------

namespace {
// Whether find (fn characters, all of them within the text) starts at t.
bool isHit(const char16_t *t, const char16_t *find, size_t fn, bool caseSensitive)
{
    // Testing the first character directly spares the call at most positions. Callers have to make
    // sure that fn characters remain from t on.
    return caseSensitive ? t[0] == find[0] && wcsncmp(t, find, fn) == 0 : _wcsnicmp(t, find, fn) == 0;
}

// Replaces from startIndex on; builds the result on the first hit.
int64_t replaceImpl(StrStore &s, size_t startIndex, const char16_t *find, size_t fn, const char16_t *repl, size_t rn,
                    bool caseSensitive, flags_t flags, StrStore &result)
{
    const char16_t *t = s.c_str();
    size_t len = s.length();
    // q marks the start of the text not yet copied and p the position being tested. q begins at 0,
    // not at startIndex, so the text before startIndex is carried over.
    size_t q = 0, p = startIndex;
    int64_t count = 0;
    bool created = false;
    while (p + fn <= len) {
        if (!isHit(t + p, find, fn, caseSensitive)) {
            ++p;
            continue;
        }
        if (!created) {
            // Sized for a single replacement; further hits that lengthen the text rely on append
            // to grow the buffer. As result later replaces the string, keeping the old capacity
            // has to be asked for here.
            size_t cap = len + rn - fn + 1;
            if ((flags & StrStore::REPLACE_KEEP_CAPACITY) && cap < s.capacity()) cap = s.capacity();
            result = StrStore(0, cap);
            created = true;
        }
        result.append(t + q, int64_t(p - q));
        result.append(repl, int64_t(rn));
        // Skipping the whole match means that hits do not overlap and replacements are not
        // searched again: "aaa" with "aa" as find gives one hit.
        p += fn;
        q = p;
        ++count;
        if ((flags & StrStore::REPLACE_ONCE) || ((flags & StrStore::REPLACE_TWICE) && count == 2)) break;
    }
    // Adds the rest, also after an early stop by REPLACE_ONCE or REPLACE_TWICE. Without a hit
    // result stays untouched, so callers must check the count before using it.
    if (created) result.append(t + q, int64_t(len - q));
    return count;
}
} // namespace

int64_t StrStore::replaceString(const char16_t *find, const char16_t *replacement, bool caseSensitive, flags_t flags)
{
    // An empty find must be refused: it would match everywhere while p never moved on.
    if (!m_length || !find || !*find || !replacement) return 0;
    StrStore result(0, size_t(0));
    int64_t count = replaceImpl(*this, 0, find, wcslen(find), replacement, wcslen(replacement), caseSensitive, flags,
                                result);
    if (count) takeOver(result);
    return count;
}

int64_t StrStore::replaceString(const StrStore &find, const StrStore &replacement, bool caseSensitive, flags_t flags)
{
    // Either text may be this string itself, which the replacement rewrites.
    const StrStore f(find), r(replacement);
    return replaceString(f.c_str(), r.c_str(), caseSensitive, flags);
}

int64_t replaceStringInPlace(StrStore &s, const char16_t *find, size_t fn, const char16_t *replacement, size_t rn,
                             bool caseSensitive)
{
    const size_t len = s.length();
    // find and replacement must not lie in s's buffer, because the text there is moved and
    // overwritten while both are still being read.
    if (!fn || len < fn) return 0;
    size_t count = 0;
    // This pass only counts, so the final size is known before anything is changed. It has to find
    // the same hits as the rewriting pass below.
    for (size_t p = 0; p + fn <= len;)
        if (isHit(s.c_str() + p, find, fn, caseSensitive)) {
            ++count;
            p += fn;
        } else {
            ++p;
        }
    if (!count) return 0;
    // Growing, the text first moves to the end of the larger buffer; either
    // way the write position never passes the read position.
    size_t shift = 0;
    if (rn > fn && (__builtin_mul_overflow(count, rn - fn, &shift) || shift > SIZE_MAX / 4 - len))
        s.reserve(SIZE_MAX); // fails as any string too long for memory does
    // When growing, shift is the total gain; when shrinking it is 0 and the loss is subtracted.
    // "aXbX" with "X" to "yy" has 2 hits, so shift is 2 and the new length 4 + 2 = 6.
    const size_t newLength = len - (rn > fn ? 0 : count * (fn - rn)) + shift;
    if (shift) {
        s.reserve(newLength + 1);
        std::memmove(s.data() + shift, s.data(), len * sizeof(char16_t));
    }
    char16_t *d = s.data();
    size_t w = 0;
    // While growing, the gap p - w equals the hits still to come times rn - fn, so a replacement
    // overwrites at most the match just tested. In the example w starts at 0 and p at 2; each hit
    // closes the gap by one and both end at 6.
    for (size_t p = shift, end = shift + len; p < end;)
        if (p + fn <= end && isHit(d + p, find, fn, caseSensitive)) {
            std::memcpy(d + w, replacement, rn * sizeof(char16_t));
            w += rn;
            p += fn;
        } else {
            d[w++] = d[p++];
        }
    Q_ASSERT(w == newLength);
    s.setStringLength(newLength + 1);
    return int64_t(count);
}

int64_t StrStore::replaceStringCase(const char16_t *find, const char16_t *replacement)
{
    return replaceString(find, replacement, true, 0);
}

int64_t StrStore::replaceStringEx(const KyStuff::StringBase &find, const KyStuff::StringBase &replacement,
                                  bool caseSensitive, size_t startIndex, flags_t flags)
{
    if (!m_length || find.isEmpty() || startIndex >= m_length) return 0;
    // Copied before the work starts, with their stored lengths; an empty replacement simply
    // deletes the hits.
    StrStore f(find), r(replacement); // either may be this string
    StrStore result(0, size_t(0));
    int64_t count = replaceImpl(*this, startIndex, f.c_str(), f.length(), r.c_str(), r.length(), caseSensitive, flags,
                                result);
    if (count) takeOver(result);
    return count;
}

int64_t StrStore::replaceStringFromEndOnce(const char16_t *find, const char16_t *replacement)
{
    // -1 reports a missing or empty find, 0 that nothing was replaced, and 1 a replacement. A null
    // replacement deletes the match.
    if (!find || !*find) return -1;
    if (!m_length) return 0;
    int64_t i = KyStuff::getStringStartIndexEx(m_text, find, 0);
    if (i < 0) return 0;
    size_t fn = wcslen(find);
    StrStore r(replacement ? replacement : u"");
    StrStore result(0, m_length - fn + r.length() + 1);
    result.append(m_text, i);
    result << r;
    result.append(m_text + i + fn, int64_t(m_length - size_t(i) - fn));
    takeOver(result);
    return 1;
}

int64_t StrStore::replaceChar(char16_t from, char16_t to)
{
    int64_t count = 0;
    for (size_t i = 0; i < m_length; ++i)
        if (m_text[i] == from) {
            m_text[i] = to;
            ++count;
        }
    return count;
}

void StrStore::replaceSpaces(flags_t flags)
{
    if (!m_length) return;
    // The output is never longer than the input, so one buffer of the old length plus the null can
    // be filled without further checks.
    StrStore result(0, m_length + 1);
    char16_t *out = result.data();
    size_t n = 0;
    for (size_t i = 0; i < m_length;) {
        char16_t c = m_text[i];
        // A quoted part is copied unchanged up to the same kind of quote: a  "b  c"  d becomes a
        // "b  c" d. An apostrophe opens such a part too, and without a closing partner it reaches
        // to the end of the text.
        if ((flags & SPACES_KEEP_QUOTED) && isQuote(c)) {
            out[n++] = c;
            ++i;
            while (i < m_length && m_text[i] != c)
                out[n++] = m_text[i++];
            // The closing quote is consumed here, or the next round would take it for an opening
            // one.
            if (i < m_length) out[n++] = m_text[i++];
            continue;
        }
        if (iswspace(c)) {
            // Takes the whole run of white space, so it yields one space, or none with
            // SPACES_REMOVE.
            while (i < m_length && iswspace(m_text[i]))
                ++i;
            if (!(flags & SPACES_REMOVE)) out[n++] = u' ';
            continue;
        }
        out[n++] = c;
        ++i;
    }
    result.setStringAndStringLength_NoTerminatingNull(out, n);
    takeOver(result);
}

void StrStore::stripString(const char16_t *startMarker, const char16_t *endMarker, const char16_t *replacement)
{
    if (!startMarker || !endMarker || !replacement || !*startMarker || !*endMarker || !m_length) return;
    size_t sn = wcslen(startMarker), en = wcslen(endMarker), rn = wcslen(replacement);
    size_t from = 0;
    for (;;) {
        int64_t s = KyStuff::getStringStartIndexCase(c_str(), startMarker, int64_t(from), sn);
        if (s < 0) return;
        int64_t e = KyStuff::getStringStartIndexCase(c_str(), endMarker, s + int64_t(sn), en);
        // A start marker without an end marker stays in the text; sections replaced before it stay
        // replaced.
        if (e < 0) return;
        // The section includes both markers. In "a<x>b" s is 1, e is 3 and stop is 4; with "-" as
        // replacement the result is "a-b".
        size_t stop = size_t(e) + en;
        StrStore result(0, m_length - (stop - size_t(s)) + rn + 1);
        result.append(m_text, s);
        result.append(replacement, int64_t(rn));
        result.append(m_text + stop, int64_t(m_length - stop));
        takeOver(result);
        // Going on behind the inserted text keeps a replacement that contains the markers from
        // being processed again, which might never end.
        from = size_t(s) + rn;
    }
}

// --- removing classes of characters ---------------------------------------------------------

template <typename Keep>
static bool keepOnly(StrStore &s, Keep keep)
{
    // Filters into a new buffer that has room for the full text, keeping the order. The result is
    // true even if nothing was removed, so it does not tell whether the string changed.
    StrStore result(0, s.length() + 1);
    size_t n = 0;
    const char16_t *t = s.c_str();
    for (size_t i = 0; i < s.length(); ++i)
        if (keep(t[i])) result.data()[n++] = t[i];
    result.setStringAndStringLength_NoTerminatingNull(result.data(), n);
    s = std::move(result);
    return true;
}

// The upper part of Latin-1 from U+00C0 on, together with Latin Extended-A.
static bool latinRange(char16_t c) { return c >= 0xC0 && c <= 0x17F; }

bool StrStore::removeNonprintable()
{
    if (!m_length) return true;
    return keepOnly(*this, [](char16_t c) { return iswprint(c); });
}

bool StrStore::removeNonAlpha()
{
    if (!m_length) return true;
    return keepOnly(*this, [](char16_t c) { return IsCharAlphaW(c) || latinRange(c); });
}

bool StrStore::removeNonAlphaEx(flags_t flags)
{
    if (!m_length) return true;
    // Without this flag only IsCharAlphaW decides, whereas removeNonAlpha also accepts the Latin
    // range in every case.
    bool latin = flags & NONALPHA_KEEP_LATIN;
    return keepOnly(*this, [latin](char16_t c) { return IsCharAlphaW(c) || (latin && latinRange(c)); });
}

bool StrStore::removeNonAlphaDigit()
{
    if (!m_length) return true;
    return keepOnly(*this, [](char16_t c) { return IsCharAlphaW(c) || iswdigit(c) || latinRange(c); });
}

bool StrStore::removeNonDigit()
{
    // Looks first whether there is anything to remove, so a string of digits, or an empty one,
    // keeps its buffer. Only '0' to '9' count as digits.
    bool allDigits = true;
    for (size_t i = 0; i < m_length && allDigits; ++i)
        allDigits = m_text[i] >= u'0' && m_text[i] <= u'9';
    if (allDigits) return true;
    return keepOnly(*this, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// --- shortening and wrapping -------------------------------------------------------------------

void StrStore::limitText(int64_t n)
{
    // The sign chooses which end survives and the size is the length limit, dots included.
    // "abcdefghij" becomes "abcde..." with 8 and "...fghij" with -8.
    size_t limit = size_t(n < 0 ? -n : n);
    if (m_length <= limit) return;
    if (n >= 4) {
        size_t keep = size_t(n) - 3;
        m_text[keep] = u'.';
        m_text[keep + 1] = u'.';
        m_text[keep + 2] = u'.';
        m_text[keep + 3] = 0;
        m_length = size_t(n);
        return;
    }
    if (n <= -4) {
        size_t keep = limit - 3;
        StrStore result(0, limit + 1);
        result << u"...";
        result.append(m_text + (m_length - keep), int64_t(keep));
        takeOver(result);
        return;
    }
    // Limits below 4 leave no room for dots and text, so the first characters are kept plainly,
    // for a negative n as well.
    m_length = limit;
    m_text[limit] = 0;
}

namespace {
// The next line of source: how many characters to take and how many of them
// belong to the line (the rest is the white space it broke at).
void takeLine(const StrStore &source, size_t fit, size_t &take, size_t &lineLength)
{
    const char16_t *t = source.c_str();
    if (source.length() <= fit) {
        take = lineLength = source.length();
        return;
    }
    // The search starts at index fit, one past the last fitting character, so a word that exactly
    // fills the line is kept whole. In "hello world foo" a fit of 11 finds the space at 11: the
    // line has 11 characters and 12 are taken.
    for (size_t i = fit + 1; i-- > 0;)
        if (iswspace(t[i])) {
            lineLength = i;
            take = i + 1;
            return;
        }
    // Without white space the word is split. At least one character is taken, so a caller that
    // consumes the source in a loop gets on even when nothing fits.
    take = lineLength = fit ? fit : 1;
}

void finishLine(StrStore &line, StrStore &source, int64_t indent, size_t take, size_t lineLength, flags_t flags)
{
    StrStore result(0, size_t(0));
    if (indent > 0) result.appendChars(u' ', indent);
    // The line must be copied before the source is chopped below, which discards that text. rtrim
    // then removes further white space in front of the break.
    result.append(source.c_str(), int64_t(lineLength));
    result.rtrim();
    if (flags & StrStore::WRAP_CONSUME) source.chopCharacters(int64_t(take), StrStore::CHOP_FROM_START);
    line = std::move(result);
}
} // namespace

StrStore &StrStore::wrapLine(StrStore &source, int64_t width, int64_t indent, flags_t flags)
{
    if (width <= 0 || source.isEmpty()) {
        reset();
        return *this;
    }
    // The width includes the indent. If the indent uses it up, 10 characters of text are still
    // allowed per line.
    size_t fit = size_t(indent < width ? width - indent : 10);
    size_t take, lineLength;
    takeLine(source, fit, take, lineLength);
    finishLine(*this, source, indent, take, lineLength, flags);
    return *this;
}

StrStore &StrStore::wrapLine2(StrStore &source, int64_t width, int64_t indent, MeasureFunction measure, void *user,
                              flags_t flags)
{
    if (width <= 0 || source.isEmpty() || !measure) {
        reset();
        return *this;
    }
    StrStore spaces(0, size_t(0));
    if (indent > 0) spaces.appendChars(u' ', indent);
    // Width and indent are compared in the units of measure, so the indent is measured as real
    // spaces. If it leaves nothing, 100 units are used instead.
    int64_t avail = width - (indent > 0 ? measure(user, spaces.c_str()) : 0);
    if (avail <= 0) avail = 100;
    // The longest prefix whose measured width fits.
    size_t fit = 0;
    StrStore prefix(0, source.length() + 1);
    for (size_t i = 0; i < source.length(); ++i) {
        prefix << source.c_str()[i];
        // Measures the whole prefix again after each added character and stops at the first one
        // that is too wide. If even the first character does not fit, fit stays 0 and takeLine
        // still takes one.
        if (measure(user, prefix.c_str()) > avail) break;
        fit = i + 1;
    }
    size_t take, lineLength;
    if (fit == source.length()) {
        take = lineLength = fit;
    } else {
        takeLine(source, fit, take, lineLength);
    }
    finishLine(*this, source, indent, take, lineLength, flags);
    return *this;
}
