/*
 * Works out where a top-level window should open and moves it there. window_place_on_screen picks
 * an owner, asks for the work area near it, lets placement_rect do the arithmetic and then applies
 * the size before the position. placement_rect only computes, while placement_owner reads the
 * shared window state for the focus and the root's children. Rectangles stay in toolkit units
 * except inside placement_work_area, which converts to device pixels and back.
 */
#include "toolkit/placement.h"

#include <cmath>

#include "foundation/os/sysinfo.h"
#include "platform/shell/native_window.h"
#include "toolkit/toolkit_internal.h"

namespace {

int clamp_to(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

// Edges may touch: in an area 100 wide from 0, a window at 60 that is 40 wide ends at 100 and
// counts as inside. The sums are 64-bit so large coordinates cannot wrap.
bool inside(const WindowRect& r, const WindowRect& area) {
    return r.x >= area.x && r.y >= area.y && int64_t(r.x) + r.width <= int64_t(area.x) + area.width &&
           int64_t(r.y) + r.height <= int64_t(area.y) + area.height;
}

bool shown_top_level(WINDOW* w) { return window_is_live(w) && (w->flags & WF_VISIBLE) && w->native; }

}  // namespace

WindowRect placement_rect(int width, int height, const WindowRect* owner, const WindowRect* remembered,
                          const WindowRect& work) {
    WindowRect r{0, 0, width < 0 ? 0 : width, height < 0 ? 0 : height};
    if (work.width <= 0 || work.height <= 0) {
        // No monitor to fit: keep the size, centre on what there is.
        if (remembered)
            return WindowRect{remembered->x, remembered->y, r.width, r.height};
        if (owner) {
            r.x = owner->x + (owner->width - r.width) / 2;
            r.y = owner->y + (owner->height - r.height) / 2;
        }
        return r;
    }
    if (r.width > work.width)
        r.width = work.width;
    if (r.height > work.height)
        r.height = work.height;
    // Tested after the shrinking above, so the place is judged with the size the window will
    // really get.
    if (remembered) {
        WindowRect kept{remembered->x, remembered->y, r.width, r.height};
        if (inside(kept, work))
            return kept;
    }
    const WindowRect& centre_on = owner ? *owner : work;
    r.x = int(int64_t(centre_on.x) + (int64_t(centre_on.width) - r.width) / 2);
    r.y = int(int64_t(centre_on.y) + (int64_t(centre_on.height) - r.height) / 2);
    // The size already fits, so low never exceeds high. An owner at 100, 200 wide, centres a 500
    // wide window at -50, which becomes 0 when the work area starts there.
    r.x = clamp_to(r.x, work.x, work.x + work.width - r.width);
    r.y = clamp_to(r.y, work.y, work.y + work.height - r.height);
    return r;
}

WindowRect placement_work_area(const WindowRect& near) {
    // Monitors speak in device pixels; toolkit windows in units of the DPI
    // scale (a position is multiplied by it when it reaches the screen).
    float k = display_get_dpi_scale();
    // Written as a negation so that a NaN scale also falls back to 1.
    if (!(k > 0.0f))
        k = 1.0f;
    OS_RECT device{0, 0, 0, 0};
    display_work_area(int(std::trunc(float(near.x) * k)), int(std::trunc(float(near.y) * k)),
                      int(std::trunc(float(near.width) * k)), int(std::trunc(float(near.height) * k)), &device);
    // Rounded inward, so that the scaled rectangle stays inside the device's.
    int x0 = int(std::ceil(float(device.x) / k)), y0 = int(std::ceil(float(device.y) / k));
    // At scale 1.5 a device edge at 1000 gives 666, which is 999 in pixels; rounding up would give
    // 667 and overshoot.
    int x1 = int(std::floor(float(device.x + device.width) / k));
    int y1 = int(std::floor(float(device.y + device.height) / k));
    return WindowRect{x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

WINDOW* placement_owner(WINDOW* window) {
    WindowSystemState& st = window_state();
    if (!st.root)
        return nullptr;
    WINDOW* focused = tk_top_level(st.focus);
    if (focused != window && shown_top_level(focused))
        return focused;
    for (WINDOW* w = st.root->first; w; w = w->next)
        if (w != window && shown_top_level(w))
            return w;
    return nullptr;
}

int window_place_on_screen(WINDOW* window, const WindowRect* remembered) {
    WindowSystemState& st = window_state();
    if (!window_is_live(window) || !st.root || window->owner != st.root)
        return 0;
    WINDOW* owner = placement_owner(window);
    WindowRect near = owner ? owner->rect : (remembered ? *remembered : window->rect);
    WindowRect work = placement_work_area(near);
    WindowRect r =
        placement_rect(window->rect.width, window->rect.height, owner ? &owner->rect : nullptr, remembered, work);
    if (r.width != window->rect.width || r.height != window->rect.height) {
        window_set_size(window, r.width, r.height, 0);
        // Resizing may run handlers that destroy the window, so it is checked again before the
        // move.
        if (!window_is_live(window))
            return 0;
    }
    window_move(window, r.x, r.y, 0);
    return window_is_live(window) ? 1 : 0;
}
