// INTERFACE pages and OBJECTALIAS windows.

#include <cstring>

#include "foundation/error.h"
#include "foundation/text.h"
#include "foundation/xml.h"
#include "platform/render/renderer.h"
#include "runtime/device_runtime.h"
#include "runtime/object.h"
#include "toolkit/layout_xml.h"

namespace {

// Looks for a free name under the runtime's root, or under the page's owner while the page has no
// runtime yet. The name is changed in place, so callers must store what comes back rather than
// what they asked for. False means that no name was settled and the page must not take one.
bool unique_page_name(INTERFACE* page, string& name) {
    WINDOW* root = page->runtime ? page->runtime->hooks.root : page->owner;
    return make_free_name(
        name, root, [root, page](const string& n) { return interface_by_name(root, n.c_str(), page) != nullptr; },
        true);
}

// A page directly under the root gets the root's fixed size, for example 0, 0, 480, 320 with flags
// 0 on a 480 x 320 surface. Under another owner it fills that owner instead. MSG_SIZE tests for
// exactly these values, so the two places must change together.
void page_layout(INTERFACE* page) {
    DeviceRuntime* rt = page->runtime;
    if (rt && page->owner == rt->hooks.root)
        window_set_layout(page, 0, 0, rt->hooks.width, rt->hooks.height, 0);
    else
        window_set_layout(page, 0, 0, 0, 0, LAYOUT_FILL);
}

}  // namespace

// The object is built in place in a block from runtime_alloc_window, so it can't be released with
// plain delete: interface_delete runs the destructor by hand and gives the block back. Returns
// null when there is no memory.
WINDOW* interface_create() {
    void* block = runtime_alloc_window(sizeof(INTERFACE));
    return block ? new (block) INTERFACE() : nullptr;
}

void interface_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    // The order matters: members are freed while the object still exists, then it is destroyed,
    // then its memory goes back.
    window_free_members(window);
    window->~WINDOW();
    runtime_free_window(window);
}

void interface_draw(WINDOW* window, int width, int height) { window_fill_background(window, 0, 0, width, height, 0); }

// Keeps siblings in natural order of their names by moving one page, assuming the others are
// already sorted. Pages compare by name, other windows by text. A page without an owner is left
// alone.
void INTERFACE::SortIntoPlace(WINDOW* page) {
    WINDOW* parent = page ? page->owner : nullptr;
    if (!parent)
        return;
    // Unlinked first, so that the walk below doesn't meet the page itself and compare it with its
    // own name.
    element_unlink(page);
    const char* text =
        window_is_class(page, TAG_INTERFACE) ? static_cast<INTERFACE*>(page)->name.c_str() : page->text.c_str();
    WINDOW* passed = nullptr;
    for (WINDOW* c = parent->first; c; c = c->next) {
        const char* other =
            window_is_class(c, TAG_INTERFACE) ? static_cast<INTERFACE*>(c)->name.c_str() : c->text.c_str();
        // Stops at the first sibling that sorts after the page. Equal texts are passed, so the
        // page lands behind them. With "Page 2" and "Page 10" present, "Page 9" stops at "Page 10"
        // and passed is "Page 2".
        if (cstr_natural_compare(other, text) > 0)
            break;
        passed = c;
    }
    if (passed) {
        parent->append(page);  // then move into place
        window_insert_after(page, passed);
    } else if (parent->first) {
        // Every sibling sorts after the page. The old first child is remembered before the append,
        // to have something to insert in front of.
        WINDOW* first = parent->first;
        parent->append(page);
        window_insert_before(page, first);
    } else {
        parent->append(page);
    }
}

intptr_t interface_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    INTERFACE* page = static_cast<INTERFACE*>(window);
    switch (message) {
        case MSG_CREATE: {
            DeviceRuntime* rt = runtime_of_window(window->owner);
            if (!rt || !rt->hooks.root)
                return 0;
            WINDOW* root = rt->hooks.root;
            // The page must lie somewhere below the runtime's root; returning 0 refuses the
            // creation. A page created deeper down is then moved directly under the root.
            if (window->owner != root && !window_is_ancestor(root, window))
                return 0;
            if (window->owner != root)
                window_set_parent(window, root);
            // Set before the name is chosen, because unique_page_name and page_layout both take
            // the root from it. It is cleared again if no name is found, so that MSG_DESTROY
            // returns early and reports no deletion for a page that was never announced.
            page->runtime = rt;
            const WindowCreateInfo* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            decltype(INTERFACE::name) name;
            const int32_t read = holder_name(name, info && info->text ? info->text->c_str() : "");
            layout_value_kept(name, read, {window->klass->text.c_str(), name.c_str(), nullptr, "text"});
            if (!unique_page_name(page, name)) {
                page->runtime = nullptr;
                return 0;
            }
            page->name.assign(name);
            page->text.assign(name);
            page_layout(page);
            // The first page becomes the current one and is shown; later pages start hidden.
            if (!rt->hooks.current_page) {
                rt->hooks.current_page = window;
                window_show(window, 1, 1);
            } else {
                window_show(window, 0, 0);
            }
            // Sorting reads the page's name, so it has to come after the name is assigned. The
            // hook is told last, when name, layout and place are settled.
            INTERFACE::SortIntoPlace(window);
            window_set_id_scope(window, 1);
            rt->TellInterface(window, HOOK_CHANGED);
            return 1;
        }
        case MSG_DESTROY: {
            DeviceRuntime* rt = page->runtime;
            if (!rt)
                return 1;
            // When the current page goes, the nearest following page takes over, and only if there
            // is none the nearest preceding one. With pages A, B and C, deleting B shows C and
            // deleting C shows B. Without another page, current_page becomes null and the next
            // page created becomes current.
            if (rt->hooks.current_page == window) {
                WINDOW* next = nullptr;
                for (WINDOW* c = window->next; c && !next; c = c->next)
                    if (window_is_class(c, TAG_INTERFACE))
                        next = c;
                for (WINDOW* c = window->prev; c && !next; c = c->prev)
                    if (window_is_class(c, TAG_INTERFACE))
                        next = c;
                rt->hooks.current_page = next;
                if (next)
                    window_show(next, 1, 0);
            }
            rt->TellInterface(window, HOOK_DELETED);
            return 1;
        }
        case MSG_POINTER_DOWN: return 1;
        case MSG_XML_CHILD:
            return holder_read_item(window, reinterpret_cast<XML_TAG*>(p1), uint32_t(p2),
                                    reinterpret_cast<string*>(p3));
        case MSG_SIZE:
        case MSG_RELAYOUT:
            // The layout is set only when it differs from what page_layout would give, so a page
            // already in place isn't laid out again on each size message.
            if (page->runtime) {
                DeviceRuntime* rt = page->runtime;
                bool at_root = page->owner == rt->hooks.root;
                const LayoutRect& l = page->layout;
                bool placed = at_root ? (l.x == 0 && l.y == 0 && l.width == rt->hooks.width &&
                                         l.height == rt->hooks.height && l.flags == 0)
                                      : (l.flags == LAYOUT_FILL);
                if (!placed)
                    page_layout(page);
            }
            return 1;
        case MSG_SETTEXT: {
            const string* text = reinterpret_cast<const string*>(p1);
            if (!page->runtime) {
                INTERFACE::SortIntoPlace(window);
                return 1;
            }
            decltype(INTERFACE::name) name;
            const int32_t read = holder_name(name, text ? text->c_str() : "");
            // Told as a cut at creation is: a device's rename is answered
            // with the name kept (LayoutReport::names_cut).
            layout_value_kept(name, read, {window->klass->text.c_str(), name.c_str(), nullptr, "text"});
            int result = 0;
            // An empty or unchanged name is no rename. A name that is taken may come back altered
            // from unique_page_name, and the altered one is stored.
            if (!name.empty() && name.compare(page->name) != 0 && unique_page_name(page, name)) {
                page->name.assign(name);
                page->runtime->TellInterface(window, HOOK_CHANGED);
                INTERFACE::SortIntoPlace(window);
                result = 1;
            }
            // Text follows the name on every path, so after a refused rename it holds the old name
            // again. The result is 1 only when the name really changed.
            page->text.assign(page->name);
            return result;
        }
        case MSG_GETTEXT:
            if (!page->runtime)
                return 0;
            if (p1)
                reinterpret_cast<string*>(p1)->assign(page->name);
            // Without a buffer in p1 the caller gets a pointer to the page's own name. It stays
            // the page's property and is good only while the page lives.
            return p1 ? p1 : reinterpret_cast<intptr_t>(static_cast<string*>(&page->name));
        default: return 0;
    }
}

// --- aliases -------------------------------------------------------------------------

WINDOW* objectalias_create() {
    void* block = runtime_alloc_window(sizeof(OBJECTALIAS));
    return block ? new (block) OBJECTALIAS() : nullptr;
}

void objectalias_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    // Drops the forwarded pointers without sending the target a pointer-up; MSG_DESTROY is the
    // path that tells it.
    static_cast<OBJECTALIAS*>(window)->Unbind(false);
    window_free_members(window);
    window->~WINDOW();
    runtime_free_window(window);
}

OBJECT* OBJECTALIAS::Target() const { return binding.owner ? binding.owner->object : nullptr; }

// Ends every forwarded press, then leaves the target's alias list. The target is fetched once at
// the start, as it is found through the binding that the last step unlinks. With tell_target a
// live target gets a pointer-up for each record, in its own coordinates, so that nothing stays
// pressed there.
void OBJECTALIAS::Unbind(bool tell_target) {
    OBJECT* target = Target();
    while (ForwardedPointer* f = forwarded.first) {
        f->unlink();
        if (tell_target && target && window_is_live(target) && pointer_is_live(f->forwarded))
            window_send_message(target, MSG_POINTER_UP, reinterpret_cast<intptr_t>(f->forwarded),
                                f->forwarded->x - target->abs_x, f->forwarded->y - target->abs_y);
        // Asked again after the message, since the target's handler may already have freed the
        // record.
        if (pointer_is_live(f->forwarded)) {
            window_unlink_pointer(f->forwarded);
            pointer_free(f->forwarded);
        }
        delete f;
    }
    binding.unlink();
}

// Resolves the path from the root object's scope and attaches the alias to the object found. An
// empty path, an unknown one or one that leads to the alias itself unbinds it. The hook is told in
// each case if there is a runtime.
int OBJECTALIAS::Bind(OBJECTALIAS* alias) {
    DeviceRuntime* rt = alias->binding.runtime;
    OBJECT* root = rt ? rt->RootObject() : nullptr;
    SCOPE* s = root && !alias->path.empty() ? root->scope.FindScope(alias->path.c_str()) : nullptr;
    OBJECT* target = s ? reinterpret_cast<OBJECT*>(s->user) : nullptr;
    if (target && target != static_cast<WINDOW*>(alias)) {
        // Binding again to the same target keeps the link and any pointers held through it; only
        // the size is taken over anew. For another target the old link must go first, since the
        // one binding element can be in one list at a time.
        if (alias->Target() != target) {
            alias->Unbind(true);
            target->aliases.append(&alias->binding);
        }
        window_set_size(alias, target->rect.width, target->rect.height, 1);
    } else {
        alias->Unbind(true);
    }
    if (rt)
        rt->TellAlias(alias, HOOK_CHANGED);
    return 1;
}

namespace {

// Finds the record made for this pointer of the alias, or null when its press or entry was not
// forwarded.
ForwardedPointer* find_forwarded(OBJECTALIAS* a, PointerRecord* p) {
    for (ForwardedPointer* f = a->forwarded.first; f; f = f->next)
        if (f->alias_pointer == p)
            return f;
    return nullptr;
}

}  // namespace

intptr_t objectalias_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    OBJECTALIAS* a = static_cast<OBJECTALIAS*>(window);
    switch (message) {
        case MSG_CREATE: {
            DeviceRuntime* rt = runtime_of_window(window->owner);
            if (!rt)
                return 0;
            a->binding.runtime = rt;
            a->binding.alias = a;
            // While capture is set, a press captures the pointer for the alias, and enter and
            // leave are not passed on, so a drag that leaves the alias still reaches the target.
            a->capture = 1;
            rt->TellAlias(a, HOOK_CHANGED);
            return 1;
        }
        case MSG_XML_READ: {
            XML_TAG* tag = reinterpret_cast<XML_TAG*>(p1);
            cstring<512> path;
            // A missing or empty path leaves the present binding as it is.
            if (tag && tag->attributes.take_string("path", &path) && !path.empty()) {
                a->path.assign(path);
                OBJECTALIAS::Bind(a);
            }
            return 1;
        }
        case MSG_XML_WRITE:
            if (p1) {
                string& out = *reinterpret_cast<string*>(p1);
                out.append_cstr(" path=\"");
                out.append_escaped(a->path, "\"\\");
                out.append_char('"');
            }
            return 1;
        case MSG_XML_CHILD:
            return holder_read_item(window, reinterpret_cast<XML_TAG*>(p1), uint32_t(p2),
                                    reinterpret_cast<string*>(p3));
        case MSG_DESTROY: a->Unbind(true); return 1;
        default: break;
    }
    // Messages from here on belong to the target and are answered with 0 without a live one. The
    // cases above concern the alias itself and work unbound.
    OBJECT* target = a->Target();
    if (!target || !window_is_live(target))
        return 0;
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: {
            if (a->capture && message == MSG_POINTER_ENTER)
                return 1;
            if (!pointer_is_live(p))
                return 0;
            if (a->capture)
                pointer_capture(p, window);
            ForwardedPointer* f = find_forwarded(a, p);
            // The target gets a pointer record of its own, in its own list, because the original
            // belongs to the alias. A double press reuses the record if one is still there.
            if (!f) {
                PointerRecord* rec = pointer_alloc();
                if (!rec)
                    return 0;
                f = new ForwardedPointer();
                f->alias_pointer = p;
                f->forwarded = rec;
                a->forwarded.append(f);
                rec->window = target;
                target->pointers.append(rec);
            }
            // Moves the position from the alias to the same spot on the target: with the alias at
            // 100, the target at 300 and the pointer at 130, the target sees 130 - 100 + 300 =
            // 330.
            f->forwarded->x = p->x - a->abs_x + target->abs_x;
            f->forwarded->y = p->y - a->abs_y + target->abs_y;
            // The capture is held on the original pointer, so the forwarded record doesn't carry
            // the flag.
            f->forwarded->flags = p->flags & ~uint32_t(PF_CAPTURED);
            return window_send_message(target, message, reinterpret_cast<intptr_t>(f->forwarded), p2, p3);
        }
        case MSG_POINTER_MOVE: {
            ForwardedPointer* f = find_forwarded(a, p);
            if (!f || !pointer_is_live(p))
                return 1;
            f->forwarded->prev_x = f->forwarded->x;
            f->forwarded->prev_y = f->forwarded->y;
            f->forwarded->x = p->x - a->abs_x + target->abs_x;
            f->forwarded->y = p->y - a->abs_y + target->abs_y;
            f->forwarded->flags = p->flags & ~uint32_t(PF_CAPTURED);
            return window_send_message(target, message, reinterpret_cast<intptr_t>(f->forwarded), p2, p3);
        }
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            if (message == MSG_POINTER_LEAVE && a->capture)
                return 0;
            // Up, or leave without capture, ends the forwarding. The record must still exist while
            // the target handles the message, so it is unlinked and freed only afterwards.
            ForwardedPointer* f = find_forwarded(a, p);
            if (!f)
                return 0;
            if (pointer_is_live(p) && pointer_is_captured(p))
                pointer_release(p);
            intptr_t r = window_send_message(target, message, reinterpret_cast<intptr_t>(f->forwarded), p2, p3);
            f->unlink();
            if (pointer_is_live(f->forwarded)) {
                window_unlink_pointer(f->forwarded);
                pointer_free(f->forwarded);
            }
            delete f;
            return r;
        }
        case MSG_HITTEST:
            // Here p2 and p3 are the position itself, shifted as for the pointers, and p1 is
            // handed on untouched.
            return window_send_message(target, message, p1, p2 - a->abs_x + target->abs_x,
                                       p3 - a->abs_y + target->abs_y);
        default: return 0;
    }
}

namespace {

// The 16 x 16 pattern an unbound alias shows: diagonal stripes.
PIXMAP* alias_pattern() {
    // Header and pixels live in one static object, built at the first call. header.pixels points
    // into that object, so a copy of it would still refer to the first one's pixels.
    struct Pattern {
        PIXMAP header = {};
        uint32_t pixels[16 * 16] = {};
        Pattern() {
            header.format = 0x8888;
            header.width = 16;
            header.height = 16;
            header.pixels = pixels;
            // Bit 8 of x + y changes every 8 steps: x = 3, y = 4 gives 7 and the dark grey, x = 5,
            // y = 4 gives 9 and the lighter one. The pattern repeats after 16, so the stripes run
            // on across neighbouring tiles.
            for (int y = 0; y < 16; y++)
                for (int x = 0; x < 16; x++)
                    pixels[y * 16 + x] = ((x + y) & 8) ? 0xFF606060u : 0xFF303030u;
        }
    };
    static Pattern p;
    return &p.header;
}

}  // namespace

void objectalias_draw(WINDOW* window, int width, int height) {
    OBJECTALIAS* a = static_cast<OBJECTALIAS*>(window);
    OBJECT* target = a->Target();
    // A bound alias has no picture of its own: the target's paint function runs on the target with
    // the alias's size.
    if (target && window_is_live(target) && target->klass && target->klass->paint) {
        target->klass->paint(target, width, height);
        return;
    }
    if (!g_renderer.draw_bitmap) {
        window_fill_background(window, 0, 0, width, height, 0x80);
        return;
    }
    PIXMAP* p = alias_pattern();
    for (int y = 0; y < height; y += 16)
        for (int x = 0; x < width; x += 16)
            g_renderer.draw_bitmap(x, y, p, 0x80, 0);
}
