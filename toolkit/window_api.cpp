// The window API: tree navigation, getters and setters of geometry, texts,
// looks, flags and procedures, and the pointer accessors.

#include <cstring>

#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

namespace {
// A single shared empty text that lives until the program ends, so that a getter with nothing to
// return can still hand out a valid pointer instead of null.
const string& empty_text() {
    static mstring empty("");
    return empty;
}
}  // namespace

// ---------------------------------------------------------------------------
// Tree and navigation

WINDOW* window_get_parent(WINDOW* w) {
    if (!window_is_live(w))
        return nullptr;
    WINDOW* p = w->owner;
    return p == window_state().root ? nullptr : p;
}

// A null window stands for the root, so the search then runs over the top-level windows. Id 0 asks
// for the first child whatever its id. If siblings share an id, the one nearest the front of the
// list wins.
WINDOW* window_get_child(WINDOW* w, uint32_t id) {
    if (!w)
        w = window_state().root;
    if (!window_is_live(w))
        return nullptr;
    if (!id)
        return w->first;
    for (WINDOW* c = w->first; c; c = c->next)
        if (c->id == id)
            return c;
    return nullptr;
}

WINDOW* window_get_first_sibling(WINDOW* w) {
    if (!window_is_live(w))
        return nullptr;
    if (w->owner)
        return w->owner->first;
    // A window without an owner has no parent record to ask for the end of the list, so its own
    // links are followed.
    while (w->prev)
        w = w->prev;
    return w;
}

WINDOW* window_get_last_sibling(WINDOW* w) {
    if (!window_is_live(w))
        return nullptr;
    if (w->owner)
        return w->owner->last;
    while (w->next)
        w = w->next;
    return w;
}

WINDOW* window_get_next_sibling(WINDOW* w) { return window_is_live(w) ? w->next : nullptr; }
WINDOW* window_get_previous_sibling(WINDOW* w) { return window_is_live(w) ? w->prev : nullptr; }

// Counts the siblings before the window, so the first one has index 0. A window that is not live
// also gives 0, so the result alone does not tell the two apart.
int window_get_index(WINDOW* w) {
    if (!window_is_live(w))
        return 0;
    int n = 0;
    for (WINDOW* s = w->prev; s; s = s->prev)
        n++;
    return n;
}

// Walks up from `other` towards the root. The walk starts at `other` itself, so a live window
// counts as its own ancestor.
bool window_is_ancestor(WINDOW* window, WINDOW* other) {
    if (!window_is_live(window) || !window_is_live(other))
        return false;
    for (WINDOW* w = other; w; w = w->owner)
        if (w == window)
            return true;
    return false;
}

void element_unlink(WINDOW* w) {
    if (!window_is_live(w))
        return;
    // The parent has to be read and marked before the unlink, while the window still knows its
    // owner: the area it covered needs repainting.
    if (WINDOW* p = w->owner)
        window_mark_dirty(p);
    static_cast<element<WINDOW, WINDOW>*>(w)->unlink();
    tk_children_changed();
}

namespace {

// Moving `window` under `parent` would put it inside itself.
bool would_cycle(WINDOW* window, WINDOW* parent) {
    for (WINDOW* w = parent; w; w = w->owner)
        if (w == window)
            return true;
    return false;
}

// Shared body of window_insert_after and window_insert_before. Returns 1 on success and 0 on
// refusal; only the refusals about the place in the tree set the last error, not a dead window or
// a window given as its own sibling.
int insert_near(WINDOW* w, WINDOW* sibling, bool after) {
    if (!window_is_live(w) || !window_is_live(sibling))
        return 0;
    if (w == sibling)
        return 0;
    WINDOW* root = window_state().root;
    // The sibling decides the new parent, so this call can move a window to another parent as well
    // as reorder it. For example, a button in one dialog can go next to a button in another, but
    // not next to a top-level window: its owner is not the root while the new parent is, and the
    // two tests differ.
    WINDOW* new_parent = sibling->owner;
    // A window cannot go inside its own subtree, and top-level windows (with
    // their native windows) stay top-level.
    if (!new_parent || would_cycle(w, new_parent) || ((w->owner == root) != (new_parent == root))) {
        set_last_error("Invalid Arguments");
        return 0;
    }
    // Marked before linking, since afterwards `owner` names the new parent and the old one could
    // no longer be reached from here.
    if (WINDOW* old = w->owner)
        window_mark_dirty(old);
    if (after)
        tk_link_after(sibling, w);
    else
        tk_link_before(sibling, w);
    // The screen position depends on the parent, so it is worked out anew once the window is
    // linked in its new place.
    window_update_origin(w);
    window_mark_dirty(w);
    return 1;
}

}  // namespace

int window_insert_after(WINDOW* w, WINDOW* sibling) { return insert_near(w, sibling, true); }
int window_insert_before(WINDOW* w, WINDOW* sibling) { return insert_near(w, sibling, false); }

// The end of the sibling list is the front. A window that is already last keeps its place and its
// native window is not raised; it is just marked for repaint.
int window_bring_to_front(WINDOW* w) {
    if (!window_is_live(w) || !w->owner)
        return 0;
    if (w->next) {
        w->owner->append(w);
        tk_children_changed();
        if (w->native)
            native_window_raise(w->native);
    }
    window_mark_dirty(w);
    return 1;
}

// Moves a window to the end of another parent's children. Top-level windows are refused, and so is
// a parent inside the window's own subtree. Asking for the parent it already has succeeds at once
// and changes nothing, not even the order.
int window_set_parent(WINDOW* w, WINDOW* parent) {
    if (!window_is_live(w))
        return 0;
    if (w->owner == parent)
        return 1;
    WINDOW* root = window_state().root;
    if (w->owner == root || !window_is_live(parent) || would_cycle(w, parent)) {
        set_last_error("Invalid Arguments");
        return 0;
    }
    if (WINDOW* old = w->owner)
        window_mark_dirty(old);
    static_cast<element<WINDOW, WINDOW>*>(w)->unlink();
    tk_children_changed();
    // Ids should stay distinct among the new siblings, so one pass looks for a clash and for the
    // largest id. With siblings 1, 2 and 5, an arriving window with id 2 becomes 6, while one with
    // id 3 keeps it. Id 0 is compared like the others: joining a single sibling of id 0 turns 0
    // into 1.
    bool clash = false;
    uint32_t largest = 0;
    for (WINDOW* c = parent->first; c; c = c->next) {
        if (c->id == w->id)
            clash = true;
        if (c->id > largest)
            largest = c->id;
    }
    if (clash)
        w->id = largest + 1;
    parent->append(w);
    window_update_origin(w);
    window_mark_dirty(w);
    return 1;
}

namespace {

// What window_find_child looks for and what it has found, passed through the `void* user` argument
// of the callbacks.
struct ChildQuery {
    WINDOW* parent;
    WindowClass* klass;  // null: any class
    // This flag, not a null `klass`, switches the class test off.
    bool any_class;
    const char* text;  // null: by id alone
    int32_t text_length;
    // 0 means that the id does not matter when a text is given.
    uint32_t id;
    WINDOW* found = nullptr;
    bool* behind = nullptr;  // set when the text index proved behind
};

// Whether a text equals `text` (`n` characters, no NUL) as compare_cstr has
// it: the stored characters up to the first NUL. Most siblings differ in
// length, so they are told apart without a character-by-character walk.
bool same_text(const string& t, const char* text, int32_t n) {
    int32_t held = t.buffer ? t.length : 0;
    if (held < n || std::memcmp(t.buffer, text, size_t(n)) != 0)
        return false;
    return held == n || t.buffer[n] == 0;
}

// false ends the search: a match, or the parent or child died on the way.
bool check_child(WINDOW* c, void* user) {
    ChildQuery& q = *static_cast<ChildQuery*>(user);
    // A child of another class is passed over before its procedure is called, which keeps the
    // search from sending messages it does not need.
    if (!q.any_class && c->klass != q.klass)
        return true;
    if (q.text) {
        // A child in a live parent's list is live (its class was just read):
        // its text is asked straight. Only a destroy while answering can have
        // taken the child or the parent, and every destroy moves the count.
        WindowProc proc = tk_proc_of(c);
        uint64_t epoch = tk_children_epoch();
        // The procedure may keep its text elsewhere and answer with a pointer to it. An answer of
        // 0, or no procedure at all, means the window's own `text` counts.
        intptr_t answer = proc ? proc(c, MSG_GETTEXT, 0, 0, 0) : 0;
        // The live tests are made just when the count has moved, so the usual case costs one
        // comparison. Stopping here leaves `found` null, and neither the child nor its `next` link
        // is touched again.
        if (tk_children_epoch() != epoch && (!window_is_live(c) || !window_is_live(q.parent)))
            return false;
        const string* t = answer ? reinterpret_cast<const string*>(answer) : &c->text;
        if (same_text(*t, q.text, q.text_length) && (q.id == 0 || c->id == q.id)) {
            q.found = c;
            return false;
        }
    } else if (c->id == q.id) {
        q.found = c;
        return false;
    }
    return true;
}

}  // namespace

// Finds a direct child by class, text and id. A null parent means the root, and a null or empty
// class name accepts any class. With an id the id index is used; with text alone the text index is
// tried first and then the sibling list.
WINDOW* window_find_child(WINDOW* parent, const char* class_name, const char* text, uint32_t id) {
    if (!parent)
        parent = window_state().root;
    if (!window_is_live(parent))
        return nullptr;
    bool any_class = !class_name || !*class_name;
    WindowClass* klass = nullptr;
    if (!any_class) {
        klass = window_find_class(class_name);
        if (!klass)
            set_last_error("Unknown Window Type");
    }
    // An empty text counts as no text, so a child cannot be looked up by having an empty one. With
    // neither text nor id there is nothing to match, and a class name by itself finds nothing.
    bool has_text = text && *text;
    if (!has_text && !id)
        return nullptr;
    ChildQuery q{parent, klass, any_class, has_text ? text : nullptr, has_text ? int32_t(std::strlen(text)) : 0, id};
    if (id) {
        // Only children with the id can match: the id index names them
        // without asking every child for its text.
        tk_children_with_id(
            parent, id,
            [](WINDOW* c, void* user) {
                ChildQuery& cq = *static_cast<ChildQuery*>(user);
                // Asking an earlier child for its text can run code that destroys, moves or
                // renumbers this one, so the index entry is checked against the window before use.
                if (!window_is_live(c) || c->owner != cq.parent || c->id != cq.id)
                    return true;
                return check_child(c, user);
            },
            &q);
        return q.found;
    }
    if (has_text) {
        // Within a layout read the text index names the children that
        // answered this text when last asked, each asked again here. One
        // whose answer no longer matches although its class does means the
        // index is behind: the plain walk answers then.
        bool behind = false;
        q.behind = &behind;
        // A negative result means the index gave no answer that can be used, and the walk below
        // decides.
        int answered = tk_children_with_text(
            parent, text, q.text_length,
            [](WINDOW* c, void* user) {
                ChildQuery& cq = *static_cast<ChildQuery*>(user);
                // An entry for a window that has died or moved away shows that the index no longer
                // mirrors the children.
                if (!window_is_live(c) || c->owner != cq.parent) {
                    *cq.behind = true;
                    return false;
                }
                // Either this child matched or a window died while answering; `found` tells the
                // two apart.
                if (!check_child(c, user))
                    return false;
                // The search has no id at this point, so a child of the right class that did not
                // match must have answered another text than the index recorded. A child of
                // another class proves nothing and is skipped.
                if (cq.any_class || c->klass == cq.klass) {
                    *cq.behind = true;
                    return false;
                }
                return true;
            },
            &q);
        // `behind` is local to this block, so the query must not keep pointing at it.
        q.behind = nullptr;
        // A match is good even from an index that is behind, since the child was just asked.
        // Finding nothing counts only if there was no sign of the index being behind.
        if (answered >= 0 && (q.found || !behind))
            return q.found;
        // The procedures called through the index may have destroyed the parent, whose list is
        // about to be walked.
        if (!window_is_live(parent))
            return nullptr;
        q.found = nullptr;
    }
    // `c->next` is read only after check_child returned true, which it does not do if the child
    // died while answering.
    for (WINDOW* c = parent->first; c; c = c->next)
        if (!check_child(c, &q))
            break;
    return q.found;
}

// ---------------------------------------------------------------------------
// Geometry getters

int window_get_rect(WINDOW* w, WindowRect* out) {
    if (!out)
        return 0;
    if (!window_is_live(w)) {
        *out = WindowRect{};
        return 0;
    }
    *out = w->rect;
    return 1;
}

int window_get_client_rect(WINDOW* w, WindowRect* out) {
    if (!out)
        return 0;
    if (!window_is_live(w)) {
        *out = WindowRect{};
        return 0;
    }
    *out = w->client;
    return 1;
}

// The single-value getters give 0 for a window that is not live, which can also be a real value;
// window_get_rect and window_get_client_rect report the difference.
int window_get_x(WINDOW* w) { return window_is_live(w) ? w->rect.x : 0; }
int window_get_y(WINDOW* w) { return window_is_live(w) ? w->rect.y : 0; }
int window_get_width(WINDOW* w) { return window_is_live(w) ? w->rect.width : 0; }
int window_get_height(WINDOW* w) { return window_is_live(w) ? w->rect.height : 0; }
int window_get_client_width(WINDOW* w) { return window_is_live(w) ? w->client.width : 0; }
int window_get_client_height(WINDOW* w) { return window_is_live(w) ? w->client.height : 0; }
int window_get_screen_x(WINDOW* w) { return window_is_live(w) ? w->abs_x : 0; }
int window_get_screen_y(WINDOW* w) { return window_is_live(w) ? w->abs_y : 0; }

// ---------------------------------------------------------------------------
// Identity, texts and looks

uint32_t window_get_id(WINDOW* w) { return window_is_live(w) ? w->id : 0; }

// The id is stored without looking for a clash among the siblings, unlike in window_set_parent. A
// real change is announced through tk_children_changed, because children are also looked up by id.
int window_set_id(WINDOW* w, uint32_t id) {
    if (!window_is_live(w))
        return 0;
    if (w->id != id)
        tk_children_changed();
    w->id = id;
    return 1;
}

// Returns the lowest group number from 1 to 255 that no sibling uses, or 0 if all are taken or the
// window is not live. The window's own group counts as used: with groups 1, 2 and 4 among the
// siblings, itself included, the answer is 3.
int window_find_free_group(WINDOW* w) {
    if (!window_is_live(w))
        return 0;
    bool used[256] = {};
    for (WINDOW* s = window_get_first_sibling(w); s; s = s->next)
        if (s->group > 0 && s->group < 256)
            used[s->group] = true;
    if (w->group > 0 && w->group < 256)
        used[w->group] = true;
    for (int g = 1; g < 256; g++)
        if (!used[g])
            return g;
    return 0;
}

// The text is in the string the result points to, which need not be `out`: the procedure may
// answer with a string of its own. The result is not null, but it can point into the window, so it
// should be read before the window is changed or destroyed.
const string* window_get_text(WINDOW* w, string* out) {
    if (out)
        out->clear();
    if (!window_is_live(w))
        return &empty_text();
    // Sent straight to the procedure: the window was just found live, and the
    // reader asks every sibling for its text while it looks for a match.
    WindowProc proc = tk_proc_of(w);
    intptr_t r = proc ? proc(w, MSG_GETTEXT, reinterpret_cast<intptr_t>(out), 0, 0) : 0;
    if (r)
        return reinterpret_cast<const string*>(r);
    // The procedure may have destroyed the window while answering, so its `text` cannot be read
    // without asking again. `out` then goes back as the procedure left it.
    if (!window_is_live(w))
        return out ? out : &empty_text();
    if (out) {
        out->assign(w->text);
        return out;
    }
    return &w->text;
}

namespace {

// A top-level window's text is its title: the desktop's title bar, task bar
// and window list show the same words as the drawn title.
void follow_native_title(WINDOW* w) {
    // Called after MSG_SETTEXT, whose handler may have destroyed the window, so it is tested again
    // here.
    if (window_is_live(w) && w->native)
        native_window_set_title(w->native, w->text.c_str());
}

}  // namespace

int window_set_text(WINDOW* w, const string& text) {
    if (!window_is_live(w))
        return 0;
    // The window's copy is stored and the text change announced before the message goes out, so a
    // handler that reads the text or searches by it meets the new state.
    w->text.assign(text);
    tk_texts_changed();
    window_send_message(w, MSG_SETTEXT, reinterpret_cast<intptr_t>(&text));
    follow_native_title(w);
    if (window_is_live(w))
        window_mark_dirty(w);
    return 1;
}

// A null text is taken as an empty one.
int window_set_text_str(WINDOW* w, const char* text) {
    if (!window_is_live(w))
        return 0;
    // The class gets the whole text, not the window's own copy: that one is
    // cut at its capacity, and classes such as STATIC keep longer texts.
    mstring whole(text ? text : "");
    w->text.assign(whole);
    tk_texts_changed();
    // `whole` ends with this call, so a class that wants to keep the text must copy it while
    // handling the message.
    window_send_message(w, MSG_SETTEXT, reinterpret_cast<intptr_t>(&whole));
    follow_native_title(w);
    if (window_is_live(w))
        window_mark_dirty(w);
    return 1;
}

namespace {

// Tells the window about its new hint, then brings a hint on screen up to date if it belongs to
// this window. The message's answer is returned either way.
intptr_t after_hint_change(WINDOW* w, intptr_t p1) {
    intptr_t r = window_send_message(w, MSG_SETHINT, p1);
    WindowSystemState& st = window_state();
    // The handler may have destroyed the window or closed the hint, so both are tested after the
    // message.
    if (window_is_live(w) && st.hint_owner == w && window_is_live(st.hint_window)) {
        const string* shown = tk_hint_source(st.hint_window);
        // A hint that already shows the same words is left alone.
        if (shown->compare(w->hint) != 0)
            hint_show(w, w->hint);
    }
    return r;
}

}  // namespace

intptr_t window_set_hint(WINDOW* w, const char* text) {
    if (!window_is_live(w))
        return 0;
    w->hint.assign_cstr(text ? text : "");
    return after_hint_change(w, reinterpret_cast<intptr_t>(&w->hint));
}

// The message carries the caller's own string here, while window_set_hint passes the window's
// stored copy.
intptr_t window_set_hint_str(WINDOW* w, const string& text) {
    if (!window_is_live(w))
        return 0;
    w->hint.assign(text);
    return after_hint_change(w, reinterpret_cast<intptr_t>(&text));
}

ResourceRecord* window_get_font(WINDOW* w) { return window_is_live(w) ? w->font : nullptr; }

// Returns the answer to MSG_SETFONT. Setting the font the window already has sends no message and
// gives 0, as a window that is not live does.
intptr_t window_set_font(WINDOW* w, ResourceRecord* font) {
    if (!window_is_live(w) || w->font == font)
        return 0;
    ResourceRecord* old = w->font;
    // The window holds a reference to its font: the new one is taken before the old one is given
    // up.
    w->font = resource_add_ref(font);
    resource_release(old);
    window_mark_dirty(w);
    return window_send_message(w, MSG_SETFONT, reinterpret_cast<intptr_t>(font));
}

ResourceRecord* window_get_default_font() { return window_state().default_font; }

ResourceRecord* window_set_default_font(ResourceRecord* font) {
    WindowSystemState& st = window_state();
    ResourceRecord* previous = st.default_font;
    // Null brings back the built-in choice. The result of resource_get_font is stored without a
    // further add_ref, and it is released like any other font when the next one replaces it.
    st.default_font = font ? resource_add_ref(font) : resource_get_font(nullptr, 11, 0);
    // Released last, so that setting the current default again cannot drop its count to zero in
    // between.
    resource_release(previous);
    return st.default_font;
}

COLOR window_get_text_colour(WINDOW* w) { return window_is_live(w) ? w->text_colour : 0; }

int window_set_text_colour(WINDOW* w, COLOR colour) {
    if (!window_is_live(w))
        return 0;
    if (w->text_colour != colour) {
        w->text_colour = colour;
        window_mark_dirty(w);
    }
    return 1;
}

int window_set_align(WINDOW* w, uint32_t bits) {
    if (!window_is_live(w))
        return 0;
    // Bits outside WF_ALIGN_MASK are ignored, so the caller cannot change other flags through this
    // call.
    uint32_t flags = (w->flags & ~uint32_t(WF_ALIGN_MASK)) | (bits & WF_ALIGN_MASK);
    if (flags != w->flags) {
        w->flags = flags;
        window_mark_dirty(w);
    }
    return 1;
}

// A window has four user words, with indexes 0 to 3. An index outside that range gives 0, like a
// stored zero.
uintptr_t window_get_user(WINDOW* w, int index) {
    if (!window_is_live(w) || index < 0 || index > 3)
        return 0;
    return w->user[index];
}

int window_set_user(WINDOW* w, int index, uintptr_t value) {
    if (!window_is_live(w) || index < 0 || index > 3)
        return 0;
    w->user[index] = value;
    return 1;
}

// Copies the whole range or nothing: first 2 with count 2 fills both words, while first 3 with
// count 2 would end at 5, past the four words, and copies none. The result is first + count in
// both cases, so it does not tell whether words were copied.
int window_get_users(WINDOW* w, int first, uintptr_t* words, int count) {
    if (!window_is_live(w))
        return 0;
    if (words && first >= 0 && count >= 0 && first + count <= 4)
        for (int i = 0; i < count; i++)
            words[i] = w->user[first + i];
    return first + count;
}

int window_set_users(WINDOW* w, int first, const uintptr_t* words, int count) {
    if (!window_is_live(w))
        return 0;
    if (words && first >= 0 && count >= 0 && first + count <= 4)
        for (int i = 0; i < count; i++)
            w->user[first + i] = words[i];
    return first + count;
}

// ---------------------------------------------------------------------------
// Flags and visibility

uint32_t window_get_flags(WINDOW* w) { return window_is_live(w) ? w->flags : 0; }
bool window_is_visible(WINDOW* w) { return window_is_live(w) && (w->flags & WF_VISIBLE); }
bool window_is_enabled(WINDOW* w) { return window_is_live(w) && !(w->flags & WF_DISABLED); }
bool window_is_transparent(WINDOW* w) { return window_is_live(w) && (w->flags & WF_TRANSPARENT); }
bool window_is_id_scope(WINDOW* w) { return window_is_live(w) && (w->flags & WF_ID_SCOPE); }
bool window_has_tabbar(WINDOW* w) { return window_is_live(w) && (w->flags & WF_TABBAR); }

// Returns 1 if the window has the wanted state and 0 if it is not live or was destroyed by a
// handler on the way. MSG_SHOW is sent only on a change. Siblings are hidden even if the window
// itself is already visible.
int window_show(WINDOW* w, int on, int hide_siblings) {
    if (!window_is_live(w))
        return 0;
    if (on && hide_siblings) {
        for (WINDOW* s = window_get_first_sibling(w); s;) {
            WINDOW* next = s->next;
            if (s != w)
                window_show(s, 0, 0);
            // Hiding a sibling sends it MSG_SHOW, and its handler can destroy windows, this one
            // included.
            if (!window_is_live(w))
                return 0;
            // A live sibling gives its current successor, in case the list changed; for a
            // destroyed one the link saved before the call is used.
            s = window_is_live(s) ? s->next : next;
        }
    }
    bool visible = (w->flags & WF_VISIBLE) != 0;
    if (visible == (on != 0))
        return 1;
    if (!on) {
        // The parent repaints the area the window covered.
        if (WINDOW* p = w->owner)
            window_mark_dirty(p);
        w->flags &= ~WF_VISIBLE;
    } else {
        w->flags |= WF_VISIBLE;
    }
    // The flag is already changed, so the handler sees the new visibility.
    window_send_message(w, MSG_SHOW, on ? 1 : 0);
    if (!window_is_live(w))
        return 0;
    if (on)
        window_mark_dirty(w);
    // The native window follows after the message, and the window must have passed the live test
    // above for `native` to be read.
    if (w->native)
        native_window_show(w->native, on != 0);
    return 1;
}

int window_show_children(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    for (WINDOW* c = w->first; c;) {
        WINDOW* next = c->next;
        window_show(c, on, 0);
        if (!window_is_live(w))
            return 0;
        // A child moved to another parent by its handler would lead the loop into that parent's
        // list, so its `next` is followed only while it is still a child of `w`.
        c = window_is_live(c) && c->owner == w ? c->next : next;
    }
    return 1;
}

// Sets or clears the flag and repaints on a change. Unlike window_show, it sends no message to the
// window.
int window_enable(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    uint32_t flags = on ? (w->flags & ~uint32_t(WF_DISABLED)) : (w->flags | WF_DISABLED);
    if (flags != w->flags) {
        w->flags = flags;
        window_mark_dirty(w);
    }
    return 1;
}

// Reaches the direct children only; the flags of deeper windows stay as they are.
int window_enable_children(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    for (WINDOW* c = w->first; c; c = c->next)
        window_enable(c, on);
    return 1;
}

int window_set_transparent(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    uint32_t flags = on ? (w->flags | WF_TRANSPARENT) : (w->flags & ~uint32_t(WF_TRANSPARENT));
    if (flags != w->flags) {
        // WF_DIRTY is taken out first, so window_mark_dirty starts from an unmarked window even if
        // a repaint was already pending.
        w->flags = flags & ~uint32_t(WF_DIRTY);
        window_mark_dirty(w);
    }
    return 1;
}

// Returns the full flags after the change rather than 1, and asks for no repaint.
uint32_t window_set_id_scope(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    if (on)
        w->flags |= WF_ID_SCOPE;
    else
        w->flags &= ~uint32_t(WF_ID_SCOPE);
    return w->flags;
}

int window_set_tabbar(WINDOW* w, int on) {
    if (!window_is_live(w))
        return 0;
    if (on)
        w->flags |= WF_TABBAR;
    else
        w->flags &= ~uint32_t(WF_TABBAR);
    return 1;
}

int window_set_no_tab_focus(WINDOW* w) {
    if (!window_is_live(w))
        return 0;
    w->flags |= WF_NO_TAB_FOCUS;
    return 1;
}

// Works for windows with a native window; the others give 0.
int window_minimize(WINDOW* w) {
    if (!window_is_live(w) || !w->native)
        return 0;
    return native_window_minimize(w->native) ? 1 : 0;
}

// Null clears the highlight. A window that is not live leaves it unchanged, and the result is the
// highlight now in force, so a caller can compare it with what it asked for.
WINDOW* window_set_highlighted(WINDOW* w) {
    WindowSystemState& st = window_state();
    if (w && !window_is_live(w))
        return st.highlighted;
    if (st.highlighted != w) {
        WINDOW* old = st.highlighted;
        st.highlighted = w;
        // The former window may have been destroyed since it was highlighted, so it is tested
        // before it is marked.
        if (window_is_live(old))
            window_mark_dirty(old);
        if (w)
            window_mark_dirty(w);
    }
    return st.highlighted;
}

WINDOW* window_get_highlighted() { return window_state().highlighted; }
WINDOW* window_get_hovered() { return window_state().hovered; }

// ---------------------------------------------------------------------------
// Procedures

WindowProc window_get_proc(WINDOW* w) { return window_is_live(w) ? w->proc : nullptr; }
WindowPaint window_get_paint(WINDOW* w) { return window_is_live(w) ? w->paint : nullptr; }
WindowPaint window_get_overlay(WINDOW* w) { return window_is_live(w) ? w->overlay : nullptr; }

// The new procedure is in place before MSG_PROC_SET goes out. With `notify` the result is the
// answer to that message, so 0 can also come from the procedure; without it, success gives 1.
intptr_t window_set_proc(WINDOW* w, WindowProc proc, int notify) {
    if (!window_is_live(w))
        return 0;
    w->proc = proc;
    if (!notify)
        return 1;
    return window_send_message(w, MSG_PROC_SET);
}

int window_set_paint(WINDOW* w, WindowPaint paint) {
    if (!window_is_live(w))
        return 0;
    if (w->paint != paint) {
        w->paint = paint;
        window_mark_dirty(w);
    }
    return 1;
}

// Repaints even if the same overlay is set again, unlike window_set_paint.
int window_set_overlay(WINDOW* w, WindowPaint overlay) {
    if (!window_is_live(w))
        return 0;
    w->overlay = overlay;
    window_mark_dirty(w);
    return 1;
}

int window_set_procs(WINDOW* w, WindowProc proc, WindowPaint paint, int notify) {
    if (!window_is_live(w))
        return 0;
    w->proc = proc;
    if (w->paint != paint) {
        w->paint = paint;
        window_mark_dirty(w);
    }
    if (!notify)
        return 1;
    window_send_message(w, MSG_PROC_SET);
    if (!window_is_live(w))
        return 0;
    // The size is read after the message, as the handler may have changed it. With `notify` the
    // caller gets the result of window_set_size, not the procedure's answer.
    return window_set_size(w, w->rect.width, w->rect.height, 1);
}

// ---------------------------------------------------------------------------
// Pointer accessors

bool pointer_is_live(const PointerRecord* p) { return mem_is_tagged(p, TAG_POINTER); }

PointerRecord* pointer_get_mouse() { return window_state().mouse; }
int pointer_get_x(PointerRecord* p) { return pointer_is_live(p) ? p->x : 0; }
int pointer_get_y(PointerRecord* p) { return pointer_is_live(p) ? p->y : 0; }
int pointer_get_previous_x(PointerRecord* p) { return pointer_is_live(p) ? p->prev_x : 0; }
int pointer_get_previous_y(PointerRecord* p) { return pointer_is_live(p) ? p->prev_y : 0; }
uint32_t pointer_get_flags(PointerRecord* p) { return pointer_is_live(p) ? p->flags : 0; }
uintptr_t pointer_get_user(PointerRecord* p) { return pointer_is_live(p) ? p->user : 0; }
uintptr_t pointer_get_data(PointerRecord* p) { return pointer_is_live(p) ? p->data : 0; }
int pointer_get_cursor(PointerRecord* p) { return pointer_is_live(p) ? p->cursor : 0; }
WINDOW* pointer_get_window(PointerRecord* p) { return pointer_is_live(p) ? p->window : nullptr; }

// Returns the stored value, so storing 0 looks the same as a record that is not live.
uintptr_t pointer_set_user(PointerRecord* p, uintptr_t value) {
    if (!pointer_is_live(p))
        return 0;
    p->user = value;
    return value;
}

uintptr_t pointer_set_data(PointerRecord* p, uintptr_t value) {
    if (!pointer_is_live(p))
        return 0;
    p->data = value;
    return value;
}

int pointer_set_cursor(PointerRecord* p, int shape) {
    if (!pointer_is_live(p))
        return 0;
    p->cursor = shape;
    // Only the system mouse has a platform cursor to show.
    if (p == window_state().mouse)
        cursor_set(shape);
    return 1;
}

// The flag is stored inverted: a clear PF_NOT_TRACKED means tracked, so a record with no flags set
// is tracked.
int pointer_set_tracking(PointerRecord* p, int on) {
    if (!pointer_is_live(p))
        return 0;
    if (on)
        p->flags &= ~uint32_t(PF_NOT_TRACKED);
    else
        p->flags |= PF_NOT_TRACKED;
    return 1;
}

PointerRecord* pointer_get_next(PointerRecord* p) { return pointer_is_live(p) ? p->next : nullptr; }
PointerRecord* pointer_get_previous(PointerRecord* p) { return pointer_is_live(p) ? p->prev : nullptr; }
PointerRecord* window_get_first_pointer(WINDOW* w) { return window_is_live(w) ? w->pointers.first : nullptr; }
PointerRecord* window_get_last_pointer(WINDOW* w) { return window_is_live(w) ? w->pointers.last : nullptr; }
uint32_t pointer_get_last_time() { return window_state().last_pointer_time; }

// Resets the record to its starting values, which includes tracking being on, since the flags
// become 0. The positions and the list links stay as they are. Only null is tested here, not the
// tag.
void pointer_clear(PointerRecord* p) {
    if (!p)
        return;
    p->window = nullptr;
    p->flags = 0;
    p->user = 0;
    p->data = 0;
    p->cursor = 0;
    p->kind = 0;
}

// ---------------------------------------------------------------------------
// The message-box seam

namespace {
// Null means that no hook is set.
MessageBoxHook g_message_box_hook = nullptr;
}

// Hands back the hook it replaces, so a caller can put it back later or call on to it. Passing
// null removes the hook.
MessageBoxHook message_box_set_hook(MessageBoxHook hook) {
    MessageBoxHook previous = g_message_box_hook;
    g_message_box_hook = hook;
    return previous;
}

MessageBoxHook message_box_get_hook() { return g_message_box_hook; }
