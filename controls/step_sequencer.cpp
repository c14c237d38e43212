// The step sequencers as control kinds: class inits of the three variants,
// creation with their variables, attributes applied, the size rule, touch
// editing (toggles, paint strokes, the slider's sweep), the per-frame step
// and drawing. Playing is in step_sequencer_play.cpp.

#include "controls/step_sequencer.h"

#include <cmath>
#include <new>

#include "foundation/mathtab.h"
#include "foundation/os/threads.h"
#include "platform/colour.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"
#include "runtime/device_runtime.h"
#include "runtime/record_charge.h"
#include "toolkit/window.h"

// Holds three sequencer controls in one record type, told apart by a variant number that indexes
// the tables of names, images, variables and attributes. Grid edits happen in the pointer
// messages, while slider edits happen in the step, which reads where each claimed pointer was and
// is. The step then advances the playing position against a clock, publishes the current step and
// redraws on a change. Attributes work through separate values in force, which the change notice
// updates in a fixed order. The rest test mirrors the step condition by condition.
ObjectClass stepswitch_class;
ObjectClass stepslider_class;
ObjectClass stepnote_class;

namespace {

using S = STEPSEQUENCER;

constexpr const char* kClassNames[3] = {"StepSwitch", "StepSlider", "StepNote"};
ObjectClass* const kClasses[3] = {&stepswitch_class, &stepslider_class, &stepnote_class};
// The word kept with a pointer while it paints: the low 16 bits hold the last step touched,
// kStroke says a stroke is under way, and kStrokeOn gives the value it paints. Zero means that no
// stroke has begun.
constexpr uintptr_t kStroke = 0x10000, kStrokeOn = 0x20000;
constexpr uint32_t kLabelColour = 0x808080;

// Skin images of each variant: the slider's bars, the grids' pad corner.
enum : int { IMG_SLIDER_TOP, IMG_SLIDER_LEFT, IMG_PAD_CORNER = 0 };
const char* const kSliderImages[] = {"object/multislider_top", "object/multislider_left"};
const char* const kGridImages[] = {"object/pads_corner"};
// Indexed by variant first, so the slider's top image and the grid's pad corner can both use index
// 0. Grids fetch one image and leave the second entry null.
ResourceRecord* g_images[3][2] = {};

// The variables, in declaration order (it decides the project text and the
// editor's tree); null where a variant has none.
struct VariableRow {
    VARIABLE S::*member;
    // Indexed by variant. One member can have different names: value appears as velocity on the
    // note variant.
    const char* name[3];
    uint32_t flags;
    const char* expression;
};
const VariableRow kVariables[] = {
    {&S::x, {"x", "x", "x"}, VARF_PARAM, nullptr},         {&S::step, {"step", "step", "step"}, VARF_PARAM, nullptr},
    {&S::ramp, {nullptr, "ramp", nullptr}, 0, "0.0"},      {&S::length, {"length", nullptr, "length"}, 0, "0.5"},
    {&S::value, {"value", nullptr, "velocity"}, 0, "1.0"}, {&S::legato, {"legato", nullptr, "legato"}, 0, "0.0"},
    {&S::swing, {"swing", nullptr, "swing"}, 0, "0.0"},    {&S::pitch, {nullptr, nullptr, "pitch"}, 0, "60"},
    {&S::channel, {nullptr, nullptr, "channel"}, 0, "1"},  {&S::out, {"out", "out", nullptr}, VARF_PARAM, nullptr},
};
// The per-step parameters that follow the step count (x too).
VARIABLE S::*const kPerStep[] = {&S::x, &S::ramp, &S::value, &S::length, &S::legato, &S::pitch, &S::channel};

// The caller gives the room it has in count and gets back the number of values written. Attempts
// to set the phase return 0.
int access_phase(OBJECT* o, ScriptValue* values, int* count, int get) {
    if (!get || !values || !count || *count < 1)
        return 0;  // read only
    values[0].SetInt(static_cast<S*>(o)->phase);
    *count = 1;
    return 1;
}

// The attributes, in declaration order, with their element count per
// variant (0: not declared); a null locator is the read-only phase.
struct AttributeRow {
    const char* name;
    AttributeLocator locate;
    int32_t minimum, maximum;
    int count[3];
};
const AttributeRow kAttributes[] = {
    {"label", object_attribute<&S::label>, 0, 1, {1, 1, 1}},
    {"color", object_attribute<&S::color>, INT32_MIN, INT32_MAX, {2, 1, 2}},
    {"clock", object_attribute<&S::clock>, 0, 7, {1, 1, 1}},
    {"steps", object_attribute<&S::steps>, 1, kStepMax, {1, 1, 1}},
    {"div", object_attribute<&S::div>, 1, 256, {1, 1, 1}},
    {"capture", object_attribute<&S::capture>, 0, 1, {1, 1, 1}},
    {"paint", object_attribute<&S::paint>, 0, 1, {1, 0, 1}},
    {"row", object_attribute<&S::row>, 1, 32, {1, 0, 1}},
    {"target", object_attribute<&S::target>, 0, 7, {0, 0, 1}},
    {"free_run", object_attribute<&S::free_run>, 0, 1, {1, 0, 1}},
    {"parameters_phase", nullptr, 0, 0, {1, 0, 1}},
    {"grid", object_attribute<&S::grid>, 0, 1, {0, 1, 0}},
    {"grid_steps", object_attribute<&S::grid_steps>, 0, 33, {0, 1, 0}},
};

bool is_grid(const S* s) { return s->variant != STEP_SLIDER; }

// Uses the same choice of font as label_font, so the band measured here fits the text drawn.
// Without a font the height is 0.
int line_height(S* s) {
    ResourceRecord* font = s->runtime && s->runtime->label_font ? s->runtime->label_font : window_get_font(s);
    return font && font->font() ? font_line_height(font->font()) : 0;
}

const FONTDATA* label_font(S* s) {
    ResourceRecord* font = s->runtime && s->runtime->label_font ? s->runtime->label_font : window_get_font(s);
    return font ? font->font() : nullptr;
}

// Height of the name line above a grid (0 without a label).
int label_band(S* s) { return s->label && is_grid(s) ? line_height(s) + 4 : 0; }

// Rounds up so that every step has a cell: 16 steps in 3 rows give 6 columns, with 4 cells used in
// the last row.
int columns(const S* s) {
    int rows = s->row_in_force > 0 ? s->row_in_force : 1;
    return (s->steps_in_force + rows - 1) / rows;
}

float x_at(const S* s, int i) { return i >= 0 && i < s->x.Capacity() && s->x.storage ? s->x.FloatsA()[i] : 0.0f; }

// Sets x[i]; true when it changed.
bool set_x(S* s, int i, float v) {
    // An x with ValueStorage is not edited here, and neither is an index beyond the steps in
    // force. Callers gather the results of several calls and send one change notice for them all.
    if (!s->x.storage || s->x.ValueStorage() || i < 0 || i >= s->x.Capacity() || i >= s->steps_in_force)
        return false;
    float* a = s->x.FloatsA();
    if (a[i] == v)
        return false;
    a[i] = v;
    return true;
}

// Steps in force changed: x and the per-step parameters take that many slots.
void resize_variables(S* s) {
    // Which variables exist depends on the variant, and those not declared have no storage and are
    // passed over.
    for (VARIABLE S::*m : kPerStep)
        if ((s->*m).storage)
            (s->*m).SetCapacity(s->steps_in_force, 0);
    if (s->x.storage)
        s->x.SetSize(s->steps_in_force);
}

// Only ever enlarges the window, to at least one cell for each step or grid place. When the size
// is sufficient it returns without a resize, which also ends a size message caused by its own
// request.
void size_rule(S* s) {
    int n = s->steps_in_force;
    int min_w, min_h;
    if (s->variant == STEP_SLIDER) {
        min_w = n * kStepCell;
        min_h = kStepCell;
    } else {
        min_w = columns(s) * kStepCell;
        min_h = s->row_in_force * kStepCell + label_band(s);
    }
    int w = s->rect.width, h = s->rect.height;
    if (w < min_w) {
        w = min_w;
        if (h < min_h)
            h = min_h;
    } else if (h < min_h) {
        h = min_h;
    } else {
        return;
    }
    window_set_size(s, w, h, 0);
}

// The step under a window-local point. On a grid with a name line the
// cells start below it, as drawn.
int step_at(S* s, int x, int y) {
    int n = s->steps_in_force, w = s->rect.width, h = s->rect.height;
    if (w <= 0 || h <= 0 || n <= 0)
        return 0;
    // Points outside are moved to the nearest edge, so a captured finger that leaves the window
    // still edits the outermost steps.
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    int i;
    // With one row the height plays no part. 320 pixels and 16 steps put x = 319 on step 15.
    if (s->variant == STEP_SLIDER || s->row_in_force <= 1) {
        i = x * n / w;
    } else {
        int top = label_band(s);
        int gh = h - top > 0 ? h - top : 1;
        y -= top;
        y = y < 0 ? 0 : (y >= gh ? gh - 1 : y);
        int rows = s->row_in_force, cols = columns(s);
        // In a grid of 4 rows and 4 columns, 320 wide and 160 high below the name, the point 170,
        // 90 is in row 2 and column 2, which is step 10.
        i = cols * (y * rows / gh) + x * cols / w;
    }
    // The last row may have places without a step: 10 steps in 3 rows make 12 places, and the
    // final two count as step 9.
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

void local_point(S* s, PointerRecord* p, int* x, int* y) {
    *x = pointer_get_x(p) - s->abs_x;
    *y = pointer_get_y(p) - s->abs_y;
}

// The limit is the line height plus 4, the same band that draw_grid leaves free above the cells.
bool above_name_line(S* s, int y) { return s->label && y - line_height(s) - 4 < 0; }

// Call this after the toggle, since it reads the step's value to decide what the stroke paints.
uintptr_t stroke_word(S* s, int i) { return kStroke | uintptr_t(i) | (x_at(s, i) > 0.0f ? kStrokeOn : 0); }

// MSG_POINTER_DOWN, MSG_POINTER_DOUBLE, MSG_POINTER_ENTER.
intptr_t press(S* s, int message, PointerRecord* p) {
    if (!kind_pointer_eligible(p))
        return 0;
    bool enter = message == MSG_POINTER_ENTER;
    if (s->variant == STEP_SLIDER) {
        if (s->capture && enter)
            return 1;  // a finger sliding in is not taken
        if (s->capture)
            pointer_capture(p, s);
    } else if (!(enter && s->capture)) {
        int x, y;
        local_point(s, p, &x, &y);
        // A press on the name line toggles no step and leaves the stroke word at 0, so the stroke
        // begins with the first cell a later move reaches.
        int i = above_name_line(s, y) ? -1 : step_at(s, x, y);
        if (i >= 0 && set_x(s, i, x_at(s, i) > 0.0f ? 0.0f : 1.0f))
            s->x.SetChanged(1, 0, 0);
        if (s->capture)
            pointer_capture(p, s);
        // Set after the toggle: pressing an off step turns it on, and the stroke then turns on the
        // others it crosses.
        if (s->paint)
            pointer_set_data(p, i < 0 ? 0 : stroke_word(s, i));
        s->invalidate();
    }
    pointer_set_user(p, kClaimMark);
    return 1;
}

int grid_row(S* s, int i) {
    int cols = columns(s);
    return cols > 0 ? i / cols : 0;
}

// MSG_POINTER_MOVE: paint strokes over the grid.
intptr_t move(S* s, PointerRecord* p) {
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return 0;
    // The slider takes its edits in the step, so its moves are only acknowledged. With capture on,
    // a pointer that is not captured does not paint.
    if (!is_grid(s) || !s->paint || (s->capture && !pointer_is_captured(p)))
        return 1;
    int x, y;
    local_point(s, p, &x, &y);
    // Without capture, crossing the name line ends the stroke, and coming back to the cells starts
    // a new one with a new toggle.
    if (!s->capture && above_name_line(s, y)) {
        pointer_set_data(p, 0);
        return 1;
    }
    int i = step_at(s, x, y);
    uintptr_t data = pointer_get_data(p);
    if (data & kStroke) {
        float v = (data & kStrokeOn) ? 1.0f : 0.0f;
        int last = int(data & 0xFFFF);
        if (i != last) {
            bool changed = false;
            // A quick finger can skip cells between two messages, so within a row all of them are
            // filled: from step 4 to step 7 this sets 5, 6 and 7. The last step is left out
            // because it was already painted.
            if (grid_row(s, last) == grid_row(s, i)) {
                int dir = i > last ? 1 : -1;
                for (int k = last + dir;; k += dir) {
                    changed |= set_x(s, k, v);
                    if (k == i)
                        break;
                }
            } else {
                // After a change of row only the cell reached is set; filling by index would also
                // paint the rest of one row and the start of the next.
                changed = set_x(s, i, v);
            }
            if (changed) {
                s->x.SetChanged(1, 0, 0);
                s->invalidate();
            }
            // Keeps the stroke bits and replaces the step, so the value painted stays the same for
            // the whole stroke.
            pointer_set_data(p, (data & ~uintptr_t(0xFFFF)) | uintptr_t(i));
        }
    } else {
        // No stroke has begun yet, so this cell is toggled like a pressed one and its new value
        // becomes the stroke's.
        if (set_x(s, i, x_at(s, i) > 0.0f ? 0.0f : 1.0f)) {
            s->x.SetChanged(1, 0, 0);
            s->invalidate();
        }
        pointer_set_data(p, stroke_word(s, i));
    }
    return 1;
}

// MSG_POINTER_UP, MSG_POINTER_LEAVE. A lifted pointer is always given
// back (a mouse keeping the claim mark would go on editing wherever it
// hovers); with capture on a leave is ignored.
intptr_t release(S* s, int message, PointerRecord* p) {
    if (!pointer_is_live(p) || pointer_get_user(p) != kClaimMark)
        return 0;
    if (s->capture && message == MSG_POINTER_LEAVE)
        return 1;
    if (pointer_is_captured(p))
        pointer_release(p);
    // Only grids keep a stroke word with the pointer. Clearing it stops the next touch from
    // continuing this stroke.
    if (is_grid(s))
        pointer_set_data(p, 0);
    pointer_set_user(p, 0);
    return 1;
}

// The slider's sweep: every claimed pointer sets the bars between its
// previous and its current position along the line joining them.
void sweep(S* s) {
    int n = s->steps_in_force, w = s->rect.width, h = s->rect.height;
    if (!s->x.storage || w <= 0 || h <= 0 || n <= 0)
        return;
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    bool changed = false;
    for (PointerRecord* p = window_get_first_pointer(s); p; p = pointer_get_next(p)) {
        if (pointer_get_user(p) != kClaimMark)
            continue;
        // Both ends are held inside the window, so dragging past an edge sets the outer bars or
        // the extreme heights.
        int x1 = clamp(pointer_get_previous_x(p) - s->abs_x, w - 1);
        int y1 = clamp(pointer_get_previous_y(p) - s->abs_y, h - 1);
        int x2 = clamp(pointer_get_x(p) - s->abs_x, w - 1);
        int y2 = clamp(pointer_get_y(p) - s->abs_y, h - 1);
        int i1 = x1 * n / w, i2 = x2 * n / w;
        // Within one bar only the current position counts, so the bar follows the finger directly.
        if (i1 == i2) {
            x1 = x2;
            y1 = y2;
        } else if (i1 > i2) {
            // Swapped so that the loop below always runs from left to right, whichever way the
            // finger moved.
            int t;
            t = x1, x1 = x2, x2 = t;
            t = y1, y1 = y2, y2 = t;
            t = i1, i1 = i2, i2 = t;
        }
        for (int i = i1; i <= i2; i++) {
            // Reads the line at each bar's left edge. With 16 bars over 320 pixels, a move from
            // 10, 100 to 70, 40 gives bar 2 the height 100 + (40 - 10) * -60 / 60 = 70. The first
            // bar takes its end point as it is, since its left edge lies before the line.
            int y = i == i1 ? y1 : y1 + (w * i / n - x1) * (y2 - y1) / (x2 - x1 > 1 ? x2 - x1 : 1);
            y = clamp(y, h - 1);
            // The bottom pixel gives exactly 0 and the top one exactly 1: at a height of 101, y =
            // 25 gives 75 / 100 = 0.75.
            float u = h > 1 ? float(h - y - 1) / float(h - 1) : 0.0f;
            int g = s->grid_steps;
            if (s->grid && g >= 2) {
                // Below the first level the nearer of 0 and 1, above it the
                // level at or above the value.
                float levels = float(g - 1);
                // With 5 grid steps there are 4 intervals: 0.6 becomes 2.4, goes up to 3 and gives
                // 0.75, while 0.1 becomes 0.4 and falls to 0.
                float l = levels * u;
                u = (l < 1.0f ? round_float(l) : std::ceil(l)) / levels;
            }
            changed |= set_x(s, i, u);
        }
    }
    if (changed)
        s->x.SetChanged(1, 0, 0);
}

// Brings changed attributes into force. The order matters: a new step count is worked out with the
// step length still in force, the rows are limited by the new step count, and the size rule comes
// last because it needs both.
void apply_attributes(S* s) {
    s->colour_in_use[0] = s->color[0];
    s->colour_in_use[1] = s->color[1];
    if (s->steps != s->steps_in_force) {
        int n = s->steps < 1 ? 1 : (s->steps > kStepMax ? kStepMax : s->steps);
        if (s->running) {
            // The offset moves by whole steps so that the step under the
            // clock stays the current one.
            int d = s->div_in_force;
            // A beat has div / 4 steps. With div 16, position 5 is 20 steps in, which is step 4 of
            // 16. Changing to 12 steps would make it 20 % 12 = 8, so the offset moves by 4 steps
            // or 1 beat, and the position of 4 beats gives 16 % 12 = 4 again.
            int64_t k = int64_t(std::floor(double(d) * double(s->last_rel) * 0.25));
            int64_t r = k % n;
            // The remainder takes the sign of k, so a position before the start needs n added: -3
            // with 16 steps is step 13.
            int moved = int(r < 0 ? r + n : r) - s->current_step;
            float shift = float(moved) * 4.0f / float(d);
            s->beat_offset += shift;
            s->last_rel -= shift;
            s->last_k -= moved;
            // Pending note-offs move with the position they were set against.
            for (StepEvent* e = s->pending.first; e; e = e->next)
                e->time -= shift;
        }
        // The limited count is written back to the attribute as well, so the two agree and the
        // next notice does not do this work again.
        s->steps_in_force = s->steps = n;
        resize_variables(s);
        s->invalidate();
    }
    if (s->div != s->div_in_force) {
        int d = s->div < 1 ? 1 : (s->div > 256 ? 256 : s->div);
        s->div_in_force = s->div = d;
        // Step lengths such as 12 or 24 count as triplets.
        s->triplet = d % 3 == 0;
        // Steps passed are counted in the new length from here on.
        s->last_k = int64_t(std::floor(double(d) * double(s->last_rel) * 0.25));
    }
    if (s->row != s->row_in_force) {
        // There are at least one row and at most as many as there are steps.
        int r = s->row <= 0 ? 1 : (s->row < s->steps_in_force ? s->row : s->steps_in_force);
        if (r != s->row_in_force) {
            s->row_in_force = s->row = r;
            s->invalidate();
        }
    }
    if (s->clock != s->clock_in_force) {
        // The watcher is linked to one clock at a time, so it has to leave the old one before it
        // joins another. The new clock has its own position, and resync tells the following step
        // to take it up.
        s->watcher.unlink();
        s->clock_in_force = s->clock & 7;
        if (s->runtime)
            s->runtime->clocks[s->clock_in_force].AddWatcher(&s->watcher);
        s->resync = 1;
    }
    size_rule(s);
}

// Declares the variant's variables in table order. A failure stops at once and makes the creation
// fail; a row without an expression leaves its variable without one.
bool declare_variables(S* s) {
    for (const VariableRow& row : kVariables) {
        const char* name = row.name[s->variant];
        if (!name)
            continue;
        VARIABLE& v = s->*row.member;
        if (!OBJECT::AddVariable(s, &v, name, 1, row.flags, SYMS_FLOATS))
            return false;
        if (row.expression)
            v.SetExpression(row.expression);
    }
    return true;
}

int create(S* s, const WindowCreateInfo* info) {
    if (!OBJECT::Attach(s, info))
        return 0;
    if (!declare_variables(s))
        return 0;
    s->free_run = s->phase = s->target = 0;
    s->beat_offset = s->last_rel = 0.0f;
    s->current_step = 0;
    s->running = 0;
    s->label = 0;
    s->capture = 1;
    s->paint = 0;
    s->clock = s->clock_in_force = 0;
    // The values in force start from the defaults, so that a step before
    // the first change notice has a step count and a step length.
    s->div = s->div_in_force = 16;
    s->triplet = 0;
    s->steps = s->steps_in_force = 16;
    s->grid = 0;
    s->grid_steps = 1;
    s->row = s->row_in_force = 1;
    // The lowest possible value, so that the first step's horizon is always taken.
    s->horizon = INT64_MIN;
    // A grid uses the first colour for steps that are off and the second for those that are on;
    // the slider is drawn with its first colour.
    if (s->variant == STEP_SLIDER) {
        s->color[0] = s->color[1] = kKindColour;
    } else {
        s->color[0] = kKindSecondColour;
        s->color[1] = kKindColour;
    }
    s->colour_in_use[0] = s->color[0];
    s->colour_in_use[1] = s->color[1];
    // Follows both the declaration, which provides the storage, and the step count, which gives
    // the size.
    resize_variables(s);
    s->watcher.unlink();
    if (s->runtime)
        s->runtime->clocks[0].AddWatcher(&s->watcher);
    window_set_transparent(s, 1);
    size_rule(s);
    return OBJECT::NotifyCreated(s);
}

// The variant goes to the constructor, because the create message already needs it to pick the
// variables.
WINDOW* make(int variant) { return runtime_new_window_charged<S>(variant); }

PIXMAP* image(const S* s, int i) { return kind_bitmap(g_images[s->variant][i]); }

void draw_text(S* s, int x, int y) {
    const FONTDATA* font = label_font(s);
    if (font)
        font_draw_text_at(x, y, font, kLabelColour, s->Name());
}

void draw_slider(S* s, int w, int h) {
    int n = s->steps_in_force;
    COLOR colour = COLOR(s->colour_in_use[0]);
    // A quarter of the brightness for the part above a bar. The mask removes bits that the shift
    // moved in from the neighbouring channel: 0x80 becomes 0x20.
    COLOR dark = (colour >> 2) & 0x3F3F3F;
    PIXMAP* bar = image(s, IMG_SLIDER_LEFT);
    if (bar && g_renderer.draw_bitmap_part) {
        for (int i = 0; i < n; i++) {
            // Each bar ends where the next begins, so rounding leaves no gaps: 100 pixels and 16
            // steps give 0 to 6, 6 to 12 and so on up to 93 to 100.
            int x0 = w * i / n, x1 = w * (i + 1) / n;
            // The heights come from the last step, and the window may have become lower since
            // then.
            int bh = s->bar_height[i] < 0 ? 0 : (s->bar_height[i] > h ? h : s->bar_height[i]);
            bool current = i == s->current_step;
            if (h - bh > 0 && x1 > x0)
                g_renderer.draw_bitmap_part(x0, 0, bar, x1 - x0, h - bh, current ? color_brighten(dark, 64) : dark,
                                            BITMAP_CLAMP_X);
            if (bh > 0 && x1 > x0)
                g_renderer.draw_bitmap_part(x0, h - bh, bar, x1 - x0, bh,
                                            current ? color_brighten(colour, 128) : colour, BITMAP_CLAMP_X);
        }
    }
    int g = s->grid_steps;
    if (s->grid && g > 1 && g_renderer.draw_segment) {
        COLOR line = color_brighten(colour, -60);
        // Draws only the levels between the ends: 5 grid steps at a height of 100 give lines at
        // 75, 50 and 25. The lowest and highest levels lie on the window's edges.
        for (int j = 0; j <= g - 3; j++) {
            int y = h - (j + 1) * h / (g - 1);
            g_renderer.draw_segment(0, y, w, y, line);
        }
    }
    if (s->label)
        draw_text(s, 4, h - line_height(s) - 4);
}

// How much an on step is brightened for its value (1: not at all).
int shade(float value) {
    // A value of 2 gives 64 and a value of 0 gives -64. The limits are applied before the
    // conversion to int, and the negated test also catches NaN, which leaves the colour unchanged.
    float d = (value - 1.0f) * 64.0f;
    if (!(d > -256.0f))
        return std::isnan(d) ? 0 : -256;
    return d > 256.0f ? 256 : int(d);
}

void draw_grid(S* s, int w, int h) {
    int top = 0;
    if (s->label) {
        draw_text(s, 3, 0);
        // The same height as label_band, so step_at finds the cell that is drawn under the finger.
        top = line_height(s) + 4;
    }
    int n = s->steps_in_force, rows = s->row_in_force > 0 ? s->row_in_force : 1, cols = columns(s);
    int gh = h - top;
    PIXMAP* corner = image(s, IMG_PAD_CORNER);
    if (!corner || !g_renderer.draw_bitmap_sliced || cols <= 0 || gh <= 0)
        return;
    for (int i = 0; i < n; i++) {
        int r = i / cols, c = i % cols;
        int x0 = c * w / cols, x1 = (c + 1) * w / cols;
        int y0 = top + r * gh / rows, y1 = top + (r + 1) * gh / rows;
        float v = x_at(s, i);
        bool on = v > 0.0f;
        COLOR colour = COLOR(s->colour_in_use[on ? 1 : 0]);
        // The current step has a fixed brightness whether it is on or off. Other steps are shaded
        // by their value when on and keep the plain colour when off.
        int delta = 0;
        if (i == s->current_step)
            delta = 128;
        else if (on)
            delta = shade(stepsequencer_param(s->value, i, 0.0f) * v);
        g_renderer.draw_bitmap_sliced(x0, y0, corner, x1 - x0, y1 - y0, color_brighten(colour, delta), 3);
    }
}

}  // namespace

// A rewound clock starts its count anew, so the shifts gathered from earlier step count changes no
// longer apply. The actual adjustment is left to the next step, which finds resync set.
void STEPSEQUENCER::Watcher::Rewound(Clock*) {
    if (!sequencer)
        return;
    sequencer->beat_offset = 0.0f;
    sequencer->resync = 1;
}

STEPSEQUENCER::STEPSEQUENCER(int kind) : variant(kind) { watcher.sequencer = this; }

// Repeats the work of the destroy message for a control deleted without one. A watcher still
// linked would leave the clock pointing at freed memory.
STEPSEQUENCER::~STEPSEQUENCER() {
    watcher.unlink();
    stepsequencer_release_events(this);
}

WINDOW* stepswitch_create() { return make(STEP_SWITCH); }
WINDOW* stepslider_create() { return make(STEP_SLIDER); }
WINDOW* stepnote_create() { return make(STEP_NOTE); }

void stepsequencer_delete(WINDOW* window) { kind_delete_window(window); }

void stepsequencer_class_init(int variant) {
    // The variant indexes every table used below, so it is checked first.
    if (variant < STEP_SWITCH || variant > STEP_NOTE)
        return;
    bool slider = variant == STEP_SLIDER;
    if (!kind_fetch_images(slider ? kSliderImages : kGridImages, slider ? 2 : 1, g_images[variant]))
        return;
    ObjectClass* k = kClasses[variant];
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 0);
    for (const AttributeRow& a : kAttributes) {
        int count = a.count[variant];
        if (count <= 0)
            continue;
        if (a.locate)
            OBJECT::AddIntAttribute(k, a.name, a.locate, a.minimum, a.maximum, count, 0);
        else
            OBJECT::AddCallbackAttribute(k, a.name, access_phase, ATTRF_NO_XML);
    }
    // A factory takes no arguments, so each variant needs its own function to pass the number on.
    const WindowFactory factories[3] = {stepswitch_create, stepslider_create, stepnote_create};
    object_register_class(k, kClassNames[variant], factories[variant], stepsequencer_delete, stepsequencer_message,
                          stepsequencer_draw, stepsequencer_step);
    k->at_rest = stepsequencer_at_rest;
}

void stepswitch_class_init() { stepsequencer_class_init(STEP_SWITCH); }
void stepslider_class_init() { stepsequencer_class_init(STEP_SLIDER); }
void stepnote_class_init() {
    // Filled before the class is registered, and so before a note sequencer can be created through
    // it.
    stepsequencer_pool_fill();
    stepsequencer_class_init(STEP_NOTE);
}

intptr_t stepsequencer_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    S* s = static_cast<S*>(window);
    PointerRecord* p = reinterpret_cast<PointerRecord*>(p1);
    switch (message) {
        case MSG_CREATE: return create(s, reinterpret_cast<const WindowCreateInfo*>(p1));
        case MSG_DESTROY:
            s->watcher.unlink();
            stepsequencer_release_events(s);
            break;
        case MSG_SIZE: size_rule(s); return OBJECT::Message(window, message, p1, p2, p3);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(s, p1);
        case MSG_POINTER_DOWN:
        case MSG_POINTER_DOUBLE:
        case MSG_POINTER_ENTER: return press(s, message, p);
        case MSG_POINTER_MOVE: return move(s, p);
        case MSG_POINTER_UP:
        case MSG_POINTER_LEAVE: return release(s, message, p);
        case NOTIFY_OBJECT_CHANGED: apply_attributes(s); return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// The clock the sequencer follows, as the step reads it.
StepClock clock_of(const S* s, const DeviceRuntime* rt) {
    // The position is read at the horizon, not at the present, so the step has to raise the
    // horizon before it calls this.
    const Clock& clock = rt->clocks[s->clock_in_force & 7];
    StepClock c;
    c.beats = clock.GetBeats(s->horizon);
    c.bpm = clock.GetBpm();
    c.running = clock.IsRunning();
    c.time_offset = clock.GetTimeField();
    return c;
}

// The drawn height of a slider's bar.
int bar_height_of(const S* s, int i) { return int(float(s->rect.height) * kind_clamp01(x_at(s, i))); }

}  // namespace

void stepsequencer_step(OBJECT* object) {
    S* s = static_cast<S*>(object);
    DeviceRuntime* rt = s->runtime;
    if (!rt)
        return;
    // Look 3.75 frame times ahead (at most a second): notes are stamped
    // before the frame in which they fall.
    float frame = rt->frame_value.AsFloat();
    // A frame of 0.016 gives 60000 microseconds. A frame time that is not finite counts as no
    // look-ahead.
    double look = std::isfinite(frame) ? std::trunc(double(frame) * 60000.0 / 0.016) : 0.0;
    look = look < 0.0 ? 0.0 : (look > 1000000.0 ? 1000000.0 : look);
    int64_t horizon = os_time_microseconds() + int64_t(look);
    // The horizon never goes back. A shorter frame would otherwise ask the clock about a time
    // already dealt with.
    if (horizon > s->horizon)
        s->horizon = horizon;

    if (s->x.storage)
        s->x.SetSize(s->steps_in_force);
    // Comes before the advance, so that steps played in this frame already use the heights just
    // set.
    if (s->variant == STEP_SLIDER)
        sweep(s);

    bool moved = stepsequencer_advance(s, clock_of(s, rt));

    bool changed = false;
    // Published only when it differs, after the advance has settled the current step.
    if (s->step.storage && !s->step.ValueStorage() && s->step.FloatsA()[0] != float(s->current_step)) {
        s->step.FloatsA()[0] = float(s->current_step);
        s->step.SetChanged(1, 0, 0);
        changed = true;
    }
    // Measured from x on every step and not just after a sweep, so values changed from elsewhere
    // and a new window height also reach the picture.
    if (s->variant == STEP_SLIDER) {
        for (int i = 0; i < s->steps_in_force; i++) {
            int bh = bar_height_of(s, i);
            if (bh != s->bar_height[i]) {
                s->bar_height[i] = bh;
                changed = true;
            }
        }
    }
    if (moved || changed)
        s->invalidate();
}

// A playing clock keeps the sequencer moving (and the runtime's frame turning);
// stopped and settled, with no finger sweeping a slider, the step changes
// nothing. The horizon it raises is read only while a clock runs, and the
// step raises it to the present again before that.
bool stepsequencer_at_rest(OBJECT* object) {
    S* s = static_cast<S*>(object);
    const DeviceRuntime* rt = s->runtime;
    if (!rt)
        return true;  // the step returns at once
    // Mirrors the step: the size of x, the sweep and the advance. A held finger matters only on
    // the slider, since grid edits are complete when their message returns.
    if ((s->x.storage && !kind_sized(s->x, s->steps_in_force)) ||
        (s->variant == STEP_SLIDER && kind_holds_pointer(s)) || !stepsequencer_settled(s, clock_of(s, rt)))
        return false;
    if (s->step.storage && !s->step.ValueStorage() && s->step.FloatsA()[0] != float(s->current_step))
        return false;
    if (s->variant == STEP_SLIDER)
        for (int i = 0; i < s->steps_in_force; i++)
            if (bar_height_of(s, i) != s->bar_height[i])
                return false;
    return true;
}

void stepsequencer_draw(WINDOW* window, int w, int h) {
    S* s = static_cast<S*>(window);
    if (s->variant == STEP_SLIDER)
        draw_slider(s, w, h);
    else
        draw_grid(s, w, h);
}
