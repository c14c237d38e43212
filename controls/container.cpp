// Container and Tab: the frame, the tab bar and page selection, the `meta`
// flag of tabbed containers, and tab naming and order.

#include "controls/container.h"

#include <new>

#include "foundation/error.h"
#include "foundation/text.h"
#include "foundation/xml.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/device_runtime.h"
#include "toolkit/layout_xml.h"
#include "toolkit/window.h"

// Draws and runs a framed window whose tabbed form shows one child page at a time, plus the page
// windows themselves. Both kinds work through message handlers: creation, loading, clicks and page
// removal send NOTIFY_SELECT to the container, which alone switches child visibility and records
// the page in selected. Size and attribute changes end in layout, which keeps body_height equal to
// the height without the bar, and the bar is added or removed by resizing around that value. Pages
// keep name and text equal, with names made free among sibling tabs. The class init functions must
// run first, as they load the shared skin images and register the handlers.
ObjectClass container_class;
WindowClass tab_class;

// The drawing code indexes the fetched images with CI_ values, so the order here has to match that
// enumeration. Inserting an entry in one place alone would shift every later piece of the skin.
const char* const kContainerImages[CI_COUNT] = {
    "object/container_corner",
    "object/container_tabs_corneroff",
    "object/container_tabs_corneron",
    "object/container_tabs_corneroff_flip",
    "object/container_tabs_corneron_flip",
    "object/container_tabs_middlecorneroff",
    "object/container_tabs_middlecorneron",
    "object/container_tabs_middlecorneroff_flip",
    "object/container_tabs_middlecorneron_flip",
    "object/container_tabs_middleoff_middleoff",
    "object/container_tabs_middleoff_middleon",
    "object/container_tabs_middleon_middleoff",
    "object/container_tabs_corneroff_corneroff",
    "object/container_tabs_corneroff_corneron",
    "object/container_tabs_corneron_corneroff",
};

namespace {

// Applied to each side separately in layout, so a container of 20 by 100 becomes 32 by 100.
constexpr int kMinimumSide = 32;

// One set of images shared by all containers, filled by container_class_init. The joint sizes come
// from a single joint image, so the drawing treats the other joints as having the same size.
struct ContainerSkin {
    ResourceRecord* images[CI_COUNT] = {};
    int corner_width = 0, joint_width = 0, joint_height = 0;
};
ContainerSkin g_skin;

// Pieces with no bitmap or with no width or height left are skipped, so callers can subtract
// freely when a bar is too narrow for its corners.
void sliced(int i, int x, int y, int w, int h, uint32_t colour, int mode) {
    PIXMAP* b = kind_bitmap(g_skin.images[i]);
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(x, y, b, w, h, colour, mode);
}

bool is_tabbed(WINDOW* w) { return DeviceRuntime::IsTabbedContainer(w); }

// Brings an undersized container up to the minimum, then derives the client area and body_height
// from the final size. The bar height comes off body_height only while the bar is showing. The
// other functions rely on this to tell whether the current height already includes the bar.
void layout(CONTAINER* c) {
    int w = c->rect.width, h = c->rect.height;
    if (w < kMinimumSide || h < kMinimumSide) {
        window_set_size(c, w < kMinimumSide ? kMinimumSide : w, h < kMinimumSide ? kMinimumSide : h, 0);
        // The local copies still hold the size from before the call, so they are read again.
        w = c->rect.width;
        h = c->rect.height;
    }
    if (container_shows_tabbar(c)) {
        window_set_client_rect(c, 8, kTabBarHeight, w - 16, h - 48);
        c->body_height = h - kTabBarHeight;
    } else {
        window_set_client_rect(c, 8, 8, w - 16, h - 16);
        c->body_height = h;
    }
}

void resize_height(CONTAINER* c, int height) { window_set_size(c, c->rect.width, height, 0); }

// Matches the height to the tabbar and transparency attributes after an edit. With a bar of height
// B and a container 200 high, body_height is 200 - B. Hiding the bar shrinks the container to
// that, and layout then makes both heights equal. Showing it again finds them equal and grows back
// to 200.
void on_changed(CONTAINER* c) {
    c->colour_in_use = c->color;
    bool transparent = window_is_transparent(c);
    if (!c->tabbar || transparent) {
        // Equal heights mean the bar has not been added yet. Without this test each further change
        // notification would grow the container by another bar.
        if (c->rect.height != c->body_height)
            resize_height(c, c->body_height);
    } else if (window_has_tabbar(c) && c->rect.height == c->body_height) {
        resize_height(c, c->body_height + kTabBarHeight);
    }
    layout(c);
}

// Switches a container between plain and tabbed while keeping the height of its body. A missing
// attribute leaves the present state, because the current flag is passed as the default.
void read_meta(CONTAINER* c, XML_ATTRIBUTE_LIST* attributes) {
    int32_t meta = window_has_tabbar(c) ? 1 : 0;
    attributes->take_int("meta", &meta, 0, 1, meta);
    if (meta && !window_has_tabbar(c)) {
        window_set_tabbar(c, 1);
        // A plain container is all body, so its whole height is recorded before the bar is added
        // on top. The height then differs from body_height, and the on_changed call that follows
        // does not add the bar a second time.
        c->body_height = c->rect.height;
        if (c->tabbar && !window_is_transparent(c))
            resize_height(c, c->body_height + kTabBarHeight);
    } else if (!meta && window_has_tabbar(c)) {
        window_set_tabbar(c, 0);
        // If the bar was hidden, body_height already equals the height and the size stays as it
        // was.
        resize_height(c, c->body_height);
    }
}

}  // namespace

// Needs a tabbed, non-transparent window with tabbar set. The tabbed test comes first because w
// may be another kind of window, and the cast to CONTAINER is valid only after it.
bool container_shows_tabbar(WINDOW* w) {
    if (!is_tabbed(w) || window_is_transparent(w))
        return false;
    return static_cast<CONTAINER*>(w)->tabbar != 0;
}

// Maps a point to a page index by dividing the width evenly, or gives -1 when the point is below
// the bar or there are no pages. With 3 pages across 300 units, x = 150 gives 450 / 300 = 1.
int container_tab_at(WINDOW* w, int x, int y) {
    int count = w->count;
    if (y > kTabBarHeight || count <= 0 || w->rect.width <= 0)
        return -1;
    // The product is formed in 64 bits so that a large x times the count cannot overflow.
    int index = int(int64_t(x) * count / w->rect.width);
    // A point on the right edge divides out to count itself: x = 300 with 3 pages gives 3, which
    // becomes 2. Negative results become 0 below.
    if (index >= count)
        index = count - 1;
    return index < 0 ? 0 : index;
}

WINDOW* container_create() { return kind_new_window<CONTAINER>(); }

void container_delete(WINDOW* window) { kind_delete_window(window); }

void container_class_init() {
    // If the images cannot be fetched, the class is never registered here, so no Container can be
    // created through it.
    if (!kind_fetch_images(kContainerImages, CI_COUNT, g_skin.images))
        return;
    g_skin.corner_width = kind_logical_width(g_skin.images[CI_CORNEROFF]);
    g_skin.joint_width = kind_logical_width(g_skin.images[CI_MIDDLEOFF_MIDDLEOFF]);
    g_skin.joint_height = kind_logical_height(g_skin.images[CI_MIDDLEOFF_MIDDLEOFF]);

    ObjectClass* k = &container_class;
    // Starting from an empty list keeps a repeated call from adding the same attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&CONTAINER::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&CONTAINER::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddIntAttribute(k, "tabbar", object_attribute<&CONTAINER::tabbar>, 0, 1, 1, 0);
    // No per-frame step: a page of containers rests while nothing else moves.
    object_register_class(k, "Container", container_create, container_delete, container_message, container_draw,
                          nullptr);
}

intptr_t container_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    CONTAINER* c = static_cast<CONTAINER*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            c->label = 1;
            c->color = c->colour_in_use = kKindColour;
            window_set_id_scope(window, 1);
            c->selected = nullptr;
            c->tabbar = 1;
            c->body_height = c->rect.height;
            // The property carries the address of the field, not the colour, so it is meaningful
            // only while this container exists.
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&c->color));
            layout(c);
            return OBJECT::NotifyCreated(window);
        case MSG_DESTROY: c->selected = nullptr; break;
        case MSG_SIZE: layout(c); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ: {
            XML_ATTRIBUTE_LIST* attributes = OBJECT::LoadCommon(window, reinterpret_cast<XML_TAG*>(p1), 1);
            if (!attributes)
                return 0;
            // Runs after the common attributes are loaded, and the change notification comes last
            // so that height and client area reflect both.
            read_meta(c, attributes);
            window_send_message(window, NOTIFY_OBJECT_CHANGED);
            break;
        }
        case MSG_XML_WRITE:
            if (!p1)
                return 0;
            OBJECT::SaveCommon(c, *reinterpret_cast<string*>(p1));
            // The flag is not one of the attributes added by name at class init, so it is written
            // by hand here and taken back in read_meta.
            reinterpret_cast<string*>(p1)->append_format(" meta=\"%d\"", window_has_tabbar(window) ? 1 : 0);
            return 1;
        case NOTIFY_OBJECT_CHANGED: on_changed(c); return 1;
        case NOTIFY_SELECT: {
            WINDOW* tab = reinterpret_cast<WINDOW*>(p1);
            // Ignores windows that are not live children of this container, and a page that is
            // already selected. All children are then shown or hidden, which leaves the chosen
            // page as the visible one.
            if (window_is_live(tab) && tab->owner == window && c->selected != tab) {
                for (WINDOW* child = window->first; child; child = child->next)
                    window_show(child, child == tab ? 1 : 0, 0);
                c->selected = tab;
                c->invalidate();
            }
            return 1;
        }
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK: {
            if (!container_shows_tabbar(window) || !kind_pointer_eligible(reinterpret_cast<PointerRecord*>(p1)))
                break;
            int index = container_tab_at(window, int(p2), int(p3));
            // A press below the bar gives -1 and selects nothing, yet it still counts as handled.
            if (index >= 0)
                window_send_message(window, NOTIFY_SELECT, reinterpret_cast<intptr_t>(window->at(index)));
            return 1;
        }
        case MSG_HITTEST:
            // A transparent plain container lets the pointer through, while a transparent tabbed
            // one still takes the usual hit test.
            if (window_is_transparent(window) && !is_tabbed(window))
                return -1;
            break;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void container_draw(WINDOW* window, int w, int h) {
    CONTAINER* c = static_cast<CONTAINER*>(window);
    if (window_is_transparent(window))
        return;
    uint32_t colour = uint32_t(c->colour_in_use);
    sliced(CI_CORNER, 0, 0, w, h, colour, 3);
    int count = window->count;
    if (!container_shows_tabbar(window) || count <= 0)
        return;
    if (g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, w, kTabBarHeight, 0);
    const int tw = int(float(w) / float(count));
    const int cw = g_skin.corner_width, jw = g_skin.joint_width, jh = g_skin.joint_height;
    // Each tab is drawn in two bands: the upper one spans the full bar, and the lower one, one
    // joint high, is painted over its bottom edge to meet the body.
    const int upper_y = 0, upper_h = kTabBarHeight, lower_y = kTabBarHeight - jh;
    int x = 0, k = 0;
    for (WINDOW* tab = window->first; tab; tab = tab->next, k++) {
        // A joint covers the seam with the tab on its left, so its image depends on both
        // neighbours: this tab selected, the previous one selected, or neither.
        bool on = tab == c->selected;
        bool before_on = tab->prev && tab->prev == c->selected;
        int corner = on ? CI_CORNERON : CI_CORNEROFF;
        int middle_corner = on ? CI_MIDDLECORNERON : CI_MIDDLECORNEROFF;
        int joint = on ? CI_CORNEROFF_CORNERON : (before_on ? CI_CORNERON_CORNEROFF : CI_CORNEROFF_CORNEROFF);
        int middle_joint = on ? CI_MIDDLEOFF_MIDDLEON : (before_on ? CI_MIDDLEON_MIDDLEOFF : CI_MIDDLEOFF_MIDDLEOFF);
        if (count == 1) {
            sliced(corner, 0, upper_y, w, upper_h, colour, 9);
            sliced(middle_corner, 0, lower_y, w, jh, colour, 1);
        } else if (k == 0) {
            // Joints are centred on the seams, so the first piece stops half a joint short. With w
            // = 300, 3 tabs, a joint of 20 and a corner of 10, the pieces run 0 to 90, 90 to 190,
            // 190 to 290, and the flipped corner fills 290 to 300.
            sliced(corner, 0, upper_y, tw - jw / 2, upper_h, colour, 8);
            sliced(middle_corner, 0, lower_y, tw - jw / 2, jh, colour, 0);
            x = tw - jw / 2;
        } else if (k < count - 1) {
            sliced(joint, x, upper_y, tw, upper_h, colour, 12);
            sliced(middle_joint, x, lower_y, tw, jh, colour, 4);
            x += tw;
        } else {
            // The last joint is measured from the right edge instead of using tw, so it absorbs
            // what the rounding down of tw left over.
            sliced(joint, x, upper_y, w - cw - x, upper_h, colour, 12);
            sliced(on ? CI_CORNERON_FLIP : CI_CORNEROFF_FLIP, w - cw, upper_y, cw, upper_h, colour, 8);
            sliced(middle_joint, x, lower_y, w - cw - x, jh, colour, 4);
            sliced(on ? CI_MIDDLECORNERON_FLIP : CI_MIDDLECORNEROFF_FLIP, w - cw, lower_y, cw, jh, colour, 0);
        }
        // Captions use the font of the container, not of each tab.
        ResourceRecord* font = window_get_font(window);
        if (font && font->font()) {
            TextRect r{k * tw, 0, tw, kTabBarHeight - jh / 2};
            font_draw_text(&r, font->font(), kCaptionColour, window_get_text(tab)->c_str(), 0xF0);
        }
    }
}

// --- Tab ---------------------------------------------------------------------------

namespace {

// The tab itself is skipped, so giving it the name it already has is not a clash. Children that
// are not tabs do not count.
bool sibling_has_name(TAB* tab, const string& name) {
    WINDOW* parent = tab->owner;
    for (WINDOW* c = parent ? parent->first : nullptr; c; c = c->next)
        if (c != tab && window_is_class(c, TAG_TAB) && static_cast<TAB*>(c)->name.compare(name) == 0)
            return true;
    return false;
}

// The name is passed by reference and may come back altered to one that no sibling uses. On false
// the callers keep the old name or abandon creation.
bool unique_tab_name(TAB* tab, string& name) {
    return make_free_name(name, tab->owner, [tab](const string& n) { return sibling_has_name(tab, n); });
}

void fill_layout(TAB* tab) { window_set_layout(tab, 0, 0, 0, 0, 0x33); }

// The search begins with w itself, so a direct tabbed owner is found at once.
WINDOW* tabbed_container_above(WINDOW* w) {
    for (; w; w = w->owner)
        if (is_tabbed(w))
            return w;
    return nullptr;
}

void tell_tab(TAB* tab, int event) {
    if (tab->runtime && tab->runtime->hooks.tab_hook)
        tab->runtime->hooks.tab_hook(tab, tab->runtime->hooks.user, event);
}

// Natural order of the texts: after the last sibling that does not sort
// after this one.
void sort_into_place(TAB* tab) {
    WINDOW* parent = tab->owner;
    if (!parent)
        return;
    // Taken out first so that the tab is not compared with itself and cannot end up as its own
    // neighbour.
    element_unlink(tab);
    WINDOW* passed = nullptr;
    for (WINDOW* c = parent->first; c; c = c->next) {
        const char* other = window_is_class(c, TAG_TAB) ? static_cast<TAB*>(c)->name.c_str() : c->text.c_str();
        // Renaming to "Page 3" beside "Page 1", "Page 2" and "Page 10" stops at "Page 10", leaving
        // "Page 2" as the sibling to follow. Equal names are passed over.
        if (cstr_natural_compare(other, tab->name.c_str()) > 0)
            break;
        passed = c;
    }
    // Read before the append, since with no siblings the tab would otherwise be found as first. In
    // that case the append alone places it.
    WINDOW* first = parent->first;
    parent->append(tab);
    if (passed)
        window_insert_after(tab, passed);
    else if (first)
        window_insert_before(tab, first);
}

}  // namespace

void tab_class_init() {
    window_class_init(&tab_class, "Tab", tab_create, tab_delete, tab_message, tab_draw);
    window_register_class(&tab_class, TAG_TAB);
}

WINDOW* tab_create() {
    void* block = window_alloc(sizeof(TAB));
    return block ? new (block) TAB() : nullptr;
}

// Mirrors tab_create: the block came from window_alloc with placement new, so the destructor is
// called explicitly, after the members are freed and before the block is returned.
void tab_delete(WINDOW* window) {
    if (!window_is_live(window))
        return;
    window_free_members(window);
    window->~WINDOW();
    window_free(window);
}

intptr_t tab_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    TAB* tab = static_cast<TAB*>(window);
    switch (message) {
        case MSG_CREATE: {
            DeviceRuntime* rt = runtime_of_window(window->owner);
            WINDOW* container = tabbed_container_above(window->owner);
            if (!rt || !container)
                return 0;
            // A tab created deeper inside, for instance under another page, is moved up to the
            // container. This comes before the naming because the name must be free among its
            // final siblings.
            if (window->owner != container)
                window_set_parent(window, container);
            const WindowCreateInfo* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            decltype(TAB::name) name;
            const int32_t read = holder_name(name, info && info->text ? info->text->c_str() : "");
            layout_value_kept(name, read, {window->klass->text.c_str(), name.c_str(), nullptr, "text"});
            if (!unique_tab_name(tab, name))
                return 0;
            tab->name.assign(name);
            tab->text.assign(name);
            // Marks the tab as fully set up. If creation fails earlier, this is not assigned, and
            // MSG_DESTROY uses it to skip the selection and the hook.
            tab->runtime = rt;
            fill_layout(tab);
            window_set_id_scope(window, 1);
            // One page shows at a time: the first becomes the shown one, a
            // later one waits hidden until it is selected (a loaded layout
            // selects the page saved as visible).
            if (CONTAINER* c = static_cast<CONTAINER*>(tab->owner); !c->selected)
                window_send_message(c, NOTIFY_SELECT, reinterpret_cast<intptr_t>(window));
            else
                window_show(window, 0, 0);
            tell_tab(tab, HOOK_CHANGED);
            return 1;
        }
        case MSG_DESTROY: {
            if (!tab->runtime)
                return 1;
            // The following page is preferred, then the preceding one. With neither, there is no
            // page to pass on.
            WINDOW* other = window->next ? window->next : window->prev;
            if (is_tabbed(window->owner)) {
                CONTAINER* c = static_cast<CONTAINER*>(window->owner);
                window_send_message(c, NOTIFY_SELECT, reinterpret_cast<intptr_t>(other));
                // The last page gone: nothing is shown any more.
                if (c->selected == window)
                    c->selected = nullptr;
            }
            tell_tab(tab, HOOK_DELETED);
            return 1;
        }
        case MSG_POINTER_DOWN: return 1;
        case MSG_XML_CHILD:
            return holder_read_item(window, reinterpret_cast<XML_TAG*>(p1), uint32_t(p2),
                                    reinterpret_cast<string*>(p3));
        case 3:
        case MSG_SIZE:
            // The layout is reapplied on these messages, but only once creation has assigned the
            // runtime.
            if (tab->runtime)
                fill_layout(tab);
            return 1;
        case MSG_SETTEXT: {
            const string* text = reinterpret_cast<const string*>(p1);
            decltype(TAB::name) name;
            const int32_t read = holder_name(name, text ? text->c_str() : "");
            layout_value_kept(name, read, {window->klass->text.c_str(), name.c_str(), nullptr, "text"});
            int result = 0;
            // An empty name, or one that cannot be made free, is refused with 0 and leaves name
            // and position alone.
            if (!name.empty() && unique_tab_name(tab, name)) {
                // Told once the tab has its final text and place, so the
                // hook reads what the tab bar shows.
                tab->name.assign(name);
                tab->text.assign(name);
                sort_into_place(tab);
                tell_tab(tab, HOOK_CHANGED);
                result = 1;
            }
            // After a refusal this puts the text back to the name still in force, so the two never
            // differ.
            tab->text.assign(tab->name);
            return result;
        }
        case MSG_GETTEXT:
            if (!p1)
                return 0;
            reinterpret_cast<string*>(p1)->assign(tab->name);
            return p1;
        case MSG_XML_READ:
            // The page loaded as visible asks to be selected, which hides its siblings. If several
            // are visible, the last one read wins.
            if (window_is_visible(window) && window_is_live(window->owner))
                window_send_message(window->owner, NOTIFY_SELECT, reinterpret_cast<intptr_t>(window));
            return 1;
        default: break;
    }
    return 0;
}

// Paints the page area only; the caption in the bar is drawn by container_draw.
void tab_draw(WINDOW* window, int w, int h) { window_fill_background(window, 0, 0, w, h, 0); }
