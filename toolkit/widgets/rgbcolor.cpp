// RGBCOLOR: the colour picker, its compact swatch with the pop-up picker, the
// shared palette and the colour drag.

#include "toolkit/widgets/rgbcolor.h"

#include <cmath>
#include <cstring>

#include "platform/shell/keycode.h"
#include "toolkit/widgets/menu.h"

namespace {

WindowClass g_rgbcolor_class;
WidgetClassRegistration g_registration("RGBCOLOR", rgbcolor_class_init);

// Mode that MSG_CREATE gives each new picker. The mode menu, rgbcolor_select_mode and
// rgbcolor_set_last_mode change it; rgbcolor_set_mode leaves it alone.
int g_last_mode = RGBCOLOR_MODE_2D;
COLOR g_palette[RGBCOLOR_PALETTE_MAX] = {};
// Only the first g_palette_count entries of g_palette hold colours. The used entries have no gaps,
// because on_release appends at this index.
int g_palette_count = 0;

const MenuEntry kModeMenu[] = {
    {"RGB", nullptr, RGBCOLOR_CMD_RGB},        {"HSV", nullptr, RGBCOLOR_CMD_HSV}, {"Hue", nullptr, RGBCOLOR_CMD_HUE},
    {"Grayscale", nullptr, RGBCOLOR_CMD_GREY}, {"2D", nullptr, RGBCOLOR_CMD_2D},
};

constexpr COLOR kBlack = 0;
constexpr COLOR kBackground = 0x515151;
constexpr COLOR kEmptyCell = 0x606060;
constexpr COLOR kEmptyCross = 0x282828;

// The slider values index slider_pointer and rgb directly, so they must stay 0 to 2.
enum { CONTROL_NONE = -1, CONTROL_SLIDER1 = 0, CONTROL_SLIDER2 = 1, CONTROL_SLIDER3 = 2, CONTROL_SWATCH = 3 };

int clamp_channel(float v) {
    int n = int(v);
    return n < 0 ? 0 : n > 127 ? 127 : n;
}

COLOR make_colour(int r, int g, int b) { return COLOR((r << 16) | (g << 8) | b); }
int red_of(COLOR c) { return int((c >> 16) & 0xFF); }
int green_of(COLOR c) { return int((c >> 8) & 0xFF); }
int blue_of(COLOR c) { return int(c & 0xFF); }

bool is_compact(const RGBCOLOR* c) { return (c->style & RGBCOLOR_COMPACT) != 0; }

// The swatch that opened a pop-up (null for anything else).
RGBCOLOR* swatch_of(RGBCOLOR* c) { return c->owner_swatch ? rgbcolor_of(c->owner_swatch) : nullptr; }
// False once the owner link is cleared or no longer leads to a picker, so a pop-up that has lost
// its swatch behaves as a stand-alone picker.
bool is_popup(RGBCOLOR* c) { return swatch_of(c) != nullptr; }
// The window whose parent hears of this picker's changes.
RGBCOLOR* reporter(RGBCOLOR* c) {
    RGBCOLOR* s = swatch_of(c);
    return s ? s : c;
}

// Width left for strips and swatch once the palette column is taken off. Painting, hit testing and
// the field bitmap must all use it to stay aligned.
int edit_width(const RGBCOLOR* c, int w) { return (c->style & RGBCOLOR_PALETTE) ? w - RGBCOLOR_PALETTE_WIDTH : w; }

// A strip position as 0..1.
float strip_fraction(const RGBCOLOR* c, int x) {
    // The strip's pixels run from 1 to the edit width minus 2. With an edit width of 103, m is 100
    // and x = 51 gives 0.5. A captured pointer can lie outside the strip, so the offset is limited
    // to 0..m.
    int m = edit_width(c, c->rect.width) - 3;
    if (m <= 0)
        return 0.0f;
    int d = x - 1;
    if (d < 0)
        d = 0;
    if (d > m)
        d = m;
    return float(d) / float(m);
}

// The texture is released while the pixmap still exists. Clearing the pointer makes a second call
// do nothing, which matters because both MSG_DESTROY and the destructor come here.
void free_field(RGBCOLOR* c) {
    if (!c->field)
        return;
    c->field->release_texture();
    mem_free(c->field);
    c->field = nullptr;
}

// Rebuilds the hue and shade bitmap for the 2D mode; in other modes and for a compact swatch it
// only drops the old one. It reads mode, style and width, so it must run again after any of them
// changes. If the allocation fails, field stays null and paint_picker leaves the gradient out.
void build_field(RGBCOLOR* c) {
    free_field(c);
    if (c->mode != RGBCOLOR_MODE_2D || is_compact(c))
        return;
    int n = edit_width(c, c->rect.width) - 2;
    // Fewer than two columns would divide by zero at n - 1, and the pixmap stores its width in 16
    // bits.
    if (n < 2 || n > 0xFFFF)
        return;
    size_t bytes = size_t(n) * RGBCOLOR_FIELD_HEIGHT * 4;
    auto* pix = static_cast<PIXMAP*>(mem_alloc(sizeof(PIXMAP) + bytes));
    if (!pix)
        return;
    std::memset(pix, 0, sizeof(PIXMAP));
    pix->format = PIXMAP_8888;
    pix->width = uint16_t(n);
    pix->height = RGBCOLOR_FIELD_HEIGHT;
    auto* out = static_cast<uint32_t*>(pix->data());
    for (int i = 0; i < RGBCOLOR_FIELD_HEIGHT; i++) {
        // The upper half raises saturation at full value, the lower half lowers value at full
        // saturation. Row 0 is white, row 24 has x = 1.02 and so s = 1 and v = 0.98, and row 47
        // has x = 2 and is black. track and paint_picker use the same folding.
        float x = float(i) * 2.0f / 47.0f;
        float s = x < 1.0f ? x : 1.0f;
        float v = x <= 1.0f ? 1.0f : 2.0f - x;
        for (int j = 0; j < n; j++) {
            COLOR col = hsv_to_colour(float(j) * 360.0f / float(n - 1), s, v);
            // COLOR channels end at 127 while the pixmap wants 8 bits, so each is doubled (127
            // becomes 254) and alpha is set to opaque.
            out[i * n + j] = 0xFF000000u | (uint32_t(red_of(col) * 2) << 16) | (uint32_t(green_of(col) * 2) << 8) |
                             uint32_t(blue_of(col) * 2);
        }
    }
    c->field = pix;
}

// Recomputes the slider positions that the current mode needs from the colour. RGB positions are
// doubled to the 0..255 scale that track writes, so a channel of 63 becomes 126.
void derive_channels(RGBCOLOR* c) {
    switch (c->mode) {
        case RGBCOLOR_MODE_RGB:
            c->rgb[0] = red_of(c->colour) * 2;
            c->rgb[1] = green_of(c->colour) * 2;
            c->rgb[2] = blue_of(c->colour) * 2;
            break;
        case RGBCOLOR_MODE_HSV:
        case RGBCOLOR_MODE_2D: colour_to_hsv(c->colour, &c->hue, &c->saturation, &c->value); break;
        // Only the hue is kept here; the stored saturation and value are left as they were.
        case RGBCOLOR_MODE_HUE: {
            float s, v;
            colour_to_hsv(c->colour, &c->hue, &s, &v);
            break;
        }
        default: break;
    }
}

// The colour and its channels; an open pop-up follows. The colour before
// edit stays.
void apply_colour(RGBCOLOR* c, COLOR colour) {
    // The colour must be stored first, as derive_channels reads it. No notification is sent from
    // here; callers that need one send it themselves.
    c->colour = colour;
    derive_channels(c);
    window_invalidate(c);
    if (RGBCOLOR* popup = c->popup ? rgbcolor_of(c->popup) : nullptr)
        apply_colour(popup, colour);
}

// The message goes out in the name of the swatch when c is its pop-up, so the swatch's parent need
// not know about the pop-up. A handler may destroy windows, so callers look the picker up again
// before using it further.
void notify(RGBCOLOR* c, int message, intptr_t p2 = 0) { widget_notify(reporter(c), message, p2, 0); }

// Moves the slider a pointer holds to a point; true when the colour changed.
bool track(RGBCOLOR* c, PointerRecord* p, int x, int y) {
    int slider = -1;
    for (int i = 0; i < 3; i++)
        if (c->slider_pointer[i] == p)
            slider = i;
    if (slider < 0)
        return false;
    float d = strip_fraction(c, x);
    COLOR colour = c->colour;
    switch (c->mode) {
        case RGBCOLOR_MODE_RGB:
            // The channel is kept as 0..255 and halved for the colour: d = 0.5 gives 127, then 63,
            // and the right end gives 255, then 127.
            c->rgb[slider] = int(d * 255.0f);
            colour = make_colour(c->rgb[0] / 2, c->rgb[1] / 2, c->rgb[2] / 2);
            break;
        case RGBCOLOR_MODE_HSV:
            if (slider == 0)
                c->hue = int(d * 360.0f);
            else if (slider == 1)
                c->saturation = d;
            else
                c->value = d;
            colour = hsv_to_colour(float(c->hue), c->saturation, c->value);
            break;
        case RGBCOLOR_MODE_HUE:
            c->hue = int(d * 360.0f);
            colour = hsv_to_colour(float(c->hue), 1.0f, 1.0f);
            break;
        case RGBCOLOR_MODE_GREY: {
            c->rgb[0] = int(d * 255.0f);
            int level = c->rgb[0] / 2;
            colour = make_colour(level, level, level);
            break;
        }
        case RGBCOLOR_MODE_2D: {
            c->hue = int(d * 360.0f);
            // Same folding as build_field. At y = 25, yy is 1.02, so saturation is 1 and value
            // 0.98. Above the field the result is white, and below it yy is held at 2, which is
            // black.
            float yy = float(y - 1) * 2.0f / 47.0f;
            if (yy < 0.0f) {
                c->saturation = 0.0f;
                c->value = 1.0f;
            } else {
                float l = yy < 2.0f ? yy : 2.0f;
                c->saturation = l <= 1.0f ? l : 1.0f;
                c->value = l <= 1.0f ? 1.0f : 2.0f - l;
            }
            colour = hsv_to_colour(float(c->hue), c->saturation, c->value);
            break;
        }
        default: return false;
    }
    // 0 means "no colour" to the colour's users.
    if (colour == 0)
        colour = 0x010101;
    // Different slider positions can give the same colour, for example any hue at value 0. The
    // channels are already updated then, but nobody is notified.
    if (colour == c->colour)
        return false;
    c->colour = colour;
    window_invalidate(c);
    // The swatch's colour is set directly. apply_colour on the swatch would pass the colour back
    // to this pop-up and derive its channels again, losing the hue for greys.
    if (RGBCOLOR* s = swatch_of(c)) {
        s->colour = colour;
        window_invalidate(s);
    }
    return true;
}

WINDOW* top_level_of(WINDOW* window) {
    WINDOW* w = window;
    while (WINDOW* parent = window_get_parent(w))
        w = parent;
    return w;
}

// Being captured is not enough, since another window may hold the pointer.
bool captured_by(PointerRecord* p, RGBCOLOR* c) { return pointer_is_captured(p) && pointer_get_window(p) == c; }

// Clears each slot that holds this pointer, so that the control can be taken by a new press.
void forget_pointer(RGBCOLOR* c, PointerRecord* p) {
    for (auto& s : c->slider_pointer)
        if (s == p)
            s = nullptr;
    if (c->swatch_pointer == p)
        c->swatch_pointer = nullptr;
}

// Unlinks a pop-up from its swatch and destroys it; answers the swatch.
RGBCOLOR* close_popup(RGBCOLOR* popup) {
    // The owner is read before the link is cut, and both links are cut before the window goes, so
    // MSG_DESTROY finds no swatch to reach back to. The caller must not touch the pop-up
    // afterwards.
    RGBCOLOR* swatch = swatch_of(popup);
    if (swatch && swatch->popup == popup)
        swatch->popup = nullptr;
    popup->owner_swatch = nullptr;
    window_destroy(popup);
    return swatch;
}

// Maps a height to a control, matching the positions in paint_picker. The gaps between rows belong
// to nothing: in RGB mode y = 18 gives CONTROL_NONE. Heights above the window count as the first
// slider.
int control_at(const RGBCOLOR* c, int y) {
    switch (c->mode) {
        case RGBCOLOR_MODE_RGB:
        case RGBCOLOR_MODE_HSV:
            if (y <= 14)
                return CONTROL_SLIDER1;
            if (y >= 21 && y <= 34)
                return CONTROL_SLIDER2;
            if (y >= 41 && y <= 54)
                return CONTROL_SLIDER3;
            if (y >= 61)
                return CONTROL_SWATCH;
            return CONTROL_NONE;
        case RGBCOLOR_MODE_HUE:
        case RGBCOLOR_MODE_GREY:
            if (y <= 14)
                return CONTROL_SLIDER1;
            if (y >= 21 && y <= 39)
                return CONTROL_SWATCH;
            return CONTROL_NONE;
        default:
            if (y < 50)
                return CONTROL_SLIDER1;
            if (y >= 56 && y <= 74)
                return CONTROL_SWATCH;
            return CONTROL_NONE;
    }
}

// There is no upper limit on x, so a captured pointer beyond the right edge still counts as in the
// column. on_release tests the edge separately.
bool in_palette_column(const RGBCOLOR* c, int x) { return (c->style & RGBCOLOR_PALETTE) && x > c->rect.width - 64; }

// Cells are 16 pixels square, four to a row. With y = 35 and x 20 pixels into the column the index
// is 2 * 4 + 1 = 9. Large coordinates are held to the last row or column, but a negative y would
// give a negative index, so callers exclude it first.
int palette_cell(const RGBCOLOR* c, int x, int y) {
    int col = x - (c->rect.width - 64);
    return (y < 63 ? y : 63) / 16 * 4 + (col < 63 ? col : 63) / 16;
}

intptr_t on_press(RGBCOLOR* c, PointerRecord* p, int x, int y) {
    if (is_compact(c)) {
        // A compact swatch only takes the pointer here; the picker opens on release, which leaves
        // room for a move to start a colour drag.
        if (!c->swatch_pointer)
            c->swatch_pointer = p;
        pointer_capture(p, c);
        return 1;
    }
    // A pop-up captures the pointer before any hit test, so this also holds for presses in the
    // palette or in a gap between rows.
    if (is_popup(c))
        pointer_capture(p, c);
    if (in_palette_column(c, x)) {
        if (y < 0)
            return 1;
        int index = palette_cell(c, x, y);
        if (index >= g_palette_count)
            return 1;
        // For a pop-up the colour is applied to the swatch, whose apply_colour hands it on to the
        // pop-up. That is why c->colour already has the new colour when it is reported below.
        RGBCOLOR* target = reporter(c);
        apply_colour(target, g_palette[index]);
        window_invalidate(c);
        // Marks a final change that is still owed. A press outside the pop-up sends it, and Return
        // sends it at once and clears the mark.
        c->pending = NOTIFY_OBJECT_CHANGED;
        notify(c, NOTIFY_COLOUR, intptr_t(c->colour));
        return 1;
    }
    int control = control_at(c, y);
    if (control == CONTROL_NONE)
        return 1;
    PointerRecord*& slot = control == CONTROL_SWATCH ? c->swatch_pointer : c->slider_pointer[control];
    // A second pointer cannot take over a control that a live pointer holds. A slot left behind by
    // a dead pointer is reused.
    if (slot && pointer_is_live(slot))
        return 1;
    // Escape returns to this colour. A pop-up keeps the one it was given on opening, so several
    // edits in it are undone together.
    if (!is_popup(c))
        c->colour_before = c->colour;
    slot = p;
    window_set_focus(c);
    // Changing the focus can run handlers that destroy this window, so it is looked up again
    // before the capture.
    if (!rgbcolor_of(c))
        return 1;
    pointer_capture(p, c);
    if (control != CONTROL_SWATCH && track(c, p, x, y))
        notify(c, NOTIFY_COLOUR, intptr_t(c->colour));
    return 1;
}

intptr_t on_move(RGBCOLOR* c, PointerRecord* p, int x, int y) {
    if (!captured_by(p, c) || !(pointer_get_flags(p) & PF_PRIMARY))
        return 0;
    bool popup = is_popup(c);
    if (popup)
        hint_close();
    // Repaints even if track then reports no change, because a marker or the swatch preview can
    // move while the colour stays the same.
    window_invalidate(c);
    if (RGBCOLOR* s = swatch_of(c))
        window_invalidate(s);
    if (p == c->swatch_pointer) {
        if (popup)
            return 1;  // the preview follows the pointer (painting)
        // Outside a pop-up, moving with the swatch held starts a colour drag. The slot is cleared
        // before the drag takes over the pointer, and the image is shifted by half its size to
        // centre it on the pointer.
        c->swatch_pointer = nullptr;
        RgbColourDragData data;
        data.colour = c->colour;
        drag_run_custom(p, rgbcolor_paint_drag_image, RGBCOLOR_DRAG_SIZE, RGBCOLOR_DRAG_SIZE,
                        reinterpret_cast<uintptr_t>(&data), x - RGBCOLOR_DRAG_SIZE / 2, y - RGBCOLOR_DRAG_SIZE / 2, c);
        return 1;
    }
    if (track(c, p, x, y))
        notify(c, NOTIFY_COLOUR, intptr_t(c->colour));
    return 1;
}

void open_popup(RGBCOLOR* c, PointerRecord* p) {
    WINDOW* top = top_level_of(c);
    // Converts the swatch's absolute position to the top-level window's client coordinates,
    // scrolling included, and places the pop-up just below the swatch.
    int x = c->abs_x - top->abs_x - top->client.x + top->scroll_x;
    int y = c->abs_y - top->abs_y - top->client.y + top->scroll_y + c->rect.height;
    if (x + RGBCOLOR_POPUP_WIDTH > top->client.width)
        x = top->client.width - RGBCOLOR_POPUP_WIDTH;
    if (y + RGBCOLOR_POPUP_HEIGHT > top->client.height)
        y = top->client.height - RGBCOLOR_POPUP_HEIGHT;
    // The left and top limits come last so that they win: a pop-up 220 wide in a client area of
    // 200 would get x = -20 from the step above and ends at 0, with its top left corner visible.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    WINDOW* window = window_create("RGBCOLOR", "", x, y, RGBCOLOR_POPUP_WIDTH, RGBCOLOR_POPUP_HEIGHT, 0, 0, LAYOUT_MAX,
                                   LAYOUT_MAX, 0, top, 0);
    RGBCOLOR* popup = rgbcolor_of(window);
    if (!popup || !rgbcolor_of(c))
        return;
    // These are set only now because MSG_CREATE has reset style, mode and links during
    // window_create. Style and mode must also come before apply_colour and build_field, which read
    // them.
    popup->style = c->style & ~uint32_t(RGBCOLOR_COMPACT);
    popup->owner_swatch = c;
    popup->mode = c->mode;
    popup->colour_before = c->colour_before;
    apply_colour(popup, c->colour);
    build_field(popup);
    c->popup = popup;
    // The pointer passes from the swatch to the pop-up, which then receives its further messages.
    pointer_capture(p, popup);
    window_set_focus(popup);
    hint_close();
}

intptr_t on_release(RGBCOLOR* c, PointerRecord* p, int x, int y) {
    // A release on a compact swatch opens the picker, unless one is already open or the pointer is
    // no longer held by the swatch.
    if (is_compact(c) && !(c->popup && rgbcolor_of(c->popup)) && captured_by(p, c)) {
        c->swatch_pointer = nullptr;
        open_popup(c, p);
        return 1;
    }
    if (!captured_by(p, c))
        return 0;
    window_invalidate(c);
    bool popup = is_popup(c);
    // A pop-up keeps the capture after the button comes up, so a later press outside it still
    // reaches rgbcolor_proc and can close it.
    if (!popup)
        pointer_release(p);
    // This must be read before forget_pointer clears the slot.
    bool was_swatch = p == c->swatch_pointer;
    forget_pointer(c, p);
    if (was_swatch && in_palette_column(c, x)) {
        // Only a release inside the palette square itself stores a colour.
        if (x < c->rect.width && y >= 0 && y < 64) {
            int index = palette_cell(c, x, y);
            // Dropping on a used cell replaces it; dropping on an empty one appends. With three
            // colours stored, a drop on cell 9 fills cell 3 and the count becomes 4.
            if (index < g_palette_count)
                g_palette[index] = c->colour;
            else if (g_palette_count < RGBCOLOR_PALETTE_MAX)
                g_palette[g_palette_count++] = c->colour;
        }
        return 1;
    }
    if (popup) {
        // Edits in a pop-up stay provisional: the colour is reported now and the final change when
        // the pop-up is finished. A stand-alone picker sends both at once.
        c->pending = NOTIFY_OBJECT_CHANGED;
        notify(c, NOTIFY_COLOUR, intptr_t(c->colour));
    } else {
        notify(c, NOTIFY_COLOUR, intptr_t(c->colour));
        if (rgbcolor_of(c))
            notify(c, NOTIFY_OBJECT_CHANGED);
    }
    return 1;
}

intptr_t on_key(RGBCOLOR* c, int key) {
    if (key == KEY_ESCAPE) {
        // With no pointer captured there is no edit to undo, so Escape only gives up the focus.
        if (!window_has_capture(c)) {
            window_set_focus(nullptr);
            return 1;
        }
        // Colour and target are saved first because close_popup destroys c when it is a pop-up.
        // From there on only target may be used.
        COLOR before = c->colour_before;
        RGBCOLOR* target = reporter(c);
        apply_colour(c, before);
        if (target != c)
            apply_colour(target, before);
        window_release_pointers(c);
        for (auto& s : c->slider_pointer)
            s = nullptr;
        c->swatch_pointer = nullptr;
        if (is_popup(c))
            close_popup(c);
        if (rgbcolor_of(target)) {
            widget_notify(target, NOTIFY_COLOUR, intptr_t(before), 0);
            // The first notification may have destroyed the target, so it is looked up again
            // before the second.
            if (rgbcolor_of(target))
                widget_notify(target, NOTIFY_COLOUR_DONE, 0, 0);
        }
        return 1;
    }
    if (key == KEY_RETURN && is_popup(c)) {
        // Cleared before the notification, so that a press outside later does not report the same
        // change again. The pop-up is not closed here.
        c->pending = 0;
        notify(c, NOTIFY_OBJECT_CHANGED);
        return 1;
    }
    return 0;
}

intptr_t on_menu_command(RGBCOLOR* c, intptr_t code) {
    int mode;
    switch (int(code)) {
        case RGBCOLOR_CMD_RGB: mode = RGBCOLOR_MODE_RGB; break;
        case RGBCOLOR_CMD_HSV: mode = RGBCOLOR_MODE_HSV; break;
        case RGBCOLOR_CMD_HUE: mode = RGBCOLOR_MODE_HUE; break;
        case RGBCOLOR_CMD_GREY: mode = RGBCOLOR_MODE_GREY; break;
        case RGBCOLOR_CMD_2D: mode = RGBCOLOR_MODE_2D; break;
        default: return 0;
    }
    g_last_mode = mode;
    c->mode = mode;
    // The field is rebuilt for the new mode, and applying the unchanged colour derives the
    // channels that this mode uses. Escape then goes back to the colour at the time of the mode
    // change.
    build_field(c);
    c->colour_before = c->colour;
    apply_colour(c, c->colour);
    if (RGBCOLOR* s = swatch_of(c)) {
        // The swatch remembers the mode, so its next pop-up opens in it. The pop-up then takes
        // back the pointer that opened the menu.
        s->mode = mode;
        if (pointer_is_live(c->menu_pointer))
            pointer_capture(c->menu_pointer, c);
    }
    c->menu_pointer = nullptr;
    return 1;
}

void paint_swatch(const RGBCOLOR* c, int y, int e) {
    widget_fill(0, y, e, 20, kBlack);
    widget_fill(1, y + 1, e - 2, 18, c->colour);
}

void paint_row_band(int y, int e) { widget_fill(0, y, e, 15, kBlack); }

void paint_picker(RGBCOLOR* c, int w, int h) {
    widget_fill(0, 0, w, h, kBackground);
    int e = edit_width(c, w);
    int m = e - 3;
    // Keeps the divisions below valid in a very narrow window.
    if (m < 1)
        m = 1;
    int swatch_y = 60;
    switch (c->mode) {
        case RGBCOLOR_MODE_HUE:
            for (int x = 1; x <= e - 2; x++)
                widget_fill(x, 1, 1, 13, hsv_to_colour(float((x - 1) * 360 / m), 1.0f, 1.0f));
            // The reverse of strip_fraction: with m = 100 and hue 180 the marker is at 51, and a
            // press at 51 gives 180 again.
            widget_fill(m * c->hue / 360 + 1, 1, 1, 14, kBlack);
            swatch_y = 20;
            break;
        case RGBCOLOR_MODE_GREY:
            for (int x = 1; x <= e - 2; x++) {
                int level = (x - 1) * 127 / m;
                widget_fill(x, 1, 1, 13, make_colour(level, level, level));
            }
            widget_fill(m * c->rgb[0] / 255 + 1, 1, 1, 14, kBlack);
            swatch_y = 20;
            break;
        case RGBCOLOR_MODE_2D: {
            if (c->field)
                widget_draw_image(c->field, 1, 1, 0x808080);
            int x = m * c->hue / 360 + 1;
            // Unfolds saturation and value into one height, the reverse of track. Saturation 1
            // with value 0.5 gives l = 1.5 and row 36.
            float l = c->saturation < 1.0f ? c->saturation : 2.0f - c->value;
            int yy = int(24.0f * l);
            widget_fill(x - 2, 1 + yy, 4, 1, kBlack);
            widget_fill(x, yy - 1, 1, 4, kBlack);
            swatch_y = 55;
            break;
        }
        case RGBCOLOR_MODE_RGB: {
            int channel[3] = {red_of(c->colour), green_of(c->colour), blue_of(c->colour)};
            for (int row = 0; row < 3; row++) {
                int y = row * 20;
                paint_row_band(y, e);
                for (int x = 1; x <= e - 2; x++) {
                    // Each column shows the colour that results from moving this one channel there
                    // with the other two unchanged.
                    int v[3] = {channel[0], channel[1], channel[2]};
                    v[row] = (x - 1) * 127 / m;
                    widget_fill(x, y + 1, 1, 13, make_colour(v[0], v[1], v[2]));
                }
                widget_fill(m * channel[row] / 127 + 1, y + 1, 1, 14, kBlack);
            }
            break;
        }
        default: {
            for (int row = 0; row < 3; row++) {
                int y = row * 20;
                paint_row_band(y, e);
                for (int x = 1; x <= e - 2; x++) {
                    float t = float(x - 1) / float(m);
                    // The first row is the plain hue range; the other two vary saturation or value
                    // and keep the rest of the current colour.
                    COLOR col = row == 0   ? hsv_to_colour(float((x - 1) * 360 / m), 1.0f, 1.0f)
                                : row == 1 ? hsv_to_colour(float(c->hue), t, c->value)
                                           : hsv_to_colour(float(c->hue), c->saturation, t);
                    widget_fill(x, y + 1, 1, 13, col);
                }
            }
            widget_fill(m * c->hue / 360 + 1, 1, 1, 14, kBlack);
            widget_fill(int(float(m) * c->saturation) + 1, 21, 1, 14, kBlack);
            widget_fill(int(float(m) * c->value) + 1, 41, 1, 14, kBlack);
            break;
        }
    }
    paint_swatch(c, swatch_y, e);
    if (c->style & RGBCOLOR_PALETTE) {
        widget_fill(w - 65, 0, 1, 65, kBlack);
        widget_fill(w - 65, 0, 65, 1, kBlack);
        for (int i = 0; i < RGBCOLOR_PALETTE_MAX; i++) {
            // Each cell is 15 pixels of colour plus a black line on its right and lower side,
            // which makes the 16 pixel step that palette_cell divides by.
            int cx = w - 64 + (i % 4) * 16, cy = 1 + (i / 4) * 16;
            if (i < g_palette_count) {
                widget_fill(cx, cy, 15, 15, g_palette[i]);
            } else {
                widget_fill(cx, cy, 15, 15, kEmptyCell);
                if (g_renderer.draw_line)
                    g_renderer.draw_line(cx, cy, cx + 14, cy + 14, kEmptyCross);
            }
            widget_fill(cx + 15, cy, 1, 16, kBlack);
            widget_fill(cx, cy + 15, 16, 1, kBlack);
        }
    }
    // Shows the colour under the pointer while it is dragged from a pop-up's swatch. It is painted
    // last to lie over everything else, with the absolute pointer position made relative to the
    // window.
    if (is_popup(c) && pointer_is_live(c->swatch_pointer)) {
        int px = pointer_get_x(c->swatch_pointer) - c->abs_x, py = pointer_get_y(c->swatch_pointer) - c->abs_y;
        widget_fill(px, py, 16, 16, kBlack);
        widget_fill(px + 1, py + 1, 14, 14, c->colour);
    }
}

}  // namespace

// ---------------------------------------------------------------------------

RGBCOLOR::~RGBCOLOR() { free_field(this); }

WindowClass* rgbcolor_class() { return &g_rgbcolor_class; }

void rgbcolor_class_init() {
    window_class_init(&g_rgbcolor_class, "RGBCOLOR", rgbcolor_create, rgbcolor_destroy, rgbcolor_proc, rgbcolor_paint);
    window_register_class(&g_rgbcolor_class, TAG_RGBCOLOR);
}

RGBCOLOR* rgbcolor_of(WINDOW* window) { return widget_cast<RGBCOLOR>(window, &g_rgbcolor_class); }
WINDOW* rgbcolor_create() { return window_factory_of<RGBCOLOR>(); }
void rgbcolor_destroy(WINDOW* window) { window_plain_destroy(window); }

// Hue is in degrees and wraps, so -30 is treated as 330; saturation and value run from 0 to 1. Hue
// 90 at full saturation and value falls in sector 1 with f = 0.5, so q is 63.5 and the result is
// 0x3F7F00.
COLOR hsv_to_colour(float hue, float saturation, float value) {
    float h = std::fmod(hue, 360.0f);
    if (h < 0.0f)
        h += 360.0f;
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0.
    if (!(h >= 0.0f && h < 360.0f))
        h = 0.0f;
    int k = int(h / 60.0f);
    if (k > 5)
        k = 5;
    float f = h / 60.0f - float(k);
    float s = saturation, v = value;
    float p = (1.0f - s) * v * 127.0f;
    float q = (1.0f - f * s) * v * 127.0f;
    float t = (1.0f - (1.0f - f) * s) * v * 127.0f;
    float w = v * 127.0f;
    float r, g, b;
    switch (k) {
        case 0: r = w, g = t, b = p; break;
        case 1: r = q, g = w, b = p; break;
        case 2: r = p, g = w, b = t; break;
        case 3: r = p, g = q, b = w; break;
        case 4: r = t, g = p, b = w; break;
        default: r = w, g = p, b = q; break;
    }
    return make_colour(clamp_channel(r), clamp_channel(g), clamp_channel(b));
}

// The reverse of hsv_to_colour, with hue cut to whole degrees: 0x3F7F00 gives 90. Greys have no
// hue and give 0, and black gives saturation 0 instead of dividing by zero. Each output may be
// null.
void colour_to_hsv(COLOR colour, int* hue, float* saturation, float* value) {
    float r = float(red_of(colour)) / 127.0f;
    float g = float(green_of(colour)) / 127.0f;
    float b = float(blue_of(colour)) / 127.0f;
    float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    float mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    float h = 0.0f;
    if (mx != mn) {
        float d = mx - mn;
        // Green, blue and red maxima have their own offset. For red, 360 is added when blue
        // exceeds green, so the hue does not turn negative: equal red and blue without green give
        // 300.
        if (mx == r)
            h = 60.0f * (g - b) / d + (b > g ? 360.0f : 0.0f);
        else if (mx == g)
            h = 60.0f * (b - r) / d + 120.0f;
        else
            h = 60.0f * (r - g) / d + 240.0f;
    }
    if (hue)
        *hue = int(h);
    if (saturation)
        *saturation = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
    if (value)
        *value = mx;
}

// For a window that is not a picker the width comes back unchanged.
int rgbcolor_edit_width(WINDOW* window, int width) {
    RGBCOLOR* c = rgbcolor_of(window);
    return c ? edit_width(c, width) : width;
}

int rgbcolor_set_colour(WINDOW* window, COLOR colour) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c)
        return 0;
    // A colour set by the program becomes the one Escape returns to, in an open pop-up too. The
    // parent is not notified.
    c->colour_before = colour;
    if (RGBCOLOR* popup = c->popup ? rgbcolor_of(c->popup) : nullptr)
        popup->colour_before = colour;
    apply_colour(c, colour);
    return 1;
}

COLOR rgbcolor_get_colour(WINDOW* window) {
    RGBCOLOR* c = rgbcolor_of(window);
    return c ? c->colour : 0;
}

int rgbcolor_set_style(WINDOW* window, uint32_t style) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c)
        return 0;
    c->style = style;
    // The palette bit changes the edit width and the compact bit removes the field, so the bitmap
    // has to follow the style.
    build_field(c);
    window_invalidate(c);
    return 1;
}

namespace {
void set_mode(RGBCOLOR* c, int mode) {
    c->mode = mode;
    build_field(c);
    // The colour stays the same; applying it again derives the channels for the new mode and
    // repaints.
    apply_colour(c, c->colour);
}
}  // namespace

int rgbcolor_select_mode(WINDOW* window, int mode) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c || mode < 0 || mode > RGBCOLOR_MODE_GREY)
        return 0;
    // Unlike rgbcolor_set_mode, this also makes the mode the starting one for pickers created
    // later.
    g_last_mode = mode;
    set_mode(c, mode);
    return 1;
}

int rgbcolor_set_mode(WINDOW* window, int mode) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c || mode < 0 || mode > RGBCOLOR_MODE_2D)
        return 0;
    set_mode(c, mode);
    return 1;
}

int rgbcolor_get_mode(WINDOW* window) {
    RGBCOLOR* c = rgbcolor_of(window);
    return c ? c->mode : 0;
}

WINDOW* rgbcolor_get_popup(WINDOW* window) {
    RGBCOLOR* c = rgbcolor_of(window);
    return c && c->popup ? rgbcolor_of(c->popup) : nullptr;
}

// Replaces the whole shared palette. A null pointer or a negative count empties it, and colours
// beyond the maximum are dropped. Open pickers are not invalidated here.
void rgbcolor_set_palette(const COLOR* colours, int n) {
    if (!colours || n < 0)
        n = 0;
    if (n > RGBCOLOR_PALETTE_MAX)
        n = RGBCOLOR_PALETTE_MAX;
    for (int i = 0; i < n; i++)
        g_palette[i] = colours[i];
    g_palette_count = n;
}

// Copies at most n colours and returns how many were written, which may be fewer than n.
int rgbcolor_get_palette(COLOR* out, int n) {
    if (!out || n <= 0)
        return 0;
    int count = n < g_palette_count ? n : g_palette_count;
    for (int i = 0; i < count; i++)
        out[i] = g_palette[i];
    return count;
}

int rgbcolor_get_last_mode() { return g_last_mode; }

void rgbcolor_set_last_mode(int mode) {
    if (mode >= RGBCOLOR_MODE_RGB && mode <= RGBCOLOR_MODE_2D)
        g_last_mode = mode;
}

intptr_t rgbcolor_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c)
        return 0;
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    // Tested before the message switch, so a press outside a pop-up closes it and is not handled
    // as a press on a control.
    if (is_popup(c) && popup_press_outside(c, message, p, int(p2), int(p3))) {
        // The colour chosen so far stays, as Return would keep it.
        bool due = c->pending != 0;
        RGBCOLOR* swatch = close_popup(c);
        if (due && swatch)
            widget_notify(swatch, NOTIFY_OBJECT_CHANGED, 0, 0);
        return 1;
    }
    switch (message) {
        case MSG_CREATE:
            window_set_align(c, 0x50);
            c->mode = g_last_mode;
            c->rgb[0] = c->rgb[1] = c->rgb[2] = 0;
            c->hue = 0;
            c->saturation = c->value = 0.0f;
            for (auto& s : c->slider_pointer)
                s = nullptr;
            c->swatch_pointer = c->menu_pointer = nullptr;
            c->style = 0;
            c->owner_swatch = c->popup = nullptr;
            c->pending = 0;
            // Comes last because it reads the mode and style set above.
            build_field(c);
            return 1;
        case MSG_DESTROY:
            // A swatch takes its open pop-up with it. Both links are cleared first, so the
            // pop-up's own MSG_DESTROY does not reach back into the swatch.
            if (RGBCOLOR* popup = c->popup ? rgbcolor_of(c->popup) : nullptr) {
                c->popup = nullptr;
                popup->owner_swatch = nullptr;
                window_destroy(popup);
            }
            if (RGBCOLOR* swatch = swatch_of(c))
                if (swatch->popup == c)
                    swatch->popup = nullptr;
            if (rgbcolor_of(window))
                free_field(c);
            return 0;
        case MSG_SIZE: build_field(c); return 1;
        case MSG_FOCUS: window_invalidate(c); return 0;
        case MSG_GETHINT: {
            // A swatch's picker opens below it, where its tooltip goes: while
            // the picker is open the tooltip would cover its gradient.
            static mstring none("");
            bool open = c->popup && rgbcolor_of(c->popup);
            return reinterpret_cast<intptr_t>(open ? static_cast<string*>(&none) : static_cast<string*>(&c->hint));
        }
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE: return on_press(c, p, int(p2), int(p3));
        case MSG_POINTER_MOVE: return on_move(c, p, int(p2), int(p3));
        case MSG_POINTER_UP: return on_release(c, p, int(p2), int(p3));
        case MSG_SECONDARY_UP:
            if (is_compact(c))
                return 1;
            if (pointer_get_flags(p) & PF_INSIDE) {
                // Remembered so that on_menu_command can give the pointer back to a pop-up once a
                // mode is chosen.
                c->menu_pointer = p;
                menu_popup(c, p, kModeMenu, int(sizeof kModeMenu / sizeof kModeMenu[0]));
            }
            return 1;
        case MSG_MENU_COMMAND: return on_menu_command(c, p1);
        case MSG_KEYDOWN: return on_key(c, int(p1));
        default: return 0;
    }
}

void rgbcolor_paint(WINDOW* window, int width, int height) {
    RGBCOLOR* c = rgbcolor_of(window);
    if (!c)
        return;
    if (is_compact(c)) {
        // Reached by Tab, the swatch wears the ring the other controls do,
        // with its black edge moved inside it, so the ring shows whatever the
        // colour.
        const bool focused = widget_has_focus(c);
        // In a swatch 20 wide the colour is 18 wide without focus and 16 with it, leaving one
        // pixel each for the ring and the black edge.
        const int inset = focused ? 2 : 1;
        widget_fill(0, 0, width, height, kBlack);
        widget_fill(inset, inset, width - 2 * inset, height - 2 * inset, c->colour);
        if (focused)
            widget_frame_rect(0, 0, width, height, WIDGET_FOCUS_COLOUR);
        return;
    }
    paint_picker(c, width, height);
}

void rgbcolor_paint_drag_image(WINDOW* window, int width, int height) {
    // User slot 0 holds the address of the drag data that on_move passed to drag_run_custom. The
    // type is compared before the colour is read, so other drag data paints nothing.
    const auto* data = reinterpret_cast<const RgbColourDragData*>(window_get_user(window, 0));
    if (!data || data->type != RGBCOLOR_DRAG_TYPE)
        return;
    widget_fill(0, 0, width, height, kBlack);
    widget_fill(1, 1, width - 2, height - 2, data->colour);
}
