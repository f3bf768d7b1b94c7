#pragma once
// Character classes and percent-encoding shared by the URL parser's files.
// Encoding works unit by unit, but a surrogate pair is written as the UTF-8
// of its one character (the high unit writes all four bytes, the low unit
// nothing), so a character outside the BMP keeps its identity; a lone
// surrogate is written as U+FFFD.
#include <cstddef>
#include <cstdint>

#include "base/strings/StrStore.h"

namespace KyURLDetail {

constexpr bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
constexpr bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool isAsciiAlnum(char16_t c) { return isAsciiLetter(c) || isAsciiDigit(c); }
constexpr bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The URL code points below 0x80 other than letters and digits.
constexpr bool isURLcodepointAscii(char16_t c)
{
    switch (c) {
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u'-':
    case u'.':
    case u'/':
    case u':':
    case u';':
    case u'=':
    case u'?':
    case u'@':
    case u'_':
    case u'~': return true;
    default: return false;
    }
}

enum class EncodeSet { Simple, Default };

inline bool inSimpleSet(char16_t c) { return c < 0x20 || c >= 0x7E; }
inline bool inDefaultSet(char16_t c)
{
    return inSimpleSet(c) || c == u' ' || c == u'"' || c == u'#' || c == u'<' || c == u'>' || c == u'?' || c == u'`';
}

// "%" and the byte as two upper-case hex digits (format "%02X").
void appendPercentByte(StrStore &out, unsigned char byte);
// Writes the UTF-8 bytes of code point cp, each percent-encoded.
void appendPercentUtf8(StrStore &out, char32_t cp);

// Appends text[i] (of n units), percent-encoded when it is in the set.
void appendEncodedUnit(StrStore &out, const char16_t *text, int64_t i, int64_t n, EncodeSet set);
// The query rule: the text as UTF-8, bytes outside 0x21-0x7E and the bytes of
// '"', '#', '<', '>' and '`' percent-encoded, the others kept.
void appendQueryEncoded(StrStore &out, const char16_t *text, size_t n);

// The host parser's quick case: n units of ASCII that the host rules accept,
// of valid label and name lengths, written to out in lower case (what the
// full parse would give).  False: out is unspecified, take the full parse.
bool parseAsciiHost(StrStore &out, const char16_t *text, size_t n);

} // namespace KyURLDetail
