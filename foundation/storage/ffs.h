#pragma once
// FFS: a block file system for NOR flash media. It never rewrites a byte that
// is not erased, except through the erase of a whole block.
//
// On the medium (little-endian numbers):
//   block 0, 1   the two copies of the root directory; entry 0 is the volume
//                header ("FFS\0", label, total bytes, block size, block count,
//                generation)
//   block 2, 3   the two copies of the block map: one 16-bit entry per block,
//                entry 0 holding the map's sequence number
//   block 4..    files (chains of whole blocks) and directories (two blocks
//                each, of 32-byte entries; compacted into the other block
//                when full)
//
// A map entry only moves 0xFFFF (free) -> 0x7FFF (end of chain) -> next block
// -> 0 (released), each step clearing bits; only returning released blocks to
// use needs a new map copy. Released blocks are erased in idle time (a poll
// 1000 ms after the last operation) or when no free block is left.

#include <cstdint>

struct FileSystem;

inline constexpr uint16_t kFfsFree = 0xFFFF;
inline constexpr uint16_t kFfsEnd = 0x7FFF;
inline constexpr uint16_t kFfsReleased = 0;
inline constexpr int kFfsEntrySize = 32;
inline constexpr int kFfsMaxNameEntries = 8;  // names up to 128 characters

inline constexpr uint8_t kFfsAttrFile = 0x01;
inline constexpr uint8_t kFfsAttrDirectory = 0x02;
inline constexpr uint8_t kFfsAttrLabel = 0x08;
inline constexpr uint8_t kFfsAttrMore = 0x80;

// Registers the file system "FFS" with the storage layer; the registered
// record, or null (last-error text) when it is already registered.
FileSystem* ffs_register();
void ffs_unregister();

// The checksum of a name as stored in its first directory entry: the sum of
// its characters modulo 256, a-z counted as A-Z.
uint8_t ffs_name_checksum(const char* name, int length);
