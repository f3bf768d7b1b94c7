#pragma once
// Ordered string lists (recent files, histories, filters, the command queue,
// word lists) whose items may carry integer options, with a registry form;
// and the mutex-guarded interned string tables shared between threads.
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "base/strings/IntStoreW.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/strings/StrStore.h"
#include "platform/KyRegistry.h"

class KyRegistryExW;

// One item: its text (the object is its text) and optional integer options.
class StringArrayStoreObject : public StrStore {
public:
    IntStoreW *options = nullptr; // owned; -1 is an unset option

    StringArrayStoreObject() = default;
    explicit StringArrayStoreObject(const StrStore &text) : StrStore(text) {}
    StringArrayStoreObject(const StringArrayStoreObject &other);
    StringArrayStoreObject &operator=(const StringArrayStoreObject &other);
    ~StringArrayStoreObject();

    bool operator==(const StringArrayStoreObject &other) const;
    // Parses a stored form ("::N,o1,...,oN::text" or the text alone).  False
    // for a broken prefix: the text is then what follows the last "::".
    bool setString(KyRegistryExW *store, const StrStore &stored, unsigned flags);

    static StringArrayStoreObject *copyStringArrayStoreObject(const StringArrayStoreObject *src);
    static int sortFunction1NoCaseQsort(const void *a, const void *b);
};

class StringArrayStore : public PointerArrayManagerT<StringArrayStoreObject> {
public:
    // addStringEx2 flags.
    static constexpr unsigned ADD_CALLER_BIT = 0x01; // not read here: the callers' own mark
    static constexpr unsigned ADD_REMOVE_EQUAL = 0x02;
    static constexpr unsigned ADD_CASE = 0x04;
    static constexpr unsigned ADD_COMPARE_BEFORE_PAREN = 0x08;
    static constexpr unsigned ADD_TAKE_OLD_TEXT = 0x10;
    static constexpr unsigned ADD_AT_END = 0x20;
    static constexpr unsigned ADD_NO_CUT = 0x40;
    static constexpr unsigned ADD_UNIQUE = 0x80;
    static constexpr unsigned ADD_EMPTY_RESULT = 0x100;
    static constexpr unsigned ADD_EMPTY_TOO = 0x200;
    static constexpr unsigned ADD_TRIM = 0x400;
    static constexpr unsigned ADD_COLLAPSE_SPACES = 0x1000;

    // Registry form flags.
    static constexpr unsigned REG_PATH_VALUES = 0x1; // texts are paths (stored unchanged)
    static constexpr unsigned REG_KEEP_OPEN = 0x2;   // writeToRegistry leaves the store's key open
    static constexpr unsigned REG_SECRET = 0x4;      // items are secrets: kept in the keyring

    int32_t version = 0;
    int64_t maxCount = -1; // -1: no limit
    uint64_t word = 0;     // not used by the list itself

    static StrStore dummy;

    StringArrayStore() : PointerArrayManagerT<StringArrayStoreObject>(true) {}
    explicit StringArrayStore(int64_t maximum) : StringArrayStore() { maxCount = maximum; }
    StringArrayStore(const StringArrayStore &other);

    // Adds a copy of the text (ADD_ flags); the rvalue form takes the
    // string's buffer instead of copying it and leaves the string empty.
    bool addStringEx2(const char16_t *value, unsigned flags, int64_t *index = nullptr);
    bool addStringEx2(const StrStore &value, unsigned flags, int64_t *index = nullptr);
    bool addStringEx2(StrStore &&value, unsigned flags, int64_t *index = nullptr);
    bool addStringToEnd(const char16_t *text, unsigned flags = 0);
    bool addStringToEnd(const KyStuff::StringBase &text, unsigned flags = 0);

    // isStringInArray flags.
    static constexpr unsigned FIND_CASE = 0x1;
    static constexpr unsigned FIND_ITEM_IN_TEXT = 0x2; // an item matches when it occurs in the text
    static constexpr unsigned FIND_INDEX = 0x4;        // the index of the first match or -1 instead of 1 or 0

    int64_t isStringInArray(const char16_t *text, unsigned flags = 0) const;
    int64_t isStringInArray(const KyStuff::StringBase &text, unsigned flags = 0) const;
    bool isStringInArrayCase(const KyStuff::StringBase &text) const { return isStringInArray(text, FIND_CASE) != 0; }
    bool isStringInArrayNoCaseEx(const char16_t *const *texts) const;
    StrStore *getStringStrStorePtrCase(const char16_t *text) const;
    StrStore *getStringStrStorePtrCase(const KyStuff::StringBase &text) const;
    uint64_t getCount(const char16_t *text) const;
    bool isMatchWW(const KyStuff::StringBase &text, int64_t *index = nullptr) const;

    int getIntOption(uint64_t item, uint64_t option) const;
    void setIntOption(uint64_t item, uint64_t option, int value);

    // getArrayAsList flags.
    static constexpr unsigned LIST_NO_QUOTES = 0x01;       // items without double quotes
    static constexpr unsigned LIST_SKIP_FIRST = 0x02;      // the first item is left out
    static constexpr unsigned LIST_AND = 0x04;             // "and " before the last item
    static constexpr unsigned LIST_APPEND = 0x08;          // append to the out text instead of replacing it
    static constexpr unsigned LIST_OR = 0x10;              // "or " before the last item (without LIST_AND)
    static constexpr unsigned LIST_SPACED_UNQUOTED = 0x20; // an item holding a space goes without quotes

    StrStore &getArrayAsList(StrStore &out, unsigned flags) const;
    StrStore &getArrayAsList_WithCharSep(StrStore &out, char16_t separator) const;
    void getDuplicates(StringArrayStore &out, bool withCase) const;
    uint64_t removeDuplicates(bool withCase);
    void removeStringsNoCase(const StringArrayStore &other);
    void trim();
    void addQuotes();
    StringArrayStore &operator<<(const StringArrayStore &other);
    StringArrayStore &append_WithPrefix(const StringArrayStore &other, const KyStuff::StringBase &prefix);
    bool operator==(const StringArrayStore &other) const;
    bool operator!=(const StringArrayStore &other) const { return !(*this == other); }

    // QStringList conversions.
    void setArray(const QStringList &list);
    void setTo(const QStringList &list);
    void saveTo(QStringList &list) const;
    static constexpr unsigned LOAD_CLEAR = 0x1; // loadIntoTStringObject: the list is cleared first
    void loadIntoTStringObject(QStringList *list, unsigned flags) const;

    // Word lists end with an empty text.
    void setArrayFromArray(const char16_t *const *texts);
    static constexpr unsigned FROM_ONE_BASED = 0x1; // setArrayFromArray: the indexes count from 1
    void setArrayFromArray(const char16_t *const *table, const int *indexes, unsigned flags);
    // setArrayFromArrayEx flags.
    static constexpr unsigned FROM_TO_NULL = 0x1;    // the list ends at a null pointer, not at an empty text
    static constexpr unsigned FROM_SKIP_EMPTY = 0x2; // with FROM_TO_NULL: empty texts are skipped
    void setArrayFromArrayEx(const char16_t *const *texts, uint64_t start, unsigned flags);
    // Splitting flags (setArrayFromString_Append, setArrayFromStringWithQuotes, setArrayFromStringStatic).
    static constexpr unsigned SPLIT_SKIP_EMPTY = 0x01;   // empty pieces are not added
    static constexpr unsigned SPLIT_SKIP_RUNS = 0x02;    // runs of separators before a piece are passed over
    static constexpr unsigned SPLIT_TRIM = 0x04;         // each piece is trimmed
    static constexpr unsigned SPLIT_AT_WHITE = 0x08;     // split at white space, not at the separator
    static constexpr unsigned SPLIT_CLEAR = 0x10;        // the list is cleared first
    static constexpr unsigned SPLIT_DOUBLE_QUOTES = 0x2; // setArrayFromStringWithQuotes: only '"' quotes
    void setArrayFromString_Append(const char16_t *text, char16_t separator, unsigned flags);
    void setArrayFromString_HTML5(const char16_t *text);
    void setArrayFromStringWithQuotes(const char16_t *text, char16_t separator, unsigned flags);
    static void setArrayFromStringStatic(StringArrayStore *&list, const KyStuff::StringBase &text, char16_t separator,
                                         unsigned flags);
    static uint64_t getArraySize(const char16_t *const *texts);

    bool readFromRegistry(KyRegistryExW *store, KyReg::Root root, const std::u16string &keyPath, int64_t count,
                          unsigned flags);
    bool writeToRegistry(KyRegistryExW *store, KyReg::Root root, const std::u16string &keyPath, int64_t count,
                         unsigned flags);
    bool getSaveValue(KyRegistryExW *store, StrStore &out, uint64_t index, unsigned flags);

private:
    void insertAt(uint64_t position, StringArrayStoreObject *item);
    bool cutToMaximum();
    // The string forms of addStringEx2: the buffer is taken from movable when given.
    bool addStrStore(const StrStore &value, StrStore *movable, int64_t *index, unsigned flags);
    // The common tail: trims, inserts the new item and applies the flags that
    // act on the list.
    bool addItem(std::unique_ptr<StringArrayStoreObject> item, int64_t *index, unsigned flags);
};

// A process-wide interned string table: a text is stored once, and every
// caller gets the same stored string.  Each operation holds the table's lock.
class StringArrayStoreEx : public StringArrayStore {
public:
    const StrStore *getOrAdd(const char16_t *text);
    const StrStore *getOrAdd(const KyStuff::StringBase &text);
    const StrStore *getStringStrStorePtrCase(const char16_t *text);
    const StrStore *getStringStrStorePtrCase(const KyStuff::StringBase &text);
    const StrStore *addStringToEndStrStorePtr(const char16_t *text);
    const StrStore *addStringToEndStrStorePtr(const KyStuff::StringBase &text);
    void reset_Full();

private:
    const StrStore *findCase(const char16_t *text, size_t n);
    const StrStore *addLocked(const char16_t *text, size_t n);
    std::mutex m_mutex;
    // The texts' index, so a table of many texts (a page's link statuses)
    // finds one without a scan.  Its views point into the owned strings; it
    // is made again whenever the list holds another number of texts than it
    // knew (texts added or taken through the list's own calls).
    std::unordered_map<std::u16string_view, const StrStore *> m_index;
    uint64_t m_indexed = 0;
};
