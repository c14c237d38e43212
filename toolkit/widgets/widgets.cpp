// The widget set's shared parts: class registration in the fixed order, the
// memory reserve, skin images and label drawing, the message box and the
// modal drag-and-drop.

#include "toolkit/widgets/widgets.h"
#include "platform/theme.h"

#include <cstring>

#include "foundation/error.h"
#include "foundation/key_state.h"
#include "foundation/xml.h"
#include "platform/builtin_register.h"
#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/checkbox.h"
#include "toolkit/widgets/combo.h"
#include "toolkit/widgets/dock.h"
#include "toolkit/widgets/edit.h"
#include "toolkit/widgets/filedialog.h"
#include "toolkit/widgets/frame.h"
#include "toolkit/widgets/list.h"
#include "toolkit/widgets/menu.h"
#include "toolkit/widgets/progress.h"
#include "toolkit/widgets/rgbcolor.h"
#include "toolkit/widgets/scrollbar.h"
#include "toolkit/widgets/tree.h"

// ---------------------------------------------------------------------------
// Registration

namespace {

// Constant-initialised, so static registrations of other files may run
// before this file's own initialisers.
WidgetClassRegistration* g_registrations = nullptr;

// Null while the memory is given back. gui_register_widget_classes() fills it first, message_box()
// empties it while a box is up and reserve_again() refills it.
void* g_reserve = nullptr;

// Serves twice: as the order in which the classes are initialised, and as the set of names that
// the second pass of gui_register_widget_classes() leaves out because the first has dealt with
// them.
const char* const kSlotOrder[] = {"SCROLLBAR", "FRAME", "STATIC", "EDIT", "BUTTON", "CHECKBOX", "TREE",
                                  "PROGRESS",  "DOCK",  "COMBO",  "MENU", "LIST",   "RGBCOLOR"};

// Compares without regard to ASCII case; other bytes must match exactly.
bool slot_equal(const char* a, const char* b) {
    for (; *a && *b; a++, b++) {
        char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
        char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
        if (ca != cb)
            return false;
    }
    // The loop stops at the shorter name's end, so the two are equal only if both ended there:
    // "edit" matches "EDIT", while "EDIT" against "EDITOR" compares 0 with 'O' and fails.
    return *a == *b;
}

bool is_listed_slot(const char* slot) {
    for (const char* s : kSlotOrder)
        if (slot_equal(s, slot))
            return true;
    return false;
}

// The classes whose files are in place are called directly, so that the
// linker always pulls them in (a static library member nobody refers to is
// left out, its self-registration with it); the other slots go through the
// registry until their files exist.
WidgetClassInit own_init(const char* slot) {
    if (slot_equal(slot, "SCROLLBAR"))
        return scrollbar_class_init;
    if (slot_equal(slot, "FRAME"))
        return frame_class_init;
    if (slot_equal(slot, "STATIC"))
        return static_class_init;
    if (slot_equal(slot, "BUTTON"))
        return button_class_init;
    if (slot_equal(slot, "CHECKBOX"))
        return checkbox_class_init;
    if (slot_equal(slot, "EDIT"))
        return edit_class_init;
    if (slot_equal(slot, "TREE"))
        return tree_class_init;
    if (slot_equal(slot, "COMBO"))
        return combo_class_init;
    // Called directly so that a program linking the static library keeps them.
    if (slot_equal(slot, "PROGRESS"))
        return progress_class_init;
    if (slot_equal(slot, "MENU"))
        return menu_class_init;
    if (slot_equal(slot, "LIST"))
        return list_class_init;
    if (slot_equal(slot, "RGBCOLOR"))
        return rgbcolor_class_init;
    if (slot_equal(slot, "DOCK"))
        return dock_class_init;
    return nullptr;
}

}  // namespace

// Links the object itself at the tail of the list, so registrations keep the order they were made
// in and the object must stay alive as long as the list is walked. A null slot becomes an empty
// name.
WidgetClassRegistration::WidgetClassRegistration(const char* slot_, WidgetClassInit init_)
    : slot(slot_ ? slot_ : ""), init(init_) {
    WidgetClassRegistration** link = &g_registrations;
    while (*link)
        link = &(*link)->next;
    *link = this;
}

// The directly called classes win over the registry, so a registration under one of their names is
// not returned. Among registrations of one name, the first with an init function is taken.
WidgetClassInit widget_class_init_of(const char* slot) {
    if (!slot)
        return nullptr;
    if (WidgetClassInit own = own_init(slot))
        return own;
    for (WidgetClassRegistration* r = g_registrations; r; r = r->next)
        if (r->init && slot_equal(r->slot, slot))
            return r->init;
    return nullptr;
}

// Runs the listed slots in their fixed order, then the registered classes outside the list in
// registration order. Two registrations of the same unlisted name are both run here, although
// widget_class_init_of() would return just the first.
int gui_register_widget_classes() {
    for (const char* slot : kSlotOrder)
        if (WidgetClassInit init = widget_class_init_of(slot))
            init();
    for (WidgetClassRegistration* r = g_registrations; r; r = r->next)
        if (r->init && !is_listed_slot(r->slot))
            r->init();
    file_dialog_install();
    // A repeated call must not allocate over a block that is still held, or the old one would be
    // lost.
    if (!g_reserve)
        g_reserve = mem_alloc_untagged(GUI_MEMORY_RESERVE_SIZE);
    return 1;
}

void gui_free_memory_reserve() {
    if (g_reserve)
        mem_free_untagged(g_reserve);
    // Clearing the pointer makes a second call harmless and tells reserve_again() that there is
    // something to allocate.
    g_reserve = nullptr;
}

void* gui_memory_reserve() { return g_reserve; }

// ---------------------------------------------------------------------------
// Skin images and drawing

bool widget_images_ready(ResourceRecord* const* records, int count) {
    for (int i = 0; i < count; i++)
        if (!records[i] || !records[i]->bitmap())
            return false;
    return true;
}

// Entries are nulled as they are released, so the array can be released again or reloaded. Null
// entries are allowed, which lets a partly loaded array be passed.
void widget_release_images(ResourceRecord** records, int count) {
    for (int i = 0; i < count; i++) {
        if (records[i])
            resource_release(records[i]);
        records[i] = nullptr;
    }
}

// All or nothing: on success each entry holds a record the caller gives back with
// widget_release_images(); on failure the records obtained so far are released and the whole array
// is null.
bool widget_load_images(const char* const* names, int count, ResourceRecord** out) {
    for (int i = 0; i < count; i++)
        out[i] = nullptr;
    for (int i = 0; i < count; i++) {
        PIXMAP* plain = builtin_bitmap(names[i]);
        if (!plain) {
            debug_print("widgets: image \"%s\" is missing\n", names[i]);
            // Entry i has not been obtained yet, so just the i entries before it are released.
            widget_release_images(out, i);
            return false;
        }
        resource_add_memory_bitmap(names[i], plain);
        // The double-size variant goes under the same name with a suffix, "arrow" giving
        // "arrow@2x", and is added before the plain name is fetched. It is optional: without it
        // the plain bitmap is used alone.
        cstring<300> twin;
        twin.format("%s@2x", names[i]);
        if (PIXMAP* doubled = builtin_bitmap(twin.c_str()))
            resource_add_memory_bitmap(twin.c_str(), doubled);
        out[i] = resource_get_bitmap(names[i]);
        if (!out[i] || !out[i]->bitmap()) {
            debug_print("widgets: image \"%s\" cannot be loaded\n", names[i]);
            // Here entry i may already hold a record whose bitmap is absent, hence i + 1.
            widget_release_images(out, i + 1);
            return false;
        }
    }
    return true;
}

PIXMAP* widget_bitmap(const ResourceRecord* record) { return record ? record->bitmap() : nullptr; }

// Logical width rather than stored pixels; 0 without a record or bitmap, so layout code can add it
// unconditionally.
int widget_image_width(const ResourceRecord* record) {
    PIXMAP* p = widget_bitmap(record);
    return p ? p->logical_width() : 0;
}

int widget_image_height(const ResourceRecord* record) {
    PIXMAP* p = widget_bitmap(record);
    return p ? p->logical_height() : 0;
}

// Like the drawing helpers below, does nothing when the bitmap is null or the renderer leaves this
// entry of its table unset.
void widget_draw_image(PIXMAP* bitmap, int x, int y, COLOR tint) {
    if (bitmap && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(x, y, bitmap, tint, 0);
}

void widget_draw_sliced(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint, int mode) {
    if (bitmap && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(x, y, bitmap, w, h, tint, mode);
}

void widget_draw_stretched(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint) {
    if (bitmap && g_renderer.draw_bitmap_stretched)
        g_renderer.draw_bitmap_stretched(x, y, bitmap, w, h, tint, 0);
}

void widget_draw_tiled(PIXMAP* bitmap, int x, int y, int w, int h, COLOR tint) {
    if (bitmap && g_renderer.draw_bitmap_part)
        g_renderer.draw_bitmap_part(x, y, bitmap, w, h, tint, 0);
}

void widget_fill(int x, int y, int w, int h, COLOR colour) {
    if (g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, colour);
}

// Draws a one-pixel outline inside the rectangle, touching each pixel once so that a translucent
// colour does not darken at the corners. For 10 by 5 the top and bottom rows are 10 wide and the
// sides cover the 3 rows between. The checks on h and w drop edges that would coincide in a
// one-pixel-thin rectangle.
void widget_frame_rect(int x, int y, int w, int h, COLOR colour) {
    if (w <= 0 || h <= 0)
        return;
    widget_fill(x, y, w, 1, colour);
    if (h > 1)
        widget_fill(x, y + h - 1, w, 1, colour);
    if (h > 2) {
        widget_fill(x, y + 1, 1, h - 2, colour);
        if (w > 1)
            widget_fill(x + w - 1, y + 1, 1, h - 2, colour);
    }
}

bool widget_has_focus(const WINDOW* window) { return window && window_get_focus() == window; }

// With `out` the text is copied there and `out` is returned; without it the caller gets the
// widget's own string, or a shared empty one for null text, and must not keep it beyond the life
// of that string.
const string* widget_text_result(const string* text, string* out) {
    static const mstring empty("");
    if (out)
        out->clear();
    if (!text)
        return out ? out : &empty;
    if (out) {
        out->assign(*text);
        return out;
    }
    return text;
}

// The window's own font comes first, then the default one. The caller gets plain font data and has
// no reference to release.
const FONTDATA* widget_font(WINDOW* window) {
    ResourceRecord* font = window_get_font(window);
    if (!font)
        font = window_get_default_font();
    return tk_font_data(font);
}

void widget_draw_label(WINDOW* window, const TextRect& rect, const char* text, int flags) {
    const FONTDATA* font = widget_font(window);
    if (!font || !text)
        return;
    if (window_is_enabled(window)) {
        font_draw_text(&rect, font, window_get_text_colour(window), text, flags);
        return;
    }
    font_draw_text(&rect, font, WIDGET_DISABLED_TEXT, text, flags);
}

// Passes the window's id as the first parameter, which is how message_box_proc() learns which
// button was clicked. A window without a parent yields 0, the same as a parent that does not
// handle the message.
intptr_t widget_notify(WINDOW* window, int message, intptr_t p2, intptr_t p3) {
    WINDOW* parent = window_get_parent(window);
    if (!parent)
        return 0;
    return window_send_message(parent, message, intptr_t(window_get_id(window)), p2, p3);
}

// Only the low 16 bits take part: a current style of 0x12345 is offered as the default 0x2345, and
// the upper bits are absent from the result. A null tag returns that default.
uint32_t widget_xml_read_style(intptr_t tag, uint32_t current) {
    XML_TAG* t = reinterpret_cast<XML_TAG*>(tag);
    uint32_t value = current & 0xFFFF;
    if (t)
        t->attributes.take_uint("style", &value, 0, 0xFFFF, current & 0xFFFF);
    return value & 0xFFFF;
}

void widget_xml_write_style(intptr_t out, uint32_t style) {
    if (string* s = reinterpret_cast<string*>(out))
        s->append_format(" style=\"%u\"", style & 0xFFFF);
}

// ---------------------------------------------------------------------------
// Message box

cstring<256> message_box_title;
// Working buffer of message_box(): the text is broken, wrapped and measured in place here before
// the label is created from it.
cstring<1024> message_box_text;

namespace {

// The width the box's text is wrapped to.
constexpr int kBoxTextWidth = 350;

// The flag plays three parts: a bit in the caller's mask, the button's window id, and the value
// message_box() returns when it is clicked.
struct BoxButton {
    int flag;
    const char* label;
};
// Left to right as they stand in the box.
const BoxButton kBoxButtons[] = {{MB_OK, "Ok"},         {MB_YES, "Yes"},     {MB_NO, "No"},
                                 {MB_CANCEL, "Cancel"}, {MB_RETRY, "Retry"}, {MB_IGNORE, "Ignore"}};

// The longest start of a word of `n` bytes that is at most `width` pixels
// wide, ending after its last '/' when that keeps anything: a long path
// then goes on over lines at its folders. At least one byte.
int fitting_piece(const FONTDATA* font, const char* word, int n, int width) {
    // Starts at one byte without measuring it. Even when nothing fits, the caller's loop then
    // moves forward instead of running for ever.
    int fits = 1;
    TextRect extent;
    while (fits < n && font_text_extent(font, &extent, word, fits + 1) <= width)
        fits++;
    if (fits == n)
        return n;
    // With "usr/share/doc" and room for 7 bytes, "usr/sha" fits and the search backs up to "usr/",
    // returning 4. Without a slash in the part that fits, the word is cut at the last fitting
    // byte.
    for (int k = fits; k > 0; k--)
        if (word[k - 1] == '/')
            return k;
    return fits;
}

// A word wider than the box (a path, typically) goes on over as many lines
// as it needs rather than being cut short by the wrap: what a box names is
// often at the end of a path.
void break_long_words(const FONTDATA* font, string* text, int width) {
    // The result is collected apart from `text`, because `s` walks through that string's storage
    // until the end.
    dstring out;
    const char* s = text->c_str();
    while (*s) {
        if (*s == ' ' || *s == '\t' || *s == '\n') {
            out.append_char(*s++);
            continue;
        }
        const char* end = s;
        while (*end && *end != ' ' && *end != '\t' && *end != '\n')
            end++;
        while (s < end) {
            const int n = fitting_piece(font, s, int(end - s), width);
            out.append_n(s, n);
            s += n;
            // A break goes between pieces only, so the last piece keeps the separator that
            // followed the word in the text.
            if (s < end)
                out.append_char('\n');
        }
    }
    text->assign(out);
}

// Undoes gui_free_memory_reserve() on both ways out of message_box() once the reserve has been
// freed. If the allocation fails the pointer stays null and the next box tries again.
void reserve_again() {
    if (!g_reserve)
        g_reserve = mem_alloc_untagged(GUI_MEMORY_RESERVE_SIZE);
}

}  // namespace

// The answer is left in the frame's user slot 0 and read by message_box() after the modal loop;
// the value given to window_end_modal() is not used. The frame's class procedure goes first, and a
// non-zero return from it ends the handling.
intptr_t message_box_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    intptr_t r = window_call_class_proc(window, message, p1, p2, p3);
    if (r)
        return r;
    if (message == NOTIFY_CLICK) {
        // A click counts only if its id is non-zero and belongs to a child of the box, since the
        // id itself becomes the answer.
        if (p1 != 0 && window_get_child(window, uint32_t(p1))) {
            window_set_user(window, 0, uintptr_t(p1));
            window_end_modal(window, 0);
        }
        return 0;
    }
    if (message == MSG_KEYDOWN) {
        if (p2)
            return 0;
        int result = 0;
        bool control = key_is_down(KEY_CONTROL) != 0;
        // Keys are not compared with the buttons shown: Escape answers MB_CANCEL even in a box
        // that has just "Ok", so callers must expect such a value. N and Y are ignored while
        // Control is down; the other letters are not.
        switch (int(p1)) {
            case 'I': result = MB_IGNORE; break;
            case 'N': result = control ? 0 : MB_NO; break;
            case 'O': result = MB_OK; break;
            case 'R': result = MB_RETRY; break;
            case 'Y': result = control ? 0 : MB_YES; break;
            case KEY_ESCAPE: result = MB_CANCEL; break;
            default: break;
        }
        if (result) {
            window_set_user(window, 0, uintptr_t(result));
            window_end_modal(window, 0);
        }
        return 0;
    }
    return 0;
}

int message_box_str(const char* title, const string* text, int buttons, WINDOW* parent) {
    return message_box(title, text ? text->c_str() : nullptr, buttons, parent);
}

int message_box(const char* title, const char* text, int buttons, WINDOW* parent) {
    // An installed hook replaces the box completely. It gets the arguments as they came, nulls and
    // a zero mask included, and the reserve is left alone.
    if (MessageBoxHook hook = message_box_get_hook())
        return hook(title, text, buttons, parent);

    // From here until reserve_again() the reserve's memory is available for building and running
    // the box, so each later return has to take it back.
    gui_free_memory_reserve();
    message_box_title.assign_cstr(title ? title : "Message");

    // This reference is held until the frame is gone, because the label draws with the font. Both
    // exits below release it.
    ResourceRecord* font = resource_get_font(nullptr, 13, 0);
    const FONTDATA* font_data = tk_font_data(font);
    message_box_text.assign_cstr(text ? text : "");
    // A little inside the wrap's width, so that its measure never finds a
    // broken word's piece too wide.
    break_long_words(font_data, &message_box_text, kBoxTextWidth - 4);
    font_wrap_text(font_data, &message_box_text, kBoxTextWidth, 0x7FFFFFFF);
    TextRect extent;
    font_text_extent(font_data, &extent, message_box_text.c_str());
    int tw = extent.w, th = extent.h;

    // Must precede the count, so that a caller passing no flags still gets one button and a valid
    // row width.
    if (buttons == 0)
        buttons = MB_OK;
    int n = 0;
    for (const BoxButton& b : kBoxButtons)
        if (buttons & b.flag)
            n++;
    // Buttons are 60 wide and stand 80 apart, with no gap after the last: three take 3 * 80 - 20 =
    // 220. The box is as wide as the larger of text and button row, plus 10 on each side.
    int bw = n * 80 - 20;
    int width = tw > bw ? tw : bw;

    WINDOW* frame = window_create("FRAME", message_box_title.c_str(), 0, 0, width + 20, th + 90, 0, 0, LAYOUT_MAX,
                                  LAYOUT_MAX, 0, parent, 0);
    if (!frame) {
        if (font)
            resource_release(font);
        reserve_again();
        return 0;
    }
    // The window record keeps a short text; the title bar shows the full one.
    window_set_proc(frame, message_box_proc, 0);

    WINDOW* label = window_create("STATIC", message_box_text.c_str(), 10, 10, width + 1, th, 0, 0, LAYOUT_MAX,
                                  LAYOUT_MAX, 0, frame, 10);
    if (label && font)
        window_set_font(label, font);

    // Centres the row. With text 300 wide and two buttons, bw is 140 and x starts at 80 + 10 = 90;
    // the buttons stand at 90 and 170 and end at 230, leaving 90 of the 320 on the right too.
    int x = (width - bw) / 2 + 10;
    for (const BoxButton& b : kBoxButtons) {
        if (!(buttons & b.flag))
            continue;
        window_create("BUTTON", b.label, x, th + 35, 60, 25, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, frame, uint32_t(b.flag));
        x += 80;
    }

    frame_set_style(frame, FRAME_TITLE | FRAME_MOVE_TITLE | FRAME_KEYS | FRAME_BORDER);
    window_set_focus(frame, 0);
    window_center(frame);
    window_run_modal(frame);

    int result = 0;
    // The frame may have been destroyed while the modal loop ran; the answer is then 0. Otherwise
    // the slot has to be read before the window is destroyed.
    if (window_is_live(frame)) {
        result = int(window_get_user(frame, 0));
        window_destroy(frame);
    }
    if (font)
        resource_release(font);
    reserve_again();
    return result;
}

// ---------------------------------------------------------------------------
// Drag and drop

namespace {

// State of the single drag that can run at a time. `target` is the last window that accepted
// MSG_DRAG_ENTER, and either `pixmap` or `paint` is set, not both. `data` is the caller's value,
// passed on untouched with each drag message.
struct DragState {
    bool active = false;
    WINDOW* window = nullptr;
    PointerRecord* pointer = nullptr;
    uintptr_t data = 0;
    WINDOW* target = nullptr;
    PIXMAP* pixmap = nullptr;
    WindowPaint paint = nullptr;
};
DragState g_drag;

// Gives the target the pointer position relative to its own corner: a pointer at 130, 90 over a
// window at 100, 50 arrives as 30, 40. A dead target answers 0, like a refusal; without a live
// pointer the position is 0, 0.
intptr_t send_drag(WINDOW* target, int message) {
    if (!window_is_live(target))
        return 0;
    int x = 0, y = 0;
    if (pointer_is_live(g_drag.pointer)) {
        x = g_drag.pointer->x - window_get_screen_x(target);
        y = g_drag.pointer->y - window_get_screen_y(target);
    }
    return window_send_message(target, message, intptr_t(g_drag.data), x, y);
}

// Moves the dragged window by the pointer's step, then finds the target under it. The dragged
// window answers MSG_HITTEST with -1, which keeps it from being found as its own target.
void drag_pointer_moved() {
    WindowSystemState& st = window_state();
    PointerRecord* p = g_drag.pointer;
    WINDOW* drag = g_drag.window;
    window_move(drag, drag->rect.x + (p->x - p->prev_x), drag->rect.y + (p->y - p->prev_y));
    if (!g_drag.active)
        return;
    WINDOW* hit = window_hit_test_screen(p->x, p->y);
    if (hit != g_drag.target) {
        bool found = false;
        // Climbs from the window hit through its owners until one accepts. The root and the
        // windows directly under it are not asked.
        for (WINDOW* a = hit; a && a != st.root && a->owner != st.root; a = a->owner) {
            // The current target is an owner of the window hit, so it stays the target and gets no
            // new MSG_DRAG_ENTER. Windows below it that refused are asked again on the next move
            // over them.
            if (a == g_drag.target) {
                send_drag(a, MSG_DRAG_OVER);
                found = true;
                break;
            }
            if (send_drag(a, MSG_DRAG_ENTER)) {
                // The new target has accepted before the old one is told to leave, so a refusal
                // along the way costs the old target nothing.
                if (g_drag.target)
                    send_drag(g_drag.target, MSG_DRAG_LEAVE);
                g_drag.target = a;
                found = true;
                break;
            }
            // The handler just called may have ended the drag or destroyed this window; its owner
            // must not be read then.
            if (!g_drag.active || !window_is_live(a))
                return;
        }
        if (!found) {
            if (g_drag.target)
                send_drag(g_drag.target, MSG_DRAG_LEAVE);
            g_drag.target = nullptr;
        }
    }
    // Covers the case where the window hit is itself the target, including one that has just
    // accepted, which thus gets MSG_DRAG_ENTER and MSG_DRAG_OVER in one move. A target further up
    // was served in the loop.
    if (hit && hit == g_drag.target)
        send_drag(hit, MSG_DRAG_OVER);
}

// Runs the whole drag and returns when it is over, with the target's answer to MSG_DROP or 0 if it
// was not dropped on a target. A second drag, a dead pointer or source, or nothing to draw also
// gives 0.
intptr_t drag_start(PointerRecord* pointer, PIXMAP* pixmap, WindowPaint paint, int width, int height, uintptr_t data,
                    int dx, int dy, WINDOW* source) {
    if (g_drag.active || !pointer_is_live(pointer) || !window_is_live(source) || (!pixmap && !paint))
        return 0;
    g_drag = DragState{};
    g_drag.active = true;
    g_drag.pointer = pointer;
    g_drag.data = data;
    g_drag.pixmap = pixmap;
    g_drag.paint = paint;

    WINDOW* top = tk_top_level(source);
    if (!top) {
        g_drag = DragState{};
        return 0;
    }
    // Turns the offset within `source` into one within the top window's client area: with the
    // source at 150 on screen, the top at 100, client.x of 4 and dx of 5, x is 51.
    int x = dx + window_get_screen_x(source) - window_get_screen_x(top) - top->client.x;
    int y = dy + window_get_screen_y(source) - window_get_screen_y(top) - top->client.y;
    if (pixmap) {
        // Stored pixels are reduced to logical size by the scale shift: 64 wide at scale 1 gives
        // 32.
        width = pixmap->width >> pixmap->scale;
        height = pixmap->height >> pixmap->scale;
    }
    WINDOW* drag = window_create(nullptr, nullptr, x, y, width, height, 0, 0, LAYOUT_MAX, LAYOUT_MAX, 0, top, 0);
    if (!drag) {
        g_drag = DragState{};
        return 0;
    }
    g_drag.window = drag;
    // The capture directs the pointer's moves and release to the dragged window, whose procedure
    // drives the drag.
    pointer_capture(pointer, drag);
    g_drag.target = nullptr;
    window_set_procs(drag, drag_window_proc, pixmap ? drag_paint_pixmap : paint, 0);
    window_set_user(drag, 0, data);
    window_set_transparent(drag, 1);

    intptr_t result = window_run_modal(drag);

    // Needed when the drag ended by Escape, which leaves the pointer captured. After a release of
    // the pointer the field is already null.
    if (pointer_is_live(g_drag.pointer) && pointer_is_captured(g_drag.pointer))
        pointer_release(g_drag.pointer);
    if (window_is_live(drag))
        window_destroy(drag);
    // Only now can another drag start; until this point `active` is still set, even after
    // drag_end().
    g_drag = DragState{};
    return result;
}

}  // namespace

// The image is not copied: it must stay valid until this returns, as it is painted throughout the
// drag. The size comes from the image, hence the zeros.
intptr_t drag_run(PointerRecord* pointer, PIXMAP* image, uintptr_t data, int dx, int dy, WINDOW* source) {
    if (!image)
        return 0;
    return drag_start(pointer, image, nullptr, 0, 0, data, dx, dy, source);
}

intptr_t drag_run_custom(PointerRecord* pointer, WindowPaint paint, int width, int height, uintptr_t data, int dx,
                         int dy, WINDOW* source) {
    if (!paint)
        return 0;
    return drag_start(pointer, nullptr, paint, width, height, data, dx, dy, source);
}

// Cancels from outside, giving the drag a result of 0. It sends no MSG_DRAG_LEAVE, and the state
// is cleared later, when drag_start() comes out of its modal loop.
void drag_end() {
    if (!g_drag.active)
        return;
    if (window_is_live(g_drag.window))
        window_end_modal(g_drag.window, 0);
    if (pointer_is_live(g_drag.pointer) && pointer_is_captured(g_drag.pointer))
        pointer_release(g_drag.pointer);
}

bool drag_is_active() { return g_drag.active; }
WINDOW* drag_get_window() { return g_drag.active ? g_drag.window : nullptr; }
WINDOW* drag_get_target() { return g_drag.active ? g_drag.target : nullptr; }

intptr_t drag_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t, intptr_t) {
    // Messages count only while this window is the modal one. MSG_PROC_SET is let through because
    // it comes when the procedure is installed, before the modal loop begins.
    if (window_get_modal() != window && message != MSG_PROC_SET)
        return 0;
    switch (message) {
        case MSG_PROC_SET: window_set_transparent(window, 1); return 1;
        case MSG_HITTEST: return -1;
        case MSG_POINTER_MOVE:
            if (g_drag.active && reinterpret_cast<PointerRecord*>(p1) == g_drag.pointer &&
                pointer_is_live(g_drag.pointer) && window == g_drag.window)
                drag_pointer_moved();
            return 1;
        case MSG_POINTER_UP:
            if (g_drag.active && reinterpret_cast<PointerRecord*>(p1) == g_drag.pointer && window == g_drag.window) {
                // The drop is sent while the pointer is still recorded, since send_drag() takes
                // the position from it. The target's answer becomes the result of the whole drag.
                intptr_t answer = g_drag.target ? send_drag(g_drag.target, MSG_DROP) : 0;
                if (pointer_is_live(g_drag.pointer) && pointer_is_captured(g_drag.pointer))
                    pointer_release(g_drag.pointer);
                // Marks the pointer as dealt with, so drag_start() does not release it again.
                g_drag.pointer = nullptr;
                // The drop handler may have destroyed the dragged window, so it is checked before
                // its modal loop is ended.
                if (window_is_live(window))
                    window_end_modal(window, answer);
            }
            return 1;
        case MSG_KEYDOWN:
            if (p1 != KEY_ESCAPE)
                return 0;
            // A cancelled drag still tells the target to leave, so it can undo what it showed on
            // MSG_DRAG_ENTER.
            if (g_drag.active && g_drag.target)
                send_drag(g_drag.target, MSG_DRAG_LEAVE);
            if (window_is_live(window))
                window_end_modal(window, 0);
            return 1;
        default: return 0;
    }
}

void drag_paint_pixmap(WINDOW* window, int, int) {
    if (window_get_modal() == window && g_drag.pixmap)
        widget_draw_image(g_drag.pixmap, 0, 0, 0xD47F7F7F);
}
