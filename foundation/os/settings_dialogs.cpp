// File dialogs and the text clipboard: the hooks, the scripted answers used
// without a dialog hook, and the in-process clipboard used without a platform.
#include "foundation/os/settings_dialogs.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/string.h"

// ---- dialogs -------------------------------------------------------------------

struct DialogResult {
    // The header only declares this type, so a hook fills it through dialog_result_add, which
    // keeps empty paths out.
    std::vector<std::string> paths;
};

namespace {

struct ScriptedAnswer {
    bool ok;
    std::vector<std::string> paths;
};

// Guards the scripted answers and the last request, and is never held while a hook runs.
std::mutex g_dialog_mutex;
std::deque<ScriptedAnswer> g_dialog_script;
std::atomic<dialog_hook_fn> g_dialog_hook{nullptr};
struct LastRequest {
    bool set = false;
    std::string title, description, extension, initial;
    // The text pointers in here refer to the strings of this same object, so strings and request
    // are replaced together under the lock.
    DialogRequest req{};
} g_last_request;

bool run_dialog(int kind, uint32_t flags, const char* title, const char* description, const char* extension,
                const char* initial, DialogResult& result) {
    const std::string t = title ? title : "", d = description ? description : "", x = extension ? extension : "",
                      i = initial ? initial : "";
    {
        std::lock_guard lock(g_dialog_mutex);
        LastRequest& l = g_last_request;
        l.title = t;
        l.description = d;
        l.extension = x;
        l.initial = i;
        l.req =
            DialogRequest{kind, flags, l.title.c_str(), l.description.c_str(), l.extension.c_str(), l.initial.c_str()};
        l.set = true;
    }
    // The hook gets pointers to the local copies, not to the shared record, since a second dialog
    // could overwrite that record while the hook is still running.
    const DialogRequest req{kind, flags, t.c_str(), d.c_str(), x.c_str(), i.c_str()};
    // Called without the lock, so a hook may itself open a dialog or use the script functions
    // without deadlocking. Confirming without adding a path counts as cancel.
    if (dialog_hook_fn hook = g_dialog_hook.load())
        return hook(&req, &result) && !result.paths.empty();
    std::lock_guard lock(g_dialog_mutex);
    if (g_dialog_script.empty())
        return false;
    // The answer leaves the queue even when it is a cancel, so each scripted dialog uses up
    // exactly one.
    ScriptedAnswer a = std::move(g_dialog_script.front());
    g_dialog_script.pop_front();
    if (!a.ok || a.paths.empty())
        return false;
    result.paths = std::move(a.paths);
    return true;
}

int choose_one(int kind, uint32_t flags, const char* title, string& path, const char* description,
               const char* extension) {
    DialogResult r;
    // path is both input and output, so its initial value is copied before the dialog runs.
    const std::string initial(path.c_str());
    if (!run_dialog(kind, flags, title, description, extension, initial.c_str(), r))
        return 0;
    const std::string& chosen = r.paths.front();
    const int32_t len = static_cast<int32_t>(chosen.size());
    if (path.is_read_only())
        return 0;
    if (path.can_grow() && len > path.capacity - 1)
        path.reserve(len, true);
    // Capacity includes the zero: a fixed string of capacity 16 takes 15 bytes at most. Testing
    // again after reserve also covers a string that could not grow enough; a longer choice is
    // refused rather than cut, as a cut path would name another file.
    if (!path.buffer || len > path.capacity - 1) {
        debug_print("dialog: the chosen path is longer than %d bytes; ignored\n", path.capacity - 1);
        return 0;
    }
    path.assign_cstr(chosen.c_str());
    return 1;
}

}  // namespace

void dialog_result_add(DialogResult* result, const char* path) {
    if (result && path && *path)
        result->paths.emplace_back(path);
}

void dialog_set_hook(dialog_hook_fn hook) { g_dialog_hook.store(hook); }

void dialog_script_push(const char* path) {
    std::lock_guard lock(g_dialog_mutex);
    if (path)
        g_dialog_script.push_back(ScriptedAnswer{true, {path}});
    else
        g_dialog_script.push_back(ScriptedAnswer{false, {}});
}

void dialog_script_push_files(const char* const* paths, int count) {
    ScriptedAnswer a{true, {}};
    for (int i = 0; paths && i < count; ++i)
        if (paths[i] && *paths[i])
            a.paths.emplace_back(paths[i]);
    // When null and empty paths leave nothing over, the answer becomes a cancel but still takes
    // its place in the queue.
    a.ok = !a.paths.empty();
    std::lock_guard lock(g_dialog_mutex);
    g_dialog_script.push_back(std::move(a));
}

void dialog_script_clear() {
    std::lock_guard lock(g_dialog_mutex);
    g_dialog_script.clear();
    // Only the flag is reset; the old strings stay in memory until the next dialog replaces them.
    g_last_request.set = false;
}

int dialog_script_pending() {
    std::lock_guard lock(g_dialog_mutex);
    return static_cast<int>(g_dialog_script.size());
}

const DialogRequest* dialog_last_request() {
    std::lock_guard lock(g_dialog_mutex);
    return g_last_request.set ? &g_last_request.req : nullptr;
}

bool dialog_filter_accepts(const char* description, const char* extension, const char* file_name) {
    if (!description || !*description || !extension || !*extension)
        return true;
    if (!file_name)
        return false;
    const size_t n = strlen(file_name), e = strlen(extension);
    // The length test must come first, or the pointer would start before the name. For "Plan.ZRML"
    // and ".zrml" the lengths are 9 and 5, so the comparison starts at offset 4 and matches.
    return n >= e && strcasecmp(file_name + n - e, extension) == 0;
}

int choose_open_file(const char* title, string& path, const char* description, const char* extension) {
    return choose_one(DIALOG_OPEN_FILE, DIALOG_FILE_MUST_EXIST, title, path, description, extension);
}

int choose_save_file(const char* title, string& path, const char* description, const char* extension) {
    return choose_one(DIALOG_SAVE_FILE, DIALOG_PATH_MUST_EXIST | DIALOG_HIDE_READ_ONLY | DIALOG_OVERWRITE_PROMPT, title,
                      path, description, extension);
}

int choose_folder(const char* title, string& path) { return choose_one(DIALOG_FOLDER, 0, title, path, "", ""); }

int choose_open_files(const char* title, dstring** files, int* count, const char* description, const char* extension) {
    if (files)
        *files = nullptr;
    if (count)
        *count = 0;
    // Returns before any dialog runs, so a call without a place for the result uses up no scripted
    // answer.
    if (!files)
        return 0;
    DialogResult r;
    if (!run_dialog(DIALOG_OPEN_FILES, DIALOG_FILE_MUST_EXIST | DIALOG_ALLOW_MULTIPLE, title, description, extension,
                    "", r))
        return 0;
    const size_t n = r.paths.size();
    // run_dialog succeeds only with at least one path, so n is never 0 here.
    dstring* arr = new (std::nothrow) dstring[n];
    if (!arr)
        return 0;
    for (size_t i = 0; i < n; ++i)
        arr[i].assign_cstr(r.paths[i].c_str());
    *files = arr;
    if (count)
        *count = static_cast<int>(n);
    return static_cast<int>(n);
}

// ---- clipboard -------------------------------------------------------------------

namespace {

std::mutex g_clip_mutex;
clipboard_set_fn g_clip_set = nullptr;
clipboard_get_fn g_clip_get = nullptr;
// Tells an empty text from no text: setting "" makes this true, setting null makes it false.
bool g_clip_has = false;
std::string g_clip_text;

// The current text, read once; false when there is none (or none whole).
bool clip_fetch(std::string& out) {
    {
        std::lock_guard lock(g_clip_mutex);
        if (!g_clip_get) {
            if (!g_clip_has)
                return false;
            out = g_clip_text;
            return true;
        }
    }
    // The lock has to be released by now, because clipboard_read takes the same non-recursive
    // mutex.
    dstring d;
    if (!clipboard_read(d, nullptr))
        return false;
    out.assign(d.c_str(), static_cast<size_t>(d.length));
    return true;
}

}  // namespace

void clipboard_set_hooks(clipboard_set_fn set, clipboard_get_fn get) {
    std::lock_guard lock(g_clip_mutex);
    g_clip_set = set;
    g_clip_get = get;
}

void clipboard_set_text(const char* text, int32_t length) {
    if (length < 0)
        length = 0;
    clipboard_set_fn set;
    {
        // The hook is only copied under the lock and called after it, so a slow platform clipboard
        // does not block other threads and the hook may call back into these functions. With a
        // hook installed the in-process text is left as it was.
        std::lock_guard lock(g_clip_mutex);
        set = g_clip_set;
        if (!set) {
            g_clip_has = text != nullptr;
            g_clip_text.assign(text ? text : "", text ? static_cast<size_t>(length) : 0);
            return;
        }
    }
    set(text ? text : "", text ? length : 0);
}

bool clipboard_read(dstring& out, ClipboardRead* read) {
    out.clear();
    // A local record stands in when the caller passes none, so the hook is given a valid, freshly
    // reset one either way and the stop reason can still be checked below.
    ClipboardRead own;
    ClipboardRead& r = read ? *read : own;
    r = ClipboardRead{};
    clipboard_get_fn get;
    {
        std::lock_guard lock(g_clip_mutex);
        get = g_clip_get;
        if (!get) {
            out.assign_cstr_n(g_clip_text.data(), static_cast<int32_t>(g_clip_text.size()));
            return g_clip_has;
        }
    }
    // Both answers must agree: a hook that returns true but reports an early stop is treated as
    // failed, and whatever it put into out is cleared.
    if (get(&out, &r) && r.stop == CLIPBOARD_READ_WHOLE)
        return true;
    out.clear();
    return false;
}

int32_t clipboard_get_text(char* buffer, int32_t size) {
    if (!buffer || size <= 0)
        return 0;
    // Set before the fetch so that the buffer holds an empty string even when there is no text.
    buffer[0] = 0;
    std::string text;
    if (!clip_fetch(text))
        return 0;
    // Text "hello" with size 4 copies "hel" and returns 3.
    const size_t n = text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1);
    memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

// An empty text gives 1 and no text gives 0. Each call fetches the clipboard anew, so the text may
// have changed by the time clipboard_get_text runs; that function cuts to the size it is given.
int32_t clipboard_text_size() {
    std::string text;
    if (!clip_fetch(text))
        return 0;
    return static_cast<int32_t>(text.size() + 1);
}
