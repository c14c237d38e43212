// File dialogs and the text clipboard, as hooks that the upper layers
// install (a dialog drawn by the toolkit, the platform clipboard). Without a
// hook, dialogs take their answers from a scripted queue (cancel when it is
// empty) and the clipboard is kept in process.
#pragma once

#include <cstdint>

class string;
class dstring;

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
int choose_open_files(const char* title, dstring** files, int* count, const char* description, const char* extension);

// ---- clipboard -------------------------------------------------------------------

// What stopped a read of the clipboard short of its whole text: the
// platform's clipboard is another program's, which may hand its text over
// slowly, in part or not at all. Nothing of a text read in part is handed out.
enum : int {
    CLIPBOARD_READ_WHOLE = 0,          // read whole, or no text there
    CLIPBOARD_READ_TOO_LARGE = 1,      // over kClipboardMostMiB
    CLIPBOARD_READ_OWNER_GONE = 2,     // its program closed while handing it over
    CLIPBOARD_READ_TIMED_OUT = 3,      // not handed over whole in time
    CLIPBOARD_READ_CHANGED = 4,        // a part came as something else than the text
    CLIPBOARD_READ_QUIT = 5,           // this program was asked to end meanwhile
    CLIPBOARD_READ_OUT_OF_MEMORY = 6,  // it did not fit into memory
};
// The most of a text the platform's clipboard is read for.
constexpr int32_t kClipboardMostMiB = 256;

struct ClipboardRead {
    int stop = CLIPBOARD_READ_WHOLE;
    // Characters of the text that the 8-bit text cannot hold (an emoji), each
    // given as '?'.
    int32_t replaced = 0;
    // The bound on the read's wait, in milliseconds (said when it timed out).
    int32_t bound_ms = 0;
};

// Platform hooks: set stores `length` bytes of 8-bit text; get reads the
// clipboard once into `out`, says in `read` what stopped it short of the
// whole text, and answers false when there is no whole text.
typedef bool (*clipboard_set_fn)(const char* text, int32_t length);
typedef bool (*clipboard_get_fn)(dstring* out, ClipboardRead* read);
void clipboard_set_hooks(clipboard_set_fn set, clipboard_get_fn get);  // nulls: in process

void clipboard_set_text(const char* text, int32_t length);
// The clipboard text, read once, into `out`: false when there is none or it
// could not be read whole (`out` then empty, and `read`, when given, says
// why).
bool clipboard_read(dstring& out, ClipboardRead* read);
// Copies min(size - 1, text length) bytes and a zero; returns the bytes of
// text copied, 0 when there is no text (or no room).
int32_t clipboard_get_text(char* buffer, int32_t size);
// Size of the clipboard text with its zero byte; 0 when there is none.
int32_t clipboard_text_size();
