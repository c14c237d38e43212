#include "editor/window_placement.h"

#include <algorithm>
#include <cmath>

#include "foundation/os/sysinfo.h"

namespace {

constexpr int32_t kFallback[4] = {0, 0, 1000, 740};

// A work area in toolkit units: only whole units that lie on the screen.
WindowRect to_units(const OS_RECT& a, float scale) {
    const double s = scale > 0 ? scale : 1.0;
    const int32_t left = int32_t(std::ceil(a.x / s)), top = int32_t(std::ceil(a.y / s));
    const int32_t right = int32_t(std::floor((double(a.x) + a.width) / s));
    const int32_t bottom = int32_t(std::floor((double(a.y) + a.height) / s));
    return WindowRect{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// The rectangle moved and cut so that it lies wholly inside the area.
WindowRect inside(WindowRect r, const WindowRect& area) {
    r.width = std::clamp(r.width, 1, std::max(1, area.width));
    r.height = std::clamp(r.height, 1, std::max(1, area.height));
    r.x = std::clamp(r.x, area.x, area.x + area.width - r.width);
    r.y = std::clamp(r.y, area.y, area.y + area.height - r.height);
    return r;
}

}  // namespace

WindowRect main_window_rect(const int32_t* stored, float dpi_scale) {
    // A rectangle without an inside is a damaged value, not a place.
    if (stored && (stored[2] <= 0 || stored[3] <= 0))
        stored = nullptr;
    const int32_t* from = stored ? stored : kFallback;
    WindowRect r{from[0], from[1], from[2], from[3]};
    os_monitor first = os_monitor_first();
    if (!first)
        return r;
    const double s = dpi_scale > 0 ? dpi_scale : 1.0;
    OS_RECT work{0, 0, 0, 0};
    if (!stored) {
        os_monitor_rect(first, &work.x, &work.y, &work.width, &work.height);
        return to_units(work, float(s));
    }
    // The monitor that holds most of the window, else the closest one.
    auto device = [s](int32_t v) { return int(std::clamp(std::round(v * s), -1e9, 1e9)); };
    const int64_t right = int64_t(r.x) + std::max(1, r.width), bottom = int64_t(r.y) + std::max(1, r.height);
    os_work_area_near(device(r.x), device(r.y), device(int32_t(std::min<int64_t>(right, INT32_MAX))),
                      device(int32_t(std::min<int64_t>(bottom, INT32_MAX))), &work.x, &work.y, &work.width,
                      &work.height);
    return inside(r, to_units(work, float(s)));
}
