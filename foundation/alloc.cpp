#include "foundation/alloc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The registry of live blocks: a handle is trusted only when found here, so
// neither freed memory nor foreign pointers are ever read. It also holds each
// block's tag and size, so a check touches the registry alone.
//
// Checks are by far the commonest call (every window or resource handle is
// checked on every use), so the registry is split into shards by address,
// each with its own lock and an open-addressing table: a check is one short
// lock nobody else is likely to hold and, mostly, one cache line.
//
// A block's slot keeps its address's neighbourhood: each 4 KB stretch of
// addresses (a region) has a run of slots starting at a place its hash
// chooses, and a block's home is its 32-byte step inside the region along
// that run. The heap hands out neighbouring blocks one after another, and a
// load makes (a teardown frees) thousands of them that way, so their slots
// lie side by side and the table is walked through a few cache lines instead
// of one missed line per block. No two blocks of glibc's heap start in the
// same 32 bytes, so a region's own blocks never share a home; other regions'
// runs fall on it at random, as a plain hash would.
struct Slot {
    const void* key = nullptr;  // null: empty
    uint32_t tag = 0;
    int32_t size = 0;
};

constexpr int kShardBits = 4;
constexpr int kShards = 1 << kShardBits;
constexpr int kMinBits = 6;
constexpr int kGrainBits = 5;
constexpr int kRegionBits = 12;

uint64_t mix(const void* p) { return (uint64_t(reinterpret_cast<uintptr_t>(p)) >> 4) * 0x9E3779B97F4A7C15ull; }

// The hash of a block's region: its top bits choose the shard, the next ones
// where the region's run starts.
uint64_t region_mix(uintptr_t address) { return uint64_t(address >> kRegionBits) * 0x9E3779B97F4A7C15ull; }
size_t grain_in_region(uintptr_t address) {
    return size_t(address >> kGrainBits) & ((size_t(1) << (kRegionBits - kGrainBits)) - 1);
}

// A shard's lock: taken and given back inline with one atomic step each (a
// library mutex cost a call and its bookkeeping on every registry look);
// a thread that finds it taken sleeps until the holder wakes it, so no
// thread spins against one that cannot run.
class ShardLock {
public:
    void lock() {
        int was = 0;
        if (!state_.compare_exchange_strong(was, kTaken, std::memory_order_acquire))
            wait(was);
    }
    void unlock() {
        if (state_.exchange(kFree, std::memory_order_release) == kWaitedFor)
            state_.notify_one();
    }

private:
    static constexpr int kFree = 0, kTaken = 1, kWaitedFor = 2;
    [[gnu::noinline]] void wait(int was) {
        // Marked as waited for by whoever sleeps, so the holder wakes one.
        if (was != kWaitedFor)
            was = state_.exchange(kWaitedFor, std::memory_order_acquire);
        while (was != kFree) {
            state_.wait(kWaitedFor, std::memory_order_relaxed);
            was = state_.exchange(kWaitedFor, std::memory_order_acquire);
        }
    }
    std::atomic<int> state_{kFree};
};

struct Shard {
    ShardLock lock;
    Slot* slots = nullptr;
    int bits = 0;
    size_t count = 0;

    size_t mask() const { return (size_t(1) << bits) - 1; }
    // The slot's home: the run's start (the region's hash bits below the ones
    // that chose the shard) and the block's step along it.
    size_t home(const void* key) const {
        auto address = reinterpret_cast<uintptr_t>(key);
        return (size_t((region_mix(address) << kShardBits) >> (64 - bits)) + grain_in_region(address)) & mask();
    }

    // Caller holds the lock.
    Slot* find(const void* key) {
        if (!slots)
            return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots[i];
            if (s.key == key)
                return &s;
            if (!s.key)
                return nullptr;
        }
    }

    void place(const Slot& in) {
        size_t i = home(in.key);
        while (slots[i].key)
            i = (i + 1) & mask();
        slots[i] = in;
    }

    // Kept at most half full, so a probe ends soon.
    bool insert(const Slot& in) {
        if (!slots || (count + 1) * 2 > (size_t(1) << bits)) {
            int nbits = slots ? bits + 1 : kMinBits;
            auto* fresh = static_cast<Slot*>(std::calloc(size_t(1) << nbits, sizeof(Slot)));
            if (!fresh)
                return false;
            Slot* old = slots;
            size_t old_n = old ? (size_t(1) << bits) : 0;
            slots = fresh;
            bits = nbits;
            for (size_t i = 0; i < old_n; i++)
                if (old[i].key)
                    place(old[i]);
            std::free(old);
        }
        place(in);
        count++;
        return true;
    }

    // Linear probing without tombstones: the entries after the hole that
    // could live in it move back, so every probe still ends at an empty slot.
    void erase(Slot* at) {
        size_t hole = size_t(at - slots);
        for (size_t j = (hole + 1) & mask(); slots[j].key; j = (j + 1) & mask()) {
            size_t h = home(slots[j].key);
            // Movable when its home is not in (hole, j] cyclically.
            bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (!stays) {
                slots[hole] = slots[j];
                hole = j;
            }
        }
        slots[hole] = Slot{};
        count--;
    }
};

// A thread remembers the blocks it last found live, each with the count of
// frees of its address group read before looking. Every free moves its
// group's count on, so while the count has not moved, the block has not been
// freed (nor its address given to another block) since, and the shard need
// not be locked again. The open of a project checks the same windows hundreds
// of thousands of times.
constexpr int kSeenBits = 9;
std::atomic<uint64_t> g_frees[1 << kSeenBits];

struct Seen {
    const void* block = nullptr;
    uint32_t tag = 0;
    uint64_t frees = 0;
};
thread_local Seen t_seen[1 << kSeenBits];

size_t seen_index(const void* block) { return size_t(mix(block) >> (64 - kSeenBits)); }

// Constant-initialised and with nothing to destroy: blocks may be made and
// freed by other globals' constructors and destructors. The tables are never
// given back.
constinit Shard g_shards[kShards];
Shard* shards() { return g_shards; }

// By address alone (taken as a number: the block's bytes are never read here).
Shard& shard_of(uintptr_t address) { return shards()[region_mix(address) >> (64 - kShardBits)]; }
Shard& shard_of(const void* block) { return shard_of(reinterpret_cast<uintptr_t>(block)); }

}  // namespace

void* mem_alloc_tagged(size_t size, uint32_t tag) {
    if (size > size_t(INT32_MAX))
        return nullptr;
    // At least one byte, so every block has its own address.
    void* block = mem_alloc(size ? size : 1);
    if (!block)
        return nullptr;
    Shard& s = shard_of(reinterpret_cast<uintptr_t>(block));
    std::lock_guard<ShardLock> g(s.lock);
    if (!s.insert(Slot{block, tag, int32_t(size)})) {
        std::free(block);
        return nullptr;
    }
    // The maker checks its block next (a window is checked by every message
    // its creation sends): it is live from here, and any free of it moves
    // its group's count on after this read.
    size_t at_index = seen_index(block);
    t_seen[at_index] = Seen{block, tag, g_frees[at_index].load(std::memory_order_relaxed)};
    return block;
}

void* mem_alloc_untagged(size_t size) { return mem_alloc_tagged(size, 0); }

namespace {

// Takes a live block with this tag out of the registry and frees it; its
// size, or -1 when nothing was freed. Blocks of size 0 only when asked.
int32_t free_tracked(void* block, uint32_t tag, bool size_zero_too) {
    if (!block)
        return -1;
    Shard& s = shard_of(block);
    int32_t size = 0;
    {
        std::lock_guard<ShardLock> g(s.lock);
        Slot* at = s.find(block);
        if (!at || at->tag != tag || (!at->size && !size_zero_too))
            return -1;
        size = at->size;
        s.erase(at);
        g_frees[seen_index(block)].fetch_add(1, std::memory_order_release);
    }
    std::free(block);
    return size;
}

}  // namespace

void mem_free_tagged(void* block, uint32_t tag) { free_tracked(block, tag, true); }

void mem_free_untagged(void* block) { mem_free_tagged(block, 0); }

int32_t mem_free_tagged_sized(void* block, uint32_t tag) { return std::max(free_tracked(block, tag, false), 0); }

namespace {

// The look in the registry, remembered when the block is live.
[[gnu::noinline]] bool is_tagged_in_registry(const void* block, uint32_t tag, Seen& seen, uint64_t frees) {
    Shard& s = shard_of(block);
    std::lock_guard<ShardLock> g(s.lock);
    Slot* at = s.find(block);
    if (!at || at->tag != tag)
        return false;
    seen = Seen{block, tag, frees};
    return true;
}

}  // namespace

bool mem_is_tagged(const void* block, uint32_t tag) {
    if (!block)
        return false;
    // Read before looking, so a free during the look makes the memory stale.
    size_t at_index = seen_index(block);
    uint64_t frees = g_frees[at_index].load(std::memory_order_acquire);
    Seen& seen = t_seen[at_index];
    if (seen.block == block && seen.tag == tag && seen.frees == frees)
        return true;
    return is_tagged_in_registry(block, tag, seen, frees);
}

int32_t mem_tagged_size(const void* block, uint32_t tag) {
    if (!block)
        return 0;
    Shard& s = shard_of(block);
    std::lock_guard<ShardLock> g(s.lock);
    Slot* at = s.find(block);
    return at && at->tag == tag ? at->size : 0;
}

size_t mem_tracked_count() {
    size_t n = 0;
    for (int i = 0; i < kShards; i++) {
        Shard& s = shards()[i];
        std::lock_guard<ShardLock> g(s.lock);
        n += s.count;
    }
    return n;
}

// ---------------------------------------------------------------------------
// Plain wrappers

namespace {

std::atomic<uint64_t> g_refusals{0};
std::atomic<size_t> g_refuse_from{0};

bool mem_heap_refuses(size_t size) {
    const size_t from = g_refuse_from.load(std::memory_order_relaxed);
    return from != 0 && size >= from;
}

// The heap's answer for a block of `size`: null counted as a refusal.
void* counted(void* block, size_t size) {
    if (!block && size > 0)
        g_refusals.fetch_add(1, std::memory_order_relaxed);
    return block;
}

}  // namespace

uint64_t mem_refusals() { return g_refusals.load(std::memory_order_relaxed); }

void mem_refuse_from(size_t bytes) { g_refuse_from.store(bytes, std::memory_order_relaxed); }

void* mem_alloc(size_t size) { return counted(mem_heap_refuses(size) ? nullptr : std::malloc(size), size); }
void* mem_calloc(size_t count, size_t size) {
    const size_t total = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size;
    return counted(mem_heap_refuses(total) ? nullptr : std::calloc(count, size), total);
}
void* mem_realloc(void* block, size_t size) {
    return counted(mem_heap_refuses(size) ? nullptr : std::realloc(block, size), size);
}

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
