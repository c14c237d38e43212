// CHECKBOX: two-state toggles. Shares its tag with COMBO, hence the exact
// class check on every entry point.

#include "toolkit/widgets/checkbox.h"

#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"

namespace {

// Draws a toggle with an optional box, an optional picture for each state and a label, and tells
// the parent when the user flips it. The checked state is a bit in the style word: checkbox_proc
// flips it on a press or on Space and sends NOTIFY_CHECK, while checkbox_set_checked changes it
// silently. Pictures come either as counted resource records or as borrowed pixmaps, the records
// being preferred in painting. checkbox_class_init must load the shared box and tick images and
// register the class first.
WindowClass g_checkbox_class;

// The order must match kImageNames, as one index serves both arrays.
enum { IMG_EDIT_CORNER, IMG_SMALL_TICK, IMG_TICK, IMG_COUNT };
const char* const kImageNames[IMG_COUNT] = {"api/edit_corner", "api/checkbox_small_tick", "api/checkbox_tick"};
ResourceRecord* g_images[IMG_COUNT] = {};

constexpr COLOR kTint = 0x808080;

void release(ResourceRecord*& r) { widget_release_images(&r, 1); }

// Serves the keyboard. The notification carries the new state and comes last, since its receiver
// may destroy the control.
void toggle(CHECKBOX* c) {
    c->style ^= CHECKBOX_CHECKED;
    window_invalidate(c);
    widget_notify(c, NOTIFY_CHECK, 0, (c->style & CHECKBOX_CHECKED) ? 1 : 0);
}

intptr_t store_images(CHECKBOX* c, ResourceRecord* checked, ResourceRecord* unchecked) {
    // The new references are taken before the old ones are dropped, because a record being set may
    // be the one already held, perhaps by its last reference.
    if (checked)
        resource_add_ref(checked);
    if (unchecked)
        resource_add_ref(unchecked);
    release(c->checked_image);
    release(c->unchecked_image);
    c->checked_image = checked;
    c->unchecked_image = unchecked;
    return 1;
}

}  // namespace

// Only the image records are released; the pixmaps were stored without a reference and belong to
// the caller.
CHECKBOX::~CHECKBOX() {
    release(checked_image);
    release(unchecked_image);
}

WindowClass* checkbox_class() { return &g_checkbox_class; }

void checkbox_class_init() {
    if (!widget_images_ready(g_images, IMG_COUNT) && !widget_load_images(kImageNames, IMG_COUNT, g_images))
        return;
    window_class_init(&g_checkbox_class, "CHECKBOX", window_factory_of<CHECKBOX>, nullptr, checkbox_proc,
                      checkbox_paint);
    window_register_class(&g_checkbox_class, TAG_CHECKBOX);
}

CHECKBOX* checkbox_of(WINDOW* window) { return widget_cast<CHECKBOX>(window, &g_checkbox_class); }

int checkbox_is_checked(WINDOW* window) {
    CHECKBOX* c = checkbox_of(window);
    return c && (c->style & CHECKBOX_CHECKED) ? 1 : 0;
}

// Sends no NOTIFY_CHECK, so a parent may call it from its own handler without a loop. Any nonzero
// value counts as on, and an unchanged state returns the window without a repaint.
intptr_t checkbox_set_checked(WINDOW* window, int on) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return 0;
    bool now = (c->style & CHECKBOX_CHECKED) != 0;
    if (now == (on != 0))
        return reinterpret_cast<intptr_t>(window);
    c->style ^= CHECKBOX_CHECKED;
    return window_invalidate(c);
}

intptr_t checkbox_set_images(WINDOW* window, ResourceRecord* checked, ResourceRecord* unchecked) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return 0;
    // Without an unchecked picture the checked one serves both states and is referenced twice,
    // once for each slot.
    store_images(c, checked, unchecked ? unchecked : checked);
    return window_invalidate(c);
}

// Keeps a null as null, so that state falls back to its pixmap in checkbox_paint, or shows no
// picture.
intptr_t checkbox_set_images_exact(WINDOW* window, ResourceRecord* checked, ResourceRecord* unchecked) {
    CHECKBOX* c = checkbox_of(window);
    return c ? store_images(c, checked, unchecked) : 0;
}

intptr_t checkbox_set_pixmaps(WINDOW* window, PIXMAP* checked, PIXMAP* unchecked) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return 0;
    c->checked_pixmap = checked;
    c->unchecked_pixmap = unchecked ? unchecked : checked;
    return window_invalidate(c);
}

intptr_t checkbox_set_style(WINDOW* window, uint32_t style) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return 0;
    // Bits outside the mask keep their value, whatever the caller passes.
    c->style = (c->style & ~CHECKBOX_STYLE_MASK) | (style & CHECKBOX_STYLE_MASK);
    return window_invalidate(c);
}

intptr_t checkbox_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return 0;
    switch (message) {
        case MSG_CREATE:
            c->style = CHECKBOX_BOX;
            window_set_align(c, 0xD0);
            window_set_transparent(c, 1);
            return 1;
        case MSG_FOCUS:
            // Only a focus that came from the keyboard stays.
            if (p1 && p2)
                window_set_focus(nullptr, 0);
            // Giving up the focus may have destroyed the control.
            if (window_is_live(c))
                window_invalidate(c);
            return 0;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
            // Flipped before the focus moves, so code run by that change already sees the new
            // state. Unlike BUTTON, this acts at the press and captures no pointer.
            c->style ^= CHECKBOX_CHECKED;
            // Takes the keyboard from whoever held it, even though the MSG_FOCUS case may give it
            // up again at once.
            window_set_focus(c, 1);
            // If the focus change destroyed the control, no notification is sent.
            if (!window_is_live(c))
                return 1;
            window_invalidate(c);
            widget_notify(c, NOTIFY_CHECK, 0, (c->style & CHECKBOX_CHECKED) ? 1 : 0);
            return 1;
        case MSG_KEYDOWN:
            if (p1 == KEY_SPACE && p2 == 0) {
                toggle(c);
                return 1;
            }
            // Escape drops the focus but is still reported as unhandled.
            if (p1 == KEY_ESCAPE)
                window_set_focus(nullptr, 0);
            return 0;
        case MSG_GETHINT: return reinterpret_cast<intptr_t>(static_cast<string*>(&c->hint));
        default: return 0;
    }
}

void checkbox_paint(WINDOW* window, int width, int height) {
    CHECKBOX* c = checkbox_of(window);
    if (!c)
        return;
    widget_fill(0, 0, width, height, WIDGET_BODY_COLOUR);
    bool checked = (c->style & CHECKBOX_CHECKED) != 0;
    // Centres the 14-pixel box: at height 20, d is 3 and the box covers rows 4 to 17.
    int d = (height - 14) / 2;
    // The width taken by the box, 0 without one; the picture, the label and the focus ring are
    // placed from it.
    int b = 0;
    if (c->style & CHECKBOX_BOX) {
        if (height > 16) {
            widget_draw_sliced(widget_bitmap(g_images[IMG_EDIT_CORNER]), 1, d + 1, 14, 14, kTint, 3);
            if (checked)
                widget_draw_image(widget_bitmap(g_images[IMG_TICK]), 1, d + 1, kTint);
            b = 16;
        } else {
            // Low controls get a 10-pixel box and the small tick: at height 15, d becomes 2 and
            // the box covers rows 3 to 12. The picture below uses this d too.
            d = (height - 11) / 2;
            widget_draw_sliced(widget_bitmap(g_images[IMG_EDIT_CORNER]), 1, d + 1, 10, 10, kTint, 3);
            if (checked)
                widget_draw_image(widget_bitmap(g_images[IMG_SMALL_TICK]), 1, d + 1, kTint);
            b = 10;
        }
    }
    ResourceRecord* rec = checked ? c->checked_image : c->unchecked_image;
    PIXMAP* img = rec ? widget_bitmap(rec) : (checked ? c->checked_pixmap : c->unchecked_pixmap);
    int label_x = b;
    if (img) {
        // The picture is centred in a slot 16 wide and 14 high. A width of 21 gives -5 >> 1 = -3,
        // where a division would give -2.
        int iw = img->logical_width(), ih = img->logical_height();
        // Halves rounded down, also for images larger than the slot.
        widget_draw_image(img, b + ((16 - iw) >> 1), ((14 - ih) >> 1) + d, kTint);
        // The label starts after the slot, however wide the picture is.
        label_x = b + 16;
    }
    TextRect r{label_x + 4, 0, width - label_x, height};
    widget_draw_label(c, r, window_get_text(c)->c_str(), int(window_get_flags(c) & WF_ALIGN_MASK));
    // The 14-pixel box gets a 16-pixel ring and the 10-pixel box a 12-pixel one, so the ring lies
    // just outside the box. With no box it goes round the whole control.
    if (widget_has_focus(c)) {
        // Round the box, which starts one pixel in.
        const int ring = b == 16 ? 16 : 12;
        if (b)
            widget_frame_rect(0, d, ring, ring, WIDGET_FOCUS_COLOUR);
        else
            widget_frame_rect(0, 0, width, height, WIDGET_FOCUS_COLOUR);
    }
}
