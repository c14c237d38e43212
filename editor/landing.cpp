#include "editor/landing.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "editor/document.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "foundation/xml.h"
#include "runtime/object.h"
#include "toolkit/window.h"

namespace {

constexpr int kStep = 20;
// Room kept between what the preview scrolls to and the edge of the view, so
// that the selection's handles show too.
constexpr int kShowMargin = 10;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The part of the holder the preview shows, in the holder's coordinates.
Box view_part(WINDOW* holder) {
    int left = 0, top = 0, right = holder->client.width, bottom = holder->client.height;
    if (WINDOW* view = editor_document().root; view && view != holder) {
        const int vx = view->abs_x + view->client.x, vy = view->abs_y + view->client.y;
        const int hx = holder->abs_x + holder->client.x, hy = holder->abs_y + holder->client.y;
        left = std::max(left, vx - hx);
        top = std::max(top, vy - hy);
        right = std::min(right, vx + view->client.width - hx);
        bottom = std::min(bottom, vy + view->client.height - hy);
    }
    return Box{left, top, right - left, bottom - top};
}

Box whole(WINDOW* holder) { return Box{0, 0, holder->client.width, holder->client.height}; }

bool inside(const Box& area, int x, int y, int w, int h) {
    return x >= area.x && y >= area.y && x + w <= area.x + area.width && y + h <= area.y + area.height;
}

bool covers_nothing(WINDOW* holder, int x, int y, int w, int h) {
    for (WINDOW* c = holder->first; c; c = c->next) {
        if (!window_is_visible(c) || !editor_node_of(c))
            continue;
        const WindowRect& r = c->rect;
        if (x < r.x + r.width && r.x < x + w && y < r.y + r.height && r.y < y + h)
            return false;
    }
    return true;
}

bool something_starts_at(WINDOW* holder, int x, int y) {
    for (WINDOW* c = holder->first; c; c = c->next)
        if (editor_node_of(c) && c->rect.x == x && c->rect.y == y)
            return true;
    return false;
}

// The first place of a w x h box in `area`, in steps of 20 across then down
// from 20 inside its corner, where it covers no object.
bool free_place_in(WINDOW* holder, const Box& area, int w, int h, int* x, int* y) {
    for (int py = area.y + kStep; py + h <= area.y + area.height; py += kStep)
        for (int px = area.x + kStep; px + w <= area.x + area.width; px += kStep)
            if (covers_nothing(holder, px, py, w, h)) {
                *x = px;
                *y = py;
                return true;
            }
    return false;
}

// In view first, else anywhere on the holder (the preview then scrolls there).
bool free_place(WINDOW* holder, int w, int h, int* x, int* y) {
    return free_place_in(holder, view_part(holder), w, h, x, y) || free_place_in(holder, whole(holder), w, h, x, y);
}

// The box around the windows a copy text holds at its top level (a library's
// ZRML root counts as none), in the text's own coordinates; false when it
// holds no window.
struct Bounds {
    int depth = 0;
    bool any = false;
    bool pages = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

void bounds_tag(XML_TAG* tag, void* user, int event) {
    Bounds& b = *static_cast<Bounds*>(user);
    if (tag->compare_cstr("ZRML") == 0)
        return;
    if ((event & XML_EVENT_OPEN) && b.depth++ == 0 && tag->compare_cstr("WINDOW") == 0) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        XML_ATTRIBUTE_LIST& a = tag->attributes;
        const string* cls = a.value("class");
        WINDOW* klass = cls ? window_find_class(cls->c_str()) : nullptr;
        if (klass && klass->flags == TAG_INTERFACE)
            b.pages = true;
        a.take_int("x", &x, -1000000, 1000000, 0);
        a.take_int("y", &y, -1000000, 1000000, 0);
        a.take_int("width", &w, 0, 1000000, 0);
        a.take_int("height", &h, 0, 1000000, 0);
        b.left = b.any ? std::min(b.left, int(x)) : int(x);
        b.top = b.any ? std::min(b.top, int(y)) : int(y);
        b.right = b.any ? std::max(b.right, int(x + w)) : int(x + w);
        b.bottom = b.any ? std::max(b.bottom, int(y + h)) : int(y + h);
        b.any = true;
    }
    if (event & XML_EVENT_CLOSE) {
        b.depth--;
        delete tag;
    }
}

// False when the text holds no window at its top level, or pages.
bool text_bounds(const char* text, Box* out) {
    Bounds b;
    XML_DOCUMENT document;
    document.parse(text, bounds_tag, &b);
    document.delete_all();
    if (!b.any || b.pages)
        return false;
    *out = Box{b.left, b.top, b.right - b.left, b.bottom - b.top};
    return true;
}

uint64_t text_hash(const char* text) {
    uint64_t h = 1469598103934665603ull;
    for (const char* p = text; p && *p; p++)
        h = (h ^ uint8_t(*p)) * 1099511628211ull;
    return h;
}

// Moves the scroll position of `view` (along one axis) so that [from, to)
// of its content shows in `extent`; the start wins when both cannot.
int scrolled_to(int scroll, int extent, int from, int to) {
    if (to - from + 2 * kShowMargin > extent)
        return from - kShowMargin;
    if (from - kShowMargin < scroll)
        return from - kShowMargin;
    if (to + kShowMargin > scroll + extent)
        return to + kShowMargin - extent;
    return scroll;
}

}  // namespace

WINDOW* landing_holder(WINDOW* target) {
    EditorDocument& d = editor_document();
    if (target == d.root && d.root)
        for (WINDOW* c = d.root->first; c; c = c->next)
            if (window_is_visible(c)) {
                target = c;
                break;
            }
    return target ? editor_object_holder(target) : nullptr;
}

void creation_point(EditorObject* kind, WINDOW* target, int* x, int* y) {
    *x = *y = kStep;
    WINDOW* holder = kind ? landing_holder(target) : nullptr;
    if (!holder)
        return;
    const int w = kind->default_width, h = kind->default_height;
    if (inside(view_part(holder), kStep, kStep, w, h) && covers_nothing(holder, kStep, kStep, w, h))
        return;
    free_place(holder, w, h, x, y);
}

void landing_note_copy(const string& text, int origin_x, int origin_y) {
    EditorDocument& d = editor_document();
    d.copied_hash = text.empty() ? 0 : text_hash(text.c_str());
    d.copied_x = origin_x;
    d.copied_y = origin_y;
}

bool landing_copied_origin(const char* text, int* x, int* y) {
    EditorDocument& d = editor_document();
    if (!d.copied_hash || !text || text_hash(text) != d.copied_hash)
        return false;
    *x = d.copied_x;
    *y = d.copied_y;
    return true;
}

PastePlace landing_place_paste(WINDOW* target, const char* text, const int* origin) {
    PastePlace place;
    place.into = target;
    Box group;
    if (!text_bounds(text, &group))
        return place;
    WINDOW* holder = landing_holder(target);
    if (!holder)
        return place;
    if (target == editor_document().root)
        place.into = holder;
    const Box area = whole(holder);
    const int w = group.width, h = group.height;
    auto at = [&](int x, int y) {
        place.dx = x - group.x;
        place.dy = y - group.y;
        return place;
    };
    // The group's top-left corner where the steps start from.
    int base_x, base_y;
    if (origin) {
        base_x = origin[0] + group.x;
        base_y = origin[1] + group.y;
        for (int k = 0; inside(area, base_x + k * kStep, base_y + k * kStep, w, h); k++)
            if (covers_nothing(holder, base_x + k * kStep, base_y + k * kStep, w, h))
                return at(base_x + k * kStep, base_y + k * kStep);
    } else {
        const Box view = view_part(holder);
        base_x = view.x;
        base_y = view.y;
    }
    int x = 0, y = 0;
    if (free_place(holder, w, h, &x, &y))
        return at(x, y);
    int k = 1;
    while (something_starts_at(holder, base_x + k * kStep, base_y + k * kStep) &&
           inside(area, base_x + (k + 1) * kStep, base_y + (k + 1) * kStep, w, h))
        k++;
    return at(base_x + k * kStep, base_y + k * kStep);
}

void landing_show_selection() {
    EditorDocument& d = editor_document();
    WINDOW* view = d.root;
    if (!window_is_live(view))
        return;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int i = 0; i < d.selection_count; i++) {
        WINDOW* w = d.selection[i] ? d.selection[i]->window : nullptr;
        // Pages fill the view's content: nothing to show them by.
        if (!window_is_live(w) || w == view || w->owner == view)
            continue;
        left = std::min(left, w->abs_x);
        top = std::min(top, w->abs_y);
        right = std::max(right, w->abs_x + w->rect.width);
        bottom = std::max(bottom, w->abs_y + w->rect.height);
    }
    if (left > right)
        return;
    // In the view's content coordinates.
    const int ox = view->abs_x + view->client.x - view->scroll_x, oy = view->abs_y + view->client.y - view->scroll_y;
    const int sx = scrolled_to(view->scroll_x, view->client.width, left - ox, right - ox);
    const int sy = scrolled_to(view->scroll_y, view->client.height, top - oy, bottom - oy);
    if (sx != view->scroll_x)
        window_set_scroll_x(view, sx);
    if (sy != view->scroll_y && window_is_live(view))
        window_set_scroll_y(view, sy);
}
