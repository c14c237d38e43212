#pragma once
// Intrusive doubly linked list and size-balanced search tree.
//
// element<L,T>  the link part of an item T (owner, prev, next)
// list<L,T>     count, first, last; the owner L derives from it
// bs_element    a tree node: also an element, plus parent/children/counts and
//               one virtual compare against another T
// bs_list       a list that also holds the nodes in a tree; the list is the
//               tree's in-order walk, with every duplicate key placed after
//               the last of its twins (duplicates stay outside the tree)
// bs_string, bs_cstring<N>, bs_stringlist: trees keyed by a string
//
// Membership never allocates. Copying an item copies none of its links.
// Nothing here locks: a list is used by one thread at a time.

#include <cstdint>

#include "foundation/string.h"

template <class L, class T>
class list;
template <class L, class T>
class bs_list;

template <class L, class T>
class element {
public:
    L* owner = nullptr;
    T* prev = nullptr;
    T* next = nullptr;

    element() = default;
    element(const element&) noexcept {}
    element& operator=(const element&) noexcept { return *this; }
    ~element() { unlink(); }

    // Takes the item out of its list; an item without owner only has its
    // neighbours joined. Unlinking twice changes nothing the second time.
    void unlink();
};

template <class L, class T>
class list {
public:
    int32_t count = 0;
    T* first = nullptr;
    T* last = nullptr;

    list() = default;
    list(const list&) = delete;
    list& operator=(const list&) = delete;
    ~list();

    // Appends at the end (an item still linked elsewhere is unlinked first).
    void append(T* item);
    // The n-th item from first, null when n is out of range.
    T* at(int32_t n) const;
    // Deletes every item through its destructor, then unlinks what is left.
    void delete_all();
};

// Unlinks every item from the front without deleting it.
template <class L, class T>
void list_unlink_all(list<L, T>& l) {
    while (T* f = l.first) {
        element<L, T>* e = f;
        l.first = e->next;
        if (l.first)
            static_cast<element<L, T>*>(l.first)->prev = nullptr;
        else
            l.last = nullptr;
        l.count--;
        e->owner = nullptr;
        e->prev = nullptr;
        e->next = nullptr;
    }
}

template <class L, class T>
void element<L, T>::unlink() {
    list<L, T>* o = owner;
    if (prev)
        static_cast<element*>(prev)->next = next;
    else if (o && o->first && static_cast<element*>(o->first) == this)
        o->first = next;
    if (next)
        static_cast<element*>(next)->prev = prev;
    else if (o && o->last && static_cast<element*>(o->last) == this)
        o->last = prev;
    if (o)
        o->count--;
    owner = nullptr;
    prev = nullptr;
    next = nullptr;
}

template <class L, class T>
list<L, T>::~list() {
    list_unlink_all(*this);
}

template <class L, class T>
void list<L, T>::append(T* item) {
    if (!item)
        return;
    element<L, T>* e = item;
    if (e->owner || e->prev || e->next)
        e->unlink();
    e->owner = static_cast<L*>(this);
    e->prev = last;
    e->next = nullptr;
    if (last)
        static_cast<element<L, T>*>(last)->next = item;
    else
        first = item;
    last = item;
    count++;
}

template <class L, class T>
T* list<L, T>::at(int32_t n) const {
    if (n < 0 || n >= count)
        return nullptr;
    T* it = first;
    while (it && n-- > 0)
        it = static_cast<element<L, T>*>(it)->next;
    return it;
}

template <class L, class T>
void list<L, T>::delete_all() {
    while (first)
        delete first;
    list_unlink_all(*this);
}

// ---------------------------------------------------------------------------

template <class L, class T>
class bs_element : public element<L, T> {
public:
    T* parent = nullptr;
    T* left = nullptr;
    T* right = nullptr;
    int32_t left_count = 0;
    int32_t right_count = 0;

    bs_element() = default;
    bs_element(const bs_element&) noexcept : element<L, T>() {}
    bs_element& operator=(const bs_element&) noexcept { return *this; }
    virtual ~bs_element() { detach(); }

    // This node's key against another's: negative, 0 or positive.
    virtual int compare(const T* other) const = 0;

    // Takes the node out of the tree and the list.
    void detach();
};

template <class L, class T>
class bs_list : public list<L, T> {
    using E = bs_element<L, T>;
    friend class bs_element<L, T>;

public:
    T* root = nullptr;

    bs_list() = default;
    ~bs_list() { clear(); }

    // 1 when the node was added; 0 when its key exists and duplicates are not
    // allowed (nothing changes then). A node still linked elsewhere is
    // detached first.
    int insert(T* node, bool allow_duplicates = false);
    // Restores the size balance of the subtree (the whole tree for null).
    void rebalance(T* subtree);
    // Detaches every node without deleting it.
    void clear();
    // Deletes every node through its destructor.
    void delete_all();

private:
    static E* B(T* t) { return t; }
    static const E* B(const T* t) { return t; }
    static T*& kid(E* x, int dir) { return dir ? x->right : x->left; }
    static int32_t& side_count(E* x, int dir) { return dir ? x->right_count : x->left_count; }

public:
    // A node whose heavier side holds more than two thirds of its subtree's
    // weight (size + 1); a balanced tree has no such node.
    static bool out_of_balance(const E* x) {
        int64_t l = int64_t(x->left_count) + 1, r = int64_t(x->right_count) + 1;
        return 3 * (l > r ? l : r) > 2 * (l + r);
    }

private:
    // A list member that is not part of the tree: a duplicate.
    bool outside_tree(const E* e) const { return !e->parent && !e->left && !e->right && !(root && B(root) == e); }
    T* next_tree_node(T* x) const {
        x = B(x)->next;
        while (x && outside_tree(B(x)))
            x = B(x)->next;
        return x;
    }
    void link_before(T* pos, T* node);
    void link_after(T* pos, T* node);
    void replace_child(T* parent, const E* old, T* repl);
    void fix_balance(T* start);
    void rotate(T* x, int dir);
    bool rotate_into_balance(T* x);
    void rebuild(T* subtree);
    T* build(int32_t size, T*& cursor);
    void remove(E* n);
    void forget_tree();
};

template <class L, class T>
void bs_list<L, T>::link_before(T* pos, T* node) {
    E* n = B(node);
    E* p = B(pos);
    n->owner = static_cast<L*>(this);
    n->next = pos;
    n->prev = p->prev;
    if (p->prev)
        B(p->prev)->next = node;
    else
        this->first = node;
    p->prev = node;
    this->count++;
}

template <class L, class T>
void bs_list<L, T>::link_after(T* pos, T* node) {
    E* n = B(node);
    E* p = B(pos);
    n->owner = static_cast<L*>(this);
    n->prev = pos;
    n->next = p->next;
    if (p->next)
        B(p->next)->prev = node;
    else
        this->last = node;
    p->next = node;
    this->count++;
}

template <class L, class T>
void bs_list<L, T>::replace_child(T* parent, const E* old, T* repl) {
    if (!parent)
        root = repl;
    else if (B(parent)->left && B(B(parent)->left) == old)
        B(parent)->left = repl;
    else
        B(parent)->right = repl;
}

template <class L, class T>
int bs_list<L, T>::insert(T* node, bool allow_duplicates) {
    if (!node)
        return 0;
    E* n = B(node);
    if (n->owner || n->prev || n->next || n->parent || n->left || n->right)
        n->detach();
    n->parent = n->left = n->right = nullptr;
    n->left_count = n->right_count = 0;

    if (!root) {
        root = node;
        n->owner = static_cast<L*>(this);
        n->prev = nullptr;
        n->next = this->first;
        if (this->first)
            B(this->first)->prev = node;
        else
            this->last = node;
        this->first = node;
        this->count++;
        return 1;
    }

    T* cur = root;
    int dir;
    for (;;) {
        int r = B(cur)->compare(node);
        if (r == 0) {
            if (!allow_duplicates)
                return 0;
            // After the last twin, so that twins keep their insertion order
            // and the tree node is always the first of its key.
            T* after = cur;
            while (B(after)->next && outside_tree(B(B(after)->next)))
                after = B(after)->next;
            link_after(after, node);
            return 1;
        }
        dir = r < 0 ? 1 : 0;
        if (!kid(B(cur), dir))
            break;
        cur = kid(B(cur), dir);
    }
    kid(B(cur), dir) = node;
    n->parent = cur;
    for (T *child = node, *a = cur; a; child = a, a = B(a)->parent)
        side_count(B(a), B(a)->left == child ? 0 : 1)++;

    if (dir == 0) {
        link_before(cur, node);
    } else {
        T* after = cur;
        while (B(after)->next && outside_tree(B(B(after)->next)))
            after = B(after)->next;
        link_after(after, node);
    }
    fix_balance(cur);
    return 1;
}

template <class L, class T>
void bs_list<L, T>::fix_balance(T* start) {
    // One insert or removal changes subtree sizes along a single path only, so
    // only nodes on that path can be out of balance. Walking it upwards, each
    // such node is mended inside its own subtree (whose size stays), which
    // leaves the nodes above as they were: by a rotation where the rotated
    // nodes all come out in balance, by rebuilding the subtree where not. A
    // rotation touches only nodes next to the path, which a large tree of
    // scattered nodes reads at the cost of a lookup; rebuilding reads the
    // whole subtree.
    for (T* x = start; x;) {
        T* up = B(x)->parent;
        if (out_of_balance(B(x)) && !rotate_into_balance(x))
            rebuild(x);
        x = up;
    }
}

template <class L, class T>
void bs_list<L, T>::rotate(T* x, int dir) {
    // Lifts x's child on side dir into x's place; the in-order walk (the
    // list) is unchanged.
    E* xe = B(x);
    T* y = kid(xe, dir);
    E* ye = B(y);
    T* p = xe->parent;
    T* inner = kid(ye, 1 - dir);
    kid(xe, dir) = inner;
    side_count(xe, dir) = side_count(ye, 1 - dir);
    if (inner)
        B(inner)->parent = x;
    kid(ye, 1 - dir) = x;
    side_count(ye, 1 - dir) = xe->left_count + xe->right_count + 1;
    xe->parent = y;
    ye->parent = p;
    replace_child(p, xe, y);
}

template <class L, class T>
bool bs_list<L, T>::rotate_into_balance(T* x) {
    // Weights are sizes + 1, so a subtree's weight is the sum of its sides'.
    auto fits = [](int64_t a, int64_t b) { return a <= 2 * b && b <= 2 * a; };
    E* xe = B(x);
    int h = xe->right_count > xe->left_count ? 1 : 0;
    T* y = kid(xe, h);
    if (!y)
        return false;
    E* ye = B(y);
    int64_t a = int64_t(side_count(xe, 1 - h)) + 1;
    int64_t c = int64_t(side_count(ye, 1 - h)) + 1;
    int64_t d = int64_t(side_count(ye, h)) + 1;
    if (fits(a, c) && fits(a + c, d)) {
        rotate(x, h);
        return true;
    }
    T* z = kid(ye, 1 - h);
    if (!z)
        return false;
    int64_t c1 = int64_t(side_count(B(z), 1 - h)) + 1;
    int64_t c2 = int64_t(side_count(B(z), h)) + 1;
    if (fits(a, c1) && fits(c2, d) && fits(a + c1, c2 + d)) {
        rotate(y, 1 - h);
        rotate(x, h);
        return true;
    }
    return false;
}

template <class L, class T>
T* bs_list<L, T>::build(int32_t size, T*& cursor) {
    if (size <= 0)
        return nullptr;
    int32_t ls = (size - 1) / 2;
    int32_t rs = size - 1 - ls;
    T* l = build(ls, cursor);
    T* n = cursor;
    cursor = next_tree_node(cursor);
    T* r = build(rs, cursor);
    E* e = B(n);
    e->left = l;
    e->left_count = ls;
    if (l)
        B(l)->parent = n;
    e->right = r;
    e->right_count = rs;
    if (r)
        B(r)->parent = n;
    return n;
}

template <class L, class T>
void bs_list<L, T>::rebuild(T* subtree) {
    E* s = B(subtree);
    T* parent = s->parent;
    int32_t size = s->left_count + s->right_count + 1;
    T* cursor = subtree;
    while (B(cursor)->left)
        cursor = B(cursor)->left;
    // The nodes are consumed in list order, which is their key order.
    bool was_root = !parent;
    bool was_left = parent && B(parent)->left == subtree;
    T* top = build(size, cursor);
    B(top)->parent = parent;
    if (was_root)
        root = top;
    else if (was_left)
        B(parent)->left = top;
    else
        B(parent)->right = top;
}

template <class L, class T>
void bs_list<L, T>::rebalance(T* subtree) {
    if (!subtree)
        subtree = root;
    if (subtree && (B(subtree)->left || B(subtree)->right))
        rebuild(subtree);
}

template <class L, class T>
void bs_list<L, T>::remove(E* n) {
    if (outside_tree(n)) {
        n->left_count = n->right_count = 0;
        n->unlink();
        return;
    }
    T* p = n->parent;
    T* nx = n->next;
    if (nx && outside_tree(B(nx))) {
        // Its first twin takes its place; the tree shape is unchanged.
        E* d = B(nx);
        d->parent = p;
        d->left = n->left;
        d->right = n->right;
        d->left_count = n->left_count;
        d->right_count = n->right_count;
        if (d->left)
            B(d->left)->parent = nx;
        if (d->right)
            B(d->right)->parent = nx;
        replace_child(p, n, nx);
    } else {
        for (const E* child = n; T* a = child->parent; child = B(a))
            side_count(B(a), B(B(a)->left) == child ? 0 : 1)--;
        T* start = p;
        T* repl = nullptr;
        if (!n->left || !n->right) {
            repl = n->left ? n->left : n->right;
            if (repl)
                B(repl)->parent = p;
        } else {
            int dir = n->right_count > n->left_count ? 1 : 0;
            int other = 1 - dir;
            T* s = kid(n, dir);
            while (kid(B(s), other))
                s = kid(B(s), other);
            E* se = B(s);
            if (s == kid(n, dir)) {
                kid(se, other) = kid(n, other);
                side_count(se, other) = side_count(n, other);
                B(kid(se, other))->parent = s;
                start = s;
            } else {
                T* sp = se->parent;
                kid(B(sp), other) = kid(se, dir);
                if (kid(se, dir))
                    B(kid(se, dir))->parent = sp;
                for (T* x = sp;; x = B(x)->parent) {
                    side_count(B(x), other)--;
                    if (x == kid(n, dir))
                        break;
                }
                kid(se, dir) = kid(n, dir);
                side_count(se, dir) = side_count(n, dir) - 1;
                B(kid(se, dir))->parent = s;
                kid(se, other) = kid(n, other);
                side_count(se, other) = side_count(n, other);
                B(kid(se, other))->parent = s;
                start = sp;
            }
            se->parent = p;
            repl = s;
        }
        replace_child(p, n, repl);
        // Out of the list first: rebuilding walks the list for tree nodes.
        n->parent = n->left = n->right = nullptr;
        n->left_count = n->right_count = 0;
        n->unlink();
        fix_balance(start);
        return;
    }
    n->parent = n->left = n->right = nullptr;
    n->left_count = n->right_count = 0;
    n->unlink();
}

template <class L, class T>
void bs_element<L, T>::detach() {
    if (this->owner) {
        static_cast<bs_list<L, T>*>(this->owner)->remove(this);
        return;
    }
    parent = left = right = nullptr;
    left_count = right_count = 0;
    this->unlink();
}

template <class L, class T>
void bs_list<L, T>::forget_tree() {
    // Every node leaves the tree at once; the list links stay.
    for (T* x = this->first; x; x = B(x)->next) {
        E* e = B(x);
        e->parent = e->left = e->right = nullptr;
        e->left_count = e->right_count = 0;
    }
    root = nullptr;
}

template <class L, class T>
void bs_list<L, T>::clear() {
    forget_tree();
    list_unlink_all(*this);
}

template <class L, class T>
void bs_list<L, T>::delete_all() {
    // With the tree gone each destructor's detach is a plain unlink.
    forget_tree();
    while (this->first)
        delete this->first;
    clear();
}

// ---------------------------------------------------------------------------

template <class L, class T>
class bs_string : public bs_element<L, T>, public mstring {
public:
    bs_string() = default;
    bs_string(char* key_buffer, int32_t key_capacity) : mstring(key_buffer, key_capacity) {}
    bs_string(const bs_string&) = delete;

    using mstring::operator=;
    using string::compare;
    int compare(const T* other) const override {
        return string::compare(static_cast<const string&>(static_cast<const bs_string&>(*other)));
    }

    string& key() { return *this; }
    const string& key() const { return *this; }
};

template <int N, class L, class T>
class bs_cstring : public bs_string<L, T> {
public:
    bs_cstring() : bs_string<L, T>(key_, N) {}
    explicit bs_cstring(const char* key) : bs_string<L, T>(key_, N) { this->assign_cstr(key); }
    // Copies the key, not the membership.
    bs_cstring(const bs_cstring& other) : bs_string<L, T>(key_, N) { this->assign(other.key()); }
    bs_cstring& operator=(const bs_cstring& other) {
        this->assign(other.key());
        return *this;
    }
    // The longest key (name) it takes.
    static constexpr int32_t KeyMaxLength() { return (N & ~3) - 1; }

private:
    char key_[N];
};

template <class L, class T>
class bs_stringlist : public bs_list<L, T> {
public:
    // The tree node with this key (never a duplicate), or null.
    T* find(const string& key) const {
        for (T* cur = this->root; cur;) {
            const bs_string<L, T>* s = cur;
            int r = static_cast<const string&>(*s).compare(key);
            if (r == 0)
                return cur;
            cur = r < 0 ? s->right : s->left;
        }
        return nullptr;
    }
    T* find(const char* key) const {
        for (T* cur = this->root; cur;) {
            const bs_string<L, T>* s = cur;
            int r = static_cast<const string&>(*s).compare_cstr(key);
            if (r == 0)
                return cur;
            cur = r < 0 ? s->right : s->left;
        }
        return nullptr;
    }
};
