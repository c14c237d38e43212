#pragma once
// The one EditorDocument: the edited layout's root and the editor's windows,
// the open file, the selection and the modes that the node callback and the
// drag code share.
//
// GUI thread only.

#include <cstdint>

#include "editor/plugin.h"
#include "editor/undo_history.h"
#include "foundation/string.h"

struct WINDOW;
struct EditorNode;
struct EditorObject;

constexpr int kSelectionMax = 1024;
constexpr int kPropertyHostsMax = 16;

// Drag modes.
enum : int32_t {
    DRAG_NONE = 0,
    DRAG_PRESSED = 1,
    DRAG_BAND = 2,
    DRAG_MOVE = 4,
    DRAG_TOP = 8,
    DRAG_BOTTOM = 16,
    DRAG_LEFT = 32,
    DRAG_RIGHT = 64,
    DRAG_EDGES = DRAG_TOP | DRAG_BOTTOM | DRAG_LEFT | DRAG_RIGHT,
};

struct EditorDocument {
    cstring<256> last_file;
    cstring<256> current_file;
    // A project file opened though it could be read only in part: the first
    // save over it keeps it aside first (file_keep_damaged). Empty otherwise.
    dstring damaged_file;
    cstring<512> library_path;
    cstring<256> last_library;
    int32_t document_flag = 0;
    WINDOW* main_frame = nullptr;
    WINDOW* main_dock = nullptr;
    WINDOW* root = nullptr;
    WINDOW* project_frame = nullptr;
    WINDOW* project_tree = nullptr;
    WINDOW* palette_frame = nullptr;
    WINDOW* library_frame = nullptr;
    WINDOW* library_tree = nullptr;
    WINDOW* palette_list = nullptr;
    WINDOW* properties = nullptr;
    int32_t drag_mode = DRAG_NONE;
    int32_t chosen_mode = DRAG_NONE;
    int32_t hover_handle = 0;
    WINDOW* last_created = nullptr;
    int32_t paste_dx = 0, paste_dy = 0;
    int32_t preview = 0;
    int32_t select_new = 0;
    int32_t copy_x = 0, copy_y = 0;
    // The copy last put on the clipboard: a hash of its text (0: none) and
    // the copy origin its positions are relative to (editor/landing.h).
    uint64_t copied_hash = 0;
    int32_t copied_x = 0, copied_y = 0;
    int32_t current_index = 0;
    int32_t selection_count = 0;
    EditorNode* selection[kSelectionMax] = {};
    int32_t editor_flags = 1;
    bool arrow_moving = false;
    EditorPluginList plugins;
    // Frames the property pages are built in: 0 is "Properties".
    int32_t property_host_count = 0;
    WINDOW* property_hosts[kPropertyHostsMax] = {};
};

EditorDocument& editor_document();
inline UndoHistory& editor_history() { return undo_history(); }

// The shared command buffers (at least 128 KiB each).
dstring& do_buffer();
dstring& undo_buffer();
// Clears both buffers.
void edit_buffers_clear();

// The window path of `window` relative to the root of the edited layout
// (class with id, or with its text escaped); returns the number of lines to
// close with editor_close_path.
int editor_open_path(WINDOW* window, string& out);
void editor_close_path(string& out, int n);
// Appends text with every '"' and '\' preceded by a backslash.
void editor_append_escaped(string& out, const char* text);

// Appends a property host; false when all slots are taken.
bool editor_add_property_host(WINDOW* frame);

// Puts the document back to its start state (fields, selection, plug-in
// list); the history is left to undo_clear.
void editor_document_reset();
