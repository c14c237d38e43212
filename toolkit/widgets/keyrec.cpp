// KEYREC: records one key (a desktop virtual-key number) with the modifiers
// held with it.

#include "toolkit/widgets/keyrec.h"

#include "foundation/key_state.h"
#include "host/keys.h"
#include "platform/shell/keycode.h"

namespace {

// Turns one key press into a stored virtual key, with optional modifier bits and a readable label.
// A pointer press takes the focus, a key down overwrites the stored key, and the next key up gives
// the focus back and reports to the parent. Key messages carry toolkit KeyCodes, so
// keyrec_vk_from_key_code converts them before they are stored, and keyrec_key_name converts back
// for painting. The same KEYREC fields serve the message path, the setters and the paint, and a
// change is shown by invalidating the window.
WindowClass g_keyrec_class;

const char* const kImageNames[1] = {"api/edit_corner"};
ResourceRecord* g_images[1] = {};

constexpr COLOR kFocusedFill = 0x40407F;
constexpr COLOR kIdleFill = 0x808080;
constexpr COLOR kEdge = 0x515151;

bool is_modifier_code(int code) { return code == KEY_SHIFT || code == KEY_CONTROL || code == KEY_ALT; }

}  // namespace

WindowClass* keyrec_class() { return &g_keyrec_class; }

void keyrec_class_init() {
    // The class is registered after its corner image is there; if loading fails it stays
    // unregistered. An image that is already loaded is not loaded again.
    if (!widget_bitmap(g_images[0]) && !widget_load_images(kImageNames, 1, g_images))
        return;
    window_class_init(&g_keyrec_class, "KEYREC", keyrec_create, keyrec_destroy, keyrec_proc, keyrec_paint);
    window_register_class(&g_keyrec_class, TAG_KEYREC);
}

KEYREC* keyrec_of(WINDOW* window) { return widget_cast<KEYREC>(window, &g_keyrec_class); }
WINDOW* keyrec_create() { return window_factory_of<KEYREC>(); }
void keyrec_destroy(WINDOW* window) { window_plain_destroy(window); }

int keyrec_vk_from_key_code(int code) {
    switch (code) {
        case KEY_SHIFT: return HVK_SHIFT;
        case KEY_CONTROL: return HVK_CONTROL;
        case KEY_ALT: return HVK_MENU;
        case KEY_RETURN: return HVK_RETURN;
        case KEY_SPACE: return HVK_SPACE;
        case KEY_BACK: return HVK_BACK;
        case KEY_TAB: return HVK_TAB;
        case KEY_ESCAPE: return HVK_ESCAPE;
        case KEY_INSERT: return HVK_INSERT;
        case KEY_DELETE: return HVK_DELETE;
        default: break;
    }
    // Both ranges rest on the two numberings running in the same order. The third code from
    // KEY_F1, for instance, has offset 2 and gives 0x70 + 2 = 0x72.
    if (code >= KEY_PREVIOUS && code <= KEY_DOWN)
        return HVK_PRIOR + (code - KEY_PREVIOUS);
    if (code >= KEY_F1 && code <= KEY_F15)
        return HVK_F1 + (code - KEY_F1);
    // A code without a translation above passes through as its own virtual key.
    return code;
}

const char* keyrec_key_name(int vk) {
    if (vk < 0)
        return "";
    const char* name = key_name(key_code_from_vk(vk));
    if (name && name[0])
        return name;
    // Keys the toolkit's short names leave out (function keys, the keypad).
    const HostKeyEntry* entry = host_key_by_vk(vk);
    return entry && entry->name ? entry->name : "";
}

void keyrec_get_label(WINDOW* window, string* out) {
    if (!out)
        return;
    out->clear();
    KEYREC* k = keyrec_of(window);
    if (!k || k->key < 0)
        return;
    // Bits stored while the mode is off stay out of the label. With the mode on, modifiers 3
    // (Shift 1 + Control 2) gives "Cmd-Sh-" and then the key name, whatever order the keys were
    // pressed in.
    if (k->mode & KEYREC_RECORD_MODIFIERS) {
        if (k->modifiers & KEYREC_CONTROL)
            out->append_cstr("Cmd-");
        if (k->modifiers & KEYREC_ALT)
            out->append_cstr("Alt-");
        if (k->modifiers & KEYREC_SHIFT)
            out->append_cstr("Sh-");
    }
    out->append_cstr(keyrec_key_name(k->key));
}

namespace {

// Stores one field of a live KEYREC and redraws it; 0 for any other window.
template <class T, class V>
int set_field(WINDOW* window, T KEYREC::*field, V value) {
    KEYREC* k = keyrec_of(window);
    if (!k)
        return 0;
    k->*field = value;
    window_invalidate(k);
    return 1;
}

}  // namespace

int keyrec_set_key(WINDOW* window, int key) { return set_field(window, &KEYREC::key, key); }
int keyrec_set_modifiers(WINDOW* window, int bits) { return set_field(window, &KEYREC::modifiers, bits); }
int keyrec_set_mode(WINDOW* window, uint32_t mode) { return set_field(window, &KEYREC::mode, mode); }

int keyrec_get_key(WINDOW* window) {
    KEYREC* k = keyrec_of(window);
    // 0 means the window is no KEYREC; a KEYREC with nothing recorded answers -1.
    return k ? k->key : 0;
}

int keyrec_get_modifiers(WINDOW* window) {
    KEYREC* k = keyrec_of(window);
    return k ? k->modifiers : 0;
}

intptr_t keyrec_proc(WINDOW* window, int message, intptr_t p1, intptr_t, intptr_t) {
    KEYREC* k = keyrec_of(window);
    if (!k)
        return 0;
    switch (message) {
        case MSG_CREATE:
            k->key = -1;
            k->modifiers = 0;
            k->mode = 0;
            return 1;
        case MSG_POINTER_DOWN: window_set_focus(k); return 1;
        case MSG_KEYDOWN: {
            int code = int(p1);
            if (k->mode & KEYREC_RECORD_MODIFIERS) {
                // A modifier going down alone leaves the stored key as it was. Without
                // KEYREC_RECORD_MODIFIERS the same press is recorded as a key of its own.
                if (!is_modifier_code(code)) {
                    k->key = keyrec_vk_from_key_code(code);
                    // Modifiers are sampled at key down, so the stored bits do not depend on which
                    // key is let go first.
                    k->modifiers = (key_is_down(KEY_CONTROL) ? KEYREC_CONTROL : 0) |
                                   (key_is_down(KEY_ALT) ? KEYREC_ALT : 0) |
                                   (key_is_down(KEY_SHIFT) ? KEYREC_SHIFT : 0);
                }
            } else {
                k->key = keyrec_vk_from_key_code(code);
            }
            window_invalidate(k);
            return 1;
        }
        case MSG_FOCUS: window_invalidate(k); return 1;
        case MSG_KEYUP:
            window_set_focus(nullptr);
            // Changing the focus can run other code, so the window is looked up again before k is
            // used. The notification comes last because the parent's handler may destroy the
            // control.
            if (!keyrec_of(window))
                return 1;
            window_invalidate(k);
            widget_notify(k, NOTIFY_SELECT, k->key, (k->mode & KEYREC_RECORD_MODIFIERS) ? k->modifiers : 0);
            return 1;
        default: return 0;
    }
}

void keyrec_paint(WINDOW* window, int width, int height) {
    KEYREC* k = keyrec_of(window);
    if (!k)
        return;
    widget_fill(0, 0, width, height, window_get_focus() == k ? kFocusedFill : kIdleFill);
    PIXMAP* corner = widget_bitmap(g_images[0]);
    int t = widget_image_height(g_images[0]);
    // The corner image's height t sets both strips, and the side lines fill what is left: height
    // 24 with t 4 gives side lines from y 4, 16 high.
    widget_draw_sliced(corner, 0, 0, width, t, kEdge, 1);
    widget_draw_sliced(corner, 0, height - t, width, t, kEdge, 3);
    widget_fill(0, t, 1, height - 2 * t, kEdge);
    widget_fill(width - 1, t, 1, height - 2 * t, kEdge);
    cstring<64> label;
    keyrec_get_label(k, &label);
    if (label.empty())
        return;
    TextRect r{0, 0, width, height};
    font_draw_text(&r, widget_font(k), 0, label.c_str(), 0xF0);
}
