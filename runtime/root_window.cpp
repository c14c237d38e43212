// The root window the runtime is started on: its procedure, the placement
// of the page area, and the logos it shows while there is no page.

#include <cstring>

#include "foundation/alloc.h"

#include "foundation/xml.h"
#include "platform/render/renderer.h"
#include "platform/resource/resource.h"
#include "runtime/device_runtime.h"

namespace {

// Built-in logo art, drawn here rather than stored: a row of rounded marks
// (the logo) and a thin rule (the sublogo), each at 1x and 2x.
struct Logo {
    const char* name;
    int width, height;  // logical size
    bool rule;
};

const Logo kLogos[] = {
    {"korvologo/logo", 240, 60, false},
    {"korvologo/logo_small", 120, 30, false},
    {"korvologo/sublogo", 120, 12, true},
    {"korvologo/sublogo_small", 60, 6, true},
};
constexpr int kLogoCount = 4;

struct LogoArt {
    PIXMAP* bitmaps[2 * kLogoCount] = {};
    ResourceRecord* records[kLogoCount] = {};
    bool made = false;
};

LogoArt& art() {
    static LogoArt a;
    return a;
}

PIXMAP* make_logo(const Logo& logo, int scale) {
    int w = logo.width << scale, h = logo.height << scale;
    size_t bytes = sizeof(PIXMAP) + size_t(w) * size_t(h) * 4;
    PIXMAP* p = static_cast<PIXMAP*>(mem_calloc(1, bytes));
    if (!p)
        return nullptr;
    p->format = 0x8888;
    p->width = uint16_t(w);
    p->height = uint16_t(h);
    p->scale = int16_t(scale);
    uint32_t* px = static_cast<uint32_t*>(p->data());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint32_t alpha = 0;
            if (logo.rule) {
                alpha = y > h / 3 && y < h - h / 3 ? 0xFF : 0;
            } else {
                // Five discs across the width.
                int cell = w / 5;
                int cx = (x / cell) * cell + cell / 2, cy = h / 2;
                int r = (cell < h ? cell : h) * 2 / 5;
                int dx = x - cx, dy = y - cy;
                alpha = dx * dx + dy * dy <= r * r ? 0xFF : 0;
            }
            px[y * w + x] = (alpha << 24) | 0xE0E0E0u;
        }
    return p;
}

void draw_centred(PIXMAP* b, int x, int y) {
    if (b && g_renderer.draw_bitmap)
        g_renderer.draw_bitmap(x, y, b, 0, 0);
}

}  // namespace

void runtime_logos_register() {
    LogoArt& a = art();
    if (a.made)
        return;
    a.made = true;
    for (int i = 0; i < kLogoCount; i++) {
        a.bitmaps[2 * i] = make_logo(kLogos[i], 0);
        a.bitmaps[2 * i + 1] = make_logo(kLogos[i], 1);
        cstring<64> twin;
        twin.format("%s@2x", kLogos[i].name);
        resource_add_memory_bitmap(kLogos[i].name, a.bitmaps[2 * i]);
        resource_add_memory_bitmap(twin.c_str(), a.bitmaps[2 * i + 1]);
    }
}

void runtime_logos_acquire() {
    LogoArt& a = art();
    for (int i = 0; i < kLogoCount; i++)
        if (!a.records[i])
            a.records[i] = resource_get_bitmap(kLogos[i].name);
}

void runtime_logos_release() {
    LogoArt& a = art();
    for (ResourceRecord*& r : a.records) {
        resource_release(r);
        r = nullptr;
    }
}

void runtime_place_pages(DeviceRuntime* rt) {
    WINDOW* root = rt->hooks.root;
    if (!window_is_live(root))
        return;
    int w = rt->hooks.width, h = rt->hooks.height;
    window_set_content_size(root, w, h);
    // One bar can make the other needed (it narrows the view): settle them.
    for (int i = 0; i < 2 && window_update_scrollbars(root); i++) {}
    // The surface shows beside the bars, never under them: a control
    // repainting alone would otherwise draw over a bar.
    int vw = window_get_view_width(root), vh = window_get_view_height(root);
    int x = vw > w ? (vw - w) / 2 : 0, y = vh > h ? (vh - h) / 2 : 0;
    window_set_client_rect(root, x, y, vw > w ? w : vw, vh > h ? h : vh);
    if (vw > w)
        window_set_scroll_x(root, 0);
    if (vh > h)
        window_set_scroll_y(root, 0);
}

intptr_t project_window_proc(WINDOW* window, int message, intptr_t p1, intptr_t p2, intptr_t p3) {
    if (intptr_t r = window_call_class_proc(window, message, p1, p2, p3))
        return r;
    DeviceRuntime* rt = reinterpret_cast<DeviceRuntime*>(window_get_property(window, "KORVO"));
    switch (message) {
        case MSG_XML_CHILD:
            return rt ? project_read_element(rt, reinterpret_cast<XML_TAG*>(p1), uint32_t(p2),
                                             reinterpret_cast<string*>(p3))
                      : 0;
        case MSG_SIZE:
            if (rt)
                runtime_place_pages(rt);
            return 1;
        case MSG_XML_WRITE_CHILDREN:
            if (rt && p1)
                project_write(rt, *reinterpret_cast<string*>(p1), p2 != 0);
            return 1;
        default: return 0;
    }
}

void project_paint(WINDOW* window, int width, int height) {
    window_fill_background(window, 0, 0, width, height, 0);
    DeviceRuntime* rt = reinterpret_cast<DeviceRuntime*>(window_get_property(window, "KORVO"));
    if (!rt || window->first)
        return;
    // The logo once, centred in the part of the page area in view. The
    // sublogo is not drawn: the art repeats the logo's mark in it, so the
    // mark showed twice, the second one cut off by a short view.
    LogoArt& a = art();
    const WindowRect& c = window->client;
    ResourceRecord* logo = a.records[0];
    PIXMAP* large = logo ? logo->bitmap() : nullptr;
    if (large && (2 * large->logical_height() >= rt->hooks.height || large->logical_width() > c.width ||
                  large->logical_height() > c.height))
        logo = a.records[1];
    PIXMAP* l = logo ? logo->bitmap() : nullptr;
    if (l && l->logical_width() <= c.width && l->logical_height() <= c.height)
        draw_centred(l, c.x + (c.width - l->logical_width()) / 2, c.y + (c.height - l->logical_height()) / 2);
}
