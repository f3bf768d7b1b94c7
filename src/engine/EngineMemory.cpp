// The C library's allocator as the engine's workload needs it.
//
// A job allocates a few hundred kilobytes (the page in three forms, libtidy's
// tree, the arrays) and frees them all when its result is freed.  With the
// allocator's defaults every job then returns the top of its heap to the
// system (brk, or madvise on a thread's arena) and faults the pages back in on
// the next job.  Each return flushes the TLB of every core running one of the
// process's threads, so with eight engine threads each job interrupts the
// seven others: a sixth of a thread's time went there.  Keeping freed memory up
// to a bound, and taking only really large blocks straight from the system,
// ends that; what is kept is reused by the next job.
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace qve {
namespace {

// Free memory a heap keeps at its top before giving it back.
constexpr int kTrimThreshold = 16 << 20;
// Blocks from this size are mapped on their own and given back when freed.
// Setting any threshold stops the allocator's own sliding one, which rises
// to 32 MB as large blocks are freed; a lower fixed one mapped every block of
// a few megabytes afresh (the editor's text conversions and insertion
// buffers, in the same process) and faulted its pages in each time.  The
// engine's jobs allocate far below either.
constexpr int kMmapThreshold = 32 << 20;

bool userTunedAllocator()
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    return (tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_TRIM_THRESHOLD_") ||
           std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TOP_PAD_");
}

// Set while the library is loaded, before any engine thread runs.
[[maybe_unused]] const bool allocatorTuned = [] {
    if (userTunedAllocator()) return false;
    return mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1 && mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
}();

} // namespace

void returnFreedMemory(size_t freedBytes)
{
    // Freed blocks below a heap's top stay resident; what a large page freed
    // would otherwise stand beside the tidy tree that comes next.
    constexpr size_t kWorthReturning = size_t(16) << 20;
    if (freedBytes >= kWorthReturning) malloc_trim(0);
}

} // namespace qve
