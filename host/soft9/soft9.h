#pragma once
// soft9: the software drawing device behind the "directx" renderer.
//
// It offers the part of a fixed-function 3-D device that the renderer drives:
// textures, render targets, a stencil buffer, blend / alpha-test / stencil
// states, triangle fans and lists and line strips in two vertex layouts,
// world/view/projection matrices, a viewport, clear, read-back and the
// present of rectangles of the back buffer to a window (through a callback,
// so the device knows nothing of windows).
//
// Raster rules (fixed here; tests hold the device to them pixel for pixel)
// ------------------------------------------------------------------------
// Coordinates. A vertex (x, y, z, 1) is multiplied as a row vector by
// world * view * projection; x/w and y/w are normalised device coordinates
// that the viewport maps to pixels: X = vp.x + (ndc.x + 1) / 2 * vp.w,
// Y = vp.y + (1 - ndc.y) / 2 * vp.h. Window coordinates are snapped to 1/256
// of a pixel (round to nearest). Vertices farther than 2^21 pixels from the
// target are pulled in to that distance; a vertex that is not a number drops
// its primitive.
//
// Pixel centres. Pixel (i, j) is the unit square [i, i+1) x [j, j+1); its
// sample point is the centre (i + 0.5, j + 0.5). A quad with integer corners
// therefore covers exactly the pixels inside it, and a texture mapped 1:1
// onto it samples texel centres.
//
// Fill rule. A pixel belongs to a triangle when its centre is inside, or on a
// top edge (horizontal, the triangle below it) or a left edge (the triangle
// to its right). Triangles that share an edge never both draw a pixel of it
// and leave no gap; a fan over an axis-aligned rectangle covers every pixel
// with left <= centre.x < right and top <= centre.y < bottom exactly once.
//
// Lines. Both end points map to the pixels that contain them (floor of the
// window coordinate); the pixels from the first to the last are stepped with
// Bresenham's rule along the major axis, the last pixel excluded, so a line
// from (0, 5) to (10, 5) draws pixels 0..9 of row 5 and joined segments do
// not draw their joints twice. A line has the colour of its first vertex and
// is never textured.
//
// Attributes. Colours and texture coordinates are interpolated linearly over
// a triangle at the pixel centre. When all vertices share one colour it is
// used as is.
//
// Sampling. Nearest: texel floor(u * width), floor(v * height). Linear: the
// four texels around (u * width - 0.5, v * height - 0.5), weighted with 8-bit
// fractions (frac * 256 rounded), the sum rounded: (sum + 32768) >> 16.
// Addressing per axis: WRAP takes the texel index modulo the size, CLAMP
// holds it within 0..size-1. Texels are read as straight (not premultiplied)
// 8-bit A, R, G, B: R5G6B5 and A4R4G4B4 expand by bit replication (a 5-bit
// value v gives (v << 3) | (v >> 2)), A8L8 gives (A, L, L, L), X8R8G8B8 and
// R5G6B5 have alpha 255.
//
// Colour. Textured primitives modulate: each channel is texel * diffuse / 255
// rounded to nearest, i.e. (p + 128 + ((p + 128) >> 8)) >> 8 with p the
// product. Untextured primitives use the diffuse colour.
//
// Alpha test (when on): the fragment alpha (0..255) is compared with the
// reference; a failing fragment writes nothing, stencil included.
// Stencil (when on and a stencil buffer is bound): (ref & mask) FUNC
// (stencil & mask); the fail or pass operation updates the bits of the write
// mask. A render-target texture has no stencil buffer: the stencil state is
// then ignored, as the device has nothing to test.
//
// Blend (when on). Each of A, R, G, B: min(255, round((s * F + d * G) / 255))
// with F and G the source and destination factors on the 0..255 scale and the
// same rounding as modulate - one rounding per channel. Alpha is blended with
// the same factors as colour. Without blending the fragment replaces the
// target pixel. The colour-write mask (bit 0 red, 1 green, 2 blue, 3 alpha)
// keeps the channels it leaves out.
//
// Targets. A8R8G8B8 and X8R8G8B8 targets store the result; an R5G6B5 target
// stores it truncated to 5-6-5 (reading back gives the replicated value).
// Drawing is limited to the viewport, cut to the target.
//
// Fast paths. A fan or list that forms an axis-aligned rectangle with
// texture coordinates that follow its axes is drawn row by row without edge
// tests; flat fills, 1:1 or mirrored blits and tinted runs (glyphs) with the
// common blend states have their own loops. Linear sampling of such a
// rectangle finds the texel pairs and weights once per column and once per
// row and mixes in two integer passes (rows, then columns) that regroup the
// same four-texel sum. A rectangle whose edges lie on whole pixels and whose
// texture coordinates on whole texels of a power-of-two texture, as many
// texels as pixels, is blitted without working out its texels (the
// sampling rule's arithmetic is exact there and gives them in order); a
// quad handed over by soft9_draw_quad under matrices that keep the axes
// has two of its corners transformed, the other two taken from them. An
// A8L8 texture that is white wherever it is not clear (a glyph atlas) is
// blended, 1:1 and tinted, from its alpha bytes alone: the tint of a white
// texel is the diffuse colour with alpha texel * diffuse alpha / 255.
// Fast and general paths give identical pixels
// (soft9_set_fast_paths switches them off for tests), as do the SSE2 and
// AVX2 forms of those loops.
//
// Files: soft9_device.cpp (device, textures, states, targets, present),
// soft9_raster.cpp (vertices, triangles, rectangles, lines, sampling, the
// per-pixel pipeline), soft9_spans.cpp (the row loops).
#include <cstdint>

struct Soft9Device;
struct Soft9Texture;

enum Soft9Result {
    SOFT9_OK = 0,
    SOFT9_INVALID_CALL,
    SOFT9_OUT_OF_MEMORY,
    SOFT9_DEVICE_LOST,      // present / cooperative test: lost, cannot reset yet
    SOFT9_DEVICE_NOT_RESET  // cooperative test: lost, reset would work
};

enum Soft9Format { SOFT9_FMT_A8R8G8B8, SOFT9_FMT_X8R8G8B8, SOFT9_FMT_R5G6B5, SOFT9_FMT_A4R4G4B4, SOFT9_FMT_A8L8 };

enum Soft9Pool { SOFT9_POOL_DEFAULT, SOFT9_POOL_MANAGED, SOFT9_POOL_SYSTEMMEM };
enum { SOFT9_USAGE_RENDERTARGET = 1 };

enum Soft9RenderState {
    SOFT9_RS_BLEND_ENABLE,
    SOFT9_RS_SRC_BLEND,
    SOFT9_RS_DEST_BLEND,
    SOFT9_RS_ALPHA_TEST_ENABLE,
    SOFT9_RS_ALPHA_REF,
    SOFT9_RS_ALPHA_FUNC,
    SOFT9_RS_STENCIL_ENABLE,
    SOFT9_RS_STENCIL_FUNC,
    SOFT9_RS_STENCIL_REF,
    SOFT9_RS_STENCIL_MASK,
    SOFT9_RS_STENCIL_WRITE_MASK,
    SOFT9_RS_STENCIL_FAIL,
    SOFT9_RS_STENCIL_ZFAIL,
    SOFT9_RS_STENCIL_PASS,
    SOFT9_RS_COLOR_WRITE,  // bit 0 red, 1 green, 2 blue, 3 alpha
    SOFT9_RS_CULL,         // stored, not used: nothing is culled
    SOFT9_RS_Z_ENABLE,     // stored, not used: there is no depth buffer
    SOFT9_RS_LIGHTING,     // stored, not used
    SOFT9_RS_COUNT
};

enum Soft9Blend {
    SOFT9_BLEND_ZERO,
    SOFT9_BLEND_ONE,
    SOFT9_BLEND_SRCCOLOR,
    SOFT9_BLEND_INVSRCCOLOR,
    SOFT9_BLEND_SRCALPHA,
    SOFT9_BLEND_INVSRCALPHA,
    SOFT9_BLEND_DESTALPHA,
    SOFT9_BLEND_INVDESTALPHA,
    SOFT9_BLEND_DESTCOLOR,
    SOFT9_BLEND_INVDESTCOLOR
};

enum Soft9Cmp {
    SOFT9_CMP_NEVER,
    SOFT9_CMP_LESS,
    SOFT9_CMP_EQUAL,
    SOFT9_CMP_LESSEQUAL,
    SOFT9_CMP_GREATER,
    SOFT9_CMP_NOTEQUAL,
    SOFT9_CMP_GREATEREQUAL,
    SOFT9_CMP_ALWAYS
};

enum Soft9StencilOp {
    SOFT9_STENCIL_KEEP,
    SOFT9_STENCIL_ZERO,
    SOFT9_STENCIL_REPLACE,
    SOFT9_STENCIL_INCRSAT,
    SOFT9_STENCIL_DECRSAT,
    SOFT9_STENCIL_INVERT,
    SOFT9_STENCIL_INCR,
    SOFT9_STENCIL_DECR
};

enum Soft9SamplerState {
    SOFT9_SAMP_ADDRESS_U,
    SOFT9_SAMP_ADDRESS_V,
    SOFT9_SAMP_MAG_FILTER,
    SOFT9_SAMP_MIN_FILTER,
    SOFT9_SAMP_MIP_FILTER,  // stored, not used: textures have one level
    SOFT9_SAMP_COUNT
};

enum Soft9Address { SOFT9_ADDRESS_WRAP, SOFT9_ADDRESS_CLAMP };
// Magnification decides: LINEAR there samples linearly (minification follows
// it, as every draw sets both together).
enum Soft9Filter { SOFT9_FILTER_NONE, SOFT9_FILTER_POINT, SOFT9_FILTER_LINEAR };

enum Soft9TransformKind { SOFT9_WORLD, SOFT9_VIEW, SOFT9_PROJECTION };

enum Soft9Primitive { SOFT9_LINESTRIP, SOFT9_TRIANGLELIST, SOFT9_TRIANGLEFAN };

// Vertex layouts: position + diffuse (0x42), and with one texture coordinate
// pair (0x142). z is carried but unused.
enum Soft9Fvf { SOFT9_FVF_COLOR = 0x42, SOFT9_FVF_TEXTURED = 0x142 };

struct Soft9Vertex {
    float x, y, z;
    uint32_t color;  // 0xAARRGGBB
};

struct Soft9TexVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

struct Soft9Viewport {
    int x, y, width, height;
    float min_z, max_z;
};

struct Soft9Locked {
    void* bits;
    int pitch;  // bytes per row
};

enum { SOFT9_CLEAR_TARGET = 1, SOFT9_CLEAR_STENCIL = 4 };

// Capabilities a device is created with (what a real adapter may lack).
enum { SOFT9_CAP_POW2_ONLY = 1 };  // refuse texture sizes that are not powers of two

enum { SOFT9_MAX_TEXTURE_SIZE = 8192 };

// Called by soft9_present with the whole back buffer and the rectangles
// {x, y, w, h} to show; pixels are 0xAARRGGBB rows of pitch_pixels.
typedef bool (*Soft9PresentFn)(void* user, const uint32_t* pixels, int width, int height, int pitch_pixels,
                               const int* rects_xywh, int rect_count);

// ---- device ---------------------------------------------------------------
// A device with an A8R8G8B8 back buffer (its alpha means nothing to the
// window) and an 8-bit stencil buffer of the given size (0 x 0 is allowed; soft9_device_reset resizes).
// Null on failure; `why` (when given) then says what failed: SOFT9_INVALID_CALL
// for a size outside 0..16384, SOFT9_OUT_OF_MEMORY.
Soft9Device* soft9_device_create(int width, int height, unsigned caps, Soft9Result* why = nullptr);
void soft9_device_destroy(Soft9Device* dev);
// New back-buffer size; also makes a lost device usable again. Render
// states and bound objects are kept.
Soft9Result soft9_device_reset(Soft9Device* dev, int width, int height);
Soft9Result soft9_device_test_cooperative_level(Soft9Device* dev);
// Marks the device lost (a test seam: what a display change does to a real
// device). Draws are ignored until a reset.
void soft9_device_simulate_loss(Soft9Device* dev);
void soft9_device_size(const Soft9Device* dev, int* width, int* height);
Soft9Texture* soft9_device_back_buffer(Soft9Device* dev);
// Switches the rectangle fast paths off (tests compare both paths).
void soft9_set_fast_paths(Soft9Device* dev, bool on);
// The row loops use 256-bit vectors where the processor has AVX2 (chosen at
// run time; SSE2 otherwise). Off keeps them to the SSE2 loops, so tests can
// compare both on one machine; the pixels are the same either way.
void soft9_set_wide_vectors(Soft9Device* dev, bool on);
// True when this processor runs the 256-bit loops.
bool soft9_has_wide_vectors();

// ---- textures -------------------------------------------------------------
// Sizes 1..SOFT9_MAX_TEXTURE_SIZE; other sizes, and sizes that are not powers
// of two on a POW2_ONLY device, give SOFT9_INVALID_CALL. Contents start at 0.
Soft9Result soft9_texture_create(Soft9Device* dev, int width, int height, int usage, Soft9Format format, Soft9Pool pool,
                                 Soft9Texture** out);
void soft9_texture_release(Soft9Texture* tex);
void soft9_texture_desc(const Soft9Texture* tex, int* width, int* height, Soft9Format* format);
// Pixels in the texture's own format, rows top to bottom at `pitch` bytes.
// Changes are taken over by unlock (unless locked read-only).
Soft9Result soft9_texture_lock(Soft9Texture* tex, Soft9Locked* out, bool read_only);
void soft9_texture_unlock(Soft9Texture* tex);
// Copies every pixel of src into dst (same size and format).
Soft9Result soft9_texture_copy(Soft9Texture* src, Soft9Texture* dst);

// ---- state ----------------------------------------------------------------
void soft9_set_render_state(Soft9Device* dev, Soft9RenderState state, uint32_t value);
uint32_t soft9_get_render_state(const Soft9Device* dev, Soft9RenderState state);
void soft9_set_sampler_state(Soft9Device* dev, Soft9SamplerState state, uint32_t value);
void soft9_set_texture(Soft9Device* dev, Soft9Texture* tex);  // null: untextured
// Row-major 4x4 matrices applied to row vectors.
void soft9_set_transform(Soft9Device* dev, Soft9TransformKind kind, const float m[16]);
void soft9_set_viewport(Soft9Device* dev, const Soft9Viewport* vp);
void soft9_get_viewport(const Soft9Device* dev, Soft9Viewport* vp);
// A render-target texture, or null for the back buffer. The viewport becomes
// the whole new target.
Soft9Result soft9_set_render_target(Soft9Device* dev, Soft9Texture* target);
// Binds (true) or unbinds the device's stencil buffer.
void soft9_set_depth_stencil(Soft9Device* dev, bool bound);

// ---- drawing --------------------------------------------------------------
// Clears the viewport (cut to the target): colour 0xAARRGGBB and/or stencil.
Soft9Result soft9_clear(Soft9Device* dev, unsigned flags, uint32_t color, uint8_t stencil);
// prim_count primitives from user memory in the layout `fvf`.
Soft9Result soft9_draw_up(Soft9Device* dev, Soft9Primitive type, int prim_count, const void* vertices, Soft9Fvf fvf);
// A textured fan of two triangles over the four corners q[0..3]: the pixels
// of soft9_draw_up(dev, SOFT9_TRIANGLEFAN, 2, q, SOFT9_FVF_TEXTURED), with
// less work a call for an axis-aligned rectangle (two corners transformed,
// and texels that fall 1:1 on whole pixels found without sampling). Glyphs
// and unscaled images are drawn one such quad at a time.
Soft9Result soft9_draw_quad(Soft9Device* dev, const Soft9TexVertex* q);

// Shows one rectangle of the back buffer through `fn` (cut to the buffer;
// nothing when empty). SOFT9_DEVICE_LOST while the device is lost.
Soft9Result soft9_present(Soft9Device* dev, int x, int y, int w, int h, Soft9PresentFn fn, void* user);
