/*
 * Holds a runtime's allocations to a byte limit and recycles blocks of equal size. The runtime_
 * functions go through the current runtime's budget, or straight to the tagged allocator when none
 * is set. A counted block leaves the count through Free, which gives up the memory, or through
 * Keep, which puts it on a list for Reuse. Alloc, Charge and Reuse raise the shared count only
 * after checking the room left.
 */
#include "runtime/budget.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "foundation/heap_steps.h"
#include "runtime/device_runtime.h"
#include "toolkit/window.h"

namespace {
DeviceRuntime* g_current = nullptr;
// A project's records are many and small, and a load makes thousands of
// them at once: the heap grows for them in steps of this size, each advised
// for huge pages before it is written (foundation/heap_steps.h).
constexpr size_t kHeapStep = size_t(16) << 20;
}  // namespace

DeviceRuntime* runtime_current() { return g_current; }
void runtime_set_current(DeviceRuntime* runtime) { g_current = runtime; }

void* MemoryBudget::Alloc(size_t size, uint32_t tag) {
    if (size == 0)
        return nullptr;
    // Written so that it cannot wrap: used never exceeds limit.
    if (used > limit || size > size_t(limit - used)) {
        refusals++;
        return nullptr;
    }
    mem_heap_step(kHeapStep);
    void* block = mem_alloc_tagged(size, tag);
    if (!block) {
        refusals++;
        return nullptr;
    }
    mem_heap_ready(block, size);
    // The check above bounds size by a 32-bit difference, so the cast loses nothing.
    used += uint32_t(size);  // the recorded size is the size asked for
    return block;
}

void MemoryBudget::Free(void* block, uint32_t tag) {
    if (!block)
        return;
    // 0 for a block that is not a live tracked block with this tag.
    uint32_t size = uint32_t(mem_free_tagged_sized(block, tag));
    if (!size)
        return;
    // A block allocated while no runtime was current was never counted, so its size can exceed
    // used; the count then stops at 0 instead of wrapping.
    used = size > used ? 0 : used - size;
}

bool MemoryBudget::Charge(uint64_t bytes) {
    // Compared in 64 bits before the cast below: with limit 100 and used 90, 10 bytes pass and 11
    // are refused.
    if (bytes > Room())
        return false;
    used += uint32_t(bytes);
    return true;
}

void MemoryBudget::Release(uint64_t bytes) { used = bytes > used ? 0 : used - uint32_t(bytes); }

bool MemoryBudget::ChargeRecord(uint64_t bytes) {
    if (Charge(bytes))
        return true;
    refusals++;
    return false;
}

// Finds the list that holds this size, else the first empty one, else null. The search goes on
// past an empty list because the matching one may come later; stopping early would give one size
// two lists.
MemoryBudget::KeptBlocks* MemoryBudget::KeptOf(size_t size) {
    KeptBlocks* free_list = nullptr;
    for (KeptBlocks& k : kept) {
        if (k.first && k.size == size)
            return &k;
        if (!k.first && !free_list)
            free_list = &k;
    }
    return free_list;
}

bool MemoryBudget::CanKeep(size_t size) const {
    if (size < sizeof(void*))
        return false;
    // Blocks of 64 bytes may number 8192, as 512 KB holds that many; blocks of 1024 bytes fall
    // back to 4096.
    const size_t most = std::max(size_t(kKeptMax), kKeptBytes / size);
    bool free_list = false;
    for (const KeptBlocks& k : kept) {
        if (k.first && k.size == size)
            return size_t(k.count) < most;
        free_list = free_list || !k.first;
    }
    return free_list;
}

bool MemoryBudget::Keep(void* block, size_t size) {
    if (!block || !CanKeep(size))
        return false;
    uint32_t recorded = uint32_t(mem_tagged_size(block, 0));
    if (recorded != size)
        return false;
    KeptBlocks* k = KeptOf(size);
    used = recorded > used ? 0 : used - recorded;
    // The old head goes into the block before the block becomes the head; the other way round the
    // block would point to itself and the rest of the list would be lost.
    std::memcpy(block, &k->first, sizeof k->first);
    k->first = block;
    k->size = size;
    k->count++;
    kept_count++;
    return true;
}

void* MemoryBudget::Reuse(size_t size) {
    if (used > limit || size > size_t(limit - used))
        return nullptr;
    for (KeptBlocks& k : kept) {
        if (!k.first || k.size != size)
            continue;
        void* block = k.first;
        std::memcpy(&k.first, block, sizeof k.first);
        k.count--;
        kept_count--;
        used += uint32_t(size);
        return block;
    }
    return nullptr;
}

void MemoryBudget::DropKept() {
    for (KeptBlocks& k : kept) {
        while (void* block = k.first) {
            // The link lies inside the block, so it is read before the block is freed. The count
            // in used stays as it is, since Keep already took these bytes off.
            std::memcpy(&k.first, block, sizeof k.first);
            mem_free_tagged(block, 0);
        }
        k.count = 0;
    }
    kept_count = 0;
}

namespace {

void* alloc_with(size_t size, uint32_t tag) {
    if (!g_current)
        return size ? mem_alloc_tagged(size, tag) : nullptr;
    return g_current->budget.Alloc(size, tag);
}

void free_with(void* block, uint32_t tag) {
    if (!block)
        return;
    if (!g_current) {
        mem_free_tagged(block, tag);
        return;
    }
    // The size comes off the runtime that is current now, whichever one was current at the
    // allocation.
    g_current->budget.Free(block, tag);
}

}  // namespace

void* runtime_alloc(size_t size) { return alloc_with(size, 0); }

void* runtime_alloc_window(size_t size) {
    void* block = alloc_with(size, TAG_WINDOW);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void runtime_free(void* block) { free_with(block, 0); }
void runtime_free_window(void* block) { free_with(block, TAG_WINDOW); }
