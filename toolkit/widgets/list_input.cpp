// LIST: the window procedure (pointer, keys, scroll steps) and the painting
// of the list view and the grid view.

#include <cstring>

#include "platform/shell/keycode.h"
#include "platform/theme.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

constexpr COLOR kSelectedColour = theme::kSelection;
constexpr COLOR kEvenRowColour = theme::kListRowEven;
constexpr COLOR kOddRowColour = theme::kListRowOdd;
constexpr COLOR kSeparatorColour = 0x242C2C;
constexpr COLOR kHeaderColour = theme::kListHeader;
constexpr COLOR kArrowColour = 0x282828;
constexpr COLOR kEmptyColour = 0x808080;
constexpr COLOR kCaptionBoxColour = 0x282828;
constexpr COLOR kCaptionTextColour = 0xF0F0F0;
constexpr COLOR kCaptionBorderColour = 0x505050;
constexpr COLOR kImageTint = 0x808080;
constexpr int kCursorArrow = 0;
constexpr int kCursorLeftRight = 2;

bool is_grid(const LIST* l) { return (l->style & LIST_VIEW_GRID) != 0; }

// Handlers of a notification may remove the row or destroy the LIST. The tests run in this order
// so that row->list is read only once the block is known to be a row.
bool row_alive(LIST* l, ListRow* row) { return list_of(l) && mem_is_tagged(row, TAG_LIST_ROW) && row->list == l; }

// The column whose right border is within reach of a content x, or null;
// `inside` gets the column that holds x clear of its border.
ListItem* column_at(LIST* l, int content_x, ListItem** inside, int* index) {
    *inside = nullptr;
    // start is the left edge of column c in content coordinates, so callers add scroll_x first.
    // With columns 100 and 60 wide, x 0 to 96 is inside the first, 97 to 103 on its border, 104 to
    // 156 inside the second and 157 to 163 on its border.
    int start = 0, i = 0;
    for (ListItem* c = l->header.cells.first; c; c = c->next, i++) {
        int edge = start + c->text_width;
        if (content_x >= edge - LIST_BORDER_GRAB && content_x <= edge + LIST_BORDER_GRAB) {
            *index = i;
            return c;
        }
        if (content_x >= start && content_x < edge - LIST_BORDER_GRAB) {
            *inside = c;
            *index = i;
            return nullptr;
        }
        start = edge;
    }
    // Right of the last border there is no column: `inside` stays null and *index keeps the
    // caller's value.
    return nullptr;
}

// A grid cell's caption is cut where the cell is too narrow for it.
bool caption_is_cut(LIST* l, const ListRow* row) {
    const ListItem* first = row->cells.first;
    const FONTDATA* font = widget_font(l);
    if (!first || !font || (l->style & LIST_STYLE_NO_WRAP))
        return false;
    // font_wrap_text rewrites its argument, so a copy is wrapped and compared with the full text.
    // Width and height must match those paint_grid_cell uses for an unselected cell: 48 + 32 / 3 =
    // 58 wide by default, one line high.
    cstring<64> caption;
    caption.assign(first->text);
    font_wrap_text(font, &caption, l->cell_width + l->spacing / 3, font_line_height(font));
    return caption.compare(first->text) != 0;
}

// The tooltip of the grid view: the whole caption of the cell under the
// pointer when the cell shows it cut; null for any other place.
const string* cut_caption(LIST* l) {
    if (!is_grid(l))
        return nullptr;
    // tip_row may point to a row that has since been removed, so it is looked up among the present
    // rows and used only when found.
    for (ListRow* r = l->rows.first; r; r = r->next)
        if (r == l->tip_row)
            return caption_is_cut(l, r) ? &r->cells.first->text : nullptr;
    return nullptr;
}

// The pointer moved to another grid cell: a tooltip shown for the last one
// goes, and the new one's is asked for.
void follow_tip(LIST* l, PointerRecord* p, int x, int y) {
    // A captured pointer counts as being over no row, which drops the tooltip for as long as the
    // capture lasts.
    ListRow* row = pointer_is_captured(p) ? nullptr : list_row_at(l, x, y);
    if (row == l->tip_row)
        return;
    // MSG_GETHINT is answered from tip_row, so the new row is stored before a hint is requested.
    l->tip_row = row;
    // The hint may belong to another window, and that one is left open.
    if (hint_get_owner() == l)
        hint_close();
    if (hint_is_enabled() && row)
        hint_request();
}

// Tries a pending drag first, then a column resize, then the hover effects of the view. Returns 1
// when the move was used up.
intptr_t on_move(LIST* l, PointerRecord* p, int x, int y) {
    if (p && p == l->drag_pointer) {
        // A pointer whose button went up elsewhere no longer drags.
        l->drag_pointer = nullptr;
        // drag_pointer is already cleared here, so one press sends at most one drag. Nothing of
        // the LIST is touched after the notification, since its handler may destroy it.
        if ((pointer_get_flags(p) & PF_PRIMARY) && l->selected && (l->style & LIST_STYLE_DRAG)) {
            widget_notify(l, NOTIFY_ITEM_DRAG, reinterpret_cast<intptr_t>(l->selected), reinterpret_cast<intptr_t>(p));
            return 1;
        }
    }
    if (l->resized_column && pointer_is_captured(p) && pointer_get_window(p) == l) {
        // The width is worked out from the press and not from the last move, so clamping loses
        // nothing. A column of 80 pressed at x 100 stops at 24 when dragged to x 30, and is 70
        // again at x 90.
        int width = l->start_width + x - l->press_x;
        if (width < LIST_COLUMN_MIN_WIDTH)
            width = LIST_COLUMN_MIN_WIDTH;
        if (width == l->resized_column->text_width)
            return 0;
        l->resized_column->text_width = width;
        list_layout_rows(l);
        window_invalidate(l);
        return 1;
    }
    if (is_grid(l)) {
        follow_tip(l, p, x, y);
        return 0;
    }
    if (y >= list_header_height(l))
        return 0;
    ListItem* inside = nullptr;
    int index = 0;
    // column_at works in content coordinates, hence the scroll offset.
    if (column_at(l, l->scroll_x + x, &inside, &index)) {
        pointer_set_cursor(p, kCursorLeftRight);
        return 1;
    }
    pointer_set_cursor(p, kCursorArrow);
    return 0;
}

// A press on a border starts a resize, and a double click there first fits the column to its
// title. A press on the title sorts by that column.
intptr_t header_press(LIST* l, PointerRecord* p, int message, int x) {
    ListItem* inside = nullptr;
    int index = 0;
    ListItem* border = column_at(l, l->scroll_x + x, &inside, &index);
    if (border) {
        if (message == MSG_POINTER_DOUBLE) {
            // The sort column needs extra room for its arrow. A title 50 wide gives 70 there and
            // 57 elsewhere; a title 10 wide in another column gives 17, raised to the minimum of
            // 24.
            int pad = index == l->sort_column ? 20 : LIST_COLUMN_PADDING;
            border->text_width = list_text_width(l, border->text.c_str()) + pad;
            if (border->text_width < LIST_COLUMN_MIN_WIDTH)
                border->text_width = LIST_COLUMN_MIN_WIDTH;
            list_layout_rows(l);
            window_invalidate(l);
        }
        // on_move resizes only while this window holds the capture. After a double click
        // start_width is the fitted width, so a drag that follows goes on from there.
        pointer_capture(p, l);
        pointer_set_cursor(p, kCursorLeftRight);
        l->resized_column = border;
        l->press_x = x;
        l->start_width = border->text_width;
        return 1;
    }
    if (inside) {
        // Pressing the sort column again flips the direction; another column starts with
        // descending at 0. Both are set before list_sort, which puts the rows in order again.
        if (index == l->sort_column) {
            l->descending = l->descending ? 0 : 1;
        } else {
            l->sort_column = index;
            l->descending = 0;
        }
        list_sort(l);
    }
    return 1;
}

// The row a press is on. A double click is on the row its first press was
// on: that press may have scrolled the row into view, away from under the
// pointer.
ListRow* pressed_row(LIST* l, int message, int x, int y) {
    ListRow* under = list_row_at(l, x, y);
    if (message == MSG_POINTER_DOWN) {
        l->pressed_row = under;
        l->press_pending = true;
        return under;
    }
    // A quick press, or a double click with no remembered press, takes the row now under the
    // pointer.
    if (message != MSG_POINTER_DOUBLE || !l->press_pending)
        return under;
    l->press_pending = false;
    // The first press notified the parent, which may have removed the row. Only a row still in the
    // list is returned; otherwise, or when that press hit no row, the answer is null.
    for (ListRow* r = l->rows.first; r; r = r->next)
        if (r == l->pressed_row)
            return r;
    return nullptr;
}

// Selects before it activates or arms a drag, and checks after each notification that the LIST and
// the row still exist.
intptr_t on_press(LIST* l, PointerRecord* p, int message, int x, int y) {
    if (!is_grid(l) && y < list_header_height(l)) {
        // Forgets the last row press, so that a later double click is not credited to that row.
        l->press_pending = false;
        return header_press(l, p, message, x);
    }
    ListRow* row = pressed_row(l, message, x, y);
    // In the grid view a press beside the cells clears the selection; in the list view a press
    // below the rows leaves it and only takes the focus.
    if (is_grid(l) && !row) {
        l->selected = nullptr;
        window_invalidate(l);
        widget_notify(l, NOTIFY_SELECT, 0, 0);
        if (list_of(l))
            window_set_focus(l);
        return 1;
    }
    if (row) {
        if (row != l->selected && !list_select_notify(l, row))
            return 1;
        // The LIST may have survived the selection notice while its handler removed this very row.
        if (!row_alive(l, row))
            return 1;
        if (message == MSG_POINTER_DOUBLE) {
            widget_notify(l, NOTIFY_ITEM_ACTIVATE, reinterpret_cast<intptr_t>(row), 0);
            return 1;
        }
        // This only arms the drag. on_move sends the notification at the pointer's next move, and
        // on_release disarms it if there was none.
        if (message == MSG_POINTER_DOWN && (l->style & LIST_STYLE_DRAG))
            l->drag_pointer = p;
    }
    window_set_focus(l);
    return 1;
}

// Ends a drag or a resize. press_pending stays set, because a double click arrives after this
// release and still needs the remembered row.
intptr_t on_release(LIST* l, PointerRecord* p) {
    if (l->drag_pointer == p)
        l->drag_pointer = nullptr;
    if (pointer_is_captured(p) && pointer_get_window(p) == l)
        pointer_release(p);
    if (l->resized_column) {
        l->resized_column = nullptr;
        pointer_set_cursor(p, kCursorArrow);
    }
    return 1;
}

// Moves n rows forward, or back when n is negative, and stops at the ends: 5 forward from the
// second of three rows gives the third. The row must not be null.
ListRow* step(ListRow* row, int n) {
    for (; n > 0 && row->next; n--)
        row = row->next;
    for (; n < 0 && row->prev; n++)
        row = row->prev;
    return row;
}

intptr_t on_key(LIST* l, int key) {
    ListRow* sel = l->selected;
    switch (key) {
        case KEY_RETURN:
            if (!sel)
                return 0;
            list_scroll_to_row(l, sel);
            if (row_alive(l, sel))
                widget_notify(l, NOTIFY_ITEM_ACTIVATE, reinterpret_cast<intptr_t>(sel), 0);
            return 1;
        case KEY_BACK:
        case KEY_DELETE:
            if (!sel)
                return 0;
            // The row is not removed here; that is left to the parent, whose handler may also
            // destroy the LIST, hence the check before the focus is set.
            widget_notify(l, NOTIFY_ITEM_DELETE, reinterpret_cast<intptr_t>(sel), 0);
            if (list_of(l))
                window_set_focus(l);
            return 1;
        case KEY_PREVIOUS:
        case KEY_NEXT:
        case KEY_END:
        case KEY_BEGIN:
        case KEY_LEFT:
        case KEY_UP:
        case KEY_RIGHT:
        case KEY_DOWN: break;
        default: return 0;
    }
    if (!l->rows.first)
        return 0;
    ListRow* target = nullptr;
    if (!sel) {
        // With nothing selected, End picks the last row and every other movement key the first, Up
        // included.
        target = key == KEY_END ? l->rows.last : l->rows.first;
    } else {
        switch (key) {
            case KEY_PREVIOUS: target = step(sel, -list_page_rows(l)); break;
            case KEY_NEXT: target = step(sel, list_page_rows(l)); break;
            case KEY_END: target = l->rows.last; break;
            case KEY_BEGIN: target = l->rows.first; break;
            case KEY_LEFT:
            case KEY_UP: target = step(sel, -1); break;
            default: target = step(sel, 1); break;
        }
    }
    // At either end the target is the row already selected, so no second NOTIFY_SELECT is sent;
    // the key still counts as handled.
    if (target != sel)
        list_select_notify(l, target);
    return 1;
}

// ---------------------------------------------------------------------------
// Painting

struct SavedClip {
    // The renderer's clip is moved by the origin into the local coordinates that painting uses.
    // The size needs no change.
    int x, y, w, h;
    SavedClip() {
        x = g_renderer.clip[0] - g_renderer.origin_x;
        y = g_renderer.clip[1] - g_renderer.origin_y;
        w = g_renderer.clip[2];
        h = g_renderer.clip[3];
    }
    // Clips to a rectangle inside the saved clip.
    void narrow(int cx, int cy, int cw, int ch) const {
        // Intersects the two rectangles. A saved clip from 0 to 100 and a cell from 80 to 130
        // leave 80 to 100; rectangles that do not meet give a size of 0, not a negative one.
        int x0 = cx > x ? cx : x, y0 = cy > y ? cy : y;
        int x1 = cx + cw < x + w ? cx + cw : x + w;
        int y1 = cy + ch < y + h ? cy + ch : y + h;
        render_set_clip(x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0);
    }
    void restore() const { render_set_clip(x, y, w, h); }
};

void draw_pixmap(PIXMAP* bitmap, int x, int y, int flags) {
    if (bitmap && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(x, y, bitmap, kImageTint, flags);
}

void draw_text(const FONTDATA* font, int x, int y, int w, int h, COLOR colour, const char* text, int flags) {
    TextRect r{x, y, w, h};
    font_draw_text(&r, font, colour, text, flags);
}

// A non-zero text colour of the LIST overrides the rows' own colours.
COLOR text_colour_of(LIST* l, const ListRow* row) {
    COLOR own = window_get_text_colour(l);
    return own ? own : row->text_colour;
}

// Paints rows, then the empty area below them, then the header. The header must come last because
// a partly scrolled row reaches up into its area.
void paint_list_view(LIST* l, const FONTDATA* font, int width, int height) {
    int header = list_header_height(l), pitch = list_row_pitch(l);
    int sx = l->scroll_x < 0 ? 0 : l->scroll_x, sy = l->scroll_y < 0 ? 0 : l->scroll_y;
    int view_w = window_get_view_width(l);
    int columns = 0;
    for (ListItem* c = l->header.cells.first; c; c = c->next)
        columns += c->text_width;
    // When the columns end short of the view the last one runs on to its
    // edge: a separator there would stand for an empty, unlabelled column.
    const bool open_end = columns - sx < view_w - 1;
    auto separator_after = [&](const ListItem* column) { return !(open_end && !column->next); };
    SavedClip clip;
    int i = 0;
    // i also counts the rows skipped as out of sight, so a row keeps its stripe colour while the
    // list scrolls.
    for (ListRow* row = l->rows.first; row; row = row->next, i++) {
        int y = header + row->y - sy;
        if (y + pitch <= 0 || y >= height)
            continue;
        int x = -sx;
        COLOR bg = row == l->selected ? kSelectedColour
                   : row->background  ? row->background
                   : (i % 2 == 0)     ? kEvenRowColour
                                      : kOddRowColour;
        widget_fill(x + 1, y, view_w + sx - 1, pitch, bg);
        ListItem* column = l->header.cells.first;
        int cx = x;
        // Cells and columns advance together: cells beyond the last column are not drawn, and a
        // row with fewer cells leaves the rest blank.
        for (ListItem* cell = row->cells.first; cell && column; cell = cell->next, column = column->next) {
            clip.narrow(cx, y, column->text_width + 1, pitch);
            int tx = cx;
            if (PIXMAP* image = list_item_list_pixmap(cell)) {
                int square_y = y + (pitch - 16) / 2;
                // The image is centred vertically in a 16 pixel square and set against its right
                // side. At pitch 20, an image of 12 by 12 lands at cx + 4, y + 4, and the text
                // area starts at cx + 20.
                draw_pixmap(image, cx + 16 - image->logical_width(), square_y + (16 - image->logical_height()) / 2, 0);
                tx = cx + 20;
            }
            uint32_t align = cell->align ? cell->align : column->align;
            // Leaves 3 pixels on both sides: a column of 100 gives the text 94, or 74 beside an
            // image.
            draw_text(font, tx + 3, y, cx + column->text_width - tx - 6, pitch, text_colour_of(l, row),
                      cell->text.c_str(), int(align));
            clip.restore();
            if (separator_after(column))
                widget_fill(cx + column->text_width, y, 1, pitch, kSeparatorColour);
            cx += column->text_width;
        }
    }
    int bottom = header + l->rows.count * pitch - sy;
    // Scrolled past the last row, the empty area starts at the header's foot and not above it.
    if (bottom < header)
        bottom = header;
    if (bottom < height) {
        widget_fill(1, bottom, width - 2, height - bottom, kEmptyColour);
        int cx = -sx;
        for (ListItem* c = l->header.cells.first; c; c = c->next) {
            cx += c->text_width;
            if (separator_after(c))
                widget_fill(cx, bottom, 1, height - bottom, kSeparatorColour);
        }
    }
    // The header scrolls only sideways.
    widget_fill(0, 0, width, header, kHeaderColour);
    widget_fill(0, 0, width, 1, kSeparatorColour);
    widget_fill(0, header - 1, width, 1, kSeparatorColour);
    COLOR header_text = window_get_text_colour(l);
    int cx = -sx, index = 0;
    for (ListItem* c = l->header.cells.first; c; c = c->next, index++) {
        bool sorted = index == l->sort_column;
        // The sort column gives up 15 more pixels for the arrow: 79 are left of 100, against 94 in
        // another column.
        int text_w = c->text_width - 6 - (sorted ? 15 : 0);
        clip.narrow(cx, 0, c->text_width + 1, header);
        draw_text(font, cx + 3, 0, text_w, header, header_text, c->text.c_str(), int(c->align));
        if (sorted) {
            if (PIXMAP* arrow = list_arrow_bitmap())
                if (g_renderer.draw_bitmap)
                    g_renderer.draw_bitmap(cx + c->text_width - 16, (header - arrow->logical_height()) / 2, arrow,
                                           kArrowColour, l->descending ? BITMAP_MIRROR_Y : 0);
        }
        clip.restore();
        if (separator_after(c))
            widget_fill(cx + c->text_width, 0, 1, header, kSeparatorColour);
        cx += c->text_width;
    }
    // The content height includes the header. The size is set only when it differs, so an ordinary
    // repaint leaves it alone.
    int content_h = header + l->rows.count * pitch;
    if (columns != l->content_width || content_h != l->content_height)
        window_set_content_size(l, columns, content_h);
}

void paint_grid_cell(LIST* l, const FONTDATA* font, ListRow* row, bool selected) {
    ListItem* first = row->cells.first;
    if (!first)
        return;
    int cw = l->cell_width;
    int x = row->x - l->scroll_x, y = row->y - l->scroll_y;
    // The icon is centred in a square of the cell's width, with the caption below: an image of 32
    // in a cell of 48 is inset by 8.
    if (PIXMAP* image = list_item_grid_pixmap(first))
        draw_pixmap(image, x + (cw - image->logical_width()) / 2, y + (cw - image->logical_height()) / 2, 0);
    cstring<64> caption;
    caption.assign(first->text);
    int line = font_line_height(font);
    // The selected cell may show more of its caption: 78 wide and two lines high by default,
    // instead of 58 and one line.
    if (!(l->style & LIST_STYLE_NO_WRAP))
        font_wrap_text(font, &caption, cw + l->spacing / 3 + (selected ? 20 : 0), selected ? 2 * line : line);
    COLOR colour = text_colour_of(l, row);
    int caption_y = y + cw + 4;
    if (selected) {
        // Light on the dark caption box, whatever the list's own text colour.
        colour = kCaptionTextColour;
        // Measured after wrapping, so the box fits the lines really drawn. It is centred on the
        // cell and may be wider: text of 60 makes a box of 66, which starts 9 pixels left of a
        // cell of 48.
        TextRect extent;
        font_text_extent(font, &extent, caption.c_str());
        int bw = extent.w + 6, bh = extent.h + 4;
        int bx = x + (cw - bw) / 2, by = caption_y - 2;
        widget_fill(bx, by, bw, bh, kCaptionBoxColour);
        widget_fill(bx, by, bw, 1, kCaptionBorderColour);
        widget_fill(bx, by + bh - 1, bw, 1, kCaptionBorderColour);
        widget_fill(bx, by + 1, 1, bh - 2, kCaptionBorderColour);
        widget_fill(bx + bw - 1, by + 1, 1, bh - 2, kCaptionBorderColour);
    }
    draw_text(font, x, caption_y, cw, cw - l->text_inset, colour, caption.c_str(), 0x70);
}

void paint_grid_view(LIST* l, const FONTDATA* font, int width, int height) {
    widget_fill(1, 1, width - 2, height - 2, l->grid_colour);
    int bottom = 0;
    for (ListRow* row = l->rows.first; row; row = row->next) {
        if (row->y > bottom)
            bottom = row->y;
        // The selected cell is painted after the loop, so that its larger caption box lies over
        // its neighbours.
        if (row != l->selected)
            paint_grid_cell(l, font, row, false);
    }
    if (l->selected)
        paint_grid_cell(l, font, l->selected, true);
    // bottom is the top of the lowest cell. With that at 10, spacing 32 and a line height of 16,
    // the content is 10 + 32 + 68 = 110 high.
    int content_h = l->rows.first ? bottom + l->spacing + list_grid_cell_height(l) : 1;
    if (l->content_height != content_h)
        window_set_content_size(l, 0, content_h);
}

}  // namespace

intptr_t list_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    LIST* l = list_of(window);
    if (!l)
        return 0;
    // The scroll bar sees each message first, and a non-zero answer from it keeps the message from
    // the LIST.
    if (intptr_t r = scrollbar_handle_message(l, message, p1, p2, p3))
        return r;
    // Meaningful for pointer messages only; in others p1 is a key or a flag, and p is not used.
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE:
            l->compare = list_default_compare;
            l->header.list = l;
            l->base_height = font_line_height(widget_font(l)) + 2;
            l->cell_width = 48;
            l->spacing = 32;
            l->text_inset = 12;
            l->margin = 10;
            l->drag_pointer = nullptr;
            l->grid_colour = 0x808080;
            window_set_align(l, 0x50);
            return 1;
        case MSG_SIZE: list_layout_rows(l); return 1;
        case MSG_FOCUS: window_invalidate(l); return 0;
        case MSG_SETFONT:
            // Row pitch and header height derive from base_height, so it is renewed before the
            // layout.
            l->base_height = font_line_height(widget_font(l)) + 2;
            list_layout_rows(l);
            return 0;
        case MSG_POINTER_MOVE: return on_move(l, p, int(p2), int(p3));
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK: return on_press(l, p, message, int(p2), int(p3));
        case MSG_POINTER_UP: return on_release(l, p);
        case MSG_SECONDARY_UP:
            // The menu is for the selected row, wherever the pointer is; nothing here moves the
            // selection first.
            if (l->selected)
                widget_notify(l, NOTIFY_ITEM_MENU, reinterpret_cast<intptr_t>(l->selected), p1);
            return 1;
        case MSG_KEYDOWN: return on_key(l, int(p1));
        case MSG_SCROLL_LINE_UP: window_set_scroll_y(l, l->scroll_y - scrollbar_wheel_step(l->base_height)); return 1;
        case MSG_SCROLL_LINE_DOWN: window_set_scroll_y(l, l->scroll_y + scrollbar_wheel_step(l->base_height)); return 1;
        case MSG_HOVER:
            // follow_tip ignores a move within the same cell, so the cell is forgotten on leaving;
            // coming back to it then asks for a hint again.
            if (!p1)
                l->tip_row = nullptr;
            return 0;
        case MSG_GETHINT: {
            const string* caption = cut_caption(l);
            // Without a cut caption the window's own hint is given. Either way the string still
            // belongs to the LIST, and a caption lasts no longer than its row.
            return reinterpret_cast<intptr_t>(caption ? caption : static_cast<const string*>(&l->hint));
        }
        default: return 0;
    }
}

void list_paint(WINDOW* window, int width, int height) {
    LIST* l = list_of(window);
    if (!l)
        return;
    const FONTDATA* font = widget_font(l);
    if (is_grid(l))
        paint_grid_view(l, font, width, height);
    else
        paint_list_view(l, font, width, height);
    // Painting may have set a new content size, so the window is looked up again before more is
    // drawn. The frame goes over the contents and the scroll bar over the frame.
    if (!list_of(l))
        return;
    widget_frame_rect(0, 0, width, height, widget_has_focus(l) ? WIDGET_FOCUS_COLOUR : kSeparatorColour);
    scrollbar_paint(l, width, height);
}
