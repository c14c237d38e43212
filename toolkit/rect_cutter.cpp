// Many cuts out of one rectangle list: the same list, in the same order, as
// calling dirty_rects_subtract once per cut, without looking at every entry
// for every cut. A window's background is its area less every child; with
// hundreds of children the list holds hundreds of pieces, and the plain
// subtraction compared each cut with each piece.
//
// The entries sit in a grid of cells over the area they all lie in, so a cut
// only looks at the entries in the cells it covers. Which entries overlap
// does not depend on the order of the list; the order the subtraction leaves
// does, and it follows from the overlapping ones alone: the subtraction walks
// the list upwards, and each entry it takes out is replaced by the last one
// (an entry it has not looked at yet, or a piece of this same cut, which
// never overlaps the cut).

#include <algorithm>
#include <vector>

#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

namespace {

constexpr int kSide = 32;           // cells on each axis
constexpr int64_t kWideCells = 64;  // an entry over more cells is kept apart

struct Box {
    int64_t x0, y0, x1, y1;
};

Box box_of(const WindowRect& r) { return Box{r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height}; }

bool overlaps(const WindowRect& a, const WindowRect& b) {
    return int64_t(a.x) < int64_t(b.x) + b.width && int64_t(b.x) < int64_t(a.x) + a.width &&
           int64_t(a.y) < int64_t(b.y) + b.height && int64_t(b.y) < int64_t(a.y) + a.height && a.width > 0 &&
           a.height > 0 && b.width > 0 && b.height > 0;
}

}  // namespace

struct RectCutter::Grid {
    Box bounds{0, 0, 0, 0};
    int64_t cell_w = 1, cell_h = 1;
    std::vector<std::vector<int>> cells = std::vector<std::vector<int>>(size_t(kSide) * kSide);
    std::vector<int> wide;
    std::vector<int> id_at;   // position: entry id
    std::vector<int> pos_of;  // entry id: position
    std::vector<int> free_ids;
    std::vector<uint32_t> stamp;  // entry id: the cut that last met it
    uint32_t cut_number = 0;
    std::vector<int> found;  // ids of the entries a cut overlaps

    // The cells an entry covers; false when it is kept with the wide ones.
    bool range(const WindowRect& r, int* c0, int* r0, int* c1, int* r1) const {
        Box b = box_of(r);
        auto clampi = [](int64_t v) { return int(v < 0 ? 0 : v >= kSide ? kSide - 1 : v); };
        *c0 = clampi((b.x0 - bounds.x0) / cell_w);
        *c1 = clampi((b.x1 - 1 - bounds.x0) / cell_w);
        *r0 = clampi((b.y0 - bounds.y0) / cell_h);
        *r1 = clampi((b.y1 - 1 - bounds.y0) / cell_h);
        return int64_t(*c1 - *c0 + 1) * (*r1 - *r0 + 1) <= kWideCells;
    }

    static void drop(std::vector<int>& v, int id) {
        auto it = std::find(v.begin(), v.end(), id);
        if (it != v.end()) {
            *it = v.back();
            v.pop_back();
        }
    }

    // Entries with no area are never cut, so they need no cells.
    void add(const WindowRect& r, int id) {
        if (r.width <= 0 || r.height <= 0)
            return;
        int c0, r0, c1, r1;
        if (!range(r, &c0, &r0, &c1, &r1)) {
            wide.push_back(id);
            return;
        }
        for (int y = r0; y <= r1; y++)
            for (int x = c0; x <= c1; x++)
                cells[size_t(y) * kSide + x].push_back(id);
    }

    void remove(const WindowRect& r, int id) {
        if (r.width <= 0 || r.height <= 0)
            return;
        int c0, r0, c1, r1;
        if (!range(r, &c0, &r0, &c1, &r1)) {
            drop(wide, id);
            return;
        }
        for (int y = r0; y <= r1; y++)
            for (int x = c0; x <= c1; x++)
                drop(cells[size_t(y) * kSide + x], id);
    }
};

RectCutter::RectCutter() : grid_(new Grid) {}
RectCutter::~RectCutter() { delete grid_; }

void RectCutter::start(WindowRect* list, int count, int capacity) {
    Grid& g = *grid_;
    list_ = list;
    count_ = count < 0 ? 0 : count;
    capacity_ = capacity;
    for (auto& c : g.cells)
        c.clear();
    g.wide.clear();
    g.free_ids.clear();
    size_t slots = size_t(capacity > count_ ? capacity : count_);
    g.id_at.assign(slots, -1);
    g.pos_of.assign(slots, -1);
    g.stamp.assign(slots, 0);
    g.cut_number = 0;
    // Every entry, and so every piece cut from one, lies in their common box.
    bool any = false;
    for (int i = 0; i < count_; i++) {
        Box b = box_of(list[i]);
        if (list[i].width <= 0 || list[i].height <= 0)
            continue;
        if (!any) {
            g.bounds = b;
            any = true;
        } else {
            g.bounds.x0 = std::min(g.bounds.x0, b.x0);
            g.bounds.y0 = std::min(g.bounds.y0, b.y0);
            g.bounds.x1 = std::max(g.bounds.x1, b.x1);
            g.bounds.y1 = std::max(g.bounds.y1, b.y1);
        }
    }
    if (!any)
        g.bounds = Box{0, 0, 1, 1};
    g.cell_w = std::max<int64_t>(1, (g.bounds.x1 - g.bounds.x0 + kSide - 1) / kSide);
    g.cell_h = std::max<int64_t>(1, (g.bounds.y1 - g.bounds.y0 + kSide - 1) / kSide);
    for (int i = int(slots) - 1; i >= count_; i--)
        g.free_ids.push_back(i);
    for (int i = 0; i < count_; i++) {
        g.id_at[size_t(i)] = i;
        g.pos_of[size_t(i)] = i;
        g.add(list[i], i);
    }
}

int RectCutter::cut(const WindowRect& cut) {
    Grid& g = *grid_;
    if (count_ <= 0)
        return count_;
    Box c = box_of(cut);
    if (cut.width <= 0 || cut.height <= 0 || c.x0 >= g.bounds.x1 || g.bounds.x0 >= c.x1 || c.y0 >= g.bounds.y1 ||
        g.bounds.y0 >= c.y1)
        return count_;
    // The entries the cut overlaps, by the cells it covers.
    g.cut_number++;
    g.found.clear();
    auto consider = [&](int id) {
        if (g.stamp[size_t(id)] == g.cut_number)
            return;
        g.stamp[size_t(id)] = g.cut_number;
        if (overlaps(list_[g.pos_of[size_t(id)]], cut))
            g.found.push_back(id);
    };
    for (int id : g.wide)
        consider(id);
    int c0, r0, c1, r1;
    g.range(cut, &c0, &r0, &c1, &r1);
    for (int y = r0; y <= r1; y++)
        for (int x = c0; x <= c1; x++)
            for (int id : g.cells[size_t(y) * kSide + x])
                consider(id);
    if (g.found.empty())
        return count_;
    // In list order; a later one that moves down into a freed place is taken
    // next, before the ones above it, as the plain walk would.
    std::sort(g.found.begin(), g.found.end(), [&](int a, int b) { return g.pos_of[size_t(a)] < g.pos_of[size_t(b)]; });
    // Stamps: `waiting` marks the overlapping entries not handled yet,
    // `done` the handled ones and this cut's pieces.
    uint32_t waiting = ++g.cut_number;
    uint32_t done = ++g.cut_number;
    for (int id : g.found)
        g.stamp[size_t(id)] = waiting;
    int total = count_;
    size_t next = 0;
    int pending = -1;
    for (;;) {
        int id;
        if (pending >= 0) {
            id = pending;
            pending = -1;
        } else {
            while (next < g.found.size() && g.stamp[size_t(g.found[next])] == done)
                next++;
            if (next == g.found.size())
                break;
            id = g.found[next++];
        }
        g.stamp[size_t(id)] = done;
        int p = g.pos_of[size_t(id)];
        WindowRect r = list_[p];
        g.remove(r, id);
        int last = total - 1;
        int moved = g.id_at[size_t(last)];
        list_[p] = list_[last];
        g.id_at[size_t(p)] = moved;
        g.pos_of[size_t(moved)] = p;
        g.id_at[size_t(last)] = -1;
        total--;
        g.free_ids.push_back(id);
        g.pos_of[size_t(id)] = -1;
        // An entry of this cut's list that has not been handled yet.
        if (moved != id && g.stamp[size_t(moved)] == waiting)
            pending = moved;

        WindowRect pieces[4];
        int n = tk_rect_pieces_outside(r, cut, pieces);
        for (int k = 0; k < n && total < capacity_; k++) {
            int nid = g.free_ids.back();
            g.free_ids.pop_back();
            list_[total] = pieces[k];
            g.id_at[size_t(total)] = nid;
            g.pos_of[size_t(nid)] = total;
            g.stamp[size_t(nid)] = done;  // pieces never overlap their cut
            g.add(pieces[k], nid);
            total++;
        }
    }
    count_ = total;
    return count_;
}
