// The open / save / folder dialog, drawn with the toolkit's own widgets.
//
// Layout: the current folder on top with a button for each place to start
// from (home, a program's own folders) beside it, the folder's entries in a
// LIST below it
// (".." to go up, folders first, then the files the filter accepts), a name
// field and the confirm and Cancel buttons. Keys: Up, Down, Home, End, Page
// Up and Page Down move in the entries, a typed character jumps to the next
// entry that starts with it, Back goes to the parent folder, Return opens a
// folder or confirms a file, Tab moves between the entries, the name field
// and the buttons, Escape cancels.
//
// Open and save dialogs start with the keyboard in the name field, so that a
// typed name is the name Return takes (typed into the entries, each letter
// would jump to another row and Return open that one). A save dialog selects
// the proposed name's stem: what is typed replaces it and the extension
// stays. An open dialog selects the whole name: what is typed replaces it,
// and a name that is not there is said so in the status line. A folder
// entered from the entries or a place hands the keyboard back to the name
// field the same way. A folder dialog, which has only folders to choose,
// starts in the entries.
//
// The LIST selects one row at a time, so a request for several files is
// answered with the one chosen file.
//
// The name field is an EDIT when that class is registered, else a small
// field of this file that takes typed characters and Back.

#include "toolkit/widgets/filedialog.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/os/files.h"
#include "platform/shell/keycode.h"
#include "platform/theme.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"

namespace {

constexpr int kPathMax = 1024;
// A folder with more entries than this shows the first ones (with a line
// in the diagnostics).
constexpr int kEntriesMax = 8192;
// The column leaves room for the LIST's vertical scroll bar.
constexpr int kScrollBarRoom = 20;
// Folders stand out from files by colour; dark enough to read on every row
// background (see platform/theme.h).
constexpr COLOR kFolderColour = theme::kListFolderText;

enum : uint32_t {
    ID_CONFIRM = 1,
    ID_CANCEL = 2,
    ID_FOLDER = 10,
    ID_LIST = 11,
    ID_NAME_LABEL = 12,
    ID_NAME = 13,
    ID_STATUS = 14,
    ID_PLACE = 20,  // ID_PLACE + n: the n-th place
};

constexpr int kPlacesMax = 4;  // home and three of the program's
constexpr int kPlaceWidth = 70, kPlaceGap = 5;

struct Entry {
    std::string name;
    bool folder;
};

struct Place {
    std::string label, folder;
};

struct DialogState {
    const DialogRequest* request = nullptr;
    DialogResult* result = nullptr;
    WINDOW* frame = nullptr;
    WINDOW* folder_label = nullptr;
    WINDOW* list = nullptr;
    WINDOW* name = nullptr;
    WINDOW* status = nullptr;
    bool name_is_edit = false;
    cstring<256> typed;  // the fallback name field's text
    cstring<kPathMax> folder;
    std::vector<Entry> entries;
    std::vector<ListRow*> rows;  // the LIST's rows, one per entry
    std::vector<Place> places;   // shown as buttons, in order
    bool confirmed = false;
};

DialogState* g_dialog = nullptr;
cstring<kPathMax> g_last_folder;

std::vector<Place> g_places;  // the program's own; home comes first at each opening

// ---- paths --------------------------------------------------------------------

bool is_folder(const char* path) {
    os_dir d = dir_open(path);
    if (!d)
        return false;
    dir_close(d);
    return true;
}

void join(const string& folder, const char* name, string& out) {
    if (name[0] == '/') {
        out.assign_cstr(name);
        return;
    }
    out.assign(folder);
    if (out.length == 0 || out.c_str()[out.length - 1] != '/')
        out.append_char('/');
    out.append_cstr(name);
}

void parent_of(const string& folder, string& out) {
    cstring<kPathMax> copy;
    copy.assign(folder);
    while (copy.length > 1 && copy.c_str()[copy.length - 1] == '/')
        copy.set_length(copy.length - 1);
    path_dir_part(copy, out);
    if (out.length == 0)
        out.assign_cstr("/");
}

bool less_nocase(const Entry& a, const Entry& b) {
    if (a.folder != b.folder)
        return a.folder;
    if (a.name == "..")
        return true;
    if (b.name == "..")
        return false;
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
}

// ---- the name field -------------------------------------------------------------

const char* name_text(DialogState* s) {
    if (s->name_is_edit)
        return window_get_text(s->name)->c_str();
    return s->typed.c_str();
}

void set_name(DialogState* s, const char* text) {
    if (s->name_is_edit) {
        mstring view(text);
        window_set_text(s->name, view);
    } else {
        s->typed.assign_cstr(text);
        window_invalidate(s->name);
    }
}

// The keyboard in the name field with the part a typed name replaces
// selected: a save keeps the extension it proposes (the stem, up to the last
// dot, is selected), an open takes the whole name typed.
void focus_name(DialogState* s) {
    if (!s->name_is_edit) {
        window_set_focus(s->name, 0);
        return;
    }
    if (s->request->kind == DIALOG_SAVE_FILE) {
        edit_focus_selecting_stem(s->name);
        return;
    }
    window_set_focus(s->name, 0);
    if (window_get_focus() == s->name)
        edit_set_selection(s->name, int(std::strlen(name_text(s))), 0);
}

void set_status(DialogState* s, const char* text) {
    mstring view(text);
    window_set_text(s->status, view);
}

intptr_t name_field_proc(WINDOW* w, int message, intptr_t p1, intptr_t, intptr_t) {
    DialogState* s = g_dialog;
    if (!s)
        return message == MSG_CREATE ? 1 : 0;
    switch (message) {
        case MSG_CREATE: return 1;
        case MSG_FOCUS: window_invalidate(w); return 0;
        case MSG_POINTER_DOWN: window_set_focus(w, 1); return 1;
        case MSG_CHAR:
            if (p1 >= 32 && p1 != 127) {
                s->typed.append_char(char(p1));
                window_invalidate(w);
                return 1;
            }
            return 0;
        case MSG_KEYDOWN:
            if (p1 == KEY_BACK) {
                if (s->typed.length > 0)
                    s->typed.set_length(s->typed.length - 1);
                window_invalidate(w);
                return 1;
            }
            return 0;
        default: return 0;
    }
}

void name_field_paint(WINDOW* w, int width, int height) {
    DialogState* s = g_dialog;
    widget_fill(0, 0, width, height, 0x3A3A3A);
    COLOR edge = window_get_focus() == w ? 0x808080 : WIDGET_BORDER_COLOUR;
    widget_fill(0, 0, width, 1, edge);
    widget_fill(0, height - 1, width, 1, edge);
    widget_fill(0, 0, 1, height, edge);
    widget_fill(width - 1, 0, 1, height, edge);
    if (!s)
        return;
    TextRect r{4, 0, width - 8, height};
    if (const FONTDATA* font = widget_font(w))
        font_draw_text(&r, font, 0x808080, s->typed.c_str(), 0xC0);
}

// ---- the entries ------------------------------------------------------------------
//
// The entries are a LIST with one column. Its rows keep the order of
// `entries` (no compare function), and each row's data word is its index
// there, so the full name survives the LIST's short cell text.

// Whether a file name is UTF-8 throughout: sequences of one to four bytes,
// each lead byte followed by as many continuation bytes as it announces.
bool is_utf8(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const uint8_t lead = uint8_t(name[i]);
        const size_t n = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
        if (n == 0 || i + n > name.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if ((uint8_t(name[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// A row caption that fits the cell: a long name is cut and ends in "...".
// A file name is the system's bytes, not the program's text: one that is
// UTF-8 (as the system's names mostly are) is cut where a character starts,
// so the caption never ends in part of one; any other is cut at the room.
void entry_label(const Entry& e, string& out) {
    constexpr size_t kRoom = 63;
    size_t suffix = e.folder ? 1 : 0;
    std::string name = e.name;
    if (name.size() + suffix > kRoom) {
        size_t cut = kRoom - 3 - suffix;
        if (is_utf8(name))
            while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80)
                cut--;
        name = name.substr(0, cut) + "...";
    }
    out.assign_cstr(name.c_str());
    if (e.folder)
        out.append_char('/');
}

// The index of the selected entry, or -1.
int selected_index(DialogState* s) {
    ListRow* row = list_get_selected_row(s->list);
    if (!row)
        return -1;
    uintptr_t i = list_row_get_pointer(row);
    return i < s->entries.size() ? int(i) : -1;
}

// What a new selection does: a file's name goes into the name field.
void on_selected(DialogState* s) {
    int i = selected_index(s);
    if (i < 0)
        return;
    const Entry& e = s->entries[size_t(i)];
    if (!e.folder && s->request->kind != DIALOG_FOLDER)
        set_name(s, e.name.c_str());
}

void select_entry(DialogState* s, int index) {
    if (index < 0 || index >= int(s->rows.size()))
        return;
    list_select_row(s->rows[size_t(index)]);
    window_invalidate(s->list);
    on_selected(s);
}

void read_folder(DialogState* s, const char* folder) {
    s->folder.assign_cstr(folder);
    s->entries.clear();
    s->rows.clear();
    list_clear(s->list);
    if (std::strcmp(folder, "/") != 0)
        s->entries.push_back(Entry{"..", true});
    os_dir d = dir_open(folder);
    cstring<256> name;
    int kind = 0;
    bool folders_only = s->request->kind == DIALOG_FOLDER;
    while (int attributes = dir_next(d, &name, &kind)) {
        if (attributes & DIR_ATTR_HIDDEN)
            continue;
        bool is_dir = kind == DIR_KIND_DIRECTORY;
        if (!is_dir &&
            (folders_only || !dialog_filter_accepts(s->request->description, s->request->extension, name.c_str())))
            continue;
        if (int(s->entries.size()) >= kEntriesMax) {
            debug_print("file dialog: %s holds more than %d entries; the rest are not shown\n", folder, kEntriesMax);
            break;
        }
        s->entries.push_back(Entry{name.c_str(), is_dir});
    }
    dir_close(d);
    std::sort(s->entries.begin(), s->entries.end(), less_nocase);
    s->rows.reserve(s->entries.size());
    cstring<64> label;
    for (size_t i = 0; i < s->entries.size(); i++) {
        const Entry& e = s->entries[i];
        entry_label(e, label);
        ListRow* row = list_add_row_str(s->list, label.c_str(), nullptr, uintptr_t(i), 0, nullptr);
        if (!row) {
            // Out of memory: show what fits.
            debug_print("file dialog: only %zu of %zu entries of %s could be listed\n", i, s->entries.size(), folder);
            s->entries.resize(i);
            break;
        }
        if (e.folder)
            list_row_set_text_colour(row, kFolderColour);
        s->rows.push_back(row);
    }
    mstring view(s->folder.c_str());
    window_set_text(s->folder_label, view);
    set_status(s, "");
    // The selected entry and the name field agree: a selected row beside
    // another name would say that row is what Open or Save takes. A name is
    // selected where it is listed, else nothing is (Down then selects the
    // first entry); without a name the first real entry rather than ".." is.
    const char* named = name_text(s);
    if (!*named) {
        size_t first = s->rows.size() > 1 && s->entries[0].name == ".." ? 1 : 0;
        if (first < s->rows.size())
            select_entry(s, int(first));
        return;
    }
    list_clear_selection(s->list);  // the LIST selects the first row it gets
    for (size_t i = 0; i < s->rows.size(); i++)
        if (!s->entries[i].folder && s->entries[i].name == named) {
            list_select_row(s->rows[i]);
            list_scroll_to_row(s->list, s->rows[i]);
            break;
        }
    window_invalidate(s->list);
}
void enter(DialogState* s, const Entry& e) {
    cstring<kPathMax> next;
    if (e.name == "..")
        parent_of(s->folder, next);
    else
        join(s->folder, e.name.c_str(), next);
    read_folder(s, next.c_str());
    if (s->request->kind == DIALOG_FOLDER)
        set_name(s, "");
}

void finish(DialogState* s, const char* path, const char* remember) {
    dialog_result_add(s->result, path);
    g_last_folder.assign_cstr(remember);
    s->confirmed = true;
    window_end_modal(s->frame, 1);
}

// What the confirm button does.
void confirm(DialogState* s) {
    const DialogRequest* rq = s->request;
    cstring<kPathMax> name;
    name.assign_cstr(name_text(s));
    name.trim_right();
    int selected = selected_index(s);
    const Entry* sel = selected >= 0 ? &s->entries[size_t(selected)] : nullptr;
    if (name.length == 0) {
        if (rq->kind == DIALOG_FOLDER) {
            finish(s, s->folder.c_str(), s->folder.c_str());
            return;
        }
        if (sel && sel->folder)
            enter(s, *sel);
        return;
    }
    cstring<kPathMax> path;
    join(s->folder, name.c_str(), path);
    if (name.compare_cstr("..") == 0) {
        parent_of(s->folder, path);
        read_folder(s, path.c_str());
        set_name(s, "");
        return;
    }
    if (is_folder(path.c_str())) {
        if (rq->kind == DIALOG_FOLDER) {
            finish(s, path.c_str(), path.c_str());
            return;
        }
        read_folder(s, path.c_str());
        set_name(s, "");
        return;
    }
    cstring<kPathMax> folder;
    path_dir_part(path, folder);
    if (folder.length == 0)
        folder.assign_cstr("/");
    switch (rq->kind) {
        case DIALOG_FOLDER: set_status(s, "Folder not found"); return;
        case DIALOG_SAVE_FILE: {
            cstring<256> base, ext;
            path_split_name_ext(path, &base, &ext);
            if (ext.length == 0 && rq->extension[0] && rq->description[0])
                path.append_cstr(rq->extension);
            if (!is_folder(folder.c_str())) {
                set_status(s, "Folder not found");
                return;
            }
            if ((rq->flags & DIALOG_OVERWRITE_PROMPT) && file_exists(path.c_str())) {
                cstring<kPathMax + 64> question;
                question.format("%s already exists.\nReplace it?", path_file_name(path, nullptr));
                if (message_box("Save", question.c_str(), MB_YES | MB_NO, s->frame) != MB_YES)
                    return;
            }
            finish(s, path.c_str(), folder.c_str());
            return;
        }
        default:
            if (!file_exists(path.c_str())) {
                cstring<kPathMax + 32> told;
                told.format("%s: no such file", name.c_str());
                set_status(s, told.c_str());
                return;
            }
            finish(s, path.c_str(), folder.c_str());
            return;
    }
}

int find_typed(DialogState* s, int ch) {
    int n = int(s->entries.size());
    int from = selected_index(s);
    auto lower = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    for (int k = 1; k <= n; k++) {
        int i = (from + k + n) % n;
        const std::string& name = s->entries[size_t(i)].name;
        if (!name.empty() && lower(uint8_t(name[0])) == lower(ch))
            return i;
    }
    return -1;
}

void go_up(DialogState* s) {
    cstring<kPathMax> up;
    parent_of(s->folder, up);
    read_folder(s, up.c_str());
}

// The LIST's procedure with the dialog's keys in front: a typed character
// jumps to the next entry starting with it, Back goes up (also in an empty
// folder, where the LIST has no selection to report).
intptr_t entries_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    DialogState* s = g_dialog;
    if (s && s->list == w) {
        if (message == MSG_CHAR && p1 > 32 && !s->entries.empty()) {
            int i = find_typed(s, int(p1));
            if (i >= 0)
                select_entry(s, i);
            return 1;
        }
        if (message == MSG_KEYDOWN && p1 == KEY_BACK) {
            go_up(s);
            return 1;
        }
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

// Where the keyboard goes at the start and once a folder has been entered
// from a row or a place: an open or save dialog's to the name, so that typed
// letters make the name rather than jump between rows, and Return takes the
// name shown; a folder dialog's to the entries, where choosing goes on.
void focus_start(DialogState* s) {
    if (s->request->kind == DIALOG_FOLDER)
        window_set_focus(s->list, 0);
    else
        focus_name(s);
}

void go_to_place(DialogState* s, const std::string& folder) {
    if (!is_folder(folder.c_str())) {
        set_status(s, "That folder is not there any more");
        return;
    }
    read_folder(s, folder.c_str());
    if (s->request->kind == DIALOG_FOLDER)
        set_name(s, "");
    focus_start(s);
}

// Home first, then the program's places; only folders that are there.
std::vector<Place> places_now() {
    std::vector<Place> out;
    const char* home = getenv("HOME");
    if (home && *home && is_folder(home))
        out.push_back(Place{"Home", home});
    for (const Place& p : g_places)
        if (int(out.size()) < kPlacesMax && is_folder(p.folder.c_str()))
            out.push_back(p);
    return out;
}

// Double click or Return on an entry: a folder opens, a file confirms.
void activate(DialogState* s) {
    int i = selected_index(s);
    if (i < 0)
        return;
    Entry e = s->entries[size_t(i)];
    if (e.folder) {
        enter(s, e);
        focus_start(s);
        return;
    }
    on_selected(s);
    confirm(s);
}

intptr_t dialog_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    intptr_t r = window_call_class_proc(w, message, p1, p2, p3);
    if (r)
        return r;
    DialogState* s = g_dialog;
    if (!s || s->frame != w)
        return 0;
    switch (message) {
        case NOTIFY_SELECT:
            if (p1 == ID_LIST)
                on_selected(s);
            return 0;
        case NOTIFY_ITEM_ACTIVATE:
            if (p1 == ID_LIST)
                activate(s);
            return 0;
        case NOTIFY_CLICK:
            if (p1 == ID_CONFIRM) {
                confirm(s);
                // Not taken (no such file, a folder entered): the keyboard
                // is where the next try is typed, the name selected.
                if (!s->confirmed && window_is_live(w))
                    focus_start(s);
            } else if (p1 == ID_CANCEL)
                window_end_modal(w, 0);
            else if (p1 >= ID_PLACE && p1 < ID_PLACE + intptr_t(s->places.size()))
                go_to_place(s, s->places[size_t(p1 - ID_PLACE)].folder);
            return 0;
        case MSG_CLOSE: window_end_modal(w, 0); return 1;
        default: return 0;
    }
}

const char* confirm_label(int kind) {
    switch (kind) {
        case DIALOG_SAVE_FILE: return "Save";
        case DIALOG_FOLDER: return "Choose";
        default: return "Open";
    }
}

void start_folder(const DialogRequest* rq, string& folder, string& name) {
    name.clear();
    const char* initial = rq->initial ? rq->initial : "";
    if (initial[0]) {
        cstring<kPathMax> native;
        path_to_native(initial, native);
        if (is_folder(native.c_str())) {
            folder.assign(native);
            return;
        }
        cstring<kPathMax> dir;
        path_dir_part(native, dir);
        if (dir.length && is_folder(dir.c_str())) {
            folder.assign(dir);
            if (rq->kind != DIALOG_FOLDER)
                path_file_name(native, &name);
            return;
        }
        if (!dir.length && native.c_str()[0] != '/' && rq->kind != DIALOG_FOLDER)
            name.assign(native);
    }
    if (g_last_folder.length && is_folder(g_last_folder.c_str())) {
        folder.assign(g_last_folder);
        return;
    }
    const char* home = getenv("HOME");
    folder.assign_cstr(home && is_folder(home) ? home : "/");
}

}  // namespace

const char* file_dialog_last_folder() { return g_last_folder.c_str(); }
void file_dialog_set_last_folder(const char* folder) { g_last_folder.assign_cstr(folder ? folder : ""); }
WINDOW* file_dialog_window() { return g_dialog ? g_dialog->frame : nullptr; }

void file_dialog_set_places(const FileDialogPlace* places, int count) {
    g_places.clear();
    for (int i = 0; places && i < count && int(g_places.size()) < kPlacesMax - 1; i++)
        if (places[i].label && places[i].folder && *places[i].folder)
            g_places.push_back(Place{places[i].label, places[i].folder});
}

void file_dialog_install() { dialog_set_hook(file_dialog_run); }

bool file_dialog_run(const DialogRequest* request, DialogResult* result) {
    // One at a time, and only where the window system runs.
    if (!request || !result || g_dialog || !window_state().root)
        return false;
    DialogState state;
    state.request = request;
    state.result = result;

    const int width = 440, height = 340;
    WINDOW* frame =
        window_create("FRAME", request->title, 0, 0, width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    if (!frame)
        return false;
    g_dialog = &state;
    state.frame = frame;
    window_set_proc(frame, dialog_proc, 0);
    frame_set_style(frame, FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_KEYS | FRAME_BORDER);
    int cw = window_get_client_width(frame);

    state.places = places_now();
    const int places_width = int(state.places.size()) * (kPlaceWidth + kPlaceGap);
    state.folder_label = window_create("STATIC", "", 10, 6, cw - 20 - places_width, 18, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0,
                                       frame, ID_FOLDER);
    static_set_style(state.folder_label, STATIC_CUT_START);
    for (size_t i = 0; i < state.places.size(); i++) {
        int x = cw - 10 - places_width + int(i) * (kPlaceWidth + kPlaceGap) + kPlaceGap;
        window_create("BUTTON", state.places[i].label.c_str(), x, 4, kPlaceWidth, 21, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0,
                      frame, uint32_t(ID_PLACE + i));
    }
    state.list = window_create("LIST", "", 10, 28, cw - 20, 192, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_LIST);
    if (state.list) {
        window_set_proc(state.list, entries_proc, 0);
        list_set_compare(state.list, nullptr);  // rows keep the dialog's order
        list_add_column(state.list, "Name", cw - 20 - kScrollBarRoom);
    }
    window_create("STATIC", "Name:", 10, 230, 50, 22, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_NAME_LABEL);
    if (window_find_class("EDIT")) {
        state.name = window_create("EDIT", "", 62, 230, cw - 72, 22, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_NAME);
        state.name_is_edit = state.name != nullptr;
    }
    if (!state.name) {
        state.name = window_create(nullptr, "", 62, 230, cw - 72, 22, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_NAME);
        window_set_procs(state.name, name_field_proc, name_field_paint, 0);
    }
    state.status = window_create("STATIC", "", 10, 258, cw - 20, 18, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_STATUS);
    window_create("BUTTON", confirm_label(request->kind), cw - 180, 282, 80, 25, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame,
                  ID_CONFIRM);
    window_create("BUTTON", "Cancel", cw - 90, 282, 80, 25, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, ID_CANCEL);

    if (!state.list || !list_get_first_column(state.list) || !state.name || !state.folder_label || !state.status ||
        !window_get_child(frame, ID_CONFIRM)) {
        set_last_error("file dialog: its widgets could not be created");
        g_dialog = nullptr;
        window_destroy(frame);
        return false;
    }

    cstring<kPathMax> folder;
    cstring<256> name;
    start_folder(request, folder, name);
    if (name.length)
        set_name(&state, name.c_str());
    read_folder(&state, folder.c_str());

    window_center(frame);
    focus_start(&state);
    window_run_modal(frame);

    g_dialog = nullptr;
    if (window_is_live(frame))
        window_destroy(frame);
    return state.confirmed;
}
