#pragma once
// char16_t versions of the wide C run-time and character functions the
// program calls.  wchar_t is 32 bits on Linux, so every text is a sequence of
// UTF-16 units instead; character classes and case go through ICU
// so that they agree across the whole program.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

using KyChar = char16_t;
using flags_t = unsigned int;

namespace kycrt {

// --- plain wide-string routines -------------------------------------------
size_t wcslen(const char16_t *s);
int wcscmp(const char16_t *a, const char16_t *b);
int wcsncmp(const char16_t *a, const char16_t *b, size_t n);
const char16_t *wcschr(const char16_t *s, char16_t c);
const char16_t *wcsrchr(const char16_t *s, char16_t c);
const char16_t *wcsstr(const char16_t *hay, const char16_t *needle);
char16_t *wcsdup(const char16_t *s); // new[]; the caller delete[]s it

// --- case-insensitive comparison of the C run-time -----------------------
// Compares simple lower-case mappings, unit by unit (as _wcsicmp does).
int _wcsicmp(const char16_t *a, const char16_t *b);
int _wcsnicmp(const char16_t *a, const char16_t *b, size_t n);
int _stricmp(const char *a, const char *b);
int _strnicmp(const char *a, const char *b, size_t n);

// --- character classes ------------------------------------------------------
bool iswspace(char16_t c);
bool iswprint(char16_t c);
bool iswdigit(char16_t c); // decimal digits of any script
bool iswalpha(char16_t c);
bool iswalnum(char16_t c);
bool iswupper(char16_t c);
bool iswlower(char16_t c);

// Simple one-unit case mappings (a table built once from ICU; surrogates and
// characters without a one-unit mapping stay as they are).
char16_t caseMapLowerSlow(char16_t c);
char16_t caseMapUpperSlow(char16_t c);
inline char16_t towlower(char16_t c)
{
    return c < 0x80 ? (c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c) : caseMapLowerSlow(c);
}
inline char16_t towupper(char16_t c)
{
    return c < 0x80 ? (c >= u'a' && c <= u'z' ? char16_t(c - 32) : c) : caseMapUpperSlow(c);
}
// Locale lower-casing of one character, used by the flag-driven searches.
inline char16_t _ltolower(char16_t c) { return towlower(c); }

// --- case of one character or a buffer, in place ----------------------------
inline char16_t CharUpperW(char16_t c) { return towupper(c); }
inline char16_t CharLowerW(char16_t c) { return towlower(c); }
void CharUpperBuffW(char16_t *s, size_t n);
void CharLowerBuffW(char16_t *s, size_t n);
bool IsCharAlphaW(char16_t c);
bool IsCharAlphaNumericW(char16_t c);
bool IsCharUpperW(char16_t c);
bool IsCharLowerW(char16_t c);

// --- numbers from text -----------------------------------------------------
// Same contract as the C run-time: leading white space, optional sign,
// base 0 = auto (0x / 0 prefixes); *end (when given) points behind the number
// or at the text when nothing was read; out-of-range values saturate.
// long is 32 bits in the program's data, so wcstol/wcstoul saturate there.
long wcstol(const char16_t *s, const char16_t **end, int base);
unsigned long wcstoul(const char16_t *s, const char16_t **end, int base);
int64_t _wcstoi64(const char16_t *s, const char16_t **end, int base);
uint64_t _wcstoui64(const char16_t *s, const char16_t **end, int base);
double wcstod(const char16_t *s, const char16_t **end);
int _wtoi(const char16_t *s);
int64_t _wtoi64(const char16_t *s);
double _wtof(const char16_t *s);

// --- numbers to text (the program's printf formats) ----------------------
std::u16string formatInt32(int32_t v);   // "%d"
std::u16string formatUInt32(uint32_t v); // "%u"
std::u16string formatInt64(int64_t v);   // "%I64d"
std::u16string formatUInt64(uint64_t v); // "%I64u"
std::u16string formatDouble(double v);   // "%lf": fixed, six decimals
std::u16string formatHex04X(uint64_t v); // "%04X"

// A typed printf: the directives %d %i %u %ld %lu %I64d %I64u %x %X (with
// flags, width and precision), %f %lf %e %g, %c, %s (wide text; null reads
// as "(null)") and %%.  Arguments are taken in order; a directive without an
// argument, or with one of another kind, prints what it can without reading
// past the list.
struct FmtArg {
    enum Kind { Int, UInt, Real, Text } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    const char16_t *s = nullptr;
    FmtArg(int v) : kind(Int), i(v) {}
    FmtArg(long v) : kind(Int), i(v) {}
    FmtArg(long long v) : kind(Int), i(v) {}
    FmtArg(unsigned v) : kind(UInt), u(v) {}
    FmtArg(unsigned long v) : kind(UInt), u(v) {}
    FmtArg(unsigned long long v) : kind(UInt), u(v) {}
    FmtArg(double v) : kind(Real), d(v) {}
    FmtArg(const char16_t *v) : kind(Text), s(v) {}
};
std::u16string format(const char16_t *fmt, std::initializer_list<FmtArg> args);

// --- the system ANSI code page (windows-1252) ----------------------------
// MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ...) and its reverse.  n < 0:
// up to the terminator.  Unmappable characters become '?'.
std::u16string ansiToWide(const char *s, int64_t n = -1);
std::string wideToAnsi(const char16_t *s, int64_t n = -1);
char16_t ansiCharToWide(unsigned char c);

} // namespace kycrt
