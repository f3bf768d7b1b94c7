/*
 * Implements a value that can change its type at run time: undefined, text, number, node pointer,
 * array, string set, location or function. dataType says how the payload is to be read; types
 * above DATATYPE_100 own a heap object there, and setDataTypeAux frees and creates those objects.
 * The text member lies outside the payload, holds the characters of a string, and serves as a
 * scratch buffer when a number is asked for its text. Arrays keep numbered members plus an
 * optional KeyList that maps key texts to member numbers, so keyed and numbered access reach the
 * same members.
 */
#include "base/values/VariableStore.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QtGlobal>

#include "base/strings/KyException.h"
#include "base/strings/KyStuffText.h"
#include "base/values/VariableStoreInternal.h"

namespace {

// Set once by the script library, read from any thread.
std::atomic<VariableStore::ProgramStoreFactory> gProgramFactory{nullptr};

using vsinternal::truncate32;
using vsinternal::wcstol32;

// Listings read the same whatever locale the user runs under.
void appendFormat(StrStore &out, const char16_t *fmt, double d) { out << kycrt::format(fmt, {d}).c_str(); }

void appendInt(StrStore &out, int32_t v) { out << kycrt::formatInt32(v).c_str(); }

// A double-quoted literal with backslash escapes for listing string values.
void appendLiteral(StrStore &out, const KyStuff::StringBase &s) { KyStuff::outputString(out, s.c_str()); }

// Lengths are compared first, which settles most mismatches without reading the characters.
bool sameText(const char16_t *a, size_t alen, const char16_t *b, size_t blen, bool exact)
{
    if (alen != blen) return false;
    return exact ? kycrt::wcscmp(a, b) == 0 : kycrt::_wcsicmp(a, b) == 0;
}

} // namespace

// ---- comparators ---------------------------------------------------------------

bool VariableStore::Less_Case::operator()(const StrStore *a, const StrStore *b) const
{
    // The sets order their entries by text, not by address, so the text of an entry must not
    // change while it is in a set.
    return kycrt::wcscmp(a->c_str(), b->c_str()) < 0;
}

bool VariableStore::Less_NoCase::operator()(const StrStore *a, const StrStore *b) const
{
    return kycrt::_wcsicmp(a->c_str(), b->c_str()) < 0;
}

void VariableStore::setProgramStoreFactory(ProgramStoreFactory factory)
{
    // The release store pairs with the acquire load in resetFunction_WithCreate: a thread that
    // sees the factory also sees what was set up before it.
    gProgramFactory.store(factory, std::memory_order_release);
}

// ---- KeyList ----------------------------------------------------------------------

namespace {

// Grows a buffer of trivially copyable items to at least n, by half again;
// the old buffer stays valid when that fails.
template <class T>
void growBuffer(T *&items, uint64_t &capacity, uint64_t n)
{
    // Starting from nothing the capacity becomes 8, then 8 + 4 + 8 = 20. A request above that is
    // met exactly. Nothing is allocated for a request of 0, so an empty list may have null
    // buffers.
    if (n <= capacity) return;
    uint64_t grown = capacity + capacity / 2 + 8;
    if (grown < n) grown = n;
    void *p = KyArrayDetail::reallocSlots(items, grown, sizeof(T));
    if (!p)
        throw EOutOfMemoryError(u"VariableStore::KeyList: failed to allocate memory, expandto: " +
                                KyArrayDetail::decimal(grown));
    items = static_cast<T *>(p);
    capacity = grown;
}

} // namespace

VariableStore::KeyList::KeyList(const KeyList &other)
{
    // A constructor that throws does not run its destructor, so the buffers already made are freed
    // here by hand. The slot table is allocated last and needs no release in the handler.
    try {
        growBuffer(m_keys, m_capacity, other.m_count);
        growBuffer(m_text, m_textCapacity, other.m_textLength);
        if (other.m_slots) {
            m_slots = static_cast<uint32_t *>(
                KyArrayDetail::reallocSlots(nullptr, other.m_slotCount, sizeof(uint32_t)));
            if (!m_slots) throw EOutOfMemoryError(u"VariableStore::KeyList: failed to allocate memory for a copy");
            m_slotCount = other.m_slotCount;
            // The table is copied as it is: keys have the same numbers in the copy, so no hashing
            // is needed.
            std::memcpy(m_slots, other.m_slots, size_t(m_slotCount) * sizeof(uint32_t));
        }
    } catch (...) {
        std::free(m_keys);
        std::free(m_text);
        throw;
    }
    // The counts are tested because an empty source may have null buffers, which must not be
    // passed to memcpy.
    if (other.m_count) std::memcpy(m_keys, other.m_keys, size_t(other.m_count) * sizeof(Entry));
    if (other.m_textLength) std::memcpy(m_text, other.m_text, size_t(other.m_textLength) * sizeof(char16_t));
    m_count = other.m_count;
    m_textLength = other.m_textLength;
}

VariableStore::KeyList::~KeyList()
{
    std::free(m_keys);
    std::free(m_text);
    std::free(m_slots);
}

uint64_t VariableStore::KeyList::hashOf(const char16_t *text, size_t length)
{
    // Four characters a step.
    constexpr uint64_t Multiplier = 0x9e3779b97f4a7c15ULL;
    // The length goes into the hash first, so texts that differ just by trailing null characters
    // start from different values.
    uint64_t h = uint64_t(length) * Multiplier;
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        h = (h ^ word) * Multiplier;
        h ^= h >> 29;
    }
    if (i < length) {
        // The last one to three characters are copied into a zeroed word, which avoids reading
        // past the text. A length of 6 takes one full word and one word holding two characters.
        uint64_t word = 0;
        std::memcpy(&word, text + i, (length - i) * sizeof(char16_t));
        h = (h ^ word) * Multiplier;
    }
    // The slot is taken from the low bits, so the high bits are folded down into them at the end.
    h ^= h >> 32;
    h *= Multiplier;
    return h ^ (h >> 29);
}

// Linear probing from the hash's slot to the next free one. The slot count must be a power of two
// for the mask to work, and at least one slot must be free or the loop would not end; add sees to
// both by keeping the table at most half full.
void VariableStore::KeyList::placeInTable(uint64_t k, uint64_t hash)
{
    const uint64_t mask = m_slotCount - 1;
    uint64_t slot = hash & mask;
    while (m_slots[slot])
        slot = (slot + 1) & mask;
    // Stored as k + 1, because 0 marks a free slot.
    m_slots[slot] = uint32_t(k + 1);
}

// The new table is allocated before the old one is freed, so a failure leaves the old table in
// use. slots must be a power of two and larger than the number of keys.
void VariableStore::KeyList::rebuildTable(uint64_t slots)
{
    void *p = KyArrayDetail::reallocSlots(nullptr, slots, sizeof(uint32_t));
    if (!p) throw EOutOfMemoryError(u"VariableStore::KeyList: failed to allocate memory for the key table");
    std::free(m_slots);
    m_slots = static_cast<uint32_t *>(p);
    m_slotCount = slots;
    std::memset(m_slots, 0, size_t(slots) * sizeof(uint32_t));
    // In key order, so that of equal texts the first stays first along its probe.
    for (uint64_t k = 0; k < m_count; ++k)
        placeInTable(k, hashOf(c_str(k), length(k)));
}

// Looks a key text up, case counting, and gives its key number in k; k is left alone when nothing
// matches. Short lists without a table are searched in order, longer ones by probing until a free
// slot proves the text absent.
bool VariableStore::KeyList::find(uint64_t &k, const char16_t *text, size_t length) const
{
    auto matches = [&](uint64_t i) {
        return this->length(i) == length &&
               std::char_traits<char16_t>::compare(m_text + m_keys[i].start, text, length) == 0;
    };
    if (!m_slots) {
        for (uint64_t i = 0; i < m_count; ++i) {
            if (matches(i)) {
                k = i;
                return true;
            }
        }
        return false;
    }
    const uint64_t mask = m_slotCount - 1;
    for (uint64_t slot = hashOf(text, length) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = m_slots[slot];
        if (!entry) return false;
        if (matches(entry - 1)) {
            k = entry - 1;
            return true;
        }
    }
}

// Adds without looking for an equal key, so callers search first. text must not point into this
// list's own characters, since growing the buffer may move them.
void VariableStore::KeyList::add(const char16_t *text, size_t length, uint64_t member)
{
    // Slots hold 32-bit key numbers.
    if (m_count >= std::numeric_limits<uint32_t>::max() - 1)
        throw EOutOfMemoryError(u"VariableStore::KeyList: too many keys");
    growBuffer(m_keys, m_capacity, m_count + 1);
    growBuffer(m_text, m_textCapacity, m_textLength + length + 1);
    // At least two slots per key keep the probes short. A table built for 100 keys needs 200
    // slots, and 16 is doubled up to 256.
    const uint64_t needSlots = (m_count + 1) * 2;
    if (m_count + 1 >= TableThreshold && needSlots > m_slotCount) {
        uint64_t slots = m_slotCount ? m_slotCount : 16;
        while (slots < needSlots)
            slots *= 2;
        rebuildTable(slots); // before the key is added: a failure leaves the list as it was
    }
    // From here on nothing can fail. Key texts lie one after another with a null behind each:
    // after "ab" and "c" the starts are 0 and 3 and the text length is 5.
    const uint64_t k = m_count;
    m_keys[k] = Entry{m_textLength, member};
    if (length) std::memcpy(m_text + m_textLength, text, length * sizeof(char16_t));
    m_text[m_textLength + length] = 0;
    m_textLength += length + 1;
    ++m_count;
    if (m_slots) placeInTable(k, hashOf(text, length));
}

// Counts the reserved capacity, not just the part in use.
int64_t VariableStore::KeyList::heapBytes() const
{
    return int64_t(sizeof(KeyList) + m_capacity * sizeof(Entry) + m_textCapacity * sizeof(char16_t) +
                   m_slotCount * sizeof(uint32_t));
}

// ---- ArrayData ---------------------------------------------------------------------

VariableStore::ArrayData::ArrayData() : members(std::make_unique<PointerArrayManagerT<VariableStore>>(true)) {}

VariableStore::ArrayData::~ArrayData() = default;

// A deep copy: each member is copied to the same index and empty slots stay empty. Because the
// indexes do not change, the copied key list fits the copied members.
VariableStore::ArrayData &VariableStore::ArrayData::operator=(const ArrayData &other)
{
    if (this == &other) return *this;
    members->clear();
    const uint64_t n = other.members->size();
    if (n) members->reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        if (VariableStore *v = other.members->at(i)) members->setPointerNew(copyVariableStore(v), i, true, 0);
    }
    // Copied as a number instead of being derived from the members, since the count may include
    // empty slots.
    memberCount = other.memberCount;
    keys.reset();
    if (other.keys) keys = std::make_unique<KeyList>(*other.keys);
    return *this;
}

bool VariableStore::ArrayData::findKey(uint64_t &index, const char16_t *key, size_t keyLength) const
{
    uint64_t k = 0;
    if (!keys || !keys->find(k, key, keyLength)) return false;
    index = keys->memberIndex(k);
    return true;
}

// A keyLength of 0 means that the key is null-terminated and is to be measured. Null keys and
// arrays without keys give false, with index unchanged.
bool VariableStore::ArrayData::getArrayIndex(uint64_t &index, const char16_t *key, size_t keyLength) const
{
    if (!keys || !key) return false;
    if (keyLength == 0) keyLength = kycrt::wcslen(key);
    return findKey(index, key, keyLength);
}

bool VariableStore::ArrayData::getArrayIndex(uint64_t &index, const KyStuff::StringBase &key) const
{
    return findKey(index, key.c_str(), key.length());
}

// Finds the key or appends a new member for it. A null key throws the error number as text.
uint64_t VariableStore::ArrayData::getArrayIndex_WithCreate(const char16_t *key, size_t keyLength)
{
    if (!key) throw Exception(kycrt::formatInt64(ErrorNullArrayKey).c_str());
    if (keyLength == 0) keyLength = kycrt::wcslen(key);
    uint64_t index = 0;
    if (findKey(index, key, keyLength)) return index;
    return createNewKey(key, keyLength);
}

uint64_t VariableStore::ArrayData::getArrayIndex_WithCreate(const KyStuff::StringBase &key)
{
    uint64_t index = 0;
    if (findKey(index, key.c_str(), key.length())) return index;
    return createNewKey(key.c_str(), key.length());
}

uint64_t VariableStore::ArrayData::createNewKey(const char16_t *key, size_t keyLength)
{
    // A new key names the next member after the last: in an array with three members it gets index
    // 3, which is also how a numeric access reaches it.
    const uint64_t index = memberCount;
    // The member first: when either allocation fails the key names no missing member.
    memberAt_WithCreate(index);
    if (!keys) keys = std::make_unique<KeyList>();
    keys->add(key, keyLength, index);
    return index;
}

// A reverse lookup that walks the keys in the order they were added and gives the first one naming
// this index. Its cost grows with the number of keys. Members made by number alone have no key.
std::optional<std::u16string_view> VariableStore::ArrayData::getArrayKey(uint64_t index) const
{
    if (!keys) return std::nullopt;
    for (uint64_t k = 0; k < keys->size(); ++k)
        if (keys->memberIndex(k) == index) return keys->text(k);
    return std::nullopt;
}

// Gives the member at index, making an undefined one if the slot is empty. Index 5 in an empty
// array creates that one member, leaves 0 to 4 empty and sets memberCount to 6, so loops over
// members must expect null.
VariableStore *VariableStore::ArrayData::memberAt_WithCreate(uint64_t index)
{
    VariableStore *v = members->at(index);
    if (v) return v;
    if (index >= members->allocated) {
        // Grow with slack so that appending one member at a time stays cheap.
        const uint64_t grown = (members->allocated + 11) * 3 / 2;
        // The capacity goes from 0 to 16 and then to 40, or straight to index + 1 when that is
        // larger.
        members->reserve(index + 1 > grown ? index + 1 : grown);
    }
    v = new VariableStore();
    members->setPointerNew(v, index, false, 0);
    if (memberCount < index + 1) memberCount = index + 1;
    return v;
}

// ---- life cycle ------------------------------------------------------------------

// Arrays hold one heap block per member: a member of 24 bytes fits glibc's
// 32-byte chunk, one of 32 bytes would take 48.
static_assert(sizeof(void *) != 8 || sizeof(VariableStore) == 24);

// Copies by assignment, so a copied set becomes an empty set of the same kind.
VariableStore::VariableStore(const VariableStore &other) { *this = other; }

// Deletes directly instead of calling destruct_DATATYPE_100, which throws for a type it does not
// know. The text member frees itself.
VariableStore::~VariableStore()
{
    if (dataType > DATATYPE_100) delete payload.owned;
}

VariableStore *VariableStore::copyVariableStore(const VariableStore *v)
{
    if (!v) return nullptr;
    auto *copy = new VariableStore();
    *copy = *v;
    return copy;
}

// Frees the owned object and clears the payload, but leaves dataType as it was; the caller must
// set it next. Types that own nothing are left alone, and an unknown owning type throws before
// anything is freed.
void VariableStore::destruct_DATATYPE_100()
{
    switch (dataType) {
    case DATATYPE_ARRAY:
    case DATATYPE_SET_CASE:
    case DATATYPE_SET_NOCASE:
    case DATATYPE_LOCATION:
    case DATATYPE_FUNCTION: break;
    default:
        if (dataType > DATATYPE_100) {
            StrStore msg(u"VariableStore::destruct_DATATYPE_100(): not updated for new type: ");
            appendInt(msg, dataType);
            throw Exception(msg.c_str());
        }
        return;
    }
    Q_ASSERT(ownsObject());
    delete payload.owned;
    // The scalars read zero after an owned value goes, as they always have.
    payload.node = nullptr;
}

// The one place that pairs a type with a new payload object. It does not test for the same type,
// so calling it with DATATYPE_ARRAY on an array gives a new empty array. The text member is not
// touched: a new string type may find old characters or no buffer at all, and the caller has to
// deal with both.
void VariableStore::setDataTypeAux(uint8_t type)
{
    if (dataType > DATATYPE_100) destruct_DATATYPE_100();
    using Owned = Payload::Owned;
    // The object is made before the type changes, so a failed allocation
    // leaves a value whose type matches its payload.
    Owned *made = nullptr;
    switch (type) {
    case DATATYPE_ARRAY: made = new Owned(std::in_place_type<ArrayData>); break;
    case DATATYPE_SET_CASE: made = new Owned(std::in_place_type<StringSetCase>); break;
    case DATATYPE_SET_NOCASE: made = new Owned(std::in_place_type<StringSetNoCase>); break;
    case DATATYPE_LOCATION: made = new Owned(std::in_place_type<SpecificLocation>); break;
    case DATATYPE_FUNCTION: made = new Owned(std::in_place_type<FunctionData>); break;
    default: break;
    }
    if (made) payload.owned = made;
    dataType = type;
}

// The text buffer is kept for reuse with its old characters, so text means something just when
// dataType says so.
void VariableStore::reset()
{
    if (dataType != DATATYPE_UNDEFINED) setDataTypeAux(DATATYPE_UNDEFINED);
}

// Takes over the other's type first, which discards the present content if the types differ, and
// then copies by type. An unknown type throws.
VariableStore &VariableStore::operator=(const VariableStore &other)
{
    if (this == &other) return *this;
    if (dataType != other.dataType) setDataTypeAux(other.dataType);
    switch (other.dataType) {
    case DATATYPE_UNDEFINED: break;
    case DATATYPE_STRING:
        // The buffer may be missing or hold characters from an earlier use, so each case either
        // replaces or empties it.
        if (!text)
            text = other.text ? std::make_unique<StrStore>(other.text.get(), 1) : std::make_unique<StrStore>();
        else if (other.text)
            *text = *other.text;
        else
            text->reset();
        break;
    case DATATYPE_INT:
    case DATATYPE_FLOAT:
    case DATATYPE_NODEPTR: payload.copyScalar(other.payload); break;
    case DATATYPE_ARRAY: *array() = *other.array(); break;
    case DATATYPE_LOCATION: *location() = *other.location(); break;
    case DATATYPE_FUNCTION: function()->program = other.function()->program; break;
    case DATATYPE_SET_CASE:
    case DATATYPE_SET_NOCASE: break; // sets are not copied by assignment
    default: {
        StrStore msg(u"VariableStore::operator=(): not updated for new type ");
        appendInt(msg, other.dataType);
        msg << u"?";
        throw Exception(msg.c_str());
    }
    }
    return *this;
}

// A null pointer makes the value undefined.
VariableStore &VariableStore::operator=(const VariableStore *other)
{
    if (!other)
        reset();
    else
        *this = *other;
    return *this;
}

// Takes the content without copying where there is something to take: strings and owned objects
// change hands and leave the other undefined, while numbers and node pointers are copied and the
// other keeps them. A set's entries pass from value to value this way, since assignment does not
// copy them.
void VariableStore::move(VariableStore &other)
{
    if (this == &other) return;
    if (dataType > DATATYPE_100) destruct_DATATYPE_100();
    // Set at once because the old object is gone; an unknown type that throws below then leaves an
    // undefined value.
    dataType = DATATYPE_UNDEFINED;
    switch (other.dataType) {
    case DATATYPE_UNDEFINED: break;
    case DATATYPE_STRING:
        text = std::move(other.text);
        other.dataType = DATATYPE_UNDEFINED;
        dataType = DATATYPE_STRING;
        if (!text) text = std::make_unique<StrStore>();
        break;
    case DATATYPE_INT:
    case DATATYPE_FLOAT:
    case DATATYPE_NODEPTR:
        payload.copyScalar(other.payload);
        dataType = other.dataType;
        break;
    case DATATYPE_ARRAY:
    case DATATYPE_SET_CASE:
    case DATATYPE_SET_NOCASE:
    case DATATYPE_LOCATION:
    case DATATYPE_FUNCTION:
        payload.owned = other.payload.owned;
        // Cleared so that just one of the two values deletes the object.
        other.payload.node = nullptr;
        dataType = other.dataType;
        other.dataType = DATATYPE_UNDEFINED;
        break;
    default: throw Exception(u"VariableStore::move(): not updated for new type?");
    }
}

// ---- plain setters -------------------------------------------------------------------

VariableStore &VariableStore::operator=(int value)
{
    if (dataType != DATATYPE_INT) setDataTypeAux(DATATYPE_INT);
    payload.i = value;
    return *this;
}

// There is no separate boolean type: true is stored as the integer 1 and false as 0.
VariableStore &VariableStore::operator=(bool value) { return *this = int(value ? 1 : 0); }

VariableStore &VariableStore::operator=(double value)
{
    if (dataType != DATATYPE_FLOAT) setDataTypeAux(DATATYPE_FLOAT);
    payload.d = value;
    return *this;
}

// Stores the pointer alone. The node does not belong to this value and is not freed with it.
void VariableStore::setNodePointer(KyNodeClass *node)
{
    if (dataType != DATATYPE_NODEPTR) setDataTypeAux(DATATYPE_NODEPTR);
    payload.node = node;
}

// A null value gives an empty string. value must not point into an array or other object owned
// here, because the type change frees that before the characters are read.
void VariableStore::setValue(const char16_t *value)
{
    if (dataType != DATATYPE_STRING) setDataTypeAux(DATATYPE_STRING);
    if (!value) value = u"";
    if (!text)
        text = std::make_unique<StrStore>(value);
    else
        *text = value;
}

void VariableStore::setValue(const KyStuff::StringBase *value)
{
    if (dataType != DATATYPE_STRING) setDataTypeAux(DATATYPE_STRING);
    if (!text) text = std::make_unique<StrStore>();
    if (value)
        *text = *value;
    else
        text->reset();
}

// Appends to a string, but any other content is dropped, not converted: on the integer 5,
// appending "a" gives "a". A null value still turns the value into a string.
VariableStore &VariableStore::operator<<(const char16_t *value)
{
    if (dataType != DATATYPE_STRING) makeAndGetString2();
    if (value) *text << value;
    return *this;
}

// Keeps the content of a string; any other type becomes an empty string.
StrStore &VariableStore::makeAndGetString()
{
    if (dataType == DATATYPE_STRING && text) return *text;
    return makeAndGetString2();
}

// Gives an empty string ready to be written through the reference. Unlike makeAndGetString it also
// empties a value that already is a string.
StrStore &VariableStore::makeAndGetString2()
{
    setDataTypeAux(DATATYPE_STRING);
    if (!text)
        text = std::make_unique<StrStore>();
    else
        text->reset();
    return *text;
}

SpecificLocation &VariableStore::makeAndGetLocation2()
{
    if (dataType != DATATYPE_LOCATION) setDataTypeAux(DATATYPE_LOCATION);
    return *location();
}

// Makes a fresh function object even if there was one before. If no factory has been registered,
// program stays as the new object made it.
void VariableStore::resetFunction_WithCreate()
{
    setDataTypeAux(DATATYPE_FUNCTION);
    if (const ProgramStoreFactory factory = gProgramFactory.load(std::memory_order_acquire))
        function()->program = factory();
}

// ---- conversions ------------------------------------------------------------------

int32_t VariableStore::intReading() const
{
    // Reads without changing the value. Types with no numeric meaning, and a string without a
    // buffer, read as 0.
    switch (dataType) {
    case DATATYPE_STRING: return text ? wcstol32(text->data()) : 0;
    case DATATYPE_INT: return payload.i;
    case DATATYPE_FLOAT: return truncate32(payload.d);
    default: return 0;
    }
}

double VariableStore::floatReading() const
{
    switch (dataType) {
    case DATATYPE_INT: return double(payload.i);
    case DATATYPE_FLOAT: return payload.d;
    default: return 0.0;
    }
}

// The reading is taken before the assignment, which replaces the type and payload it comes from.
// Arrays, sets and the like become 0 and lose their content.
int32_t VariableStore::convertToInt()
{
    int32_t v = 0;
    if (dataType == DATATYPE_STRING || dataType == DATATYPE_INT || dataType == DATATYPE_FLOAT) v = intReading();
    *this = int(v);
    return v;
}

// Converts in place and, unlike floatReading, parses strings. Types with no numeric reading become
// 0.0.
double VariableStore::convertToFloat()
{
    double v = 0.0;
    switch (dataType) {
    case DATATYPE_STRING: v = text && text->data() ? kycrt::_wtof(text->data()) : 0.0; break;
    case DATATYPE_INT: v = double(payload.i); break;
    case DATATYPE_FLOAT: v = payload.d; break;
    default: break;
    }
    *this = v;
    return v;
}

StrStore &VariableStore::convertToStringAux(size_t capacityHint)
{
    // A string is already what is asked for: its text must not be rebuilt away.
    if (dataType == DATATYPE_STRING) return convertToString();
    // The text has to be made while dataType still says how to read the payload, so the type
    // changes last. With a capacity hint the buffer is made at that size first and filled
    // afterwards.
    if (!text) {
        if (capacityHint)
            text = std::make_unique<StrStore>(0, capacityHint);
        else if (dataType == DATATYPE_INT)
            text = std::make_unique<StrStore>(int32_t(payload.i));
        else if (dataType == DATATYPE_FLOAT)
            text = std::make_unique<StrStore>(payload.d);
        else
            text = std::make_unique<StrStore>();
        if (capacityHint) getValueString2();
    } else {
        getValueString2();
    }
    // Types other than the two numbers have no text here and become an empty string, whatever the
    // buffer held.
    if (dataType != DATATYPE_INT && dataType != DATATYPE_FLOAT) text->reset();
    setDataTypeAux(DATATYPE_STRING);
    return *text;
}

StrStore &VariableStore::convertToString()
{
    if (dataType == DATATYPE_STRING) {
        if (!text) text = std::make_unique<StrStore>();
        return *text;
    }
    return convertToStringAux(0);
}

// A stored location is returned as it is. A node's location is worked out before the type changes,
// because the new object takes the place of the node pointer in the payload. Other types give a
// default location.
SpecificLocation &VariableStore::convertToLocationAux()
{
    SpecificLocation loc;
    if (dataType == DATATYPE_LOCATION) return *location();
    if (dataType == DATATYPE_NODEPTR) loc = nodeLocation(payload.node);
    setDataTypeAux(DATATYPE_LOCATION);
    *location() = loc;
    return *location();
}

// ---- text forms ---------------------------------------------------------------------

StrStore &VariableStore::getValueString()
{
    // For a string this is the value itself, so writing through the reference changes it. For
    // other types it is the scratch text, and the value keeps its type.
    if (dataType == DATATYPE_STRING) {
        if (!text) text = std::make_unique<StrStore>();
        return *text;
    }
    return getValueString2();
}

// Builds the text anew on each call, since the setters for numbers do not refresh it. The next
// call overwrites what an earlier reference shows.
StrStore &VariableStore::getValueString2()
{
    if (!text) text = std::make_unique<StrStore>();
    if (dataType == DATATYPE_INT)
        *text = kycrt::formatInt32(payload.i).c_str();
    else if (dataType == DATATYPE_FLOAT)
        *text = kycrt::formatDouble(payload.d).c_str();
    else
        text->reset();
    return *text;
}

// Null tells a searching caller that the value has no text form, which an empty string could not.
StrStore *VariableStore::getValueString2_Ptr()
{
    if (dataType != DATATYPE_INT && dataType != DATATYPE_FLOAT) return nullptr;
    return &getValueString2();
}

void VariableStore::getValueLocationAux(SpecificLocation &out) const
{
    out = dataType == DATATYPE_NODEPTR ? nodeLocation(payload.node) : SpecificLocation();
}

// A short form for one value: strings stand in single quotes without escaping, floats have two
// decimals, and containers appear as a word instead of their content.
StrStore &VariableStore::getValue_Append(StrStore &out) const
{
    switch (dataType) {
    case DATATYPE_STRING: out << u'\'' << (text ? text->c_str() : u"") << u'\''; break;
    case DATATYPE_INT: appendInt(out, payload.i); break;
    case DATATYPE_FLOAT: appendFormat(out, u"%.2f", payload.d); break;
    case DATATYPE_NODEPTR: out << u"(nodeptr)"; break;
    case DATATYPE_ARRAY: out << u"(array)"; break;
    case DATATYPE_LOCATION: out << u"(location)"; break;
    default: out << u"(undefined)"; break;
    }
    return out;
}

// Writes the value with its content. A string on its own appears as plain text, but as an array
// member it is a quoted literal, so the members "a" and 2 give array("a", 2). Nested arrays are
// written by recursion.
StrStore &operator<<(StrStore &out, const VariableStore &v)
{
    switch (v.dataType) {
    case VariableStore::DATATYPE_STRING:
        if (v.text) out << *v.text;
        break;
    case VariableStore::DATATYPE_INT: appendInt(out, v.payload.i); break;
    case VariableStore::DATATYPE_FLOAT: appendFormat(out, u"%.2f", v.payload.d); break;
    case VariableStore::DATATYPE_ARRAY: {
        out << u"array(";
        const VariableStore::ArrayData *a = v.array();
        for (uint64_t i = 0; i < a->memberCount; ++i) {
            if (i) out << u", ";
            const VariableStore *m = a->members->at(i);
            // The separator is already out, so an empty slot shows as a gap: array(1, , 3).
            if (!m) continue;
            if (m->isString())
                appendLiteral(out, m->text ? *m->text : StrStore());
            else
                out << *m;
        }
        out << u")";
        break;
    }
    case VariableStore::DATATYPE_SET_CASE:
        out << u"set_case(";
        v.getAsList(out, VariableStore::LIST_APPEND | VariableStore::LIST_LITERAL);
        out << u")";
        break;
    case VariableStore::DATATYPE_SET_NOCASE:
        out << u"set_nocase(";
        v.getAsList(out, VariableStore::LIST_APPEND | VariableStore::LIST_LITERAL);
        out << u")";
        break;
    case VariableStore::DATATYPE_LOCATION: out << *v.location(); break;
    default: break;
    }
    return out;
}

// Writes the strings of a set or array as a list. With LIST_AND three entries read "a", "b", and
// "c", and two read "a" and "b" without a comma. LIST_AND wins over LIST_OR, and LIST_LITERAL over
// LIST_NO_QUOTES. Without LIST_APPEND, out is emptied first.
StrStore &VariableStore::getAsList(StrStore &out, unsigned flags) const
{
    if (!(flags & LIST_APPEND)) out.reset();
    const bool conj = (flags & (LIST_AND | LIST_OR)) != 0;
    const char16_t *conjWord = (flags & LIST_AND) ? u"and " : u"or ";
    auto writeItem = [&](const StrStore &s, uint64_t i, uint64_t total) {
        if (conj && total > 1 && i + 1 == total) out << conjWord;
        if (flags & LIST_LITERAL)
            appendLiteral(out, s);
        else if (flags & LIST_NO_QUOTES)
            out << s;
        else
            out << u'"' << s << u'"';
        if (i + 1 < total) out << ((conj && total == 2) ? u" " : u", ");
    };
    if (dataType == DATATYPE_SET_CASE || dataType == DATATYPE_SET_NOCASE) {
        const uint64_t total = setSize();
        uint64_t i = 0;
        auto each = [&](const auto &set) {
            for (const auto &s : set)
                writeItem(*s, i++, total);
        };
        if (dataType == DATATYPE_SET_CASE)
            each(*setCase());
        else
            each(*setNoCase());
    } else if (dataType == DATATYPE_ARRAY) {
        const ArrayData *a = array();
        const uint64_t total = a->memberCount;
        for (uint64_t i = (flags & LIST_SKIP_FIRST) ? 1 : 0; i < total; ++i) {
            const VariableStore *m = a->members->at(i);
            if (m && m->isString() && m->text) writeItem(*m->text, i, total);
        }
    }
    return out;
}

// ---- arrays ----------------------------------------------------------------------------

void VariableStore::makeArray()
{
    if (dataType != DATATYPE_ARRAY) setDataTypeAux(DATATYPE_ARRAY);
}

uint64_t VariableStore::arrayLength() const { return dataType == DATATYPE_ARRAY ? array()->memberCount : 0; }

VariableStore *VariableStore::getVarAtIndex(uint64_t index) const
{
    if (dataType != DATATYPE_ARRAY) return nullptr;
    return array()->members->at(index);
}

VariableStore *VariableStore::getVarAtIndex_WithCreate(int64_t index)
{
    // Refused before makeArray, so a negative index does not destroy the present value.
    if (index < 0) return nullptr;
    makeArray();
    return array()->memberAt_WithCreate(uint64_t(index));
}

// An integer selects by position and a string by key, so the string "5" is a key and not position
// 5. Other index types give null and leave this value as it is.
VariableStore *VariableStore::getVarAtIndex_WithCreate(const VariableStore &index)
{
    if (index.dataType == DATATYPE_INT) return getVarAtIndex_WithCreate(int64_t(index.payload.i));
    if (index.dataType != DATATYPE_STRING) return nullptr;
    if (&index == this) {
        // Making this value an array must not lose the key.
        const StrStore key(index.text ? *index.text : StrStore());
        makeArray();
        return array()->memberAt_WithCreate(array()->getArrayIndex_WithCreate(key));
    }
    makeArray();
    const uint64_t at = index.text ? array()->getArrayIndex_WithCreate(*index.text)
                                   : array()->getArrayIndex_WithCreate(StrStore());
    return array()->memberAt_WithCreate(at);
}

VariableStore *VariableStore::getVarAtIndex_WithCreate_WithKey(const VariableStore &key, unsigned flags)
{
    if (key.dataType != DATATYPE_STRING) return nullptr;
    // Copied before makeArray because key may be this very value or one of its parts.
    const StrStore k(key.text ? *key.text : StrStore());
    if (k.isEmpty() && !(flags & KEY_EMPTY_ALLOWED)) return nullptr;
    makeArray();
    return array()->memberAt_WithCreate(array()->getArrayIndex_WithCreate(k));
}

// Appends a string after the last member and gives its index. The text is copied first, since
// value may belong to the content that makeArray discards.
uint64_t VariableStore::appendValueToArray(const KyStuff::StringBase &value)
{
    const StrStore copy(value);
    makeArray();
    const uint64_t index = array()->memberCount;
    array()->memberAt_WithCreate(index)->setValue(&copy);
    return index;
}

// Stores text under a key, adding the key if needed. A keyLength of 0 has the key measured, and a
// null key throws. The returned string belongs to the member. Null means that the key's slot is
// empty.
StrStore *VariableStore::setValue_WithKey(const char16_t *value, const char16_t *key, size_t keyLength)
{
    makeArray();
    const uint64_t index = array()->getArrayIndex_WithCreate(key, keyLength);
    VariableStore *m = array()->members->at(index);
    if (!m) return nullptr;
    m->setValue(value);
    return m->text.get();
}

bool VariableStore::setValue_WithKey(int value, const char16_t *key, size_t keyLength)
{
    makeArray();
    const uint64_t index = array()->getArrayIndex_WithCreate(key, keyLength);
    VariableStore *m = array()->members->at(index);
    if (!m) return false;
    *m = value;
    return true;
}

// A number's text is built in the member's own buffer, so the pointer stays the member's property.
// A missing key, or a member with no text form, gives null, and nothing is created.
StrStore *VariableStore::getValue_StringPtr_WithKey(const char16_t *key, size_t keyLength) const
{
    if (dataType != DATATYPE_ARRAY) return nullptr;
    uint64_t index = 0;
    if (!array()->getArrayIndex(index, key, keyLength)) return nullptr;
    VariableStore *m = array()->members->at(index);
    if (!m) return nullptr;
    if (m->isString()) return m->text.get();
    return m->getValueString2_Ptr();
}

// The caller receives the last member and has to delete it. If the last slot is empty the result
// is null and the count does not change.
VariableStore *VariableStore::popLastVarOffArray_NoDelete()
{
    if (dataType != DATATYPE_ARRAY) return nullptr;
    ArrayData *a = array();
    if (a->memberCount == 0) return nullptr;
    const uint64_t last = a->memberCount - 1;
    VariableStore *m = a->members->at(last);
    if (!m) return nullptr;
    a->members->items[last] = nullptr; // handed to the caller, not deleted
    // The slot is now null below the allocated size, and the pointer array has to be told that it
    // may meet gaps.
    a->members->sparse = true;
    a->memberCount = last;
    return m;
}

// Cuts text at each delimiter, keeping empty pieces: "a,,b" at "," gives "a", "" and "b", and an
// empty text gives one empty piece. An empty delimiter gives an array without members. destination
// always starts as a new array, so text must not lie in its old members; its own string buffer is
// not affected by the type change.
void VariableStore::split(VariableStore &destination, const char16_t *text, const char16_t *delimiter)
{
    destination.setDataTypeAux(DATATYPE_ARRAY);
    if (!delimiter || !*delimiter) return;
    if (!text) text = u"";
    const size_t dlen = kycrt::wcslen(delimiter);
    const char16_t *start = text;
    const char16_t *p = text;
    ArrayData *a = destination.array();
    auto addPiece = [&](const char16_t *from, size_t n) {
        VariableStore *m = a->memberAt_WithCreate(a->memberCount);
        StrStore &s = m->makeAndGetString2();
        if (n) s.setStringAndStringLength_NoTerminatingNull(from, n);
    };
    while (*p) {
        // The first character is compared before the whole delimiter to spare a call at most
        // positions.
        if (*p == *delimiter && kycrt::wcsncmp(p, delimiter, dlen) == 0) {
            addPiece(start, size_t(p - start));
            p += dlen;
            start = p;
        } else {
            ++p;
        }
    }
    // The rest after the last delimiter, which is an empty piece when the text ends with one.
    addPiece(start, size_t(p - start));
}

// Works on strings and, by recursion, on the members of arrays. Sets are left alone, as their
// order depends on the texts.
void VariableStore::trim()
{
    if (dataType == DATATYPE_STRING && text) {
        text->chopSpaces(KyStuff::StringBase::ChopBoth);
    } else if (dataType == DATATYPE_ARRAY) {
        ArrayData *a = array();
        for (uint64_t i = 0; i < a->members->size(); ++i)
            if (VariableStore *m = a->members->at(i)) m->trim();
    }
}

// Operation 1 trims each member, nested arrays included; operation 2 does the same walk with the
// HTML5 chopping. Other numbers change nothing.
void VariableStore::arrayOp(int operation)
{
    if (dataType != DATATYPE_ARRAY) return;
    ArrayData *a = array();
    for (uint64_t i = 0; i < a->members->size(); ++i) {
        VariableStore *m = a->members->at(i);
        if (!m) continue;
        if (operation == 1)
            m->trim();
        else if (operation == 2) {
            if (m->isString() && m->text)
                m->text->chopSpaces_HTML5(KyStuff::StringBase::ChopBoth);
            else if (m->isArray())
                m->arrayOp(2);
        }
    }
}

// ---- searching -----------------------------------------------------------------------

int64_t VariableStore::getIndexOf_WithStartIndex(const char16_t *value, uint64_t start, bool exact) const
{
    // Gives the index of the first equal member from start on, or -1. Numbers are compared by
    // their text, so the integer 5 matches "5". That text is written into the member's buffer, so
    // even this const search modifies members and must not run on the same array from two threads.
    if (dataType != DATATYPE_ARRAY || !value) return -1;
    const size_t len = kycrt::wcslen(value);
    const ArrayData *a = array();
    for (uint64_t i = start; i < a->memberCount; ++i) {
        VariableStore *m = a->members->at(i);
        if (!m) continue;
        const StrStore *s = m->isString() ? m->text.get() : m->getValueString2_Ptr();
        if (s && sameText(s->c_str(), s->length(), value, len, exact)) return int64_t(i);
    }
    return -1;
}

int64_t VariableStore::getIndexOf_WithStartIndex(const KyStuff::StringBase &value, uint64_t start, bool exact) const
{
    if (dataType != DATATYPE_ARRAY) return -1;
    const ArrayData *a = array();
    for (uint64_t i = start; i < a->memberCount; ++i) {
        VariableStore *m = a->members->at(i);
        if (!m) continue;
        const StrStore *s = m->isString() ? m->text.get() : m->getValueString2_Ptr();
        // Members without a text form, such as nested arrays, cannot match; unequal lengths are
        // passed over before the texts are compared.
        if (!s || s->length() != value.length()) continue;
        if (exact ? kycrt::wcscmp(s->c_str(), value.c_str()) == 0 : s->matchNoCase(&value)) return int64_t(i);
    }
    return -1;
}

// Each search resumes one past the last hit: with hits at 1 and 4 it runs from start, 2 and 5, and
// the final -1 ends the count at 2.
uint64_t VariableStore::countStringsAux(const char16_t *value, uint64_t start, bool exact) const
{
    uint64_t n = 0;
    for (int64_t i = getIndexOf_WithStartIndex(value, start, exact); i >= 0;
         i = getIndexOf_WithStartIndex(value, uint64_t(i) + 1, exact))
        ++n;
    return n;
}

uint64_t VariableStore::countStringsNoCase(const StrStore &value) const
{
    switch (dataType) {
    // A single string counts as 1 when the whole text matches; occurrences inside it are not
    // counted.
    case DATATYPE_STRING: return text && text->length() == value.length() && text->matchNoCase(&value) ? 1 : 0;
    case DATATYPE_ARRAY: return countStringsAux(value.c_str(), 0, false);
    case DATATYPE_SET_CASE: return setCase()->count(&value) ? 1 : 0;
    case DATATYPE_SET_NOCASE: return setNoCase()->count(&value) ? 1 : 0;
    default: return 0;
    }
}

// exact matters for arrays alone. A set compares by its own kind, with or without case, whatever
// the caller asks for. A plain string gives false.
bool VariableStore::hasValue(const KyStuff::StringBase *value, bool exact) const
{
    if (!value) return false;
    switch (dataType) {
    case DATATYPE_ARRAY: return getIndexOf_WithStartIndex(*value, 0, exact) >= 0;
    case DATATYPE_SET_CASE:
    case DATATYPE_SET_NOCASE: return hasValueAux(StrStore(*value).c_str());
    default: return false;
    }
}

bool VariableStore::hasValue(KyStuff::WordList list, bool exact) const
{
    if (!list) return false;
    // The list ends at a null pointer or at an empty word, so an empty word cannot be searched
    // for. The first word found ends the search.
    for (; *list && **list; ++list) {
        if (dataType == DATATYPE_ARRAY) {
            if (getIndexOf_WithStartIndex(*list, 0, exact) >= 0) return true;
        } else if (dataType == DATATYPE_SET_CASE || dataType == DATATYPE_SET_NOCASE) {
            if (hasValueAux(*list)) return true;
        }
    }
    return false;
}

bool VariableStore::hasValueAux(const char16_t *value) const
{
    if (!value) return false;
    // The sets are searched by StrStore, so the plain text is wrapped in a temporary one.
    StrStore key(value);
    if (dataType == DATATYPE_SET_CASE) return setCase()->count(&key) != 0;
    if (dataType == DATATYPE_SET_NOCASE) return setNoCase()->count(&key) != 0;
    return false;
}

size_t VariableStore::setSize() const
{
    if (dataType == DATATYPE_SET_CASE) return setCase()->size();
    if (dataType == DATATYPE_SET_NOCASE) return setNoCase()->size();
    return 0;
}

// Adds a copy to a set; empty strings are ignored, and so are values that are not sets. Looking
// first saves making a copy of an entry that is already there.
void VariableStore::insert(const StrStore &value)
{
    if (value.isEmpty()) return;
    if (dataType == DATATYPE_SET_CASE) {
        if (!setCase()->count(&value)) setCase()->insert(std::make_unique<StrStore>(value));
    } else if (dataType == DATATYPE_SET_NOCASE) {
        if (!setNoCase()->count(&value)) setNoCase()->insert(std::make_unique<StrStore>(value));
    }
}

// Hands the source's buffer to the set instead of copying it. The source becomes undefined if it
// was taken, and stays as it was if it is not a string, is empty or is already in the set.
void VariableStore::insert_Move(VariableStore &source)
{
    if (!source.isString() || !source.text || source.text->isEmpty() || &source == this) return;
    bool taken = false;
    if (dataType == DATATYPE_SET_CASE) {
        // Checked before the move, because handing the pointer to insert could empty the source
        // even when an equal entry keeps it out.
        if (!setCase()->count(source.text)) taken = setCase()->insert(std::move(source.text)).second;
    } else if (dataType == DATATYPE_SET_NOCASE) {
        if (!setNoCase()->count(source.text)) taken = setNoCase()->insert(std::move(source.text)).second;
    }
    if (taken) {
        source.dataType = DATATYPE_UNDEFINED;
    }
}

VariableStore &VariableStore::operator<<(const VariableStore &r)
{
    // Appending a value to itself would read the text while it grows, so a copy is appended: "ab"
    // becomes "abab".
    if (&r == this) {
        const VariableStore copy(r);
        return *this << copy;
    }
    // An undefined value takes its type from what is appended: text and numbers make it an empty
    // string, a set makes it an empty set of that kind. Undefined << 5 << "a" therefore gives
    // "5a". Other types leave it undefined.
    if (dataType == DATATYPE_UNDEFINED) {
        switch (r.dataType) {
        case DATATYPE_STRING:
        case DATATYPE_INT:
        case DATATYPE_FLOAT: makeAndGetString2(); break;
        case DATATYPE_SET_CASE:
        case DATATYPE_SET_NOCASE: setDataTypeAux(r.dataType); break;
        default: return *this;
        }
    }
    if (dataType == DATATYPE_STRING) {
        if (!text) text = std::make_unique<StrStore>();
        if (r.dataType == DATATYPE_STRING) {
            if (r.text) *text << *r.text;
        } else if (r.dataType == DATATYPE_INT) {
            *text << kycrt::formatInt32(r.payload.i).c_str();
        } else if (r.dataType == DATATYPE_FLOAT) {
            *text << kycrt::formatDouble(r.payload.d).c_str();
        }
    } else if ((dataType == DATATYPE_SET_CASE || dataType == DATATYPE_SET_NOCASE) && r.isArray()) {
        // Just the string members of the array are added to the set; insert drops empty and
        // repeated ones. Numbers and nested arrays are passed over.
        const ArrayData *a = r.array();
        for (uint64_t i = 0; i < a->members->size(); ++i) {
            const VariableStore *m = a->members->at(i);
            if (m && m->isString() && m->text) insert(*m->text);
        }
    }
    return *this;
}
