// The XML reader and writer.
//
// Memory. A tag or an attribute is one block: its record followed by its
// texts (name; for an attribute also the value), each NUL-terminated and
// zero-filled to a whole 4-byte word. Blocks of a document come from the
// document's own pool: chunks carved front to back, with a free list per size
// class so that attributes consumed during a parse make room for the next
// ones. A document of ten megabytes holds about a million records, and
// allocating each from the tracked heap (lock, registry, list) would cost
// several times the parse itself. Tags made without a document, very large
// blocks and records that outlive their document's pool use the plain heap.
// Every block carries a small prefix that says where it came from.
//
// Reading. Tokens follow the string family's read_token rules exactly, but
// are scanned in place with a table of delimiters and copied once, straight
// into the record; only a quoted token that holds a backslash (escapes on) is
// unescaped through scratch.
//
// Deleting during a callback. The reader keeps no pointer to a tag across a
// callback except the innermost open tag, and that one lives in a frame that
// tag destructors update: a callback may delete the tag it was given, or any
// tag above it.

#include "foundation/xml.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "foundation/error.h"

const char* const XML_ERROR_INVALID_TAG = "XML Parse Error : Invalid TAG";
const char* const XML_ERROR_DUPLICATE_ATTRIBUTE = "XML Parse Error : Duplicate ATTRIBUTE";

// ---------------------------------------------------------------------------
// Pool

namespace {

constexpr size_t kGrain = 16;                 // block sizes are multiples of this
constexpr size_t kPoolLargest = 1024;         // larger blocks go to the heap
constexpr int kClasses = kPoolLargest / kGrain + 1;
constexpr size_t kFirstChunk = 4096;
constexpr size_t kLargestChunk = 64 * 1024;  // stays below the C library's mmap threshold

struct Chunk {
    Chunk* next;
    size_t size;
};

struct FreeBlock {
    FreeBlock* next;
};

}  // namespace

struct XmlPool {
    Chunk* chunks = nullptr;
    char* cur = nullptr;
    char* end = nullptr;
    size_t next_chunk = kFirstChunk;
    FreeBlock* free_lists[kClasses] = {};
    int32_t live = 0;
    bool orphaned = false;  // the document is gone; the last record frees the pool
};

namespace {

// In front of every record: where its block came from.
struct alignas(kGrain) Prefix {
    XmlPool* pool;  // null: a heap block
    uint32_t size_class;
};
static_assert(sizeof(Prefix) == kGrain, "the prefix keeps records aligned");

void pool_destroy(XmlPool* pool) {
    for (Chunk* c = pool->chunks; c;) {
        Chunk* next = c->next;
        mem_free(c);
        c = next;
    }
    pool->~XmlPool();
    mem_free(pool);
}

// A block for a record of `size` bytes; returns the record's address.
void* record_alloc(XmlPool** pool_slot, size_t size) {
    size_t total = (sizeof(Prefix) + size + kGrain - 1) & ~(kGrain - 1);
    if (total > 0x7fffffffu) return nullptr;
    XmlPool* pool = nullptr;
    if (pool_slot && total <= kPoolLargest) {
        pool = *pool_slot;
        if (!pool) {
            void* mem = mem_alloc(sizeof(XmlPool));
            if (!mem) return nullptr;
            pool = *pool_slot = ::new (mem) XmlPool;
        }
    }
    Prefix* prefix;
    if (!pool) {
        prefix = static_cast<Prefix*>(mem_alloc(total));
        if (!prefix) return nullptr;
        prefix->pool = nullptr;
        prefix->size_class = 0;
    } else {
        uint32_t cls = static_cast<uint32_t>(total / kGrain);
        if (FreeBlock* f = pool->free_lists[cls]) {
            pool->free_lists[cls] = f->next;
            prefix = reinterpret_cast<Prefix*>(f);
        } else {
            if (static_cast<size_t>(pool->end - pool->cur) < total) {
                size_t want = pool->next_chunk;
                if (pool->next_chunk < kLargestChunk) pool->next_chunk *= 2;
                Chunk* c = static_cast<Chunk*>(mem_alloc(want));
                if (!c) return nullptr;
                c->next = pool->chunks;
                c->size = want;
                pool->chunks = c;
                // The chunk's own header takes the first grain.
                static_assert(sizeof(Chunk) <= kGrain, "chunk header fits one grain");
                pool->cur = reinterpret_cast<char*>(c) + kGrain;
                pool->end = reinterpret_cast<char*>(c) + want;
            }
            prefix = reinterpret_cast<Prefix*>(pool->cur);
            pool->cur += total;
        }
        prefix->pool = pool;
        prefix->size_class = cls;
        pool->live++;
    }
    return prefix + 1;
}

void record_free(void* record) {
    if (!record) return;
    Prefix* prefix = static_cast<Prefix*>(record) - 1;
    XmlPool* pool = prefix->pool;
    if (!pool) {
        mem_free(prefix);
        return;
    }
    FreeBlock* f = reinterpret_cast<FreeBlock*>(prefix);
    f->next = pool->free_lists[prefix->size_class];
    pool->free_lists[prefix->size_class] = f;
    if (--pool->live == 0 && pool->orphaned) pool_destroy(pool);
}

// Room for a text and its NUL, zero-filled to a whole 4-byte word.
inline int32_t text_room(int32_t length) { return (length + 1 + 3) & ~3; }

// Copies `length` characters and zero-fills the rest of the room.
inline void put_text(char* dst, const char* src, int32_t length) {
    if (length > 0) std::memcpy(dst, src, static_cast<size_t>(length));
    std::memset(dst + length, 0, static_cast<size_t>(text_room(length) - length));
}

// One running parse per frame; frames of nested parses (a callback may parse
// another text) chain outward.
struct ParseFrame {
    XML_TAG* open;
    ParseFrame* outer;
};
thread_local ParseFrame* t_frames = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// XML_ATTRIBUTE

XML_ATTRIBUTE::XML_ATTRIBUTE(char* name_chars, int32_t name_cap, char* value_chars, int32_t value_cap)
    : bs_string<XML_ATTRIBUTE_LIST, XML_ATTRIBUTE>(name_chars, name_cap), value(value_chars, value_cap) {}

XML_ATTRIBUTE* XML_ATTRIBUTE::make(XmlPool** pool, const char* name, int32_t nl, const char* val, int32_t vl) {
    int32_t nr = text_room(nl), vr = text_room(vl);
    char* block = static_cast<char*>(
        record_alloc(pool, sizeof(XML_ATTRIBUTE) + static_cast<size_t>(nr) + static_cast<size_t>(vr)));
    if (!block) return nullptr;
    char* nchars = block + sizeof(XML_ATTRIBUTE);
    char* vchars = nchars + nr;
    XML_ATTRIBUTE* a = ::new (block) XML_ATTRIBUTE(nchars, nr, vchars, vr);
    put_text(nchars, name, nl);
    put_text(vchars, val, vl);
    a->mstring::length = nl;
    a->value.length = vl;
    return a;
}

XML_ATTRIBUTE* XML_ATTRIBUTE::create(const string& name, const string& val) {
    return make(nullptr, name.c_str(), name.length, val.c_str(), val.length);
}

XML_ATTRIBUTE* XML_ATTRIBUTE::create(const char* name, const char* val) {
    if (!name) name = "";
    if (!val) val = "";
    return make(nullptr, name, static_cast<int32_t>(std::strlen(name)), val,
                static_cast<int32_t>(std::strlen(val)));
}

XML_ATTRIBUTE::~XML_ATTRIBUTE() = default;

void XML_ATTRIBUTE::operator delete(void* block) { record_free(block); }

// ---------------------------------------------------------------------------
// XML_TAG

XML_TAG::XML_TAG(char* name_chars, int32_t name_cap) : mstring(name_chars, name_cap) {}

XML_TAG* XML_TAG::make(XML_DOCUMENT* doc, const char* name, int32_t nl, XML_TAG* parent) {
    if (!name || nl <= 0) return nullptr;
    int32_t nr = text_room(nl);
    char* block = static_cast<char*>(record_alloc(doc ? &doc->pool_ : nullptr, sizeof(XML_TAG) + static_cast<size_t>(nr)));
    if (!block) return nullptr;
    char* nchars = block + sizeof(XML_TAG);
    XML_TAG* t = ::new (block) XML_TAG(nchars, nr);
    put_text(nchars, name, nl);
    t->mstring::length = nl;
    t->document = doc;
    if (parent)
        parent->XML_TAG_LIST::append(t);
    else if (doc)
        doc->append(t);
    return t;
}

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const string* name, XML_TAG* parent) {
    if (!name || !name->buffer) return nullptr;
    return make(doc, name->buffer, name->length, parent);
}

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const string& name, XML_TAG* parent) {
    return create(doc, &name, parent);
}

XML_TAG* XML_TAG::create(XML_DOCUMENT* doc, const char* name, XML_TAG* parent) {
    if (!name) return nullptr;
    return make(doc, name, static_cast<int32_t>(std::strlen(name)), parent);
}

XML_TAG* XML_TAG::parent() const {
    XML_TAG_LIST* o = owner;
    if (!o || o == static_cast<XML_TAG_LIST*>(document)) return nullptr;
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
    attributes.delete_all();
    for (ParseFrame* f = t_frames; f; f = f->outer)
        if (f->open == this) f->open = parent();
    // The bases unlink the tag from its parent; the name needs no freeing.
}

void XML_TAG::operator delete(void* block) { record_free(block); }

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

namespace {
inline XmlPool* pool_of(const void* record) { return (static_cast<const Prefix*>(record) - 1)->pool; }
}  // namespace

void XML_DOCUMENT::delete_all() {
    // When the tree holds every record of the pool and nothing but records of
    // the pool, the whole pool goes at once: the destructors would only
    // unlink records that are all going away. Not while a parse on this
    // thread may still hold an open tag.
    if (pool_ && !t_frames) {
        int64_t n = 0;
        bool whole = true;
        for (XML_TAG* t = first; t && whole;) {
            if (pool_of(t) != pool_) {
                whole = false;
                break;
            }
            n++;
            for (const XML_ATTRIBUTE* a = t->attributes.first; a; a = a->next) {
                if (pool_of(a) != pool_) {
                    whole = false;
                    break;
                }
                n++;
            }
            // Next in document order, without recursion.
            if (t->first) {
                t = t->first;
                continue;
            }
            while (t && !t->next) t = t->parent();
            if (t) t = t->next;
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
        for (const char* p = set; *p; p++) stop[static_cast<unsigned char>(*p)] = true;
    }
};
const Delimiters kTagName(" \t\n/>");
const Delimiters kAttrName(" \t\n/>=");
const Delimiters kAttrValue(" \t\n/>");
const Delimiters kContent("<");

inline bool blank(char c) { return c == ' ' || c == '\t'; }

// Unescaped quoted tokens (escapes on, a backslash inside), one per thread.
struct Scratch {
    dstring unescaped{16384};
    cstring<256> content;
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

// One token at p by the rules of string::read_token: a token in double quotes
// or apostrophes runs to the same quote (consumed; with escapes a backslash
// makes the next character literal and is dropped), any other token to the
// first delimiter. Blanks and tabs after it are skipped. The token is a view
// into the text, or into scratch when it had to be unescaped.
const char* read_token(const char* p, const Delimiters& delims, bool escapes, Token& tok) {
    if (*p == '"' || *p == '\'') {
        char quote = *p++;
        const char* start = p;
        while (*p && *p != quote && !(escapes && *p == '\\')) p++;
        if (*p == '\\') {
            // Find the end first, then copy once without the escaping
            // backslashes (there are none before p).
            const char* q = p;
            while (*q && *q != quote) {
                if (*q == '\\' && !*++q) break;
                q++;
            }
            dstring& out = scratch().unescaped;
            out.reserve(token_length(q - start), false);
            int32_t len = 0;
            if (out.buffer) {
                int32_t room = out.capacity - 1;
                for (const char* r = start; r < q; r++) {
                    if (*r == '\\' && ++r >= q) break;
                    if (len < room) out.buffer[len++] = *r;
                }
                for (int32_t i = len; i < ((len + 4) & ~3) && i < out.capacity; i++) out.buffer[i] = 0;
                out.length = len;
                tok.chars = out.buffer;
            } else {
                tok.chars = "";
            }
            tok.length = len;
            p = q;
        } else {
            tok.chars = start;
            tok.length = token_length(p - start);
        }
        if (*p == quote) p++;
    } else {
        const char* start = p;
        while (!delims.stop[static_cast<unsigned char>(*p)]) p++;
        tok.chars = start;
        tok.length = token_length(p - start);
    }
    while (blank(*p)) p++;
    return p;
}

// Names and content are cut at 255 characters.
constexpr int32_t kNameLimit = 255;
inline int32_t cut(int32_t n) { return n > kNameLimit ? kNameLimit : n; }

}  // namespace

int XML_DOCUMENT::parse(const char* text, XML_TAG_CALLBACK callback, void* user) {
    if (!text) return 0;
    escapes = 1;
    Scratch& s = scratch();
    ParseFrame frame{nullptr, t_frames};
    t_frames = &frame;
    struct Pop {
        ParseFrame* f;
        ~Pop() { t_frames = f->outer; }
    } pop{&frame};

    Token tok;
    const char* p = text;
    for (;;) {
        while (*p && *p != '<') p++;
        if (!*p) return 1;
        p++;
        bool closing = false;
        if (*p == '/') {
            closing = true;
            p++;
        }
        p = read_token(p, kTagName, escapes != 0, tok);
        int32_t nl = cut(tok.length);
        if (nl == 0) {
            set_last_error("%s", XML_ERROR_INVALID_TAG);
            return 0;
        }

        if (closing) {
            XML_TAG* tag = frame.open;
            if (!tag || tag->mstring::length != nl || std::memcmp(tag->buffer, tok.chars, static_cast<size_t>(nl)) != 0) {
                set_last_error("%s", XML_ERROR_INVALID_TAG);
                return 0;
            }
            // The parent is noted before the callback, which may delete the tag.
            frame.open = tag->parent();
            if (callback) callback(tag, user, 2);
            while (*p && *p != '>') p++;
            if (*p) p++;
            continue;
        }

        XML_TAG* tag = XML_TAG::make(this, tok.chars, nl, frame.open);
        if (!tag) return 0;
        for (;;) {
            if (!*p) return 1;
            if (p[0] == '/' && p[1] == '>') {
                if (callback) callback(tag, user, 3);
                p += 2;
                break;
            }
            if (*p == '>') {
                p = read_token(p + 1, kContent, escapes != 0, tok);
                s.content.assign_cstr_n(tok.chars, cut(tok.length));
                tag->content = &s.content;
                frame.open = tag;
                if (callback) callback(tag, user, 1);
                break;
            }
            if (*p == '\n') {
                while (*p == '\n') p++;
                // A line break before the end of the tag is no attribute.
                if (!*p || *p == '>' || (p[0] == '/' && p[1] == '>')) continue;
            }
            Token name;
            p = read_token(p, kAttrName, escapes != 0, name);
            // The name may sit in scratch; keep it before the value is read.
            char name_copy[kNameLimit];
            int32_t an = cut(name.length);
            if (name.chars == s.unescaped.buffer) {
                std::memcpy(name_copy, name.chars, static_cast<size_t>(an));
                name.chars = name_copy;
            }
            Token value{"", 0};
            while (*p == '\n') p++;
            if (*p == '=') {
                p++;
                while (*p == ' ' || *p == '\t' || *p == '\n') p++;
                p = read_token(p, kAttrValue, escapes != 0, value);
            }
            XML_ATTRIBUTE* a = XML_ATTRIBUTE::make(&pool_, name.chars, an, value.chars, value.length);
            if (!a) return 0;
            if (!tag->attributes.insert(a, false)) {
                delete a;
                set_last_error("%s", XML_ERROR_DUPLICATE_ATTRIBUTE);
                return 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Writer

void xml_write_tag_part(const XML_TAG* tag, string& out, int part) {
    if (!tag) return;
    if (part == 2) {
        out.append_cstr("</");
        out.append(tag->name());
        out.append_cstr(">\n");
        return;
    }
    if (part != 1 && part != 3) return;
    out.append_char('<');
    out.append(tag->name());
    for (const XML_ATTRIBUTE* a = tag->attributes.first; a; a = a->next) {
        out.append_char(' ');
        out.append(a->name());
        out.append_cstr("=\"");
        out.append_escaped(a->value, "\"\\");
        out.append_char('"');
    }
    out.append_cstr(part == 3 ? "/>\n" : ">\n");
}

void xml_write_tag(const XML_TAG* tag, string& out) {
    if (!tag) return;
    // Depth-first over the owner links, so deep trees need no stack.
    const XML_TAG* t = tag;
    for (;;) {
        if (t->first) {
            xml_write_tag_part(t, out, 1);
            t = t->first;
            continue;
        }
        xml_write_tag_part(t, out, 3);
        // Close every tag whose last child has just been written.
        while (t != tag && !t->next) {
            t = t->parent();
            xml_write_tag_part(t, out, 2);
        }
        if (t == tag) return;
        t = t->next;
    }
}

int XML_DOCUMENT::write(string& out) const {
    for (const XML_TAG* t = first; t; t = t->next) xml_write_tag(t, out);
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

bool XML_ATTRIBUTE_LIST::take_int(const string& name, int32_t* out, int32_t min, int32_t max,
                                  int32_t def, int32_t n) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) {
        if (out && n > 0) out[0] = def;
        return false;
    }
    parse_int_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_uint(const string& name, uint32_t* out, uint32_t min, uint32_t max,
                                   uint32_t def, int32_t n) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) {
        if (out && n > 0) out[0] = def;
        return false;
    }
    parse_uint_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_float(const string& name, float* out, float min, float max, float def,
                                    int32_t n) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) {
        if (out && n > 0) out[0] = def;
        return false;
    }
    parse_float_list(a->value.c_str(), out, nullptr, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_int_list(const string& name, int32_t* out, int32_t* count, int32_t n,
                                       int32_t min, int32_t max, int32_t def) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) {
        if (count) *count = 0;
        return false;
    }
    parse_int_list(a->value.c_str(), out, count, n, min, max, def);
    delete a;
    return true;
}

bool XML_ATTRIBUTE_LIST::take_ipv4(const string& name, uint32_t* out, uint32_t def) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) {
        if (out) *out = def;
        return false;
    }
    parse_ipv4(a->value.c_str(), out);
    delete a;
    return true;
}

const string* XML_ATTRIBUTE_LIST::take_string(const string& name, string* out) {
    XML_ATTRIBUTE* a = find(name);
    if (!a) return nullptr;
    if (!out) return &a->value;
    out->assign(a->value);
    delete a;
    return out;
}

const string* XML_ATTRIBUTE_LIST::value(const string& name) const {
    const XML_ATTRIBUTE* a = find(name);
    return a ? &a->value : nullptr;
}

bool XML_ATTRIBUTE_LIST::take_int(const char* name, int32_t* out, int32_t min, int32_t max, int32_t def,
                                  int32_t n) {
    return take_int(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_uint(const char* name, uint32_t* out, uint32_t min, uint32_t max,
                                   uint32_t def, int32_t n) {
    return take_uint(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_float(const char* name, float* out, float min, float max, float def,
                                    int32_t n) {
    return take_float(NameView(name), out, min, max, def, n);
}
bool XML_ATTRIBUTE_LIST::take_int_list(const char* name, int32_t* out, int32_t* count, int32_t n,
                                       int32_t min, int32_t max, int32_t def) {
    return take_int_list(NameView(name), out, count, n, min, max, def);
}
bool XML_ATTRIBUTE_LIST::take_ipv4(const char* name, uint32_t* out, uint32_t def) {
    return take_ipv4(NameView(name), out, def);
}
const string* XML_ATTRIBUTE_LIST::take_string(const char* name, string* out) {
    return take_string(NameView(name), out);
}
const string* XML_ATTRIBUTE_LIST::value(const char* name) const { return value(NameView(name)); }
