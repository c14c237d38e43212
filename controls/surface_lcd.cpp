// SurfaceLCD: the sample text of each display and the cell-by-cell drawing
// of the two-row LCD.

#include "controls/surface_lcd.h"

#include <algorithm>
#include <new>

#include "controls/kind_font.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "runtime/budget.h"

ObjectClass mackiedisplay_class;

namespace {

constexpr int kMinimumWidth = 50, kMinimumHeight = 28;
constexpr int kFontSize = 17;
constexpr uint32_t kAlignment = 0x50;

// Eight channel names over eight values, one 7-character column each.
constexpr char kMainText[] =
    "Track1 Track2 Track3 Track4 Track5 Track6 Track7 Track8 "
    "0      0      0      0      0      0      0      0      ";
static_assert(sizeof kMainText - 1 == 2 * kLcdRowLength, "two full rows");

const char* const kTexts[] = {kMainText, "00.00.000.000", "Tr."};

void layout(MACKIEDISPLAY* d) {
    int w = d->rect.width, h = d->rect.height;
    if (w < kMinimumWidth || h < kMinimumHeight)
        window_set_size(d, w < kMinimumWidth ? kMinimumWidth : w, h < kMinimumHeight ? kMinimumHeight : h, 0);
}

// How wide a row of cells is drawn: cells as wide as "M", narrowed to fit a
// window too narrow for them (the kind's own default width is, at its
// default font) down to three quarters of that, where other letters still
// fit their cells; narrower still, the row runs past the window's edge.
int row_span(const FONTDATA* font, int width) {
    const int cell = font_char_width(font, 'M');
    const int span = cell * kLcdRowLength;
    return std::clamp(width, span * 3 / 4, span);
}

// One row of cells spread evenly over `span`, each character centred in its
// cell.
void draw_row(const FONTDATA* font, const char* row, int y, int span, uint32_t colour) {
    for (int k = 0; k < kLcdRowLength; k++) {
        int ch = static_cast<unsigned char>(row[k]);
        int left = k * span / kLcdRowLength, right = (k + 1) * span / kLcdRowLength;
        int x = left + (right - left - font_char_width(font, ch)) / 2;
        g_renderer.draw_glyph(x, y, font, ch, colour);
    }
}

}  // namespace

const char* mackiedisplay_text(int32_t display) {
    return display >= 0 && display < int32_t(sizeof kTexts / sizeof kTexts[0]) ? kTexts[display] : "";
}

MACKIEDISPLAY::MACKIEDISPLAY() = default;
MACKIEDISPLAY::~MACKIEDISPLAY() = default;

WINDOW* mackiedisplay_create() { return kind_new_window<MACKIEDISPLAY>(); }

void mackiedisplay_delete(WINDOW* window) { kind_delete_window(window); }

void mackiedisplay_class_init() {
    ObjectClass* k = &mackiedisplay_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&MACKIEDISPLAY::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "target", object_attribute<&MACKIEDISPLAY::target>, 0, 7, 1, 0);
    OBJECT::AddIntAttribute(k, "display", object_attribute<&MACKIEDISPLAY::display>, 0, 2, 1, 0);
    object_register_class(k, "SurfaceLCD", mackiedisplay_create, mackiedisplay_delete, mackiedisplay_message,
                          mackiedisplay_draw, mackiedisplay_step);
    k->at_rest = mackiedisplay_at_rest;
}

intptr_t mackiedisplay_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    MACKIEDISPLAY* d = static_cast<MACKIEDISPLAY*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            d->color[0] = d->colour_in_use[0] = kKindSecondColour;
            d->color[1] = d->colour_in_use[1] = kKindColour;
            window_set_align(window, kAlignment);
            kind_set_font_size(window, kFontSize);
            d->target = 0;
            d->display = LCD_MAIN;
            d->shown.clear();
            layout(d);
            return OBJECT::NotifyCreated(window);
        case MSG_SIZE: layout(d); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(d, p1);
        case MSG_HITTEST: return -1;
        case NOTIFY_OBJECT_CHANGED:
            d->colour_in_use[0] = d->color[0];
            d->colour_in_use[1] = d->color[1];
            layout(d);
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void mackiedisplay_step(OBJECT* object) {
    MACKIEDISPLAY* d = static_cast<MACKIEDISPLAY*>(object);
    const char* text = mackiedisplay_text(d->display);
    if (d->shown.compare_cstr(text) != 0) {
        d->shown.assign_cstr(text);
        d->invalidate();
    }
}

// The sample text is fixed per display: the step rests once it shows it.
bool mackiedisplay_at_rest(OBJECT* object) {
    MACKIEDISPLAY* d = static_cast<MACKIEDISPLAY*>(object);
    return d->shown.compare_cstr(mackiedisplay_text(d->display)) == 0;
}

void mackiedisplay_draw(WINDOW* window, int w, int h) {
    MACKIEDISPLAY* d = static_cast<MACKIEDISPLAY*>(window);
    uint32_t top = uint32_t(d->colour_in_use[0]), bottom = uint32_t(d->colour_in_use[1]);
    if (!window_is_transparent(window) && g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, w, h, color_multiply(top, 0x101010));
    if (d->display != LCD_MAIN) {
        kind_draw_window_text(window, d->shown.c_str(), top);
        return;
    }
    const FONTDATA* font = kind_font(window);
    if (!font || !g_renderer.draw_glyph || d->shown.length < 2 * kLcdRowLength)
        return;
    const int span = row_span(font, w);
    draw_row(font, d->shown.c_str(), 0, span, top);
    draw_row(font, d->shown.c_str() + kLcdRowLength, font_line_height(font), span, bottom);
}
