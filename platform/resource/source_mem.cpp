/*
 * Keeps caller-owned bitmaps and fonts in name-keyed lists and answers load requests from them.
 * The Add methods fill the lists, with fonts grouped by family, then style, then size; Load walks
 * from the wanted density down to the plain name and points the record at the first hit, so
 * nothing is copied. Only the list nodes belong to this source, so registered data must outlive it
 * and the records that point at it.
 */
#include "platform/resource/source_mem.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Densities beyond 2^8 do not exist; a larger exponent starts there.
constexpr int kMaxScale = 8;

// Clamps the starting exponent into 0 to 8: -1 starts at the plain name, 12 starts at "@256x".
int first_scale(const ResourceKey* key) {
    int n = key->scale;
    if (n < 0)
        return 0;
    return n > kMaxScale ? kMaxScale : n;
}

}  // namespace

// Both capacity tests count the NUL and run before any write, so `out` is unchanged when the
// result is false.
bool resource_scaled_name(const char* base, int n, string& out) {
    if (!base)
        base = "";
    size_t len = std::strlen(base);
    if (n <= 0) {
        if (len + 1 > (size_t)out.capacity)
            return false;
        out.assign_cstr(base);
        return true;
    }
    char suffix[16];
    // Holding n at 30 keeps the shift inside a positive int; the longest suffix, "@1073741824x",
    // still fits the 16 bytes with its NUL.
    std::snprintf(suffix, sizeof suffix, "@%dx", 1 << (n > 30 ? 30 : n));
    if (len + std::strlen(suffix) + 1 > (size_t)out.capacity)
        return false;
    out.assign_cstr(base);
    out.append_cstr(suffix);
    return true;
}

MemFontFamily::~MemFontFamily() {
    for (auto& s : styles)
        s.delete_all();
}

ResourceSourceMem::ResourceSourceMem(const char* location) : ResourceSource(location) {}

// Deletes nodes only: each family node deletes its own size entries, while pixmaps and font data
// are left alone.
ResourceSourceMem::~ResourceSourceMem() {
    bitmaps.delete_all();
    families.delete_all();
}

PIXMAP* ResourceSourceMem::find_bitmap(const char* name) const {
    const MemBitmap* b = name ? bitmaps.find(name) : nullptr;
    return b ? b->bitmap : nullptr;
}

FONTDATA* ResourceSourceMem::find_font(const char* family, int size, int style) const {
    if (!family || style < 0 || style > 3)
        return nullptr;
    const MemFontFamily* f = families.find(family);
    if (!f)
        return nullptr;
    for (const MemFontEntry* e = f->styles[style].first; e; e = e->next)
        if (e->size == size)
            return e->font;
    return nullptr;
}

bool ResourceSourceMem::Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) {
    if (!record || !key || !name)
        return false;
    cstring<256> candidate;
    if (type == RESOURCE_BITMAP) {
        for (int n = first_scale(key); n >= 0; --n) {
            // A name too long for the buffer is skipped, not fatal: 253 characters plus "@2x" and
            // the NUL need 257 bytes, but the plain name still fits.
            if (!resource_scaled_name(name, n, candidate))
                continue;
            const MemBitmap* b = bitmaps.find(candidate);
            if (!b || !b->bitmap)
                continue;
            record->type = RESOURCE_BITMAP;
            record->source = this;
            record->builtin = 1;
            record->data = b->bitmap;
            // The matched exponent (2 for "@4x") is written into the shared pixmap itself, not
            // into the record.
            b->bitmap->scale = (int16_t)n;
            return true;
        }
        return false;
    }
    if (type == RESOURCE_FONT) {
        for (int n = first_scale(key); n >= 0; --n) {
            if (!resource_scaled_name(name, n, candidate))
                continue;
            FONTDATA* f = find_font(candidate.c_str(), key->size, key->style);
            if (!f)
                continue;
            record->type = RESOURCE_FONT;
            record->source = this;
            record->builtin = 1;
            record->data = f;
            return true;
        }
        return false;
    }
    return false;  // built-in data holds no files
}

void ResourceSourceMem::Unload(ResourceRecord* record) {
    if (record && record->type >= 0 && record->type < RESOURCE_TYPE_COUNT)
        record->data = nullptr;
}

void ResourceSourceMem::AddBitmap(const char* name, PIXMAP* bitmap) {
    // The first registration of a name wins; 255 characters plus the NUL fill the node's 256
    // bytes.
    if (!name || !bitmap || std::strlen(name) > 255 || bitmaps.find(name))
        return;
    MemBitmap* b = new (std::nothrow) MemBitmap;
    if (!b)
        return;
    b->assign_cstr(name);
    b->bitmap = bitmap;
    if (!bitmaps.insert(b))
        delete b;
}

void ResourceSourceMem::AddFont(const char* family, int size, int style, FONTDATA* font) {
    if (!family || !font || style < 0 || style > 3 || std::strlen(family) > 255)
        return;
    MemFontFamily* f = families.find(family);
    if (f) {
        // A size already present in this style keeps its font and the new one is ignored.
        for (const MemFontEntry* e = f->styles[style].first; e; e = e->next)
            if (e->size == size)
                return;
    } else {
        f = new (std::nothrow) MemFontFamily;
        if (!f)
            return;
        f->assign_cstr(family);
        if (!families.insert(f)) {
            delete f;
            return;
        }
    }
    MemFontEntry* e = new (std::nothrow) MemFontEntry;
    // A family added just above stays listed even if this fails; a later call can still add the
    // size to it.
    if (!e)
        return;
    e->size = size;
    e->font = font;
    // Newest first, as lookups expect the latest registration of a size.
    MemFontList& l = f->styles[style];
    // The entry is linked by hand, so owner, both neighbour links, the tail of an empty list and
    // the count must all be set here.
    e->owner = &l;
    e->next = l.first;
    if (l.first)
        l.first->prev = e;
    else
        l.last = e;
    l.first = e;
    l.count++;
}
