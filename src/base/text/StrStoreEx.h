#pragma once
// StrStoreEx: a StrStore that knows where each of its characters came from in
// a source text, carries a parse position for hand-written scanners and
// numbered side strings ("string options").
//
// Locations are kept sparsely: character 0 is served by the start location,
// character k >= 1 by entry k of the location map when there is one; every
// other character derives its location from the nearest earlier entry.
#include <cstdint>

#include "base/strings/IntStoreW.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/SpecificLocation.h"
#include "base/strings/StrStore.h"

class QString;

// How getLocation fills the length of the location it gives.
enum SpecificLocationLengthMode : int {
    SpecificLocationLength_None = 0,          // as the found entry holds it
    SpecificLocationLength_LineTrimmed = 1,   // as 2, trailing white space not counted
    SpecificLocationLength_ToLineEnd = 2,     // to the end of the character's line
    SpecificLocationLength_ToTextEnd = 3,     // to the end of the text when on one line
    SpecificLocationLength_SkipWhitespace = 4 // skip white space first, then as 2
};

// An unresolved character reference: where it stands and its text.
class SpecificLocationExW : public SpecificLocation {
public:
    StrStore text;
    SpecificLocationExW() = default;
    SpecificLocationExW(const SpecificLocation &loc, const StrStore &t) : SpecificLocation(loc), text(t) {}
};

class StrStoreEx : public StrStore {
public:
    class ExtraStuffClass {
    public:
        PointerArrayManagerT<StrStore> *stringOptions = nullptr;
        PointerArrayManagerT<StrStoreEx> *stringExOptions = nullptr;
        ExtraStuffClass() = default;
        ExtraStuffClass(const ExtraStuffClass &) = delete;
        ExtraStuffClass &operator=(const ExtraStuffClass &) = delete;
        ~ExtraStuffClass();
        void copyFrom(const ExtraStuffClass &other);
    };

    using LocationMap = PointerArrayManagerT<SpecificLocation>;

    // --- fields (in the record's order) ----------------------------------
    SpecificLocation startLocation;             // valid while bit 0 of locationFlags is set
    ExtraStuffClass *extra = nullptr;           // created on the first string option
    mutable LocationMap *locationMap = nullptr; // getLocation may add derived entries
    uint32_t locationFlags = 0;
    int32_t tokenWord = 0;
    uint64_t parsePosition = 0;

    static constexpr uint32_t HasStartLocation = 0x1;

    // --- construction ------------------------------------------------------
    StrStoreEx() : StrStore(0, 0, 0) {}
    StrStoreEx(const char16_t *text) : StrStore(text) {}
    StrStoreEx(const StrStoreEx &other);
    StrStoreEx(const StrStoreEx &other, flags_t flags);
    ~StrStoreEx();
    StrStoreEx &operator=(const StrStoreEx &other);
    StrStoreEx &operator=(const QString &text);
    void move(StrStoreEx &other);
    void reset(bool clearOptions = false);
    void shrink_to_fit();

    bool hasLocationData() const { return (locationFlags & HasStartLocation) || locationMap; }
    void dropLocationData();

    // --- appending with locations -------------------------------------------
    StrStoreEx &operator<<(const StrStoreEx &other);
    void appendStringWithStartLoc(const char16_t *first, const char16_t *last, const SpecificLocation &loc);
    void appendStringWithStartLoc2(const char16_t *first, const char16_t *last, SpecificLocation *loc);

    // --- appending without locations (the location data is dropped) ----------
    StrStoreEx &operator<<(int value);
    StrStoreEx &operator<<(char16_t c);
    StrStoreEx &operator<<(const IntStoreW &values);
    StrStoreEx &operator<<(const char16_t *text);

    // --- cutting and locations ---------------------------------------------
    // Puts characters start..end (inclusive; null = first/last) with their
    // locations into dest.
    static constexpr flags_t LOC_TRIM_END = 0x1;   // white space at the end is left out
    static constexpr flags_t LOC_TRIM_START = 0x2; // white space at the start is left out
    static constexpr flags_t LOC_HTML_SPACE = 0x4; // white space is exactly TAB, LF, FF, CR and space
    void getStringWithLoc(StrStoreEx &dest, const char16_t *start = nullptr, const char16_t *end = nullptr,
                          flags_t flags = 0) const;
    void getLocation(SpecificLocation &out, uint64_t index, int mode = 0) const;
    void getLocation(SpecificLocation &out, const char16_t *ptr, int mode = 0) const;
    void getLocation2(SpecificLocation &out) const;

    // --- string options ------------------------------------------------------
    void setStringOption(uint64_t index, const StrStore &value);
    void setStringOption(uint64_t index, const char16_t *value);
    void setStringExOption(uint64_t index, const StrStoreEx &value);
    const char16_t *getStringOption(uint64_t index) const;
    const char16_t *getStringOption_NoNull(uint64_t index) const;
    const StrStoreEx *getStringExOption(uint64_t index) const;

    // --- editing with locations -------------------------------------------
    // stripStringWithLoc flags: start markers that are skipped.
    static constexpr flags_t STRIP_SKIP_EMPTY = 0x2; // one the end marker follows directly
    static constexpr flags_t STRIP_SKIP_XML = 0x4;   // one "xml" follows
    static constexpr flags_t STRIP_NAMES_ONLY = 0x8; // one not followed by a letter, a name and '#' or '('
    int64_t stripStringWithLoc(const char16_t *startMarker, size_t startLength, const char16_t *endMarker,
                               size_t endLength, const char16_t *replacement, size_t replacementLength,
                               flags_t flags = 0);

    // Replaces the character references of source's text by their characters.
    // Flags: StrStore's REFS_ flags (REFS_COUNT_FAILURES counts the references
    // left unresolved) and the two below.  Without a count asked for the
    // result is 1 when the text held no reference, else 0.
    static constexpr flags_t REFS_LIST_UNRESOLVED = 0x04;  // in *unresolved (created on first need)
    static constexpr flags_t REFS_CHECK_CODE_POINT = 0x40; // the decoder's ENTITY_CHECK_CODE_POINT
    static constexpr flags_t REFS_REJECT_UPPER_X = 0x80;   // the decoder's ENTITY_REJECT_UPPER_X
    using UnresolvedList = PointerArrayManagerT<SpecificLocationExW>;
    static int64_t replaceCharacterReferencesEx(const StrStoreEx &source, StrStore &dest, UnresolvedList **unresolved,
                                                flags_t flags);
    static int64_t replaceCharacterReferencesEx(const StrStoreEx &source, StrStoreEx &dest, UnresolvedList **unresolved,
                                                flags_t flags);

    // --- scanning on the parse position ------------------------------------
    // kind receives 1 (CR), 2 (LF) or 3 (CR LF) when a line end was found.
    bool getNextLine(StrStore &out, int *kind);
    bool advanceToNextLine();
    char16_t advanceToNonWhitespaceWithChar();
    bool isNextChar(char16_t c) const;
    bool isNextCharAdvance(char16_t c);
    // isNextCharAdvanceEx flags: which white space around the character is skipped.
    static constexpr flags_t NEXT_NO_SPACE_BEFORE = 0x1;
    static constexpr flags_t NEXT_NO_SPACE_AFTER = 0x2;
    bool isNextCharAdvanceEx(char16_t c, flags_t flags);
    bool isNextCharAdvance(char16_t c, uint64_t &index);
    bool isNextCharAdvance(char16_t c, SpecificLocation &loc);
    bool isNextCharAdvanceWithNoPostWhitespaceAdvance(char16_t c, SpecificLocation &loc);
    bool isNextCharSpaceAdvance();
    bool isOnlyWhitespaceLeft() const;
    bool isOnlyWhitespaceLeft_CSS3_Selectors() const;
    // Quote state: bit 0 inside single quotes, bit 1 inside double quotes.
    int64_t parseToChar(char16_t c, uint32_t &quoteState);

    // --- integer-list text: "1,<count>,<v>,<v>,...," -------------------------
    bool setString(const IntStoreW &values);
    int64_t setIntStoreFromString(IntStoreW &out) const;

    // --- list phrases ----------------------------------------------------------
    // addStringToArray flag: the text in double quotes.
    static constexpr flags_t LIST_QUOTED = 0x1;
    // generateList flags.
    static constexpr flags_t LIST_COUNT = 0x1; // the result is the number of entries (else 0)
    static constexpr flags_t LIST_AND = 0x2;   // "and" before the last entry (else "or")
    static void addStringToArray(PointerArrayManagerT<StrStore> &array, const char16_t *text, flags_t flags = 0);
    static void addStringsToArray(PointerArrayManagerT<StrStore> &array, const char16_t *const *texts,
                                  flags_t flags = 0);
    static int64_t generateList(const PointerArrayManagerT<StrStore> &array, StrStore &out, flags_t flags = 0);
    static int64_t generateList(const char16_t *const *texts, StrStore &out, flags_t flags = 0);

    using StrStore::setString;

private:
    // entry k (k >= 1) of the map, or null
    const SpecificLocation *mapEntry(uint64_t k) const;
    bool hasOwnEntry(uint64_t k) const;
    const SpecificLocation *ownEntry(uint64_t k) const;
    void setEntry(uint64_t k, const SpecificLocation &loc);
    // Remembers a derived entry (k >= 1) in the map, which is a cache to readers.
    void cacheEntry(uint64_t k, const SpecificLocation &loc) const;
    uint64_t mapSize() const;
    SpecificLocation location0(uint64_t i) const;
    void fillLineLength(SpecificLocation &res, uint64_t i, int mode) const;
    void copyLocationsFrom(const StrStoreEx &other);
    void setLengthTo(size_t n);
    ExtraStuffClass &holder();
};

// A located string with fixed int options, for sorted lists.
class StrStoreEx_WithIntOptions : public StrStoreEx {
public:
    int32_t options[4] = {0, 0, 0, 0};
    using StrStoreEx::StrStoreEx;
    static int sortFunctionExOption0Qsort(const void *a, const void *b);
    static int sortFunctionExOption0DescendingQsort(const void *a, const void *b);
};

// A located string with any number of int options.
class StrStoreEx_WithIntOptions_Unlimited : public StrStoreEx {
public:
    IntStoreW options;
    using StrStoreEx::StrStoreEx;
    static int sortFunctionExOption0Qsort(const void *a, const void *b);
    static int sortFunctionExOption0DescendingQsort(const void *a, const void *b);
};
