// The RENDERER record and what is common to every back end: origin, clip
// arithmetic, frame timing and the present of what was redrawn.
#include "platform/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/error.h"
#include "foundation/os/threads.h"
#include "platform/shell/native_window.h"

// Holds the one global drawing record and the back-end table, and puts argument checks and clip
// arithmetic between callers and the installed back end. render_begin_window sets sizes, origin
// and clip for a frame; the clip calls then turn origin-relative rectangles into target
// coordinates, cut them to clip_limit and pass them on. render_present converts the toolkit's
// clean rectangles to device pixels and updates the frame timing. Back-end entries are tested for
// null before use, so one that is not provided is skipped.
RENDERER g_renderer;
RenderBackend g_render_backend;

namespace {
float g_frame_load = 0.0f;
float g_last_present = 0.0f;
RenderMessageFn g_message_hook = nullptr;
}  // namespace

int pixmap_bytes_per_pixel(uint16_t format) {
    switch (format) {
        case PIXMAP_8888: return 4;
        case PIXMAP_0888: return 3;
        default: return 2;
    }
}

bool pixmap_has_alpha(uint16_t format) { return format == PIXMAP_8888 || format == PIXMAP_3454; }

void render_install_backend(const RENDERER& slots, const RenderBackend& backend) {
    // The state fields are copied over one by one, so a field added to the drawing state must be
    // added here too, or installing a back end resets it. The software back end comes through here
    // again whenever it makes a new device, which can happen in the middle of a frame.
    RENDERER r = slots;
    const RENDERER& keep = g_renderer;
    r.origin_x = keep.origin_x;
    r.origin_y = keep.origin_y;
    r.topmost = keep.topmost;
    r.target_width = keep.target_width;
    r.target_height = keep.target_height;
    r.raw_width = keep.raw_width;
    r.raw_height = keep.raw_height;
    std::memcpy(r.clip_limit, keep.clip_limit, sizeof keep.clip_limit);
    std::memcpy(r.clip, keep.clip, sizeof keep.clip);
    g_renderer = r;
    g_render_backend = backend;
}

void render_reset_slots() { render_install_backend(RENDERER{}, RenderBackend{}); }

// ---- frames ---------------------------------------------------------------

bool render_begin_window(NATIVEWINDOW* window) {
    if (!window || !g_render_backend.begin_window)
        return false;
    int w = window->width, h = window->height;
    // The back end goes first: when it refuses the window, the sizes, origin and clip of the
    // previous frame stay as they were.
    if (!g_render_backend.begin_window(window, w, h))
        return false;
    RENDERER& r = g_renderer;
    r.raw_width = w;
    r.raw_height = h;
    // Bits 0-1 are the rotation, and an odd one swaps the sides: an 800 x 600 window with rotation
    // 1 gives a target of 600 x 800. The raw size stays unswapped for the point mapping.
    int rot = (int)(display_get_orientation() & 3);
    r.target_width = (rot == 1 || rot == 3) ? h : w;
    r.target_height = (rot == 1 || rot == 3) ? w : h;
    r.origin_x = r.origin_y = 0;
    int limit[4] = {0, 0, r.target_width, r.target_height};
    std::memcpy(r.clip_limit, limit, sizeof limit);
    // The clip is written without render_apply_clip, so the back end has to start a window with
    // the whole of it open.
    std::memcpy(r.clip, limit, sizeof limit);
    return true;
}

void render_end_frame() {
    if (g_render_backend.end_frame)
        g_render_backend.end_frame();
}

void render_present(NATIVEWINDOW* window, const int* clean_xywh, int count) {
    float now = time_seconds();
    // 0.025 seconds since the last present gives 1.5. g_last_present is read from the clock after
    // the back end is done, so time spent presenting is not counted.
    g_frame_load = (now - g_last_present) / 0.016666666f;
    if (window && g_render_backend.present) {
        // The toolkit's clean rectangles are in its units; the back end works in
        // window-relative device pixels. A clean rectangle may only shrink in the
        // conversion, never grow over pixels that were redrawn.
        float fx = display_get_dpi_scale() * display_get_scale_x();
        float fy = display_get_dpi_scale() * display_get_scale_y();
        const int kMax = 1024;
        int device[kMax * 4];
        int n = 0;
        // Clean rectangles past kMax are dropped, which only means that their pixels are shown
        // again.
        for (int i = 0; clean_xywh && i < count && n < kMax; i++) {
            const int* c = clean_xywh + i * 4;
            // The near edges round up and the far edges down: at scale 1.5 the rectangle {1, 1, 3,
            // 3} covers 1.5 to 6 and becomes 2 to 6, so 4 pixels wide. One that rounds to nothing
            // is skipped.
            double x0 = std::ceil(c[0] * (double)fx), y0 = std::ceil(c[1] * (double)fy);
            double x1 = std::floor(((double)c[0] + c[2]) * fx), y1 = std::floor(((double)c[1] + c[3]) * fy);
            if (x1 <= x0 || y1 <= y0)
                continue;
            const double lim = 1 << 30;
            device[n * 4 + 0] = (int)std::clamp(x0, -lim, lim);
            device[n * 4 + 1] = (int)std::clamp(y0, -lim, lim);
            device[n * 4 + 2] = (int)std::clamp(x1 - x0, 0.0, lim);
            device[n * 4 + 3] = (int)std::clamp(y1 - y0, 0.0, lim);
            n++;
        }
        g_render_backend.present(window, device, n);
    }
    g_last_present = time_seconds();
}

void render_present_window(NATIVEWINDOW* window) {
    if (window && g_render_backend.present_window)
        g_render_backend.present_window(window);
}

float render_frame_load() { return g_frame_load; }

bool render_make_current(NATIVEWINDOW* window) {
    if (!window || !g_render_backend.make_current)
        return false;
    return g_render_backend.make_current(window);
}

// ---- origin and clip ------------------------------------------------------

void render_set_origin(int x, int y) {
    g_renderer.origin_x = x;
    g_renderer.origin_y = y;
}

void render_set_clip_limit(const int* r) {
    if (!r)
        return;
    RENDERER& R = g_renderer;
    // A negative corner moves to 0 and takes its overhang off the size: x -10 with width 50
    // becomes x 0 with width 40. The sums are 64-bit so that large sizes cannot wrap.
    int x0 = std::max(r[0], 0), y0 = std::max(r[1], 0);
    long long w = (long long)r[2] + std::min(r[0], 0), h = (long long)r[3] + std::min(r[1], 0);
    w = std::min<long long>(w, (long long)R.target_width - x0);
    h = std::min<long long>(h, (long long)R.target_height - y0);
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    R.clip_limit[0] = x0;
    R.clip_limit[1] = y0;
    R.clip_limit[2] = (int)w;
    R.clip_limit[3] = (int)h;
    // render_set_clip adds the origin again, so it is subtracted here. The clip is thereby reset
    // to the whole new limit.
    render_set_clip(x0 - R.origin_x, y0 - R.origin_y, (int)w, (int)h);
}

void render_set_clip(int x, int y, int w, int h) {
    RENDERER& R = g_renderer;
    const int* L = R.clip_limit;
    long long X = (long long)x + R.origin_x, W = w;
    // The width must shrink before X moves, as the difference is what was cut off. With a limit
    // from 100 to 300, origin 50, x -20 and width 150, X is 30; 70 pixels go, leaving 80 from 100.
    if (X < L[0]) {
        W -= L[0] - X;
        X = L[0];
    }
    W = std::max(0LL, std::min(W, (long long)L[0] + L[2] - X));
    long long Y = (long long)y + R.origin_y, H = h;
    if (Y < L[1]) {
        H -= L[1] - Y;
        Y = L[1];
    }
    H = std::max(0LL, std::min(H, (long long)L[1] + L[3] - Y));
    R.clip[0] = (int)X;
    R.clip[1] = (int)Y;
    R.clip[2] = (int)W;
    R.clip[3] = (int)H;
    render_apply_clip();
}

void render_set_clip(const int* xywh) {
    if (xywh)
        render_set_clip(xywh[0], xywh[1], xywh[2], xywh[3]);
}

void render_reset_clip() {
    const RENDERER& R = g_renderer;
    render_set_clip(R.clip_limit[0] - R.origin_x, R.clip_limit[1] - R.origin_y, R.clip_limit[2], R.clip_limit[3]);
}

void render_apply_clip() {
    const RENDERER& R = g_renderer;
    if (g_render_backend.set_clip)
        g_render_backend.set_clip(R.clip[0], R.clip[1], R.clip[2], R.clip[3]);
}

// ---- polygons -------------------------------------------------------------

void render_fill_polygon(int count, const float* points, COLOR color) {
    if (points && g_render_backend.fill_polygon)
        g_render_backend.fill_polygon(count, points, color);
}

void render_fill_polygon_textured(int count, const float* points, PIXMAP* bitmap, const float* texture_points,
                                  COLOR color) {
    if (points && bitmap && texture_points && g_render_backend.fill_polygon_textured)
        g_render_backend.fill_polygon_textured(count, points, bitmap, texture_points, color);
}

// ---- coordinates ----------------------------------------------------------

namespace {

// What render_map_point reads, read once for several points.
struct PointMap {
    float ox, oy, raw_w, raw_h, sx, sy;
    uint32_t r, f;
    PointMap() {
        const RENDERER& R = g_renderer;
        ox = (float)R.origin_x;
        oy = (float)R.origin_y;
        raw_w = (float)R.raw_width;
        raw_h = (float)R.raw_height;
        uint32_t o = display_get_orientation();
        r = o & 3;
        f = o;
        // The rotation is expressed as an axis swap plus mirrors: 1 mirrors y, 2 both axes, 3 x.
        // Exclusive-or lets the orientation's own mirror bits 4 and 8 cancel them.
        if (r == 2 || r == 3)
            f ^= 4;
        if (r == 1 || r == 2)
            f ^= 8;
        sx = display_get_scale_x();
        sy = display_get_scale_y();
    }
    void map(float x, float y, float* out_x, float* out_y) const {
        // Order matters: add the origin, swap the axes for odd rotations, mirror within the raw
        // window, then scale. For orientation 1 in an 800 x 600 window the point (10, 20) becomes
        // (20, 10) and then (20, 590).
        float X = x + ox, Y = y + oy;
        if (r == 1 || r == 3)
            std::swap(X, Y);
        if (f & 8)
            Y = raw_h - Y;
        if (f & 4)
            X = raw_w - X;
        *out_x = X * sx;
        *out_y = Y * sy;
    }
};

}  // namespace

void render_map_point(float x, float y, float* out_x, float* out_y) { PointMap().map(x, y, out_x, out_y); }

void render_map_corners(float x0, float y0, float x1, float y1, float out[8]) {
    PointMap m;
    m.map(x0, y0, &out[0], &out[1]);
    m.map(x1, y0, &out[2], &out[3]);
    m.map(x1, y1, &out[4], &out[5]);
    m.map(x0, y1, &out[6], &out[7]);
}

// ---- rectangle lists ------------------------------------------------------

int render_rects_subtract(int* list, int count, int capacity, const int* cut) {
    if (!list || !cut || count <= 0)
        return count < 0 ? 0 : count;
    long long cx0 = cut[0], cy0 = cut[1], cx1 = cx0 + cut[2], cy1 = cy0 + cut[3];
    if (cut[2] <= 0 || cut[3] <= 0)
        return count;
    // Only entries below examined_limit are still to be tested; pieces appended behind them lie
    // outside the cut already.
    int i = 0, n = count, examined_limit = count;
    while (i < examined_limit) {
        int* r = list + i * 4;
        long long x0 = r[0], y0 = r[1], x1 = x0 + r[2], y1 = y0 + r[3];
        if (x1 <= cx0 || x0 >= cx1 || y1 <= cy0 || y0 >= cy1) {
            i++;
            continue;
        }
        if (n >= capacity)
            break;  // full: the rest stays as it is
        // Remove r: the last entry takes its place (examined next if unexamined).
        n--;
        if (i != n)
            std::memcpy(r, list + n * 4, 4 * sizeof(int));
        if (n < examined_limit)
            examined_limit = n;
        long long oy0 = std::max(y0, cy0), oy1 = std::min(y1, cy1);
        long long pieces[4][4] = {
            {x0, y0, x1 - x0, cy0 - y0},      // above, full width
            {x0, oy0, cx0 - x0, oy1 - oy0},   // left, overlap height
            {cx1, oy0, x1 - cx1, oy1 - oy0},  // right
            {x0, cy1, x1 - x0, y1 - cy1},     // below, full width
        };
        for (auto& p : pieces) {
            if (p[2] <= 0 || p[3] <= 0)
                continue;
            if (n >= capacity)
                break;
            int* d = list + n * 4;
            d[0] = (int)p[0];
            d[1] = (int)p[1];
            d[2] = (int)p[2];
            d[3] = (int)p[3];
            n++;
        }
    }
    return n;
}

bool render_rect_intersect(int* rect, const int* clip) {
    if (!rect || !clip)
        return false;
    // Rectangles that only touch count as empty: the size is zeroed and the corner left alone.
    // {10, 10, 50, 50} cut to {40, 0, 100, 30} gives {40, 10, 20, 20}.
    long long x0 = std::max(rect[0], clip[0]), y0 = std::max(rect[1], clip[1]);
    long long x1 = std::min((long long)rect[0] + rect[2], (long long)clip[0] + clip[2]);
    long long y1 = std::min((long long)rect[1] + rect[3], (long long)clip[1] + clip[3]);
    if (x1 <= x0 || y1 <= y0) {
        rect[2] = rect[3] = 0;
        return false;
    }
    rect[0] = (int)x0;
    rect[1] = (int)y0;
    rect[2] = (int)(x1 - x0);
    rect[3] = (int)(y1 - y0);
    return true;
}

// ---- messages -------------------------------------------------------------

void render_set_message_hook(RenderMessageFn fn) { g_message_hook = fn; }

void render_message(const char* title, const char* text) {
    // The hook receives both pointers as given, null included; only the printed form replaces null
    // with an empty text.
    if (g_message_hook)
        g_message_hook(title, text);
    else
        debug_print("%s: %s\n", title ? title : "", text ? text : "");
}
