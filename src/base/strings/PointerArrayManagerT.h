#pragma once
// Growable array of pointers to heap objects that, when it owns them, deletes
// them.  Used either as a dense list (slots 0..inarray-1, appended or inserted
// in sorted order) or as a sparse table (slots written by index, every slot
// counts).  Only pointers move; elements stay where they are.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "base/strings/IntStoreW.h"
#include "base/strings/KyException.h"

namespace KyArrayDetail {
// Byte counts beyond PTRDIFF_MAX cannot be allocated; refusing them here also
// keeps n * sizeof(T *) from wrapping.
inline void *reallocSlots(void *p, uint64_t n, size_t slotSize)
{
    if (n > uint64_t(std::numeric_limits<ptrdiff_t>::max()) / slotSize) {
        return nullptr;
    }
    return std::realloc(p, size_t(n) * slotSize);
}

inline std::u16string decimal(uint64_t n)
{
    char16_t buf[24];
    char16_t *p = buf + 24;
    do {
        *--p = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n);
    return std::u16string(p, buf + 24);
}
} // namespace KyArrayDetail

template <class T>
class PointerArrayManagerT {
public:
    // Negative when key sorts before element, 0 when equal, positive after.
    // The key always comes first.
    using CompareFunction = int (*)(const void *key, const void *element);

    static constexpr int64_t NotFound = -1000000001;
    static constexpr int64_t BadArguments = -1000000000;

    T **items = nullptr;
    uint64_t allocated = 0;
    bool sparse = false;
    bool owns = false;
    uint64_t inarray = 0;

    explicit PointerArrayManagerT(bool owns_) : owns(owns_) {}

    PointerArrayManagerT(const PointerArrayManagerT &src) : sparse(src.sparse), owns(src.owns)
    {
        const uint64_t n = src.size();
        reserve(n);
        inarray = src.inarray;
        try {
            for (uint64_t i = 0; i < n; ++i) {
                if (src.items[i]) {
                    items[i] = owns ? new T(*src.items[i]) : src.items[i];
                }
            }
        } catch (...) {
            destroy();
            throw;
        }
    }

    // Copying into an existing array goes through setTo, which says how.
    PointerArrayManagerT &operator=(const PointerArrayManagerT &) = delete;

    ~PointerArrayManagerT() { destroy(); }

    uint64_t size() const { return sparse ? allocated : inarray; }
    bool isNotEmpty() const { return size() != 0; }

    T *at(uint64_t index) const { return index < allocated ? items[index] : nullptr; }
    T *at(int64_t index) const { return index >= 0 ? at(uint64_t(index)) : nullptr; }
    T *at(int index) const { return at(int64_t(index)); }
    T *at(unsigned index) const { return at(uint64_t(index)); }
    T *at_Fast(uint64_t index) const { return items[index]; }

    void reserve(uint64_t n)
    {
        if (allocated >= n) {
            return;
        }
        void *p = KyArrayDetail::reallocSlots(items, n, sizeof(T *));
        if (!p) {
            // The elements are not deleted: the array no longer knows them.
            std::free(items);
            items = nullptr;
            allocated = 0;
            inarray = 0;
            throw EOutOfMemoryError(u"PointerArrayManagerT<T>::reserve(): failed to allocate memory, expandto: " +
                                    KyArrayDetail::decimal(n));
        }
        items = static_cast<T **>(p);
        std::memset(static_cast<void *>(items + allocated), 0, size_t(n - allocated) * sizeof(T *));
        allocated = n;
    }

    void add(T *element)
    {
        growWhenFull();
        assert(inarray < allocated);
        items[inarray++] = element;
    }

    int64_t addPointer(T *element, CompareFunction cmp = nullptr)
    {
        growWhenFull();
        assert(inarray < allocated);
        if (!cmp) {
            items[inarray] = element;
            return int64_t(inarray++);
        }
        const int64_t index = searchBinary(element, cmp);
        if (index < 0) {
            return -1;
        }
        std::memmove(static_cast<void *>(items + index + 1), items + index,
                     size_t(inarray - uint64_t(index)) * sizeof(T *));
        items[index] = element;
        ++inarray;
        return index;
    }

    // Index of an equal element, or the insertion index (the number of
    // elements that sort before the key); -1 for a null key.
    int64_t searchBinary(const void *key, CompareFunction cmp) const
    {
        if (!key || !cmp) {
            return -1;
        }
        if (inarray == 0) {
            return 0;
        }
        uint64_t low = 0;
        uint64_t high = inarray;
        uint64_t mid = inarray / 2;
        for (;;) {
            const int c = cmp(key, items[mid]);
            if (c == 0) {
                return int64_t(mid);
            }
            if (c > 0) {
                if (mid == inarray - 1) {
                    return int64_t(inarray);
                }
                const uint64_t next = (mid + high + 1) / 2;
                if (next == mid) {
                    return int64_t(mid + 1);
                }
                low = mid + 1;
                mid = next;
            } else {
                if (mid == 0) {
                    return 0;
                }
                high = mid - 1;
                const uint64_t next = (low + mid - 1) / 2;
                if (next == mid) {
                    return int64_t(mid);
                }
                mid = next;
            }
        }
    }

    int64_t searchBinary2(const void *key, CompareFunction cmp) const
    {
        const int64_t index = searchBinary(key, cmp);
        if (index >= 0 && uint64_t(index) < inarray && cmp(key, items[index]) == 0) {
            return index;
        }
        return NotFound;
    }

    int64_t searchLinear2(const void *key, CompareFunction cmp) const
    {
        if (!key || !cmp) {
            return BadArguments;
        }
        for (uint64_t i = 0; i < inarray; ++i) {
            if (items[i] && cmp(key, items[i]) == 0) {
                return int64_t(i);
            }
        }
        return NotFound;
    }

    // An element that is not there counts as removed (true); an element found
    // beyond the dense part cannot be removed (false).
    bool remove(T *element, CompareFunction cmp = nullptr) { return removeFound(find(element, cmp), true); }
    bool removePointer_NoDelete(T *element, CompareFunction cmp = nullptr)
    {
        return removeFound(find(element, cmp), false);
    }
    bool removePointerAtIndex(uint64_t index)
    {
        if (index >= inarray) {
            return false;
        }
        removeAt(index, true);
        return true;
    }

    int64_t resize(uint64_t n)
    {
        const uint64_t count = size();
        if (n >= count) {
            return 0;
        }
        for (uint64_t i = count; i-- > n;) {
            if (!removePointerAtIndex(i)) {
                return -1;
            }
        }
        return int64_t(count - n);
    }

    // setPointerNew flags.
    static constexpr unsigned SET_KEEP_DENSE = 0x1; // the array is not marked sparse

    bool setPointerNew(T *element, uint64_t index, bool grow, unsigned flags)
    {
        if (!(flags & SET_KEEP_DENSE)) {
            sparse = true;
        }
        if (index >= allocated) {
            if (!grow) {
                return false;
            }
            reserve(index == std::numeric_limits<uint64_t>::max() ? index : index + 1);
        }
        // Storing the element a slot already holds must not delete it.
        if (owns && items[index] != element) {
            delete items[index];
        }
        items[index] = element;
        return true;
    }

    void clear()
    {
        if (items) {
            const uint64_t count = size();
            for (uint64_t i = 0; i < count; ++i) {
                if (owns) {
                    delete items[i];
                }
                items[i] = nullptr;
            }
        }
        sparse = false;
        inarray = 0;
    }

    void reset_After(uint64_t start)
    {
        const uint64_t count = size();
        for (uint64_t i = start; i < count; ++i) {
            if (owns) {
                delete items[i];
            }
            items[i] = nullptr;
        }
    }

    bool shrinkArrayLength()
    {
        if (sparse) {
            return false;
        }
        if (allocated < inarray) {
            throw Exception(u"PointerArrayManagerT<T>::shrinkArrayLength(): allocated<inarray");
        }
        if (allocated == inarray) {
            return false;
        }
        if (inarray == 0) {
            std::free(items);
            items = nullptr;
            allocated = 0;
            return true;
        }
        void *p = KyArrayDetail::reallocSlots(items, inarray, sizeof(T *));
        if (!p) {
            std::free(items);
            items = nullptr;
            allocated = 0;
            inarray = 0;
            throw EOutOfMemoryError(u"PointerArrayManagerT<T>::shrinkArrayLength()");
        }
        items = static_cast<T **>(p);
        allocated = inarray;
        return true;
    }

    // Copies the source's slots (the first `limit` of them when limit is
    // non-zero and smaller than its count).  With a copy function each element
    // is copied; without one the pointers are shared, which suits only a
    // non-owning copy.  copy may be null, a function or any callable taking
    // the source element pointer.
    template <class CopyFunction = std::nullptr_t>
    void setTo(const PointerArrayManagerT &src, CopyFunction copy = nullptr, uint64_t limit = 0)
    {
        if (&src == this) {
            return;
        }
        if constexpr (std::is_same_v<CopyFunction, std::nullptr_t>) {
            assert(!src.owns); // two owning arrays would delete the shared elements twice
        }
        clear();
        owns = src.owns;
        sparse = src.sparse;
        uint64_t n = src.size();
        if (limit != 0 && limit < n) {
            n = limit;
        }
        reserve(n);
        inarray = src.inarray < n ? src.inarray : n;
        for (uint64_t i = 0; i < allocated; ++i) {
            T *s = i < n ? src.items[i] : nullptr;
            items[i] = s ? copyWith(copy, s) : nullptr;
        }
    }

    static T *copyPointer(const T *element) { return element ? new T(*element) : nullptr; }

protected:
    void growWhenFull()
    {
        if (inarray == allocated) {
            reserve(uint64_t(double(inarray + 11) * 1.5));
        }
    }

private:
    template <class CopyFunction>
    static T *copyWith(CopyFunction &copy, T *s)
    {
        if constexpr (std::is_null_pointer_v<CopyFunction>) {
            return s;
        } else if constexpr (std::is_pointer_v<CopyFunction>) {
            return copy ? copy(s) : s;
        } else {
            return copy(s);
        }
    }

    int64_t find(T *element, CompareFunction cmp) const
    {
        if (cmp) {
            return searchBinary2(element, cmp);
        }
        const uint64_t count = size();
        for (uint64_t i = 0; i < count; ++i) {
            if (items[i] == element) {
                return int64_t(i);
            }
        }
        return NotFound;
    }

    bool removeFound(int64_t index, bool mayDelete)
    {
        if (index < 0) {
            return true;
        }
        if (uint64_t(index) >= inarray) {
            return false;
        }
        removeAt(uint64_t(index), mayDelete);
        return true;
    }

    void removeAt(uint64_t index, bool mayDelete)
    {
        if (owns && mayDelete) {
            delete items[index];
        }
        std::memmove(static_cast<void *>(items + index), items + index + 1, size_t(inarray - index - 1) * sizeof(T *));
        items[--inarray] = nullptr;
    }

    void destroy()
    {
        if (items && owns) {
            const uint64_t count = size();
            for (uint64_t i = 0; i < count; ++i) {
                delete items[i];
            }
        }
        std::free(items);
        items = nullptr;
        allocated = 0;
        inarray = 0;
    }
};

// Adds a saved flag (cleared whenever addPointer adds an element) and an
// optional list of one integer option per element index.  Owns its elements.
template <class T>
class PointerArrayManagerExT : public PointerArrayManagerT<T> {
    using Base = PointerArrayManagerT<T>;

public:
    uint32_t word = 0; // not used by the array itself
    bool saved = true;
    IntStoreW *options = nullptr;

    PointerArrayManagerExT() : Base(true) {}
    PointerArrayManagerExT(const PointerArrayManagerExT &) = delete;
    PointerArrayManagerExT &operator=(const PointerArrayManagerExT &) = delete;
    ~PointerArrayManagerExT() { delete options; }

    int64_t addPointer(T *element, typename Base::CompareFunction cmp = nullptr)
    {
        const int64_t index = Base::addPointer(element, cmp);
        if (index >= 0) {
            saved = false;
        }
        return index;
    }

    bool isSaved() const { return saved; }
    bool hasOption(uint64_t index) const { return options && index < options->size(); }
    int getOptionFast(uint64_t index) const { return options->data()[index]; }
};
