// StrStore: HTML and XML text - character references, escaping, white space,
// Unicode normalisation and markup removal.
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"
#include "base/text/KyUnicode.h"

#include <unicode/unorm2.h>

#include <cstring>
#include <string>
#include <string_view>

using namespace kycrt;

// Decodes, escapes and cleans HTML and XML text held as UTF-16. Decoding has two stages:
// replaceCharacterReferences_IsNonAmbiguous decides whether an ampersand may start a reference,
// then replaceEntitiesAux turns the text after it into characters or refuses. Several rewriting
// methods build a second string and move it in at the end, so the source stays readable while they
// run; removeTags2 instead compacts in place and carries its position from call to call in a state
// object. This table holds the names recognised without a semicolon; an empty string ends it.
const char16_t *const StrStore::entity_legacy[] = {
    u"Aacute", u"aacute", u"Acirc",  u"acirc",  u"acute",  u"AElig", u"aelig",  u"Agrave", u"agrave", u"amp",
    u"AMP",    u"Aring",  u"aring",  u"Atilde", u"atilde", u"auml",  u"Auml",   u"brvbar", u"ccedil", u"Ccedil",
    u"cedil",  u"cent",   u"copy",   u"COPY",   u"curren", u"deg",   u"divide", u"Eacute", u"eacute", u"ecirc",
    u"Ecirc",  u"Egrave", u"egrave", u"ETH",    u"eth",    u"euml",  u"Euml",   u"frac12", u"frac14", u"frac34",
    u"GT",     u"gt",     u"Iacute", u"iacute", u"Icirc",  u"icirc", u"iexcl",  u"Igrave", u"igrave", u"iquest",
    u"Iuml",   u"iuml",   u"laquo",  u"LT",     u"lt",     u"macr",  u"micro",  u"middot", u"nbsp",   u"not",
    u"Ntilde", u"ntilde", u"oacute", u"Oacute", u"Ocirc",  u"ocirc", u"ograve", u"Ograve", u"ordf",   u"ordm",
    u"oslash", u"Oslash", u"otilde", u"Otilde", u"ouml",   u"Ouml",  u"para",   u"plusmn", u"pound",  u"QUOT",
    u"quot",   u"raquo",  u"reg",    u"REG",    u"sect",   u"shy",   u"sup1",   u"sup2",   u"sup3",   u"szlig",
    u"thorn",  u"THORN",  u"times",  u"Uacute", u"uacute", u"ucirc", u"Ucirc",  u"Ugrave", u"ugrave", u"uml",
    u"Uuml",   u"uuml",   u"Yacute", u"yacute", u"yen",    u"yuml",  u""};

// Runs parallel to entintarray_XML: the index of a name here is the index of its character there,
// so both must change together. The empty string ends the search loop in replaceEntitiesAux.
const char16_t *const StrStore::entarray_XML[] = {u"quot", u"amp", u"apos", u"lt", u"gt", u""};
const char16_t StrStore::entintarray_XML[] = {u'"', u'&', u'\'', u'<', u'>', 0};

namespace {

inline bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isAsciiAlnum(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c); }

bool beginsWith(const char16_t *text, size_t n, const char16_t *prefix)
{
    // A name longer than the run fails on length alone: against the run "am" the name "amp" has k
    // = 3, which is more than 2.
    size_t k = std::char_traits<char16_t>::length(prefix);
    return k <= n && std::char_traits<char16_t>::compare(text, prefix, k) == 0;
}

// A code point that a numeric reference may produce under ENTITY_CHECK_CODE_POINT.
bool allowedCodePoint(uint32_t v)
{
    // The tables are indexed by the code point itself, so each lookup stands behind a range test.
    // Below A0 hex both tables must agree.
    if (v < 0xA0) return !UniCodeRangeClass::map_disallowed[v] && UniCodeRangeClass::map[v];
    if (KyUnicode::isNoncharacter(v)) return false;
    if (v < 0x800) return UniCodeRangeClass::map[v];
    return UniCodeRangeClass::isValidCodePointAux(v);
}

void appendCodePoint(std::u16string &out, uint32_t v)
{
    if (v > 0xFFFF) {
        // Example: 1F600 less 10000 is F600 hex, whose upper bits give 3D and so D83D; the lower
        // ten bits are 200 and give DE00. The low half needs no subtraction because 10000 hex has
        // its lower ten bits clear.
        out += char16_t(0xD800 + ((v - 0x10000) >> 10));
        out += char16_t(0xDC00 + (v & 0x3FF));
    } else {
        out += char16_t(v);
    }
}

} // namespace

// ------------------------------------------------------- character references

bool StrStore::replaceCharacterReferences_IsNonAmbiguous(const char16_t *text, const char16_t **end)
{
    // Cleared first, so that *end is set only when a run of letters and digits was found that
    // cannot be a reference.
    if (end) *end = nullptr;
    if (!text) return true;
    // The text may begin at the ampersand or just after it.
    const char16_t *p = text + (*text == u'&' ? 1 : 0);
    if (*p == u'#') return false;
    if (!isAsciiAlnum(*p)) return true;
    const char16_t *run = p;
    while (isAsciiAlnum(*p))
        ++p;
    // A run closed by a semicolon counts as a possible reference whether or not the name exists;
    // the lookup in replaceEntitiesAux settles that later.
    if (*p == u';') return false;
    size_t n = size_t(p - run);
    // Without a semicolon, only a table name at the start of the run makes it ambiguous: "&notit"
    // begins with "not" and returns false, while "&xyz" returns true and sets *end behind the z.
    // The shortest table names have two letters, hence the test of n.
    if (isAsciiLetter(*run) && n >= 2)
        for (const char16_t *const *name = entity_legacy; **name; ++name)
            if (beginsWith(run, n, *name)) return false;
    if (end) *end = p;
    return true;
}

bool StrStore::replaceCharacterReferences_HasReferences(const char16_t *text, int64_t *position)
{
    // Stays -1 for null text and when no reference is found, so a caller can tell that from a hit
    // at offset 0.
    if (position) *position = -1;
    if (!text) return false;
    for (const char16_t *p = text; *p; ++p) {
        if (*p == u'&' && !replaceCharacterReferences_IsNonAmbiguous(p)) {
            if (position) *position = p - text;
            return true;
        }
    }
    return false;
}

bool StrStore::replaceEntitiesAux(StrStore &output, const char16_t *text, int64_t *length, flags_t flags,
                                  unsigned *error)
{
    // The text starts just after the ampersand. On success *length counts the characters up to and
    // including the semicolon, so "amp;" gives 4; on a refusal it stays 0 and output is not
    // touched.
    if (length) *length = 0;
    if (!text) return false;
    // This is the first semicolon anywhere ahead, not necessarily the end of a name: in "amp and
    // more;" the name becomes "amp and more", which equals no XML name.
    const char16_t *semi = kycrt::wcschr(text, u';');
    if (!semi) return false;
    const size_t n = size_t(semi - text);
    std::u16string chars;
    if (text[0] == u'#') {
        const char16_t *p = text + 1;
        bool hex = false;
        // With ENTITY_REJECT_UPPER_X a capital X is refused outright by the next branch, since XML
        // allows only the lower-case x.
        if (*p == u'x' || (*p == u'X' && !(flags & ENTITY_REJECT_UPPER_X))) {
            hex = true;
            ++p;
        } else if (*p == u'X') {
            return false;
        }
        if (p == semi) return false;
        uint64_t v = 0;
        for (; p < semi; ++p) {
            if (hex ? !isAsciiHexDigit(*p) : !isAsciiDigit(*p)) return false;
            // The OR with 0x20 folds A-F onto a-f: 'B' is 42 hex, becomes 62 hex, and less 'a'
            // plus 10 gives 11.
            int d = isAsciiDigit(*p) ? *p - u'0' : (*p | 0x20) - u'a' + 10;
            v = v * (hex ? 16 : 10) + uint64_t(d);
            // Clamping keeps v from overflowing however many digits follow: the next digit takes
            // it over the limit again and it is set back to the same value.
            if (v > 0x10FFFF) v = 0x110000; // far beyond: kept as "too large"
        }
        if (v == 0) return false;
        // *error is only ORed, so the caller must clear it beforehand. Bit 1 marks a number that
        // was well formed but names a refused code point.
        if ((flags & ENTITY_CHECK_CODE_POINT) && !allowedCodePoint(uint32_t(v))) {
            if (error) *error |= 1;
            return false;
        }
        // Beyond Unicode nothing can stand for the reference: it stays as text.
        if (v > 0x10FFFF) return false;
        appendCodePoint(chars, uint32_t(v));
    } else {
        std::u16string name(text, n);
        if (flags & ENTITY_XML_ONLY) {
            int i = 0;
            for (; *entarray_XML[i]; ++i)
                if (name == entarray_XML[i]) break;
            // The loop stops at the match or at the closing empty string, so an empty entry here
            // means that the name was not found.
            if (!*entarray_XML[i]) return false;
            chars = entintarray_XML[i];
        } else {
            const char16_t *found = HTMLEntityClass::getHTMLEntityChars(name.c_str());
            if (!found) return false;
            chars = found;
            if ((flags & ENTITY_NBSP_AS_SPACE) && chars == u"\u00A0") chars = u" ";
        }
    }
    output.append(chars.data(), int64_t(chars.size()));
    if (length) *length = int64_t(n) + 1;
    return true;
}

int64_t StrStore::replaceCharacterReferences(flags_t flags)
{
    const bool reportFailures = flags & REFS_COUNT_FAILURES;
    const bool reportDecoded = !reportFailures && (flags & REFS_COUNT_DECODED);
    int64_t first = -1;
    // The result depends on the flags: a count if one was asked for, failures taking precedence
    // over decoded references; otherwise 1 when there was nothing to decode and 0 when at least
    // one possible reference was met.
    if (!replaceCharacterReferences_HasReferences(c_str(), &first)) return (reportFailures || reportDecoded) ? 0 : 1;

    const flags_t auxFlags = ((flags & REFS_NBSP_AS_SPACE) ? ENTITY_NBSP_AS_SPACE : 0) |
                             ((flags & REFS_XML_ONLY) ? ENTITY_XML_ONLY : 0);
    StrStore result;
    const char16_t *text = c_str();
    const char16_t *mark = text;
    const char16_t *end = text + length();
    int64_t decoded = 0, failed = 0;
    for (const char16_t *p = text + first; p < end; ++p) {
        if (*p != u'&' || replaceCharacterReferences_IsNonAmbiguous(p)) continue;
        // The text since the last reference goes out first, which keeps the order. If decoding
        // then fails, mark stays on the ampersand, so it is copied later as plain text.
        result.append(mark, p - mark);
        int64_t consumed = 0;
        if (replaceEntitiesAux(result, p + 1, &consumed, auxFlags)) {
            ++decoded;
            // For "&amp;" consumed is 4, which moves p from the ampersand to the semicolon.
            p += consumed; // the loop steps past the ';'
            mark = p + 1;
        } else {
            ++failed;
            mark = p;
        }
    }
    // If nothing could be decoded, result is dropped and the string keeps its buffer, as the text
    // would be the same.
    if (decoded) {
        result.append(mark, end - mark);
        *this = std::move(result);
    }
    if (reportFailures) return failed;
    if (reportDecoded) return decoded;
    return 0;
}

bool StrStore::getReferenceStartEndIndex(const char16_t *text, int64_t *start, int64_t *end, int64_t *length,
                                         flags_t flags)
{
    // Measures a reference by its form alone, without looking up the name or number. *end is the
    // index of its last character, the semicolon included if there is one, and *length counts from
    // *start: "&amp;" at 0 with REF_AT_AMPERSAND gives end 4 and length 5.
    if (end) *end = -1;
    if (length) *length = 0;
    if (!text || !start || *start < 0) return false;
    int64_t i = *start + ((flags & REF_AT_AMPERSAND) ? 1 : 0);
    if ((flags & REF_AT_AMPERSAND) && text[*start] != u'&') return false;
    // Index of the last character accepted so far. It stays -1 if nothing fits; a lone "#" is
    // enough to set it.
    int64_t last = -1;
    if (isAsciiLetter(text[i])) {
        last = i;
        for (++i; isAsciiAlnum(text[i]) || text[i] == u'-' || text[i] == u'.'; ++i)
            last = i;
    } else if (text[i] == u'#' ||
               ((flags & REF_HASH_OPTIONAL) && (text[i] == u'x' || text[i] == u'X' || isAsciiDigit(text[i])))) {
        if (text[i] == u'#') {
            last = i;
            ++i;
        }
        // REF_LOOSE_DIGITS takes hex digits, "#" and "x" in any order, so that a malformed number
        // is still covered as one piece.
        if (flags & REF_LOOSE_DIGITS) {
            for (; isAsciiHexDigit(text[i]) || text[i] == u'#' || text[i] == u'x' || text[i] == u'X'; ++i)
                last = i;
        } else if (text[i] == u'x' || text[i] == u'X') {
            last = i;
            for (++i; isAsciiHexDigit(text[i]); ++i)
                last = i;
        } else {
            for (; isAsciiDigit(text[i]); ++i)
                last = i;
        }
    }
    if (last < 0) return false;
    int64_t e = text[last + 1] == u';' ? last + 1 : last;
    if (end) *end = e;
    if (length) *length = e - *start + 1;
    return true;
}

bool StrStore::getHTMLEntityCodePoint(const char16_t *name, const char16_t **chars, flags_t flags)
{
    const char16_t *found = HTMLEntityClass::getHTMLEntityChars(name);
    if (!found) return false;
    // Only a result of exactly one no-break space is replaced; the second test spares a longer
    // sequence that merely starts with one.
    if ((flags & ENTITY_NBSP_AS_SPACE) && found[0] == 0xA0 && found[1] == 0) found = u" ";
    if (chars) *chars = found;
    return true;
}

bool StrStore::replaceEntitiesAux2(const char16_t *name, char16_t character, const char16_t *text, int64_t *length,
                                   char16_t *characterOut)
{
    if (!name || !text) return false;
    size_t n = wcslen(name);
    // The first n characters must match before text[n] is read, so a shorter text is not read past
    // its terminator.
    if (wcsncmp(text, name, n) != 0 || text[n] != u';') return false;
    if (length) *length = int64_t(n) + 1;
    if (characterOut) *characterOut = character;
    return true;
}

void StrStore::replaceEntitiesSimple(const char16_t *text, flags_t flags)
{
    setString(text);
    if (flags & SIMPLE_AMP) replaceStringCase(u"&amp;", u"&");
    if (flags & SIMPLE_LT) replaceStringCase(u"&lt;", u"<");
    if (flags & SIMPLE_GT) replaceStringCase(u"&gt;", u">");
    if (flags & SIMPLE_QUOT) replaceStringCase(u"&quot;", u"\"");
}

void StrStore::replaceEntitiesSimpleEx(StrStore **target, const char16_t *source, flags_t flags)
{
    if (!target) return;
    // With SIMPLE_NEW_STRING *target is overwritten without being read, so it need not be
    // initialised, and the caller takes ownership of the new object. Without the flag a null
    // *target makes the call do nothing.
    if (flags & SIMPLE_NEW_STRING)
        *target = new StrStore(source, EXACT_SIZE);
    else if (!*target)
        return;
    (*target)->replaceEntitiesSimple(source, flags);
}

bool StrStore::isEntityNamed_NewHTML5(const char16_t *name, StrStore *codePoints)
{
    if (!name) return false;
    const KyUnicode::HTMLEntity *noCase = nullptr;
    for (size_t i = 0; i < HTMLEntityClass::newhtml5count; ++i) {
        const auto &row = HTMLEntityClass::newhtml5array[i];
        if (wcscmp(row.name, name) == 0) return true;
        // The scan goes on after a match that differs only in case, because an exact match further
        // down must win. The first such row is kept, and its code point text goes to the caller
        // along with the false result.
        if (!noCase && _wcsicmp(row.name, name) == 0) noCase = &row;
    }
    if (noCase && codePoints) codePoints->setString(noCase->chars);
    return false;
}

void StrStore::getString_NewHTML5RefConsider(const char16_t *name)
{
    reset();
    if (!name) return;
    const KyUnicode::HTMLEntity *row = nullptr;
    for (size_t i = 0; i < HTMLEntityClass::newhtml5count && !row; ++i)
        if (wcscmp(HTMLEntityClass::newhtml5array[i].name, name) == 0) row = &HTMLEntityClass::newhtml5array[i];
    if (!row) return;
    StrStore dec, hex;
    // Rows may contain only "U+", hex digits and spaces: another character would leave p where it
    // is and the loop would not end.
    for (const char16_t *p = row->chars; *p;) {
        // each code point is written "U+" and five hex digits
        if (p[0] == u'U' && p[1] == u'+') p += 2;
        const char16_t *digits = p;
        while (isAsciiHexDigit(*p))
            ++p;
        std::u16string h(digits, p);
        size_t nz = h.find_first_not_of(u'0');
        // Leading zeros are dropped for the hex form: "0003E" becomes "3E" and yields "&#62;" and
        // "&#x3E;". A value of zeros only would leave nothing, hence the "0".
        h = nz == std::u16string::npos ? u"0" : h.substr(nz);
        uint64_t v = _wcstoui64(h.c_str(), nullptr, 16);
        dec << u"&#" << v << u";";
        hex << u"&#x" << h.c_str() << u";";
        while (*p == u' ')
            ++p;
    }
    *this << u"For better compatibility, consider using \"" << dec << u"\" or \"" << hex << u"\" instead.";
}

// ----------------------------------------------------------- output escaping

void KyStuff::replaceHTMLSpecialCharsEx(StrStore &output, const char16_t *source, int64_t *count, flags_t flags)
{
    // ESCAPE_KEEP_ANGLES turns off both angle brackets, and ESCAPE_LT_ANYWAY then brings back the
    // left one only.
    const bool lt = !((flags & ESCAPE_KEEP_ANGLES) && !(flags & ESCAPE_LT_ANYWAY));
    const bool gt = !(flags & ESCAPE_KEEP_ANGLES);
    const bool quot = !(flags & ESCAPE_KEEP_QUOT);
    const bool apos = (flags & ESCAPE_APOS) && !(flags & ESCAPE_KEEP_QUOT);
    int64_t n = 0;
    StrStore out;
    if (source) {
        const char16_t *mark = source;
        const char16_t *p = source;
        for (; *p; ++p) {
            const char16_t *with = nullptr;
            switch (*p) {
            // Escaped whatever the flags, even where it starts an existing reference, so escaping
            // "a&b" twice gives "a&amp;amp;b".
            case u'&': with = u"&amp;"; break;
            case u'<': with = lt ? u"&lt;" : nullptr; break;
            case u'>': with = gt ? u"&gt;" : nullptr; break;
            case u'"': with = quot ? u"&quot;" : nullptr; break;
            // HTML 4 does not define "&apos;", while the number is understood in HTML and XML
            // alike.
            case u'\'': with = apos ? ((flags & ESCAPE_APOS_ENTITY) ? u"&apos;" : u"&#39;") : nullptr; break;
            default: break;
            }
            if (!with) continue;
            out.append(mark, p - mark);
            out << with;
            mark = p + 1;
            ++n;
        }
        out.append(mark, p - mark);
    }
    // output changes only here, so source may point into the string that output holds. A null
    // source leaves it empty.
    output = std::move(out);
    if (count) *count = n;
}

int64_t StrStore::replaceWithReferences(const char16_t *source, int64_t *count, flags_t flags)
{
    StrStore out;
    int64_t n = 0;
    for (const char16_t *p = source; p && *p; ++p) {
        uint32_t c = *p;
        // Without this flag ASCII is encoded as well, and 'A' becomes "&#65;".
        if ((flags & WITH_REFS_NON_ASCII_ONLY) && c < 0x80) {
            out << char16_t(c);
            continue;
        }
        // A surrogate pair is one character: one reference to its code point.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            // D83D DE00 gives 10000 + F400 + 200 = 1F600 hex, written as "&#128512;". Reading p[1]
            // is allowed because p[0] is not the terminator.
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        out << u"&#" << uint64_t(c) << u";";
        ++n;
    }
    *this = std::move(out);
    if (count) *count = n;
    return n;
}

bool StrStore::isXMLReady() const
{
    // The apostrophe is not tested, so a true result suits element content and attributes in
    // double quotes, but not attributes in single quotes.
    for (const char16_t *p = c_str(); *p; ++p)
        if (*p == u'"' || *p == u'&' || *p == u'<' || *p == u'>') return false;
    return true;
}

bool StrStore::isNoQuoteNeededString_HTML5(const char16_t *text, flags_t flags)
{
    // An empty value needs quotes, since otherwise nothing would stand after the equals sign.
    if (!text || !*text) return false;
    if ((flags & NOQUOTE_SINGLE_CHAR) && text[1]) return false;
    for (const char16_t *p = text; *p; ++p)
        if (isSpace_HTML5(*p) || *p == u'"' || *p == u'\'' || *p == u'=' || *p == u'<' || *p == u'>' || *p == u'`')
            return false;
    return true;
}

// ------------------------------------------------- white space, normalisation

void StrStore::normalizeText_HTML5()
{
    if (isEmpty()) return;
    // Chopping may change the buffer, so the text pointer and the length are taken only
    // afterwards.
    chopSpaces_HTML5(ChopBoth);
    const char16_t *t = c_str();
    const size_t n = length();
    bool needed = false;
    // This pass looks for white space other than a single U+0020, so that text which is already
    // normal is not copied.
    for (size_t i = 0; i < n && !needed; ++i)
        if (isSpace_HTML5(t[i]) && (t[i] != u' ' || (i + 1 < n && isSpace_HTML5(t[i + 1])))) needed = true;
    if (!needed) return;
    StrStore out(0, n + 1);
    for (size_t i = 0; i < n; ++i) {
        if (isSpace_HTML5(t[i])) {
            out << u' ';
            // Swallows the rest of the run: a tab, a newline and a space between two words leave
            // one space.
            while (i + 1 < n && isSpace_HTML5(t[i + 1]))
                ++i;
        } else {
            out << t[i];
        }
    }
    *this = std::move(out);
}

bool StrStore::normalizeUnicode(const char16_t *source, int form)
{
    UErrorCode err = U_ZERO_ERROR;
    // ICU owns these shared instances, so they must not be closed here.
    const UNormalizer2 *norm = nullptr;
    switch (form) {
    case 1: norm = unorm2_getNFCInstance(&err); break;
    case 2: norm = unorm2_getNFDInstance(&err); break;
    case 5: norm = unorm2_getNFKCInstance(&err); break;
    case 6: norm = unorm2_getNFKDInstance(&err); break;
    default: return false;
    }
    if (U_FAILURE(err) || !norm) return false;
    // Up to here a failure keeps the old text; from here on it leaves the string empty. The source
    // must not be this string's own text, as it is read only after the reset.
    reset();
    if (!source || !*source) return true;
    int32_t n = int32_t(wcslen(source));
    std::u16string out(size_t(n) + 16, u'\0');
    for (int attempt = 0; attempt < 10; ++attempt) {
        // ICU functions do nothing when handed an error code that already signals failure, so the
        // overflow of the previous attempt has to be cleared.
        err = U_ZERO_ERROR;
        int32_t got = unorm2_normalize(norm, reinterpret_cast<const UChar *>(source), n,
                                       reinterpret_cast<UChar *>(out.data()), int32_t(out.size()), &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs, so the second attempt normally fits;
            // the limit of ten keeps the loop finite.
            out.resize(size_t(got) + 1);
            continue;
        }
        if (U_FAILURE(err)) return false;
        setStringAndStringLength_NoTerminatingNull(out.data(), size_t(got));
        return true;
    }
    return false;
}

// --------------------------------------------------------------------- markup

int64_t StrStore::removeTags()
{
    if (isEmpty()) return 0;
    const char16_t *t = c_str();
    const size_t n = length();
    StrStore out(0, n + 1);
    int64_t tags = 0;
    size_t textStart = 0;
    size_t i = 0;
    while (i < n) {
        if (t[i] != u'<') {
            ++i;
            continue;
        }
        out.append(t + textStart, int64_t(i - textStart));
        ++tags;
        // Holds the quote that is open inside the tag. Until the same quote returns, a ">" does
        // not end the tag, as in title="x>y".
        char16_t quote = 0;
        ++i;
        for (; i < n; ++i) {
            if (quote) {
                if (t[i] == quote) quote = 0;
            } else if (t[i] == u'"' || t[i] == u'\'') {
                quote = t[i];
            } else if (t[i] == u'>') {
                break;
            }
        }
        // A tag that is never closed takes the rest of the text with it and still counts: "1 < 2"
        // becomes "1 " and returns 1.
        i = i < n ? i + 1 : n;
        textStart = i;
    }
    out.append(t + textStart, int64_t(n - textStart));
    *this = std::move(out);
    return tags;
}

int64_t StrStore::removeTags2(StrStoreWRemoveTags2Class &state)
{
    // The text is compacted in place: w never passes i, so a character is read before its place is
    // overwritten. The state must be kept between calls, as a tag or comment may begin in one
    // piece of text and end in the next.
    char16_t *t = data();
    if (!t) return 0;
    const size_t n = length();
    size_t w = 0;
    int64_t removed = 0;
    for (size_t i = 0; i < n; ++i) {
        char16_t c = t[i];
        if (state.inComment) {
            if (c == u'-') {
                // Counts dashes in a row. A ">" after two or more closes the comment; another
                // character sets the count back to 0, so "- ->" does not close it.
                ++state.commentDashes;
            } else {
                if (c == u'>' && state.commentDashes >= 2) {
                    state.inComment = false;
                    ++removed;
                }
                state.commentDashes = 0;
            }
            continue;
        }
        if (state.inTag) {
            if (state.quote) {
                if (c == state.quote) state.quote = 0;
                continue;
            }
            // "<!--" turns the tag into a comment
            static const char16_t open[] = u"!--";
            // commentOpen is the number of characters of "!--" matched since the "<", kept in
            // state so that the sequence may be split between calls. The first mismatch sets it to
            // -1, and that character is then judged as ordinary tag content.
            if (state.commentOpen >= 0 && state.commentOpen < 3 && c == open[state.commentOpen]) {
                if (++state.commentOpen == 3) {
                    state.inTag = false;
                    state.inComment = true;
                    state.commentDashes = 0;
                }
                continue;
            }
            state.commentOpen = -1;
            if (c == u'"' || c == u'\'')
                state.quote = c;
            else if (c == u'>') {
                state.inTag = false;
                // Counted on closing, so a tag left open at the end of one call is added by the
                // call that meets its ">". removeTags, in contrast, counts at the "<".
                ++removed;
            }
            continue;
        }
        if (c == u'<') {
            state.inTag = true;
            state.quote = 0;
            state.commentOpen = 0;
            // An index into the text of this call as it was before compaction.
            state.tagStart = int64_t(i);
            continue;
        }
        t[w++] = c;
    }
    // w is at most n, so the terminator lands inside the old text or on its old terminator.
    t[w] = 0;
    m_length = w;
    state.tagsRemoved += removed;
    return removed;
}

// ------------------------------------------------------------------ XML names

bool StrStore::isXML_NameStartCharAux(char16_t c)
{
    // Covers name start characters outside ASCII; isNameStart adds the ASCII ones. The gaps leave
    // out D7 and F7 hex, the multiplication and division signs, and 37E, the Greek question mark.
    // Surrogate units fall outside the ranges.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

namespace {
bool isNameStart(char16_t c)
{
    return isAsciiLetter(c) || c == u':' || c == u'_' || StrStore::isXML_NameStartCharAux(c);
}
} // namespace

bool StrStore::isXML_NameChar(char16_t c)
{
    // Digits, the hyphen, the full stop and the combining marks 300 to 36F may continue a name but
    // not begin one.
    return isNameStart(c) || c == u'-' || c == u'.' || isAsciiDigit(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

bool StrStore::looksLikeXML_PI(const char16_t *text)
{
    if (!text || !isNameStart(*text)) return false;
    const char16_t *p = text + 1;
    while (isXML_NameChar(*p))
        ++p;
    // White space must follow the name, so "xml version" passes, while a name that runs straight
    // into "?>" or the end of the text does not.
    return *p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r';
}
