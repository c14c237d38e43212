// CustomButton: switch and pad behaviour, the 41 shapes mapped onto 31
// pictograms with mirroring, and the pictogram size between its 32 and 64
// pixel images.

#include "controls/custombutton.h"

#include <cstdio>
#include <new>

#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "toolkit/window.h"

// Runs a button whose state is `x`: messages claim fingers, the per-frame step settles the value,
// and drawing picks the off or the on look from it. As a switch, `claim` flips `x` at once and
// sets `redraw`; as a pad, the step works out `x` from the positions of the claimed fingers. The
// step turns `redraw` or a changed light into an invalidation, so a press shows after the next
// step. Images and names are shared by all buttons and are loaded in class init, before the class
// is registered. The at-rest test mirrors the step's conditions and has to change together with
// it.
ObjectClass custombutton_class;

// The position in this list is the `Pictogram` value, and the text becomes part of the resource
// name, as in "object/button_right64". The order here and in the enum must stay the same, or
// shapes show the wrong picture.
const char* const kButtonPictogramNames[kButtonPictograms] = {
    "square",      "round",        "circle",         "pause",      "right",     "up",
    "forward",     "end",          "power",          "cross",      "expand",    "expandhorizontal",
    "filtershelf", "filterlopass", "filterbandpass", "filterpeak", "foldright", "foldup",
    "maximize",    "minimize",     "refresh",        "wavesine",   "wavetri",   "wavesaw",
    "wavesquare",  "waveranda",    "waverandb",      "mixer",      "channel",   "sends",
    "plugins",
};

namespace {

// These values index both the name list and, through 1 + 2 * value, the image array. A new entry
// needs a name at the same position and a higher kButtonPictograms.
enum Pictogram : int8_t {
    P_SQUARE,
    P_ROUND,
    P_CIRCLE,
    P_PAUSE,
    P_RIGHT,
    P_UP,
    P_FORWARD,
    P_END,
    P_POWER,
    P_CROSS,
    P_EXPAND,
    P_EXPANDHORIZONTAL,
    P_FILTERSHELF,
    P_FILTERLOPASS,
    P_FILTERBANDPASS,
    P_FILTERPEAK,
    P_FOLDRIGHT,
    P_FOLDUP,
    P_MAXIMIZE,
    P_MINIMIZE,
    P_REFRESH,
    P_WAVESINE,
    P_WAVETRI,
    P_WAVESAW,
    P_WAVESQUARE,
    P_WAVERANDA,
    P_WAVERANDB,
    P_MIXER,
    P_CHANNEL,
    P_SENDS,
    P_PLUGINS,
};

}  // namespace

// The index is the shape number stored in `bitmap`, so reordering entries changes the look of
// existing buttons. Mirrored shapes share one picture: shapes 5 and 6 both use P_RIGHT, with 5
// flipped in x. Entry 0 holds -1 and must never be used as an image index; `custombutton_image`
// refuses shape 0 for that reason.
const ButtonShape kButtonShapeTable[kButtonShapes + 1] = {
    {-1, 0},  // 0: text
    {P_SQUARE, 0},
    {P_ROUND, 0},
    {P_CIRCLE, 0},  // 1-3
    {P_PAUSE, 0},
    {P_RIGHT, 1},
    {P_RIGHT, 0},  // 4-6
    {P_UP, 0},
    {P_UP, 2},
    {P_FORWARD, 0},  // 7-9
    {P_FORWARD, 1},
    {P_END, 0},
    {P_END, 1},  // 10-12
    {P_POWER, 0},
    {P_CROSS, 0},
    {P_EXPAND, 0},  // 13-15
    {P_EXPANDHORIZONTAL, 0},
    {P_FILTERSHELF, 0},
    {P_FILTERLOPASS, 0},  // 16-18
    {P_FILTERBANDPASS, 0},
    {P_FILTERBANDPASS, 2},
    {P_FILTERPEAK, 0},  // 19-21
    {P_FILTERLOPASS, 1},
    {P_FILTERSHELF, 1},
    {P_FOLDRIGHT, 1},  // 22-24
    {P_FOLDRIGHT, 0},
    {P_FOLDUP, 0},
    {P_FOLDUP, 2},  // 25-27
    {P_MAXIMIZE, 0},
    {P_MINIMIZE, 0},
    {P_REFRESH, 0},  // 28-30
    {P_WAVESINE, 0},
    {P_WAVETRI, 0},
    {P_WAVESAW, 0},  // 31-33
    {P_WAVESAW, 1},
    {P_WAVESQUARE, 0},
    {P_WAVERANDA, 0},  // 34-36
    {P_WAVERANDB, 0},
    {P_MIXER, 0},
    {P_CHANNEL, 0},  // 37-39
    {P_SENDS, 0},
    {P_PLUGINS, 0},  // 40-41
};

namespace {

// The corner, then the 64 and the 32 pixel image of each pictogram.
constexpr int kImageCount = 1 + 2 * kButtonPictograms;
ResourceRecord* g_images[kImageCount] = {};
char g_names[kImageCount][48];
const char* g_name_list[kImageCount];

PIXMAP* corner() { return kind_bitmap(g_images[0]); }

// The step and the at-rest test read both outputs, so both need their storage first. Drawing needs
// only `x`, since it uses the stored `light_byte`.
bool has_storage(const CUSTOMBUTTON* b) { return b->x.storage && b->light.storage; }

// The brightening the "light" output asks for.
int8_t light_of(const CUSTOMBUTTON* b) {
    // One unit of light is 64 steps, and the result is limited to what an int8_t holds: 0.5 gives
    // 32, while 2.0 would give 128 and is cut to 127. Fractions are dropped toward zero, so tiny
    // changes cause no redraw.
    float l = kind_value(b->light) * 64.0f;
    return int8_t(l < -128.0f ? -128 : (l > 127.0f ? 127 : int(l)));
}

// Wraps copies, so the labels keep their own line breaks and can be wrapped afresh for another
// size or font. Without a font the copies stay unwrapped. It has to run again whenever the labels,
// the font or the size change.
void wrap(CUSTOMBUTTON* b) {
    ResourceRecord* f = window_get_font(b);
    b->wrapped_on.assign(b->label_on);
    b->wrapped_off.assign(b->label_off);
    if (f && f->font()) {
        font_wrap_text(f->font(), &b->wrapped_on, b->rect.width - 2 * kButtonMargin, b->rect.height);
        font_wrap_text(f->font(), &b->wrapped_off, b->rect.width - 2 * kButtonMargin, b->rect.height);
    }
}

// Returns 0 when the button has no use for the pointer, which sends the message on to the base
// class, and 1 when it is answered, claimed or not.
intptr_t claim(CUSTOMBUTTON* b, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p) || !b->x.storage || b->x.ValueStorage())
        return 0;
    // With capture on, only a press counts; a finger sliding in from elsewhere is answered without
    // toggling anything. With capture off, sliding in acts like a press.
    if (b->capture && message == MSG_POINTER_ENTER)
        return 1;
    // The finger that pressed the switch still holds it: the newcomer is
    // answered but neither claimed nor captured, so it stays free.
    if (b->behavior == BUTTON_SWITCH && b->owner)
        return 1;
    if (b->capture)
        pointer_capture(p, b);
    if (b->behavior == BUTTON_SWITCH) {
        float* x = b->x.FloatsA();
        // Any value other than 0 counts as on, so 0.3 turns to 0 and the next press gives 1.
        x[0] = x[0] == 0.0f ? 1.0f : 0.0f;
        b->x.SetChanged(1, 0, 0);
        b->redraw = 1;
        // The owner blocks other fingers until this one is released, so a second finger cannot
        // flip the switch back.
        b->owner = p;
    }
    kind_take_pointer(b, &b->touch, p);
    return 1;
}

}  // namespace

PIXMAP* custombutton_image(int shape, bool large) {
    // The range check protects the table lookup and also keeps out entry 0 with its pictogram of
    // -1.
    if (shape < 1 || shape > kButtonShapes)
        return nullptr;
    int pictogram = kButtonShapeTable[shape].pictogram;
    // Large images sit at odd indexes and small ones right after them. Shape 5 has pictogram 4, so
    // its images are 9 (large) and 10 (small).
    return kind_bitmap(g_images[1 + 2 * pictogram + (large ? 0 : 1)]);
}

CUSTOMBUTTON::CUSTOMBUTTON() = default;
CUSTOMBUTTON::~CUSTOMBUTTON() = default;

WINDOW* custombutton_create() { return kind_new_window<CUSTOMBUTTON>(); }

void custombutton_delete(WINDOW* window) { kind_delete_window(window); }

void custombutton_class_init() {
    std::snprintf(g_names[0], sizeof g_names[0], "object/button_corner");
    // Fills the names in the same order that `custombutton_image` reads the images: slot 0 is the
    // corner, then a 64 and 32 pair for each pictogram.
    for (int i = 0; i < kButtonPictograms; i++) {
        std::snprintf(g_names[1 + 2 * i], sizeof g_names[0], "object/button_%s64", kButtonPictogramNames[i]);
        std::snprintf(g_names[2 + 2 * i], sizeof g_names[0], "object/button_%s32", kButtonPictogramNames[i]);
    }
    for (int i = 0; i < kImageCount; i++)
        g_name_list[i] = g_names[i];
    // Without the images the class stays unregistered, so nothing below may be moved above this
    // check.
    if (!kind_fetch_images(g_name_list, kImageCount, g_images))
        return;
    ObjectClass* k = &custombutton_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "outline", object_attribute<&CUSTOMBUTTON::outline>, 0, 1, 1, 0);
    OBJECT::AddTextAttribute<&CUSTOMBUTTON::label_on>(k, "label_on", 0);
    OBJECT::AddTextAttribute<&CUSTOMBUTTON::label_off>(k, "label_off", 0);
    OBJECT::AddIntAttribute(k, "bitmap", object_attribute<&CUSTOMBUTTON::bitmap>, 0, kButtonShapes, 2, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&CUSTOMBUTTON::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&CUSTOMBUTTON::capture>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "behavior", object_attribute<&CUSTOMBUTTON::behavior>, 0, 1, 1, 0);
    object_register_class(k, "CustomButton", custombutton_create, custombutton_delete, custombutton_message,
                          custombutton_draw, custombutton_step);
    k->at_rest = custombutton_at_rest;
}

intptr_t custombutton_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: {
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            b->outline = 1;
            b->color[0] = b->colour_in_use[0] = kKindSecondColour;
            b->color[1] = b->colour_in_use[1] = kKindColour;
            b->bitmap[0] = b->bitmap[1] = 0;
            b->behavior = BUTTON_SWITCH;
            b->capture = 1;
            b->owner = nullptr;
            b->touch = KindTouch{};
            window_set_align(window, 0xF0);
            // A missing font does not stop creation; wrapping and drawing each check for one. The
            // reference obtained here is released once the window has been given the font.
            if (ResourceRecord* font = resource_get_font(nullptr, 20, 0)) {
                window_set_font(window, font);
                resource_release(font);
            }
            if (!OBJECT::AddVariable(b, &b->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(b, &b->light, "light", 1, 0, SYMS_FLOATS))
                return 0;
            b->light.SetExpression("0");
            b->layout.min_width = b->layout.min_height = 48;
            if (b->rect.width < 48 || b->rect.height < 48)
                window_set_size(b, b->rect.width, b->rect.height, 0);
            return OBJECT::NotifyCreated(window);
        }
        case MSG_DESTROY: b->owner = nullptr; break;
        case MSG_SIZE: wrap(b); break;
        case MSG_SETFONT:
            wrap(b);
            b->invalidate();
            break;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(b, p1);
        // Drawing reads `colour_in_use`, so edited colours take effect only through this copy. The
        // labels may have changed too and are wrapped again.
        case NOTIFY_OBJECT_CHANGED:
            b->colour_in_use[0] = b->color[0];
            b->colour_in_use[1] = b->color[1];
            wrap(b);
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: {
            intptr_t r = claim(b, message, p);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
                break;
            // A captured finger may leave the window and still hold the button; only its release
            // ends the claim.
            if (b->capture && message == MSG_POINTER_LEAVE)
                return 1;
            if (b->owner == p)
                b->owner = nullptr;
            kind_drop_pointer(b, &b->touch, p);
            return 1;
        }
        // Moves need no work here, because the pad's step reads the pointer positions itself.
        case MSG_POINTER_MOVE: return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void custombutton_step(OBJECT* object) {
    CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(object);
    if (!has_storage(b) || b->x.ValueStorage())
        return;
    if (b->behavior == BUTTON_PAD && !(b->object_flags & OBJF_EXTERNAL)) {
        bool pressed = false;
        // A captured finger stays in the list while outside the window, so each claimed one is
        // tested against the window bounds. One finger inside is enough. On a 100 pixel wide
        // button, x offsets 0 to 99 count as inside.
        for (PointerRecord* p = window_get_first_pointer(b); p && !pressed; p = pointer_get_next(p)) {
            if (pointer_get_user(p) != kClaimMark)
                continue;
            int px = pointer_get_x(p) - b->abs_x, py = pointer_get_y(p) - b->abs_y;
            pressed = px >= 0 && py >= 0 && px < b->rect.width && py < b->rect.height;
        }
        float want = pressed ? 1.0f : 0.0f;
        float* x = b->x.FloatsA();
        if (x[0] != want) {
            b->x.SetChanged(1, 0, 0);
            x[0] = want;
            b->redraw = 1;
        }
    }
    // The light is compared in its byte form, the one that drawing uses, so changes too small to
    // show cost no redraw.
    int8_t lit = light_of(b);
    if (lit != b->light_byte || b->redraw) {
        b->light_byte = lit;
        b->invalidate();
    }
    b->redraw = 0;
}

// A pad follows its held pointers, and the light its output; at rest the
// pad is up with nothing held, and the drawn light is the one asked for.
bool custombutton_at_rest(OBJECT* object) {
    CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(object);
    if (!has_storage(b) || b->x.ValueStorage())
        return true;  // the step returns at once
    // A held finger can move in or out of the window at any time, and a pad left at a nonzero `x`
    // still needs a step to bring it back to 0.
    if (b->behavior == BUTTON_PAD && !(b->object_flags & OBJF_EXTERNAL) &&
        (kind_holds_pointer(b) || b->x.FloatsA()[0] != 0.0f))
        return false;
    return !b->redraw && light_of(b) == b->light_byte;
}

void custombutton_draw(WINDOW* window, int width, int height) {
    CUSTOMBUTTON* b = static_cast<CUSTOMBUTTON*>(window);
    if (!b->x.storage)
        return;
    bool on = kind_value(b->x) != 0.0f;
    COLOR state = COLOR(b->colour_in_use[on ? 1 : 0]);
    // The light brightens only the text or pictogram; the outline is drawn in the plain state
    // colour.
    COLOR colour = b->light_byte ? color_brighten(state, 2 * b->light_byte) : state;
    if (b->outline) {
        if (corner() && g_renderer.draw_bitmap_sliced)
            g_renderer.draw_bitmap_sliced(0, 0, corner(), width, height, state, 3);
    } else if (g_renderer.fill_rect) {
        g_renderer.fill_rect(0, 0, width, height, 0);
    }
    int shape = b->bitmap[on ? 1 : 0];
    int aw = width - 2 * kButtonMargin, ah = height - 2 * kButtonMargin;
    if (shape == 0) {
        const cstring<256>& text = on ? b->wrapped_on : b->wrapped_off;
        ResourceRecord* f = window_get_font(b);
        if (!text.empty() && f && f->font()) {
            TextRect r;
            r.x = r.y = kButtonMargin;
            r.w = aw;
            r.h = ah;
            font_draw_text(&r, f->font(), colour, text.c_str(), int(b->flags & WF_ALIGN_MASK));
        }
        return;
    }
    if (shape > kButtonShapes || !g_renderer.draw_bitmap_stretched)
        return;
    // The shorter side inside the margins decides the picture size, so the picture keeps its
    // proportions on oblong buttons.
    int s = aw < ah ? aw : ah;
    PIXMAP* small = custombutton_image(shape, false);
    PIXMAP* large = custombutton_image(shape, true);
    if (!small || !large)
        return;
    PIXMAP* image = s <= 48 ? small : large;
    int w = image->logical_width(), h = image->logical_height();
    // Between 48 and 80 pixels of room the large image is scaled to a size between the two, which
    // avoids a jump. With images 32 and 64 wide, room of 64 gives 32 + 16 * 32 / 32 = 48. At 80
    // this reaches 64, the size used from there on.
    if (s > 48 && s <= 80) {
        w = small->logical_width() + (s - 48) * (large->logical_width() - small->logical_width()) / 32;
        h = small->logical_height() + (s - 48) * (large->logical_height() - small->logical_height()) / 32;
    }
    // Centres the picture. The offset may be negative: a 48 pixel button leaves 28 of room, so a
    // 32 pixel image starts at 10 - 2 = 8 and reaches into the margin by 2 on each side.
    g_renderer.draw_bitmap_stretched(kButtonMargin + (aw - w) / 2, kButtonMargin + (ah - h) / 2, image, w, h, colour,
                                     kButtonShapeTable[shape].flip | BITMAP_LINEAR);
}
