/*
 * Builds a dialog's controls from table rows in a single pass: each window is created, then given
 * its style, text limit, alignment and flags before the next row starts. The focus waits until the
 * loop is done.
 */
#include "editor_plugin/dialog_table.h"

#include <cstring>

#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/list.h"
#include "toolkit/window.h"

namespace {

void apply_style(WINDOW* w, const DialogControl& row) {
    // strcmp needs a class name, so plain windows leave here. A class missing from the chain
    // below, such as BUTTON, has its style word ignored.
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
}

}  // namespace

WINDOW* dialog_build(WINDOW* parent, const DialogControl* rows, int count) {
    WINDOW* focus = nullptr;
    for (int i = 0; i < count; i++) {
        const DialogControl& row = rows[i];
        WINDOW* w = window_create(row.cls, row.text ? row.text : "", row.x, row.y, row.w, row.h, 0, 0, LAYOUT_MAX,
                                  LAYOUT_MAX, row.layout, parent, row.id);
        if (!w)
            continue;
        apply_style(w, row);
        // The row's class is not checked here, so a length belongs in EDIT rows.
        if (row.max_length > 0)
            edit_set_max_length(w, row.max_length);
        if (row.align)
            window_set_align(w, row.align);
        if (row.flags & DC_TRANSPARENT)
            window_set_transparent(w, 1);
        if (row.flags & DC_DISABLED)
            window_enable(w, 0);
        if (row.flags & DC_HIDDEN)
            window_show(w, 0);
        // With several DC_FOCUS rows the last one made wins.
        if (row.flags & DC_FOCUS)
            focus = w;
    }
    if (focus)
        window_set_focus(focus);
    return focus;
}
