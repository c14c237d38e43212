#include "editor/landing.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "editor/document.h"
#include "editor/edit_command.h"
#include "editor/editor_object.h"
#include "editor/node.h"
#include "editor/undo_history.h"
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

// What lands: the box around it and where each of its windows starts, from
// the box's corner; `self` is a window made already that it may cover (the
// one being placed).
struct Group {
    int width = 0, height = 0;
    std::vector<std::pair<int, int>> starts{{0, 0}};
    WINDOW* self = nullptr;
};

// The controls of the holder that a landing keeps clear of.
bool counts(WINDOW* c, const Group& g) { return c != g.self && editor_node_of(c); }

bool covers_nothing(WINDOW* holder, const Group& g, int x, int y) {
    for (WINDOW* c = holder->first; c; c = c->next) {
        if (!window_is_visible(c) || !counts(c, g))
            continue;
        const WindowRect& r = c->rect;
        if (x < r.x + r.width && r.x < x + g.width && y < r.y + r.height && r.y < y + g.height)
            return false;
    }
    return true;
}

// The rule every landing keeps: no window of the group starts where a control
// of the holder already starts (two controls at one place hide each other).
bool starts_clear(WINDOW* holder, const Group& g, int x, int y) {
    for (WINDOW* c = holder->first; c; c = c->next)
        if (counts(c, g))
            for (const auto& [sx, sy] : g.starts)
                if (c->rect.x == x + sx && c->rect.y == y + sy)
                    return false;
    return true;
}

// A free place: the group covers no control there.
bool free_at(WINDOW* holder, const Group& g, int x, int y) {
    return covers_nothing(holder, g, x, y) && starts_clear(holder, g, x, y);
}

// The first place of the group in `area`, in steps of 20 across then down
// from 20 inside its corner, where `fits` holds.
template <typename Fits>
bool place_in(const Box& area, const Group& g, const Fits& fits, int* x, int* y) {
    for (int py = area.y + kStep; py + g.height <= area.y + area.height; py += kStep)
        for (int px = area.x + kStep; px + g.width <= area.x + area.width; px += kStep)
            if (fits(px, py)) {
                *x = px;
                *y = py;
                return true;
            }
    return false;
}

// In view first, else anywhere on the holder (the preview then scrolls there).
template <typename Fits>
bool place_on(WINDOW* holder, const Group& g, const Fits& fits, int* x, int* y) {
    return place_in(view_part(holder), g, fits, x, y) || place_in(whole(holder), g, fits, x, y);
}

// The container (or page) that holds `holder`; null above a page.
WINDOW* holder_above(WINDOW* holder) { return holder->owner ? editor_object_holder(holder->owner) : nullptr; }

// The first free place in view on `holder` (the top left while nothing is
// there), else anywhere on it, else the same on each holder up to the page,
// so that a container too small or too full lets it go to the page. With no
// free place anywhere: the first place on the page where it starts on no
// control, else (larger than the page) along the steps from the view's
// corner to the first such place.
Landing free_landing(WINDOW* holder, const Group& g) {
    Landing at{holder, kStep, kStep};
    for (WINDOW* h = holder; h; h = holder_above(h)) {
        at.into = h;
        auto is_free = [&](int x, int y) { return free_at(h, g, x, y); };
        if (place_on(h, g, is_free, &at.x, &at.y))
            return at;
    }
    WINDOW* page = at.into;
    auto starts_none = [&](int x, int y) { return starts_clear(page, g, x, y); };
    if (place_on(page, g, starts_none, &at.x, &at.y))
        return at;
    const Box view = view_part(page);
    int k = 1;
    while (!starts_clear(page, g, view.x + k * kStep, view.y + k * kStep))
        k++;
    at.x = view.x + k * kStep;
    at.y = view.y + k * kStep;
    return at;
}

// The box around the windows a copy text holds at its top level (a library's
// ZRML root counts as none), in the text's own coordinates, and where each
// of them starts.
struct Bounds {
    int depth = 0;
    bool any = false;
    bool pages = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::pair<int, int>> starts;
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
        b.starts.emplace_back(int(x), int(y));
        b.any = true;
    }
    if (event & XML_EVENT_CLOSE) {
        b.depth--;
        delete tag;
    }
}

// The group a copy text holds, its corner in the text's coordinates at
// `x`, `y`; false when the text holds no window at its top level, or pages.
bool text_group(const char* text, Group* out, int* x, int* y) {
    Bounds b;
    XML_DOCUMENT document;
    document.parse(text, bounds_tag, &b);
    document.delete_all();
    if (!b.any || b.pages)
        return false;
    out->width = b.right - b.left;
    out->height = b.bottom - b.top;
    out->starts.clear();
    for (const auto& [sx, sy] : b.starts)
        out->starts.emplace_back(sx - b.left, sy - b.top);
    *x = b.left;
    *y = b.top;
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

Landing creation_place(WINDOW* target, int width, int height, WINDOW* made) {
    WINDOW* holder = landing_holder(target);
    if (!holder)
        return Landing{target, kStep, kStep};
    Group g;
    g.width = width;
    g.height = height;
    g.self = made;
    return free_landing(holder, g);
}

WINDOW* landing_create(EditorObject* kind, const char* name, WINDOW* target) {
    if (!kind)
        return nullptr;
    const Landing at = creation_place(target, kind->default_width, kind->default_height);
    const int32_t steps = undo_history().change_counter;
    WINDOW* made = editor_make_object(kind, name, at.into, at.x, at.y);
    // The control raised its size past what its kind writes (a Fader is at
    // least 200 high): the place was chosen for a smaller box. Where its own
    // size lands elsewhere, it is taken back and made again there, and the
    // history keeps one creation. Only a step of its own is taken back: a
    // creation the history could not record was taken back by the command
    // already, and the step on top is the user's.
    const bool own_step = undo_history().change_counter != steps && undo_undo_head();
    if (made && own_step && (made->rect.width != kind->default_width || made->rect.height != kind->default_height)) {
        const Landing again = creation_place(target, made->rect.width, made->rect.height, made);
        if ((again.into != at.into || again.x != at.x || again.y != at.y) && editor_undo())
            made = editor_make_object(kind, name, again.into, again.x, again.y);
    }
    return editor_finish_object(made);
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
    Group g;
    int gx = 0, gy = 0;
    if (!text_group(text, &g, &gx, &gy))
        return place;
    WINDOW* holder = landing_holder(target);
    if (!holder)
        return place;
    if (target == editor_document().root)
        place.into = holder;
    auto at = [&](const Landing& l) {
        if (l.into != holder)
            place.into = l.into;
        place.dx = l.x - gx;
        place.dy = l.y - gy;
        return place;
    };
    // Where it came from while nothing starts there (a cut put back, a copy
    // into another page), else 20 right of and below that, and 20 further
    // each time that is taken too (by the original, then by earlier copies).
    if (origin) {
        const Box area = whole(holder);
        for (int k = 0;; k++) {
            const int x = origin[0] + gx + k * kStep, y = origin[1] + gy + k * kStep;
            if (!inside(area, x, y, g.width, g.height))
                break;
            if (starts_clear(holder, g, x, y))
                return at(Landing{holder, x, y});
        }
    }
    return at(free_landing(holder, g));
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
