// STATIC: word-wrapped text labels.

#include "toolkit/widgets/button.h"

namespace {

WindowClass g_static_class;

// The longest end of the text that fits the width behind an ellipsis (the
// text whole when it fits), cut on a character boundary.
void cut_start(const FONTDATA* font, const string& text, int width, string& out) {
    // Characters are dropped from the front one at a time until the rest fits beside the ellipsis.
    TextRect extent;
    if (font_text_extent(font, &extent, text.c_str()) <= width) {
        out.assign(text);
        return;
    }
    const char ellipsis[2] = {char(TEXT_ELLIPSIS), 0};
    // If the ellipsis alone is wider than the label, room is negative, the loop runs to the end of
    // the text and only the ellipsis remains.
    const int room = width - font_text_extent(font, &extent, ellipsis);
    int from = 0;
    while (from < text.length) {
        from++;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping over them keeps a
        // two-byte character such as C3 A9 from being split.
        while (from < text.length && (uint8_t(text.c_str()[from]) & 0xC0) == 0x80)
            from++;
        if (font_text_extent(font, &extent, text.c_str() + from) <= room)
            break;
    }
    out.assign_cstr(ellipsis);
    out.append_cstr(text.c_str() + from);
}

void wrap(STATIC* s) {
    // Each pass starts again from the untouched source, so text wrapped for a narrow label can
    // spread out once it is wide. Without a font the copy stays unwrapped.
    s->display.assign(s->source);
    const FONTDATA* font = widget_font(s);
    if (!font)
        return;
    if (s->style & STATIC_CUT_START)
        cut_start(font, s->source, s->rect.width, s->display);
    else
        font_wrap_text(font, &s->display, s->rect.width, s->rect.height);
}

// The part of the style word that callers and XML may replace; the top eight bits keep their
// values.
constexpr uint32_t kLow24 = 0x00FFFFFF;

}  // namespace

WindowClass* static_class() { return &g_static_class; }

void static_class_init() {
    window_class_init(&g_static_class, "STATIC", window_factory_of<STATIC>, nullptr, static_proc, static_paint);
    window_register_class(&g_static_class, TAG_STATIC);
}

STATIC* static_of(WINDOW* window) { return widget_cast<STATIC>(window, &g_static_class); }

void static_set_style(WINDOW* window, uint32_t style) {
    if (STATIC* s = static_of(window)) {
        // The caller supplies the low 16 bits and bits 16 to 23 are cleared: 0x12345678 with a
        // style of 1 becomes 0x12000001.
        s->style = (s->style & ~kLow24) | (style & 0xFFFF);
        wrap(s);
        window_invalidate(s);
    }
}

intptr_t static_set_pixmap(WINDOW* window, PIXMAP* pixmap, COLOR tint) {
    STATIC* s = static_of(window);
    if (!s)
        return 0;
    // Only the pointer is kept and nothing here releases it, so the pixmap has to outlive its use
    // by the label. Null takes the picture away.
    s->pixmap = pixmap;
    s->pixmap_tint = tint;
    return window_invalidate(s);
}

intptr_t static_set_colours(WINDOW* window, COLOR background, COLOR border) {
    STATIC* s = static_of(window);
    if (!s)
        return 0;
    s->background = background;
    s->border = border;
    return window_invalidate(s);
}

intptr_t static_proc(WINDOW* window, int message, intptr_t p1, intptr_t, intptr_t) {
    STATIC* s = static_of(window);
    if (!s)
        return 0;
    switch (message) {
        case MSG_CREATE: {
            const auto* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            window_set_no_tab_focus(s);
            window_set_align(s, 0xD0);
            s->source.assign(info && info->text ? *info->text : s->text);
            wrap(s);
            // Creation sets both colours, so a caller's own colours have to be set afterwards.
            s->background = WIDGET_BODY_COLOUR;
            s->border = WIDGET_BORDER_COLOUR;
            return 1;
        }
        case MSG_SETTEXT:
            // Without a text the source stays and is only wrapped again, for instance to a new
            // size.
            if (p1)
                s->source.assign(*reinterpret_cast<const string*>(p1));
            wrap(s);
            return 1;
        case MSG_GETTEXT:
            // The caller gets the text as displayed, wrapped or cut, and not the source. The
            // returned pointer is to the label's own string, which the next wrap rewrites.
            if (p1)
                reinterpret_cast<string*>(p1)->assign(s->display);
            return reinterpret_cast<intptr_t>(static_cast<string*>(&s->display));
        case MSG_FOCUS: window_invalidate(s); return 0;
        case MSG_SETFONT: wrap(s); return 1;
        case MSG_XML_READ:
            s->style = (s->style & ~kLow24) | widget_xml_read_style(p1, s->style);
            window_invalidate(s);
            return 1;
        case MSG_XML_WRITE: widget_xml_write_style(p1, s->style); return 1;
        default: return 0;
    }
}

void static_paint(WINDOW* window, int width, int height) {
    STATIC* s = static_of(window);
    if (!s)
        return;
    if (!window_is_transparent(s))
        widget_fill(0, 0, width, height, s->background);
    if (s->pixmap)
        widget_draw_stretched(s->pixmap, 0, 0, width, height, s->pixmap_tint);
    TextRect r{0, 0, width, height};
    if (s->style & STATIC_BORDER) {
        widget_fill(0, 0, width, 1, s->border);
        // The sides leave out the first and last row, which the top and bottom lines already
        // cover.
        widget_fill(0, 1, 1, height - 2, s->border);
        widget_fill(width - 1, 1, 1, height - 2, s->border);
        widget_fill(0, height - 1, width, 1, s->border);
        // The text keeps clear of the border: a label of 100 x 20 leaves it 92 x 16, starting at
        // 4, 2.
        r = TextRect{4, 2, width - 8, height - 4};
    }
    widget_draw_label(s, r, s->display.c_str(), int(window_get_flags(s) & WF_ALIGN_MASK));
}
