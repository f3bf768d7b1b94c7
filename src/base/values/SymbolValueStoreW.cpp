/*
 * Keeps named values in buckets chosen by first letter, each sorted by name and searched by
 * bisection. A small cache, addressed by a hash of the name, sits in front and holds borrowed
 * pointers to entries the buckets own. Lookup by name tries the cache, then the bucket, and
 * creation adds to the bucket before filling the cache. Callers can also turn a name into a packed
 * number and reach the entry, or an element of its array, without searching again. Whatever
 * removes or replaces entries must also clear the cache pointers to them.
 */
#include "base/values/SymbolValueStoreW.h"

#include <QString>
#include <memory>

#include "base/helpers/KyHelpersHash.h"
#include "base/strings/KyException.h"

VariableStoreWithName::VariableStoreWithName(const char16_t *n) : name(n ? n : u"") {}

// The length is passed along, so the source string need not be measured again.
VariableStoreWithName::VariableStoreWithName(const KyStuff::StringBase &n) : name(n.c_str(), n.length()) {}

VariableStoreWithName::VariableStoreWithName(const VariableStoreWithName &other)
    : VariableStore(static_cast<const VariableStore &>(other)), name(other.name)
{}

// Serves as the per-element copier for the bucket assignment in operator=. A null element stays
// null; otherwise the caller owns the new object.
VariableStoreWithName *VariableStoreWithName::copyVariableStoreWithName(const VariableStoreWithName *v)
{
    return v ? new VariableStoreWithName(*v) : nullptr;
}

namespace {

// Both sort callbacks go through this one comparison. If they ever ordered names differently,
// entries would be inserted where the lookup can't find them.
int compareNames(const char16_t *a, const char16_t *b) { return kycrt::wcscmp(a, b); }

} // namespace

// Used for inserting, where the key is a whole entry; sortFunction is the lookup counterpart,
// whose key is a bare name.
int SymbolValueStoreW::sortFunction2(const void *key, const void *element)
{
    return compareNames(static_cast<const VariableStoreWithName *>(key)->name.c_str(),
                        static_cast<const VariableStoreWithName *>(element)->name.c_str());
}

int SymbolValueStoreW::sortFunction(const void *key, const void *element)
{
    return compareNames(static_cast<const char16_t *>(key),
                        static_cast<const VariableStoreWithName *>(element)->name.c_str());
}

// One manager is listed for each bucket number that bucketOf can return, 0 to 25. The cache starts
// with null slots, which getVar reads as misses.
SymbolValueStoreW::SymbolValueStoreW()
    : buckets{PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true),
              PointerArrayManagerT<VariableStoreWithName>(true), PointerArrayManagerT<VariableStoreWithName>(true)},
      cache{}
{}

SymbolValueStoreW::~SymbolValueStoreW()
{
    for (int b = BucketCount - 1; b >= 0; --b)
        buckets[b].clear();
}

SymbolValueStoreW &SymbolValueStoreW::operator=(const SymbolValueStoreW &other)
{
    // Assigning a store to itself must leave its entries, cache and generation alone.
    if (this == &other) return *this;
    for (int b = 0; b < BucketCount; ++b)
        buckets[b].setTo(other.buckets[b], &VariableStoreWithName::copyVariableStoreWithName);
    // The slots point at the entries that were just replaced, so each one has to be emptied before
    // the next lookup.
    for (auto &slot : cache)
        slot = nullptr;
    // The counter goes up here, in reset and in deleteSymbol, the operations that discard existing
    // entries.
    ++generation;
    return *this;
}

// Merges the other store into this one: a name present in both takes the other's value, and names
// found only here are kept. Null positions are skipped.
SymbolValueStoreW &SymbolValueStoreW::operator<<(const SymbolValueStoreW &other)
{
    if (this == &other) return *this;
    for (int b = 0; b < BucketCount; ++b) {
        const auto &bucket = other.buckets[b];
        for (uint64_t i = 0; i < bucket.size(); ++i)
            if (const VariableStoreWithName *e = bucket.at(i)) addVar(*e);
    }
    return *this;
}

void SymbolValueStoreW::reset()
{
    for (auto &bucket : buckets)
        bucket.clear();
    // Without this, a later getVar would read the name of an entry that is gone.
    for (auto &slot : cache)
        slot = nullptr;
    ++generation;
}

void SymbolValueStoreW::shrink_to_fit()
{
    for (auto &bucket : buckets) {
        for (uint64_t i = 0; i < bucket.size(); ++i) {
            VariableStoreWithName *e = bucket.at(i);
            // Trims only strings with spare room beyond the text and its terminator, plus empty
            // strings that still hold a buffer. Strings inside array values are not visited.
            if (e && e->text &&
                (e->text->capacity() > e->text->length() + 1 || (e->text->isEmpty() && e->text->capacity())))
                e->text->shrink_to_fit2();
        }
        if (!bucket.sparse) bucket.shrinkArrayLength();
    }
}

// Upper and lower case share a bucket, although the names are still compared exactly, so "Foo" and
// "foo" are neighbours there. Names starting with '_', a digit or another character join 'z' in
// bucket 25, as do empty and null names.
int SymbolValueStoreW::bucketOf(const char16_t *name)
{
    const char16_t c = name ? name[0] : 0;
    if (c >= u'a' && c <= u'z') return c - u'a';
    if (c >= u'A' && c <= u'Z') return c - u'A';
    return 25;
}

uint32_t SymbolValueStoreW::cacheSlotOf(const char16_t *name, size_t length)
{
    // The hash takes bytes, hence the multiplication. Masking with CacheSize - 1 reaches every
    // slot only if CacheSize is a power of two.
    return KyStuff::Kyhashlittle(name, length * sizeof(char16_t), 0) & (CacheSize - 1);
}

// On a miss, bucket is still set and position is -1. A null name leaves both outputs as they were.
bool SymbolValueStoreW::getSymbolNameIndex(const char16_t *name, int &bucket, int64_t &position) const
{
    if (!name) return false;
    bucket = bucketOf(name);
    position = buckets[bucket].searchBinary2(name, &SymbolValueStoreW::sortFunction);
    if (position < 0) position = -1;
    return position >= 0;
}

int64_t SymbolValueStoreW::getSymbolNameIndex(const char16_t *name) const
{
    int bucket = 0;
    int64_t position = -1;
    if (!getSymbolNameIndex(name, bucket, position)) return -1;
    // Packs the bucket above 24 bits of position: position 5 in bucket 2 becomes 33554437, which
    // entryAt splits again. Positions shift when names are added to or removed from the bucket, so
    // such a number should not be kept across those changes.
    return int64_t(bucket) * (int64_t(1) << 24) + position;
}

// Returns null for an unknown name. A length of 0 means "measure it"; any other length must be the
// full length of the name, because the comparisons run to the terminator whatever the length says.
VariableStoreWithName *SymbolValueStoreW::getVar(const char16_t *name, size_t length)
{
    if (!name) return nullptr;
    if (length == 0) length = kycrt::wcslen(name);
    const uint32_t slot = cacheSlotOf(name, length);
    VariableStoreWithName *hit = cache[slot];
    // Different names can share a slot, so the hit counts only after the name itself matches.
    if (hit && hit->name.length() == length && kycrt::wcscmp(hit->name.c_str(), name) == 0) return hit;
    const int bucket = bucketOf(name);
    const int64_t pos = buckets[bucket].searchBinary2(name, &SymbolValueStoreW::sortFunction);
    if (pos < 0) return nullptr;
    VariableStoreWithName *e = buckets[bucket].at(pos);
    // Overwrites whatever name held the slot before; the displaced entry is still found through
    // its bucket.
    cache[slot] = e;
    return e;
}

VariableStoreWithName *SymbolValueStoreW::getVar(const KyStuff::StringBase *name)
{
    if (!name) return nullptr;
    return getVar(name->c_str(), name->length());
}

// Never returns null: a missing name is added, while a null name or a failed insertion throws.
VariableStoreWithName *SymbolValueStoreW::getVar_WithCreate(const char16_t *name, size_t length)
{
    if (!name) throw Exception(kycrt::formatInt64(ErrorNullName));
    if (length == 0) length = kycrt::wcslen(name);
    if (VariableStoreWithName *e = getVar(name, length)) return e;
    // Held by the smart pointer until the bucket has accepted it, so the throw below frees the
    // entry.
    auto made = std::make_unique<VariableStoreWithName>(name);
    const int bucket = bucketOf(name);
    if (buckets[bucket].addPointer(made.get(), &SymbolValueStoreW::sortFunction2) < 0)
        throw EOutOfMemoryError(u"SymbolValueStoreW::addValueClass(): " + kycrt::formatInt64(ErrorNoBucketRoom));
    VariableStoreWithName *e = made.release(); // the bucket owns it now
    cache[cacheSlotOf(name, length)] = e;
    return e;
}

VariableStoreWithName *SymbolValueStoreW::getVar_WithCreate(const KyStuff::StringBase &name)
{
    return getVar_WithCreate(name.c_str(), name.length());
}

// Decides whether a variable counts as empty. Unknown and undefined names do, as do numeric zero,
// an empty string and an array without elements. The string "0" does not, since only its length is
// looked at. The lookup may fill a cache slot, which is why the method isn't const.
bool SymbolValueStoreW::hasNoValue(const char16_t *name)
{
    const VariableStoreWithName *e = getVar(name);
    if (!e) return true;
    switch (e->dataType) {
    case VariableStore::DATATYPE_UNDEFINED: return true;
    case VariableStore::DATATYPE_STRING: return !e->text || e->text->isEmpty();
    case VariableStore::DATATYPE_INT: return e->getInt() == 0;
    case VariableStore::DATATYPE_FLOAT: return e->getFloat() == 0.0;
    case VariableStore::DATATYPE_ARRAY: return e->arrayLength() == 0;
    // A type not listed above counts as having a value.
    default: return false;
    }
}

bool SymbolValueStoreW::hasNoValue(const KyStuff::StringBase &name) { return hasNoValue(name.c_str()); }

// Stores a copy of the entry, replacing the value if the name exists. It searches the bucket
// directly and leaves the cache alone; a new entry gets its slot at the first getVar.
void SymbolValueStoreW::addVar(const VariableStoreWithName &entry)
{
    const char16_t *name = entry.name.c_str();
    const int bucket = bucketOf(name);
    const int64_t pos = buckets[bucket].searchBinary2(name, &SymbolValueStoreW::sortFunction);
    if (pos >= 0) {
        VariableStoreWithName *e = buckets[bucket].at(pos);
        // Only the value part is assigned. The entry keeps its name and address, so its sort
        // position and any cached pointer stay valid.
        static_cast<VariableStore &>(*e) = static_cast<const VariableStore &>(entry);
        return;
    }
    auto copy = std::make_unique<VariableStoreWithName>(entry);
    if (buckets[bucket].addPointer(copy.get(), &SymbolValueStoreW::sortFunction2) < 0)
        throw EOutOfMemoryError(u"SymbolValueStoreW::addValueClass(): " + kycrt::formatInt64(ErrorNoBucketRoom));
    copy.release(); // the bucket owns it now
}

// The result is 1 whether or not the name was found, so it can't be used to detect a deletion.
int SymbolValueStoreW::deleteSymbol(const char16_t *name)
{
    if (!name) return 1;
    const int bucket = bucketOf(name);
    const int64_t pos = buckets[bucket].searchBinary2(name, &SymbolValueStoreW::sortFunction);
    if (pos < 0) return 1;
    VariableStoreWithName *e = buckets[bucket].at(pos);
    // Any slot still pointing at the entry is cleared, so no stale pointer survives.
    const uint32_t slot = cacheSlotOf(name, e->name.length());
    // The comparison protects another name that has since taken the same slot. This must come
    // before the removal, while the entry can still be read for its length.
    if (cache[slot] == e) cache[slot] = nullptr;
    ++generation;
    buckets[bucket].removePointerAtIndex(uint64_t(pos));
    return 1;
}

void SymbolValueStoreW::addValue(const char16_t *name, const QString &value)
{
    VariableStoreWithName *e = getVar_WithCreate(name);
    // The converted text needs a named variable so that its buffer outlives the setValue call.
    const std::u16string text = value.toStdU16String();
    e->setValue(text.c_str());
}

// Reverses the packing done by getSymbolNameIndex: 33554437 gives bucket 2, position 5. The limit
// is tested before the upper bits are used as an array subscript, and the position is checked
// against the bucket's allocated count.
VariableStoreWithName *SymbolValueStoreW::entryAt(uint32_t symbolIndex) const
{
    if (symbolIndex >= InvalidSymbolIndex) return nullptr;
    const uint32_t bucket = symbolIndex >> 24;
    const uint64_t pos = symbolIndex & 0xFFFFFF;
    if (pos >= buckets[bucket].allocated) return nullptr;
    return buckets[bucket].at(pos);
}

int64_t SymbolValueStoreW::size(uint32_t symbolIndex) const
{
    const VariableStoreWithName *e = entryAt(symbolIndex);
    // -1 marks a missing entry, which keeps it apart from an array of length 0.
    if (!e) return -1;
    return int64_t(e->arrayLength());
}

// Lets callers treat plain values and arrays alike: a plain value acts as an array with one
// element at index 0. An undefined value has no elements.
VariableStore *SymbolValueStoreW::elementAt(uint32_t symbolIndex, uint64_t elementIndex) const
{
    VariableStoreWithName *e = entryAt(symbolIndex);
    if (!e) return nullptr;
    if (e->isArray()) {
        const auto *members = e->getArrayData()->members.get();
        // The index must lie within both the logical size and the allocated part before at() is
        // called.
        if (elementIndex >= members->size() || elementIndex >= members->allocated) return nullptr;
        return members->at(elementIndex);
    }
    if (elementIndex != 0 || e->isUndefined()) return nullptr;
    return e;
}

bool SymbolValueStoreW::getValueInt_WithIndex(int32_t &out, uint32_t symbolIndex, uint64_t elementIndex) const
{
    const VariableStore *v = elementAt(symbolIndex, elementIndex);
    // The output keeps its old value when there is no such element.
    if (!v) return false;
    out = v->intReading();
    return true;
}

StrStore *SymbolValueStoreW::getValue_StringPtr_WithIndex(uint32_t symbolIndex, uint64_t elementIndex) const
{
    VariableStore *v = elementAt(symbolIndex, elementIndex);
    if (!v) return nullptr;
    // For a string this is the element's own text object, so changes made through the pointer
    // change the variable. Other types go through their string conversion.
    if (v->isString()) return v->text.get();
    return v->getValueString2_Ptr();
}

// Returns -3 for an index outside the valid range and -1 when no entry is there. A negative
// element index stores nothing and returns 0, the same as a completed assignment. Otherwise the
// element is created if needed.
int SymbolValueStoreW::setValue_WithIndex(uint32_t symbolIndex, int64_t elementIndex, int value)
{
    if (symbolIndex >= InvalidSymbolIndex) return -3;
    VariableStoreWithName *e = entryAt(symbolIndex);
    if (!e) return -1;
    if (elementIndex < 0) return 0;
    *e->getVarAtIndex_WithCreate(elementIndex) = value;
    return 0;
}
