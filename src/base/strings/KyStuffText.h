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
// Flag INT_TRAILING_SPACE_OK: trailing HTML white space is not "something".
constexpr flags_t INT_TRAILING_SPACE_OK = 0x1;
bool getInt_NonNegative_HTML5(int64_t *value, const char16_t *text, unsigned *detail = nullptr,
                              const char16_t **end = nullptr, flags_t flags = 0);
bool isOnlyDigits(const char16_t *text);
// Decimal number recogniser; status codes as documented in the .cpp.  Flags:
constexpr flags_t NUM_SKIP_LEADING_SPACE = 0x001;  // HTML white space before the number
constexpr flags_t NUM_SKIP_TRAILING_SPACE = 0x002; // HTML white space after it
constexpr flags_t NUM_MINUS_ALLOWED = 0x004;
constexpr flags_t NUM_MINUS_REQUIRED = 0x008;
constexpr flags_t NUM_DOT_ALLOWED = 0x010; // one '.'
constexpr flags_t NUM_DOT_REQUIRED = 0x020;
constexpr flags_t NUM_PERCENT_ALLOWED = 0x040; // a '%' after the number
constexpr flags_t NUM_PERCENT_REQUIRED = 0x080;
constexpr flags_t NUM_STATUS = 0x100;       // the result is a status (0 valid), not 1/0
constexpr flags_t NUM_OVER_100 = 0x200;     // with NUM_STATUS: 1 for a percentage over 100
constexpr flags_t NUM_MAY_CONTINUE = 0x400; // other characters may follow
int isNumberEx(const char16_t *text, flags_t flags, const char16_t **end = nullptr);
// isZero flags.
constexpr flags_t ZERO_REPEATED = 0x1; // "00" counts
constexpr flags_t ZERO_SIGNED = 0x2;   // a leading '+' or '-' counts
bool isZero(const char16_t *text, flags_t flags = 0);
// isZeroEx flag: only zeros (and white space), no sign and no '.'.
constexpr flags_t ZEROEX_DIGITS_ONLY = 0x2;
bool isZeroEx(const char16_t *text, flags_t flags = 0);
// Run of hexadecimal digits; detail bits: 1 an 'o' taken as 0, 2 a leading '#'.
// Flags:
constexpr flags_t HEX_O_ENDS = 0x001;        // an 'o' ends the run (else it counts as 0)
constexpr flags_t HEX_TO_END = 0x002;        // the run must reach the end of the text
constexpr flags_t HEX_DOUBLE_HASH = 0x004;   // the text begins with "##"
constexpr flags_t HEX_SIX = 0x008;           // exactly six digits
constexpr flags_t HEX_HASH_ALLOWED = 0x010;  // a leading '#'
constexpr flags_t HEX_O_REJECTS = 0x020;     // an 'o' rejects the run
constexpr flags_t HEX_HASH_REQUIRED = 0x040; // a leading '#' is required
constexpr flags_t HEX_THREE_OR_SIX = 0x080;  // three or six digits
constexpr flags_t HEX_AS_IF_HASH = 0x100;    // as if a '#' had been seen
constexpr flags_t HEX_HASH_NEEDED = 0x200;   // a '#' is required (as HEX_HASH_REQUIRED)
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
// getFileNameExtension2 flags.
constexpr flags_t EXT_PATH = 0x1;          // the search stops at a folder separator
constexpr flags_t EXT_URL = 0x2;           // the same for an address
constexpr flags_t EXT_LAST_SEGMENT = 0x4;  // only the last segment, without query and fragment
constexpr flags_t EXT_SKIP_LANGUAGE = 0x8; // "page.html.en": the extension before a language suffix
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
