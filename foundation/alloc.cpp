#include "foundation/alloc.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "foundation/list.h"

namespace {

struct TrackedList;

struct BlockHeader : element<TrackedList, BlockHeader> {
    int32_t size = 0;
    uint32_t tag = 0;
    uintptr_t spare1 = 0;
    uintptr_t spare2 = 0;
    uint32_t guard = 0;
};

struct TrackedList : list<TrackedList, BlockHeader> {};

// The caller's bytes keep the heap's alignment.
constexpr size_t kAlign = alignof(std::max_align_t);
constexpr size_t kHeader = (sizeof(BlockHeader) + kAlign - 1) & ~(kAlign - 1);

struct Tracker {
    std::mutex lock;
    TrackedList blocks;
    // The registry of live blocks: a handle is trusted only when found here,
    // so neither freed memory nor foreign pointers are ever read.
    std::unordered_set<const void*> live;
    size_t bytes = 0;
    uint32_t stats[7] = {};
};

// Never destroyed: blocks may be freed by other globals' destructors at exit.
Tracker& tracker() {
    static Tracker* t = new Tracker;
    return *t;
}

BlockHeader* header_of(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                          kHeader);
}

// Caller holds the lock.
BlockHeader* find_live(Tracker& t, const void* block, uint32_t tag) {
    if (!block || t.live.find(block) == t.live.end())
        return nullptr;
    BlockHeader* h = header_of(block);
    if (h->guard != MEM_GUARD || h->tag != tag)
        return nullptr;
    return h;
}

void update_stats(Tracker& t) {
    t.stats[2] = uint32_t(t.live.size());
    t.stats[4] = uint32_t(t.bytes);
}

}  // namespace

void* mem_alloc_words(size_t size, uint32_t tag, uintptr_t spare1, uintptr_t spare2) {
    if (size > size_t(INT32_MAX))
        return nullptr;
    void* raw = std::malloc(kHeader + size);
    if (!raw)
        return nullptr;
    auto* h = new (raw) BlockHeader;
    h->size = int32_t(size);
    h->tag = tag;
    h->spare1 = spare1;
    h->spare2 = spare2;
    h->guard = MEM_GUARD;
    void* block = static_cast<char*>(raw) + kHeader;
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    try {
        t.live.insert(block);
    } catch (...) {
        std::free(raw);
        return nullptr;
    }
    t.blocks.append(h);
    t.bytes += size;
    update_stats(t);
    return block;
}

void* mem_alloc_tagged(size_t size, uint32_t tag) {
    return mem_alloc_words(size, tag, 0, 0);
}

void* mem_alloc_untagged(size_t size) {
    return mem_alloc_words(size, 0, 0, 0);
}

void mem_free_tagged(void* block, uint32_t tag) {
    if (!block)
        return;
    Tracker& t = tracker();
    BlockHeader* h;
    {
        std::lock_guard<std::mutex> g(t.lock);
        h = find_live(t, block, tag);
        if (!h)
            return;
        t.live.erase(block);
        h->unlink();
        t.bytes -= size_t(h->size);
        update_stats(t);
        h->tag = 0;
        h->guard = 0;
    }
    h->~BlockHeader();
    std::free(h);
}

void mem_free_untagged(void* block) {
    mem_free_tagged(block, 0);
}

bool mem_is_tagged(const void* block, uint32_t tag) {
    if (!block)
        return false;
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    return find_live(t, block, tag) != nullptr;
}

int32_t mem_tagged_size(const void* block, uint32_t tag) {
    if (!block)
        return 0;
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    BlockHeader* h = find_live(t, block, tag);
    return h ? h->size : 0;
}

bool mem_tagged_words(const void* block, uint32_t tag, uintptr_t* spare1, uintptr_t* spare2) {
    if (!block)
        return false;
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    BlockHeader* h = find_live(t, block, tag);
    if (!h)
        return false;
    if (spare1)
        *spare1 = h->spare1;
    if (spare2)
        *spare2 = h->spare2;
    return true;
}

const uint32_t* mem_statistics(uint32_t* out) {
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    if (out)
        std::memcpy(out, t.stats, sizeof t.stats);
    return t.stats;
}

size_t mem_tracked_count() {
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    return t.live.size();
}

size_t mem_tracked_bytes() {
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    return t.bytes;
}

void mem_tracked_exit() {
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    list_unlink_all(t.blocks);
    t.live.clear();
    t.bytes = 0;
    update_stats(t);
}

// ---------------------------------------------------------------------------
// Plain wrappers

void* mem_alloc(size_t size) { return std::malloc(size); }
void* mem_calloc(size_t count, size_t size) { return std::calloc(count, size); }
void* mem_realloc(void* block, size_t size) { return std::realloc(block, size); }

void mem_free(void* block) {
    if (block)
        std::free(block);
}

void* mem_copy(void* dst, const void* src, size_t n) {
    if (!dst || !src || n == 0)
        return dst;
    return std::memcpy(dst, src, n);
}

void* mem_set(void* dst, int byte, size_t n) {
    if (!dst || n == 0)
        return dst;
    return std::memset(dst, byte, n);
}

void* mem_move(void* dst, const void* src, size_t n) {
    if (n == 0 || !dst || !src || dst == src)
        return nullptr;
    return std::memmove(dst, src, n);
}

int mem_compare(const void* a, const void* b, size_t n) {
    if (n == 0 || !a || !b)
        return 0;
    int r = std::memcmp(a, b, n);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

uint32_t mem_fill(void* dst, int byte, size_t n) {
    uint32_t b = uint32_t(byte) & 0xFFu;
    if (dst && n)
        std::memset(dst, int(b), n);
    return b * 0x01010101u;
}

void mem_free_thunk(void* block, size_t /*size*/) {
    mem_free(block);
}
