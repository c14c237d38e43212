// FRAME: framed panels and dialogs.

#include "toolkit/widgets/frame.h"

#include <cmath>

#include "foundation/key_state.h"
#include "foundation/os/sysinfo.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "platform/shell/native_window.h"
#include "toolkit/widgets/scrollbar.h"

namespace {

// Draws and runs framed panels: title bar, icons, borders, resize grip and an optionally scrolling
// body. Messages arrive in frame_proc, which offers them to the scroll bar before the handlers
// here. Uncaptured pointer moves set hover_part, a press reads it and records a state bit in
// style, and later moves or the release act on that bit. Style and content height determine the
// client margins, so a change to either must be followed by new margins. The class has to be
// registered through frame_class_init before frames can be made.
WindowClass g_frame_class;

// The order matters: each value indexes both kImageNames and g_images, so a new image needs its
// name at the same position in the table below.
enum {
    IMG_CLOSE_ON,
    IMG_CLOSE,
    IMG_REDUCE_ON,
    IMG_REDUCE,
    IMG_ENLARGE_ON,
    IMG_ENLARGE,
    IMG_RESIZE,
    IMG_TITLE,
    IMG_TITLE_OFF,
    IMG_TOPCORNER,
    IMG_TOPBORDER,
    IMG_BOTTOMCORNER,
    IMG_COUNT
};
const char* const kImageNames[IMG_COUNT] = {
    "api/frame_icon_close_on",   "api/frame_icon_close",   "api/frame_icon_reduce_on", "api/frame_icon_reduce",
    "api/frame_icon_enlarge_on", "api/frame_icon_enlarge", "api/frame_resize",         "api/frame_titlecorner",
    "api/frame_titlecorner_off", "api/frame_topcorner",    "api/frame_topborder",      "api/frame_bottomcorner"};
ResourceRecord* g_images[IMG_COUNT] = {};

PIXMAP* image(int i) { return widget_bitmap(g_images[i]); }
int image_w(int i) { return widget_image_width(g_images[i]); }
int image_h(int i) { return widget_image_height(g_images[i]); }

// Callers and XML may set only these low 24 bits. The top eight bits of style are carried over
// unchanged by frame_set_style and MSG_XML_READ.
constexpr uint32_t kStyleMask = 0x00FFFFFF;
// Having one or more of these bits gives the client area a one unit margin, which keeps children
// off the border lines.
constexpr uint32_t kMarginBits = FRAME_TITLE | FRAME_BORDER | FRAME_SKIN_CORNER | FRAME_SKIN_BORDER;

// Room left under the lowest child of a scrolling body.
constexpr int kBodyBottom = 4;

// The client area's margins: inside the border and the title bar and, while
// a scrolling body shows its bar, clear of the bar. The bar shows exactly
// when the content is taller than the frame (its content is never wider).
LayoutRect body_margins(const FRAME* f) {
    int m = (f->style & kMarginBits) ? 1 : 0;
    int top = (f->style & FRAME_TITLE) ? FRAME_TITLE_HEIGHT : m;
    int right = m;
    // Strictly less: a body of 224 units in a frame 224 high needs no bar, while at 223 the bar's
    // width is added to the right margin.
    if ((f->style & FRAME_SCROLL_BODY) && f->rect.height < f->content_height)
        right += f->scrollbar_size;
    LayoutRect l = f->client_layout;
    l.x = m;
    l.y = top;
    // Under LAYOUT_FILL, width and height carry the right and bottom margins, not a size.
    l.width = right;
    l.height = m;
    l.flags = LAYOUT_FILL;
    return l;
}

void apply_margins(FRAME* f) {
    const LayoutRect l = body_margins(f);
    window_set_client_layout(f, l.x, l.y, l.width, l.height, l.flags);
}

// A resize of a scrolling body: the bar shows or goes, the view stays within
// the content, and the margins follow before the resize lays the children
// out.
void on_size(FRAME* f) {
    if (!(f->style & FRAME_SCROLL_BODY))
        return;
    // Passes the same content height again so the view is checked against the new frame size. It
    // comes first because the frame may be gone afterwards, hence the live test before f is
    // written.
    window_set_content_size(f, 1, f->content_height);
    if (window_is_live(f))
        f->client_layout = body_margins(f);
}

// The rectangle the frame lives in, in its own coordinates: the parent's
// client area (children are placed relative to it, so it starts at 0, 0),
// or the desktop for a top-level frame.
WindowRect parent_area(WINDOW* w) {
    WindowRect p;
    WINDOW* parent = window_get_parent(w);
    if (parent) {
        p.width = parent->client.width;
        p.height = parent->client.height;
    } else {
        // The desktop is counted in device pixels, a window in toolkit units:
        // at 2x a frame maximised over 1920 pixels is 960 units wide.
        display_desktop_get(&p.x, &p.y, &p.width, &p.height);
        // A scale of zero or less counts as 1, so the divisions below stay valid.
        const double s = display_get_dpi_scale() > 0 ? display_get_dpi_scale() : 1.0;
        // The near edges round up and the far edges round down, so the result never reaches past
        // the desktop. At scale 1.5, a desktop from 100 to 1100 pixels becomes 67 to 733 units, a
        // width of 666.
        const int left = int(std::ceil(p.x / s)), top = int(std::ceil(p.y / s));
        p.width = int(std::floor((double(p.x) + p.width) / s)) - left;
        p.height = int(std::floor((double(p.y) + p.height) / s)) - top;
        p.x = left;
        p.y = top;
    }
    return p;
}

// The grip is the bottom right corner, the size of its image plus one unit, matching where
// frame_paint draws it. Only the near edges are tested, so points beyond the corner count too.
bool grip_hit(FRAME* f, int x, int y) {
    return (f->style & FRAME_RESIZABLE) && x >= f->rect.width - image_w(IMG_RESIZE) - 1 &&
           y >= f->rect.height - image_h(IMG_RESIZE) - 1;
}

// Parts 1 to 3 (close, reduce, enlarge) have a separate hover image. Moving between part 0 and
// part 4 changes nothing on screen and needs no repaint.
bool part_draws_icon(int part) { return part >= 1 && part <= 3; }

// Acting on the dialog button with id k (1: Return, 2: Escape).
intptr_t act_on(FRAME* f, uint32_t id) {
    WINDOW* child = window_get_child(f, id);
    if (!child)
        return 0;
    if (window_is_enabled(child) && window_is_visible(child))
        window_send_message(f, NOTIFY_CLICK, intptr_t(id));
    // A disabled or hidden button still uses up the key, though no click is sent. Zero is returned
    // only when no child has the id.
    return 1;
}

intptr_t on_create(FRAME* f) {
    f->style = FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_BORDER;
    f->background = WIDGET_BODY_COLOUR;
    // These are the margins body_margins gives for the default style set above; keep the two in
    // step.
    window_set_client_layout(f, 1, FRAME_TITLE_HEIGHT, 1, 1, LAYOUT_FILL);
    WindowRect p = parent_area(f);
    // Gives frame_toggle_maximize somewhere to go back to if the frame is already full size the
    // first time: the middle two thirds of the parent. In a 1200 by 900 parent that is 200, 150
    // with size 800 by 600.
    f->restore[0] = p.x + p.width / 6;
    f->restore[1] = p.y + p.height / 6;
    f->restore[2] = 2 * p.width / 3;
    f->restore[3] = 2 * p.height / 3;
    window_set_id_scope(f, 1);
    window_set_text_colour(f, 0x808080);
    if (ResourceRecord* font = resource_get_font(nullptr, 12, 1)) {
        window_set_font(f, font);
        resource_release(font);
    }
    window_set_no_tab_focus(f);
    window_set_align(f, WF_ALIGN_MASK);
    return 1;
}

intptr_t on_pointer_move(FRAME* f, PointerRecord* p, int x, int y) {
    bool captured = pointer_is_live(p) && pointer_is_captured(p);
    if (!captured) {
        // During a drag, moves from a pointer that does not hold the capture are ignored, so they
        // cannot change the hover part or the cursor.
        if (f->style & (FRAME_MOVING | FRAME_RESIZING))
            return 0;
        int part = frame_hit_part(f, x, y);
        if (part != f->hover_part) {
            int old = f->hover_part;
            f->hover_part = part;
            if (part_draws_icon(old) || part_draws_icon(part))
                window_invalidate(f);
        }
        if (pointer_is_live(p))
            pointer_set_cursor(p, grip_hit(f, x, y) ? 5 : 0);
        return 0;
    }
    WindowRect r = f->rect;
    WindowRect pa = parent_area(f);
    // Starts as zeros, so top below has a defined value even if the call writes nothing.
    OS_RECT wk{0, 0, 0, 0};
    display_work_area(r.x, r.y, r.width, r.height, &wk);
    int left = pa.x, right = pa.x + pa.width;
    // The higher of the two tops is used, and bottom is measured from it with the parent's height.
    int top = pa.y < wk.y ? pa.y : wk.y;
    int bottom = top + pa.height;
    if (f->style & FRAME_MOVING) {
        // x is relative to the frame, which moves along, so the current position is the base. A
        // frame at 100 pressed at 30 with the pointer now at 50 goes to 120, and the pointer is at
        // 30 within it again.
        int nx = r.x + x - f->press_x;
        int ny = r.y + y - f->press_y;
        // An edge that comes within 8 units of the parent's edge snaps to it; the left edge is
        // tried first.
        if (left - 8 < nx && nx < left + 8)
            nx = left;
        else if (right - 8 < nx + r.width && nx + r.width < right + 8)
            nx = right - r.width;
        // Keeps 40 units of the frame within the parent's width so it can be dragged back. A frame
        // 300 wide in a parent 800 wide may go from -260 to 760.
        if (nx < left - r.width + 40)
            nx = left - r.width + 40;
        else if (nx > right - 40)
            nx = right - 40 > 0 ? right - 40 : 0;
        // The top edge is a hard limit, unlike the sides, so the title bar cannot be dragged out
        // above it.
        if (ny < top)
            ny = top;
        else if (bottom - 8 < ny + r.height && ny + r.height < bottom + 8)
            ny = bottom - r.height;
        else if (ny > top + pa.height - 40)
            ny = top + pa.height - 40 > 0 ? top + pa.height - 40 : 0;
        window_move(f, nx, ny);
    } else if (f->style & FRAME_RESIZING) {
        // Unlike a move, a resize leaves the origin in place, so the whole distance from the press
        // is added to the starting size. Width 300 pressed at 295 with the pointer at 345 gives
        // 350.
        int w = f->start1 + x - f->press_x;
        int h = f->start2 + y - f->press_y;
        if (right - 8 < r.x + w && r.x + w < right + 8)
            w = right - r.x;
        else if (r.x + w > right + r.width - 40)
            w = right + r.width - 40 - r.x;
        if (bottom - 8 < r.y + h && r.y + h < bottom + 8)
            h = bottom - r.y;
        else if (r.y + h > bottom + r.height - 40)
            h = bottom + r.height - 40 - r.y;
        window_set_size(f, w, h);
    }
    return 1;
}

intptr_t on_press(FRAME* f, int message, PointerRecord* p, int x, int y) {
    // The grip is tested first, so with FRAME_MOVE_ANY a press in that corner resizes instead of
    // moving.
    if (grip_hit(f, x, y)) {
        pointer_capture(p, f);
        f->style |= FRAME_RESIZING;
        f->press_x = x;
        f->press_y = y;
        // start1 and start2 hold the size during a resize but the position during a move. Escape
        // in on_key reads them according to the style bit that is set.
        f->start1 = f->rect.width;
        f->start2 = f->rect.height;
        return 1;
    }
    // Only marks the icon as pressed; on_release does the action. The part comes from the last
    // hover, not from this press's x and y.
    if (f->hover_part == 1 || f->hover_part == 2 || f->hover_part == 3) {
        pointer_capture(p, f);
        f->style |= f->hover_part == 1   ? FRAME_CLOSE_PRESSED
                    : f->hover_part == 3 ? FRAME_ENLARGE_PRESSED
                                         : FRAME_REDUCE_PRESSED;
        return 1;
    }
    if (f->hover_part == 4 && message == MSG_POINTER_DOUBLE) {
        window_minimize(f);
        return 1;
    }
    if (((f->style & FRAME_MOVE_TITLE) && y < FRAME_TITLE_HEIGHT) || (f->style & FRAME_MOVE_ANY)) {
        pointer_capture(p, f);
        f->style |= FRAME_MOVING;
        f->press_x = x;
        f->press_y = y;
        f->start1 = f->rect.x;
        f->start2 = f->rect.y;
        return 1;
    }
    return 0;
}

intptr_t on_release(FRAME* f, PointerRecord* p) {
    if (!pointer_is_live(p) || !pointer_is_captured(p))
        return 0;
    pointer_release(p);
    // The state bits are cleared before acting because the action may destroy the frame, and f is
    // not touched after it.
    uint32_t state = f->style & FRAME_STATE_MASK;
    f->style &= ~FRAME_STATE_MASK;
    // The icon acts only if hover_part still names it at release; MSG_HOVER may have cleared it
    // since the press.
    if ((state & FRAME_CLOSE_PRESSED) && f->hover_part == 1)
        window_send_message(f, MSG_CLOSE);
    else if ((state & FRAME_ENLARGE_PRESSED) && f->hover_part == 3)
        frame_toggle_maximize(f);
    else if ((state & FRAME_REDUCE_PRESSED) && f->hover_part == 2)
        window_minimize(f);
    return 1;
}

// Works only with FRAME_KEYS. A zero result means the key was not used, as when Tab finds no
// window to focus.
intptr_t on_key(FRAME* f, intptr_t key) {
    if (!(f->style & FRAME_KEYS))
        return 0;
    switch (int(key)) {
        case KEY_TAB: {
            WINDOW* got = key_is_down(KEY_SHIFT) ? window_focus_previous(f) : window_focus_next(f);
            return got ? 1 : 0;
        }
        case KEY_ESCAPE:
            // While the frame holds a pointer, Escape cancels the drag and puts back the position
            // or size saved by on_press. It does not reach the button with id 2 until a further
            // press.
            if (window_has_capture(f)) {
                window_release_pointers(f);
                if (f->style & FRAME_MOVING) {
                    f->style &= ~(FRAME_MOVING | FRAME_RESIZING);
                    window_move(f, f->start1, f->start2);
                } else if (f->style & FRAME_RESIZING) {
                    f->style &= ~(FRAME_MOVING | FRAME_RESIZING);
                    window_set_size(f, f->start1, f->start2);
                }
                return 1;
            }
            return act_on(f, 2);
        case KEY_RETURN:
            // Return is left unused during a move or resize, so a dialog cannot be confirmed
            // halfway through a drag.
            if (window_has_capture(f) && (f->style & (FRAME_MOVING | FRAME_RESIZING)))
                return 0;
            return act_on(f, 1);
        default: return 0;
    }
}

void draw_title(FRAME* f, int width) {
    WINDOW* modal = window_get_modal();
    bool active = !modal || window_is_ancestor(modal, f);
    widget_draw_sliced(image(active ? IMG_TITLE : IMG_TITLE_OFF), 0, 0, width, FRAME_TITLE_HEIGHT, 0, 3);
    int x = 8;
    if (f->style & FRAME_ICONS) {
        widget_draw_image(image(f->hover_part == 1 ? IMG_CLOSE_ON : IMG_CLOSE), 6, 4, 0);
        // These offsets must match frame_hit_part. With icons 12 wide, close is drawn at 6, reduce
        // at 24 and enlarge at 42, and the title text starts at 60.
        x = image_w(IMG_CLOSE) + 12;
        if (f->style & FRAME_RESIZABLE) {
            widget_draw_image(image(f->hover_part == 2 ? IMG_REDUCE_ON : IMG_REDUCE), x, 4, 0);
            x += image_w(IMG_CLOSE) + 6;
            widget_draw_image(image(f->hover_part == 3 ? IMG_ENLARGE_ON : IMG_ENLARGE), x, 4, 0);
            x += image_w(IMG_ENLARGE) + 6;
        }
    }
    TextRect r{x, 1, width - x, 14};
    if (const FONTDATA* font = widget_font(f))
        font_draw_text(&r, font, window_get_text_colour(f), window_get_text(f)->c_str(),
                       int(window_get_flags(f) & WF_ALIGN_MASK));
}

}  // namespace

WindowClass* frame_class() { return &g_frame_class; }

// Images already loaded are not loaded again. If loading fails, the class is not registered.
void frame_class_init() {
    if (!widget_images_ready(g_images, IMG_COUNT) && !widget_load_images(kImageNames, IMG_COUNT, g_images))
        return;
    window_class_init(&g_frame_class, "FRAME", window_factory_of<FRAME>, nullptr, frame_proc, frame_paint);
    window_register_class(&g_frame_class, TAG_FRAME);
}

FRAME* frame_of(WINDOW* window) { return widget_cast<FRAME>(window, &g_frame_class); }

intptr_t frame_set_style(WINDOW* window, uint32_t style) {
    FRAME* f = frame_of(window);
    if (!f)
        return 0;
    // Replaces all the caller's bits rather than adding to them; to change one bit, start from
    // frame_get_style.
    f->style = (f->style & ~kStyleMask) | (style & kStyleMask);
    apply_margins(f);
    return window_invalidate(f);
}

// Call this after children of a scrolling body are added, moved, shown or hidden. It measures the
// lowest visible child and sets the content height from it; other frames are left alone.
void frame_fit_body(WINDOW* window) {
    FRAME* f = frame_of(window);
    if (!f || !(f->style & FRAME_SCROLL_BODY))
        return;
    int bottom = 0;
    for (WINDOW* c = f->first; c; c = c->next)
        if ((c->flags & WF_VISIBLE) && c->rect.y + c->rect.height > bottom)
            bottom = c->rect.y + c->rect.height;
    // Children are placed relative to the client area, so client.y is added to compare with the
    // full frame height in body_margins. With client.y 20 and the lowest child ending at 200, the
    // content is 224 high.
    window_set_content_size(f, 1, f->client.y + bottom + kBodyBottom);
    // The margins come after the content size, since they depend on whether the bar shows.
    if (window_is_live(f))
        apply_margins(f);
}

uint32_t frame_get_style(WINDOW* window) {
    FRAME* f = frame_of(window);
    return f ? f->style : 0;
}

void frame_set_colour(WINDOW* window, COLOR colour) {
    if (FRAME* f = frame_of(window)) {
        f->background = colour;
        window_invalidate(f);
    }
}

intptr_t frame_toggle_maximize(WINDOW* window) {
    FRAME* f = frame_of(window);
    if (!f)
        return 0;
    WindowRect r = f->rect;
    WindowRect p = parent_area(f);
    // Full size is judged from the rectangle, not from a flag, with 10 units of slack in position
    // and 20 in size. In an 800 by 600 parent, a frame at 5, 5 sized 785 by 585 counts as
    // maximised and is restored.
    bool maximised = !(r.x > p.x + 10 || r.y > p.y + 10 || r.width < p.width - 20 || r.height < p.height - 20);
    if (!maximised) {
        f->restore[0] = r.x;
        f->restore[1] = r.y;
        f->restore[2] = r.width;
        f->restore[3] = r.height;
        window_move(f, p.x, p.y);
        return window_is_live(f) ? window_set_size(f, p.width, p.height) : 0;
    }
    // Copied before the move, so the size set afterwards does not depend on what the move does to
    // the frame.
    int rx = f->restore[0], ry = f->restore[1], rw = f->restore[2], rh = f->restore[3];
    window_move(f, rx, ry);
    return window_is_live(f) ? window_set_size(f, rw, rh) : 0;
}

// Gives 1 for close, 2 for reduce, 3 for enlarge, 4 for the title to the right of the icons, and 0
// elsewhere, including the gaps between icons. Without FRAME_ICONS the result is 0 throughout, so
// a double click on the title does not minimise such a frame.
int frame_hit_part(WINDOW* window, int x, int y) {
    FRAME* f = frame_of(window);
    if (!f || !(f->style & FRAME_ICONS) || y < 0 || y > 17)
        return 0;
    int e = image_w(IMG_CLOSE);
    if (6 < x && x < e + 6)
        return 1;
    if (f->style & FRAME_RESIZABLE) {
        if (e + 12 < x && x < 2 * e + 12)
            return 2;
        if (2 * e + 18 < x && x < 3 * e + 18)
            return 3;
    }
    if (x > 3 * e + 24)
        return 4;
    return 0;
}

// Places windows left to right, wrapping into rows, and returns the height used. An entry's
// spacing is the gap before it, and a negative value also lets the window stretch into the row's
// spare width. Mode 1 sets the rows against the bottom of the client area; other modes start at
// the top.
int frame_flow_layout(WINDOW* frame, const FrameFlowEntry* entries, int count, int mode, int* widest) {
    FRAME* f = frame_of(frame);
    if (widest)
        *widest = 0;
    if (!f || !entries || count <= 0)
        return 0;
    int client_w = f->client.width;
    // The first entry's spacing also serves as the vertical gap between rows.
    int gap = entries[0].spacing < 0 ? -entries[0].spacing : entries[0].spacing;
    struct Row {
        int first, last, width, height, flexible;
    };
    // Rows are gathered first (positions need the spare width of the row).
    Row rows[64];
    int row_count = 0;
    // last below first marks an empty row. An entry wider than the client area therefore still
    // gets placed, alone in its row, instead of wrapping again and again.
    Row cur{0, -1, 0, 0, 0};
    for (int i = 0; i < count; i++) {
        WINDOW* w = entries[i].window ? entries[i].window : window_get_child(f, entries[i].id);
        int space = entries[i].spacing < 0 ? -entries[i].spacing : entries[i].spacing;
        int ww = window_is_live(w) ? w->rect.width : 0;
        int wh = window_is_live(w) ? w->rect.height : 0;
        int need = (cur.last >= cur.first ? space : 0) + ww;
        // Three windows 80 wide with spacing 10 in a client 200 wide: the first two take 170, the
        // third would make 260, so it starts a new row at 80 without its gap.
        if (cur.last >= cur.first && cur.width + need > client_w) {
            if (row_count < 64)
                rows[row_count++] = cur;
            cur = Row{i, i - 1, 0, 0, 0};
            need = ww;
        }
        cur.last = i;
        cur.width += need;
        if (wh > cur.height)
            cur.height = wh;
        if (entries[i].spacing < 0)
            cur.flexible++;
    }
    if (cur.last >= cur.first && row_count < 64)
        rows[row_count++] = cur;

    // Half a gap goes above the first row and a full gap between rows. Two rows 20 high with a gap
    // of 10 give 5 + 20 + 10 + 20 = 55.
    int total = gap / 2;
    for (int r = 0; r < row_count; r++)
        total += rows[r].height + (r ? gap : 0);
    // The half gap is taken out again and 4 units stay free below. With a client height of 200 and
    // the total of 55, rows start at 146 and 176 and end at 196.
    int y = mode == 1 ? f->client.height - 4 - (total - gap / 2) : gap / 2;
    for (int r = 0; r < row_count; r++) {
        const Row& row = rows[r];
        int spare = client_w - row.width;
        // Whole units only: 31 spare units over two flexible entries give 15 each and leave one
        // unused.
        int share = row.flexible > 0 && spare > 0 ? spare / row.flexible : 0;
        int x = 0;
        int row_width = 0;
        for (int i = row.first; i <= row.last; i++) {
            WINDOW* w = entries[i].window ? entries[i].window : window_get_child(f, entries[i].id);
            int space = entries[i].spacing < 0 ? -entries[i].spacing : entries[i].spacing;
            if (i > row.first)
                x += space;
            // A missing window takes no width, but its gap has already been added, just as in the
            // first pass.
            if (!window_is_live(w))
                continue;
            int ww = w->rect.width + (entries[i].spacing < 0 ? share : 0);
            window_move(w, x, y);
            // The move may end the window, so it is tested again before its size is read.
            if (window_is_live(w) && ww != w->rect.width)
                window_set_size(w, ww, w->rect.height);
            x += ww;
            row_width = x;
        }
        if (widest && row_width > *widest)
            *widest = row_width;
        y += row.height + gap;
    }
    return total;
}

intptr_t frame_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    FRAME* f = frame_of(window);
    if (!f)
        return 0;
    // The scroll bar goes first: a nonzero answer means it used the message, and the frame then
    // does nothing with it.
    if (intptr_t r = scrollbar_handle_message(window, message, p1, p2, p3))
        return r;
    switch (message) {
        case MSG_CREATE: return on_create(f);
        case MSG_SIZE: on_size(f); return 0;
        case MSG_FOCUS:
            if (p1)
                window_bring_to_front(f);
            return 0;
        case MSG_HOVER:
            // A zero p1 drops the highlighted part, so an icon does not stay lit. It also keeps a
            // pressed icon from acting on release.
            if (p1 == 0 && f->hover_part != 0) {
                f->hover_part = 0;
                window_invalidate(f);
            }
            return 0;
        case MSG_XML_READ:
            f->style = (f->style & ~kStyleMask) | widget_xml_read_style(p1, f->style);
            // The style just read may add or remove the title or border, so the margins are worked
            // out again, as in frame_set_style.
            apply_margins(f);
            window_invalidate(f);
            return 1;
        case MSG_XML_WRITE: widget_xml_write_style(p1, f->style); return 1;
        case MSG_POINTER_MOVE: return on_pointer_move(f, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3));
        // A press at the spot of a double click just made (a third click on
        // the close box, after a question it asked was answered) is a press.
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_DOUBLE: return on_press(f, message, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3));
        case MSG_POINTER_UP: return on_release(f, reinterpret_cast<PointerRecord*>(p1));
        case MSG_KEYDOWN: return on_key(f, p1);
        case MSG_NATIVE_CLOSE: frame_toggle_maximize(f); return 1;
        default: return 0;
    }
}

// Paints from back to front: title, body, grip, border lines, then the scroll bar on top. t is the
// height taken by the title, and everything below is placed from it.
void frame_paint(WINDOW* window, int width, int height) {
    FRAME* f = frame_of(window);
    if (!f)
        return;
    int t = 0;
    if (f->style & FRAME_TITLE) {
        draw_title(f, width);
        t = FRAME_TITLE_HEIGHT;
    }
    if (f->style & FRAME_SKIN_CORNER) {
        widget_draw_sliced(image(IMG_TOPCORNER), 0, t, width, height - t, 0, 3);
    } else if (f->style & FRAME_SKIN_BORDER) {
        // The bottom strip keeps its image's own height, and the upper skin fills what is left
        // between it and the title.
        int b = image_h(IMG_BOTTOMCORNER);
        widget_draw_sliced(image(IMG_TOPBORDER), 0, t, width, height - t - b, 0, 9);
        widget_draw_sliced(image(IMG_BOTTOMCORNER), 0, height - b, width, b, 0, 1);
    } else {
        window_fill_background(f, 0, t, width, height - t, (f->style & FRAME_BLACK_BODY) ? 0 : f->background);
    }
    if (f->style & FRAME_RESIZABLE)
        widget_draw_image(image(IMG_RESIZE), width - image_w(IMG_RESIZE) - 1, height - image_h(IMG_RESIZE) - 1, 0);
    if (f->style & FRAME_BORDER) {
        // With a title bar, its image already closes off the top, so the top line is drawn only
        // without one.
        if (!(f->style & FRAME_TITLE))
            widget_fill(0, t, width, 1, FRAME_BORDER_COLOUR);
        widget_fill(0, t, 1, height - t, FRAME_BORDER_COLOUR);
        widget_fill(width - 1, t, 1, height - t, FRAME_BORDER_COLOUR);
        // Runs from 1 to width - 1 because the side lines already cover both corners.
        widget_fill(1, height - 1, width - 2, 1, FRAME_BORDER_COLOUR);
    }
    scrollbar_paint(window, width, height);
}
