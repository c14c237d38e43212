/*
 * Keeps a fixed table and a user list of named screen sizes, shows both in a combo and a dialog's
 * list, and turns a pick into an edit command with its undo text. Combo items and list rows carry
 * their entry's address, with 0 marking the extra last line that opens the dialog or starts an
 * addition. A carried address is matched against the tables before it is used, as a user entry can
 * be deleted meanwhile. User entries are read from settings text, changed through the dialog and
 * written back, which empties the list.
 */
#include "editor_plugin/resolutions.h"

#include <memory>
#include <vector>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor_plugin/create_dialogs.h"
#include "editor_plugin/plugin_context.h"
#include "foundation/xml.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/widgets.h"

namespace {

// One range serves both the settings reader and the dialog's fields. 0 lies outside it, so a size
// of 0 can stand for "not valid" throughout.
constexpr int kSizeMin = 32, kSizeMax = 16384;
constexpr int kNameMax = 63;  // read from the settings text
constexpr const char* kEscapes = "\"\\";

// The address of each element is its key in the combo and the list, and the order here is the
// order shown.
const UserResolution kBuiltins[kBuiltinResolutions] = {
    {"iPad", 1024, 724},           {"iPhone 3/4", 480, 276},      {"iPhone 5/5s", 568, 276}, {"iPhone 6", 667, 331},
    {"iPad Pro 12.5'", 1366, 980}, {"iPad Pro 10.5'", 1112, 790}, {"Nexus 7", 960, 556},     {"Legacy", 800, 600},
};

// Each entry has its own allocation: inserting at the front or erasing moves the pointers in the
// vector but not the entries, so addresses held as keys by the combo and the list stay good for
// the entries that remain.
std::vector<std::unique_ptr<UserResolution>> g_user;

// An entry the COMBO or the LIST holds a key to, if it still exists.
const UserResolution* find_entry(intptr_t key) {
    // The key is only compared as a number and not followed, so one left over from a deleted entry
    // is harmless here and gives null.
    for (const UserResolution& r : kBuiltins)
        if (reinterpret_cast<intptr_t>(&r) == key)
            return &r;
    for (const auto& r : g_user)
        if (reinterpret_cast<intptr_t>(r.get()) == key)
            return r.get();
    return nullptr;
}

// Tells deletable rows from the rest: built-ins are not in the user list, and neither is the null
// pointer of the "Add..." row.
bool is_user_entry(uintptr_t pointer) {
    for (const auto& r : g_user)
        if (reinterpret_cast<uintptr_t>(r.get()) == pointer)
            return true;
    return false;
}

// Without a runtime the outputs are left as they were, so callers have to test the result first.
bool project_size(int* width, int* height) {
    DeviceRuntime* rt = plugin_runtime();
    if (!rt)
        return false;
    *width = rt->hooks.width;
    *height = rt->hooks.height;
    return true;
}

void read_user_resolution(XML_TAG* tag, void*, int event) {
    if (!(event & XML_EVENT_OPEN) || tag->compare_cstr("UserResolution") != 0)
        return;
    // Both start at 0, and an entry whose width or height is still 0 after reading, or whose name
    // is empty, is dropped below.
    int32_t width = 0, height = 0;
    tag->attributes.take_int("width", &width, kSizeMin, kSizeMax, 0);
    tag->attributes.take_int("height", &height, kSizeMin, kSizeMax, 0);
    cstring<kNameMax + 1> name;
    tag->attributes.take_string("name", &name);
    // Appended: the text lists the entries first to last, and a restart
    // keeps the order the user made.
    if (width && height && !name.empty())
        g_user.push_back(std::make_unique<UserResolution>(name.c_str(), width, height));
}

// Decides whether stretching is worth asking about. A null root counts as having no pages.
bool has_pages(WINDOW* root) {
    for (WINDOW* c = root ? root->first : nullptr; c; c = c->next)
        if (window_is_class(c, TAG_INTERFACE))
            return true;
    return false;
}

// <PROJECT .../> with the size, as a device reads it.
void project_size_text(string& out, int width, int height, bool stretch) {
    out.append_format("<PROJECT width=\"%d\" height=\"%d\"%s/>", width, height, stretch ? " stretch=\"1\"" : "");
}

// The undo text of a stretch: the old size, then every page as it is. A
// PROJECT element without a version turns the reader's escapes off for the
// rest of its text, and the pages' texts are written escaped, so this one
// element keeps the version: a name holding '"' or '\' comes back whole.
void stretch_undo_text(string& out, WINDOW* root, int width, int height) {
    // The root must not be null. The caller keeps to this by asking for a stretch only after
    // has_pages has found a page under it.
    out.append_format("<PROJECT version=\"%d\" width=\"%d\" height=\"%d\"/>\n", kRuntimeVersion, width, height);
    for (WINDOW* c = root->first; c; c = c->next)
        window_xml_write(c, &out, LAYOUT_XML_CHILDREN | 0x7F);
}

// --- "Manage resolutions" ------------------------------------------------------------

constexpr uint32_t kList = make_tag("list"), kName = make_tag("name"), kWidth = make_tag("widt"),
                   kHeight = make_tag("heig"), kAdd = make_tag(" add"), kDone = make_tag("done");
constexpr int kManageMinWidth = 340, kManageMinHeight = 300;
constexpr COLOR kBadText = 0x800000;
constexpr uint32_t kAddControls[] = {kName, kWidth, kHeight, kAdd};

// The dialog's last size, stored when it is destroyed and used when it is next opened.
int g_manage_width = kManageMinWidth, g_manage_height = kManageMinHeight;

// The fields for a new entry start hidden and are shown by start_adding once "Add..." is
// activated.
const ControlRow kManageRows[] = {
    {kList, "LIST", "", 10, 10, 10, 100, LAYOUT_FILL},
    {kName, "EDIT", "", 10, 40, 60, 25, LAYOUT_BOTTOM, EDIT_NOTIFY_CHANGE, 32, ROW_HIDDEN},
    {kWidth, "EDIT", "", 80, 40, 40, 25, LAYOUT_BOTTOM, EDIT_NOTIFY_CHANGE, 4, ROW_HIDDEN},
    {kHeight, "EDIT", "", 130, 40, 40, 25, LAYOUT_BOTTOM, EDIT_NOTIFY_CHANGE, 4, ROW_HIDDEN},
    {kAdd, "BUTTON", "Add", 180, 40, 40, 25, LAYOUT_BOTTOM, 0, 0, ROW_HIDDEN},
    {kDone, "BUTTON", "Done", 10, 10, 70, 25, LAYOUT_BOTTOM, 0, 0, ROW_FOCUS},
};

// The field's text as a size: an integer and nothing else, in range; 0 otherwise.
int size_of_field(WINDOW* edit) {
    dstring text;
    window_get_text(edit, &text);
    const char* s = text.c_str();
    if (!*s)
        return 0;
    int value = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9')
            return 0;
        // The limit is tested after every digit, so a long run of digits stops early and cannot
        // overflow the int. For "99999" the value goes 9, 99, 999, 9999, 99999 and is refused at
        // the last step.
        value = value * 10 + (*s - '0');
        if (value > kSizeMax)
            return 0;
    }
    // The lower limit can only be judged on the whole number: "800" passes through 8 and 80 on its
    // way. "20" ends below 32 and gives 0.
    return value >= kSizeMin ? value : 0;
}

void show_add_controls(WINDOW* w, bool on) {
    for (uint32_t id : kAddControls)
        window_show(window_get_child(w, id), on ? 1 : 0);
}

void start_adding(WINDOW* w) {
    for (uint32_t id : {kName, kWidth, kHeight}) {
        WINDOW* edit = window_get_child(w, id);
        window_set_text_str(edit, "");
        // The colour is reset after the text, so a change notice caused by emptying the field
        // cannot leave it marked as bad.
        window_set_text_colour(edit, 0);
    }
    show_add_controls(w, true);
    window_enable(window_get_child(w, kAdd), 0);
    window_set_focus(window_get_child(w, kName));
}

// Runs on each edit notice and works out afresh whether Add may be pressed: the fields must be
// showing, the name filled and both sizes valid. With a name, width 800 and height 20, Add stays
// disabled.
void on_edit_change(WINDOW* w, uint32_t id) {
    WINDOW* name = window_get_child(w, kName);
    dstring text;
    window_get_text(name, &text);
    bool complete = window_is_visible(name) && !text.empty();
    for (uint32_t field : {kWidth, kHeight}) {
        WINDOW* edit = window_get_child(w, field);
        dstring value;
        window_get_text(edit, &value);
        bool ok = size_of_field(edit) != 0;
        if (value.empty() || !ok)
            complete = false;
        // Only the field just edited is recoloured, so typing the name does not mark sizes that
        // have not been filled in yet.
        if (field == id)
            window_set_text_colour(edit, ok ? 0 : kBadText);
    }
    window_enable(window_get_child(w, kAdd), complete ? 1 : 0);
}

void on_add(WINDOW* w) {
    dstring name;
    window_get_text(window_get_child(w, kName), &name);
    int width = size_of_field(window_get_child(w, kWidth));
    int height = size_of_field(window_get_child(w, kHeight));
    if (!name.empty() && width && height) {
        add_user_resolution(name.c_str(), width, height);
        // The new entry goes in front of the other user entries, not at the end, so the whole list
        // is filled again rather than one row added.
        fill_resolution_list(window_get_child(w, kList));
    }
    show_add_controls(w, false);
}

// Built-in rows and the "Add..." row are left alone, so only a user entry can be removed.
void on_row_delete(ListRow* row) {
    uintptr_t entry = list_row_get_pointer(row);
    if (!entry || !is_user_entry(entry))
        return;
    // The row goes before the entry it points to is freed, so no row is left holding a dead
    // address.
    list_remove_row(row);
    for (auto it = g_user.begin(); it != g_user.end(); ++it)
        if (reinterpret_cast<uintptr_t>(it->get()) == entry) {
            // Erasing invalidates the iterator, so the loop has to end here.
            g_user.erase(it);
            break;
        }
}

ListRow* add_list_row(WINDOW* list, const UserResolution* r) {
    ListRow* row = list_add_row_str(list, r->name.c_str(), nullptr, reinterpret_cast<uintptr_t>(r), 0, nullptr);
    if (!row)
        return nullptr;
    // This pointer is what the dialog reads back on activate, select and delete. Null there means
    // the "Add..." row.
    list_row_set_pointer(row, reinterpret_cast<uintptr_t>(r));
    list_add_cell(row, r->width_text.c_str());
    list_add_cell(row, r->height_text.c_str());
    return row;
}

}  // namespace

UserResolution::UserResolution(const char* n, int w, int h) : width(w), height(h) {
    name.assign_cstr(n ? n : "");
    width_text.format("%d", w);
    height_text.format("%d", h);
}

const UserResolution* builtin_resolution(int index) {
    return index >= 0 && index < kBuiltinResolutions ? &kBuiltins[index] : nullptr;
}

const UserResolution* user_resolution(int index) {
    return index >= 0 && index < int(g_user.size()) ? g_user[size_t(index)].get() : nullptr;
}

int user_resolution_count() { return int(g_user.size()); }

// Adding A and then B gives B, A. Writing goes front to back and reading appends, so the order is
// still B, A after a restart.
void add_user_resolution(const char* name, int width, int height) {
    g_user.insert(g_user.begin(), std::make_unique<UserResolution>(name, width, height));
}

void resolutions_init() { g_user.clear(); }

// Entries are added to whatever the list already holds, so reading the same text twice without
// clearing would list each one twice.
void resolutions_read_settings(const char* text) {
    if (!text || !*text)
        return;
    XML_DOCUMENT doc;
    doc.parse(text, read_user_resolution, nullptr);
    doc.delete_all();
}

void resolutions_write_settings(string& out) {
    for (const auto& r : g_user) {
        out.append_cstr("<UserResolution name=\"");
        // A quote in the name would otherwise end the attribute early.
        out.append_escaped_cstr(r->name.c_str(), kEscapes);
        out.append_format("\" width=\"%d\" height=\"%d\"/>", r->width, r->height);
    }
    // The list is empty from here on, so a second call writes nothing until entries are read or
    // added again.
    g_user.clear();
}

WINDOW* resolution_combo() {
    WINDOW* main = editor_document().main_frame;
    return window_is_live(main) ? window_get_child(main, make_tag("size")) : nullptr;
}

void fill_resolution_combo(WINDOW* combo) {
    if (!combo_of(combo))
        return;
    // Sorting is taken off so that the built-ins, the user's entries and "Manage..." keep the
    // order in which they are added.
    combo_set_sort(combo, nullptr);
    combo_clear(combo);
    int width = 0, height = 0;
    bool sized = project_size(&width, &height);
    ComboItem* current = nullptr;
    auto add = [&](const UserResolution* r) {
        ComboItem* item = combo_add_item(combo, r->name.c_str(), nullptr, reinterpret_cast<intptr_t>(r), 0);
        if (item && sized && r->width == width && r->height == height)
            current = item;
    };
    for (const UserResolution& r : kBuiltins)
        add(&r);
    for (const auto& r : g_user)
        add(r.get());
    // Key 0 is no entry's address, which is how resolution_combo_changed recognises this item.
    combo_add_item(combo, "Manage...", nullptr, 0, 0);
    if (current)
        combo_select_item(current);
    else
        combo_select_none(combo);
}

// Brings the combo's selection in line with the project's size. Built-ins are tried first and the
// first match wins; with no match the selection is left as it is.
void sync_resolution_combo() {
    WINDOW* combo = resolution_combo();
    int width = 0, height = 0;
    if (!combo || !project_size(&width, &height))
        return;
    const UserResolution* found = nullptr;
    for (const UserResolution& r : kBuiltins)
        if (!found && r.width == width && r.height == height)
            found = &r;
    for (const auto& r : g_user)
        if (!found && r->width == width && r->height == height)
            found = r.get();
    if (ComboItem* item = found ? combo_find_item(combo, reinterpret_cast<intptr_t>(found)) : nullptr)
        combo_select_item(item);
}

// Returns 1 when the chosen size is already set or its command has been run, and 0 when nothing
// was chosen, the dialog was opened, the entry is gone or the user cancelled.
int resolution_combo_changed(intptr_t item) {
    if (!item)
        return 0;
    intptr_t key = combo_item_get_key(reinterpret_cast<ComboItem*>(item));
    if (key == 0) {
        run_plugin_dialog("Manage resolutions", manage_resolutions_proc);
        // The dialog may have added or freed entries, so the items and their keys are rebuilt.
        // This also moves the selection off "Manage...".
        fill_resolution_combo(resolution_combo());
        return 0;
    }
    DeviceRuntime* rt = plugin_runtime();
    const UserResolution* r = find_entry(key);
    if (!rt || !r)
        return 0;
    // The old size is taken before the command runs, because the undo text is made from it.
    int width = rt->hooks.width, height = rt->hooks.height;
    if (r->width == width && r->height == height)
        return 1;
    // With no pages there is nothing to stretch, so the question is skipped and the size changes
    // as if the answer were No.
    int answer = MB_NO;
    if (has_pages(rt->hooks.root))
        answer = message_box("Change Resolution",
                             "Would you like to automatically stretch all objects in current template ?",
                             MB_YES | MB_NO | MB_CANCEL, editor_document().main_frame);
    if (answer != MB_YES && answer != MB_NO) {
        // The combo already shows the refused choice, so it is set back to the size the project
        // still has.
        sync_resolution_combo();
        return 0;
    }
    dstring text, undo;
    project_size_text(text, r->width, r->height, answer == MB_YES);
    if (answer == MB_YES) {
        // Going from 800 by 600 to 1024 by 724, the command holds the new size with the stretch
        // flag, while the undo holds 800 by 600 and the pages as they are now. Without a stretch
        // the old size alone is enough.
        stretch_undo_text(undo, rt->hooks.root, width, height);
        run_edit_command("Stretch Template", text, &undo);
    } else {
        project_size_text(undo, width, height, false);
        run_edit_command("Change Resolution", text, &undo);
    }
    return 1;
}

void fill_resolution_list(WINDOW* list) {
    if (!list_of(list))
        return;
    list_clear(list);
    for (const UserResolution& r : kBuiltins) {
        if (ListRow* row = add_list_row(list, &r))
            list_item_set_image(list_row_get_first_cell(row), 0x282828);
    }
    for (const auto& r : g_user)
        add_list_row(list, r.get());
    // Added without a pointer, so activating it opens the fields for a new entry and deleting it
    // does nothing.
    list_add_row_str(list, "Add...", nullptr, 0, 0, nullptr);
}

intptr_t manage_resolutions_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET: {
            frame_set_style(w, 0xCD);
            w->layout.min_width = kManageMinWidth;
            w->layout.min_height = kManageMinHeight;
            window_set_size(w, g_manage_width, g_manage_height);
            window_center(w);
            // The controls have to be built before the list can be fetched by its id and given
            // columns and rows.
            build_control_rows(w, kManageRows);
            WINDOW* list = window_get_child(w, kList);
            list_set_callbacks(list, nullptr);
            list_set_compare(list, nullptr);
            list_add_column(list, "Device", 80);
            list_add_column_str(list, "Width", nullptr, 0, 0, nullptr);
            list_add_column_str(list, "Height", nullptr, 0, 0, nullptr);
            fill_resolution_list(list);
            return 1;
        }
        case NOTIFY_ITEM_ACTIVATE:
            if (uint32_t(p1) == kList && !list_row_get_pointer(reinterpret_cast<ListRow*>(p2)))
                start_adding(w);
            return 1;
        case NOTIFY_SELECT:
            // Selecting an existing entry while the fields are showing abandons the addition. The
            // "Add..." row has a null pointer and so does not hide them.
            if (uint32_t(p1) == kList && list_row_get_pointer(reinterpret_cast<ListRow*>(p2)) &&
                window_is_visible(window_get_child(w, kName)))
                show_add_controls(w, false);
            return 1;
        case NOTIFY_ITEM_DELETE:
            if (uint32_t(p1) == kList)
                on_row_delete(reinterpret_cast<ListRow*>(p2));
            return 1;
        case NOTIFY_EDIT_CHANGE: on_edit_change(w, uint32_t(p1)); return 1;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kAdd)
                on_add(w);
            else if (uint32_t(p1) == kDone || uint32_t(p1) == 2)
                window_end_modal(w, 0);
            return 1;
        case MSG_DESTROY:
            // The size is taken here, while the window's rectangle can still be read.
            g_manage_width = w->rect.width;
            g_manage_height = w->rect.height;
            return 1;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}
