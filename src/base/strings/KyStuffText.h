#pragma once
// Free text helpers that go with StrStore's number, HTML, coding and token
// operations: number recognisers of the KyStuff namespace, HTML escaping,
// value listings, file-name extensions, base64 and HTML white space.
#include <cstddef>
#include <cstdint>

#include "base/strings/StrStore.h"

namespace KyStuff {

// --- numbers ------------------------------------------------------------------
// HTML5 non-negative integer; detail bits: 1 '+', 2 something follows.
bool getInt_NonNegative_HTML5(int64_t *value, const char16_t *text, unsigned *detail = nullptr,
                              const char16_t **end = nullptr, flags_t flags = 0);
bool isOnlyDigits(const char16_t *text);
// Decimal number recogniser; flags and status codes as documented in the .cpp.
int isNumberEx(const char16_t *text, flags_t flags, const char16_t **end = nullptr);
bool isZero(const char16_t *text, flags_t flags = 0);
bool isZeroEx(const char16_t *text, flags_t flags = 0);
// Run of hexadecimal digits; detail bits: 1 an 'o' taken as 0, 2 a leading '#'.
bool isHexString(const char16_t *text, int64_t *count = nullptr, unsigned *detail = nullptr, flags_t flags = 0);

// --- HTML text ------------------------------------------------------------------
// replaceHTMLSpecialCharsEx flags; '&' is always escaped.
constexpr flags_t ESCAPE_KEEP_ANGLES = 0x02; // '<' and '>' stay as they are
constexpr flags_t ESCAPE_KEEP_QUOT = 0x04;   // '"' stays; no apostrophe is escaped either
constexpr flags_t ESCAPE_LT_ANYWAY = 0x08;   // with ESCAPE_KEEP_ANGLES: '<' is still escaped
constexpr flags_t ESCAPE_APOS = 0x10;        // the apostrophe as "&#39;"
constexpr flags_t ESCAPE_APOS_ENTITY = 0x20; // with ESCAPE_APOS: as "&apos;"
void replaceHTMLSpecialCharsEx(StrStore &output, const char16_t *source, int64_t *count = nullptr, flags_t flags = 0);

// --- coding ----------------------------------------------------------------------
// Appends the text as a double-quoted literal with \t \n \r \" and \\ escapes.
void outputString(StrStore &output, const char16_t *text);
void getFileNameExtension2(StrStore &output, const char16_t *path, flags_t flags = 0);

// --- tokens ------------------------------------------------------------------------
// The text before the first '(' (empty when there is none).
StrStore getFunctionName(const char16_t *text);

} // namespace KyStuff

// HTML white space: space, tab, line feed, form feed, carriage return.
inline bool isSpace_HTML5(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

// An ASCII hexadecimal digit (either case), and its value.
inline bool isAsciiHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
inline int hexDigitValue(char16_t c) { return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10; }

// Base64 (RFC 4648 section 4, with padding).  Buffers come from malloc.
char *base64_encode(const unsigned char *bytes, size_t count, size_t *size);
unsigned char *base64_decode(const char *chars, size_t count, size_t *size);

// State of removeTags2 between pieces of one text.
class StrStoreWRemoveTags2Class {
public:
    bool inTag = false;
    bool inComment = false;
    char16_t quote = 0;    // the open quote inside a tag, or 0
    int commentDashes = 0; // "-" characters seen towards "-->"
    int commentOpen = 0;   // characters of "<!--" matched so far in a tag
    int64_t tagStart = -1; // where the current tag began in this piece
    int64_t tagsRemoved = 0;
};
