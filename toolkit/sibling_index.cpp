// Sibling indexes: answers about a window's children that would otherwise
// walk the whole child list, for parents with many children (a project page
// holds thousands of objects). Painting asks which later siblings overlap a
// rectangle, once per window and per ancestor level; the layout reader asks
// which child has an id or a text, once per element. The walks are linear in the
// number of siblings, so a tree of n windows under one parent took n² steps.
//
// An index is a cache: it is only used while nothing it depends on changed.
// The toolkit counts every change to child lists and ids (tk_children_changed,
// except that a window created at the end of its parent is caught up without
// a rebuild), to positions and sizes (tk_geometry_changed) and, for the text
// index, which lives only within a layout read, every window_set_text
// (tk_texts_changed). Visibility and
// the other flags are read from the windows themselves at every answer, and
// every candidate is checked again by the caller, so an index only decides
// which siblings need not be looked at.

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

namespace {

// Below this many children the plain walk is as quick as any index.
constexpr int32_t kIndexFrom = 32;
// The grid has about one cell per child, at most this many on each axis.
constexpr int kGridMax = 256;
// A child over more cells than this is a candidate for every question.
constexpr int64_t kWideCells = 64;
// Parents whose indexes are kept at once (the reader alternates between a
// page and the object it is in; painting between a few levels).
constexpr int kSlots = 4;
// A read builds a parent's text index only once it has asked about that
// parent this often: an open asks for every window it makes, an edit or a
// device text applies a window or two, and building the index asks every
// child for its text, more than the plain walk of those few asks does.
constexpr int kAsksBeforeTextIndex = 8;
// The text index starts lower than the others: every plain walk asks each
// child for its text through its procedure, and a page an open fills would
// otherwise be walked whole for each of its first few dozen windows (once
// built, each window made after is asked once, as it is found).
constexpr int32_t kTextIndexFrom = 8;

bool g_enabled = true;
uint64_t g_children_epoch = 1;
uint64_t g_geometry_epoch = 1;
uint64_t g_use_clock = 0;

struct Box {
    int64_t x0, y0, x1, y1;  // half-open
};

bool box_of(const WINDOW* w, Box* out) {
    if (w->rect.width <= 0 || w->rect.height <= 0)
        return false;
    *out = Box{w->abs_x, w->abs_y, int64_t(w->abs_x) + w->rect.width, int64_t(w->abs_y) + w->rect.height};
    return true;
}

// ---------------------------------------------------------------------------
// Overlap index: the children of one parent in a uniform grid over their
// bounding box, cell lists in child order.

struct OverlapIndex {
    WINDOW* parent = nullptr;
    uint64_t children_epoch = 0, geometry_epoch = 0, used = 0;
    int32_t count = 0;
    WINDOW* last = nullptr;
    std::vector<WINDOW*> kids;
    std::unordered_map<const WINDOW*, int> position;
    Box bounds{0, 0, 0, 0};
    int64_t cell_w = 1, cell_h = 1;
    int cols = 0, rows = 0;
    std::vector<int> cell_start;  // rows * cols + 1
    std::vector<int> cell_items;
    std::vector<int> wide;
    std::vector<int> scratch;

    bool valid_for(const WINDOW* p) const {
        return parent == p && children_epoch == g_children_epoch && geometry_epoch == g_geometry_epoch &&
               count == p->count && last == p->last;
    }

    void cell_range(const Box& b, int* c0, int* r0, int* c1, int* r1) const {
        auto clampi = [](int64_t v, int hi) { return int(v < 0 ? 0 : v > hi ? hi : v); };
        *c0 = clampi((b.x0 - bounds.x0) / cell_w, cols - 1);
        *c1 = clampi((b.x1 - 1 - bounds.x0) / cell_w, cols - 1);
        *r0 = clampi((b.y0 - bounds.y0) / cell_h, rows - 1);
        *r1 = clampi((b.y1 - 1 - bounds.y0) / cell_h, rows - 1);
    }

    void build(WINDOW* p) {
        parent = p;
        children_epoch = g_children_epoch;
        geometry_epoch = g_geometry_epoch;
        count = p->count;
        last = p->last;
        kids.clear();
        position.clear();
        wide.clear();
        bool any = false;
        for (WINDOW* c = p->first; c; c = c->next) {
            position[c] = int(kids.size());
            kids.push_back(c);
            Box b;
            if (!box_of(c, &b))
                continue;
            if (!any) {
                bounds = b;
                any = true;
            } else {
                bounds.x0 = std::min(bounds.x0, b.x0);
                bounds.y0 = std::min(bounds.y0, b.y0);
                bounds.x1 = std::max(bounds.x1, b.x1);
                bounds.y1 = std::max(bounds.y1, b.y1);
            }
        }
        cols = rows = any ? 1 : 0;
        cell_start.assign(size_t(cols) * rows + 1, 0);
        cell_items.clear();
        if (!any)
            return;
        int side = 1;
        while (side < kGridMax && int64_t(side) * side < int64_t(kids.size()))
            side++;
        cols = rows = side;
        cell_w = std::max<int64_t>(1, (bounds.x1 - bounds.x0 + cols - 1) / cols);
        cell_h = std::max<int64_t>(1, (bounds.y1 - bounds.y0 + rows - 1) / rows);
        cell_start.assign(size_t(cols) * rows + 1, 0);
        // Two passes: count per cell, then fill (cell lists stay in child order).
        for (int pass = 0; pass < 2; pass++) {
            std::vector<int> fill;
            if (pass == 1) {
                for (size_t i = 1; i < cell_start.size(); i++)
                    cell_start[i] += cell_start[i - 1];
                cell_items.assign(size_t(cell_start.back()), 0);
                fill.assign(cell_start.begin(), cell_start.end() - 1);
            }
            for (int i = 0; i < int(kids.size()); i++) {
                Box b;
                if (!box_of(kids[size_t(i)], &b))
                    continue;
                int c0, r0, c1, r1;
                cell_range(b, &c0, &r0, &c1, &r1);
                if (int64_t(c1 - c0 + 1) * (r1 - r0 + 1) > kWideCells) {
                    if (pass == 0)
                        wide.push_back(i);
                    continue;
                }
                for (int r = r0; r <= r1; r++)
                    for (int c = c0; c <= c1; c++) {
                        size_t cell = size_t(r) * cols + c;
                        if (pass == 0)
                            cell_start[cell + 1]++;
                        else
                            cell_items[size_t(fill[cell]++)] = i;
                    }
            }
        }
    }

    // Children after position `after` whose box may overlap `q`, in child
    // order, into `scratch`.
    void candidates(int after, const Box& q) {
        scratch.clear();
        for (int i : wide)
            if (i > after)
                scratch.push_back(i);
        if (cols > 0 && q.x0 < bounds.x1 && bounds.x0 < q.x1 && q.y0 < bounds.y1 && bounds.y0 < q.y1) {
            int c0, r0, c1, r1;
            cell_range(q, &c0, &r0, &c1, &r1);
            for (int r = r0; r <= r1; r++)
                for (int c = c0; c <= c1; c++) {
                    size_t cell = size_t(r) * cols + c;
                    for (int k = cell_start[cell]; k < cell_start[cell + 1]; k++)
                        if (cell_items[size_t(k)] > after)
                            scratch.push_back(cell_items[size_t(k)]);
                }
        }
        std::sort(scratch.begin(), scratch.end());
        scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
    }
};

// ---------------------------------------------------------------------------
// Id index: the children of one parent by id, each id's children in child
// order. Windows created at the end of the parent since it was built are
// added as they are found.

struct IdIndex {
    WINDOW* parent = nullptr;
    uint64_t children_epoch = 0, used = 0;
    WINDOW* last = nullptr;  // the last child taken in
    int32_t count = 0;
    std::vector<WINDOW*> kids;
    std::vector<int> next_same;                              // the next child with the same id, or -1
    std::unordered_map<uint32_t, std::pair<int, int>> ends;  // id: first and last position

    void take(WINDOW* c) {
        int i = int(kids.size());
        kids.push_back(c);
        next_same.push_back(-1);
        auto [it, fresh] = ends.try_emplace(c->id, i, i);
        if (!fresh) {
            next_same[size_t(it->second.second)] = i;
            it->second.second = i;
        }
        last = c;
        count++;
    }

    void build(WINDOW* p) {
        parent = p;
        children_epoch = g_children_epoch;
        kids.clear();
        next_same.clear();
        ends.clear();
        count = 0;
        last = nullptr;
        for (WINDOW* c = p->first; c; c = c->next)
            take(c);
    }

    // Brings the index up to date (a rebuild when more than creations happened).
    void refresh(WINDOW* p) {
        if (parent != p || children_epoch != g_children_epoch) {
            build(p);
            return;
        }
        if (last == p->last && count == p->count)
            return;
        // Only creations happened: new children at the end.
        WINDOW* c = last ? last->next : p->first;
        for (; c; c = c->next)
            take(c);
        if (last != p->last || count != p->count)
            build(p);
    }
};

// ---------------------------------------------------------------------------
// Text index: the children of one parent by the text each answers (its
// characters up to the first NUL, as the reader compares them), each text's
// children in child order. Asking a child may run any code: an answer that
// changes the tree or a text leaves the index unusable until it is built
// again. Children created at the end since are asked as they are found.

uint64_t g_text_epoch = 1;
int g_text_holds = 0;

struct TextIndex {
    WINDOW* parent = nullptr;
    uint64_t children_epoch = 0, text_epoch = 0, used = 0;
    WINDOW* last = nullptr;
    int32_t count = 0;
    int32_t asks = 0;  // while not built: the read's asks about `parent`
    bool built = false, usable = false;
    std::vector<WINDOW*> kids;
    std::vector<int> next_same;
    std::unordered_map<std::string, std::pair<int, int>> ends;

    // False when asking changed the tree or a text.
    bool take(WINDOW* c) {
        uint64_t children = g_children_epoch, texts = g_text_epoch;
        WindowProc proc = tk_proc_of(c);
        intptr_t answer = proc ? proc(c, MSG_GETTEXT, 0, 0, 0) : 0;
        if (g_children_epoch != children || g_text_epoch != texts)
            return false;
        const string* t = answer ? reinterpret_cast<const string*>(answer) : &c->text;
        size_t held = t->buffer ? size_t(t->length) : 0;
        const char* end = held ? static_cast<const char*>(std::memchr(t->buffer, 0, held)) : nullptr;
        std::string key(held ? t->buffer : "", end ? size_t(end - t->buffer) : held);
        int i = int(kids.size());
        kids.push_back(c);
        next_same.push_back(-1);
        auto [it, fresh] = ends.try_emplace(std::move(key), i, i);
        if (!fresh) {
            next_same[size_t(it->second.second)] = i;
            it->second.second = i;
        }
        last = c;
        count++;
        return true;
    }

    void build(WINDOW* p) {
        parent = p;
        built = true;
        children_epoch = g_children_epoch;
        text_epoch = g_text_epoch;
        kids.clear();
        next_same.clear();
        ends.clear();
        count = 0;
        last = nullptr;
        usable = false;
        for (WINDOW* c = p->first; c; c = c->next)
            if (!take(c))
                return;
        usable = true;
    }

    // Brings the index up to date; false when it cannot answer.
    bool refresh(WINDOW* p) {
        if (parent != p || !built || children_epoch != g_children_epoch || text_epoch != g_text_epoch) {
            build(p);
            return usable;
        }
        if (!usable)
            return false;
        if (last == p->last && count == p->count)
            return true;
        for (WINDOW* c = last ? last->next : p->first; c; c = c->next)
            if (!take(c)) {
                usable = false;
                return false;
            }
        if (last != p->last || count != p->count)
            build(p);
        return usable;
    }
};

OverlapIndex g_overlap[kSlots];
IdIndex g_ids[kSlots];
TextIndex g_texts[kSlots];

template <class Index>
Index* slot_for(Index* slots, const WINDOW* parent) {
    Index* pick = &slots[0];
    for (int i = 0; i < kSlots; i++) {
        if (slots[i].parent == parent)
            return &slots[i];
        if (slots[i].used < pick->used)
            pick = &slots[i];
    }
    return pick;
}

}  // namespace

void tk_children_changed() { g_children_epoch++; }
uint64_t tk_children_epoch() { return g_children_epoch; }
void tk_geometry_changed() { g_geometry_epoch++; }

void tk_sibling_indexes_set_enabled(bool on) { g_enabled = on; }

bool tk_sibling_indexes_enabled() { return g_enabled; }

void tk_sibling_indexes_clear() {
    for (int i = 0; i < kSlots; i++) {
        g_overlap[i] = OverlapIndex{};
        g_ids[i] = IdIndex{};
        g_texts[i] = TextIndex{};
    }
}

void tk_texts_changed() { g_text_epoch++; }

void tk_text_index_hold(bool on) {
    if (on ? g_text_holds++ > 0 : --g_text_holds > 0)
        return;
    for (TextIndex& index : g_texts)
        index = TextIndex{};
}

int tk_children_with_text(WINDOW* parent, const char* text, int32_t n, SiblingVisit visit, void* user) {
    if (g_text_holds <= 0 || parent->count < kTextIndexFrom || !g_enabled)
        return -1;
    TextIndex* index = slot_for(g_texts, parent);
    if (index->parent != parent) {
        *index = TextIndex{};
        index->parent = parent;
    }
    index->used = ++g_use_clock;
    if (!index->built && ++index->asks < kAsksBeforeTextIndex)
        return -1;
    if (!index->refresh(parent))
        return -1;
    auto at = index->ends.find(std::string(text, size_t(n)));
    if (at == index->ends.end())
        return 1;
    // The visit asks the windows for their texts, which may run any code:
    // it walks a copy.
    std::vector<WINDOW*> order;
    for (int i = at->second.first; i >= 0; i = index->next_same[size_t(i)])
        order.push_back(index->kids[size_t(i)]);
    for (WINDOW* c : order)
        if (!visit(c, user))
            return 0;
    return 1;
}

bool tk_later_siblings_overlapping(WINDOW* window, const WindowRect& area, SiblingVisit visit, void* user) {
    WINDOW* parent = window->owner;
    // Top-level windows draw into native windows of their own: a dialog over
    // the main window hides none of the main window's pixels, and leaving them
    // unpainted showed through once the dialog moved or closed.
    if (!parent || parent == window_state().root)
        return true;
    if (parent->count < kIndexFrom || !g_enabled) {
        for (WINDOW* s = window->next; s; s = s->next)
            if (!visit(s, user))
                return false;
        return true;
    }
    OverlapIndex* index = slot_for(g_overlap, parent);
    if (!index->valid_for(parent))
        index->build(parent);
    index->used = ++g_use_clock;
    auto at = index->position.find(window);
    if (at == index->position.end())
        return true;
    if (area.width <= 0 || area.height <= 0)
        return true;  // nothing overlaps an empty area
    Box q{area.x, area.y, int64_t(area.x) + area.width, int64_t(area.y) + area.height};
    index->candidates(at->second, q);
    // The visits only look and mark (they neither change the tree nor ask
    // again), so the scratch list stays as it is during the walk.
    for (int i : index->scratch)
        if (!visit(index->kids[size_t(i)], user))
            return false;
    return true;
}

bool tk_children_with_id(WINDOW* parent, uint32_t id, SiblingVisit visit, void* user) {
    if (parent->count < kIndexFrom || !g_enabled) {
        for (WINDOW* c = parent->first; c; c = c->next)
            if (c->id == id && !visit(c, user))
                return false;
        return true;
    }
    IdIndex* index = slot_for(g_ids, parent);
    index->refresh(parent);
    index->used = ++g_use_clock;
    auto at = index->ends.find(id);
    if (at == index->ends.end())
        return true;
    // The visit asks the windows for their texts, which may run any code:
    // it walks a copy.
    std::vector<WINDOW*> order;
    for (int i = at->second.first; i >= 0; i = index->next_same[size_t(i)])
        order.push_back(index->kids[size_t(i)]);
    for (WINDOW* c : order)
        if (!visit(c, user))
            return false;
    return true;
}
