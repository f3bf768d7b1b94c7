// The heap of one tidy document that checks a large page.
//
// libtidy's tree is most of what a large page costs: a node and its element
// name, attribute names and values are separate small blocks, many of two or
// three bytes, and the C library's allocator rounds each up and adds its own
// header, a good quarter more.  Here blocks up to kMaxSlot bytes come from
// slabs of one size each, with no header; what tidy frees during the parse
// is reused for the next block of that size, and the slabs are let go with
// the document.  Larger blocks (the lexer's text) come from the C library.
// Most small blocks are names of two or three bytes ("p", "li"): blocks
// under eight bytes have slots of their exact size, which suits any object
// of that size, and their freed slots are listed aside since no link fits.
// Slabs are aligned to their size, so a block's slab is found from its
// address; they are cut from mappings of their own, as aligned blocks from
// the C library would leave unused pieces of the same size around each one.
// Not thread-safe: one document is parsed by one thread at a time.
#pragma once

#include <tidy/tidy.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace qve {

class TidyHeap {
public:
    TidyHeap();
    ~TidyHeap();
    TidyHeap(const TidyHeap &) = delete;
    TidyHeap &operator=(const TidyHeap &) = delete;

    // For tidyCreateWithAllocator; valid while the heap lives, which must be
    // until the document is released.
    TidyAllocator *allocator() { return &handle_.base; }
    // The document is being released: what it frees goes with the heap, and
    // is not worth listing for reuse.
    void releasing() { releasing_ = true; }

    // Whether documents get such a heap: not under the address sanitizer,
    // which checks tidy's blocks only when they come from the C library.
    static bool enabled();

private:
    static constexpr size_t kSlotStep = 8;  // slot sizes from this one up are multiples of it
    static constexpr size_t kMaxSlot = 256; // larger blocks come from the C library
    static constexpr size_t kSlabBytes = size_t(64) << 10;
    static constexpr size_t kTinyClasses = kSlotStep - 1; // 1 to 7 bytes, a class each
    static constexpr size_t kClasses = kTinyClasses + kMaxSlot / kSlotStep;
    static constexpr size_t kSlabsAMapping = 32;

    static size_t classOf(size_t n)
    {
        if (n < kSlotStep) return n ? n - 1 : 0;
        return kTinyClasses + (n - 1) / kSlotStep;
    }
    static size_t classSize(size_t cls) { return cls < kTinyClasses ? cls + 1 : (cls - kTinyClasses + 1) * kSlotStep; }

    // What tidy holds: its allocator record, and the way back to this heap.
    struct Handle {
        TidyAllocator base;
        TidyHeap *heap;
    };

    void *allocate(size_t n);
    void *reallocate(void *p, size_t n);
    void release(void *p);
    // The size of a slab slot, or 0 when the block came from the C library.
    size_t slotSize(const void *p) const;
    char *newSlab();

    static void *TIDY_CALL onAlloc(TidyAllocator *self, size_t n);
    static void *TIDY_CALL onRealloc(TidyAllocator *self, void *p, size_t n);
    static void TIDY_CALL onFree(TidyAllocator *self, void *p);
    static void TIDY_CALL onPanic(TidyAllocator *self, ctmbstr message);

    Handle handle_;
    std::array<void *, kClasses> free_{};                   // freed slots by class, each holding the next
    std::array<std::deque<void *>, kTinyClasses> freeTiny_; // freed slots of the tiny classes
    bool releasing_ = false;
    std::array<char *, kClasses> next_{}, end_{};        // the unused rest of each class's newest slab
    std::unordered_map<uintptr_t, uint8_t> slabClass_;   // slab address to class
    char *unusedSlabs_ = nullptr, *unusedEnd_ = nullptr; // of the newest mapping
    std::vector<char *> mappings_;
};

// The heap of a tidy document kept between small pages.  Each page's tree
// is freed by the next parse and built again of blocks of the same few
// sizes: here a freed block waits on a list of its size for the next, so
// that after the first pages a parse asks the C library for almost nothing
// (whose caches hold too few blocks of a size for a whole tree, and which
// would sort them back into its bins on every page).  A block carries its
// size class in a header.  The message buffers tidy makes for every report
// (a few kilobytes each, freed with it) are listed too, by powers of two;
// larger blocks come from the C library.  What the lists hold is the largest
// tree of a small page, given back with the document.  Not thread-safe: one
// thread uses the document at a time.
class TidyFreeLists {
public:
    TidyFreeLists();
    ~TidyFreeLists();
    TidyFreeLists(const TidyFreeLists &) = delete;
    TidyFreeLists &operator=(const TidyFreeLists &) = delete;

    // For tidyCreateWithAllocator; valid while this lives, which must be
    // until the document is released.
    TidyAllocator *allocator() { return &handle_.base; }

private:
    static constexpr size_t kHeader = 16; // keeps blocks aligned as malloc's
    static constexpr size_t kStep = 16;
    static constexpr size_t kMaxStepped = 512; // sizes up to this one in steps of kStep
    static constexpr size_t kSteppedClasses = kMaxStepped / kStep;
    static constexpr size_t kMaxListed = 8192; // beyond kMaxStepped, powers of two up to this one
    static constexpr size_t kClasses = kSteppedClasses + 4;
    static constexpr size_t kLarge = SIZE_MAX;

    static size_t classOf(size_t n)
    {
        if (n <= kMaxStepped) return n ? (n - 1) / kStep : 0;
        if (n > kMaxListed) return kLarge;
        // 1024, 2048, 4096, 8192
        return kSteppedClasses + size_t(std::bit_width(n - 1)) - 10;
    }
    static size_t classSize(size_t cls)
    {
        return cls < kSteppedClasses ? (cls + 1) * kStep : size_t(1024) << (cls - kSteppedClasses);
    }

    struct Handle {
        TidyAllocator base;
        TidyFreeLists *lists;
    };

    void *allocate(size_t n);
    void *reallocate(void *p, size_t n);
    void release(void *p);

    static void *TIDY_CALL onAlloc(TidyAllocator *self, size_t n);
    static void *TIDY_CALL onRealloc(TidyAllocator *self, void *p, size_t n);
    static void TIDY_CALL onFree(TidyAllocator *self, void *p);
    static void TIDY_CALL onPanic(TidyAllocator *self, ctmbstr message);

    Handle handle_;
    std::array<void *, kClasses> free_{}; // freed blocks by class, each holding the next
};

} // namespace qve
