/*
 * Shows the creatable object kinds as a list of named icons and turns an activated or dragged row
 * into a new object or a drag. `palette_proc` receives the window's messages: it builds the list
 * on MSG_PROC_SET and later passes row notifications on to creation or dragging. The list window
 * is kept in the shared editor document, so a refresh can reach it from anywhere. Each row carries
 * a raw pointer to its EditorObject, which both actions read back, so a kind must not go away
 * while its row remains. New objects go into the container around the current selection, or else
 * into the root.
 */
#include "editor/palette.h"

#include <algorithm>
#include <vector>

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/landing.h"
#include "editor/node.h"
#include "foundation/text.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kListId = 100;
// The kinds' names under their icons: dark enough to read on the grid's
// light ground (mid-grey there could not be read).
constexpr uint32_t kCaptionColour = 0x101010;

void build(WINDOW* window) {
    EditorDocument& d = editor_document();
    window->layout.min_width = 148;
    window->layout.min_height = 32;
    WINDOW* list = window_create("LIST", "", 2, 2, 2, 2, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, window, kListId);
    if (list) {
        list_add_column(list, "Name", 120);
        list_set_style(list, 38);
        list_set_cell_width(list, 43);
        list_set_cell_spacing(list, 12);
        // A narrow margin: at double density the side column then holds
        // three icons across rather than two.
        list_set_grid_margin(list, 6);
        list_clear_hover(list);
        // The rows come in the order `palette_kinds` gives them; the list's
        // own order would put them by icon.
        list_set_compare(list, nullptr);
        window_set_text_colour(list, kCaptionColour);
        // If no font is returned the list keeps the one it has. The release gives back the
        // reference obtained here, once the window has been given the font.
        if (ResourceRecord* font = resource_get_font(nullptr, 8, 0)) {
            window_set_font(list, font);
            resource_release(font);
        }
    }
    // Stored before the refresh, because `refresh_creation_palette` finds the list through the
    // document and not through an argument.
    d.palette_list = list;
    refresh_creation_palette();
}

// A null kind, as from a name that `editor_object_find` does not know, yields null and creates
// nothing. The target is worked out at the moment of creation, so it follows the selection.
WINDOW* create(EditorObject* kind) {
    if (!kind)
        return nullptr;
    return landing_create(kind, palette_kind_text(kind), creation_target());
}

void drag(ListRow* row, PointerRecord* pointer, WINDOW* source) {
    // The drag receives this record as an address, and static storage keeps that address valid
    // after the function returns. Resetting it stops the offsets of an earlier drag from carrying
    // over to a kind without a bitmap.
    static EditorDragData data;
    data = EditorDragData{};
    data.type = kDragKind;
    data.kind = row ? reinterpret_cast<EditorObject*>(list_row_get_pointer(row)) : nullptr;
    if (!data.kind)
        return;
    if (PIXMAP* p = data.kind->icon ? data.kind->icon->bitmap() : nullptr) {
        // Half the bitmap's size, in whole pixels: a 38 by 38 icon gives 19 and 19, a width of 33
        // gives 16.
        data.dx = p->width / 2;
        data.dy = p->height / 2;
    }
    editor_drag_run(pointer, data.kind->icon, reinterpret_cast<uintptr_t>(&data), source);
}

}  // namespace

// The kind must not be null. The returned text belongs to the kind's own string, so it is valid
// only while that string is left unchanged.
const char* palette_kind_text(EditorObject* kind) {
    return kind->display_name.empty() ? kind->kind_name.c_str() : kind->display_name.c_str();
}

std::vector<EditorObject*> palette_kinds() {
    std::vector<EditorObject*> kinds;
    for (int i = 0; i < editor_object_count(); i++)
        if (EditorObject* kind = editor_object_at(i); kind && !kind->hidden_from_palette)
            kinds.push_back(kind);
    // Kinds whose texts compare equal keep their registration order, so the palette does not
    // shuffle them between refreshes.
    std::stable_sort(kinds.begin(), kinds.end(), [](EditorObject* a, EditorObject* b) {
        return cstr_natural_compare(palette_kind_text(a), palette_kind_text(b)) < 0;
    });
    return kinds;
}

WINDOW* creation_target() {
    EditorDocument& d = editor_document();
    EditorNode* current = selection_current();
    // Starts at the selected window itself, so a selected container receives the new object.
    // Otherwise the owners are climbed until a container is found; reaching the root, running out
    // of owners or having no selection ends at the root.
    for (WINDOW* w = current ? current->window : nullptr; w && w != d.root; w = w->owner)
        if (DeviceRuntime::IsContainerWindow(w))
            return w;
    return d.root;
}

void refresh_creation_palette() {
    WINDOW* list = editor_document().palette_list;
    // A refresh may be asked for when the palette window does not exist, and then there is nothing
    // to fill.
    if (!window_is_live(list))
        return;
    list_clear(list);
    for (EditorObject* kind : palette_kinds())
        list_add_row_image_str(list, palette_kind_text(kind), kind->icon, reinterpret_cast<uintptr_t>(kind),
                               intptr_t(kDragKind), nullptr);
}

void show_palette_while_library_empty() {
    EditorDocument& d = editor_document();
    // A library tree that is not live counts as empty, so the palette is shown in that case too.
    if (window_is_live(d.library_tree) && tree_get_first_item(d.library_tree))
        return;
    if (window_is_live(d.palette_frame))
        dock_show_window(d.palette_frame);
}

WINDOW* palette_create(const char* kind_name) { return create(editor_object_find(kind_name)); }

intptr_t palette_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    // The class procedure goes first, and a non-zero result from it ends the handling here.
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    switch (message) {
        case MSG_PROC_SET: build(window); return 0;
        case MSG_POINTER_DOWN: window_set_focus(window); return 0;
        case NOTIFY_ITEM_ACTIVATE:
            // Notifications carry the sender's id in p1; those from any control but the list are
            // left unhandled with 0.
            if (uint32_t(p1) != kListId)
                return 0;
            create(reinterpret_cast<EditorObject*>(list_row_get_pointer(reinterpret_cast<ListRow*>(p2))));
            return 1;
        case NOTIFY_ITEM_DRAG:
            if (uint32_t(p1) != kListId)
                return 0;
            drag(reinterpret_cast<ListRow*>(p2), reinterpret_cast<PointerRecord*>(p3), window);
            return 1;
        default: return 0;
    }
}
