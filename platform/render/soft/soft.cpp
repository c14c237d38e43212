// The "directx" back end on the software device.
#include "platform/render/soft/soft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/error.h"
#include "host/native.h"
#include "host/soft9/soft9.h"
#include "platform/render/backend_util.h"
#include "platform/shell/native_window.h"

namespace {

// Draws on a software device with a Direct3D 9 style interface: a drawing slot checks the device,
// turns logical coordinates and a COLOR into vertices, sets blending and sampling, and submits
// them. A window frame runs from d3d9_begin_window, which sets S.current, to d3d9_present_rect,
// which clears it; begin_draw refuses to draw while it is null. Textures are made from a PIXMAP or
// FONTDATA on first use and found again through the record attached to its header. A lost device
// is replaced by one with a higher generation number, which marks older records as stale.
constexpr uint32_t kTextureTag = make_tag("D9TX");
constexpr const char* kErrorTitle = "Direct3D Error";

// One texture made from a PIXMAP or a FONTDATA.
struct TexRecord {
    TexRecord* prev;
    TexRecord* next;
    bool listed;            // in the texture list (render targets are not)
    Soft9Texture* surface;  // render targets: the drawable texture; else null
    Soft9Texture* texture;
    int tex_width, tex_height;
    PIXMAP* bitmap;
    FONTDATA* font;
    uint32_t generation;  // device generation it was made on
};

// The state shared by all functions here. device is the software device itself; current is the
// pointer that drawing goes through, null outside a frame or render target, so that resource work
// and drawing can be told apart. The two vertex arrays are scratch space that the next draw
// overwrites, so no pointer into them may be kept.
struct State {
    Soft9Device* device = nullptr;
    Soft9Device* current = nullptr;
    Soft9Device* current_before_target = nullptr;
    bool scene_open = false;
    int fullscreen = 0;
    bool message_flag = true;
    float dpi = 1.0f;
    float proj[16] = {};
    float view[16] = {};
    uint32_t saved_orientation = 0;
    TexRecord* list = nullptr;
    int list_count = 0;
    uint32_t generation = 0;
    uint32_t transforms_generation = 0;  // device generation that holds proj and view as they are
    unsigned caps = 0;
    D3D9PresentFn present_hook = nullptr;
    PIXMAP* target = nullptr;   // bitmap being drawn into
    float target_scale = 1.0f;  // device pixels per logical pixel of the target
    Soft9Vertex cv[RENDER_POLYGON_MAX];
    Soft9TexVertex tv[RENDER_POLYGON_MAX];
};
State S;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// 0x3454 (a3 r4 g5 b4) -> A4R4G4B4.
inline uint16_t convert3454(uint16_t p) {
    // Alpha grows from 3 to 4 bits by repeating its top bit, so 7 becomes 15 and 0 stays 0; green
    // loses its lowest bit. 0xE1F0 (alpha 7, green 31) becomes 0xF0F0.
    uint32_t a = (p >> 13) & 7, r = (p >> 9) & 15, g = (p >> 4) & 31, b = p & 15;
    return (uint16_t)((((a << 1) | (a >> 2)) << 12) | (r << 8) | ((g >> 1) << 4) | b);
}

void message(const char* text) {
    // The message is shown only until the flag is dropped, which init_device does after its first
    // attempt; later failures are left to the last-error text alone.
    if (S.message_flag)
        render_message(kErrorTitle, text);
    set_last_error("%s", text);
}

// ---- texture records ------------------------------------------------------

TexRecord* new_record() {
    // live_record checks this tag before it treats a void pointer as a TexRecord, and the same tag
    // has to be given when the block is freed.
    TexRecord* r = (TexRecord*)mem_alloc_tagged(sizeof(TexRecord), kTextureTag);
    if (r) {
        std::memset((void*)r, 0, sizeof *r);
        r->generation = S.generation;
    }
    return r;
}

void link_record(TexRecord* r) {
    r->listed = true;
    r->prev = nullptr;
    r->next = S.list;
    if (S.list)
        S.list->prev = r;
    S.list = r;
    S.list_count++;
}

TexRecord* live_record(void* p) { return (p && mem_is_tagged(p, kTextureTag)) ? (TexRecord*)p : nullptr; }

// The bitmap's record when it is ours and made on the current device; a
// record of an earlier device is released (its texture is of no use now).
// (`Owner`: a PIXMAP or a FONTDATA.)
template <class Owner>
TexRecord* record_of(Owner* o) {
    // A different free function means that the texture belongs to another back end, so its pointer
    // must not be read as a TexRecord.
    if (!o->texture || o->texture_free != d3d9_texture_free)
        return nullptr;
    TexRecord* r = live_record(o->texture);
    if (!r) {
        o->texture = nullptr;
        o->texture_free = nullptr;
        return nullptr;
    }
    if (r->generation != S.generation) {
        d3d9_texture_free(r);
        return nullptr;
    }
    return r;
}

Soft9Result create_texture(int w, int h, int usage, Soft9Format fmt, Soft9Pool pool, Soft9Texture** out, int* tw,
                           int* th) {
    Soft9Result res = soft9_texture_create(S.device, w, h, usage, fmt, pool, out);
    // A size the device refuses is tried once more rounded up to powers of two, for example 100 x
    // 60 as 128 x 64. The caller gets the size used and must divide by it for texture coordinates:
    // the bitmap's right edge is then at 100 / 128 = 0.78125.
    if (res == SOFT9_INVALID_CALL) {
        w = render_pow2(w);
        h = render_pow2(h);
        res = soft9_texture_create(S.device, w, h, usage, fmt, pool, out);
    }
    *tw = w;
    *th = h;
    return res;
}

// ---- device ---------------------------------------------------------------

void install_slots();

void release_all_textures() {
    // Each call unlinks the head of the list, which is what ends the loop. Render targets are not
    // listed and are passed over.
    while (S.list)
        d3d9_texture_free(S.list);
}

void shutdown_device() {
    release_all_textures();
    if (S.device)
        soft9_device_destroy(S.device);
    S.device = nullptr;
    S.current = nullptr;
    S.scene_open = false;
}

bool init_device() {
    Soft9Result why = SOFT9_OK;
    S.device = soft9_device_create(0, 0, S.caps, &why);
    if (!S.device) {
        // Nothing here is installed by the user: say what failed.
        char text[160];
        std::snprintf(text, sizeof text,
                      "Unable to start the \"directx\" renderer: the software drawing device could not be created (%s)",
                      why == SOFT9_OUT_OF_MEMORY ? "out of memory" : "invalid back-buffer size");
        message(text);
        S.message_flag = false;
        return false;
    }
    // Counting up makes the records and transforms of the previous device stale in one step:
    // record_of and d3d9_apply_transforms both compare against this number.
    S.generation++;
    Soft9Device* d = S.device;
    soft9_set_render_state(d, SOFT9_RS_DEST_BLEND, SOFT9_BLEND_INVSRCALPHA);
    soft9_set_render_state(d, SOFT9_RS_SRC_BLEND, SOFT9_BLEND_SRCALPHA);
    soft9_set_render_state(d, SOFT9_RS_Z_ENABLE, 0);
    soft9_set_render_state(d, SOFT9_RS_CULL, 0);
    soft9_set_render_state(d, SOFT9_RS_LIGHTING, 0);
    soft9_set_sampler_state(d, SOFT9_SAMP_ADDRESS_U, SOFT9_ADDRESS_CLAMP);
    soft9_set_sampler_state(d, SOFT9_SAMP_ADDRESS_V, SOFT9_ADDRESS_CLAMP);
    soft9_set_sampler_state(d, SOFT9_SAMP_MAG_FILTER, SOFT9_FILTER_POINT);
    soft9_set_sampler_state(d, SOFT9_SAMP_MIN_FILTER, SOFT9_FILTER_POINT);
    soft9_set_sampler_state(d, SOFT9_SAMP_MIP_FILTER, SOFT9_FILTER_POINT);
    soft9_clear(d, SOFT9_CLEAR_TARGET, 0, 0);
    // Installing here means that the slots appear only once a device exists. A repeated
    // installation after a lost device keeps the origin and clip, since render_install_backend
    // copies them over.
    install_slots();
    std::memcpy(S.view, kIdentity, sizeof S.view);
    S.message_flag = false;
    return true;
}

// A device for resource work (textures, read-back), frame or not.
bool device_ready() {
    if (!S.device)
        return false;
    if (soft9_device_test_cooperative_level(S.device) == SOFT9_OK)
        return true;
    bool was_current = S.current != nullptr;
    shutdown_device();
    if (!init_device())
        return false;
    if (was_current)
        S.current = S.device;
    return true;
}

// Start of every drawing slot.
bool begin_draw() {
    // d3d9_device_check may replace the device, so slots must read S.current and look up textures
    // after this call, not before.
    if (!S.current || !d3d9_device_check())
        return false;
    d3d9_apply_transforms();
    return true;
}

// A render target has its own scale, taken from its bitmap; the window's DPI factor does not apply
// to it.
float device_scale() { return S.target ? S.target_scale : S.dpi; }

void set_blend(bool on, uint32_t src, uint32_t dst) {
    soft9_set_render_state(S.current, SOFT9_RS_BLEND_ENABLE, on ? 1 : 0);
    soft9_set_render_state(S.current, SOFT9_RS_SRC_BLEND, src);
    soft9_set_render_state(S.current, SOFT9_RS_DEST_BLEND, dst);
}

// Blending for a COLOR mode; `always` turns it on for mode 0 too (bitmaps
// with alpha, alpha fonts); `multiply` lets mode 3 multiply.
void blend_for(uint32_t mode, bool always, bool multiply) {
    // Mode 1 gives source times alpha plus destination times one minus alpha, mode 2 adds source
    // times alpha to the destination, and mode 3 gives source times destination. With multiply
    // off, mode 3 blends like mode 1.
    bool on = mode != 0 || always;
    if (mode == 3 && multiply)
        set_blend(on, SOFT9_BLEND_DESTCOLOR, SOFT9_BLEND_ZERO);
    else
        set_blend(on, SOFT9_BLEND_SRCALPHA, mode == 2 ? SOFT9_BLEND_ONE : SOFT9_BLEND_INVSRCALPHA);
}

void set_sampling(bool clamp_u, bool clamp_v, bool linear) {
    soft9_set_sampler_state(S.current, SOFT9_SAMP_ADDRESS_U, clamp_u ? SOFT9_ADDRESS_CLAMP : SOFT9_ADDRESS_WRAP);
    soft9_set_sampler_state(S.current, SOFT9_SAMP_ADDRESS_V, clamp_v ? SOFT9_ADDRESS_CLAMP : SOFT9_ADDRESS_WRAP);
    uint32_t f = linear ? SOFT9_FILTER_LINEAR : SOFT9_FILTER_POINT;
    soft9_set_sampler_state(S.current, SOFT9_SAMP_MAG_FILTER, f);
    soft9_set_sampler_state(S.current, SOFT9_SAMP_MIN_FILTER, f);
}

inline Soft9Vertex cvert(float x, float y, uint32_t c) {
    Soft9Vertex v;
    // Depth testing is off, so z only has to stay in range: with planes -1 and 1 the projection
    // maps z 1 to 1 / 2 + 1 / 2 = 1.
    render_map_point(x, y, &v.x, &v.y);
    v.z = 1.0f;
    v.color = c;
    return v;
}

inline Soft9TexVertex tvert(float x, float y, uint32_t c, float u, float v) {
    Soft9TexVertex t;
    render_map_point(x, y, &t.x, &t.y);
    t.z = 1.0f;
    t.color = c;
    t.u = u;
    t.v = v;
    return t;
}

void color_quad(float x0, float y0, float x1, float y1, uint32_t c) {
    float p[8];
    // The corners go round the rectangle, so the fan's two triangles fill it. Rotation or
    // mirroring may reverse their direction, which does not matter because culling is off.
    render_map_corners(x0, y0, x1, y1, p);
    for (int i = 0; i < 4; i++)
        S.cv[i] = {p[i * 2], p[i * 2 + 1], 1.0f, c};
    soft9_set_texture(S.current, nullptr);
    soft9_draw_up(S.current, SOFT9_TRIANGLEFAN, 2, S.cv, SOFT9_FVF_COLOR);
}

void texture_quad(TexRecord* r, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
                  uint32_t c) {
    float p[8];
    render_map_corners(x0, y0, x1, y1, p);
    // u and v follow the corner order of render_map_corners: top left, top right, bottom right,
    // bottom left. Mirroring needs no other geometry: the slots swap u0 with u1 or v0 with v1.
    const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; i++)
        S.tv[i] = {p[i * 2], p[i * 2 + 1], 1.0f, c, u[i], v[i]};
    soft9_set_texture(S.current, r->texture);
    soft9_draw_quad(S.current, S.tv);
    soft9_set_texture(S.current, nullptr);
}

TexRecord* bitmap_record(PIXMAP* bm) {
    TexRecord* r = record_of(bm);
    if (r)
        return r;
    if (!d3d9_texture_from_bitmap(bm))
        return nullptr;
    return (TexRecord*)bm->texture;
}

uint32_t bitmap_color(const PIXMAP* bm, COLOR c) { return d3d9_decode_color(c, true, pixmap_has_alpha(bm->format)); }

// ---- slots ----------------------------------------------------------------

void slot_fill_rect(int x, int y, int w, int h, COLOR c) {
    if (!begin_draw())
        return;
    blend_for(c >> 30, false, true);
    color_quad((float)x, (float)y, (float)x + (float)w, (float)y + (float)h, d3d9_decode_color(c, false, false));
}

void slot_plot(int x, int y, COLOR c) { slot_fill_rect(x, y, 1, 1, c); }

// Overwrites the rectangle, cut to the clip, with the colour (transparent
// black for COLOR_TRANSPARENT), without blending.
void slot_clear_rect(int x, int y, int w, int h, COLOR c) {
    if (!begin_draw())
        return;
    const RENDERER& R = g_renderer;
    // The clip works through the viewport, which is replaced below, so the rectangle has to be cut
    // to the clip by hand. What is cut to nothing returns before the viewport is touched.
    int rect[4] = {x + R.origin_x, y + R.origin_y, w, h};
    if (!render_rect_intersect(rect, R.clip))
        return;
    float f = device_scale();
    Soft9Viewport saved;
    soft9_get_viewport(S.current, &saved);
    // soft9_clear is confined by the viewport, so a temporary one selects the rectangle: {10, 10,
    // 20, 20} at scale 1.5 is {15, 15, 30, 30}. The old viewport must be put back, as it is the
    // clip of the following draws.
    Soft9Viewport vp = {(int)(rect[0] * f), (int)(rect[1] * f), (int)(rect[2] * f), (int)(rect[3] * f), 0.0f, 1.0f};
    soft9_set_viewport(S.current, &vp);
    soft9_clear(S.current, SOFT9_CLEAR_TARGET, d3d9_decode_color(c, false, true), 0);
    soft9_set_viewport(S.current, &saved);
}

void slot_invert_rect(int x, int y, int w, int h) {
    if (!begin_draw())
        return;
    // White times one minus the destination, with nothing of the destination added, leaves the
    // inverse: 0.25 becomes 0.75.
    set_blend(true, SOFT9_BLEND_INVDESTCOLOR, SOFT9_BLEND_ZERO);
    color_quad((float)x, (float)y, (float)x + (float)w, (float)y + (float)h, 0xFFFFFFFFu);
}

void slot_draw_line(int x1, int y1, int x2, int y2, COLOR c) {
    if (!begin_draw())
        return;
    // Lines do not multiply: mode 3 is blended with alpha like mode 1.
    blend_for(c >> 30, false, false);
    uint32_t col = d3d9_decode_color(c, false, false);
    S.cv[0] = cvert((float)x1, (float)y1, col);
    S.cv[1] = cvert((float)x2, (float)y2, col);
    soft9_set_texture(S.current, nullptr);
    soft9_draw_up(S.current, SOFT9_LINESTRIP, 1, S.cv, SOFT9_FVF_COLOR);
}

void slot_set_transform(const float* m) {
    if (!m)
        return;
    // The six values are laid out for row vectors: x' = a x + b y + c takes a from the first row,
    // b from the second and c from the fourth. The third row is zero, so the vertex z is dropped.
    float v[16] = {m[0], m[3], 0, 0, m[1], m[4], 0, 0, 0, 0, 0, 0, m[2], m[5], 0, 1};
    std::memcpy(S.view, v, sizeof v);
    S.transforms_generation = 0;
    // Without a current device the matrix only waits in S.view; the zeroed generation makes the
    // next draw hand it over.
    if (S.current) {
        soft9_set_transform(S.current, SOFT9_WORLD, kIdentity);
        soft9_set_transform(S.current, SOFT9_VIEW, S.view);
    }
}

void slot_draw_bitmap(int x, int y, PIXMAP* bm, COLOR c, int flags) {
    if (!bm || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    float x0 = (float)(x + bm->x_offset), y0 = (float)(y + bm->y_offset);
    float x1 = x0 + (float)bm->logical_width(), y1 = y0 + (float)bm->logical_height();
    float u0 = 0, u1 = (float)bm->width / (float)r->tex_width, v0 = 0, v1 = (float)bm->height / (float)r->tex_height;
    if (flags & BITMAP_MIRROR_X)
        std::swap(u0, u1);
    if (flags & BITMAP_MIRROR_Y)
        std::swap(v0, v1);
    blend_for(c >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling(true, true, false);
    texture_quad(r, x0, y0, x1, y1, u0, v0, u1, v1, bitmap_color(bm, c));
}

void slot_draw_bitmap_part(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int flags) {
    if (!bm || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    // The texture range comes from the drawn size, not from the bitmap: width 50 at scale 1 is 100
    // texels, which on a texture 64 wide gives u1 = 1.5625. Beyond 1 the sampler repeats the
    // texture, or holds its last column when BITMAP_CLAMP_X is set.
    float u0 = 0, u1 = (float)w * k / (float)r->tex_width, v0 = 0, v1 = (float)h * k / (float)r->tex_height;
    if (flags & BITMAP_MIRROR_X)
        std::swap(u0, u1);
    if (flags & BITMAP_MIRROR_Y)
        std::swap(v0, v1);
    blend_for(c >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling((flags & BITMAP_CLAMP_X) != 0, (flags & BITMAP_CLAMP_Y) != 0, false);
    texture_quad(r, (float)x, (float)y, (float)x + (float)w, (float)y + (float)h, u0, v0, u1, v1, bitmap_color(bm, c));
}

void slot_draw_bitmap_stretched(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int flags) {
    if (!bm || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    float u0 = 0, u1 = (float)bm->width / (float)r->tex_width, v0 = 0, v1 = (float)bm->height / (float)r->tex_height;
    if (flags & BITMAP_MIRROR_X)
        std::swap(u0, u1);
    if (flags & BITMAP_MIRROR_Y)
        std::swap(v0, v1);
    blend_for(c >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling(true, true, (flags & BITMAP_LINEAR) != 0);
    texture_quad(r, (float)x, (float)y, (float)x + (float)w, (float)y + (float)h, u0, v0, u1, v1, bitmap_color(bm, c));
    set_sampling(true, true, false);
}

void slot_draw_bitmap_sliced(int x, int y, PIXMAP* bm, int w, int h, COLOR c, int mode) {
    if (!bm || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    float hx[2][4], vy[2][4];
    // An axis yields at most two pieces, for which the arrays have room: start and end position,
    // then start and end texture coordinate. The loops below combine the pieces of both axes, so
    // slicing both ways draws up to four quads.
    int nx = render_slice_axis((mode & SLICE_HORIZONTAL) != 0, (float)x, w, bm->logical_width(), bm->width,
                               r->tex_width, k, hx);
    int ny = render_slice_axis((mode & SLICE_VERTICAL) != 0, (float)y, h, bm->logical_height(), bm->height,
                               r->tex_height, k, vy);
    blend_for(c >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling(true, (mode & (SLICE_VERTICAL | SLICE_CLAMP_Y)) != 0, false);
    uint32_t col = bitmap_color(bm, c);
    for (int j = 0; j < ny; j++)
        for (int i = 0; i < nx; i++)
            texture_quad(r, hx[i][0], vy[j][0], hx[i][1], vy[j][1], hx[i][2], vy[j][2], hx[i][3], vy[j][3], col);
}

void slot_draw_bitmap_batch(const int* rects, int count, PIXMAP* bm, const COLOR* colors, int flags) {
    if (!bm || !rects || !colors || count <= 0 || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    // Six vertices per rectangle have to fit into the 2048 of S.tv; RENDER_BATCH_MAX rectangles
    // take 2040. Rectangles beyond the bound are not drawn.
    if (count * 6 >= RENDER_POLYGON_MAX - 1)
        count = RENDER_BATCH_MAX;
    float u1 = (float)bm->width / (float)r->tex_width, v1 = (float)bm->height / (float)r->tex_height;
    for (int i = 0; i < count; i++) {
        const int* q = rects + i * 4;
        float x0 = (float)q[0], y0 = (float)q[1], x1 = x0 + (float)q[2], y1 = y0 + (float)q[3];
        uint32_t col = bitmap_color(bm, colors[i]);
        Soft9TexVertex* v = S.tv + i * 6;
        v[0] = tvert(x0, y0, col, 0, 0);
        v[1] = tvert(x1, y0, col, u1, 0);
        v[2] = tvert(x1, y1, col, u1, v1);
        v[3] = v[0];
        v[4] = v[2];
        v[5] = tvert(x0, y1, col, 0, v1);
    }
    // The rectangles go out in one draw call with one blend state, taken from the first colour;
    // the others contribute their colour and alpha only.
    blend_for(colors[0] >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling(true, true, (flags & BITMAP_LINEAR) != 0);
    soft9_set_texture(S.current, r->texture);
    soft9_draw_up(S.current, SOFT9_TRIANGLELIST, count * 2, S.tv, SOFT9_FVF_TEXTURED);
    soft9_set_texture(S.current, nullptr);
    set_sampling(true, true, false);
}

bool slot_read_bitmap(PIXMAP* bm, uint8_t* out, int, int format) {
    if (!bm || !out || !device_ready())
        return false;
    TexRecord* r = record_of(bm);
    if (!r) {
        if (!d3d9_texture_from_bitmap(bm))
            return false;
        r = (TexRecord*)bm->texture;
    }
    int tw, th;
    Soft9Format fmt;
    soft9_texture_desc(r->texture, &tw, &th, &fmt);
    // Formats that the loop below cannot unpack are refused, A4R4G4B4 among them, so a PIXMAP_3454
    // bitmap cannot be read back.
    if (fmt != SOFT9_FMT_A8R8G8B8 && fmt != SOFT9_FMT_X8R8G8B8 && fmt != SOFT9_FMT_R5G6B5)
        return false;
    Soft9Texture* copy = nullptr;
    if (soft9_texture_create(S.device, tw, th, 0, fmt, SOFT9_POOL_SYSTEMMEM, &copy) != SOFT9_OK)
        return false;
    bool ok = false;
    Soft9Locked lk;
    if (soft9_texture_copy(r->texture, copy) == SOFT9_OK && soft9_texture_lock(copy, &lk, true) == SOFT9_OK) {
        // Only the bitmap's own pixels: the texture may be larger (powers of two).
        int w = std::min<int>(bm->width, tw), h = std::min<int>(bm->height, th);
        bool argb = format == PIXMAP_8888;
        uint8_t* o = out;
        for (int y = 0; y < h; y++) {
            const uint8_t* row = (const uint8_t*)lk.bits + (size_t)y * lk.pitch;
            for (int x = 0; x < w; x++) {
                uint32_t a, rr, g, b;
                if (fmt == SOFT9_FMT_R5G6B5) {
                    uint32_t p = load_le16(row + x * 2);
                    a = 255;
                    // The low bits are left 0 rather than filled by replication, so white reads as
                    // 248, 252, 248.
                    rr = (p >> 8) & 0xF8;
                    g = (p >> 3) & 0xFC;
                    b = (p << 3) & 0xF8;
                } else {
                    uint32_t p = load_le32(row + x * 4);
                    a = p >> 24;
                    rr = (p >> 16) & 0xFF;
                    g = (p >> 8) & 0xFF;
                    b = p & 0xFF;
                }
                if (argb)
                    *o++ = (uint8_t)a;
                *o++ = (uint8_t)rr;
                *o++ = (uint8_t)g;
                *o++ = (uint8_t)b;
            }
        }
        soft9_texture_unlock(copy);
        ok = true;
    }
    soft9_texture_release(copy);
    return ok;
}

// The stencil test on bit 0 against reference 1: `func` decides which
// pixels pass, `pass` what a passing pixel leaves in the stencil.
void set_stencil(Soft9Device* d, uint32_t func, uint32_t pass) {
    soft9_set_render_state(d, SOFT9_RS_STENCIL_ENABLE, 1);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_FUNC, func);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_REF, 1);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_MASK, 1);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_WRITE_MASK, 1);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_FAIL, SOFT9_STENCIL_KEEP);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_ZFAIL, SOFT9_STENCIL_KEEP);
    soft9_set_render_state(d, SOFT9_RS_STENCIL_PASS, pass);
}

void slot_mask_begin() {
    // Order of the mask slots: begin, draw the shape, end, clip, draw the content, off. While the
    // shape is drawn, colour output is off and a pixel with alpha above 0 writes the reference
    // value into the stencil, which starts as 0.
    if (!begin_draw())
        return;
    Soft9Device* d = S.current;
    set_stencil(d, SOFT9_CMP_ALWAYS, SOFT9_STENCIL_REPLACE);
    soft9_set_render_state(d, SOFT9_RS_ALPHA_TEST_ENABLE, 1);
    soft9_set_render_state(d, SOFT9_RS_ALPHA_REF, 0);
    soft9_set_render_state(d, SOFT9_RS_ALPHA_FUNC, SOFT9_CMP_GREATER);
    soft9_set_render_state(d, SOFT9_RS_COLOR_WRITE, 0);
    soft9_clear(d, SOFT9_CLEAR_STENCIL, 0, 0);
}

void slot_mask_value(int value) {
    // Only bit 0 counts because of the write mask: 1 adds the drawn shape to the mask and 0 takes
    // it out.
    if (S.current)
        soft9_set_render_state(S.current, SOFT9_RS_STENCIL_REF, (uint32_t)value);
}

void slot_mask_end() {
    if (!S.current)
        return;
    // Stops the writing but leaves the stencil contents, which slot_mask_clip then tests.
    soft9_set_render_state(S.current, SOFT9_RS_ALPHA_TEST_ENABLE, 0);
    soft9_set_render_state(S.current, SOFT9_RS_STENCIL_ENABLE, 0);
    soft9_set_render_state(S.current, SOFT9_RS_COLOR_WRITE, 0xF);
}

void slot_mask_clip() {
    if (!S.current)
        return;
    Soft9Device* d = S.current;
    // Drawing now passes only where the mask bit is 1. KEEP leaves the mask unchanged, so several
    // draws can use it, and the reference is 1 again whatever slot_mask_value set.
    set_stencil(d, SOFT9_CMP_EQUAL, SOFT9_STENCIL_KEEP);
}

void slot_mask_off() {
    if (S.current)
        soft9_set_render_state(S.current, SOFT9_RS_STENCIL_ENABLE, 0);
}

void slot_bitmap_prepare(PIXMAP* bm) {
    if (bm && device_ready() && !record_of(bm))
        d3d9_texture_from_bitmap(bm);
}

void slot_target_create(PIXMAP* bm) {
    if (!bm || !device_ready() || record_of(bm))
        return;
    if (bm->width == 0 || bm->height == 0)
        return;
    Soft9Format fmt = bm->format == PIXMAP_8888   ? SOFT9_FMT_A8R8G8B8
                      : bm->format == PIXMAP_3454 ? SOFT9_FMT_A4R4G4B4
                                                  : SOFT9_FMT_R5G6B5;
    TexRecord* r = new_record();
    if (!r)
        return;
    Soft9Texture* t = nullptr;
    if (create_texture(bm->width, bm->height, SOFT9_USAGE_RENDERTARGET, fmt, SOFT9_POOL_DEFAULT, &t, &r->tex_width,
                       &r->tex_height) != SOFT9_OK) {
        mem_free_tagged(r, kTextureTag);
        return;
    }
    r->texture = r->surface = t;  // created cleared to 0
    // The record is not linked into S.list, so shutdown_device passes it by. Its old generation
    // number is then what lets slot_target_begin recognise it and create it anew.
    r->bitmap = bm;
    bm->texture = r;
    bm->texture_free = d3d9_texture_free;
}

void slot_target_begin(PIXMAP* bm) {
    if (!bm || !device_ready())
        return;
    // This must be found out before record_of runs, which frees a record of an earlier device and
    // with it the mark that it was a target.
    bool had_target = false;
    if (TexRecord* old = live_record(bm->texture); old && bm->texture_free == d3d9_texture_free)
        had_target = old->surface != nullptr;
    TexRecord* r = record_of(bm);
    if (!r && had_target) {
        // Made on an earlier device: make it again (its contents are gone).
        slot_target_create(bm);
        r = record_of(bm);
    }
    if (!r || !r->surface)
        return;
    // Switching from one target straight to another keeps the values saved for the first, so
    // slot_target_end returns to the window and not to the earlier target.
    if (!S.target)
        S.current_before_target = S.current;
    S.current = S.device;
    if (soft9_set_render_target(S.current, r->surface) != SOFT9_OK)
        return;
    soft9_set_depth_stencil(S.current, false);
    S.scene_open = true;
    RENDERER& R = g_renderer;
    R.origin_x = R.origin_y = 0;
    R.clip[0] = R.clip[1] = 0;
    R.clip[2] = bm->width;
    R.clip[3] = bm->height;
    // The projection spans logical pixels and the viewport device pixels, so a 200 pixel wide
    // bitmap of scale 1 is addressed as 0..100.
    d3d9_set_projection(0, (float)bm->logical_width(), (float)bm->logical_height(), 0, -1, 1);
    Soft9Viewport vp = {0, 0, bm->width, bm->height, 0.0f, 1.0f};
    soft9_set_viewport(S.current, &vp);
    if (!S.target)
        S.saved_orientation = display_get_orientation();
    // render_map_point reads the global orientation and mirrors within the window's size, which
    // would misplace drawings in a bitmap; it stays 0 until the target ends.
    display_set_orientation(0);
    S.target = bm;
    S.target_scale = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
}

void slot_target_end(PIXMAP* bm) {
    if (!bm || !S.target || !S.device)
        return;
    soft9_set_render_target(S.device, nullptr);
    soft9_set_depth_stencil(S.device, true);
    display_set_orientation(S.saved_orientation);
    S.target = nullptr;
    S.current = S.current_before_target;
    S.current_before_target = nullptr;
}

void slot_bitmap_update(PIXMAP* bm, const uint8_t* pixels, int w, int h) {
    if (!bm || !pixels || w <= 0 || h <= 0 || !device_ready())
        return;
    // Only the texture changes, not the bitmap's own pixels: if the texture has to be made again,
    // it is filled from the bitmap's data.
    TexRecord* r = bitmap_record(bm);
    if (!r || bm->format != PIXMAP_8888)
        return;
    Soft9Locked lk;
    if (soft9_texture_lock(r->texture, &lk, false) != SOFT9_OK)
        return;
    // The caller's buffer holds w x h pixels: never read beyond it.
    int cw = std::min<int>(w, bm->width), ch = std::min<int>(h, bm->height);
    for (int y = 0; y < ch; y++) {
        // The source stride is the caller's w, even when fewer columns are used; the R, G, B, A
        // bytes become one 0xAARRGGBB word.
        const uint8_t* s = pixels + (size_t)y * (size_t)w * 4;
        uint32_t* d = (uint32_t*)((uint8_t*)lk.bits + (size_t)y * lk.pitch);
        for (int x = 0; x < cw; x++, s += 4)
            d[x] = (uint32_t)s[3] << 24 | (uint32_t)s[0] << 16 | (uint32_t)s[1] << 8 | s[2];
    }
    soft9_texture_unlock(r->texture);
}

// This back end offers no multisampling: 0 is reported and the sample counts are ignored, so the
// _ms slots act as the plain ones.
int slot_target_samples() { return 0; }
void slot_target_create_ms(PIXMAP* bm, int) { slot_target_create(bm); }
void slot_target_begin_ms(PIXMAP* bm, int) { slot_target_begin(bm); }
void slot_target_end_ms(PIXMAP* bm, int) { slot_target_end(bm); }
// There are no shader programs either: creation gives null, a name lookup -1, and the other calls
// do nothing. The slots are still filled in, so these can be called without a test for null.
RenderProgram* slot_program_create(const char*, const char*) { return nullptr; }
void slot_program_use(RenderProgram*) {}
void slot_program_free(RenderProgram*) {}
int slot_program_location(RenderProgram*, const char*) { return -1; }
void slot_program_set_vector(RenderProgram*, const char*, const float*, int) {}
void slot_program_set_int_vector(RenderProgram*, const char*, const int*, int) {}
void slot_program_set_texture(RenderProgram*, const char*, int, PIXMAP*) {}

bool font_has_alpha(uint16_t f) { return f == FONT_3454 || f == FONT_8800 || f == FONT_8888 || f == FONT_8000; }

int slot_draw_glyph(int x, int y, const FONTDATA* cfont, int ch, COLOR c) {
    if (!cfont || ch < 32 || ch > 255)
        return 0;
    FONTDATA* font = const_cast<FONTDATA*>(cfont);  // only its run-time words change
    int s = std::clamp<int>(font->scale, 0, 15);
    const uint8_t* g = font->glyph(ch);
    int advance = g[4] >> s;
    // The advance is returned also when nothing is drawn, so text keeps its spacing for blanks,
    // empty glyphs and a missing device.
    if (ch == 32 || g[2] == 0 || g[3] == 0 || !begin_draw())
        return advance;
    TexRecord* r = record_of(font);
    if (!r) {
        if (!d3d9_font_texture(font))
            return advance;
        r = (TexRecord*)font->texture;
    }
    // The sheet has 16 cells per row in character order, and the cell size must match the one in
    // d3d9_font_texture: 'A' (65) is cell 33, so column 1 of row 2.
    int cw = render_pow2(font->cell_width), chh = render_pow2(font->size), i = ch - 32;
    // The two offsets are signed bytes. The box is scaled down to logical pixels while the texture
    // range keeps the full size: 12 texels at scale 1 are drawn 6 wide.
    float x0 = (float)(x + ((int8_t)g[0] >> s)), y0 = (float)(y + ((int8_t)g[1] >> s));
    float x1 = x0 + (float)(g[2] >> s), y1 = y0 + (float)(g[3] >> s);
    float tu = (float)((i % 16) * cw), tv = (float)((i / 16) * chh);
    float aw = (float)r->tex_width, ah = (float)r->tex_height;
    bool alpha_font = font_has_alpha(font->format);
    uint32_t mode = c >> 30;
    blend_for(mode, alpha_font, false);
    set_sampling(true, true, false);
    texture_quad(r, x0, y0, x1, y1, tu / aw, tv / ah, (tu + g[2]) / aw, (tv + g[3]) / ah,
                 d3d9_decode_color(c, false, alpha_font));
    return advance;
}

// ---- polygons -------------------------------------------------------------

void backend_fill_polygon(int count, const float* pts, COLOR c) {
    if (count < 3 || !begin_draw())
        return;
    // Points past the scratch array are dropped, which leaves a polygon of the first 2048.
    count = std::min(count, RENDER_POLYGON_MAX);
    uint32_t col = d3d9_decode_color(c, false, false);
    for (int i = 0; i < count; i++)
        S.cv[i] = cvert(pts[i * 2], pts[i * 2 + 1], col);
    blend_for(c >> 30, false, false);
    soft9_set_texture(S.current, nullptr);
    soft9_draw_up(S.current, SOFT9_TRIANGLEFAN, count - 2, S.cv, SOFT9_FVF_COLOR);
}

void backend_fill_polygon_textured(int count, const float* pts, PIXMAP* bm, const float* tp, COLOR c) {
    if (count < 3 || !bm || !begin_draw())
        return;
    TexRecord* r = bitmap_record(bm);
    if (!r)
        return;
    count = std::min(count, RENDER_POLYGON_MAX);
    float k = (float)(1 << std::clamp<int>(bm->scale, 0, 15));
    uint32_t col = bitmap_color(bm, c);
    // The texture points are in the bitmap's logical pixels: at scale 1, 16 is texel 32, and on a
    // texture 64 wide that is u = 0.5. Sampling wraps, so values beyond the texture's size repeat
    // it.
    for (int i = 0; i < count; i++)
        S.tv[i] = tvert(pts[i * 2], pts[i * 2 + 1], col, tp[i * 2] * k / (float)r->tex_width,
                        tp[i * 2 + 1] * k / (float)r->tex_height);
    blend_for(c >> 30, pixmap_has_alpha(bm->format), true);
    set_sampling(false, false, false);
    soft9_set_texture(S.current, r->texture);
    soft9_draw_up(S.current, SOFT9_TRIANGLEFAN, count - 2, S.tv, SOFT9_FVF_TEXTURED);
    soft9_set_texture(S.current, nullptr);
    set_sampling(true, true, false);
}

// ---- frames and present ---------------------------------------------------

void backend_end_frame() { S.scene_open = false; }

bool default_present(NATIVEWINDOW* w, const uint32_t* px, int width, int height, int pitch, const int* rects, int n) {
    return w && w->handle && host_window_present(w->handle, px, width, height, pitch, rects, n);
}

struct PresentTarget {
    NATIVEWINDOW* window;
};

bool present_callback(void* user, const uint32_t* px, int width, int height, int pitch, const int* rects, int n) {
    // user points to the PresentTarget on the stack of d3d9_present_rect, so it is valid only
    // until soft9_present returns.
    NATIVEWINDOW* w = ((PresentTarget*)user)->window;
    D3D9PresentFn fn = S.present_hook ? S.present_hook : default_present;
    return fn(w, px, width, height, pitch, rects, n);
}

void window_device_size(NATIVEWINDOW* w, int* dw, int* dh) {
    int r[4];
    if (native_window_screen_rect(w, r)) {
        *dw = r[2];
        *dh = r[3];
        return;
    }
    *dw = (int)((float)w->width * display_get_scale_x() * S.dpi);
    *dh = (int)((float)w->height * display_get_scale_y() * S.dpi);
}

void backend_present(NATIVEWINDOW* w, const int* clean, int count) {
    const int kCap = 1024;
    int list[kCap * 4];
    int dw, dh;
    window_device_size(w, &dw, &dh);
    list[0] = 0;
    list[1] = 0;
    list[2] = dw;
    list[3] = dh;
    int n = 1;
    // The list starts as the whole window and loses one clean rectangle after another: 800 x 600
    // less {0, 0, 800, 100} leaves {0, 100, 800, 500}. Without clean rectangles the whole window
    // is shown, and the loop ends early once nothing is left.
    for (int i = 0; i < count && n > 0; i++)
        n = render_rects_subtract(list, n, kCap, clean + i * 4);
    for (int i = n - 1; i >= 0; i--)
        d3d9_present_rect(w, list[i * 4], list[i * 4 + 1], list[i * 4 + 2], list[i * 4 + 3]);
}

void backend_present_window(NATIVEWINDOW* w) {
    int dw, dh;
    window_device_size(w, &dw, &dh);
    d3d9_present_rect(w, 0, 0, dw, dh);
}

bool backend_make_current(NATIVEWINDOW* w) {
    if (!w)
        return false;
    // Starts drawing on the window with all of it open, but leaves origin, clip and sizes in
    // g_renderer as they are, unlike render_begin_window.
    return d3d9_begin_window(w, w->width, w->height);
}

void install_slots() {
    // Designated initializers must follow the order of the RENDERER members. The drawing state is
    // not listed, since render_install_backend ignores it.
    static const RENDERER slots = {
        .clear_rect = slot_clear_rect,
        .plot = slot_plot,
        .fill_rect = slot_fill_rect,
        .invert_rect = slot_invert_rect,
        .draw_line = slot_draw_line,
        .draw_segment = slot_draw_line,
        .set_transform = slot_set_transform,
        .draw_bitmap = slot_draw_bitmap,
        .draw_bitmap_part = slot_draw_bitmap_part,
        .draw_bitmap_stretched = slot_draw_bitmap_stretched,
        .draw_bitmap_sliced = slot_draw_bitmap_sliced,
        .draw_bitmap_batch = slot_draw_bitmap_batch,
        .read_bitmap = slot_read_bitmap,
        .mask_begin = slot_mask_begin,
        .mask_value = slot_mask_value,
        .mask_end = slot_mask_end,
        .mask_clip = slot_mask_clip,
        .mask_off = slot_mask_off,
        .bitmap_prepare = slot_bitmap_prepare,
        .target_create = slot_target_create,
        .target_begin = slot_target_begin,
        .target_end = slot_target_end,
        .bitmap_update = slot_bitmap_update,
        .target_samples = slot_target_samples,
        .target_create_ms = slot_target_create_ms,
        .target_begin_ms = slot_target_begin_ms,
        .target_end_ms = slot_target_end_ms,
        .program_create = slot_program_create,
        .program_use = slot_program_use,
        .program_free = slot_program_free,
        .program_attribute = slot_program_location,
        .program_uniform = slot_program_location,
        .program_set_vector = slot_program_set_vector,
        .program_set_int_vector = slot_program_set_int_vector,
        .program_set_texture = slot_program_set_texture,
        .draw_attribute_fan = nullptr,  // no shader programs here
        .draw_glyph = slot_draw_glyph,
    };
    static const RenderBackend backend = {
        .begin_window = d3d9_begin_window,
        .end_frame = backend_end_frame,
        .present = backend_present,
        .present_window = backend_present_window,
        .set_clip = d3d9_set_clip,
        .fill_polygon = backend_fill_polygon,
        .fill_polygon_textured = backend_fill_polygon_textured,
        .make_current = backend_make_current,
        .keeps_pixels = true,  // one back buffer, presented by rectangles
    };
    render_install_backend(slots, backend);
}

}  // namespace

// ---- public ---------------------------------------------------------------

uint32_t d3d9_decode_color(COLOR c, bool bitmap_rule, bool full_alpha_rule) {
    // The word is handled byte by byte, so alpha, red, green and blue keep their places. Values
    // above 127 count as 127; 64 becomes 129.
    uint32_t w = render_color_channels(c, bitmap_rule, full_alpha_rule);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t v = std::min<uint32_t>((w >> shift) & 0xFF, 127);
        // 7 to 8 bits by replication: 127 is 255 (full), 0 stays 0.
        out |= ((v << 1) | (v >> 6)) << shift;
    }
    return out;
}

bool d3d9_init(float dpi) {
    S.dpi = dpi > 0 ? dpi : 1.0f;
    S.target_scale = S.dpi;
    if (S.device)
        return true;
    return init_device();
}

void d3d9_shutdown() {
    shutdown_device();
    S.target = nullptr;
    S.current_before_target = nullptr;
}

bool d3d9_device_check() {
    if (!S.current)
        return false;
    // A lost device is replaced on the spot. Its textures are not rebuilt here; they are made
    // again when their bitmaps or fonts are next used.
    if (soft9_device_test_cooperative_level(S.current) == SOFT9_OK)
        return true;
    shutdown_device();
    if (!init_device())
        return false;
    S.current = S.device;
    return true;
}

bool d3d9_begin_window(NATIVEWINDOW* window, int width, int height) {
    // Cleared first, so that the failing exits below leave the drawing slots inactive.
    S.current = nullptr;
    if (!window)
        return false;
    if (!S.device && !init_device())
        return false;
    if (soft9_device_test_cooperative_level(S.device) != SOFT9_OK) {
        shutdown_device();
        if (!init_device())
            return false;
    }
    S.current = S.device;
    // The back buffer follows the largest window drawn so far.
    int dw = (int)((float)width * display_get_scale_x() * S.dpi),
        dh = (int)((float)height * display_get_scale_y() * S.dpi);
    dw = std::clamp(dw, 0, 16384);
    dh = std::clamp(dh, 0, 16384);
    int bw, bh;
    soft9_device_size(S.device, &bw, &bh);
    // The buffer only grows: 800 x 600 and a window of 1000 x 500 give 1000 x 600. A reset does
    // not count up S.generation, so existing texture records stay in use.
    if ((dw > bw || dh > bh) && soft9_device_reset(S.device, std::max(bw, dw), std::max(bh, dh)) != SOFT9_OK) {
        S.current = nullptr;
        return false;
    }
    // A target left open by the caller is closed here, since otherwise the window would be drawn
    // with the target's orientation of 0.
    if (S.target) {
        display_set_orientation(S.saved_orientation);
        S.target = nullptr;
    }
    soft9_set_render_target(S.device, nullptr);
    soft9_set_depth_stencil(S.device, true);
    S.target_scale = S.dpi;
    S.scene_open = true;
    d3d9_set_projection(0, (float)width, (float)height, 0, -1, 1);
    Soft9Viewport vp = {0, 0, dw, dh, 0.0f, 1.0f};
    soft9_set_viewport(S.device, &vp);
    return true;
}

void d3d9_set_clip(int x, int y, int w, int h) {
    // Clipping is done by narrowing viewport and projection together: the viewport cuts the
    // pixels, and the projection over the same range keeps drawings in place. With orientation 0,
    // x/y scale 1 and DPI 1.5, {10, 20, 100, 50} gives the viewport {15, 30, 150, 75} and a
    // projection over x 10..110 and y 20..70.
    float ax = (float)x, ay = (float)y, bx = (float)x + (float)w, by = (float)y + (float)h;
    // The orientation mapping without the origin (the rectangle holds it).
    const RENDERER& R = g_renderer;
    auto map = [&](float& X, float& Y) {
        uint32_t o = display_get_orientation(), r = o & 3, f = o;
        if (r == 2 || r == 3)
            f ^= 4;
        if (r == 1 || r == 2)
            f ^= 8;
        if (r == 1 || r == 3)
            std::swap(X, Y);
        if (f & 8)
            Y = (float)R.raw_height - Y;
        if (f & 4)
            X = (float)R.raw_width - X;
    };
    map(ax, ay);
    map(bx, by);
    // Rotation and mirroring can exchange the corners, hence min and max. In an 800 x 600 window
    // with orientation 1, (0, 0) and (100, 50) map to (0, 600) and (50, 500), so x 0..50 and y
    // 500..600.
    float X0 = std::min(ax, bx), X1 = std::max(ax, bx), Y0 = std::min(ay, by), Y1 = std::max(ay, by);
    float fx = display_get_scale_x() * device_scale(), fy = display_get_scale_y() * device_scale();
    Soft9Viewport vp = {(int)(X0 * fx), (int)(Y0 * fy), (int)((X1 - X0) * fx), (int)((Y1 - Y0) * fy), 0.0f, 1.0f};
    if (!d3d9_device_check())
        return;
    if (S.fullscreen) {
        int bw, bh;
        soft9_device_size(S.current, &bw, &bh);
        vp.width = std::min(vp.width, bw - vp.x);
        vp.height = std::min(vp.height, bh - vp.y);
    }
    d3d9_set_projection(X0, X1, Y1, Y0, -1, 1);
    soft9_set_viewport(S.current, &vp);
}

bool d3d9_set_fullscreen(int flag) {
    shutdown_device();
    S.fullscreen = flag;
    return init_device();
}

void d3d9_set_projection(float l, float r, float b, float t, float zn, float zf) {
    // Maps l..r and b..t to -1..1, with the translation in the last row. For l 0 and r 800, m[0]
    // is 0.0025 and m[12] is -1, so x 0 gives -1 and x 800 gives 1.
    float m[16] = {2.0f / (r - l),
                   0,
                   0,
                   0,
                   0,
                   2.0f / (t - b),
                   0,
                   0,
                   0,
                   0,
                   1.0f / (zf - zn),
                   0,
                   (l + r) / (l - r),
                   (t + b) / (b - t),
                   zn / (zn - zf),
                   1};
    if (r == l || t == b) {
        // An empty clip: keep a harmless matrix; the empty viewport draws nothing.
        std::memcpy(m, kIdentity, sizeof m);
    }
    std::memcpy(S.proj, m, sizeof m);
    // 0 marks the transforms as not yet handed over: init_device has counted S.generation up
    // before any drawing, so the comparison in d3d9_apply_transforms fails and the next draw sets
    // them.
    S.transforms_generation = 0;
    if (S.current)
        soft9_set_transform(S.current, SOFT9_PROJECTION, S.proj);
}

void d3d9_apply_transforms() {
    if (!S.current)
        return;
    // Every draw applies them; the device already holds them unless they or
    // the device changed since.
    if (S.transforms_generation == S.generation && S.current == S.device)
        return;
    S.transforms_generation = S.generation;
    soft9_set_transform(S.current, SOFT9_PROJECTION, S.proj);
    soft9_set_transform(S.current, SOFT9_WORLD, kIdentity);
    soft9_set_transform(S.current, SOFT9_VIEW, S.view);
}

void d3d9_present_rect(NATIVEWINDOW* window, int x, int y, int w, int h) {
    // Presenting ends the frame: until d3d9_begin_window or slot_target_begin runs again, the
    // drawing slots do nothing.
    S.current = nullptr;
    if (!window)
        return;
    long long W = (long long)((float)window->width * display_get_scale_x() * S.dpi);
    long long H = (long long)((float)window->height * display_get_scale_y() * S.dpi);
    // What lies left of or above the window comes off the size: x -10 with w 50 gives 0 and 40.
    // The far edges are cut to the window's device size.
    long long x0 = std::max(x, 0), y0 = std::max(y, 0);
    long long width = std::min<long long>((long long)w - (x0 - x), W - x0);
    long long height = std::min<long long>((long long)h - (y0 - y), H - y0);
    if (width < 1 || height < 1)
        return;
    if (!device_ready())
        return;
    PresentTarget pt{window};
    Soft9Result res = soft9_present(S.device, (int)x0, (int)y0, (int)width, (int)height, present_callback, &pt);
    if (res == SOFT9_DEVICE_LOST || res == SOFT9_DEVICE_NOT_RESET) {
        int bw, bh;
        soft9_device_size(S.device, &bw, &bh);
        soft9_device_reset(S.device, bw, bh);
    }
}

namespace {

// A new record with a managed texture of at least w x h, locked for writing.
bool new_locked_texture(int w, int h, Soft9Format fmt, TexRecord** record, Soft9Texture** texture, Soft9Locked* lk) {
    // On success the caller owns the record and the texture, must unlock the texture, and still
    // has to set r->texture and link the record. On failure what was made so far is released and
    // the record and texture outputs stay unset.
    TexRecord* r = new_record();
    if (!r)
        return false;
    Soft9Texture* t = nullptr;
    if (create_texture(w, h, 0, fmt, SOFT9_POOL_MANAGED, &t, &r->tex_width, &r->tex_height) != SOFT9_OK) {
        mem_free_tagged(r, kTextureTag);
        return false;
    }
    if (soft9_texture_lock(t, lk, false) != SOFT9_OK) {
        soft9_texture_release(t);
        mem_free_tagged(r, kTextureTag);
        return false;
    }
    *record = r;
    *texture = t;
    return true;
}

}  // namespace

bool d3d9_texture_from_bitmap(PIXMAP* bm) {
    // Callers look with record_of first: this makes a new record each time and overwrites the one
    // attached to the bitmap.
    if (!bm || bm->width == 0 || bm->height == 0 || !device_ready())
        return false;
    Soft9Format fmt = bm->format == PIXMAP_8888   ? SOFT9_FMT_A8R8G8B8
                      : bm->format == PIXMAP_3454 ? SOFT9_FMT_A4R4G4B4
                                                  : SOFT9_FMT_R5G6B5;
    TexRecord* r = nullptr;
    Soft9Texture* t = nullptr;
    Soft9Locked lk;
    if (!new_locked_texture(bm->width, bm->height, fmt, &r, &t, &lk))
        return false;
    const uint8_t* src = (const uint8_t*)bm->data();
    int w = bm->width, h = bm->height, bpp = fmt == SOFT9_FMT_A8R8G8B8 ? 4 : 2;
    for (int y = 0; y < h; y++) {
        uint8_t* d = (uint8_t*)lk.bits + (size_t)y * lk.pitch;
        const uint8_t* s = src + (size_t)y * w * bpp;
        if (fmt == SOFT9_FMT_A4R4G4B4) {
            for (int x = 0; x < w; x++) {
                uint16_t v = convert3454(load_le16(s + x * 2));
                std::memcpy(d + x * 2, &v, 2);
            }
        } else {
            std::memcpy(d, s, (size_t)w * bpp);
        }
        // A texture enlarged to powers of two repeats its last column, so that
        // clamped sampling ends on the bitmap's own edge.
        for (int x = w; x < r->tex_width; x++)
            std::memcpy(d + x * bpp, d + (w - 1) * bpp, bpp);
    }
    // The last row is repeated below in the same way, whole rows at a time, so it has to be
    // complete with its repeated columns first. 100 x 60 in 128 x 64 fills columns 100..127 and
    // rows 60..63.
    for (int y = h; y < r->tex_height; y++)
        std::memcpy((uint8_t*)lk.bits + (size_t)y * lk.pitch, (uint8_t*)lk.bits + (size_t)(h - 1) * lk.pitch, lk.pitch);
    soft9_texture_unlock(t);
    r->texture = t;
    r->bitmap = bm;
    link_record(r);
    bm->texture = r;
    bm->texture_free = d3d9_texture_free;
    return true;
}

bool d3d9_font_texture(const FONTDATA* cfont) {
    if (!cfont || !device_ready())
        return false;
    // The font's two run-time words are written below, so the blob has to be in writable memory.
    FONTDATA* font = const_cast<FONTDATA*>(cfont);
    // The limit keeps the sheet at 16 x 512 = 8192 texels a side at most.
    if (font->cell_width == 0 || font->size == 0 || font->cell_width > 512 || font->size > 512)
        return false;
    int cw = render_pow2(font->cell_width), ch = render_pow2(font->size);
    Soft9Format fmt;
    switch (font->format) {
        case FONT_3454: fmt = SOFT9_FMT_A4R4G4B4; break;
        case FONT_8800:
        case FONT_8000: fmt = SOFT9_FMT_A8L8; break;
        case FONT_8888: fmt = SOFT9_FMT_A8R8G8B8; break;
        default: fmt = SOFT9_FMT_R5G6B5; break;
    }
    TexRecord* r = nullptr;
    Soft9Texture* t = nullptr;
    Soft9Locked lk;
    if (!new_locked_texture(cw * 16, ch * 16, fmt, &r, &t, &lk))
        return false;
    // Texels that no glyph covers have to be 0, which is transparent in the formats with alpha.
    std::memset(lk.bits, 0, (size_t)lk.pitch * r->tex_height);
    int bpp = fmt == SOFT9_FMT_A8R8G8B8 ? 4 : 2;
    render_font_texels(font, cw, ch, [&](int x, int y, const uint8_t* sp) {
        uint8_t* dp = (uint8_t*)lk.bits + (size_t)y * lk.pitch + (size_t)x * bpp;
        // FONT_8000 has coverage only: it becomes the alpha byte, with luminance 255, so the glyph
        // takes its colour from the vertices.
        if (font->format == FONT_8000) {
            uint16_t v = (uint16_t)(sp[0] << 8 | 0xFF);
            std::memcpy(dp, &v, 2);
        } else if (font->format == FONT_3454) {
            uint16_t v = convert3454(load_le16(sp));
            std::memcpy(dp, &v, 2);
        } else {
            std::memcpy(dp, sp, bpp);
        }
    });
    soft9_texture_unlock(t);
    r->texture = t;
    r->font = font;
    link_record(r);
    font->texture = r;
    font->texture_free = d3d9_texture_free;
    return true;
}

void d3d9_texture_free(void* p) {
    TexRecord* r = live_record(p);
    if (!r)
        return;
    if (r->texture)
        soft9_texture_release(r->texture);
    // The owner's words are emptied only if they still name this record; one attached since must
    // stay.
    if (r->bitmap && r->bitmap->texture == r) {
        r->bitmap->texture = nullptr;
        r->bitmap->texture_free = nullptr;
    }
    if (r->font && r->font->texture == r) {
        r->font->texture = nullptr;
        r->font->texture_free = nullptr;
    }
    if (S.target && S.target == r->bitmap)
        slot_target_end(r->bitmap);
    if (r->listed) {
        if (r->prev)
            r->prev->next = r->next;
        else
            S.list = r->next;
        if (r->next)
            r->next->prev = r->prev;
        S.list_count--;
    }
    mem_free_tagged(r, kTextureTag);
}

Soft9Device* d3d9_device() { return S.device; }
// Takes effect with the next device that init_device creates.
void d3d9_set_device_caps(unsigned caps) { S.caps = caps; }
// Null brings default_present back.
void d3d9_set_present_hook(D3D9PresentFn fn) { S.present_hook = fn; }
// Render targets are not counted, since they are not in the list.
int d3d9_texture_count() { return S.list_count; }
