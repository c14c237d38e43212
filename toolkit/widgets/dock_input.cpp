// DOCK: the window procedure (creation, resizing, splitters, tabs,
// collapsing, dragging docked windows to drop zones, the frame of a
// top-level DOCK) and the painting of background, tab bars and the drop
// highlight.

#include <algorithm>
#include <cstdlib>

#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "toolkit/widgets/dock.h"

namespace {

// A shape of -1 from frame_cursor means "leave the cursor alone". 0 is a real shape here, so
// callers test for shape >= 0.
enum : int {
    CURSOR_ARROW = 0,
    CURSOR_SIZE_WE = 2,
    CURSOR_SIZE_NS = 3,
    CURSOR_HAND = 7,
};

bool same_rect(const WindowRect& a, const WindowRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// Liveness is tested first because the pointer record arrives as a raw message parameter.
// dock_proc uses this to choose between dragging and hovering, and on_release uses it to ignore
// pointers the DOCK does not hold.
bool captured_by(DOCK* d, PointerRecord* p) {
    return pointer_is_live(p) && pointer_is_captured(p) && pointer_get_window(p) == d;
}

// A node of this DOCK's tree that is still alive.
bool node_of(DOCK* d, const DockNode* n) { return dock_node_is_live(n) && n->dock == d; }

// Searches the whole subtree, so one fixed window keeps its entire GROUP from being dragged. The
// other tabs of that GROUP can still be dragged singly, as then only the one window node is
// tested.
bool holds_fixed(const DockNode* n) {
    if (n->kind == DOCK_WINDOW_NODE)
        return (n->flags & DOCK_NODE_FIXED) != 0;
    for (const DockNode* c = n->first; c; c = c->next)
        if (holds_fixed(c))
            return true;
    return false;
}

// Walks up the owner links and counts the node itself as its own descendant; is_own_place relies
// on that when a window is dropped on its own tab.
bool is_descendant(const DockNode* n, const DockNode* ancestor) {
    for (const DockNode* a = n; a; a = a->owner)
        if (a == ancestor)
            return true;
    return false;
}

// The place a dragged node already occupies: itself, its GROUP when it is
// alone there, or anything inside it.
const DockNode* own_place(const DockNode* dragged) {
    // A window alone in its GROUP occupies the GROUP's whole place. With two or more tabs the
    // window stands for itself, so dropping it on its own GROUP is a real move to the end of the
    // tabs.
    if (dragged->kind == DOCK_WINDOW_NODE && dragged->owner && dragged->owner->count == 1)
        return dragged->owner;
    return dragged;
}

bool is_own_place(const DockNode* dragged, const DockNode* target) {
    return target && (target == own_place(dragged) || is_descendant(target, dragged));
}

// The tab bar of a GROUP (or of a window node's GROUP) holds the point.
bool over_tab(DockNode* n, int x, int y) {
    // Only the lower edge of the bar and the right end of the tabs are tested: the caller has
    // already found the node under the point. Tabs of 60 and 80 pixels accept offsets up to 139
    // from the GROUP's left edge; at 140 the empty part of the bar begins.
    DockNode* g = n->kind == DOCK_WINDOW_NODE ? n->owner : n;
    if (!g || g->kind != DOCK_GROUP || y >= g->y + dock_tab_bar_height())
        return false;
    int tabs = 0;
    for (DockNode* c = g->first; c; c = c->next)
        tabs += c->tab_width;
    return x - g->x < tabs;
}

// A framed DOCK's parts outside its client area.
int frame_mode(DOCK* d, int x, int y) {
    // Takes window coordinates, not client ones. The sides are tested before top and bottom, so a
    // corner sizes horizontally: with the client starting at x = 4, a point at (2, 2) gives
    // SIZE_LEFT, not MOVE.
    const WindowRect& c = d->client;
    if (x < c.x)
        return DOCK_MODE_SIZE_LEFT;
    if (x >= c.x + c.width)
        return DOCK_MODE_SIZE_RIGHT;
    if (y < c.y)
        return DOCK_MODE_MOVE;
    if (y >= c.y + c.height)
        return DOCK_MODE_SIZE_BOTTOM;
    return DOCK_MODE_IDLE;
}

int frame_cursor(int mode) {
    if (mode == DOCK_MODE_SIZE_BOTTOM)
        return CURSOR_SIZE_NS;
    if (mode == DOCK_MODE_SIZE_LEFT || mode == DOCK_MODE_SIZE_RIGHT)
        return CURSOR_SIZE_WE;
    return -1;
}

void remove_highlight(DOCK* d) {
    // The overlay is removed only when it is the drop highlight. The rectangle is cleared in
    // either case, since modes 4-7 keep the window's starting rectangle there without showing an
    // overlay.
    if (window_get_overlay(d) == dock_paint_drop_highlight) {
        window_set_overlay(d, nullptr);
        window_invalidate(d);
    }
    d->highlight = WindowRect{};
}

// Clears the gesture's state only; releasing the capture and removing the highlight are left to
// the caller. on_release must copy the node, target and zone before calling this.
void end_pointer_mode(DOCK* d) {
    d->mode = DOCK_MODE_IDLE;
    d->current = nullptr;
    d->target = nullptr;
    d->target_dock = nullptr;
    d->drop_zone = DOCK_ZONE_NONE;
}

void refresh_minimum(DOCK* d) {
    DockNode* top = d->root.first;
    if (!top)
        return;
    dock_node_measure(top);
    // Adds room for the frame, which the top node's own minimum does not include. A top node of at
    // least 100 x 60 with a 20-pixel tab bar gives 108 x 88, or 114 x 94 with framed groups.
    int inset = 2 * DOCK_FRAME_BORDER + ((d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) ? 6 : 0);
    d->layout.min_width = top->min_width + inset;
    d->layout.min_height = dock_tab_bar_height() + top->min_height + inset;
}

intptr_t on_create(DOCK* d, const WindowCreateInfo* info) {
    // The root is embedded in the DOCK and does not come from dock_node_create, so its kind and
    // owning DOCK are filled in here.
    d->root.kind = DOCK_ROOT;
    d->root.dock = d;
    d->dock_flags = 0;
    d->mode = DOCK_MODE_IDLE;
    d->drop_zone = DOCK_ZONE_NONE;
    if (ResourceRecord* font = resource_get_font(nullptr, 9, 0)) {
        window_set_font(d, font);
        resource_release(font);
    }
    window_set_text_colour(d, 0x808080);
    window_set_align(d, 0x50);
    WINDOW* parent = info ? info->parent : nullptr;
    // A DOCK without a parent, or directly under the root window, has to supply its own frame.
    // With a tab bar of 20 its client area starts at (4, 24), and frame_mode treats everything
    // outside that area as edges and title bar.
    if (!parent || parent == window_state().root) {
        int t = dock_tab_bar_height();
        d->framed = 1;
        window_set_client_layout(d, DOCK_FRAME_BORDER, t + DOCK_FRAME_BORDER, DOCK_FRAME_BORDER, DOCK_FRAME_BORDER,
                                 LAYOUT_FILL);
    }
    return 1;
}

void on_size(DOCK* d) {
    // Dead window nodes must go before the sizes are shared out, or they would still take up
    // space.
    dock_prune(d);
    if (!window_is_live(d))
        return;
    DockNode* top = d->root.first;
    if (!top)
        return;
    dock_resize_node(top, d->client.width, d->client.height);
    dock_apply_windows(d);
    // Moving the docked windows may have ended the DOCK or changed its tree. Without this test,
    // top could be a stale pointer when its minimums are read below.
    if (!window_is_live(d) || d->root.first != top)
        return;
    d->layout.min_width = top->min_width;
    d->layout.min_height = top->min_height;
}

intptr_t on_hover(DOCK* d, PointerRecord* p, int x, int y) {
    if (d->framed) {
        // While hovering, the mode only serves to pick a cursor. Nothing acts on it without a
        // capture, and on_press works it out afresh or resets it.
        d->mode = frame_mode(d, x, y);
        int shape = frame_cursor(d->mode);
        if (shape >= 0 && pointer_is_live(p))
            pointer_set_cursor(p, shape);
    }
    // Messages carry window coordinates, while node rectangles are in client coordinates.
    const int cx = x - d->client.x, cy = y - d->client.y;
    if (DockNode* s = dock_splitter_at(d, cx, cy)) {
        if (pointer_is_live(p))
            pointer_set_cursor(p, s->owner->kind == DOCK_HORIZONTAL ? CURSOR_SIZE_WE : CURSOR_SIZE_NS);
        return 1;
    }
    DockNode* n = dock_node_at(d, cx, cy);
    if (n && pointer_is_live(p)) {
        if (n->kind == DOCK_HORIZONTAL)
            pointer_set_cursor(p, CURSOR_SIZE_WE);
        else if (n->kind == DOCK_VERTICAL)
            pointer_set_cursor(p, CURSOR_SIZE_NS);
        else if (n->kind == DOCK_GROUP || n->kind == DOCK_WINDOW_NODE)
            pointer_set_cursor(p, over_tab(n, cx, cy) ? CURSOR_HAND : CURSOR_ARROW);
    }
    return 1;
}

intptr_t on_press(DOCK* d, PointerRecord* p, int x, int y) {
    d->press_x = x;
    d->press_y = y;
    if (d->framed) {
        window_bring_to_front(d);
        refresh_minimum(d);
        if (!window_is_live(d))
            return 1;
        int mode = frame_mode(d, x, y);
        if (mode != DOCK_MODE_IDLE) {
            d->mode = mode;
            // The frame modes need absolute positions: the window moves under the pointer, so
            // local coordinates would shift with each step.
            d->press_x = pointer_get_x(p);
            d->press_y = pointer_get_y(p);
            // The highlight field holds the starting rectangle during a frame gesture;
            // on_captured_move computes each new position and size from it.
            d->highlight = d->rect;
            int shape = frame_cursor(mode);
            if (shape >= 0)
                pointer_set_cursor(p, shape);
            pointer_capture(p, d);
            return 1;
        }
    }
    dock_prune(d);
    if (!window_is_live(d))
        return 1;
    // Also drops the mode that on_hover may have left behind.
    end_pointer_mode(d);
    // Splitter moves are limited by the children's minimums, so these are brought up to date
    // before a drag can begin.
    if (d->root.first)
        dock_node_measure(d->root.first);
    int cx = x - d->client.x, cy = y - d->client.y;
    DockNode* splitter = dock_splitter_at(d, cx, cy);
    // A splitter wins over the node under the point, because its grab area may reach into the
    // margins of the groups beside it.
    DockNode* n = splitter ? splitter->owner : dock_node_at(d, cx, cy);
    if (!n)
        return 0;
    if (n->kind == DOCK_HORIZONTAL || n->kind == DOCK_VERTICAL) {
        bool h = n->kind == DOCK_HORIZONTAL;
        DockNode* c = splitter;
        // Without a direct splitter hit, the first child starting at or after the point is taken.
        // With children at x = 0, 204 and 408, a press at 202 picks the one at 204. Past the last
        // child there is nothing to move.
        if (!c)
            for (c = n->first; c && (h ? c->x < cx : c->y < cy);)
                c = c->next;
        if (!c)
            return 1;
        d->current = c;
        d->mode = h ? DOCK_MODE_SPLITTER_X : DOCK_MODE_SPLITTER_Y;
        d->start_x = c->x;
        d->start_y = c->y;
        pointer_set_cursor(p, h ? CURSOR_SIZE_WE : CURSOR_SIZE_NS);
    } else {
        // The drop-zone test doubles as the hit test for a press: BEFORE_TAB means a tab was
        // pressed, COLLAPSE the button, and other zones the rest of the GROUP.
        DockDrop drop = dock_drop_zone(nullptr, n, cx, cy);
        DockNode* group = n->kind == DOCK_WINDOW_NODE ? n->owner : n;
        DockNode* dragged = nullptr;
        if (drop.zone == DOCK_ZONE_BEFORE_TAB && drop.target) {
            dragged = drop.target;
            dock_select_tab(dragged);
            if (!window_is_live(d) || !node_of(d, dragged))
                return 1;
            // The stamp records the order of selections by pointer, from which dock_show_group
            // picks a group's latest window. Selecting a tab from code does not pass here.
            dragged->stamp = dock_next_activation();
            dock_apply_windows(d);
            window_invalidate(d);
        } else if (drop.zone == DOCK_ZONE_COLLAPSE && group && (group->next || group->prev)) {
            // Reached only for a GROUP with a sibling; without one, a press on the button goes to
            // the next branch and may start a drag. Returning without a capture keeps the toggle
            // from turning into a drag.
            dock_toggle_group(group);
            if (window_is_live(d)) {
                dock_apply_windows(d);
                window_invalidate(d);
            }
            return 1;
        } else if (group && group->kind == DOCK_GROUP) {
            // A single tab is dragged as its window node, several as the whole GROUP.
            dragged = group->count == 1 ? group->first : group;
        }
        if (!dragged || !window_is_live(d))
            return 1;
        // Tested after the tab was selected, so a fixed window can still be brought to the front
        // but not dragged.
        if (holds_fixed(dragged))
            return 1;
        d->current = dragged;
        d->mode = DOCK_MODE_PRESSED;
        d->target = nullptr;
        d->highlight = WindowRect{};
    }
    // Splitter and docking gestures both need the capture: it routes later moves to
    // on_captured_move, and on_release and on_key do nothing without it.
    pointer_capture(p, d);
    window_set_focus(d);
    return 1;
}

void drag_to(DOCK* d, PointerRecord* p, int x, int y) {
    // The hit test uses screen coordinates and sees real windows, so another window lying over the
    // DOCK yields no target even when the point falls inside a node.
    WINDOW* hit = window_hit_test_screen(pointer_get_x(p), pointer_get_y(p));
    DockNode* n = nullptr;
    int cx = x - d->client.x, cy = y - d->client.y;
    if (hit && window_is_ancestor(d, hit))
        n = dock_node_at(d, cx, cy);
    if (!n) {
        remove_highlight(d);
        d->drop_zone = DOCK_ZONE_NONE;
        d->target = nullptr;
        return;
    }
    d->target_dock = d;
    DockDrop drop = dock_drop_zone(d->current, n, cx, cy);
    // Elastic nodes refuse to share a GROUP, whichever side is elastic, and one elastic tab is
    // enough to bar its whole GROUP. Zones that make a new GROUP beside the target stay allowed.
    bool joining = drop.zone == DOCK_ZONE_JOIN || drop.zone == DOCK_ZONE_BEFORE_TAB;
    if (!drop.target || (joining && (dock_node_is_elastic(n) || dock_node_is_elastic(drop.target) ||
                                     dock_node_is_elastic(d->current)))) {
        remove_highlight(d);
        d->drop_zone = DOCK_ZONE_NONE;
        d->target = nullptr;
        return;
    }
    // Stored before the early return below, so zone and target stay current even when the
    // highlight does not change.
    d->drop_zone = drop.zone;
    d->target = drop.target;
    WindowRect r = drop.rect;
    // Over its own place the node shows its present rectangle instead of a drop zone, and
    // on_release then leaves the tree as it is.
    if (is_own_place(d->current, drop.target)) {
        const DockNode* g = own_place(d->current);
        r = WindowRect{g->x, g->y, g->width, g->height};
    }
    // The overlay paints in window coordinates: with the client at (4, 24), a node at (10, 10) is
    // highlighted at (14, 34).
    r.x += d->client.x;
    r.y += d->client.y;
    if (same_rect(r, d->highlight) && window_get_overlay(d) == dock_paint_drop_highlight)
        return;
    d->highlight = r;
    window_set_overlay(d, dock_paint_drop_highlight);
    window_invalidate(d);
}

intptr_t on_captured_move(DOCK* d, PointerRecord* p, int x, int y) {
    switch (d->mode) {
        case DOCK_MODE_SPLITTER_X:
        case DOCK_MODE_SPLITTER_Y: {
            // The node may have been freed since the press. Each break in this switch leads to the
            // cleanup after it, which ends the gesture.
            if (!node_of(d, d->current))
                break;
            if (d->mode == DOCK_MODE_SPLITTER_X) {
                // Measured from the press, not from the last move, so a splitter stopped by a
                // minimum does not drift from the pointer. A start of 200, a press at 203 and a
                // pointer at 223 ask for 220.
                dock_move_splitter_x(d->current, d->start_x + (x - d->press_x));
                pointer_set_cursor(p, CURSOR_SIZE_WE);
            } else {
                dock_move_splitter_y(d->current, d->start_y + (y - d->press_y));
                pointer_set_cursor(p, CURSOR_SIZE_NS);
            }
            dock_apply_windows(d);
            if (window_is_live(d))
                window_invalidate(d);
            return 1;
        }
        case DOCK_MODE_PRESSED:
            if (!node_of(d, d->current))
                break;
            // Ten pixels on both axes still count as a press; the eleventh on either one starts
            // the drag, and the same move already looks for a target.
            if (std::abs(x - d->press_x) <= DOCK_DRAG_THRESHOLD && std::abs(y - d->press_y) <= DOCK_DRAG_THRESHOLD)
                return 1;
            d->mode = DOCK_MODE_DRAGGING;
            drag_to(d, p, x, y);
            return 1;
        case DOCK_MODE_DRAGGING:
            if (!node_of(d, d->current))
                break;
            drag_to(d, p, x, y);
            return 1;
        case DOCK_MODE_SIZE_LEFT:
        case DOCK_MODE_SIZE_RIGHT:
        case DOCK_MODE_MOVE:
        case DOCK_MODE_SIZE_BOTTOM: {
            int dx = pointer_get_x(p) - d->press_x;
            int dy = pointer_get_y(p) - d->press_y;
            const WindowRect r = d->highlight;
            int shape = frame_cursor(d->mode);
            if (shape >= 0)
                pointer_set_cursor(p, shape);
            if (d->mode == DOCK_MODE_SIZE_LEFT) {
                // The position and the width change by opposite amounts, which keeps the right
                // edge still: x = 100 and width 300 with dx = 15 become 115 and 285, both ending
                // at 400.
                window_move(d, r.x + dx, r.y);
                if (window_is_live(d))
                    window_set_size(d, r.width - dx, r.height);
            } else if (d->mode == DOCK_MODE_SIZE_RIGHT) {
                window_set_size(d, r.width + dx, r.height);
            } else if (d->mode == DOCK_MODE_MOVE) {
                window_move(d, r.x + dx, r.y + dy);
            } else {
                window_set_size(d, r.width, r.height + dy);
            }
            return 1;
        }
        default: return 1;
    }
    // The node the pointer worked on went away: the gesture ends.
    window_release_pointers(d);
    remove_highlight(d);
    end_pointer_mode(d);
    return 1;
}

intptr_t on_release(DOCK* d, PointerRecord* p) {
    if (!captured_by(d, p))
        return 0;
    pointer_release(p);
    remove_highlight(d);
    DockNode* dragged = d->current;
    DockNode* target = d->target;
    int zone = d->drop_zone;
    // Both nodes are checked again, since either may have been freed during the drag. A drop on
    // the node's own place is refused because undocking could remove the very target.
    bool drop = d->mode == DOCK_MODE_DRAGGING && zone != DOCK_ZONE_NONE && node_of(d, dragged) && node_of(d, target) &&
                !is_own_place(dragged, target);
    end_pointer_mode(d);
    if (!drop)
        return 1;
    // From here the dragged node is outside the tree, so it must be either inserted again or
    // freed.
    dock_undock_node(dragged);
    // Undocking may have dissolved the container that was aimed at.
    if (!node_of(d, target))
        target = dock_first_group(d);
    // The collapse button is no place to insert at, so a drop on it adds the node as the last tab.
    if (zone == DOCK_ZONE_COLLAPSE)
        zone = DOCK_ZONE_JOIN;
    // On success the insertion lays the DOCK out itself. On failure the node is freed, and the
    // layout run here closes the space it left.
    if (!dock_insert_node(d, dragged, target, zone)) {
        dock_node_free(dragged);
        if (window_is_live(d))
            dock_layout(d);
    }
    if (!window_is_live(d))
        return 1;
    window_invalidate(d);
    // A top-level DOCK with nothing left in it closes itself. d must not be used after this call.
    if (d->framed && !d->root.first)
        window_destroy(d);
    return 1;
}

intptr_t on_key(DOCK* d, intptr_t key) {
    // Escape stops a gesture where it stands: splitter and frame moves already made remain, while
    // a dragged node has not yet left its place, as on_release does the undocking.
    if (key != KEY_ESCAPE || !window_has_capture(d))
        return 0;
    window_release_pointers(d);
    if (!window_is_live(d))
        return 1;
    remove_highlight(d);
    end_pointer_mode(d);
    return 1;
}

// ---------------------------------------------------------------------------
// Painting

void paint_label(DOCK* d, const TextRect& r, COLOR colour, const char* text) {
    if (const FONTDATA* font = widget_font(d))
        font_draw_text(&r, font, colour, text, 0xF0);
}

void paint_group(DOCK* d, const DockNode* g, int ox, int oy) {
    const int t = dock_tab_bar_height();
    const bool framed = (d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) != 0;
    int gx = ox + g->x, gy = oy + g->y;
    if (framed) {
        // A framed group paints its panel over the whole node, a plain one only the tab bar strip.
        widget_draw_sliced(dock_image(DOCK_IMAGE_LARGE_TOPCORNER), gx, gy, g->width, g->height, 0,
                           SLICE_HORIZONTAL | SLICE_VERTICAL);
        int button = (g->flags & DOCK_NODE_COLLAPSED) ? DOCK_IMAGE_LARGE_UNCOLLAPSE : DOCK_IMAGE_LARGE_COLLAPSE;
        // Centres the image in the collapse area: 12 pixels wide in a group of 200, it starts at
        // 200 - 20 + 4 = 184.
        int iw = dock_image_width(button);
        widget_draw_image(dock_image(button), gx + g->width - DOCK_COLLAPSE_WIDTH + (DOCK_COLLAPSE_WIDTH - iw) / 2,
                          gy + 6, 0);
    } else {
        widget_draw_sliced(dock_image(DOCK_IMAGE_TOPCORNER), gx, gy, g->width, t, 0, SLICE_HORIZONTAL);
    }
    int tx = gx;
    for (const DockNode* wn = g->first; wn; wn = wn->next) {
        bool shown = window_is_visible(wn->window);
        TextRect r{tx, gy, wn->tab_width, t};
        if (!framed) {
            // A hidden first tab is the exception: it gets the "off" corner unstretched and
            // mirrored at its right end, while other tabs stretch their image over the full tab
            // width.
            if (shown || wn != g->first) {
                widget_draw_sliced(dock_image(shown ? DOCK_IMAGE_CORNER : DOCK_IMAGE_CORNER_OFF), tx, gy, wn->tab_width,
                                   t, 0, SLICE_HORIZONTAL);
            } else if (PIXMAP* off = dock_image(DOCK_IMAGE_CORNER_OFF)) {
                if (g_renderer.draw_bitmap)
                    g_renderer.draw_bitmap(tx + wn->tab_width - dock_image_width(DOCK_IMAGE_CORNER_OFF), gy, off, 0,
                                           BITMAP_MIRROR_X);
            }
            paint_label(d, r, shown ? DOCK_TAB_TEXT_SHOWN : DOCK_TAB_TEXT_HIDDEN, wn->text.c_str());
        } else {
            // A lone tab's label gets the full width of the framed group instead of its tab width.
            if (g->count == 1)
                r = TextRect{gx, gy, g->width, t};
            paint_label(d, r, 0, wn->text.c_str());
        }
        // Tabs advance by the same widths that over_tab adds up, so painting and hit testing must
        // change together.
        tx += wn->tab_width;
    }
}

// A grip across the middle of the gap before `c` (in a HORIZONTAL or
// VERTICAL container), so that the splitter can be seen where it lies.
void paint_grip(DOCK* d, const DockNode* n, const DockNode* c, int ox, int oy) {
    // The caller must make sure there is a previous sibling, as paint_nodes does.
    const DockNode* p = c->prev;
    // Light on the framed groups' own dark background, dark on the plain one
    // and on whatever a transparent DOCK lets through (a panel).
    const bool dark = (d->dock_flags & (DOCK_FLAG_FRAMED_GROUPS | DOCK_FLAG_TRANSPARENT)) == DOCK_FLAG_FRAMED_GROUPS;
    const COLOR colour = dark ? DOCK_GRIP_ON_DARK : DOCK_GRIP;
    if (n->kind == DOCK_HORIZONTAL) {
        int gap = c->x - (p->x + p->width);
        // The grip is at most a third of the container's height: 60 gives 20, while 300 is cut to
        // 32. In a gap of 4 the 2-pixel grip leaves one pixel on each side.
        int length = std::min(DOCK_GRIP_LENGTH, n->height / 3);
        widget_fill(ox + p->x + p->width + (gap - DOCK_GRIP_THICKNESS) / 2, oy + n->y + (n->height - length) / 2,
                    DOCK_GRIP_THICKNESS, length, colour);
    } else {
        int gap = c->y - (p->y + p->height);
        int length = std::min(DOCK_GRIP_LENGTH, n->width / 3);
        widget_fill(ox + n->x + (n->width - length) / 2, oy + p->y + p->height + (gap - DOCK_GRIP_THICKNESS) / 2,
                    length, DOCK_GRIP_THICKNESS, colour);
    }
}

// Paints a node's children but never the node itself, which is why dock_paint passes the root and
// not the top node. Window nodes are skipped: their tabs are drawn with the GROUP.
void paint_nodes(DOCK* d, const DockNode* n, int ox, int oy) {
    for (const DockNode* c = n->first; c; c = c->next) {
        if (c->prev && (n->kind == DOCK_HORIZONTAL || n->kind == DOCK_VERTICAL))
            paint_grip(d, n, c, ox, oy);
        if (c->kind == DOCK_GROUP)
            paint_group(d, c, ox, oy);
        else if (c->kind != DOCK_WINDOW_NODE)
            paint_nodes(d, c, ox, oy);
    }
}

}  // namespace

intptr_t dock_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    DOCK* d = dock_of(window);
    if (!d)
        return 0;
    // Only the pointer messages may use this; for MSG_CREATE and MSG_KEYDOWN p1 holds something
    // else.
    auto* pointer = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: return on_create(d, reinterpret_cast<const WindowCreateInfo*>(p1));
        case MSG_SIZE: on_size(d); return 1;
        case MSG_POINTER_MOVE:
            if (captured_by(d, pointer))
                return on_captured_move(d, pointer, int(p2), int(p3));
            return on_hover(d, pointer, int(p2), int(p3));
        case MSG_POINTER_DOWN:
            // A further press during a gesture is swallowed, so it cannot reset the press position
            // or the dragged node.
            if (captured_by(d, pointer))
                return 1;
            if (!pointer_is_live(pointer))
                return 0;
            return on_press(d, pointer, int(p2), int(p3));
        case MSG_POINTER_UP: return on_release(d, pointer);
        case MSG_KEYDOWN: return on_key(d, p1);
        default: return 0;
    }
}

void dock_paint(WINDOW* window, int width, int height) {
    DOCK* d = dock_of(window);
    if (!d)
        return;
    // A docked window that went away since the last look is let go here at
    // the latest: its destruction marked the DOCK for repainting.
    if (dock_prune(d)) {
        // Pruning can change the tree's geometry, so another repaint is requested, while this one
        // goes on with the nodes that are left.
        if (!window_is_live(d))
            return;
        window_invalidate(d);
    }
    if (!(d->dock_flags & DOCK_FLAG_TRANSPARENT))
        window_fill_background(d, 0, 0, width, height,
                               (d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) ? DOCK_FRAMED_BACKGROUND : DOCK_BACKGROUND);
    int ox = 0, oy = 0;
    if (d->framed) {
        widget_fill(0, 0, width, 1, DOCK_BORDER_COLOUR);
        widget_fill(0, height - 1, width, 1, DOCK_BORDER_COLOUR);
        // The side lines skip the first and last row, which the top and bottom lines already
        // cover.
        widget_fill(0, 1, 1, height - 2, DOCK_BORDER_COLOUR);
        widget_fill(width - 1, 1, 1, height - 2, DOCK_BORDER_COLOUR);
        widget_draw_sliced(dock_image(DOCK_IMAGE_CORNER), 0, 0, width, dock_tab_bar_height(), 0, SLICE_HORIZONTAL);
        ox = d->client.x;
        oy = d->client.y;
    }
    paint_nodes(d, &d->root, ox, oy);
}

void dock_paint_drop_highlight(WINDOW* window, int, int) {
    DOCK* d = dock_of(window);
    if (!d)
        return;
    const WindowRect r = d->highlight;
    PIXMAP* grid = dock_image(DOCK_IMAGE_GRID);
    const int b = 4;
    // Four strips form a hollow frame, so the content under the drop zone stays visible. The side
    // strips leave out the corners: a rectangle 100 high gets sides of 92.
    widget_draw_tiled(grid, r.x, r.y, r.width, b, 0);
    widget_draw_tiled(grid, r.x, r.y + r.height - b, r.width, b, 0);
    widget_draw_tiled(grid, r.x, r.y + b, b, r.height - 2 * b, 0);
    widget_draw_tiled(grid, r.x + r.width - b, r.y + b, b, r.height - 2 * b, 0);
}
