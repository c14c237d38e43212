// Leds: levels and lights from the variables each frame, a lamp or a bitmap
// per cell, nothing taken from pointers.

#include "controls/leds.h"

#include <algorithm>
#include <new>

#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/float_int.h"
#include "toolkit/window.h"

// Shows a grid of lamps whose brightness follows two variables. The step turns `value` and `light`
// into one small integer each per cell and repaints only when one of them differs from what is
// stored; the drawing works from those stored integers and does not read the variables. The step
// and the rest test share one cell walk, so they cannot disagree about what a cell should show.
// Changed attributes take effect in apply, on NOTIFY_OBJECT_CHANGED, and the lamp image shared by
// all grids is fetched once at class setup.
ObjectClass leds_class;

namespace {

ResourceRecord* g_led = nullptr;
const char* const kLedImages[1] = {"object/led"};

// Not limited here: the loops that index per-cell arrays cap it at kGridMaxCells themselves.
int cell_count(const LEDS* l) { return l->column * l->row; }

int line_height(LEDS* l) {
    ResourceRecord* f = window_get_font(l);
    return f && f->font() ? font_line_height(f->font()) : 0;
}

void layout(LEDS* l) {
    // Allows 8 pixels per cell and a margin of 8 on each side, the same margins leds_draw uses: 4
    // columns by 2 rows need at least 48 x 32, plus a text line when the label is on. The window
    // is only ever grown, so a larger size set by the user stays.
    int min_w = 8 * l->column + 16, min_h = 8 * l->row + 16 + (l->label == 1 ? line_height(l) : 0);
    if (l->rect.width < min_w || l->rect.height < min_h)
        window_set_size(l, l->rect.width < min_w ? min_w : l->rect.width,
                        l->rect.height < min_h ? min_h : l->rect.height, 0);
}

void apply(LEDS* l) {
    // The drawing uses these copies, so a new `color` shows only once the change has been applied.
    l->colour_in_use[0] = l->color[0];
    l->colour_in_use[1] = l->color[1];
    int n = cell_count(l);
    // Makes room for one value per cell; for_each_cell also copes with fewer.
    l->value.SetCapacity(n, 1);
    l->light.SetCapacity(n, 1);
    l->cells.ApplyColours(n);
    l->cells.ApplyImages();
    // A bitmap style draws over what lies below; the standard style keeps the
    // transparency the `transparent` attribute gave.
    if (l->cells.style > 0)
        window_set_transparent(l, 1);
    l->cells.elements = n;
    // Row, column and label all enter the minimum size, so it is checked again after any change.
    layout(l);
}

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

LEDS::LEDS() = default;
LEDS::~LEDS() = default;

WINDOW* leds_create() { return kind_new_window<LEDS>(); }

void leds_delete(WINDOW* window) { kind_delete_window(window); }

void leds_class_init() {
    // Without the lamp image the class is not registered at all.
    if (!kind_fetch_images(kLedImages, 1, &g_led))
        return;
    ObjectClass* k = &leds_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&LEDS::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "bargraph", object_attribute<&LEDS::bargraph>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "column", object_attribute<&LEDS::column>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "row", object_attribute<&LEDS::row>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&LEDS::color>, INT32_MIN, INT32_MAX, 2, 0);
    grid_add_cell_attributes<LEDS>(k, nullptr);
    object_register_class(k, "Leds", leds_create, leds_delete, leds_message, leds_draw, leds_step);
    k->at_rest = leds_at_rest;
}

intptr_t leds_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    LEDS* l = static_cast<LEDS*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            l->label = l->bargraph = 0;
            l->row = l->column = 1;
            l->color[0] = l->colour_in_use[0] = kKindSecondColour;
            l->color[1] = l->colour_in_use[1] = kKindColour;
            l->cells.Clear();
            l->cells.multicolor = l->cells.style = 0;
            l->cells.elements = 0;
            if (!OBJECT::AddVariable(l, &l->value, "value", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(l, &l->light, "light", 1, 0, SYMS_FLOATS))
                return 0;
            l->value.SetExpression("0");
            l->light.SetExpression("0");
            layout(l);
            return OBJECT::NotifyCreated(window);
        case MSG_DESTROY:
            resource_release(l->cells.image_off);
            resource_release(l->cells.image_on);
            // Cleared after the release, because the message still goes on to the base class and
            // the pointers must not be used again.
            l->cells.image_off = l->cells.image_on = nullptr;
            break;
        case MSG_SIZE: layout(l); break;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(l, p1);
        case MSG_HITTEST: return -1;
        case NOTIFY_OBJECT_CHANGED: apply(l); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// Walks every cell with the level and light byte its values ask for; stops
// early when `cell` answers false.
template <class Cell>
void for_each_cell(const LEDS* l, Cell cell) {
    int n = std::min(cell_count(l), kGridMaxCells);
    int lit_run = 0;
    if (l->bargraph) {
        float v = kind_clamp01(kind_value(l->value, 0));
        // Scales by n + 1 and caps at n: with 3 cells, 0.5 gives 0.5 * 4 = 2 lit cells, while 1.0
        // gives 4 and is cut to 3.
        lit_run = std::min(int_of_float(v * float(n + 1)), n);
    }
    // At least 1, since both sizes are used as divisors below. Fewer values than cells repeat in
    // order: with 3 values, cell 4 reads value 1, and a single value drives the whole grid.
    int value_size = std::max(1, int(l->value.Size())), light_size = std::max(1, int(l->light.Size()));
    for (int i = 0; i < n; i++) {
        int level = l->bargraph ? (i < lit_run ? 255 : 0)
                                : clamp_int(int_of_float(kind_value(l->value, i % value_size) * 255.0f), 0, 255);
        // The limits are those of the signed byte the step stores, as 0..255 above are those of
        // the level. A light of 1.0 gives 64 and 2.0 gives 128, cut to 127. Unclamped, the stored
        // byte could differ from the computed number for good, and the grid would repaint on every
        // step.
        int lit = clamp_int(int_of_float(kind_value(l->light, i % light_size) * 64.0f), -128, 127);
        if (!cell(i, level, lit))
            return;
    }
}

}  // namespace

void leds_step(OBJECT* object) {
    LEDS* l = static_cast<LEDS*>(object);
    if (!l->value.storage || !l->light.storage)
        return;
    bool changed = false;
    for_each_cell(l, [&](int i, int level, int lit) {
        if (l->levels[i] != level || l->lights[i] != lit) {
            l->levels[i] = uint8_t(level);
            l->lights[i] = int8_t(lit);
            changed = true;
        }
        return true;
    });
    if (changed)
        l->invalidate();
}

// The step only mirrors value and light into the drawn cells.
bool leds_at_rest(OBJECT* object) {
    LEDS* l = static_cast<LEDS*>(object);
    if (!l->value.storage || !l->light.storage)
        return true;  // the step returns at once
    bool still = true;
    for_each_cell(l, [&](int i, int level, int lit) {
        // Holds the answer for the last cell visited, which is enough because the walk stops at
        // the first difference.
        still = l->levels[i] == level && l->lights[i] == lit;
        return still;
    });
    return still;
}

void leds_draw(WINDOW* window, int width, int height) {
    LEDS* l = static_cast<LEDS*>(window);
    if (!window_is_transparent(l) && g_renderer.fill_rect)
        g_renderer.fill_rect(0, 0, width, height, 0);
    int top = 8, grid_h = height - 16;
    if (l->label == 1) {
        ResourceRecord* f = window_get_font(l);
        if (f && f->font())
            font_draw_text_at(3, 0, f->font(), kCaptionColour, l->Name());
        // The caption takes its line from the top of the grid, so the start moves down and the
        // height shrinks by the same amount. Without a font both stay as they are.
        top += line_height(l);
        grid_h -= line_height(l);
    }
    COLOR off = COLOR(l->colour_in_use[0]), on = COLOR(l->colour_in_use[1]);
    bool own = l->cells.multicolor && l->cells.colours && l->cells.colours_set > 0;
    PIXMAP* led = kind_bitmap(g_led);
    int n = std::min(cell_count(l), kGridMaxCells);
    for (int i = 0; i < n; i++) {
        int r[4];
        grid_cell_rect(i, l->column, l->row, 8, top, width - 16, grid_h, r);
        // A cell with its own colour ignores the level here; the light below still changes its
        // brightness.
        COLOR colour = own ? COLOR(l->cells.OffColour(i, 0)) : grid_blend(off, on, l->levels[i], 0);
        if (l->lights[i])
            colour = color_brighten(colour, 2 * l->lights[i]);
        if (l->cells.style == GRID_STYLE_STANDARD) {
            // Centres the lamp at its own size, without scaling it to the cell. Halving once at
            // the end rounds only once: a cell at 8, 21 wide, with a lamp 10 wide gives (16 + 21 -
            // 10) / 2 = 13.
            if (led && g_renderer.draw_bitmap)
                g_renderer.draw_bitmap((2 * r[0] + r[2] - led->logical_width()) / 2,
                                       (2 * r[1] + r[3] - led->logical_height()) / 2, led, colour, 0);
        } else {
            // Bitmap styles have two states only: a level of 1 already selects the lit image. The
            // colour is passed on for the coloured style alone.
            l->cells.DrawImage(l->levels[i] > 0, r[0], r[1], r[2], r[3],
                               l->cells.style == GRID_STYLE_COLORED_BITMAP ? colour : 0);
        }
    }
}
