/*
 * Holds the editor's single document record, the pair of command text buffers, and the operations
 * on the fixed-size lists of plug-ins and property hosts. Callers reach the record through
 * editor_document and change its fields directly. The buffers are shared by whoever writes a
 * command, so edit_buffers_clear has to come before a new command's text is appended.
 */
#include "editor/document.h"

#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

namespace {

EditorDocument g_document;

constexpr int32_t kBufferMinimum = 128 * 1024;

// Both buffers are built on first use; `which` must be 0 (do) or 1 (undo).
dstring& buffer(int which) {
    static dstring buffers[2] = {dstring(kBufferMinimum), dstring(kBufferMinimum)};
    return buffers[which];
}

}  // namespace

EditorDocument& editor_document() { return g_document; }

dstring& do_buffer() { return buffer(0); }
dstring& undo_buffer() { return buffer(1); }

void edit_buffers_clear() {
    do_buffer().clear();
    undo_buffer().clear();
}

int editor_open_path(WINDOW* window, string& out) { return window_xml_open_path(window, &out, g_document.root); }

void editor_close_path(string& out, int n) { window_xml_close(&out, n); }

void editor_append_escaped(string& out, const char* text) { out.append_escaped_cstr(text ? text : "", "\"\\"); }

bool EditorPluginList::add(EditorPlugin* plugin, bool first) {
    if (!plugin || count >= kEditorPluginsMax)
        return false;
    for (int i = 0; i < count; i++)
        if (items[i] == plugin)
            return false;
    if (first) {
        // Moves from the end down so that no entry is overwritten before it has moved: A, B, C
        // with D put first becomes D, A, B, C.
        for (int i = count; i > 0; i--)
            items[i] = items[i - 1];
        items[0] = plugin;
    } else {
        items[count] = plugin;
    }
    count++;
    return true;
}

void EditorPluginList::remove(EditorPlugin* plugin) {
    for (int i = 0; i < count; i++) {
        if (items[i] != plugin)
            continue;
        // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a null slot,
        // with count 2.
        for (int j = i; j + 1 < count; j++)
            items[j] = items[j + 1];
        items[--count] = nullptr;
        return;
    }
}

bool editor_add_property_host(WINDOW* frame) {
    EditorDocument& d = g_document;
    if (d.property_host_count >= kPropertyHostsMax)
        return false;
    d.property_hosts[d.property_host_count++] = frame;
    return true;
}

// Only forgets pointers: no window, node or plug-in is destroyed here, and the command buffers
// keep their text.
void editor_document_reset() {
    EditorDocument& d = g_document;
    d.last_file.clear();
    d.current_file.clear();
    d.damaged_file.clear();
    d.library_path.clear();
    d.last_library.clear();
    d.document_flag = 0;
    d.main_frame = d.main_dock = d.root = nullptr;
    d.project_frame = d.project_tree = d.palette_frame = d.library_frame = nullptr;
    d.library_tree = d.palette_list = d.properties = nullptr;
    d.drag_mode = d.chosen_mode = d.hover_handle = 0;
    d.last_created = nullptr;
    d.paste_dx = d.paste_dy = 0;
    d.preview = d.select_new = 0;
    d.copy_x = d.copy_y = 0;
    d.copied_hash = 0;
    d.copied_x = d.copied_y = 0;
    d.current_index = 0;
    d.selection_count = 0;
    for (EditorNode*& n : d.selection)
        n = nullptr;
    d.editor_flags = 1;
    d.arrow_moving = false;
    d.plugins = EditorPluginList{};
    d.property_host_count = 0;
    for (WINDOW*& w : d.property_hosts)
        w = nullptr;
}
