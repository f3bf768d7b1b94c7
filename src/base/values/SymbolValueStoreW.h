#pragma once
// The table of named values (script variables, job variables): 26 sorted
// buckets by the name's first letter and a direct-mapped cache of 2048 slots
// indexed by the lookup3 hash of the name.
#include <cstddef>
#include <cstdint>

#include "base/strings/KyStuffString.h"
#include "base/strings/PointerArrayManagerT.h"
#include "base/values/VariableStore.h"

class QString;

class VariableStoreWithName : public VariableStore {
public:
    KyStuff::String name;
    using VariableStore::operator=;
    VariableStoreWithName &operator=(const VariableStoreWithName &other) = default;

    explicit VariableStoreWithName(const char16_t *name);
    explicit VariableStoreWithName(const KyStuff::StringBase &name);
    VariableStoreWithName(const VariableStoreWithName &other);
    static VariableStoreWithName *copyVariableStoreWithName(const VariableStoreWithName *v);
};

class SymbolValueStoreW {
public:
    static constexpr int BucketCount = 26;
    static constexpr int CacheSize = 2048;
    static constexpr uint32_t InvalidSymbolIndex = 0x1A000000;
    // Thrown as the number's text (the second after the function's name).
    static constexpr int ErrorNullName = 2012051808;
    static constexpr int ErrorNoBucketRoom = 2012050801;

    PointerArrayManagerT<VariableStoreWithName> buckets[BucketCount];
    VariableStoreWithName *cache[CacheSize];
    // Changes whenever a variable may have been removed (deleteSymbol, reset,
    // assignment), so that a caller keeping a variable's pointer knows when to
    // look it up again.  Adding variables never moves existing ones.
    uint64_t generation = 0;

    SymbolValueStoreW();
    ~SymbolValueStoreW();
    SymbolValueStoreW(const SymbolValueStoreW &) = delete;
    SymbolValueStoreW &operator=(const SymbolValueStoreW &other);
    SymbolValueStoreW &operator<<(const SymbolValueStoreW &other);
    void reset();
    void shrink_to_fit();

    static int bucketOf(const char16_t *name);
    static uint32_t cacheSlotOf(const char16_t *name, size_t length);

    bool getSymbolNameIndex(const char16_t *name, int &bucket, int64_t &position) const;
    int64_t getSymbolNameIndex(const char16_t *name) const;
    VariableStoreWithName *getVar(const char16_t *name, size_t length = 0);
    VariableStoreWithName *getVar(const KyStuff::StringBase *name);
    VariableStoreWithName *getVar_WithCreate(const char16_t *name, size_t length = 0);
    VariableStoreWithName *getVar_WithCreate(const KyStuff::StringBase &name);
    bool hasNoValue(const KyStuff::StringBase &name);
    bool hasNoValue(const char16_t *name);

    void addVar(const VariableStoreWithName &entry);
    int deleteSymbol(const char16_t *name);
    void addValue(const char16_t *name, const QString &value);

    int64_t size(uint32_t symbolIndex) const;
    bool getValueInt_WithIndex(int32_t &out, uint32_t symbolIndex, uint64_t elementIndex) const;
    StrStore *getValue_StringPtr_WithIndex(uint32_t symbolIndex, uint64_t elementIndex) const;
    int setValue_WithIndex(uint32_t symbolIndex, int64_t elementIndex, int value);

    // Comparators of the buckets: entry against entry, and name against entry.
    static int sortFunction2(const void *key, const void *element);
    static int sortFunction(const void *key, const void *element);

private:
    VariableStoreWithName *entryAt(uint32_t symbolIndex) const;
    VariableStore *elementAt(uint32_t symbolIndex, uint64_t elementIndex) const;
};
