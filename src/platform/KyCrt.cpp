/*
 * Provides C-runtime and Windows style text routines over 16-bit char16_t strings: searching,
 * comparing, case mapping, character classes, number parsing, printf-style formatting and
 * windows-1252 conversion. Integer parsing runs through one shared reader that collects sign,
 * magnitude and overflow, and each public function then clamps or wraps the result to its own
 * range. Formatting goes the other way: a directive is read into a field, the argument becomes a
 * sign and a body, and one padding step joins them. The state that outlives a call is a pair of
 * case tables, built on first use and read-only afterwards. Character classes outside ASCII come
 * from ICU.
 */
#include "platform/KyCrt.h"

#include <unicode/uchar.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Sanitizers would flag the aligned block reads past a terminator.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KY_NO_BLOCK_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KY_NO_BLOCK_READS 1
#endif
#endif

namespace kycrt {

// --- plain wide-string routines -------------------------------------------

size_t wcslen(const char16_t *s)
{
    const char16_t *p = s;
#if defined(__SSE2__) && !defined(KY_NO_BLOCK_READS)
    // Aligned 16-byte loads never cross a page, so reading the rest of the
    // block that holds the terminator is safe.
    while ((reinterpret_cast<uintptr_t>(p) & 15) && *p)
        ++p;
    // The walk above stops either at the terminator or on a 16-byte boundary; the aligned load
    // below needs the latter.
    if (!*p) return size_t(p - s);
    if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
        const __m128i zero = _mm_setzero_si128();
        for (;; p += 8) {
            // The byte mask has two bits per UTF-16 unit, so the lowest set bit is halved to get
            // the unit index. A terminator in unit 3 sets bits 6 and 7; the count of trailing
            // zeros is 6, giving 3.
            int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i *>(p)), zero));
            if (mask) return size_t(p - s) + (__builtin_ctz(unsigned(mask)) >> 1);
        }
    }
#endif
    while (*p)
        ++p;
    return size_t(p - s);
}

// Orders by UTF-16 unit value, not by code point: a surrogate pair (0xD800 and up) sorts before
// U+E000 to U+FFFF. The result is the difference of the units, so callers may rely on its sign but
// not on -1 or 1.
int wcscmp(const char16_t *a, const char16_t *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(*a) - int(*b);
}

int wcsncmp(const char16_t *a, const char16_t *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        if (*a != *b) return int(*a) - int(*b);
        if (!*a) return 0;
    }
    return 0;
}

// The match is tested before the terminator, so searching for 0 returns the terminator's position
// instead of null.
const char16_t *wcschr(const char16_t *s, char16_t c)
{
    for (;; ++s) {
        if (*s == c) return s;
        if (!*s) return nullptr;
    }
}

// As in wcschr, a search for 0 finds the terminator, because the match is recorded before the end
// test.
const char16_t *wcsrchr(const char16_t *s, char16_t c)
{
    const char16_t *found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return found;
    }
}

const char16_t *wcsstr(const char16_t *hay, const char16_t *needle)
{
    // An empty needle matches at the start, even in an empty text. It needs its own exit, since
    // the loop below does not run for an empty hay.
    if (!*needle) return hay;
    size_t n = wcslen(needle);
    for (; *hay; ++hay)
        if (*hay == *needle && wcsncmp(hay, needle, n) == 0) return hay;
    return nullptr;
}

// The copy belongs to the caller and comes from new[], so it must be released with delete[], not
// free.
char16_t *wcsdup(const char16_t *s)
{
    size_t n = wcslen(s);
    auto *copy = new char16_t[n + 1];
    std::memcpy(copy, s, (n + 1) * sizeof(char16_t));
    return copy;
}

// --- case tables ------------------------------------------------------------

namespace {
// One entry per 16-bit value, so any char16_t is a valid index and lookups need no range check.
struct CaseTables {
    std::unique_ptr<char16_t[]> lower{new char16_t[0x10000]};
    std::unique_ptr<char16_t[]> upper{new char16_t[0x10000]};
    CaseTables()
    {
        for (UChar32 c = 0; c < 0x10000; ++c) {
            UChar32 l = u_tolower(c), u = u_toupper(c);
            bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            // A mapping must fit one unit. Surrogates, and characters whose counterpart lies above
            // U+FFFF, therefore map to themselves, which keeps text length unchanged when case is
            // mapped in place.
            lower[c] = char16_t(!surrogate && l < 0x10000 ? l : c);
            upper[c] = char16_t(!surrogate && u < 0x10000 ? u : c);
        }
    }
};
const CaseTables &caseTables()
{
    // A function-local static is built once, on the first call, and C++ makes that construction
    // thread-safe.
    static const CaseTables tables;
    return tables;
}
} // namespace

char16_t caseMapLowerSlow(char16_t c) { return caseTables().lower[c]; }
char16_t caseMapUpperSlow(char16_t c) { return caseTables().upper[c]; }

// Both sides are folded to lower case before the difference is taken, which also fixes the order:
// '_' (0x5F) sorts before every ASCII letter, since 'a' is 0x61. Equal texts end when both units
// are 0.
int _wcsicmp(const char16_t *a, const char16_t *b)
{
    for (;; ++a, ++b) {
        char16_t x = towlower(*a), y = towlower(*b);
        if (x != y || !x) return int(x) - int(y);
    }
}

int _wcsnicmp(const char16_t *a, const char16_t *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        char16_t x = towlower(*a), y = towlower(*b);
        if (x != y) return int(x) - int(y);
        if (!x) return 0;
    }
    return 0;
}

// Folds A to Z only, without regard to locale. Bytes from 0x80 up pass unchanged, so the narrow
// comparisons treat non-ASCII text as exact bytes.
static int asciiLower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int _stricmp(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        // The cast to unsigned char keeps bytes from 0x80 up positive, so they sort after ASCII
        // even where char is signed.
        int x = asciiLower((unsigned char)*a), y = asciiLower((unsigned char)*b);
        if (x != y || !x) return x - y;
    }
}

int _strnicmp(const char *a, const char *b, size_t n)
{
    for (; n; --n, ++a, ++b) {
        int x = asciiLower((unsigned char)*a), y = asciiLower((unsigned char)*b);
        if (x != y) return x - y;
        if (!x) return 0;
    }
    return 0;
}

// --- character classes ------------------------------------------------------

bool iswspace(char16_t c)
{
    // ASCII is decided here because u_isspace also counts the controls 0x1C to 0x1F as spaces.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isspace(c);
}

bool iswprint(char16_t c)
{
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    if (c >= 0xD800 && c <= 0xDFFF) return true; // halves of a printable supplementary character
    return u_isprint(c);
}

// Accepts decimal digits of other scripts too, while digitValue reads ASCII digits only. A true
// result does not mean that the number parsers can read the character.
bool iswdigit(char16_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : u_isdigit(c); }
// These tests see one UTF-16 unit at a time. A surrogate half has no letter category, so letters
// above U+FFFF answer false.
bool iswalpha(char16_t c) { return u_isalpha(c); }
bool iswalnum(char16_t c) { return u_isalnum(c); }
bool iswupper(char16_t c) { return u_isupper(c); }
bool iswlower(char16_t c) { return u_islower(c); }

// Works in place on exactly n units; a 0 inside the range does not end it.
void CharUpperBuffW(char16_t *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        s[i] = CharUpperW(s[i]);
}

void CharLowerBuffW(char16_t *s, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        s[i] = CharLowerW(s[i]);
}

bool IsCharAlphaW(char16_t c) { return u_isalpha(c); }
bool IsCharAlphaNumericW(char16_t c) { return u_isalnum(c); }
bool IsCharUpperW(char16_t c) { return u_isupper(c); }
bool IsCharLowerW(char16_t c) { return u_islower(c); }

// --- numbers from text -----------------------------------------------------

namespace {
int digitValue(char16_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is above every base up to 36, so one comparison with the base ends the digit loop at the
    // terminator and at any other non-digit.
    return 99;
}

// Reads sign and magnitude; returns false when no digit was read.
bool parseUnsigned(const char16_t *s, const char16_t **end, int base, bool &negative, uint64_t &value, bool &overflow)
{
    const char16_t *p = s;
    negative = false;
    value = 0;
    overflow = false;
    while (*p && iswspace(*p))
        ++p;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The prefix counts only when a hex digit follows. For "0xg" the plain '0' is read as the
    // number and end is left at the 'x'.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // With base 0 a leading zero selects octal, so "010" is 8. The zero is not skipped, so a
        // lone "0" still counts as a digit read.
        base = p[0] == '0' ? 8 : 10;
    }
    if (base < 2 || base > 36) {
        if (end) *end = s;
        return false;
    }
    const char16_t *digits = p;
    for (int d; (d = digitValue(*p)) < base; ++p) {
        // Tests before multiplying, as the product could wrap. In base 10 with value
        // 1844674407370955161, a digit 5 gives exactly UINT64_MAX, while 6 lowers the limit to
        // 1844674407370955160 and sets overflow. The loop still runs to the last digit so that end
        // passes the whole number; once overflow is set, value must not be used.
        if (value > (UINT64_MAX - uint64_t(d)) / uint64_t(base))
            overflow = true;
        else
            value = value * uint64_t(base) + uint64_t(d);
    }
    // Without a digit nothing is consumed: end goes back to the very start, before any blanks and
    // sign already passed.
    if (p == digits) {
        if (end) *end = s;
        return false;
    }
    if (end) *end = p;
    return true;
}

// Clamps a magnitude to minV..maxV, assuming minV is -maxV - 1. The magnitude maxV + 1 is returned
// as minV directly, because for 64 bits it has no positive int64_t to negate.
int64_t toSigned(bool negative, uint64_t value, bool overflow, int64_t minV, int64_t maxV)
{
    if (negative) {
        if (overflow || value > uint64_t(maxV) + 1) return minV;
        return value == uint64_t(maxV) + 1 ? minV : -int64_t(value);
    }
    if (overflow || value > uint64_t(maxV)) return maxV;
    return int64_t(value);
}
} // namespace

long wcstol(const char16_t *s, const char16_t **end, int base)
{
    bool neg, ovf;
    uint64_t v;
    if (!parseUnsigned(s, end, base, neg, v, ovf)) return 0;
    // Clamps to 32 bits whatever the width of long, as on Windows where long has 32 bits:
    // "2147483648" gives 2147483647.
    return long(toSigned(neg, v, ovf, INT32_MIN, INT32_MAX));
}

unsigned long wcstoul(const char16_t *s, const char16_t **end, int base)
{
    bool neg, ovf;
    uint64_t v;
    if (!parseUnsigned(s, end, base, neg, v, ovf)) return 0;
    if (ovf || v > UINT32_MAX) return UINT32_MAX;
    // A minus sign wraps modulo 2^32, so "-1" gives 4294967295. Magnitudes above UINT32_MAX were
    // already clamped, with or without a sign.
    return neg ? (unsigned long)uint32_t(0 - v) : (unsigned long)v;
}

int64_t _wcstoi64(const char16_t *s, const char16_t **end, int base)
{
    bool neg, ovf;
    uint64_t v;
    if (!parseUnsigned(s, end, base, neg, v, ovf)) return 0;
    return toSigned(neg, v, ovf, INT64_MIN, INT64_MAX);
}

uint64_t _wcstoui64(const char16_t *s, const char16_t **end, int base)
{
    bool neg, ovf;
    uint64_t v;
    if (!parseUnsigned(s, end, base, neg, v, ovf)) return 0;
    if (ovf) return UINT64_MAX;
    // Wraps modulo 2^64, so "-1" gives UINT64_MAX.
    return neg ? 0 - v : v;
}

double wcstod(const char16_t *s, const char16_t **end)
{
    const char16_t *p = s;
    while (*p && iswspace(*p))
        ++p;
    // Copy the longest run that can belong to a number into a narrow buffer.
    char buf[400];
    size_t n = 0;
    const char16_t *start = p;
    bool negative = false;
    // The sign is taken here because from_chars does not accept a leading '+'.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Marks the unit that buf[0] comes from. Each copied unit is one char, so an offset in buf is
    // also an offset from body.
    const char16_t *body = p;
    while (n < sizeof buf - 1 && *p < 0x80 && *p &&
           ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-' ||
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) {
        buf[n++] = char(*p);
        ++p;
    }
    buf[n] = 0;
    double value = 0;
    // Stops at the first character that does not fit, so the letters copied along do no harm: "
    // 1.5kg" puts "1.5kg" in buf, three characters are used, and end points at the 'k'. The
    // decimal point is '.' in every locale.
    auto r = std::from_chars(buf, buf + n, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == buf) {
        if (end) *end = s;
        return 0;
    }
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched; C gives HUGE_VAL or 0.
        bool tiny = false;
        for (const char *q = buf; q < r.ptr; ++q)
            if ((*q == 'e' || *q == 'E') && q[1] == '-') tiny = true;
        // The sign is applied at the return, so "-1e999" gives -HUGE_VAL and "-1e-999" gives
        // negative zero.
        value = tiny ? 0.0 : HUGE_VAL;
    }
    if (end) *end = body + (r.ptr - buf);
    (void)start;
    return negative ? -value : value;
}

int _wtoi(const char16_t *s) { return int(wcstol(s, nullptr, 10)); }
int64_t _wtoi64(const char16_t *s) { return _wcstoi64(s, nullptr, 10); }
double _wtof(const char16_t *s) { return wcstod(s, nullptr); }

// --- numbers to text ---------------------------------------------------------

namespace {
// Each byte becomes one unit of the same value, which is right for the ASCII text of numbers but
// is no decoder for other text.
std::u16string widen(const char *s, size_t n)
{
    std::u16string out(n, u'\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = char16_t((unsigned char)s[i]);
    return out;
}

template <typename T>
std::u16string integerText(T v, int base = 10)
{
    // Holds the longest case, 64 binary digits and a sign. to_chars writes no terminator, so the
    // length comes from r.ptr.
    char buf[72];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    return widen(buf, size_t(r.ptr - buf));
}

std::string fixedText(double v, int precision)
{
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, precision);
    return std::string(buf, r.ptr);
}
} // namespace

std::u16string formatInt32(int32_t v) { return integerText(v); }
std::u16string formatUInt32(uint32_t v) { return integerText(v); }
std::u16string formatInt64(int64_t v) { return integerText(v); }
std::u16string formatUInt64(uint64_t v) { return integerText(v); }

std::u16string formatDouble(double v)
{
    // Six decimals, as %f gives. The largest double has 309 digits before the point, so with sign,
    // point and decimals it takes 317 characters and fits the buffer in fixedText.
    std::string s = fixedText(v, 6);
    return widen(s.data(), s.size());
}

// Pads to four digits but does not cut longer values: 0x1F gives "001F" and 0x12345 gives "12345".
std::u16string formatHex04X(uint64_t v) { return format(u"%04X", {(unsigned long long)v}); }

namespace {

// One conversion directive, as read after its '%'.
struct FmtField {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    // A precision of -1 means none was given, which differs from 0: a '.' with no digits after it
    // sets 0.
    int width = 0, precision = -1;
    char16_t conv = 0;

    bool isReal() const
    {
        return conv == 'f' || conv == 'F' || conv == 'e' || conv == 'E' || conv == 'g' || conv == 'G';
    }
};

// Flags, width, precision and length modifiers; p is left at the conversion
// character (0 for a lone '%' at the end).
FmtField parseField(const char16_t *&p)
{
    FmtField field;
    for (;; ++p) {
        if (*p == '-')
            field.left = true;
        else if (*p == '0')
            field.zero = true;
        else if (*p == '+')
            field.plus = true;
        else if (*p == ' ')
            field.space = true;
        else if (*p == '#')
            field.alt = true;
        else
            break;
    }
    while (*p >= '0' && *p <= '9')
        field.width = field.width * 10 + (*p++ - '0');
    if (*p == '.') {
        ++p;
        field.precision = 0;
        while (*p >= '0' && *p <= '9')
            field.precision = field.precision * 10 + (*p++ - '0');
    }
    // length modifiers: l, ll, h, I64, I32, z
    for (;;) {
        // Length modifiers are skipped without being recorded, since each FmtArg carries its own
        // kind.
        if (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'L')
            ++p;
        else if (p[0] == 'I' && p[1] == '6' && p[2] == '4')
            p += 3;
        else if (p[0] == 'I' && p[1] == '3' && p[2] == '2')
            p += 3;
        else
            break;
    }
    field.conv = *p;
    return field;
}

// One converted argument: its digits or text, and the sign or prefix before them.
struct FmtPiece {
    std::u16string body;
    // Kept apart from the digits so that zero padding can go between them: -5 with "%04d" becomes
    // "-005".
    std::u16string sign;
    bool numeric = true;
};

std::u16string signOf(const FmtField &field, bool negative)
{
    // Minus wins over the '+' flag, and '+' wins over the space flag.
    return negative ? u"-" : field.plus ? u"+" : field.space ? u" " : u"";
}

FmtPiece formatSigned(const FmtField &field, const FmtArg *arg)
{
    // The argument's kind decides how it is read, not the directive: a real is truncated toward
    // zero, and a missing or text argument counts as 0.
    const int64_t v = !arg                        ? 0
                      : arg->kind == FmtArg::Int  ? arg->i
                      : arg->kind == FmtArg::UInt ? int64_t(arg->u)
                      : arg->kind == FmtArg::Real ? int64_t(arg->d)
                                                  : 0;
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit
    // int64_t.
    const uint64_t mag = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    return {integerText(mag), signOf(field, v < 0)};
}

FmtPiece formatUnsigned(const FmtField &field, const FmtArg *arg)
{
    const char16_t conv = field.conv;
    // A negative Int keeps all 64 bits here; the narrowing below applies down to INT32_MIN, so -1
    // with "%X" prints FFFFFFFF.
    uint64_t v = !arg                        ? 0
                 : arg->kind == FmtArg::UInt ? arg->u
                 : arg->kind == FmtArg::Int  ? uint64_t(arg->i)
                 : arg->kind == FmtArg::Real ? uint64_t(int64_t(arg->d))
                                             : 0;
    // a negative int prints as its 32-bit pattern
    if (arg && arg->kind == FmtArg::Int && arg->i < 0 && arg->i >= INT32_MIN) v = uint32_t(arg->i);
    const int base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
    FmtPiece piece{integerText(v, base), u""};
    if (conv == 'X')
        for (auto &c : piece.body)
            c = towupper(c);
    // The prefix goes into the sign so that padding zeros follow it: 255 with "%#06x" gives
    // "0x00ff". Zero gets no prefix.
    if (field.alt && v && base == 16) piece.sign = conv == 'X' ? u"0X" : u"0x";
    return piece;
}

FmtPiece formatReal(const FmtField &field, const FmtArg *arg)
{
    const char16_t conv = field.conv;
    const double v = !arg                        ? 0
                     : arg->kind == FmtArg::Real ? arg->d
                     : arg->kind == FmtArg::Int  ? double(arg->i)
                     : arg->kind == FmtArg::UInt ? double(arg->u)
                                                 : 0;
    const int prec = field.precision < 0 ? 6 : field.precision;
    std::string s;
    if (conv == 'f' || conv == 'F') {
        s = fixedText(std::fabs(v), prec);
    } else {
        char buf[400];
        std::chars_format f = (conv == 'e' || conv == 'E') ? std::chars_format::scientific : std::chars_format::general;
        if (std::isfinite(v)) {
            // Only the magnitude is converted; the sign is added through signOf so that padding
            // can go between the two.
            auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), f,
                                   (conv == 'g' || conv == 'G') && prec == 0 ? 1 : prec);
            s.assign(buf, r.ptr);
            // C prints at least two exponent digits.
            auto e = s.find('e');
            if (e != std::string::npos && e + 2 < s.size() + 1) {
                // e + 2 skips the letter and the exponent's sign, leaving the digit count. An
                // exponent "e+5" would become "e+05".
                size_t digits = s.size() - (e + 2);
                if (digits == 1) s.insert(e + 2, "0");
            }
        } else {
            s = fixedText(std::fabs(v), 0);
        }
        if (conv == 'E' || conv == 'G')
            for (auto &c : s)
                c = char(std::toupper((unsigned char)c));
    }
    // signbit also catches negative zero, which prints as "-0.000000" with "%f". A NaN gets no
    // minus.
    return {widen(s.data(), s.size()), signOf(field, std::signbit(v) && !std::isnan(v))};
}

// The piece with the precision's zeros and padded to the width.
void appendPadded(std::u16string &out, const FmtField &field, FmtPiece &piece)
{
    std::u16string &body = piece.body;
    // For integers precision is a minimum digit count: 5 with "%.3d" gives "005". Reals are left
    // out because their precision was already spent on the digits.
    if (piece.numeric && field.precision >= 0 && !field.isReal() && body.size() < size_t(field.precision))
        body.insert(0, size_t(field.precision) - body.size(), u'0');
    const size_t total = piece.sign.size() + body.size();
    // Compared first, as the unsigned subtraction would wrap when the text is wider than the
    // field. Width is a minimum and does not cut.
    const size_t pad = size_t(field.width) > total ? size_t(field.width) - total : 0;
    // Left alignment is tested before the zero flag and so overrides it; zeros after the digits
    // would change the number.
    if (field.left) {
        out += piece.sign;
        out += body;
        out.append(pad, u' ');
    } else if (field.zero && piece.numeric && (field.precision < 0 || field.conv == 'f' || field.conv == 'F')) {
        out += piece.sign;
        out.append(pad, u'0');
        out += body;
    } else {
        out.append(pad, u' ');
        out += piece.sign;
        out += body;
    }
}

} // namespace

std::u16string format(const char16_t *fmt, std::initializer_list<FmtArg> args)
{
    std::u16string out;
    if (!fmt) return out;
    auto next = args.begin();
    for (const char16_t *p = fmt; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // Remembers the '%' so that an unknown or unfinished directive can be copied out as
        // written.
        const char16_t *directive = p++;
        if (*p == '%') {
            out += u'%';
            continue;
        }
        const FmtField field = parseField(p);
        if (!field.conv) { // a lone '%' at the end
            out.append(directive);
            // p already stands on the terminator, so going on would let the loop's ++p step past
            // it.
            break;
        }
        // Each directive takes the next argument, and "%%" takes none. When the list runs out arg
        // is null, which prints as 0 or as empty text; surplus arguments are ignored.
        const FmtArg *arg = next != args.end() ? &*next++ : nullptr;
        FmtPiece piece;
        switch (field.conv) {
        case 'd':
        case 'i': piece = formatSigned(field, arg); break;
        case 'u':
        case 'x':
        case 'X':
        case 'o': piece = formatUnsigned(field, arg); break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': piece = formatReal(field, arg); break;
        case 'c':
            // Marks the piece as text, so neither precision zeros nor the '0' flag apply and
            // padding is done with blanks.
            piece.numeric = false;
            if (arg && arg->kind != FmtArg::Text && arg->kind != FmtArg::Real)
                piece.body = char16_t(arg->kind == FmtArg::Int ? arg->i : int64_t(arg->u));
            break;
        case 's':
        case 'S':
            piece.numeric = false;
            // A null text pointer prints "(null)", while a missing or non-text argument prints
            // nothing. The text is copied up to its terminator before any cut, so it needs one
            // even when a precision is given.
            piece.body = arg && arg->kind == FmtArg::Text ? (arg->s ? arg->s : u"(null)") : u"";
            if (field.precision >= 0 && piece.body.size() > size_t(field.precision))
                piece.body.resize(size_t(field.precision));
            break;
        default: // unknown directive: copy it as written
            out.append(directive, p + 1);
            // Hands the argument back to the following directive: "%q %d" with 5 gives "%q 5".
            if (arg) --next;
            continue;
        }
        appendPadded(out, field, piece);
    }
    return out;
}

// --- windows-1252 -------------------------------------------------------------

namespace {
// 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

// Only 0x80 to 0x9F need the table; every other byte equals its UTF-16 unit.
char16_t ansiCharToWide(unsigned char c) { return c >= 0x80 && c < 0xA0 ? cp1252High[c - 0x80] : char16_t(c); }

std::u16string ansiToWide(const char *s, int64_t n)
{
    std::u16string out;
    if (!s) return out;
    // A negative n means the text ends at its terminator; otherwise exactly n bytes are converted,
    // zeros included.
    size_t len = n < 0 ? std::strlen(s) : size_t(n);
    out.resize(len);
    for (size_t i = 0; i < len; ++i)
        out[i] = ansiCharToWide((unsigned char)s[i]);
    return out;
}

std::string wideToAnsi(const char16_t *s, int64_t n)
{
    std::string out;
    if (!s) return out;
    size_t len = n < 0 ? wcslen(s) : size_t(n);
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        char16_t c = s[i];
        // These ranges have the same value in both encodings. Units 0x80 to 0x9F go to the table
        // search with the rest, since most of those bytes stand for other characters.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += char(c);
            continue;
        }
        char mapped = '?';
        for (int k = 0; k < 32; ++k)
            if (cp1252High[k] == c) {
                // The table index is the byte's distance from 0x80: unit 0x0081 is found at index
                // 1 and becomes byte 0x81, which ansiCharToWide maps back.
                mapped = char(0x80 + k);
                break;
            }
        out += mapped;
    }
    return out;
}

} // namespace kycrt
