/*
 * Builds dialogs from tables: one call makes the top-level frame, another turns rows of data into
 * its child controls. Each row's window is created first, then given its font, style and remaining
 * settings, and focus is set once the rows are done. Nothing is kept here between calls.
 */
#include "editor/control_table.h"

#include <cstring>

#include "editor/edit_command.h"
#include "foundation/error.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/tree.h"
#include "toolkit/widgets/widgets.h"
#include "toolkit/window.h"

namespace {

// Class names must match exactly, case included; a zero style leaves the control as it was
// created.
void apply_style(WINDOW* w, const ControlRow& row) {
    if (!row.style || !row.cls)
        return;
    if (std::strcmp(row.cls, "EDIT") == 0)
        edit_set_style(w, row.style);
    else if (std::strcmp(row.cls, "STATIC") == 0)
        static_set_style(w, row.style);
    else if (std::strcmp(row.cls, "CHECKBOX") == 0)
        checkbox_set_style(w, row.style);
    else if (std::strcmp(row.cls, "LIST") == 0)
        list_set_style(w, row.style);
    else if (std::strcmp(row.cls, "TREE") == 0)
        tree_set_style(w, row.style);
}

void apply_font(WINDOW* w, const RowFont& font) {
    if (!font.size)
        return;
    if (ResourceRecord* record = resource_get_font(font.family, font.size, font.style)) {
        window_set_font(w, record);
        resource_release(record);
    }
}

}  // namespace

WINDOW* build_control_rows(WINDOW* parent, std::span<const ControlRow> rows, int k, uint32_t flags) {
    WINDOW* focus = nullptr;
    for (const ControlRow& row : rows) {
        // The caller's flags are added to each row's own, so they can switch a flag on but never
        // off.
        const uint32_t f = row.flags | flags;
        // Position and size grow linearly with k: y 40 with a k.y of 2 lands at 52 when k is 6.
        WINDOW* w = window_create(row.cls, row.text ? row.text : "", row.x, row.y + row.k.y * k, row.w + row.k.w * k,
                                  row.h + row.k.h * k, 0, 0, LAYOUT_MAX, LAYOUT_MAX, row.layout, parent, row.id);
        // A control that can't be created is skipped and the later rows are still built.
        if (!w)
            continue;
        apply_font(w, row.font);
        apply_style(w, row);
        if (row.max_length > 0)
            edit_set_max_length(w, row.max_length);
        if (f & ROW_UNSORTED)
            combo_set_sort(w, nullptr);
        if (row.align)
            window_set_align(w, row.align);
        if (row.hint)
            window_set_hint(w, row.hint);
        if (f & ROW_TRANSPARENT)
            window_set_transparent(w, 1);
        if (f & ROW_DISABLED)
            window_enable(w, 0);
        if (f & ROW_HIDDEN)
            window_show(w, 0);
        // With several focus rows, the last one created wins.
        if (f & ROW_FOCUS)
            focus = w;
    }
    if (focus)
        window_set_focus(focus);
    return focus;
}

WINDOW* make_dialog_frame(const char* title, int width, int height,
                          intptr_t (*proc)(WINDOW*, int, intptr_t, intptr_t, intptr_t)) {
    WINDOW* dialog = window_create("FRAME", title, 0, 0, width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, nullptr, 0);
    if (dialog)
        window_set_proc(dialog, proc, 1);
    // Checked after the procedure is set, so this catches both a failed creation and a frame that
    // died meanwhile.
    if (!window_is_live(dialog)) {
        const char* e = last_error();
        editor_show_error(e ? e : "");
        return nullptr;
    }
    window_bring_to_front(dialog);
    return dialog;
}

// Line height plus 4, or 18 when the window has no font.
int control_row_height(WINDOW* window) {
    const FONTDATA* font = widget_font(window);
    return (font ? font_line_height(font) : 14) + 4;
}
