// BUTTON: push buttons with four visual states and a click notification.

#include "toolkit/widgets/button.h"

#include <iterator>

#include "platform/resource/resource.h"
#include "platform/shell/keycode.h"

// Draws push buttons and turns pointer and key input into clicks sent to the parent. button_proc
// records hover and presses as high bits of the style word, button_state_index reduces these to
// one of four indexes, and button_paint uses that index to choose image and tint. A click is
// decided in on_press, on_release or the key-up case, depending on the input. button_class_init
// must have loaded the shared skin images and registered the class before a button can be created.
// The label buffer is shared by all buttons, so its content holds for one paint only.
cstring<256> button_label_buffer;

namespace {

WindowClass g_button_class;

// Indexes both kImageNames and g_images, so the order here and in the name list must match.
enum { IMG_EDIT_CORNER, IMG_BUTTON_TOP, IMG_BUTTON_BOTTOM, IMG_COUNT };
const char* const kImageNames[IMG_COUNT] = {"api/edit_corner", "api/button_top", "api/button_bottom"};
ResourceRecord* g_images[IMG_COUNT] = {};

// Separates the style bits from the hover and press bits, which lie in the top byte and must
// survive a change of style.
constexpr uint32_t kLow24 = 0x00FFFFFF;
constexpr uint32_t kPressed = BUTTON_KEY_PRESSED | BUTTON_POINTER_PRESSED;

// Runs at MSG_DESTROY and again from the destructor, so it has to work on slots that were already
// released.
void release_images(BUTTON* b) { widget_release_images(b->images, static_cast<int>(std::size(b->images))); }

void click(BUTTON* b) { widget_notify(b, NOTIFY_CLICK, 0, 0); }

intptr_t on_press(BUTTON* b, PointerRecord* p) {
    if (b->style & BUTTON_TAKES_FOCUS) {
        window_set_focus(b, 1);
        // The focus change can run other windows' code, which may destroy this button; the pointer
        // is checked again below for the same reason.
        if (!window_is_live(b))
            return 1;
    }
    b->style |= BUTTON_POINTER_PRESSED;
    if (pointer_is_live(p))
        pointer_capture(p, b);
    window_invalidate(b);
    // Pointers other than the mouse click at the press unless BUTTON_TOUCH_ON_RELEASE is set. The
    // click comes last, as its receiver may destroy the button.
    if (p != pointer_get_mouse() && !(b->style & BUTTON_TOUCH_ON_RELEASE))
        click(b);
    return 1;
}

intptr_t on_release(BUTTON* b, PointerRecord* p, int x, int y) {
    // Without the capture this release does not end a press of this button, for instance after
    // Escape let the pointers go; the pressed look is cleared and no click follows.
    if (!pointer_is_live(p) || !pointer_is_captured(p)) {
        b->style &= ~BUTTON_POINTER_PRESSED;
        window_invalidate(b);
        return 0;
    }
    pointer_release(p);
    // This pointer already clicked in on_press, so its release only ends the pressed look.
    if (p != pointer_get_mouse() && !(b->style & BUTTON_TOUCH_ON_RELEASE)) {
        b->style &= ~BUTTON_POINTER_PRESSED;
        window_invalidate(b);
        return 0;
    }
    bool inside = x >= 0 && x < b->rect.width && y >= 0 && y < b->rect.height;
    // Worked out before the pressed bit is cleared. While Space or Return is also held the click
    // is left to the key's release, so pressing both gives one click, at whichever is let go last.
    bool clicks = (b->style & BUTTON_POINTER_PRESSED) && !(b->style & BUTTON_KEY_PRESSED) && inside;
    b->style &= ~BUTTON_POINTER_PRESSED;
    window_invalidate(b);
    if (clicks)
        click(b);
    return 1;
}

bool press_key(intptr_t key) { return key == KEY_RETURN || key == KEY_SPACE; }

}  // namespace

BUTTON::~BUTTON() { release_images(this); }

WindowClass* button_class() { return &g_button_class; }

void button_class_init() {
    // Images already loaded are kept on a repeated call. When loading fails the class stays
    // unregistered.
    if (!widget_images_ready(g_images, IMG_COUNT) && !widget_load_images(kImageNames, IMG_COUNT, g_images))
        return;
    window_class_init(&g_button_class, "BUTTON", window_factory_of<BUTTON>, nullptr, button_proc, button_paint);
    window_register_class(&g_button_class, TAG_BUTTON);
}

BUTTON* button_of(WINDOW* window) { return widget_cast<BUTTON>(window, &g_button_class); }

intptr_t button_set_images(WINDOW* window, ResourceRecord* normal, ResourceRecord* hovered, ResourceRecord* pressed,
                           ResourceRecord* disabled) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    // One record may fill several slots and each slot holds its own reference: with only normal
    // given it is counted four times, matching the four slots that release_images goes through.
    ResourceRecord* stored[4] = {normal, hovered ? hovered : normal, pressed ? pressed : (hovered ? hovered : normal),
                                 disabled ? disabled : normal};
    // References first: an image may be the one being replaced.
    for (ResourceRecord* r : stored)
        if (r)
            resource_add_ref(r);
    release_images(b);
    for (int i = 0; i < 4; i++)
        b->images[i] = stored[i];
    return window_invalidate(b);
}

intptr_t button_set_pixmaps(WINDOW* window, PIXMAP* normal, PIXMAP* hovered, PIXMAP* pressed, PIXMAP* disabled) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    // These are plain pointers with no reference taken, so the caller must keep the pixmaps alive
    // while the button may paint. An image record set for the same state is drawn in preference.
    b->pixmaps[0] = normal;
    b->pixmaps[1] = hovered ? hovered : normal;
    b->pixmaps[2] = pressed ? pressed : (hovered ? hovered : normal);
    b->pixmaps[3] = disabled ? disabled : normal;
    return window_invalidate(b);
}

intptr_t button_set_colours(WINDOW* window, COLOR normal, COLOR hovered, COLOR pressed, COLOR disabled) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    b->colours[0] = normal;
    // Since 0 means not given, a hovered, pressed or disabled tint of 0 cannot be set beside a
    // nonzero normal one. This also replaces the highlight tints set at creation.
    b->colours[1] = hovered ? hovered : normal;
    b->colours[2] = pressed ? pressed : (hovered ? hovered : normal);
    b->colours[3] = disabled ? disabled : normal;
    return window_invalidate(b);
}

intptr_t button_set_style(WINDOW* window, uint32_t style) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    // The top byte is kept, so restyling a button in mid-press does not lose the press; bits 16 to
    // 23 are cleared.
    b->style = (b->style & ~kLow24) | (style & 0xFFFF);
    return window_invalidate(b);
}

uint32_t button_get_style(WINDOW* window) {
    BUTTON* b = button_of(window);
    return b ? b->style : 0;
}

// Disabled wins over pressed, and pressed over hovered. A press dragged off the button still
// counts as pressed until the release.
int button_state_index(WINDOW* window) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    if (!window_is_enabled(b))
        return BUTTON_DISABLED;
    if (b->style & kPressed)
        return BUTTON_PRESSED;
    if (b->style & BUTTON_HOVERED)
        return BUTTON_HOVER;
    return BUTTON_NORMAL;
}

intptr_t button_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    BUTTON* b = button_of(window);
    if (!b)
        return 0;
    switch (message) {
        case MSG_CREATE:
            b->style = BUTTON_DEFAULT | BUTTON_SKIN;
            b->colours[1] = b->colours[2] = BUTTON_HIGHLIGHT_TINT;
            if (ResourceRecord* font = resource_get_font(nullptr, 9, 0)) {
                window_set_font(b, font);
                resource_release(font);
            }
            window_set_align(b, WF_ALIGN_MASK);
            return 1;
        case MSG_DESTROY: release_images(b); return 0;
        case MSG_FOCUS: window_invalidate(b); return 0;
        case MSG_HOVER:
            if (p1)
                b->style |= BUTTON_HOVERED;
            else
                b->style &= ~BUTTON_HOVERED;
            window_invalidate(b);
            return 1;
        case MSG_XML_READ:
            b->style = (b->style & ~kLow24) | widget_xml_read_style(p1, b->style);
            window_invalidate(b);
            return 1;
        case MSG_XML_WRITE: widget_xml_write_style(p1, b->style); return 1;
        // Double and quick presses are handled as plain ones, so rapid clicking loses no clicks.
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK: return on_press(b, reinterpret_cast<PointerRecord*>(p1));
        case MSG_POINTER_UP: return on_release(b, reinterpret_cast<PointerRecord*>(p1), int(p2), int(p3));
        case MSG_KEYDOWN:
            // Only marks the press, so a repeated key-down changes nothing more; the click waits
            // for MSG_KEYUP.
            if (press_key(p1)) {
                b->style |= BUTTON_KEY_PRESSED;
                window_invalidate(b);
                return 1;
            }
            if (p1 == KEY_ESCAPE) {
                // Escape cancels a press only while a pointer is captured; otherwise it is left
                // unhandled.
                if (!window_has_capture(b))
                    return 0;
                b->style &= ~kPressed;
                window_release_pointers(b);
                window_invalidate(b);
                return 1;
            }
            // Other keys are reported as handled while Space or Return is held down.
            return (b->style & BUTTON_KEY_PRESSED) ? 1 : 0;
        case MSG_KEYUP:
            if (press_key(p1)) {
                b->style &= ~BUTTON_KEY_PRESSED;
                window_invalidate(b);
                // With a pointer still pressing, the click is left to on_release.
                if (!(b->style & BUTTON_POINTER_PRESSED))
                    click(b);
                return 1;
            }
            return (b->style & BUTTON_KEY_PRESSED) ? 1 : 0;
        // Cast to string first, because the asker reads the number back as a string pointer (see
        // hint_show_hovered).
        case MSG_GETHINT: return reinterpret_cast<intptr_t>(static_cast<string*>(&b->hint));
        default: return 0;
    }
}

void button_paint(WINDOW* window, int width, int height) {
    BUTTON* b = button_of(window);
    if (!b)
        return;
    if (!(b->style & BUTTON_NO_FILL))
        widget_fill(0, 0, width, height, WIDGET_BODY_COLOUR);
    const FONTDATA* font = widget_font(b);
    // Wrapping inserts its breaks into this copy, so the window's own text stays as given.
    button_label_buffer.assign(*window_get_text(b));
    TextRect extent;
    if (font) {
        font_wrap_text(font, &button_label_buffer, width, height);
        font_text_extent(font, &extent, button_label_buffer.c_str(), -1, TEXT_MNEMONIC);
    }
    int lh = extent.h + 1;
    uint32_t align = window_get_flags(b) & WF_ALIGN_MASK;
    TextRect label{0, 0, width, height};
    int area_y = 0, area_h = height;
    // A label at the top or bottom takes a strip, and the image area gets the rest less a 4-pixel
    // gap. At height 60 with a 12-pixel strip, a top label gives area_y 16 and area_h 44; a bottom
    // label starts at 48 and leaves 44 above.
    if ((align & 0xC0) == 0x40) {
        label.h = lh;
        area_y = lh + 4;
        area_h = height - area_y;
    } else if ((align & 0xC0) == 0x80) {
        label.y = height - lh;
        label.h = lh;
        area_h = height - lh - 4;
    }
    int state = button_state_index(b);
    COLOR tint = b->colours[state];
    if (b->style & BUTTON_SKIN)
        widget_draw_sliced(widget_bitmap(g_images[IMG_BUTTON_TOP]), 1, area_y + 1, width - 2, area_h - 2, tint, 3);
    PIXMAP* img = b->images[state] ? widget_bitmap(b->images[state]) : b->pixmaps[state];
    if (img) {
        if (b->style & BUTTON_STRETCH) {
            if (b->style & BUTTON_TILE)
                widget_draw_sliced(img, 0, area_y, width, area_h, tint, 3);
            else
                widget_draw_stretched(img, 0, area_y, width, area_h, tint);
        } else if (b->style & BUTTON_TILE) {
            widget_draw_tiled(img, 0, area_y, width, area_h, tint);
        } else {
            // Centred in the image area: a 32-pixel image on a button 80 wide starts at 24, and a
            // 100-pixel one at -10, overhanging both sides equally.
            widget_draw_image(img, (width - img->logical_width()) / 2, (area_h - img->logical_height()) / 2 + area_y,
                              tint);
        }
    }
    if ((align & 0xC0) == 0xC0) {
        label.x = 4;
        label.w = width - 8;
    }
    const bool focused = widget_has_focus(b);
    int flags = int(align) | TEXT_MNEMONIC | (focused ? TEXT_UNDERLINE : 0);
    widget_draw_label(b, label, button_label_buffer.c_str(), flags);
    // The skin leaves a one-pixel margin: the focus ring goes there.
    if (focused)
        widget_frame_rect(0, area_y, width, area_h, WIDGET_FOCUS_COLOUR);
}
