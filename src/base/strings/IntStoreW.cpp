/*
 * Stores ints in one realloc-managed block, with a count of used values and a capacity, and saves
 * and loads them in a versioned binary form. Appending and inserting make room through
 * kyrealloc_exact_aux(), which throws if memory runs out and leaves the old block in place.
 * Passing a comparison function to addInt(), deleteInt() or isIntInArray() selects binary search,
 * which needs the array to be sorted by that same function; without one, values are appended and
 * searched linearly. Searches that find nothing return the count, so callers compare the result
 * with it before using it as an index.
 */
#include "base/strings/IntStoreW.h"

#include "base/strings/KyBinaryFile.h"

#include "base/strings/KyException.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Byte counts beyond PTRDIFF_MAX cannot be allocated; refusing them here also
// keeps n * sizeof(int) from wrapping.
void *reallocInts(void *p, uint64_t n)
{
    if (n > uint64_t(std::numeric_limits<ptrdiff_t>::max()) / sizeof(int)) {
        return nullptr;
    }
    return std::realloc(p, size_t(n) * sizeof(int));
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t swap32(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

// The file form is little-endian whatever the host.
void toFromLittleEndian(int *values, uint64_t n)
{
    if constexpr (std::endian::native != std::endian::little) {
        for (uint64_t i = 0; i < n; ++i) {
            values[i] = int(swap32(uint32_t(values[i])));
        }
    }
}


} // namespace

using KyBinary::enoughLeft;
using KyBinary::readU32;
using KyBinary::writeU32;

IntStoreW::IntStoreW(int64_t n, int value)
{
    if (n <= 0) {
        return;
    }
    // Three spare slots let the first few push_back() calls go without a reallocation.
    kyrealloc_exact_aux(uint64_t(n) + 3);
    for (int64_t i = 0; i < n; ++i) {
        m_values[i] = value;
    }
    m_count = uint64_t(n);
}

IntStoreW::IntStoreW(const IntStoreW &other)
{
    if (other.m_count == 0) {
        return;
    }
    // The copy is sized to the count, so spare capacity of the source is not carried over.
    m_values = static_cast<int *>(reallocInts(nullptr, other.m_count));
    if (!m_values) {
        m_count = 0;
        throw EOutOfMemoryError(u"IntStoreW::IntStoreW(const IntStoreW &)");
    }
    std::memcpy(m_values, other.m_values, size_t(other.m_count) * sizeof(int));
    m_count = other.m_count;
    m_capacity = other.m_count;
}

IntStoreW::IntStoreW(IntStoreW &&other) noexcept
    : m_values(other.m_values), m_count(other.m_count), m_capacity(other.m_capacity)
{
    other.m_values = nullptr;
    other.m_count = 0;
    other.m_capacity = 0;
}

IntStoreW::~IntStoreW() { std::free(m_values); }

IntStoreW &IntStoreW::operator=(const IntStoreW &other)
{
    if (this == &other) {
        return *this;
    }
    // Grow before touching the count so that a failed allocation leaves the
    // array as it was.
    if (m_capacity < other.m_capacity) {
        kyrealloc_exact_aux(other.m_capacity);
    }
    if (other.m_count) {
        std::memcpy(m_values, other.m_values, size_t(other.m_count) * sizeof(int));
    }
    m_count = other.m_count;
    return *this;
}

// Frees the current block, takes over the other's and leaves the other empty. Without the self
// check the array would free its own values and keep a dangling pointer.
void IntStoreW::move(IntStoreW &other) noexcept
{
    if (this == &other) {
        return;
    }
    std::free(m_values);
    m_values = other.m_values;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
    other.m_values = nullptr;
    other.m_count = 0;
    other.m_capacity = 0;
}

bool IntStoreW::operator==(const IntStoreW &other) const
{
    if (m_count != other.m_count) {
        return false;
    }
    return m_count == 0 || std::memcmp(m_values, other.m_values, size_t(m_count) * sizeof(int)) == 0;
}

IntStoreW &IntStoreW::operator<<(const IntStoreW &other)
{
    const uint64_t n = other.m_count; // read first: other may be this array
    if (n == 0) {
        return *this;
    }
    // When other is this array, the reallocation updates other.m_values as well, so the copy below
    // reads from the new block.
    if (m_count + n > m_capacity) {
        kyrealloc_exact_aux(m_count + n + 3);
    }
    std::memcpy(m_values + m_count, other.m_values, size_t(n) * sizeof(int));
    m_count += n;
    return *this;
}

// A bad header leaves the current values alone. Once the count has been read the array is emptied,
// so a later failure leaves it empty and not half filled.
bool IntStoreW::loadArray(FILE *file)
{
    uint32_t version = 0;
    uint32_t n = 0;
    if (!file || !readU32(file, version) || version != 1 || !readU32(file, n)) {
        return false;
    }
    m_count = 0;
    if (n == 0) {
        return true;
    }
    // A damaged count must not make us allocate gigabytes for a short file.
    if (!enoughLeft(file, uint64_t(n) * sizeof(int))) {
        return false;
    }
    if (m_capacity < n) {
        kyrealloc_exact_aux(n);
    }
    if (std::fread(m_values, sizeof(int), n, file) != n) {
        return false;
    }
    toFromLittleEndian(m_values, n);
    m_count = n;
    return true;
}

bool IntStoreW::saveArray(FILE *file) const
{
    // The file form has a 32-bit count, so a longer array is refused before anything is written.
    if (!file || m_count > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    if (!writeU32(file, 1) || !writeU32(file, uint32_t(m_count))) {
        return false;
    }
    if constexpr (std::endian::native == std::endian::little) {
        return m_count == 0 || std::fwrite(m_values, sizeof(int), m_count, file) == m_count;
    } else {
        // The values are written one by one here because the array is const and cannot be swapped
        // in place.
        for (uint64_t i = 0; i < m_count; ++i) {
            if (!writeU32(file, uint32_t(m_values[i]))) {
                return false;
            }
        }
        return true;
    }
}

// Sets the capacity to exactly n, and cuts the count when n is smaller; 0 frees the block.
void IntStoreW::kyrealloc_exact_aux(uint64_t n)
{
    if (n == 0) {
        std::free(m_values);
        m_values = nullptr;
        m_capacity = 0;
        m_count = 0;
        return;
    }
    // The result goes into a separate pointer because a failed realloc keeps the old block, which
    // m_values must still own.
    void *p = reallocInts(m_values, n);
    if (!p) {
        throw Exception(u"IntStoreW::kyrealloc_exact_aux(): can't allocate memory");
    }
    m_values = static_cast<int *>(p);
    m_capacity = n;
    if (m_count > n) {
        m_count = n;
    }
}

void IntStoreW::shrink_to_fit()
{
    if (m_count >= m_capacity) {
        return;
    }
    if (m_count == 0) {
        std::free(m_values);
        m_values = nullptr;
        m_capacity = 0;
        return;
    }
    // A failed shrink is ignored, since the larger block is still valid.
    if (void *p = reallocInts(m_values, m_count)) {
        m_values = static_cast<int *>(p);
        m_capacity = m_count;
    }
}

int &IntStoreW::operator[](uint64_t index)
{
    if (index >= m_count) {
        throw Exception(u"int &IntStoreW::operator[]: bad index");
    }
    return m_values[index];
}

const int &IntStoreW::operator[](uint64_t index) const
{
    if (index >= m_count) {
        throw Exception(u"int &IntStoreW::operator[]: bad index");
    }
    return m_values[index];
}

// With 8 values in a capacity of 8, the capacity becomes 12: one slot for the coming value and
// three to spare.
void IntStoreW::growForOneMore()
{
    if (m_count >= m_capacity) {
        kyrealloc_exact_aux(m_count + 4);
    }
}

void IntStoreW::push_back(int value)
{
    growForOneMore();
    m_values[m_count++] = value;
}

// Inserts at the position kybsearch() returns, so a value that compares equal to an element lands
// in front of the element found. Adding 25 to 10, 20, 30 gives position 2, and 30 moves up by one.
void IntStoreW::addInt(int value, CompareFunction cmp)
{
    if (!cmp) {
        push_back(value);
        return;
    }
    growForOneMore();
    const uint64_t at = kybsearch(value, cmp);
    std::memmove(m_values + at + 1, m_values + at, size_t(m_count - at) * sizeof(int));
    m_values[at] = value;
    ++m_count;
}

// Returns the index of an equal element or, failing that, the position where value belongs. For 25
// in 10, 20, 30 the search tries index 1, then 2, then 1 again, where no higher index is left to
// try, and returns 2. With several equal elements the result can be any one of them.
uint64_t IntStoreW::kybsearch(int value, CompareFunction cmp) const
{
    if (!cmp) {
        return m_count;
    }
    if (m_count == 0) {
        return 0;
    }
    uint64_t low = 0;
    uint64_t high = m_count - 1;
    uint64_t mid = (m_count - 1) / 2;
    for (;;) {
        const int c = cmp(value, m_values[mid]);
        if (c == 0) {
            return mid;
        }
        if (c > 0) {
            if (mid == m_count - 1) {
                return m_count;
            }
            const uint64_t next = (mid + 1 + high) / 2;
            if (next == mid) {
                return mid + 1;
            }
            low = mid + 1;
            mid = next;
        } else {
            // Must come before the step down, because mid - 1 would wrap around at 0.
            if (mid == 0) {
                return 0;
            }
            const uint64_t next = (low + mid - 1) / 2;
            if (next == mid) {
                return mid;
            }
            high = mid - 1;
            mid = next;
        }
    }
}

uint64_t IntStoreW::kylsearch(int value) const
{
    for (uint64_t i = 0; i < m_count; ++i) {
        if (m_values[i] == value) {
            return i;
        }
    }
    return m_count;
}

bool IntStoreW::isIntInArray(int value, CompareFunction cmp) const
{
    if (!cmp) {
        return kylsearch(value) < m_count;
    }
    const uint64_t at = kybsearch(value, cmp);
    // The comparison function may treat different numbers as equal, so the value itself is checked
    // too.
    return at < m_count && m_values[at] == value;
}

// Values pushed here are seen by the following searches, so repeats in other are added once: 1, 2
// with 2, 3, 3 becomes 1, 2, 3. The cost grows with the product of both sizes.
void IntStoreW::add_IfDoesntExist(const IntStoreW &other)
{
    const uint64_t n = other.m_count; // other may be this array
    for (uint64_t i = 0; i < n; ++i) {
        // Copied out first because push_back() may move the block when other is this array.
        const int v = other.m_values[i];
        if (kylsearch(v) == m_count) {
            push_back(v);
        }
    }
}

// An empty array gives false, a single value true.
bool IntStoreW::areAllValuesEqual() const
{
    if (m_count == 0) {
        return false;
    }
    for (uint64_t i = 1; i < m_count; ++i) {
        if (m_values[i] != m_values[0]) {
            return false;
        }
    }
    return true;
}

// The index must be below m_count, or the length computed for memmove wraps around. Capacity stays
// as it is.
void IntStoreW::removeAt(uint64_t index)
{
    std::memmove(m_values + index, m_values + index + 1, size_t(m_count - index - 1) * sizeof(int));
    --m_count;
}

bool IntStoreW::removeInt_First(int value)
{
    const uint64_t at = kylsearch(value);
    if (at == m_count) {
        return false;
    }
    removeAt(at);
    return true;
}

// Closes the gaps in one pass and keeps the order: removing 5 from 5, 1, 5, 2 leaves 1, 2 and
// returns 2. Writing in place works because kept never runs ahead of i.
uint64_t IntStoreW::removeInt_All(int value)
{
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_count; ++i) {
        if (m_values[i] != value) {
            m_values[kept++] = m_values[i];
        }
    }
    const uint64_t removed = m_count - kept;
    m_count = kept;
    return removed;
}

int IntStoreW::replaceInt_First(int key, int value)
{
    const uint64_t at = kylsearch(key);
    if (at == m_count) {
        return 0;
    }
    m_values[at] = value;
    return 1;
}

// With a comparison function, just the element the binary search lands on is considered, and it
// must hold the same value.
bool IntStoreW::deleteInt(int value, CompareFunction cmp)
{
    if (!cmp) {
        return removeInt_First(value);
    }
    const uint64_t at = kybsearch(value, cmp);
    if (at >= m_count || m_values[at] != value) {
        return false;
    }
    removeAt(at);
    return true;
}

bool IntStoreW::deleteIntIndex(uint64_t index)
{
    if (index >= m_count) {
        return false;
    }
    removeAt(index);
    return true;
}

// The terminator is tested first, so looking for -1 itself gives false.
bool IntStoreW::isIntInArray(int value, const int *list)
{
    if (!list) {
        return false;
    }
    for (; *list != -1; ++list) {
        if (*list == value) {
            return true;
        }
    }
    return false;
}

// Returns count even when it stops early. Without INIT_WHOLE the entries 3, 4, -1, 7 become -1,
// -1, -1, 7; with it the last one is reset as well.
uint64_t IntStoreW::initializeIntArray(int *array, uint64_t count, unsigned flags)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (!(flags & INIT_WHOLE) && array[i] == -1) {
            break;
        }
        array[i] = -1;
    }
    return count;
}

int64_t IntStoreW::getIndexOfEntry(const int *array, uint64_t count, int value)
{
    for (uint64_t i = 0; i < count; ++i) {
        if (array[i] == value) {
            return int64_t(i);
        }
    }
    return -1;
}

uint64_t IntStoreW::getIntCount(const int *array, uint64_t count, int value)
{
    uint64_t n = 0;
    for (uint64_t i = 0; i < count; ++i) {
        n += array[i] == value;
    }
    return n;
}
