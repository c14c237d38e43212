/*
 * Joins storage media, file systems and open handles into one path-based file layer. Mounting
 * copies a registered file system record into a volume attached to a medium; the vfs calls then
 * resolve a path to a volume and go through its function pointers. File systems reach the medium
 * through the block routines, which turn byte ranges into transfers of whole access units with the
 * help of one cached unit per medium. Open handles hang on their volume's lists and are closed and
 * freed when it is unmounted. Tags on the allocated blocks let the public calls reject foreign
 * pointers. The named-device list and the path helpers at the end stand apart from the rest.
 */
#include "foundation/storage/media.h"

#include <climits>

#include <cstring>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/list.h"
#include "foundation/string.h"
#include "foundation/text.h"

namespace {

constexpr uint32_t kTagMedia = make_tag("__SM");
constexpr uint32_t kTagFs = make_tag("__FS");
constexpr uint32_t kTagFile = make_tag("FILE");
constexpr uint32_t kTagDir = make_tag("_DIR");

// Paths longer than this are refused rather than cut: a cut path could name
// a different file.
constexpr int32_t kMaxPath = 1024;

StorageMedia* g_media = nullptr;       // newest first
FileSystem* g_file_systems = nullptr;  // newest first
storage_progress_fn g_progress = nullptr;
uintptr_t g_progress_user = 0;

size_t round4(size_t n) { return (n + 3) & ~size_t(3); }
size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

bool is_medium(const StorageMedia* m) { return mem_is_tagged(m, kTagMedia); }
bool is_fs(const FileSystem* f) { return mem_is_tagged(f, kTagFs); }

// Mounted volumes carry the same tag as registered records, so the tag alone cannot tell them
// apart; membership in this list does.
bool registered(const FileSystem* fs) {
    for (FileSystem* f = g_file_systems; f; f = f->next)
        if (f == fs)
            return true;
    return false;
}

bool is_file(const VfsFile* f) { return mem_is_tagged(f, kTagFile); }
bool is_dir(const VfsDir* d) { return mem_is_tagged(d, kTagDir); }

// Drops the cached unit when [offset, offset + length) touches it: the medium
// changed under it, and a later partial write must not write stale bytes back.
void invalidate_cache(StorageMedia* m, uint64_t offset, uint64_t length) {
    if (m->cached_unit < 0)
        return;
    uint64_t unit = static_cast<uint64_t>(m->cached_unit);
    uint64_t usize = static_cast<uint64_t>(m->desc.access_unit);
    // Both ranges are half-open. With a 2-byte unit cached at 4, a change at 5 drops it, while one
    // starting at 6 leaves it valid.
    if (offset < unit + usize && unit < offset + length)
        m->cached_unit = -1;
}

// The 64-bit sum keeps a range such as 0xFFFFFFFE + 4 from wrapping to a small number and passing
// the test.
bool in_range(const StorageMedia* m, uint32_t offset, uint32_t length) {
    return static_cast<uint64_t>(offset) + length <= static_cast<uint64_t>(m->desc.size);
}

// Handles are closed while the volume is still intact, then the file system's own unmount runs,
// and only then is the instance freed. Any VfsFile or VfsDir pointer a caller still holds is dead
// afterwards. Results of the file closes are dropped, so a caller who needs them has to use
// vfs_close before unmounting.
void unmount_volume(StorageMedia* m) {
    FileSystem* v = m->volume;
    if (!v)
        return;
    while (VfsDir* d = v->open_dirs) {
        // The head moves on before the handle is freed, since its next link is gone after that.
        v->open_dirs = d->next;
        if (v->closedir)
            v->closedir(d);
        mem_free_tagged(d, kTagDir);
    }
    while (VfsFile* f = v->open_files) {
        v->open_files = f->next;
        v->close(f);
        mem_free_tagged(f, kTagFile);
    }
    if (v->unmount)
        v->unmount(v);
    m->volume = nullptr;
    mem_free_tagged(v, kTagFs);
}

// Works for any record with prev and next links; media, file systems, files and directories share
// it.
template <typename H>
void link_front(H*& head, H* h) {
    h->prev = nullptr;
    h->next = head;
    if (head)
        head->prev = h;
    head = h;
}

template <typename H>
void unlink_from(H*& head, H* h) {
    // A node without a predecessor changes the head only if it really is the head, so unlinking a
    // node that is on no list leaves the list as it was.
    if (h->prev)
        h->prev->next = h->next;
    else if (head == h)
        head = h->next;
    if (h->next)
        h->next->prev = h->prev;
    h->prev = h->next = nullptr;
}

}  // namespace

// --- media ---------------------------------------------------------------------

StorageMedia* storage_media_create(const StorageMediaDesc* desc) {
    // Only read is required of the callbacks. A medium may lack write, erase or ready, and the
    // routines that need one of these return false. An erase unit of 0 is accepted and gives a
    // medium without an erase buffer.
    if (!desc || desc->desc_size < static_cast<int32_t>(sizeof(StorageMediaDesc)) || !desc->read || !desc->name ||
        desc->size <= 0 || desc->access_unit <= 0 || desc->erase_unit < 0) {
        set_last_error("Invalid Parameter");
        return nullptr;
    }
    const size_t name_len = std::strlen(desc->name);
    // The record, its name, the unit buffer and the erase buffer share one allocation, so one free
    // releases them all. For the name "FLASH" and an access unit of 2, the unit buffer starts 16
    // bytes after the name and the erase buffer 32 bytes after it.
    const size_t name_at = round16(sizeof(StorageMedia));
    const size_t unit_at = round16(name_at + name_len + 1);
    const size_t erase_at = round16(unit_at + round4(static_cast<size_t>(desc->access_unit)));
    const size_t total = erase_at + round4(static_cast<size_t>(desc->erase_unit));
    auto* base = static_cast<uint8_t*>(mem_alloc_tagged(total, kTagMedia));
    if (!base) {
        set_last_error("Invalid Parameter");
        return nullptr;
    }
    auto* m = reinterpret_cast<StorageMedia*>(base);
    // Clearing stops at the erase buffer, whose contents are therefore undefined until someone
    // fills it.
    std::memset(base, 0, erase_at);
    m->desc = *desc;
    m->name = reinterpret_cast<char*>(base + name_at);
    std::memcpy(m->name, desc->name, name_len + 1);
    // The copied descriptor still points at the caller's string; redirecting it to the private
    // copy lets the caller release its own.
    m->desc.name = m->name;
    m->unit_buffer = base + unit_at;
    m->erase_buffer = desc->erase_unit > 0 ? base + erase_at : nullptr;
    // Offset 0 is a valid unit, so -1 marks an empty cache.
    m->cached_unit = -1;
    m->volume = nullptr;
    link_front(g_media, m);
    return m;
}

void storage_media_destroy(StorageMedia* medium) {
    if (!is_medium(medium))
        return;
    // The volume's callbacks may still read or write the medium, so it has to be unmounted before
    // the medium leaves the list and is freed.
    unmount_volume(medium);
    unlink_from(g_media, medium);
    mem_free_tagged(medium, kTagMedia);
}

StorageMedia* storage_media_find(const char* name) {
    if (!name)
        return nullptr;
    for (StorageMedia* m = g_media; m; m = m->next)
        if (std::strcmp(m->name, name) == 0)
            return m;
    return nullptr;
}

const char* storage_media_name(StorageMedia* medium) { return is_medium(medium) ? medium->name : nullptr; }

StorageMedia* storage_media_next(StorageMedia* medium) {
    if (!medium)
        return g_media;
    return is_medium(medium) ? medium->next : nullptr;
}

// Offers the medium to the registered file systems, newest first, and keeps the first one whose
// mount accepts it. Each attempt gets its own instance, so nothing left by a refusal reaches the
// next candidate. A medium that is already mounted counts as success, and a failed allocation ends
// the search.
bool storage_media_mount(const char* name) {
    StorageMedia* m = storage_media_find(name);
    if (!m)
        return false;
    if (m->volume)
        return true;
    for (FileSystem* fs = g_file_systems; fs; fs = fs->next) {
        auto* v = static_cast<FileSystem*>(mem_alloc_tagged(static_cast<size_t>(fs->instance_size), kTagFs));
        if (!v)
            return false;
        // The file system's state starts zeroed, whatever its mount expects.
        std::memset(v, 0, static_cast<size_t>(fs->instance_size));
        *v = *fs;
        // The copy brought along the registered record's list links, which must not survive in the
        // instance. Its name pointer does stay shared with that record, so the record has to
        // outlive the volume.
        v->prev = v->next = nullptr;
        v->medium = m;
        v->open_files = nullptr;
        v->open_dirs = nullptr;
        if (v->mount(v)) {
            m->volume = v;
            return true;
        }
        mem_free_tagged(v, kTagFs);
    }
    return false;
}

bool storage_media_unmount(const char* name) {
    StorageMedia* m = storage_media_find(name);
    if (!m || !m->volume)
        return false;
    unmount_volume(m);
    return true;
}

bool storage_media_format(const char* name, const char* argument, const char* fs_name) {
    StorageMedia* m = storage_media_find(name);
    if (!m)
        return false;
    if (m->volume) {
        set_last_error("Storage Media '%s' is still Mounted.", m->name);
        return false;
    }
    // Formatting runs on the registered record itself, not on a mounted instance, so the medium is
    // lent to it for the call and taken back afterwards.
    auto run = [&](FileSystem* fs) {
        if (!fs->format)
            return false;
        fs->medium = m;
        bool ok = fs->format(fs, argument);
        fs->medium = nullptr;
        return ok;
    };
    if (fs_name) {
        FileSystem* fs = file_system_find(fs_name);
        return fs ? run(fs) : false;
    }
    // Without a file system name, each registered one is tried from the newest on until one
    // reports success.
    bool result = false;
    for (FileSystem* fs = g_file_systems; fs; fs = fs->next)
        if ((result = run(fs)))
            return true;
    return result;
}

bool media_read_blocks(StorageMedia* m, uint32_t offset, void* dst, uint32_t length) {
    if (!is_medium(m) || (!dst && length) || !in_range(m, offset, length))
        return false;
    const uint32_t u = static_cast<uint32_t>(m->desc.access_unit);
    auto* out = static_cast<uint8_t*>(dst);
    while (length > 0) {
        // Whole units go straight to the caller's memory when both the offset and the pointer are
        // aligned; everything else passes through the unit buffer. With a unit of 2, reading 4
        // bytes from offset 5 into an aligned buffer copies 1, 2 and 1 bytes, because after the
        // first byte the pointer is no longer aligned to 4.
        if (length >= u && offset % u == 0 && (reinterpret_cast<uintptr_t>(out) & 3) == 0) {
            uint32_t whole = length - length % u;
            if (!m->desc.read(m, out, offset, whole))
                return false;
            out += whole;
            offset += whole;
            length -= whole;
            continue;
        }
        const uint32_t unit = offset - offset % u;
        const uint32_t skip = offset - unit;
        // The unit is fetched even if it is already cached, and stays in the buffer for a later
        // partial write to the same place. After a failure the buffer may hold anything, so the
        // cache is dropped.
        if (!m->desc.read(m, m->unit_buffer, unit, u)) {
            m->cached_unit = -1;
            return false;
        }
        m->cached_unit = unit;
        uint32_t n = u - skip;
        if (n > length)
            n = length;
        std::memcpy(out, m->unit_buffer + skip, n);
        out += n;
        offset += n;
        length -= n;
    }
    return true;
}

bool media_write_blocks(StorageMedia* m, uint32_t offset, const void* src, uint32_t length) {
    if (!is_medium(m) || !m->desc.write || (!src && length) || !in_range(m, offset, length))
        return false;
    const uint32_t u = static_cast<uint32_t>(m->desc.access_unit);
    const auto* in = static_cast<const uint8_t*>(src);
    while (length > 0) {
        if (length >= u && offset % u == 0 && (reinterpret_cast<uintptr_t>(in) & 3) == 0) {
            uint32_t whole = length - length % u;
            // Done before the write, so that a failed write cannot leave an outdated unit marked
            // as valid either.
            invalidate_cache(m, offset, whole);
            if (!m->desc.write(m, in, offset, whole))
                return false;
            in += whole;
            offset += whole;
            length -= whole;
            continue;
        }
        const uint32_t unit = offset - offset % u;
        const uint32_t skip = offset - unit;
        // A partial write replaces only some bytes of a unit, so the others must be in the buffer
        // first. With a unit of 2, writing one byte at offset 7 loads the unit at 6, changes its
        // second byte and writes both back. Consecutive small writes to the same unit skip the
        // load.
        if (m->cached_unit != static_cast<int64_t>(unit)) {
            if (!m->desc.read(m, m->unit_buffer, unit, u)) {
                m->cached_unit = -1;
                return false;
            }
        }
        uint32_t n = u - skip;
        if (n > length)
            n = length;
        std::memcpy(m->unit_buffer + skip, in, n);
        // The medium's contents are unknown after a failed write, so the next partial write has to
        // load the unit again. Units written earlier in the same call stay written.
        if (!m->desc.write(m, m->unit_buffer, unit, u)) {
            m->cached_unit = -1;
            return false;
        }
        m->cached_unit = unit;
        in += n;
        offset += n;
        length -= n;
    }
    return true;
}

bool media_erase(StorageMedia* m, uint32_t offset, uint32_t length) {
    if (!is_medium(m) || !m->desc.erase || !in_range(m, offset, length))
        return false;
    // Without this, a later partial write could put bytes from before the erase back on the
    // medium.
    invalidate_cache(m, offset, length);
    return m->desc.erase(m, offset, length);
}

bool media_ready(StorageMedia* m) {
    // A medium without a ready callback answers false, the same as a busy one.
    if (!is_medium(m) || !m->desc.ready)
        return false;
    return m->desc.ready(m);
}

void storage_progress_set(storage_progress_fn callback, uintptr_t user) {
    g_progress = callback;
    g_progress_user = user;
}

void storage_progress_report(uint32_t position, uint32_t total) {
    if (g_progress)
        g_progress(g_progress_user, position, total);
}

// --- file systems --------------------------------------------------------------

FileSystem* file_system_register(const FileSystem* r) {
    // The sizes must cover the base structures because mounts and handles are allocated with them,
    // leaving a file system room for its own fields behind the base. Mount, open, close and read
    // are required; other operations are tested for null where they are called.
    if (!r || !r->name || r->instance_size < static_cast<int32_t>(sizeof(FileSystem)) ||
        r->file_handle_size < static_cast<int32_t>(sizeof(VfsFile)) ||
        (r->opendir && r->dir_handle_size < static_cast<int32_t>(sizeof(VfsDir))) || !r->mount || !r->open ||
        !r->close || !r->read) {
        set_last_error("Invalid Parameter");
        return nullptr;
    }
    if (file_system_find(r->name)) {
        set_last_error("FileSystem '%s' already exist", r->name);
        return nullptr;
    }
    const size_t name_len = std::strlen(r->name);
    // The name is stored directly behind the record, so it lives exactly as long as the record
    // does.
    auto* fs = static_cast<FileSystem*>(mem_alloc_tagged(sizeof(FileSystem) + name_len + 1, kTagFs));
    if (!fs) {
        set_last_error("Invalid Parameter");
        return nullptr;
    }
    *fs = *r;
    char* name = reinterpret_cast<char*>(fs + 1);
    std::memcpy(name, r->name, name_len + 1);
    fs->name = name;
    fs->medium = nullptr;
    fs->open_files = nullptr;
    fs->open_dirs = nullptr;
    link_front(g_file_systems, fs);
    return fs;
}

void file_system_unregister(FileSystem* fs) {
    // The tag check comes first, then the list search refuses a mounted volume passed by mistake.
    if (!is_fs(fs) || !registered(fs))
        return;
    // Volumes are copies, so they are matched by name, which registration keeps unique. They must
    // go before the record is freed, since their name pointers lead into it.
    for (StorageMedia* m = g_media; m; m = m->next)
        if (m->volume && std::strcmp(m->volume->name, fs->name) == 0)
            unmount_volume(m);
    unlink_from(g_file_systems, fs);
    mem_free_tagged(fs, kTagFs);
}

FileSystem* file_system_find(const char* name) {
    if (!name)
        return nullptr;
    for (FileSystem* fs = g_file_systems; fs; fs = fs->next)
        if (std::strcmp(fs->name, name) == 0)
            return fs;
    return nullptr;
}

FileSystem* file_system_next(FileSystem* fs) {
    if (!fs)
        return g_file_systems;
    return registered(fs) ? fs->next : nullptr;
}

// --- volumes and files -----------------------------------------------------------

FileSystem* vfs_resolve(const char* text, char* path_buf, int32_t max_len) {
    if (!text)
        text = "";
    const char* colon = std::strchr(text, ':');
    const char* path = colon ? colon + 1 : text;
    // max_len leaves out the terminator, so the buffer needs max_len + 1 bytes. A longer path is
    // cut here without notice; resolve_checked refuses it beforehand.
    if (path_buf && max_len >= 0) {
        int32_t n = static_cast<int32_t>(std::strlen(path));
        if (n > max_len)
            n = max_len;
        std::memcpy(path_buf, path, static_cast<size_t>(n));
        path_buf[n] = 0;
    }
    FileSystem* first = nullptr;
    const size_t name_len = colon ? static_cast<size_t>(colon - text) : 0;
    for (StorageMedia* m = g_media; m; m = m->next) {
        FileSystem* v = m->volume;
        if (!v)
            continue;
        if (!first)
            first = v;
        // "DATA:/a.txt" picks the volume labelled DATA, in upper or lower case, and yields the
        // path "/a.txt". An unknown label, or no colon at all, falls back to the first mounted
        // volume in the list, the one on the newest medium.
        if (colon && v->label && std::strlen(v->label) == name_len &&
            cstr_compare_nocase_n(v->label, text, static_cast<int>(name_len)) == 0)
            return v;
    }
    return first;
}

namespace {

// Resolves into a bounded buffer; null (and nothing done) when the path does
// not fit or nothing is mounted.
FileSystem* resolve_checked(const char* text, char (&path)[kMaxPath + 1]) {
    if (!text)
        return nullptr;
    const char* colon = std::strchr(text, ':');
    if (std::strlen(colon ? colon + 1 : text) > static_cast<size_t>(kMaxPath)) {
        set_last_error("Invalid Parameter");
        return nullptr;
    }
    return vfs_resolve(text, path, kMaxPath);
}

}  // namespace

bool vfs_volume_info(const char* text, string* medium_name, string* fs_name, uint32_t* total, uint32_t* free_bytes) {
    char path[kMaxPath + 1];
    // Only the volume matters here, so a maximum of 0 reduces the path to an empty string, and its
    // length is not checked.
    FileSystem* v = vfs_resolve(text, path, 0);
    if (!v)
        return false;
    if (medium_name)
        medium_name->assign_cstr(v->medium ? v->medium->name : "");
    if (fs_name)
        fs_name->assign_cstr(v->name);
    if (total)
        *total = v->total_bytes;
    if (free_bytes)
        *free_bytes = v->free_bytes;
    return true;
}

void vfs_poll_all() {
    for (StorageMedia* m = g_media; m; m = m->next)
        if (m->volume && m->volume->poll)
            m->volume->poll(m->volume);
}

// Returns the smallest value the mounted volumes report, or INT_MAX if none of them has anything
// to report.
int vfs_due_ms() {
    int due = INT_MAX;
    for (StorageMedia* m = g_media; m; m = m->next)
        if (m->volume && m->volume->due_ms) {
            const int d = m->volume->due_ms(m->volume);
            due = d < due ? d : due;
        }
    return due;
}

VfsFile* vfs_open(const char* text, const char* mode) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    if (!v)
        return nullptr;
    const size_t len = std::strlen(path);
    const size_t hsize = static_cast<size_t>(v->file_handle_size);
    // The block holds the file system's own handle structure followed by a copy of the path, so
    // the path remains valid until the handle is freed.
    auto* f = static_cast<VfsFile*>(mem_alloc_tagged(hsize + len + 1, kTagFile));
    if (!f)
        return nullptr;
    std::memset(f, 0, hsize);
    f->path = reinterpret_cast<char*>(f) + hsize;
    std::memcpy(f->path, path, len + 1);
    f->volume = v;
    f->position = 0;
    // Only a mode starting with 'w' opens for writing; any other mode, or null, opens for reading.
    if (!v->open(f, mode && mode[0] == 'w')) {
        mem_free_tagged(f, kTagFile);
        return nullptr;
    }
    // Linked only after a successful open, so an unmount does not close a handle the file system
    // never accepted.
    link_front(v->open_files, f);
    return f;
}

bool vfs_close(VfsFile* f) {
    if (!is_file(f))
        return false;
    FileSystem* v = f->volume;
    // The handle is freed whatever close returns, so after false the pointer is just as dead and
    // the call cannot be repeated.
    bool ok = v->close(f);
    unlink_from(v->open_files, f);
    mem_free_tagged(f, kTagFile);
    return ok;
}

namespace {

// Limits the product to what the callbacks can take: 65536 items of 65536 bytes become INT32_MAX.
// Zero or negative arguments give 0.
int32_t byte_count(int32_t size, int32_t count) {
    if (size <= 0 || count <= 0)
        return 0;
    int64_t n = static_cast<int64_t>(size) * count;
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

}  // namespace

int32_t vfs_read(void* buffer, int32_t size, int32_t count, VfsFile* f) {
    if (!is_file(f) || !buffer)
        return 0;
    // The file system's result is passed on unchanged; it is not divided by size as fread would
    // do.
    return f->volume->read(f, buffer, byte_count(size, count));
}

int32_t vfs_write(const void* buffer, int32_t size, int32_t count, VfsFile* f) {
    if (!is_file(f) || !buffer || !f->volume->write)
        return 0;
    return f->volume->write(f, buffer, byte_count(size, count));
}

uint32_t vfs_seek(VfsFile* f, int32_t offset, int whence) {
    if (!is_file(f))
        return 0;
    FileSystem* v = f->volume;
    if (!v->seek)
        return f->position;
    const uint32_t off = static_cast<uint32_t>(offset);
    uint32_t target;
    switch (whence) {
        case 0: target = off; break;
        case 1: target = f->position + off; break;
        // Offsets from the end count backwards, unlike fseek: 10 in a file of 100 bytes gives
        // position 90.
        case 2: target = f->size - off; break;
        default: return f->position;
    }
    // A target beyond the end is pulled back to the end, so seeking never extends a file.
    if (target > f->size)
        target = f->size;
    // The position becomes what the file system reports, which may differ from the target.
    f->position = v->seek(f, target);
    return f->position;
}

uint32_t vfs_size(VfsFile* f) { return is_file(f) ? f->size : 0; }
uint32_t vfs_tell(VfsFile* f) { return is_file(f) ? f->position : 0; }

bool vfs_mkdir(const char* text) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    return v && v->mkdir ? v->mkdir(v, path) : false;
}

bool vfs_remove(const char* text) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    return v && v->remove ? v->remove(v, path) : false;
}

bool vfs_rename(const char* text, const char* new_path) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    if (!new_path || std::strlen(new_path) > static_cast<size_t>(kMaxPath))
        return false;
    // Only the first path selects the volume. The new one is handed over as given, so a label in
    // front of it is not removed here.
    return v && v->rename ? v->rename(v, path, new_path) : false;
}

bool vfs_rmdir(const char* text) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    return v && v->rmdir ? v->rmdir(v, path) : false;
}

VfsDir* vfs_opendir(const char* text) {
    char path[kMaxPath + 1];
    FileSystem* v = resolve_checked(text, path);
    if (!v || !v->opendir)
        return nullptr;
    const size_t hsize = static_cast<size_t>(v->dir_handle_size);
    auto* d = static_cast<VfsDir*>(mem_alloc_tagged(hsize, kTagDir));
    if (!d)
        return nullptr;
    std::memset(d, 0, hsize);
    d->volume = v;
    if (!v->opendir(d, path)) {
        mem_free_tagged(d, kTagDir);
        return nullptr;
    }
    link_front(v->open_dirs, d);
    return d;
}

VfsDir* vfs_readdir(VfsDir* d) {
    if (!is_dir(d) || !d->volume->readdir)
        return nullptr;
    // The handle doubles as the result, and null means no further entry. It is not freed at that
    // point; vfs_closedir is still needed.
    return d->volume->readdir(d) ? d : nullptr;
}

void vfs_closedir(VfsDir* d) {
    if (!is_dir(d))
        return;
    FileSystem* v = d->volume;
    if (v->closedir)
        v->closedir(d);
    unlink_from(v->open_dirs, d);
    mem_free_tagged(d, kTagDir);
}

// --- named devices -------------------------------------------------------------

namespace {

class DEVICE_LIST;
class DEVICE : public bs_cstring<32, DEVICE_LIST, DEVICE> {
public:
    explicit DEVICE(const char* name, uintptr_t v) : bs_cstring<32, DEVICE_LIST, DEVICE>(name), value(v) {}
    uintptr_t value;
};
class DEVICE_LIST : public bs_stringlist<DEVICE_LIST, DEVICE> {
public:
    ~DEVICE_LIST() { delete_all(); }
};

DEVICE_LIST& devices() {
    // Built on first use, so devices can be registered from static initializers in other source
    // files.
    static DEVICE_LIST list;
    return list;
}

// Names compare on their first 31 characters, the room of a key.
DEVICE* find_device(const char* name) {
    if (!name)
        return nullptr;
    cstring<32> key(name);
    return devices().find(key);
}

}  // namespace

bool device_register(const char* name, uintptr_t value) {
    if (!name || find_device(name))
        return false;
    auto* d = new DEVICE(name, value);
    // The list takes over the node only when the insert succeeds; otherwise it has to be deleted
    // here.
    if (!devices().insert(d)) {
        delete d;
        return false;
    }
    return true;
}

uintptr_t device_lookup(const char* name) {
    DEVICE* d = find_device(name);
    // 0 stands for an unknown name, but also for a device registered with the value 0.
    return d ? d->value : 0;
}

bool device_unregister(const char* name) {
    DEVICE* d = find_device(name);
    if (!d)
        return false;
    delete d;
    return true;
}

// --- paths -----------------------------------------------------------------------

namespace {

// Appends the components of `path` to out, whose first `floor` characters
// (the base) are never removed by "..".
int32_t append_components(string& out, const char* path, int32_t floor) {
    const char* p = path ? path : "";
    while (*p) {
        while (*p == '/' || *p == '\\')
            ++p;
        const char* start = p;
        while (*p && *p != '/' && *p != '\\')
            ++p;
        const int32_t n = static_cast<int32_t>(p - start);
        // Doubled or trailing separators yield empty components, which are dropped together with
        // ".".
        if (n == 0 || (n == 1 && start[0] == '.'))
            continue;
        if (n == 2 && start[0] == '.' && start[1] == '.') {
            // Walks back to the last separator and cuts it off too: "/a/b" becomes "/a". At the
            // floor nothing is removed, so joining "../../x" to "/base" gives "/base/x" and cannot
            // climb out of the base.
            int32_t cut = out.length;
            while (cut > floor && out.c_str()[cut - 1] != '/')
                --cut;
            if (cut > floor)
                --cut;  // the separator before the component
            out.set_length(cut < floor ? floor : cut);
            continue;
        }
        // Separators are written as '/', whichever kind the input used, and each component gets
        // one in front.
        out.append_char('/');
        out.append_cstr_n(start, n);
    }
    return out.length;
}

}  // namespace

int32_t vfs_path_normalize(string& out, const char* path) {
    // Cleared before path is read, so path must not point into out. "a//b/../c" becomes "/a/c",
    // and an input that leaves no component becomes "/".
    out.clear();
    append_components(out, path, 0);
    if (out.length == 0)
        out.append_char('/');
    return out.length;
}

int32_t vfs_path_join(string& out, const char* base, const char* relative) {
    out.assign_cstr(base);
    // Trailing separators go because each appended component brings its own; base "/" shrinks to
    // nothing and "a" then gives "/a". The rest of the base is kept as it is, including any ".."
    // in it.
    while (out.length > 0 && (out.c_str()[out.length - 1] == '/' || out.c_str()[out.length - 1] == '\\'))
        out.set_length(out.length - 1);
    return append_components(out, relative, out.length);
}
