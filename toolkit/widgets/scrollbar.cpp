// Scroll bars drawn along the bottom and right edges of a window that shows
// them, and the pointer handling that pages, drags the thumb and wheels.

#include "toolkit/widgets/scrollbar.h"

#include "foundation/key_state.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"

namespace {

// Applies to sideways turns, and to upright ones when the window gives no answer to
// MSG_SCROLL_LINE_UP or MSG_SCROLL_LINE_DOWN; a window that answers those picks its own step.
constexpr int kWheelStep = 10;  // units per notch

// A wheel turn with Shift held scrolls across, when there is anything to
// scroll across; otherwise it stays the usual turn.
bool sideways(WINDOW* w) { return key_is_down(KEY_SHIFT) && (w->flags & WF_HSCROLL); }

// The order must match kImageNames, since the same index picks the name to load and the slot in
// g_images.
enum {
    IMG_V_UPPER,
    IMG_V_LOWER,
    IMG_V_THUMB,
    IMG_V_TRACK,
    IMG_H_UPPER,
    IMG_H_LOWER,
    IMG_H_THUMB,
    IMG_H_TRACK,
    IMG_COUNT
};
// The thumb's image is the one named "up" and the track's is the one named "center"; the slot
// decides how an image is used, not its name.
const char* const kImageNames[IMG_COUNT] = {"api/scroll_v_upper",  "api/scroll_v_lower", "api/scroll_v_up",
                                            "api/scroll_v_center", "api/scroll_h_upper", "api/scroll_h_lower",
                                            "api/scroll_h_up",     "api/scroll_h_center"};
ResourceRecord* g_images[IMG_COUNT] = {};

PIXMAP* image(int i) { return widget_bitmap(g_images[i]); }
int iw(int i) { return widget_image_width(g_images[i]); }
int ih(int i) { return widget_image_height(g_images[i]); }

// One bar's numbers, in the bar's own axis.
struct Axis {
    int first_cap, last_cap, thumb;  // image lengths along the axis
    int view, content, scroll;       // view length, content length, scroll position
    int across_view;                 // the other axis's view length (where the bar lies)
};

// Reads the numbers afresh on each call, so a press, a drag and the drawing see the window's
// current sizes. The scroll position is copied as it stands; callers that need it in range clamp
// it themselves.
Axis axis_of(WINDOW* w, bool horizontal) {
    Axis a;
    if (horizontal) {
        a.first_cap = iw(IMG_H_UPPER);
        a.last_cap = iw(IMG_H_LOWER);
        a.thumb = iw(IMG_H_THUMB);
        a.view = window_get_view_width(w);
        a.content = w->content_width;
        a.scroll = w->scroll_x;
        a.across_view = window_get_view_height(w);
    } else {
        a.first_cap = ih(IMG_V_UPPER);
        a.last_cap = ih(IMG_V_LOWER);
        a.thumb = ih(IMG_V_THUMB);
        a.view = window_get_view_height(w);
        a.content = w->content_height;
        a.scroll = w->scroll_y;
        a.across_view = window_get_view_width(w);
    }
    return a;
}

void set_scroll(WINDOW* w, bool horizontal, int value) {
    if (horizontal)
        window_set_scroll_x(w, value);
    else
        window_set_scroll_y(w, value);
}

// A press on one bar: pages or grabs the thumb; `along` is the pointer's
// position along the bar.
void press_bar(WINDOW* w, bool horizontal, PointerRecord* p, int along) {
    Axis a = axis_of(w, horizontal);
    // The code marks this pointer as held by a bar; the move and release messages of a pointer
    // without it are left to the widget.
    pointer_set_user(p, SCROLLBAR_POINTER_CODE);
    // This also keeps the divisions by the content length below from dividing by zero.
    if (a.content <= 0) {
        // Nothing to scroll: the press is only held.
        window_set_scrollbar_state(w, SCROLLBAR_TRACK, window_get_scrollbar_grab(w));
        pointer_capture(p, w);
        return;
    }
    int track = a.view - a.last_cap - a.first_cap;
    int max_scroll = a.content - a.view;
    int sx = a.scroll;
    // The upper limit is applied first: when the content is shorter than the view, max_scroll is
    // negative and the second test brings the position back to 0.
    if (sx > max_scroll)
        sx = max_scroll;
    if (sx < 0)
        sx = 0;
    // The products are taken in 64 bits before dividing. With caps and thumb ends of 16, a track
    // of 168, a view of 200, a content of 400 and a scroll of 100, s is 16 + 42 - 16 = 42 and len
    // is 84, so the thumb is hit from 42 to 42 + 84 + 32 = 158.
    int64_t s = a.first_cap + int64_t(sx) * track / a.content - a.thumb;
    int64_t len = int64_t(track) * a.view / a.content;
    if (along > s + len + 2 * a.thumb) {
        // A press past the thumb moves on by one view length, stopping at the end: from 100 with a
        // view of 200 and a content of 400, the target 300 becomes 200.
        int to = sx + a.view;
        set_scroll(w, horizontal, to > max_scroll ? max_scroll : to);
        window_set_scrollbar_state(w, SCROLLBAR_TRACK, window_get_scrollbar_grab(w));
    } else if (along < s) {
        set_scroll(w, horizontal, sx - a.view);
        window_set_scrollbar_state(w, SCROLLBAR_TRACK, window_get_scrollbar_grab(w));
    } else {
        // The grab is the distance from the thumb's start to the pointer. drag_thumb subtracts it
        // again, so the thumb does not jump to the pointer when the drag begins.
        window_set_scrollbar_state(w, horizontal ? SCROLLBAR_H_THUMB : SCROLLBAR_V_THUMB, int(along - s));
    }
    // Setting the scroll position comes before this, so the window and the pointer are checked
    // again before the capture.
    if (window_is_live(w) && pointer_is_live(p))
        pointer_capture(p, w);
}

void drag_thumb(WINDOW* w, bool horizontal, int along, int across) {
    Axis a = axis_of(w, horizontal);
    int thickness = window_get_scrollbar_size(w);
    // A pointer more than about 100 pixels to either side of the bar is ignored and the scroll
    // position stays where it was. With the bar at 300 and 16 thick, positions 200 to 415 still
    // drag.
    if (across < a.across_view - 100 || across >= a.across_view + thickness + 100)
        return;
    int room = a.view - a.last_cap - a.first_cap;
    // Between caps that leave no track there is nothing to map the pointer onto, and room is the
    // divisor below.
    if (room <= 0)
        return;
    // The inverse of the thumb position in press_bar. In the example there, a press at 60 gives a
    // grab of 18, and 400 * (60 + 16 - 16 - 18) / 168 is 100 again, the position the drag began
    // from.
    int64_t v = int64_t(a.content) * (along + a.thumb - a.first_cap - window_get_scrollbar_grab(w)) / room;
    int max_scroll = a.content - a.view;
    if (v > max_scroll)
        v = max_scroll;
    set_scroll(w, horizontal, int(v));
}

void draw_bar(WINDOW* w, bool horizontal, int width, int height) {
    ScrollbarGeometry g;
    if (!scrollbar_get_geometry(w, horizontal, &g))
        return;
    if (horizontal) {
        // The bar lies directly below the view, so its top edge is the view height; the upright
        // bar starts at the view width in the same way.
        int y = window_get_view_height(w);
        int r = width - iw(IMG_H_LOWER);
        widget_draw_image(image(IMG_H_UPPER), 0, y, 0);
        // The track is tiled only if both thumb ends fit between the caps; in a shorter bar just
        // the caps and the thumb are drawn.
        if (r - 2 * iw(IMG_H_THUMB) - iw(IMG_H_UPPER) >= 0)
            widget_draw_tiled(image(IMG_H_TRACK), iw(IMG_H_UPPER), y, r - iw(IMG_H_UPPER), ih(IMG_H_TRACK), 0);
        widget_draw_image(image(IMG_H_LOWER), r, y, 0);
        widget_draw_sliced(image(IMG_H_THUMB), g.thumb_pos, y, g.thumb_length, ih(IMG_H_THUMB), 0, 1);
    } else {
        int x = window_get_view_width(w);
        int r = height - ih(IMG_V_LOWER);
        widget_draw_image(image(IMG_V_UPPER), x, 0, 0);
        if (r - 2 * ih(IMG_V_THUMB) - ih(IMG_V_UPPER) >= 0)
            widget_draw_tiled(image(IMG_V_TRACK), x, ih(IMG_V_UPPER), iw(IMG_V_TRACK), r - ih(IMG_V_UPPER), 0);
        widget_draw_image(image(IMG_V_LOWER), x, r, 0);
        widget_draw_sliced(image(IMG_V_THUMB), x, g.thumb_pos, iw(IMG_V_THUMB), g.thumb_length, 0, 2);
    }
}

}  // namespace

void scrollbar_class_init() {
    for (int i = 0; i < IMG_COUNT; i++) {
        // Images are loaded one at a time and slots that have a bitmap are passed over, so a
        // repeated call goes on from the slot that failed.
        if (g_images[i] && g_images[i]->bitmap())
            continue;
        if (!widget_load_images(&kImageNames[i], 1, &g_images[i]))
            return;
    }
}

bool scrollbar_images_ready() { return widget_images_ready(g_images, IMG_COUNT); }

bool scrollbar_get_geometry(WINDOW* w, bool horizontal, ScrollbarGeometry* out) {
    if (!window_is_live(w) || !out || !(w->flags & (horizontal ? WF_HSCROLL : WF_VSCROLL)))
        return false;
    Axis a = axis_of(w, horizontal);
    int full = horizontal ? w->rect.width : w->rect.height;
    int r = full - a.last_cap;
    // What remains of the full window length after both caps and both thumb ends. The ends are
    // added back to the thumb's length at the bottom, so even the shortest thumb keeps room for
    // them.
    int t = r - 2 * a.thumb - a.first_cap;
    if (t < 0)
        t = 0;
    int scroll = a.scroll < 0 ? 0 : a.scroll;
    int offset = a.content > 0 ? int(int64_t(t) * scroll / a.content) : 0;
    // The length starts as all that is left behind the offset, so rounding up cannot push the
    // thumb past the track. With t 200, content 600, view 250 and scroll 100, the offset is 33 and
    // the length 84, rounded up from 83.3. With no content the thumb fills the track.
    int len = t - offset;
    if (a.content > 0) {
        int64_t ceil_len = (int64_t(t) * a.view + a.content - 1) / a.content;
        if (ceil_len < len)
            len = int(ceil_len);
    }
    out->track_start = a.first_cap;
    out->track_length = t;
    out->thumb_pos = a.first_cap + offset;
    out->thumb_length = len + 2 * a.thumb;
    return true;
}

intptr_t scrollbar_handle_message(WINDOW* w, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (!window_is_live(w))
        return 0;
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    int x = int(p2), y = int(p3);
    switch (message) {
        // The width of the upright thumb's image sets the thickness of both bars. The result is 0,
        // so the widget goes on with its own creation.
        case MSG_CREATE: window_set_scrollbar_size(w, iw(IMG_V_THUMB)); return 0;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: {
            if (!pointer_is_live(p) || !(p->flags & PF_INSIDE))
                return 0;
            int thickness = window_get_scrollbar_size(w);
            int vw = window_get_view_width(w), vh = window_get_view_height(w);
            // The strip along the bottom is tested first, so where both strips cross the press
            // belongs to the horizontal bar.
            if ((w->flags & WF_HSCROLL) && vh <= y && y < vh + thickness)
                press_bar(w, true, p, x);
            else if ((w->flags & WF_VSCROLL) && vw <= x && x < vw + thickness)
                press_bar(w, false, p, y);
            else
                return 0;
            return 1;
        }
        case MSG_POINTER_MOVE:
            if (!pointer_is_live(p) || pointer_get_user(p) != SCROLLBAR_POINTER_CODE)
                return 0;
            // A pointer held on the track matches neither part: its moves are consumed without
            // scrolling. The upright bar swaps the coordinates, as drag_thumb takes the position
            // along the bar first.
            if (window_get_scrollbar_part(w) == SCROLLBAR_H_THUMB)
                drag_thumb(w, true, x, y);
            else if (window_get_scrollbar_part(w) == SCROLLBAR_V_THUMB)
                drag_thumb(w, false, y, x);
            return 1;
        case MSG_POINTER_UP:
            if (!pointer_is_live(p) || pointer_get_user(p) != SCROLLBAR_POINTER_CODE)
                return 0;
            // Once the code is cleared, later moves of this pointer are no longer taken for the
            // bar's.
            pointer_set_user(p, 0);
            window_set_scrollbar_state(w, SCROLLBAR_NONE, window_get_scrollbar_grab(w));
            pointer_release(p);
            return 1;
        // A turn the window has nothing to scroll for goes on to its parent:
        // the wheel over a field of a long page scrolls the page.
        case MSG_WHEEL_BACK:
            // Shift turns the wheel sideways, as on every desktop.
            if (sideways(w))
                return window_set_scroll_x(w, w->scroll_x + kWheelStep), 1;
            if (!(w->flags & WF_VSCROLL))
                return 0;
            // The window is asked first and the fixed step is used only if it returns 0. The
            // message may have ended the window, hence the second check; the turn counts as used
            // either way.
            if (!window_send_message(w, MSG_SCROLL_LINE_DOWN) && window_is_live(w))
                window_set_scroll_y(w, w->scroll_y + kWheelStep);
            return 1;
        case MSG_WHEEL_FORWARD:
            if (sideways(w))
                return window_set_scroll_x(w, w->scroll_x - kWheelStep), 1;
            if (!(w->flags & WF_VSCROLL))
                return 0;
            if (!window_send_message(w, MSG_SCROLL_LINE_UP) && window_is_live(w))
                window_set_scroll_y(w, w->scroll_y - kWheelStep);
            return 1;
        case MSG_WHEEL_LEFT:
        case MSG_WHEEL_RIGHT:
            if (!(w->flags & WF_HSCROLL))
                return 0;
            window_set_scroll_x(w, w->scroll_x + (message == MSG_WHEEL_LEFT ? -kWheelStep : kWheelStep));
            return 1;
        default: return 0;
    }
}

// Rows 18 pixels high give 3 * 18 + 9 = 63.
int scrollbar_wheel_step(int row_height) { return 3 * row_height + 9; }

int scrollbar_wheel_step_of_text() { return scrollbar_wheel_step(font_line_height(widget_font(nullptr)) + 2); }

void scrollbar_paint(WINDOW* w, int width, int height) {
    if (!window_is_live(w))
        return;
    if (w->flags & WF_HSCROLL)
        draw_bar(w, true, width, height);
    if (w->flags & WF_VSCROLL)
        draw_bar(w, false, width, height);
}
