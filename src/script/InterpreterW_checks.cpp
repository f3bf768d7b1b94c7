// Check functions: ready-made tests for attribute values and similar texts.
// Each returns an integer; several leave details for a message in named
// variables of the interpreter's variable table, set only in the cases a test
// names, so earlier values stay otherwise.
//
// The tests read the text in place (or one decoded copy); the word lists are
// fixed tables.  The meta-pattern of the regular-expression test is compiled
// once per interpreter.
#include <QRegularExpression>
#include <QString>
#include <string_view>

#include "base/strings/KyStuffText.h"
#include "base/strings/StringArrayStore.h"
#include "base/text/TextBridge.h"
#include "base/url/KyURL.h"
#include "platform/KyCrt.h"
#include "script/InterpreterW.h"
#include "script/ScriptErrors.h"

using namespace KyToken;

namespace {

using Lease = KyStackClassT<StrStore>::Lease;
using ValueLease = KyStackClassT<VariableStore>::Lease;
using Text = std::u16string_view;

// checkString flag bits, in the order they are handled.
constexpr int32_t CS_LEADING_SPACE = 0x1;
// The bits may be combined in one call. A bit without a constant here, such as 0x8 or 0x20, is
// ignored by checkStringRP.
constexpr int32_t CS_TRAILING_SPACE = 0x2;
constexpr int32_t CS_DOMAIN = 0x4;
constexpr int32_t CS_STARTS_WITH_LETTER = 0x10;
constexpr int32_t CS_ENDS_WITH_HASH = 0x40;
constexpr int32_t CS_SPACE_BY_HASH = 0x80;
constexpr int32_t CS_BEGINS_WITH_HASH = 0x100;
constexpr int32_t CS_HAS_SPACE = 0x800;
constexpr int32_t CS_BAD_PERCENT = 0x1000;
constexpr int32_t CS_PATH_CHARACTERS = 0x2000;
constexpr int32_t CS_NAME_CHARACTERS = 0x4000;
constexpr int32_t CS_NOT_UNDERSCORE = 0x20000;
constexpr int32_t CS_ENGINE_LOOKUP = 0x40000;
constexpr int32_t CS_NOT_BLANK = 0x80000;
constexpr int32_t CS_ZEROS_SEMICOLON = 0x100000;

// The engine's keyed lookup behind CS_ENGINE_LOOKUP.
constexpr int32_t EngineCheckStringLookup = 25012;

// checkStringEx check numbers.
enum Check : int32_t {
    // Callers pass these numbers as an argument, so a value is part of the interface and cannot be
    // renumbered. A number without an enumerator falls to the default of checkStringExRP and gives
    // 0.
    EndsWithComma = 2,
    Fragment = 4,
    EndsWithDashes = 6,
    WordCount = 7,
    RepeatedItems = 8,
    Percent = 9,
    Number = 10,
    OnlySpaces = 11,
    IndexDocument = 12,
    SemicolonBetweenMails = 13,
    LengthUnit = 14,
    OpenQuotation = 15,
    Backslash = 16,
    DoubledSlash = 17,
    CommaCount = 18,
    LinkScheme = 23,
    LineBreak = 30,
    SeveralWords = 31,
    EmptyOrSpaces = 33,
    NoSpaces = 35,
    Identifier = 36,
    SizeList = 37,
    DocumentWrite = 38,
    EmptyOrSpacesOrNbsp = 42,
    HtmlCharset = 43,
    Refresh = 44,
    RobotName = 64,
    AlwaysOne = 68,
    CompatibilityMode = 73,
    RegularExpression = 74,
    Url = 78,
    AlwaysOneToo = 87,
    Handle = 90,
    Digits = 91,
};

// Check flags.
constexpr int32_t FRAGMENT_DETAILS = 0x1;
// The flag argument has no meaning of its own: bit 0x1 asks for details in the fragment and index
// tests, limits the length in the quotation test and trims in the URL test. A new flag needs to be
// unique only within its own check.
constexpr int32_t FRAGMENT_BASE = 0x2;
constexpr int32_t INDEX_DETAILS = 0x1;
constexpr int32_t QUOTE_SHORT_ONLY = 0x1;
// The limit is inclusive: with QUOTE_SHORT_ONLY a text of 100 characters is still examined and one
// of 101 gives 0 at once.
constexpr size_t QuoteLengthLimit = 100;
constexpr int32_t ROBOT_FIRST_GROUP_ONLY = 0x1;
constexpr int32_t URL_TRIM = 0x1;
constexpr int32_t URL_WEB_ONLY = 0x2;
constexpr int32_t URL_NO_QUERY = 0x4;
constexpr int32_t URL_NO_FRAGMENT = 0x8;
constexpr int32_t URL_HTTPS_ONLY = 0x10;
constexpr int32_t ARRAY_CASE = 0x1;
constexpr int32_t KEYS_SKIP_FIRST = 0x2;
constexpr int32_t KEYS_SKIP_SECOND = 0x4;

// Fragment test result bits.
constexpr int64_t FRAG_BASE = 0x1;
// The bits add up in one result, so a text with both a closing "#" and a space beside it gives 2 +
// 4 = 6.
constexpr int64_t FRAG_ENDS_WITH_HASH = 0x2;
constexpr int64_t FRAG_SPACE_BY_HASH = 0x4;
constexpr int64_t FRAG_TEXT_DIRECTIVE = 0x8;

// checkArray 13: the caller's white-space flags, a sign and a point allowed.
constexpr flags_t NumberSpaceFlags = KyStuff::NUM_SKIP_LEADING_SPACE | KyStuff::NUM_SKIP_TRAILING_SPACE;
// These two are added whatever the caller passes, while the caller's own flags are masked down to
// the two white-space bits above.
constexpr flags_t NumberSignAndPoint = KyStuff::NUM_MINUS_ALLOWED | KyStuff::NUM_DOT_ALLOWED;

using WordList = std::initializer_list<const char16_t *>;
// An initializer_list does not own its words. Here the array behind it lives as long as the
// namespace-scope list does, which is why inList may hand out pointers into it.
const WordList kFileExtensions = {u"html", u"htm", u"jpg", u"gif", u"pl", u"zip", u"au"};
const WordList kTopLevelLabels = {u"com", u"org", u"net", u"edu"};
const WordList kIndexDocuments = {u"index.htm", u"index.html", u"index.asp",  u"index.php",
                                  u"index.jsp", u"index.wml",  u"default.htm"};
// checkLengthUnit compares exactly the first two characters after the number, so an entry of any
// other length could never match.
const WordList kLengthUnits = {u"in", u"cm", u"mm", u"pt", u"pc", u"em", u"ex", u"px"};
const WordList kLinkSchemes = {u"http:", u"https:", u"mailto:", u"ftp:", u"mms:", u"rtsp:", u"telnet:", u"gopher:"};
// "googlebot" and names that begin with "googlebot-" are handled in robotName itself, since a list
// entry matches whole words only.
const WordList kRobotsFirst = {u"mediapartners-google", u"adsbot-google", u"mediapartners"};
const WordList kRobotsSecond = {u"robots", u"slurp", u"msnbot", u"teoma"};
const WordList kCompatibilityModes = {u"IE=edge",        u"IE=11", u"IE=EmulateIE11", u"IE=10",
                                      u"IE=EmulateIE10", u"IE=9",  u"IE=EmulateIE9",  u"IE=8",
                                      u"IE=EmulateIE8",  u"IE=7",  u"IE=EmulateIE7",  u"IE=5"};
const WordList kAutofillFields = {u"name",
                                  u"honorific-prefix",
                                  u"given-name",
                                  u"additional-name",
                                  u"family-name",
                                  u"honorific-suffix",
                                  u"nickname",
                                  u"username",
                                  u"new-password",
                                  u"current-password",
                                  u"one-time-code",
                                  u"organization-title",
                                  u"organization",
                                  u"street-address",
                                  u"address-line1",
                                  u"address-line2",
                                  u"address-line3",
                                  u"address-level4",
                                  u"address-level3",
                                  u"address-level2",
                                  u"address-level1",
                                  u"country",
                                  u"country-name",
                                  u"postal-code",
                                  u"cc-name",
                                  u"cc-given-name",
                                  u"cc-additional-name",
                                  u"cc-family-name",
                                  u"cc-number",
                                  u"cc-exp",
                                  u"cc-exp-month",
                                  u"cc-exp-year",
                                  u"cc-csc",
                                  u"cc-type",
                                  u"transaction-currency",
                                  u"transaction-amount",
                                  u"language",
                                  u"bday",
                                  u"bday-day",
                                  u"bday-month",
                                  u"bday-year",
                                  u"sex",
                                  u"url",
                                  u"photo"};
const WordList kContactKinds = {u"home", u"work", u"mobile", u"fax", u"pager"};
const WordList kContactFields = {u"tel",
                                 u"tel-country-code",
                                 u"tel-national",
                                 u"tel-area-code",
                                 u"tel-local",
                                 u"tel-local-prefix",
                                 u"tel-local-suffix",
                                 u"tel-extension",
                                 u"email",
                                 u"impp"};
// Each of these words also stands in kAutofillFields. A word that was added only here would be
// refused as a bad token before this list is consulted.
const WordList kNarrowFields = {u"honorific-prefix", u"given-name",         u"additional-name", u"family-name",
                                u"honorific-suffix", u"address-line1",      u"address-line2",   u"address-line3",
                                u"cc-given-name",    u"cc-additional-name", u"cc-family-name"};

// The regular-expression test's meta-pattern: a text it matches is a pattern
// built from the common, portable constructs.
constexpr char16_t kMetaPattern[] =
    uR"(^((?:(?:[^?+*{}()[\]\\|]+|\\.|\[(?:\^?\\.|\^[^\\]|[^\\^])(?:[^\]\\]+|\\.)*\]|\((?:\?[:=!]|\?<[=!]|\?>)?(?1)??\)|\(\?(?:R|[+-]?\d+)\))(?:(?:[?+*]|\{\d+(?:,\d*)?\})[?+]?)?|\|)*)$)";

// The view points into the store and copies nothing, so it must not be used after the store
// changes or goes away. The length comes from the store, not from a search for a terminator.
Text view(const StrStore &s) { return Text(s.c_str(), s.length()); }

// The two white-space tests are not interchangeable: this one follows the runtime's character
// table, while isHtmlSpace accepts exactly five characters and, for example, no vertical tab. Each
// check uses the one its rule needs.
bool isSpace(char16_t c) { return kycrt::iswspace(c); }
bool isHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }
bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isLower(char16_t c) { return c >= u'a' && c <= u'z'; }

// Compares one UTF-16 unit with one other, so texts of different length are never equal and no
// folding that changes the length is attempted.
bool equalNoCase(Text a, Text b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (kycrt::CharLowerW(a[i]) != kycrt::CharLowerW(b[i])) return false;
    return true;
}
// The size test comes first, since substr would shorten silently and the comparison should run
// only on a full-length prefix.
bool beginsNoCase(Text t, Text prefix)
{
    return t.size() >= prefix.size() && equalNoCase(t.substr(0, prefix.size()), prefix);
}
// The size test also keeps the unsigned subtraction from wrapping when the suffix is longer than
// the text.
bool endsNoCase(Text t, Text suffix)
{
    return t.size() >= suffix.size() && equalNoCase(t.substr(t.size() - suffix.size()), suffix);
}
// The list's word that equals t ignoring case, or null.
const char16_t *inList(Text t, const WordList &list)
{
    for (const char16_t *w : list)
        if (equalNoCase(t, w)) return w;
    return nullptr;
}

// Gives a shorter view of the same characters without copying. When every character satisfies pred
// the result is empty, so callers test for that before they look at the first character.
template <class Pred>
Text trimStart(Text t, Pred pred)
{
    size_t i = 0;
    while (i < t.size() && pred(t[i]))
        ++i;
    return t.substr(i);
}
template <class Pred>
Text trimEnd(Text t, Pred pred)
{
    size_t n = t.size();
    while (n > 0 && pred(t[n - 1]))
        --n;
    return t.substr(0, n);
}
// An empty text passes, because no character fails. Checks that need at least one character, such
// as OnlySpaces and Digits, test for emptiness themselves, while EmptyOrSpaces relies on this
// result.
bool allOf(Text t, bool (*pred)(char16_t))
{
    for (char16_t c : t)
        if (!pred(c)) return false;
    return true;
}

// The one "#" of the text, or npos when there is none or more than one.
size_t onlyHash(Text t)
{
    // With "a#b" this gives 1; with "a#b#c" the second search succeeds and the result is npos, the
    // same as for a text without "#".
    const size_t at = t.find(u'#');
    return at != Text::npos && t.find(u'#', at + 1) == Text::npos ? at : Text::npos;
}
// The position must be that of a character in the text. The two bounds tests let the "#" stand
// first or last, where one neighbour is missing.
bool spaceBesideHash(Text t, size_t at)
{
    return (at > 0 && isSpace(t[at - 1])) || (at + 1 < t.size() && isSpace(t[at + 1]));
}

// 0x2000: a to z, 0 to 9, ".", ":", backslash and "_", at most one "." and
// one ":"; a drive letter "X:" may open the text.
bool isPathCharacters(Text t)
{
    // A text such as "c:\dir\a.txt" passes with one point and one colon, while "a.b.c" fails on
    // its second point. Both counts are judged after the loop, and an empty text passes.
    int dots = 0, colons = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        // A capital letter is accepted only here, as the first character with a colon behind it.
        // The colon is counted and stepped over at once, so "C:\a:b" still has two colons and
        // fails.
        if (i == 0 && c >= u'A' && c <= u'Z' && t.size() > 1 && t[1] == u':') {
            ++colons;
            ++i;
            continue;
        }
        if (c == u'.') {
            ++dots;
        } else if (c == u':') {
            ++colons;
        } else if (!isLower(c) && !isDigit(c) && c != u'\\' && c != u'_') {
            return false;
        }
    }
    return dots <= 1 && colons <= 1;
}

// The same idea as the path test without colon, backslash and drive letter: "my_file.txt" passes,
// "My" fails on its capital and "a.b.c" on its second point. An empty text passes.
bool isNameCharacters(Text t)
{
    int dots = 0;
    for (char16_t c : t) {
        if (c == u'.')
            ++dots;
        else if (!isLower(c) && !isDigit(c) && c != u'_')
            return false;
    }
    return dots <= 1;
}

// White space is allowed before and after the zeros, and the zeros themselves are optional: " 00
// ;url" and ";" both pass, while "05;" stops at the 5 and fails.
bool zerosThenSemicolon(Text t)
{
    t = trimStart(t, isHtmlSpace);
    t = trimStart(t, [](char16_t c) { return c == u'0'; });
    t = trimStart(t, isHtmlSpace);
    return !t.empty() && t[0] == u';';
}

// The domain test: 1 or 0 ends the call, -1 leaves the decision to the
// following bits.  label receives a common top-level label.
int domainTest(const StrStore &text, StrStore &label)
{
    // Decoding works on a copy, because the caller goes on testing the undecoded text when the
    // answer is -1. Character references are resolved before the percent sequences, so an escape
    // written with a reference is decoded too.
    StrStore copy(text);
    copy.replaceCharacterReferences(0);
    copy.percentDecode_utf8(StrStore::PERCENT_PLUS_STAYS);
    const Text t = view(copy);
    if (!t.empty() && t[0] > 0xFF) return 0;
    size_t i = 0, lastDot = Text::npos;
    while (i < t.size()) {
        const char16_t c = t[i];
        if (c == u'.') {
            lastDot = i;
        } else if (!(c < 0x80 && (isAsciiLetter(c) || isDigit(c) || c == u'-'))) {
            break;
        }
        ++i;
    }
    // Without a point, or with nothing between the last point and the end of the scan as in
    // "example.", there is no top-level label and the answer is a definite 0.
    if (lastDot == Text::npos || lastDot + 1 == i) return 0;
    const Text last = t.substr(lastDot + 1, i - lastDot - 1);
    // The file extensions are looked up before the top-level labels, so "page.html" ends the call
    // with 0. A label in neither list, as in "example.de", gives -1.
    if (inList(last, kFileExtensions)) return 0;
    if (inList(last, kTopLevelLabels)) {
        label.setStringAndStringLength(last.data(), int64_t(last.size()));
        return 1;
    }
    return -1;
}

// Answers at two levels. Without FRAGMENT_DETAILS, or when the text has more than one "#", the
// result is just 0 or 1 for a text that opens with "#". Otherwise it is a sum of the FRAG_ bits.
// With flags 3 the text "# " gives 1 + 2 + 4 = 7.
int64_t fragmentTest(Text t, int32_t flags)
{
    if (t.find(u'#') == Text::npos) return 0;
    int64_t base = 0;
    // No flags at all also asks for the base test, but FRAGMENT_DETAILS alone does not: with flags
    // 1 the text "#top" gives 0, with flags 3 it gives 1.
    if (flags == 0 || (flags & FRAGMENT_BASE)) {
        const Text rest = trimStart(t, isHtmlSpace);
        base = !rest.empty() && rest[0] == u'#';
    }
    const size_t at = onlyHash(t);
    if (!(flags & FRAGMENT_DETAILS) || at == Text::npos) return base;
    int64_t bits = base ? FRAG_BASE : 0;
    const Text trimmed = trimEnd(t, isSpace);
    if (!trimmed.empty() && trimmed.back() == u'#') bits |= FRAG_ENDS_WITH_HASH;
    if (spaceBesideHash(t, at)) bits |= FRAG_SPACE_BY_HASH;
    // Taking the rest and then at most eight characters keeps the comparison in range for short
    // fragments. The position is valid even when "#" is the last character, where the rest is
    // empty.
    if (t.substr(at + 1).substr(0, 8) == u":~:text=") bits |= FRAG_TEXT_DIRECTIVE;
    return bits;
}

// Collapses white-space runs to one space and trims.
std::u16string collapsed(Text t)
{
    std::u16string out;
    bool space = false;
    // Trimming first means that a pending space is always followed by another character, so no
    // space is left at either end: "  red   wine " becomes "red wine".
    for (char16_t c : trimEnd(trimStart(t, isSpace), isSpace)) {
        if (isSpace(c)) {
            space = true;
            continue;
        }
        if (space) out += u' ';
        space = false;
        out += c;
    }
    return out;
}

bool semicolonBetweenMails(Text t)
{
    if (t.find(u';') == Text::npos || (!t.empty() && t[0] == u'?')) return false;
    const size_t question = t.find(u'?');
    size_t first = t.find(u'@');
    while (first != Text::npos) {
        const size_t second = t.find(u'@', first + 1);
        if (second == Text::npos) return false;
        const Text between = t.substr(first + 1, second - first - 1);
        const bool beforeQuestion = question == Text::npos || second < question;
        if (between.find(u';') != Text::npos && between.find(u'.') != Text::npos && between.find(u',') == Text::npos &&
            beforeQuestion)
            return true;
        if (!beforeQuestion) return false;
        first = second;
    }
    return false;
}

// Tracks one open quotation mark through the text. Only the same mark closes it, so the other kind
// inside is plain text, and "\"it's\"" in double marks ends closed.
bool openQuotation(Text t, int32_t flags)
{
    if ((flags & QUOTE_SHORT_ONLY) && t.size() > QuoteLengthLimit) return false;
    char16_t open = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char16_t c = t[i];
        if (!open) {
            if (c == u'"' || c == u'\'') open = c;
        } else if (c == u'\\') {
            // Inside a quotation the backslash hides the next character, so an escaped mark does
            // not close it. Outside one a backslash has no effect. At the end of the text the
            // extra step merely ends the loop.
            ++i;
        } else if (c == open) {
            open = 0;
        }
    }
    return open != 0;
}

// A backslash counts except in a "javascript:" text or one that opens with a drive path: "C:\a"
// gives false, while "a\b" and "\\server\a" give true.
bool backslashTest(Text t)
{
    if (beginsNoCase(t, u"javascript:") || t.find(u'\\') == Text::npos) return false;
    const bool drivePath = t.size() >= 3 && kycrt::IsCharAlphaW(t[0]) && t[1] == u':' && t[2] == u'\\';
    return !drivePath;
}

bool doubledSlash(Text t)
{
    if (t.substr(0, 11) == u"javascript:") return false;
    // Starting at 1 lets a text open with "//host" without being reported; a third slash, as in
    // "///a", is found at 1.
    size_t from = 1;
    const size_t scheme = t.find(u"://");
    if (beginsNoCase(t, u"file:")) {
        from = 5;
        while (from < t.size() && t[from] == u'/')
            ++from;
    } else if (scheme != Text::npos && scheme < 21) {
        from = scheme + 3;
    }
    // A missing "?" or "#" gives npos, the largest size_t, so the minimum is the nearer of the
    // two, or no limit at all when both are missing.
    const size_t end = std::min(t.find(u'?'), t.find(u'#'));
    for (size_t at = t.find(u"//", from); at != Text::npos; at = t.find(u"//", at + 2)) {
        if (at >= end) return false;
        if (at == 0 || t[at - 1] != u':') return true;
    }
    return false;
}

// Expects two numbers joined by "x" or "X" and nothing else. A number must begin with 1 to 9, so
// "16x16" and "16X32" pass while "0x16", "016x16" and "16x16x" fail.
bool isSizeItem(Text t)
{
    // The lambda moves the caller's index past the digits it accepts. The final comparison with
    // the size therefore shows whether anything is left over.
    auto number = [&](size_t &i) {
        if (i >= t.size() || t[i] < u'1' || t[i] > u'9') return false;
        while (i < t.size() && isDigit(t[i]))
            ++i;
        return true;
    };
    size_t i = 0;
    if (!number(i) || i >= t.size() || (t[i] != u'x' && t[i] != u'X')) return false;
    ++i;
    return number(i) && i == t.size();
}

bool isHandle(Text t)
{
    // The size counts the "@", so 1 to 15 characters may follow it, each an ASCII letter, a digit
    // or "_".
    if (t.size() < 2 || t.size() > 16 || t[0] != u'@') return false;
    for (char16_t c : t.substr(1))
        if (!(c < 0x80 && (isAsciiLetter(c) || isDigit(c) || c == u'_'))) return false;
    return true;
}

bool isHtmlCharset(Text t)
{
    if (!beginsNoCase(t, u"text/html;")) return false;
    // "text/html;" has ten characters and "charset=" eight. The size test below asks for at least
    // one character of a name, so "text/html; charset=" fails; the name itself is not examined.
    t = trimStart(t.substr(10), isHtmlSpace);
    return beginsNoCase(t, u"charset=") && t.size() > 8;
}

// The letter test is the platform's and is not limited to ASCII, whereas digits are only 0 to 9. A
// digit, "-" or "_" may follow but not open the text, so "a-1" passes and "1a" fails.
bool isIdentifier(Text t)
{
    if (t.empty() || !kycrt::IsCharAlphaW(t[0])) return false;
    for (char16_t c : t.substr(1))
        if (!kycrt::IsCharAlphaW(c) && !isDigit(c) && c != u'-' && c != u'_') return false;
    return true;
}

// The names in the first group count whatever the flags are; ROBOT_FIRST_GROUP_ONLY switches off
// just the second list, so "slurp" gives true with flags 0 and false with flags 1.
bool robotName(Text t, int32_t flags)
{
    if (equalNoCase(t, u"googlebot") || beginsNoCase(t, u"googlebot-") || inList(t, kRobotsFirst)) return true;
    return !(flags & ROBOT_FIRST_GROUP_ONLY) && inList(t, kRobotsSecond);
}

bool compatibilityMode(Text t)
{
    // The modes are compared ignoring case, as every word list is.
    return inList(t, kCompatibilityModes) != nullptr;
}

// Splits at HTML white space.
std::vector<Text> htmlWords(Text t)
{
    // The words are views into t and share its lifetime. Runs of white space yield no empty words,
    // and a blank text yields an empty vector.
    std::vector<Text> words;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && isHtmlSpace(t[i]))
            ++i;
        const size_t start = i;
        while (i < t.size() && !isHtmlSpace(t[i]))
            ++i;
        if (i > start) words.push_back(t.substr(start, i - start));
    }
    return words;
}

} // namespace

// ---- detail variables -------------------------------------------------------------------------

void InterpreterW::setCheckDetail(const char16_t *name, const KyStuff::StringBase &text)
{
    // The variable is created when a script has not used it yet. If none can be had the detail is
    // dropped silently and the check's own result is unaffected.
    if (VariableStore *v = variables.getVar_WithCreate(name)) v->setValue(&text);
}

void InterpreterW::setCheckDetail(const char16_t *name, int64_t number)
{
    if (VariableStore *v = variables.getVar_WithCreate(name)) *v = int(number);
}

// ---- checkString -------------------------------------------------------------------------------

int64_t InterpreterW::checkStringRP(int32_t flags, const StrStore &text)
{
    // The tests run in a fixed order on one result. The early ones can only raise it to 1, but the
    // path, name, engine and zeros tests assign it and so discard what came before. The domain
    // test and the not-blank test can end the call early. Moving a block can therefore change the
    // answer for combined flags.
    const Text t = view(text);
    int64_t result = 0;
    if ((flags & CS_LEADING_SPACE) && !t.empty() && isSpace(t.front())) result = 1;
    if ((flags & CS_TRAILING_SPACE) && !t.empty() && isSpace(t.back())) result = 1;
    if (flags & CS_DOMAIN) {
        Lease label(stringPool);
        label->reset();
        const int decided = domainTest(text, *label);
        if (decided == 1) setCheckDetail(u"checkstring4domain", *label);
        // Both 0 and 1 end the call, and a 1 set by the space tests above is then lost. Only -1
        // goes on with the remaining bits and keeps that result.
        if (decided >= 0) return decided;
    }
    if ((flags & CS_STARTS_WITH_LETTER) && !t.empty() && kycrt::IsCharAlphaW(t.front())) result = 1;
    // Computed once for the three "#" tests below, which all fail when the text holds none or
    // several.
    const size_t hash = onlyHash(t);
    if ((flags & CS_ENDS_WITH_HASH) && hash != Text::npos) {
        const Text trimmed = trimEnd(t, isSpace);
        if (!trimmed.empty() && trimmed.back() == u'#') result = 1;
    }
    if ((flags & CS_SPACE_BY_HASH) && hash != Text::npos && spaceBesideHash(t, hash)) result = 1;
    if ((flags & CS_BEGINS_WITH_HASH) && hash != Text::npos) {
        const Text trimmed = trimStart(t, isSpace);
        // front() needs no test for an empty view, because hash is known to exist and "#" survives
        // the trimming. The size test makes a lone "#" fail while "#a" passes.
        if (trimmed.front() == u'#' && trimmed.size() > 1) result = 1;
    }
    if ((flags & CS_HAS_SPACE) && t.find(u' ') != Text::npos) result = 1;
    if ((flags & CS_BAD_PERCENT) && text.percentDecodeCheck() > 0) result = 1;
    // Assigned and not merely raised, so an earlier 1 becomes 0 when a character does not fit. If
    // the name bit is set as well, its answer replaces this one.
    if (flags & CS_PATH_CHARACTERS) result = isPathCharacters(t);
    if (flags & CS_NAME_CHARACTERS) result = isNameCharacters(t);
    if (flags & CS_NOT_UNDERSCORE) {
        // A blank text leaves the result as it was; otherwise the first character behind the white
        // space must not be "_".
        const Text rest = trimStart(t, isHtmlSpace);
        if (!rest.empty() && rest.front() != u'_') result = 1;
    }
    if (flags & CS_ENGINE_LOOKUP) {
        // Without an engine the value stays 0, and that 0 still replaces the result of the earlier
        // tests.
        int64_t out = 0;
        if (engine) engine->getInteger5W(EngineCheckStringLookup, text.c_str(), out);
        // Keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF becomes -1 and 0x100000002
        // becomes 2.
        result = int32_t(uint32_t(uint64_t(out)));
    }
    if ((flags & CS_NOT_BLANK) && !allOf(t, isSpace)) {
        result = 1;
        // When the zeros bit is set too, the call must go on, and the zeros test below then gives
        // the final answer alone.
        if (!(flags & CS_ZEROS_SEMICOLON)) return 1;
    }
    if (flags & CS_ZEROS_SEMICOLON) result = zerosThenSemicolon(t);
    return result;
}

int64_t InterpreterW::builtIn_checkString(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    // The arguments are read in source order, each moving the program position on, so a reading
    // step cannot be moved or left out without misreading those after it.
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    if (p.isError()) return 0;
    expectRightPar(p, t);
    return ScriptError::rethrowNumbered(ScriptError::CheckStringRethrow, [&] { return checkStringRP(flags, *text); });
}

// ---- checkStringEx -----------------------------------------------------------------------------

int64_t InterpreterW::checkRepeatedItems(const StrStore &text)
{
    // Splits at commas and compares the items ignoring case, after collapsing white space in them.
    // For "a, b, A," the pieces are "a", "b", "A" and an empty one: numemptywords becomes 1,
    // repeatedlist becomes "A" (2x), and the result is 1, the number of different repeated items
    // and not of the repetitions.
    const Text t = trimStart(view(text), isHtmlSpace);
    // A blank text would otherwise count as one empty word, so it is answered here with 0 empty
    // words.
    if (allOf(t, isSpace)) {
        setCheckDetail(u"numemptywords", int64_t(0));
        return 0;
    }
    std::vector<std::u16string> seen;
    std::vector<std::pair<std::u16string, int>> repeated;
    int64_t empty = 0;
    size_t start = 0;
    for (;;) {
        const size_t comma = t.find(u',', start);
        const std::u16string piece = collapsed(t.substr(start, comma == Text::npos ? Text::npos : comma - start));
        if (piece.empty()) {
            // The piece after a final "," counts as one more empty word.
            ++empty;
        } else {
            bool before = false;
            for (const std::u16string &s : seen)
                before = before || equalNoCase(s, piece);
            if (before) {
                auto it = std::find_if(repeated.begin(), repeated.end(),
                                       [&](const auto &r) { return equalNoCase(r.first, piece); });
                // An item enters the list once, at its second occurrence and in the spelling used
                // there. Further occurrences only show in the count taken below.
                if (it == repeated.end()) repeated.emplace_back(piece, 0);
            }
            seen.push_back(piece);
        }
        // The test comes after the piece has been handled, since the last piece has no comma
        // behind it.
        if (comma == Text::npos) break;
        start = comma + 1;
    }
    setCheckDetail(u"numemptywords", empty);
    if (repeated.empty()) return 0;
    Lease list(stringPool);
    list->reset();
    for (size_t i = 0; i < repeated.size(); ++i) {
        // Counts over all items seen, the first occurrence included, so the number shown is at
        // least 2.
        int count = 0;
        for (const std::u16string &s : seen)
            count += equalNoCase(s, repeated[i].first);
        if (i) *list << u", ";
        *list << u'"' << repeated[i].first.c_str() << u"\" (" << kycrt::formatInt32(count).c_str() << u"x)";
    }
    setCheckDetail(u"repeatedlist", *list);
    return int64_t(repeated.size());
}

// Accepts a document name only at the very end of the text, so "a/index.html?x" gives 0. The
// details name the document as spelled in the list and recommend the URL without it:
// "a/index.html" gives "a/".
int64_t InterpreterW::checkIndexDocument(int32_t flags, const StrStore &text)
{
    const Text t = view(text);
    const char16_t *document = nullptr;
    for (const char16_t *d : kIndexDocuments) {
        if (endsNoCase(t, d)) {
            document = d;
            break;
        }
    }
    if (!document) return 0;
    const Text rest = t.substr(0, t.size() - std::char_traits<char16_t>::length(document));
    // What precedes the name must be nothing or end in a slash, which keeps "myindex.html" from
    // matching.
    if (!rest.empty() && rest.back() != u'/') return 0;
    if (flags & INDEX_DETAILS) {
        setCheckDetail(u"checkstringex12docname", StrStore(document));
        Lease recommended(stringPool);
        // Taking the name off "index.html" leaves nothing, and an empty URL would not name the
        // folder, so "./" is recommended.
        if (rest.empty())
            *recommended = u"./";
        else
            recommended->setStringAndStringLength(rest.data(), int64_t(rest.size()));
        setCheckDetail(u"checkstringex12recommendedurl", *recommended);
    }
    return 1;
}

// Skips white space, digits and white space again, then looks at two characters. " 12 px" gives
// the unit "px", whereas "12%" stops at a character that is no letter and "12p" finds no entry.
// The digits are optional, and text behind the two characters is not examined.
int64_t InterpreterW::checkLengthUnit(const StrStore &text)
{
    Text t = trimStart(view(text), isSpace);
    t = trimStart(t, isDigit);
    t = trimStart(t, isSpace);
    if (t.empty() || !kycrt::IsCharAlphaW(t[0])) return 0;
    const char16_t *unit = inList(t.substr(0, 2), kLengthUnits);
    if (!unit) return 0;
    setCheckDetail(u"checkstringex14unit", StrStore(unit));
    return 1;
}

int64_t InterpreterW::checkSizeList(const StrStore &text)
{
    // The items are views into text, which must stay unchanged until the end of this method.
    const std::vector<Text> items = htmlWords(view(text));
    // A blank list counts as valid, and so does "any" when it stands alone in lower case. Beside
    // other sizes "any" is an ordinary item, fails isSizeItem and is reported as bad.
    if (items.empty() || (items.size() == 1 && items[0] == u"any")) return 1;
    StringArrayStore bad;
    for (Text item : items)
        if (!isSizeItem(item)) bad.addStringToEnd(StrStore(std::u16string(item).c_str()));
    Lease details(stringPool);
    // Bad items end the check before repeats are looked for, so the one detail variable holds
    // either the bad items or the message about duplicates, never a mix.
    if (bad.size() > 0) {
        bad.getArrayAsList(*details, StringArrayStore::LIST_AND);
        setCheckDetail(u"checkstringex37badlist", *details);
        return 0;
    }
    int64_t repeats = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (equalNoCase(items[i], items[j])) {
                ++repeats;
                // Stopping at the first equal item counts each later item once: "16x16 16X16
                // 16x16" gives 2 duplicates, not 3.
                break;
            }
        }
    }
    if (!repeats) return 1;
    details->reset();
    *details << kycrt::formatInt64(repeats).c_str() << (repeats == 1 ? u" duplicate size" : u" duplicate sizes")
             << u"; each size should be unique";
    setCheckDetail(u"checkstringex37badlist", *details);
    return 0;
}

// Reads a number, a semicolon, white space, "URL=" and an unquoted URL in turn. "5" and "5;
// URL=a.html" give 1. Some failures let the parsing go on, so "5;URL=" collects two messages, for
// the missing space and the missing URL, joined by "; ".
int64_t InterpreterW::checkRefresh(const StrStore &text)
{
    Lease details(stringPool);
    details->reset();
    // The lambda only collects the message; each place that calls it must also set result to 0.
    auto fail = [&](const char16_t *message) {
        if (message) {
            if (details->isNotEmpty()) *details << u"; ";
            *details << message;
        }
    };
    int64_t result = 1;
    int64_t seconds = 0;
    const char16_t *end = nullptr;
    unsigned detail = 0;
    if (!KyStuff::getInt_NonNegative_HTML5(&seconds, text.c_str(), &detail, &end) || !end) {
        fail(u"missing or invalid time interval");
        result = 0;
    } else {
        // Stored as soon as the number is read, so the time is available even when a later part of
        // the text fails.
        setCheckDetail(u"checkstringex44time", seconds);
        const char16_t *const last = text.c_str() + text.length();
        Text rest(end, size_t(last - end));
        // A number with nothing behind it is complete. The method leaves here without touching the
        // details variable.
        if (rest.empty()) return 1;
        if (rest[0] != u';') {
            fail(u"missing semicolon");
            result = 0;
        } else {
            rest = rest.substr(1);
            // A missing space is noted without stopping; the trimming below does nothing in that
            // case and the "URL=" test still runs.
            if (rest.empty() || !isHtmlSpace(rest[0])) {
                fail(u"missing one or more space characters after the semicolon");
                result = 0;
            }
            rest = trimStart(rest, isHtmlSpace);
            if (!beginsNoCase(rest, u"URL=")) {
                fail(u"missing \"URL=\" string");
                result = 0;
            } else {
                rest = trimStart(rest.substr(4), isHtmlSpace);
                if (!rest.empty() && (rest[0] == u'"' || rest[0] == u'\'')) {
                    fail(u"URL appears to be in quotes when it must not be");
                    result = 0;
                } else if (rest.empty()) {
                    fail(u"missing URL after \"URL=\" string");
                    result = 0;
                }
            }
        }
    }
    if (!result) setCheckDetail(u"checkstringex44details", *details);
    return result;
}

// Asks two questions in turn: whether the engine can compile the text, and whether the
// meta-pattern recognises its constructs. The first failure leaves the engine's message in the
// details, the second an empty text, so a caller can tell them apart. A pattern such as "a(b|c)+"
// passes both, while "(?i)a" compiles but is not covered by the meta-pattern.
int64_t InterpreterW::checkRegularExpression(const StrStore &text)
{
    const QRegularExpression pattern(toQString(view(text)));
    if (!pattern.isValid()) {
        setCheckDetail(u"checkstringex74details", StrStore(pattern.errorString().toStdU16String().c_str()));
        return 0;
    }
    // Built at the first text that compiles and kept in the interpreter, so later calls skip both
    // the construction and the optimising.
    if (!m_regexMetaPattern) {
        auto meta = std::make_shared<QRegularExpression>(QString::fromUtf16(kMetaPattern));
        meta->optimize();
        m_regexMetaPattern = std::move(meta);
    }
    // A match stopped by the engine's limits is no match.
    if (m_regexMetaPattern->match(toQString(view(text))).hasMatch()) return 1;
    setCheckDetail(u"checkstringex74details", StrStore(u""));
    return 0;
}

int64_t InterpreterW::checkUrl(int32_t flags, const StrStore &text)
{
    Text t = view(text);
    if (flags & URL_TRIM) t = trimEnd(trimStart(t, isHtmlSpace), isHtmlSpace);
    // The trimmed view has no terminator of its own inside the longer text, so a copy is made
    // before a c_str() can be passed to the parser.
    const StrStore input(std::u16string(t).c_str());
    KyURL url;
    const bool parsed = url.parse(input.c_str());
    // Stores the reason and yields the 0 that the caller returns, so only the first failed
    // condition is reported.
    auto fail = [&](const KyStuff::StringBase &details) {
        setCheckDetail(u"checkstringex78details", details);
        return 0;
    };
    // A parse may return true and still leave an error recorded, so both are looked at. If neither
    // gives a message, a general one is used.
    if (!parsed || (url.errors && url.errors->isError())) {
        StrStore message;
        if (url.errors) url.errors->getError(message);
        if (message.isEmpty()) message = u"invalid URL";
        return fail(message);
    }
    // A URL without a scheme gives an empty view, which then fails the web-only and https-only
    // conditions without a test for null.
    const Text scheme = url.scheme ? view(*url.scheme) : Text();
    if ((flags & URL_WEB_ONLY) && scheme != u"http" && scheme != u"https") return fail(StrStore(u"not http or https"));
    // A query counts only when it has text, whereas the fragment condition below fails as soon as
    // the URL has a fragment object, empty or not.
    if ((flags & URL_NO_QUERY) && url.query && url.query->isNotEmpty())
        return fail(StrStore(u"contains a query string"));
    if ((flags & URL_NO_FRAGMENT) && url.fragment) return fail(StrStore(u"contains a fragment identifier"));
    if ((flags & URL_HTTPS_ONLY) && scheme != u"https") return fail(StrStore(u"not https"));
    return 1;
}

// Sends the text to the test its check number names. What flags means depends on that test, and
// many ignore it. Yes-or-no tests come back as 1 or 0, while others return counts or bits, so a
// caller cannot treat each non-zero result alike.
int64_t InterpreterW::checkStringExRP(int32_t flags, int32_t check, const StrStore &text)
{
    const Text t = view(text);
    switch (check) {
    case EndsWithComma: {
        const Text trimmed = trimEnd(t, isHtmlSpace);
        return !trimmed.empty() && trimmed.back() == u',';
    }
    case Fragment: return fragmentTest(t, flags);
    case EndsWithDashes: {
        const Text trimmed = trimEnd(t, isSpace);
        // The dashes must be followed by white space: "a -- " gives 1, but "a --" gives 0 because
        // trimming removed nothing.
        return trimmed.size() < t.size() && trimmed.size() >= 2 && trimmed.substr(trimmed.size() - 2) == u"--";
    }
    case WordCount: return StrStore::getNumWords(text.c_str());
    case RepeatedItems: return checkRepeatedItems(text);
    case Percent: {
        const Text trimmed = trimEnd(trimStart(t, isSpace), isSpace);
        return StrStore::isPercent(std::u16string(trimmed).c_str());
    }
    case Number: return KyStuff::isNumberEx(text.c_str(), flags_t(flags));
    // An empty text gives 0 here and 1 in EmptyOrSpaces; that is the only difference between the
    // two.
    case OnlySpaces: return !t.empty() && allOf(t, isSpace);
    case IndexDocument: return checkIndexDocument(flags, text);
    case SemicolonBetweenMails: return semicolonBetweenMails(t);
    case LengthUnit: return checkLengthUnit(text);
    case OpenQuotation: return openQuotation(t, flags);
    case Backslash: return backslashTest(t);
    case DoubledSlash: return doubledSlash(t);
    case CommaCount: return int64_t(std::count(t.begin(), t.end(), u','));
    case LinkScheme: {
        const Text rest = trimStart(t, isHtmlSpace);
        for (const char16_t *scheme : kLinkSchemes)
            if (beginsNoCase(rest, scheme)) return 1;
        return 0;
    }
    case LineBreak: return t.find_first_of(u"\r\n") != Text::npos;
    case SeveralWords: return text.containsSpaces_HTML5(5);
    case EmptyOrSpaces: return allOf(t, isSpace);
    // An empty text gives 0, although it holds no space either, because none_of alone would accept
    // it.
    case NoSpaces: return !t.empty() && std::none_of(t.begin(), t.end(), isHtmlSpace);
    case Identifier: return isIdentifier(t);
    case SizeList: return checkSizeList(text);
    case DocumentWrite:
        return t.find(u"document.") != Text::npos &&
               (t.find(u"document.write(") != Text::npos || t.find(u"document.writeln(") != Text::npos);
    case EmptyOrSpacesOrNbsp: return allOf(t, [](char16_t c) { return isSpace(c) || c == 0xA0; });
    case HtmlCharset: return isHtmlCharset(t);
    case Refresh: return checkRefresh(text);
    case RobotName: return robotName(t, flags);
    case AlwaysOne:
    case AlwaysOneToo: return 1;
    case CompatibilityMode: return compatibilityMode(t);
    case RegularExpression: return checkRegularExpression(text);
    case Url: return checkUrl(flags, text);
    case Handle: return isHandle(t);
    case Digits: return !t.empty() && allOf(t, isDigit);
    default: return 0;
    }
}

int64_t InterpreterW::builtIn_checkStringEx(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    const int32_t check = getInteger(p);
    if (!expectComma(p, t)) return 0;
    Lease text(stringPool);
    getString(*text, p);
    // One test after the last argument is enough to keep a failed read from reaching the check,
    // whose detail variables then stay untouched.
    if (p.isError()) return 0;
    expectRightPar(p, t);
    return ScriptError::rethrowNumbered(ScriptError::CheckStringExRethrow,
                                        [&] { return checkStringExRP(flags, check, *text); });
}

// ---- checkArray ----------------------------------------------------------------------------------

namespace {

bool memberIsString(const VariableStore *m) { return m && m->isString(); }
// A missing member or one without text gives an empty view. Where that must not pass for an empty
// string, memberIsString is asked first. The view lives only as long as the member's text stays
// unchanged.
Text memberText(const VariableStore *m) { return m && m->text ? view(*m->text) : Text(); }

// Adds t to the list unless an equal text (by the case rule) is there.
void listOnce(VariableStore &list, Text t, bool withCase)
{
    // The case rule must be the same one the caller used to find the text, or spellings the caller
    // regards as equal would be listed twice. The first spelling added is the one kept.
    for (uint64_t i = 0; i < list.arrayLength(); ++i) {
        const Text have = memberText(list.getVarAtIndex(i));
        if (withCase ? have == t : equalNoCase(have, t)) return;
    }
    list.appendValueToArray(StrStore(std::u16string(t).c_str()));
}

// Autofill tokens; messages go into details.
bool autofillTokens(const VariableStore &a, StrStore &details, bool &narrow)
{
    // Walks through the tokens in their fixed order: an optional "section-" name, an optional
    // "shipping" or "billing", then either a plain field or a contact field that may have a kind
    // before it. "section-a shipping work tel" passes. Each false result ends the walk, and narrow
    // is set only on success.
    const uint64_t n = a.arrayLength();
    auto message = [&](const char16_t *lead, Text token) {
        details << lead << u'"' << std::u16string(token).c_str() << u'"';
        return false;
    };
    if (n == 0) {
        details << u"no autofill detail tokens";
        return false;
    }
    if (!memberIsString(a.getVarAtIndex(0))) return false;
    uint64_t at = 0;
    Text token = memberText(a.getVarAtIndex(0));
    // Moves on by one token, or writes a message naming the token that lacks a successor. The
    // argument is a copy of the view, so replacing token inside does not disturb it.
    auto next = [&](Text after) {
        const VariableStore *m = at + 1 < n ? a.getVarAtIndex(at + 1) : nullptr;
        if (!memberIsString(m)) return message(u"missing or bad token after ", after);
        ++at;
        token = memberText(m);
        return true;
    };
    if (beginsNoCase(token, u"section-")) {
        // "section-" itself has eight characters, so this size means that no name follows.
        if (token.size() == 8) return message(u"missing section name in token ", token);
        if (!next(token)) return false;
    }
    if (equalNoCase(token, u"shipping") || equalNoCase(token, u"billing")) {
        if (!next(token)) return false;
    }
    if (!inList(token, kAutofillFields)) {
        // After a kind such as "home" only the contact fields are accepted, so "home name" is a
        // bad token although "name" alone is valid. A contact field without a kind passes as well.
        if (inList(token, kContactKinds) && !next(token)) return false;
        if (!inList(token, kContactFields)) return message(u"bad token ", token);
    }
    // A complete field must be the last token: "name email" is reported as too many tokens,
    // starting with "email".
    if (at + 1 < n) {
        StrStore following;
        if (const VariableStore *m = a.getVarAtIndex(at + 1)) following << *m;
        return message(u"too many autofill tokens starting with token ", view(following));
    }
    narrow = false;
    for (uint64_t i = 0; i < n; ++i)
        narrow = narrow ||
                 (memberIsString(a.getVarAtIndex(i)) && inList(memberText(a.getVarAtIndex(i)), kNarrowFields));
    return true;
}

// Accepts up to two members in either order, at most one being "reversed" and at most one a number
// of 1 or more. "3" with "reversed" passes, while "3" with "4" fails because the number has been
// used. An empty array passes.
bool reversedOrCount(const VariableStore &a)
{
    const uint64_t n = a.arrayLength();
    if (n == 0) return true;
    if (n > 2) return false;
    bool reversed = false, count = false;
    for (uint64_t i = 0; i < n; ++i) {
        StrStore text;
        // Members are turned into text first, so a number stored as an integer is accepted like
        // one stored as a string.
        if (const VariableStore *m = a.getVarAtIndex(i)) text << *m;
        int64_t value = 0;
        unsigned detail = 0;
        if (!reversed && equalNoCase(view(text), u"reversed")) {
            reversed = true;
        } else if (!count && KyStuff::getInt_NonNegative_HTML5(&value, text.c_str(), &detail) && value >= 1) {
            count = true;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int64_t InterpreterW::checkArrayRP(KyProgramStore &p, int32_t flags, int32_t check, const VariableStore &a,
                                   const StringArrayStore &allowed)
{
    if (!a.isArray()) {
        p.setErrorWithSource(ScriptError::CheckArrayNotArray, StrStore(u"checkArrayRP(): variable is not an array"));
        return 0;
    }
    const uint64_t n = a.arrayLength();
    ValueLease listed(valuePool);
    listed->reset();
    // An empty value is made an array before the checks run, so the length is 0 when nothing gets
    // listed and report can rely on it.
    listed->setDataTypeAux(VariableStore::DATATYPE_ARRAY);
    // Turns the list into the result: nothing listed gives 1 and leaves the variables alone,
    // anything listed stores the count and the text and gives 0.
    auto report = [&](const char16_t *listName, const char16_t *countName) {
        if (listed->arrayLength() == 0) return int64_t(1);
        setCheckDetail(countName, int64_t(listed->arrayLength()));
        Lease text(stringPool);
        listed->getAsList(*text, VariableStore::LIST_AND);
        setCheckDetail(listName, *text);
        return int64_t(0);
    };
    switch (check) {
    case 1: {
        const bool withCase = flags & ARRAY_CASE;
        // Writing i + 1 < n and not i < n - 1 matters for an empty array, where the unsigned
        // subtraction would wrap.
        for (uint64_t i = 0; i + 1 < n; ++i) {
            const VariableStore *m = a.getVarAtIndex(i);
            if (!memberIsString(m)) continue;
            for (uint64_t j = i + 1; j < n; ++j) {
                const VariableStore *later = a.getVarAtIndex(j);
                if (!memberIsString(later)) continue;
                // For "a", "b", "A" with flags 0 the first and third members match and "a" is
                // listed. With ARRAY_CASE they differ, nothing is listed and the result is 1.
                if (withCase ? memberText(m) == memberText(later) : equalNoCase(memberText(m), memberText(later))) {
                    listOnce(*listed, memberText(m), withCase);
                    break;
                }
            }
        }
        return report(u"checkarray1duplist", u"checkarray1duplistnum");
    }
    case 9:
        // Any string member is listed, so the result is 1 only for an array without strings.
        // Repeated strings are listed and counted once, ignoring case.
        for (uint64_t i = 0; i < n; ++i)
            if (memberIsString(a.getVarAtIndex(i))) listOnce(*listed, memberText(a.getVarAtIndex(i)), false);
        return report(u"checkarray9badlist", u"checkarray9badlistnum");
    case 11: {
        Lease details(stringPool);
        details->reset();
        bool narrow = false;
        if (autofillTokens(a, *details, narrow)) {
            setCheckDetail(u"checkarray11narrowfield", int64_t(narrow ? 1 : 0));
            return 1;
        }
        setCheckDetail(u"checkarray11details", *details);
        return 0;
    }
    case 12: return reversedOrCount(a);
    case 13:
        for (uint64_t i = 0; i < n; ++i) {
            const VariableStore *m = a.getVarAtIndex(i);
            // Unlike checks 1 and 14, which pass over members that are not strings, this one fails
            // on them. An empty array gives 1.
            if (!memberIsString(m) ||
                !KyStuff::isNumberEx(m->text->c_str(), (flags_t(flags) & NumberSpaceFlags) | NumberSignAndPoint))
                return 0;
        }
        return 1;
    case 14:
        for (uint64_t i = 0; i < n; ++i) {
            const VariableStore *m = a.getVarAtIndex(i);
            if (!memberIsString(m)) continue;
            // With no allowed strings given, each string member ends up in the list.
            if (!allowed.isStringInArray(*m->text)) listOnce(*listed, memberText(m), false);
        }
        return report(u"checkarray14badlist", u"checkarray14badlistnum");
    default: return 0;
    }
}

int64_t InterpreterW::builtIn_checkArray(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    const int32_t check = getInteger(p);
    if (!expectComma(p, t)) return 0;
    ValueLease value(valuePool);
    value->reset();
    getVar(*value, p, true);
    if (p.isError()) return 0;
    StringArrayStore allowed;
    // Only check 14 takes further arguments. With other checks a comma here is left unread, so the
    // right parenthesis is expected directly behind the variable.
    if (check == 14) {
        Lease item(stringPool);
        while (p.checkForComma2()) {
            getString(*item, p);
            if (p.isError()) return 0;
            allowed.addStringToEnd(*item);
        }
    }
    expectRightPar(p, t);
    return checkArrayRP(p, flags, check, *value, allowed);
}

int64_t InterpreterW::builtIn_checkArrayKeys(VariableStore &, KyProgramStore &p, const KyTokenClass &t)
{
    if (!openArguments(p, t)) return 0;
    const int32_t flags = getInteger(p);
    if (!expectComma(p, t)) return 0;
    const int32_t check = getInteger(p);
    if (!expectComma(p, t)) return 0;
    // The flags announce extra integers that stand before the variable, the one for 0x2 first.
    // They are read and dropped merely to reach the variable, so flags 6 means two of them and
    // flags 0 none.
    if (check == 1) {
        for (const int32_t skip : {KEYS_SKIP_FIRST, KEYS_SKIP_SECOND}) {
            if (!(flags & skip)) continue;
            getInteger(p);
            if (!expectComma(p, t)) return 0;
        }
    }
    ValueLease value(valuePool);
    value->reset();
    getVar(*value, p, true);
    if (p.isError()) return 0;
    StringArrayStore keys;
    if (check == 1) {
        Lease item(stringPool);
        while (p.checkForComma2()) {
            getString(*item, p);
            if (p.isError()) return 0;
            keys.addStringToEnd(*item);
        }
    }
    if (check != 1) {
        // For an unknown check the form of the remaining arguments is not known, so they are
        // skipped as a whole to leave the program position behind the call.
        skipRestOfArguments(p);
        return 0;
    }
    expectRightPar(p, t);
    if (!value->isArray()) return 0;
    const VariableStore::ArrayData *data = value->getArrayData();
    // A missing data block ends the loop at once, so an array without one gives 1, as does an
    // empty array.
    for (uint64_t i = 0; data && i < value->arrayLength(); ++i) {
        const std::optional<std::u16string_view> key = data->getArrayKey(i);
        // A member without a key is passed over. The first key that is not in the list settles the
        // result as 0, so nothing is collected about the others.
        if (key && !keys.isStringInArray(StrStore(key->data(), key->data() + key->size(), 0))) return 0;
    }
    return 1;
}
