// Persistent settings, start at logon, file-type entries, the program's own
// path, opening documents, file dialogs and the text clipboard.
//
// Settings live in one file per program under $XDG_CONFIG_HOME/korvo/ (or
// ~/.config/korvo/), "<program>.settings". Values keep their type: a 4-byte
// number, raw bytes or text; names are compared without regard to ASCII case.
// Every write is a locked read-modify-write that replaces the file by an
// atomic rename, so processes writing different values never lose each
// other's; readers never see a half-written file.
//
// Dialogs and the clipboard are hooks that the upper layers install (a dialog
// drawn by the toolkit, the platform clipboard). Without a hook, dialogs take
// their answers from a scripted queue (cancel when it is empty) and the
// clipboard is kept in process.
#pragma once

#include <cstddef>
#include <cstdint>

class string;
class dstring;

// ---- settings ----------------------------------------------------------------

// Value types as stored.
enum : int {
  SETTINGS_NONE = 0,
  SETTINGS_TEXT = 1,
  SETTINGS_BINARY = 3,
  SETTINGS_NUMBER = 4,  // 4-byte number, read back as 4 little-endian bytes
};

// Limits on what the store accepts and reads back.
constexpr int32_t SETTINGS_NAME_MAX = 255;
constexpr int32_t SETTINGS_VALUE_MAX = 1 << 20;

// The store's name ("editor", "daemon"); "korvo" until set. Call at start-up.
void settings_set_program(const char* name);
// The full path of the settings file.
void settings_file_path(string& out);

// Reads the value's bytes (any type; text without its terminating zero). 1 on
// success; 0 when it is missing or larger than `size` (nothing is written).
int settings_read(const char* name, void* buffer, int32_t size);
// Reads a value as text into the string (a growable string grows to fit; a
// fixed one must hold it with its zero). 1 on success, 0 otherwise (the string
// is then unchanged).
int settings_read_string(const char* name, string& out);
// Size in bytes of the value, -1 when missing.
int32_t settings_value_size(const char* name);
// SETTINGS_NONE when missing.
int settings_value_type(const char* name);

// Writes a number when size is 4, raw bytes otherwise. 0 after a write, else
// an errno value (the store could not be written).
int settings_write(const char* name, const void* data, int32_t size);
int settings_write_string(const char* name, const string& text);
int settings_write_string(const char* name, const char* text);
// Removes a value; 0 also when it was missing.
int settings_delete(const char* name);

// ---- start at logon ----------------------------------------------------------

// An XDG autostart entry "<program file name>.desktop" under
// $XDG_CONFIG_HOME/autostart whose Exec line is the absolute, quoted program
// path. Set: the entry exists, is not hidden and starts this program.
bool autostart_is_set();
// Adds (on) or removes (off) the entry; 0, or an errno value on failure.
int autostart_set(bool on = true);
void autostart_file_path(string& out);
// The Exec value for a program path: quoted and escaped as desktop entries
// require ('"', '`', '$', '\' escaped inside the quotes, '%' doubled, then the
// string-value escapes).
void desktop_exec_quote(const char* path, string& out);

// ---- the program and documents ---------------------------------------------

// Replaces the program path that program_path reports (tests; null restores
// the running executable). A relative path is made absolute.
void os_set_program_path(const char* path);
// The running program's full path; its length (cut at size - 1), 0 on failure.
int32_t program_path(char* buffer, int32_t size);
// The program's folder without a trailing separator; its length, 0 on failure.
int32_t module_dir(char* buffer, int32_t size);

// Opens a document or program with the desktop's default handler. The file is
// passed as one argument, never through a shell. Always 1.
typedef void (*shell_open_fn)(const char* file);
int shell_open(const char* file);
void shell_open_set_hook(shell_open_fn hook);  // null restores the default
void os_stub();

// ---- file-type entries ---------------------------------------------------------
// Kept as a key tree in $XDG_CONFIG_HOME/korvo/classes.settings (a record of
// the association, not desktop integration). The class name is "A.T".

bool file_assoc_write(const char* program, const char* app, const char* type, int icon);
bool file_assoc_set_type(const char* app, const char* type, const char* extension_key);
bool file_assoc_check(const char* app, const char* type, const char* extension_key);
bool file_assoc_exists(const char* app, const char* type);
bool file_assoc_delete(const char* key);  // only a key without sub-keys
void shell_assoc_changed();
// The default value of a key in that tree (tests and callers that inspect it).
bool file_assoc_read_key(const char* key, string& out);

// ---- dialogs -------------------------------------------------------------------

enum : int {
  DIALOG_OPEN_FILE = 1,
  DIALOG_OPEN_FILES = 2,
  DIALOG_SAVE_FILE = 3,
  DIALOG_FOLDER = 4,
};
enum : uint32_t {
  DIALOG_FILE_MUST_EXIST = 1,
  DIALOG_PATH_MUST_EXIST = 2,
  DIALOG_OVERWRITE_PROMPT = 4,
  DIALOG_HIDE_READ_ONLY = 8,
  DIALOG_ALLOW_MULTIPLE = 16,
};

struct DialogRequest {
  int kind;
  uint32_t flags;
  const char* title;        // never null
  const char* description;  // filter description, "" for all files
  const char* extension;    // e.g. ".zrml", "" for all files
  const char* initial;      // initial path, "" for none
};

struct DialogResult;
// Adds a chosen path (the hook calls it once per path, in selection order).
void dialog_result_add(DialogResult* result, const char* path);

// Shows the dialog; true when the user confirmed (with at least one path).
typedef bool (*dialog_hook_fn)(const DialogRequest* request, DialogResult* result);
void dialog_set_hook(dialog_hook_fn hook);  // null: the scripted queue

// Scripted answers, used while no hook is installed. Each dialog takes one.
void dialog_script_push(const char* path);  // null answers with cancel
void dialog_script_push_files(const char* const* paths, int count);
void dialog_script_clear();
int dialog_script_pending();
// The last request shown (strings valid until the next dialog); null before.
const DialogRequest* dialog_last_request();

// Whether a file name passes the filter: everything when the description or
// the extension is empty, else names ending in the extension (ASCII case
// ignored).
bool dialog_filter_accepts(const char* description, const char* extension, const char* file_name);

// 1 and the chosen path in `path` (which also holds the initial path); 0 on
// cancel, or when the choice does not fit into a fixed-size string (`path`
// unchanged).
int choose_open_file(const char* title, string& path, const char* description, const char* extension);
int choose_save_file(const char* title, string& path, const char* description, const char* extension);
int choose_folder(const char* title, string& path);
// Several files: a new array of `*count` strings (free with delete[]) in
// selection order; returns the count, 0 on cancel (*files null).
int choose_open_files(const char* title, dstring** files, int* count, const char* description,
                      const char* extension);

// ---- clipboard -------------------------------------------------------------------

// Platform hooks: set stores `length` bytes of 8-bit text; get fills `out`
// and answers false when the clipboard holds no text.
typedef bool (*clipboard_set_fn)(const char* text, int32_t length);
typedef bool (*clipboard_get_fn)(dstring* out);
void clipboard_set_hooks(clipboard_set_fn set, clipboard_get_fn get);  // nulls: in process

void clipboard_set_text(const char* text, int32_t length);
// Copies min(size - 1, text length) bytes and a zero; returns the bytes of
// text copied, 0 when there is no text (or no room).
int32_t clipboard_get_text(char* buffer, int32_t size);
// Size of the clipboard text with its zero byte; 0 when there is none.
int32_t clipboard_text_size();
