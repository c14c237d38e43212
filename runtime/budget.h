#pragma once
// The memory budget every project allocation is charged to.
//
// A DeviceRuntime that has been started is the current runtime; the
// allocators below count against its limit. Without a current runtime they
// allocate normally and count nothing. A request of 0 bytes, or one that
// would take `used` past `limit`, gives null (a request that reaches the limit
// exactly succeeds). Freeing gives the block's recorded size back; `used`
// never goes below 0.
//
// GUI thread only.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class DeviceRuntime;

struct MemoryBudget {
    uint32_t limit = 0;
    uint32_t used = 0;
    // Requests for a project record's memory refused so far (Alloc and
    // ChargeRecord; a Reuse without room is followed by an Alloc): what a
    // reading compares before and after to know that something it read was
    // left out (ProjectReading).
    uint32_t refusals = 0;

    MemoryBudget() = default;
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
    ~MemoryBudget() { DropKept(); }

    // Null when refused; otherwise a tracked block with this tag (0: none).
    void* Alloc(size_t size, uint32_t tag);
    // Gives the block back; a null block, or one whose tag does not match,
    // changes nothing.
    void Free(void* block, uint32_t tag);
    // Bytes a record stands for beyond its tracked block (record_charge.h,
    // a variable's value slots not held yet): counted under the same rule
    // as Alloc. Charge is false when refused; Release gives bytes back. A
    // canvas's pixels are not counted here but in the runtime's pixel
    // allowance (pixel_allowance.h).
    bool Charge(uint64_t bytes);
    void Release(uint64_t bytes);
    // Charge for a record's bytes held elsewhere (a record's members, a
    // variable's slots not yet held): a refusal counts in `refusals`.
    bool ChargeRecord(uint64_t bytes);
    // What Alloc or Charge would still grant.
    uint64_t Room() const { return used > limit ? 0 : uint64_t(limit - used); }

    // Blocks of a few sizes (untagged) given back with Keep are no longer
    // counted but stay allocated, so that Reuse can hand them out again
    // as their owner left them: a reload re-creates as many equal blocks as
    // the project it replaces just gave back. Reuse counts the block again
    // under the same rule as Alloc; the block's first pointer-sized word is
    // not kept (the list runs through it). Of each size kKeptMax blocks are
    // kept, or as many as kKeptBytes hold when that is more; the first block
    // of a size takes a list of its own, while one of kKeptSizes is free.
    bool Keep(void* block, size_t size);
    void* Reuse(size_t size);
    // Whether Keep would take a block of this size.
    bool CanKeep(size_t size) const;
    void DropKept();

    static constexpr int32_t kKeptMax = 4096;
    static constexpr size_t kKeptBytes = size_t(512) << 10;
    static constexpr int kKeptSizes = 4;
    struct KeptBlocks {
        void* first = nullptr;
        size_t size = 0;
        int32_t count = 0;
    };
    KeptBlocks kept[kKeptSizes];
    int32_t kept_count = 0;  // of every size

private:
    KeptBlocks* KeptOf(size_t size);
};

DeviceRuntime* runtime_current();
void runtime_set_current(DeviceRuntime* runtime);

void* runtime_alloc(size_t size);
// A zero-filled block tagged "_WND": the record of every window the runtime creates.
void* runtime_alloc_window(size_t size);
void runtime_free(void* block);
void runtime_free_window(void* block);

// A record of type T from the budget, constructed; null when refused.
template <class T, class... A>
T* runtime_new(A&&... args) {
    void* block = runtime_alloc(sizeof(T));
    return block ? new (block) T(std::forward<A>(args)...) : nullptr;
}
template <class T>
void runtime_delete(T* record) {
    if (!record)
        return;
    record->~T();
    runtime_free(record);
}
