// PROGRESS: a horizontal progress bar.

#include "toolkit/widgets/progress.h"

#include <climits>
#include <cmath>

#include "foundation/xml.h"

namespace {

// Draws a horizontal bar for a fraction, with an optional number on it and an optional label band
// above or below. The setters store their values in the PROGRESS and invalidate it, and
// progress_paint works everything out again from those fields. The value is kept as given: only
// the bar is limited to 0..1, while the number follows the raw value. The painted number and
// progress_get_number_text share the same rounding and formatting, so they agree.
WindowClass g_progress_class;
WidgetClassRegistration g_registration("PROGRESS", progress_class_init);

const char* const kDefaultFormat = "%d%%";

int rounded_number(const PROGRESS* p) {
    // Adding a half before truncating rounds: scale 100 and value 0.375 give 37.5 + 0.5 = 38.
    double n = std::trunc(double(p->scale) * double(p->value) + 0.5);
    // True only for NaN, which is not equal to itself. This and the two limits below come before
    // the cast, because converting a NaN or an out-of-range double to int is undefined.
    if (!(n == n))
        return 0;
    if (n > double(INT_MAX))
        return INT_MAX;
    if (n < double(INT_MIN))
        return INT_MIN;
    return int(n);
}

}  // namespace

WindowClass* progress_class() { return &g_progress_class; }

void progress_class_init() {
    window_class_init(&g_progress_class, "PROGRESS", progress_create, progress_destroy, progress_proc, progress_paint);
    window_register_class(&g_progress_class, TAG_PROGRESS);
}

PROGRESS* progress_of(WINDOW* window) { return widget_cast<PROGRESS>(window, &g_progress_class); }
WINDOW* progress_create() { return window_factory_of<PROGRESS>(); }
void progress_destroy(WINDOW* window) { window_plain_destroy(window); }

void progress_format_number(string* out, const char* format, int number) {
    if (!out)
        return;
    // The format must not point into out, whose text is dropped before the format is read.
    out->clear();
    if (!format)
        format = kDefaultFormat;
    // The format is scanned by hand, so only %d and %% have a meaning: "%d%%" with 38 gives "38%",
    // while "%5d" or a lone % at the end is copied as it stands.
    for (const char* c = format; *c; c++) {
        if (c[0] == '%' && c[1] == 'd') {
            out->append_format("%d", number);
            // Skips the second character of the pair; the loop's own step skips the first.
            c++;
        } else if (c[0] == '%' && c[1] == '%') {
            out->append_char('%');
            c++;
        } else {
            out->append_char(*c);
        }
    }
}

void progress_get_number_text(WINDOW* window, string* out) {
    PROGRESS* p = progress_of(window);
    if (!p) {
        // A window that is not a PROGRESS yields an empty text, not whatever out held before.
        if (out)
            out->clear();
        return;
    }
    progress_format_number(out, p->format.c_str(), rounded_number(p));
}

int progress_set_value(WINDOW* window, float value) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return 0;
    // An unchanged value still reports success but causes no repaint. NaN never compares equal, so
    // setting it repaints each time.
    if (p->value == value)
        return 1;
    p->value = value;
    window_invalidate(p);
    return 1;
}

float progress_get_value(WINDOW* window) {
    PROGRESS* p = progress_of(window);
    return p ? p->value : 0.0f;
}

int progress_set_colours(WINDOW* window, COLOR filled, COLOR empty) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return 0;
    p->filled = filled;
    p->empty = empty;
    window_invalidate(p);
    return 1;
}

int progress_set_format(WINDOW* window, const char* format, int scale) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return 0;
    p->format.assign_cstr(format ? format : kDefaultFormat);
    // The scale is the number shown at value 1.0: with 250, a value of 0.5 reads 125. The length
    // of the bar does not depend on it.
    p->scale = scale;
    window_invalidate(p);
    return 1;
}

int progress_set_style(WINDOW* window, uint32_t style) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return 0;
    // Only the bits under the mask are taken from the caller; the window's other style bits are
    // kept.
    uint32_t next = (p->style & ~PROGRESS_STYLE_MASK) | (style & PROGRESS_STYLE_MASK);
    if (next != p->style) {
        p->style = next;
        window_invalidate(p);
    }
    return 1;
}

intptr_t progress_proc(WINDOW* window, int message, intptr_t p1, intptr_t, intptr_t) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return 0;
    switch (message) {
        case MSG_CREATE:
            p->format.assign_cstr(kDefaultFormat);
            p->scale = 100;
            p->value = 0.0f;
            p->filled = PROGRESS_FILLED_COLOUR;
            p->empty = PROGRESS_EMPTY_COLOUR;
            // Of the progress style bits, a new bar starts with the number alone switched on.
            p->style = (p->style & ~PROGRESS_STYLE_MASK) | PROGRESS_SHOW_NUMBER;
            window_set_align(p, 0xB0);
            window_set_no_tab_focus(p);
            return 1;
        case MSG_XML_READ: {
            XML_TAG* tag = reinterpret_cast<XML_TAG*>(p1);
            if (!tag)
                return 0;
            // Starts from the current bits, and the result is masked again before it is stored, so
            // the attribute cannot reach the window's other style bits.
            uint32_t bits = p->style & PROGRESS_STYLE_MASK;
            tag->attributes.take_uint("style", &bits, 0, PROGRESS_STYLE_MASK, bits);
            p->style = (p->style & ~PROGRESS_STYLE_MASK) | (bits & PROGRESS_STYLE_MASK);
            window_invalidate(p);
            return 1;
        }
        case MSG_XML_WRITE: {
            string* out = reinterpret_cast<string*>(p1);
            if (!out)
                return 0;
            // Appends to text already in the caller's string, hence the leading space. The value,
            // scale, format and colours are not written here.
            out->append_format(" style=\"%u\"", p->style & PROGRESS_STYLE_MASK);
            return 1;
        }
        default: return 0;
    }
}

void progress_paint(WINDOW* window, int width, int height) {
    PROGRESS* p = progress_of(window);
    if (!p)
        return;
    const FONTDATA* font = widget_font(p);
    uint32_t flags = window_get_flags(p);
    int y0 = 0, hb = height;
    if (p->style & PROGRESS_SHOW_LABEL) {
        int line = font_line_height(font);
        bool on_top = (flags & 0x40) != 0;
        int band_y = on_top ? 0 : height - line;
        widget_fill(0, band_y, width, line, PROGRESS_BAND_COLOUR);
        TextRect band{0, band_y, width, line};
        font_draw_text(&band, font, window_get_text_colour(p), window_get_text(p)->c_str(), int(flags & 0xF0));
        hb = height - line;
        y0 = on_top ? line : 0;
    }
    float v = p->value;
    // Written as a negated test so that NaN also becomes 0; a plain v < 0 would let it through.
    if (!(v >= 0.0f))
        v = 0.0f;
    if (v > 1.0f)
        v = 1.0f;
    widget_fill(0, y0, width, 1, PROGRESS_FRAME_COLOUR);
    widget_fill(0, y0 + hb - 1, width, 1, PROGRESS_FRAME_COLOUR);
    widget_fill(0, y0 + 1, 1, hb - 2, PROGRESS_FRAME_COLOUR);
    widget_fill(width - 1, y0 + 1, 1, hb - 2, PROGRESS_FRAME_COLOUR);
    // The two parts share the width inside the frame: at width 102 and v 0.5, f is 50, so the
    // filled part covers x 1-50 and the empty part, 102 - 50 - 2 = 50 wide, covers 51-100.
    int f = int(float(width - 2) * v);
    widget_fill(1, y0 + 1, f, hb - 2, p->filled);
    widget_fill(f + 1, y0 + 1, width - f - 2, hb - 2, p->empty);
    if (p->style & PROGRESS_SHOW_NUMBER) {
        cstring<16> number;
        // Uses the unlimited value, so 1.5 at scale 100 reads 150 over a full bar. It is drawn
        // after both fills, which would otherwise cover it.
        progress_format_number(&number, p->format.c_str(), rounded_number(p));
        TextRect r{1, y0 + 1, width - 2, hb - 2};
        font_draw_text(&r, font, window_get_text_colour(p), number.c_str(), 0xF0);
    }
}
