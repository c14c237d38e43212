#pragma once
// Tracked allocation and the plain memory wrappers.
//
// Every live tracked block is recorded, with its four-character tag and its
// size, in a registry, and a pointer is accepted as a block of some kind only
// when the registry knows it: a freed pointer, a pointer into the middle of a
// block or a pointer the allocator never handed out is refused without its
// memory being read. All tracked functions are thread-safe.

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Four-character tag, read big-endian: make_tag("_WND").
constexpr uint32_t make_tag(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// --- tracked blocks ---
// Null when the heap is exhausted or size does not fit in 31 bits.
void* mem_alloc_tagged(size_t size, uint32_t tag);
void* mem_alloc_untagged(size_t size);
// Frees only a live block with this tag; anything else is ignored.
void mem_free_tagged(void* block, uint32_t tag);
void mem_free_untagged(void* block);
// Frees a live block with this tag and returns its caller size, in one look
// at the registry (for an account of what is held); 0, and nothing freed,
// for anything else, and for a block of size 0, which has nothing to give
// back to such an account.
int32_t mem_free_tagged_sized(void* block, uint32_t tag);
bool mem_is_tagged(const void* block, uint32_t tag);
// The caller size of a live block with this tag; 0 otherwise.
int32_t mem_tagged_size(const void* block, uint32_t tag);
// Live tracked blocks.
size_t mem_tracked_count();

// A T constructed in a tracked block of this tag (0 for untagged); null when
// the block cannot be had.
template <class T, class... A>
T* mem_new(uint32_t tag, A&&... args) {
    void* block = mem_alloc_tagged(sizeof(T), tag);
    return block ? ::new (block) T(std::forward<A>(args)...) : nullptr;
}

// Destroys what mem_new made and frees its block; nothing for null. The
// caller has checked the handle: the destructor runs before the tag test.
template <class T>
void mem_delete(T* object, uint32_t tag) {
    if (!object)
        return;
    object->~T();
    mem_free_tagged(object, tag);
}

// --- the heap running out ---
// How many blocks the functions here could not have since the start: a
// reader that stopped where memory ran out tells that, not damage in its
// input.
uint64_t mem_refusals();
// Tests: from now on every block of at least `bytes` is refused as by an
// exhausted heap (0: none is).
void mem_refuse_from(size_t bytes);

// --- plain memory wrappers (no header, no tag) ---
// Blocks of the C library's heap: mem_free and std::free free them alike.
void* mem_alloc(size_t size);
void* mem_calloc(size_t count, size_t size);
void* mem_realloc(void* block, size_t size);
void mem_free(void* block);
// Null (and nothing copied) when n is 0, a pointer is null or they are equal.
void* mem_move(void* dst, const void* src, size_t n);
// -1, 0 or 1 (bytes unsigned); 0 when n is 0 or a pointer is null.
int mem_compare(const void* a, const void* b, size_t n);
// Returns the low byte repeated four times, also when nothing is filled.
uint32_t mem_fill(void* dst, int byte, size_t n);

// Frees a heap block through mem_free; `size` is not used.
void mem_free_thunk(void* block, size_t size);
