// Monitor: the composed name-and-values text, its wrapped copy, and the
// font-size rule of old projects.

#include "controls/monitor.h"

#include <new>

#include "controls/kind_font.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/device_runtime.h"

// Joins the object's name, its values and a unit into one text of limited length, and draws a
// word-wrapped copy of it. The step composes the text afresh and, when it differs from the stored
// one, stores it, wraps it and asks for a redraw; the rest test makes the same comparison without
// storing anything. Drawing reads the wrapped copy alone, so a new size, font or attribute has to
// wrap again, and the message handler sees to that. For projects below the font version, a change
// also picks the font size from the window height before the wrap.
ObjectClass monitor_class;

namespace {

constexpr int kMinimumSide = 20;
constexpr int kFontSize = 20;
constexpr int kLegacySmallest = 8, kLegacyLargest = 24, kLegacyMargin = 12;
constexpr uint32_t kCentred = 0xF0;

void rewrap(MONITOR* m) { kind_wrap_text(m, m->composed.c_str(), m->wrapped); }

// Loads the font for this size, measures it and releases it again, so the caller owns nothing.
// Without a usable font the height is 0, and then the margin alone decides whether a size fits.
int line_height_at(int size) {
    ResourceRecord* font = resource_get_font(nullptr, size, 0);
    int h = font && font->font() ? font_line_height(font->font()) : 0;
    resource_release(font);
    return h;
}

}  // namespace

// With both flags on, the name comes first, then a line break and the values. Two or more values
// stand in braces and the unit follows the closing brace; a single value has no braces. With both
// flags off the text is empty.
void monitor_compose(MONITOR* m, string& out) {
    cstring<256> text;
    if (m->label)
        text.append_cstr(m->Name());
    if (m->show_value) {
        if (m->label)
            text.append_cstr("\n");
        dstring values;
        if (m->value.storage)
            m->value.symbol.ToText(values, m->precision);
        bool list = m->value.Size() > 1;
        if (list)
            text.append_cstr("{");
        text.append_cstr(values.c_str());
        if (list)
            text.append_cstr("}");
        text.append_cstr(m->unit.c_str());
    }
    out.assign_cstr(text.c_str());
}

int monitor_legacy_font_size(MONITOR* m) {
    int lines = (m->label ? 1 : 0) + (m->show_value ? 1 : 0);
    int best = kLegacySmallest;
    // The loop goes on past a size that fits, so the last one that fits wins. With name and values
    // shown in a window 60 high, a line may be up to (60 - 12) / 2 = 24 high.
    for (int size = kLegacySmallest; size <= kLegacyLargest; size++)
        if (lines * line_height_at(size) + kLegacyMargin <= m->rect.height)
            best = size;
    return best;
}

MONITOR::MONITOR() = default;
MONITOR::~MONITOR() = default;

WINDOW* monitor_create() { return kind_new_window<MONITOR>(); }

void monitor_delete(WINDOW* window) { kind_delete_window(window); }

void monitor_class_init() {
    ObjectClass* k = &monitor_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&MONITOR::label>, 0, 1, 1, 0);
    // This attribute is the show flag; the variable that is also called "value" is added when the
    // window is created.
    OBJECT::AddIntAttribute(k, "value", object_attribute<&MONITOR::show_value>, 0, 1, 1, 0);
    OBJECT::AddTextAttribute<&MONITOR::unit>(k, "unit", 0);
    OBJECT::AddIntAttribute(k, "precision", object_attribute<&MONITOR::precision>, 0, 9, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&MONITOR::color>, INT32_MIN, INT32_MAX, 1, 0);
    object_register_class(k, "Monitor", monitor_create, monitor_delete, monitor_message, monitor_draw, monitor_step);
    k->at_rest = monitor_at_rest;
}

intptr_t monitor_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MONITOR* m = static_cast<MONITOR*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            m->label = m->show_value = 1;
            m->unit.clear();
            m->precision = 3;
            m->color = m->colour_in_use = kKindColour;
            window_set_align(window, kCentred);
            kind_set_font_size(window, kFontSize);
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&m->color));
            if (!OBJECT::AddVariable(m, &m->value, "value", 256, 0, SYMS_VALUES))
                return 0;
            m->value.SetExpression("120.35");
            m->layout.min_width = kMinimumSide;
            m->layout.min_height = kMinimumSide;
            if (m->rect.width < kMinimumSide || m->rect.height < kMinimumSide)
                window_set_size(window, m->rect.width, m->rect.height, 0);
            return OBJECT::NotifyCreated(window);
        case MSG_SIZE: rewrap(m); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_SETFONT: {
            // The base handles the message first, so that the wrap below follows the font change.
            intptr_t r = OBJECT::Message(window, message, p1, p2, p3);
            rewrap(m);
            m->invalidate();
            return r;
        }
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            // After a successful read the message still goes on to the base class.
            break;
        case MSG_XML_WRITE: return kind_xml_write(m, p1);
        case MSG_HITTEST: return -1;
        case NOTIFY_OBJECT_CHANGED:
            // This runs at each change of such a project, so the size computed from the height
            // replaces whatever size was set before. It comes ahead of the wrap so that the lines
            // are broken for the final size.
            if (m->runtime && m->runtime->version < kMonitorFontVersion) {
                kind_set_font_size(window, monitor_legacy_font_size(m));
                window_set_align(window, kCentred);
            }
            m->colour_in_use = m->color;
            rewrap(m);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void monitor_step(OBJECT* object) {
    MONITOR* m = static_cast<MONITOR*>(object);
    cstring<256> text;
    monitor_compose(m, text);
    if (text.compare(m->composed) != 0) {
        m->composed.assign(text);
        rewrap(m);
        m->invalidate();
    }
}

// The step only shows the composed text when it differs from the shown one.
bool monitor_at_rest(OBJECT* object) {
    MONITOR* m = static_cast<MONITOR*>(object);
    cstring<256> text;
    monitor_compose(m, text);
    return text.compare(m->composed) == 0;
}

void monitor_draw(WINDOW* window, int w, int h) {
    MONITOR* m = static_cast<MONITOR*>(window);
    uint32_t colour = uint32_t(m->colour_in_use);
    // The background is derived from the text colour, so both follow the one attribute.
    if (!window_is_transparent(window) && g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, w, h, color_multiply(colour, 0x101010));
    kind_draw_window_text(window, m->wrapped.c_str(), colour);
}
