// TREE: layout, sorting (natural text order and stable image groups),
// keyboard navigation, pointer notifications, the delete-neighbour rule and
// drop-target highlighting.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/xml.h"
#include "toolkit/support/widget_fixture.h"
#include "toolkit/widgets/tree.h"

namespace {

class TreeTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        main = top(0, 0, 400, 400);
        tree = child(main, 10, 10, 300, 300, 4, "TREE");
        ASSERT_NE(tree_of(tree), nullptr);
        ih = tree_of(tree)->item_height;
    }
    TreeItem* add(const char* text, TreeItem* parent = nullptr, PIXMAP* image = nullptr) {
        TreeItem* it = tree_add_item_str(tree, text, image, nullptr, parent, text, 0, nullptr, nullptr);
        EXPECT_NE(it, nullptr);
        return it;
    }
    std::vector<std::string> children(TreeItem* parent) const {
        std::vector<std::string> out;
        TreeItem* it = parent ? tree_item_get_first_child(parent) : tree_get_first_item(tree);
        for (; it; it = tree_item_get_next_sibling(it))
            out.push_back(tree_item_get_text(it)->c_str());
        return out;
    }
    static std::vector<TraceEntry> of(const MessageTrace& trace, int message) {
        std::vector<TraceEntry> out;
        for (const TraceEntry& e : trace.entries)
            if (e.message == message)
                out.push_back(e);
        return out;
    }
    static std::string name(intptr_t item) {
        return item ? tree_item_get_text(reinterpret_cast<TreeItem*>(item))->c_str() : "(none)";
    }
    WINDOW* main = nullptr;
    WINDOW* tree = nullptr;
    int ih = 0;
};

PIXMAP g_images[3] = {};

TEST_F(TreeTest, LayoutTable) {
    PIXMAP* img = &g_images[0];
    tree_set_compare(tree, nullptr);  // rows in the order of adding
    TreeItem* a = add("alpha", nullptr, img);
    TreeItem* a1 = add("a1", a);
    TreeItem* a1x = add("a1x", a1);
    TreeItem* b = add("beta");
    TreeItem* hidden = add("gamma");
    TreeItem* hidden_child = add("g1", hidden);
    tree_item_set_expanded(a, 1);
    tree_item_set_expanded(a1, 1);
    tree_item_set_expanded(hidden, 1);
    tree_item_set_visible(hidden, 0);
    const int row = ih + TREE_ROW_GAP;
    struct Case {
        uint32_t style;
        int image_icons;  // icon space of an item with an image
        int plain_icons;  // ... without one
    } cases[] = {
        {0, 20, 0},
        {TREE_ARROWS, 40, 20},
        {TREE_CHECKBOXES, 20, 0},  // items added before the style have no check box
        {TREE_ARROWS | TREE_CHECKBOXES, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        tree_set_style(tree, c.style);
        tree_layout(tree);
        struct Want {
            TreeItem* item;
            int x, y, icons;
        } want[] = {
            {a, 0, 0, c.image_icons},
            {a1, 20, row, c.plain_icons},
            {a1x, 40, 2 * row, c.plain_icons},
            {b, 0, 3 * row, c.plain_icons},
        };
        int widest = 0;
        for (const Want& w : want) {
            EXPECT_EQ(w.item->x, w.x) << w.item->text.c_str();
            EXPECT_EQ(w.item->y, w.y) << w.item->text.c_str();
            EXPECT_EQ(w.item->width, w.icons + w.item->text_width) << w.item->text.c_str();
            widest = std::max(widest, w.x + w.icons + w.item->text_width);
        }
        EXPECT_EQ(tree->content_width, widest + 4);
        EXPECT_EQ(tree->content_height, 4 * row + 2);  // the hidden item takes no row
    }
    (void)hidden_child;
    // A check box adds 20; taking it away shrinks the row again.
    tree_set_style(tree, TREE_CHECKBOXES);
    TreeItem* boxed = add("boxed");
    EXPECT_TRUE(tree_item_has_checkbox(boxed));
    tree_layout(tree);
    EXPECT_EQ(boxed->width, 20 + boxed->text_width);
    tree_item_set_has_checkbox(boxed, 0);
    tree_layout(tree);
    EXPECT_EQ(boxed->width, boxed->text_width);
}

TEST_F(TreeTest, SortOrders) {
    PIXMAP* same = &g_images[0];
    add("b", nullptr, same);
    add("a", nullptr, same);
    add("c", nullptr, same);
    add("item 10", nullptr, same);
    add("item 9", nullptr, same);
    EXPECT_EQ(children(nullptr), (std::vector<std::string>{"a", "b", "c", "item 9", "item 10"}));

    // Image groups follow the order the images were first given to items,
    // whatever their addresses. The order is the process's: images of their
    // own, which no other test gives to an item first.
    tree_clear(tree);
    static PIXMAP unseen[2] = {};
    PIXMAP* first_seen = &unseen[1];
    PIXMAP* later = &unseen[0];
    ASSERT_GT(first_seen, later);
    add("x", nullptr, first_seen);
    add("y", nullptr, later);
    add("z", nullptr, first_seen);
    add("w", nullptr, later);
    EXPECT_EQ(children(nullptr), (std::vector<std::string>{"x", "z", "w", "y"}));

    // Without a compare the order of adding stays; re-sorting follows it.
    tree_clear(tree);
    tree_set_compare(tree, nullptr);
    add("b");
    TreeItem* a = add("a");
    add("c");
    EXPECT_EQ(children(nullptr), (std::vector<std::string>{"b", "a", "c"}));
    tree_item_set_text(a, mstring("d"));
    EXPECT_EQ(children(nullptr), (std::vector<std::string>{"b", "d", "c"}));
    tree_set_compare(tree, tree_default_compare);
    tree_item_set_text(a, mstring("a"));
    EXPECT_EQ(children(nullptr), (std::vector<std::string>{"a", "b", "c"}));
}

// Adding to a list known to be in order appends an item that sorts after the
// last one without walking the list. Every step of each case is checked
// against the plain walk (a model list holding the same items): texts and
// images changed through the tree, duplicates, lists left unsorted by a
// compare set late, an image changed where the tree does not see it, and an
// item given its data word (which no compare reads: it stays in place), and
// a fill, in which an image changed unseen is told by starting a fill anew.
TEST_F(TreeTest, OrderedAppendMatchesThePlainWalk) {
    enum Op { ADD, RENAME, PIXMAPS, UNSEEN_IMAGE, COMPARE, DATA, FILL };
    struct Step {
        Op op;
        const char* text;  // ADD, RENAME
        int index;         // RENAME, PIXMAPS, UNSEEN_IMAGE, DATA: which added item; COMPARE: 1 default, 0 none;
                           // FILL: 1 starts one, 0 ends it
        int image;         // ADD, PIXMAPS, UNSEEN_IMAGE: g_images index
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"saved order, then one in the middle and one first",
         {{ADD, "F0_1", 0, 0},
          {ADD, "F0_2", 0, 0},
          {ADD, "F0_10", 0, 0},
          {ADD, "F0_11", 0, 0},
          {ADD, "F0_3", 0, 0},
          {ADD, "A", 0, 0},
          {ADD, "F0_12", 0, 0}}},
        {"duplicate names", {{ADD, "x", 0, 0}, {ADD, "x", 0, 0}, {ADD, "w", 0, 0}, {ADD, "x", 0, 0}, {ADD, "x", 0, 1}}},
        {"data given to an item among its twins and to unsorted siblings",
         {{ADD, "x", 0, 0},
          {ADD, "x", 0, 0},
          {DATA, nullptr, 0, 0},
          {ADD, "a", 0, 0},
          {DATA, nullptr, 0, 0},
          {COMPARE, nullptr, 0, 0},
          {ADD, "b", 0, 0},
          {COMPARE, nullptr, 1, 0},
          {DATA, nullptr, 3, 0}}},
        {"renamed children",
         {{ADD, "a", 0, 0},
          {ADD, "b", 0, 0},
          {ADD, "c", 0, 0},
          {RENAME, "0", 2, 0},
          {ADD, "d", 0, 0},
          {RENAME, "z", 1, 0},
          {ADD, "e", 0, 0},
          {RENAME, "b", 1, 0},
          {ADD, "y", 0, 0}}},
        {"images changed through the tree",
         {{ADD, "a", 0, 0},
          {ADD, "b", 0, 1},
          {ADD, "c", 0, 0},
          {PIXMAPS, nullptr, 0, 1},
          {ADD, "d", 0, 0},
          {ADD, "e", 0, 1},
          {PIXMAPS, nullptr, 1, 0},
          {ADD, "f", 0, 1}}},
        {"unsorted siblings: the compare set after the items",
         {{COMPARE, nullptr, 0, 0},
          {ADD, "c", 0, 0},
          {ADD, "a", 0, 0},
          {ADD, "b", 0, 0},
          {COMPARE, nullptr, 1, 0},
          {ADD, "bb", 0, 0},
          {ADD, "z", 0, 0},
          {ADD, "b", 0, 0}}},
        {"renamed while no compare, then the compare back",
         {{ADD, "a", 0, 0},
          {ADD, "b", 0, 0},
          {COMPARE, nullptr, 0, 0},
          {RENAME, "z", 0, 0},
          {COMPARE, nullptr, 1, 0},
          {ADD, "c", 0, 0},
          {ADD, "zz", 0, 0}}},
        {"an image changed where the tree does not see it",
         {{ADD, "a", 0, 0},
          {ADD, "b", 0, 0},
          {ADD, "c", 0, 0},
          {UNSEEN_IMAGE, nullptr, 0, 1},
          {ADD, "d", 0, 0},
          {ADD, "e", 0, 0}}},
        {"a fill, an image changed unseen and the fill started anew",
         {{FILL, nullptr, 1, 0},
          {ADD, "b", 0, 0},
          {ADD, "a", 0, 0},
          {ADD, "c", 0, 0},
          {RENAME, "0", 2, 0},
          {PIXMAPS, nullptr, 1, 1},
          {ADD, "d", 0, 0},
          {UNSEEN_IMAGE, nullptr, 0, 1},
          {FILL, nullptr, 1, 0},
          {ADD, "aa", 0, 1},
          {FILL, nullptr, 0, 0},
          {ADD, "f", 0, 0}}},
    };
    // Ranks are given in the order images are first seen: fix them before any case.
    add("rank 0", nullptr, &g_images[0]);
    add("rank 1", nullptr, &g_images[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree_clear(tree);
        tree_set_filling(tree, 0);
        tree_set_compare(tree, tree_default_compare);
        TreeCompareFn compare = tree_default_compare;
        std::vector<TreeItem*> added, model;
        // The plain walk: after every item it does not sort before.
        auto place = [&](TreeItem* item) {
            auto at = model.begin();
            if (compare)
                while (at != model.end() && compare(tree_item_get_text(item)->c_str(), tree_item_get_text(*at)->c_str(),
                                                    item->key, (*at)->key, item->pixmaps[0], (*at)->pixmaps[0]) >= 0)
                    ++at;
            else
                at = model.end();
            model.insert(at, item);
        };
        auto replace = [&](TreeItem* item) {
            if (!compare)
                return;
            model.erase(std::find(model.begin(), model.end(), item));
            place(item);
        };
        for (size_t i = 0; i < c.steps.size(); i++) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            switch (s.op) {
                case ADD:
                    added.push_back(add(s.text, nullptr, &g_images[s.image]));
                    place(added.back());
                    break;
                case RENAME:
                    tree_item_set_text(added[size_t(s.index)], mstring(s.text));
                    replace(added[size_t(s.index)]);
                    break;
                case PIXMAPS:
                    tree_item_set_pixmaps(added[size_t(s.index)], &g_images[s.image], nullptr);
                    replace(added[size_t(s.index)]);
                    break;
                case UNSEEN_IMAGE: added[size_t(s.index)]->pixmaps[0] = &g_images[s.image]; break;
                case DATA: tree_item_set_data(added[size_t(s.index)], i + 1); break;
                case COMPARE:
                    compare = s.index ? tree_default_compare : nullptr;
                    tree_set_compare(tree, compare);
                    break;
                case FILL: tree_set_filling(tree, s.index); break;
            }
            // Each item as its text and the step that added it (texts repeat).
            auto named = [&](TreeItem* it) {
                return std::string(tree_item_get_text(it)->c_str()) + "#" +
                       std::to_string(std::find(added.begin(), added.end(), it) - added.begin());
            };
            std::vector<std::string> got, want;
            for (TreeItem* it = tree_get_first_item(tree); it; it = tree_item_get_next_sibling(it))
                got.push_back(named(it));
            for (TreeItem* it : model)
                want.push_back(named(it));
            EXPECT_EQ(got, want);
            if (got != want)
                break;
        }
    }
}

TEST_F(TreeTest, KeyboardNavigationTable) {
    //   A (expanded)
    //     A1
    //     A2 (collapsed)
    //       A2a
    //   B
    //   C
    TreeItem* A = add("A");
    TreeItem* A1 = add("A1", A);
    TreeItem* A2 = add("A2", A);
    add("A2a", A2);
    TreeItem* B = add("B");
    TreeItem* C = add("C");
    std::map<std::string, TreeItem*> by_name = {{"A", A}, {"A1", A1}, {"A2", A2}, {"B", B}, {"C", C}};
    struct Case {
        const char* from;  // "" : nothing selected
        int key;
        const char* to;
        bool notified;
        bool a_expanded = true, a2_expanded = false;  // afterwards
    } cases[] = {
        {"A", KEY_DOWN, "A1", true},    {"A2", KEY_DOWN, "B", true},
        {"B", KEY_UP, "A2", true},      {"A1", KEY_UP, "A", true},
        {"A", KEY_UP, "A", false},      {"C", KEY_DOWN, "C", false},
        {"A1", KEY_LEFT, "A", true},    {"A", KEY_LEFT, "A", false, false},
        {"B", KEY_LEFT, "B", false},    {"A2", KEY_RIGHT, "A2", false, true, true},
        {"A", KEY_RIGHT, "A1", true},   {"B", KEY_RIGHT, "B", false},
        {"A1", KEY_END, "C", true},     {"C", KEY_BEGIN, "A", true},
        {"A", KEY_NEXT, "C", true},  // a page is more than the five rows
        {"C", KEY_PREVIOUS, "A", true}, {"", KEY_DOWN, "A", true},
        {"", KEY_SPACE, "A", true},     {"", KEY_RETURN, "", false},
        {"", KEY_RIGHT, "", false},
    };
    window_set_focus(tree, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " key " + std::to_string(c.key));
        tree_item_set_expanded(A, 1);
        tree_item_set_expanded(A2, 0);
        tree_clear_selection_quiet(tree);
        if (*c.from)
            tree_select_item(by_name[c.from], 1);
        MessageTrace trace;
        trace.attach(main, "main");
        EXPECT_EQ(input::key(c.key), 1);
        EXPECT_EQ(name(intptr_t(tree_get_selected(tree, 0))), *c.to ? c.to : "(none)");
        std::vector<TraceEntry> seen = of(trace, NOTIFY_SELECT);
        if (c.notified) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(name(seen[0].p2), c.to);
            EXPECT_STREQ(reinterpret_cast<const char*>(seen[0].p3), c.to);  // the key
        } else {
            EXPECT_TRUE(seen.empty());
        }
        EXPECT_EQ(tree_item_is_expanded(A), c.a_expanded);
        EXPECT_EQ(tree_item_is_expanded(A2), c.a2_expanded);
    }
}

TEST_F(TreeTest, PointerAndKeyNotifications) {
    tree_set_style(tree, TREE_CHECKBOXES | TREE_ARROWS);
    TreeItem* folder = add("folder");
    TreeItem* leaf = add("leaf", folder);
    TreeItem* other = add("other");
    tree_layout(tree);
    MessageTrace trace;
    trace.only({NOTIFY_SELECT, NOTIFY_ITEM_ACTIVATE, NOTIFY_CHECK, NOTIFY_ITEM_DELETE, NOTIFY_ITEM_MENU});
    trace.attach(main, "main");
    auto text_x = [&](TreeItem* it) { return 10 + 2 + it->x + 40 + 5; };  // past arrow and check box
    auto row_y = [&](TreeItem* it) { return 10 + 2 + it->y + ih / 2; };

    // Selecting a nested item expands its ancestors.
    tree_select_item(leaf, 1);
    EXPECT_TRUE(tree_item_is_expanded(folder));
    tree_layout(tree);
    // Clicking the selected item changes nothing; another is selected alone.
    input::click(text_x(leaf), row_y(leaf));
    EXPECT_TRUE(trace.names().empty());
    input::click(text_x(other), row_y(other));
    EXPECT_EQ(tree_get_selected_count(tree), 1);
    EXPECT_EQ(tree_get_selected(tree, 0), other);
    EXPECT_EQ(window_get_focus(), tree);
    // Keys on the selection.
    input::key(KEY_RETURN);
    input::key(KEY_SPACE);
    input::key(KEY_DELETE);
    // The arrow toggles (and selects); Alt makes the siblings follow.
    input::click(10 + 2 + folder->x + 5, row_y(folder));
    EXPECT_FALSE(tree_item_is_expanded(folder));
    {
        HeldKeys alt{KEY_ALT};
        tree_layout(tree);
        input::click(10 + 2 + folder->x + 5, row_y(folder));
    }
    EXPECT_TRUE(tree_item_is_expanded(folder));
    EXPECT_TRUE(tree_item_is_expanded(other));  // no children, but a sibling
    tree_layout(tree);
    // The check box selects and toggles.
    input::click(10 + 2 + leaf->x + 25, row_y(leaf));
    EXPECT_TRUE(tree_item_is_checked(leaf));
    // A double click on a leaf activates it; on a folder it toggles.
    input::double_click(text_x(other), row_y(other));
    input::double_click(text_x(folder), row_y(folder));
    EXPECT_FALSE(tree_item_is_expanded(folder));
    // A secondary release with exactly one selected item asks for a menu.
    gui_post_event(MSG_SECONDARY_DOWN, text_x(folder), row_y(folder));
    gui_post_event(MSG_SECONDARY_UP, text_x(folder), row_y(folder));
    auto line = [](const char* msg, const char* item, intptr_t p3) {
        return std::string("main ") + msg + " " + item + " " + std::to_string(p3);
    };
    std::vector<std::string> got;
    for (const TraceEntry& e : trace.entries) {
        std::string msg = MessageTrace::message_name(e.message);
        if (e.message == NOTIFY_SELECT || e.message == NOTIFY_ITEM_ACTIVATE || e.message == NOTIFY_CHECK ||
            e.message == NOTIFY_ITEM_DELETE || e.message == NOTIFY_ITEM_MENU) {
            intptr_t p3 = e.message == NOTIFY_SELECT || e.message == NOTIFY_ITEM_MENU ? 0 : e.p3;
            got.push_back(line(msg.c_str(), name(e.p2).c_str(), p3));
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{
                       line("SELECT", "other", 0),
                       line("306", "other", 0),      // Return
                       line("CHECK", "other", 1),    // Space: every item got a check box
                       line("304", "other", 0),      // Delete
                       line("SELECT", "folder", 0),  // the arrow picks its row
                       line("SELECT", "leaf", 0),
                       line("CHECK", "leaf", 1),
                       line("SELECT", "other", 0),
                       line("306", "other", 0),
                       line("SELECT", "folder", 0),
                       line("308", "folder", 0),
                   }));
}

// A press anywhere on a row picks that row alone and gives the tree the
// keyboard, so Delete takes what shows selected: on the arrow (which also
// opens or closes the row), on a leaf's arrow slot, left of a nested row's
// indent.
TEST_F(TreeTest, APressAnywhereOnARowSelectsIt) {
    tree_set_style(tree, TREE_ARROWS);
    TreeItem* page = add("page");
    TreeItem* group = add("group", page);
    TreeItem* fader = add("fader", group);
    add("knob", group);
    tree_item_set_expanded(page, 1);
    struct Case {
        const char* what;
        TreeItem* item;
        int x;  // from the row's indent
        bool group_expanded;
    } cases[] = {
        {"the arrow of a closed row", group, 5, true},
        {"the arrow of an open row", group, 5, false},
        {"a leaf's arrow slot", fader, 5, true},
        {"left of a nested row's indent", fader, -30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tree_item_set_expanded(group, c.item == group ? !c.group_expanded : 1);
        tree_select_item(page, 1);
        window_set_focus(main);
        tree_layout(tree);
        MessageTrace trace;
        trace.only({NOTIFY_SELECT});
        trace.attach(main, "main");
        input::click(10 + 2 + c.item->x + c.x, 10 + 2 + c.item->y + ih / 2);
        EXPECT_EQ(tree_item_is_expanded(group), c.group_expanded);
        ASSERT_EQ(tree_get_selected_count(tree), 1);
        EXPECT_EQ(name(intptr_t(tree_get_selected(tree, 0))), name(intptr_t(c.item)));
        EXPECT_EQ(window_get_focus(), tree);
        ASSERT_EQ(of(trace, NOTIFY_SELECT).size(), 1u);
        EXPECT_EQ(name(of(trace, NOTIFY_SELECT)[0].p2), name(intptr_t(c.item)));
    }
}

TEST_F(TreeTest, DeleteSelectsALiveNeighbour) {
    // Each case: the tree  P { c1 c2 c3 }  Q { q1 }  R, a selection, the item
    // deleted, and what is selected (and announced) afterwards.
    struct Case {
        const char* name;
        const char* selected;
        const char* deleted;
        const char* after;
        bool announced;
    } cases[] = {
        {"selected item: next sibling", "c2", "c2", "c3", true},
        {"last sibling: previous", "c3", "c3", "c2", true},
        {"only child: parent", "q1", "q1", "Q", true},
        {"ancestor of the selection: its next sibling", "c2", "P", "Q", true},
        {"nested ancestor of the selection", "q1", "Q", "R", true},
        {"unrelated item keeps the selection", "c1", "R", "c1", false},
    };
    int callbacks = 0;
    auto count = [](TreeItem*, void* n) { ++*static_cast<int*>(n); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree_clear(tree);
        std::map<std::string, TreeItem*> items;
        auto make = [&](const char* n, TreeItem* parent) {
            items[n] = tree_add_item_str(tree, n, nullptr, nullptr, parent, n, 0, count, &callbacks);
            return items[n];
        };
        TreeItem* P = make("P", nullptr);
        make("c1", P);
        make("c2", P);
        make("c3", P);
        TreeItem* Q = make("Q", nullptr);
        make("q1", Q);
        make("R", nullptr);
        tree_select_item(items[c.selected], 1);
        tree_of(tree)->drop_target = items[c.deleted];
        callbacks = 0;
        MessageTrace trace;
        trace.attach(main, "main");
        tree_item_delete(items[c.deleted]);
        EXPECT_EQ(name(intptr_t(tree_get_selected(tree, 0))), c.after);
        EXPECT_EQ(tree_get_selected_count(tree), 1);
        std::vector<TraceEntry> seen = of(trace, NOTIFY_SELECT);
        EXPECT_EQ(seen.size(), c.announced ? 1u : 0u);
        if (c.announced && !seen.empty()) {
            EXPECT_EQ(name(seen[0].p2), c.after);
        }
        EXPECT_EQ(tree_get_drop_target(tree), nullptr);
        EXPECT_GE(callbacks, 1);
    }
    // An ancestor that is the last at its level hands over to the previous.
    tree_clear(tree);
    TreeItem* top1 = add("top1");
    TreeItem* top2 = add("top2");
    TreeItem* inner = add("inner", top2);
    tree_select_item(inner, 1);
    tree_item_delete(top2);
    EXPECT_EQ(tree_get_selected(tree, 0), top1);
    // Deleting the last item announces an empty selection.
    MessageTrace trace;
    trace.attach(main, "main");
    tree_item_delete(top1);
    std::vector<TraceEntry> seen = of(trace, NOTIFY_SELECT);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].p2, 0);
    EXPECT_EQ(tree_get_selected_count(tree), 0);
    EXPECT_EQ(tree_item_get_text(top1)->length, 0);  // a dead handle reads empty
}

TEST_F(TreeTest, ClearWithNestedSelection) {
    TreeItem* a = add("a");
    TreeItem* a1 = add("a1", a);
    TreeItem* b = add("b");
    tree_select_item(a1, 0);
    tree_select_item(b, 0);
    EXPECT_EQ(tree_get_selected_count(tree), 2);
    tree_item_deselect(a1);
    EXPECT_EQ(tree_get_selected(tree, 0), b);
    tree_select_item(a1, 0);
    tree_clear(tree);
    EXPECT_EQ(tree_get_selected_count(tree), 0);
    EXPECT_EQ(tree_get_selected(tree, 0), nullptr);
    EXPECT_EQ(tree_get_first_item(tree), nullptr);
    EXPECT_EQ(tree_item_get_parent(a1), nullptr);
}

TEST_F(TreeTest, DropTargetFollowsTheParentsAnswers) {
    TreeItem* yes = add("yes");
    TreeItem* no = add("no");
    tree_layout(tree);
    MessageTrace trace;
    trace.only({NOTIFY_DRAG_OVER_ITEM, NOTIFY_DRAG_LEAVE_ITEM, NOTIFY_DROP_ON_ITEM});
    trace.attach(main, "main", [&](WINDOW*, int m, intptr_t, intptr_t p2, intptr_t) -> intptr_t {
        if (m == NOTIFY_DRAG_OVER_ITEM)
            return reinterpret_cast<TreeItem*>(p2) == yes ? 1 : 0;
        if (m == NOTIFY_DROP_ON_ITEM)
            return 77;
        return MessageTrace::kPass;
    });
    const intptr_t data = 0x1234;
    auto local_y = [&](TreeItem* it) { return 2 + it->y + ih / 2; };
    EXPECT_EQ(window_send_message(tree, MSG_DRAG_ENTER, data, 20, local_y(no)), 0);
    EXPECT_EQ(window_send_message(tree, MSG_DRAG_ENTER, data, 20, local_y(yes)), 1);
    EXPECT_EQ(tree_get_drop_target(tree), yes);
    EXPECT_TRUE(yes->flags & TREE_ITEM_DROP_TARGET);
    EXPECT_EQ(window_send_message(tree, MSG_DRAG_OVER, data, 25, local_y(yes)), 0);  // same target
    window_send_message(tree, MSG_DRAG_OVER, data, 20, local_y(no));
    EXPECT_EQ(tree_get_drop_target(tree), nullptr);
    EXPECT_FALSE(yes->flags & TREE_ITEM_DROP_TARGET);
    EXPECT_EQ(window_send_message(tree, MSG_DROP, data, 20, local_y(no)), 0);
    window_send_message(tree, MSG_DRAG_OVER, data, 20, local_y(yes));
    EXPECT_EQ(window_send_message(tree, MSG_DROP, data, 20, local_y(yes)), 77);
    EXPECT_EQ(tree_get_drop_target(tree), nullptr);
    std::vector<std::string> got;
    for (const TraceEntry& e : trace.entries)
        if (e.message >= NOTIFY_DRAG_OVER_ITEM && e.message <= NOTIFY_DROP_ON_ITEM) {
            EXPECT_EQ(e.p3, data);
            got.push_back(std::to_string(e.message) + " " + name(e.p2));
        }
    EXPECT_EQ(got, (std::vector<std::string>{"310 no", "310 yes", "311 yes", "310 no", "310 yes", "312 yes"}));
}

TEST_F(TreeTest, PressedItemMovedStartsItemDrag) {
    tree_set_style(tree, TREE_ITEM_DRAG);
    TreeItem* it = add("dragme");
    tree_layout(tree);
    MessageTrace trace;
    trace.attach(main, "main");
    int y = 10 + 2 + it->y + ih / 2;
    input::press(30, y);
    input::move(40, y + 1);
    input::move(50, y + 2);  // once only
    input::release(50, y + 2);
    std::vector<TraceEntry> seen = of(trace, NOTIFY_ITEM_DRAG);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].p2, reinterpret_cast<intptr_t>(it));
    EXPECT_EQ(seen[0].p3, reinterpret_cast<intptr_t>(pointer_get_mouse()));
}

// The selection box's border: the style's colour, a colour of the caller's,
// and back to the style's with 0.
TEST_F(TreeTest, SelectionBorderColour) {
    TreeItem* a = add("a");
    tree_select_item(a, 1);
    auto drawn = [&] {
        renderer->clear();
        frame(0, 1);
        return renderer->fill_colours();
    };
    auto has = [](const std::vector<COLOR>& colours, COLOR c) {
        return std::count(colours.begin(), colours.end(), c) >= 4;  // four edges
    };
    EXPECT_TRUE(has(drawn(), TREE_BORDER_DARK));
    tree_set_selection_border_colour(tree, 0x123456);
    std::vector<COLOR> own = drawn();
    EXPECT_TRUE(has(own, 0x123456));
    EXPECT_FALSE(has(own, TREE_BORDER_DARK));
    tree_set_selection_border_colour(tree, 0);
    EXPECT_TRUE(has(drawn(), TREE_BORDER_DARK));
}

TEST_F(TreeTest, StyleAttributeInLayoutXml) {
    XML_DOCUMENT doc;
    ASSERT_EQ(doc.parse("<WINDOW style=\"19\"/>", nullptr, nullptr), 1);
    XML_TAG* tag = doc.first;
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(window_send_message(tree, MSG_XML_READ, reinterpret_cast<intptr_t>(tag)), 1);
    EXPECT_EQ(tree_get_style(tree), 19u);
    dstring out;
    window_send_message(tree, MSG_XML_WRITE, reinterpret_cast<intptr_t>(static_cast<string*>(&out)));
    EXPECT_STREQ(out.c_str(), " style=\"19\"");
}

// An item's image larger than its slot (16 wide, a row high) is drawn
// scaled down into it with its proportions, where it used to spill over the
// text and the rows around; a small one keeps its size.
struct DrawnImage {
    int x, y, w, h;
    bool stretched;
};
std::vector<DrawnImage> g_drawn;

TEST_F(TreeTest, LargeImagesAreFittedToTheirSlot) {
    g_renderer.draw_bitmap = [](int x, int y, PIXMAP* b, COLOR, int) {
        g_drawn.push_back({x, y, b->logical_width(), b->logical_height(), false});
    };
    g_renderer.draw_bitmap_stretched = [](int x, int y, PIXMAP*, int w, int h, COLOR, int) {
        g_drawn.push_back({x, y, w, h, true});
    };
    PIXMAP large{}, wide{}, small{};
    large.width = large.height = 40;
    wide.width = 64;
    wide.height = 8;
    small.width = small.height = 12;
    add("large", nullptr, &large);
    add("wide", nullptr, &wide);
    add("small", nullptr, &small);
    g_drawn.clear();
    frame(0, 1);
    ASSERT_EQ(g_drawn.size(), 3u);
    for (const DrawnImage& d : g_drawn) {
        EXPECT_LE(d.w, 16);
        EXPECT_LE(d.h, ih);
    }
    EXPECT_TRUE(g_drawn[0].stretched);
    EXPECT_EQ(g_drawn[0].w, std::min(16, ih));  // square stays square
    EXPECT_EQ(g_drawn[0].h, g_drawn[0].w);
    EXPECT_TRUE(g_drawn[1].stretched);
    EXPECT_EQ(g_drawn[1].w, 16);
    EXPECT_EQ(g_drawn[1].h, 2);
    EXPECT_FALSE(g_drawn[2].stretched);
    EXPECT_EQ(g_drawn[2].w, 12);
}

}  // namespace
