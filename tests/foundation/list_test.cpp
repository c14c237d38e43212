/*
 * Runs the intrusive list and the size-balanced tree through linking, removal, duplicates and
 * destruction. Small types derived from the library templates supply items that carry their own
 * links, so one object can sit in one container at a time. The list tests read those links
 * directly, while the larger tree tests walk the tree from its root and compare its list with a
 * std::multimap that went through the same operations. Destruction order matters: a container
 * declared before its items outlives them, and the items then unlink from a container that still
 * exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/list.h"

namespace {

// --- plain intrusive list ---------------------------------------------------

struct Bag;
struct Item : element<Bag, Item> {
    explicit Item(int v, int* deaths = nullptr) : value(v), deaths(deaths) {}
    // Adds one to the caller's counter, if one was given, so a test can tell a destroyed item from
    // one that was merely unlinked.
    virtual ~Item() {
        if (deaths)
            ++*deaths;
    }
    int value;
    int* deaths;
};
struct Bag : list<Bag, Item> {};

// Follows next from first, so a comparison shows membership and order at once; prev and last need
// their own checks.
std::vector<int> values(const Bag& b) {
    std::vector<int> out;
    for (Item* i = b.first; i; i = i->next)
        out.push_back(i->value);
    return out;
}

// Takes out the middle item, then the last, then the sole one left, so link repair is met with two
// neighbours, with one and with none.
TEST(List, AppendAtAndUnlinkKeepLinksConsistent) {
    Bag bag;
    Item a(1), b(2), c(3);
    bag.append(&a);
    bag.append(&b);
    bag.append(&c);
    EXPECT_EQ(values(bag), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(bag.at(0), &a);
    EXPECT_EQ(bag.at(2), &c);
    // Positions count from 0, so 3 is one past the end of three items; both it and -1 give null.
    EXPECT_EQ(bag.at(3), nullptr);
    EXPECT_EQ(bag.at(-1), nullptr);

    b.unlink();
    b.unlink();  // second unlink changes nothing
    EXPECT_EQ(values(bag), (std::vector<int>{1, 3}));
    // Two unlink calls lowered the count by one, from 3 to 2, and the null owner marks b as being
    // in no list.
    EXPECT_EQ(bag.count, 2);
    EXPECT_EQ(b.owner, nullptr);
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.prev, &a);

    c.unlink();
    EXPECT_EQ(bag.last, &a);
    a.unlink();
    EXPECT_EQ(bag.first, nullptr);
    EXPECT_EQ(bag.last, nullptr);
    EXPECT_EQ(bag.count, 0);
}

// An item has a single pair of links, so appending it to a second bag must first take it out of
// the one it is in; otherwise one's chain would run on into two.
TEST(List, AppendingALinkedItemMovesIt) {
    Bag one, two;
    Item a(1), b(2);
    one.append(&a);
    one.append(&b);
    two.append(&a);
    EXPECT_EQ(values(one), (std::vector<int>{2}));
    EXPECT_EQ(values(two), (std::vector<int>{1}));
    EXPECT_EQ(a.owner, &two);
}

// The two ways to empty a bag differ in ownership: unlinking suits the stack items, deleting needs
// items made with new.
TEST(List, UnlinkAllLeavesItemsAliveAndDeleteAllDeletesThem) {
    int deaths = 0;
    Bag bag;
    Item keep1(1, &deaths), keep2(2, &deaths);
    bag.append(&keep1);
    bag.append(&keep2);
    list_unlink_all(bag);
    EXPECT_EQ(bag.count, 0);
    EXPECT_EQ(bag.first, nullptr);
    EXPECT_EQ(keep1.owner, nullptr);
    EXPECT_EQ(keep1.next, nullptr);
    EXPECT_EQ(keep2.prev, nullptr);
    list_unlink_all(bag);  // empty list stays unchanged
    EXPECT_EQ(deaths, 0);

    // The stack items had to leave the bag before this point, because delete_all destroys whatever
    // is still linked.
    for (int i = 0; i < 5; i++)
        bag.append(new Item(i, &deaths));
    bag.delete_all();
    EXPECT_EQ(deaths, 5);
    EXPECT_EQ(bag.count, 0);
    EXPECT_EQ(bag.last, nullptr);
}

// The scopes set the order of destruction: tmp dies while the bag lives, a dies just before the
// bag, and the bag dies while outer is still linked to it.
TEST(List, DestroyingAnItemOrTheListUnlinks) {
    Item outer(9);
    {
        Bag bag;
        Item a(1);
        bag.append(&outer);
        {
            Item tmp(2);
            bag.append(&tmp);
            bag.append(&a);
        }
        EXPECT_EQ(values(bag), (std::vector<int>{9, 1}));
    }
    // outer outlives its bag, so the bag's destructor has to clear the pointers that would
    // otherwise lead to dead objects.
    EXPECT_EQ(outer.owner, nullptr);
    EXPECT_EQ(outer.next, nullptr);
}

// --- size-balanced tree -----------------------------------------------------

struct Dict;
// A string-keyed entry. The 16 is the size of the key buffer, which leaves room for 15 characters
// and the terminating zero.
struct Entry : bs_cstring<16, Dict, Entry> {
    Entry(const char* k, int id, int* deaths = nullptr) : bs_cstring(k), id(id), deaths(deaths) {}
    ~Entry() override {
        if (deaths)
            ++*deaths;
    }
    // Tells entries with equal keys apart; it is the value stored under the key in the reference
    // multimap.
    int id;
    int* deaths;
};
struct Dict : bs_stringlist<Dict, Entry> {};

// A twin shares its key with a tree node and is linked into the list alone, so it has no tree
// links. A root without children has none either, which is why the root is excluded by address.
bool is_twin(const Dict& d, const Entry* e) { return !e->parent && !e->left && !e->right && d.root != e; }

// Checks every structural rule; returns the subtree size.
int check_subtree(const Dict& d, const Entry* n, const Entry* parent, const char* lo, const char* hi, int* bad) {
    if (!n)
        return 0;
    // Faults are counted rather than asserted, because the fatal ASSERT macros need a function
    // that returns void, and this one returns a size.
    if (n->parent != parent || n->owner != &d)
        ++*bad;
    // Keys must lie strictly between the bounds, which also rules out two tree nodes with one key.
    // A null bound means no limit on that side.
    if ((lo && n->key().compare_cstr(lo) <= 0) || (hi && n->key().compare_cstr(hi) >= 0))
        ++*bad;
    // Going down replaces one bound with this node's key. Below a root "b", the left child is
    // checked against hi "b" with lo still null, so a key misplaced several levels down is caught
    // too.
    int l = check_subtree(d, n->left, n, lo, n->c_str(), bad);
    int r = check_subtree(d, n->right, n, n->c_str(), hi, bad);
    // Compares the counts stored in the node with those the walk made, so a rotation that forgot
    // to correct them shows up here.
    if (l != n->left_count || r != n->right_count || Dict::out_of_balance(n))
        ++*bad;
    return l + r + 1;
}

// The tree and its list against a reference multimap (key -> ids in
// insertion order).
void expect_matches(const Dict& d, const std::multimap<std::string, int>& ref) {
    // The tree is checked before the list, since the list checks below rely on a sound tree and on
    // its node count.
    int bad = 0;
    int tree_nodes = check_subtree(d, d.root, nullptr, nullptr, nullptr, &bad);
    ASSERT_EQ(bad, 0);
    // count includes twins, tree_nodes does not: for x, x, y they are 3 and 2.
    ASSERT_EQ(d.count, int(ref.size()));

    std::vector<std::pair<std::string, int>> got;
    const Entry* prev = nullptr;
    int distinct = 0;
    // prev moves on before e does, so after the loop it holds the final entry, or null when the
    // dictionary is empty, and can be compared with last.
    for (const Entry* e = d.first; e; prev = e, e = e->next) {
        ASSERT_EQ(e->prev, prev);
        got.emplace_back(e->c_str(), e->id);
        bool twin = is_twin(d, e);
        // A key's first entry is the tree node, the rest are twins after it.
        bool first_of_key = !prev || prev->key().compare(e->key()) != 0;
        ASSERT_EQ(twin, !first_of_key) << e->c_str();
        if (twin)
            ASSERT_EQ(e->left_count + e->right_count, 0);
        else
            distinct++;
    }
    ASSERT_EQ(d.last, prev);
    ASSERT_EQ(distinct, tree_nodes);
    std::vector<std::pair<std::string, int>> want(ref.begin(), ref.end());
    ASSERT_EQ(got, want);

    // upper_bound jumps over the rest of a key's entries, so find is asked once per distinct key.
    for (auto it = ref.begin(); it != ref.end(); it = ref.upper_bound(it->first)) {
        const Entry* f = d.find(it->first.c_str());
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->id, it->second);  // the first twin
    }
}

// List order in a dictionary is key order, not the order of insertion.
std::vector<std::string> keys(const Dict& d) {
    std::vector<std::string> out;
    for (const Entry* e = d.first; e; e = e->next)
        out.emplace_back(e->c_str());
    return out;
}

TEST(Tree, SmallShapes) {
    Dict d;
    Entry b("b", 1), a("a", 2), dd("d", 3);
    d.insert(&b);
    d.insert(&a);
    d.insert(&dd);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(d.root, &b);
    EXPECT_EQ(b.left_count, 1);
    EXPECT_EQ(b.right_count, 1);

    // Ascending keys arrive at the right edge, where a tree without balancing would turn into a
    // chain. Single digits keep text order equal to number order; "10" would sort before "2".
    Dict asc;
    std::vector<std::unique_ptr<Entry>> items;
    std::multimap<std::string, int> ref;
    for (int i = 1; i <= 7; i++) {
        items.push_back(std::make_unique<Entry>(std::to_string(i).c_str(), i));
        ASSERT_EQ(asc.insert(items.back().get()), 1);
        ref.emplace(std::to_string(i), i);
        expect_matches(asc, ref);
    }
}

// Counts levels: a null node is 0, a lone node 1.
int height(const Entry* n) { return n ? 1 + std::max(height(n->left), height(n->right)) : 0; }

// Sorted runs (the usual load order of names) keep the tree shallow: the
// height stays within log1.5(n + 1) for ascending and descending keys, and
// for pages of numbered names ("F10_0" sorts between "F1_9" and "F2_0", so
// each page's run lands inside the tree).
TEST(Tree, SortedRunsStayShallow) {
    enum Order { kAscending, kDescending, kPages };
    for (Order order : {kAscending, kDescending, kPages}) {
        Dict d;
        std::vector<std::unique_ptr<Entry>> items;
        const int n = 5000;
        for (int i = 0; i < n; i++) {
            // Zero padding makes text order equal number order, with n - i running from 5000 down
            // to 1. Page names are not padded: i = 1234 gives "F12_34". The keys fit the entry's
            // buffer, so none is cut into a duplicate.
            char key[16];
            if (order == kPages)
                std::snprintf(key, sizeof key, "F%d_%d", i / 100, i % 100);
            else
                std::snprintf(key, sizeof key, "k%06d", order == kAscending ? i : n - i);
            items.push_back(std::make_unique<Entry>(key, i));
            ASSERT_EQ(d.insert(items.back().get()), 1);
        }
        int bad = 0;
        EXPECT_EQ(check_subtree(d, d.root, nullptr, nullptr, nullptr, &bad), n);
        EXPECT_EQ(bad, 0);
        // For n = 5000 the logarithm is about 21.006, so the limit is 22 levels, where an
        // unbalanced tree fed sorted keys would reach 5000.
        EXPECT_LE(height(d.root), int(std::log(double(n + 1)) / std::log(1.5)) + 1) << order;
        // Removing every other key from the front keeps the rule too.
        for (int i = 0; i < n; i += 2)
            items[size_t(i)]->detach();
        EXPECT_EQ(check_subtree(d, d.root, nullptr, nullptr, nullptr, &bad), n / 2);
        EXPECT_EQ(bad, 0);
    }
}

TEST(Tree, DuplicatesAreRefusedOrFollowTheirTwins) {
    Dict d;
    Entry x1("x", 1), x2("x", 2), x3("x", 3), y("y", 4);
    ASSERT_EQ(d.insert(&x1), 1);
    // A refused insert returns 0 and leaves the entry unowned, so the same object can be offered
    // again below with duplicates allowed.
    EXPECT_EQ(d.insert(&x2), 0);
    EXPECT_EQ(d.count, 1);
    EXPECT_EQ(x2.owner, nullptr);

    d.insert(&y);
    // Allowed duplicates go behind the existing twins but before the next key, so the list reads
    // x1, x2, x3, y although y went in earlier.
    ASSERT_EQ(d.insert(&x2, true), 1);
    ASSERT_EQ(d.insert(&x3, true), 1);
    EXPECT_EQ(d.first, &x1);
    EXPECT_EQ(x1.next, &x2);
    EXPECT_EQ(x2.next, &x3);
    EXPECT_EQ(x3.next, &y);
    EXPECT_EQ(d.find("x"), &x1);

    // Detaching the tree node hands its place to the first twin.
    x1.detach();
    EXPECT_EQ(d.find("x"), &x2);
    EXPECT_EQ(d.count, 3);
    x2.detach();
    x3.detach();
    EXPECT_EQ(d.find("x"), nullptr);
    y.detach();
    EXPECT_EQ(d.root, nullptr);
    EXPECT_EQ(d.count, 0);
    y.detach();  // not linked: nothing happens
    EXPECT_EQ(y.owner, nullptr);
}

TEST(Tree, KeysAreCutToTheBufferAndFindTakesStrings) {
    Dict d;
    Entry longkey("abcdefghijklmnopqrstuvwxyz", 1);
    EXPECT_STREQ(longkey.c_str(), "abcdefghijklmno");
    d.insert(&longkey);
    EXPECT_EQ(d.find("abcdefghijklmno"), &longkey);
    EXPECT_EQ(d.find(mstring("abcdefghijklmno")), &longkey);
    // The search text is not cut as the stored key was: these 16 characters do not match the 15
    // that were kept.
    EXPECT_EQ(d.find("abcdefghijklmnop"), nullptr);
    EXPECT_EQ(d.find(""), nullptr);
}

TEST(Tree, ClearAndDeleteAll) {
    int deaths = 0;
    {
        Dict d;
        // i % 20 makes 20 distinct keys, 0 to 9 three times and 10 to 19 twice, so 30 of the 50
        // entries are twins that delete_all must reach as well.
        for (int i = 0; i < 50; i++)
            d.insert(new Entry(std::to_string(i % 20).c_str(), i, &deaths), true);
        EXPECT_EQ(d.count, 50);
        d.delete_all();
        EXPECT_EQ(deaths, 50);
        EXPECT_EQ(d.count, 0);
        EXPECT_EQ(d.root, nullptr);

        Entry a("a", 1), b("b", 2);
        d.insert(&a);
        d.insert(&b);
        // clear unlinks without deleting, as stack entries require.
        d.clear();
        EXPECT_EQ(d.root, nullptr);
        EXPECT_EQ(a.owner, nullptr);
        EXPECT_EQ(a.left_count + a.right_count, 0);
        EXPECT_EQ(b.parent, nullptr);
        // Nodes leave cleanly and can go into another tree.
        Dict other;
        EXPECT_EQ(other.insert(&b), 1);
        EXPECT_EQ(other.find("b"), &b);
    }
    EXPECT_EQ(deaths, 50);
}

TEST(Tree, DeletingANodeTakesItOut) {
    Dict d;
    std::multimap<std::string, int> ref;
    Entry* doomed = nullptr;
    std::vector<std::unique_ptr<Entry>> keep;
    for (int i = 0; i < 9; i++) {
        auto e = std::make_unique<Entry>(std::string(1, char('a' + i)).c_str(), i);
        d.insert(e.get());
        // The middle entry, "e", is released from its unique_ptr so that the delete below is its
        // sole one, and it is left out of ref, which thus already describes the result.
        if (i == 4)
            doomed = e.release();
        else
            keep.push_back(std::move(e)), ref.emplace(std::string(1, char('a' + i)), i);
    }
    delete doomed;
    expect_matches(d, ref);
}

// Random inserts (with and without duplicates), detaches, deletions and
// look-ups, checked after every step against std::multimap.
TEST(Tree, RandomOperationsMatchAReferenceContainer) {
    for (unsigned seed = 1; seed <= 12; seed++) {
        std::mt19937 rng(seed);
        Dict d;
        std::multimap<std::string, int> ref;
        std::vector<std::unique_ptr<Entry>> pool;
        // Holds the entries now in the tree, while pool owns the refused and detached ones as
        // well.
        std::vector<Entry*> in;
        int next_id = 0;
        int key_space = seed % 3 == 0 ? 8 : 200;  // small spaces make many twins
        for (int step = 0; step < 600; step++) {
            // Values 0 to 5 insert, 6 to 8 detach and 9 deletes; an empty tree forces an insert,
            // as there is nothing to take out.
            unsigned op = rng() % 10;
            if (op < 6 || in.empty()) {
                std::string k = "k" + std::to_string(rng() % unsigned(key_space));
                bool allow = rng() % 2;
                pool.push_back(std::make_unique<Entry>(k.c_str(), next_id++));
                Entry* e = pool.back().get();
                bool exists = ref.count(k) > 0;
                int r = d.insert(e, allow);
                ASSERT_EQ(r, (!exists || allow) ? 1 : 0);
                if (r) {
                    ref.emplace(k, e->id);
                    in.push_back(e);
                } else {
                    ASSERT_EQ(e->owner, nullptr);
                }
            } else {
                size_t i = rng() % in.size();
                Entry* e = in[i];
                in.erase(in.begin() + long(i));
                // Searches by id because erasing by key would drop the twins too.
                for (auto it = ref.begin(); it != ref.end(); ++it)
                    if (it->second == e->id) {
                        ref.erase(it);
                        break;
                    }
                if (op < 9) {
                    e->detach();
                    ASSERT_EQ(e->owner, nullptr);
                    ASSERT_EQ(e->parent, nullptr);
                } else {
                    // Resetting the owning slot destroys the entry while it is still linked; the
                    // slot stays behind as null.
                    for (auto& p : pool)
                        if (p.get() == e)
                            p.reset();
                }
            }
            expect_matches(d, ref);
            // A failed ASSERT returns from the helper alone, so the loop has to ask for it and
            // stop.
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed << " step " << step;
                return;
            }
        }
    }
}

// An item kind with its own compare (not a string key).
struct Events;
struct Event : bs_element<Events, Event> {
    explicit Event(int t) : time(t) {}
    // Gives -1, 0 or 1, the bool after the colon turning into 0 or 1; subtracting the times could
    // overflow.
    int compare(const Event* o) const override { return time < o->time ? -1 : (time > o->time); }
    int time;
};
struct Events : bs_list<Events, Event> {};

TEST(Tree, CustomCompareAndRebalance) {
    Events ev;
    std::vector<std::unique_ptr<Event>> all;
    for (int t : {50, 10, 40, 10, 30, 20, 60})
        all.push_back(std::make_unique<Event>(t)), ev.insert(all.back().get(), true);
    std::vector<int> order;
    for (Event* e = ev.first; e; e = e->next)
        order.push_back(e->time);
    EXPECT_EQ(order, (std::vector<int>{10, 10, 20, 30, 40, 50, 60}));
    ev.rebalance(nullptr);
    // Six tree nodes leave five below the root, so the most even split is 2 and 3.
    EXPECT_LE(std::abs(ev.root->left_count - ev.root->right_count), 1);
    EXPECT_EQ(ev.root->left_count + ev.root->right_count + 1, 6);  // the twin is outside
}

}  // namespace
