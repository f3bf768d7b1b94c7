// StrStore: text codings - JSON strings, base64, percent coding, backslash
// escapes, links, file-name extensions and the scrambled form of stored values.
#include "base/strings/ErrorStore2.h"
#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/strings/StrStore.h"

#include "platform/KyCodePage.h"

#include <QFileInfo>
#include <QString>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kycrt;

namespace {

// A character's position is its 6-bit value, so the order is part of the encoding. The encoder
// indexes this string directly and the decoding table is built from it, which keeps the two
// directions in step.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each alphabet character's 6-bit value; other bytes read as 0 (callers
// validate first).  A constant, so decodes on any thread share it freely.
constexpr auto kDecodingTable = [] {
    // The braces zero every entry first. A zero is therefore ambiguous: it is both the value of
    // 'A' and the reading of a byte outside the alphabet, so the table cannot be used to detect
    // bad input.
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    return table;
}();


// Endings such as the "en" in page.html.en, which getFileNameExtension2() skips when asked so that
// it can report the extension before them. The entries carry no dot because they are compared with
// an extension already cut after its dot.
const char16_t *const kLanguageSuffixes[] = {u"dk", u"nl", u"en", u"ee", u"fr", u"de", u"el", u"he",
                                             u"it", u"ja", u"kr", u"nn", u"no", u"po", u"pt", u"pt-br",
                                             u"lu", u"ca", u"es", u"se", u"cz", u"ru", u"tw", u""};

// Appends one UTF-16 unit, U+0000 included: the appenders stop at U+0000 (a C
// text's end), while lengthening the string turns its terminator into a
// character of the text.
void appendUnit(StrStore &out, char16_t c)
{
    if (c)
        out.append(&c, 1);
    else
        out.setStringLength(out.length() + 2);
}

bool startsWithNoCase(const char16_t *text, const char16_t *prefix)
{
    // The comparison covers the length of the prefix at most and ends early at the text's
    // terminator, so a text shorter than the prefix simply does not match. An empty prefix would
    // match any text, which is why table loops must stop before testing an empty entry.
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

} // namespace

// Each entry keeps its colon, so a plain word such as "https" or a relative path "ftp/list" is not
// taken for a link. isURL_Old() walks the table until it meets an empty entry, so new prefixes
// belong before the last one.
const char16_t *const StrStore::linkstartwithstrings[] = {u"http:", u"https:",  u"mailto:", u"ftp:", u"mms:",
                                                          u"rtsp:", u"telnet:", u"gopher:", u""};

// ---------------------------------------------------------------- JSON

void StrStore::JSON_encode_chars(flags_t flags)
{
    if (isEmpty()) return;
    // The script form leaves double quotes and slashes as they are and writes 0x07 as \a; the
    // other form escapes quotes and slashes and has no \a. Neither form adds surrounding quotes.
    const bool script = flags & JSON_SCRIPT_FORM;
    // The result is built apart from this string because t points into the current buffer for the
    // whole loop; the move at the end replaces it. The extra 16 units are a starting allowance for
    // escapes, not a limit.
    StrStore out(0, length() + 16);
    const char16_t *t = c_str();
    for (size_t i = 0; i < length(); ++i) {
        char16_t c = t[i];
        switch (c) {
        case u'\\': out << u"\\\\"; continue;
        case u'\b': out << u"\\b"; continue;
        case u'\f': out << u"\\f"; continue;
        case u'\n': out << u"\\n"; continue;
        case u'\r': out << u"\\r"; continue;
        case u'\t': out << u"\\t"; continue;
        case u'"':
            if (!script) {
                out << u"\\\"";
                continue;
            }
            break;
        case u'/':
            if (!script) {
                out << u"\\/";
                continue;
            }
            break;
        case 0x07:
            if (script) {
                out << u"\\a";
                continue;
            }
            break;
        default: break;
        }
        out.append(&t[i], 1);
    }
    *this = std::move(out);
}

StrStore &StrStore::JSON_append(const char16_t *text, size_t n)
{
    static const char16_t hex[] = u"0123456789ABCDEF";
    *this << u'"';
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        switch (c) {
        case u'\\': *this << u"\\\\"; break;
        case u'"': *this << u"\\\""; break;
        case u'/': *this << u"\\/"; break;
        case u'\b': *this << u"\\b"; break;
        case u'\f': *this << u"\\f"; break;
        case u'\n': *this << u"\\n"; break;
        case u'\r': *this << u"\\r"; break;
        case u'\t': *this << u"\\t"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                const char16_t esc[] = {u'\\', u'u', u'0', u'0', hex[(c >> 4) & 0xF], hex[c & 0xF], 0};
                *this << esc;
            } else {
                append(&text[i], 1);
            }
        }
    }
    *this << u'"';
    return *this;
}

// Tells which units may stand unescaped inside a literal, with the same control ranges that
// JSON_get_string() rejects. A slash passes here although JSON_append() chooses to escape it.
bool StrStore::JSON_is_char(char16_t c) { return c != u'"' && c != u'\\' && c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

// Reads one quoted literal after optional white space. Decoded text is appended to output, which
// is not cleared first and keeps the part already read if a later character fails. A null output
// turns the call into a check. On success end points just past the closing quote, on a bad literal
// at the offending place, and it stays null when there is no opening quote.
bool StrStore::JSON_get_string(StrStore *output, const char16_t *text, const char16_t **end, unsigned *error,
                               flags_t flags)
{
    if (end) *end = nullptr;
    if (!text) return false;
    const char16_t *p = text;
    while (iswspace(*p))
        ++p;
    if (*p != u'"') return false;
    ++p;
    // Error bits are added with OR, so a caller can collect them over several calls and must clear
    // the variable itself. Bit 1 stands for a raw control character or a missing closing quote,
    // bit 2 for a bad escape.
    auto fail = [&](unsigned bit) {
        if (error) *error |= bit;
        if (end) *end = p;
        return false;
    };
    for (;;) {
        char16_t c = *p;
        if (c == u'"') {
            if (end) *end = p + 1;
            return true;
        }
        // The terminating zero is below 0x20, so an unclosed literal ends here too. This test is
        // what keeps the loop inside the text, and it must stay ahead of the steps that advance p.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return fail(1);
        if (c != u'\\') {
            if (output) output->append(p, 1);
            ++p;
            continue;
        }
        // Reading one unit ahead stays within the text, since the current unit is a backslash and
        // so at worst the next one is the terminator.
        char16_t e = p[1];
        char16_t put = 0;
        switch (e) {
        case u'"':
        case u'/':
        case u'\\': put = e; break;
        case u'b': put = u'\b'; break;
        case u'f': put = u'\f'; break;
        case u'n': put = u'\n'; break;
        case u'r': put = u'\r'; break;
        case u't': put = u'\t'; break;
        case u'u': {
            // The tests run left to right and stop at the first non-digit, so a literal cut off in
            // the middle of an escape is never read beyond its terminator.
            if (!isAsciiHexDigit(p[2]) || !isAsciiHexDigit(p[3]) || !isAsciiHexDigit(p[4]) || !isAsciiHexDigit(p[5]))
                return fail(2);
            char16_t v = char16_t((hexDigitValue(p[2]) << 12) | (hexDigitValue(p[3]) << 8) |
                                  (hexDigitValue(p[4]) << 4) | hexDigitValue(p[5]));
            // \u0000 is kept: the literal writer escapes U+0000 this way, and
            // dropping it would lose a character of the text written.
            if (output) appendUnit(*output, v);
            p += 6;
            continue;
        }
        default:
            // Without an output the call is strict whatever the flags say, so a check can refuse a
            // literal that the same call with an output would accept. With \q and lenient flags
            // the output receives the backslash and then q.
            if ((flags & JSON_STRICT_ESCAPES) || !output) return fail(2);
            // an unknown escape keeps its backslash; the next character is read normally
            output->append(p, 1);
            ++p;
            continue;
        }
        if (output) output->append(&put, 1);
        p += 2;
    }
}

// Writes a quoted text with fewer escapes than JSON_append(): slashes and control characters other
// than tab, newline and carriage return go out unchanged. A null text gives an empty pair of
// quotes, and a zero unit ends the text.
void KyStuff::outputString(StrStore &output, const char16_t *text)
{
    output << u'"';
    for (const char16_t *p = text; p && *p; ++p) {
        switch (*p) {
        case u'\t': output << u"\\t"; break;
        case u'\n': output << u"\\n"; break;
        case u'\r': output << u"\\r"; break;
        case u'"': output << u"\\\""; break;
        case u'\\': output << u"\\\\"; break;
        default: output.append(p, 1); break;
        }
    }
    output << u'"';
}

// ---------------------------------------------------------------- base64

char *base64_encode(const unsigned char *bytes, size_t count, size_t *size)
{
    // Every started group of three bytes becomes four characters, so 1 to 3 bytes give 4 and 4
    // bytes give 8. The result has no terminator; callers must use the returned size and release
    // the buffer with free().
    size_t n = 4 * ((count + 2) / 3);
    // An empty input still asks for one byte, because malloc(0) may return null and null is
    // reserved here for a failed allocation.
    char *out = static_cast<char *>(std::malloc(n ? n : 1));
    if (size) *size = out ? n : 0;
    if (!out) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < count; i += 3) {
        uint32_t a = bytes[i];
        uint32_t b = i + 1 < count ? bytes[i + 1] : 0;
        uint32_t c = i + 2 < count ? bytes[i + 2] : 0;
        uint32_t v = (a << 16) | (b << 8) | c;
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        // Missing bytes were read as zero above, and padding now marks them. The single byte 0x4D
        // gives the values 19 and 16 followed by two pads, that is TQ==.
        out[o++] = i + 1 < count ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < count ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Does not check the alphabet: an unknown character decodes as zero bits, so input from outside
// goes through isValidBase64() first, as unscramble() does. Null means a null input, a length that
// is not a multiple of 4, or a failed allocation. An empty input gives a non-null buffer of size
// 0, and the caller frees any buffer returned.
unsigned char *base64_decode(const char *chars, size_t count, size_t *size)
{
    if (size) *size = 0;
    if (!chars || count % 4 != 0) return nullptr;
    // The size starts from full groups and loses one byte for each trailing pad: TQ== gives 3 - 2
    // = 1. The tests against n in the loop then drop the filler bytes of the last group.
    size_t n = count / 4 * 3;
    if (count >= 1 && chars[count - 1] == '=') --n;
    if (count >= 2 && chars[count - 2] == '=') --n;
    auto *out = static_cast<unsigned char *>(std::malloc(n ? n : 1));
    if (!out) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < count; i += 4) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = (v << 6) | (chars[i + k] == '=' ? 0 : kDecodingTable[static_cast<unsigned char>(chars[i + k])]);
        if (o < n) out[o++] = static_cast<unsigned char>(v >> 16);
        if (o < n) out[o++] = static_cast<unsigned char>(v >> 8);
        if (o < n) out[o++] = static_cast<unsigned char>(v);
    }
    if (size) *size = n;
    return out;
}

// Nothing is left to free: the decoding table is a constant.
void StrStore::exiting() {}

bool StrStore::isValidBase64Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/';
}

// Checks length and characters without decoding. The first problem found is added to errors and
// ends the check; an empty text is valid. The flag only changes the wording of the length message.
bool StrStore::isValidBase64Aux(const char16_t *text, size_t n, ErrorStore2 &errors, bool whiteSpaceRemoved)
{
    if (n % 4 != 0) {
        StrStore message(whiteSpaceRemoved ? u"base64 string length (excluding whitespace)" : u"base64 string length");
        message << u" is " << uint64_t(n) << u" but it must be a multiple of 4";
        errors.add(ErrorStore2::TextOnlyNumber, message.c_str());
        return false;
    }
    // At most two pads are accepted, and only at the very end. In A=== the second character is
    // still checked as data, and since a pad is not in the alphabet the text is refused.
    size_t padding = 0;
    if (n >= 1 && text[n - 1] == u'=') ++padding;
    if (n >= 2 && text[n - 2] == u'=' && padding) ++padding;
    for (size_t i = 0; i + padding < n; ++i) {
        if (!isValidBase64Char(text[i])) {
            errors.add(ErrorStore2::TextOnlyNumber, u"invalid base64 string");
            return false;
        }
    }
    return true;
}

bool StrStore::isValidBase64(ErrorStore2 &errors, flags_t flags) const
{
    if (!(flags & BASE64_IGNORE_HTML_SPACE)) return isValidBase64Aux(c_str(), length(), errors, false);
    std::u16string compact;
    compact.reserve(length());
    for (size_t i = 0; i < length(); ++i)
        if (!isSpace_HTML5(c_str()[i])) compact += c_str()[i];
    // The length message mentions white space only if some was actually removed, so the number
    // reported can be understood next to the original text.
    return isValidBase64Aux(compact.c_str(), compact.size(), errors, compact.size() != length());
}

// ---------------------------------------------------------- percent coding

char16_t StrStore::percentDecode_utf8Aux(const char16_t *text, int *length)
{
    // The length reports the extra characters used beyond the first: 0 for a plus sign, 2 for a
    // percent sequence. A caller stepping through the text adds it to its normal step of one. A
    // return of 0 means nothing was decoded, but %00 also returns 0, and then the length of 2
    // tells them apart.
    if (length) *length = 0;
    if (!text) return 0;
    if (*text == u'+') return u' ';
    if (*text == u'%' && isAsciiHexDigit(text[1]) && isAsciiHexDigit(text[2])) {
        if (length) *length = 2;
        return char16_t((hexDigitValue(text[1]) << 4) | hexDigitValue(text[2]));
    }
    return 0;
}

// Collects decoded bytes first and converts them from UTF-8 together, because one character can
// span several sequences: %C3%A9 is a single é. On failure, or when nothing needed decoding, the
// string is left as it was. PERCENT_COUNT returns the number of replacements; otherwise strict
// mode returns 1 for success, and the plain mode returns 1 if nothing was decoded and 0 if
// something was.
int64_t StrStore::percentDecode_utf8(flags_t flags)
{
    const bool plusStays = flags & PERCENT_PLUS_STAYS;
    const bool wantCount = flags & PERCENT_COUNT;
    const bool strict = flags & PERCENT_STRICT;
    std::string bytes;
    bytes.reserve(length());
    int64_t decoded = 0;
    bool failed = false;
    const char16_t *t = c_str();
    for (size_t i = 0; i < length() && !failed; ++i) {
        char16_t c = t[i];
        if (c == u'%') {
            // The look-ahead relies on the terminator: with a percent sign at the end, the first
            // test meets zero and the second is not evaluated.
            if (isAsciiHexDigit(t[i + 1]) && isAsciiHexDigit(t[i + 2])) {
                unsigned char b = static_cast<unsigned char>((hexDigitValue(t[i + 1]) << 4) | hexDigitValue(t[i + 2]));
                // The restriction applies to bytes that come from percent sequences, not to
                // characters written plainly, and it fails the call even outside strict mode.
                if (flags & PERCENT_BASE64_ONLY) {
                    bool ok = isValidBase64Char(b) || b == '=' || ((flags & PERCENT_BASE64_SPACE) && isSpace_HTML5(b));
                    if (!ok) {
                        failed = true;
                        break;
                    }
                }
                bytes += char(b);
                ++decoded;
                i += 2;
                continue;
            }
            if (strict) {
                failed = true;
                break;
            }
            bytes += '%';
            continue;
        }
        if (c == u'+' && !plusStays) {
            bytes += ' ';
            ++decoded;
            continue;
        }
        // A unit from 0x100 up does not fit in one byte of the buffer. Strict mode fails on it,
        // while the lenient mode leaves it out of the decoded text.
        if (c >= 0x100) {
            if (strict) failed = true;
            continue;
        }
        bytes += char(c);
    }
    if (failed) return 0;
    if (decoded) {
        if (bytes.empty())
            reset();
        else
            // CP_KEEP_BOM: a decoded U+FEFF at the start is text, not a mark
            setStringFromUtf8(bytes.data(), int64_t(bytes.size()), CP_KEEP_BOM);
    }
    if (wantCount) return decoded;
    if (strict) return 1;
    return decoded == 0 ? 1 : 0;
}

// Counts percent signs not followed by two hex digits, changing nothing. Zero means that strict
// decoding will not stop at a malformed sequence.
int64_t StrStore::percentDecodeCheck() const
{
    int64_t bad = 0;
    const char16_t *t = c_str();
    for (size_t i = 0; i < length(); ++i)
        if (t[i] == u'%' && !(isAsciiHexDigit(t[i + 1]) && isAsciiHexDigit(t[i + 2]))) ++bad;
    return bad;
}

void StrStore::encodeURL(const char16_t *text, flags_t flags)
{
    // The string is emptied before text is read, so text must not point into this same string. A
    // null or empty text leaves it empty.
    reset();
    if (!text || !*text) return;
    const std::string utf8 = KyCodePage::toUtf8(text, wcslen(text));
    static const char16_t hex[] = u"0123456789ABCDEF";
    // Three units for each UTF-8 byte is the worst case, reached when every byte is escaped. For
    // instance, "é b" becomes %C3%A9+b, or %C3%A9%20b with URL_SPACE_AS_PERCENT.
    StrStore out(0, utf8.size() * 3 + 1);
    for (unsigned char b : utf8) {
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
            b == '_' || b == '~') {
            out << char16_t(b);
        } else if (b == ' ' && !(flags & URL_SPACE_AS_PERCENT)) {
            out << u'+';
        } else {
            char16_t esc[3] = {u'%', hex[b >> 4], hex[b & 15]};
            out.append(esc, 3);
        }
    }
    *this = std::move(out);
}

// ------------------------------------------------------------ backslash escapes

char16_t StrStore::translateEscapeChar(char16_t c)
{
    // Zero means that the character is not a known escape. convertEscaped() relies on this, so an
    // escape producing U+0000 could not be added here without another way to signal it.
    switch (c) {
    case u'"':
    case u'\'':
    case u'\\': return c;
    case u'a': return 0x07;
    case u'b': return u'\b';
    case u'f': return u'\f';
    case u'n': return u'\n';
    case u'r': return u'\r';
    case u't': return u'\t';
    default: return 0;
    }
}

char16_t StrStore::translateEscapeChar2(char16_t c) { return (c == u'\\' || c == u'\'') ? c : 0; }

// Mode 0 uses the full escape set; any other mode accepts just an escaped backslash or single
// quote. Returns the number of escapes replaced. In mode 0 the text a\tb\q yields a, a tab, b and
// an unchanged \q, and returns 1.
int64_t StrStore::convertEscaped(int mode)
{
    const char16_t *t = c_str();
    size_t n = length();
    size_t i = 0;
    // A first pass looks for anything to translate, so a string without a known escape returns 0
    // without a new buffer or a copy. Stopping one short of the end leaves a trailing backslash
    // alone.
    for (; i + 1 < n; ++i)
        if (t[i] == u'\\' && (mode == 0 ? translateEscapeChar(t[i + 1]) : translateEscapeChar2(t[i + 1]))) break;
    if (i + 1 >= n) return 0;
    StrStore out(0, n + 1);
    int64_t replaced = 0;
    for (i = 0; i < n; ++i) {
        if (t[i] == u'\\' && i + 1 < n) {
            char16_t r = mode == 0 ? translateEscapeChar(t[i + 1]) : translateEscapeChar2(t[i + 1]);
            if (r) {
                out.append(&r, 1);
                ++i;
                ++replaced;
                continue;
            }
            // An unknown pair is copied whole and both units are passed over, so its second unit
            // is not examined again as the start of another escape.
            out.append(&t[i], 2);
            ++i;
            continue;
        }
        out.append(&t[i], 1);
    }
    *this = std::move(out);
    return replaced;
}

// ------------------------------------------------------------------- links

const StrStore *StrStore::processLink(const char16_t *link, StrStore &output, flags_t flags)
{
    // Extracts the first quoted argument of a script-style link: with LINK_OPENWINDOW,
    // javascript:openWindow('a.htm') gives a.htm. Returns the address of output on success. Every
    // null return comes before output is touched, so its earlier contents survive a link that does
    // not match.
    if (!link) return nullptr;
    const char16_t *p = link;
    while (iswspace(*p))
        ++p;
    if (flags & LINK_OPENWINDOW) {
        if (!startsWithNoCase(p, u"javascript")) return nullptr;
        int64_t at = KyStuff::getStringStartIndexNoCase(p, u"openwindow");
        if (at < 0) return nullptr;
        // The 10 is the length of "openwindow", just as the 8 in the other branch is the length of
        // "linkpage"; each must change together with its word.
        p += at + 10;
    } else if (flags & LINK_LINKPAGE) {
        if (!startsWithNoCase(p, u"linkpage")) return nullptr;
        p += 8;
    } else {
        return nullptr;
    }
    while (iswspace(*p))
        ++p;
    if (*p != u'(') return nullptr;
    ++p;
    while (iswspace(*p))
        ++p;
    if (*p != u'\'' && *p != u'"') return nullptr;
    const char16_t quote = *p++;
    // The argument ends at the next quote of the same kind, so the other kind may appear inside
    // it. A backslash has no special meaning here.
    const char16_t *close = wcschr(p, quote);
    if (!close) return nullptr;
    if (close - p < 2)
        output.reset();
    else
        output.setStringAndStringLength_NoTerminatingNull(p, size_t(close - p));
    return &output;
}

void StrStore::convertToFileProtocol()
{
    // A native absolute path already starts with the root '/'.
    prepend(c_str()[0] == u'/' ? u"file://" : u"file:///");
}

void StrStore::getHTMLLink(StrStore &output, bool asLink, bool append) const
{
    if (!append) output.reset();
    if (!asLink) {
        output << *this;
        return;
    }
    StrStore target(*this);
    // Just the names that exist on disk get the file protocol; other text is used as the link
    // target unchanged. The visible text stays the original name in both cases, because the
    // changes are made to a copy.
    if (isNotEmpty() && QFileInfo::exists(QString::fromUtf16(c_str(), qsizetype(length())))) {
        target.convertToFileProtocol();
        target.replaceStringCase(u" ", u"%20");
    }
    // The link is HTML: its texts are escaped so that a name cannot add markup.
    StrStore href, text;
    KyStuff::replaceHTMLSpecialCharsEx(href, target.c_str(), nullptr, 0);
    KyStuff::replaceHTMLSpecialCharsEx(text, c_str(), nullptr, 0);
    output << u"<a href=\"" << href << u"\">" << text << u"</a>";
}

// Looks at the beginning of the text and nothing else, ignoring case. Without URL_ANY_LINK_START
// just "http:" counts, so an https address is recognized only with that flag.
bool StrStore::isURL_Old(const char16_t *text, flags_t flags)
{
    if (!text) return false;
    if (flags & URL_ANY_LINK_START) {
        for (const char16_t *const *s = linkstartwithstrings; **s; ++s)
            if (startsWithNoCase(text, *s)) return true;
        return false;
    }
    return startsWithNoCase(text, u"http:");
}

int64_t StrStore::chopAnchor(StrStore *fragment)
{
    // The search runs from the end, so with several # signs just the last part is cut. The
    // fragment keeps its #: page#top leaves page, hands out #top and returns 4.
    int64_t at = getCharIndex_FromEnd(u'#');
    if (at < 0) {
        if (fragment) fragment->reset();
        return 0;
    }
    int64_t removed = int64_t(length()) - at;
    // The fragment must be copied before the terminator is written over the # sign, since it is
    // read from the same buffer.
    if (fragment) fragment->setStringAndStringLength_NoTerminatingNull(c_str() + at, size_t(removed));
    m_text[at] = 0;
    m_length = size_t(at);
    return removed;
}

int64_t StrStore::chopGetMethodStuff()
{
    for (int64_t i = int64_t(length()) - 1; i >= 0; --i) {
        // A slash met before any question mark ends the search, so a query that itself contains a
        // slash is left in place. In a/b?x=1 the last 4 characters are removed.
        if (m_text[i] == u'/') return 0;
        if (m_text[i] == u'?') {
            int64_t removed = int64_t(length()) - i;
            m_text[i] = 0;
            m_length = size_t(i);
            return removed;
        }
    }
    return 0;
}

// -------------------------------------------------------------- file names

void KyStuff::getFileNameExtension2(StrStore &output, const char16_t *path, flags_t flags)
{
    // The output is emptied before path is read, so the two must not share a buffer. The result
    // has no dot, and it is empty both when there is no extension and when the name ends in a dot.
    output.reset();
    if (!path) return;
    std::u16string text(path);
    if (flags & EXT_LAST_SEGMENT) {
        // The query and anchor go first, because either may contain slashes or dots that would
        // otherwise be taken for part of the name: a/b.png?f=x/y.z gives png.
        size_t cut = text.find_first_of(u"?#");
        if (cut != std::u16string::npos) text.resize(cut);
        size_t slash = text.find_last_of(u'/');
        if (slash != std::u16string::npos) text = text.substr(slash + 1);
    }
    auto extensionOf = [&](const std::u16string &s, size_t &dot) -> std::u16string {
        for (size_t i = s.size(); i-- > 0;) {
            char16_t c = s[i];
            if (c == u'.') {
                dot = i;
                return s.substr(i + 1);
            }
            // both forms stop at a separator: '/' is ours, '\' comes from documents
            if ((flags & (EXT_PATH | EXT_URL)) && (c == u'/' || c == u'\\')) break;
        }
        dot = std::u16string::npos;
        return std::u16string();
    };
    size_t dot = 0;
    std::u16string ext = extensionOf(text, dot);
    // With page.html.en the first search finds en, and the second, on page.html, finds html. This
    // happens once, and a name like readme.en ends up with no extension at all.
    if ((flags & EXT_SKIP_LANGUAGE) && dot != std::u16string::npos &&
        KyStuff::isStringInArrayNoCase(ext.c_str(), kLanguageSuffixes))
        ext = extensionOf(text.substr(0, dot), dot);
    output.setStringAndStringLength(ext.c_str(), int64_t(ext.size()));
}

StrStore StrStore::appendDefaultFileExtension(const char16_t *path, const char16_t *extension, flags_t flags)
{
    StrStore out(path);
    if (!extension || !*extension || out.isEmpty()) return out;
    StrStore ext;
    // EXT_PATH stops the search at a separator, so a dot in a directory name, as in a.b/c, does
    // not count as an extension.
    KyStuff::getFileNameExtension2(ext, out.c_str(), KyStuff::EXT_PATH);
    if (ext.isNotEmpty()) return out;
    // A file that exists under the bare name is left alone, because adding an extension would make
    // the path point to something else.
    if ((flags & FILE_PATH_FORM) && QFileInfo(QString::fromUtf16(out.c_str(), qsizetype(out.length()))).isFile())
        return out;
    // The extension is expected without its dot: report and report. both become report.txt when
    // given txt.
    if (out.c_str()[out.length() - 1] != u'.') out << u'.';
    out << extension;
    return out;
}

bool StrStore::endsWithExtension() const
{
    static const char16_t *const kExtensions[] = {u".jpg", u".jpeg", u".gif",  u".pdf", u".png",
                                                  u".exe", u".htm",  u".html", u""};
    if (!containsChar(u'.')) return false;
    for (const char16_t *const *e = kExtensions; **e; ++e)
        if (endsWithNoCase(*e)) return true;
    return false;
}

// The separator of either form is '/' here.
int StrStore::chopLastFileOrDir(flags_t flags)
{
    // Returns -1 if neither form flag is given, 0 if no part was cut and 1 if one was. A return of
    // 0 does not mean an unchanged string, since trimming and the removal of one trailing
    // separator come first: name/ becomes name and still returns 0.
    if (!(flags & (FILE_PATH_FORM | FILE_URL_FORM))) return -1;
    const char16_t sep = u'/';
    trim();
    if (isEmpty()) return 0;
    if (m_text[m_length - 1] == sep) {
        m_text[--m_length] = 0;
    }
    int64_t last = -1;
    for (int64_t i = int64_t(m_length) - 1; i >= 0; --i)
        if (m_text[i] == sep) {
            last = i;
            break;
        }
    if (last < 0) return 0;
    // the second separator of the first doubled pair (as after a URL's scheme) stays
    if (last > 0 && m_text[last - 1] == sep) {
        int64_t firstPair = -1;
        for (int64_t i = 1; i < int64_t(m_length); ++i)
            if (m_text[i] == sep && m_text[i - 1] == sep) {
                firstPair = i;
                break;
            }
        if (firstPair == last) return 0;
    }
    m_text[last] = 0;
    m_length = size_t(last);
    return 1;
}

// ------------------------------------------------------------------ scrambling
//
// Form: base64 of [version 1][checksum][UTF-8 bytes XOR a keystream].  It only
// keeps values from being readable at a glance; secrets are kept by the
// system keyring, never by this alone.

namespace {

constexpr unsigned char kScrambleVersion = 1;

uint32_t nextKey(uint32_t &state)
{
    // A xorshift step, which can never leave a state of zero; the caller must supply a nonzero
    // start. Stored values depend on these shift counts, so changing them makes existing ones
    // unreadable.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void applyKeystream(std::string &bytes)
{
    // The start state depends on the byte count alone, so no key has to be stored. XOR undoes
    // itself, and the length is the same in both directions, so this one function both scrambles
    // and restores.
    uint32_t state = 0x51A7E5u ^ uint32_t(bytes.size() * 2654435761u);
    if (!state) state = 1;
    for (auto &b : bytes)
        b = char(static_cast<unsigned char>(b) ^ static_cast<unsigned char>(nextKey(state) >> 11));
}

unsigned char checksum(const std::string &plain)
{
    // Taken over the plain bytes, so unscramble() can verify it only after the keystream is
    // removed. An empty text gives the start value 0x5A; the one byte 65 gives 90 * 31 + 65 =
    // 2855, whose low byte is 0x27.
    unsigned sum = 0x5A;
    for (unsigned char b : plain)
        sum = (sum * 31 + b) & 0xFF;
    return static_cast<unsigned char>(sum);
}

} // namespace

void StrStore::scramble(StrStore &output) const
{
    // The text is copied to UTF-8 before output is written, so output may be this same string. An
    // empty text still produces a record of version and checksum, encoded as AVo=.
    std::string plain = KyCodePage::toUtf8(c_str(), length());
    std::string body = plain;
    applyKeystream(body);
    std::string record;
    record += char(kScrambleVersion);
    record += char(checksum(plain));
    record += body;
    size_t size = 0;
    char *encoded = base64_encode(reinterpret_cast<const unsigned char *>(record.data()), record.size(), &size);
    if (!encoded) throw EOutOfMemoryError(u"StrStore::scramble()");
    output.setStringAndStringLength(encoded, int64_t(size));
    std::memset(encoded, 0, size);
    std::free(encoded);
    std::fill(plain.begin(), plain.end(), '\0');
}

// Status: 0 ok, 1 not base64, 2 not a scrambled form, 3 damaged.
void StrStore::unscramble(StrStore &output, int *status) const
{
    // Clearing output first means that a failed check returns an empty result, but it also means
    // that output must not be the string being read.
    output.reset();
    auto set = [&](int s) {
        if (status) *status = s;
    };
    ErrorStore2 errors;
    if (!isValidBase64(errors, 0)) {
        set(1);
        return;
    }
    std::string ascii(length(), '\0');
    // Narrowing each unit to a byte loses nothing, because the check above has allowed only base64
    // characters and padding, all of them ASCII.
    for (size_t i = 0; i < length(); ++i)
        ascii[i] = char(c_str()[i]);
    size_t size = 0;
    unsigned char *raw = base64_decode(ascii.data(), ascii.size(), &size);
    // The length was already checked, so null here means that memory ran out; it is reported with
    // the same status as invalid base64.
    if (!raw) {
        set(1);
        return;
    }
    std::string record(reinterpret_cast<char *>(raw), size);
    std::free(raw);
    // The size test must come before the version byte is read. An empty string is valid base64 but
    // decodes to no bytes, so it ends here with status 2.
    if (record.size() < 2 || static_cast<unsigned char>(record[0]) != kScrambleVersion) {
        set(2);
        return;
    }
    std::string plain = record.substr(2);
    applyKeystream(plain);
    if (checksum(plain) != static_cast<unsigned char>(record[1])) {
        set(3);
        return;
    }
    // An empty plain text skips the conversion, and output stays empty from the reset with status
    // 0. This is how a scrambled empty string is told apart from a failure.
    if (!plain.empty() && output.setStringFromUtf8(plain.data(), int64_t(plain.size()), CP_KEEP_BOM) < 0) {
        set(3);
        return;
    }
    std::fill(plain.begin(), plain.end(), '\0');
    set(0);
}
