#pragma once
// Tracked allocation and the plain memory wrappers.
//
// A tracked block carries a header (list links, size, four-character tag,
// two spare words, guard) in front of the caller's bytes. Every live block is
// also recorded in a registry, and a pointer is accepted as a block of some
// kind only when the registry knows it: a freed pointer, a pointer into the
// middle of a block or a pointer the allocator never handed out is refused
// without its memory being read. All tracked functions are thread-safe.

#include <cstddef>
#include <cstdint>

// Four-character tag, read big-endian: make_tag("_WND").
constexpr uint32_t make_tag(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t MEM_GUARD = 0xcdcdbeefu;

// --- tracked blocks ---
// Null when the heap is exhausted or size does not fit in 31 bits.
void* mem_alloc_tagged(size_t size, uint32_t tag);
void* mem_alloc_untagged(size_t size);
void* mem_alloc_words(size_t size, uint32_t tag, uintptr_t spare1, uintptr_t spare2);
// Frees only a live block with this tag; anything else is ignored.
void mem_free_tagged(void* block, uint32_t tag);
void mem_free_untagged(void* block);
bool mem_is_tagged(const void* block, uint32_t tag);
// The caller size of a live block with this tag; 0 otherwise.
int32_t mem_tagged_size(const void* block, uint32_t tag);
// The two spare words of a live block with this tag; false otherwise.
bool mem_tagged_words(const void* block, uint32_t tag, uintptr_t* spare1, uintptr_t* spare2);

// Seven counters: [2] live tracked blocks, [4] sum of their sizes (low 32
// bits); the others stay 0. Copies a consistent snapshot into `out` when given;
// returns the address of the library's record (only meaningful to read while
// no other thread allocates).
const uint32_t* mem_statistics(uint32_t* out);
size_t mem_tracked_count();
size_t mem_tracked_bytes();
// Forgets every live block without freeing it (end of the run). Blocks
// forgotten this way are no longer accepted by any tracked function.
void mem_tracked_exit();

// --- plain memory wrappers (no header, no tag) ---
void* mem_alloc(size_t size);
void* mem_calloc(size_t count, size_t size);
void* mem_realloc(void* block, size_t size);
void mem_free(void* block);
void* mem_copy(void* dst, const void* src, size_t n);
void* mem_set(void* dst, int byte, size_t n);
// Null (and nothing copied) when n is 0, a pointer is null or they are equal.
void* mem_move(void* dst, const void* src, size_t n);
// -1, 0 or 1 (bytes unsigned); 0 when n is 0 or a pointer is null.
int mem_compare(const void* a, const void* b, size_t n);
// Returns the low byte repeated four times, also when nothing is filled.
uint32_t mem_fill(void* dst, int byte, size_t n);

// Frees a heap block through mem_free; `size` is not used.
void mem_free_thunk(void* block, size_t size);
