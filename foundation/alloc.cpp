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
};

// Never destroyed: blocks may be freed by other globals' destructors at exit.
Tracker& tracker() {
    static Tracker* t = new Tracker;
    return *t;
}

BlockHeader* header_of(const void* block) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader);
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

}  // namespace

void* mem_alloc_tagged(size_t size, uint32_t tag) {
    if (size > size_t(INT32_MAX))
        return nullptr;
    void* raw = std::malloc(kHeader + size);
    if (!raw)
        return nullptr;
    auto* h = new (raw) BlockHeader;
    h->size = int32_t(size);
    h->tag = tag;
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
    return block;
}

void* mem_alloc_untagged(size_t size) { return mem_alloc_tagged(size, 0); }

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
        h->tag = 0;
        h->guard = 0;
    }
    h->~BlockHeader();
    std::free(h);
}

void mem_free_untagged(void* block) { mem_free_tagged(block, 0); }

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

size_t mem_tracked_count() {
    Tracker& t = tracker();
    std::lock_guard<std::mutex> g(t.lock);
    return t.live.size();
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

void mem_free_thunk(void* block, size_t /*size*/) { mem_free(block); }
