// The XML reader and writer.
//
// Memory. A document of fifty megabytes holds millions of records, so what a
// record costs decides both the speed and the size of the reader. Records of
// a document come from the document's own pool: pages of 4 KiB carved front
// to back, each starting with the address of its pool, so that any record
// finds its pool from its own address. Pages are taken in regions that double
// in size up to 16 MB (those of 4 MB and more advised for huge pages), and
// the whole pool goes back in one release per region: freeing a document
// costs time in proportion to its regions, not to its records. A record larger than a page gets a region of its own. Tags
// fill pages of their own, so that walking the tags reads memory in order.
//
// An attribute is its links, a pointer to its name and the value, whose
// characters follow the record. Names repeat endlessly ("x", "id", "class"),
// so a document keeps one read-only copy of each distinct name, found
// through a hash table; tags use the same copies for their names. That copy
// also tells in O(1) whether a tag already has an attribute of that name.
// A tag's attributes are gathered while it is read and sorted once, when the
// tag is complete; the order the previous tag of the same name sorted into
// is tried first, and taken without a comparison when the names came in the
// same places. Attribute lists are singly linked: a tag has a score of
// attributes at most in practice, and the links are memory on every one.
//
// Records deleted one by one (attributes consumed during a parse) go to a
// free list per size for the next ones. Tags made without a document and
// attributes made on their own use the plain heap. When the tree still holds
// exactly the pool's records, deleting it releases the pool without visiting
// the attributes.
//
// Reading. Tokens follow the string family's read_token rules exactly, but
// are scanned in place with a table of delimiters and copied once, straight
// into the record; only a quoted token that holds a backslash (escapes on) is
// unescaped through scratch. Names are mostly the ones the previous tag of
// the same kind had at that place: the name expected (remembered per name)
// is compared with the text 8 bytes at once, and only when it is not there
// is the name scanned and looked up.
//
// Deleting during a callback. The reader keeps no pointer to a tag across a
// callback except the innermost open tag, and that one lives in a frame that
// tag destructors update: a callback may delete the tag it was given, or any
// tag above it.

#include "foundation/xml.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/heap_steps.h"

const char* const XML_ERROR_INVALID_TAG = "XML Parse Error : Invalid TAG";
const char* const XML_ERROR_DUPLICATE_ATTRIBUTE = "XML Parse Error : Duplicate ATTRIBUTE";
const char* const XML_ERROR_INVALID_ATTRIBUTE = "XML Parse Error : Invalid ATTRIBUTE";
const char* const XML_ERROR_TEXT_BETWEEN_TAGS = "XML Parse Error : Text between tags";

// ---------------------------------------------------------------------------
// Pool

namespace {

constexpr size_t kPage = 4096;                 // records never cross a page
constexpr size_t kPageHeader = sizeof(void*);  // the pool's address
constexpr size_t kPageRoom = kPage - kPageHeader;
// A record larger than a page's room: the pool's address, then the index of
// its own region in the pool's list.
constexpr size_t kLoneHeader = kPageHeader + sizeof(size_t);
constexpr size_t kGrain = 8;  // record sizes are multiples of this
constexpr int kClasses = kPageRoom / kGrain + 1;
constexpr size_t kFirstRegion = kPage;
constexpr size_t kLargestRegion = size_t(16) << 20;
constexpr size_t kHugeRegion = size_t(4) << 20;  // regions from this size on are advised for huge pages

struct FreeBlock {
    FreeBlock* next;
};

// Tags take pages of their own: a walk over the tags (freeing the whole
// document checks them) then reads memory in order.
enum Lane { kTagLane, kOtherLane, kLanes };

struct Cursor {
    char* cur = nullptr;       // next free byte in the current page
    char* page_end = nullptr;  // end of the current page
};

constexpr int kNameMemo = 4;  // name tables remembered per name

// One distinct name of a document: a read-only string over the characters
// that follow it, NUL and zero fill to a whole word.
struct XmlName {
    mstring text;
    uint64_t key;  // the first 8 bytes, big-endian: orders most names at once
    uint32_t hash;
    uint32_t stamp;     // the serial of the last tag that got an attribute of this name
    XmlName* follower;  // the attribute name read after this one last time
    XmlName* next_tag;  // for a tag name: the tag name read after it last time
    uint8_t* order;     // for a tag name: count, then the sorting order of its last attributes
    // For a tag name: the names of those attributes in reading order (the
    // same block as `order`, room for `room` of them).
    const XmlName** seen;
    bool plain;  // read unquoted, it is a whole token (see starts_with_name)
    uint8_t room;
    uint8_t memo_next;  // the memo slot a new table takes
    uint64_t key_mask;  // the bits of the key that the name's characters fill
    // The place of this name in the last few name tables that looked for it
    // (XML_NAME_TABLE::id_, then the index or -1): the readers of a document
    // ask the same tables for the same names tag after tag.
    uint32_t memo_table[kNameMemo];
    int8_t memo_index[kNameMemo];
};

constexpr size_t kMaxRemembered = 255;  // longest attribute order kept per tag name

inline size_t round_grain(size_t n) { return (n + kGrain - 1) & ~(kGrain - 1); }

// Room for a text and its NUL, zero-filled to a whole 4-byte word.
inline int32_t text_room(int32_t length) { return (length + 1 + 3) & ~3; }

// Copies `length` characters and zero-fills the rest of the room: the last
// word of the room is cleared first, then the characters go over it.
inline void put_text(char* dst, const char* src, int32_t length) {
    uint32_t zero = 0;
    std::memcpy(dst + text_room(length) - 4, &zero, 4);
    // Short texts (most values) in two overlapping moves of a fixed width:
    // a loop of variable count costs a mispredicted branch at its end.
    size_t n = static_cast<size_t>(length);
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    } else if (n > 16) {
        std::memcpy(dst, src, n);
    }
}

inline uint64_t name_key(const char* chars, int32_t length) {
    uint64_t k = 0;
    if (length >= 8) {
        std::memcpy(&k, chars, 8);
        return __builtin_bswap64(k);
    }
    // Without a loop (see put_text): the first and the last four bytes, or
    // the first, middle and last byte, each at its place; where the two
    // overlap they hold the same bytes.
    if (length >= 4) {
        uint32_t a, b;
        std::memcpy(&a, chars, 4);
        std::memcpy(&b, chars + length - 4, 4);
        return (uint64_t(__builtin_bswap32(a)) << 32) | (uint64_t(__builtin_bswap32(b)) << (8 * (8 - length)));
    }
    if (length <= 0)
        return 0;
    auto byte_at = [&](int32_t i) { return uint64_t(static_cast<unsigned char>(chars[i])) << (8 * (7 - i)); };
    return byte_at(0) | byte_at(length / 2) | byte_at(length - 1);
}

// The bits of a key that a name of this length fills.
inline uint64_t key_mask(int32_t length) {
    if (length >= 8)
        return ~uint64_t(0);
    return length > 0 ? ~uint64_t(0) << (64 - 8 * length) : 0;
}

// Whether the characters after the first 8 (which the keys hold) agree.
inline bool same_tail(const char* a, const char* b, int32_t length) {
    for (int32_t i = 8; i < length; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

inline uint32_t name_hash(uint64_t key, const char* chars, int32_t length) {
    uint64_t h = (key ^ static_cast<uint64_t>(length)) * 0x9E3779B97F4A7C15ull;
    for (int32_t i = 8; i < length; i++)
        h = (h ^ static_cast<unsigned char>(chars[i])) * 0x100000001B3ull;
    return static_cast<uint32_t>(h >> 32);
}

// Whether a document's name (which may be null) is these characters.
inline bool is_name(const XmlName* n, const char* chars, int32_t length) {
    return n && n->text.length == length && n->key == name_key(chars, length) &&
           same_tail(n->text.buffer, chars, length);
}

}  // namespace

struct XmlPool {
    Cursor lanes[kLanes];
    char* free_page = nullptr;  // the next page not yet in any lane
    char* region_end = nullptr;
    size_t next_region = kFirstRegion;
    char** regions = nullptr;
    int32_t region_count = 0;
    int32_t region_cap = 0;
    FreeBlock* free_lists[kClasses] = {};
    int32_t free_blocks = 0;  // on the free lists
    // Attributes given back whole (a tag's at its deletion, those a reader
    // consumed), linked through `next` and not yet sorted into the free
    // lists: that is done only when a record is next taken, so a document
    // read to its end and then taken apart frees them with its regions.
    XML_ATTRIBUTE* dead = nullptr;
    XmlName** names = nullptr;  // open addressing, a power of two
    uint32_t name_mask = 0;
    uint32_t name_count = 0;
    uint32_t serial = 0;    // counts tags that received attributes
    int32_t live = 0;       // tags and attributes
    bool orphaned = false;  // the document is gone; the last record frees the pool
    bool mixed = false;     // attributes were moved between lists: free record by record
};

namespace {

inline XmlPool* pool_of(const void* record) {
    return *reinterpret_cast<XmlPool* const*>(reinterpret_cast<uintptr_t>(record) & ~(kPage - 1));
}

// A region of `size` bytes (a multiple of the page), page-aligned; the
// block it lies in is noted for freeing.
char* add_region(XmlPool* pool, size_t size) {
    if (pool->region_count == pool->region_cap) {
        int32_t cap = pool->region_cap ? pool->region_cap * 2 : 16;
        void* grown = mem_realloc(pool->regions, sizeof(char*) * static_cast<size_t>(cap));
        if (!grown)
            return nullptr;
        pool->regions = static_cast<char**>(grown);
        pool->region_cap = cap;
    }
    // From the plain heap, aligned by hand: the C library's aligned blocks
    // of this size come back with their pages taken away, so that every
    // document after the first few faulted all its pages in afresh (at a
    // few microseconds a page under a hypervisor); plain blocks keep them
    // for the next document. The block itself is what is freed.
    char* block = static_cast<char*>(mem_alloc(size + kPage));
    if (!block)
        return nullptr;
    pool->regions[pool->region_count++] = block;
    // A large document's regions are written through page after page: in
    // huge pages a region costs a few faults and TLB entries, not one a page.
    if (size >= kHugeRegion)
        mem_advise_huge(block, size + kPage);
    return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~uintptr_t(kPage - 1));
}

void pool_destroy(XmlPool* pool) {
    for (int32_t i = 0; i < pool->region_count; i++)
        std::free(pool->regions[i]);
    mem_free(pool->regions);
    mem_free(pool->names);
    pool->~XmlPool();
    mem_free(pool);
}

XmlPool* pool_get(XmlPool** slot) {
    if (!*slot) {
        void* mem = mem_alloc(sizeof(XmlPool));
        if (!mem)
            return nullptr;
        *slot = ::new (mem) XmlPool;
    }
    return *slot;
}

// A fresh page for a lane.
bool next_page(XmlPool* pool, Cursor& c) {
    if (pool->free_page == pool->region_end) {
        size_t want = pool->next_region;
        if (pool->next_region < kLargestRegion)
            pool->next_region *= 2;
        char* base = add_region(pool, want);
        if (!base)
            return false;
        pool->free_page = base;
        pool->region_end = base + want;
    }
    *reinterpret_cast<XmlPool**>(pool->free_page) = pool;
    c.cur = pool->free_page + kPageHeader;
    c.page_end = pool->free_page + kPage;
    pool->free_page += kPage;
    // The next page's header line, asked for now: its first write (when a
    // lane next runs out) would otherwise wait for it, the machine's
    // streaming stopping at each page's end.
    if (pool->free_page < pool->region_end)
        __builtin_prefetch(pool->free_page, 1, 3);
    return true;
}

void* pool_take_slow(XmlPool* pool, size_t size, Cursor& c) {
    if (size > kPageRoom) {
        // A region of its own: the record starts after the page header and
        // the region's place in the pool's list, by which it is given back.
        char* base = add_region(pool, (kLoneHeader + size + kPage - 1) & ~(kPage - 1));
        if (!base)
            return nullptr;
        *reinterpret_cast<XmlPool**>(base) = pool;
        *reinterpret_cast<size_t*>(base + kPageHeader) = static_cast<size_t>(pool->region_count - 1);
        return base + kLoneHeader;
    }
    if (!next_page(pool, c))
        return nullptr;
    void* p = c.cur;
    c.cur += size;
    return p;
}

// `size` bytes (a multiple of the grain) from the pool, not counted as a record.
inline void* pool_take(XmlPool* pool, size_t size, Lane lane = kOtherLane) {
    Cursor& c = pool->lanes[lane];
    if (static_cast<size_t>(c.page_end - c.cur) < size)
        return pool_take_slow(pool, size, c);
    void* p = c.cur;
    c.cur += size;
    return p;
}

inline size_t attribute_size(int32_t value_room) {
    return round_grain(sizeof(XML_ATTRIBUTE) + static_cast<size_t>(value_room));
}

// A record larger than a page had a region of its own: the region goes
// back to the system, its slot in the list left empty.
void release_lone(XmlPool* pool, void* block) {
    char* base = static_cast<char*>(block) - kLoneHeader;
    size_t index = *reinterpret_cast<const size_t*>(base + kPageHeader);
    std::free(pool->regions[index]);
    pool->regions[index] = nullptr;
}

// A record's block back to the free list of its size, or, larger than any
// list holds, its region back to the system.
inline void file_free(XmlPool* pool, void* block, size_t size) {
    if (size > kPageRoom) {
        release_lone(pool, block);
        return;
    }
    FreeBlock* f = static_cast<FreeBlock*>(block);
    f->next = pool->free_lists[size / kGrain];
    pool->free_lists[size / kGrain] = f;
    pool->free_blocks++;
}

// Sorts the attributes given back whole into the free lists of their sizes.
__attribute__((noinline)) void settle_dead(XmlPool* pool) {
    XML_ATTRIBUTE* a = pool->dead;
    pool->dead = nullptr;
    while (a) {
        XML_ATTRIBUTE* next = a->next;
        file_free(pool, a, attribute_size(a->value.capacity));
        a = next;
    }
}

// Whether a record may be had from what was given back.
inline bool has_given_back(const XmlPool* pool) { return pool->free_blocks != 0 || pool->dead; }

// Attributes of this pool, out of every list and linked first to last
// through `next`, given back at once; their destructors have nothing to do.
inline void give_back_attributes(XmlPool* pool, XML_ATTRIBUTE* first, XML_ATTRIBUTE* last, int32_t count) {
    last->next = pool->dead;
    pool->dead = first;
    pool->live -= count;
}

// A record's block: from the free list of its size, else fresh.
inline void* record_take(XmlPool* pool, size_t size, Lane lane = kOtherLane) {
    void* p;
    if (pool->dead)
        settle_dead(pool);
    if (size <= kPageRoom && pool->free_lists[size / kGrain]) {
        FreeBlock* f = pool->free_lists[size / kGrain];
        pool->free_lists[size / kGrain] = f->next;
        pool->free_blocks--;
        p = f;
    } else {
        p = pool_take(pool, size, lane);
        if (!p)
            return nullptr;
    }
    pool->live++;
    return p;
}

void record_give_back(XmlPool* pool, void* block, size_t size) {
    file_free(pool, block, size);
    if (--pool->live == 0 && pool->orphaned)
        pool_destroy(pool);
}

bool names_grow(XmlPool* pool) {
    uint32_t cap = pool->name_mask ? (pool->name_mask + 1) * 2 : 64;
    auto** table = static_cast<XmlName**>(mem_calloc(cap, sizeof(XmlName*)));
    if (!table)
        return false;
    for (uint32_t i = 0; pool->names && i <= pool->name_mask; i++) {
        XmlName* n = pool->names[i];
        if (!n)
            continue;
        uint32_t j = n->hash & (cap - 1);
        while (table[j])
            j = (j + 1) & (cap - 1);
        table[j] = n;
    }
    mem_free(pool->names);
    pool->names = table;
    pool->name_mask = cap - 1;
    return true;
}

bool plain_name(const char* chars, int32_t length);

// The document's copy of a name; null when no memory is left.
XmlName* intern(XmlPool* pool, const char* chars, int32_t length) {
    uint64_t key = name_key(chars, length);
    uint32_t hash = name_hash(key, chars, length);
    if (pool->names) {
        for (uint32_t i = hash & pool->name_mask;; i = (i + 1) & pool->name_mask) {
            XmlName* n = pool->names[i];
            if (!n)
                break;
            if (n->hash == hash && n->key == key && n->text.length == length &&
                same_tail(n->text.buffer, chars, length))
                return n;
        }
    }
    if ((pool->name_count + 1) * 2 > pool->name_mask + 1 && !names_grow(pool))
        return nullptr;
    int32_t room = text_room(length);
    void* block = pool_take(pool, round_grain(sizeof(XmlName) + static_cast<size_t>(room)));
    if (!block)
        return nullptr;
    char* chars_copy = static_cast<char*>(block) + sizeof(XmlName);
    put_text(chars_copy, chars, length);
    auto* n = ::new (block) XmlName{mstring(static_cast<const char*>(chars_copy), room, length),
                                    key,
                                    hash,
                                    0,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    plain_name(chars, length),
                                    0,
                                    0,
                                    key_mask(length),
                                    {},
                                    {}};
    uint32_t i = hash & pool->name_mask;
    while (pool->names[i])
        i = (i + 1) & pool->name_mask;
    pool->names[i] = n;
    pool->name_count++;
    return n;
}

// The shared name whose characters a tag of a document uses.
inline XmlName* name_of_chars(char* chars) { return reinterpret_cast<XmlName*>(chars - sizeof(XmlName)); }

// The shared name of a tag of a document; null for a tag of the heap, which
// keeps its name right behind it.
inline XmlName* shared_name(XML_TAG* tag) {
    return tag->buffer == reinterpret_cast<char*>(tag + 1) ? nullptr : name_of_chars(tag->buffer);
}

constexpr size_t kTagSize = (sizeof(XML_TAG) + kGrain - 1) & ~(kGrain - 1);

// One running parse per frame; frames of nested parses (a callback may parse
// another text) chain outward.
struct ParseFrame {
    XML_TAG* open;
    ParseFrame* outer;
};
thread_local ParseFrame* t_frames = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// XML_ATTRIBUTE_LIST

XML_ATTRIBUTE_LIST::~XML_ATTRIBUTE_LIST() {
    while (XML_ATTRIBUTE* a = first) {
        first = a->next;
        a->owner = nullptr;
        a->next = nullptr;
    }
    last = nullptr;
    count = 0;
}

void XML_ATTRIBUTE_LIST::remove(XML_ATTRIBUTE* a) {
    XML_ATTRIBUTE* prev = nullptr;
    for (XML_ATTRIBUTE* x = first; x && x != a; x = x->next)
        prev = x;
    if (prev)
        prev->next = a->next;
    else
        first = a->next;
    if (last == a)
        last = prev;
    count--;
    a->owner = nullptr;
    a->next = nullptr;
}

int XML_ATTRIBUTE_LIST::insert(XML_ATTRIBUTE* a, bool allow_duplicates) {
    if (!a)
        return 0;
    if (!allow_duplicates)
        for (XML_ATTRIBUTE* x = first; x; x = x->next) {
            if (x == a)
                continue;
            int r = x->name().compare(a->name());
            if (r == 0)
                return 0;
            if (r > 0)
                break;
        }
    // Whole-pool freeing counts on each document's attributes staying in its
    // own tags; once attributes move between lists, free record by record.
    XmlPool* from = a->is_loose() ? nullptr : pool_of(a);
    XmlPool* to = tag_ && tag_->document ? pool_of(tag_) : nullptr;
    if (from)
        from->mixed = true;
    if (to && from != to)
        to->mixed = true;
    if (a->owner)
        a->owner->remove(a);
    // After the last of its twins, so that twins keep their insertion order.
    XML_ATTRIBUTE* prev = nullptr;
    XML_ATTRIBUTE* x = first;
    for (; x && x->name().compare(a->name()) <= 0; x = x->next)
        prev = x;
    a->owner = this;
    a->next = x;
    if (prev)
        prev->next = a;
    else
        first = a;
    if (!x)
        last = a;
    count++;
    return 1;
}

namespace {

// string::compare of two names, inline: names are short and the lists walk
// many of them. `from`: where their bytes may first differ (8 where the
// names' keys agree: their first 8 bytes, all of a shorter name's, are equal).
inline int compare_names(const string& a, const char* b, int32_t bl, int32_t from = 0) {
    int32_t al = a.buffer ? a.length : 0;
    int32_t n = al < bl ? al : bl;
    for (int32_t i = from; i < n; i++) {
        unsigned char x = static_cast<unsigned char>(a.buffer[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return al < bl ? -1 : (al > bl ? 1 : 0);
}

}  // namespace

XML_ATTRIBUTE* XML_ATTRIBUTE_LIST::find_after(const string& name, XML_ATTRIBUTE** before) const {
    const char* chars = name.c_str();
    int32_t length = name.buffer ? name.length : 0;
    // A document's attribute names know their first 8 bytes as a number that
    // orders as the bytes do: most names are passed or found by it alone,
    // and the rest of the characters are compared only where it agrees.
    const uint64_t key = name_key(chars, length);
    XML_ATTRIBUTE* prev = nullptr;
    for (XML_ATTRIBUTE* a = first; a; prev = a, a = a->next) {
        int r;
        if (!a->is_loose()) {
            const XmlName* n = reinterpret_cast<const XmlName*>(a->name_);
            if (n->key != key) {
                if (n->key > key)
                    break;
                continue;
            }
            r = length <= 8 && n->text.length <= 8 ? n->text.length - length : compare_names(a->name(), chars, length);
        } else {
            r = compare_names(a->name(), chars, length);
        }
        if (r == 0) {
            if (before)
                *before = prev;
            return a;
        }
        if (r > 0)
            break;
    }
    return nullptr;
}

XML_ATTRIBUTE* XML_ATTRIBUTE_LIST::find(const string& name) const { return find_after(name, nullptr); }

namespace {

// The place of a name in a table, by the keys first as find_after compares;
// -1 when absent.
int32_t table_index(const string& name, int32_t count, const uint64_t* keys, const int32_t* lengths,
                    const char* const* names) {
    const char* chars = name.c_str();
    const int32_t length = name.buffer ? name.length : 0;
    const uint64_t key = name_key(chars, length);
    for (int32_t i = 0; i < count && keys[i] <= key; i++) {
        if (keys[i] != key)
            continue;
        int r = compare_names(name, names[i], lengths[i], 8);
        if (r == 0)
            return i;
        if (r < 0)
            break;
    }
    return -1;
}

}  // namespace

// Each attribute's place in the table: a document's names remember it for
// the tables that asked last, so that a reader walking tag after tag of the
// same kind compares no names at all; an attribute made on its own is looked
// up.
int32_t XML_ATTRIBUTE_LIST::find_names(const XML_NAME_TABLE& table, XML_ATTRIBUTE** found) const {
    const int32_t n = table.count_;
    for (int32_t i = 0; i < n; i++)
        found[i] = nullptr;
    const uint32_t id = table.id_;
    int32_t hits = 0;
    for (XML_ATTRIBUTE* a = first; a && hits < n; a = a->next) {
        int32_t i;
        if (a->is_loose()) {
            i = table_index(a->name(), n, table.keys_, table.lengths_, table.names_);
        } else {
            XmlName* shared = reinterpret_cast<XmlName*>(a->name_);
            int slot = 0;
            while (slot < kNameMemo && shared->memo_table[slot] != id)
                slot++;
            if (slot < kNameMemo) {
                i = shared->memo_index[slot];
            } else {
                i = table_index(shared->text, n, table.keys_, table.lengths_, table.names_);
                slot = shared->memo_next;
                shared->memo_next = uint8_t((slot + 1) % kNameMemo);
                shared->memo_table[slot] = id;
                shared->memo_index[slot] = int8_t(i);
            }
        }
        // A twin of a name found already stays unread, as take_ leaves it.
        if (i >= 0 && !found[i]) {
            found[i] = a;
            hits++;
        }
    }
    return hits;
}

void XML_ATTRIBUTE_LIST::delete_found(XML_ATTRIBUTE* const* found, int32_t n, uint64_t which) {
    int32_t i = 0;
    auto next_wanted = [&]() -> XML_ATTRIBUTE* {
        for (; i < n; i++)
            if (found[i] && ((which >> i) & 1u) && found[i]->owner == this)
                return found[i];
        return nullptr;
    };
    // find_names leaves them in list order: one walk unlinks them all.
    XML_ATTRIBUTE* want = next_wanted();
    XML_ATTRIBUTE* prev = nullptr;
    for (XML_ATTRIBUTE* a = first; a && want;) {
        XML_ATTRIBUTE* next = a->next;
        if (a != want) {
            prev = a;
            a = next;
            continue;
        }
        unlink(a, prev);
        if (a->is_loose()) {
            delete a;
        } else {
            // Unlinked, a record of a pool has nothing left to undo.
            XmlPool* pool = pool_of(a);
            give_back_attributes(pool, a, a, 1);
            if (pool->live == 0 && pool->orphaned)
                pool_destroy(pool);
        }
        a = next;
        i++;
        want = next_wanted();
    }
    // Any given out of that order: one at a time.
    for (; want; i++, want = next_wanted())
        delete want;
}

XML_ATTRIBUTE* XML_ATTRIBUTE_LIST::find(const char* name) const {
    mstring view(name ? name : "");
    return find_after(view, nullptr);
}

XML_ATTRIBUTE* XML_ATTRIBUTE_LIST::take(const string& name) {
    XML_ATTRIBUTE* prev = nullptr;
    XML_ATTRIBUTE* a = find_after(name, &prev);
    if (!a)
        return nullptr;
    // Unlinked here, where its predecessor is known, so that deleting it
    // does not walk the list again.
    unlink(a, prev);
    return a;
}

void XML_ATTRIBUTE_LIST::unlink(XML_ATTRIBUTE* a, XML_ATTRIBUTE* prev) {
    if (prev)
        prev->next = a->next;
    else
        first = a->next;
    if (last == a)
        last = prev;
    count--;
    a->owner = nullptr;
    a->next = nullptr;
}

void XML_ATTRIBUTE_LIST::delete_all() {
    while (first)
        delete first;
}

// ---------------------------------------------------------------------------
// XML_NAME_TABLE

namespace {
std::atomic<uint32_t> t_table_ids{0};
}  // namespace

XML_NAME_TABLE::XML_NAME_TABLE(const char* const* names, int32_t count)
    : id_(t_table_ids.fetch_add(1, std::memory_order_relaxed) + 1) {
    if (!names || count <= 0 || count > kMax)
        return;
    for (int32_t i = 0; i < count; i++) {
        if (!names[i] || !*names[i] || (i > 0 && std::strcmp(names[i - 1], names[i]) >= 0))
            return;  // out of order: finds nothing
        names_[i] = names[i];
        lengths_[i] = static_cast<int32_t>(std::strlen(names[i]));
        keys_[i] = name_key(names[i], lengths_[i]);
    }
    count_ = count;
}

// ---------------------------------------------------------------------------
// XML_ATTRIBUTE

XML_ATTRIBUTE::XML_ATTRIBUTE(XML_ATTRIBUTE_LIST* list, string* name, char* value_chars, int32_t value_cap,
                             int32_t value_length)
    : owner(list), name_(name) {
    // The same as mstring(value_chars, value_cap, value_length), but inline:
    // the reader makes millions of these.
    value.buffer = value_chars;
    value.capacity = value_cap;
    value.length = value_length;
}

XML_ATTRIBUTE* XML_ATTRIBUTE::create(const string& name, const string& val) {
    const char* n = name.c_str();
    const char* v = val.c_str();
    int32_t nl = name.buffer ? name.length : 0, vl = val.buffer ? val.length : 0;
    int32_t nr = text_room(nl), vr = text_room(vl);
    // Record, the name's string, its characters, the value's characters.
    char* block = static_cast<char*>(
        mem_alloc(sizeof(XML_ATTRIBUTE) + sizeof(mstring) + static_cast<size_t>(nr) + static_cast<size_t>(vr)));
    if (!block)
        return nullptr;
    char* nchars = block + sizeof(XML_ATTRIBUTE) + sizeof(mstring);
    char* vchars = nchars + nr;
    put_text(nchars, n, nl);
    put_text(vchars, v, vl);
    auto* own_name = ::new (block + sizeof(XML_ATTRIBUTE)) mstring(nchars, nr, nl);
    return ::new (block) XML_ATTRIBUTE(nullptr, own_name, vchars, vr, vl);
}

XML_ATTRIBUTE* XML_ATTRIBUTE::create(const char* name, const char* val) {
    mstring n(name ? name : ""), v(val ? val : "");
    return create(static_cast<const string&>(n), static_cast<const string&>(v));
}

XML_ATTRIBUTE::~XML_ATTRIBUTE() {
    if (owner)
        owner->remove(this);
    if (is_loose())
        name_->~string();
}

void XML_ATTRIBUTE::operator delete(XML_ATTRIBUTE* a, std::destroying_delete_t) {
    // Where the block came from and its size are read before destruction.
    bool loose = a->is_loose();
    size_t size = attribute_size(a->value.capacity);
    a->~XML_ATTRIBUTE();
    if (loose)
        mem_free(a);
    else
        record_give_back(pool_of(a), a, size);
}

// ---------------------------------------------------------------------------
// XML_TAG

XML_TAG::XML_TAG(const char* name_chars, int32_t name_cap, int32_t name_length, bool read_only) {
    // The same as the mstring view constructors, but inline.
    buffer = const_cast<char*>(name_chars);
    capacity = name_cap;
    length = name_length;
    read_only_ = read_only;
    attributes.tag_ = this;
}

XML_TAG* XML_TAG::make(XML_DOCUMENT* doc, const char* name, int32_t nl, XML_TAG* parent) {
    if (!name || nl <= 0)
        return nullptr;
    if (doc) {
        XmlPool* pool = pool_get(&doc->pool_);
        if (!pool)
            return nullptr;
        XmlName* n = intern(pool, name, nl);
        return n ? make_shared(doc, pool, n->text, parent) : nullptr;
    }
    int32_t nr = text_room(nl);
    char* block = static_cast<char*>(mem_alloc(sizeof(XML_TAG) + static_cast<size_t>(nr)));
    if (!block)
        return nullptr;
    char* nchars = block + sizeof(XML_TAG);
    put_text(nchars, name, nl);
    auto* t = ::new (block) XML_TAG(nchars, nr, nl, false);
    if (parent)
        parent->XML_TAG_LIST::append(t);
    return t;
}

XML_TAG* XML_TAG::make_shared(XML_DOCUMENT* doc, XmlPool* pool, const string& name, XML_TAG* parent) {
    void* block = record_take(pool, kTagSize, kTagLane);
    if (!block)
        return nullptr;
    auto* t = ::new (block) XML_TAG(name.buffer, name.capacity, name.length, true);
    t->document = doc;
    if (parent)
        parent->XML_TAG_LIST::append(t);
    else
        doc->append(t);
    return t;
}

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const string* name, XML_TAG* parent) {
    if (!name || !name->buffer)
        return nullptr;
    return make(doc, name->buffer, name->length, parent);
}

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const string& name, XML_TAG* parent) { return create(doc, &name, parent); }

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const char* name, XML_TAG* parent) {
    if (!name)
        return nullptr;
    return make(doc, name, static_cast<int32_t>(std::strlen(name)), parent);
}

XML_TAG* XML_TAG::parent() const {
    XML_TAG_LIST* o = owner;
    if (!o || o == static_cast<XML_TAG_LIST*>(document))
        return nullptr;
    return static_cast<XML_TAG*>(o);
}

XML_TAG::~XML_TAG() {
    // Children first, leaves before their parents, walking the owner links
    // instead of recursing: a deep document cannot exhaust the stack.
    XML_TAG* t = first;
    while (t) {
        if (t->first) {
            t = t->first;
            continue;
        }
        XML_TAG* up = t->parent();
        delete t;  // a leaf: its destructor does not descend
        t = up == this ? first : up;
    }
    // A document whose attributes never changed lists holds only its own in
    // its tags: they go back to its pool at once, not one by one. The tag
    // itself still counts, so the pool outlives this.
    XmlPool* pool = document ? pool_of(this) : nullptr;
    if (pool && !pool->mixed && attributes.first) {
        give_back_attributes(pool, attributes.first, attributes.last, attributes.count);
        attributes.first = attributes.last = nullptr;
        attributes.count = 0;
    }
    attributes.delete_all();
    for (ParseFrame* f = t_frames; f; f = f->outer)
        if (f->open == this)
            f->open = parent();
    // The bases unlink the tag from its parent; the name needs no freeing.
}

void XML_TAG::operator delete(XML_TAG* t, std::destroying_delete_t) {
    // Only tags of a document have a document; it may be gone by now, the
    // pool is found from the block itself.
    bool loose = !t->document;
    t->~XML_TAG();
    if (loose)
        mem_free(t);
    else
        record_give_back(pool_of(t), t, kTagSize);
}

// ---------------------------------------------------------------------------
// XML_DOCUMENT

XML_DOCUMENT::~XML_DOCUMENT() {
    delete_all();
    if (pool_) {
        if (pool_->live == 0)
            pool_destroy(pool_);
        else
            pool_->orphaned = true;  // someone kept a tag; its delete frees the pool
        pool_ = nullptr;
    }
}

int32_t XML_DOCUMENT::records() const { return pool_ ? pool_->live : 0; }

void XML_DOCUMENT::delete_all() {
    // When the tree holds every record of the pool and nothing but records of
    // the pool, the whole pool goes at once: the destructors would only
    // unlink records that are all going away. Tags are checked one by one;
    // attributes are counted (moving one between lists marks the pool mixed).
    // Not while a parse on this thread may still hold an open tag.
    if (pool_ && !t_frames && !pool_->mixed) {
        int64_t n = 0;
        bool whole = true;
        for (XML_TAG* t = first; t;) {
            if (!t->document || pool_of(t) != pool_) {
                whole = false;
                break;
            }
            n += 1 + t->attributes.count;
            // Next in document order, without recursion.
            if (t->first) {
                t = t->first;
                continue;
            }
            while (t && !t->next)
                t = t->parent();
            if (t)
                t = t->next;
        }
        if (whole && n == pool_->live) {
            pool_destroy(pool_);
            pool_ = nullptr;
            first = last = nullptr;
            count = 0;
            return;
        }
    }
    XML_TAG_LIST::delete_all();
}

// ---------------------------------------------------------------------------
// Reader

namespace {

// Delimiter tables: true stops a plain token. NUL always stops.
struct Delimiters {
    bool stop[256] = {};
    explicit Delimiters(const char* set) {
        stop[0] = true;
        for (const char* p = set; *p; p++)
            stop[static_cast<unsigned char>(*p)] = true;
    }
};
const Delimiters kTagName(" \t\n/>");
const Delimiters kAttrName(" \t\n/>=");
const Delimiters kAttrValue(" \t\n/>");
const Delimiters kContent("<");

// Blank and tab, looked up: a token's end is followed by a few of them.
struct Blanks {
    bool is[256] = {};
    Blanks() {
        for (unsigned char c : {' ', '\t'})
            is[c] = true;
    }
};
const Blanks kBlanks;
inline bool blank(char c) { return kBlanks.is[static_cast<unsigned char>(c)]; }
// What a strict document lets stand between its tags.
inline bool spacing(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A tag's attributes while it is being read.
struct Pending {
    const XmlName* name;
    XML_ATTRIBUTE* attribute;
};

// The attributes of the tag being read, in reading order: a plain array
// that grows by doubling (in slow code), so that adding one is a store.
struct PendingList {
    Pending* data = nullptr;
    Pending* end = nullptr;  // one past the last
    Pending* cap = nullptr;  // one past the room
    PendingList() = default;
    PendingList(const PendingList&) = delete;
    PendingList& operator=(const PendingList&) = delete;
    ~PendingList() { std::free(data); }
    size_t size() const { return size_t(end - data); }
    bool push(Pending p) {
        if (end == cap && !grow())
            return false;
        *end++ = p;
        return true;
    }
    __attribute__((noinline)) bool grow() {
        size_t n = size(), room = cap == data ? 64 : size_t(cap - data) * 2;
        auto* grown = static_cast<Pending*>(std::realloc(data, room * sizeof(Pending)));
        if (!grown)
            return false;
        data = grown;
        end = grown + n;
        cap = grown + room;
        return true;
    }
};

// Per thread: unescaped quoted tokens, the content and the pending attributes.
struct Scratch {
    dstring unescaped{16384};
    cstring<256> content;
    PendingList pending;
};
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

struct Token {
    const char* chars;
    int32_t length;
};

// Texts keep 32-bit lengths: a token beyond a gigabyte is cut there.
constexpr ptrdiff_t kMaxToken = ptrdiff_t(1) << 30;
inline int32_t token_length(ptrdiff_t n) { return static_cast<int32_t>(n < kMaxToken ? n : kMaxToken); }

// Where a quoted token's scan stops: its quote, NUL and, with escapes, a
// backslash. Indexed [apostrophe][escapes].
struct QuotedStops {
    Delimiters sets[2][2] = {{Delimiters("\""), Delimiters("\"\\")}, {Delimiters("'"), Delimiters("'\\")}};
};
const QuotedStops kQuoted;

// A quoted token holding a backslash (escapes on), from its first backslash
// at p: found to its end, then copied once into scratch without the escaping
// backslashes (there are none before p).
__attribute__((noinline)) const char* unescape_token(const char* start, const char* p, char quote, Token& tok) {
    const char* q = p;
    while (*q && *q != quote) {
        if (*q == '\\' && !*++q)
            break;
        q++;
    }
    dstring& out = scratch().unescaped;
    out.reserve(token_length(q - start), false);
    int32_t len = 0;
    if (out.buffer) {
        int32_t room = out.capacity - 1;
        for (const char* r = start; r < q; r++) {
            if (*r == '\\' && ++r >= q)
                break;
            if (len < room)
                out.buffer[len++] = *r;
        }
        for (int32_t i = len; i < ((len + 4) & ~3) && i < out.capacity; i++)
            out.buffer[i] = 0;
        out.length = len;
        tok.chars = out.buffer;
    } else {
        tok.chars = "";
    }
    tok.length = len;
    return q;
}

// The first byte at or after p that the table stops at, four bytes a round
// (NUL always stops, so no round reads past the text's end).
inline const char* scan_to_stop(const char* p, const bool* stop) {
    for (;;) {
        if (stop[static_cast<unsigned char>(p[0])])
            return p;
        if (stop[static_cast<unsigned char>(p[1])])
            return p + 1;
        if (stop[static_cast<unsigned char>(p[2])])
            return p + 2;
        if (stop[static_cast<unsigned char>(p[3])])
            return p + 3;
        p += 4;
    }
}

// The quoted token at p (which is its opening quote), without the blanks
// after it: see read_token. The caller that knows the quote passes it, and
// the table is then picked without looking at it.
inline const char* read_quoted(const char* p, char quote, bool escapes, Token& tok) {
    p++;
    const char* start = p;
    const bool* stop = kQuoted.sets[quote == '\''][escapes].stop;
    p = scan_to_stop(p, stop);
    if (*p == '\\') {
        p = unescape_token(start, p, quote, tok);
    } else {
        tok.chars = start;
        tok.length = token_length(p - start);
    }
    if (*p == quote)
        p++;
    return p;
}

// One token at p by the rules of string::read_token: a token in double quotes
// or apostrophes runs to the same quote (consumed; with escapes a backslash
// makes the next character literal and is dropped), any other token to the
// first delimiter. Blanks and tabs after it are skipped. The token is a view
// into the text, or into scratch when it had to be unescaped.
inline const char* read_token(const char* p, const Delimiters& delims, bool escapes, Token& tok) {
    if (*p == '"' || *p == '\'') {
        p = read_quoted(p, *p, escapes, tok);
    } else {
        const char* start = p;
        p = scan_to_stop(p, delims.stop);
        tok.chars = start;
        tok.length = token_length(p - start);
    }
    while (blank(*p))
        p++;
    return p;
}

// Whether a name, read unquoted, is a whole token of either kind of name:
// no character of it ends one, and it does not start with a quote.
bool plain_name(const char* chars, int32_t length) {
    if (length > 0 && (chars[0] == '"' || chars[0] == '\''))
        return false;
    for (int32_t i = 0; i < length; i++)
        if (kAttrName.stop[static_cast<unsigned char>(chars[i])])  // holds the tag name's delimiters
            return false;
    return true;
}

// Whether the text at p starts with the token that read_token would read
// there with these delimiters, and that token is the plain name n. Most
// attributes are the name the previous tag of the kind had at that place:
// checked this way, the name is neither scanned byte by byte nor looked up.
//
// The first 8 bytes of the text are read at once, and only when they lie in
// the page of p, so that reading past the text's NUL cannot fault. Those
// bytes may lie outside the text, which the sanitizers would rightly report
// for a byte-wise read; here they are only compared with the name, whose
// bytes are none of them NUL, and the bytes past the name are masked off.
__attribute__((no_sanitize("address", "thread"))) inline bool starts_with_name(const char* p, const XmlName* n,
                                                                               const Delimiters& delims) {
    if (!n || !n->plain || (reinterpret_cast<uintptr_t>(p) & (kPage - 1)) > kPage - 8)
        return false;
    const int32_t length = n->text.length;
    uint64_t w;
    std::memcpy(&w, p, 8);
    w = __builtin_bswap64(w);
    if ((w & n->key_mask) != n->key || (length > 8 && !same_tail(n->text.buffer, p, length)))
        return false;
    return delims.stop[static_cast<unsigned char>(p[length])];
}

inline bool has_quote(const Token& t) { return t.length > 0 && std::memchr(t.chars, '"', size_t(t.length)) != nullptr; }

// An attribute of a strict document that is not name="value": its name is
// not followed by '=' (a blank line start gives an empty name, a carriage
// return of a CR LF text a name of its own; neither is damage, and neither
// is the '?' that ends "<?xml ...?>"), or a quote sits inside an unquoted
// name or value, where one went missing.
// The name's part: 0 when it may stand without a value, 1 when it may not,
// 2 when it is damaged whatever follows.
inline int name_damage(const XML_TAG* tag, const Token& name) {
    if (has_quote(name))
        return 2;
    int32_t i = 0;
    while (i < name.length && name.chars[i] == '\r')
        i++;
    if (i == name.length)
        return 0;
    return name.length == 1 && name.chars[0] == '?' && tag->buffer[0] == '?' ? 0 : 1;
}
inline bool damaged_attribute(int name_part, bool has_value, bool value_quoted, const Token& value) {
    if (name_part == 2)
        return true;
    return has_value ? !value_quoted && has_quote(value) : name_part == 1;
}

// Names and content are cut at 255 characters.
constexpr int32_t kNameLimit = 255;
inline int32_t cut(int32_t n) { return n > kNameLimit ? kNameLimit : n; }

inline bool name_less(const Pending& a, const Pending& b) {
    if (a.name->key != b.name->key)
        return a.name->key < b.name->key;
    return a.name->text.compare(b.name->text) < 0;
}

// Links the pending attributes into the tag in the order given.
template <class Index>
void link_pending(XML_ATTRIBUTE_LIST& list, const PendingList& pending, const Index* order) {
    size_t n = pending.size();
    XML_ATTRIBUTE* prev = nullptr;
    for (size_t i = 0; i < n; i++) {
        XML_ATTRIBUTE* a = pending.data[order ? size_t(order[i]) : i].attribute;
        if (prev)
            prev->next = a;
        else
            list.first = a;
        prev = a;
    }
    prev->next = nullptr;
    list.last = prev;
    list.count = static_cast<int32_t>(n);
}

// Sorts the pending attributes by name and links them into the tag. Tags of
// one kind mostly carry the same attributes in the same order, so the order
// found for the previous tag of that name is tried first (and checked).
void attach_pending(XmlPool* pool, XML_TAG* tag, PendingList& pending) {
    size_t n = pending.size();
    if (n == 0)
        return;
    XML_ATTRIBUTE_LIST& list = tag->attributes;
    if (n > kMaxRemembered) {
        std::sort(pending.data, pending.end, name_less);
        link_pending<uint8_t>(list, pending, nullptr);
        pending.end = pending.data;
        return;
    }
    XmlName* kind = name_of_chars(tag->buffer);
    uint8_t* order = kind->order;
    bool fits = order && order[0] == n;
    if (fits) {
        // The same names in the same places as the tag the order is
        // remembered from (the usual case): it holds as it is.
        size_t same = 0;
        while (same < n && pending.data[same].name == kind->seen[same])
            same++;
        if (same == n) {
            link_pending(list, pending, order + 1);
            pending.end = pending.data;
            return;
        }
        for (size_t i = 1; i < n && fits; i++)
            fits = name_less(pending.data[order[i]], pending.data[order[i + 1]]);
    }
    uint8_t idx[kMaxRemembered + 1];
    if (!fits) {
        idx[0] = static_cast<uint8_t>(n);
        for (size_t i = 0; i < n; i++) {
            uint8_t x = static_cast<uint8_t>(i);
            size_t j = i + 1;
            while (j > 1 && name_less(pending.data[x], pending.data[idx[j - 1]])) {
                idx[j] = idx[j - 1];
                j--;
            }
            idx[j] = x;
        }
    }
    if (n > kind->room) {
        // Kept for the next tag of this kind (memory permitting).
        void* block = pool_take(pool, round_grain(n * sizeof(XmlName*) + n + 1));
        if (block) {
            kind->seen = static_cast<const XmlName**>(block);
            kind->order = static_cast<uint8_t*>(block) + n * sizeof(XmlName*);
            kind->room = static_cast<uint8_t>(n);
        }
    }
    const uint8_t* use = fits ? order : idx;
    if (n <= kind->room) {
        if (!fits)
            std::memcpy(kind->order, idx, n + 1);
        for (size_t i = 0; i < n; i++)
            kind->seen[i] = pending.data[i].name;
    }
    link_pending(list, pending, use + 1);
    pending.end = pending.data;
}

}  // namespace

int XML_DOCUMENT::parse(const char* text, XML_TAG_CALLBACK callback, void* user) {
    at = nullptr;
    if (!text)
        return 0;
    escapes = 1;
    Scratch& s = scratch();
    ParseFrame frame{nullptr, t_frames};
    t_frames = &frame;
    struct Pop {
        ParseFrame* f;
        ~Pop() { t_frames = f->outer; }
    } pop{&frame};
    XmlPool* pool = pool_get(&pool_);
    if (!pool)
        return 0;
    PendingList& pending = s.pending;
    pending.end = pending.data;
    // Records are taken from the free lists only when some are there: only
    // a callback can put any there during the parse.
    bool recycle = has_given_back(pool);

    Token tok;
    XmlName* last_kind = nullptr;
    const char* p = text;
    const bool strict_text = strict != 0;
    for (;;) {
        if (strict_text && frame.open) {
            for (; *p && *p != '<'; p++) {
                if (!spacing(*p)) {
                    at = p;
                    set_last_error("%s", XML_ERROR_TEXT_BETWEEN_TAGS);
                    return 0;
                }
            }
        }
        while (*p && *p != '<')
            p++;
        if (!*p) {
            at = nullptr;
            return 1;
        }
        at = p;
        p++;
        bool closing = false;
        if (*p == '/') {
            closing = true;
            p++;
        }
        // The name expected here: the open tag's in a closing tag, else the
        // tag name read after the previous one last time (tags follow each
        // other in patterns too).
        XmlName* expected = nullptr;
        if (closing)
            expected = frame.open ? shared_name(frame.open) : nullptr;
        else if (last_kind)
            expected = last_kind->next_tag;
        const bool known = starts_with_name(p, expected, kTagName);
        int32_t nl;
        if (known) {
            tok.chars = p;
            tok.length = nl = expected->text.length;
            p += nl;
            while (blank(*p))
                p++;
        } else {
            p = read_token(p, kTagName, escapes != 0, tok);
            nl = cut(tok.length);
        }
        if (nl == 0) {
            set_last_error("%s", XML_ERROR_INVALID_TAG);
            return 0;
        }

        if (closing) {
            XML_TAG* tag = frame.open;
            if (!known && (!tag || tag->mstring::length != nl ||
                           std::memcmp(tag->buffer, tok.chars, static_cast<size_t>(nl)) != 0)) {
                set_last_error("%s", XML_ERROR_INVALID_TAG);
                return 0;
            }
            if (strict_text && *p != '>') {
                // Cut inside the closing tag: the element is not closed.
                if (!*p)
                    return 1;
                set_last_error("%s", XML_ERROR_INVALID_TAG);
                return 0;
            }
            // The parent is noted before the callback, which may delete the tag.
            frame.open = tag->parent();
            if (callback)
                callback(tag, user, XML_EVENT_CLOSE);
            recycle = has_given_back(pool);
            while (*p && *p != '>')
                p++;
            if (*p)
                p++;
            continue;
        }

        XmlName* kind = expected;
        if (!known && !is_name(kind, tok.chars, nl)) {
            kind = intern(pool, tok.chars, nl);
            if (!kind)
                return 0;
            if (last_kind)
                last_kind->next_tag = kind;
        }
        last_kind = kind;
        XML_TAG* tag = XML_TAG::make_shared(this, pool, kind->text, frame.open);
        if (!tag)
            return 0;
        uint32_t serial = ++pool->serial;
        // Tags of one kind tend to list the same attributes in the same
        // order: each name remembers the one that followed it, which is
        // checked before the hash table.
        XmlName* prev = kind;
        // How the attributes ended: 0 at the tag's end, else parse's result.
        int stop = -1;
        XML_EVENT event = XML_EVENT_OPEN;
        for (;;) {
            if (!*p) {
                stop = 1;
                break;
            }
            if (p[0] == '/' && p[1] == '>') {
                event = XML_EVENT_SELF_CLOSED;
                p += 2;
                break;
            }
            if (*p == '>') {
                const char* after = read_token(p + 1, kContent, escapes != 0, tok);
                s.content.assign_cstr_n(tok.chars, cut(tok.length));
                // A strict text has no content: what follows is looked at as
                // text between tags.
                p = strict_text ? p + 1 : after;
                break;
            }
            if (*p == '\n') {
                while (*p == '\n')
                    p++;
                // A line break before the end of the tag is no attribute.
                if (!*p || *p == '>' || (p[0] == '/' && p[1] == '>'))
                    continue;
            }
            Token name;
            XmlName* interned = prev->follower;
            // name="value", the form every writer makes: read without the
            // tests for the other forms, to the same result.
            bool usual = false;
            if (starts_with_name(p, interned, kAttrName)) {
                name.chars = p;
                name.length = interned->text.length;
                p += name.length;
                usual = p[0] == '=' && p[1] == '"';
                while (blank(*p))
                    p++;
            } else {
                p = read_token(p, kAttrName, escapes != 0, name);
                int32_t an = cut(name.length);
                if (!is_name(interned, name.chars, an)) {
                    interned = intern(pool, name.chars, an);
                    if (!interned) {
                        stop = 0;
                        break;
                    }
                    prev->follower = interned;
                }
            }
            // Judged now: the value's token may reuse the name's scratch.
            const int name_part = strict_text ? name_damage(tag, name) : 0;
            prev = interned;
            Token value;
            bool has_value = true, quoted = true;
            if (usual) {
                p = read_quoted(p + 1, '"', escapes != 0, value);
                while (blank(*p))
                    p++;
            } else {
                value = Token{"", 0};
                while (*p == '\n')
                    p++;
                has_value = *p == '=';
                quoted = false;
                if (has_value) {
                    p++;
                    while (*p == ' ' || *p == '\t' || *p == '\n')
                        p++;
                    quoted = *p == '"' || *p == '\'';
                    p = read_token(p, kAttrValue, escapes != 0, value);
                }
            }
            // Cut there, the text ended inside the tag rather than at damage.
            if (strict_text && *p && damaged_attribute(name_part, has_value, quoted, value)) {
                set_last_error("%s", XML_ERROR_INVALID_ATTRIBUTE);
                stop = 0;
                break;
            }
            if (interned->stamp == serial) {
                set_last_error("%s", XML_ERROR_DUPLICATE_ATTRIBUTE);
                stop = 0;
                break;
            }
            interned->stamp = serial;
            int32_t vr = text_room(value.length);
            size_t size = attribute_size(vr);
            // Fresh blocks are counted as records once the tag is read.
            void* block = recycle ? record_take(pool, size) : pool_take(pool, size);
            if (!block) {
                stop = 0;
                break;
            }
            char* vchars = static_cast<char*>(block) + sizeof(XML_ATTRIBUTE);
            put_text(vchars, value.chars, value.length);
            auto* a = ::new (block) XML_ATTRIBUTE(&tag->attributes, &interned->text, vchars, vr, value.length);
            if (!pending.push(Pending{interned, a})) {
                a->owner = nullptr;  // never linked
                if (!recycle)
                    pool->live++;
                delete a;
                stop = 0;
                break;
            }
        }
        if (!recycle)
            pool->live += static_cast<int32_t>(pending.size());
        attach_pending(pool, tag, pending);
        if (stop >= 0)
            return stop;
        if (event == XML_EVENT_OPEN) {
            tag->content = &s.content;
            frame.open = tag;
        }
        if (callback)
            callback(tag, user, event);
        recycle = has_given_back(pool);
    }
}

void xml_line_column(const char* text, const char* at, int32_t* line, int32_t* column) {
    int32_t l = 0, c = 0;
    if (text && at && at >= text) {
        const char* p = text;
        const char* line_start = text;
        l = 1;
        for (; p < at && *p; p++) {
            if (*p == '\n') {
                l++;
                line_start = p + 1;
            }
        }
        if (p == at)
            c = int32_t(at - line_start) + 1;
        else
            l = 0;
    }
    if (line)
        *line = l;
    if (column)
        *column = c;
}

// ---------------------------------------------------------------------------
// Writer

void xml_write_tag_part(const XML_TAG* tag, string& out, int part) {
    if (!tag)
        return;
    if (part == XML_EVENT_CLOSE) {
        out.append_cstr("</");
        out.append(tag->name());
        out.append_cstr(">\n");
        return;
    }
    if (part != XML_EVENT_OPEN && part != XML_EVENT_SELF_CLOSED)
        return;
    out.append_char('<');
    out.append(tag->name());
    for (const XML_ATTRIBUTE* a = tag->attributes.first; a; a = a->next) {
        out.append_char(' ');
        out.append(a->name());
        out.append_cstr("=\"");
        out.append_escaped(a->value, "\"\\");
        out.append_char('"');
    }
    out.append_cstr(part == XML_EVENT_SELF_CLOSED ? "/>\n" : ">\n");
}

void xml_write_tag(const XML_TAG* tag, string& out) {
    if (!tag)
        return;
    // Depth-first over the owner links, so deep trees need no stack.
    const XML_TAG* t = tag;
    for (;;) {
        if (t->first) {
            xml_write_tag_part(t, out, XML_EVENT_OPEN);
            t = t->first;
            continue;
        }
        xml_write_tag_part(t, out, XML_EVENT_SELF_CLOSED);
        // Close every tag whose last child has just been written.
        while (t != tag && !t->next) {
            t = t->parent();
            xml_write_tag_part(t, out, XML_EVENT_CLOSE);
        }
        if (t == tag)
            return;
        t = t->next;
    }
}

int XML_DOCUMENT::write(string& out) const {
    for (const XML_TAG* t = first; t; t = t->next)
        xml_write_tag(t, out);
    return 1;
}

// ---------------------------------------------------------------------------
// Getters

namespace {

// Looks the attribute up; the name view lives only for the call.
struct NameView : mstring {
    explicit NameView(const char* n) : mstring(n ? n : "") {}
};

}  // namespace

bool XML_ATTRIBUTE_LIST::take_int(const string& name, int32_t* out, int32_t min, int32_t max, int32_t def, int32_t n) {
    XML_ATTRIBUTE* a = take(name);
    if (!a) {
        if (out && n > 0)
            out[0] = def;
        return false;
    }
    parse_int_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_uint(const string& name, uint32_t* out, uint32_t min, uint32_t max, uint32_t def,
                                   int32_t n) {
    XML_ATTRIBUTE* a = take(name);
    if (!a) {
        if (out && n > 0)
            out[0] = def;
        return false;
    }
    parse_uint_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_float(const string& name, float* out, float min, float max, float def, int32_t n) {
    XML_ATTRIBUTE* a = take(name);
    if (!a) {
        if (out && n > 0)
            out[0] = def;
        return false;
    }
    parse_float_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_int_list(const string& name, int32_t* out, int32_t* count, int32_t n, int32_t min,
                                       int32_t max, int32_t def) {
    XML_ATTRIBUTE* a = take(name);
    if (!a) {
        if (count)
            *count = 0;
        return false;
    }
    parse_int_list(a->value.c_str(), out, count, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_ipv4(const string& name, uint32_t* out, uint32_t def) {
    XML_ATTRIBUTE* a = take(name);
    if (!a) {
        if (out)
            *out = def;
        return false;
    }
    parse_ipv4(a->value.c_str(), out);
    delete a;
    return true;
}

const string* XML_ATTRIBUTE_LIST::take_string(const string& name, string* out) {
    if (!out) {
        XML_ATTRIBUTE* a = find(name);
        return a ? &a->value : nullptr;
    }
    XML_ATTRIBUTE* a = take(name);
    if (!a)
        return nullptr;
    out->assign(a->value);
    delete a;
    return out;
}

const string* XML_ATTRIBUTE_LIST::value(const string& name) const {
    const XML_ATTRIBUTE* a = find(name);
    return a ? &a->value : nullptr;
}

bool XML_ATTRIBUTE_LIST::take_int(const char* name, int32_t* out, int32_t min, int32_t max, int32_t def, int32_t n) {
    return take_int(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_uint(const char* name, uint32_t* out, uint32_t min, uint32_t max, uint32_t def,
                                   int32_t n) {
    return take_uint(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_float(const char* name, float* out, float min, float max, float def, int32_t n) {
    return take_float(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_int_list(const char* name, int32_t* out, int32_t* count, int32_t n, int32_t min,
                                       int32_t max, int32_t def) {
    return take_int_list(NameView(name), out, count, n, min, max, def);
}
bool XML_ATTRIBUTE_LIST::take_ipv4(const char* name, uint32_t* out, uint32_t def) {
    return take_ipv4(NameView(name), out, def);
}
const string* XML_ATTRIBUTE_LIST::take_string(const char* name, string* out) {
    return take_string(NameView(name), out);
}
const string* XML_ATTRIBUTE_LIST::value(const char* name) const { return value(NameView(name)); }
