// Slabs of one slot size each for the small blocks of a tidy document.
#include "engine/EngineTidyHeap.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qve {

namespace {

// Two allocators answer libtidy through its table of callbacks: each call arrives with the address
// of a handle, whose second field leads back to the object that does the work. TidyHeap tells its
// own blocks from the C library's by address, while TidyFreeLists reads the class from the bytes
// ahead of the block. In both, a request tries the freed blocks of its class first, and growth
// past the slot means allocate, copy and release. Running out of memory ends the process, so
// callers never see null.
[[noreturn]] void outOfMemory()
{
    // as libtidy's own allocator does: it has no way to go on without the block
    std::fputs("HTML Tidy: out of memory\n", stderr);
    std::abort();
}

} // namespace

TidyHeap::TidyHeap()
{
    // One table serves every heap, as it holds no state: the handle passed back as self tells the
    // heaps apart.
    static const TidyAllocatorVtbl calls = {onAlloc, onRealloc, onFree, onPanic};
    handle_.base.vtbl = &calls;
    handle_.heap = this;
}

TidyHeap::~TidyHeap()
{
    for (char *m : mappings_)
        munmap(m, kSlabBytes * kSlabsAMapping);
}

// The __has_feature test is nested because a compiler without that macro could not parse the call
// in the same condition.
bool TidyHeap::enabled()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// Rounding down gives the slab's start for any block in it: 0x12340 becomes 0x10000. An address
// whose rounded value is not in the map belongs to malloc.
size_t TidyHeap::slotSize(const void *p) const
{
    const auto slab = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kSlabBytes - 1);
    const auto it = slabClass_.find(slab);
    return it == slabClass_.end() ? 0 : classSize(it->second);
}

char *TidyHeap::newSlab()
{
    if (unusedSlabs_ == unusedEnd_) {
        // Mapped one slab larger, then trimmed to the alignment at both ends.
        const size_t want = kSlabBytes * kSlabsAMapping;
        // The extra slab guarantees an aligned run of 32 slabs wherever the mapping starts. From
        // 0x3000 the run begins at 0x10000, so 0xD000 bytes go in front and 0x3000 behind.
        void *m = mmap(nullptr, want + kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) outOfMemory();
        char *at = static_cast<char *>(m);
        char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(at) + kSlabBytes - 1) &
                                                 ~uintptr_t(kSlabBytes - 1));
        if (aligned != at) munmap(at, size_t(aligned - at));
        if (aligned + want != at + want + kSlabBytes) munmap(aligned + want, size_t(at + kSlabBytes - aligned));
        mappings_.push_back(aligned);
        unusedSlabs_ = aligned;
        unusedEnd_ = aligned + want;
    }
    char *slab = unusedSlabs_;
    unusedSlabs_ += kSlabBytes;
    return slab;
}

void *TidyHeap::allocate(size_t n)
{
    if (n > kMaxSlot) {
        void *p = std::malloc(n);
        if (!p) outOfMemory();
        return p;
    }
    // A request for 20 bytes gets class 9, with slots of 24; one for 3 bytes gets class 2, with
    // slots of exactly 3.
    const size_t cls = classOf(n);
    if (cls < kTinyClasses) {
        if (!freeTiny_[cls].empty()) {
            void *p = freeTiny_[cls].back();
            freeTiny_[cls].pop_back();
            return p;
        }
    } else if (void *p = free_[cls]) {
        std::memcpy(&free_[cls], p, sizeof(void *));
        return p;
    }
    const size_t size = classSize(cls);
    // Both pointers start null, so the first request of a class also lands here. A tail too short
    // for a slot is left unused: 24-byte slots leave 16 bytes of a slab.
    if (size_t(end_[cls] - next_[cls]) < size) {
        char *slab = newSlab();
        slabClass_.emplace(reinterpret_cast<uintptr_t>(slab), uint8_t(cls));
        next_[cls] = slab;
        end_[cls] = next_[cls] + kSlabBytes;
    }
    void *p = next_[cls];
    next_[cls] += size;
    return p;
}

void *TidyHeap::reallocate(void *p, size_t n)
{
    if (!p) return allocate(n);
    const size_t slot = slotSize(p);
    if (!slot) {
        // Zero becomes one, since realloc to size zero may free the block and return null, which
        // would pass for lack of memory. A block shrunk below kMaxSlot stays with the C library.
        void *q = std::realloc(p, n ? n : 1);
        if (!q) outOfMemory();
        return q;
    }
    if (n <= slot) return p;
    void *q = allocate(n);
    // The size once asked for is not recorded, so the whole slot is copied; it fits, as n is
    // larger here.
    std::memcpy(q, p, slot);
    release(p);
    return q;
}

void TidyHeap::release(void *p)
{
    if (!p) return;
    const size_t slot = slotSize(p);
    if (!slot) {
        std::free(p);
        return;
    }
    // Placed after the malloc branch, so large blocks are still freed while the heap is being
    // released.
    if (releasing_) return;
    const size_t cls = classOf(slot);
    if (cls < kTinyClasses) {
        try {
            freeTiny_[cls].push_back(p);
        } catch (const std::bad_alloc &) {
            // the slot stays unused until the document goes; nothing may throw into tidy
        }
        return;
    }
    // The link overwrites the block's first bytes, which is why only slots of eight bytes or more
    // are chained this way.
    std::memcpy(p, &free_[cls], sizeof(void *));
    free_[cls] = p;
}

void *TIDY_CALL TidyHeap::onAlloc(TidyAllocator *self, size_t n)
{
    // The cast holds because base is the first member of Handle, so both share one address.
    return reinterpret_cast<Handle *>(self)->heap->allocate(n);
}

void *TIDY_CALL TidyHeap::onRealloc(TidyAllocator *self, void *p, size_t n)
{
    return reinterpret_cast<Handle *>(self)->heap->reallocate(p, n);
}

void TIDY_CALL TidyHeap::onFree(TidyAllocator *self, void *p) { reinterpret_cast<Handle *>(self)->heap->release(p); }

void TIDY_CALL TidyHeap::onPanic(TidyAllocator *, ctmbstr message)
{
    std::fprintf(stderr, "HTML Tidy: %s\n", message ? message : "internal error");
    std::abort();
}

TidyFreeLists::TidyFreeLists()
{
    static const TidyAllocatorVtbl calls = {onAlloc, onRealloc, onFree, onPanic};
    handle_.base.vtbl = &calls;
    handle_.lists = this;
}

// Only listed blocks are freed here; one that tidy still holds is on no list, so the document must
// be released first.
TidyFreeLists::~TidyFreeLists()
{
    for (void *p : free_)
        while (p) {
            void *next;
            // The link lies inside the block and has to be read before the block is freed.
            std::memcpy(&next, p, sizeof next);
            std::free(static_cast<char *>(p) - kHeader);
            p = next;
        }
}

void *TidyFreeLists::allocate(size_t n)
{
    // 600 bytes give class 32, a block of 1024; 1025 bytes give class 33, one of 2048.
    const size_t cls = classOf(n);
    if (cls != kLarge && free_[cls]) {
        void *p = free_[cls];
        std::memcpy(&free_[cls], p, sizeof(void *));
        return p;
    }
    auto *block = static_cast<char *>(std::malloc(kHeader + (cls == kLarge ? n : classSize(cls))));
    if (!block) outOfMemory();
    // Written once per block: the free list's link goes after the header, so a reused block still
    // carries its class.
    std::memcpy(block, &cls, sizeof cls);
    return block + kHeader;
}

void *TidyFreeLists::reallocate(void *p, size_t n)
{
    if (!p) return allocate(n);
    char *block = static_cast<char *>(p) - kHeader;
    size_t cls;
    std::memcpy(&cls, block, sizeof cls);
    // A large block stays large even when shrunk to a listed size; realloc carries the header
    // along, so release still hands it to free.
    if (cls == kLarge) {
        auto *grown = static_cast<char *>(std::realloc(block, kHeader + (n ? n : 1)));
        if (!grown) outOfMemory();
        return grown + kHeader;
    }
    const size_t slot = classSize(cls);
    if (n <= slot) return p;
    void *q = allocate(n);
    std::memcpy(q, p, slot);
    release(p);
    return q;
}

void TidyFreeLists::release(void *p)
{
    if (!p) return;
    char *block = static_cast<char *>(p) - kHeader;
    size_t cls;
    std::memcpy(&cls, block, sizeof cls);
    if (cls == kLarge) {
        std::free(block);
        return;
    }
    std::memcpy(p, &free_[cls], sizeof(void *));
    free_[cls] = p;
}

void *TIDY_CALL TidyFreeLists::onAlloc(TidyAllocator *self, size_t n)
{
    return reinterpret_cast<Handle *>(self)->lists->allocate(n);
}

void *TIDY_CALL TidyFreeLists::onRealloc(TidyAllocator *self, void *p, size_t n)
{
    return reinterpret_cast<Handle *>(self)->lists->reallocate(p, n);
}

void TIDY_CALL TidyFreeLists::onFree(TidyAllocator *self, void *p)
{
    reinterpret_cast<Handle *>(self)->lists->release(p);
}

void TIDY_CALL TidyFreeLists::onPanic(TidyAllocator *, ctmbstr message)
{
    std::fprintf(stderr, "HTML Tidy: %s\n", message ? message : "internal error");
    std::abort();
}

} // namespace qve
