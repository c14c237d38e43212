// Tooltips (the HINT class and when it shows) and the BKG background panel.

#include "foundation/os/threads.h"
#include "platform/font/font.h"
#include "platform/resource/resource.h"
#include "toolkit/toolkit_internal.h"
#include "toolkit/window.h"

namespace {

// Keeps track of one tooltip at a time, with its owner and timing in the shared window_state().
// hint_request either shows a tip at once or marks one as pending with a time stamp;
// hint_show_hovered finds the text for the hovered window, and hint_show takes down the old tip,
// places the new one by its owner and records it. A HINT window holds its text twice, as given and
// as wrapped for painting. tk_register_builtin_classes has to run before the first tip, which is
// created by class name.
struct HINT : WINDOW {
    cstring<4096> display;
    cstring<4096> source;
};

struct BKG : WINDOW {};

WindowClass g_hint_class;
WindowClass g_bkg_class;

// Starts from source each time, so line breaks made for an earlier font or text never pile up in
// display.
void hint_wrap(HINT* h) {
    h->display.assign(h->source);
    font_wrap_text(tk_font_data(h->font), &h->display, h->rect.width, h->rect.height);
}

intptr_t hint_proc(WINDOW* w, int message, intptr_t p1, intptr_t, intptr_t) {
    HINT* h = static_cast<HINT*>(w);
    switch (message) {
        case MSG_CREATE: {
            const auto* info = reinterpret_cast<const WindowCreateInfo*>(p1);
            w->flags |= WF_NO_TAB_FOCUS;
            window_set_align(w, 0xD0);
            h->source.assign(info && info->text ? *info->text : h->text);
            hint_wrap(h);
            return 1;
        }
        case MSG_SETTEXT:
            if (p1)
                h->source.assign(*reinterpret_cast<const string*>(p1));
            hint_wrap(h);
            return 0;
        // Answers the wrapped copy; the text as it was given is reached through tk_hint_source.
        case MSG_GETTEXT:
            if (p1)
                reinterpret_cast<string*>(p1)->assign(h->display);
            return reinterpret_cast<intptr_t>(&h->display);
        case MSG_SETFONT: hint_wrap(h); return 1;
        case MSG_HITTEST: return -1;
        default: return 0;
    }
}

void hint_paint(WINDOW* w, int width, int height) {
    HINT* h = static_cast<HINT*>(w);
    window_fill_background(w, 0, 0, width, height, 0x807A5F);
    if (g_renderer.fill_rect) {
        // The sides start at row 1 and are height - 2 long, so no corner is filled twice: at
        // height 20 they cover rows 1 to 18.
        g_renderer.fill_rect(0, 0, width, 1, 0);
        g_renderer.fill_rect(0, 1, 1, height - 2, 0);
        g_renderer.fill_rect(width - 1, 1, 1, height - 2, 0);
        g_renderer.fill_rect(0, height - 1, width, 1, 0);
    }
    TextRect r;
    r.x = 1;
    r.y = 1;
    r.w = width - 2;
    r.h = height - 2;
    font_draw_text_rect(r, tk_font_data(w->font), 0, h->display.c_str(), int(w->flags & WF_ALIGN_MASK));
}

intptr_t bkg_proc(WINDOW*, int message, intptr_t, intptr_t, intptr_t) { return message == MSG_CREATE ? 1 : 0; }

void bkg_paint(WINDOW* w, int width, int height) { window_fill_background(w, 0, 0, width, height, 0x515151); }

void note_closed() {
    WindowSystemState& st = window_state();
    st.hint_closed_time = time_ms();
    // Tells a real closing from the initial state, in which the closing time means nothing to
    // hint_request.
    st.hint_closed_once = true;
}

}  // namespace

WindowClass* hint_class() { return &g_hint_class; }
WindowClass* bkg_class() { return &g_bkg_class; }

// The pointer leads into the tip itself, so it is good only while that window lives; other windows
// and dead ones get a shared empty string.
const string* tk_hint_source(WINDOW* w) {
    static mstring empty("");
    if (!window_is_live(w) || w->klass != &g_hint_class)
        return &empty;
    return &static_cast<HINT*>(w)->source;
}

void tk_register_builtin_classes() {
    window_class_init(&g_bkg_class, "BKG", window_factory_of<BKG>, nullptr, bkg_proc, bkg_paint);
    window_class_init(&g_hint_class, "HINT", window_factory_of<HINT>, nullptr, hint_proc, hint_paint);
    window_register_class(&g_bkg_class, 0);
    window_register_class(&g_hint_class, 0);
}

void hint_close() {
    WindowSystemState& st = window_state();
    st.hint_owner = nullptr;
    if (WINDOW* tip = st.hint_window) {
        // Cleared before the destroy, so that nothing run by it finds a dying tip here.
        st.hint_window = nullptr;
        window_destroy(tip);
        note_closed();
    }
}

int hint_enable(int on) {
    WindowSystemState& st = window_state();
    st.hints_enabled = on != 0;
    if (!on) {
        st.hint_pending = false;
        hint_close();
    }
    return 1;
}

bool hint_is_enabled() { return window_state().hints_enabled; }
WINDOW* hint_get_owner() { return window_state().hint_owner; }

void hint_request() {
    WindowSystemState& st = window_state();
    uint32_t now = time_ms();
    // Moving on soon after a tip closed shows the next one without a wait. The unsigned difference
    // survives the clock's wrap: closed at 0xFFFFFF00 and asked at 0x100 gives 512, which is below
    // 800.
    if (st.hint_closed_once && uint32_t(now - st.hint_closed_time) < 800) {
        st.hint_pending = false;
        hint_show_hovered();
        return;
    }
    st.hint_request_time = now;
    st.hint_pending = true;
}

void hint_show_hovered() {
    WINDOW* w = window_state().hovered;
    if (!window_is_live(w))
        return;
    const string* text = &w->hint;
    intptr_t r = window_send_message(w, MSG_GETHINT);
    // Answering the message may have destroyed the window, and text still points into it.
    if (!window_is_live(w))
        return;
    if (r)
        text = reinterpret_cast<const string*>(r);
    if (text->empty())
        return;
    hint_show(w, *text);
}

WINDOW* hint_show_str(WINDOW* window, const char* text) {
    mstring view(text ? text : "");
    return hint_show(window, view);
}

// A null or dead window, or an empty text, only takes down the current tip and gives null.
WINDOW* hint_show(WINDOW* window, const string& text) {
    WindowSystemState& st = window_state();
    // The text may live in the window or the tooltip about to go: copy it.
    cstring<4096> copy;
    copy.assign(text);
    if (window && !window_is_live(window))
        window = nullptr;
    st.hint_owner = window;
    if (WINDOW* tip = st.hint_window) {
        st.hint_window = nullptr;
        window_destroy(tip);
        note_closed();
    }
    // Set again in case something run by the destroy changed it, as hint_close does.
    st.hint_owner = window;
    if (!window || copy.empty())
        return nullptr;
    WINDOW* q = tk_top_level(window);
    if (!q)
        return nullptr;

    TextRect extent;
    font_text_extent(tk_font_data(st.default_font), &extent, copy.c_str(), -1, 0);
    int w = extent.w + 4, h = extent.h + 4;

    // Centred on the owner, in the top-level window's client coordinates: an owner 40 wide at 100
    // with a tip 100 wide gives -30 + 100 = 70.
    int x = ((window->rect.width - w) >> 1) + window->abs_x - q->abs_x - q->client.x;
    if (x < 0)
        x = 0;
    if (x + w > q->client.width)
        x = q->client.width - w;
    int top = window->abs_y - (q->abs_y + q->client.y);
    // Below the owner unless the tip would pass the client's bottom: with a client height of 300,
    // top 280, owner height 15 and tip height 18, 313 is too far, so the tip goes above at 262.
    int y = top + window->rect.height + h > q->client.height ? top - h : top + window->rect.height;

    LayoutRect layout = LayoutRect::make(x, y, w, h, 0);
    WINDOW* tip = window_create_v("HINT", copy, layout, q, 0);
    if (!tip)
        return nullptr;
    ResourceRecord* font = resource_get_font(nullptr, 10, 0);
    window_set_font(tip, font);
    resource_release(font);
    if (!window_is_live(tip))
        return nullptr;
    window_set_align(tip, TEXT_ALIGN_HCENTER | TEXT_ALIGN_VCENTER);
    // Creating the tooltip may have destroyed its owner.
    if (!window_is_live(window)) {
        window_destroy(tip);
        return nullptr;
    }
    // Recorded only after the checks above, so an early return leaves no dead tip in the state.
    st.hint_window = tip;
    st.hint_owner = window;
    return tip;
}
