/*
 * Serves resources from plain files in a folder. The handler turns an existing folder into a
 * source, whose Load builds a path from folder, name, density and (for fonts) size and style,
 * reads the file whole and hands the heap block to the record; Unload frees it according to the
 * record's type. Bitmaps and fonts are searched from the wanted density downwards, and the first
 * file present settles the outcome, good or bad. Watch sets up change notices for the folder and
 * its direct subfolders, which reach the manager through one trampoline carrying the source's
 * address.
 */
#include "platform/resource/source_dir.h"

#include <cstring>
#include <new>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/os/files.h"
#include "platform/font/font.h"
#include "platform/image/imagefile.h"
#include "platform/resource/source_mem.h"

namespace {

// Caps the density exponent and so the search: at most nine candidates, 8 down to 0, for each
// name.
constexpr int kMaxScale = 8;

// The folder path without trailing separators (a lone "/" stays).
void folder_base(const string& folder, string& out) {
    // For example "skins//" becomes "skins", so the joined path gets a single separator.
    out.assign(folder);
    while (out.length > 1 && (out.buffer[out.length - 1] == '/' || out.buffer[out.length - 1] == '\\'))
        out.set_length(out.length - 1);
}

bool is_sep(char c) { return c == '/' || c == '\\' || c == ':'; }

// Reads a file whole into a plain heap block (one spare byte after it);
// null when it is absent (`*present` false), too large or unreadable.
uint8_t* read_file(const char* path, uint32_t* out_size, bool* present) {
    os_file f = file_open(path, FILE_MODE_READ);
    *present = f != nullptr;
    // Callers rely on the difference: an absent file sends them to the next candidate, while one
    // that is present but unusable ends their search.
    if (!f)
        return nullptr;
    uint32_t n = file_size(f);
    uint8_t* block = nullptr;
    if (n > SKIN_FILE_MAX)
        debug_print("Skin file %s is too large (%u bytes); ignored\n", path, n);
    else
        block = static_cast<uint8_t*>(mem_alloc(size_t(n) + 1));
    // A short read counts as failure. An empty file passes: nothing is read, 0 equals 0, and
    // thanks to the spare byte the block is still a real allocation.
    if (block && (n ? file_read(f, block, n) : 0) != n) {
        mem_free(block);
        block = nullptr;
    }
    file_close(f);
    if (block)
        *out_size = n;
    return block;
}

void watch_trampoline(intptr_t user) {
    // The watch carries the bare address of the source, so it has to be stopped before the source
    // is destroyed.
    ResourceSourceDir* s = reinterpret_cast<ResourceSourceDir*>(user);
    if (s && s->watch_callback)
        s->watch_callback(s, s->watch_user);
}

}  // namespace

bool resource_name_safe(const char* name) {
    if (!name || !*name)
        return false;
    if (name[0] == '/' || name[0] == '\\')
        return false;
    // A colon could name a drive or a stream on Windows, so it is refused wherever it stands.
    if (std::strchr(name, ':'))
        return false;
    const char* p = name;
    while (*p) {
        const char* e = p;
        while (*e && !is_sep(*e))
            ++e;
        // Compares whole path parts: "icons/../x" is refused, while "a..b" passes because its dots
        // are part of a longer name.
        if (e - p == 2 && p[0] == '.' && p[1] == '.')
            return false;
        p = *e ? e + 1 : e;
    }
    return true;
}

void resource_text_free(string* text) {
    if (!text)
        return;
    // The header was built in place inside a raw block that also holds the text, so it is
    // destroyed by hand and a single free returns both.
    text->~string();
    mem_free(text);
}

// ---------------------------------------------------------------------------

ResourceSource* SourceHandlerDir::Open(const char* location) {
    if (!location)
        return nullptr;
    // Opened merely to learn whether the folder is there. Null lets the manager try its next
    // handler.
    os_dir d = dir_open(location);
    if (!d)
        return nullptr;
    dir_close(d);
    return new (std::nothrow) ResourceSourceDir(location);
}

bool SourceHandlerDir::Exists(const string& parent, const string& name) {
    cstring<1024> path;
    path.format("%s/%s", parent.c_str(), name.c_str());
    os_dir d = dir_open(path.c_str());
    if (!d)
        return false;
    dir_close(d);
    return true;
}

int SourceHandlerDir::CountSubLocations(const string& location) {
    os_dir d = dir_open(location.c_str());
    if (!d)
        return 0;
    cstring<256> entry;
    int n = 0, attr;
    while ((attr = dir_next(d, &entry, nullptr)) != 0)
        if (attr & DIR_ATTR_DIRECTORY)
            n++;
    dir_close(d);
    return n;
}

bool SourceHandlerDir::SubLocationName(const string& location, int index, string& out) {
    if (index < 0)
        return false;
    os_dir d = dir_open(location.c_str());
    if (!d)
        return false;
    cstring<256> entry;
    int attr;
    bool found = false;
    while ((attr = dir_next(d, &entry, nullptr)) != 0) {
        if (!(attr & DIR_ATTR_DIRECTORY))
            continue;
        // Counts folders alone, as CountSubLocations does, so an index below that count finds its
        // entry while the folder is unchanged. Index 1 passes the first folder and stops at the
        // second.
        if (index-- == 0) {
            out.assign(entry);
            found = true;
            break;
        }
    }
    dir_close(d);
    return found;
}

ResourceSource* SourceHandlerArchive::Open(const char*) { return nullptr; }

// ---------------------------------------------------------------------------

ResourceSourceDir::ResourceSourceDir(const char* folder) : ResourceSource(folder) {}

// Stops the watches, which would otherwise call back with the address of a destroyed source.
ResourceSourceDir::~ResourceSourceDir() { Watch(nullptr, nullptr); }

bool ResourceSourceDir::Load(ResourceRecord* record, const char* name, int type, const ResourceKey* key) {
    if (!record || !key || !name)
        return false;
    if (type < RESOURCE_BITMAP || type > RESOURCE_DATA)
        return false;
    if (!resource_name_safe(name)) {
        debug_print("Resource name %s refused: outside the skin folder\n", name);
        return false;
    }
    cstring<1024> folder, path;
    cstring<256> candidate;
    folder_base(this->name, folder);
    // Clamps the wanted density: -1 becomes 0 and 12 becomes 8.
    int top = key->scale < 0 ? 0 : key->scale > kMaxScale ? kMaxScale : key->scale;

    if (type == RESOURCE_BITMAP) {
        // Density outranks format: with scale 1, every format at exponent 1 is tried before any at
        // exponent 0, so a denser TGA beats a plain PNG.
        for (int n = top; n >= 0; --n) {
            if (!resource_scaled_name(name, n, candidate))
                continue;
            for (int ext = IMAGE_PNG; ext <= IMAGE_TGA; ++ext) {
                path.format("%s/%s.%s", folder.c_str(), candidate.c_str(), imagefile_type_name(ext));
                if (path.length >= path.capacity - 1)
                    continue;  // cut: not this file
                uint32_t size = 0;
                bool present;
                uint8_t* bytes = read_file(path.c_str(), &size, &present);
                if (!present)
                    continue;
                if (!bytes)
                    return false;
                // The first file found decides: one that does not decode (a JPEG,
                // a damaged PNG) leaves the bitmap to the next source.
                PIXMAP* p = imagefile_decode(bytes, size, ext);
                mem_free(bytes);
                if (!p)
                    return false;
                // Stores the density that was found, not the one asked for: a lookup at 1 that
                // falls back to the plain file gets 0.
                p->scale = int16_t(n);
                record->type = RESOURCE_BITMAP;
                record->data = p;
                record->source = this;
                return true;
            }
        }
        return false;
    }

    if (type == RESOURCE_FONT) {
        for (int n = top; n >= 0; --n) {
            if (!resource_scaled_name(name, n, candidate))
                continue;
            // Font files have no extension: candidate "tahoma" at size 12 and style 1 is looked
            // for as "tahoma_12_1".
            path.format("%s/%s_%d_%d", folder.c_str(), candidate.c_str(), key->size, key->style);
            if (path.length >= path.capacity - 1)
                continue;
            uint32_t size = 0;
            bool present;
            uint8_t* bytes = read_file(path.c_str(), &size, &present);
            if (!present)
                continue;
            if (!bytes)
                return false;
            // The block itself becomes the record's font data without conversion, so its layout is
            // checked before the record gets it.
            if (!font_blob_valid(bytes, size)) {
                debug_print("Skin font %s is damaged; ignored\n", path.c_str());
                mem_free(bytes);
                return false;
            }
            // The run-time words belong to this process, whatever the file held.
            std::memset(bytes + 8, 0, 16);
            record->type = RESOURCE_FONT;
            record->data = bytes;
            record->source = this;
            return true;
        }
        return false;
    }

    // Other data: the whole file as a string whose buffer follows its header.
    path.format("%s/%s", folder.c_str(), name);
    if (path.length >= path.capacity - 1)
        return false;
    os_file f = file_open(path.c_str(), FILE_MODE_READ);
    if (!f)
        return false;
    uint32_t n = file_size(f);
    if (n > SKIN_FILE_MAX) {
        debug_print("Skin file %s is too large (%u bytes); ignored\n", path.c_str(), n);
        file_close(f);
        return false;
    }
    // The buffer holds the text and at least one zero byte up to the next
    // 4-byte boundary; the header is the real size of the string object.
    size_t cap = (size_t(n) & ~size_t(3)) + 4;
    // For 5 bytes of text the capacity is 8, for 8 bytes it is 12, so between 1 and 4 bytes always
    // remain after the text.
    size_t block_size = sizeof(mstring) + cap;
    void* block = mem_alloc(block_size);
    if (!block) {
        file_close(f);
        return false;
    }
    char* buf = static_cast<char*>(block) + sizeof(mstring);
    mstring* s = new (block) mstring(buf, int32_t(cap));
    // Makes sure the string accepted enough room for the text and its closing zero before anything
    // is read into it.
    if (size_t(s->capacity) < size_t(n) + 1) {
        s->~mstring();
        mem_free_thunk(block, block_size);
        file_close(f);
        return false;
    }
    // Unlike read_file, a short read is accepted here: the text simply ends after the bytes that
    // arrived.
    uint32_t got = n ? file_read(f, buf, n) : 0;
    file_close(f);
    s->set_length(int32_t(got));
    record->type = RESOURCE_DATA;
    record->data = s;
    record->source = this;
    return true;
}

void ResourceSourceDir::Unload(ResourceRecord* record) {
    if (!record)
        return;
    if (record->type == RESOURCE_BITMAP || record->type == RESOURCE_FONT) {
        // Frees just the block. A texture hanging on it must be released first, which the manager
        // does in unload_data before it calls Unload.
        mem_free(record->data);
    } else if (record->type == RESOURCE_DATA) {
        resource_text_free(static_cast<string*>(record->data));
    } else {
        return;
    }
    record->data = nullptr;
}

void ResourceSourceDir::Watch(ResourceWatchFn callback, ResourceManager* manager) {
    // Stored before any watch starts, so a notice that comes at once already finds its callback.
    watch_callback = callback;
    watch_user = manager;
    if (!callback) {
        if (folder_watch)
            os_dir_watch_stop(folder_watch);
        folder_watch = 0;
        // Takes the head each time; the delete also unlinks the node, which is what moves the loop
        // on.
        while (DirWatchNode* w = sub_watches.first) {
            os_dir_watch_stop(w->watch);
            delete w;
        }
        return;
    }
    // Already watching: the new callback and manager were stored above, and starting again would
    // double the notices.
    if (folder_watch || sub_watches.first)
        return;
    intptr_t self = reinterpret_cast<intptr_t>(this);
    folder_watch = os_dir_watch_start(name.c_str(), watch_trampoline, 0, self);
    // Adds a watch for each subfolder that exists now. One created later gets no watch of its own
    // until watching is stopped and started again.
    os_dir d = dir_open(name.c_str());
    if (!d)
        return;
    cstring<256> entry;
    cstring<1024> path;
    int attr;
    while ((attr = dir_next(d, &entry, nullptr)) != 0) {
        if (!(attr & DIR_ATTR_DIRECTORY))
            continue;
        path.format("%s/%s", name.c_str(), entry.c_str());
        intptr_t w = os_dir_watch_start(path.c_str(), watch_trampoline, 0, self);
        if (!w)
            continue;
        DirWatchNode* node = new (std::nothrow) DirWatchNode;
        if (!node) {
            // Without a node nothing would remember this handle to stop it later, so it is stopped
            // right away.
            os_dir_watch_stop(w);
            continue;
        }
        node->watch = w;
        sub_watches.append(node);
    }
    dir_close(d);
}

void resource_add_default_handlers() {
    static bool added = false;
    if (added)
        return;
    // Set before the handlers are added, so repeated calls cannot list them twice. The manager's
    // list owns both from here on, and a failed allocation is ignored by resource_add_handler.
    added = true;
    resource_add_handler(new (std::nothrow) SourceHandlerDir);
    resource_add_handler(new (std::nothrow) SourceHandlerArchive);
}
