// Comparison, search, matching and case of the string family.
//
// Three case-insensitive rules live side by side on purpose: _wcsicmp and
// _wcsnicmp for whole or counted comparisons, a CharUpperW filter on the first
// character in the "NoCase" searches, and _ltolower in the flag-driven
// searches.  They agree for ordinary letters but not for every character, and
// callers rely on each operation keeping its own.
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include <QString>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/KyCrtRegEx.h"

using namespace kycrt;

namespace {


// Scans for positions whose character may pass a first-character filter:
// the two ASCII case forms of the first character, and every non-ASCII
// character (which the caller checks itself).  Eight units at a time where
// the processor has SSE2.
inline const char16_t *nextCandidate(const char16_t *p, const char16_t *stop, char16_t a, char16_t b)
{
#if defined(__SSE2__)
    // The mask for each vector step comes from three tests per unit: equal to a, equal to b, or
    // not ASCII. The caller gets the earliest unit passing one of them, so it still has to check
    // each candidate itself.
    const __m128i va = _mm_set1_epi16(short(a)), vb = _mm_set1_epi16(short(b));
    // A unit is ASCII when none of the bits in 0xFF80 are set. The code tests for that with a
    // compare against zero and then inverts the result, so that non-ASCII units become the hits.
    const __m128i high = _mm_set1_epi16(short(0xFF80)), zero = _mm_setzero_si128();
    // At least eight units must remain before stop, because the load reads eight at once. The
    // scalar loop below takes the last zero to seven.
    while (stop - p >= 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb));
        hit = _mm_or_si128(hit, _mm_xor_si128(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero), _mm_set1_epi16(-1)));
        int mask = _mm_movemask_epi8(hit);
        // movemask_epi8 gives two bits per 16-bit unit, so the index of the lowest set bit is
        // halved. A first hit in unit 3 sets bits 6 and 7; the count of trailing zeros is 6, and 6
        // >> 1 is 3.
        if (mask) return p + (__builtin_ctz(unsigned(mask)) >> 1);
        p += 8;
    }
#endif
    for (; p < stop; ++p)
        if (*p == a || *p == b || *p >= 0x80) return p;
    return stop;
}

// The next position of one unit, or stop.
inline const char16_t *nextUnit(const char16_t *p, const char16_t *stop, char16_t a)
{
#if defined(__SSE2__)
    // Unlike nextCandidate, this reports exact matches only, so searchCase can go straight on to
    // comparing the rest of the needle.
    const __m128i va = _mm_set1_epi16(short(a));
    while (stop - p >= 8) {
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), va));
        if (mask) return p + (__builtin_ctz(unsigned(mask)) >> 1);
        p += 8;
    }
#endif
    for (; p < stop; ++p)
        if (*p == a) return p;
    return stop;
}

// First occurrence of needle (length n > 0) in hay[0..hayLength), ignoring
// case.  Fold is the filter on the first character (CharUpperW for the plain
// searches, _ltolower for the flag-driven ones); Other gives the first
// character's other ASCII form for the block scan.
template <char16_t (*Fold)(char16_t), char16_t (*Other)(char16_t)>
int64_t searchNoCase(const char16_t *hay, size_t hayLength, const char16_t *needle, size_t n)
{
    // This test must come before stop is computed: with n greater than hayLength the unsigned
    // subtraction would wrap. An empty needle is never found, so it gives -1 and not 0.
    if (n == 0 || n > hayLength) return -1;
    const char16_t first = Fold(needle[0]);
    // stop lies one past the last position where the whole needle still fits. With hayLength 5 and
    // n 2 it is hay + 4, so starts 0 to 3 are tried and no comparison goes past the given length.
    const char16_t *stop = hay + (hayLength - n) + 1;
    // A non-ASCII first character may have case forms that the block scan does not look for, so
    // each unit is folded and compared one by one.
    if (first >= 0x80) {
        for (const char16_t *p = hay; p < stop; ++p)
            if (Fold(*p) == first && _wcsnicmp(p, needle, n) == 0) return p - hay;
        return -1;
    }
    // An ASCII first character: only its two ASCII forms, or a non-ASCII
    // character whose folded form is ASCII, pass the filter.
    const char16_t other = Other(first);
    // The scan leaves p on the candidate and ++p steps past it, so overlapping occurrences are
    // tried too. When nothing remains, nextCandidate returns stop, which ends the loop.
    for (const char16_t *p = hay; (p = nextCandidate(p, stop, first, other)) < stop; ++p)
        if (Fold(*p) == first && _wcsnicmp(p, needle, n) == 0) return p - hay;
    return -1;
}

// Fold and Other must be opposite directions. Fold yields the upper-case form here, so towlower
// supplies the other one; the pair below is mirrored. With the same direction twice, the block
// scan would miss one of the two ASCII forms.
constexpr auto searchNoCaseUpper = searchNoCase<CharUpperW, towlower>;
constexpr auto searchNoCaseLower = searchNoCase<_ltolower, towupper>;

// Exact search on raw units. Lengths are passed in, so neither text has to be null-terminated.
int64_t searchCase(const char16_t *hay, size_t hayLength, const char16_t *needle, size_t n)
{
    if (n == 0 || n > hayLength) return -1;
    const char16_t first = needle[0];
    const char16_t *stop = hay + (hayLength - n) + 1;
    // The first unit is already known to match, so memcmp covers only the other n - 1. For a
    // one-unit needle that is zero bytes, which counts as equal, and the first hit is returned.
    for (const char16_t *p = hay; (p = nextUnit(p, stop, first)) < stop; ++p)
        if (std::memcmp(p + 1, needle + 1, (n - 1) * sizeof(char16_t)) == 0) return p - hay;
    return -1;
}

} // namespace

namespace KyStuff {

// --- equality and affixes --------------------------------------------------------

bool StringBase::operator==(const char16_t *text) const { return _wcsicmp(c_str(), text ? text : u"") == 0; }

// A null text never matches, not even an empty string. operator== differs here: it treats null as
// empty text.
bool StringBase::matchCase(const char16_t *text) const { return text && wcscmp(c_str(), text) == 0; }

// When n is 0 and this string is empty, the result is true without looking at text, which may then
// be null.
bool StringBase::matchCase(const char16_t *text, size_t n) const
{
    if (n != m_length) return false;
    return n == 0 || (text && wcscmp(c_str(), text) == 0);
}

bool StringBase::matchNoCase(const char16_t *text) const { return text && _wcsicmp(c_str(), text) == 0; }

// Unequal lengths are rejected before any characters are compared. A null other gives false, even
// when this string is empty.
bool StringBase::matchNoCase(const StringBase *other) const
{
    if (!other || other->m_length != m_length) return false;
    return m_length == 0 || _wcsicmp(c_str(), other->c_str()) == 0;
}

bool StringBase::matchNoCase(WordList list) const { return isStringInArrayNoCase(c_str(), list); }

bool StringBase::matchNoCaseEx(const char16_t *const *nullEndedList) const
{
    return isStringInArrayNoCaseEx(c_str(), nullEndedList);
}

// No length check is needed: a shorter string reaches its terminator inside the counted comparison
// and differs there. An empty other compares zero units and therefore matches.
bool StringBase::beginsWithCase(const StringBase &other) const
{
    return wcsncmp(c_str(), other.c_str(), other.m_length) == 0;
}

bool StringBase::beginsWithNoCase(const StringBase &other) const
{
    return _wcsnicmp(c_str(), other.c_str(), other.m_length) == 0;
}

bool StringBase::endsWithCase(const StringBase &other) const
{
    // The length test has to come first, as the unsigned subtraction below would otherwise wrap
    // and point outside the text.
    if (m_length < other.m_length) return false;
    return wcscmp(c_str() + (m_length - other.m_length), other.c_str()) == 0;
}

bool StringBase::endsWithNoCase(const StringBase &other) const
{
    if (m_length < other.m_length) return false;
    return _wcsicmp(c_str() + (m_length - other.m_length), other.c_str()) == 0;
}

bool StringBase::matchCase(const StringBase &other) const
{
    return m_length == other.m_length && (m_length == 0 || wcscmp(c_str(), other.c_str()) == 0);
}

// The free function measures this string again up to its first null, so m_length plays no part in
// the search.
int64_t StringBase::getStringStartIndexNoCase(const StringBase &text, int64_t startIndex) const
{
    return KyStuff::getStringStartIndexNoCase(c_str(), text, startIndex);
}

int64_t StringBase::getStringStartIndexCase(const StringBase &text, int64_t startIndex) const
{
    // A count of 0 tells the free function to take the needle's own length.
    return KyStuff::getStringStartIndexCase(c_str(), text.c_str(), startIndex, 0);
}

bool StringBase::matchNoCase_WithTrim(const char16_t *text) const
{
    if (!text) return false;
    // The trimming is done on a copy, so this string stays unchanged. Only this side is trimmed:
    // white space around text still prevents a match.
    StrStore copy(*this);
    copy.trim();
    return _wcsicmp(copy.c_str(), text) == 0;
}

bool StringBase::beginsWithNoCase(const char16_t *text, size_t n) const
{
    return text && _wcsnicmp(c_str(), text, n) == 0;
}

bool StringBase::endsWithCase(const char16_t *text) const
{
    if (!text) return false;
    size_t n = wcslen(text);
    return m_length >= n && wcscmp(c_str() + (m_length - n), text) == 0;
}

bool StringBase::endsWithNoCase(const char16_t *text) const
{
    if (!text) return false;
    size_t n = wcslen(text);
    return m_length >= n && _wcsicmp(c_str() + (m_length - n), text) == 0;
}

bool StringBase::containsChar(char16_t c) const
{
    return m_length && std::char_traits<char16_t>::find(m_text, m_length, c) != nullptr;
}

// Looks at A to Z only; accented or other non-ASCII capitals do not count.
bool StringBase::containsUpper() const
{
    for (size_t i = 0; i < m_length; ++i)
        if (m_text[i] >= u'A' && m_text[i] <= u'Z') return true;
    return false;
}

bool StringBase::containsNoCase(WordList list) const
{
    if (!list) return false;
    // A word list ends at a null entry or at an empty one, whichever comes first. The other
    // WordList loops here use the same rule, so an entry placed after an empty string is never
    // reached.
    for (; list[0] && list[0][0]; ++list)
        if (searchNoCaseLower(c_str(), m_length, list[0], wcslen(list[0])) >= 0) return true;
    return false;
}

// --- searches ----------------------------------------------------------------------

int64_t StringBase::getStringStartIndex(const char16_t *text, flags_t flags) const
{
    if (!text) return -1;
    size_t n = wcslen(text);
    // SEARCH_AT_END tests one position only, the tail of length n. Empty text matches there and
    // gives m_length, whereas the ordinary searches below give -1 for it.
    if (flags & SEARCH_AT_END) {
        if (n > m_length) return -1;
        const char16_t *tail = c_str() + (m_length - n);
        bool same = (flags & SEARCH_NO_CASE) ? _wcsicmp(tail, text) == 0 : wcscmp(tail, text) == 0;
        return same ? int64_t(m_length - n) : -1;
    }
    if (flags & SEARCH_NO_CASE) return searchNoCaseLower(c_str(), m_length, text, n);
    return searchCase(c_str(), m_length, text, n);
}

// List order decides, not position in the text: the first entry found anywhere from startIndex on
// wins. For the text "ab" and the list "b", "a" the result is 1, although "a" occurs earlier.
int64_t StringBase::getStringStartIndexNoCase(WordList list, int64_t startIndex) const
{
    if (!list || startIndex < 0 || size_t(startIndex) > m_length) return -1;
    for (; list[0] && list[0][0]; ++list) {
        // The search sees only the part from startIndex on, so its result is relative and
        // startIndex is added back. A startIndex equal to m_length is allowed and leaves an empty
        // rest, in which nothing is found.
        int64_t i = searchNoCaseUpper(c_str() + startIndex, m_length - size_t(startIndex), list[0], wcslen(list[0]));
        if (i >= 0) return i + startIndex;
    }
    return -1;
}

int64_t StringBase::getCharIndex_FromEnd(char16_t c) const
{
    // The test-then-decrement form lets an unsigned index run down to 0 and stop there; with an
    // empty string the body is never entered.
    for (size_t i = m_length; i-- > 0;)
        if (m_text[i] == c) return int64_t(i);
    return -1;
}

// --- wildcard matching ---------------------------------------------------------------

bool StringBase::matchWW_WithLength(const char16_t *pattern, size_t patternLength, flags_t flags) const
{
    // A null or empty pattern matches only an empty string. This is decided before patternLength
    // is looked at.
    if (!pattern || !*pattern) return m_length == 0;
    // A patternLength of 0 means the pattern is null-terminated and gets measured here.
    size_t n = patternLength ? patternLength : wcslen(pattern);
    if (n == 1 && pattern[0] == u'*') return true;
    const bool caseSensitive = flags & WILDCARD_CASE;
    const bool leading = pattern[0] == u'*';
    const bool trailing = pattern[n - 1] == u'*';
    if (leading || trailing) {
        size_t from = leading ? 1 : 0;
        size_t to = trailing ? n - 1 : n;
        // Nothing is left between the asterisks, as with "**", where from and to are both 1. Such
        // a pattern matches any text.
        if (to <= from) return true;
        // With "*.txt" the core is ".txt" and k is 4. Against "a.TXT", of length 5, the tail
        // starts at 1 and matches unless WILDCARD_CASE is set.
        std::u16string core(pattern + from, to - from);
        size_t k = core.size();
        if (leading && !trailing) { // ends with
            if (k > m_length) return false;
            const char16_t *tail = c_str() + (m_length - k);
            return caseSensitive ? std::memcmp(tail, core.data(), k * 2) == 0 : _wcsnicmp(tail, core.c_str(), k) == 0;
        }
        if (!leading && trailing) { // begins with
            if (k > m_length) return false;
            return caseSensitive ? std::memcmp(c_str(), core.data(), k * 2) == 0
                                 : _wcsnicmp(c_str(), core.c_str(), k) == 0;
        }
        return (caseSensitive ? searchCase(c_str(), m_length, core.c_str(), k)
                              : searchNoCaseUpper(c_str(), m_length, core.c_str(), k)) >= 0;
    }
    // WILDCARD_WHOLE matters only for patterns without an outer asterisk, because the branches
    // above have already returned for the others.
    if (flags & WILDCARD_WHOLE) {
        if (n != m_length) return false;
        return caseSensitive ? std::memcmp(c_str(), pattern, n * 2) == 0 : _wcsnicmp(c_str(), pattern, n) == 0;
    }
    return (caseSensitive ? searchCase(c_str(), m_length, pattern, n)
                          : searchNoCaseUpper(c_str(), m_length, pattern, n)) >= 0;
}

// --- wide C text helpers ---------------------------------------------------------------

int64_t getStringStartIndex(const char16_t *haystack, const char16_t *needle, flags_t flags)
{
    if (!haystack || !needle) return -1;
    size_t h = wcslen(haystack), n = wcslen(needle);
    if (flags & SEARCH_AT_END) {
        if (n > h) return -1;
        const char16_t *tail = haystack + (h - n);
        bool same = (flags & SEARCH_NO_CASE) ? _wcsicmp(tail, needle) == 0 : wcscmp(tail, needle) == 0;
        return same ? int64_t(h - n) : -1;
    }
    if (flags & SEARCH_NO_CASE) return searchNoCaseLower(haystack, h, needle, n);
    return searchCase(haystack, h, needle, n);
}

// Finds the last occurrence, not the first. It ignores case unless SEARCH_LAST_CASE is set, the
// reverse of getStringStartIndex, where ignoring case has to be asked for. An empty haystack or
// needle gives -1.
int64_t getStringStartIndexEx(const char16_t *haystack, const char16_t *needle, flags_t flags)
{
    if (!haystack || !needle || !*haystack || !*needle) return -1;
    size_t h = wcslen(haystack), n = wcslen(needle);
    if (n > h) return -1;
    // The loop visits h - n down to 0. With h 5 and n 2, i starts at 4 and is decremented before
    // use, so the first position compared is 3.
    for (size_t i = h - n + 1; i-- > 0;) {
        bool same = (flags & SEARCH_LAST_CASE) ? wcsncmp(haystack + i, needle, n) == 0
                                               : _wcsnicmp(haystack + i, needle, n) == 0;
        if (same) return int64_t(i);
    }
    return -1;
}

int64_t getStringStartIndexNoCase(const char16_t *haystack, const char16_t *needle)
{
    if (!haystack || !needle) return -1;
    return searchNoCaseUpper(haystack, wcslen(haystack), needle, wcslen(needle));
}

// The needle's stored length is used here, while the haystack is measured up to its terminator.
int64_t getStringStartIndexNoCase(const char16_t *haystack, const StringBase &needle, int64_t startIndex)
{
    if (!haystack || startIndex < 0) return -1;
    size_t h = wcslen(haystack);
    if (size_t(startIndex) > h) return -1;
    int64_t i = searchNoCaseUpper(haystack + startIndex, h - size_t(startIndex), needle.c_str(), needle.length());
    return i < 0 ? -1 : i + startIndex;
}

int64_t getStringStartIndexNoCase(const char16_t *haystack, const char16_t *needle, int64_t startIndex, size_t count)
{
    if (!haystack || !needle || startIndex < 0) return -1;
    size_t h = wcslen(haystack);
    if (size_t(startIndex) > h) return -1;
    // A nonzero count searches for only the first count units of the needle; 0 takes the needle up
    // to its terminator.
    size_t n = count ? count : wcslen(needle);
    int64_t i = searchNoCaseUpper(haystack + startIndex, h - size_t(startIndex), needle, n);
    // A miss has to stay -1; adding startIndex to it would turn it into a plausible position.
    return i < 0 ? -1 : i + startIndex;
}

int64_t getStringStartIndexCase(const char16_t *haystack, const char16_t *needle, int64_t startIndex, size_t count)
{
    if (!haystack || !needle || startIndex < 0) return -1;
    size_t h = wcslen(haystack);
    if (size_t(startIndex) > h) return -1;
    size_t n = count ? count : wcslen(needle);
    int64_t i = searchCase(haystack + startIndex, h - size_t(startIndex), needle, n);
    return i < 0 ? -1 : i + startIndex;
}

int64_t getStringStartIndexCase(const char *haystack, const char *needle, int64_t startIndex, size_t count)
{
    if (!haystack || !needle || startIndex < 0) return -1;
    size_t h = std::strlen(haystack);
    if (size_t(startIndex) > h) return -1;
    size_t n = count ? count : std::strlen(needle);
    if (n == 0) return -1;
    // Writing the bound as i + n <= h avoids a subtraction, so a needle longer than the text
    // simply leaves the loop without a pass.
    for (size_t i = size_t(startIndex); i + n <= h; ++i)
        if (haystack[i] == needle[0] && std::strncmp(haystack + i, needle, n) == 0) return int64_t(i);
    return -1;
}

int64_t getStringStartIndexNoCase(const char *haystack, const char *needle)
{
    if (!haystack || !needle || !*needle) return -1;
    size_t h = std::strlen(haystack), n = std::strlen(needle);
    // Folds a to z only and leaves other bytes as they are. It is a quick filter; _strnicmp
    // decides about the whole needle.
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    char first = up(needle[0]);
    for (size_t i = 0; i + n <= h; ++i)
        if (up(haystack[i]) == first && _strnicmp(haystack + i, needle, n) == 0) return int64_t(i);
    return -1;
}

// The first character of the needle is upper-cased but that of the haystack is not, so a hit must
// begin with the upper-case form in the text. The rest ignores case: "ab" in "ab Ab" is found at
// 3, not at 0.
int64_t getStringStartIndexNoCaseS1UPPER(const char16_t *haystack, const char16_t *needle)
{
    if (!haystack || !needle || !*needle) return -1;
    size_t h = wcslen(haystack), n = wcslen(needle);
    char16_t first = CharUpperW(needle[0]);
    for (size_t i = 0; i + n <= h; ++i)
        if (haystack[i] == first && _wcsnicmp(haystack + i, needle, n) == 0) return int64_t(i);
    return -1;
}

int64_t getCharIndex(const char16_t *text, char16_t c, int64_t startIndex)
{
    if (!text || startIndex < 0) return -1;
    size_t n = wcslen(text);
    if (size_t(startIndex) > n) return -1;
    for (size_t i = size_t(startIndex); i < n; ++i)
        if (text[i] == c) return int64_t(i);
    return -1;
}

const char16_t *getCharPointer(const char16_t *text, char16_t c) { return text ? wcschr(text, c) : nullptr; }

const char16_t *getCharPointer_FromEnd(const char16_t *text, char16_t c) { return text ? wcsrchr(text, c) : nullptr; }

size_t getCharCount(const char16_t *text, char16_t c)
{
    size_t count = 0;
    if (text)
        for (; *text; ++text)
            count += *text == c;
    return count;
}

// --- word lists ---------------------------------------------------------------------

bool isStringInArrayNoCase(const char16_t *text, WordList list)
{
    // Passing an int pointer selects the overload that reports a position; a literal null would
    // fit the one for const char16_t ** just as well.
    int passed;
    return isStringInArrayNoCase(text, list, &passed);
}

bool isStringInArrayNoCase(const StringBase &text, WordList list) { return isStringInArrayNoCase(text.c_str(), list); }

bool isStringInArrayNoCase(const char16_t *text, WordList list, const char16_t **match)
{
    // The result is cleared before any early return, so the caller never reads a stale pointer. On
    // success it points to the entry in the list itself, not to a copy.
    if (match) *match = nullptr;
    if (!text || !list) return false;
    for (; list[0] && list[0][0]; ++list)
        if (_wcsicmp(text, list[0]) == 0) {
            if (match) *match = list[0];
            return true;
        }
    return false;
}

bool isStringInArrayNoCase(const char16_t *text, WordList list, int *passed)
{
    int i = 0;
    bool found = false;
    if (text && list)
        for (; list[i] && list[i][0]; ++i)
            if (_wcsicmp(text, list[i]) == 0) {
                found = true;
                break;
            }
    // passed holds the number of entries gone by before the match. Without a match it is the
    // length of the list, or 0 when text or list is null, so only the return value tells whether
    // the text was found.
    if (passed) *passed = i;
    return found;
}

// This list ends only at a null pointer. Empty entries are therefore compared like the others and
// match an empty text.
bool isStringInArrayNoCaseEx(const char16_t *text, const char16_t *const *nullEndedList)
{
    if (!text || !nullEndedList) return false;
    for (; *nullEndedList; ++nullEndedList)
        if (_wcsicmp(text, *nullEndedList) == 0) return true;
    return false;
}

bool matchCase(const char16_t *text, WordList list)
{
    if (!text || !list) return false;
    for (; list[0] && list[0][0]; ++list)
        if (wcscmp(text, list[0]) == 0) return true;
    return false;
}

bool beginsWithCase(const char16_t *text, WordList list, int *index)
{
    // index is set to -1 first, so it is valid on each way out, including null input.
    if (index) *index = -1;
    if (!text || !list) return false;
    for (int i = 0; list[i] && list[i][0]; ++i)
        if (wcsncmp(text, list[i], wcslen(list[i])) == 0) {
            if (index) *index = i;
            return true;
        }
    return false;
}

bool beginsWithNoCase(const char16_t *text, WordList list, int *index)
{
    if (index) *index = -1;
    if (!text || !list) return false;
    for (int i = 0; list[i] && list[i][0]; ++i)
        if (_wcsnicmp(text, list[i], wcslen(list[i])) == 0) {
            if (index) *index = i;
            return true;
        }
    return false;
}

bool endsWithCase(const char16_t *text, const char16_t *suffix)
{
    if (!text || !suffix) return false;
    size_t t = wcslen(text), s = wcslen(suffix);
    return t >= s && wcscmp(text + (t - s), suffix) == 0;
}

bool endsWithNoCase(const char16_t *text, const char16_t *suffix)
{
    if (!text || !suffix) return false;
    size_t t = wcslen(text), s = wcslen(suffix);
    return t >= s && _wcsicmp(text + (t - s), suffix) == 0;
}

bool endsWithCharCase(const char16_t *text, char16_t c)
{
    if (!text || !*text) return false;
    return text[wcslen(text) - 1] == c;
}

bool endsWithNoCase(const char16_t *text, WordList list, int *index)
{
    if (index) *index = -1;
    if (!text || !list) return false;
    for (int i = 0; list[i] && list[i][0]; ++i)
        if (endsWithNoCase(text, list[i])) {
            if (index) *index = i;
            return true;
        }
    return false;
}

// Finds an item in a comma-separated list, ignoring case. Without LIST_SEARCH in flags the answer
// is -1 whatever the texts hold.
int64_t getStringListIndex(const char16_t *item, const char16_t *list, flags_t flags)
{
    if (!(flags & LIST_SEARCH) || !item || !*item || !list) return -1;
    // Commas around both texts make whole items match, the first and last included. Blanks are not
    // skipped: "b" is not found in "a, b".
    std::u16string framedItem = u",";
    framedItem += item;
    framedItem += u',';
    std::u16string framedList = u",";
    framedList += list;
    framedList += u',';
    // The hit is on the comma before the item, which makes up for the comma added to the list, so
    // the result is the item's index in the original list. For "b" in "a,b", the framed ",a,b,"
    // contains ",b," at 2, where "b" stands in "a,b".
    return searchNoCaseUpper(framedList.c_str(), framedList.size(), framedItem.c_str(), framedItem.size());
}

bool containsAlpha(const char16_t *text)
{
    if (text)
        for (; *text; ++text)
            if (IsCharAlphaW(*text)) return true;
    return false;
}

// Returns a new[] buffer of n + 1 units which the caller must release with delete[]. Longer text
// is cut to n units, and the whole rest of the buffer is zeroed.
char16_t *expand1(const char16_t *text, size_t n)
{
    auto *out = new char16_t[n + 1];
    size_t len = text ? std::min(wcslen(text), n) : 0;
    std::memcpy(out, text ? text : u"", len * 2);
    std::memset(out + len, 0, (n + 1 - len) * 2);
    return out;
}

// Also returns a new[] buffer owned by the caller, but sets only the terminator and leaves the
// units after it uninitialized. The text is read for at most n units, so it needs no terminator
// within them.
char16_t *expand2(const char16_t *text, size_t n)
{
    auto *out = new char16_t[n + 1];
    size_t len = 0;
    if (text)
        while (len < n && text[len])
            ++len;
    std::memcpy(out, text ? text : u"", len * 2);
    out[len] = 0;
    return out;
}

} // namespace KyStuff

// --- StrStore helpers on wide C texts -----------------------------------------------

const char16_t *StrStore::getStringInArrayNoCase(const char16_t *text, KyStuff::WordList list)
{
    const char16_t *match = nullptr;
    KyStuff::isStringInArrayNoCase(text, list, &match);
    return match;
}

int StrStore::getArrayIndexOfStringNoCase(const char16_t *text, KyStuff::WordList list)
{
    int passed = 0;
    // The count is a valid index only when a match was found; otherwise it would be the list
    // length, so -1 is returned instead.
    return KyStuff::isStringInArrayNoCase(text, list, &passed) ? passed : -1;
}

bool StrStore::isArrayStringStartWithStringNoCase(const char16_t *text, KyStuff::WordList list)
{
    return KyStuff::beginsWithNoCase(text, list, nullptr);
}

// With CONTAINED_INDEX the result is the index of the first entry contained in text, -1 for none
// and -2 for a null list. Without the flag it is 1 or 0, and a null list is not told apart from a
// miss.
int64_t StrStore::isArrayStringContainedInString(const char16_t *text, KyStuff::WordList list, flags_t flags)
{
    if (!list) return (flags & CONTAINED_INDEX) ? -2 : 0;
    for (int i = 0; list[i] && list[i][0]; ++i)
        if (KyStuff::getStringStartIndexEx(text, list[i], (flags & CONTAINED_CASE) ? KyStuff::SEARCH_LAST_CASE : 0) >=
            0)
            return (flags & CONTAINED_INDEX) ? i : 1;
    return (flags & CONTAINED_INDEX) ? -1 : 0;
}

// Finds item as a whole field between delimiters or the ends of the text. For "b" in "ab,b" with a
// comma, the hit at 1 fails because "a" precedes it; the search resumes at 2 and accepts position
// 3.
int64_t StrStore::getStringIndexWithDelimNoCase(const char16_t *text, const char16_t *item, char16_t delimiter,
                                                flags_t flags)
{
    if (!text || !item || !*item) return -1;
    size_t h = wcslen(text), n = wcslen(item);
    size_t from = 0;
    while (from + n <= h) {
        // With DELIM_TEXT_UPPER, only occurrences whose first character is already upper case in
        // text are considered.
        int64_t i = (flags & DELIM_TEXT_UPPER) ? KyStuff::getStringStartIndexNoCaseS1UPPER(text + from, item)
                                               : searchNoCaseUpper(text + from, h - from, item, n);
        if (i < 0) return -1;
        size_t at = from + size_t(i);
        // The neighbours are looked up in the full text, not in the part being searched, so a
        // restart in the middle of a field is not mistaken for the start of one.
        bool before = at == 0 || text[at - 1] == delimiter;
        bool after = at + n == h || text[at + n] == delimiter;
        if (before && after) return int64_t(at);
        from = at + 1;
    }
    return -1;
}

bool StrStore::containsArgumentNoCase(const char16_t *commandLine, const char16_t *argument)
{
    if (!commandLine || !argument || !*argument) return false;
    size_t h = wcslen(commandLine), n = wcslen(argument);
    int64_t i = searchNoCaseUpper(commandLine, h, argument, n);
    if (i < 0) return false;
    size_t at = size_t(i);
    if ((at == 0 || iswspace(commandLine[at - 1])) && (at + n == h || iswspace(commandLine[at + n]))) return true;
    // A quoted argument: "…argument" followed by a quote or the end.
    for (size_t from = 0; from + n <= h;) {
        int64_t j = searchNoCaseUpper(commandLine + from, h - from, argument, n);
        if (j < 0) break;
        size_t p = from + size_t(j);
        bool after = p + n == h || commandLine[p + n] == u'"';
        bool before = p == 0 || commandLine[p - 1] == u'"';
        if (after && before) return true;
        from = p + 1;
    }
    return false;
}

bool StrStore::matchRegEx(const StrStore &pattern) const { return matchRegEx(pattern, kycrt::roNone); }

bool StrStore::matchRegEx(const StrStore &pattern, unsigned options) const
{
    return kycrt::regExIsMatch(c_str(), m_length, pattern.c_str(), pattern.length(), options);
}

bool StrStore::replaceRegEx(const StrStore &pattern, const StrStore &replacement, unsigned options)
{
    // The replacement is built in a separate string, so the source is not overwritten while it is
    // read. If regExReplace reports false, this string keeps its content.
    std::u16string result;
    if (!kycrt::regExReplace(result, c_str(), m_length, pattern.c_str(), pattern.length(), replacement.c_str(),
                             replacement.length(), options))
        return false;
    setStringAndStringLength(result.data(), int64_t(result.size()));
    return true;
}

// --- case ------------------------------------------------------------------------------

int64_t StrStore::convertToLowerEx()
{
    int64_t count = 0;
    for (size_t i = 0; i < m_length; ++i) {
        // Counted before the character is overwritten, since the test would fail on the converted
        // one. The result is the number of upper-case characters found.
        if (IsCharUpperW(m_text[i])) ++count;
        m_text[i] = CharLowerW(m_text[i]);
    }
    return count;
}

int64_t StrStore::convertToUpperEx()
{
    int64_t count = 0;
    for (size_t i = 0; i < m_length; ++i) {
        if (IsCharLowerW(m_text[i])) ++count;
        m_text[i] = CharUpperW(m_text[i]);
    }
    return count;
}

int64_t StrStore::convertToInvertedEx()
{
    int64_t count = 0;
    for (size_t i = 0; i < m_length; ++i) {
        char16_t c = m_text[i];
        if (IsCharUpperW(c)) {
            m_text[i] = CharLowerW(c);
            // Counts only characters that really changed; a letter whose conversion yields itself
            // is left out.
            count += m_text[i] != c;
        } else if (IsCharLowerW(c)) {
            m_text[i] = CharUpperW(c);
            count += m_text[i] != c;
        }
    }
    return count;
}

// Upper-cases the first letter of each word and lower-cases the letters after it. Only white space
// separates words, so "foo-BAR" becomes "Foo-bar". A word that does not begin with a letter is
// left alone: "3RD" stays "3RD".
StrStore &StrStore::capitalizeEachWord()
{
    bool wordStart = true, inLetterWord = false;
    for (size_t i = 0; i < m_length; ++i) {
        char16_t c = m_text[i];
        if (iswspace(c)) {
            wordStart = true;
            inLetterWord = false;
            continue;
        }
        if (wordStart) {
            wordStart = false;
            inLetterWord = IsCharAlphaW(c);
            if (inLetterWord) m_text[i] = CharUpperW(c);
        } else if (inLetterWord && IsCharAlphaW(c)) {
            m_text[i] = CharLowerW(c);
        }
    }
    return *this;
}

StrStore &StrStore::capitalize(flags_t flags)
{
    if (!m_length) return *this;
    // With CAPITALIZE_FIRST_CHAR only position 0 is considered, so "1. abc" stays as it is.
    // Without it the first letter anywhere is raised, giving "1. Abc".
    if (flags & CAPITALIZE_FIRST_CHAR) {
        if (IsCharAlphaW(m_text[0])) m_text[0] = CharUpperW(m_text[0]);
        return *this;
    }
    for (size_t i = 0; i < m_length; ++i)
        if (IsCharAlphaW(m_text[i])) {
            m_text[i] = CharUpperW(m_text[i]);
            break;
        }
    return *this;
}

char16_t StrStore::getFirstAlphaChar(const char16_t *text, flags_t flags)
{
    if (text)
        for (; *text; ++text)
            if (IsCharAlphaW(*text)) return (flags & FIRST_ALPHA_UPPER) ? CharUpperW(*text) : *text;
    return 0;
}

// --- character classes ------------------------------------------------------------------

bool StrStore::containsSpaces(flags_t flags) const
{
    if (!m_length) return false;
    if ((flags & SPACES_AT_START) && iswspace(m_text[0])) return true;
    if ((flags & SPACES_AT_END) && iswspace(m_text[m_length - 1])) return true;
    // The flags are part of the loop condition, so the text is not scanned when only the start or
    // end was asked about.
    for (size_t i = 0; i < m_length && (flags & (SPACES_U0020 | SPACES_ANY)); ++i) {
        if ((flags & SPACES_U0020) && m_text[i] == u' ') return true;
        if ((flags & SPACES_ANY) && iswspace(m_text[i])) return true;
    }
    return false;
}

bool StrStore::containsSpaces_HTML5(int kind) const
{
    if (!m_length) return false;
    switch (kind) {
    case 1: return isSpace_HTML5(m_text[0]);
    case 2: return isSpace_HTML5(m_text[m_length - 1]);
    case 3: return containsChar(u' ');
    case 4:
        for (size_t i = 0; i < m_length; ++i)
            if (isSpace_HTML5(m_text[i])) return true;
        return false;
    // Trims both ends first and then looks for white space in what is left, so only inner white
    // space counts. Text made up of white space alone leaves b equal to e and gives false.
    case 5: {
        size_t b = 0, e = m_length;
        while (b < e && isSpace_HTML5(m_text[b]))
            ++b;
        while (e > b && isSpace_HTML5(m_text[e - 1]))
            --e;
        for (size_t i = b; i < e; ++i)
            if (isSpace_HTML5(m_text[i])) return true;
        return false;
    }
    default: return false;
    }
}

bool StrStore::containsSpace_HTML5() const { return containsSpaces_HTML5(4); }

namespace {
bool asciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
} // namespace

// The meaning of the result depends on kind. For 2, true means digits only, which includes empty
// text. For 1, 3 and 4, true means the text breaks the rule, and empty text does. Null is treated
// as empty, and an unknown kind gives false.
bool StrStore::containsCheck(const char16_t *text, int kind)
{
    if (!text) text = u"";
    switch (kind) {
    case 2:
        for (; *text; ++text)
            if (*text < u'0' || *text > u'9') return false;
        return true;
    case 1:
    case 3: {
        // The first character must be a letter; after it ASCII letters, digits and hyphens are
        // accepted, and for kind 3 white space as well.
        if (!IsCharAlphaW(text[0])) return true;
        for (const char16_t *p = text + 1; *p; ++p) {
            if (asciiAlnum(*p) || *p == u'-') continue;
            if (kind == 3 && isSpace_HTML5(*p)) continue;
            return true;
        }
        return false;
    }
    // Each word must start with a letter and go on with ASCII letters, digits or hyphens. White
    // space may only stand between words: "a b-1" gives false, while " a" and "a " give true.
    case 4: {
        const char16_t *p = text;
        if (!*p) return true;
        while (*p) {
            if (!IsCharAlphaW(*p)) return true;
            ++p;
            while (*p && (asciiAlnum(*p) || *p == u'-'))
                ++p;
            if (!*p) return false;
            if (!isSpace_HTML5(*p)) return true;
            while (*p && isSpace_HTML5(*p))
                ++p;
            if (!*p) return true; // white space at the end
        }
        return false;
    }
    default: return false;
    }
}

// Besides letters and digits this accepts hyphen, full stop, colon and underscore. Null or empty
// text gives false, and ALNUM_SINGLE_CHAR also rejects anything longer than one unit.
bool StrStore::isAlphaNum(const char16_t *text, flags_t flags)
{
    if (!text || !*text) return false;
    if ((flags & ALNUM_SINGLE_CHAR) && text[1]) return false;
    for (; *text; ++text) {
        char16_t c = *text;
        if (!(IsCharAlphaW(c) || iswdigit(c) || c == u'-' || c == u'.' || c == u':' || c == u'_')) return false;
    }
    return true;
}

// Null and empty text count as ASCII, as they contain no character outside the range.
bool StrStore::isASCII_0x20to0x7E(const char16_t *text)
{
    if (text)
        for (; *text; ++text)
            if (*text < 0x20 || *text > 0x7E) return false;
    return true;
}

bool StrStore::isASCII_0x20to0x7E() const
{
    for (size_t i = 0; i < m_length; ++i)
        if (m_text[i] < 0x20 || m_text[i] > 0x7E) return false;
    return true;
}

// --- sort comparators ---------------------------------------------------------------------

int StrStore::sortFunction1NoCase(const void *a, const void *b)
{
    // The array being sorted holds pointers, so each argument points to a pointer and is
    // dereferenced once. A null element sorts like empty text.
    const StrStore *x = *static_cast<const StrStore *const *>(a);
    const StrStore *y = *static_cast<const StrStore *const *>(b);
    return _wcsicmp(x ? x->c_str() : u"", y ? y->c_str() : u"");
}

int StrStore_WithCounter::sortFunctionCountQsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStore_WithCounter *const *>(a);
    const auto *y = *static_cast<const StrStore_WithCounter *const *>(b);
    // The counts are compared rather than subtracted, so no difference can overflow. Equal counts
    // fall back to the text, ignoring case. Elements must not be null here, unlike in
    // sortFunction1NoCase.
    if (x->count != y->count) return x->count < y->count ? -1 : 1;
    return _wcsicmp(x->c_str(), y->c_str());
}

int StrStore_WithCounter::sortFunctionCountDescendingQsort(const void *a, const void *b)
{
    const auto *x = *static_cast<const StrStore_WithCounter *const *>(a);
    const auto *y = *static_cast<const StrStore_WithCounter *const *>(b);
    // Only the count order is reversed; ties are still sorted by ascending text. Counts 3 "b", 5
    // "z" and 5 "a" come out as "a", "z", "b".
    if (x->count != y->count) return x->count > y->count ? -1 : 1;
    return _wcsicmp(x->c_str(), y->c_str());
}
