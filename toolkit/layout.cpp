// Layout rectangles: resolution, the resize cascade, absolute origins and
// scrolling.

#include "platform/shell/native_window.h"
#include "toolkit/placement.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

// Percentages are resolved first, because the alignment step works on the resolved offset and
// size. Only the size of reference is used, so the result is relative to its top left corner. A
// null out does nothing.
void layout_resolve(WindowRect* out, const LayoutRect& l, const WindowRect& reference) {
    if (!out)
        return;
    const int32_t W = reference.width, H = reference.height;
    // Signed 32-bit arithmetic with wrap-around, done in 64 bits and cut.
    auto cut = [](int64_t v) { return int32_t(uint32_t(uint64_t(v))); };
    int32_t x = l.x, y = l.y, w = l.width, h = l.height;
    // A percentage is taken of the reference size and truncated toward zero: 10 percent of a width
    // of 205 gives 20.
    if (l.flags & LAYOUT_X_PERCENT)
        x = cut(int64_t(W) * x / 100);
    if (l.flags & LAYOUT_Y_PERCENT)
        y = cut(int64_t(H) * y / 100);
    if (l.flags & LAYOUT_W_PERCENT)
        w = cut(int64_t(w) * W / 100);
    if (l.flags & LAYOUT_H_PERCENT)
        h = cut(int64_t(H) * h / 100);
    // The alignment changes what the numbers mean. With W = 200, x = 20 and w = 50, LAYOUT_RIGHT
    // treats x as the gap to the right edge and gives x = 130; LAYOUT_HCENTER ignores x and gives
    // 75; LAYOUT_HSTRETCH treats w as the right margin and gives a width of 130. The vertical
    // cases work the same way.
    switch (l.flags & LAYOUT_H_MASK) {
        case LAYOUT_RIGHT: x = cut(int64_t(W) - x - w); break;
        case LAYOUT_HCENTER: x = cut((int64_t(W) - w) >> 1); break;
        case LAYOUT_HSTRETCH: w = cut(int64_t(W) - x - w); break;
        default: break;
    }
    switch (l.flags & LAYOUT_V_MASK) {
        case LAYOUT_BOTTOM: y = cut(int64_t(H) - h - y); break;
        case LAYOUT_VCENTER: y = cut((int64_t(H) - h) >> 1); break;
        case LAYOUT_VSTRETCH: h = cut(int64_t(H) - h - y); break;
        default: break;
    }
    *out = WindowRect{x, y, w, h};
}

namespace {

bool same_rect(const WindowRect& a, const WindowRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// Each axis takes at most one correction, with the minimum tested first. A size raised to the
// minimum is not compared with the maximum afterwards.
void tk_clamp_size(WindowRect& r, const LayoutRect& l) {
    if (r.width < l.min_width)
        r.width = l.min_width;
    else if (r.width > l.max_width)
        r.width = l.max_width;
    if (r.height < l.min_height)
        r.height = l.min_height;
    else if (r.height > l.max_height)
        r.height = l.max_height;
}

namespace {

// The window's own rectangle with its origin at zero, the reference against which its client
// layout is resolved.
WindowRect own_area(const WINDOW* w) { return WindowRect{0, 0, w->rect.width, w->rect.height}; }

}  // namespace

// One step of the resize cascade: this function lays out the children, which come back here with
// their own rectangles. Returns -1 when a window died on the way, 0 when the clamped rectangle
// equals the current one, otherwise the result of window_layout_children. Absolute origins are not
// touched, so callers follow up with window_update_origin.
int window_apply_rect(WINDOW* window, const WindowRect& rect) {
    if (!window_is_live(window))
        return -1;
    WindowRect r = rect;
    tk_clamp_size(r, window->layout);
    // An unchanged rectangle ends the cascade here: no MSG_SIZE is sent and the subtree below is
    // not visited.
    if (same_rect(r, window->rect))
        return 0;
    window->rect = r;
    tk_geometry_changed();
    window_mark_dirty(window);
    // The client area is stored before MSG_SIZE goes out, so the handler already sees the one that
    // belongs to the new size.
    layout_resolve(&window->client, window->client_layout, own_area(window));
    window_send_message(window, MSG_SIZE, reinterpret_cast<intptr_t>(&window->rect));
    // The handler may have destroyed the window, so nothing of it may be read before this check.
    if (!window_is_live(window))
        return -1;
    WindowRect client;
    // Resolved a second time because the MSG_SIZE handler may have changed the client layout or
    // the size; the children must be laid out in the area that holds now.
    layout_resolve(&client, window->client_layout, own_area(window));
    return window_layout_children(window, client);
}

// Stores the client area and resolves each direct child against it; deeper levels follow through
// window_apply_rect. Returns 1 when done, or -1 as soon as this window or the child being laid out
// is gone.
int window_layout_children(WINDOW* window, const WindowRect& client) {
    if (!window_is_live(window))
        return -1;
    window->client = client;
    for (WINDOW* c = window->first; c;) {
        WindowRect r;
        layout_resolve(&r, c->layout, window->client);
        // A negative result means the child or something below it died during its messages. The
        // walk has to stop, since c->next can no longer be relied on.
        if (window_apply_rect(c, r) < 0)
            return -1;
        if (!window_is_live(window))
            return -1;
        c = c->next;
    }
    return 1;
}

// A window's absolute origin is its own position plus the parent's absolute origin and client
// offset, less the parent's scroll position. With rect.x = 10, abs_x = 100, client.x = 5 and
// scroll_x = 30, the result is 85. The parent's origin must already be current. Directly under the
// root, or without a parent, the rectangle position is taken as absolute.
void tk_origin_from_parent(WINDOW* w) {
    WINDOW* p = w->owner;
    WINDOW* root = window_state().root;
    int32_t x = w->rect.x, y = w->rect.y;
    if (p && p != root && w != root) {
        // Far-out windows stay at the edge of the range rather than wrap.
        x = tk_saturate(int64_t(w->rect.x) + p->abs_x + p->client.x - p->scroll_x);
        y = tk_saturate(int64_t(w->rect.y) + p->abs_y + p->client.y - p->scroll_y);
    }
    // Geometry is reported as changed only for a real difference, so recomputing an unmoved
    // subtree has no such effect.
    if (x != w->abs_x || y != w->abs_y) {
        w->abs_x = x;
        w->abs_y = y;
        tk_geometry_changed();
    }
}

namespace {

// Each child is updated before its own children, because their origins are built from its abs_x
// and abs_y.
void update_children_origin(WINDOW* w) {
    for (WINDOW* c = w->first; c; c = c->next) {
        tk_origin_from_parent(c);
        update_children_origin(c);
    }
}

}  // namespace

// Recomputes the window and its whole subtree. It starts from the owner's stored origin and does
// not refresh the ancestors.
void window_update_origin(WINDOW* window) {
    if (!window_is_live(window))
        return;
    tk_origin_from_parent(window);
    update_children_origin(window);
}

// Sets the scrollbar flags from the content size, the window size and the scroll position, and
// returns whether the flags changed. Nothing is redrawn or sent from here.
bool window_update_scrollbars(WINDOW* w) {
    if (!window_is_live(w))
        return false;
    uint32_t before = w->flags;
    int32_t width = w->rect.width, height = w->rect.height;
    if (width < w->content_width || height < w->content_height) {
        // A bar shown at entry takes room from the other axis: a window 100 wide with a vertical
        // bar of 16 leaves 84, so content 90 wide needs the horizontal bar too.
        if (w->flags & WF_VSCROLL)
            width -= w->scrollbar_size;
        if (w->flags & WF_HSCROLL)
            height -= w->scrollbar_size;
        // An axis that is still scrolled keeps its bar even if its content would fit.
        if (width < w->content_width || w->scroll_x > 0)
            w->flags |= WF_HSCROLL;
        else
            w->flags &= ~WF_HSCROLL;
        if (height < w->content_height || w->scroll_y > 0)
            w->flags |= WF_VSCROLL;
        else
            w->flags &= ~WF_VSCROLL;
    } else {
        // Content that fits on both axes leaves nothing to scroll, so the position returns to zero
        // and both bars go.
        bool moved = w->scroll_x != 0 || w->scroll_y != 0;
        w->scroll_x = w->scroll_y = 0;
        w->flags &= ~(WF_HSCROLL | WF_VSCROLL);
        // The children follow the reset position.
        if (moved)
            update_children_origin(w);
    }
    return w->flags != before;
}

// Moves without resizing, so neither MSG_SIZE nor a layout of the children is needed, only new
// origins. Returns 1 also when the window is already there, but then sends no notification.
int window_move(WINDOW* w, int x, int y, int quiet) {
    if (!window_is_live(w))
        return 0;
    if (x == w->rect.x && y == w->rect.y)
        return 1;
    // The layout is turned into a plain rectangle at the new position. Otherwise the parent's next
    // layout pass would resolve the old rule and move the window back.
    w->layout.x = x;
    w->layout.y = y;
    w->layout.width = w->rect.width;
    w->layout.height = w->rect.height;
    w->layout.flags = 0;
    w->rect.x = x;
    w->rect.y = y;
    tk_geometry_changed();
    window_update_origin(w);
    WindowSystemState& st = window_state();
    if (st.hint_owner == w && st.hint_window)
        hint_show(w, w->hint);
    if (!window_is_live(w))
        return 0;
    if (WINDOW* p = w->owner) {
        window_mark_dirty(p);
        // The siblings are marked as well as the parent, since the move can uncover or overlap
        // them.
        for (WINDOW* s = p->first; s; s = s->next)
            if (s != w)
                window_mark_dirty(s);
    }
    if (w->native)
        native_window_move(w->native, x, y);
    // The owner is told last, because its handler may destroy the window; w is not used
    // afterwards.
    if (!quiet && w->owner)
        window_send_message(w->owner, NOTIFY_CHILD_MOVED, intptr_t(w->id));
    return 1;
}

// Returns 1 after a change, 0 when the rectangle stays the same and -1 when a window died during
// the resize. A window that is already dead on entry gives 0.
int window_set_size(WINDOW* w, int width, int height, int quiet) {
    if (!window_is_live(w))
        return 0;
    WindowRect r{w->rect.x, w->rect.y, width, height};
    if (r.width < w->layout.min_width)
        r.width = w->layout.min_width;
    if (r.height < w->layout.min_height)
        r.height = w->layout.min_height;
    bool layout_changed = false;
    // Only a plain layout takes over the new numbers. One with percentages or alignment keeps its
    // rule, and the parent's next layout pass applies that rule again.
    if (w->layout.flags == 0 &&
        (w->layout.x != r.x || w->layout.y != r.y || w->layout.width != r.width || w->layout.height != r.height)) {
        w->layout.x = r.x;
        w->layout.y = r.y;
        w->layout.width = r.width;
        w->layout.height = r.height;
        layout_changed = true;
    }
    int result = window_apply_rect(w, r);
    if (result < 0 || !window_is_live(w))
        return result < 0 ? result : 0;
    if (result > 0) {
        window_update_origin(w);
        window_update_scrollbars(w);
        WindowSystemState& st = window_state();
        if (st.hint_owner == w && st.hint_window)
            hint_show(w, w->hint);
        if (!window_is_live(w))
            return -1;
        if (WINDOW* p = w->owner) {
            window_mark_dirty(p);
            window_mark_children_dirty(p);
        }
        if (w->native)
            native_window_resize(w->native, w->rect.width, w->rect.height);
        // The same notification serves for moves and size changes.
        if (!quiet && w->owner)
            window_send_message(w->owner, NOTIFY_CHILD_MOVED, intptr_t(w->id));
    } else if (layout_changed) {
        // The stored layout can change while the rectangle does not. With a maximum width of 300
        // already reached, asking for 500 stores 500 in the layout but clamps the rectangle to
        // 300, and the window still gets MSG_SIZE.
        window_send_message(w, MSG_SIZE, reinterpret_cast<intptr_t>(&w->rect));
    }
    return result;
}

// Replaces the layout rule and applies it at once against the owner's client area. Without an
// owner the reference is empty, so percentages resolve to zero.
int window_set_layout(WINDOW* w, int x, int y, int width, int height, int flags) {
    if (!window_is_live(w))
        return 0;
    w->layout.x = x;
    w->layout.y = y;
    w->layout.width = width;
    w->layout.height = height;
    w->layout.flags = flags;
    WindowRect reference{};
    if (w->owner)
        reference = w->owner->client;
    WindowRect r;
    layout_resolve(&r, w->layout, reference);
    int result = window_apply_rect(w, r);
    // The origins are recomputed even for an unchanged rectangle, as long as the window survived
    // its messages.
    if (window_is_live(w))
        window_update_origin(w);
    return result;
}

// Fixes the client area in plain numbers and moves the children's origins with it. Unlike
// window_set_client_layout, it does not resolve the children's layouts again.
int window_set_client_rect(WINDOW* w, int x, int y, int width, int height) {
    if (!window_is_live(w))
        return 0;
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    w->client_layout.flags = 0;
    w->client = WindowRect{x, y, width, height};
    w->client_layout.x = x;
    w->client_layout.y = y;
    w->client_layout.width = width;
    w->client_layout.height = height;
    window_update_origin(w);
    window_mark_dirty(w);
    return 1;
}

// Stores the rule for the client area, resolves it against the window's own size and lays the
// children out in the result. Later resizes resolve the same rule again.
int window_set_client_layout(WINDOW* w, int x, int y, int width, int height, int flags) {
    if (!window_is_live(w))
        return 0;
    w->client_layout.x = x;
    w->client_layout.y = y;
    w->client_layout.width = width;
    w->client_layout.height = height;
    w->client_layout.flags = flags;
    WindowRect client;
    layout_resolve(&client, w->client_layout, own_area(w));
    int result = window_layout_children(w, client);
    if (window_is_live(w))
        window_update_origin(w);
    return result;
}

int window_center(WINDOW* w) {
    if (!window_is_live(w) || !w->owner)
        return 0;
    WINDOW* p = w->owner;
    // The root stands for the whole desktop as a square; a top-level window
    // centred on it would land below a wide screen's bottom edge.
    if (p == window_state().root)
        return window_place_on_screen(w);
    // The client offset is not added, because child positions are relative to the client area: 300
    // wide with a window of 100 gives x = 100. This is a single move; window_move stores a plain
    // layout, so the window does not stay centred when the parent is resized.
    return window_move(w, (p->client.width - w->rect.width) / 2, (p->client.height - w->rect.height) / 2, 0);
}

// ---------------------------------------------------------------------------
// Scrolling

int window_get_view_width(WINDOW* w) {
    if (!window_is_live(w))
        return 0;
    // The view is measured from the whole window rectangle, not from the client area, less the
    // vertical bar when it is shown.
    return w->rect.width - ((w->flags & WF_VSCROLL) ? w->scrollbar_size : 0);
}

int window_get_view_height(WINDOW* w) {
    if (!window_is_live(w))
        return 0;
    return w->rect.height - ((w->flags & WF_HSCROLL) ? w->scrollbar_size : 0);
}

namespace {

// The scroll position held to [0, top].
int clamp_scroll(int v, int top) {
    // The lower bound is applied last, so a negative top, as when the content is smaller than the
    // view, gives 0.
    if (v > top)
        v = top;
    return v < 0 ? 0 : v;
}

// Moves the view and tells the window about the axes asked for; a window the
// notification destroys stops the rest and counts as no move.
int commit_scroll(WINDOW* w, int x, int y, bool notify_x, bool notify_y) {
    // The position and the origins are in place before the messages, so handlers see the scrolled
    // state.
    w->scroll_x = x;
    w->scroll_y = y;
    window_update_origin(w);
    if (notify_x) {
        window_send_message(w, MSG_SCROLL_X, x);
        if (!window_is_live(w))
            return 0;
    }
    if (notify_y) {
        window_send_message(w, MSG_SCROLL_Y, y);
        if (!window_is_live(w))
            return 0;
    }
    // This runs after the handlers, so content sizes they changed are taken into account.
    window_update_scrollbars(w);
    window_mark_dirty(w);
    return 1;
}

}  // namespace

int window_set_scroll_pos(WINDOW* w, int x, int y) {
    if (!window_is_live(w))
        return 0;
    // The limit here is the last content pixel: content 300 wide allows up to 299. Both axes are
    // notified even if only one moved.
    x = clamp_scroll(x, w->content_width - 1);
    y = clamp_scroll(y, w->content_height - 1);
    if (x == w->scroll_x && y == w->scroll_y)
        return 0;
    return commit_scroll(w, x, y, true, true);
}

int window_set_scroll_x(WINDOW* w, int x) {
    if (!window_is_live(w))
        return 0;
    // The limit is the point where the content's far edge meets the view's: content of 300 in a
    // view of 84 stops at 216. A request that clamps to the current position returns 0 without a
    // message.
    x = clamp_scroll(x, w->content_width - window_get_view_width(w));
    if (x == w->scroll_x)
        return 0;
    return commit_scroll(w, x, w->scroll_y, true, false);
}

int window_set_scroll_y(WINDOW* w, int y) {
    if (!window_is_live(w))
        return 0;
    y = clamp_scroll(y, w->content_height - window_get_view_height(w));
    if (y == w->scroll_y)
        return 0;
    return commit_scroll(w, w->scroll_x, y, false, true);
}

// Stores a content size of at least 1 on each axis and pulls the scroll position back to where
// content remains. Returns 1 only when the scrollbar flags changed and the window survived both
// scroll messages.
int window_set_content_size(WINDOW* w, int width, int height) {
    if (!window_is_live(w))
        return 0;
    if (width <= 0)
        width = 1;
    if (height <= 0)
        height = 1;
    w->content_width = width;
    w->content_height = height;
    int sx = w->scroll_x, sy = w->scroll_y;
    int vw = window_get_view_width(w), vh = window_get_view_height(w);
    // Content of 200 in a view of 100 scrolled to 150 ends at 200, short of 250, so the position
    // goes back to 100. Content smaller than the view goes back to 0.
    if (w->content_width < vw + w->scroll_x) {
        w->scroll_x = w->content_width - vw;
        if (w->scroll_x < 0)
            w->scroll_x = 0;
    }
    if (w->content_height < vh + w->scroll_y) {
        w->scroll_y = w->content_height - vh;
        if (w->scroll_y < 0)
            w->scroll_y = 0;
    }
    if (sx != w->scroll_x || sy != w->scroll_y)
        window_update_origin(w);
    if (!window_update_scrollbars(w))
        return 0;
    window_mark_dirty(w);
    window_send_message(w, MSG_SCROLL_X, w->scroll_x);
    if (!window_is_live(w))
        return 0;
    window_send_message(w, MSG_SCROLL_Y, w->scroll_y);
    if (!window_is_live(w))
        return 0;
    window_mark_dirty(w);
    return 1;
}

// Scrolls the owner vertically by the least amount that shows the window, and only when the owner
// has its vertical bar. Returns 0 also when no scrolling was needed.
int window_scroll_into_view(WINDOW* w) {
    if (!window_is_live(w) || !w->owner || !(w->owner->flags & WF_VSCROLL))
        return 0;
    WINDOW* p = w->owner;
    // In the parent's content, which its scroll position moves.
    const int top = p->client.y + w->rect.y, bottom = top + w->rect.height;
    int y = p->scroll_y;
    // The bottom is handled first so that the top wins for a window taller than the view. With a
    // view of 100, a top of 150 and a height of 120, the first step gives 170 and the second
    // brings it back to 150.
    if (bottom > y + window_get_view_height(p))
        y = bottom - window_get_view_height(p);
    if (top < y)
        y = top;
    return window_set_scroll_y(p, y);
}

// Either pointer may be null when only one axis is wanted.
int window_get_scroll_pos(WINDOW* w, int* x, int* y) {
    if (!window_is_live(w))
        return 0;
    if (x)
        *x = w->scroll_x;
    if (y)
        *y = w->scroll_y;
    return 1;
}

// out4 must have room for four values: scroll x and y, then content width and height.
int window_get_scroll_info(WINDOW* w, int* out4) {
    if (!window_is_live(w) || !out4)
        return 0;
    out4[0] = w->scroll_x;
    out4[1] = w->scroll_y;
    out4[2] = w->content_width;
    out4[3] = w->content_height;
    return 1;
}

// Covers the direct children only, in their own coordinates relative to the client area. Without
// children the position is LAYOUT_MAX and the size zero; for a dead window out is left untouched.
void window_get_children_bounds_raw(WINDOW* w, WindowRect* out) {
    if (!window_is_live(w) || !out)
        return;
    // The far edges are kept as such: a child further left must not pull the
    // right edge in with it.
    int64_t left = LAYOUT_MAX, top = LAYOUT_MAX, right = LAYOUT_MAX, bottom = LAYOUT_MAX;
    bool any = false;
    for (WINDOW* c = w->first; c; c = c->next) {
        // The sums are done in 64 bits, so a child far out cannot overflow its far edge.
        int64_t cr = int64_t(c->rect.x) + c->rect.width;
        int64_t cb = int64_t(c->rect.y) + c->rect.height;
        if (c->rect.x < left)
            left = c->rect.x;
        if (c->rect.y < top)
            top = c->rect.y;
        // The first child sets the edge outright, as the starting value LAYOUT_MAX would otherwise
        // hide any smaller edge.
        if (!any || cr > right)
            right = cr;
        if (!any || cb > bottom)
            bottom = cb;
        any = true;
    }
    int64_t width = any && right > left ? right - left : 0;
    int64_t height = any && bottom > top ? bottom - top : 0;
    *out = WindowRect{int32_t(left), int32_t(top), int32_t(width), int32_t(height)};
}

// Unlike the raw form, this clears out first, so a dead window gives an empty rectangle and 0.
int window_get_children_bounds(WINDOW* w, WindowRect* out) {
    if (!out)
        return 0;
    *out = WindowRect{};
    if (!window_is_live(w))
        return 0;
    window_get_children_bounds_raw(w, out);
    return 1;
}

int window_set_scrollbar_size(WINDOW* w, int thickness) {
    if (!window_is_live(w))
        return 0;
    // Stored in eight bits, so only 0 to 255 are kept as given. The bar flags and the children are
    // not recomputed here.
    w->scrollbar_size = uint8_t(thickness);
    return 1;
}

int window_get_scrollbar_size(WINDOW* w) { return window_is_live(w) ? w->scrollbar_size : 0; }

int window_set_scrollbar_state(WINDOW* w, int part, int grab) {
    if (!window_is_live(w))
        return 0;
    w->scrollbar_part = uint8_t(part);
    // A negative grab changes the part alone and keeps the stored grab value.
    if (grab >= 0)
        w->scrollbar_grab = uint16_t(grab);
    return 1;
}

int window_get_scrollbar_part(WINDOW* w) { return window_is_live(w) ? w->scrollbar_part : 0; }
int window_get_scrollbar_grab(WINDOW* w) { return window_is_live(w) ? w->scrollbar_grab : 0; }
