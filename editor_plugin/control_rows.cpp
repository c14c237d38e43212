/*
 * Turns a table of row records into child windows, applying an optional setting only where its
 * field is non-zero, and works out a default row height from the toolkit's font.
 */
#include "editor_plugin/control_rows.h"

#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/window.h"

void build_control_rows(WINDOW* parent, const ControlRow* rows, int count, int k, bool disabled) {
    for (int i = 0; i < count; i++) {
        const ControlRow& r = rows[i];
        // With K = 16, a row with y 10 and y_k 2 lands at 10 + 2 * 16 = 42.
        int y = r.y + r.y_k * k;
        int height = r.height + r.height_k * k;
        WINDOW* w = window_create(r.cls, r.text ? r.text : "", r.x, y, r.width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX,
                                  r.layout, parent, r.id);
        // A row whose window cannot be created is skipped; the rows after it are still built.
        if (!w)
            continue;
        if (r.font_size)
            if (ResourceRecord* font = resource_get_font(r.font_family, r.font_size, r.font_style)) {
                window_set_font(w, font);
                resource_release(font);
            }
        if (r.style)
            edit_set_style(w, r.style);
        if (r.options & ROW_UNSORTED)
            combo_set_sort(w, nullptr);
        if (r.align)
            window_set_align(w, r.align);
        if (r.hint)
            window_set_hint(w, r.hint);
        if (r.options & ROW_HIDDEN)
            window_show(w, 0);
        if (disabled)
            window_enable(w, 0);
    }
}

int default_row_height() {
    ResourceRecord* font = window_get_default_font();
    // With no font or no font data, 12 stands in for the line height, giving 16.
    const FONTDATA* data = font ? font->font() : nullptr;
    return (data ? font_line_height(data) : 12) + 4;
}
