#include "editor/palette.h"

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr uint32_t kListId = 100;
constexpr int kCreateAt = 20;

const char* row_text(EditorObject* kind) {
    return kind->display_name.empty() ? kind->kind_name.c_str() : kind->display_name.c_str();
}

// The selected window, climbing to the nearest window that holds others.
WINDOW* creation_target() {
    EditorDocument& d = editor_document();
    EditorNode* current = selection_current();
    for (WINDOW* w = current ? current->window : nullptr; w && w != d.root; w = w->owner)
        if (DeviceRuntime::IsContainerWindow(w))
            return w;
    return d.root;
}

WINDOW* create(EditorObject* kind) {
    return kind ? editor_create_object(kind, row_text(kind), creation_target(), kCreateAt, kCreateAt) : nullptr;
}

}  // namespace

void refresh_creation_palette() {
    WINDOW* list = editor_document().palette_list;
    if (!window_is_live(list))
        return;
    list_clear(list);
    for (int i = 0; i < editor_object_count(); i++) {
        EditorObject* kind = editor_object_at(i);
        if (kind->hidden_from_palette)
            continue;
        list_add_row_str(list, row_text(kind), nullptr, reinterpret_cast<uintptr_t>(kind), intptr_t(kDragKind),
                         nullptr);
    }
}

WINDOW* palette_create(const char* kind_name) { return create(editor_object_find(kind_name)); }

intptr_t palette_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    EditorDocument& d = editor_document();
    switch (message) {
        case MSG_PROC_SET: {
            WINDOW* list =
                window_create("LIST", "", 2, 2, 2, 2, 0, 0, LAYOUT_MAX, LAYOUT_MAX, LAYOUT_FILL, window, kListId);
            if (list) {
                list_add_column(list, "Name", 120);
                list_set_style(list, 38);
                list_set_cell_width(list, 43);
                list_set_cell_spacing(list, 12);
                window_set_text_colour(list, 0x808080);
            }
            d.palette_list = list;
            refresh_creation_palette();
            return 0;
        }
        case MSG_POINTER_DOWN: window_set_focus(window); return 0;
        case NOTIFY_ITEM_ACTIVATE: {
            ListRow* row = reinterpret_cast<ListRow*>(p2);
            create(reinterpret_cast<EditorObject*>(list_row_get_pointer(row)));
            return 1;
        }
        case NOTIFY_ITEM_DRAG: {
            ListRow* row = reinterpret_cast<ListRow*>(p2);
            static EditorDragData data;
            data = EditorDragData{};
            data.type = kDragKind;
            data.kind = reinterpret_cast<EditorObject*>(list_row_get_pointer(row));
            if (data.kind)
                drag_run(reinterpret_cast<PointerRecord*>(p3), nullptr, reinterpret_cast<uintptr_t>(&data), 0, 0,
                         window);
            return 1;
        }
        default: return 0;
    }
}
