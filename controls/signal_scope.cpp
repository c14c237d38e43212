// SignalScope: the per-frame sample history and its two plots.

#include "controls/signal_scope.h"

#include <new>

#include "controls/kind_font.h"
#include "platform/font/font.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/budget.h"

// Records two inputs once per step in ring buffers and plots the most recent part of them. The
// step writes a sample at the counter's slot and asks for a redraw only if the picture can differ;
// drawing walks back from the counter by as many samples as the timebase covers. The rest test
// uses the same two conditions as the step's redraw decision, so a change to one has to be made in
// the other.
ObjectClass signalscope_class;

namespace {

constexpr int kMinimumSide = 32;
constexpr int kInset = 5;
// One sample is recorded per step, so the timebase is true in seconds when the steps run at this
// rate.
constexpr int kSamplesPerSecond = 60;
constexpr int kMaxSamples = kScopeHistory - 1;
const char* const kImages[] = {"object/area_corner"};
ResourceRecord* g_corner = nullptr;

// Maps 0..1 onto the full 16 bits, so 0.5 becomes 32767. Stillness is judged on these values, and
// an input change too small to alter them does not count.
uint16_t sample_of(float v) { return uint16_t(int(kind_clamp01(v) * 65535.0f)); }

void fill(int x, int y, int w, int h, uint32_t colour) {
    if (w > 0 && h > 0 && g_renderer.fill_rect)
        g_renderer.fill_rect(x, y, w, h, colour);
}

}  // namespace

// A timebase of 0.1 gives 6 samples and one of 10 seconds is held at 255. The first test is
// written in the negative so that NaN also ends as 1, and the upper limit is checked before the
// conversion to int, which a huge value would overflow.
int signalscope_samples(float timebase) {
    float n = timebase * float(kSamplesPerSecond);
    if (!(n >= 1.0f))
        return 1;
    return n >= float(kMaxSamples) ? kMaxSamples : int(n);
}

SIGNALSCOPE::SIGNALSCOPE() = default;
SIGNALSCOPE::~SIGNALSCOPE() = default;

WINDOW* signalscope_create() { return kind_new_window<SIGNALSCOPE>(); }

void signalscope_delete(WINDOW* window) { kind_delete_window(window); }

void signalscope_class_init() {
    // Without the frame image the class is not registered.
    if (!kind_fetch_images(kImages, 1, &g_corner))
        return;
    ObjectClass* k = &signalscope_class;
    k->attributes.delete_all();
    OBJECT::AddCommonAttributes(k, 1, 1, 1);
    OBJECT::AddIntAttribute(k, "label", object_attribute<&SIGNALSCOPE::label>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "mode", object_attribute<&SIGNALSCOPE::mode>, 0, 1, 1, 0);
    OBJECT::AddIntAttribute(k, "color", object_attribute<&SIGNALSCOPE::color>, INT32_MIN, INT32_MAX, 1, 0);
    object_register_class(k, "SignalScope", signalscope_create, signalscope_delete, signalscope_message,
                          signalscope_draw, signalscope_step);
    k->at_rest = signalscope_at_rest;
}

intptr_t signalscope_message(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    SIGNALSCOPE* s = static_cast<SIGNALSCOPE*>(window);
    switch (message) {
        case MSG_CREATE:
            if (!OBJECT::Attach(window, reinterpret_cast<const WindowCreateInfo*>(p1)))
                return 0;
            s->label = 1;
            s->mode = SCOPE_TRACE;
            s->color = s->colour_in_use = kKindColour;
            window_set_property(window, "color", reinterpret_cast<uintptr_t>(&s->color));
            if (!OBJECT::AddVariable(s, &s->x, "x", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(s, &s->y, "y", 1, 0, SYMS_FLOATS) ||
                !OBJECT::AddVariable(s, &s->timebase, "timebase", 1, 0, SYMS_FLOATS))
                return 0;
            // The defaults show a flat line at mid height; x is a ramp that restarts every second.
            s->x.SetExpression("time%1");
            s->y.SetExpression("0.5");
            s->timebase.SetExpression("0.1");
            s->layout.min_width = kMinimumSide;
            s->layout.min_height = kMinimumSide;
            // The current size is passed unchanged, so the layout minimums have to be set before
            // this call.
            if (s->rect.width < kMinimumSide || s->rect.height < kMinimumSide)
                window_set_size(window, s->rect.width, s->rect.height, 0);
            return OBJECT::NotifyCreated(window);
        case MSG_XML_READ:
            if (!kind_xml_read(window, p1))
                return 0;
            break;
        case MSG_XML_WRITE: return kind_xml_write(s, p1);
        case MSG_HITTEST: return -1;
        case NOTIFY_OBJECT_CHANGED:
            s->colour_in_use = s->color;
            s->invalidate();  // a resting trace is not redrawn by the step
            return 1;
        default: break;
    }
    return OBJECT::Message(window, message, p1, p2, p3);
}

namespace {

// Samples the picture shows for the timebase now.
int shown_samples(const SIGNALSCOPE* s) {
    // Returns 0 without storage, which matches the draw code, where no sample is then plotted.
    return s->timebase.storage ? signalscope_samples(kind_value(s->timebase)) : 0;
}

// Whether the whole history already holds the sample the step would record.
bool history_still(const SIGNALSCOPE* s) {
    if (!s->x.storage || !s->y.storage)
        return true;  // nothing is recorded
    // The counter does not matter here: when all 256 slots are equal, the picture is the same
    // wherever it starts. An input that stops changing therefore needs up to 256 steps before it
    // counts as still.
    const uint16_t x = sample_of(kind_value(s->x)), y = sample_of(kind_value(s->y));
    for (int i = 0; i < kScopeHistory; i++)
        if (s->history_x[i] != x || s->history_y[i] != y)
            return false;
    return true;
}

}  // namespace

// The trace scrolls every frame; once the whole history is one sample,
// recording it again draws the same picture, so only a new timebase redraws.
void signalscope_step(OBJECT* object) {
    SIGNALSCOPE* s = static_cast<SIGNALSCOPE*>(object);
    // Has to be asked before the sample is written. Afterwards the last differing slot may just
    // have been overwritten, and the redraw that scrolls it out of the picture would be missed.
    const bool still = history_still(s);
    if (s->x.storage && s->y.storage) {
        // The history length divides the range of the 32-bit counter, so the slots stay in
        // sequence when the counter wraps.
        uint32_t i = s->counter % kScopeHistory;
        s->history_x[i] = sample_of(kind_value(s->x));
        s->history_y[i] = sample_of(kind_value(s->y));
        s->counter++;
    }
    const int n = shown_samples(s);
    if (!still || n != s->drawn_samples) {
        s->drawn_samples = int16_t(n);
        s->invalidate();
    }
}

// At rest when the whole history is the sample the step would record and
// the picture shows the timebase's sample count. The whole history counts,
// not only the shown part: a longer timebase later shows older samples.
bool signalscope_at_rest(OBJECT* object) {
    SIGNALSCOPE* s = static_cast<SIGNALSCOPE*>(object);
    return history_still(s) && shown_samples(s) == s->drawn_samples;
}

void signalscope_draw(WINDOW* window, int w, int h) {
    SIGNALSCOPE* s = static_cast<SIGNALSCOPE*>(window);
    uint32_t colour = uint32_t(s->colour_in_use);
    int m = 0;
    if (!window_is_transparent(window)) {
        PIXMAP* b = kind_bitmap(g_corner);
        if (b && g_renderer.draw_bitmap_sliced)
            g_renderer.draw_bitmap_sliced(0, 0, b, w, h, colour, 3);
        m = kInset;
    }
    int n = s->timebase.storage ? signalscope_samples(kind_value(s->timebase)) : 0;
    // The extra pixel leaves room for marks two pixels thick: the lowest sample is drawn at m + ph
    // - 1 and its second row still lies inside the inset.
    int pw = w - 2 * m - 1, ph = h - 2 * m - 1;
    for (int k = 0; k < n; k++) {
        // Goes from the oldest shown sample to the newest: a counter of 10 with 6 samples reads
        // slots 4 to 9. Before n samples exist, the unsigned subtraction wraps to slots at the end
        // that still hold zero.
        uint32_t i = (s->counter - uint32_t(n) + uint32_t(k)) % kScopeHistory;
        // High values are drawn at the top. A sample of 65535 lands on m.
        int y = m + int((int64_t(65535 - s->history_y[i]) * ph) >> 16);
        if (s->mode == SCOPE_XY) {
            int x = m + int((int64_t(pw) * s->history_x[i]) >> 16);
            fill(x, y, 2, 2, colour);
        } else if (k > 0) {  // each sample spans from the one before it
            // Neighbouring spans share an edge, so the trace has no gaps: with pw 89 and 6
            // samples, the first span runs from m to m + 14 and the next starts there. The first
            // sample draws nothing, so a single sample leaves the trace empty.
            int x0 = m + (k - 1) * pw / n, x1 = m + k * pw / n;
            fill(x0, y, x1 - x0, 2, colour);
        }
    }
    if (s->label) {
        if (const FONTDATA* font = kind_font(window))
            font_draw_text_at(10, 10, font, kCaptionColour, s->Name());
    }
}
