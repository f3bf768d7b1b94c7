// StrStore: numbers as text, code pages and system error texts.
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include "platform/KyCodePage.h"
#include "platform/KyWinError.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace kycrt;

namespace {

// Reads numbers in the forms HTML and CSS use, formats floats and sizes, and converts text to and
// from byte encodings. Several of the number tests walk the text with a pointer, give the verdict
// as their result and report details, such as a sign or trailing text, as bits in an optional
// output. Charset names and code pages are matched through one table, searched from the top in
// both directions. setStringFromCodePage decodes into a malloc buffer that the string may take
// over and reports a failed conversion as -1; getStringA encodes and throws instead.
inline bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

const char16_t *skipHtmlSpace(const char16_t *p)
{
    // Ends at the terminator at the latest, as that is not white space, so no length is needed.
    while (isSpace_HTML5(*p))
        ++p;
    return p;
}

// A large decoding buffer is written once from start to end: huge pages save
// most of the page faults of its first touch.
void adviseLargeBuffer(void *p, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only whole 2 MiB pages inside the buffer are named: start is rounded up and end down, so
    // neighbouring heap memory is left alone. A 9 MiB buffer at 300000 hex gives 400000 to C00000.
    // The result of madvise is ignored, as a refused hint affects speed only.
    constexpr size_t huge = size_t(2) << 20;
    if (bytes < 4 * huge) return;
    auto start = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~uintptr_t(huge - 1);
    auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~uintptr_t(huge - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Ties a charset name to a code page number. Names may share a number: 1201 stands under "utf-16"
// and "utf-16be", and getCodePageName returns "utf-16" because that row comes first. A new alias
// therefore belongs below the name that is to be written out.
struct CharsetRow {
    const char16_t *name;
    int32_t codePage;
};

// Searched in this order; the reverse lookup gives the first name.
const CharsetRow kCharsets[] = {
    {u"utf-8", 65001},
    {u"utf-16", 1201},
    {u"utf-16be", 1201},
    {u"utf-16le", 1200},
    {u"iso-8859-1", 28591},
    {u"us-ascii", 20127},
    {u"iso-8859-2", 28592},
    {u"iso-8859-3", 28593},
    {u"iso-8859-4", 28594},
    {u"iso-8859-5", 28595},
    {u"iso-8859-6", 28596},
    {u"iso-8859-7", 28597},
    {u"iso-8859-8", 28598},
    {u"iso-8859-9", 28599},
    {u"iso-8859-15", 28605},
    {u"shift-jis", 932},
    {u"shift_jis", 932},
    {u"utf-32", 12001},
    {u"utf-32be", 12001},
    {u"utf-32le", 12000},
    {u"utf-7", 65000},
    {u"windows-874", 874},
    {u"windows-1250", 1250},
    {u"windows-1251", 1251},
    {u"windows-1252", 1252},
    {u"windows-1253", 1253},
    {u"windows-1254", 1254},
    {u"windows-1255", 1255},
    {u"windows-1256", 1256},
    {u"windows-1257", 1257},
    {u"windows-1258", 1258},
    // The other code pages a document can be saved in, so that the page's
    // declaration names them and they open again as saved.
    {u"iso-8859-10", 28600},
    {u"iso-8859-11", 28601},
    {u"iso-8859-13", 28603},
    {u"iso-8859-14", 28604},
    {u"koi8-r", 20866},
    {u"koi8-u", 21866},
    {u"ibm866", 866},
    {u"macintosh", 10000},
    {u"ibm850", 850},
    {u"ibm437", 437},
    {u"gbk", 936},
    {u"gb18030", 54936},
    {u"euc-kr", 949},
    {u"big5", 950},
};

} // namespace

// Both unit lists end with an empty string. isPosInteger compares their entries with the whole
// text left after the digits.
const char16_t *const StrStore::css2rellengthunits[] = {u"em", u"ex", u"px", u""};
const char16_t *const StrStore::css2abslengthunits[] = {u"in", u"cm", u"mm", u"pt", u"pc", u""};

// ------------------------------------------------------------ integers

int32_t StrStore::getInt(const char16_t *text, const char16_t **end)
{
    if (!text) {
        // Null text and the number 0 both return 0; a null *end marks the first case.
        if (end) *end = nullptr;
        return 0;
    }
    const char16_t *e = nullptr;
    long v = wcstol(text, &e, 10);
    if (end) *end = e;
    return int32_t(v);
}

bool StrStore::getInt_HTML5(int64_t &value, const char16_t *text, unsigned *detail)
{
    unsigned d = 0;
    // Bits of detail: 1 for a plus sign, 4 for a minus sign, 2 for text after the digits. Trailing
    // text does not make the call fail, so "-12px" stores -12 with detail 6. Without digits value
    // keeps its old content.
    if (detail) *detail = 0;
    if (!text) return false;
    const char16_t *p = skipHtmlSpace(text);
    bool negative = false;
    if (*p == u'+') {
        d |= 1;
        ++p;
    } else if (*p == u'-') {
        d |= 4;
        negative = true;
        ++p;
    }
    if (!isDigit(*p)) {
        if (detail) *detail = d;
        return false;
    }
    int64_t v = 0;
    while (isDigit(*p)) {
        // Below INT64_MAX / 10 one more digit always fits. Once that limit is reached, further
        // digits are stepped over without being added. As v is never negative here, the negation
        // below cannot overflow.
        if (v < INT64_MAX / 10) v = v * 10 + (*p - u'0');
        ++p;
    }
    if (*p) d |= 2;
    value = negative ? -v : v;
    if (detail) *detail = d;
    return true;
}

bool KyStuff::getInt_NonNegative_HTML5(int64_t *value, const char16_t *text, unsigned *detail, const char16_t **end,
                                       flags_t flags)
{
    // Without detail and end there is no way to report leftovers, so the whole text must then be
    // digits: no leading space, no plus sign and nothing behind.
    const bool strict = !detail && !end;
    unsigned d = 0;
    if (detail) *detail = 0;
    if (end) *end = nullptr;
    if (!text) return false;
    const char16_t *p = skipHtmlSpace(text);
    if (strict && p != text) return false;
    if (*p == u'+') {
        // A plus sign is accepted only if it can be reported through detail; passing end alone is
        // not enough.
        if (!detail) return false;
        d |= 1;
        ++p;
    }
    if (!isDigit(*p)) {
        if (detail) *detail = d;
        return false;
    }
    const char16_t *digits = p;
    while (isDigit(*p))
        ++p;
    if (end) *end = p;
    // *end stays directly behind the digits even when INT_TRAILING_SPACE_OK is given; the flag
    // only decides whether white space sets bit 2, and it does not loosen the strict test.
    const char16_t *rest = (flags & INT_TRAILING_SPACE_OK) ? skipHtmlSpace(p) : p;
    if (*rest) d |= 2;
    if (detail) *detail = d;
    // Stored before the strict test, so "12px" leaves 12 in *value although a strict call returns
    // false. Callers must go by the result.
    if (value) *value = _wcstoi64(digits, nullptr, 10);
    if (strict) return *p == 0;
    return true;
}

bool KyStuff::isOnlyDigits(const char16_t *text)
{
    if (!text) return false;
    // Empty text gives true, as no character contradicts it; a caller that needs at least one
    // digit must test for that itself.
    for (; *text; ++text)
        if (!iswdigit(*text)) return false;
    return true;
}

// Flags: the NUM_ names.  Status: 0 valid, -9 null, -2 misplaced
// '-', -3 second '.', -7 other characters, -8 no digits, -6 no '%', -5 no
// '.', -4 no '-'.
int KyStuff::isNumberEx(const char16_t *text, flags_t flags, const char16_t **end)
{
    // The flag reverses the sense of 0: with NUM_STATUS it means valid, without it the result is 1
    // for valid and 0 for the rest.
    const bool status = flags & NUM_STATUS;
    if (end) *end = nullptr;
    if (!text) return status ? -9 : 0;
    const char16_t *p = (flags & NUM_SKIP_LEADING_SPACE) ? skipHtmlSpace(text) : text;
    const char16_t *start = p;
    int digits = 0;
    bool minus = false, dot = false, percent = false;
    bool badMinus = false, secondDot = false;
    // A minus or dot that the flags do not allow ends the number like other characters, the
    // terminator included, and is judged afterwards as trailing text.
    for (;; ++p) {
        char16_t c = *p;
        if (isDigit(c)) {
            ++digits;
        } else if (c == u'-' && (flags & (NUM_MINUS_ALLOWED | NUM_MINUS_REQUIRED))) {
            // A minus must come first, so "1-2", ".-5" and "--3" stop here when the characters are
            // allowed.
            if (minus || digits || dot) {
                badMinus = true;
                break;
            }
            minus = true;
        } else if (c == u'.' && (flags & (NUM_DOT_ALLOWED | NUM_DOT_REQUIRED))) {
            if (dot) {
                secondDot = true;
                break;
            }
            dot = true;
        } else {
            break;
        }
    }
    const char16_t *numberEnd = p;
    if (!badMinus && !secondDot && *p == u'%' && (flags & (NUM_PERCENT_ALLOWED | NUM_PERCENT_REQUIRED))) {
        percent = true;
        ++p;
    }
    if (flags & NUM_SKIP_TRAILING_SPACE) p = skipHtmlSpace(p);
    const bool trailing = *p && !(flags & NUM_MAY_CONTINUE);

    int result = 0;
    // The order matters: after a misplaced minus or a second dot p still stands on that character,
    // so trailing is set too unless NUM_MAY_CONTINUE is given, and would hide the more exact
    // reason.
    if (badMinus)
        result = -2;
    else if (secondDot)
        result = -3;
    else if (trailing)
        result = -7;
    else if (!digits)
        result = -8;
    else if ((flags & NUM_PERCENT_REQUIRED) && !percent)
        result = -6;
    else if ((flags & NUM_DOT_REQUIRED) && !dot)
        result = -5;
    else if ((flags & NUM_MINUS_REQUIRED) && !minus)
        result = -4;

    if (result == 0) {
        // Set only for a valid number; it then points behind the percent sign and the white space
        // that was skipped.
        if (end) *end = p;
        if (status && (flags & NUM_OVER_100) && percent) {
            // The copy ends before the percent sign and gives wcstod a terminated text: "150%"
            // yields 150 and the result 1, while "100%" stays at 0.
            std::u16string number(start, numberEnd);
            if (wcstod(number.c_str(), nullptr) > 100) return 1;
        }
    }
    if (status) return result;
    return result == 0 ? 1 : 0;
}

bool StrStore::isPercent(const char16_t *text, unsigned *detail, flags_t flags)
{
    if (detail) *detail = 0;
    if (!text) return false;
    size_t n = wcslen(text);
    // Two characters are the least that can do: a digit and the percent sign.
    if (n < 2 || text[n - 1] != u'%') return false;
    size_t digits = 0, dots = 0, leadingZeros = 0;
    bool leading = true;
    for (size_t i = 0; i + 1 < n; ++i) {
        char16_t c = text[i];
        if (isDigit(c)) {
            ++digits;
            // Zeros count as leading only until another digit or a dot: "0150%" has 4 digits and 1
            // leading zero, which leaves 3 and no bit, while "1000%" leaves 4 and sets bit 2.
            if (leading && c == u'0' && !dots)
                ++leadingZeros;
            else
                leading = false;
        } else if (c == u'.' && (flags & PCT_DOT_ALLOWED)) {
            ++dots;
            leading = false;
        } else {
            return false;
        }
    }
    if (!digits || dots > 1) return false;
    // A dot sets bit 1 and skips the length test, so the two bits are not set together.
    unsigned d = 0;
    if (dots)
        d |= 1;
    else if (digits - leadingZeros > 3)
        d |= 2;
    if (detail) *detail = d;
    return true;
}

bool KyStuff::isZero(const char16_t *text, flags_t flags)
{
    if (!text) return false;
    if ((flags & ZERO_SIGNED) && (*text == u'+' || *text == u'-')) ++text;
    // One zero is required; ZERO_REPEATED lets more follow, so "000" passes only with that flag.
    if (*text != u'0') return false;
    ++text;
    if (flags & ZERO_REPEATED)
        while (*text == u'0')
            ++text;
    return *text == 0;
}

bool KyStuff::isZeroEx(const char16_t *text, flags_t flags)
{
    if (!text) return false;
    const bool plain = flags & ZEROEX_DIGITS_ONLY;
    while (iswspace(*text))
        ++text;
    if (!plain && (*text == u'+' || *text == u'-')) ++text;
    // Zeros and dots may come in any mix and number, none included, so empty text and, without
    // ZEROEX_DIGITS_ONLY, a lone sign give true as well.
    while (*text == u'0' || (!plain && *text == u'.'))
        ++text;
    while (iswspace(*text))
        ++text;
    return *text == 0;
}

bool StrStore::isPosInteger(const char16_t *text, unsigned *detail, flags_t flags, StrStore *unit)
{
    if (detail) *detail = 0;
    if (!text) return false;
    unsigned d = 0;
    const char16_t *p = text;
    bool leadingZero = false;
    while (*p == u'0') {
        leadingZero = true;
        ++p;
    }
    // Bit 1 needs a digit behind the zeros: "007" sets it, while "0" and "00" do not and fail
    // later as not positive.
    if (leadingZero && isDigit(*p)) d |= 1;
    const char16_t *significant = p;
    while (isDigit(*p))
        ++p;
    const bool nonZero = p > significant;
    if (*p) {
        if ((flags & POSINT_CSS_UNIT) && nonZero) {
            // A number with a CSS unit still returns false, but bit 4 and *unit tell the caller
            // what was found: "12px" gives "px".
            if (KyStuff::isStringInArrayNoCase(p, css2rellengthunits) ||
                KyStuff::isStringInArrayNoCase(p, css2abslengthunits)) {
                if (unit) unit->setString(p);
                if (detail) *detail = d | 4;
                return false;
            }
        }
        if (detail) *detail = d;
        return false;
    }
    if (detail) *detail = d;
    if (!nonZero) return false;
    if ((flags & POSINT_NO_LEADING_ZERO) && (d & 1)) return false;
    if (flags & POSINT_1_TO_7) {
        // significant starts at the first digit that is not zero, so three or more digits mean at
        // least 100. They are out of range without being converted, which keeps long runs of
        // digits away from _wcstoi64.
        int64_t v = (p - significant) > 2 ? 100 : _wcstoi64(significant, nullptr, 10);
        if (v < 1 || v > 7) return false;
        if (detail) *detail |= 2;
    }
    return true;
}

bool StrStore::isIntOffset(const char16_t *text, flags_t flags)
{
    if (!text || (*text != u'+' && *text != u'-')) return false;
    const char16_t *p = text + 1;
    if (!isDigit(*p)) return false;
    bool nonZero = false;
    const char16_t *digits = p;
    for (; isDigit(*p); ++p)
        nonZero = nonZero || *p != u'0';
    // Zero is refused at any length, so "+0" and "-00" fail.
    if (*p || !nonZero) return false;
    if (flags & OFFSET_BELOW_7) {
        // After the zeros one digit from 1 to 6 may remain: "-06" passes, "+7" and "+10" fail. The
        // loop stops inside the digits because at least one of them is not zero.
        while (*digits == u'0')
            ++digits;
        if (p - digits > 1 || *digits >= u'7') return false;
    }
    return true;
}

bool StrStore::isRelativeWidth(const char16_t *text)
{
    if (!text) return false;
    size_t n = wcslen(text);
    if (n == 0 || text[n - 1] != u'*') return false;
    // A lone asterisk is valid, as HTML reads it like "1*". With digits in front the number must
    // not be zero, so "0*" fails.
    if (n == 1) return true;
    bool nonZero = false;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (!isDigit(text[i])) return false;
        nonZero = nonZero || text[i] != u'0';
    }
    return nonZero;
}

bool StrStore::isUnicodeCodepoint_Hex(flags_t flags) const
{
    const char16_t *p = c_str();
    size_t digits = 0, wild = 0;
    uint32_t value = 0;
    for (; isAsciiHexDigit(*p); ++p) {
        ++digits;
        if (digits <= 6) value = value * 16 + uint32_t(hexDigitValue(*p));
    }
    if (flags & CODEPOINT_WILDCARDS)
        for (; *p == u'?'; ++p) {
            ++wild;
            value = value * 16;
        }
    if (*p || digits == 0 || digits + wild > 6 || wild > 5) return false;
    if (wild == 5 && c_str()[0] != u'0' && c_str()[0] != u'1') return false;
    return value <= 0x10FFFF;
}

bool KyStuff::isHexString(const char16_t *text, int64_t *count, unsigned *detail, flags_t flags)
{
    if (count) *count = 0;
    if (detail) *detail = 0;
    if (!text) return false;
    const char16_t *p = text;
    bool hash = false;
    if (flags & HEX_DOUBLE_HASH) {
        if (p[0] != u'#' || p[1] != u'#') return false;
        p += 2;
        hash = true;
    } else if (*p == u'#' && (flags & (HEX_HASH_ALLOWED | HEX_HASH_REQUIRED | HEX_HASH_NEEDED))) {
        ++p;
        hash = true;
    }
    if (flags & HEX_AS_IF_HASH) hash = true;
    // Bit 2 reports a hash, whether present or assumed through HEX_AS_IF_HASH; bit 1 is added
    // later if a letter O was met.
    unsigned d = hash ? 2 : 0;
    if (detail) *detail = d;
    if ((flags & (HEX_HASH_REQUIRED | HEX_HASH_NEEDED)) && !hash) return false;
    int64_t n = 0;
    bool sawO = false;
    // The letter O passes like a digit unless HEX_O_ENDS is set, and it counts in n: "#FFOO00"
    // with HEX_HASH_ALLOWED gives n = 6 and detail 3. The hash itself is not counted.
    for (;; ++p, ++n) {
        if (isAsciiHexDigit(*p)) continue;
        if ((*p == u'o' || *p == u'O') && !(flags & HEX_O_ENDS)) {
            sawO = true;
            continue;
        }
        break;
    }
    if (sawO) d |= 1;
    // Both outputs are filled before the remaining tests, so the caller can see what was read even
    // when the text is refused.
    if (count) *count = n;
    if (detail) *detail = d;
    if (n == 0) return false;
    if ((flags & HEX_O_REJECTS) && sawO) return false;
    if ((flags & HEX_TO_END) && *p) return false;
    if ((flags & HEX_SIX) && n != 6) return false;
    if ((flags & HEX_THREE_OR_SIX) && n != 3 && n != 6) return false;
    return true;
}

// ---------------------------------------------------------- formatting

void StrStore::setStringToFloat(double value, const char16_t *format)
{
    // The default format writes six decimals, so 1.5 becomes "1.500000".
    std::u16string s = kycrt::format(format ? format : u"%lf", {value});
    // The text always fitted 47 characters; longer results are cut there.
    if (s.size() > 47) s.resize(47);
    setStringAndStringLength(s.c_str(), int64_t(s.size()));
}

void StrStore::getSizeString(StrStore &out, uint64_t bytes)
{
    // Units change at 1000 although the divisor is 1024, so 1000 bytes become 0.98 KB and 1024000
    // bytes 0.98 MB. GB is the last step; larger sizes just give larger numbers.
    if (bytes < 1000) {
        out.setString(kycrt::format(u"%I64u B", {static_cast<unsigned long long>(bytes)}).c_str());
        return;
    }
    float v = float(bytes) / 1024.0f;
    const char16_t *unit = u"%.2f KB";
    if (v >= 1000) {
        v /= 1024.0f;
        unit = u"%.2f MB";
        if (v >= 1000) {
            v /= 1024.0f;
            unit = u"%.2f GB";
        }
    }
    out.setString(kycrt::format(unit, {double(v)}).c_str());
}

// ----------------------------------------------------- system error texts

void StrStore::getErrorString(uint32_t code)
{
    const char16_t *text = kySystemErrorText(code);
    setString(text ? text : u"StrStore::getErrorString(): FormatMessage() failed");
}

void StrStore::appendGetLastError()
{
    // Read first, since the string operations below may call system functions that change the last
    // error.
    uint32_t code = GetLastError();
    if (isNotEmpty()) *this << u"; ";
    StrStore text;
    text.getErrorString(code);
    *this << u"GetLastError() returned " << uint64_t(code) << u": \"" << text << u"\"";
}

// ---------------------------------------------------------- code pages

int64_t StrStore::setStringFromCodePage(const char *bytes, int64_t count, int32_t codePage, flags_t flags)
{
    // A negative count means terminated text. The method returns 0 for null or empty input, -1 if
    // the conversion fails, and otherwise the length of the whole string, which with CP_APPEND
    // includes the text already there.
    if (count < 0 && bytes) count = int64_t(std::strlen(bytes));
    if (!bytes || count == 0) {
        if (!(flags & CP_APPEND)) reset();
        return 0;
    }
    if (!(flags & CP_KEEP_BOM) && count >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
        uint8_t(bytes[2]) == 0xBF) {
        bytes += 3;
        count -= 3;
    }
    // MultiByteToWideChar does not accept MB_PRECOMPOSED for UTF-8 and would fail with it.
    const uint32_t mbFlags = codePage == 65001 ? 0 : MB_PRECOMPOSED;
    // The conversion takes its byte count as an int, so a longer input is refused before the cast.
    if (count > INT32_MAX) {
        if (!(flags & CP_APPEND)) reset();
        return -1;
    }
    // Where the code page bounds the result, one conversion into a buffer of
    // that bound does; otherwise a sizing call comes first.
    const int64_t bound = KyCodePage::decodedUnitsBound(codePage, size_t(count));
    int n = bound >= 0 ? int(bound) : MultiByteToWideChar(codePage, mbFlags, bytes, int(count), nullptr, 0);
    if (n <= 0) {
        if (!(flags & CP_APPEND)) reset();
        return -1;
    }
    // malloc is required because setString3_WithMallocString takes the block over. The extra unit
    // is for the terminator, which the conversion does not add when it is given a byte count.
    auto *buffer = static_cast<char16_t *>(std::malloc((size_t(n) + 1) * sizeof(char16_t)));
    if (!buffer) throw EOutOfMemoryError(u"StrStore::setStringFromCodePage()");
    adviseLargeBuffer(buffer, (size_t(n) + 1) * sizeof(char16_t));
    int m = MultiByteToWideChar(codePage, mbFlags, bytes, int(count), buffer, n);
    if (m <= 0) {
        std::free(buffer);
        if (bound >= 0) {
            // the conversion itself found nothing to give
            if (!(flags & CP_APPEND)) reset();
            return -1;
        }
        setStringAndStringLength(bytes, count);
        return -1;
    }
    // Shrinks only when less than half is used: with room for 3000 units and 1000 written, the
    // block is cut to 1001. If realloc fails, the old block is still valid and stays in use.
    if (m < n / 2) {
        // give back what the bound took beyond the text
        if (auto *smaller = static_cast<char16_t *>(std::realloc(buffer, (size_t(m) + 1) * sizeof(char16_t))))
            buffer = smaller;
    }
    buffer[m] = 0;
    if (flags & CP_APPEND) {
        // The text is added to the string's own buffer, so this one is freed. In the other branch
        // the string owns it and it must not be freed here.
        append(buffer, m);
        std::free(buffer);
    } else {
        setString3_WithMallocString(buffer, size_t(m));
    }
    return int64_t(length());
}

int64_t StrStore::setStringFromUtf8(const char *bytes, int64_t count, flags_t flags)
{
    return setStringFromCodePage(bytes, count, 65001, flags);
}

const char *StrStore::getStringA(char **cache, int32_t codePage) const
{
    static const char empty[1] = {0};
    // This is a static byte, which the caller must not delete; *cache is left as it is.
    if (isEmpty()) return empty;
    // The first call only measures. A string too long for an int gets the size 0 and so ends in
    // the exception.
    int n = length() > size_t(INT32_MAX) ? 0 : WideCharToMultiByte(codePage, 0, c_str(), int(length()), nullptr, 0);
    if (n <= 0) throw Exception(u"StrStore::getStringA(): WideCharToMultiByte() failed");
    char *text = new (std::nothrow) char[size_t(n) + 1];
    if (!text) throw EOutOfMemoryError(u"StrStore::getStringA(): can't allocate memory");
    if (WideCharToMultiByte(codePage, 0, c_str(), int(length()), text, n) != n) {
        delete[] text;
        throw Exception(u"StrStore::getStringA(): WideCharToMultiByte() failed");
    }
    text[n] = 0;
    if (!cache) return text; // no cache: the caller owns the result
    // Unchanged text keeps the cached block, so pointers handed out earlier stay valid; different
    // text deletes that block and ends their life. *cache must be null or come from new[].
    if (*cache && std::strlen(*cache) == size_t(n) && std::memcmp(*cache, text, size_t(n)) == 0) {
        delete[] text;
        return *cache;
    }
    delete[] * cache;
    *cache = text;
    return text;
}

int32_t StrStore::getCodePageFromString(const char16_t *name)
{
    if (!name || !*name) return -1;
    // The whole name must match apart from case; blanks or quotes around it lead to -1.
    for (const auto &row : kCharsets)
        if (_wcsicmp(name, row.name) == 0) return row.codePage;
    return -1;
}

const char16_t *StrStore::getCodePageName(int32_t codePage)
{
    // The pointer leads into the static table, so the caller need not free it; a code page that is
    // not listed gives null.
    for (const auto &row : kCharsets)
        if (row.codePage == codePage) return row.name;
    return nullptr;
}

void StrStore::getCharset(const char16_t *text)
{
    // Emptied first, so the string is empty if no charset is found. The text must not be this
    // string's own content.
    reset();
    if (!text) return;
    int64_t at = KyStuff::getStringStartIndexNoCase(text, u"charset=");
    if (at < 0) return;
    // 8 is the length of "charset=": in "text/html; charset=utf-8" the match is at 11 and the name
    // starts at 19.
    const char16_t *start = text + at + 8;
    const char16_t *p = start;
    // '_' belongs to registered names such as Shift_JIS.
    while ((*p < 0x80 && (iswalnum(*p) || *p == u'-' || *p == u'_')))
        ++p;
    if (p > start) setStringAndStringLength_NoTerminatingNull(start, size_t(p - start));
}

void StrStore::swapBytes(char16_t *chars, size_t count)
{
    if (!chars) return;
    // count is in 16-bit units, not bytes. 1234 hex becomes 3412, and a second call restores it.
    for (size_t i = 0; i < count; ++i)
        chars[i] = char16_t((chars[i] >> 8) | (chars[i] << 8));
}
