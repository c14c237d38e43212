/*
 * Turns what the user does to a project image into RESOURCE markup and hands it to
 * run_edit_command, instead of changing the record directly. Importing gathers the chosen files
 * into one command, while the dialog procedure passes a rename, a scale change or a loaded file to
 * a handler that writes both the new state and its undo. The handlers get their record from
 * current_project_resource, which checks the dock selection against the runtime's list, so the
 * selection is the state they share. One import flag, kept in the settings, decides the scale
 * given to newly imported files.
 */
#include "editor_plugin/resources.h"

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "editor/control_table.h"
#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor_plugin/dock_selection.h"
#include "editor_plugin/plugin_context.h"
#include "foundation/os/files.h"
#include "foundation/os/settings.h"
#include "foundation/os/settings_dialogs.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "runtime/project_images.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"

namespace {

bool g_import_as_retina = false;

constexpr uint32_t kClose = 2, kLoad = make_tag("load"), kText = make_tag("text"), kWidth = make_tag("widt"),
                   kHeight = make_tag("heig"), kScale = make_tag("scal"), kPreview = make_tag("prev");
constexpr int kDialogWidth = 280, kImageHeight = 280, kEmptyHeight = 110;
constexpr COLOR kBadText = 0x800000, kPreviewFrame = 0x242C2C;
constexpr uint32_t kAlignRight = 0xE0;

// The rows are split into three tables because the name row is built in a larger font than the
// size rows, and the image rows are built only when there is image data.
const ControlRow kNameRows[] = {
    {kClose, "BUTTON", "Close", 10, 10, 70, 25, LAYOUT_BOTTOM},
    {kLoad, "BUTTON", "Load...", 10, 10, 70, 25, LAYOUT_BOTTOM | LAYOUT_RIGHT},
    {0, "STATIC", "Name:", 7, 3, 35, 22, 0, 0, 0, 0, kAlignRight},
    {kText, "EDIT", "", 45, 3, 5, 22, LAYOUT_HSTRETCH, EDIT_NOTIFY_CHANGE},
    {0, "STATIC", "", 4, 27, 4, 1, LAYOUT_HSTRETCH, STATIC_BORDER},
};
const ControlRow kSizeRows[] = {
    {0, "STATIC", "W:", 8, 31, 15, 16, 0, 0, 0, 0, kAlignRight},
    {kWidth, "EDIT", "", 20, 31, 40, 16, 0, 0, 4, ROW_DISABLED},
    {0, "STATIC", "H:", 62, 31, 15, 16, 0, 0, 0, 0, kAlignRight},
    {kHeight, "EDIT", "", 74, 31, 40, 16, 0, 0, 4, ROW_DISABLED},
};
const ControlRow kImageRows[] = {
    {kScale, "CHECKBOX", "Retina", 7, 49, 60, 16, 0},
    {kPreview, nullptr, "", 7, 67, 128, 128, 0, 0, 0, ROW_TRANSPARENT},
};

DeviceRuntime* runtime() { return plugin_runtime(); }

// Reads a file whole; false when it cannot be read or is empty.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    size_t length = 0;
    char* data = file_read_all(path, true, &length);
    if (!data)
        return false;
    // The buffer belongs to this function, so its bytes are copied out before it is freed.
    out.assign(data, data + length);
    std::free(data);
    return !out.empty();
}

void append_resource_name(string& out, const char* name) { editor_append_escaped(out, name); }

// The file name without folder and extension.
void resource_name_of(const char* path, dstring& out) {
    // path_split is given no buffer length, so the buffer is as long as the whole path plus its
    // terminator, which a part of the path cannot exceed.
    std::vector<char> name(std::strlen(path) + 1);
    path_split(path, name.data(), nullptr);
    out.assign_cstr(name.data());
}

// Depth-first search comparing keys by address, not as text. The found pointer is also the stop
// flag: once a nested call sets it, the loops at every level above end. The caller must therefore
// pass it in as null.
void find_tree_item(TreeItem* item, const void* key, TreeItem** found) {
    for (; item && !*found; item = tree_item_get_next_sibling(item)) {
        if (tree_item_get_key(item) == static_cast<const char*>(key)) {
            *found = item;
            return;
        }
        find_tree_item(tree_item_get_first_child(item), key, found);
    }
}

// The PROJECT-tree item keyed by the record, selected alone.
void select_tree_item_of(const void* record) {
    WINDOW* tree = editor_document().project_tree;
    if (!window_is_live(tree) || !record)
        return;
    TreeItem* found = nullptr;
    find_tree_item(tree_get_first_item(tree), record, &found);
    if (found)
        tree_select(tree, found, 1, 1);
}

// The record's own name passes, since looking it up would find the record itself. Any other name
// must be unused, and without a runtime to ask it is refused.
bool name_acceptable(ProjectResource* r, const char* name) {
    DeviceRuntime* rt = runtime();
    return r->name.compare_cstr(name) == 0 || (rt && !rt->images.Find(name));
}

// While the user types, only the text colour changes, to mark a name already taken. The final
// notification runs the rename, or puts the old name back when the new one is taken or empty.
void on_name_change(WINDOW* w, ProjectResource* r, bool final) {
    WINDOW* edit = window_get_child(w, kText);
    dstring name;
    window_get_text(edit, &name);
    bool ok = name_acceptable(r, name.c_str());
    if (!final) {
        window_set_text_colour(edit, ok ? 0 : kBadText);
        return;
    }
    if (!ok || name.empty()) {
        window_set_text_str(edit, r->name.c_str());
        window_set_text_colour(edit, 0);
        return;
    }
    dstring old_name, text, undo;
    old_name.assign(r->name);
    // Writes both directions before anything runs. Renaming "a" to "b" gives name="a" rename="b",
    // and the undo gives name="b" rename="a", because by then the record is found under its new
    // name.
    for (auto [out, from, to] : {std::tuple{&text, &old_name, &name}, std::tuple{&undo, &name, &old_name}}) {
        out->append_cstr("<RESOURCE name=\"");
        append_resource_name(*out, from->c_str());
        out->append_cstr("\" rename=\"");
        append_resource_name(*out, to->c_str());
        out->append_cstr("\"/>");
    }
    run_edit_command("Rename resource", text, &undo);
}

void on_scale(WINDOW* w, ProjectResource* r) {
    int state = checkbox_is_checked(window_get_child(w, kScale)) ? 1 : 0;
    // A box that already agrees with the record makes no command, and so no empty undo step.
    if (state == r->scale)
        return;
    dstring text, undo;
    for (auto [out, value] : {std::pair{&text, state}, std::pair{&undo, int(r->scale)}}) {
        out->append_cstr("<RESOURCE name=\"");
        append_resource_name(*out, r->name.c_str());
        out->append_format("\" rescale=\"%d\"/>", value);
    }
    run_edit_command("Change resource scale", text, &undo);
}

void on_load(WINDOW* w, ProjectResource* r) {
    dstring path;
    std::vector<uint8_t> bytes;
    if (!choose_open_file("Select PNG", path, "PNG Files", ".png") || !read_file(path.c_str(), bytes))
        return;
    r = current_project_resource();  // the dialog's loop ran meanwhile
    if (!r)
        return;
    dstring text, undo;
    // The undo is the record's own XML, so it has to be written before the command replaces the
    // image.
    r->WriteXml(undo, 255);
    text.append_cstr("<RESOURCE name=\"");
    append_resource_name(text, r->name.c_str());
    text.append_cstr("\" type=\"png\" data=\"");
    if (!string_append_base64(text, bytes.data(), int(bytes.size())))
        return;
    text.append_cstr("\"/>");
    run_edit_command("Update resource", text, &undo);
    // The window may have gone in the meantime. The rebuild is needed because a first image
    // changes the dialog's height and adds controls; it is not centred again, so it stays where
    // the user put it.
    if (window_is_live(w))
        build_resource_edit_controls(w, false);
}

// Affects controls created afterwards, so it is called before each group of rows. The reference
// obtained here is released once the font has been handed over.
void set_default_font(int size) {
    ResourceRecord* font = resource_get_font(nullptr, size, 0);
    window_set_default_font(font);
    if (font)
        resource_release(font);
}

}  // namespace

bool import_as_retina() { return g_import_as_retina; }
void set_import_as_retina(bool on) { g_import_as_retina = on; }

void resources_read_settings() {
    // One byte; a 4-byte number that an earlier version stored reads too.
    uint8_t bytes[4] = {};
    // The zeroed array lets a one-byte value leave the other bytes at 0, and combining all four
    // gives the same answer in either byte order. If the read fails, the flag keeps its present
    // value.
    if (settings_read("ImportAsRetina", bytes, 4))
        g_import_as_retina = (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0;
}

void resources_write_settings() {
    uint8_t value = g_import_as_retina ? 1 : 0;
    settings_write("ImportAsRetina", &value, 1);
}

ProjectResource* current_project_resource() {
    DeviceRuntime* rt = runtime();
    ProjectResource* r = dock_selection().resource;
    if (!rt || !r)
        return nullptr;
    // The selected pointer is only compared by address, never followed, so a record that has
    // already been deleted is harmless here. Call this again after anything that runs a command or
    // a message loop.
    for (ProjectResource* p = rt->images.First(); p; p = p->next)
        if (p == r)
            return r;
    return nullptr;
}

// Files that are null, unreadable or empty are skipped, and the result is false if none is left.
// True means the command was run.
bool import_png_files(const char* const* files, int count) {
    if (!files || count <= 0 || !runtime())
        return false;
    dstring text;
    text.append_cstr("<COPY>");
    int added = 0;
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> bytes;
        if (!files[i] || !read_file(files[i], bytes))
            continue;
        dstring name;
        resource_name_of(files[i], name);
        text.append_cstr("<RESOURCE name=\"");
        append_resource_name(text, name.c_str());
        text.append_format("\" type=\"png\" scale=\"%d\" data=\"", g_import_as_retina ? 1 : 0);
        // A failed encoding abandons the whole import, as the text already holds a half-written
        // element.
        if (!string_append_base64(text, bytes.data(), int(bytes.size())))
            return false;
        text.append_cstr("\"/>");
        added++;
    }
    if (!added)
        return false;
    // resource_hook makes a new record current only when none is. Clearing the selection first
    // lets the first imported image take its place; otherwise the old resource would stay current
    // and be the one selected in the tree below.
    select_resource(nullptr);
    text.append_cstr("</COPY>");
    run_edit_command(count > 1 ? "Import resources" : "Import resource", text, nullptr);
    if (ProjectResource* r = current_project_resource())
        select_tree_item_of(r);
    return true;
}

void build_resource_edit_controls(WINDOW* w, bool centre) {
    ProjectResource* r = current_project_resource();
    if (!r || !window_is_live(w))
        return;
    bool image = r->data && r->size > 0;
    window_set_size(w, kDialogWidth, image ? kImageHeight : kEmptyHeight);
    if (centre)
        window_center(w);
    // On a rebuild the earlier controls are still there, and keeping them would leave two children
    // with the same id for window_get_child to choose from.
    window_destroy_children(w);
    set_default_font(10);
    build_control_rows(w, kNameRows);
    window_set_text_str(window_get_child(w, kText), r->name.c_str());
    set_default_font(9);
    build_control_rows(w, kSizeRows);
    int width = 0, height = 0;
    r->GetSize(&width, &height);
    edit_set_number(window_get_child(w, kWidth), width);
    edit_set_number(window_get_child(w, kHeight), height);
    if (image) {
        build_control_rows(w, kImageRows);
        checkbox_set_checked(window_get_child(w, kScale), r->scale > 0 ? 1 : 0);
        window_set_paint(window_get_child(w, kPreview), resource_preview_paint);
    }
    // The default font is shared by windows built later, so it is reset here.
    window_set_default_font(nullptr);
}

// The resource is looked up again for each message, since it can disappear while the dialog is
// open. Notifications from other child ids fall through to the class procedure.
intptr_t resource_edit_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    switch (message) {
        case MSG_PROC_SET:
            if (!current_project_resource())
                return 0;
            frame_set_style(w, 0xCD);
            build_resource_edit_controls(w, true);
            return 1;
        case NOTIFY_EDIT_CHANGE:
            if (uint32_t(p1) != kText)
                break;
            if (ProjectResource* r = current_project_resource()) {
                on_name_change(w, r, p3 != 0);
                return 1;
            }
            return 0;
        case NOTIFY_CHECK:
            if (uint32_t(p1) != kScale)
                break;
            if (ProjectResource* r = current_project_resource())
                on_scale(w, r);
            return 1;
        case NOTIFY_CLICK:
            if (uint32_t(p1) == kClose) {
                window_end_modal(w, 1);
                return 1;
            }
            if (uint32_t(p1) == kLoad) {
                if (ProjectResource* r = current_project_resource())
                    on_load(w, r);
                return 1;
            }
            break;
        default: break;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

void resource_preview_paint(WINDOW*, int width, int height) {
    widget_fill(0, 0, width, height, 0);
    widget_fill(0, 0, width, 1, kPreviewFrame);
    widget_fill(0, height - 1, width, 1, kPreviewFrame);
    widget_fill(0, 0, 1, height, kPreviewFrame);
    widget_fill(width - 1, 0, 1, height, kPreviewFrame);
    ProjectResource* r = current_project_resource();
    if (!r)
        return;
    // The bitmap is fetched by the resource's name, and the record obtained is released at the end
    // whether or not anything was drawn.
    ResourceRecord* record = resource_get_bitmap(r->name.c_str());
    PIXMAP* bitmap = widget_bitmap(record);
    if (bitmap && bitmap->width && bitmap->height && g_renderer.draw_bitmap_stretched) {
        // Each scale step halves the size: 200 x 100 pixels at scale 1 count as 100 x 50. A side
        // of one pixel can become 0, which the next test keeps out of the divisions.
        int iw = bitmap->width >> bitmap->scale, ih = bitmap->height >> bitmap->scale;
        if (iw > 0 && ih > 0) {
            int dw, dh;
            // Compares width/iw with height/ih by cross-multiplying, in 64 bits so the products
            // cannot overflow. For a 100 x 50 image in a 128 x 128 area, 6400 is less than 12800,
            // so the width limits: it is drawn 128 x 64 at (0, 32). Smaller images are enlarged in
            // the same way.
            if (int64_t(width) * ih < int64_t(height) * iw) {
                dw = width;
                dh = int(int64_t(width) * ih / iw);
            } else {
                dh = height;
                dw = int(int64_t(height) * iw / ih);
            }
            g_renderer.draw_bitmap_stretched((width - dw) / 2, (height - dh) / 2, bitmap, dw, dh, 0, BITMAP_LINEAR);
        }
    }
    if (record)
        resource_release(record);
}
