/*
 * Shows the library folder as a tree and turns clicks, menus, drags and drops on it into imports,
 * deletions and new module files. list_library_files fills the tree through add_entry, and an item
 * carries as its data a pointer to its path in a shared deque, which the handlers read back; a
 * refill therefore ends the life of the earlier paths. The panel procedure builds the tree and the
 * refresh button, then answers their notices. Dropped XML goes through the modal dialog, which
 * writes the file before the folder is read again.
 */
#include "editor/library_panel.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/node.h"
#include "editor/project_files.h"
#include "foundation/error.h"
#include "foundation/os/files.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "platform/theme.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kTreeId = 100;
constexpr int kImportOffset = 20;
// The item the context menu was opened on, kept until the menu's command arrives; a refill forgets
// it along with the old items.
TreeItem* g_menu_item = nullptr;

WINDOW* make(const char* cls, const char* text, int x, int y, int w, int h, int flags, WINDOW* parent, uint32_t id) {
    return window_create(cls, text, x, y, w, h, 0, 0, LAYOUT_MAX, LAYOUT_MAX, flags, parent, id);
}

// The paths the items name, kept until the tree is filled again (a deque
// keeps every text where it is while more are added).
std::deque<std::string>& paths() {
    static std::deque<std::string> all;
    return all;
}

// Folders first, then the natural order of the names.
int compare(const char* text1, const char* text2, const char* key1, const char* key2, PIXMAP*, PIXMAP*) {
    bool dir1 = key1 && std::strcmp(key1, "dir ") == 0, dir2 = key2 && std::strcmp(key2, "dir ") == 0;
    // Only a mixed pair is decided here: a folder against a file gives -1, a file against a folder
    // 1, and two of a kind go on to their names.
    if (dir1 != dir2)
        return dir1 ? -1 : 1;
    return cstr_natural_compare(text1 ? text1 : "", text2 ? text2 : "");
}

// What add_entry carries through one scan: parents[d] is the item that entries at depth d hang
// under, and parents[0] stays null for the top level.
struct ScanState {
    WINDOW* tree;
    TreeItem* parents[20];
};

// The callback of scan_library. It needs a folder reported before its contents, since
// parents[depth] must already hold the folder's item.
void add_entry(const char* path, const char* name, int kind, int depth, void* user) {
    ScanState* s = static_cast<ScanState*>(user);
    // With depth at most 17, the write to parents[depth + 1] below reaches index 18 at most,
    // inside the 20 slots.
    if (depth < 0 || depth >= 18)
        return;
    // The item keeps just the address of this text, cast to an integer, so the text has to live in
    // the deque and not in the scan's own buffer.
    const char* copy = paths().emplace_back(path).c_str();
    dstring text;
    text.assign_cstr(name);
    const char* images[2] = {"editor/container_open", "editor/container_close"};
    // An entry of kind 2 loses its extension in the label, while the path stored above keeps it
    // for import and delete.
    if (kind == 2) {
        text.assign_without_extension(name);
        images[0] = images[1] = "editor/editor_object";
    }
    ResourceRecord* first = resource_get_bitmap(images[0]);
    ResourceRecord* second = resource_get_bitmap(images[1]);
    TreeItem* item = tree_add_item_res(s->tree, text, first, second, s->parents[depth], kind == 1 ? "dir " : "file",
                                       reinterpret_cast<uintptr_t>(copy), nullptr, nullptr);
    if (first)
        resource_release(first);
    if (second)
        resource_release(second);
    // A later folder at the same depth takes over the slot, so what follows it lands under the
    // newest one.
    if (item && kind == 1)
        s->parents[depth + 1] = item;
}

bool is_file_item(TreeItem* item) {
    const char* key = item ? tree_item_get_key(item) : nullptr;
    return key && std::strcmp(key, "file") == 0;
}

// The paste offset is set around the import alone and zeroed after it, so that a later paste does
// not inherit the shift of 20.
void import_item(TreeItem* item) {
    EditorDocument& d = editor_document();
    const char* path = reinterpret_cast<const char*>(tree_item_get_data(item));
    d.paste_dx = d.paste_dy = kImportOffset;
    import_file(path);
    d.paste_dx = d.paste_dy = 0;
}

// Folders and items that tree_item_of does not confirm are turned away. After a yes the folder is
// read again in place of removing the single item, so the tree shows what is on disk.
void delete_item(TreeItem* item) {
    if (!tree_item_of(item) || !is_file_item(item))
        return;
    dstring name, question;
    tree_item_get_text(item, &name);
    question.format("Are you sure you want to permanently delete \"%s\" ? This action cannot be undone.", name.c_str());
    if (message_box("Warning", question.c_str(), MB_OK | MB_CANCEL, editor_document().main_frame) != MB_OK)
        return;
    file_delete(reinterpret_cast<const char*>(tree_item_get_data(item)));
    list_library_files();
}

constexpr uint32_t kNameId = 10, kOk = 1, kCancel = 2;

// Lives on the stack of create_module_dialog and is reached through the window's user slot 1; the
// modal loop ends before that function returns.
struct ModuleDialog {
    const char* folder;
    const char* text;
    string* name;
};

// Builds the controls when the procedure is installed and writes the module on Ok. Messages it
// does not handle go to the class procedure.
intptr_t module_dialog_proc(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (message == MSG_PROC_SET) {
        frame_set_style(w, 205);
        WINDOW* edit = make("EDIT", "", 10, 10, 10, 20, LAYOUT_HSTRETCH, w, kNameId);
        if (edit) {
            edit_set_max_length(edit, 31);
            edit_set_style(edit, 2);
        }
        make("BUTTON", "Ok", 10, 10, 50, 25, LAYOUT_BOTTOM, w, kOk);
        make("BUTTON", "Cancel", 70, 10, 70, 25, LAYOUT_BOTTOM, w, kCancel);
        if (edit)
            window_set_focus(edit);
        return 1;
    }
    if (message == NOTIFY_CLICK && (uint32_t(p1) == kOk || uint32_t(p1) == kCancel)) {
        ModuleDialog* d = reinterpret_cast<ModuleDialog*>(window_get_user(w, 1));
        // Ending with 0 is what create_module_dialog reports as false.
        if (uint32_t(p1) == kCancel || !d) {
            window_end_modal(w, 0);
            return 1;
        }
        WINDOW* edit = window_get_child(w, kNameId);
        dstring name;
        window_get_text(edit, &name);
        // A name is one file in the folder: separators would reach elsewhere.
        if (name.empty() || name.find_first_of("/\\") >= 0 || name.compare_cstr(".") == 0 ||
            name.compare_cstr("..") == 0) {
            // The dialog stays open for another try, with the keyboard back in the name field;
            // "a/b" and an empty name both end up here.
            window_set_focus(edit);
            return 1;
        }
        // A null or empty folder falls back to the library path, so the name "menu" becomes
        // menu.zrlib directly in the library.
        const char* folder = d->folder && *d->folder ? d->folder : editor_document().library_path.c_str();
        dstring path, body;
        path.format("%s/%s.zrlib", folder, name.c_str());
        // The text is wrapped in one ZRML root; a null text still gives a root with nothing in it.
        body.append_cstr("<ZRML>\n");
        body.append_cstr(d->text ? d->text : "");
        body.append_cstr("</ZRML>\n");
        int ok = write_text_file(path.c_str(), body);
        if (!ok)
            editor_show_error(last_error() ? last_error() : "");
        // The name is handed out and the dialog closed even when the write failed, so callers must
        // go by the result.
        d->name->assign(name);
        window_end_modal(w, ok);
        return 1;
    }
    return window_call_class_proc(w, message, p1, p2, p3);
}

}  // namespace

bool create_module_dialog(const char* folder, const char* text, string& name) {
    EditorDocument& d = editor_document();
    WINDOW* w = make("FRAME", "Create Module", 0, 0, 220, 95, 0, nullptr, 0);
    if (!w) {
        editor_show_error(last_error() ? last_error() : "");
        return false;
    }
    ModuleDialog data{folder, text, &name};
    // The slot is filled before the procedure is installed, so that no message reaches
    // module_dialog_proc ahead of its data.
    window_set_user(w, 1, reinterpret_cast<uintptr_t>(&data));
    window_set_proc(w, module_dialog_proc, 1);
    window_center(w);
    // The window is checked on both sides of the modal loop, as message handlers can destroy it
    // before or during the loop.
    intptr_t result = window_is_live(w) ? window_run_modal(w) : 0;
    if (window_is_live(w))
        window_destroy(w);
    (void)d;
    return result != 0;
}

void list_library_files() {
    EditorDocument& d = editor_document();
    WINDOW* tree = d.library_tree;
    if (!window_is_live(tree))
        return;
    // The order matters: the remembered item is forgotten and the tree emptied before the paths
    // are freed, because the items point into those texts.
    g_menu_item = nullptr;
    tree_set_compare(tree, nullptr);
    tree_clear(tree);
    paths().clear();
    tree_set_compare(tree, compare);
    ScanState s{tree, {}};
    scan_library(d.library_path.c_str(), add_entry, &s);
}

// The class procedure is asked first, and a non-zero answer from it ends the message there.
intptr_t library_panel_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    EditorDocument& d = editor_document();
    switch (message) {
        case MSG_PROC_SET: {
            window->layout.min_width = 148;
            window->layout.min_height = 52;
            WINDOW* tree = make("TREE", "", 2, 2, 2, 38, LAYOUT_FILL, window, kTreeId);
            if (tree) {
                tree_set_style(tree, 18);
                // The theme's text colour: 0x808080 draws white, and the tree is white.
                window_set_text_colour(tree, theme::kText);
            }
            // Has to be set before the refill, which finds the tree through the document.
            d.library_tree = tree;
            list_library_files();
            WINDOW* refresh = make("BUTTON", "", 10, 6, 32, 24, LAYOUT_BOTTOM, window, make_tag("rfer"));
            if (refresh) {
                window_set_transparent(refresh, 1);
                button_set_style(refresh, BUTTON_NO_FILL);
                ResourceRecord* off = resource_get_bitmap("editor/refresh_off");
                ResourceRecord* on = resource_get_bitmap("editor/refresh_on");
                // Either image is enough for a picture button; the word stands in when both are
                // missing.
                if (off || on)
                    button_set_images(refresh, off, nullptr, on, nullptr);
                else
                    window_set_text_str(refresh, "Refresh");
                if (off)
                    resource_release(off);
                if (on)
                    resource_release(on);
            }
            return 0;
        }
        case NOTIFY_CLICK:
            if (uint32_t(p1) == make_tag("rfer")) {
                list_library_files();
                return 1;
            }
            return 0;
        case NOTIFY_ITEM_ACTIVATE: {
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            if (is_file_item(item))
                import_item(item);
            return 1;
        }
        case NOTIFY_ITEM_MENU: {
            // Remembered because the command that follows is told apart by its tag alone and has
            // no item of its own here.
            g_menu_item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            if (is_file_item(g_menu_item)) {
                MenuItem items[1] = {{"Delete", int(make_tag("dele"))}};
                menu_popup(window, nullptr, items, 1);
            }
            return 1;
        }
        case NOTIFY_ITEM_DRAG: {
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            if (!is_file_item(item))
                return 1;
            // Static, so that the record outlives this call; the reset wipes what an earlier drag
            // left in it.
            static EditorDragData data;
            data = EditorDragData{};
            data.type = kDragXml;
            // Says that text is a path and not XML. The drop case below refuses such data, so a
            // module dragged onto the library itself creates nothing.
            data.file = 1;
            data.text = reinterpret_cast<const char*>(tree_item_get_data(item));
            ResourceRecord* icon = resource_get_bitmap("editor/editor_object");
            editor_drag_run(reinterpret_cast<PointerRecord*>(p3), icon, reinterpret_cast<uintptr_t>(&data), window);
            if (icon)
                resource_release(icon);
            return 1;
        }
        case NOTIFY_DRAG_OVER_ITEM: {
            const EditorDragData* data = reinterpret_cast<const EditorDragData*>(p3);
            return data && data->type == kDragXml ? 1 : 0;
        }
        case NOTIFY_DROP_ON_ITEM: {
            const EditorDragData* data = reinterpret_cast<const EditorDragData*>(p3);
            TreeItem* item = tree_item_of(reinterpret_cast<TreeItem*>(p2));
            if (!data || data->type != kDragXml || data->file || !data->text)
                return 0;
            // A drop on a folder goes into that folder, one on a module into the folder around it.
            // With no item, or a module without a parent item, the library folder takes it.
            TreeItem* folder_item = item && !is_file_item(item) ? item : (item ? tree_item_get_parent(item) : nullptr);
            const char* folder =
                folder_item ? reinterpret_cast<const char*>(tree_item_get_data(folder_item)) : d.library_path.c_str();
            dstring name;
            if (create_module_dialog(folder, data->text, name))
                list_library_files();
            return 1;
        }
        case MSG_MENU_COMMAND:
            if (uint32_t(p1) == make_tag("dele")) {
                delete_item(g_menu_item);
                g_menu_item = nullptr;
                return 1;
            }
            return 0;
        default: return 0;
    }
}
