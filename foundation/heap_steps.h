#pragma once
// The heap grown in large steps that the kernel may back with huge pages.
//
// A program that builds many small records at once (a project load) writes
// each page of the memory they take for the first time, and every such page
// is mapped by a fault of its own; where a fault is dear (in a virtual machine
// one costs ~13 us, several times the work done on the page), a fresh process
// loads a project far slower than one whose heap already holds the pages. A
// huge page maps 2 MB in one fault, but the kernel gives one only to a region
// advised for it before anything in the region was written, and the heap
// grows at its end in small steps whose pages the allocator writes at once.
//
// mem_heap_step() is called by code about to allocate much, as often as it
// likes: when the heap has grown since the last call (its end has moved), it
// takes the next `bytes` of the heap's end as one stretch, advises it for huge
// pages while it is still unwritten, and gives it back to the allocator so
// that the allocations that follow are made in it, from its first 2 MB
// boundary on. Nothing is written beyond what the allocations themselves
// write, and memory is committed only where they write, a huge page at a
// time: untouched parts of the stretch stay address space only.
// The heap has grown into the 2 MB before a stretch a small page at a time
// before the stretch could be advised (the call comes after the growth), so
// a stretch, once made, has those 2 MB remapped as one huge page where the
// kernel can (6.1 on), contents unchanged: a walk over a large project's
// records then finds them all in huge pages. That commits what of those
// 2 MB was not yet written, at most one huge page a stretch.
//
// Where no huge page can be had (none free, or a kernel that gives none),
// each page of a stretch would still fault alone when first written.
// mem_heap_ready() is called with each block just made: when the block
// reaches past the pages made present so far, the stretch's pages up to the
// 512 KB boundary at least 256 KB past it are mapped in one call (a call per
// 512 KB instead of a fault per page), so less than 768 KB is committed
// ahead of what is written. Without huge pages this takes about a third off
// the time a fresh process spends writing a load's pages.
// The first stretch is taken as one block of its size, which glibc maps on its
// own and, once it is given back, keeps blocks up to that size in the heap
// from then on and gives back the heap's free end to the system only past
// twice that (its rule after any mapped block of that size is freed). The
// contents of every block stay as they were; where the allocator is not
// glibc's, runs under a sanitizer or lays out its heap otherwise, the call
// does nothing, and so does a call for more than 16 MB (glibc maps a larger
// block of its own, outside the heap). Thread-safe.

#include <cstddef>

// True when a stretch was made by this call.
bool mem_heap_step(size_t bytes);
// Makes the pages of the last stretch present up to a little past this block
// (a block of the heap just made); nothing for a block outside the stretch or
// whose pages are present already.
void mem_heap_ready(const void* block, size_t size);
// Whether this build can make stretches at all.
bool mem_heap_steps_supported();
// Advises the whole 2 MB pages inside a large block just allocated, still
// unwritten, for huge pages: a block written through once (a pool carved
// front to back) then takes a fault and a TLB entry per 2 MB, not per 4 KB.
// Memory is committed only where written, a huge page at a time (at most one
// partly written page past what the block's owner wrote). Nothing where
// stretches are not made.
void mem_advise_huge(const void* block, size_t size);
