// Switches: hits applied in the message handler (toggle, radio, paint
// stroke), the on-set and lights refreshed by the step, and the three-band
// drawing of each switch.

#include "controls/switches.h"

#include <algorithm>
#include <new>

#include "platform/colour.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "toolkit/window.h"

// Runs a grid of on/off cells whose states live in the variable x and whose brightness comes from
// light. A press goes through claim to switches_hit, which writes x and reports the change;
// switches_step later copies x and light into on_set and lights, and switches_draw takes the
// cells' state from those two, so a touch becomes visible only after a step. Attribute edits take
// hold in apply, which sizes both variables to the grid before laying out. The band images and
// g_corner are shared by every window of the class and are filled by switches_class_init before it
// registers the class.
ObjectClass switches_class;

const char* const kSwitchImages[SI_COUNT] = {
    "object/switch_upperleft",
    "object/switch_left",
    "object/switch_lowerleft_1",
    "object/switch_lowerleft_0",
};

namespace {

ResourceRecord* g_images[SI_COUNT] = {};
int g_corner = 8;  // corner height, logical pixels

int cell_count(const SWITCHES* s) { return s->column * s->row; }

// A cell's light from the "light" output, its values repeated over the cells.
int8_t light_of(const SWITCHES* s, int i) {
    // An empty output counts as size 1, so the modulo cannot divide by zero. With three values,
    // cell 4 takes value 1.
    int size = s->light.Size() > 0 ? s->light.Size() : 1;
    float l = kind_value(s->light, i % size) * 64.0f;
    // One unit of light is 64 steps, so 0.5 gives 32. The clamp precedes the cast because int8_t
    // cannot hold the 128 that a light of 2.0 yields; it becomes 127.
    return int8_t(l < -128.0f ? -128 : (l > 127.0f ? 127 : int(l)));
}
int name_line(const SWITCHES* s) { return (s->label & 1) ? grid_name_line_height() : 0; }

// Wraps to the size of one cell in whole pixels, after taking the name line off the height. Both
// column and row are divisors here and must be at least 1.
void wrap_labels(SWITCHES* s) { s->cells.Wrap(s, s->rect.width / s->column, (s->rect.height - name_line(s)) / s->row); }

// Keeps at least 24 pixels per cell each way: a grid of 4 columns and 2 rows needs 96 across, and
// 48 plus the name line down. Labels are wrapped after the resize because wrap_labels reads the
// window's rect.
void layout(SWITCHES* s) {
    int min_w = 24 * s->column, min_h = 24 * s->row + name_line(s);
    if (s->rect.width < min_w || s->rect.height < min_h)
        window_set_size(s, s->rect.width < min_w ? min_w : s->rect.width,
                        s->rect.height < min_h ? min_h : s->rect.height, 0);
    if (s->cells.multilabel)
        wrap_labels(s);
}

// Carries changed attributes into the state that drawing and stepping use. The capacity is set
// before SetSize, which is held to it, and layout comes last so that labels are wrapped for the
// new grid.
void apply(SWITCHES* s) {
    s->colour_in_use[0] = s->color[0];
    s->colour_in_use[1] = s->color[1];
    int n = cell_count(s);
    s->x.SetCapacity(n, 1);
    s->light.SetCapacity(n, 1);
    // x holds a value for every switch from here, as the step gives it:
    // otherwise a save before the first frame writes fewer values than
    // every save after it, and the file changes with nothing changed.
    s->x.SetSize(n);
    s->cells.ApplyColours(n);
    s->cells.ApplyLabels(n);
    s->cells.ApplyImages();
    window_set_transparent(s, s->cells.style > 0 ? 1 : 0);
    s->cells.elements = n;
    layout(s);
}

// Turns a press into a hit and marks the pointer with kClaimMark, without which later moves do not
// paint. Returns 0 for a pointer that is not eligible.
intptr_t claim(SWITCHES* s, int message, PointerRecord* p, int x, int y) {
    if (!kind_pointer_eligible(p))
        return 0;
    if (s->capture) {
        // With capture on, a pointer that slides in is accepted but switches nothing and gets no
        // mark. With capture off, the same message carries on below and acts as a press.
        if (message == MSG_POINTER_ENTER)
            return 1;
        pointer_capture(p, s);
    }
    pointer_set_user(p, kClaimMark);
    // The hit runs before the count rises: a press while no other finger is
    // held starts a stroke, one during a stroke follows it.
    switches_hit(s, x, y, 1);
    kind_take_pointer(s, &s->touch, p);
    return 1;
}

int cells_labels(OBJECT* o, ScriptValue* v, int* n, int get) {
    SWITCHES* s = static_cast<SWITCHES*>(o);
    int r = GridCells::AccessLabels(&s->cells, o, v, n, get);
    // Only a successful write changes the labels, so a read leaves the wrapping alone.
    if (r && !get)
        wrap_labels(s);
    return r;
}

void band(int image, int x, int y, int w, int h, COLOR colour) {
    PIXMAP* b = kind_bitmap(g_images[image]);
    // The middle band of a low cell can come out with no height; it is skipped here, so callers
    // need not check.
    if (b && w > 0 && h > 0 && g_renderer.draw_bitmap_sliced)
        g_renderer.draw_bitmap_sliced(x, y, b, w, h, colour, 1);
}

}  // namespace

// Changes x for the cell under the point. Radio is tested before paint, so with both set a drag
// moves the single selection instead of painting.
void switches_hit(SWITCHES* s, int x, int y, int first_press) {
    int top = name_line(s);
    y -= top;
    int w = s->rect.width, h = s->rect.height - top;
    if (x < 0 || y < 0 || x >= w || y >= h)
        return;
    // The values are edited in place as floats, which needs storage to exist and ValueStorage() to
    // be 0.
    if (!s->x.storage || s->x.ValueStorage())
        return;
    // The capacity also bounds the index, because column or row may already have changed while
    // apply has not yet resized x.
    int n = std::min(cell_count(s), s->x.Capacity());
    // Integer division picks the row and column. In a 200 by 100 area with 4 columns and 2 rows,
    // the point (120, 60) gives row 1 and column 2, hence index 6. The bounds test above keeps
    // both quotients inside the grid.
    int index = s->column * (y * s->row / h) + x * s->column / w;
    if (index >= n)
        return;
    float* v = s->x.FloatsA();
    float before[kGridMaxCells];
    std::copy(v, v + n, before);
    if (s->radio) {
        // Clearing everything first keeps exactly one cell on; pressing the selected cell again
        // leaves it on.
        std::fill(v, v + n, 0.0f);
        v[index] = 1.0f;
    } else if (!s->paint || (first_press && s->touch.count == 0)) {
        // Outside paint mode each press toggles. In paint mode only the press that finds no finger
        // held gets here, and its result is kept for the rest of the stroke.
        v[index] = v[index] <= 0.0f ? 1.0f : 0.0f;
        s->paint_value = v[index];
    } else {
        v[index] = s->paint_value;
    }
    // Comparing with the copy keeps a drag that stays within one cell, or crosses cells already in
    // the painted state, from reporting a change on every move.
    if (!std::equal(v, v + n, before))
        s->x.SetChanged(1, 0, 0);
}

SWITCHES::SWITCHES() = default;
SWITCHES::~SWITCHES() = default;

WINDOW* switches_create() { return kind_new_window<SWITCHES>(); }

void switches_delete(WINDOW* window) { kind_delete_window(window); }

void switches_class_init() {
    // Without its images the class is not registered at all.
    if (!kind_fetch_images(kSwitchImages, SI_COUNT, g_images))
        return;
    // The logical width of the upper-left image serves as the height of the top and bottom bands.
    g_corner = kind_logical_width(g_images[SI_UPPERLEFT]);
    grid_reset_name_font();
    ObjectClass* k = &switches_class;
    // Emptying the list first keeps a repeated initialisation from adding the attributes twice.
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&SWITCHES::label>, 0, 3, 1, 0);
    OBJECT::AddIntAttribute(k, "column", object_attribute<&SWITCHES::column>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "row", object_attribute<&SWITCHES::row>, 1, 16, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&SWITCHES::color>, INT32_MIN, INT32_MAX, 2, 0);
    OBJECT::AddIntAttribute(k, "radio", object_attribute<&SWITCHES::radio>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "paint", object_attribute<&SWITCHES::paint>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "capture", object_attribute<&SWITCHES::capture>, 0, 1, 1, 0);
    grid_add_cell_attributes<SWITCHES>(k, cells_labels);
    object_register_class(k, "Switches", switches_create, switches_delete, switches_message, switches_draw,
                          switches_step);
    k->at_rest = switches_at_rest;
}

intptr_t switches_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    SWITCHES* s = static_cast<SWITCHES*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            // Starts as a single cell. These must be set before the layout call below, which
            // multiplies by them.
            s->column = s->row = 1;
            s->color[0] = s->colour_in_use[0] = kKindSecondColour;
            s->color[1] = s->colour_in_use[1] = kKindColour;
            s->radio = s->paint = s->label = 0;
            s->capture = 1;
            s->touch = KindTouch{};
            s->cells.Clear();
            s->cells.multicolor = s->cells.multilabel = s->cells.style = 0;
            s->cells.elements = 0;
            if (!OBJECT::AddVariable(s, &s->x, "x", 1, VARF_PARAM, SYMS_FLOATS) ||
                !OBJECT::AddVariable(s, &s->light, "light", 1, 0, SYMS_FLOATS))
                return 0;
            s->light.SetExpression("0");
            layout(s);
            return OBJECT::NotifyCreated(window);
        case MSG_DESTROY:
            s->touch = KindTouch{};
            resource_release(s->cells.image_off);
            resource_release(s->cells.image_on);
            // Cleared after the release so that no pointer to a released image stays behind while
            // the base handler runs.
            s->cells.image_off = s->cells.image_on = nullptr;
            break;
        case MSG_SIZE: layout(s); break;
        case MSG_SETFONT:
            if (s->cells.multilabel) {
                wrap_labels(s);
                s->invalidate();
            }
            return 1;
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(s, p1);
        case MSG_POINTER_MOVE:
            // Moves matter only in paint mode and only for a pointer that claim has marked;
            // passing 0 makes the hit continue the stroke rather than start one.
            if (pointer_is_live(p) && pointer_get_user(p) == kClaimMark && s->paint)
                switches_hit(s, int(p2), int(p3), 0);
            return 1;
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_DOWN_QUICK:
        case MSG_POINTER_ENTER: return claim(s, message, p, int(p2), int(p3));
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: {
            intptr_t r = kind_release_pointer(s, &s->touch, p, message, s->capture);
            return r ? r : OBJECT::Message(window, message, p1, p2, p3);
        }
        case NOTIFY_OBJECT_CHANGED: apply(s); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

void switches_step(OBJECT* object) {
    SWITCHES* s = static_cast<SWITCHES*>(object);
    if (!s->x.storage || !s->light.storage)
        return;
    int n = std::min(cell_count(s), s->x.Capacity());
    s->x.SetSize(n);
    // One bit per cell: cell 37 is bit 5 of word 1.
    uint32_t fresh[kGridMaxCells / 32] = {};
    bool lights_changed = false;
    for (int i = 0; i < n; i++) {
        int8_t lit = light_of(s, i);
        if (s->lights[i] != lit) {
            s->lights[i] = lit;
            lights_changed = true;
        }
        if (kind_value(s->x, i) != 0.0f)
            fresh[i >> 5] |= 1u << (i & 31);
    }
    // The bits are compared as a whole, and either kind of change leads to a single redraw
    // request.
    if (!std::equal(fresh, fresh + kGridMaxCells / 32, s->on_set)) {
        std::copy(fresh, fresh + kGridMaxCells / 32, s->on_set);
        s->invalidate();
    } else if (lights_changed) {
        s->invalidate();
    }
}

// The step only mirrors x and light into the drawn cells: it rests when x
// already has the grid's size and every cell shows what they say.
bool switches_at_rest(OBJECT* object) {
    SWITCHES* s = static_cast<SWITCHES*>(object);
    if (!s->x.storage || !s->light.storage)
        return true;  // the step returns at once
    int n = std::min(cell_count(s), s->x.Capacity());
    int size = n < 1 ? 1 : (n > s->x.Capacity() ? s->x.Capacity() : n);  // as SetSize takes it
    if (size != s->x.Size())
        return false;
    uint32_t fresh[kGridMaxCells / 32] = {};
    for (int i = 0; i < n; i++) {
        // Has to test the same things the step updates; a mirror added there but not here could
        // stay stale while the object rests.
        if (s->lights[i] != light_of(s, i))
            return false;
        if (kind_value(s->x, i) != 0.0f)
            fresh[i >> 5] |= 1u << (i & 31);
    }
    return std::equal(fresh, fresh + kGridMaxCells / 32, s->on_set);
}

void switches_draw(WINDOW* window, int width, int height) {
    SWITCHES* s = static_cast<SWITCHES*>(window);
    int top = 0;
    if (s->label & 1) {
        grid_draw_name_line(s, width);
        top = grid_name_line_height();
    }
    int h = height - top;
    COLOR off = color_brighten(COLOR(s->colour_in_use[0]), -10);
    COLOR on = color_brighten(COLOR(s->colour_in_use[1]), 32);
    // Bounded by kGridMaxCells because lights and on_set are indexed up to n.
    int n = std::min(cell_count(s), kGridMaxCells);
    auto cell = [&](int i, int* r) { grid_cell_rect(i, s->column, s->row, 0, top, width, h, r); };
    auto colour_of = [&](int i) {
        bool lit = s->on_set[i >> 5] & (1u << (i & 31));
        COLOR c = lit ? on : COLOR(s->cells.OffColour(i, int32_t(off)));
        // Light shifts the on or off colour alike: a light of 0.5 is stored as 32 and brightens by
        // 64, while negative values darken.
        return s->lights[i] ? color_brighten(c, 2 * s->lights[i]) : c;
    };
    int r[4];
    if (s->cells.style == GRID_STYLE_STANDARD) {
        // Three passes so that each image is drawn in one run.
        for (int i = 0; i < n; i++) {
            cell(i, r);
            band(SI_UPPERLEFT, r[0], r[1], r[2], g_corner, colour_of(i));
        }
        for (int i = 0; i < n; i++) {
            cell(i, r);
            // The middle band takes what the two corner bands leave: a cell 40 high with a corner
            // of 8 gets 24.
            band(SI_LEFT, r[0], r[1] + g_corner, r[2], r[3] - 2 * g_corner, colour_of(i));
        }
        for (int i = 0; i < n; i++) {
            cell(i, r);
            // The lower image is chosen by the parity of the cell's height, so a cell 41 high uses
            // SI_LOWERLEFT_1.
            band((r[3] & 1) ? SI_LOWERLEFT_1 : SI_LOWERLEFT_0, r[0], r[1] + r[3] - g_corner, r[2], g_corner,
                 colour_of(i));
        }
    } else {
        for (int i = 0; i < n; i++) {
            cell(i, r);
            bool lit = s->on_set[i >> 5] & (1u << (i & 31));
            s->cells.DrawImage(lit, r[0], r[1], r[2], r[3],
                               s->cells.style == GRID_STYLE_COLORED_BITMAP ? colour_of(i) : 0);
        }
    }
    // Drawn after all the cells so that the texts lie on top of them; the same cell function
    // places both.
    s->cells.DrawTexts(s, n, (s->label & 2) != 0, 0, kCaptionColour, cell);
}
