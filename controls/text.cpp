// Text: the wrapped content and its light.

#include "controls/text.h"

#include <new>

#include "controls/kind_font.h"
#include "platform/colour.h"
#include "platform/render/renderer.h"
#include "runtime/budget.h"

// Draws a word-wrapped string in a colour shifted by the variable light. The string travels from
// content through layout into wrapped, which is what text_draw reads, so a change of content, size
// or font has to end in a new wrap. Light takes its own path: text_step reduces it to light_byte
// and asks for a redraw only when that byte changes, and text_at_rest makes the same comparison.
ObjectClass text_class;

namespace {

constexpr int kMinimumWidth = 50, kMinimumHeight = 20;
constexpr int kFontSize = 14;
constexpr uint32_t kCentred = 0xF0;

// Raises the window to its minimum and wraps the content to it.
void layout(TEXT* t) {
    int w = t->rect.width, h = t->rect.height;
    if (w < kMinimumWidth || h < kMinimumHeight)
        window_set_size(t, w < kMinimumWidth ? kMinimumWidth : w, h < kMinimumHeight ? kMinimumHeight : h, 0);
    // Wrapping follows the resize because the window may just have grown.
    kind_wrap_text(t, t->content.c_str(), t->wrapped);
}

}  // namespace

int8_t text_light_byte(float light) {
    // One unit is 64 steps, so 0.5 gives 32 and changes too small to alter the byte cause no
    // redraw. At -2 the result is -128, the hidden mark, while -1.99 truncates to -127 and still
    // draws.
    float v = light * 64.0f;
    if (!(v > -128.0f))
        return -128;  // NaN hides as well
    return v >= 127.0f ? int8_t(127) : int8_t(int(v));
}

TEXT::TEXT() = default;
TEXT::~TEXT() = default;

WINDOW* text_create() { return kind_new_window<TEXT>(); }

void text_delete(WINDOW* window) { kind_delete_window(window); }

void text_class_init() {
    ObjectClass* k = &text_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&TEXT::color>, INT32_MIN, INT32_MAX, 1, 0);
    OBJECT::AddTextAttribute<&TEXT::content>(k, "content", 0);
    object_register_class(k, "Text", text_create, text_delete, text_message, text_draw, text_step);
    k->at_rest = text_at_rest;
}

intptr_t text_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    TEXT* t = static_cast<TEXT*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            t->color = t->colour_in_use = kKindColour;
            window_set_align(window, kCentred);
            t->content.assign_cstr("Text");
            t->light_byte = 0;
            kind_set_font_size(window, kFontSize);
            // The property holds the address of the field, not its value, so it is good only while
            // this object exists.
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&t->color));
            if (!OBJECT::AddVariable(t, &t->light, "light", 1, 0, SYMS_FLOATS))
                return 0;
            t->light.SetExpression("0");
            layout(t);
            return OBJECT::NotifyCreated(window);
        case MSG_SIZE: layout(t); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_SETFONT: {
            // The base handler goes first so that the wrap measures with the font it leaves in
            // place.
            intptr_t r = OBJECT::Message(window, message, p1, p2, p3);
            kind_wrap_text(t, t->content.c_str(), t->wrapped);
            t->invalidate();
            return r;
        }
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(t, p1);
        case MSG_HITTEST: return -1;
        case NOTIFY_OBJECT_CHANGED:
            // Drawing reads colour_in_use, so an edited color shows only after this notification.
            t->colour_in_use = t->color;
            layout(t);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void text_step(OBJECT* object) {
    TEXT* t = static_cast<TEXT*>(object);
    if (!t->light.storage)
        return;
    int8_t byte = text_light_byte(kind_value(t->light));
    if (byte != t->light_byte) {
        t->light_byte = byte;
        t->invalidate();
    }
}

// The step only mirrors the light into the drawn brightness.
bool text_at_rest(OBJECT* object) {
    TEXT* t = static_cast<TEXT*>(object);
    return !t->light.storage || text_light_byte(kind_value(t->light)) == t->light_byte;
}

void text_draw(WINDOW* window, int w, int h) {
    TEXT* t = static_cast<TEXT*>(window);
    uint32_t colour = uint32_t(t->colour_in_use);
    if (!window_is_transparent(window) && g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, w, h, color_multiply(colour, 0x101010));
    // Hiding applies to the text alone; the background above has already been filled.
    if (t->light_byte == kTextHidden)
        return;
    // The byte is doubled, so a light of 1 brightens by 128 and a light of -1 darkens by as much.
    kind_draw_window_text(window, t->wrapped.c_str(), color_brighten(colour, 2 * t->light_byte));
}
