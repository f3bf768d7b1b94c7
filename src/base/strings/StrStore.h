#pragma once
// StrStore: the program's growable wide string (UTF-16 units, always
// terminated, C-heap buffer counted in characters), and its base
// KyStuff::StringBase shared with the small-buffer KyStuff::String.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/KyCrt.h"

class QString;
class StrStore;
class IntStoreW;
class Exception;

namespace KyStuff {

// getStringStartIndex flags (member and free function).
constexpr flags_t SEARCH_AT_END = 0x2;  // only at the very end (ends-with)
constexpr flags_t SEARCH_NO_CASE = 0x4; // ignoring case
// getStringStartIndexEx flag; without it the search ignores case.
constexpr flags_t SEARCH_LAST_CASE = 0x2;
// matchWW_WithLength flags.
constexpr flags_t WILDCARD_CASE = 0x1;  // case-sensitive
constexpr flags_t WILDCARD_WHOLE = 0x2; // without '*' the whole text must match, not a part

// A word list is an array of texts that ends with an EMPTY text (u"").
using WordList = const char16_t *const *;

class StringBase {
public:
    // 0 trims both ends, 1 (or any other value) only the start.
    using ChopType = int;
    static constexpr ChopType ChopBoth = 0;
    static constexpr ChopType ChopStart = 1;

    const char16_t *c_str() const { return m_text ? m_text : emptyText(); }
    char16_t *data() const { return m_text; }
    size_t length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    bool isNotEmpty() const { return m_length != 0; }
    static const char16_t *emptyText();

    // Equality and affixes.  operator== and != IGNORE case (null = empty).
    bool operator==(const char16_t *text) const;
    bool operator!=(const char16_t *text) const { return !(*this == text); }
    bool matchCase(const char16_t *text) const;
    bool matchCase(const char16_t *text, size_t n) const;
    bool matchNoCase(const char16_t *text) const;
    bool matchNoCase(const StringBase *other) const;
    bool matchNoCase(WordList list) const;
    // The list ends with a null pointer.
    bool matchNoCaseEx(const char16_t *const *nullEndedList) const;
    bool matchNoCase_WithTrim(const char16_t *text) const;
    bool beginsWithNoCase(const char16_t *text, size_t n) const;
    bool endsWithCase(const char16_t *text) const;
    bool endsWithNoCase(const char16_t *text) const;
    // Affixes and equality against another string (a string without a buffer
    // counts as the empty text).
    bool beginsWithCase(const StringBase &other) const;
    bool beginsWithNoCase(const StringBase &other) const;
    bool endsWithCase(const StringBase &other) const;
    bool endsWithNoCase(const StringBase &other) const;
    bool matchCase(const StringBase &other) const;
    bool containsChar(char16_t c) const;
    bool containsUpper() const;
    bool containsNoCase(WordList list) const;

    // Searches: a character index or -1.
    int64_t getStringStartIndex(const char16_t *text, flags_t flags = 0) const;
    int64_t getStringStartIndexNoCase(WordList list, int64_t startIndex = 0) const;
    int64_t getStringStartIndexNoCase(const StringBase &text, int64_t startIndex) const;
    int64_t getStringStartIndexCase(const StringBase &text, int64_t startIndex) const;
    int64_t getCharIndex_FromEnd(char16_t c) const;

    // Wildcard match: the WILDCARD_ flags.
    bool matchWW_WithLength(const char16_t *pattern, size_t patternLength = 0, flags_t flags = 0) const;

    // Trimmed range without changing the string; true when it differs from the whole.
    bool chopSpacesAux(ChopType type, const char16_t **begin, const char16_t **end) const;
    bool chopSpaces_HTML5Aux(ChopType type, const char16_t **begin, const char16_t **end) const;

    // Extracting; out may be this string itself.
    void getMidString(StrStore &out, int64_t start, int64_t end) const;
    void getMidString_WithLength(StrStore &out, int64_t start, int64_t count, int lineEndMode = 0) const;

protected:
    StringBase() = default;
    ~StringBase() = default;
    StringBase(const StringBase &) = default;
    StringBase &operator=(const StringBase &) = default;

    size_t m_length = 0;
    char16_t *m_text = nullptr;
};

// --- wide C text helpers ---------------------------------------------------
int64_t getStringStartIndex(const char16_t *haystack, const char16_t *needle, flags_t flags = 0);
int64_t getStringStartIndexEx(const char16_t *haystack, const char16_t *needle, flags_t flags = 0);
int64_t getStringStartIndexNoCase(const char16_t *haystack, const char16_t *needle);
int64_t getStringStartIndexNoCase(const char16_t *haystack, const StringBase &needle, int64_t startIndex);
int64_t getStringStartIndexNoCase(const char16_t *haystack, const char16_t *needle, int64_t startIndex, size_t count);
int64_t getStringStartIndexCase(const char16_t *haystack, const char16_t *needle, int64_t startIndex = 0,
                                size_t count = 0);
int64_t getStringStartIndexCase(const char *haystack, const char *needle, int64_t startIndex = 0, size_t count = 0);
int64_t getStringStartIndexNoCase(const char *haystack, const char *needle);
int64_t getStringStartIndexNoCaseS1UPPER(const char16_t *haystack, const char16_t *needle);
int64_t getCharIndex(const char16_t *text, char16_t c, int64_t startIndex = 0);
const char16_t *getCharPointer(const char16_t *text, char16_t c);
const char16_t *getCharPointer_FromEnd(const char16_t *text, char16_t c);
size_t getCharCount(const char16_t *text, char16_t c);

bool isStringInArrayNoCase(const char16_t *text, WordList list);
bool isStringInArrayNoCase(const StringBase &text, WordList list);
bool isStringInArrayNoCase(const char16_t *text, WordList list, const char16_t **match);
bool isStringInArrayNoCase(const char16_t *text, WordList list, int *passed);
bool isStringInArrayNoCaseEx(const char16_t *text, const char16_t *const *nullEndedList);
bool matchCase(const char16_t *text, WordList list);
bool beginsWithCase(const char16_t *text, WordList list, int *index = nullptr);
bool beginsWithNoCase(const char16_t *text, WordList list, int *index = nullptr);
bool endsWithCase(const char16_t *text, const char16_t *suffix);
bool endsWithNoCase(const char16_t *text, const char16_t *suffix);
bool endsWithCharCase(const char16_t *text, char16_t c);
bool endsWithNoCase(const char16_t *text, WordList list, int *index = nullptr);
// getStringListIndex: the item's position in ",list," as a whole
// comma-separated member, ignoring case.  LIST_SEARCH is required (else -1).
constexpr flags_t LIST_SEARCH = 0x1;
int64_t getStringListIndex(const char16_t *item, const char16_t *list, flags_t flags);
bool containsAlpha(const char16_t *text);
char16_t *expand1(const char16_t *text, size_t n); // new[]
char16_t *expand2(const char16_t *text, size_t n); // new[]
void getMidString(StrStore &out, const char16_t *source, int64_t start, int64_t end);

// Binary record of one string: [u32 2][u32 count][count UTF-16LE units] (the
// version word only when versioned).
bool saveW(FILE *file, const char16_t *text, size_t count, bool versioned = true);

} // namespace KyStuff

class StrStore : public KyStuff::StringBase {
public:
    // --- construction ---------------------------------------------------------
    StrStore();
    StrStore(int, size_t capacity);
    StrStore(int, int, int);
    StrStore(size_t capacity, const char16_t *text);
    StrStore(size_t capacity, const QString &text);
    StrStore(const char16_t *text);
    // Flag of the constructors that take a flag word: capacity exactly length + 1.
    static constexpr flags_t EXACT_SIZE = 0x1;
    StrStore(const char16_t *text, flags_t flags);
    StrStore(const char16_t *start, const char16_t *end, flags_t flags);
    StrStore(const char *ansiText);
    explicit StrStore(char16_t c);
    explicit StrStore(int32_t v);
    explicit StrStore(uint32_t v);
    explicit StrStore(int64_t v);
    explicit StrStore(uint64_t v);
    explicit StrStore(double v);
    StrStore(const StrStore &other);
    StrStore(const StrStore *other, flags_t flags);
    StrStore(const KyStuff::StringBase &other);
    StrStore(const KyStuff::StringBase *other);
    StrStore(StrStore &&other) noexcept;
    StrStore(const QString &text);
    ~StrStore();

    // --- assignment -------------------------------------------------------------
    StrStore &operator=(const StrStore &other);
    StrStore &operator=(const KyStuff::StringBase &other);
    StrStore &operator=(const KyStuff::StringBase *other);
    StrStore &operator=(const char16_t *text);
    StrStore &operator=(const QString &text);
    StrStore &operator=(int64_t v);
    StrStore &operator=(StrStore &&other) noexcept;

    // --- setting ----------------------------------------------------------------
    void setStringAndStringLength(const char16_t *text, int64_t n = -1);
    void setStringAndStringLength(const char *ansiText, int64_t n = -1);
    void setStringAndStringLength_NoTerminatingNull(const char16_t *text, size_t n);
    void setString(const char16_t *text);
    void setString(const char16_t *start, const char16_t *end);
    void setStringA(const char *start, const char *end);
    void setString3_WithMallocString(char16_t *mallocText, size_t n);
    void setStringLength(size_t n, const char16_t *fill = nullptr);

    // --- appending ----------------------------------------------------------
    StrStore &append(const char16_t *text, int64_t n = -1, bool dropTrailingNulls = false)
    {
        // Counted text from elsewhere that fits: the common case, done here.
        if (text && n > 0 && !dropTrailingNulls && m_length + size_t(n) < m_capacity && !overlapsBuffer(text)) {
            std::memcpy(m_text + m_length, text, size_t(n) * sizeof(char16_t));
            m_length += size_t(n);
            m_text[m_length] = 0;
            return *this;
        }
        return appendSlow(text, n, dropTrailingNulls);
    }
    StrStore &operator<<(const char16_t *text);
    StrStore &operator<<(char16_t c);
    StrStore &operator<<(const StrStore &s);
    StrStore &operator<<(const KyStuff::StringBase &s);
    StrStore &operator<<(const KyStuff::StringBase *s);
    StrStore &operator<<(const QString &s);
    StrStore &operator<<(const char *ansiText);
    StrStore &operator<<(uint64_t v);
    StrStore &operator<<(const void *p);
    StrStore &operator<<(const IntStoreW &values);
    StrStore &operator<<(const Exception &e);
    StrStore &appendStringA(const char *text, int64_t n = -1);
    StrStore &appendChars(char16_t c, int64_t n);
    StrStore &appendHex(uint64_t v);
    StrStore &append_WithChar(char16_t separator, const char16_t *text);
    StrStore &append_WithComma(const char16_t *text);
    StrStore &append_WithSpace(const char16_t *text);
    StrStore &append_WithSpace(const KyStuff::StringBase &text);
    StrStore &append_Unquoted(const StrStore &text);
    void prepend(const char16_t *text);
    void prepend_WithSpace(const char16_t *text);
    void insertStringAtIndex(const char16_t *text, size_t index);
    void insertStringAfterStringNoCase(const char16_t *text, const char16_t *search);

    // --- capacity and reset ---------------------------------------------------
    size_t capacity() const { return m_capacity; }
    size_t size() const { return m_length; }
    void reset();
    void reserve(size_t n);
    void reset_WithReserve(size_t n);
    void unAllocate(size_t needed);
    size_t shrink_to_fit2();
    void resetEx();
    size_t getSizeOf() const;

    // Reads the record written by KyStuff::saveW.
    bool load(FILE *file, bool limit, bool versioned);

    // --- comparison helpers on wide C texts --------------------------------
    static const char16_t *getStringInArrayNoCase(const char16_t *text, KyStuff::WordList list);
    static int getArrayIndexOfStringNoCase(const char16_t *text, KyStuff::WordList list);
    static bool isArrayStringStartWithStringNoCase(const char16_t *text, KyStuff::WordList list);
    // isArrayStringContainedInString flags.
    static constexpr flags_t CONTAINED_CASE = 0x1;  // case-sensitive
    static constexpr flags_t CONTAINED_INDEX = 0x2; // the first entry's index, -1 none, -2 no list; else a bool
    static int64_t isArrayStringContainedInString(const char16_t *text, KyStuff::WordList list, flags_t flags);
    // getStringIndexWithDelimNoCase flag: the text is in upper case, so only
    // the item's first character is folded for the first-character filter.
    static constexpr flags_t DELIM_TEXT_UPPER = 0x1;
    static int64_t getStringIndexWithDelimNoCase(const char16_t *text, const char16_t *item, char16_t delimiter,
                                                 flags_t flags);
    static bool containsArgumentNoCase(const char16_t *commandLine, const char16_t *argument);
    bool matchRegEx(const StrStore &pattern) const;
    bool matchRegEx(const StrStore &pattern, unsigned options) const;

    // --- case ---------------------------------------------------------------------
    int64_t convertToLowerEx();
    int64_t convertToUpperEx();
    int64_t convertToInvertedEx();
    StrStore &capitalizeEachWord();
    // capitalize flag: only a letter at the very start (else the first letter anywhere).
    static constexpr flags_t CAPITALIZE_FIRST_CHAR = 0x1;
    StrStore &capitalize(flags_t flags = 0);
    // getFirstAlphaChar flag: the letter in upper case.
    static constexpr flags_t FIRST_ALPHA_UPPER = 0x1;
    static char16_t getFirstAlphaChar(const char16_t *text, flags_t flags = 0);

    // --- character classes -------------------------------------------------
    // containsSpaces flags: true when any test asked for holds.
    static constexpr flags_t SPACES_AT_START = 0x1; // the first character is white space
    static constexpr flags_t SPACES_AT_END = 0x2;   // the last character is white space
    static constexpr flags_t SPACES_U0020 = 0x4;    // a space (U+0020) anywhere
    static constexpr flags_t SPACES_ANY = 0x8;      // any white space anywhere
    bool containsSpaces(flags_t flags) const;
    bool containsSpaces_HTML5(int kind) const;
    bool containsSpace_HTML5() const;
    static bool containsCheck(const char16_t *text, int kind);
    // isAlphaNum flag: the text must also be a single character.
    static constexpr flags_t ALNUM_SINGLE_CHAR = 0x1;
    static bool isAlphaNum(const char16_t *text, flags_t flags = 0);
    static bool isASCII_0x20to0x7E(const char16_t *text);
    bool isASCII_0x20to0x7E() const;

    // qsort comparator over arrays of StrStore pointers.
    static int sortFunction1NoCase(const void *a, const void *b);

    // --- editing: trimming ----------------------------------------------------
    void chopSpaces(ChopType type = ChopBoth);
    void trim();
    void rtrim();
    bool chopSpaces_HTML5(ChopType type = ChopBoth);
    bool rtrim_HTML5();
    void trim_SpacesAndTabs(ChopType type = ChopBoth);
    void rtrim_SpacesAndTabs();

    // --- editing: cutting -----------------------------------------------------
    int64_t chopIfExists(const char16_t *text);
    int64_t chopIfExists(const KyStuff::StringBase &text);
    int64_t chopIfExists_WithLength(const char16_t *text, size_t n);
    int64_t chopIfExistsCase(char16_t c);
    int64_t chopFromBeginning(const char16_t *text, int64_t n = -1);
    // chopCharacters flags, tried in this order (the first one set acts).
    static constexpr flags_t CHOP_FROM_START = 0x4; // the first n characters, in a new buffer
    static constexpr flags_t CHOP_FROM_END = 0x1;   // the last n characters
    static constexpr flags_t CHOP_LEAD_BARS = 0x2;  // the leading run of spaces and '|' (n > 0 only enables it)
    int64_t chopCharacters(int64_t n, flags_t flags);
    int64_t chopAfterChar(char16_t c);
    bool chopSection(int64_t start, int64_t end);
    bool chopQuotes();
    bool chopQuotes_IfMatch();
    bool stripQuotes();
    // chopFileNameEx flag: the last '/' goes too (else it stays).
    static constexpr flags_t CHOP_FILE_AND_SLASH = 0x1;
    bool chopFileNameEx(flags_t flags = 0);
    static bool chopFileNameEx(char16_t *text, flags_t flags);

    // --- editing: extracting --------------------------------------------------
    // getStringBetween flag: the markers are found ignoring case.
    static constexpr flags_t BETWEEN_NO_CASE = 0x1;
    bool getStringBetween(StrStore &out, const char16_t *startText, const char16_t *endText, flags_t flags = 0) const;
    void compileSourceString(StrStore &out, int64_t index, int64_t count) const;
    void compileSourceString2(StrStore &out, int64_t start, int64_t end) const;
    StrStore &getStringToEOL(const char16_t *text);

    // --- editing: replacing ---------------------------------------------------
    // replaceString and replaceStringEx flags.
    static constexpr flags_t REPLACE_ONCE = 0x1;          // only the first match
    static constexpr flags_t REPLACE_TWICE = 0x2;         // at most the first two matches
    static constexpr flags_t REPLACE_KEEP_CAPACITY = 0x4; // the result keeps at least the old capacity
    int64_t replaceString(const char16_t *find, const char16_t *replacement, bool caseSensitive, flags_t flags = 0);
    int64_t replaceString(const StrStore &find, const StrStore &replacement, bool caseSensitive, flags_t flags = 0);
    int64_t replaceStringCase(const char16_t *find, const char16_t *replacement);
    // Every match of the pattern (PCRE syntax, kycrt::TRegExOption bits) is
    // replaced; the replacement may name groups: $1 or \1, ${name}, $& or $0
    // the whole match, $$ a dollar sign, \\ a backslash.  False, and the text
    // unchanged, for a malformed pattern.
    bool replaceRegEx(const StrStore &pattern, const StrStore &replacement, unsigned options = 0);
    int64_t replaceStringEx(const KyStuff::StringBase &find, const KyStuff::StringBase &replacement, bool caseSensitive,
                            size_t startIndex, flags_t flags = 0);
    int64_t replaceStringFromEndOnce(const char16_t *find, const char16_t *replacement);
    int64_t replaceChar(char16_t from, char16_t to);
    // replaceSpaces flags; without them each run of white space becomes one space.
    static constexpr flags_t SPACES_KEEP_QUOTED = 0x1; // runs inside quotes stay as they are
    static constexpr flags_t SPACES_REMOVE = 0x2;      // runs are removed, not made one space
    void replaceSpaces(flags_t flags = 0);
    void stripString(const char16_t *startMarker, const char16_t *endMarker, const char16_t *replacement);

    // --- editing: removing classes of characters ------------------------------
    bool removeNonprintable();
    bool removeNonAlpha();
    // removeNonAlphaEx flag: U+00C0 to U+017F are kept as letters.
    static constexpr flags_t NONALPHA_KEEP_LATIN = 0x1;
    bool removeNonAlphaEx(flags_t flags);
    bool removeNonAlphaDigit();
    bool removeNonDigit();

    // --- editing: shortening and wrapping -------------------------------------
    void limitText(int64_t n);
    // This string becomes the next line of source, word-wrapped.  Flag
    // WRAP_CONSUME removes the line (and the white space it broke at) from source.
    static constexpr flags_t WRAP_CONSUME = 0x1;
    using MeasureFunction = int64_t (*)(void *user, const char16_t *text);
    StrStore &wrapLine(StrStore &source, int64_t width, int64_t indent, flags_t flags = 0);
    StrStore &wrapLine2(StrStore &source, int64_t width, int64_t indent, MeasureFunction measure, void *user,
                        flags_t flags = 0);

    // ---- Tokens, words, command-line arguments and attributes ----
    // Words and tokens.  getNextWord flags:
    static constexpr flags_t WORD_CONSUME = 0x1;       // the source keeps only what follows the word
    static constexpr flags_t WORD_QUOTES_GROUP = 0x2;  // double quotes group words
    static constexpr flags_t WORD_INSIDE_QUOTES = 0x4; // a quoted word without its quotes
    static void getNextWord(StrStore &output, StrStore &source, flags_t flags = 0);
    // Result 0 a bare token, 1 a quoted one, 2 a quote the text does not
    // close, -1 the end.  The token starts at *cursor (moved past white space
    // and the opening quote) and has next - cursor characters, one fewer for a
    // quoted token; *tokenEnd is its last character (for an empty quoted token
    // the cursor itself).
    static int getStringToken(const char16_t **cursor, const char16_t **tokenEnd, const char16_t **next);
    // GETWORD_READ is required (without it the result is 0).  Result 1 a
    // word, 2 a link word, -1 the end; the word runs from *cursor to
    // *wordEnd (exclusive).
    static constexpr flags_t GETWORD_READ = 0x1;
    static int getWord(const char16_t **cursor, const char16_t **wordEnd, flags_t flags);
    static int64_t getNumWords(const char16_t *text);
    char16_t getLastNonWhitespaceChar() const;
    bool isFunction_AppearsToBe(const char16_t *name, size_t length = 0) const;
    static bool isCFVar(const char16_t *text);

    // Command-line arguments (found ignoring case).  extractDash* flags:
    static constexpr flags_t ARG_DROP_SPACE = 0x1; // the text left loses its leading white space
    static constexpr flags_t ARG_DIGIT_NEXT = 0x2; // (extractDashLetter) a digit must follow the letter
    int extractDashStringOption(StrStore &name, StrStore &value, KyStuff::WordList names, flags_t flags = 0);
    int extractDashLetter(StrStore &out, const char16_t *letters, flags_t flags = 0);
    bool getArgValue(StrStore &out, const char16_t *argument) const;
    // 1 when the argument is absent, 2 when it was removed; ARG_KEEP_VALUE keeps its value.
    static constexpr flags_t ARG_KEEP_VALUE = 0x1;
    int removeArg(const char16_t *argument, flags_t flags = 0);
    int addBoolArg(const char16_t *argument, bool value, bool defaultValue);

    // Tags and attributes; the cursor points into a tag's text.
    static bool getAttributeNameAndValue(const char16_t **cursor, StrStore &name, StrStore &value, int *endOfTag);
    int getAttValue(const char16_t **cursor, StrStore &name, StrStore &value) const;
    // getTag flag: start from the beginning of the text, not from *cursor.
    static constexpr flags_t TAG_FROM_START = 0x2;
    int getTag(const char16_t **cursor, StrStore &name, flags_t flags = 0) const;

    // CSV quoting and words for messages.
    static const char16_t *getCSVPointer(StrStore &target, const char16_t *source);
    static StrStore pluralize(const char16_t *word, int64_t count);
    static StrStore pluralize2(const char16_t *stem, int64_t count);
    static const char16_t *getAOrAn(const char16_t *text);
    static void getKyMatchValueGetArray(uint32_t histogram[256], const char16_t *text);
    static int64_t getKyMatchValue(const uint32_t reference[256], const char16_t *text);

    // ---- Numbers, code pages and system texts ----
    // Decimal integers (wcstol; end points after the digits).
    static int32_t getInt(const char16_t *text, const char16_t **end = nullptr);
    // HTML5 integers; detail bits: 1 '+', 2 text after the digits, 4 '-'.
    static bool getInt_HTML5(int64_t &value, const char16_t *text, unsigned *detail = nullptr);
    // isPercent flag: one '.' may stand among the digits.
    static constexpr flags_t PCT_DOT_ALLOWED = 0x1;
    static bool isPercent(const char16_t *text, unsigned *detail = nullptr, flags_t flags = 0);
    bool isPercent(flags_t flags) const { return isPercent(c_str(), nullptr, flags); }
    // isPosInteger flags.
    static constexpr flags_t POSINT_1_TO_7 = 0x1;          // the value must be 1 to 7 (detail bit 2)
    static constexpr flags_t POSINT_NO_LEADING_ZERO = 0x2; // a leading zero fails
    static constexpr flags_t POSINT_CSS_UNIT = 0x4;        // a CSS length unit after it is reported (detail bit 4)
    static bool isPosInteger(const char16_t *text, unsigned *detail = nullptr, flags_t flags = 0,
                             StrStore *unit = nullptr);
    // isIntOffset flag: the offset's size must be below 7.
    static constexpr flags_t OFFSET_BELOW_7 = 0x1;
    static bool isIntOffset(const char16_t *text, flags_t flags = 0);
    static bool isRelativeWidth(const char16_t *text);
    // isUnicodeCodepoint_Hex flag: trailing '?' wildcards (a range) are allowed.
    static constexpr flags_t CODEPOINT_WILDCARDS = 0x1;
    bool isUnicodeCodepoint_Hex(flags_t flags = 0) const;
    static const char16_t *const css2rellengthunits[];
    static const char16_t *const css2abslengthunits[];

    // End-of-line kinds: 0 none, 3 CR LF, any other a single character.
    enum EOLType { EOL_None = 0, EOL_LF = 1, EOL_CR = 2, EOL_CRLF = 3 };
    static int getNumEOLBytes(int eolType) { return eolType == 0 ? 0 : eolType == 3 ? 2 : 1; }

    // Formatting.
    void setStringToFloat(double value, const char16_t *format);
    static void getSizeString(StrStore &out, uint64_t bytes);

    // System error texts.
    void getErrorString(uint32_t code);
    void appendGetLastError();

    // Code pages.  setStringFromCodePage and setStringFromUtf8 flags:
    static constexpr flags_t CP_APPEND = 0x1;   // append to the text (else replace it)
    static constexpr flags_t CP_KEEP_BOM = 0x2; // a UTF-8 byte-order mark stays as U+FEFF
    int64_t setStringFromCodePage(const char *bytes, int64_t count, int32_t codePage, flags_t flags = 0);
    int64_t setStringFromUtf8(const char *bytes, int64_t count, flags_t flags = 0);
    // The text in a code page; *cache holds the caller's last result (new[]).
    const char *getStringA(char **cache, int32_t codePage) const;
    static int32_t getCodePageFromString(const char16_t *name);
    static const char16_t *getCodePageName(int32_t codePage);
    void getCharset(const char16_t *text);
    static void swapBytes(char16_t *chars, size_t count);

    // ---- HTML and XML text ----
    // Named references recognised without ';' (106 names), and the five XML entities.
    static const char16_t *const entity_legacy[];
    static const char16_t *const entarray_XML[];
    static const char16_t entintarray_XML[];

    // Character references.  The text is at an '&' (IsNonAmbiguous) or just after it (Aux).
    static bool replaceCharacterReferences_IsNonAmbiguous(const char16_t *text, const char16_t **end = nullptr);
    static bool replaceCharacterReferences_HasReferences(const char16_t *text, int64_t *position = nullptr);
    // replaceEntitiesAux flags; getHTMLEntityCodePoint takes ENTITY_NBSP_AS_SPACE.
    // Error bit 1: a rejected code point.
    static constexpr flags_t ENTITY_XML_ONLY = 0x01;         // only the five XML entities by name
    static constexpr flags_t ENTITY_NBSP_AS_SPACE = 0x08;    // a name giving U+00A0 gives a plain space
    static constexpr flags_t ENTITY_CHECK_CODE_POINT = 0x40; // numeric references must name an allowed character
    static constexpr flags_t ENTITY_REJECT_UPPER_X = 0x80;   // "&#X" is no reference
    static bool replaceEntitiesAux(StrStore &output, const char16_t *text, int64_t *length, flags_t flags = 0,
                                   unsigned *error = nullptr);
    // replaceCharacterReferences flags.  Without REFS_COUNT_FAILURES and
    // REFS_COUNT_DECODED the result is 1 when the text held no reference.
    static constexpr flags_t REFS_COUNT_FAILURES = 0x02; // the result: references that failed to decode
    static constexpr flags_t REFS_NBSP_AS_SPACE = 0x08;
    static constexpr flags_t REFS_COUNT_DECODED = 0x10; // the result: references decoded (without REFS_COUNT_FAILURES)
    static constexpr flags_t REFS_XML_ONLY = 0x20;      // only the five XML entities by name
    int64_t replaceCharacterReferences(flags_t flags = 0);
    // getReferenceStartEndIndex flags.
    static constexpr flags_t REF_AT_AMPERSAND = 0x1;  // the start index is on the '&', not after it
    static constexpr flags_t REF_HASH_OPTIONAL = 0x2; // a numeric reference may start without '#'
    static constexpr flags_t REF_LOOSE_DIGITS = 0x4;  // any mix of hex digits, '#', 'x' and 'X'
    static bool getReferenceStartEndIndex(const char16_t *text, int64_t *start, int64_t *end, int64_t *length,
                                          flags_t flags = 0);
    static bool getHTMLEntityCodePoint(const char16_t *name, const char16_t **chars, flags_t flags = 0);
    static bool replaceEntitiesAux2(const char16_t *name, char16_t character, const char16_t *text, int64_t *length,
                                    char16_t *characterOut);
    // replaceEntitiesSimple(Ex) flags: which entities are replaced (in this
    // order); SIMPLE_NEW_STRING (Ex only) stores a new exact-size string.
    static constexpr flags_t SIMPLE_AMP = 0x01;
    static constexpr flags_t SIMPLE_LT = 0x02;
    static constexpr flags_t SIMPLE_GT = 0x04;
    static constexpr flags_t SIMPLE_QUOT = 0x08;
    static constexpr flags_t SIMPLE_NEW_STRING = 0x10;
    void replaceEntitiesSimple(const char16_t *text, flags_t flags);
    static void replaceEntitiesSimpleEx(StrStore **target, const char16_t *source, flags_t flags);
    static bool isEntityNamed_NewHTML5(const char16_t *name, StrStore *codePoints = nullptr);
    void getString_NewHTML5RefConsider(const char16_t *name);

    // Escaping and references for output.
    // replaceWithReferences flag: characters below U+0080 are copied as they are.
    static constexpr flags_t WITH_REFS_NON_ASCII_ONLY = 0x1;
    int64_t replaceWithReferences(const char16_t *source, int64_t *count = nullptr, flags_t flags = 0);
    bool isXMLReady() const;
    // isNoQuoteNeededString_HTML5 flag: the text must also be a single character.
    static constexpr flags_t NOQUOTE_SINGLE_CHAR = 0x1;
    static bool isNoQuoteNeededString_HTML5(const char16_t *text, flags_t flags = 0);

    // White space and normalisation (forms 1 C, 2 D, 5 KC, 6 KD).
    void normalizeText_HTML5();
    bool normalizeUnicode(const char16_t *source, int form);

    // Markup.
    int64_t removeTags();
    int64_t removeTags2(class StrStoreWRemoveTags2Class &state);

    // XML names.
    static bool isXML_NameStartCharAux(char16_t c);
    static bool isXML_NameChar(char16_t c);
    static bool looksLikeXML_PI(const char16_t *text);

    // ---- Coding: JSON, base64, percent coding, escapes, links and file names ----
    // JSON string escapes; flag JSON_SCRIPT_FORM is the script-language form
    // ('"' and '/' as they are, U+0007 as \a).
    static constexpr flags_t JSON_SCRIPT_FORM = 0x1;
    void JSON_encode_chars(flags_t flags = 0);
    // Appends text as a JSON string literal with its quotes.  Unlike
    // JSON_encode_chars it escapes every control character (C0, DEL, C1) as
    // \uXXXX, so that what is written always reads back.
    StrStore &JSON_append(const char16_t *text, size_t n);
    StrStore &JSON_append(const StrStore &text) { return JSON_append(text.c_str(), text.length()); }
    // Reads one JSON string literal (output may be null: check only); \u0000
    // gives U+0000.  Error bits: 1 a character not allowed or the end of the
    // text, 2 a bad escape.  JSON_STRICT_ESCAPES: an undefined escape fails
    // (without it, and with an output, its backslash is kept).
    static constexpr flags_t JSON_STRICT_ESCAPES = 0x1;
    static bool JSON_get_string(StrStore *output, const char16_t *text, const char16_t **end = nullptr,
                                unsigned *error = nullptr, flags_t flags = 0);
    static bool JSON_is_char(char16_t c);

    // Base64 validation; messages go to the error record.
    static constexpr flags_t BASE64_IGNORE_HTML_SPACE = 0x1; // HTML white space anywhere is ignored
    bool isValidBase64(class ErrorStore2 &errors, flags_t flags = 0) const;
    static bool isValidBase64Aux(const char16_t *text, size_t n, class ErrorStore2 &errors,
                                 bool whiteSpaceRemoved = false);
    static bool isValidBase64Char(char16_t c);

    // Percent coding.  percentDecode_utf8 flags:
    static constexpr flags_t PERCENT_PLUS_STAYS = 0x01;   // '+' is not a space
    static constexpr flags_t PERCENT_COUNT = 0x02;        // the result: escapes decoded
    static constexpr flags_t PERCENT_STRICT = 0x04;       // the result: 1 success, 0 failure
    static constexpr flags_t PERCENT_BASE64_ONLY = 0x08;  // escapes must give base64 bytes
    static constexpr flags_t PERCENT_BASE64_SPACE = 0x10; // with PERCENT_BASE64_ONLY also HTML white space
    int64_t percentDecode_utf8(flags_t flags = 0);
    static char16_t percentDecode_utf8Aux(const char16_t *text, int *length);
    int64_t percentDecodeCheck() const;
    // encodeURL flag: a space becomes "%20" (else '+').
    static constexpr flags_t URL_SPACE_AS_PERCENT = 0x1;
    void encodeURL(const char16_t *text, flags_t flags = 0);

    // Backslash escapes of the script language.
    static char16_t translateEscapeChar(char16_t c);
    static char16_t translateEscapeChar2(char16_t c);
    int64_t convertEscaped(int mode = 0);

    // Links.
    static const char16_t *const linkstartwithstrings[];
    // processLink flags: which call the link text must be (one is required).
    static constexpr flags_t LINK_OPENWINDOW = 0x1; // javascript...openwindow('...')
    static constexpr flags_t LINK_LINKPAGE = 0x2;   // linkpage('...')
    static const StrStore *processLink(const char16_t *link, StrStore &output, flags_t flags);
    void getHTMLLink(StrStore &output, bool asLink, bool append = false) const;
    void convertToFileProtocol();
    // isURL_Old flag: any of linkstartwithstrings (else only "http:").
    static constexpr flags_t URL_ANY_LINK_START = 0x1;
    static bool isURL_Old(const char16_t *text, flags_t flags = 0);
    int64_t chopAnchor(StrStore *fragment = nullptr);
    int64_t chopGetMethodStuff();

    // File names; the form flags (either one; both use '/' here).
    // appendDefaultFileExtension takes FILE_PATH_FORM only: an existing file
    // keeps its name as it is.
    static constexpr flags_t FILE_PATH_FORM = 0x1;
    static constexpr flags_t FILE_URL_FORM = 0x2;
    static StrStore appendDefaultFileExtension(const char16_t *path, const char16_t *extension, flags_t flags = 0);
    bool endsWithExtension() const;
    int chopLastFileOrDir(flags_t flags);

    // Reversible, printable obfuscation of stored values (not encryption).
    void scramble(StrStore &output) const;
    // Status 0 when the text was a scrambled form; the output is then its plain text.
    void unscramble(StrStore &output, int *status) const;

    // Shut-down hook of the strings layer; it holds no process-wide table to
    // free, so decodes running on other threads are never disturbed.
    static void exiting();

    // ---- (end of the groups above) ----

protected:
    size_t m_capacity = 0;

private:
    void takeOver(StrStore &other) noexcept;
    void initText(const char16_t *text, bool exact, const char16_t *message);
    void setText(const char16_t *text, int64_t n, const char16_t *growMessage);
    void freeBuffer() noexcept;
    [[noreturn]] void failReset(const char16_t *message);
    void setNumberText(const std::u16string &text, const char16_t *message);
    void growForAppend(size_t newLength, const char16_t *message);
    StrStore &appendSlow(const char16_t *text, int64_t n, bool dropTrailingNulls);
    bool overlapsBuffer(const char16_t *p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p), first = reinterpret_cast<uintptr_t>(m_text);
        return a >= first && a < first + m_capacity * sizeof(char16_t);
    }
    void assignFits(const char16_t *text, size_t n);
};

// A StrStore with a counter, for frequency tables sorted with qsort.
class StrStore_WithCounter : public StrStore {
public:
    using StrStore::StrStore;
    uint64_t count = 0;
    static int sortFunctionCountQsort(const void *a, const void *b);
    static int sortFunctionCountDescendingQsort(const void *a, const void *b);
};

// Test hook: lets tests make the string's heap fail.  When set, every
// allocation asks it first; returning false makes that allocation fail.
namespace KyStuff {
using AllocationGate = bool (*)(size_t bytes);
void setAllocationGate(AllocationGate gate);
} // namespace KyStuff
