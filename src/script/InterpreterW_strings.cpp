// The text built-ins: length, search and comparison, candidate lists,
// trimming and case, conversions, formatted numbers, parts of a text,
// pluralising, URL and HTML escaping, splitting and regular expressions.
// Each reads its own arguments at the cursor; temporaries come from the pools.
#include <clocale>
#include <cstdint>
#include <cstdio>

#include <locale.h>

#include "base/strings/KyStuffText.h"
#include "base/strings/StrReplace.h"
#include "base/strings/StringArrayStore.h"
#include "platform/KyCrt.h"
#include "platform/KyCrtRegEx.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

using Lease = KyStackClassT<StrStore>::Lease;
using ValueLease = KyStackClassT<VariableStore>::Lease;

// Script regular-expression option bits.
constexpr int32_t RegExIgnoreCase = 0x1;
// Bits outside these three are ignored by regExOptions().
constexpr int32_t RegExMultiLine = 0x2;
constexpr int32_t RegExSingleLine = 0x4;

// htmlspecialchars: the bits of its flags that count, and the apostrophe escape always on.
constexpr int32_t HtmlEscapeFlagMask = 0x26;

// convertString steps.
constexpr int32_t ConvertDecodeReferences = 0x01;
// Replaces the text with the link that processLink() finds, or with nothing when it fails.
constexpr int32_t ConvertLinkPage = 0x02;
// Keeps only what follows "charset=", or nothing when that is absent.
constexpr int32_t ConvertCharset = 0x04;
constexpr int32_t ConvertCollapseSpaces = 0x08;
constexpr int32_t ConvertRemoveSpaces = 0x10;
// Runs before the link and charset steps although its bit is higher: convertString goes by the
// order of its code, not of the bits.
constexpr int32_t ConvertPercentDecode = 0x20;
constexpr int32_t ConvertTrim = 0x10000;

// toStringF bounds: the output stays within the format's length + 1024.
constexpr int MaxFormatWidth = 512;
// toStringF narrows its number to a float, so "%.400f" writes at most a sign, 39 digits, the point
// and 400 decimals, 441 characters in all, which fits in the 1024 spare ones.
constexpr int MaxFormatPrecision = 400;

kycrt::TRegExOptions regExOptions(int32_t options)
{
    kycrt::TRegExOptions o = kycrt::roNone;
    if (options & RegExIgnoreCase) o |= kycrt::roIgnoreCase;
    if (options & RegExMultiLine) o |= kycrt::roMultiLine;
    if (options & RegExSingleLine) o |= kycrt::roSingleLine;
    return o;
}

// Parses a number format with literal text, "%%" and exactly one floating
// conversion into a C format built here; false for anything else.
// The C library formats under the user's locale, which Qt applied: a
// script's numbers keep their decimal point whatever that locale is.
int formatInCLocale(std::string &buffer, const std::string &format, double x)
{
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // uselocale() changes the calling thread only. The former locale must be put back below, or
    // later code on this thread would format under "C".
    const locale_t was = uselocale(c);
    // The format is no literal, so it must come from buildNumberFormat(), which lets through
    // exactly one conversion that takes a double. The result is the full length, even when the
    // buffer was too short for it.
    const int written = std::snprintf(buffer.data(), buffer.size(), format.c_str(), x);
    uselocale(was);
    return written;
}

// Rebuilds the format piece by piece, so that only checked parts reach snprintf(). "%08.3lf km"
// becomes "%08.3f km"; "100%%" alone is refused because it converts nothing.
bool buildNumberFormat(const StrStore &format, std::string &out)
{
    out.clear();
    bool converted = false;
    const char16_t *c = format.c_str();
    const char16_t *end = c + format.length();
    while (c < end) {
        if (*c != u'%') {
            if (*c < 0x20 || *c > 0x7e) return false; // kept simple: printable ASCII literal text
            out += char(*c++);
            continue;
        }
        ++c;
        // Stays doubled in the output, since snprintf() turns it into one percent sign.
        if (c < end && *c == u'%') {
            out += "%%";
            ++c;
            continue;
        }
        // A second conversion would read an argument that formatInCLocale() does not pass.
        if (converted) return false;
        std::string conversion = "%";
        while (c < end && (*c == u'-' || *c == u'+' || *c == u' ' || *c == u'#' || *c == u'0'))
            conversion += char(*c++);
        int width = 0;
        while (c < end && *c >= u'0' && *c <= u'9') {
            width = width * 10 + (*c++ - u'0');
            // Checked after each digit, so the number cannot overflow: from 512, one more digit
            // gives at most 5129 and is refused at once.
            if (width > MaxFormatWidth) return false;
        }
        // Leading zeros were taken as flags above, so 0 here means that no width was given.
        if (width) conversion += std::to_string(width);
        // A point without digits becomes ".0", which is what C takes it to mean: "%.f" turns into
        // "%.0f".
        if (c < end && *c == u'.') {
            ++c;
            int precision = 0;
            while (c < end && *c >= u'0' && *c <= u'9') {
                precision = precision * 10 + (*c++ - u'0');
                if (precision > MaxFormatPrecision) return false;
            }
            conversion += "." + std::to_string(precision);
        }
        // One "l" is accepted and dropped, as it changes nothing for a double.
        if (c < end && *c == u'l') ++c;
        // The text ended inside the conversion, as in "%5".
        if (c >= end) return false;
        // Only letters that read a double pass. "%d" and "%s" would misread the argument, and the
        // star of "%*f" ends here too, since it would need an argument of its own.
        switch (*c) {
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A': conversion += char(*c++); break;
        default: return false;
        }
        out += conversion;
        converted = true;
    }
    return converted;
}

} // namespace

// ---- search and comparison -----------------------------------------------------------------

int64_t InterpreterW::builtIn_strlen(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    // -1 marks a call that could not be read, because 0 is a valid length.
    if (!openArguments(p, t)) return -1;
    // A plain text variable is measured where it is, without a copy. Next joinedLength() may give
    // the length without building the text; only other arguments are evaluated into a pooled one.
    if (const StrStore *variable = stringVariableArgument(p)) {
        const int64_t length = int64_t(variable->length());
        return expectRightPar(p, t) ? length : -1;
    }
    int64_t joined;
    if (joinedLength(p, joined)) return expectRightPar(p, t) ? joined : -1;
    Lease text(stringPool);
    getString(*text, p);
    if (!expectRightPar(p, t)) return -1;
    return int64_t(text->length());
}

// Gives a position counted from 0, or a negative number when the needle is absent. The token type
// chooses between the two kinds of search.
int64_t InterpreterW::builtIn_strpos(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return -1;
    Lease haystack(stringPool);
    Lease needle(stringPool);
    getString(*haystack, p);
    if (!expectComma(p, t)) return -1;
    getString(*needle, p);
    if (!expectRightPar(p, t)) return -1;
    return t.type == TT_strpos ? haystack->getStringStartIndexCase(*needle, 0)
                               : haystack->getStringStartIndexNoCase(*needle, 0);
}

// Serves four comparisons, told apart by token type; only the counted two read a third argument.
// With "abc" and "abd", a count of 2 gives 0, while 3 or -1 gives a difference. A count of 0
// compares nothing and gives 0.
int64_t InterpreterW::builtIn_strcmp(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease a(stringPool);
    Lease b(stringPool);
    getString(*a, p);
    if (!expectComma(p, t)) return 0;
    getString(*b, p);
    if (p.isError()) return 0;
    int32_t n = 0;
    const bool counted = t.type == TT_strncmp || t.type == TT_strnicmp;
    if (counted) {
        if (!expectComma(p, t)) return 0;
        n = getInteger(p);
        if (p.isError()) return 0;
    }
    if (!expectRightPar(p, t)) return 0;
    // A negative count is no limit: the library's count is unsigned.
    const size_t limit = n < 0 ? SIZE_MAX : size_t(n);
    switch (t.type) {
    case TT_strcmp: return kycrt::wcscmp(a->c_str(), b->c_str());
    case TT_stricmp: return kycrt::_wcsicmp(a->c_str(), b->c_str());
    case TT_strncmp: return kycrt::wcsncmp(a->c_str(), b->c_str(), limit);
    default: return kycrt::_wcsnicmp(a->c_str(), b->c_str(), limit);
    }
}

// Returns the place, from 1, of the first candidate that fits, or 0 for none. With the no-case
// beginning test, "photo.jpg" against "img", "pho" and "ph" gives 2, and the arguments after the
// fitting one are skipped.
int64_t InterpreterW::builtIn_candidates(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease text(stringPool);
    Lease candidate(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    for (int64_t position = 1; p.checkForComma2(); ++position) {
        // readCandidate() sets this to the text to compare, which need not be the pooled one, so
        // the tests below must use *c.
        const StrStore *c = nullptr;
        if (!readCandidate(*candidate, c, p)) return 0;
        bool holds = false;
        switch (t.type) {
        case TT_beginsWithCase: holds = text->beginsWithCase(*c); break;
        case TT_beginsWithNoCase: holds = text->beginsWithNoCase(*c); break;
        case TT_endsWithCase: holds = text->endsWithCase(*c); break;
        case TT_endsWithNoCase: holds = text->endsWithNoCase(*c); break;
        case TT_matchCase: holds = text->matchCase(*c); break;
        // The lengths are compared first, which rules out most candidates without looking at their
        // characters.
        default: holds = text->length() == c->length() && text->matchNoCase(c->c_str()); break;
        }
        if (holds) return skipRestOfArguments(p) ? position : 0;
    }
    expectRightPar(p, t);
    return 0;
}

// The integer counterpart of the candidate list: 5 against 3, 5, 5 gives 2. A failure also gives
// 0, with the error recorded in p.
int64_t InterpreterW::builtIn_matchNumber(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t number = getInteger(p);
    if (p.isError()) return 0;
    for (int64_t position = 1; p.checkForComma2(); ++position) {
        const int32_t candidate = getInteger(p);
        if (p.isError()) return 0;
        if (candidate == number) return skipRestOfArguments(p) ? position : 0;
    }
    expectRightPar(p, t);
    return 0;
}

// ---- trimming, case and conversion ------------------------------------------------------------

int64_t InterpreterW::builtIn_valueConversion(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    result.reset();
    // The argument is evaluated straight into result and converted there. The 0 returned is not
    // the script's value.
    getVar(result, p, true);
    if (p.isError()) return 0;
    if (!expectRightPar(p, t)) return 0;
    switch (t.type) {
    case TT_trim:
        if (result.isString()) {
            // A string value may have no text object, hence the test here and in the cases below.
            if (result.text) result.text->chopSpaces_HTML5(KyStuff::StringBase::ChopBoth);
        } else {
            // Whatever is not a string goes to trimArray(). The other trimming and case functions
            // leave such values as they are.
            trimArray(p, result);
        }
        break;
    case TT_ltrim:
        if (result.isString() && result.text) result.text->chopSpaces_HTML5(KyStuff::StringBase::ChopStart);
        break;
    case TT_rtrim:
        if (result.isString() && result.text) result.text->rtrim_HTML5();
        break;
    case TT_toLower:
        if (result.isString() && result.text) result.text->convertToLowerEx();
        break;
    case TT_toUpper:
        if (result.isString() && result.text) result.text->convertToUpperEx();
        break;
    case TT_toInt: result.convertToInt(); break;
    case TT_toFloat: result.convertToFloat(); break;
    case TT_toString:
        // A value that is already a string must keep its text untouched.
        if (!result.isString()) result.convertToStringAux(0);
        break;
    default: break;
    }
    return 0;
}

// Formats one number, with "%.2f" when no format is given. The format is rebuilt and checked
// first, then used under the C locale, so the decimal separator stays a point.
int64_t InterpreterW::builtIn_toStringF(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
try {
    if (!openArguments(p, t)) return 0;
    ValueLease number(valuePool);
    Lease format(stringPool);
    number->reset();
    getVar(*number, p, true);
    if (p.isError()) return 0;
    *format = u"%.2f";
    if (p.checkForComma2()) {
        getString(*format, p);
        if (p.isError()) return 0;
    }
    // Values that are neither integer nor float count as 0. A text is not parsed, so "3.5" in
    // quotes prints as 0.00.
    double x = number->isInt() ? double(number->getInt()) : number->isFloat() ? number->getFloat() : 0.0;
    // Narrowing to float shows in long formats: 0.1 with "%.10f" prints 0.1000000015, and 16777217
    // prints as 16777216.
    x = double(float(x));
    std::string cFormat;
    if (!buildNumberFormat(*format, cFormat)) {
        StrStore msg(u"toStringF(): the format \"");
        msg << *format << u"\" must hold exactly one floating conversion (f, e, g or a) and no other";
        p.setErrorWithSource(ScriptError::BadNumberFormat, msg);
        return 0;
    }
    // Literal text is never longer than the format itself, and the spare 1024 characters hold the
    // one conversion, whose width and precision are bounded.
    std::string buffer(format->length() + 1024, '\0');
    const int written = formatInCLocale(buffer, cFormat, x);
    StrStore &out = result.makeAndGetString2();
    if (written > 0) {
        // snprintf() reports the length it wanted, so the count is cut to what the buffer holds
        // without its final zero.
        const size_t n = std::min(size_t(written), buffer.size() - 1);
        for (size_t i = 0; i < n; ++i)
            out << char16_t(static_cast<unsigned char>(buffer[i]));
    }
    expectRightPar(p, t);
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::ToStringFRethrow, e);
}

// ---- parts of a text --------------------------------------------------------------------------

int64_t InterpreterW::builtIn_getMidString(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (!expectComma(p, t)) return 0;
    const int32_t start = getInteger(p);
    if (!expectComma(p, t)) return 0;
    const int32_t length = getInteger(p);
    if (p.isError()) return 0;
    // Writes through result.text without creating it, so the caller must pass a result that
    // already has a text object. A length of -1 takes the rest of the text, as the charset step of
    // convertString uses it.
    text->getMidString_WithLength(*result.text, start, length, 0);
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_getStringBetween(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease text(stringPool);
    Lease opening(stringPool);
    Lease closing(stringPool);
    getString(*text, p);
    if (!expectComma(p, t)) return 0;
    getString(*opening, p);
    if (!expectComma(p, t)) return 0;
    getString(*closing, p);
    if (p.isError()) return 0;
    int32_t ignoreCase = 0;
    if (!optionalInteger(p, ignoreCase)) return 0;
    // Cleared before the search, so that a text left from earlier use cannot show through.
    result.text->reset();
    // Only the lowest bit of the optional argument counts; it makes the search for both marks
    // ignore case.
    text->getStringBetween(*result.text, opening->c_str(), closing->c_str(),
                           (ignoreCase & 1) ? StrStore::BETWEEN_NO_CASE : 0);
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_replaceString(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease find(stringPool);
    Lease replacement(stringPool);
    // The subject is read directly into the result and changed there; only the search text and its
    // replacement need pooled texts.
    getString(*result.text, p);
    if (!expectComma(p, t)) return 0;
    getString(*find, p);
    if (!expectComma(p, t)) return 0;
    getString(*replacement, p);
    if (!expectRightPar(p, t)) return 0;
    // The pooled texts are not the result's: no copies needed, and the result
    // keeps its buffer.
    replaceStringInPlace(*result.text, find->c_str(), kycrt::wcslen(find->c_str()), replacement->c_str(),
                         kycrt::wcslen(replacement->c_str()), t.type == TT_replaceStringCase);
    return 0;
}

// Mode 0 adds an ending for counts other than 1, zero included: "cat" gives "cats" and "bus" gives
// "buses". Mode 1 expects the stem: "cit" gives "city" for 1 and "cities" otherwise. Other modes
// leave the word alone.
int64_t InterpreterW::builtIn_pluralize(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    StrStore &word = *result.text;
    getString(word, p);
    if (!expectComma(p, t)) return 0;
    const int32_t count = getInteger(p);
    if (p.isError()) return 0;
    int32_t mode = 0;
    if (!optionalInteger(p, mode)) return 0;
    if (!expectRightPar(p, t)) return 0;
    if (mode == 1) {
        word << (count == 1 ? u"y" : u"ies");
    } else if (mode == 0 && count != 1) {
        // The test is for a small "s" only, so "BUS" becomes "BUSs".
        word << (word.endsWithCase(u"s") ? u"es" : u"s");
    }
    return 0;
}

// ---- URL and HTML ------------------------------------------------------------------------------

int64_t InterpreterW::builtIn_urlCoding(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    // Decoding changes a copy in place. Encoding reads the pooled text while it writes the result,
    // so the two must be separate texts.
    if (t.type == TT_decodeUrl) {
        *result.text = *text;
        result.text->percentDecode_utf8(0);
    } else {
        result.text->reset();
        result.text->encodeURL(text->c_str(), 0);
    }
    expectRightPar(p, t);
    return 0;
}

int64_t InterpreterW::builtIn_htmlspecialchars(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    result.text->reset();
    // The mask drops other flag bits: 0x7F becomes 0x26, and 0x01 becomes 0, which leaves just the
    // apostrophe escape.
    KyStuff::replaceHTMLSpecialCharsEx(*result.text, text->c_str(), nullptr,
                                       flags_t(flags & HtmlEscapeFlagMask) | KyStuff::ESCAPE_APOS);
    expectRightPar(p, t);
    return 0;
}

// Applies the chosen steps one after another to the same text, so each step works on what the
// previous one left. The flags are the first argument, the text the second.
int64_t InterpreterW::builtIn_convertString(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    StrStore &text = *result.text;
    getString(text, p);
    if (p.isError()) return 0;
    // Comes before percent decoding, so an escape spelled through a reference is decoded as well:
    // "&#37;41" becomes "%41" and then "A".
    if (flags & ConvertDecodeReferences) text.replaceCharacterReferences(0);
    if (flags & ConvertPercentDecode) text.percentDecode_utf8(0);
    if (flags & ConvertLinkPage) {
        Lease link(stringPool);
        link->reset();
        // Failure empties the text; the original must not pass for a link.
        if (!StrStore::processLink(text.c_str(), *link, StrStore::LINK_LINKPAGE)) link->reset();
        text = *link;
    }
    if (flags & ConvertCharset) {
        // The name is matched in any case. In "text/html; Charset=utf-8" it starts at 11, and 8
        // more, the length of "charset=", leads to "utf-8" at 19.
        const int64_t at = text.getStringStartIndexNoCase(StrStore(u"charset="), 0);
        if (at < 0) {
            text.reset();
        } else {
            Lease rest(stringPool);
            text.getMidString_WithLength(*rest, at + 8, -1, 0);
            text = *rest;
        }
    }
    if (flags & ConvertCollapseSpaces) text.replaceSpaces(0);
    if (flags & ConvertRemoveSpaces) text.replaceString(u" ", u"", true, 0);
    // Last, so that it also removes spaces at the ends that earlier steps uncovered or left over.
    if (flags & ConvertTrim) text.chopSpaces(KyStuff::StringBase::ChopBoth);
    expectRightPar(p, t);
    return 0;
}

// Here the first argument is a number that selects one conversion, not a set of bits. Numbers
// without a case, such as 7, return the text unchanged.
int64_t InterpreterW::builtIn_convertStringEx(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t kind = getInteger(p);
    if (!expectComma(p, t)) return 0;
    StrStore &text = *result.text;
    getString(text, p);
    if (p.isError()) return 0;
    // Keeps what stands before the first such character. A text that starts with it becomes empty,
    // and one without it stays whole.
    auto cutAt = [&text](char16_t c) {
        const int64_t at = text.getStringStartIndexCase(StrStore(std::u16string(1, c).c_str()), 0);
        if (at >= 0) {
            StrStore head;
            text.getMidString_WithLength(head, 0, at, 0);
            text = head;
        }
    };
    switch (kind) {
    case 1: text.removeNonAlpha(); break;
    case 2: text.removeNonAlphaDigit(); break;
    case 3: {
        Lease extension(stringPool);
        extension->reset();
        KyStuff::getFileNameExtension2(*extension, text.c_str(), KyStuff::EXT_URL | KyStuff::EXT_LAST_SEGMENT);
        text = *extension;
        break;
    }
    case 4: {
        // A copy is needed because text is emptied and then rebuilt from this value. Any word
        // other than the four accepted ones leaves the result empty.
        StrStore value(text);
        text.reset();
        if (value.length() == 3 && value.matchNoCase(u"all")) {
            text = u", like style=\"clear: both\"";
        } else if (value.matchNoCase(u"none") || value.matchNoCase(u"left") || value.matchNoCase(u"right")) {
            value.convertToLowerEx();
            text = u", like style=\"clear: ";
            text << value << u"\"";
        }
        break;
    }
    // The result ends at whichever mark comes first: "a?b,c" is cut to "a?b" and then to "a".
    case 5:
        cutAt(u',');
        cutAt(u'?');
        break;
    case 6: text.normalizeText_HTML5(); break;
    case 8: cutAt(u'?'); break;
    default: break;
    }
    expectRightPar(p, t);
    return 0;
}

// ---- dissect -------------------------------------------------------------------------------------

int64_t InterpreterW::builtIn_dissect(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
try {
    // Starts before the arguments are read, so a call that fails early gives an empty array and
    // not the members of an earlier use.
    beginReusedArray(result);
    // Members past the pieces filled go on every way out.
    struct EndArray {
        VariableStore &result;
        // Counts the members written so far; those from this index on are dropped at the end.
        uint64_t filled = 0;
        // Cleared once the array has been ended by hand, so that the destructor does not end it
        // again.
        bool active = true;
        ~EndArray()
        {
            if (active) endReusedArray(result, filled);
        }
    } ending{result};
    if (!openArguments(p, t)) return 0;
    const int32_t kind = getInteger(p);
    if (!expectComma(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    char16_t separator = 0;
    // Only kind 7 takes a separator here. For the other kinds a third argument is already the
    // flags.
    if (kind == 7 && p.checkForComma2()) {
        ValueLease given(valuePool);
        given->reset();
        getVar(*given, p, true);
        if (p.isError()) return 0;
        // Just the first UTF-16 unit counts. A value that is no text, or an empty one, leaves the
        // separator at 0, and kind 7 then returns an empty array.
        if (given->isString() && given->text && given->text->isNotEmpty()) separator = given->text->c_str()[0];
    }
    if (p.checkForComma2()) {
        getInteger(p); // flags, read and ignored
        if (p.isError()) return 0;
    }
    expectRightPar(p, t);

    // split flags of StringArrayStore
    constexpr unsigned SkipEmpty = 0x1, SkipRuns = 0x2, Trim = 0x4;
    // Set for kinds whose pieces are "key=value" and become keyed members. The others give members
    // numbered from 0.
    bool pairs = false;
    char16_t by = 0;
    unsigned flags = 0;
    switch (kind) {
    case 1: by = u'&', flags = SkipEmpty | SkipRuns, pairs = true; break;
    case 2: by = u' ', flags = SkipEmpty | SkipRuns; break;
    case 3: by = u','; break;
    case 4: by = u',', flags = SkipEmpty | Trim, pairs = true; break;
    case 5: by = u';', flags = SkipEmpty | Trim, pairs = true; break;
    case 6: flags = Trim, pairs = true; break;
    case 7:
        if (!separator) return 0;
        by = separator;
        break;
    default: return 0;
    }
    // Kinds 2, 3 and 7 take this path, as they need neither trimming nor keys.
    if (!pairs && !(flags & Trim)) {
        // Straight into the result's members: a loop of dissect then holds no
        // second copy of each piece.
        const char16_t *at = text->c_str();
        // Kind 3 splits "a,,b," into "a", "", "b" and "", and an empty text into one empty piece.
        // Kind 2 splits "  a  b " into "a" and "b", because it skips runs of spaces and drops the
        // empty end.
        for (;;) {
            if (flags & SkipRuns) {
                while (*at && *at == by)
                    ++at;
            }
            const char16_t *start = at;
            while (*at && *at != by)
                ++at;
            if (!((flags & SkipEmpty) && at == start)) {
                VariableStore *member = reusedMember(result, ending.filled++);
                if (member) member->makeAndGetString2().setStringAndStringLength(start, int64_t(at - start));
            }
            if (!*at) break;
            ++at; // past the separator: a text ending with one gives a last, empty piece
        }
        return 0;
    }
    // Keyed members are not reused, so the array is emptied first. The guard must then be switched
    // off: its count is still 0, and its destructor would end the array as empty after the pairs
    // were added.
    endReusedArray(result, 0);
    ending.active = false;
    StringArrayStore pieces;
    pieces.setArrayFromString_Append(text->c_str(), by, flags);
    for (uint64_t i = 0; i < pieces.size(); ++i) {
        const StrStore *piece = pieces.at(i);
        if (!piece) continue;
        if (!pairs) {
            result.appendValueToArray(*piece);
            continue;
        }
        // The search starts at 1, so a leading "=" belongs to the key: "=x" is a key without a
        // value, and "=a=b" gives the key "=a" with the value "b".
        const int64_t eq = piece->getStringStartIndexCase(StrStore(u"="), 1);
        VariableStore key;
        StrStore &keyText = key.makeAndGetString2();
        if (eq > 0)
            piece->getMidString_WithLength(keyText, 0, eq, 0);
        else
            keyText = *piece;
        if (keyText.isEmpty()) continue;
        // A repeated key reaches the same member, so the last value stays: "a=1&a=2" leaves "2".
        VariableStore *member = result.getVarAtIndex_WithCreate(key);
        if (!member) continue;
        // Only the first separating "=" counts, so "a=b=c" stores "b=c" under "a". Without one the
        // member still exists, but is empty.
        if (eq > 0) {
            StrStore &value = member->makeAndGetString2();
            piece->getMidString_WithLength(value, eq + 1, -1, 0);
        } else {
            member->reset();
        }
    }
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::DissectRethrow, e);
}

// ---- regular expressions ---------------------------------------------------------------------------

int64_t InterpreterW::builtIn_matchRegEx(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
try {
    if (!openArguments(p, t)) return 0;
    Lease pattern(stringPool);
    Lease subject(stringPool);
    getString(*pattern, p);
    if (!expectComma(p, t)) return 0;
    const int32_t options = getInteger(p);
    if (p.isError()) return 0;
    // One pattern is tried on each subject in turn. The result is the place of the first that
    // matches, counted from 1, and the subjects after it are skipped.
    for (int64_t position = 1; p.checkForComma2(); ++position) {
        const StrStore *s = nullptr;
        if (!readCandidate(*subject, s, p)) return 0;
        bool bad = false;
        // Created at the first use and then kept by the interpreter, so scripts without regular
        // expressions never pay for it.
        if (!m_regexMatcher) m_regexMatcher = std::make_unique<kycrt::RegExMatcher>();
        if (m_regexMatcher->isMatch(s->c_str(), s->length(), pattern->c_str(), pattern->length(), regExOptions(options),
                                    &bad))
            return skipRestOfArguments(p) ? position : 0;
    }
    expectRightPar(p, t);
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::RegExFailed, e);
}

// The subject comes first here, while the matching function above starts with the pattern. The
// subject is read into the result's own text, which the replaced text then overwrites.
int64_t InterpreterW::builtIn_replaceRegEx(VariableStore &result, KyProgramStore &p, const KyTokenClass &t)
try {
    if (!openArguments(p, t)) return 0;
    Lease pattern(stringPool);
    Lease replacement(stringPool);
    StrStore &subject = result.makeAndGetString2();
    getString(subject, p);
    if (!expectComma(p, t)) return 0;
    getString(*pattern, p);
    if (!expectComma(p, t)) return 0;
    getString(*replacement, p);
    if (p.isError()) return 0;
    int32_t options = 0;
    if (!optionalInteger(p, options)) return 0;
    // Built apart from the subject, which is still being read while the replacement runs.
    std::u16string replaced;
    bool bad = false;
    if (kycrt::regExReplace(replaced, subject.c_str(), subject.length(), pattern->c_str(), pattern->length(),
                            replacement->c_str(), replacement->length(), regExOptions(options), &bad)) {
        subject.setStringAndStringLength(replaced.data(), int64_t(replaced.size()));
    } else {
        StrStore msg;
        // The bad flag separates a pattern that cannot be used from a run that failed; both are
        // recorded under the same error number.
        msg << (bad ? u"invalid regular expression \"" : u"regular expression failed on \"") << *pattern << u"\"";
        p.setErrorWithSource(ScriptError::RegExFailed, msg);
        return 0;
    }
    expectRightPar(p, t);
    return 0;
} catch (const Exception &e) {
    ScriptError::raiseNumbered(ScriptError::RegExFailed, e);
}
