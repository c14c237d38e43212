#include "editor/project_files.h"

#include <strings.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "editor/busy_window.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/landing.h"
#include "editor/library_panel.h"
#include "editor/node.h"
#include "editor/undo_history.h"
#include "foundation/alloc.h"
#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/os/settings_dialogs.h"
#include "runtime/device_runtime.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr int kLibraryDepthMax = 16;

EditorDocument& doc() { return editor_document(); }

// What a paste goes into: the current selected window, else the root.
WINDOW* paste_target() {
    EditorNode* current = selection_current();
    return current ? current->window : doc().root;
}

void each_plugin(void (EditorPlugin::*call)()) {
    EditorPluginList& list = doc().plugins;
    for (int i = 0; i < list.count; i++)
        (list.items[i]->*call)();
}

bool has_extension(const char* path, const char* extension, bool exact_case) {
    size_t n = std::strlen(path), e = std::strlen(extension);
    if (n < e)
        return false;
    const char* tail = path + n - e;
    return exact_case ? std::strcmp(tail, extension) == 0 : strcasecmp(tail, extension) == 0;
}

// The name with its extension replaced (or added).
void with_extension(const char* path, const char* extension, string& out) {
    out.assign_cstr(path);
    out.set_extension(extension);
}

bool ask_file(int kind, const char* title, const char* description, const char* extension, const char* start,
              string& out) {
    dstring path;
    path.assign_cstr(start ? start : "");
    int ok = kind == DIALOG_SAVE_FILE ? choose_save_file(title, path, description, extension)
                                      : choose_open_file(title, path, description, extension);
    if (!ok)
        return false;
    out.assign(path);
    return !out.empty();
}

// The node callback, with the windows read counted for the busy window.
struct ReadCount {
    int done, total;
};

void read_with_progress(WINDOW* window, intptr_t user, int op) {
    editor_xml_load_callback(window, 0, op);
    if (op != 0)
        return;
    auto* read = reinterpret_cast<ReadCount*>(user);
    busy_progress(LOAD_READ, ++read->done, read->total);
}

void error_box() {
    const char* e = last_error();
    editor_show_error(e && *e ? e : "Unknown error");
}

// What a text that could not be read whole is to the user. Each message
// gets the subject (the quoted path, or the clipboard), why reading stopped
// and the path.
struct Reading {
    const char* nothing;   // not what was asked for at all ("Error" box)
    const char* question;  // read only in part: take the readable part?
    bool keeps_file;       // the question ends in where the file will be kept
    const char* taken;     // what was not done when memory ran out ("opened")
};

constexpr Reading kProjectReading = {
    "%s is not a Korvo project (%s). Nothing was opened.",
    "%s could be read only in part: %s.\n\nOpen the part that could be read?%s",
    true,
    "opened",
};
constexpr Reading kLibraryReading = {
    "%s is not a Korvo library (%s). Nothing was imported.",
    "%s could be read only in part: %s.\n\nImport the part that could be read?",
    false,
    "imported",
};
constexpr Reading kClipboardReading = {
    "%s holds no Korvo objects (%s). Nothing was pasted.",
    "%s could be read only in part: %s.\n\nPaste the part that could be read?",
    false,
    "pasted",
};

// The subject of a reading's messages: the quoted path, or the clipboard.
void reading_subject(const char* path, dstring& out) {
    if (path)
        out.format("'%s'", path);
    else
        out.assign_cstr("The text on the clipboard");
}

// Memory ran out on the way in: told as that, never as damage in the text.
void tell_out_of_memory(const char* path, const Reading& reading) {
    dstring subject, message;
    reading_subject(path, subject);
    message.format("Out of memory: %s could not be read whole. Nothing was %s.", subject.c_str(), reading.taken);
    editor_show_error(message.c_str());
}

// Where the first save will keep the damaged file at `path`, for the box
// that promises it: the name it will take, or only that it stays beside.
void keep_promise(const char* path, dstring& out) {
    const std::string name = file_damaged_keep_name(path, true);
    if (name.empty())
        out.assign_cstr("\n\nThe file is not replaced: the first save keeps it beside the new one.");
    else
        out.format("\n\nThe file is not replaced: the first save keeps it beside the new one as '%s'.", name.c_str());
}

// Judges a text before anything of it is applied: true when it is to be
// applied, with `apply` the text itself or the readable part the user chose
// to take. A text that is not what was asked for at all is refused with an
// "Error" box; one that could be read only in part is taken only when the
// user answers Yes. With `keep`, a whole text is not copied to `apply`: its
// elements as the check read them are left in `keep` to be applied.
bool accept_text(const char* text, size_t length, bool need_root, const Reading& reading, const char* path,
                 LayoutTextCheck& check, dstring& apply, LayoutRead* keep = nullptr) {
    // A reader the heap refused stopped where memory ran out, not where the
    // text is damaged.
    const uint64_t refused = mem_refusals();
    bool exhausted = false;
    try {
        project_text_check(text, length, need_root, check, keep);
    } catch (const std::bad_alloc&) {
        exhausted = true;
    }
    // Also the copy to apply: one cut short would be applied as it stands.
    auto whole_in_memory = [&] {
        if (!exhausted && mem_refusals() == refused)
            return true;
        tell_out_of_memory(path, reading);
        return false;
    };
    if (!whole_in_memory())
        return false;
    if (check.reading == LAYOUT_TEXT_WHOLE) {
        if (!keep)
            apply.assign_cstr(text);
        return whole_in_memory();
    }
    dstring why, subject, message;
    layout_text_describe(check, why);
    reading_subject(path, subject);
    if (check.reading == LAYOUT_TEXT_NOTHING) {
        message.format(reading.nothing, subject.c_str(), why.c_str(), path);
        editor_show_error(message.c_str());
        return false;
    }
    dstring promise;
    if (path && reading.keeps_file)
        keep_promise(path, promise);
    message.format(reading.question, subject.c_str(), why.c_str(), promise.c_str());
    if (message_box("Korvo Editor", message.c_str(), MB_YES | MB_NO, doc().main_frame) != MB_YES)
        return false;
    layout_text_readable_part(text, check, apply);
    return whole_in_memory();
}

// After a text was applied: what the project could not take of it (the
// memory budget, a kind it does not know) is told, and true returned, when
// anything was left out. `left_out` is the reading's description.
bool tell_left_out(const char* path, const dstring& left_out, const char* after) {
    if (left_out.empty())
        return false;
    dstring subject, message;
    reading_subject(path, subject);
    message.format("%s could be read only in part: %s.%s", subject.c_str(), left_out.c_str(), after);
    message_box("Korvo Editor", message.c_str(), MB_OK, doc().main_frame);
    return true;
}

// Runs `paste` on a text the user accepted, telling what the project could
// not take of it. A paste during which memory ran out may have lost any part
// of its texts on the way: its command, counting the heap's refusals from
// here, took it back before any plug-in heard of it and told that. False
// when nothing was pasted.
// `also` is left out besides what the reading says (characters the text
// could not hold).
template <class Paste>
bool paste_told(const char* path, Paste paste, const dstring* also = nullptr) {
    dstring left_out;
    const int32_t steps = undo_history().change_counter;
    EditComposition composition;
    {
        ProjectReading reading(runtime_current());
        paste();
        reading.Describe(left_out);
    }
    if (composition.ran_out())
        return false;
    const bool pasted = undo_history().change_counter != steps;
    if (pasted && also && !also->empty()) {
        if (!left_out.empty())
            left_out.append_cstr("; ");
        left_out.append(*also);
    }
    tell_left_out(path, left_out, "");
    return pasted;
}

// A whole file as text (LF line ends, without a leading byte order mark) with
// its length; null with the last error "Unable to open file '%s'".
char* read_file(const char* path, size_t* length) {
    *length = 0;
    char* text = path ? file_read_all(path, false, length) : nullptr;
    if (!text) {
        set_last_error("Unable to open file '%s'", path ? path : "");
        return nullptr;
    }
    // A text editor's UTF-8 byte order mark is no part of the project: pasted
    // inside an import's element it would be text between tags.
    if (*length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        *length -= 3;
        std::memmove(text, text + 3, *length + 1);
        std::memset(text + *length + 1, 0, 3);  // the bytes behind stay zero, as the reader reads in words
    }
    return text;
}

// read_file for a reading: a file that cannot be read is told, as out of
// memory when that is why.
char* read_file_told(const char* path, const Reading& reading, size_t* length) {
    const uint64_t refused = mem_refusals();
    char* text = read_file(path, length);
    if (!text && mem_refusals() != refused)
        tell_out_of_memory(path, reading);
    else if (!text)
        error_box();
    return text;
}

bool same_path(const char* a, const char* b) {
    dstring na, nb;
    path_to_native(a, na);
    path_to_native(b, nb);
    return na.compare(nb) == 0;
}

// Whether a save to `path` replaces the file a damaged project was read
// from (which is then kept aside, not replaced).
bool replaces_damaged(const char* path) {
    const EditorDocument& d = doc();
    return !d.damaged_file.empty() && same_path(path, d.damaged_file.c_str());
}

// Writes the project text over the damaged file it was read from, keeping
// that file aside (its name in `kept`). On failure the last error says why
// and where each file is.
bool save_keeping(const char* path, const string& text, dstring& kept) {
    if (file_save_keeping(path, text.c_str(), size_t(text.length), true, &kept))
        return true;
    dstring why;
    const char* e = last_error();
    why.assign_cstr(e ? e : "");
    if (kept.empty())
        set_last_error("%s\n\nNothing was saved: '%s' is still the file that was opened.", why.c_str(), path);
    else
        set_last_error("%s\n\nNothing was saved, and the file that was opened is now '%s'.", why.c_str(), kept.c_str());
    return false;
}

// Reads a library file and pastes it as "Import"; `remember` makes it the
// last library file once it could be read.
bool import_path(const char* path, bool remember) {
    size_t length = 0;
    char* text = read_file_told(path, kLibraryReading, &length);
    if (!text)
        return false;
    if (remember)
        doc().last_library.assign_cstr(path);
    LayoutTextCheck check;
    dstring apply;
    bool accepted = accept_text(text, length, true, kLibraryReading, path, check, apply);
    std::free(text);
    return accepted && paste_told(path, [&] { paste_xml("Import", apply.c_str()); });
}

}  // namespace

char* read_text_file(const char* path) {
    char* text = path ? file_read_all(path, false, nullptr) : nullptr;
    if (!text)
        set_last_error("Unable to open file '%s'", path ? path : "");
    return text;
}

int write_text_file(const char* path, const string& text) {
    if (!path) {
        set_last_error("Unable to open file ''");
        return 0;
    }
    // The save's own text names the cause (no space left, a read-only file
    // system, no permission): a user cannot mend what is not named.
    return file_save(path, text.c_str(), size_t(text.length), true) ? 1 : 0;
}

void compose_project_text(string& out) {
    WINDOW* root = doc().root;
    out.append_cstr("<ZRML>\n");
    window_send_message(root, MSG_XML_WRITE_CHILDREN, reinterpret_cast<intptr_t>(&out), 1);
    for (WINDOW* c = root ? root->first : nullptr; c; c = c->next)
        window_xml_write(c, &out, LAYOUT_XML_PROJECT);
    window_send_message(root, MSG_XML_WRITE_CHILDREN, reinterpret_cast<intptr_t>(&out), 0);
    out.append_cstr("</ZRML>\n");
}

bool query_save_modifications() {
    if (!undo_is_modified())
        return true;
    int answer = message_box("Korvo Editor", "Save modifications ?", MB_YES | MB_NO | MB_CANCEL, doc().main_frame);
    if (answer == MB_CANCEL || answer == 0)
        return false;
    if (answer == MB_YES)
        return save_project(false) != 0;
    return true;
}

int new_project() {
    if (!query_save_modifications())
        return 0;
    // The plug-ins name the project after the current file: a new one has none.
    doc().current_file.clear();
    doc().damaged_file.clear();
    each_plugin(&EditorPlugin::ProjectReset);
    clear_selection();
    window_destroy_children(doc().root);
    undo_clear(0);
    // Nothing of the last project shows: the title names the new one
    // ("Untitled") from the start, the preview is back at its origin, and the
    // mapping docks follow the new first page, as a click on a page does.
    doc().document_flag = 1;
    if (window_is_live(doc().root)) {
        window_set_scroll_x(doc().root, 0);
        window_set_scroll_y(doc().root, 0);
    }
    add_first_page();
    editor_refresh_object_targets(nullptr);
    editor_refresh();
    return 1;
}

void add_first_page() {
    EditorDocument& d = doc();
    if (!window_is_live(d.root) || d.root->first)
        return;
    dstring text;
    text.assign_cstr(kDefaultPageOpen);
    text.append_cstr("</WINDOW>\n");
    d.select_new = 2;  // selected, so shown in the preview and the tree
    window_layout_apply(d.root, text.c_str(), editor_xml_load_callback, 0, nullptr);
    d.select_new = 0;
}

void project_replaced_from_outside() {
    EditorDocument& d = doc();
    d.current_file.clear();
    d.damaged_file.clear();
    undo_clear(0);
    d.document_flag = 1;
    editor_refresh();
}

bool open_project(const char* path) {
    EditorDocument& d = doc();
    // The path may be the text of the event that brought it (a hand-over from
    // a second start, a dropped file): the question below runs a modal loop,
    // and the next event polled there takes that text's place.
    dstring handed;
    if (path) {
        handed.assign_cstr(path);
        path = handed.c_str();
    }
    // A field being typed in commits first, so that the question knows of
    // it; the keyboard stays there for when the user changes their mind.
    window_commit_focus();
    if (!query_save_modifications())
        return false;
    cstring<1024> chosen;
    if (!path) {
        dstring start;
        if (!d.last_file.empty())
            with_extension(d.last_file.c_str(), ".zrml", start);
        if (!ask_file(DIALOG_OPEN_FILE, "Open Project", "Project Files", ".zrml", start.c_str(), chosen))
            return false;
        path = chosen.c_str();
    }
    size_t length = 0;
    char* text = read_file_told(path, kProjectReading, &length);
    if (!text)
        return false;
    // Nothing changes before the user knows what the file holds: a file that
    // is no project leaves the open one as it is. A whole file is applied
    // from what the check read (a large project is read once), the readable
    // part of a damaged one from its own text.
    LayoutTextCheck check;
    LayoutRead read;
    dstring apply;
    bool accepted = accept_text(text, length, true, kProjectReading, path, check, apply, &read);
    std::free(text);
    if (!accepted)
        return false;
    // Temporaries of saves killed part way would lie beside it for ever.
    file_remove_save_leftovers(path);
    d.last_file.assign_cstr(path);
    d.current_file.assign_cstr(path);
    // A long load keeps the windows drawn and says how far it is.
    dstring what;
    {
        dstring name, full;
        full.assign_cstr(path);
        path_file_name(full, &name);
        what.format("Opening %s...", name.c_str());
    }
    dstring left_out;
    {
        BusyScope busy(what.c_str());
        each_plugin(&EditorPlugin::ProjectReset);
        each_plugin(&EditorPlugin::BeforeLoad);
        clear_selection();
        window_destroy_children(d.root);
        // What the project cannot take of the file (records the memory
        // budget refuses, kinds it does not know) is told once it is open.
        ProjectReading reading(runtime_current());
        d.select_new = 2;
        ReadCount count{0, read.Held() ? read.Windows() : load_text_window_count(apply.c_str())};
        busy_progress(LOAD_READ, 0, count.total);
        if (read.Held())
            window_layout_apply_read(d.root, read, read_with_progress, reinterpret_cast<intptr_t>(&count));
        else
            window_layout_apply(d.root, apply.c_str(), read_with_progress, reinterpret_cast<intptr_t>(&count), nullptr);
        d.select_new = 0;
        undo_clear(0);
        d.document_flag = 1;
        // The panes and the title are refreshed once the open is told whole
        // (below): a refresh here would build the panes for a selection the
        // plug-ins are about to replace.
        each_plugin(&EditorPlugin::ProjectLoaded);
        reading.Describe(left_out);
    }
    if (check.reading == LAYOUT_TEXT_PART || !left_out.empty()) {
        // Read in part: a save must not put what is open over the file
        // unnoticed. Modified until saved, also when every later edit is
        // undone, and the first save keeps the file aside.
        d.damaged_file.assign_cstr(path);
        undo_history().saved_counter = INT32_MIN;
    } else {
        d.damaged_file.clear();
    }
    editor_refresh();
    dstring promise;
    keep_promise(path, promise);
    tell_left_out(path, left_out, promise.c_str());
    return true;
}

// One buffer for every save, grown in large steps and kept: composed step by
// step in fresh memory, a large project's text would be copied over and over
// and every page of it faulted in again on each save.
namespace {

dstring& save_buffer() {
    static dstring saved(1 << 20);
    return saved;
}

}  // namespace

int32_t save_buffer_capacity() { return save_buffer().capacity; }

int save_project(bool save_as) {
    EditorDocument& d = doc();
    // The field being edited commits, so that the file holds it, and keeps
    // the keyboard (the selected control keeps it too, for the arrow keys),
    // found again by what it is: the commit may make the field anew.
    window_commit_focus();
    // Emptied without giving room back (setting its length to 0 would shrink
    // a buffer many times the minimum, and each save would grow it again).
    dstring& saved = save_buffer();
    saved.empty_keeping_buffer();
    compose_project_text(saved);
    if (saved.length < 16)
        return 0;
    cstring<1024> path;
    path.assign(d.current_file);
    if (d.current_file.empty() || save_as) {
        dstring start;
        if (d.current_file.empty())
            start.assign_cstr("Untitled.zrml");
        else
            with_extension(d.current_file.c_str(), ".zrml", start);
        if (!ask_file(DIALOG_SAVE_FILE, "Save Project", "Project Files", ".zrml", start.c_str(), path))
            return 0;
        path.set_extension(".zrml");
    }
    dstring kept;
    if (replaces_damaged(path.c_str()) ? !save_keeping(path.c_str(), saved, kept)
                                       : !write_text_file(path.c_str(), saved)) {
        error_box();
        return 0;
    }
    d.damaged_file.clear();
    d.current_file.assign(path);
    d.last_file.assign(path);
    // The title names the file it was saved as, also for a project saved
    // before its first edit.
    d.document_flag = 1;
    undo_mark_saved();
    editor_refresh();
    if (!kept.empty()) {
        dstring note;
        note.format("'%s' could be read only in part when it was opened; that file is kept as '%s'.", path.c_str(),
                    kept.c_str());
        message_box("Korvo Editor", note.c_str(), MB_OK, d.main_frame);
    }
    each_plugin(&EditorPlugin::ProjectSaved);
    return 1;
}

void write_copy_text(string& out, int* origin_x, int* origin_y) {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    WINDOW* parent = d.selection[0]->window->owner;
    int min_x = INT32_MAX, min_y = INT32_MAX;
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next) {
        EditorNode* n = editor_node_of(c);
        if (!n || !n->selected)
            continue;
        min_x = std::min(min_x, c->rect.x);
        min_y = std::min(min_y, c->rect.y);
    }
    if (min_x == INT32_MAX)
        return;
    d.copy_x = min_x;
    d.copy_y = min_y;
    for (WINDOW* c = parent->first; c; c = c->next) {
        EditorNode* n = editor_node_of(c);
        if (n && n->selected && n->kind)
            n->kind->WriteCopy(n, out);
    }
    d.copy_x = d.copy_y = 0;
    if (origin_x)
        *origin_x = min_x;
    if (origin_y)
        *origin_y = min_y;
}

void paste_xml(const char* label, const char* text) {
    EditorDocument& d = doc();
    // A text emptied by a refused block is the command's to tell.
    EditComposition composition;
    if (!text || (!*text && !composition.cut()))
        return;
    WINDOW* target = paste_target();
    clear_selection();
    dstring& out = do_buffer();
    out.clear();
    int n = target == d.root ? 0 : editor_open_path(target, out);
    out.append_format("<COPY delta_x=\"%d\" delta_y=\"%d\">\n", d.paste_dx, d.paste_dy);
    out.append_cstr(text);
    out.append_cstr("</COPY>\n");
    editor_close_path(out, n);
    d.select_new = 1;
    dstring command;
    command.assign(out);
    run_edit_command(label, command, nullptr);
    d.select_new = 0;
    landing_show_selection();
}

void paste_beside(const char* label, const char* text, const int* origin) {
    EditorDocument& d = doc();
    WINDOW* target = paste_target();
    const PastePlace place = landing_place_paste(target, text, origin);
    if (place.into != target) {
        clear_selection();
        selection_toggle(place.into, true);
    }
    d.paste_dx = place.dx;
    d.paste_dy = place.dy;
    paste_xml(label, text);
    d.paste_dx = d.paste_dy = 0;
}

void copy_selection() {
    dstring& text = do_buffer();
    text.clear();
    int x = 0, y = 0;
    write_copy_text(text, &x, &y);
    if (text.empty())
        return;
    clipboard_set_text(text.c_str(), text.length);
    landing_note_copy(text, x, y);
}

namespace {

// Why a text on the clipboard was not pasted, by what stopped its read
// (ClipboardRead::stop). A read that ended because the program is ending is
// not told.
const struct {
    int stop;
    const char* why;
} kClipboardStops[] = {
    {CLIPBOARD_READ_TOO_LARGE,
     "The text on the clipboard is larger than the %d MiB the editor reads. Nothing was "
     "pasted."},
    {CLIPBOARD_READ_OWNER_GONE,
     "The program that held the text on the clipboard closed before it handed the whole "
     "text over. Nothing was pasted."},
    {CLIPBOARD_READ_TIMED_OUT,
     "The program that holds the text on the clipboard did not hand the whole text over "
     "within %d seconds. Nothing was pasted."},
    {CLIPBOARD_READ_CHANGED,
     "The program that holds the text on the clipboard handed over something other than the "
     "text it offered. Nothing was pasted."},
};

void tell_clipboard_stop(const ClipboardRead& read) {
    if (read.stop == CLIPBOARD_READ_OUT_OF_MEMORY) {
        tell_out_of_memory(nullptr, kClipboardReading);
        return;
    }
    for (const auto& s : kClipboardStops) {
        if (s.stop != read.stop)
            continue;
        dstring message;
        message.format(s.why, s.stop == CLIPBOARD_READ_TOO_LARGE ? kClipboardMostMiB : (read.bound_ms + 999) / 1000);
        editor_show_error(message.c_str());
    }
}

// The clipboard's text, read once, rounded up and zero-filled as the layout
// reader reads in words (free it); null when there is none, or none whole
// (which is told).
char* clipboard_words(ClipboardRead& read, size_t* size) {
    dstring whole;
    if (!clipboard_read(whole, &read)) {
        tell_clipboard_stop(read);
        return nullptr;
    }
    *size = size_t(whole.length);
    char* text = static_cast<char*>(std::calloc(((*size + 4) & ~size_t(3)) + 4, 1));
    if (!text)
        tell_out_of_memory(nullptr, kClipboardReading);
    else
        std::memcpy(text, whole.c_str(), *size);
    return text;
}

}  // namespace

void paste_clipboard() {
    ClipboardRead read;
    size_t size = 0;
    char* text = clipboard_words(read, &size);
    if (!text)
        return;
    LayoutTextCheck check;
    dstring apply;
    int origin[2];
    // Characters the program's text cannot hold were given as '?': told with
    // whatever else the paste left out.
    dstring unheld;
    if (read.replaced == 1)
        unheld.assign_cstr("1 character that the editor cannot hold (such as an emoji) was pasted as '?'");
    else if (read.replaced > 1)
        unheld.format("%d characters that the editor cannot hold (such as emoji) were pasted as '?'",
                      int(read.replaced));
    if (accept_text(text, size, false, kClipboardReading, nullptr, check, apply))
        paste_told(
            nullptr,
            [&] {
                paste_beside("Paste", apply.c_str(),
                             landing_copied_origin(apply.c_str(), &origin[0], &origin[1]) ? origin : nullptr);
            },
            &unheld);
    std::free(text);
}

void duplicate_selection() {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    // The copy, cut where a block was refused, would lose what follows.
    EditComposition composition;
    dstring text;
    int origin[2] = {0, 0};
    write_copy_text(text, &origin[0], &origin[1]);
    WINDOW* parent = d.selection[0]->window->owner;
    clear_selection();
    if (editor_node_of(parent) && parent != d.root)
        selection_toggle(parent, true);
    paste_beside("Duplicate", text.c_str(), origin);
}

bool write_delete_selection(string& do_text, string& undo_text) {
    EditorDocument& d = doc();
    for (int i = 0; i < d.selection_count; i++) {
        EditorNode* n = d.selection[i];
        if (n->kind && !n->kind->WriteDelete(n, do_text, undo_text))
            return false;
    }
    return true;
}

void delete_selection(const char* label) {
    edit_buffers_clear();
    if (!write_delete_selection(do_buffer(), undo_buffer()))
        return;
    if (!do_buffer().empty() && !undo_buffer().empty())
        run_edit_command(label, do_buffer(), &undo_buffer());
}

namespace {

// Where a library dialog starts: at the last library chosen, else in the
// project's folder (an export proposing the project's name), else where the
// dialog would start on its own (an export proposing "Untitled").
void library_start(bool exporting, string& out) {
    EditorDocument& d = doc();
    if (!d.last_library.empty()) {
        with_extension(d.last_library.c_str(), ".zrlib", out);
        return;
    }
    if (d.current_file.empty()) {
        out.assign_cstr(exporting ? "Untitled.zrlib" : "");
        return;
    }
    dstring project;
    path_absolute(d.current_file.c_str(), project);
    if (exporting)
        with_extension(project.c_str(), ".zrlib", out);
    else
        path_dir_part(project, out);
}

}  // namespace

void export_selection_library() {
    EditorDocument& d = doc();
    if (!d.selection_count)
        return;
    dstring text;
    text.append_cstr("<ZRML>\n");
    write_copy_text(text);
    text.append_cstr("</ZRML>\n");
    dstring start;
    library_start(true, start);
    cstring<1024> path;
    if (!ask_file(DIALOG_SAVE_FILE, "Export Selection as Library", "Library Files", ".zrlib", start.c_str(), path))
        return;
    path.set_extension(".zrlib");
    if (!write_text_file(path.c_str(), text)) {
        error_box();
        return;
    }
    d.last_library.assign(path);
    list_library_files();
}

void import_module(const char* path) {
    cstring<1024> chosen;
    if (!path) {
        dstring title, start;
        title.assign_cstr("Import Module");
        if (EditorNode* current = selection_current()) {
            title.append_cstr(" in '");
            title.append(*window_get_text(current->window));
            title.append_cstr("'");
        }
        library_start(false, start);
        if (!ask_file(DIALOG_OPEN_FILE, title.c_str(), "Library Files", ".zrlib", start.c_str(), chosen))
            return;
        path = chosen.c_str();
    }
    if (!import_path(path, true))
        return;
    editor_refresh();
}

bool import_file(const char* path) { return import_path(path, false); }

bool open_by_extension(const char* path) {
    if (!path)
        return false;
    if (has_extension(path, ".zrml", false) || has_extension(path, ".xml", false))
        return open_project(path);
    if (has_extension(path, ".zrlib", false)) {
        import_module(path);
        return true;
    }
    return false;
}

namespace {

void scan(const char* folder, LibraryVisit visit, void* user, int depth) {
    if (!folder || !*folder || depth > kLibraryDepthMax)
        return;
    os_dir dir = dir_open(folder);
    if (!dir)
        return;
    dstring name;
    int kind = 0;
    while (dir_next(dir, &name, &kind)) {
        dstring path;
        path.format("%s/%s", folder, name.c_str());
        if (kind == DIR_KIND_DIRECTORY) {
            visit(path.c_str(), name.c_str(), 1, depth, user);
            scan(path.c_str(), visit, user, depth + 1);
        } else if (has_extension(name.c_str(), ".zrlib", true)) {
            visit(path.c_str(), name.c_str(), 2, depth, user);
        }
    }
    dir_close(dir);
}

}  // namespace

void scan_library(const char* folder, LibraryVisit visit, void* user) {
    if (visit)
        scan(folder, visit, user, 0);
}
