#include "foundation/heap_steps.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVO_HEAP_SANITIZED 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KORVO_HEAP_SANITIZED 1
#endif
#endif

// glibc's main heap: one contiguous run grown with sbrk, its free end (the
// "top") measured by mallinfo2 (2.33 on).
#if defined(__GLIBC__) && !defined(KORVO_HEAP_SANITIZED) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 33)
#define KORVO_HEAP_STEPS 1
#include <errno.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
#endif

#ifdef KORVO_HEAP_STEPS

namespace {

constexpr uintptr_t kHuge = uintptr_t(2) << 20;
// glibc raises its threshold for mapping a block on its own no further than
// 32 MB: a stretch with its head stays below it.
constexpr size_t kMostBytes = size_t(16) << 20;
// glibc's chunk: a size word before the block, blocks 16-aligned.
constexpr uintptr_t kWord = sizeof(size_t);
constexpr uintptr_t kHeader = 2 * kWord;

uintptr_t align_up(uintptr_t v, uintptr_t to) { return (v + to - 1) & ~(to - 1); }

std::mutex g_lock;
// The last stretch's advised part, and how far into it the pages are present
// (made so by mem_heap_ready); zero before the first stretch.
std::atomic<uintptr_t> g_stretch_start{0};
std::atomic<uintptr_t> g_stretch_stop{0};
std::atomic<uintptr_t> g_ready_to{0};
// Cleared when the kernel cannot make pages present on request (before 5.14).
std::atomic<bool> g_can_populate{true};
// How far past a block the pages are made present, in steps of kReadyStep:
// enough that the blocks made soon after it (and the allocator's own header
// past the last) find theirs, while without huge pages what is committed
// ahead of the writes stays under kAhead + kReadyStep. (Where the kernel
// has huge pages, the first page of a 2 MB stretch maps all of it anyway.)
constexpr uintptr_t kAhead = uintptr_t(256) << 10;
constexpr uintptr_t kReadyStep = uintptr_t(512) << 10;
// The heap's end when last looked at: a call while it stays there returns at once.
std::atomic<uintptr_t> g_seen_end{0};
// The head of the last stretch, held so that the allocations after it start
// at its aligned start rather than in its already written first 2 MB; given
// back (as an ordinary free block) when the next stretch is made.
void* g_spacer = nullptr;

uintptr_t heap_end() { return reinterpret_cast<uintptr_t>(sbrk(0)); }
// Where the heap's free end starts.
uintptr_t top_start() { return heap_end() - mallinfo2().keepcost; }

// One block taken from the top's start up to `stop`, so that the heap grows
// to hold it and what the allocator writes past it (the new top's header)
// lands at `stop`; null when the block came from anywhere else.
void* take_from_top(uintptr_t stop) {
    uintptr_t top = top_start();
    if (stop <= top + kHeader)
        return nullptr;
    void* block = std::malloc(stop - top - kWord);
    if (!block)
        return nullptr;
    if (reinterpret_cast<uintptr_t>(block) == top + kHeader && top_start() == stop)
        return block;
    // From a free block or mapped on its own. A mapped block given back
    // raises glibc's threshold for mapping to its size, so a second try
    // comes from the heap.
    std::free(block);
    return nullptr;
}

bool make_stretch(size_t bytes) {
    uintptr_t top = top_start();
    // 64: room for the head before the first boundary.
    uintptr_t start = align_up(top + 64, kHuge);
    uintptr_t stop = start + align_up(bytes, kHuge);
    void* block = take_from_top(stop);
    if (!block)
        block = take_from_top(stop);
    if (!block)
        return false;
    uintptr_t chunk = reinterpret_cast<uintptr_t>(block) - kHeader;
    // Nothing in [start, stop) has been written yet.
    madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
    // The head up to `start` stays taken; the rest goes back to the top,
    // which then starts at `start`.
    void* head = std::realloc(block, start - chunk - kWord);
    if (!head)
        head = block;
    if (g_spacer)
        std::free(g_spacer);
    g_spacer = head;
    // The 2 MB before the stretch. The heap grew into it a page at a time
    // before the stretch could be advised (the allocator writes the header of
    // its new free end as it grows), so its records were mapped 4 KB a page:
    // a few MB of a large project that every walk over it paid a TLB entry
    // a page for. Remapped as one huge page, its contents as they were; a
    // kernel without the call (before 6.1), or a region not wholly inside
    // the heap (before the first stretch), leaves it as it is.
    madvise(reinterpret_cast<void*>(start - kHuge), kHuge, MADV_COLLAPSE);
    g_stretch_start.store(start, std::memory_order_relaxed);
    g_stretch_stop.store(stop, std::memory_order_relaxed);
    g_ready_to.store(start, std::memory_order_relaxed);
    return true;
}

}  // namespace

bool mem_heap_step(size_t bytes) {
    if (bytes == 0 || bytes > kMostBytes || heap_end() == g_seen_end.load(std::memory_order_relaxed))
        return false;
    std::lock_guard<std::mutex> g(g_lock);
    if (heap_end() == g_seen_end.load(std::memory_order_relaxed))
        return false;
    bool made = make_stretch(bytes);
    g_seen_end.store(heap_end(), std::memory_order_relaxed);
    return made;
}

bool mem_heap_steps_supported() { return true; }

void mem_advise_huge(const void* block, size_t size) {
    const uintptr_t start = align_up(reinterpret_cast<uintptr_t>(block), kHuge);
    const uintptr_t stop = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
    if (stop > start)
        madvise(reinterpret_cast<void*>(start), stop - start, MADV_HUGEPAGE);
}

void mem_heap_ready(const void* block, size_t size) {
    auto end = reinterpret_cast<uintptr_t>(block) + size;
    // Most blocks: below what is present, or outside the stretch.
    if (end <= g_ready_to.load(std::memory_order_relaxed) || end > g_stretch_stop.load(std::memory_order_relaxed) ||
        !g_can_populate.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> g(g_lock);
    uintptr_t start = g_stretch_start.load(std::memory_order_relaxed);
    uintptr_t stop = g_stretch_stop.load(std::memory_order_relaxed);
    uintptr_t ready = g_ready_to.load(std::memory_order_relaxed);
    if (end <= ready || reinterpret_cast<uintptr_t>(block) < start || end > stop)
        return;
    // Never past the heap's end: glibc may have given its free end back.
    uintptr_t to = std::min({stop, heap_end(), align_up(end + kAhead, kReadyStep)});
    if (to <= ready)
        return;
    // One call maps every page of the range (a huge page where the kernel
    // has them), where each page written first would fault alone.
    if (madvise(reinterpret_cast<void*>(ready), to - ready, MADV_POPULATE_WRITE) != 0 &&
        (errno == EINVAL || errno == ENOSYS)) {
        g_can_populate.store(false, std::memory_order_relaxed);
        return;
    }
    g_ready_to.store(to, std::memory_order_relaxed);
}

#else

bool mem_heap_step(size_t) { return false; }
bool mem_heap_steps_supported() { return false; }
void mem_heap_ready(const void*, size_t) {}
void mem_advise_huge(const void*, size_t) {}

#endif
