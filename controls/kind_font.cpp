// Window fonts and wrapped texts shared by the display kinds.

#include "controls/kind_font.h"

#include "platform/font/font.h"
#include "platform/resource/resource.h"

// Gives a window its font through the resource manager, then wraps and draws text with the glyph
// data of whatever font the window holds at that moment, so the font has to be set before text is
// wrapped or drawn.
bool kind_set_font_size(WINDOW* window, int size) {
    ResourceRecord* font = resource_get_font(nullptr, size, 0);
    if (!font)
        return false;
    bool ok = font->font() != nullptr;
    // A record without glyph data leaves the window's present font in place.
    if (ok)
        window_set_font(window, font);
    // Returns the lookup's own reference on success and failure alike.
    resource_release(font);
    return ok;
}

const FONTDATA* kind_font(WINDOW* window) {
    ResourceRecord* font = window_get_font(window);
    return font ? font->font() : nullptr;
}

void kind_wrap_text(WINDOW* window, const char* source, string& out) {
    out.assign_cstr(source ? source : "");
    if (const FONTDATA* font = kind_font(window))
        font_wrap_text(font, &out, window->rect.width, window->rect.height);
}

void kind_draw_window_text(WINDOW* window, const char* text, uint32_t colour) {
    const FONTDATA* font = kind_font(window);
    if (!font || !text || !*text)
        return;
    TextRect r;
    r.w = window->rect.width;
    r.h = window->rect.height;
    font_draw_text(&r, font, colour, text, int(window_get_flags(window) & WF_ALIGN_MASK));
}
