// DOCK: the class, the node tree with its measuring and placing, splitters,
// undocking and inserting, drop zones, and the docking operations.

#include "toolkit/widgets/dock.h"

#include <new>
#include <vector>

#include "foundation/error.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"

namespace {

WindowClass g_dock_class;

// The order has to match the DOCK_IMAGE_ indices, since names and g_images are loaded in parallel
// and then read by index, as with DOCK_IMAGE_CORNER in dock_class_init.
const char* const kImageNames[DOCK_IMAGE_COUNT] = {
    "api/dock_corner",          "api/dock_large_collapse", "api/dock_large_uncollapse", "api/grid2x2",
    "api/dock_large_topcorner", "api/dock_topcorner",      "api/dock_corner_off"};
ResourceRecord* g_images[DOCK_IMAGE_COUNT] = {};
// Stays at 20 until dock_class_init replaces it with the height of the corner image. Measuring,
// placing, tab rectangles and drop zones all read this one value, so they agree on where a tab bar
// ends.
int g_tab_height = 20;
// One counter serves every DOCK in the program, so numbers handed out to different docks can still
// be compared.
int32_t g_activation = 0;

// Clamps to plus or minus LAYOUT_MAX. Callers add in 64 bits and narrow here, so a sum that
// includes an unlimited size of LAYOUT_MAX ends at the limit instead of wrapping to a negative
// number.
int32_t saturate(int64_t v) {
    if (v > LAYOUT_MAX)
        return LAYOUT_MAX;
    if (v < -LAYOUT_MAX)
        return -LAYOUT_MAX;
    return int32_t(v);
}

// Yields null for a null node and whenever dock_of does not recognise the window the node names,
// so callers test the result before use.
DOCK* owner_dock(const DockNode* n) { return n ? dock_of(n->dock) : nullptr; }

bool framed_groups(const DockNode* n) {
    DOCK* d = owner_dock(n);
    return d && (d->dock_flags & DOCK_FLAG_FRAMED_GROUPS);
}

bool is_top_node(const DockNode* n) {
    DOCK* d = owner_dock(n);
    return d && n->owner == &d->root && d->root.first == n;
}

// Refreshes minimum and maximum sizes only. Rectangles stay as they are until a splitter moves or
// dock_layout runs.
void measure_top(DOCK* d) {
    if (d && d->root.first)
        dock_node_measure(d->root.first);
}

// Sibling-list surgery the intrusive list does not offer.
void link_before(DockNode* anchor, DockNode* item) {
    // Unlinking comes first because the item may be a sibling of the anchor. With children A, B
    // and A moved before B, B's prev is only correct once A is out. The anchor must have an owner
    // and must not be the item itself.
    item->unlink();
    DockNode* parent = anchor->owner;
    item->owner = parent;
    item->next = anchor;
    item->prev = anchor->prev;
    if (anchor->prev)
        anchor->prev->next = item;
    else
        parent->first = item;
    anchor->prev = item;
    // The count is kept by hand here and has to stay exact, because dissolve_upwards decides from
    // it whether a container disappears.
    parent->count++;
}

// Inserting after a node is inserting before its successor. The last child has none, so there the
// item is appended to the owner.
void link_after(DockNode* anchor, DockNode* item) {
    if (anchor->next) {
        link_before(anchor->next, item);
        return;
    }
    item->unlink();
    anchor->owner->append(item);
}

// The property is left alone unless it still names this node.
void release_window(DockNode* n) {
    if (n->kind == DOCK_WINDOW_NODE && window_is_live(n->window) &&
        property_get(n->window, DOCK_PROPERTY) == reinterpret_cast<uintptr_t>(n))
        window_set_property(n->window, DOCK_PROPERTY, 0);
}

// A docked window still belongs to its node: alive, a child of the DOCK,
// and naming the node back.
bool window_node_valid(const DOCK* d, const DockNode* n) {
    // Liveness is tested first, so the window is only read when it still exists.
    return window_is_live(n->window) && n->window->owner == d &&
           property_get(n->window, DOCK_PROPERTY) == reinterpret_cast<uintptr_t>(n);
}

// Gathers the nodes depth first, in sibling order. Callers walk the resulting vector instead of
// the tree, because selecting or undocking a window can relink or free nodes along the way.
void collect_window_nodes(DockNode* n, std::vector<DockNode*>& out) {
    for (DockNode* c = n->first; c; c = c->next) {
        if (c->kind == DOCK_WINDOW_NODE)
            out.push_back(c);
        else
            collect_window_nodes(c, out);
    }
}

void collect_groups(DockNode* n, std::vector<DockNode*>& out) {
    for (DockNode* c = n->first; c; c = c->next) {
        if (c->kind == DOCK_GROUP)
            out.push_back(c);
        else if (c->kind != DOCK_WINDOW_NODE)
            collect_groups(c, out);
    }
}

// Containers left with one child give their place and rectangle to it;
// empty ones go. Stops at the root and at GROUPs.
void dissolve_upwards(DockNode* c) {
    // Example: a HORIZONTAL inside a VERTICAL loses one of its two GROUPs. The remaining GROUP
    // takes over the HORIZONTAL's rectangle and its place in the VERTICAL, and the HORIZONTAL is
    // freed. The loop then looks at the VERTICAL and stops there if it still has two or more
    // children.
    while (c && (c->kind == DOCK_HORIZONTAL || c->kind == DOCK_VERTICAL) && c->owner) {
        // Read before the container is freed below, as the walk continues from it.
        DockNode* gp = c->owner;
        if (c->count == 1) {
            DockNode* child = c->first;
            child->x = c->x;
            child->y = c->y;
            child->width = c->width;
            child->height = c->height;
            // The child has to leave before the container is freed, because dock_node_free takes
            // the children along.
            link_before(c, child);
        } else if (c->count != 0) {
            return;
        }
        dock_node_free(c);
        c = gp;
    }
}

// The windows of a node (itself, or a GROUP's) join a GROUP, before a tab or
// as last tabs, each one selected; an emptied GROUP is freed.
void join_group(DOCK* d, DockNode* group, DockNode* node, DockNode* before) {
    // The nodes to move are listed beforehand, since linking each one into the new GROUP rewrites
    // the sibling pointers a direct walk would follow.
    std::vector<DockNode*> moving;
    if (node->kind == DOCK_WINDOW_NODE)
        moving.push_back(node);
    else
        for (DockNode* c = node->first; c; c = c->next)
            moving.push_back(c);
    for (DockNode* wn : moving) {
        if (window_is_live(wn->window) && wn->window->owner != d)
            window_set_parent(wn->window, d);
        // Kept in step with the tree, because dock_node_free uses this field to find the DOCK
        // whose current, target and load_current it must clear.
        wn->dock = d;
        if (before)
            link_before(before, wn);
        else
            group->append(wn);
        if (window_is_live(wn->window))
            window_set_property(wn->window, DOCK_PROPERTY, reinterpret_cast<uintptr_t>(wn));
    }
    // By now the old GROUP has no children left. Freed any earlier, it would have taken the moved
    // nodes with it.
    if (node->kind == DOCK_GROUP)
        dock_node_free(node);
    // Each selection hides the other tabs, so the last moved window ends up showing. Showing and
    // hiding windows may change the tree, hence the check before each step.
    for (DockNode* wn : moving)
        if (dock_node_is_live(wn) && wn->owner)
            dock_select_tab(wn);
}

// The new GROUP of a docked window takes `size` along its container.
void set_group_size(DockNode* g, int size) {
    DockNode* p = g ? g->owner : nullptr;
    if (!p)
        return;
    // With a next sibling, that sibling's start moves to the group's start plus the size. Without
    // one, the group's own start moves and its far edge stays: a last group from 300 to 500 given
    // size 150 starts at 350, as far as the minimums allow. A group with no siblings is left
    // alone.
    if (p->kind == DOCK_HORIZONTAL) {
        if (g->next)
            dock_move_splitter_x(g->next, g->x + size);
        else if (g->prev)
            dock_move_splitter_x(g, g->x + g->width - size);
    } else if (p->kind == DOCK_VERTICAL) {
        if (g->next)
            dock_move_splitter_y(g->next, g->y + size);
        else if (g->prev)
            dock_move_splitter_y(g, g->y + g->height - size);
    }
}

// Docks a window at a target node in a zone (the shared part of
// dock_add_window and dock_drop_window).
int dock_window_at(DOCK* d, WINDOW* window, DockNode* target, int zone, int size, int32_t flags) {
    // Docking a window into itself or into one of its own descendants would make a cycle of
    // parents.
    if (window == d || window_is_ancestor(window, d)) {
        set_last_error("Invalid Arguments");
        return 0;
    }
    DockNode* wn = dock_window_node(window);
    // The window is already where it was aimed: it is the target, or the only tab of the target
    // GROUP. Undocking it would free that very GROUP, so this counts as done.
    if (wn && target && (wn == target || (wn->owner == target && target->count == 1)))
        return 1;
    if (wn) {
        DOCK* old = owner_dock(wn);
        // Undocking leaves the window's node alive, so it can be used again below. A different
        // former DOCK is laid out at once, while this one is laid out by dock_insert_node.
        dock_undock_node(wn);
        if (old && old != d)
            dock_layout(old);
    }
    // Laying out the former DOCK moves windows and can run their procedures, so both windows are
    // checked again.
    if (!window_is_live(window) || !window_is_live(d))
        return 0;
    // The window must be a child of this DOCK, or window_node_valid would reject it and the next
    // dock_prune would drop it.
    if (window->owner != d && !window_set_parent(window, d)) {
        if (wn)
            dock_node_free(wn);
        return 0;
    }
    if (!wn) {
        wn = dock_node_for_window(d, window);
        if (!wn)
            return 0;
    }
    wn->dock = d;
    wn->flags = flags;
    // Undocking may have dissolved the container that was aimed at.
    if (target && !dock_node_is_live(target))
        target = dock_first_group(d);
    // The collapse strip is a button, not a place to dock, so a drop there adds a last tab to the
    // GROUP.
    if (zone == DOCK_ZONE_COLLAPSE)
        zone = DOCK_ZONE_JOIN;
    // After a failed insertion the node is freed, and the layout still runs because undocking may
    // already have changed the tree.
    if (!dock_insert_node(d, wn, target, zone)) {
        dock_node_free(wn);
        dock_layout(d);
        return 0;
    }
    // Only the edge zones create a new GROUP to be sized, and the test needs their values to lie
    // between DOCK_ZONE_LEFT and DOCK_ZONE_BELOW. A negative size keeps what dock_insert_node
    // chose, which is how dock_drop_window calls this.
    if (size >= 0 && zone >= DOCK_ZONE_LEFT && zone <= DOCK_ZONE_BELOW && dock_node_is_live(wn)) {
        set_group_size(wn->owner, size);
        dock_layout(d);
    }
    return 1;
}

// Searches this DOCK's own windows first and goes into nested DOCKs only when none matches, so a
// direct hit wins over one further inside.
int show_page_in(DOCK* d, uint32_t key, int depth) {
    std::vector<DockNode*> nodes;
    collect_window_nodes(&d->root, nodes);
    for (DockNode* wn : nodes) {
        if (window_node_valid(d, wn) && wn->window->id == key) {
            dock_select_window(wn->window);
            return 1;
        }
    }
    // Limits the recursion. A DOCK at depth 8 still has its own windows compared with the key, but
    // the DOCKs inside it are not entered.
    if (depth >= 8)
        return 0;
    for (DockNode* wn : nodes) {
        if (!dock_node_is_live(wn) || !window_node_valid(d, wn))
            continue;
        WINDOW* w = wn->window;
        if (DOCK* inner = dock_of(w)) {
            if (show_page_in(inner, key, depth + 1)) {
                // The inner DOCK has already selected its page. Selecting the tab that holds that
                // DOCK as well makes the page visible at this level, and each caller repeats this
                // on the way out.
                dock_select_window(w);
                return 1;
            }
        }
    }
    return 0;
}

WINDOW* dock_factory() {
    WINDOW* w = window_factory_of<DOCK>();
    if (!w)
        return nullptr;
    DOCK* d = static_cast<DOCK*>(w);
    // The root is a member of the DOCK and does not come from dock_node_create, so its dock and
    // kind are set here. is_top_node and owner_dock depend on both links.
    d->root.dock = w;
    d->root.kind = DOCK_ROOT;
    return w;
}

void dock_destroy(WINDOW* w) {
    if (!window_is_live(w))
        return;
    DOCK* d = static_cast<DOCK*>(w);
    // Nodes go first, while the DOCK is still intact: freeing them looks up the DOCK through the
    // node and clears properties on the docked windows. The destructor is then called explicitly,
    // before window_free gives up the memory.
    dock_free_nodes(d);
    window_free_members(w);
    d->~DOCK();
    window_free(w);
}

}  // namespace

// ---------------------------------------------------------------------------
// Class

WindowClass* dock_class() { return &g_dock_class; }

void dock_class_init() {
    // If the images are neither ready nor loadable, the function returns before registering the
    // class, so no DOCK class exists with an unknown tab height. A later call would try the images
    // again.
    if (!widget_images_ready(g_images, DOCK_IMAGE_COUNT) &&
        !widget_load_images(kImageNames, DOCK_IMAGE_COUNT, g_images))
        return;
    g_tab_height = widget_image_height(g_images[DOCK_IMAGE_CORNER]);
    window_class_init(&g_dock_class, "DOCK", dock_factory, dock_destroy, dock_proc, dock_paint);
    window_register_class(&g_dock_class, TAG_DOCK);
}

namespace {

WidgetClassRegistration g_dock_registration("DOCK", dock_class_init);

}  // namespace

DOCK* dock_of(WINDOW* window) { return widget_cast<DOCK>(window, &g_dock_class); }

int dock_tab_bar_height() { return g_tab_height; }

PIXMAP* dock_image(int index) {
    // An index outside the table gives null, and dock_image_width gives 0 in the same case.
    return index >= 0 && index < DOCK_IMAGE_COUNT ? widget_bitmap(g_images[index]) : nullptr;
}

int dock_image_width(int index) {
    return index >= 0 && index < DOCK_IMAGE_COUNT ? widget_image_width(g_images[index]) : 0;
}

int32_t dock_next_activation() { return ++g_activation; }

void dock_free_nodes(DOCK* d) {
    // The loop ends only because each pass removes the first child. A child without the node tag
    // is unlinked rather than freed.
    while (DockNode* c = d->root.first) {
        if (dock_node_is_live(c))
            dock_node_free(c);
        else
            c->unlink();
    }
    d->current = nullptr;
    d->target = nullptr;
    d->load_current = nullptr;
}

// Guarded form of link_before for callers outside this namespace. A null node, an anchor without
// owner or a node linked before itself leaves the lists unchanged.
void dock_node_link_before(DockNode* anchor, DockNode* item) {
    if (anchor && item && anchor != item && anchor->owner)
        link_before(anchor, item);
}

int dock_tab_width(WINDOW* dock, const char* text) {
    TextRect r;
    // Null text is measured as an empty string, so a tab without a title still gets its padding.
    font_text_extent(widget_font(dock), &r, text ? text : "");
    return r.w + DOCK_TAB_PADDING;
}

// ---------------------------------------------------------------------------
// Nodes

DockNode* dock_node_create(WINDOW* dock, uint32_t kind) {
    DockNode* n = mem_new<DockNode>(TAG_DOCK_NODE);
    if (!n) {
        set_last_error("Out of memory");
        return nullptr;
    }
    // The new node belongs to no list yet: the caller has to link it or free it.
    n->dock = dock;
    n->kind = kind;
    return n;
}

DockNode* dock_node_for_window(WINDOW* dock, WINDOW* window) {
    if (!window_is_live(window))
        return nullptr;
    DockNode* n = dock_node_create(dock, DOCK_WINDOW_NODE);
    if (!n)
        return nullptr;
    // Takes over the window's rectangle and title as they are now. The window does not name the
    // node back yet: join_group sets DOCK_PROPERTY, and until then dock_window_node does not find
    // this node.
    n->window = window;
    n->x = window->rect.x;
    n->y = window->rect.y;
    n->width = window->rect.width;
    n->height = window->rect.height;
    dstring text;
    window_get_text(window, &text);
    n->text.assign(text);
    n->tab_width = dock_tab_width(dock, n->text.c_str());
    return n;
}

// Frees the node with its whole subtree, but not the docked windows. Containers above are not
// dissolved and nothing is laid out, so callers that remove a docked node run dock_undock_node
// first and dock_layout afterwards.
void dock_node_free(DockNode* node) {
    if (!node || !mem_is_tagged(node, TAG_DOCK_NODE))
        return;
    while (DockNode* c = node->first) {
        if (mem_is_tagged(c, TAG_DOCK_NODE))
            dock_node_free(c);
        else
            c->unlink();
    }
    // The property holds the node's address as a plain number, so it must be cleared before the
    // memory goes.
    release_window(node);
    if (DOCK* d = owner_dock(node)) {
        if (d->current == node)
            d->current = nullptr;
        if (d->target == node)
            d->target = nullptr;
        if (d->load_current == node)
            d->load_current = nullptr;
    }
    mem_delete(node, TAG_DOCK_NODE);
}

bool dock_node_is_live(const DockNode* node) { return node && mem_is_tagged(node, TAG_DOCK_NODE); }

DockNode* dock_window_node(WINDOW* window) {
    if (!window_is_live(window))
        return nullptr;
    auto* n = reinterpret_cast<DockNode*>(property_get(window, DOCK_PROPERTY));
    // The property is only a number, so it is believed when it leads to a tagged node of the right
    // kind that names this same window.
    if (!n || !mem_is_tagged(n, TAG_DOCK_NODE) || n->kind != DOCK_WINDOW_NODE || n->window != window)
        return nullptr;
    return n;
}

DockNode* dock_top_node(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    return d ? d->root.first : nullptr;
}

DockNode* dock_first_group(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    if (!d)
        return nullptr;
    DockNode* n = d->root.first;
    // Follows first children down to a GROUP. If the path ends at a container without children,
    // that container is returned, so the result is not always a GROUP. It is null for an empty
    // DOCK.
    while (n && n->kind != DOCK_GROUP && n->first)
        n = n->first;
    return n;
}

WindowRect dock_tab_rect(const DockNode* wn) {
    WindowRect r;
    if (!wn || !wn->owner)
        return r;
    const DockNode* g = wn->owner;
    int x = g->x;
    // Tabs stand side by side from the group's left edge. With widths 50, 70 and 40, the third tab
    // starts 120 to the right of it.
    for (const DockNode* c = g->first; c && c != wn; c = c->next)
        x += c->tab_width;
    r.x = x;
    r.y = g->y;
    r.width = wn->tab_width;
    r.height = g_tab_height;
    return r;
}

// ---------------------------------------------------------------------------
// Measuring and placing

bool dock_node_is_elastic(const DockNode* node) {
    if (!node)
        return false;
    if (node->flags & DOCK_NODE_ELASTIC)
        return true;
    for (const DockNode* c = node->first; c; c = c->next)
        if (dock_node_is_elastic(c))
            return true;
    return false;
}

void dock_node_measure(DockNode* n) {
    if (!n)
        return;
    // Limits are rebuilt from nothing on every call, children before parents, because a
    // container's limits are computed from those of its children.
    n->min_width = n->min_height = 0;
    n->max_width = n->max_height = LAYOUT_MAX;
    for (DockNode* c = n->first; c; c = c->next)
        dock_node_measure(c);
    switch (n->kind) {
        case DOCK_HORIZONTAL:
        case DOCK_VERTICAL: {
            // Along the axis the minimums add up, with a splitter between neighbours. Across it
            // the largest minimum and the smallest maximum count. Two children of a HORIZONTAL
            // with minimums 100x80 and 150x60 give a minimum width of 250 plus DOCK_SPLITTER and a
            // minimum height of 80.
            bool h = n->kind == DOCK_HORIZONTAL;
            int64_t sum = 0;
            for (DockNode* c = n->first; c; c = c->next) {
                int along = h ? c->min_width : c->min_height;
                int across_min = h ? c->min_height : c->min_width;
                int across_max = h ? c->max_height : c->max_width;
                sum += along;
                if (c->next)
                    sum += DOCK_SPLITTER;
                int32_t& mn = h ? n->min_height : n->min_width;
                int32_t& mx = h ? n->max_height : n->max_width;
                if (across_min > mn)
                    mn = across_min;
                if (across_max < mx)
                    mx = across_max;
            }
            (h ? n->min_width : n->min_height) = saturate(sum);
            break;
        }
        case DOCK_GROUP: {
            int m = framed_groups(n) ? DOCK_GROUP_MARGIN : 0;
            int t = g_tab_height;
            // A collapsed GROUP ignores its windows' limits and needs only the height of its tab
            // bar. This smaller minimum is what lets dock_collapse_group shrink it.
            if (n->flags & DOCK_NODE_COLLAPSED) {
                n->min_height = m + t;
            } else {
                // The tabs share one area, so the group has to satisfy the most demanding window
                // in each direction, including those not showing.
                for (DockNode* c = n->first; c; c = c->next) {
                    if (c->max_width < n->max_width)
                        n->max_width = c->max_width;
                    if (c->max_height < n->max_height)
                        n->max_height = c->max_height;
                    int32_t w = saturate(int64_t(m) + c->min_width);
                    int32_t hh = saturate(int64_t(m) + t + c->min_height);
                    if (w > n->min_width)
                        n->min_width = w;
                    if (hh > n->min_height)
                        n->min_height = hh;
                }
            }
            int64_t tabs = 0;
            for (DockNode* c = n->first; c; c = c->next)
                tabs += c->tab_width;
            // Applies to collapsed groups too: the width never drops below the sum of the tabs or
            // DOCK_GROUP_MIN_WIDTH, whichever is larger.
            int32_t floor = saturate(tabs > DOCK_GROUP_MIN_WIDTH ? tabs : DOCK_GROUP_MIN_WIDTH);
            if (floor > n->min_width)
                n->min_width = floor;
            break;
        }
        case DOCK_WINDOW_NODE:
            // A node whose window is gone keeps the limits set at the top, from 0 to LAYOUT_MAX,
            // and so does not constrain its group.
            if (window_is_live(n->window)) {
                const LayoutRect& l = n->window->layout;
                n->min_width = l.min_width;
                n->min_height = l.min_height;
                n->max_width = l.max_width;
                n->max_height = l.max_height;
            }
            break;
        default: break;
    }
}

void dock_node_place(DockNode* n, int x, int y, int w, int h) {
    if (!n)
        return;
    // For a framed top node the arguments are replaced, so it always fills the client area with 3
    // pixels left free on each side.
    if (is_top_node(n) && framed_groups(n)) {
        DOCK* d = owner_dock(n);
        x = 3;
        y = 3;
        w = d->client.width - 6;
        h = d->client.height - 6;
    }
    // The minimum wins over the requested size, so a node can come out larger than asked. Minimums
    // must therefore be current, and callers have to read the size back from the node.
    if (w < n->min_width)
        w = n->min_width;
    if (h < n->min_height)
        h = n->min_height;
    // The former size is needed below, because containers hand the difference to their elastic
    // children.
    int old_w = n->width, old_h = n->height;
    n->x = x;
    n->y = y;
    n->width = w;
    n->height = h;
    switch (n->kind) {
        case DOCK_HORIZONTAL: {
            int d = w - old_w;
            int cx = x;
            // Each child but the last keeps its width, plus the whole difference if it is elastic,
            // and the last fills what is left. When the container grows from 400 to 500, an
            // elastic first child of 150 becomes 250, provided its maximum allows it.
            for (DockNode* c = n->first; c; c = c->next) {
                int cw;
                if (c->next) {
                    int64_t want = int64_t(c->width) + (dock_node_is_elastic(c) ? d : 0);
                    cw = saturate(want < c->max_width ? want : c->max_width);
                } else {
                    cw = saturate(int64_t(x) + w - cx);
                }
                dock_node_place(c, cx, y, cw, h);
                // Uses the width the child really got, since its minimum may have made it wider
                // than requested.
                cx = saturate(int64_t(c->x) + c->width + DOCK_SPLITTER);
            }
            DockNode* last = n->last;
            // Minimums can push the last child past the container's edge. Example: the edge is at
            // 500 and the last child runs from 420 to 540. It is cut to width 80, then its
            // splitter moves 40 to the left, which gives it back 120 and takes the 40 from the
            // earlier siblings.
            if (last && int64_t(last->x) + last->width > int64_t(x) + w) {
                int over = saturate(int64_t(last->x) + last->width - (int64_t(x) + w));
                last->width = saturate(int64_t(x) + w - last->x);
                dock_move_splitter_x(last, last->x - over);
            }
            break;
        }
        case DOCK_VERTICAL: {
            int d = h - old_h;
            int cy = y;
            for (DockNode* c = n->first; c; c = c->next) {
                int ch;
                if (c->next)
                    ch = saturate(int64_t(c->height) + (dock_node_is_elastic(c) ? d : 0));
                else
                    ch = saturate(int64_t(y) + h - cy);
                dock_node_place(c, x, cy, w, ch);
                cy = saturate(int64_t(c->y) + c->height + DOCK_SPLITTER);
            }
            DockNode* last = n->last;
            if (last && int64_t(last->y) + last->height > int64_t(y) + h) {
                int over = saturate(int64_t(last->y) + last->height - (int64_t(y) + h));
                last->height = saturate(int64_t(y) + h - last->y);
                dock_move_splitter_y(last, last->y - over);
            }
            break;
        }
        case DOCK_GROUP: {
            int k = framed_groups(n) ? 1 : 0;
            int t = g_tab_height;
            // All tabs get the same rectangle under the tab bar, whichever is showing. A framed
            // group of 200x150 at 0,0 with a tab height of 20 gives its windows 194x124 at 3,23.
            for (DockNode* c = n->first; c; c = c->next)
                dock_node_place(c, x + 3 * k, y + 3 * k + t, w - 6 * k, h - 6 * k - t);
            break;
        }
        default: break;
    }
}

void dock_resize_node(DockNode* node, int width, int height) {
    if (!node)
        return;
    // Placing clamps against the minimums, so they are measured first. Only node rectangles change
    // here: the windows follow in dock_apply_windows.
    dock_node_measure(node);
    dock_node_place(node, node->x, node->y, width, height);
}

namespace {

// One splitter move along an axis: `pos`/`size`/`min` select the fields.
struct Axis {
    // Pointers to members let move_splitter work on x and width or on y and height with the same
    // code. The kind is the container kind whose children lie along that axis.
    int32_t DockNode::*pos;
    int32_t DockNode::*size;
    int32_t DockNode::*min;
    uint32_t kind;
};
const Axis kAxisX{&DockNode::x, &DockNode::width, &DockNode::min_width, DOCK_HORIZONTAL};
const Axis kAxisY{&DockNode::y, &DockNode::height, &DockNode::min_height, DOCK_VERTICAL};

void place_along(const Axis& a, DockNode* n, int pos, int size) {
    if (a.kind == DOCK_HORIZONTAL)
        dock_node_place(n, pos, n->y, size, n->height);
    else
        dock_node_place(n, n->x, pos, n->width, size);
}

// The node stands for the splitter just before it, so it needs a previous sibling and an owner of
// the matching kind. Anything else is ignored, which lets callers pass nodes without checking.
void move_splitter(const Axis& a, DockNode* node, int to) {
    if (!node)
        return;
    DockNode* p = node->owner;
    if (!p || p->kind != a.kind || !node->prev)
        return;
    if (to < node->*a.pos) {
        // The furthest position towards the start leaves every earlier sibling its minimum and a
        // splitter. With the container at 0 and earlier minimums of 100 and 50, the limit is 150
        // plus two splitters.
        int64_t lo = p->*a.pos;
        for (DockNode* s = node->prev; s; s = s->prev)
            lo += int64_t(s->*a.min) + DOCK_SPLITTER;
        int nx = saturate(to < lo ? lo : to);
        int dist = node->*a.pos - nx;
        if (dist <= 0)
            return;
        place_along(a, node, nx, saturate(int64_t(node->*a.size) + dist));
        // Read back from the node, because placing has the final say on its position.
        int edge = node->*a.pos;
        // Taken from the earlier siblings, nearest first: one that can give
        // the rest keeps its position and shrinks; one that cannot goes down
        // to its minimum right before the last placed node.
        for (DockNode* s = node->prev; s; s = s->prev) {
            int size = edge - DOCK_SPLITTER - s->*a.pos;
            if (size >= s->*a.min) {
                place_along(a, s, s->*a.pos, size);
                // This sibling covered the rest of the move, so those before it stay untouched.
                break;
            }
            place_along(a, s, edge - DOCK_SPLITTER - s->*a.min, s->*a.min);
            edge = s->*a.pos;
        }
    } else if (to > node->*a.pos) {
        // Towards the end, the node and the siblings after it must keep their minimums. In a
        // container from 0 to 500, a node with minimum 100 and one later sibling with minimum 80
        // can go no further than 320 less one splitter.
        int64_t hi = int64_t(p->*a.pos) + p->*a.size - node->*a.min;
        for (DockNode* s = node->next; s; s = s->next)
            hi -= int64_t(s->*a.min) + DOCK_SPLITTER;
        int nx = saturate(to > hi ? hi : to);
        int dist = nx - node->*a.pos;
        if (dist <= 0)
            return;
        DockNode* prev = node->prev;
        // Only the direct neighbour before the splitter grows, while the node and its later
        // siblings pay for it.
        place_along(a, prev, prev->*a.pos, saturate(int64_t(prev->*a.size) + dist));
        int edge = nx;
        for (DockNode* s = node; s; s = s->next) {
            int end = s->*a.pos + s->*a.size;
            // Whoever can absorb the move keeps its far end. A node from 200 to 300 with minimum
            // 50 and a new edge at 230 shrinks to 70, and the loop stops. Otherwise it is pushed
            // along at its minimum and the next sibling is tried.
            if (end - edge >= s->*a.min) {
                place_along(a, s, edge, end - edge);
                break;
            }
            place_along(a, s, edge, s->*a.min);
            edge = saturate(int64_t(s->*a.pos) + s->*a.size + DOCK_SPLITTER);
        }
    }
}

}  // namespace

void dock_move_splitter_x(DockNode* node, int x) { move_splitter(kAxisX, node, x); }
void dock_move_splitter_y(DockNode* node, int y) { move_splitter(kAxisY, node, y); }

// ---------------------------------------------------------------------------
// Tree operations

void dock_undock_node(DockNode* node) {
    if (!node || !node->owner)
        return;
    // The node is detached but not freed, so it can be inserted again. Callers that are finished
    // with it free it themselves, and the layout is left to them as well.
    DOCK* d = owner_dock(node);
    DockNode* parent = node->owner;
    node->unlink();
    if (node->kind == DOCK_WINDOW_NODE && parent->kind == DOCK_GROUP) {
        if (parent->count > 0) {
            // The removed window may have been the visible one, so the first remaining tab is
            // shown. The GROUP stays in place, so no container needs dissolving.
            dock_select_tab(parent->first);
            measure_top(d);
            return;
        }
        // The emptied GROUP goes too, as if it had been the removed node.
        DockNode* group = parent;
        // Moves on to the group's container before the group is freed, because dissolve_upwards
        // starts there.
        parent = group->owner;
        group->unlink();
        dock_node_free(group);
    }
    dissolve_upwards(parent);
    measure_top(d);
}

DockNode* dock_wrap_node(WINDOW* dock, DockNode* node, uint32_t kind) {
    if (!node || !node->owner)
        return nullptr;
    DockNode* p = node->owner;
    // A parent that already runs in the wanted direction is used as it is, so no HORIZONTAL ends
    // up directly inside another. The root always gets a real container below it.
    if (p->kind == kind && p->kind != DOCK_ROOT)
        return p;
    DockNode* c = dock_node_create(dock, kind);
    if (!c)
        return nullptr;
    c->x = node->x;
    c->y = node->y;
    c->width = node->width;
    c->height = node->height;
    // The container is put at the node's position while the node is still in the list. Unlinking
    // the node first would lose that position.
    link_before(node, c);
    node->unlink();
    c->append(node);
    return c;
}

int dock_insert_node(WINDOW* dock, DockNode* node, DockNode* target, int zone) {
    DOCK* d = dock_of(dock);
    if (!d || !node || (node->kind != DOCK_WINDOW_NODE && node->kind != DOCK_GROUP))
        return 0;
    if (node->owner)
        dock_undock_node(node);
    // In an empty DOCK the target and zone do not matter: a new GROUP takes the whole client area.
    if (!d->root.first) {
        DockNode* g = dock_node_create(d, DOCK_GROUP);
        if (!g)
            return 0;
        d->root.append(g);
        join_group(d, g, node, nullptr);
        // join_group selects tabs and may run window procedures, so the DOCK and the new GROUP can
        // be gone here. The window was taken in all the same, hence the success.
        if (!window_is_live(d) || !dock_node_is_live(g))
            return 1;
        dock_node_measure(g);
        dock_node_place(g, g->x, g->y, d->client.width, d->client.height);
        dock_layout(d);
        return 1;
    }
    // Checked after the undocking above, which can dissolve and free the container that was the
    // target.
    if (!dock_node_is_live(target) || target->dock != d || !target->owner)
        return 0;
    // A window node as target means a place in the tab bar: the new tabs go before it, whatever
    // the zone says.
    if (target->kind == DOCK_WINDOW_NODE) {
        join_group(d, target->owner, node, target);
    } else if (zone == DOCK_ZONE_ABOVE || zone == DOCK_ZONE_BELOW) {
        // Below four fifths of the target's height the node keeps its own height plus a splitter,
        // otherwise the two share. On a target of 400, a node of 100 keeps its height, while one
        // of 350 gets half of 400 less the splitter.
        int a = int64_t(node->height) * 5 < int64_t(target->height) * 4 ? node->height + DOCK_SPLITTER
                                                                        : (target->height - DOCK_SPLITTER) / 2;
        // Wrapping comes before the target shrinks, so that a new container copies the full
        // rectangle both will share.
        if (!dock_wrap_node(d, target, DOCK_VERTICAL))
            return 0;
        DockNode* g = dock_node_create(d, DOCK_GROUP);
        if (!g)
            return 0;
        g->x = target->x;
        g->width = target->width;
        g->height = a;
        target->height -= a + DOCK_SPLITTER;
        if (zone == DOCK_ZONE_ABOVE) {
            g->y = target->y;
            target->y += a + DOCK_SPLITTER;
            link_before(target, g);
        } else {
            g->y = target->y + target->height + DOCK_SPLITTER;
            link_after(target, g);
        }
        join_group(d, g, node, nullptr);
    } else if (zone == DOCK_ZONE_LEFT || zone == DOCK_ZONE_RIGHT) {
        // The same four-fifths limit for widths. On a target of 500, a node of 300 keeps its 300,
        // while one of 450 gets half of 500 less the splitter.
        int a =
            int64_t(node->width) * 5 > int64_t(target->width) * 4 ? (target->width - DOCK_SPLITTER) / 2 : node->width;
        if (!dock_wrap_node(d, target, DOCK_HORIZONTAL))
            return 0;
        DockNode* g = dock_node_create(d, DOCK_GROUP);
        if (!g)
            return 0;
        g->y = target->y;
        g->height = target->height;
        g->width = a;
        target->width -= a + DOCK_SPLITTER;
        if (zone == DOCK_ZONE_LEFT) {
            g->x = target->x;
            target->x += a + DOCK_SPLITTER;
            link_before(target, g);
        } else {
            g->x = target->x + target->width + DOCK_SPLITTER;
            link_after(target, g);
        }
        join_group(d, g, node, nullptr);
    } else {
        // Every other zone adds last tabs. A container as target passes them on to the first GROUP
        // found by following first children.
        DockNode* g = target;
        while (g && g->kind != DOCK_GROUP)
            g = g->first;
        if (!g)
            return 0;
        join_group(d, g, node, nullptr);
    }
    if (window_is_live(d))
        dock_layout(d);
    return 1;
}

DockDrop dock_drop_zone(const DockNode* dragged, DockNode* node, int x, int y) {
    DockDrop r;
    if (!node)
        return r;
    // Without a dragged node its size counts as 0. The function only computes a zone, a target and
    // a preview rectangle and leaves the tree as it is.
    int dw = dragged ? dragged->width : 0;
    int dh = dragged ? dragged->height : 0;
    if (node->kind == DOCK_HORIZONTAL) {
        // dock_node_at returns a container when none of its children holds the point, as over a
        // splitter. The first child starting at or after the point is then the one to dock before.
        // Past the last child the result stays at its defaults.
        for (DockNode* c = node->first; c; c = c->next) {
            if (c->x >= x) {
                r.zone = DOCK_ZONE_LEFT;
                r.target = c;
                r.rect = WindowRect{c->x, c->y, c->width < dw ? c->width / 2 : dw, c->height};
                return r;
            }
        }
        return r;
    }
    if (node->kind == DOCK_VERTICAL) {
        for (DockNode* c = node->first; c; c = c->next) {
            if (c->y >= y) {
                r.zone = DOCK_ZONE_ABOVE;
                r.target = c;
                r.rect = WindowRect{c->x, c->y, c->width, c->height < dh + 4 ? c->height / 2 : dh + 4};
                return r;
            }
        }
        return r;
    }
    // Over a window's content dock_node_at returns the window node, but the zones are laid out on
    // its GROUP.
    if (node->kind == DOCK_WINDOW_NODE)
        node = node->owner;
    if (!node || node->kind != DOCK_GROUP)
        return r;

    DockNode* g = node;
    const int t = g_tab_height;
    const int gx = x - g->x;
    const WindowRect whole{g->x, g->y, g->width, g->height};
    int zone = DOCK_ZONE_JOIN;
    if (y < g->y + t) {
        // Tested before the tabs, so the collapse strip at the right end wins over a tab that
        // reaches under it.
        if (gx > g->width - DOCK_COLLAPSE_WIDTH) {
            r.zone = DOCK_ZONE_COLLAPSE;
            r.target = g;
            r.rect = WindowRect{g->x + g->width - DOCK_COLLAPSE_WIDTH, g->y, DOCK_COLLAPSE_WIDTH, t};
            return r;
        }
        // Runs along the left edges of the tabs. With widths 60 and 80, a point 75 from the
        // group's left falls between 60 and 140, so the drop goes before the second tab.
        int tx = 0;
        for (DockNode* wn = g->first; wn; wn = wn->next) {
            if (gx >= tx && gx < tx + wn->tab_width) {
                r.zone = DOCK_ZONE_BEFORE_TAB;
                r.target = wn;
                r.rect = WindowRect{g->x + tx, g->y, wn->tab_width, t};
                return r;
            }
            tx += wn->tab_width;
        }
        // The part of the tab bar without tabs acts like the strip just below it and docks above
        // the group.
        zone = DOCK_ZONE_ABOVE;
    } else if (y < g->y + t + DOCK_EDGE) {
        zone = DOCK_ZONE_ABOVE;
    } else if (y < g->y + g->height - DOCK_EDGE) {
        // Left and right are tested only between the top and bottom strips, so in the corners
        // above and below win. The middle that remains keeps DOCK_ZONE_JOIN.
        if (gx < DOCK_EDGE)
            zone = DOCK_ZONE_LEFT;
        else if (gx >= g->width - DOCK_EDGE)
            zone = DOCK_ZONE_RIGHT;
    } else {
        zone = DOCK_ZONE_BELOW;
    }
    r.zone = zone;
    r.target = g;
    r.rect = whole;
    if (zone == DOCK_ZONE_LEFT || zone == DOCK_ZONE_RIGHT) {
        // The preview follows the four-fifths limit of dock_insert_node but leaves out the
        // splitter: over a group 500 wide, a dragged node of 300 shows 300 and one of 450 shows
        // 250.
        int ww = int64_t(dw) * 5 > int64_t(g->width) * 4 ? g->width / 2 : dw;
        r.rect.width = ww;
        if (zone == DOCK_ZONE_RIGHT)
            r.rect.x = g->x + g->width - ww;
    } else if (zone == DOCK_ZONE_ABOVE || zone == DOCK_ZONE_BELOW) {
        // Four pixels are added to the dragged height before the comparison. Over a group 400
        // high, a height of 300 previews as 304, while 320 passes the limit (324 * 5 = 1620
        // against 1600) and previews as 200.
        int hh = (int64_t(dh) + 4) * 5 > int64_t(g->height) * 4 ? g->height / 2 : dh + 4;
        r.rect.height = hh;
        if (zone == DOCK_ZONE_BELOW)
            r.rect.y = g->y + g->height - hh;
    }
    return r;
}

DockNode* dock_node_at(WINDOW* dock, int x, int y) {
    DOCK* d = dock_of(dock);
    if (!d)
        return nullptr;
    // Right and bottom edges are exclusive, so a point on the border between two touching nodes
    // belongs to one of them only. The sums are made in 64 bits to avoid overflow near LAYOUT_MAX.
    auto holds = [x, y](const DockNode* n) {
        return x >= n->x && y >= n->y && int64_t(x) < int64_t(n->x) + n->width &&
               int64_t(y) < int64_t(n->y) + n->height;
    };
    DockNode* n = d->root.first;
    if (!n || !holds(n))
        return nullptr;
    for (;;) {
        DockNode* deeper = nullptr;
        for (DockNode* c = n->first; c; c = c->next) {
            // All tabs of a GROUP have the same rectangle, so hidden ones are skipped to find the
            // window on display. Over the tab bar no child holds the point and the GROUP itself is
            // returned.
            if (c->kind == DOCK_WINDOW_NODE && !window_is_visible(c->window))
                continue;
            if (holds(c)) {
                deeper = c;
                break;
            }
        }
        if (!deeper)
            return n;
        n = deeper;
    }
}

namespace {

// The splitter of a HORIZONTAL or VERTICAL node (or of one inside it) under
// a point: the gap before a child and, `reach` further, the edges of the
// neighbours on either side.
DockNode* splitter_in(DockNode* n, int x, int y, int reach) {
    // Inner containers are asked first, so where the widened areas of two splitters overlap, the
    // inner one is found.
    for (DockNode* c = n->first; c; c = c->next)
        if (c->kind == DOCK_HORIZONTAL || c->kind == DOCK_VERTICAL)
            if (DockNode* s = splitter_in(c, x, y, reach))
                return s;
    // The root has no splitters of its own and is only searched through, which is why
    // dock_splitter_at can start there.
    if (n->kind != DOCK_HORIZONTAL && n->kind != DOCK_VERTICAL)
        return nullptr;
    const bool h = n->kind == DOCK_HORIZONTAL;
    const int along = h ? x : y, across = h ? y : x;
    const int64_t from = h ? n->y : n->x, to = from + (h ? n->height : n->width);
    if (across < from || across >= to)
        return nullptr;
    // Starts at the second child, as a splitter is named by the child after it. That is the node
    // dock_move_splitter_x and dock_move_splitter_y expect.
    for (DockNode* c = n->first ? n->first->next : nullptr; c; c = c->next) {
        const DockNode* p = c->prev;
        const int64_t gap_start = h ? int64_t(p->x) + p->width : int64_t(p->y) + p->height;
        const int64_t gap_end = h ? c->x : c->y;
        // A gap from 200 to 206 with a reach of 3 answers from 197 to 208.
        if (along >= gap_start - reach && along < gap_end + reach)
            return c;
    }
    return nullptr;
}

}  // namespace

DockNode* dock_splitter_at(WINDOW* dock, int x, int y) {
    DOCK* d = dock_of(dock);
    if (!d)
        return nullptr;
    // Framed groups keep a margin round their windows: the splitter takes it
    // on both sides, so that it is wide enough to find and grab.
    const int reach = (d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) ? DOCK_GROUP_MARGIN / 2 : 0;
    return splitter_in(&d->root, x, y, reach);
}

void dock_select_tab(DockNode* wn) {
    if (!wn || wn->kind != DOCK_WINDOW_NODE || !wn->owner)
        return;
    DockNode* g = wn->owner;
    // Selecting a tab of a collapsed group opens the group first, so the window has room to
    // appear.
    if (g->flags & DOCK_NODE_COLLAPSED)
        dock_expand_group(g);
    if (!dock_node_is_live(wn) || wn->owner != g)
        return;
    WINDOW* shown = wn->window;
    // The windows to hide are listed before any is shown, since showing a window can run code that
    // changes the sibling list.
    std::vector<WINDOW*> hidden;
    for (DockNode* s = g->first; s; s = s->next)
        if (s != wn)
            hidden.push_back(s->window);
    window_show(shown, 1);
    for (WINDOW* w : hidden)
        window_show(w, 0);
}

void dock_expand_group(DockNode* g) {
    if (!g || g->kind != DOCK_GROUP || !(g->flags & DOCK_NODE_COLLAPSED))
        return;
    // Cleared before measuring, so that the windows' minimum heights count again when the splitter
    // moves back.
    g->flags &= ~DOCK_NODE_COLLAPSED;
    measure_top(owner_dock(g));
    if (g->first)
        window_show(g->first->window, 1);
    if (!dock_node_is_live(g) || !g->owner || g->owner->kind != DOCK_VERTICAL)
        return;
    // Mirrors dock_collapse_group: with a next sibling, restore_y is that sibling's old top,
    // otherwise the group's own old top. The move is clamped if the siblings have since come to
    // need more room.
    if (g->next)
        dock_move_splitter_y(g->next, g->restore_y);
    else
        dock_move_splitter_y(g, g->restore_y);
}

void dock_collapse_group(DockNode* g) {
    if (!g || g->kind != DOCK_GROUP || (g->flags & DOCK_NODE_COLLAPSED))
        return;
    // Set before measuring, so that min_height becomes that of the bar alone. Both splitter moves
    // below depend on this.
    g->flags |= DOCK_NODE_COLLAPSED;
    measure_top(owner_dock(g));
    std::vector<WINDOW*> windows;
    for (DockNode* c = g->first; c; c = c->next)
        windows.push_back(c->window);
    for (WINDOW* w : windows)
        window_show(w, 0);
    if (!dock_node_is_live(g) || !g->owner || g->owner->kind != DOCK_VERTICAL)
        return;
    if (g->next) {
        // The next sibling comes up to just under the collapsed tab bar;
        // the groups above keep their sizes.
        g->restore_y = g->next->y;
        dock_move_splitter_y(g->next, g->y + g->min_height + DOCK_SPLITTER);
    } else {
        g->restore_y = g->y;
        // Asks for the group's bottom edge and relies on the clamp in move_splitter. In a
        // container from 0 to 400 with a minimum height of 20, the request for 400 ends at 380,
        // which leaves just the tab bar.
        dock_move_splitter_y(g, g->y + g->height);
    }
}

int dock_toggle_group(DockNode* g) {
    // A group without siblings has nothing to give its space to, so it cannot be toggled.
    if (!g || g->kind != DOCK_GROUP || (!g->next && !g->prev))
        return 0;
    if (g->flags & DOCK_NODE_COLLAPSED)
        dock_expand_group(g);
    else
        dock_collapse_group(g);
    return 1;
}

void dock_apply_windows(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    if (!d)
        return;
    std::vector<DockNode*> nodes;
    collect_window_nodes(&d->root, nodes);
    struct Item {
        DockNode* node;
        WINDOW* window;
        WindowRect rect;
    };
    std::vector<Item> items;
    // Rectangles are copied together with the nodes, so all windows are placed from one consistent
    // state even if a procedure changes the tree meanwhile.
    items.reserve(nodes.size());
    for (DockNode* n : nodes)
        items.push_back(Item{n, n->window, WindowRect{n->x, n->y, n->width, n->height}});
    // Each move may run window procedures; every step checks again.
    for (const Item& it : items) {
        if (!window_is_live(d))
            return;
        if (!dock_node_is_live(it.node) || it.node->window != it.window || !window_node_valid(d, it.node))
            continue;
        window_set_layout(it.window, it.rect.x, it.rect.y, it.rect.width, it.rect.height, 0);
    }
}

void dock_layout(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    if (!d)
        return;
    DockNode* top = d->root.first;
    if (!top)
        return;
    dock_node_measure(top);
    // Placed again in its own rectangle, so the size only changes where minimums or the framed
    // inset demand it. A new outer size has to come through dock_resize_node.
    dock_node_place(top, top->x, top->y, top->width, top->height);
    dock_apply_windows(d);
    // Moving the windows can run code that destroys the DOCK or replaces its top node, and then
    // the sizes below would no longer apply.
    if (!window_is_live(d) || !dock_node_is_live(top) || d->root.first != top)
        return;
    if (d->framed) {
        // Framed groups keep the top node 3 pixels inside the client area.
        int inset = 2 * DOCK_FRAME_BORDER + ((d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) ? 6 : 0);
        d->layout.min_width = saturate(int64_t(top->min_width) + inset);
        d->layout.min_height = saturate(int64_t(g_tab_height) + top->min_height + inset);
        // A framed DOCK is fitted round its tree: the window takes the top node's size plus the
        // inset, and one tab height more vertically. Without a frame only the minimum sizes are
        // passed on and the window keeps its size.
        window_set_size(d, saturate(int64_t(top->width) + inset),
                        saturate(int64_t(top->height) + g_tab_height + inset));
    } else {
        d->layout.min_width = top->min_width;
        d->layout.min_height = top->min_height;
    }
}

bool dock_prune(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    if (!d)
        return false;
    std::vector<DockNode*> nodes;
    collect_window_nodes(&d->root, nodes);
    bool any = false;
    for (DockNode* n : nodes) {
        // A node is dropped when its window has been destroyed, has been given another parent or
        // no longer names the node.
        if (window_node_valid(d, n))
            continue;
        if (!dock_node_is_live(n))
            continue;
        dock_undock_node(n);
        dock_node_free(n);
        any = true;
    }
    // One layout at the end serves all removals, and nothing is moved when every node was valid.
    if (any)
        dock_layout(d);
    return any;
}

// ---------------------------------------------------------------------------
// Operations

int dock_add_window(WINDOW* target, WINDOW* window, int zone, int size, int32_t flags) {
    if (!window_is_live(window) || !window_is_live(target))
        return 0;
    DOCK* d = dock_of(target);
    DockNode* tnode = nullptr;
    if (d) {
        dock_prune(d);
        // With a DOCK as target the window goes to the first GROUP. An empty DOCK gives null here,
        // which dock_insert_node accepts.
        tnode = dock_first_group(d);
    } else {
        DockNode* tn = dock_window_node(target);
        d = owner_dock(tn);
        if (!d)
            return 0;
        dock_prune(d);
        // Pruning may have freed the target's node, so it is looked up again instead of being
        // reused.
        tn = dock_window_node(target);
        if (!tn)
            return 0;
        // Only for a place before a tab is the window node itself the target, because
        // dock_insert_node treats any window node that way. The other zones refer to its GROUP.
        tnode = zone == DOCK_ZONE_BEFORE_TAB ? tn : tn->owner;
    }
    return dock_window_at(d, window, tnode, zone, size, flags);
}

int dock_add_window(WINDOW* dock, WINDOW* window, WINDOW* beside, int zone, int size, int32_t flags) {
    DOCK* d = dock_of(dock);
    if (!d)
        return 0;
    DockNode* bn = dock_window_node(beside);
    // The neighbour counts only if it is docked in this same DOCK. Otherwise the window is added
    // to the DOCK as a whole.
    if (bn && bn->dock == d)
        return dock_add_window(beside, window, zone, size, flags);
    return dock_add_window(dock, window, zone, size, flags);
}

int dock_drop_window(WINDOW* dock, WINDOW* window, int x, int y, int32_t flags) {
    DOCK* d = dock_of(dock);
    if (!d || !window_is_live(window))
        return 0;
    // Runs before the dragged node is looked up, since pruning can free nodes and change what lies
    // under the point.
    dock_prune(d);
    int cx = x - d->client.x, cy = y - d->client.y;
    // Stands in for a window that is not docked yet, so that dock_drop_zone has a size to work
    // with. It lives on the stack and is never linked into the tree.
    DockNode probe;
    const DockNode* dragged = dock_window_node(window);
    if (!dragged) {
        probe.kind = DOCK_WINDOW_NODE;
        probe.width = window->rect.width;
        probe.height = window->rect.height;
        dragged = &probe;
    }
    DockDrop drop = dock_drop_zone(dragged, dock_node_at(d, cx, cy), cx, cy);
    return dock_window_at(d, window, drop.target, drop.zone, -1, flags);
}

int dock_remove_window(WINDOW* window) {
    DockNode* wn = dock_window_node(window);
    if (!wn)
        return 0;
    // Fetched while the node still exists, as it is freed before the layout. The window itself is
    // neither destroyed nor given another parent here.
    DOCK* d = owner_dock(wn);
    dock_undock_node(wn);
    dock_node_free(wn);
    if (d && window_is_live(d)) {
        dock_layout(d);
        window_invalidate(d);
    }
    return 1;
}

int dock_set_flags(WINDOW* dock, uint32_t flags) {
    DOCK* d = dock_of(dock);
    if (!d)
        return 0;
    // Worked out before the flags are overwritten, because it compares the old ones with the new.
    bool unframed = (d->dock_flags & DOCK_FLAG_FRAMED_GROUPS) && !(flags & DOCK_FLAG_FRAMED_GROUPS);
    d->dock_flags = flags;
    window_set_transparent(d, (flags & DOCK_FLAG_TRANSPARENT) ? 1 : 0);
    if (window_is_live(d) && d->root.first) {
        // Back from the framed inset to the client area's corner.
        if (unframed)
            d->root.first->x = d->root.first->y = 0;
        dock_resize_node(d->root.first, d->client.width, d->client.height);
        dock_apply_windows(d);
    }
    if (window_is_live(d))
        window_invalidate(d);
    return 1;
}

uint32_t dock_get_flags(WINDOW* dock) {
    DOCK* d = dock_of(dock);
    return d ? d->dock_flags : 0;
}

int dock_set_window_group(WINDOW* window, int32_t group) {
    DockNode* wn = dock_window_node(window);
    if (!wn)
        return 0;
    // A number given to the window for dock_show_group. It is unrelated to the GROUP node whose
    // tab the window is.
    wn->group = group;
    return 1;
}

int dock_set_window_flags(WINDOW* window, int32_t flags) {
    DockNode* wn = dock_window_node(window);
    if (!wn)
        return 0;
    wn->flags = flags;
    return 1;
}

int dock_show_group(WINDOW* dock, int32_t group) {
    DOCK* d = dock_of(dock);
    if (!d)
        return 0;
    dock_prune(d);
    std::vector<DockNode*> nodes;
    collect_window_nodes(&d->root, nodes);
    // One visible window with this number is enough, and then no tab changes.
    for (DockNode* wn : nodes)
        if (wn->group == group && window_is_visible(wn->window))
            return 1;
    std::vector<DockNode*> groups;
    collect_groups(&d->root, groups);
    std::vector<DockNode*> chosen;
    for (DockNode* g : groups) {
        DockNode* best = nullptr;
        // Each GROUP offers its window with the highest stamp: of 4, 9 and 7 the one with 9. On
        // equal stamps the earlier tab stays.
        for (DockNode* wn = g->first; wn; wn = wn->next)
            if (wn->group == group && (!best || wn->stamp > best->stamp))
                best = wn;
        if (best)
            chosen.push_back(best);
    }
    // Chosen beforehand and selected afterwards, because selecting can run code that frees nodes,
    // so each one is checked again.
    for (DockNode* wn : chosen)
        if (dock_node_is_live(wn))
            dock_select_tab(wn);
    if (window_is_live(d)) {
        dock_apply_windows(d);
        window_invalidate(d);
    }
    return chosen.empty() ? 0 : 1;
}

int dock_select_window(WINDOW* window) {
    DockNode* wn = dock_window_node(window);
    if (!wn)
        return 0;
    DOCK* d = owner_dock(wn);
    dock_select_tab(wn);
    if (d && window_is_live(d)) {
        // Selecting may have expanded a collapsed group, which moves splitters in the node tree
        // only. This carries the new rectangles over to the windows.
        dock_apply_windows(d);
        window_invalidate(d);
    }
    return 1;
}

int dock_show_window(WINDOW* window) { return dock_select_window(window); }

int dock_show_page(WINDOW* dock, uint32_t key) {
    DOCK* d = dock_of(dock);
    if (!d)
        return 0;
    dock_prune(d);
    // The key is compared with the window ids, first in this DOCK and then in the DOCKs nested in
    // it.
    return show_page_in(d, key, 0);
}
