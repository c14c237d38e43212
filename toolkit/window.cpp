// The WINDOW record, the class registry, creation, destruction and message
// delivery.

#include "toolkit/window.h"

#include <cstring>

#include "foundation/error.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "platform/shell/native_window.h"
#include "toolkit/toolkit_internal.h"

// ---------------------------------------------------------------------------
// The record

WINDOW::WINDOW()
    : factory(window_plain_factory),
      destroy_proc(window_plain_destroy),
      proc(window_plain_proc),
      paint(window_plain_paint) {}

WINDOW::~WINDOW() = default;

void WINDOW::invalidate() { window_mark_dirty(this); }

// The tag makes the block pass window_is_live() from here on, before any constructor has run in
// it. window_factory_of() then builds the record in place.
void* window_alloc(size_t size) {
    void* block = mem_alloc_tagged(size, TAG_WINDOW);
    if (block)
        std::memset(block, 0, size);
    return block;
}

void window_free(void* window) { mem_free_tagged(window, TAG_WINDOW); }

// Empties the record but does not free it: window_plain_destroy() runs the destructor and returns
// the block afterwards.
void window_free_members(WINDOW* window) {
    if (!window)
        return;
    window->text.clear();
    window->hint.clear();
    WindowSystemState& st = window_state();
    // Takes the head on each pass because unlinking changes the list. On the window_destroy() path
    // tk_pointers_to_parent() has normally moved the records away already. The global mouse
    // pointer is cleared before the free, or it would point at a freed block.
    while (PointerRecord* p = window->pointers.first) {
        pointer_clear(p);
        p->unlink();
        if (st.mouse == p)
            st.mouse = nullptr;
        mem_free_tagged(p, TAG_POINTER);
    }
    window->properties.delete_all();
    // A WINDOW is both a member of its parent's list and the list of its own children. This cast
    // picks the sibling side, and the one below picks the children, which are detached but not
    // destroyed.
    static_cast<element<WINDOW, WINDOW>*>(window)->unlink();
    tk_children_changed();
    list_unlink_all(*static_cast<list<WINDOW, WINDOW>*>(window));
}

WINDOW* window_plain_factory() { return window_factory_of<WINDOW>(); }

void window_plain_destroy(WINDOW* window) {
    if (!window_is_live(window))
        return;
    window_free_members(window);
    // The record was built by placement new, so its destructor is called by hand; window_free()
    // gives back only the memory.
    window->~WINDOW();
    window_free(window);
}

// The 1 matters: window_create_v() takes an answer of 0 or less to MSG_CREATE as a refusal. A
// class initialised with a null procedure keeps this one and can still be created.
intptr_t window_plain_proc(WINDOW*, int message, intptr_t, intptr_t, intptr_t) { return message == MSG_CREATE ? 1 : 0; }

void window_plain_paint(WINDOW* window, int width, int height) {
    window_fill_background(window, 0, 0, width, height, 0);
}

// ---------------------------------------------------------------------------
// Sibling-list surgery

namespace {

using SiblingLink = element<WINDOW, WINDOW>;
using SiblingList = list<WINDOW, WINDOW>;

// Links an unlinked child beside the anchor: `toward` is the child's link
// that points back at the anchor, `away` the one that takes over the anchor's
// old neighbour, `end` the list end the child becomes when there is none.
void link_beside(WINDOW* anchor, WINDOW* child, WINDOW* SiblingLink::*toward, WINDOW* SiblingLink::*away,
                 WINDOW* SiblingList::*end) {
    // Worked case, B put after A in the list A, C, with toward = prev, away = next, end = last:
    // B.prev = A, B.next = C, C.prev = B, A.next = B. Without C, the list's last becomes B
    // instead.
    SiblingLink* e = child;
    SiblingLink* a = anchor;
    WINDOW* parent = a->owner;
    SiblingList* l = parent;
    e->owner = parent;
    e->*toward = anchor;
    // The anchor's old neighbour must be read here and in the next step, before the anchor's own
    // link is overwritten with the child.
    e->*away = a->*away;
    if (a->*away)
        static_cast<SiblingLink*>(a->*away)->*toward = child;
    else if (l)
        l->*end = child;
    a->*away = child;
    if (l)
        l->count++;
}

}  // namespace

// Puts the child first in the list, so it is drawn first, beneath its siblings. The child is
// unlinked before l->first is read, as it may be the first one itself.
void tk_link_front(WINDOW* parent, WINDOW* child) {
    tk_children_changed();
    static_cast<SiblingLink*>(child)->unlink();
    SiblingList* l = parent;
    if (l->first)
        link_beside(l->first, child, &SiblingLink::next, &SiblingLink::prev, &SiblingList::first);
    else
        l->append(child);
}

// The anchor must not be the child: a window linked beside itself would have its links point back
// at itself.
void tk_link_after(WINDOW* anchor, WINDOW* child) {
    tk_children_changed();
    static_cast<SiblingLink*>(child)->unlink();
    link_beside(anchor, child, &SiblingLink::prev, &SiblingLink::next, &SiblingList::last);
}

void tk_link_before(WINDOW* anchor, WINDOW* child) {
    tk_children_changed();
    static_cast<SiblingLink*>(child)->unlink();
    link_beside(anchor, child, &SiblingLink::next, &SiblingLink::prev, &SiblingList::first);
}

const FONTDATA* tk_font_data(ResourceRecord* font) { return font ? font->font() : nullptr; }

// A window's own procedure goes before its class's. window_create_v() nulls the plain defaults of
// a class window so that this lookup falls through to the prototype. The window is not checked
// here; callers pass a live one.
WindowProc tk_proc_of(const WINDOW* window) {
    if (window->proc)
        return window->proc;
    return window->klass ? window->klass->proc : nullptr;
}

WindowPaint tk_paint_of(const WINDOW* window) {
    if (window->paint)
        return window->paint;
    return window->klass ? window->klass->paint : nullptr;
}

// Climbs until the next owner is the root: for a button in a panel in a frame under the root, the
// answer is the frame. The root itself has no top-level window and gives null.
WINDOW* tk_top_level(WINDOW* window) {
    WINDOW* root = window_state().root;
    if (!window || window == root)
        return nullptr;
    while (window->owner && window->owner != root)
        window = window->owner;
    return window->owner == root ? window : nullptr;
}

// ---------------------------------------------------------------------------
// The class registry. Prototypes are kept in a small array, newest first;
// their own sibling links stay free for the class's use.

namespace {

// The array holds pointers to prototypes, not copies, so a registered prototype has to stay in
// place as long as lookups may reach it.
WindowClass** g_classes = nullptr;
int g_class_count = 0;
int g_class_capacity = 0;

// The last names looked up, as asked (cut to the 15 characters compared),
// with their answers: a reader asks for the same few names for every element
// it reads. Any registration or naming of a class empties it.
struct ClassLookup {
    // Keys are matched with case, unlike class names, so "edit" and "EDIT" take two entries with
    // the same answer. A null klass marks an empty entry.
    char key[16];
    WindowClass* klass;
};
constexpr int kClassLookups = 4;
ClassLookup g_lookups[kClassLookups] = {};
int g_lookup_next = 0;

void forget_class_lookups() {
    for (ClassLookup& l : g_lookups)
        l = ClassLookup{};
}

}  // namespace

void window_class_init(WindowClass* prototype, const char* name, WindowFactory factory, WindowDestroy destroy,
                       WindowProc proc, WindowPaint paint) {
    if (!prototype)
        return;
    // The prototype may already be registered under another name, and a remembered answer for that
    // name would then be wrong.
    forget_class_lookups();
    prototype->text.assign_cstr(name ? name : "");
    if (factory)
        prototype->factory = factory;
    if (destroy)
        prototype->destroy_proc = destroy;
    if (proc)
        prototype->proc = proc;
    if (paint)
        prototype->paint = paint;
}

// Registering again moves a class to the front instead of adding it twice. Besides a null
// prototype, an array that cannot grow also answers 0; the tag is stored by then, but the class is
// not listed.
int window_register_class(WindowClass* prototype, uint32_t tag) {
    if (!prototype)
        return 0;
    forget_class_lookups();
    prototype->flags = tag;
    for (int i = 0; i < g_class_count; i++) {
        if (g_classes[i] == prototype) {
            // With A, B, C listed and C registered again, i is 2: A and B move up one place over
            // C's old slot, and C goes into slot 0, giving C, A, B. The ranges overlap, hence
            // memmove.
            std::memmove(g_classes + 1, g_classes, size_t(i) * sizeof *g_classes);
            g_classes[0] = prototype;
            return 1;
        }
    }
    if (g_class_count == g_class_capacity) {
        // Capacity runs 32, 64, 128 and so on. The result is held in a local first, so a failed
        // growth leaves the array pointer and capacity unchanged.
        int cap = g_class_capacity ? g_class_capacity * 2 : 32;
        auto* grown = static_cast<WindowClass**>(mem_realloc(g_classes, size_t(cap) * sizeof *g_classes));
        if (!grown)
            return 0;
        g_classes = grown;
        g_class_capacity = cap;
    }
    std::memmove(g_classes + 1, g_classes, size_t(g_class_count) * sizeof *g_classes);
    g_classes[0] = prototype;
    g_class_count++;
    return 1;
}

WindowClass* window_find_class(const char* name) {
    if (!name)
        return nullptr;
    char key[16];
    // strncpy fills the rest of the 15 bytes with zeros, so the whole key is defined when it is
    // copied into a lookup entry below.
    std::strncpy(key, name, 15);
    key[15] = 0;
    for (const ClassLookup& l : g_lookups)
        if (l.klass && std::strcmp(l.key, key) == 0)
            return l.klass;
    // Newest first, so a later class hides an earlier one of the same name. A name that is not
    // found is not remembered and walks the whole array each time.
    for (int i = 0; i < g_class_count; i++)
        if (g_classes[i]->text.compare_nocase_cstr(key) == 0) {
            // The entries are overwritten in turn: after slot 3 the next answer goes into slot 0
            // again.
            ClassLookup& l = g_lookups[g_lookup_next];
            g_lookup_next = (g_lookup_next + 1) % kClassLookups;
            std::memcpy(l.key, key, sizeof key);
            l.klass = g_classes[i];
            return g_classes[i];
        }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Creation

WINDOW* window_create(const char* class_name, const char* text, int x, int y, int width, int height, int min_width,
                      int min_height, int max_width, int max_height, int layout_flags, WINDOW* parent, uint32_t id) {
    LayoutRect layout;
    layout.x = x;
    layout.y = y;
    layout.width = width;
    layout.height = height;
    layout.min_width = min_width;
    layout.min_height = min_height;
    layout.max_width = max_width;
    layout.max_height = max_height;
    layout.flags = layout_flags;
    // Turns a null text into an empty one. This string lives until window_create_v() returns, so a
    // class that wants the creation text later must copy it during MSG_CREATE.
    mstring view(text ? text : "");
    return window_create_v(class_name, view, layout, parent, id);
}

// Builds the window in stages: record, place in the parent, geometry, native window, identity,
// MSG_CREATE, size limits, then showing. Handlers run from MSG_CREATE on may destroy the window,
// so liveness is tested again after them and null is returned when it is gone.
WINDOW* window_create_v(const char* class_name, const string& text, const LayoutRect& layout, WINDOW* parent,
                        uint32_t id) {
    WindowSystemState& st = window_state();
    // A null parent means the root, but a dead handle is an error and is not replaced by the root.
    if (parent && !window_is_live(parent)) {
        set_last_error("Invalid Arguments");
        return nullptr;
    }
    if (!parent)
        parent = st.root;
    if (!parent) {
        // No window system: there is nowhere to put the window.
        set_last_error("Invalid Arguments");
        return nullptr;
    }
    WindowClass* klass = nullptr;
    if (class_name) {
        klass = window_find_class(class_name);
        if (!klass) {
            set_last_error("Unknown Window Type");
            set_last_error("Invalid Arguments");
            return nullptr;
        }
    }
    WINDOW* w = klass ? (klass->factory ? klass->factory() : nullptr) : window_plain_factory();
    if (!w)
        return nullptr;
    w->klass = klass;
    if (klass) {
        // A class window answers through its class unless it installs its own
        // procedures later.
        if (w->proc == window_plain_proc)
            w->proc = nullptr;
        if (w->paint == window_plain_paint)
            w->paint = nullptr;
    }
    // Appended last, so the new window is drawn over its existing siblings.
    parent->append(w);

    // The window holds its own counted reference, which window_destroy() releases.
    w->font = resource_add_ref(st.default_font);
    // Assigned, not combined, so flags set by a record's constructor are lost. A class can set its
    // flags in MSG_CREATE.
    w->flags = WF_VISIBLE;
    if (!klass)
        w->paint = window_plain_paint;

    w->text.assign(text);
    w->layout = layout;

    layout_resolve(&w->rect, w->layout, parent->client);
    tk_geometry_changed();
    tk_origin_from_parent(w);
    window_update_origin(w);

    w->client = WindowRect{0, 0, w->rect.width, w->rect.height};
    // LAYOUT_FILL is 0x33, that is LAYOUT_HSTRETCH (0x3) with LAYOUT_VSTRETCH (0x30), so the
    // client area follows the window's size on both axes.
    w->client_layout.init(0, 0, 0, 0, LAYOUT_FILL);

    if (parent == st.root) {
        w->native = native_window_create(w->text.c_str(), w->rect.x, w->rect.y, w->rect.width, w->rect.height);
        // Destroying here sends MSG_DESTROY although MSG_CREATE was not sent yet, so a class
        // procedure must cope with a window it never set up.
        if (!w->native) {
            window_destroy(w);
            return nullptr;
        }
    }

    // Set before MSG_CREATE, so the handler can already read both from the window.
    w->id = id;
    w->serial = tk_next_serial();

    if (klass) {
        // Lives on the stack: the pointer in p1 is good only while MSG_CREATE is being handled. A
        // top-level window sees a null parent here, not the root.
        WindowCreateInfo info;
        info.text = &text;
        info.layout = layout;
        info.parent = parent == st.root ? nullptr : parent;
        info.id = id;
        intptr_t r = window_send_message(w, MSG_CREATE, reinterpret_cast<intptr_t>(&info));
        // The answer must be positive. A handler that destroyed the window itself is caught by the
        // liveness test, which keeps it from being destroyed twice.
        if (r <= 0) {
            if (window_is_live(w))
                window_destroy(w);
            return nullptr;
        }
    }
    if (!window_is_live(w) || (w->flags & WF_DESTROYING))
        return nullptr;

    // Uses the window's own layout, not the argument, so limits a class set during MSG_CREATE
    // count.
    WindowRect clamped = w->rect;
    tk_clamp_size(clamped, w->layout);
    if (clamped.width != w->rect.width || clamped.height != w->rect.height) {
        // Keep the client area inside the clamped window (no MSG_SIZE for a
        // new window).
        w->rect = clamped;
        tk_geometry_changed();
        WindowRect own{0, 0, clamped.width, clamped.height};
        WindowRect client;
        layout_resolve(&client, w->client_layout, own);
        if (window_layout_children(w, client) < 0 || !window_is_live(w))
            return nullptr;
        window_update_origin(w);
        if (w->native)
            native_window_resize(w->native, clamped.width, clamped.height);
    }
    if (!window_is_live(w) || (w->flags & WF_DESTROYING))
        return nullptr;

    // Shown this late so that the native window appears with its final size. The flag is read
    // again because MSG_CREATE may have hidden the window.
    if (w->native)
        native_window_show(w->native, (w->flags & WF_VISIBLE) != 0);

    window_mark_dirty(w);
    if (WINDOW* p = w->owner)
        window_mark_dirty(p);
    return w;
}

// ---------------------------------------------------------------------------
// Destruction

void tk_pointers_to_parent(WINDOW* window) {
    // Hands the pointer records over a dying window to its parent, or to the list of pointers over
    // no window when there is no live parent.
    WindowSystemState& st = window_state();
    WINDOW* parent = window->owner;
    PointerList* target = parent && window_is_live(parent) ? &parent->pointers : &st.no_window;
    if (!parent || !window_is_live(parent))
        parent = nullptr;
    // Ends because a record is in one list at a time: appending it to the target takes it out of
    // this one.
    while (PointerRecord* p = window->pointers.first) {
        if (p->flags & PF_CAPTURED) {
            p->flags &= ~PF_CAPTURED;
            if (p == st.mouse)
                native_window_capture(nullptr);
        }
        p->window = parent;
        // The data word and cursor were set for the old window and mean nothing to the new one.
        p->data = 0;
        p->cursor = 0;
        target->append(p);
    }
}

void tk_forget_window(WINDOW* window) {
    using State = WindowSystemState;
    // Every plain reference; the tooltip owner also takes its tooltip along.
    static constexpr WINDOW* State::*kSlots[] = {
        &State::key_target, &State::hovered,     &State::previous_focus, &State::focus,
        &State::modal,      &State::highlighted, &State::hint_window,
    };
    WindowSystemState& st = window_state();
    // The focus's heir: the nearest parent not going with it (a window
    // destroyed with its whole top-level window leaves none).
    if (st.focus == window || st.focus_heir == window) {
        // Example: a field in a panel in a frame. If only the panel is destroyed, the field's heir
        // is the frame; if the whole frame is, every parent below the root is marked and the heir
        // is null. An heir that is later destroyed is replaced the same way.
        WINDOW* heir = window->owner;
        while (heir && heir != st.root && (heir->flags & WF_DESTROYING))
            heir = heir->owner;
        st.focus_heir = heir && heir != st.root && window_is_live(heir) ? heir : nullptr;
    }
    for (WINDOW* State::*slot : kSlots)
        if (st.*slot == window)
            st.*slot = nullptr;
    if (st.hint_owner == window) {
        st.hint_owner = nullptr;
        if (st.hint_window) {
            // Both hint fields are cleared before the tooltip is destroyed, since that call comes
            // back into this function for the tooltip.
            WINDOW* tip = st.hint_window;
            st.hint_window = nullptr;
            window_destroy(tip);
        }
    }
}

// Returns the class's answer to MSG_DESTROY, or 0 for a dead window or one already being
// destroyed. When MSG_DESTROY arrives the font, native window and timer are gone and so are the
// children, apart from those still in their own destruction; the texts and properties are still
// there.
intptr_t window_destroy(WINDOW* window) {
    if (!window_is_live(window) || (window->flags & WF_DESTROYING))
        return 0;
    WindowSystemState& st = window_state();

    tk_timer_remove(window);
    resource_release(window->font);
    window->font = nullptr;
    if (window->native)
        native_window_destroy(window->native);

    // From here a nested window_destroy() on this window, say from its own MSG_DESTROY, returns at
    // once.
    window->flags |= WF_DESTROYING;
    window->native = nullptr;

    // Children first, bottom-up. A child that is itself part-way through its
    // own destruction (it destroyed us from its MSG_DESTROY) is passed over;
    // it finishes on its own and is detached below.
    for (;;) {
        // The search starts again from the first child each time, because a child's MSG_DESTROY
        // may change the list.
        WINDOW* c = window->first;
        while (c && (c->flags & WF_DESTROYING))
            c = c->next;
        if (!c)
            break;
        window_destroy(c);
    }

    intptr_t result = window_send_message(window, MSG_DESTROY);

    tk_pointers_to_parent(window);
    tk_forget_window(window);

    // Kept now, because the window's memory is gone after the destroy procedure.
    WINDOW* parent = window->owner;
    // For a class window the prototype's destroy procedure is used, not the one in the window's
    // own record.
    if (window->klass) {
        if (window->klass->destroy_proc)
            window->klass->destroy_proc(window);
        else
            window_plain_destroy(window);
    } else {
        static_cast<element<WINDOW, WINDOW>*>(window)->unlink();
        tk_children_changed();
        if (window->destroy_proc)
            window->destroy_proc(window);
        else
            window_plain_destroy(window);
    }
    // Whatever the destroy procedure did to the lists.
    tk_children_changed();

    if (parent && window_is_live(parent)) {
        // When a top-level window goes, the first remaining one is marked for redraw rather than
        // the root.
        if (parent == st.root) {
            if (parent->first)
                window_mark_dirty(parent->first);
        } else {
            window_mark_dirty(parent);
        }
    }
    return result;
}

int window_destroy_children(WINDOW* window) {
    if (!window_is_live(window))
        return 0;
    for (;;) {
        WINDOW* c = window->first;
        while (c && (c->flags & WF_DESTROYING))
            c = c->next;
        if (!c)
            break;
        window_destroy(c);
        // A child's MSG_DESTROY may have destroyed this window too; its list must not be read
        // again then.
        if (!window_is_live(window))
            return 1;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Delivery

intptr_t window_send_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (!window_is_live(window))
        return 0;
    // A 0 answer can mean a dead window, no procedure, or a procedure that returned 0; callers
    // cannot tell these apart.
    WindowProc proc = tk_proc_of(window);
    return proc ? proc(window, message, p1, p2, p3) : 0;
}

// Skips the window's own procedure, so a procedure installed over the class's can pass messages on
// without calling itself.
intptr_t window_call_class_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (!window_is_live(window) || !window->klass || !window->klass->proc)
        return 0;
    return window->klass->proc(window, message, p1, p2, p3);
}

void window_call_class_paint(WINDOW* window, int width, int height) {
    if (!window_is_live(window) || !window->klass || !window->klass->paint)
        return;
    window->klass->paint(window, width, height);
}

bool window_is_class(const WINDOW* window, uint32_t tag) {
    if (!mem_is_tagged(window, TAG_WINDOW))
        return false;
    if (!tag)
        return true;
    return window->klass && window->klass->flags == tag;
}

// Differs from window_is_class(): a live window without a class passes for any tag, where
// window_is_class() refuses it for a non-zero one. Tag 0 is no wildcard here, so a class window
// with a non-zero tag then gives null.
WINDOW* window_check_class(WINDOW* window, uint32_t tag) {
    if (!mem_is_tagged(window, TAG_WINDOW))
        return nullptr;
    if (!window->klass || window->klass->flags == tag)
        return window;
    return nullptr;
}
