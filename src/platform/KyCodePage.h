#pragma once
// Windows code pages on top of ICU.  Code page numbers stay the program's
// currency; one table maps each number to a converter.  Code page 0 (the
// system ANSI code page) is windows-1252.  The two conversion functions take
// a source and length and a destination and length, answer a sizing call when
// the destination length is 0, and set the thread's last error on failure
// (KyWinError.h).
#include <cstddef>
#include <cstdint>
#include <string>

using codepage_t = int32_t;

inline constexpr codepage_t CP_ACP = 0;
inline constexpr codepage_t CP_UTF7 = 65000;
inline constexpr codepage_t CP_UTF8 = 65001;

// MultiByteToWideChar flags
inline constexpr uint32_t MB_PRECOMPOSED = 0x1;       // accepted, no effect
inline constexpr uint32_t MB_ERR_INVALID_CHARS = 0x8; // fail on bytes that decode to nothing
// WideCharToMultiByte flags
// A character whose bytes would read back as another character is treated as
// one the code page cannot hold (default character, or failure with
// WC_ERR_INVALID_CHARS).
inline constexpr uint32_t WC_NO_BEST_FIT_CHARS = 0x400;
inline constexpr uint32_t WC_ERR_INVALID_CHARS = 0x80; // fail on lone surrogates / unmappable

namespace KyCodePage {

enum class Kind { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, SingleByte, Icu };

// The ICU converter name of a code page, or null when the code page is not
// supported.  Code page 0 gives "windows-1252".
const char *converterName(codepage_t cp);

// The code page of the locale's character set (nl_langinfo(CODESET), so what
// setlocale last chose): 65001 for UTF-8, else 0, the ANSI code page, which a
// C locale's ASCII and every other 8-bit set read as.
codepage_t localeCodePage();

// How the code page is converted (only meaningful for supported code pages).
Kind kindOf(codepage_t cp);

// Code pages whose characters are each one byte.
bool isSingleByte(codepage_t cp);

// The most UTF-16 units that `bytes` bytes of the code page decode to, or -1
// when only a sizing call can tell.
int64_t decodedUnitsBound(codepage_t cp, size_t bytes);

// The program's one UTF-16 to UTF-8 encoder.  utf8Bound(n) bytes always hold
// the UTF-8 of n units (a surrogate pair gives four bytes for two units).
constexpr size_t utf8Bound(size_t units) { return units * 3; }

// Encodes n units into d, which has room for utf8Bound(n) bytes, and returns
// the bytes written.  A lone surrogate becomes U+FFFD and adds one to invalid.
size_t encodeUtf8(const char16_t *s, size_t n, char *d, size_t &invalid);

// The bytes encodeUtf8 writes for n units, counted without writing them.
size_t utf8Length(const char16_t *s, size_t n);

// The UTF-8 of one code point into d, which has room for 4 bytes; returns the
// bytes written.  A surrogate code point or a value above U+10FFFF is no
// character and is written as U+FFFD, as a lone surrogate in a text is.
inline size_t encodeUtf8(char32_t c, char *d)
{
    if (c < 0x80) {
        d[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        d[0] = char(0xC0 | (c >> 6));
        d[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x10000) {
        d[0] = char(0xE0 | (c >> 12));
        d[1] = char(0x80 | ((c >> 6) & 0x3F));
        d[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    d[0] = char(0xF0 | (c >> 18));
    d[1] = char(0x80 | ((c >> 12) & 0x3F));
    d[2] = char(0x80 | ((c >> 6) & 0x3F));
    d[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// The same into a string; invalid, when given, receives the count of lone
// surrogates.
std::string toUtf8(const char16_t *s, size_t n, size_t *invalid = nullptr);
inline std::string toUtf8(const std::u16string &s) { return toUtf8(s.data(), s.size()); }

} // namespace KyCodePage

bool IsValidCodePage(codepage_t cp);

// Decodes srcLen bytes (-1: up to and including the terminating 0 byte) into
// dst.  dstLen 0 asks for the number of UTF-16 units needed.  Returns the
// number of units written (or needed), 0 on failure with the last error set
// to ERROR_INVALID_PARAMETER, ERROR_INSUFFICIENT_BUFFER or
// ERROR_NO_UNICODE_TRANSLATION (the latter only with MB_ERR_INVALID_CHARS).
// Without that flag, bytes that decode to nothing become U+FFFD (one per
// ill-formed UTF-8 sequence); invalidCount, when given, receives how many.
int MultiByteToWideChar(codepage_t cp, uint32_t flags, const char *src, int srcLen, char16_t *dst, int dstLen,
                        int *invalidCount = nullptr);

// Encodes srcLen UTF-16 units (-1: up to and including the terminator).
// dstLen 0 asks for the number of bytes needed.  A character the code page
// cannot hold (or a lone surrogate) becomes defaultChar (null: "?"; ignored for
// the Unicode code pages, which write U+FFFD) and *usedDefaultChar is set to
// true when the caller asks; WC_ERR_INVALID_CHARS makes it a failure
// (ERROR_NO_UNICODE_TRANSLATION) instead.
int WideCharToMultiByte(codepage_t cp, uint32_t flags, const char16_t *src, int srcLen, char *dst, int dstLen,
                        const char *defaultChar = nullptr, bool *usedDefaultChar = nullptr);
