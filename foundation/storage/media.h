#pragma once
// A small storage stack in the style of an embedded device:
//
//   storage media   raw block devices given by a few callbacks ("FLASH")
//   file systems    registered by name through a record of operations (FFS)
//   volumes         a file system mounted on a medium
//   vfs_*           file and directory handles addressed as "volume:path"
//
// Media, file systems, volumes and handles are tracked blocks ("__SM",
// "__FS", "FILE", "_DIR"); an operation given a block that is not of its kind
// does nothing and returns its failure value. Failures set the last-error
// text. The stack is used by the GUI thread only and takes no locks.

#include <cstddef>
#include <cstdint>

class string;
struct StorageMedia;
struct FileSystem;
struct VfsFile;
struct VfsDir;

typedef bool (*media_read_fn)(StorageMedia* medium, void* dst, uint32_t offset, uint32_t length);
typedef bool (*media_write_fn)(StorageMedia* medium, const void* src, uint32_t offset, uint32_t length);
typedef bool (*media_erase_fn)(StorageMedia* medium, uint32_t offset, uint32_t length);
typedef bool (*media_ready_fn)(StorageMedia* medium);
typedef int (*media_misc_fn)(StorageMedia* medium);

// What a medium's creator describes; copied by storage_media_create.
struct StorageMediaDesc {
    int32_t desc_size = sizeof(StorageMediaDesc);  // refused when smaller
    const char* name = nullptr;                    // copied
    int32_t size = 0;                              // bytes addressable
    int32_t access_unit = 1;                       // smallest read/write, bytes
    int32_t erase_unit = 0;                        // sector size, bytes
    media_read_fn read = nullptr;                  // required
    media_write_fn write = nullptr;                // may be null (read-only)
    media_erase_fn erase = nullptr;                // may be null
    media_ready_fn ready = nullptr;                // may be null: never busy
    media_misc_fn misc = nullptr;                  // unused by the stack
    uintptr_t user = 0;                            // the creator's word
};

struct StorageMedia {
    StorageMedia* prev;
    StorageMedia* next;
    FileSystem* volume;  // the mounted volume, or null
    StorageMediaDesc desc;
    int64_t cached_unit;  // medium offset of the unit in unit_buffer, -1 = none
    uint8_t* unit_buffer;
    uint8_t* erase_buffer;
    char* name;  // desc.name points here too
};

// Progress of long operations (format): (user word, position, total).
typedef void (*storage_progress_fn)(uintptr_t user, uint32_t position, uint32_t total);

// The record of operations a file system registers; a mounted volume is a
// block of instance_size bytes that starts with a copy of it, followed by the
// file system's own state.
struct FileSystem {
    FileSystem* prev;
    FileSystem* next;
    StorageMedia* medium;   // being mounted or formatted
    int32_t instance_size;  // >= sizeof(FileSystem)
    const char* name;
    const char* label;     // set by the file system at mount
    uint32_t total_bytes;  // set at mount
    uint32_t free_bytes;   // kept by the file system
    VfsFile* open_files;
    int32_t file_handle_size;  // >= sizeof(VfsFile)
    VfsDir* open_dirs;
    int32_t dir_handle_size;  // >= sizeof(VfsDir) when opendir is given

    bool (*mount)(FileSystem* volume);  // required
    void (*unmount)(FileSystem* volume);
    void (*poll)(FileSystem* volume);                          // once per main-loop turn
    int (*due_ms)(FileSystem* volume);                         // until poll has work to do (INT_MAX: none); null: none
    bool (*format)(FileSystem* record, const char* argument);  // FFS: the volume label
    bool (*open)(VfsFile* file, bool writing);                 // required
    bool (*close)(VfsFile* file);                              // required
    int32_t (*read)(VfsFile* file, void* dst, int32_t bytes);  // required
    int32_t (*write)(VfsFile* file, const void* src, int32_t bytes);
    uint32_t (*seek)(VfsFile* file, uint32_t position);
    bool (*remove)(FileSystem* volume, const char* path);
    bool (*rename)(FileSystem* volume, const char* path, const char* new_path);
    bool (*mkdir)(FileSystem* volume, const char* path);
    bool (*rmdir)(FileSystem* volume, const char* path);
    bool (*opendir)(VfsDir* dir, const char* path);
    bool (*readdir)(VfsDir* dir);
    void (*closedir)(VfsDir* dir);
};

// An open file; the file system's state follows (file_handle_size in all),
// then the path text.
struct VfsFile {
    char* path;
    uint32_t size;
    uint32_t reserved;
    VfsFile* prev;
    VfsFile* next;
    FileSystem* volume;
    uint32_t position;
};

// An open directory; after a successful readdir the first fields describe the
// entry. The file system's state follows.
struct VfsDir {
    const char* name;
    uint32_t size;
    uint8_t attributes;
    VfsDir* prev;
    VfsDir* next;
    FileSystem* volume;
};

// --- media ---------------------------------------------------------------------

// Null with "Invalid Parameter" when the descriptor is too small, has no name,
// no read callback or a non-positive size or access unit.
StorageMedia* storage_media_create(const StorageMediaDesc* desc);
void storage_media_destroy(StorageMedia* medium);
StorageMedia* storage_media_find(const char* name);
const char* storage_media_name(StorageMedia* medium);
// The next medium (newest first; the first is storage_media_next(nullptr)).
StorageMedia* storage_media_next(StorageMedia* medium);
bool storage_media_mount(const char* name);
bool storage_media_unmount(const char* name);
// Formats the medium with the named file system (or the first that accepts);
// refused while the medium is mounted.
bool storage_media_format(const char* name, const char* argument, const char* fs_name);

// Reads and writes of any alignment and length; false on a callback failure
// and for a range outside the medium.
bool media_read_blocks(StorageMedia* medium, uint32_t offset, void* dst, uint32_t length);
bool media_write_blocks(StorageMedia* medium, uint32_t offset, const void* src, uint32_t length);
bool media_erase(StorageMedia* medium, uint32_t offset, uint32_t length);
// The ready callback's answer; 0 for a medium without one.
bool media_ready(StorageMedia* medium);

void storage_progress_set(storage_progress_fn callback, uintptr_t user);
// Reports through the progress callback, when one is set.
void storage_progress_report(uint32_t position, uint32_t total);

// --- file systems --------------------------------------------------------------

FileSystem* file_system_register(const FileSystem* record);
void file_system_unregister(FileSystem* fs);
FileSystem* file_system_find(const char* name);
FileSystem* file_system_next(FileSystem* fs);

// --- volumes and files -----------------------------------------------------------

// The volume named before the first ':' (label, ASCII case ignored), or the
// first mounted volume; the path inside it goes to path_buf (at most max_len
// characters and a NUL). Null when nothing is mounted.
FileSystem* vfs_resolve(const char* text, char* path_buf, int32_t max_len);
// Any output may be null.
bool vfs_volume_info(const char* text, string* medium_name, string* fs_name, uint32_t* total, uint32_t* free_bytes);
void vfs_poll_all();
// The time until a mounted volume's poll has work to do (INT_MAX: none): the
// main loop may sleep that long.
int vfs_due_ms();

VfsFile* vfs_open(const char* text, const char* mode);  // mode "w..." opens for writing
bool vfs_close(VfsFile* file);
int32_t vfs_read(void* buffer, int32_t size, int32_t count, VfsFile* file);
int32_t vfs_write(const void* buffer, int32_t size, int32_t count, VfsFile* file);
// whence 0 from the start, 1 from the position, 2 back from the end; the
// result never passes the size.
uint32_t vfs_seek(VfsFile* file, int32_t offset, int whence);
uint32_t vfs_size(VfsFile* file);
uint32_t vfs_tell(VfsFile* file);

bool vfs_mkdir(const char* text);
bool vfs_remove(const char* text);
bool vfs_rename(const char* text, const char* new_path);
bool vfs_rmdir(const char* text);
VfsDir* vfs_opendir(const char* text);
VfsDir* vfs_readdir(VfsDir* dir);  // the handle while entries remain, else null
void vfs_closedir(VfsDir* dir);

// --- named devices -------------------------------------------------------------

bool device_register(const char* name, uintptr_t value);
uintptr_t device_lookup(const char* name);
bool device_unregister(const char* name);

// --- paths -----------------------------------------------------------------------

// "/" + path, or base + "/" + relative: '\\' read as '/', runs of separators
// collapsed, "." dropped, ".." removing the previous component (never past
// the base), no trailing '/'. Returns the resulting length.
int32_t vfs_path_normalize(string& out, const char* path);
int32_t vfs_path_join(string& out, const char* base, const char* relative);
