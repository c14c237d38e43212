// Dock layout XML: the text form of a DOCK's node tree (the editor keeps it
// in its settings). No declaration and no root element, one element per line,
// containers with their rectangles, docked windows addressed by class, text
// and id with their node flags, visibility and group:
//
//     <HORIZONTAL x="0" y="0" width="800" height="600">
//     <GROUP x="0" y="0" width="200" height="600">
//     <WINDOW class="FRAME" text="Properties" id="30" flags="0" visible="1" group="0"/>
//     </GROUP>
//     ...
//     </HORIZONTAL>
//
// Reading rebuilds the tree around windows that already are children of the
// DOCK; it creates no windows.

#include <climits>
#include <vector>

#include "foundation/error.h"
#include "foundation/xml.h"
#include "toolkit/layout_xml.h"
#include "toolkit/widgets/dock.h"

namespace {

const char* kind_name(uint32_t kind) {
    switch (kind) {
        case DOCK_HORIZONTAL: return "HORIZONTAL";
        case DOCK_VERTICAL: return "VERTICAL";
        case DOCK_GROUP: return "GROUP";
        default: return nullptr;
    }
}

bool name_is(const XML_TAG* tag, const char* name) { return tag->name().compare_cstr(name) == 0; }

void write_node(string* out, DockNode* n) {
    if (const char* name = kind_name(n->kind)) {
        out->append_format("<%s x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\">\n", name, n->x, n->y, n->width,
                           n->height);
        dock_write_nodes(out, n->first);
        out->append_format("</%s>\n", name);
        return;
    }
    if (n->kind != DOCK_WINDOW_NODE || !window_is_live(n->window))
        return;
    WINDOW* w = n->window;
    dstring text;
    window_get_text(w, &text);
    if (!window_is_live(w))
        return;
    cstring<256> extra;
    extra.format("flags=\"%d\" visible=\"%d\" group=\"%d\"", n->flags, (w->flags & WF_VISIBLE) ? 1 : 0, n->group);
    window_xml_open(out, w->klass ? w->klass->text.c_str() : "", text.c_str(), nullptr, w->id, 0, 0, extra.c_str(),
                    nullptr,
                    LAYOUT_XML_CLASS | LAYOUT_XML_TEXT | LAYOUT_XML_ID | LAYOUT_XML_CLASS_DATA | LAYOUT_XML_SELF_CLOSE);
}

// One opened or self-closed element; the node it made, if any.
DockNode* read_element(DOCK* d, XML_TAG* tag) {
    int32_t x = 0, y = 0, width = 0, height = 0;
    tag->attributes.take_int("x", &x, INT32_MIN, INT32_MAX, 0);
    tag->attributes.take_int("y", &y, INT32_MIN, INT32_MAX, 0);
    tag->attributes.take_int("width", &width, INT32_MIN, INT32_MAX, 0);
    tag->attributes.take_int("height", &height, INT32_MIN, INT32_MAX, 0);
    DockNode* parent = dock_node_is_live(d->load_current) ? d->load_current : &d->root;

    uint32_t kind = DOCK_ROOT;
    if (name_is(tag, "HORIZONTAL"))
        kind = DOCK_HORIZONTAL;
    else if (name_is(tag, "VERTICAL"))
        kind = DOCK_VERTICAL;
    else if (name_is(tag, "GROUP"))
        kind = DOCK_GROUP;
    if (kind != DOCK_ROOT) {
        // A GROUP holds windows only, and the root one top node: anything
        // else would never be placed.
        if (parent->kind == DOCK_GROUP || parent->kind == DOCK_WINDOW_NODE || (parent == &d->root && d->root.first))
            return nullptr;
        DockNode* n = dock_node_create(d, kind);
        if (!n)
            return nullptr;
        n->x = x;
        n->y = y;
        n->width = width;
        n->height = height;
        parent->append(n);
        return n;
    }
    if (!name_is(tag, "WINDOW") || parent->kind != DOCK_GROUP)
        return nullptr;

    dstring class_name, text;
    tag->attributes.take_string("class", &class_name);
    tag->attributes.take_string("text", &text);
    uint32_t id = 0;
    int32_t flags = 0, visible = 0, group = 0;
    tag->attributes.take_uint("id", &id, 0, UINT32_MAX, 0);
    tag->attributes.take_int("flags", &flags, INT32_MIN, INT32_MAX, 0);
    tag->attributes.take_int("visible", &visible, INT32_MIN, INT32_MAX, 0);
    tag->attributes.take_int("group", &group, INT32_MIN, INT32_MAX, 0);
    WINDOW* w = window_find_child(d, class_name.c_str(), text.c_str(), id);
    // A window named twice keeps its first place.
    if (!w || dock_window_node(w))
        return nullptr;
    DockNode* n = dock_node_create(d, DOCK_WINDOW_NODE);
    if (!n)
        return nullptr;
    n->flags = flags;
    n->group = group;
    n->window = w;
    n->x = parent->x;
    n->y = parent->y;
    n->width = parent->width;
    n->height = parent->height;
    dstring label;
    window_get_text(w, &label);
    n->text.assign(label);
    n->tab_width = dock_tab_width(d, n->text.c_str());
    parent->append(n);
    window_set_property(w, DOCK_PROPERTY, reinterpret_cast<uintptr_t>(n));
    window_show(w, visible ? 1 : 0);
    return n;
}

// What a text may leave behind: containers without windows (their windows
// are gone) and containers of one child.
void tidy_children(DockNode* n) {
    DockNode* c = n->first;
    while (c) {
        DockNode* next = c->next;
        if (c->kind == DOCK_HORIZONTAL || c->kind == DOCK_VERTICAL) {
            tidy_children(c);
            if (c->count == 1) {
                DockNode* only = c->first;
                only->x = c->x;
                only->y = c->y;
                only->width = c->width;
                only->height = c->height;
                dock_node_link_before(c, only);
            }
            if (c->count == 0)
                dock_node_free(c);
        } else if (c->kind == DOCK_GROUP && c->count == 0) {
            dock_node_free(c);
        }
        c = next;
    }
}

struct Docked {
    WINDOW* window;
    int32_t flags;
    int32_t group;
};

void collect_docked(DOCK* d, DockNode* n, std::vector<Docked>& out) {
    for (DockNode* c = n->first; c; c = c->next) {
        if (c->kind == DOCK_WINDOW_NODE) {
            if (dock_window_node(c->window) == c && c->window->owner == d)
                out.push_back(Docked{c->window, c->flags, c->group});
        } else {
            collect_docked(d, c, out);
        }
    }
}

// A window the text did not name joins the first GROUP as a tab behind the
// one shown there.
void dock_again(DOCK* d, const Docked& w) {
    WINDOW* shown = nullptr;
    if (DockNode* g = dock_first_group(d))
        for (DockNode* c = g->first; c; c = c->next)
            if (window_is_visible(c->window)) {
                shown = c->window;
                break;
            }
    if (!dock_add_window(d, w.window, DOCK_ZONE_JOIN, -1, w.flags))
        return;
    dock_set_window_group(w.window, w.group);
    if (shown)
        dock_select_window(shown);
}

}  // namespace

void dock_write_nodes(string* out, DockNode* first) {
    if (!out)
        return;
    for (DockNode* n = first; n; n = n->next)
        write_node(out, n);
}

int dock_save_layout(WINDOW* dock, string* out) {
    if (!out)
        return 0;
    out->clear();
    DOCK* d = dock_of(dock);
    if (!d)
        return 0;
    dock_prune(d);
    if (!window_is_live(d))
        return 0;
    dock_write_nodes(out, d->root.first);
    return 1;
}

void dock_layout_tag(XML_TAG* tag, void* user, int event) {
    DOCK* d = dock_of(static_cast<WINDOW*>(user));
    if (!d || !tag)
        return;
    if (event == XML_EVENT_CLOSE) {
        // Only an element that made a node gives the insertion point back,
        // so skipped elements (windows that no longer exist) keep the
        // nesting intact.
        if (d->load_depth > 0) {
            d->load_depth--;
            if (d->load_depth < DOCK_LAYOUT_MAX_DEPTH && ((d->load_pushed >> d->load_depth) & 1u)) {
                d->load_pushed &= ~(uint64_t(1) << d->load_depth);
                DockNode* c = d->load_current;
                d->load_current = dock_node_is_live(c) && c->owner != &d->root ? c->owner : nullptr;
            }
        }
        delete tag;
        return;
    }
    DockNode* made = d->load_depth < DOCK_LAYOUT_MAX_DEPTH ? read_element(d, tag) : nullptr;
    if (!window_is_live(d))
        return;
    if (event == XML_EVENT_OPEN) {
        if (d->load_depth < DOCK_LAYOUT_MAX_DEPTH) {
            if (made) {
                d->load_pushed |= uint64_t(1) << d->load_depth;
                d->load_current = made;
            } else {
                d->load_pushed &= ~(uint64_t(1) << d->load_depth);
            }
        }
        d->load_depth++;
    } else {
        delete tag;
    }
}

int dock_load_layout(WINDOW* dock, const char* text) {
    DOCK* d = dock_of(dock);
    if (!d || !text || !*text)
        return 0;
    // A gesture in progress works on nodes that are about to go.
    if (window_has_capture(d))
        window_release_pointers(d);
    if (!window_is_live(d))
        return 0;
    if (window_get_overlay(d) == dock_paint_drop_highlight)
        window_set_overlay(d, nullptr);
    d->mode = DOCK_MODE_IDLE;
    d->drop_zone = DOCK_ZONE_NONE;

    std::vector<Docked> before;
    collect_docked(d, &d->root, before);
    dock_free_nodes(d);
    d->load_depth = 0;
    d->load_pushed = 0;

    XML_DOCUMENT doc;
    int parsed = doc.parse(text, dock_layout_tag, d);
    doc.delete_all();
    if (!window_is_live(d))
        return 0;
    d->load_current = nullptr;
    d->load_depth = 0;
    d->load_pushed = 0;

    tidy_children(&d->root);
    dock_layout(d);
    for (const Docked& w : before) {
        if (!window_is_live(d))
            return 0;
        if (window_is_live(w.window) && w.window->owner == d && !dock_window_node(w.window))
            dock_again(d, w);
    }
    if (!window_is_live(d))
        return 0;
    window_invalidate(d);
    return parsed ? 1 : 0;
}
