#pragma once
// The drawing interface of both programs: one global RENDERER record of 37
// function slots followed by the drawing state, the colour word COLOR, the
// bitmap header PIXMAP and the glyph-font blob header FONTDATA.
//
// Callers draw in logical pixels relative to the draw origin; every slot adds
// the origin, and the installed back end maps logical pixels to device
// pixels. A slot a back end does not provide is null: callers that can meet
// such a slot (11, 12 and 35) test it first.
//
// Display settings the back ends read (orientation, x/y scale, DPI scale,
// the topmost flag) live with the native windows: platform/shell/native_window.h.
#include <cstddef>
#include <cstdint>

struct NATIVEWINDOW;

// A colour word:
//   bits 0-7 blue, 8-15 green, 16-23 red: 0..127, anything from 128 counts as 127
//   bits 24-28 alpha 0..31 (times 4 on the 0..127 scale); bit 29 set: full alpha
//   bits 30-31 blend mode: 0 opaque, 1 alpha blend, 2 additive, 3 multiply
typedef uint32_t COLOR;

enum ColorMode : uint32_t { COLOR_OPAQUE = 0, COLOR_BLEND = 1, COLOR_ADD = 2, COLOR_MULTIPLY = 3 };
constexpr COLOR COLOR_FULL_ALPHA = 0x20000000u;
constexpr COLOR color_make(uint32_t r, uint32_t g, uint32_t b, uint32_t mode = 0, bool full_alpha = true) {
    return (mode << 30) | (full_alpha ? COLOR_FULL_ALPHA : 0) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
// 0x40000000: mode 1 with alpha 0 - what clears a render target to transparent.
constexpr COLOR COLOR_TRANSPARENT = 0x40000000u;

// Pixel formats of a PIXMAP (rows top to bottom, no padding).
enum PixmapFormat : uint16_t {
    PIXMAP_8888 = 0x8888,  // 32-bit 0xAARRGGBB (bytes B, G, R, A)
    PIXMAP_0888 = 0x0888,  // bytes R, G, B: read-back and update format, drawn as R5G6B5
    PIXMAP_3454 = 0x3454,  // 16-bit: alpha 13-15, red 9-12, green 4-8, blue 0-3
    PIXMAP_565 = 0x0565,   // any other value: 16-bit R5G6B5, opaque
};

using RenderTextureFree = void (*)(void* texture_record);

// A bitmap: a 40-byte header; the pixels follow it unless `pixels` says
// where they are. The back end attaches a texture record to it and never
// frees the PIXMAP itself; the owner calls texture_free(texture) (when set)
// before it frees the bitmap.
struct PIXMAP {
    uint16_t format;
    uint16_t width;   // device pixels
    uint16_t height;  // device pixels
    uint16_t reserved0;
    int8_t x_offset;  // added to x by draw_bitmap only
    int8_t y_offset;
    int16_t scale;  // s: 2^s device pixels per logical pixel ("@2x" art: 1)
    uint32_t reserved1;
    void* pixels;  // null: the pixels follow the header
    RenderTextureFree texture_free;
    void* texture;  // back-end texture record, null until first use

    void* data() { return pixels ? pixels : (void*)(this + 1); }
    const void* data() const { return pixels ? pixels : (const void*)(this + 1); }
    int logical_width() const { return width >> scale; }
    int logical_height() const { return height >> scale; }
    // Releases the back-end texture, if any (the owner calls it before freeing).
    void release_texture() {
        if (texture && texture_free)
            texture_free(texture);
        texture = nullptr;
        texture_free = nullptr;
    }
};
static_assert(sizeof(void*) != 8 || (sizeof(PIXMAP) == 40 && offsetof(PIXMAP, pixels) == 16 &&
                                     offsetof(PIXMAP, texture_free) == 24 && offsetof(PIXMAP, texture) == 32),
              "PIXMAP header layout");

// Bytes per pixel of a PIXMAP format.
int pixmap_bytes_per_pixel(uint16_t format);
bool pixmap_has_alpha(uint16_t format);  // 0x8888 and 0x3454

// A bitmap font blob: 24-byte header, 224 glyph records of 8 bytes for the
// characters 32..255, then the run-length coverage rows. The two run-time
// words hold the back end's texture; stored blobs keep them 0.
struct FONTDATA {
    uint16_t cell_width;  // widest glyph box, device pixels
    uint16_t size;        // nominal line height, device pixels
    uint16_t format;      // 0x8800, 0x8000, 0x3454, 0x8888, other: R5G6B5
    int16_t scale;        // s (0xABCD is reserved by the resource manager)
    RenderTextureFree texture_free;
    void* texture;
    uint8_t glyphs[224][8];  // x offset, y offset, box width, box height, advance, 24-bit row offset
    // coverage data follows

    const uint8_t* glyph(int ch) const { return glyphs[ch - 32]; }
    const uint8_t* coverage() const { return (const uint8_t*)(this + 1); }
};
static_assert(sizeof(void*) != 8 || (sizeof(FONTDATA) == 1816 && offsetof(FONTDATA, texture_free) == 8 &&
                                     offsetof(FONTDATA, texture) == 16 && offsetof(FONTDATA, glyphs) == 24),
              "FONTDATA header layout");

enum FontFormat : uint16_t { FONT_8800 = 0x8800, FONT_8000 = 0x8000, FONT_3454 = 0x3454, FONT_8888 = 0x8888 };

struct RenderProgram;  // a shader program of a back end that has them

// Flags of the bitmap slots.
enum : int {
    BITMAP_MIRROR_X = 1,
    BITMAP_MIRROR_Y = 2,
    BITMAP_CLAMP_X = 4,  // draw_bitmap_part: last column stretched instead of repeating
    BITMAP_CLAMP_Y = 8,
    BITMAP_LINEAR = 0x10,
};
// Modes of draw_bitmap_sliced.
enum : int { SLICE_HORIZONTAL = 1, SLICE_VERTICAL = 2, SLICE_CLAMP_Y = 8 };

constexpr int RENDER_BATCH_MAX = 340;
constexpr int RENDER_POLYGON_MAX = 2048;

struct RENDERER {
    // ---- slots 0-36, in this order ----
    void (*clear_rect)(int x, int y, int w, int h, COLOR color);
    void (*plot)(int x, int y, COLOR color);
    void (*fill_rect)(int x, int y, int w, int h, COLOR color);
    void (*invert_rect)(int x, int y, int w, int h);
    void (*draw_line)(int x1, int y1, int x2, int y2, COLOR color);
    void (*draw_segment)(int x1, int y1, int x2, int y2, COLOR color);
    // Six floats a, b, c, d, e, f: x' = a x + b y + c, y' = d x + e y + f.
    void (*set_transform)(const float* m6);
    void (*draw_bitmap)(int x, int y, PIXMAP* bitmap, COLOR color, int flags);
    void (*draw_bitmap_part)(int x, int y, PIXMAP* bitmap, int w, int h, COLOR color, int flags);
    void (*draw_bitmap_stretched)(int x, int y, PIXMAP* bitmap, int w, int h, COLOR color, int flags);
    void (*draw_bitmap_sliced)(int x, int y, PIXMAP* bitmap, int w, int h, COLOR color, int mode);
    // rects: {x, y, w, h} per rectangle; one colour per rectangle.
    void (*draw_bitmap_batch)(const int* rects, int count, PIXMAP* bitmap, const COLOR* colors, int flags);
    // Rows top to bottom: R, G, B per pixel, or A, R, G, B when format is 0x8888.
    // out must hold width * height * (3 or 4) bytes of the bitmap.
    bool (*read_bitmap)(PIXMAP* bitmap, uint8_t* out, int ignored, int format);
    void (*mask_begin)();
    void (*mask_value)(int value);
    void (*mask_end)();
    void (*mask_clip)();
    void (*mask_off)();
    void (*bitmap_prepare)(PIXMAP* bitmap);
    void (*target_create)(PIXMAP* bitmap);
    void (*target_begin)(PIXMAP* bitmap);
    void (*target_end)(PIXMAP* bitmap);
    // pixels: R, G, B, A bytes, w x h of them (row stride w).
    void (*bitmap_update)(PIXMAP* bitmap, const uint8_t* pixels, int w, int h);
    int (*target_samples)();
    void (*target_create_ms)(PIXMAP* bitmap, int samples);
    void (*target_begin_ms)(PIXMAP* bitmap, int samples);
    void (*target_end_ms)(PIXMAP* bitmap, int resolve);
    RenderProgram* (*program_create)(const char* vertex_source, const char* fragment_source);
    void (*program_use)(RenderProgram* program);
    void (*program_free)(RenderProgram* program);
    int (*program_attribute)(RenderProgram* program, const char* name);
    int (*program_uniform)(RenderProgram* program, const char* name);
    void (*program_set_vector)(RenderProgram* program, const char* name, const float* values, int count);
    void (*program_set_int_vector)(RenderProgram* program, const char* name, const int* values, int count);
    void (*program_set_texture)(RenderProgram* program, const char* name, int unit, PIXMAP* bitmap);
    void (*draw_attribute_fan)(const float* data, const int* locations, const int* sizes, int attribute_count,
                               int vertex_count);
    int (*draw_glyph)(int x, int y, const FONTDATA* font, int ch, COLOR color);

    // ---- drawing state (kept when a back end is installed) ----
    int origin_x = 0, origin_y = 0;
    int topmost = 0;
    int target_width = 0, target_height = 0;
    int raw_width = 0, raw_height = 0;
    int clip_limit[4] = {};  // x, y, w, h in target coordinates
    int clip[4] = {};

    // ---- thin forms some callers use ----
    void program_set_ints(RenderProgram* program, const char* name, const int* values, int count) {
        if (program_set_int_vector)
            program_set_int_vector(program, name, values, count);
    }
    void set_transform6(float a, float b, float c, float d, float e, float f) {
        const float m[6] = {a, b, c, d, e, f};
        if (set_transform)
            set_transform(m);
    }
};

extern RENDERER g_renderer;

// What a back end provides beyond the slots; installed with the slots.
struct RenderBackend {
    // The window part of render_begin_window; w, h: the window's size in
    // toolkit units.
    bool (*begin_window)(NATIVEWINDOW* window, int w, int h);
    void (*end_frame)();
    // Shows the window less the clean rectangles (window-relative device pixels).
    void (*present)(NATIVEWINDOW* window, const int* clean_xywh, int count);
    // Shows the whole window again (the native window lost its contents).
    void (*present_window)(NATIVEWINDOW* window);
    void (*set_clip)(int x, int y, int w, int h);  // target coordinates
    void (*fill_polygon)(int count, const float* points, COLOR color);
    void (*fill_polygon_textured)(int count, const float* points, PIXMAP* bitmap, const float* texture_points,
                                  COLOR color);
    bool (*make_current)(NATIVEWINDOW* window);
    // The drawing target still holds a window's last frame when the window
    // is drawn again, so a frame may redraw only the parts that changed.
    bool keeps_pixels = false;
};
extern RenderBackend g_render_backend;

// Empties every slot and back-end entry.
void render_reset_slots();
// Installs a back end: the slots of `slots` (its drawing state is not read)
// and the entries of `backend`. The drawing state of g_renderer is kept.
void render_install_backend(const RENDERER& slots, const RenderBackend& backend);

// ---- functions on the record ----
bool render_begin_window(NATIVEWINDOW* window);
void render_end_frame();
// clean: the window's rectangles {x, y, w, h} in toolkit units that were not
// redrawn this frame; everything else is shown.
void render_present(NATIVEWINDOW* window, const int* clean_xywh, int count);
// Shows the whole window from what was drawn last (a native repaint).
void render_present_window(NATIVEWINDOW* window);
void render_set_origin(int x, int y);
void render_set_clip_limit(const int* xywh);
void render_reset_clip();
void render_set_clip(const int* xywh);
void render_set_clip(int x, int y, int w, int h);
void render_apply_clip();
bool render_make_current(NATIVEWINDOW* window);
// Convex polygon as one triangle fan from the first point; points {x, y}
// float pairs relative to the origin.
void render_fill_polygon(int count, const float* points, COLOR color);
void render_fill_polygon_textured(int count, const float* points, PIXMAP* bitmap, const float* texture_points,
                                  COLOR color);
// Logical -> device coordinates as the Direct3D back end maps vertices
// (origin, orientation, x/y scale; the DPI factor is applied by the device).
void render_map_point(float x, float y, float* out_x, float* out_y);
// The corners (x0, y0), (x1, y0), (x1, y1), (x0, y1), each mapped as
// render_map_point maps it, into out as x, y pairs.
void render_map_corners(float x0, float y0, float x1, float y1, float out[8]);
// Time since the previous present in 60 Hz frames (1.0 = one frame).
float render_frame_load();

// ---- rectangle lists (x, y, w, h) ----
// Removes `cut` from the first `count` rectangles of `list`, appending the
// pieces left over (above, left, right, below) while capacity allows; returns
// the new count.
int render_rects_subtract(int* list, int count, int capacity, const int* cut);
// Cuts rect to clip in place; false when nothing is left.
bool render_rect_intersect(int* rect, const int* clip);

// Diagnostics and failure messages of the back ends go through this hook
// (title, text); without one they are printed.
using RenderMessageFn = void (*)(const char* title, const char* text);
void render_set_message_hook(RenderMessageFn fn);
void render_message(const char* title, const char* text);
