/*
 * Stores files on flash, where a write can clear bits and an erase of a whole block sets them
 * again. The root directory and the block map each have two copies in the first four blocks, and
 * files and directories are chains of blocks linked through the map. `ffs_mount` picks the newest
 * valid copies and builds the free and released lists; the operations then resolve a path with
 * `walk`, change directories with `dir_add_set` and `delete_set`, and move blocks with
 * `take_block` and `release_chain`. Released blocks are erased later, by `ffs_poll` or on demand.
 * Directory loads and map writes share one scratch block, so a pointer into it lasts until the
 * next of these.
 */
#include "foundation/storage/ffs.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "foundation/storage/media.h"
#include "host/byteorder.h"

namespace {

// Blocks 0 and 1 hold the two root directory copies, 2 and 3 the two map copies; chains use blocks
// from 4 upwards.
constexpr int kFirstDataBlock = 4;
constexpr int kMaxBlocks = 0x7FFF;  // block numbers must stay below the end mark
// A map has at most 0x7FFF entries of 2 bytes, 65534 bytes, so a block of this size holds a whole
// map copy and the scratch block can stage it.
constexpr uint32_t kMinBlockSize = 0x10000;
constexpr uint32_t kIdleMs = 1000;
// The size field as erased flash reads. A file keeps it from opening for writing until `ffs_close`
// programs the real size, which needs no erase because it clears bits.
constexpr uint32_t kUnfinished = 0xFFFFFFFFu;
constexpr int kMaxNameLength = kFfsMaxNameEntries * 16;

// Offsets inside a 32-byte directory entry.
enum : int {
    // Bytes 0 to 15 carry a piece of the name. In entry 0 of a subdirectory, `kEntFirst` holds the
    // first block of the parent and `kEntGeneration` tells the two copies apart.
    kEntSize = 16,
    kEntGeneration = 26,
    kEntFirst = 28,
    kEntChecksum = 30,
    kEntAttr = 31,
};
// Offsets inside the volume header (entry 0 of a root copy).
enum : int {
    // The header also uses `kEntGeneration` and `kEntAttr` at their usual places, so the directory
    // code can treat a root copy like a copy of any other directory.
    kHdrLabel = 4,
    kHdrTotal = 16,
    kHdrBlockSize = 20,
    kHdrBlocks = 24,
};

// Which of two generation numbers is newer, across their wrap: the two copies
// of one structure always differ by a small step.
bool newer16(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)) > 0; }
// Map sequences have 15 bits: for a = 0 and b = 0x7FFF the masked difference is 1, so 0 counts as
// newer. Equal numbers give false.
bool newer15(uint16_t a, uint16_t b) {
    uint16_t d = static_cast<uint16_t>((a - b) & 0x7FFF);
    return d != 0 && d < 0x4000;
}

// One mounted volume. `fs` must stay the first member because `vol` casts between the two. A block
// is in `free_list` (erased), in `released` (awaiting erase) or in neither while in use; `map`, in
// memory, is what the code reads.
struct FfsVolume {
    FileSystem fs;
    uint8_t header[kFfsEntrySize];
    char label[16];
    uint32_t block_size;
    int32_t blocks;
    uint16_t sequence;  // of the live map copy
    uint8_t* scratch;   // one block; the arrays below share its allocation
    uint16_t* map;
    uint16_t* on_medium;  // the entries as the live map copy holds them
    uint16_t* free_list;
    uint16_t* released;
    uint16_t* dir_cache;  // per directory first block: its current copy
    int32_t free_count;
    int32_t released_count;
    bool map_dirty;
    uint32_t last_op;
};

// An open file. `base` must stay first for the cast in `ffile`. `index` can go stale when the
// directory is compacted, so `set` keeps the encoded name to find the entry again. `current` is
// the block at the position, or the end mark when the chain has none there yet.
struct FfsFile {
    VfsFile base;
    uint16_t dir;   // first block of its directory
    int32_t index;  // first entry of its set in the directory
    int32_t entries;
    uint8_t set[kFfsMaxNameEntries * kFfsEntrySize];
    uint16_t first;  // kFfsFree while the file has no block
    uint16_t current;
    uint16_t last;
    bool writing;
};

// An open directory listing. `position` is the next entry index to look at, and `name` is the
// buffer that `ffs_readdir` hands out, so a name lasts until the next call on the handle.
struct FfsDir {
    VfsDir base;
    uint16_t dir;
    int32_t position;
    char name[kMaxNameLength + 1];
};

FfsVolume* vol(FileSystem* fs) { return reinterpret_cast<FfsVolume*>(fs); }
FfsFile* ffile(VfsFile* f) { return reinterpret_cast<FfsFile*>(f); }
FfsDir* fdir(VfsDir* d) { return reinterpret_cast<FfsDir*>(d); }

// Works out the block size as the largest of the access unit, the erase unit and 64 KiB. A 4 MiB
// medium with a 128 KiB erase unit gives 32 blocks of 128 KiB. Space beyond `kMaxBlocks` blocks is
// left unused, and a block that is not a whole number of entries is refused.
bool geometry(const StorageMedia* m, uint32_t& block_size, int32_t& blocks) {
    const uint32_t au = static_cast<uint32_t>(m->desc.access_unit);
    const uint32_t eu = static_cast<uint32_t>(m->desc.erase_unit);
    block_size = au > kMinBlockSize ? au : kMinBlockSize;
    if (eu > block_size)
        block_size = eu;
    int64_t n = static_cast<int64_t>(m->desc.size) / block_size;
    blocks = static_cast<int32_t>(n > kMaxBlocks ? kMaxBlocks : n);
    return block_size % kFfsEntrySize == 0;
}

// --- medium access -------------------------------------------------------------

uint32_t block_offset(const FfsVolume* v, uint32_t block) { return block * v->block_size; }

bool rd(FfsVolume* v, uint32_t offset, void* dst, uint32_t n) {
    return media_read_blocks(v->fs.medium, offset, dst, n);
}
bool wr(FfsVolume* v, uint32_t offset, const void* src, uint32_t n) {
    return media_write_blocks(v->fs.medium, offset, src, n);
}
bool erase_block(FfsVolume* v, uint32_t block) {
    return media_erase(v->fs.medium, block_offset(v, block), v->block_size);
}

// Also the test for the end of a chain: the free and end marks and the reserved blocks fail it, so
// loops over a chain stop on them without checking each mark.
bool is_data_block(const FfsVolume* v, uint32_t b) {
    return b >= kFirstDataBlock && b < static_cast<uint32_t>(v->blocks);
}
int32_t entries_per_block(const FfsVolume* v) { return static_cast<int32_t>(v->block_size / kFfsEntrySize); }

// The parity of the sequence selects the copy: even numbers live in block 2, odd ones in block 3.
uint32_t map_offset(const FfsVolume* v) { return block_offset(v, 2u + (v->sequence & 1u)); }

// Programs one map entry in the live copy. An entry that the copy cannot
// take by clearing bits (a block reclaimed since the copy was written still
// reads 0 there) is left to the next map copy, which the dirty flag asks for.
bool program_map(FfsVolume* v, uint16_t block, uint16_t value) {
    // Memory is updated first, since the allocator reads `map` and not the medium.
    v->map[block] = value;
    // Programming works only if every 1 bit of the new value is still 1 on the medium: an entry
    // reading 0x7FFF can become 5, but one reading 0 cannot become 0x7FFF.
    if ((v->on_medium[block] & value) != value) {
        v->map_dirty = true;
        return true;
    }
    uint8_t b[2];
    store_le16(b, value);
    if (!wr(v, map_offset(v) + block * 2u, b, 2))
        return false;
    // Recorded after a successful write, so later bit tests compare against what the medium really
    // holds.
    v->on_medium[block] = value;
    return true;
}

// A new map copy, written into the copy that is not live, the sequence word
// last: until it is written the copy reads as invalid and a remount keeps the
// old one.
bool write_map(FfsVolume* v) {
    // The step of one flips the parity even at the wrap (0x7FFF to 0), so the new copy goes to the
    // block that is not live. The top bit stays clear to tell a written sequence from an erased
    // word.
    const uint16_t seq = static_cast<uint16_t>((v->sequence + 1) & 0x7FFF);
    const uint32_t copy = 2u + (seq & 1u);
    if (!erase_block(v, copy))
        return false;
    // Word 0 of the map is the sequence and not a link, which is why `alternate_of` handles block
    // 0 apart.
    v->map[0] = seq;
    // This overwrites the scratch block; a caller holding a loaded directory must be done with it
    // before calling.
    uint8_t* bytes = v->scratch;
    for (int32_t i = 0; i < v->blocks; ++i)
        store_le16(bytes + 2 * i, v->map[i]);
    const uint32_t at = block_offset(v, copy);
    // Entries 1 and up go first, starting 2 bytes into the block; the `||` keeps the sequence word
    // from being written when they fail.
    if (!wr(v, at + 2, bytes + 2, static_cast<uint32_t>(v->blocks - 1) * 2) || !wr(v, at, bytes, 2))
        return false;
    // The new copy becomes live here, after both writes succeeded. On an earlier failure
    // `map_dirty` stays set and `map_offset` still points at the old copy.
    v->sequence = seq;
    v->map_dirty = false;
    std::memcpy(v->on_medium, v->map, static_cast<size_t>(v->blocks) * sizeof(uint16_t));
    return true;
}

void touch(FfsVolume* v) { v->last_op = time_ms(); }

// --- blocks ----------------------------------------------------------------------

struct Chain {
    // An empty chain has the free mark as its head; `take_block` sets the head when it adds the
    // first block.
    uint16_t first = kFfsFree;
    uint16_t last = kFfsEnd;
};

// Appends one erased block to a chain. With chain 10, 12 and free block 20, it sets entry 20 to
// the end mark, then entry 12 to 20. When the free list is empty it erases one released block on
// the spot, so a write can take as long as an erase. Fails with "Disk is full" if both lists are
// empty.
bool take_block(FfsVolume* v, Chain& c) {
    if (v->free_count == 0) {
        if (v->released_count == 0) {
            set_last_error("Disk is full");
            return false;
        }
        const uint16_t b = v->released[v->released_count - 1];
        if (!erase_block(v, b))
            return false;
        // The block changes lists only after its erase succeeded; on a failure it stays released
        // and can be tried again.
        v->released_count--;
        v->map[b] = kFfsFree;
        v->map_dirty = true;
        v->free_list[v->free_count++] = b;
    }
    const uint16_t d = v->free_list[--v->free_count];
    // The block may have been the first block of a removed directory, so a cached copy choice must
    // not survive into its new use.
    v->dir_cache[d] = kFfsFree;
    // The new block is marked as a chain end before anything links to it.
    if (!program_map(v, d, kFfsEnd))
        return false;
    if (c.first == kFfsFree)
        c.first = d;
    else if (!program_map(v, c.last, d))
        return false;
    c.last = d;
    // `free_bytes` counts free and released blocks alike, so it changes when a block is taken or
    // released but not when one is erased.
    v->fs.free_bytes -= v->block_size;
    return true;
}

// Releases a chain; the walk is bounded by the block count so a damaged map
// cannot loop, and reserved blocks are never released.
void release_chain(FfsVolume* v, uint16_t b) {
    // Stopping at a block already released or free also keeps a block from entering `released`
    // twice, so the list cannot outgrow its array.
    for (int32_t steps = 0;
         steps < v->blocks && is_data_block(v, b) && v->map[b] != kFfsReleased && v->map[b] != kFfsFree; ++steps) {
        // The link has to be read before the next line overwrites it with the released mark.
        const uint16_t next = v->map[b];
        program_map(v, b, kFfsReleased);
        v->dir_cache[b] = kFfsFree;
        v->released[v->released_count++] = b;
        v->fs.free_bytes += v->block_size;
        if (next == kFfsEnd)
            break;
        b = next;
    }
}

// --- directories -------------------------------------------------------------------

bool entry_free(const uint8_t* e) {
    for (int i = 0; i < kFfsEntrySize; ++i)
        if (e[i] != 0xFF)
            return false;
    return true;
}
// Zero can be programmed over any byte, so deleting an entry needs no erase. `encode_name` refuses
// empty names, so a live name does not begin with 0.
bool entry_deleted(const uint8_t* e) { return e[0] == 0; }
bool entry_live(const uint8_t* e) { return !entry_free(e) && !entry_deleted(e); }
// The first entry of a set (not a continuation, not half written).
bool entry_starts_set(const uint8_t* e) { return entry_live(e) && e[kEntAttr] != 0xFF && (e[kEntAttr] & 0x7F) != 0; }
// Entries of the set starting at i (at most the name limit and the block).
int32_t set_length(const uint8_t* copy, int32_t i, int32_t count) {
    // Each entry with `kFfsAttrMore` announces one more behind it: flags set, set, clear give a
    // length of 3.
    int32_t k = 1;
    while (k < kFfsMaxNameEntries && i + k < count && (copy[(i + k - 1) * kFfsEntrySize + kEntAttr] & kFfsAttrMore))
        ++k;
    return k;
}

// The other block of a directory's pair. The root uses the fixed pair 0 and 1; for other
// directories `ffs_mkdir` chained two blocks, so the map entry of the first names the second. A
// missing or self-pointing link gives the free mark.
uint16_t alternate_of(const FfsVolume* v, uint16_t first) {
    if (first == 0)
        return 1;
    const uint16_t a = v->map[first];
    return is_data_block(v, a) && a != first ? a : kFfsFree;
}

// A copy holds a directory when its entry 0 is written and its generation
// has the copy's parity (even in the first block, odd in the alternate).
bool copy_valid(const uint8_t* e0, int parity) {
    // An attribute byte of 0xFF means the entry was not fully programmed. The parity test ties a
    // generation to the block it may stand in.
    return entry_live(e0) && e0[kEntAttr] != 0xFF && (load_le16(e0 + kEntGeneration) & 1) == parity;
}

// The block holding the current copy of the directory whose first block is
// given; kFfsFree when it cannot be read.
uint16_t current_copy(FfsVolume* v, uint16_t first) {
    // The free mark in the cache means not yet decided. `dir_add_set` must update or clear the
    // cache whenever it touches the other copy.
    if (v->dir_cache[first] != kFfsFree)
        return v->dir_cache[first];
    const uint16_t alt = alternate_of(v, first);
    uint8_t ef[kFfsEntrySize], ea[kFfsEntrySize];
    if (!rd(v, block_offset(v, first), ef, kFfsEntrySize))
        return kFfsFree;
    // The first block is the default, also when neither copy passes the check. The alternate wins
    // if it is valid and the first is not, or if its generation is newer.
    uint16_t pick = first;
    if (alt != kFfsFree) {
        if (!rd(v, block_offset(v, alt), ea, kFfsEntrySize))
            return kFfsFree;
        const bool vf = copy_valid(ef, 0), va = copy_valid(ea, 1);
        if (va && (!vf || newer16(load_le16(ea + kEntGeneration), load_le16(ef + kEntGeneration))))
            pick = alt;
    }
    // Only a completed choice is cached; the returns after a failed read leave the slot undecided,
    // so the next call reads again.
    v->dir_cache[first] = pick;
    return pick;
}

// Reads the current copy of a directory into the scratch block.
bool load_dir(FfsVolume* v, uint16_t first, uint16_t& copy) {
    // Each load replaces the scratch contents, so data needed across a second load must be copied
    // out, as `walk` does with the found entry.
    copy = current_copy(v, first);
    return copy != kFfsFree && rd(v, block_offset(v, copy), v->scratch, v->block_size);
}

// An encoded name ready to be programmed or compared, with `entries` telling how many of the
// 32-byte slots are in use.
struct NameSet {
    uint8_t bytes[kFfsMaxNameEntries * kFfsEntrySize];
    int32_t entries = 0;
};

// Encodes a cleaned name as an entry set with the given attributes; false
// for an empty or over-long name.
bool encode_name(const std::string& name, uint8_t attr, NameSet& s) {
    const int32_t len = static_cast<int32_t>(name.size());
    if (len == 0 || len > kMaxNameLength)
        return false;
    // Rounds up to whole pieces of 16 bytes: a 20-byte name takes (20 + 15) / 16 = 2 entries,
    // holding 16 and 4 bytes.
    s.entries = (len + 15) / 16;
    // Bytes 16 to 29 stay at 0xFF so that the size, the generation and the first block can still
    // be programmed into the slot later.
    std::memset(s.bytes, 0xFF, sizeof s.bytes);
    for (int32_t i = 0; i < s.entries; ++i) {
        uint8_t* e = s.bytes + i * kFfsEntrySize;
        // Zero padding makes equal names equal in all 16 bytes, which `same_name` relies on, and
        // ends the name for `ffs_readdir`.
        std::memset(e, 0, 16);
        const int32_t part = len - i * 16 < 16 ? len - i * 16 : 16;
        std::memcpy(e, name.data() + i * 16, static_cast<size_t>(part));
        e[kEntChecksum] = 0;
        // A continuation gets no attribute besides `kFfsAttrMore`, so `entry_starts_set` does not
        // take it for the start of a name.
        e[kEntAttr] = i + 1 < s.entries ? kFfsAttrMore : 0;
    }
    s.bytes[kEntChecksum] = ffs_name_checksum(name.data(), len);
    s.bytes[kEntAttr] = static_cast<uint8_t>(attr | (s.entries > 1 ? kFfsAttrMore : 0));
    return true;
}

// Compares the raw name bytes, so upper and lower case differ here although the checksum folds
// them.
bool same_name(const uint8_t* copy, int32_t i, const uint8_t* set, int32_t k) {
    for (int32_t j = 0; j < k; ++j)
        if (std::memcmp(copy + (i + j) * kFfsEntrySize, set + j * kFfsEntrySize, 16) != 0)
            return false;
    return true;
}

// Index of the set with this name in a loaded copy, or -1.
int32_t find_set(const FfsVolume* v, const uint8_t* copy, const uint8_t* set, int32_t k) {
    const int32_t count = entries_per_block(v);
    for (int32_t i = 0; i < count;) {
        const uint8_t* e = copy + i * kFfsEntrySize;
        if (!entry_starts_set(e)) {
            ++i;
            continue;
        }
        const int32_t n = set_length(copy, i, count);
        // The length and the checksum sort out most other names before the bytes are compared. The
        // volume header carries the label attribute and so cannot be found as a file.
        if (!(e[kEntAttr] & kFfsAttrLabel) && n == k && e[kEntChecksum] == set[kEntChecksum] &&
            same_name(copy, i, set, k))
            return i;
        // Jumps over the whole set, so its continuations are not examined as entries of their own.
        i += n;
    }
    return -1;
}

// Adds an entry set to a directory, compacting it into its other copy when
// no run of free slots is long enough. *track (when given) is an entry index
// kept pointing at the same set across a compaction. The new set's index, or
// -1 ("Directory is Full").
int32_t dir_add_set(FfsVolume* v, uint16_t first, const uint8_t* set, int32_t k, int32_t* track) {
    uint16_t copy;
    if (!load_dir(v, first, copy))
        return -1;
    uint8_t* s = v->scratch;
    const int32_t count = entries_per_block(v);
    // Looks for k erased slots in a row, from slot 1 because slot 0 is the header or the ".."
    // entry. With k = 2 and slots 5 and 6 erased, `run` reaches 2 at i = 6 and the set goes to
    // slot 5.
    for (int32_t i = 1, run = 0; i < count; ++i) {
        run = entry_free(s + i * kFfsEntrySize) ? run + 1 : 0;
        if (run == k) {
            const int32_t at = i - k + 1;
            if (!wr(v, block_offset(v, copy) + static_cast<uint32_t>(at) * kFfsEntrySize, set,
                    static_cast<uint32_t>(k) * kFfsEntrySize))
                return -1;
            return at;
        }
    }
    // Deleted slots count too, because compaction drops them. The check comes before any erase, so
    // a directory that is really full is left untouched.
    int32_t reusable = 0;
    for (int32_t i = 1; i < count; ++i)
        if (!entry_live(s + i * kFfsEntrySize))
            ++reusable;
    const uint16_t alt = alternate_of(v, first);
    if (reusable < k || alt == kFfsFree) {
        set_last_error("Directory is Full");
        return -1;
    }
    const uint16_t other = copy == first ? alt : first;

    int32_t live = 0, moved = -1;
    // Live entries slide down inside the scratch block. With slot 2 deleted out of 0 to 3, slot 3
    // moves to 2 and `live` ends at 3; a tracked index of 3 becomes 2. `live` never passes i, so
    // no unread entry is overwritten.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* e = s + i * kFfsEntrySize;
        if (!entry_live(e))
            continue;
        if (track && i == *track)
            moved = live;
        if (i != live)
            std::memcpy(s + live * kFfsEntrySize, e, kFfsEntrySize);
        ++live;
    }
    // Adding one makes this generation newer than the old copy's and gives it the parity that the
    // other block requires.
    store_le16(s + kEntGeneration, static_cast<uint16_t>(load_le16(s + kEntGeneration) + 1));
    std::memcpy(s + live * kFfsEntrySize, set, static_cast<size_t>(k) * kFfsEntrySize);
    const int32_t used = live + k;

    // Entry 0 (with the new generation) goes last: a copy whose entry 0 is
    // not written yet never counts as current.
    const uint32_t at = block_offset(v, other);
    if (!erase_block(v, other) ||
        !wr(v, at + kFfsEntrySize, s + kFfsEntrySize, static_cast<uint32_t>(used - 1) * kFfsEntrySize) ||
        !wr(v, at, s, kFfsEntrySize)) {
        // The other block may be erased or half written now. Clearing the cache makes
        // `current_copy` decide again from what the medium holds.
        v->dir_cache[first] = kFfsFree;
        return -1;
    }
    // From here on the old copy is out of date, and indexes taken from it are valid only if they
    // were tracked.
    v->dir_cache[first] = other;
    if (track)
        *track = moved;
    return live;
}

// Marks the k entries of a set deleted (first byte programmed to 0).
bool delete_set(FfsVolume* v, uint16_t first, int32_t index, int32_t k) {
    const uint16_t copy = current_copy(v, first);
    // Entry 0 is refused: deleting it would make the whole directory copy invalid.
    if (copy == kFfsFree || index <= 0)
        return false;
    const uint8_t zero = 0;
    // The first entry goes first. If a later write fails, the leftover continuations do not start
    // a set and so do not appear as a file.
    for (int32_t j = 0; j < k; ++j)
        if (!wr(v, block_offset(v, copy) + static_cast<uint32_t>(index + j) * kFfsEntrySize, &zero, 1))
            return false;
    return true;
}

// --- paths -------------------------------------------------------------------------

// Components of a path: separated by '/' or '\\'; leading blanks and tabs
// skipped, tabs inside dropped, trailing blanks trimmed; empty ones ignored.
std::vector<std::string> split_path(const char* path) {
    // For example "/ Songs /new.mid" gives "Songs" and "new.mid"; blanks inside a name are kept. A
    // null or empty path gives no components, which `walk` takes as the root.
    std::vector<std::string> parts;
    const char* p = path ? path : "";
    while (*p) {
        while (*p == '/' || *p == '\\')
            ++p;
        if (!*p)
            break;
        while (*p == ' ' || *p == '\t')
            ++p;
        std::string c;
        for (; *p && *p != '/' && *p != '\\'; ++p)
            if (*p != '\t')
                c += *p;
        while (!c.empty() && c.back() == ' ')
            c.pop_back();
        if (!c.empty())
            parts.push_back(std::move(c));
    }
    return parts;
}

// The result of resolving a path. `kMissing` means that just the last component does not exist, so
// it can be created in `dir`; `kFailed` covers a missing or unusable directory on the way, a bad
// name or a read failure.
struct Walk {
    enum { kFailed, kFound, kMissing } status = kFailed;
    uint16_t dir = 0;    // directory holding the last component
    int32_t index = -1;  // first entry of the found set; -1 for a directory itself
    NameSet name;        // the last component, encoded (attributes 0)
    uint8_t entry[kFfsEntrySize] = {};
    bool is_self = false;  // the path names a directory itself ("/", "a/.")
};

Walk walk(FfsVolume* v, const char* path) {
    Walk w;
    const std::vector<std::string> parts = split_path(path);
    uint16_t dir = 0;
    w.is_self = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // "." stays in the directory reached so far and is not looked up. Other names, ".."
        // included, are searched as entries.
        if (parts[i] == ".") {
            w.is_self = true;
            continue;
        }
        w.is_self = false;
        NameSet s;
        uint16_t copy;
        if (!encode_name(parts[i], 0, s) || !load_dir(v, dir, copy))
            return Walk{};
        const int32_t at = find_set(v, v->scratch, s.bytes, s.entries);
        if (at < 0) {
            if (!last)
                return Walk{};
            w.status = Walk::kMissing;
            w.dir = dir;
            w.name = s;
            return w;
        }
        const uint8_t* e = v->scratch + at * kFfsEntrySize;
        if (last) {
            w.status = Walk::kFound;
            w.dir = dir;
            w.index = at;
            w.name = s;
            // Copied out of the scratch block, so callers can use the entry after further
            // directory loads.
            std::memcpy(w.entry, e, kFfsEntrySize);
            return w;
        }
        const uint16_t next = load_le16(e + kEntFirst);
        // Block 0 is allowed as a target because a ".." entry below the root leads there; the
        // other reserved blocks are not directories.
        if (!(e[kEntAttr] & kFfsAttrDirectory) || (next != 0 && !is_data_block(v, next)))
            return Walk{};
        dir = next;
        w.is_self = true;
    }
    // The path names a directory itself.
    w.status = Walk::kFound;
    w.dir = dir;
    w.index = -1;
    // Builds an entry for a directory reached without a name of its own, such as the root, so
    // `ffs_opendir` and `ffs_mkdir` can treat it like a found one.
    std::memset(w.entry, 0xFF, sizeof w.entry);
    w.entry[kEntAttr] = kFfsAttrDirectory;
    store_le16(w.entry + kEntFirst, dir);
    return w;
}

bool is_dir_entry(const uint8_t* e) { return (e[kEntAttr] & kFfsAttrDirectory) != 0; }
bool is_file_entry(const uint8_t* e) { return (e[kEntAttr] & kFfsAttrFile) != 0; }

// Another handle of the volume has this set open: it must not be released,
// replaced or moved under it.
bool set_is_open(FfsVolume* v, uint16_t dir, const uint8_t* set, int32_t k, const VfsFile* except) {
    // Handles are matched by directory and name and not by index, because a compaction can move
    // the entry while the file is open.
    for (VfsFile* f = v->fs.open_files; f; f = f->next) {
        if (f == except)
            continue;
        FfsFile* h = ffile(f);
        if (h->dir == dir && h->entries == k && same_name(h->set, 0, set, k))
            return true;
    }
    return false;
}

// Starts at entry 1, as entry 0 is the link to the parent. An unreadable directory counts as not
// empty, which keeps `ffs_remove` from releasing it. Overwrites the scratch block.
bool dir_is_empty(FfsVolume* v, uint16_t first) {
    uint16_t copy;
    if (!load_dir(v, first, copy))
        return false;
    const int32_t count = entries_per_block(v);
    for (int32_t i = 1; i < count; ++i)
        if (entry_live(v->scratch + i * kFfsEntrySize))
            return false;
    return true;
}

// True when `dir` is `ancestor` or lies below it (walking up through "..").
bool dir_within(FfsVolume* v, uint16_t dir, uint16_t ancestor) {
    for (int32_t steps = 0; steps < v->blocks; ++steps) {
        if (dir == ancestor)
            return true;
        // The root has no parent, so reaching it without meeting `ancestor` means that `dir` lies
        // outside.
        if (dir == 0)
            return false;
        const uint16_t copy = current_copy(v, dir);
        uint8_t e0[kFfsEntrySize];
        // If a parent cannot be read the answer is true, which makes `ffs_rename` refuse the move.
        if (copy == kFfsFree || !rd(v, block_offset(v, copy), e0, kFfsEntrySize))
            return true;
        dir = load_le16(e0 + kEntFirst);
    }
    return true;  // a loop: treat as inside, refusing the move
}

// --- operations ----------------------------------------------------------------------

bool ffs_format(FileSystem* record, const char* label) {
    StorageMedia* m = record->medium;
    uint32_t bs;
    int32_t n;
    // There must be at least one data block behind the four reserved ones.
    if (!m || !geometry(m, bs, n) || n <= kFirstDataBlock) {
        set_last_error("Disk too small");
        return false;
    }
    // Every block is erased, so the unused map entries read as free and the second copies of the
    // root and the map read as invalid.
    for (int32_t i = 0; i < n; ++i) {
        storage_progress_report(bs * static_cast<uint32_t>(i), bs * static_cast<uint32_t>(n));
        if (!media_erase(m, bs * static_cast<uint32_t>(i), bs))
            return false;
    }
    uint8_t h[kFfsEntrySize] = {'F', 'F', 'S', 0};
    if (label) {
        size_t len = std::strlen(label);
        // At most 11 bytes are copied into a zeroed field of 12, so the label keeps its
        // terminator.
        std::memcpy(h + kHdrLabel, label, len > 11 ? 11 : len);
    }
    store_le32(h + kHdrTotal, bs * static_cast<uint32_t>(n));
    store_le32(h + kHdrBlockSize, bs);
    store_le16(h + kHdrBlocks, static_cast<uint32_t>(n));
    // Generation 0 is even, as the copy in block 0 needs.
    store_le16(h + kEntGeneration, 0);
    h[kEntAttr] = kFfsAttrLabel;
    const uint8_t map[8] = {0x00, 0x00, 0xFF, 0x7F, 0x03, 0x00, 0xFF, 0x7F};
    // Just the first map copy is written, with sequence 0 in its first word; `write_map` will use
    // the other one first.
    return media_write_blocks(m, 0, h, sizeof h) && media_write_blocks(m, 2 * bs, map, sizeof map);
}

// Chooses the header and map copies independently, then loads the map and sorts the blocks into
// the lists. The medium is not written. A failure before the allocation leaves nothing to release.
bool ffs_mount(FileSystem* fs) {
    FfsVolume* v = vol(fs);
    StorageMedia* m = fs->medium;
    if (m->desc.size <= 0x3FFFF)
        return false;
    uint32_t bs;
    int32_t n;
    if (!geometry(m, bs, n) || n <= kFirstDataBlock)
        return false;
    v->block_size = bs;
    v->blocks = n;

    int header_copy = -1, map_copy = -1;
    uint8_t headers[2][kFfsEntrySize];
    uint16_t seqs[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        uint8_t* h = headers[i];
        // A header must agree with the geometry computed from the medium, so a volume formatted
        // with another block size or total is refused. Of two valid headers, the newer generation
        // wins.
        if (media_read_blocks(m, bs * static_cast<uint32_t>(i), h, kFfsEntrySize) && std::memcmp(h, "FFS", 4) == 0 &&
            load_le32(h + kHdrTotal) == bs * static_cast<uint32_t>(n) && load_le32(h + kHdrBlockSize) == bs &&
            (load_le16(h + kEntGeneration) & 1) == i &&
            (header_copy < 0 ||
             newer16(load_le16(h + kEntGeneration), load_le16(headers[header_copy] + kEntGeneration))))
            header_copy = i;
        uint8_t w[2];
        if (media_read_blocks(m, bs * static_cast<uint32_t>(2 + i), w, 2)) {
            seqs[i] = load_le16(w);
            // An erased word reads 0xFFFF, negative as a signed value, so a map copy whose
            // sequence was not written is passed over.
            if (static_cast<int16_t>(seqs[i]) >= 0 && (seqs[i] & 1) == i &&
                (map_copy < 0 || newer15(seqs[i], seqs[map_copy])))
                map_copy = i;
        }
    }
    if (header_copy < 0 || map_copy < 0)
        return false;

    const size_t arrays = static_cast<size_t>(n) * sizeof(uint16_t);
    // One allocation holds the scratch block and five arrays with an entry per block.
    // `ffs_unmount` frees it through `scratch` alone, so the other pointers must not be freed or
    // used afterwards.
    auto* block = static_cast<uint8_t*>(mem_alloc(bs + 5 * arrays));
    if (!block)
        return false;
    v->scratch = block;
    v->map = reinterpret_cast<uint16_t*>(block + bs);
    v->on_medium = reinterpret_cast<uint16_t*>(block + bs + arrays);
    v->free_list = reinterpret_cast<uint16_t*>(block + bs + 2 * arrays);
    v->released = reinterpret_cast<uint16_t*>(block + bs + 3 * arrays);
    v->dir_cache = reinterpret_cast<uint16_t*>(block + bs + 4 * arrays);
    if (!media_read_blocks(m, bs * static_cast<uint32_t>(2 + map_copy), v->scratch, static_cast<uint32_t>(arrays))) {
        mem_free(block);
        v->scratch = nullptr;
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        v->map[i] = v->on_medium[i] = load_le16(v->scratch + 2 * i);
        v->dir_cache[i] = kFfsFree;
    }
    v->sequence = seqs[map_copy];
    v->free_count = v->released_count = 0;
    // Filling the lists from the highest block down makes `take_block`, which pops from the end,
    // hand out the lowest free block first.
    for (int32_t b = n - 1; b >= kFirstDataBlock; --b) {
        if (v->map[b] == kFfsFree)
            v->free_list[v->free_count++] = static_cast<uint16_t>(b);
        else if (v->map[b] == kFfsReleased)
            v->released[v->released_count++] = static_cast<uint16_t>(b);
    }
    std::memcpy(v->header, headers[header_copy], kFfsEntrySize);
    // The root's current copy is known already, and its block number equals the copy number, so
    // `current_copy` need not read it.
    v->dir_cache[0] = static_cast<uint16_t>(header_copy);
    std::memcpy(v->label, v->header + kHdrLabel, 12);
    v->label[12] = 0;
    fs->label = v->label;
    fs->total_bytes = load_le32(v->header + kHdrTotal);
    // Released blocks count as free space, because `take_block` can erase one whenever it needs
    // it.
    fs->free_bytes = static_cast<uint32_t>(v->free_count + v->released_count) * bs;
    v->map_dirty = false;
    touch(v);
    return true;
}

void ffs_unmount(FileSystem* fs) {
    FfsVolume* v = vol(fs);
    // Blocks reclaimed in idle time are written down, so a remount need not
    // erase them again.
    if (v->map_dirty)
        write_map(v);
    mem_free(v->scratch);
    v->scratch = nullptr;
}

// Erases at most one released block per call, once the volume has been idle for `kIdleMs`.
// `last_op` is left alone, so following calls can go on with the next block until a file operation
// restarts the wait.
void ffs_poll(FileSystem* fs) {
    FfsVolume* v = vol(fs);
    // The unsigned difference stays right when the millisecond counter wraps.
    if (time_ms() - v->last_op < kIdleMs || v->released_count == 0)
        return;
    StorageMedia* m = fs->medium;
    if (m->desc.ready && !media_ready(m))
        return;
    const uint16_t b = v->released[v->released_count - 1];
    if (!erase_block(v, b))
        return;
    v->released_count--;
    v->map[b] = kFfsFree;
    v->free_list[v->free_count++] = b;
    // The live map copy still lists the block as released; the next `write_map` records it as
    // free. A remount before that just erases it again.
    v->map_dirty = true;
}

// Tells how long until `ffs_poll` has work: 400 ms after the last operation it returns 600, after
// a second or more 0, and INT_MAX when no block waits for an erase.
int ffs_due_ms(FileSystem* fs) {
    const FfsVolume* v = vol(fs);
    if (v->released_count == 0)
        return INT_MAX;
    const uint32_t since = time_ms() - v->last_op;
    return since >= kIdleMs ? 0 : int(kIdleMs - since);
}

bool ffs_open(VfsFile* f, bool writing) {
    FfsVolume* v = vol(f->volume);
    FfsFile* h = ffile(f);
    Walk w = walk(v, f->path);
    if (w.status == Walk::kFailed) {
        set_last_error("Path Not Found");
        return false;
    }
    if (writing) {
        // A file can be replaced, but not a directory, the ".." entry or a path that names a
        // directory itself.
        if (w.is_self || (w.status == Walk::kFound && (w.index <= 0 || !is_file_entry(w.entry)))) {
            set_last_error("Invalid Path");
            return false;
        }
        if (w.status == Walk::kFound && set_is_open(v, w.dir, w.name.bytes, w.name.entries, f)) {
            set_last_error("File is Open");
            return false;
        }
        NameSet s = w.name;
        s.bytes[kEntAttr] = static_cast<uint8_t>(kFfsAttrFile | (s.entries > 1 ? kFfsAttrMore : 0));
        // Adding the new entry may compact the directory and shift the old one, so its index is
        // tracked for the delete that follows.
        int32_t old = w.status == Walk::kFound ? w.index : -1;
        // The new entry goes in before the old chain is released, so a full
        // directory leaves the old file as it was.
        const int32_t at = dir_add_set(v, w.dir, s.bytes, s.entries, old >= 0 ? &old : nullptr);
        if (at < 0) {
            set_last_error("Directory is Full");
            return false;
        }
        if (w.status == Walk::kFound) {
            delete_set(v, w.dir, old, w.name.entries);
            // The old first block comes from the copy of the entry in `w`; the scratch block was
            // overwritten by `dir_add_set`.
            release_chain(v, load_le16(w.entry + kEntFirst));
        }
        h->dir = w.dir;
        h->index = at;
        h->entries = s.entries;
        std::memcpy(h->set, s.bytes, sizeof h->set);
        // No block is taken yet. The first write does that, so a file closed without data occupies
        // none.
        h->first = kFfsFree;
        h->current = h->last = kFfsEnd;
        h->writing = true;
        f->size = 0;
        f->position = 0;
        touch(v);
        return true;
    }
    if (w.status != Walk::kFound || w.index < 0 || !is_file_entry(w.entry)) {
        set_last_error("File Not Found");
        return false;
    }
    h->dir = w.dir;
    h->index = w.index;
    h->entries = w.name.entries;
    std::memcpy(h->set, w.name.bytes, sizeof h->set);
    h->writing = false;
    const uint32_t size = load_le32(w.entry + kEntSize);
    f->size = size == kUnfinished ? 0 : size;  // never closed: nothing readable
    f->position = 0;
    h->first = load_le16(w.entry + kEntFirst);
    h->current = is_data_block(v, h->first) ? h->first : kFfsEnd;
    h->last = h->current;
    // Finds the last block of the chain; the step count bounds the walk in case the links form a
    // loop.
    for (int32_t steps = 0; steps < v->blocks && is_data_block(v, h->last) && is_data_block(v, v->map[h->last]);
         ++steps)
        h->last = v->map[h->last];
    touch(v);
    return true;
}

// Moves the handle's current block along the chain when the position has
// just reached a block boundary.
void follow_boundary(FfsVolume* v, FfsFile* h) {
    // With 64 KiB blocks, arriving at position 65536 steps to the second block, while 65535 does
    // not. At the end of the chain `current` becomes the end mark, which stops a read and makes
    // `ffs_write` take a block. Call it once after each advance, or a link is skipped.
    if (h->base.position % v->block_size == 0)
        h->current = is_data_block(v, h->current) ? v->map[h->current] : kFfsEnd;
}

// Clips the request to the file size, then copies block by block. Reading 1000 bytes at position
// 65000 with 64 KiB blocks takes 536 bytes from one block and 464 from the next. A failed medium
// read ends the loop, and the count so far is returned.
int32_t ffs_read(VfsFile* f, void* dst, int32_t n) {
    FfsVolume* v = vol(f->volume);
    FfsFile* h = ffile(f);
    if (n <= 0 || f->position >= f->size)
        return 0;
    if (static_cast<uint32_t>(n) > f->size - f->position)
        n = static_cast<int32_t>(f->size - f->position);
    auto* out = static_cast<uint8_t*>(dst);
    int32_t done = 0;
    while (done < n && is_data_block(v, h->current)) {
        const uint32_t off = f->position % v->block_size;
        uint32_t chunk = v->block_size - off;
        if (chunk > static_cast<uint32_t>(n - done))
            chunk = static_cast<uint32_t>(n - done);
        if (!rd(v, block_offset(v, h->current) + off, out + done, chunk))
            break;
        done += static_cast<int32_t>(chunk);
        f->position += chunk;
        follow_boundary(v, h);
    }
    touch(v);
    return done;
}

// Returns just the bytes programmed, not those skipped. With size 100 and position 40, writing 100
// bytes skips 60, programs 40 and returns 40; the size becomes 140. A full disk or a failed write
// shortens the count.
int32_t ffs_write(VfsFile* f, const void* src, int32_t n) {
    FfsVolume* v = vol(f->volume);
    FfsFile* h = ffile(f);
    if (!h->writing || n <= 0)
        return 0;
    const auto* in = static_cast<const uint8_t*>(src);
    int32_t used = 0, written = 0;
    while (used < n) {
        const uint32_t off = f->position % v->block_size;
        uint32_t chunk = v->block_size - off;
        if (chunk > static_cast<uint32_t>(n - used))
            chunk = static_cast<uint32_t>(n - used);
        if (f->position < f->size) {
            // Bytes already written (after a seek back) are skipped: flash
            // cannot rewrite them.
            if (chunk > f->size - f->position)
                chunk = f->size - f->position;
        } else {
            if (!is_data_block(v, h->current)) {
                // The chain is copied in and stored back only on success, so a failed allocation
                // leaves the handle's `first` and `last` as they were.
                Chain c{h->first, h->last};
                if (!take_block(v, c))
                    break;
                h->first = c.first;
                h->last = c.last;
                h->current = c.last;
            }
            if (!wr(v, block_offset(v, h->current) + off, in + used, chunk))
                break;
            written += static_cast<int32_t>(chunk);
            // The size grows in the handle alone; the directory entry gets it in `ffs_close`.
            f->size = f->position + chunk;
        }
        used += static_cast<int32_t>(chunk);
        f->position += chunk;
        follow_boundary(v, h);
    }
    touch(v);
    return written;
}

// Follows the chain from its first block, since links lead forward only: position 131077 with 64
// KiB blocks skips two links. A file without blocks stays at 0. Past the end of the chain
// `current` is the end mark, and the next read returns 0.
uint32_t ffs_seek(VfsFile* f, uint32_t position) {
    FfsVolume* v = vol(f->volume);
    FfsFile* h = ffile(f);
    if (!is_data_block(v, h->first)) {
        f->position = 0;
        return 0;
    }
    uint16_t b = h->first;
    for (uint32_t i = 0, skip = position / v->block_size; i < skip && is_data_block(v, b); ++i)
        b = v->map[b];
    h->current = is_data_block(v, b) ? b : kFfsEnd;
    f->position = position;
    touch(v);
    return position;
}

// For a file being written, programs the size and first block into its entry, which makes the
// contents readable on a later open. A file opened for reading has no entry to update, but a
// changed map is still written out.
bool ffs_close(VfsFile* f) {
    FfsVolume* v = vol(f->volume);
    FfsFile* h = ffile(f);
    bool ok = true;
    if (h->writing) {
        // Find the slot again: another open for writing may have compacted
        // the directory since this one was opened.
        uint16_t copy;
        int32_t at = -1;
        if (load_dir(v, h->dir, copy)) {
            const int32_t count = entries_per_block(v);
            auto ours = [&](int32_t i) {
                const uint8_t* e = v->scratch + i * kFfsEntrySize;
                // The bounds test keeps `same_name` inside the block. The unfinished size
                // separates this entry from a closed file of the same name.
                return i > 0 && i + h->entries <= count && entry_starts_set(e) &&
                       load_le32(e + kEntSize) == kUnfinished && same_name(v->scratch, i, h->set, h->entries);
            };
            if (ours(h->index))
                at = h->index;
            for (int32_t i = 1; at < 0 && i < count; ++i)
                if (ours(i))
                    at = i;
        }
        if (at < 0) {
            ok = false;
        } else {
            uint8_t e[kFfsEntrySize];
            std::memcpy(e, v->scratch + at * kFfsEntrySize, kFfsEntrySize);
            store_le32(e + kEntSize, f->size);
            store_le16(e + kEntFirst, h->first);
            // The whole entry is written again; the bytes already programmed keep their values,
            // and the size and first block go into bits that were still erased.
            ok = wr(v, block_offset(v, copy) + static_cast<uint32_t>(at) * kFfsEntrySize, e, kFfsEntrySize);
        }
    }
    // Must follow the entry update, because `write_map` replaces the scratch block that the entry
    // was read from.
    if (v->map_dirty && !write_map(v))
        ok = false;
    if (ok)
        touch(v);
    return ok;
}

// Removes files and empty directories alike, which is why no separate `rmdir` is registered.
bool ffs_remove(FileSystem* fs, const char* path) {
    FfsVolume* v = vol(fs);
    Walk w = walk(v, path);
    if (w.status != Walk::kFound) {
        set_last_error("File Not Found");
        return false;
    }
    // Rejects the root and other paths without an entry of their own (index -1) and ".." (index
    // 0).
    if (w.index <= 0 || (w.entry[kEntAttr] & kFfsAttrLabel)) {
        set_last_error("Invalid Path");
        return false;
    }
    if (set_is_open(v, w.dir, w.name.bytes, w.name.entries, nullptr)) {
        set_last_error("File is Open");
        return false;
    }
    const uint16_t first = load_le16(w.entry + kEntFirst);
    // Removing a directory with entries would strand their blocks for good.
    if (is_dir_entry(w.entry) && is_data_block(v, first) && !dir_is_empty(v, first)) {
        set_last_error("Directory is not Empty");
        return false;
    }
    // The entry goes before its blocks. In the reverse order, a failed delete would leave a live
    // entry pointing at released blocks.
    if (!delete_set(v, w.dir, w.index, w.name.entries))
        return false;
    release_chain(v, first);
    touch(v);
    return true;
}

// Moves or renames by adding a new entry and deleting the old one; the data blocks stay where they
// are. The new name must not exist yet, so renaming a file to its own name is refused.
bool ffs_rename(FileSystem* fs, const char* path, const char* new_path) {
    FfsVolume* v = vol(fs);
    Walk src = walk(v, path);
    if (src.status != Walk::kFound) {
        set_last_error("Source Path Not Found");
        return false;
    }
    if (src.index <= 0 || (src.entry[kEntAttr] & kFfsAttrLabel)) {
        set_last_error("Invalid Path");
        return false;
    }
    if (set_is_open(v, src.dir, src.name.bytes, src.name.entries, nullptr)) {
        set_last_error("File is Open");
        return false;
    }
    // This second walk overwrites the scratch block; `src` holds its own copies of the name and
    // the entry.
    Walk dst = walk(v, new_path);
    if (dst.is_self) {
        set_last_error("Invalid Parameter");
        return false;
    }
    if (dst.status == Walk::kFound) {
        set_last_error("Destination Already Exist");
        return false;
    }
    if (dst.status == Walk::kFailed) {
        set_last_error("Path Not Found");
        return false;
    }
    const uint16_t moved_first = load_le16(src.entry + kEntFirst);
    // A directory moved below itself would be cut off from the root.
    if (is_dir_entry(src.entry) && dst.dir != src.dir && is_data_block(v, moved_first) &&
        dir_within(v, dst.dir, moved_first)) {
        set_last_error("Invalid Parameter");
        return false;
    }
    NameSet s = dst.name;
    // Carries over bytes 16 to 29, with the size and first block, but not the checksum at 30,
    // which belongs to the new name. The attributes are merged below because the old and new names
    // can need different numbers of entries.
    std::memcpy(s.bytes + 16, src.entry + 16, 14);
    s.bytes[kEntAttr] =
        static_cast<uint8_t>((src.entry[kEntAttr] & ~kFfsAttrMore) | (s.entries > 1 ? kFfsAttrMore : 0));
    // Within one directory, the add can compact and move the source entry, so its index is
    // tracked. In another directory the source's slots do not shift.
    int32_t old = src.index;
    const bool same_dir = dst.dir == src.dir;
    if (dir_add_set(v, dst.dir, s.bytes, s.entries, same_dir ? &old : nullptr) < 0) {
        set_last_error("Directory is Full");
        return false;
    }
    // Adding first means that a failure here leaves the file under both names and not under none.
    if (!delete_set(v, src.dir, old, src.name.entries))
        return false;
    touch(v);
    return true;
}

bool ffs_mkdir(FileSystem* fs, const char* path) {
    FfsVolume* v = vol(fs);
    Walk w = walk(v, path);
    if (w.status == Walk::kFailed) {
        set_last_error("Path Not Found");
        return false;
    }
    // Making a directory that already exists succeeds without a change; a file of that name is an
    // error.
    if (w.status == Walk::kFound) {
        if (is_dir_entry(w.entry))
            return true;
        set_last_error("Failed to make directory");
        return false;
    }
    if (w.name.entries == 0) {
        set_last_error("Invalid Parameter");
        return false;
    }
    // A directory needs two blocks, its first and its alternate. Checking beforehand avoids taking
    // one and then running out.
    if (v->free_count + v->released_count < 2) {
        set_last_error("Disk is full");
        return false;
    }
    Chain c;
    // Both calls extend the same chain, so the map entry of the first block links to the second,
    // which is what `alternate_of` follows.
    if (!take_block(v, c) || !take_block(v, c)) {
        release_chain(v, c.first);
        return false;
    }
    const uint16_t first = c.first;
    uint8_t dots[kFfsEntrySize];
    std::memset(dots, 0, sizeof dots);
    dots[0] = dots[1] = '.';
    std::memset(dots + 20, 0xFF, 6);
    // Generation 0 makes the first block the valid copy; the second is still erased and does not
    // count until a compaction fills it.
    store_le16(dots + kEntGeneration, 0);
    // The link to the parent, followed by `walk` for ".." and by `dir_within`.
    store_le16(dots + kEntFirst, w.dir);
    // The name checksum of "..": 0x2E + 0x2E = 0x5C.
    dots[kEntChecksum] = 0x5C;
    dots[kEntAttr] = kFfsAttrDirectory;
    NameSet s = w.name;
    s.bytes[kEntAttr] = static_cast<uint8_t>(kFfsAttrDirectory | (s.entries > 1 ? kFfsAttrMore : 0));
    store_le16(s.bytes + kEntFirst, first);
    // The new directory's own block is written before the parent refers to it, so a visible entry
    // leads to a valid directory.
    if (!wr(v, block_offset(v, first), dots, sizeof dots) || dir_add_set(v, w.dir, s.bytes, s.entries, nullptr) < 0) {
        // Give the two blocks back rather than strand them.
        release_chain(v, first);
        if (v->map_dirty)
            write_map(v);
        set_last_error("Directory is Full");
        return false;
    }
    v->dir_cache[first] = first;
    if (v->map_dirty && !write_map(v))
        return false;
    touch(v);
    return true;
}

bool ffs_opendir(VfsDir* d, const char* path) {
    FfsVolume* v = vol(d->volume);
    FfsDir* h = fdir(d);
    Walk w = walk(v, path);
    // Reading before the status check is harmless: the entry of a failed walk is zeroed.
    const uint16_t first = load_le16(w.entry + kEntFirst);
    if (w.status != Walk::kFound || !is_dir_entry(w.entry) || (first != 0 && !is_data_block(v, first))) {
        set_last_error("Path Not Found");
        return false;
    }
    h->dir = first;
    h->position = 0;
    touch(v);
    return true;
}

// Returns one name per call. The directory is loaded again each time because other operations use
// the scratch block in between. Deleted entries, continuations and the volume header are skipped,
// while ".." of a subdirectory is returned.
bool ffs_readdir(VfsDir* d) {
    FfsVolume* v = vol(d->volume);
    FfsDir* h = fdir(d);
    uint16_t copy;
    if (!load_dir(v, h->dir, copy))
        return false;
    const int32_t count = entries_per_block(v);
    while (h->position < count) {
        const int32_t i = h->position;
        const uint8_t* e = v->scratch + i * kFfsEntrySize;
        if (!entry_starts_set(e) || (e[kEntAttr] & kFfsAttrLabel)) {
            ++h->position;
            continue;
        }
        const int32_t k = set_length(v->scratch, i, count);
        int32_t len = 0;
        // Joins the pieces up to the first zero byte of each. `set_length` limits k to
        // `kFfsMaxNameEntries`, so the name and its terminator fit the buffer.
        for (int32_t j = 0; j < k; ++j) {
            const uint8_t* part = v->scratch + (i + j) * kFfsEntrySize;
            for (int32_t c = 0; c < 16 && part[c]; ++c)
                h->name[len++] = static_cast<char>(part[c]);
        }
        h->name[len] = 0;
        d->name = h->name;
        d->size = load_le32(e + kEntSize);
        d->attributes = static_cast<uint8_t>(e[kEntAttr] & ~kFfsAttrMore);
        // The next call resumes behind the whole set, past its continuations.
        h->position = i + k;
        touch(v);
        return true;
    }
    return false;
}

void ffs_closedir(VfsDir*) {}

}  // namespace

// Sums the bytes with ASCII letters folded to upper case and keeps the low 8 bits: "ab" and "AB"
// both give 0x41 + 0x42 = 0x83. Stops at a zero byte or at `length`. The value is stored in
// directory entries, so changing the sum would make existing names unfindable.
uint8_t ffs_name_checksum(const char* name, int length) {
    uint32_t sum = 0;
    for (int i = 0; i < length && name[i]; ++i) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        sum += c;
    }
    return static_cast<uint8_t>(sum);
}

FileSystem* ffs_register() {
    FileSystem r{};
    r.name = "FFS";
    // The three sizes cover the derived structs and not just their common bases, since the
    // operations cast the base pointers to them.
    r.instance_size = sizeof(FfsVolume);
    r.file_handle_size = sizeof(FfsFile);
    r.dir_handle_size = sizeof(FfsDir);
    r.mount = ffs_mount;
    r.unmount = ffs_unmount;
    r.poll = ffs_poll;
    r.due_ms = ffs_due_ms;
    r.format = ffs_format;
    r.open = ffs_open;
    r.close = ffs_close;
    r.read = ffs_read;
    r.write = ffs_write;
    r.seek = ffs_seek;
    r.remove = ffs_remove;
    r.rename = ffs_rename;
    r.mkdir = ffs_mkdir;
    r.rmdir = nullptr;
    r.opendir = ffs_opendir;
    r.readdir = ffs_readdir;
    r.closedir = ffs_closedir;
    return file_system_register(&r);
}

void ffs_unregister() { file_system_unregister(file_system_find("FFS")); }
