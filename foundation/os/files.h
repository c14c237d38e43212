// Files, directories and path names.
//
// Files and directory enumerations are opaque handles (tracked blocks): null
// stands for none and is accepted everywhere; a closed handle is refused.
// Paths are 8-bit texts passed through as bytes; a '\' in a path handed to the
// file functions is read as '/', so stored Windows-style paths still open.
// The path scans treat '/', '\' and ':' alike as separators.
//
// Failures are reported by the result only (no last-error text), except for
// file_save, which is meant for user-facing saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/os/threads.h"

class string;

struct OsFileRec;
typedef OsFileRec* os_file;
struct OsDirRec;
typedef OsDirRec* os_dir;

// Open mode bits of file_open. The programs use 1 (read an existing file) and
// 6 (write a new file). The share bits are accepted and have no effect.
enum : int {
    FILE_MODE_READ = 1,
    FILE_MODE_WRITE = 2,
    FILE_MODE_CREATE = 4,  // create or truncate; without it the file must exist
    FILE_MODE_SHARE_READ = 8,
    FILE_MODE_SHARE_WRITE = 16,
};

// Entry attribute bits of dir_next.
enum : int {
    DIR_ATTR_DIRECTORY = 1,
    DIR_ATTR_WRITABLE = 2,
    DIR_ATTR_READ_ONLY = 4,
    DIR_ATTR_HIDDEN = 8,  // name begins with '.'
};
// Entry kinds of dir_next.
enum : int { DIR_KIND_DIRECTORY = 1, DIR_KIND_FILE = 2 };

// ---- files -----------------------------------------------------------------

os_file file_open(const char* path, int mode);  // null on failure (also for a folder)
void file_close(os_file file);
uint32_t file_size(os_file file);  // low 32 bits; 0 for null
uint32_t file_read(os_file file, void* buffer, uint32_t count);
uint32_t file_write(os_file file, const void* buffer, uint32_t count);
// Writes text with every lone LF stored as CR LF (a CR LF already present is
// kept as it is). Returns the number of source bytes consumed (count when all
// went out), 0 for null or on failure.
uint32_t file_write_text(os_file file, const char* text, uint32_t count);
// Origin 1: from the current position; 2: from the end; else from the start.
// The new position (low 32 bits); 0 for null; 0xFFFFFFFF when the position
// would fall before the start (nothing moves).
uint32_t file_seek(os_file file, int32_t distance, int origin);
uint32_t file_tell(os_file file);
bool file_delete(const char* path);  // true when deleted or absent
bool file_exists(const char* path);  // a file or folder is there

// Creation (birth time where the file system keeps one, else the last change),
// last access and last write in local time; any record may be null. The day
// of the week is left untouched.
bool file_get_times(const char* path, OS_LOCALTIME* creation, OS_LOCALTIME* last_access, OS_LOCALTIME* last_write);
// Sets last access and last write from local-time records (null leaves one as
// it is); a creation time cannot be set here and is ignored. False when the
// file cannot be opened for writing.
bool file_set_times(const char* path, const OS_LOCALTIME* creation, const OS_LOCALTIME* last_access,
                    const OS_LOCALTIME* last_write);

// Reads a regular file whole into a block from the C library (free() it), with
// a zero byte behind the data. `raw` false reads text: CR LF becomes LF, so the
// length can be below the file size. Null when the file cannot be read or is
// larger than FILE_READ_ALL_MAX. *out_length (when given) is 0 on failure.
constexpr size_t FILE_READ_ALL_MAX = size_t{1} << 30;
char* file_read_all(const char* path, bool raw, size_t* out_length);

// Saves safely: writes a temporary file beside the target, flushes it,
// renames it over the target and syncs the folder. `text` stores line breaks as CR LF. On failure
// the target is untouched, the last-error text says why and the result is
// false.
// The last-error text names the path and the cause ("Unable to save file
// '<path>': No space left on device"). Leftovers of earlier saves of the same
// file are removed first (file_remove_save_leftovers).
bool file_save(const char* path, const void* data, size_t size, bool text);
// The temporary a save of `target` writes: "<target>.tmp<process>-<serial>".
std::string file_save_temporary_name(const std::string& target, unsigned serial);
// Removes the temporaries that saves of this file killed part way left beside
// it: only names of the form above, only regular files, and only where the
// process named is gone (or, for this process's own number, where the file is
// older than this process). Anything else in the folder is left alone.
// Returns how many were removed.
int file_remove_save_leftovers(const char* path);

// Keeps a file that is about to be replaced because it could not be read
// whole, under the first free name of <file>.bad, <file>.bad.1, ...
// <file>.bad.999: a hard link where the file system allows it (the file stays
// in place until the new one is renamed over it), else a rename that never
// replaces an earlier kept file (RENAME_NOREPLACE; where the folder takes no
// rename flags, a plain rename made only while the name is still free). A name that already holds this very file
// counts as kept. `follow_links` keeps the file a symbolic link at `path`
// points to (what file_save replaces) beside that file. Returns 0 with the
// name in *kept (empty when there was no file), or an errno value: then the
// file must not be replaced.
int file_keep_damaged(const char* path, bool follow_links, string* kept);
// The name file_keep_damaged would keep the file under now (the name that
// already holds it, else the first free one); empty when there is no file
// or no free name.
std::string file_damaged_keep_name(const char* path, bool follow_links);
// Saves as file_save does, keeping the file it replaces (links followed)
// under the name file_keep_damaged would give it, in *kept (empty when there
// was no file). The new file is written whole before anything moves, and the
// old one is at every moment under its own name or its kept one, never only
// under a temporary's name (which a later save removes). The file's name
// never stands without a file: the old file is linked to its kept name, else
// (a file system without links) the new one is moved to the kept name and
// swapped with the old one; only where neither works (no links, no
// RENAME_EXCHANGE) is the old file moved first and put back when the new one
// cannot follow. A folder that takes no rename flags at all gets plain
// renames onto names just found free. On failure the last-error text says
// why, and the old file is under its own name again with *kept empty (or,
// where it could not be put back, *kept names where it is).
bool file_save_keeping(const char* path, const void* data, size_t size, bool text, string* kept);

// Makes the last changes of the names in the folder holding `path` (a save's
// renames) last over a power loss: an fsync of the folder. Every safe save
// does it after its last rename; a folder that cannot be synced is left as it
// is (the new file is in place by then, and undoing the save would lose more).
void file_sync_folder(const char* path);

// ---- the steps of a save: a test seam ----------------------------------------

// What a save or a keep (file_save, file_save_keeping, file_keep_damaged, the
// settings store) does to a folder's names, one call each.
enum FileStep : int {
    FILE_STEP_LINK,              // link(from, to)
    FILE_STEP_RENAME,            // rename(from, to), replacing a file at `to`
    FILE_STEP_RENAME_NOREPLACE,  // renameat2(from, to, RENAME_NOREPLACE)
    FILE_STEP_RENAME_EXCHANGE,   // renameat2(from, to, RENAME_EXCHANGE)
    FILE_STEP_SYNC_FOLDER,       // file_sync_folder: `from` is the folder, `to` empty
};
// Each step is offered to the hook before it is made: 0 lets it go ahead; an
// errno value fails it as the system would, with nothing done. Tests stand in
// this way for folders that refuse links (FAT: EPERM) or rename flags (libfuse
// 2 folders, many network shares: EINVAL), fail a step, or end a process at
// one. Null (the default) removes the hook.
typedef int (*file_step_hook)(int step, const char* from, const char* to, intptr_t user);
void file_set_step_hook(file_step_hook hook, intptr_t user);

// ---- directories -----------------------------------------------------------

os_dir dir_open(const char* path);  // null when the folder does not exist
// The next entry other than "." and "..": its name into `name`, its kind into
// *kind (when given); returns its attribute bits, 0 at the end (also for a
// null enumeration or name).
int dir_next(os_dir dir, string* name, int* kind);
void dir_close(os_dir dir);
bool dir_create(const char* path);  // true when created or a folder is there already
bool dir_remove(const char* path);  // the folder must be empty

typedef void (*dir_watch_fn)(intptr_t user);
// Folder watching is inert: no watch is started and 0 is returned.
intptr_t os_dir_watch_start(const char* path, dir_watch_fn callback, int flags, intptr_t user);
void os_dir_watch_stop(intptr_t watch);

// ---- paths -------------------------------------------------------------------

// The part after the last separator (the whole path without one), copied into
// `out` when given; returns a pointer into the path's text.
const char* path_file_name(const string& path, string* out);
// The part before the last separator, without it; empty without a separator.
void path_dir_part(const string& path, string& out);
// Name = the last component up to its last dot (or all of it); extension =
// from that dot on, dot included. Both outputs are emptied first.
void path_split_name_ext(const string& path, string* name, string* ext);
// Removes the last component's extension and appends `ext` unchanged (null
// only removes).
void path_set_ext(string& path, const string* ext);

// The path with every '\' turned into '/' (how the file functions read paths).
void path_to_native(const char* path, string& out);
// The path as one that names the same file from any working directory: a
// relative one is joined to the working directory of now (its leading "./"
// left out); an absolute or empty one is copied as it is, and so is a
// relative one when the working directory cannot be read.
void path_absolute(const char* path, string& out);
